#pragma once

// The widgets of the insert preview window, built in code: the pipeline view in the centre, the
// status line with the port-name choice and the buttons below it, and three docks on the right
// (description, properties, context help) with the Edit, View and Help menus. All widgets are
// owned by the window that setupUi built them into. GUI thread only.

#include <QString>

class HelpBrowser;
class LCDescriptionBrowser;
class PipelineView;
class QAction;
class QDockWidget;
class QLabel;
class QMainWindow;
class QMenu;
class QPushButton;
class QRadioButton;
class QSplitter;
class QTabWidget;
class QTreeView;
class QVBoxLayout;

struct InsertPreviewForm
{
    PipelineView *pipelineView = nullptr;
    QLabel *lblShowNames = nullptr;
    QRadioButton *rdMain = nullptr;
    QRadioButton *rdPreviewed = nullptr;
    QLabel *statusText = nullptr;
    QPushButton *btnMergeNames = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;

    QDockWidget *descriptionDockWidget = nullptr;
    QVBoxLayout *descriptionLayout = nullptr;
    QTabWidget *tabWidget = nullptr;
    LCDescriptionBrowser *loomcrate = nullptr;
    LCDescriptionBrowser *embedded = nullptr;
    QDockWidget *propertiesDockWidget = nullptr;
    QVBoxLayout *verticalLayoutProperties = nullptr;
    QSplitter *propertiesSplitter = nullptr;
    QTreeView *properties = nullptr;
    QDockWidget *contextHelpDockWidget = nullptr;
    QVBoxLayout *helpLayout = nullptr;
    HelpBrowser *helpBrowser = nullptr;

    QMenu *menuEdit = nullptr;
    QMenu *menuView = nullptr;
    QMenu *menuZoom = nullptr;
    QMenu *menuNoteValueDisplay = nullptr;
    QMenu *menuHelp = nullptr;
    QAction *actionDelete = nullptr;
    QAction *actionClearAllMappings = nullptr;
    QAction *actionEditPortNames = nullptr;
    QAction *actionAddComment = nullptr;
    QAction *actionCopyComment = nullptr;
    QAction *actionDeleteAllComments = nullptr;
    QAction *actionShowTooltips = nullptr;
    QAction *actionShowComments = nullptr;
    QAction *actionDocumentation = nullptr;

    void setupUi(QMainWindow *window);
};
