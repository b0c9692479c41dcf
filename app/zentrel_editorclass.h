#pragma once

// The main window's form: every action, menu, dock and embedded widget of the window with its
// object name, as a designer form would generate them. setupUi builds them on a window and ends
// with retranslateUi (the texts, in the translation context "zentrel_editorClass"); other code
// reaches the widgets through these members. What the window constructor adds afterwards (undo
// and redo, the dock toggles, the About entries, the palette tiles, the tool-bar spacers) is the
// window's. GUI thread only.
//
// Actions that appear in no menu and no tool bar: actionDownload, actionUpload,
// actionAutoConnectEnabled and actionShowComments.

#include <QtGlobal>

class EventMonitor;
class HelpBrowser;
class LCDescriptionBrowser;
class LoomcrateBrowser;
class PipelineView;
class QAction;
class QDockWidget;
class QMainWindow;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QScrollArea;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QTreeView;
class QVBoxLayout;
class QWidget;

namespace Ui {

class zentrel_editorClass
{
public:
    static constexpr int kPresetSlots = 8;

    QAction *actionOpen;
    QAction *actionDelete;
    QAction *actionNew;
    QAction *actionSave;
    QAction *actionSaveAs;
    QAction *actionExit;
    QAction *actionConnect;
    QAction *actionDownload;
    QAction *actionUpload;
    QAction *actionFlashFirmware;
    QAction *actionDeviceStore;
    QAction *actionDeviceLoad;
    QAction *actionAbout;
    QAction *actionTheButton;
    QAction *actionSendFeedback;
    QAction *actionDocumentation;
    QAction *actionConfigureAiTools;
    QAction *actionUpdateParameterDatabase;
    QAction *actionCheckForUpdates;
    QAction *actionAutomaticUpdateCheck;
    QAction *actionAutoConnectEnabled;
    QAction *actionAboutQt;
    QAction *actionStoreCurrentPreset;
    QAction *actionStorePreset[kPresetSlots]; // "actionStorePreset_1" .. "actionStorePreset_8"
    QAction *actionLoadCurrentPreset;
    QAction *actionLoadPreset[kPresetSlots]; // "actionLoadPreset_1" .. "actionLoadPreset_8"
    QAction *actionOpenExample;
    QAction *action100;
    QAction *action125;
    QAction *action150;
    QAction *action75;
    QAction *action50;
    QAction *action175;
    QAction *action200;
    QAction *actionManageMicrotunings;
    QAction *actionImportEverything;
    QAction *actionExportEverything;
    QAction *actionNoteNumber;
    QAction *actionMiddleC_C4;
    QAction *actionMiddleC_C5;
    QAction *actionMiddleC_C3;
    QAction *actionAppendFromFile;
    QAction *actionClearAllMappings;
    QAction *actionShareOnLoomcrate;
    QAction *actionSendAnonymousTelemetry;
    QAction *actionWhatsNew;
    QAction *actionLatestMessage;
    QAction *actionAppendFromCurrentPreset;
    QAction *actionAppendFromPreset[kPresetSlots]; // "actionAppendFromPreset1" .. "actionAppendFromPreset8"
    QAction *actionEditPortNames;
    QAction *actionEditDefaultPortNames;
    QAction *actionPresetImportPortNames;
    QAction *actionDeviceImportPortNames;
    QAction *actionShowTooltips;
    QAction *actionAddComment;
    QAction *actionShowComments;
    QAction *actionCopyComment;
    QAction *actionDeleteAllComments;
    QAction *actionAITools;

    QWidget *centralWidget;
    QVBoxLayout *verticalLayout;
    PipelineView *pipelineView;

    QMenuBar *menuBar;
    QMenu *menu_File;
    QMenu *menuAppendFromPreset;
    QMenu *menu_Edit;
    QMenu *menu_view;
    QMenu *menu_Zoom;
    QMenu *menuNoteValueDisplay;
    QMenu *menuPreset;
    QMenu *menuConnect;
    QMenu *menu_Store;
    QMenu *menu_Load;
    QMenu *menu_Help;

    QToolBar *toolBar;
    QStatusBar *statusBar;

    QDockWidget *pipesDockWidget;
    QWidget *dockWidgetContents;
    QVBoxLayout *verticalLayoutPipes;
    QScrollArea *scrollArea;
    QWidget *scrollAreaWidgetContents;
    QVBoxLayout *scrollAreaWidgetContentsLayout;

    QDockWidget *descriptionDockWidget;
    QWidget *descriptionDockWidgetContent;
    QVBoxLayout *verticalLayoutDescription;
    QTabWidget *tabWidget;
    QWidget *tab;
    QVBoxLayout *verticalLayoutView;
    LCDescriptionBrowser *view;
    QWidget *tab_2;
    QVBoxLayout *verticalLayoutEdit;
    QPlainTextEdit *edit;

    QDockWidget *propertiesDockWidget;
    QWidget *propertiesDockWidgetContent;
    QVBoxLayout *verticalLayoutProperties;
    QSplitter *propertiesSplitter;
    QTreeView *properties;

    QDockWidget *contextHelpDockWidget;
    QWidget *contextHelpDockWidgetContent;
    QVBoxLayout *verticalLayoutHelp;
    HelpBrowser *helpBrowser;

    QDockWidget *loomcrateBrowserWidget;
    QWidget *dockWidgetContents_4;
    QVBoxLayout *verticalLayoutLoomcrate;
    LoomcrateBrowser *loomcrateBrowser;

    QDockWidget *eventMonitorWidget;
    QWidget *dockWidgetContents_5;
    QVBoxLayout *verticalLayoutEventMonitor;
    ::EventMonitor *eventMonitor; // the monitor widget, not its own form Ui::EventMonitor

    void setupUi(QMainWindow *window);
    void retranslateUi(QMainWindow *window);
};

} // namespace Ui
