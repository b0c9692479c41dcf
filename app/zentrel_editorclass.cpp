/*
 * Builds the main window's form in code rather than from a designer file. setupUi first registers
 * the app resources, then configures the window and creates the actions, each owned by the window
 * and given an object name. It then builds the central pipeline view, the menu bar, the tool bar,
 * the status bar and six docks, and hangs the actions on menus and the tool bar. Every visible
 * text is set in retranslateUi, which setupUi calls near its end. The last step is
 * connectSlotsByName, so the object names given here are what the window's auto-connected slots
 * depend on.
 */
#include "app/zentrel_editorclass.h"

#include "app/appresources.h"
#include "app/loomcratebrowser.h"
#include "monitor/eventmonitor.h"
#include "uicommon/helpbrowser.h"
#include "uicommon/lcdescriptionbrowser.h"
#include "views/pipelineview.h"

#include <QAction>
#include <QCoreApplication>
#include <QDockWidget>
#include <QHeaderView>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The window parents the action, so it is deleted with the window. The object name is what
// connectSlotsByName matches an on_<name>_<signal> slot against. Most actions are plain; callers
// pass true for the toggles, such as the zoom levels and the note display choices.
QAction *makeAction(QMainWindow *window, const char *objectName, bool checkable = false)
{
    auto *action = new QAction(window);
    action->setObjectName(QString::fromLatin1(objectName));
    action->setCheckable(checkable);
    return action;
}

// Builds a path in the Qt resource system: "connect.svg" becomes
// ":/zentrel_editor/Resources/connect.svg". The empty QSize lets the file serve every size. The
// resources must be registered before this runs, or the icon has no pixmap.
QIcon resourceIcon(const char *file)
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/zentrel_editor/Resources/") + QString::fromLatin1(file), QSize(), QIcon::Normal,
                 QIcon::Off);
    return icon;
}

// A vertical layout without margins or spacing.
QVBoxLayout *tightLayout(QWidget *widget, const char *objectName)
{
    // Passing the widget to the constructor makes this the widget's layout, so nothing else has to
    // call setLayout.
    auto *layout = new QVBoxLayout(widget);
    layout->setSpacing(0);
    layout->setObjectName(QString::fromLatin1(objectName));
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

// The dock is parented to the window, but the contents widget is created without a parent and
// returned through the out-parameter. The caller builds a layout in it and must then call
// setWidget on the dock, which reparents the contents into the dock.
QDockWidget *makeDock(QMainWindow *window, const char *objectName, const char *contentsName, QWidget **contents)
{
    auto *dock = new QDockWidget(window);
    dock->setObjectName(QString::fromLatin1(objectName));
    *contents = new QWidget();
    (*contents)->setObjectName(QString::fromLatin1(contentsName));
    return dock;
}

// Ui::zentrel_editorClass is not a QObject, so an unqualified tr in this file resolves here. The
// context string must match the one the translation files use for these texts, or every string
// stays untranslated.
QString tr(const char *text)
{
    return QCoreApplication::translate("zentrel_editorClass", text, nullptr);
}

} // namespace

namespace Ui {

void zentrel_editorClass::setupUi(QMainWindow *window)
{
    // Must come before the first resourceIcon call, which is the window icon below.
    registerAppResources();
    // A name the caller has already given the window is kept; only an unnamed window gets the
    // form's class name.
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("zentrel_editorClass"));
    window->setWindowModality(Qt::NonModal);
    window->resize(1293, 1005);
    window->setWindowIcon(resourceIcon("icon.svg"));
    window->setAutoFillBackground(false);
    // The window's default tool-bar icon size; the tool bar below overrides it with 64 by 64.
    window->setIconSize(QSize(32, 32));
    window->setToolButtonStyle(Qt::ToolButtonIconOnly);
    window->setAnimated(true);
    window->setDocumentMode(false);
    window->setDockNestingEnabled(true);
    window->setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks);

    actionOpen = makeAction(window, "actionOpen");
    actionDelete = makeAction(window, "actionDelete");
    actionNew = makeAction(window, "actionNew");
    actionSave = makeAction(window, "actionSave");
    actionSaveAs = makeAction(window, "actionSaveAs");
    actionExit = makeAction(window, "actionExit");
    actionConnect = makeAction(window, "actionConnect");
    actionConnect->setIcon(resourceIcon("connect.svg"));
    actionConnect->setIconVisibleInMenu(false);
    actionDownload = makeAction(window, "actionDownload");
    actionUpload = makeAction(window, "actionUpload");
    actionFlashFirmware = makeAction(window, "actionFlashFirmware");
    actionDeviceStore = makeAction(window, "actionDeviceStore");
    actionDeviceStore->setIcon(resourceIcon("store.svg"));
    actionDeviceStore->setIconVisibleInMenu(false);
    actionDeviceLoad = makeAction(window, "actionDeviceLoad");
    actionDeviceLoad->setIcon(resourceIcon("load.svg"));
    actionDeviceLoad->setIconVisibleInMenu(false);
    actionAbout = makeAction(window, "actionAbout");
    actionTheButton = makeAction(window, "actionTheButton");
    // With the application-wide context, the settings shortcut also works while a floating dock or
    // another top-level window of the app has focus.
    actionTheButton->setShortcutContext(Qt::ApplicationShortcut);
    // NoRole keeps Qt's text heuristics from moving these entries into the application menu on
    // macOS, where "Settings..." would otherwise be treated as the preferences entry.
    actionTheButton->setMenuRole(QAction::NoRole);
    actionSendFeedback = makeAction(window, "actionSendFeedback");
    actionDocumentation = makeAction(window, "actionDocumentation");
    actionConfigureAiTools = makeAction(window, "actionConfigureAiTools");
    actionConfigureAiTools->setMenuRole(QAction::NoRole);
    actionUpdateParameterDatabase = makeAction(window, "actionUpdateParameterDatabase");
    actionUpdateParameterDatabase->setMenuRole(QAction::NoRole);
    actionCheckForUpdates = makeAction(window, "actionCheckForUpdates");
    actionAutomaticUpdateCheck = makeAction(window, "actionAutomaticUpdateCheck", true);
    actionAutoConnectEnabled = makeAction(window, "actionAutoConnectEnabled", true);
    actionAboutQt = makeAction(window, "actionAboutQt");
    actionStoreCurrentPreset = makeAction(window, "actionStoreCurrentPreset");
    // Slot actions are numbered from 1: i = 0 gives "actionStorePreset_1". The store and load
    // names contain an underscore but the append names do not, and any auto-connected slot has to
    // use the exact spelling. The qPrintable buffer lasts only for the call, which is long enough
    // because makeAction copies it into a QString.
    for (int i = 0; i < kPresetSlots; ++i)
        actionStorePreset[i] = makeAction(window, qPrintable(QStringLiteral("actionStorePreset_%1").arg(i + 1)));
    actionLoadCurrentPreset = makeAction(window, "actionLoadCurrentPreset");
    for (int i = 0; i < kPresetSlots; ++i)
        actionLoadPreset[i] = makeAction(window, qPrintable(QStringLiteral("actionLoadPreset_%1").arg(i + 1)));
    actionOpenExample = makeAction(window, "actionOpenExample");
    // The zoom levels are checkable, but setupUi puts them in no QActionGroup, so nothing here
    // makes them exclusive.
    action100 = makeAction(window, "action100", true);
    action125 = makeAction(window, "action125", true);
    action150 = makeAction(window, "action150", true);
    action75 = makeAction(window, "action75", true);
    action50 = makeAction(window, "action50", true);
    action175 = makeAction(window, "action175", true);
    action200 = makeAction(window, "action200", true);
    actionManageMicrotunings = makeAction(window, "actionManageMicrotunings");
    actionImportEverything = makeAction(window, "actionImportEverything");
    actionExportEverything = makeAction(window, "actionExportEverything");
    actionNoteNumber = makeAction(window, "actionNoteNumber", true);
    actionMiddleC_C4 = makeAction(window, "actionMiddleC_C4", true);
    actionMiddleC_C5 = makeAction(window, "actionMiddleC_C5", true);
    actionMiddleC_C3 = makeAction(window, "actionMiddleC_C3", true);
    actionAppendFromFile = makeAction(window, "actionAppendFromFile");
    actionClearAllMappings = makeAction(window, "actionClearAllMappings");
    actionShareOnLoomcrate = makeAction(window, "actionShareOnLoomcrate");
    actionSendAnonymousTelemetry = makeAction(window, "actionSendAnonymousTelemetry", true);
    actionWhatsNew = makeAction(window, "actionWhatsNew");
    actionLatestMessage = makeAction(window, "actionLatestMessage");
    // Hidden from the start; it is still added to the Help menu below, so showing it later is
    // enough to make it appear there.
    actionLatestMessage->setVisible(false);
    actionAppendFromCurrentPreset = makeAction(window, "actionAppendFromCurrentPreset");
    for (int i = 0; i < kPresetSlots; ++i)
        actionAppendFromPreset[i] =
            makeAction(window, qPrintable(QStringLiteral("actionAppendFromPreset%1").arg(i + 1)));
    actionEditPortNames = makeAction(window, "actionEditPortNames");
    actionEditDefaultPortNames = makeAction(window, "actionEditDefaultPortNames");
    actionPresetImportPortNames = makeAction(window, "actionPresetImportPortNames");
    actionDeviceImportPortNames = makeAction(window, "actionDeviceImportPortNames");
    actionShowTooltips = makeAction(window, "actionShowTooltips", true);
    actionAddComment = makeAction(window, "actionAddComment");
    actionShowComments = makeAction(window, "actionShowComments", true);
    actionCopyComment = makeAction(window, "actionCopyComment");
    actionDeleteAllComments = makeAction(window, "actionDeleteAllComments");
    actionAITools = makeAction(window, "actionAITools");

    // Central widget: the pipeline view.
    centralWidget = new QWidget(window);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    // Expanding in both directions lets the central widget take the space the docks leave over.
    centralWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    verticalLayout = tightLayout(centralWidget, "verticalLayout");
    pipelineView = new PipelineView(centralWidget);
    pipelineView->setObjectName(QStringLiteral("pipelineView"));
    pipelineView->setUpAsWindowView();
    pipelineView->setDragDropOverwriteMode(false);
    verticalLayout->addWidget(pipelineView);
    window->setCentralWidget(centralWidget);

    // Menus.
    menuBar = new QMenuBar(window);
    menuBar->setObjectName(QStringLiteral("menuBar"));
    menuBar->setGeometry(QRect(0, 0, 1293, 38));
    // Each menu is parented to the bar or to the menu that will hold it. A menu only appears once
    // its menuAction is added, which happens in the menu entries section.
    auto makeMenu = [](QWidget *parent, const char *objectName) {
        auto *menu = new QMenu(parent);
        menu->setObjectName(QString::fromLatin1(objectName));
        return menu;
    };
    menu_File = makeMenu(menuBar, "menu_File");
    menuAppendFromPreset = makeMenu(menu_File, "menuAppendFromPreset");
    menu_Edit = makeMenu(menuBar, "menu_Edit");
    menu_view = makeMenu(menuBar, "menu_view");
    menu_Zoom = makeMenu(menu_view, "menu_Zoom");
    menuNoteValueDisplay = makeMenu(menu_view, "menuNoteValueDisplay");
    menuPreset = makeMenu(menuBar, "menuPreset");
    menuConnect = makeMenu(menuBar, "menuConnect");
    menu_Store = makeMenu(menuConnect, "menu_Store");
    menu_Load = makeMenu(menuConnect, "menu_Load");
    menu_Help = makeMenu(menuBar, "menu_Help");
    window->setMenuBar(menuBar);

    toolBar = new QToolBar(window);
    toolBar->setObjectName(QStringLiteral("toolBar"));
    // 64 by 64 here overrides the window's 32 by 32, so the five tool-bar actions get large icons.
    toolBar->setIconSize(QSize(64, 64));
    window->addToolBar(Qt::TopToolBarArea, toolBar);

    statusBar = new QStatusBar(window);
    statusBar->setObjectName(QStringLiteral("statusBar"));
    window->setStatusBar(statusBar);

    // Pipes dock: the palette's scroll area.
    pipesDockWidget = makeDock(window, "pipesDockWidget", "dockWidgetContents", &dockWidgetContents);
    pipesDockWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    pipesDockWidget->setMinimumSize(QSize(181, 181));
    pipesDockWidget->setMaximumSize(QSize(524287, 524287));
    pipesDockWidget->setAcceptDrops(true);
    pipesDockWidget->setFloating(false);
    pipesDockWidget->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                                 QDockWidget::DockWidgetFloatable);
    pipesDockWidget->setAllowedAreas(Qt::AllDockWidgetAreas);
    verticalLayoutPipes = tightLayout(dockWidgetContents, "verticalLayoutPipes");
    // With SetMinAndMaxSize, the contents widget's minimum and maximum sizes follow the layout's.
    verticalLayoutPipes->setSizeConstraint(QLayout::SetMinAndMaxSize);
    scrollArea = new QScrollArea(dockWidgetContents);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    // widgetResizable makes the scroll area size its widget to the viewport. The geometry set on
    // the contents widget below is only a starting value.
    scrollArea->setWidgetResizable(true);
    scrollArea->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
    scrollAreaWidgetContents = new QWidget();
    scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    scrollAreaWidgetContents->setGeometry(QRect(0, 0, 179, 16));
    // The Maximum vertical policy and the top alignment keep the contents at the top of the dock
    // instead of stretching them to fill it. setupUi adds no widgets to this layout.
    scrollAreaWidgetContents->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    scrollAreaWidgetContents->setAutoFillBackground(true);
    scrollAreaWidgetContentsLayout = new QVBoxLayout(scrollAreaWidgetContents);
    scrollAreaWidgetContentsLayout->setObjectName(QStringLiteral("scrollAreaWidgetContentsLayout"));
    scrollAreaWidgetContentsLayout->setSizeConstraint(QLayout::SetMaximumSize);
    // The scroll area takes ownership of the contents widget once it is set here.
    scrollArea->setWidget(scrollAreaWidgetContents);
    verticalLayoutPipes->addWidget(scrollArea);
    pipesDockWidget->setWidget(dockWidgetContents);
    window->addDockWidget(Qt::LeftDockWidgetArea, pipesDockWidget);

    // Description dock: the rendered description and its editor.
    descriptionDockWidget =
        makeDock(window, "descriptionDockWidget", "descriptionDockWidgetContent", &descriptionDockWidgetContent);
    descriptionDockWidget->setAllowedAreas(Qt::AllDockWidgetAreas);
    verticalLayoutDescription = tightLayout(descriptionDockWidgetContent, "verticalLayoutDescription");
    tabWidget = new QTabWidget(descriptionDockWidgetContent);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    // The tabs sit below their pages. Tab 0 shows the rendered description and tab 1 the
    // plain-text editor, and setupUi ends with tab 0 selected.
    tabWidget->setTabPosition(QTabWidget::South);
    tab = new QWidget();
    tab->setObjectName(QStringLiteral("tab"));
    verticalLayoutView = tightLayout(tab, "verticalLayoutView");
    view = new LCDescriptionBrowser(tab);
    view->setObjectName(QStringLiteral("view"));
    verticalLayoutView->addWidget(view);
    // The tab labels are left empty here and set in retranslateUi, which finds each page by
    // indexOf.
    tabWidget->addTab(tab, QString());
    tab_2 = new QWidget();
    tab_2->setObjectName(QStringLiteral("tab_2"));
    verticalLayoutEdit = tightLayout(tab_2, "verticalLayoutEdit");
    edit = new QPlainTextEdit(tab_2);
    edit->setObjectName(QStringLiteral("edit"));
    verticalLayoutEdit->addWidget(edit);
    tabWidget->addTab(tab_2, QString());
    verticalLayoutDescription->addWidget(tabWidget);
    descriptionDockWidget->setWidget(descriptionDockWidgetContent);
    window->addDockWidget(Qt::RightDockWidgetArea, descriptionDockWidget);

    // Properties dock: the properties tree above the preview area.
    propertiesDockWidget =
        makeDock(window, "propertiesDockWidget", "propertiesDockWidgetContent", &propertiesDockWidgetContent);
    verticalLayoutProperties = tightLayout(propertiesDockWidgetContent, "verticalLayoutProperties");
    propertiesSplitter = new QSplitter(propertiesDockWidgetContent);
    propertiesSplitter->setObjectName(QStringLiteral("propertiesSplitter"));
    propertiesSplitter->setOrientation(Qt::Vertical);
    // Non-collapsible children stop the user from dragging the tree down to zero height.
    propertiesSplitter->setChildrenCollapsible(false);
    properties = new QTreeView(propertiesSplitter);
    properties->setObjectName(QStringLiteral("properties"));
    properties->setIndentation(20);
    // The last column stretches to the tree's full width, so it does not leave an empty area on
    // the right.
    properties->header()->setStretchLastSection(true);
    propertiesSplitter->addWidget(properties);
    verticalLayoutProperties->addWidget(propertiesSplitter);
    propertiesDockWidget->setWidget(propertiesDockWidgetContent);
    window->addDockWidget(Qt::RightDockWidgetArea, propertiesDockWidget);

    // Context help dock.
    contextHelpDockWidget =
        makeDock(window, "contextHelpDockWidget", "contextHelpDockWidgetContent", &contextHelpDockWidgetContent);
    contextHelpDockWidget->setAllowedAreas(Qt::AllDockWidgetAreas);
    verticalLayoutHelp = tightLayout(contextHelpDockWidgetContent, "verticalLayoutHelp");
    helpBrowser = new HelpBrowser(contextHelpDockWidgetContent);
    helpBrowser->setObjectName(QStringLiteral("helpBrowser"));
    verticalLayoutHelp->addWidget(helpBrowser);
    contextHelpDockWidget->setWidget(contextHelpDockWidgetContent);
    // The description, properties, context help and MIDI monitor docks all go to the right area in
    // this call order. Because nesting is enabled, the user can later split them side by side.
    window->addDockWidget(Qt::RightDockWidgetArea, contextHelpDockWidget);

    // Loomcrate dock: the patch-sharing browser.
    loomcrateBrowserWidget = makeDock(window, "loomcrateBrowserWidget", "dockWidgetContents_4", &dockWidgetContents_4);
    loomcrateBrowserWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    verticalLayoutLoomcrate = tightLayout(dockWidgetContents_4, "verticalLayoutLoomcrate");
    // A factory call rather than new; the dock's contents widget is passed as the parent, as with
    // the other embedded widgets.
    loomcrateBrowser = createLoomcrateBrowser(dockWidgetContents_4);
    loomcrateBrowser->setObjectName(QStringLiteral("loomcrateBrowser"));
    loomcrateBrowser->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    verticalLayoutLoomcrate->addWidget(loomcrateBrowser);
    loomcrateBrowserWidget->setWidget(dockWidgetContents_4);
    window->addDockWidget(Qt::BottomDockWidgetArea, loomcrateBrowserWidget);

    // MIDI monitor dock.
    eventMonitorWidget = makeDock(window, "eventMonitorWidget", "dockWidgetContents_5", &dockWidgetContents_5);
    verticalLayoutEventMonitor = tightLayout(dockWidgetContents_5, "verticalLayoutEventMonitor");
    // Qualified with the global namespace because, inside namespace Ui, a bare EventMonitor could
    // name a form class.
    eventMonitor = new ::EventMonitor(dockWidgetContents_5);
    eventMonitor->setObjectName(QStringLiteral("eventMonitor"));
    verticalLayoutEventMonitor->addWidget(eventMonitor);
    eventMonitorWidget->setWidget(dockWidgetContents_5);
    window->addDockWidget(Qt::RightDockWidgetArea, eventMonitorWidget);

    // Menu entries.
    menuBar->addAction(menu_File->menuAction());
    menuBar->addAction(menu_Edit->menuAction());
    menuBar->addAction(menu_view->menuAction());
    menuBar->addAction(menuPreset->menuAction());
    menuBar->addAction(menuConnect->menuAction());
    menuBar->addAction(menu_Help->menuAction());

    menu_File->addAction(actionNew);
    menu_File->addAction(actionOpen);
    menu_File->addAction(actionShareOnLoomcrate);
    menu_File->addAction(actionAppendFromFile);
    menu_File->addAction(menuAppendFromPreset->menuAction());
    menu_File->addAction(actionOpenExample);
    menu_File->addAction(actionSave);
    menu_File->addAction(actionSaveAs);
    menu_File->addSeparator();
    menu_File->addAction(actionExit);
    menuAppendFromPreset->addAction(actionAppendFromCurrentPreset);
    menuAppendFromPreset->addSeparator();
    // Range-for over the fixed array adds all kPresetSlots actions in slot order after the
    // current-preset entry and a separator. The Store and Load submenus below follow the same
    // pattern.
    for (QAction *action : actionAppendFromPreset)
        menuAppendFromPreset->addAction(action);

    menu_Edit->addAction(actionDelete);
    menu_Edit->addAction(actionClearAllMappings);
    menu_Edit->addAction(actionAddComment);
    menu_Edit->addAction(actionCopyComment);
    menu_Edit->addAction(actionDeleteAllComments);

    menu_view->addAction(menu_Zoom->menuAction());
    menu_view->addAction(menuNoteValueDisplay->menuAction());
    menu_view->addAction(actionShowTooltips);
    // The zoom levels are listed in ascending order here, even though they were created in a
    // different order above.
    for (QAction *action : {action50, action75, action100, action125, action150, action175, action200})
        menu_Zoom->addAction(action);
    for (QAction *action : {actionNoteNumber, actionMiddleC_C3, actionMiddleC_C4, actionMiddleC_C5})
        menuNoteValueDisplay->addAction(action);

    menuPreset->addAction(actionEditPortNames);
    menuPreset->addAction(actionPresetImportPortNames);

    menuConnect->addAction(actionConnect);
    menuConnect->addSeparator();
    menuConnect->addAction(menu_Store->menuAction());
    menuConnect->addAction(menu_Load->menuAction());
    menuConnect->addAction(actionManageMicrotunings);
    menuConnect->addAction(actionEditDefaultPortNames);
    menuConnect->addAction(actionDeviceImportPortNames);
    menuConnect->addSeparator();
    // Set off by separators on both sides, so the Settings entry stands alone in the Device menu.
    menuConnect->addAction(actionTheButton);
    menuConnect->addSeparator();
    menuConnect->addAction(actionImportEverything);
    menuConnect->addAction(actionExportEverything);
    menuConnect->addSeparator();
    menuConnect->addAction(actionFlashFirmware);
    menu_Store->addAction(actionStoreCurrentPreset);
    menu_Store->addSeparator();
    for (QAction *action : actionStorePreset)
        menu_Store->addAction(action);
    menu_Load->addAction(actionLoadCurrentPreset);
    menu_Load->addSeparator();
    for (QAction *action : actionLoadPreset)
        menu_Load->addAction(action);

    menu_Help->addAction(actionSendFeedback);
    menu_Help->addSeparator();
    menu_Help->addAction(actionDocumentation);
    menu_Help->addAction(actionConfigureAiTools);
    menu_Help->addSeparator();
    menu_Help->addAction(actionWhatsNew);
    menu_Help->addAction(actionLatestMessage);
    menu_Help->addAction(actionUpdateParameterDatabase);
    menu_Help->addAction(actionCheckForUpdates);
    menu_Help->addAction(actionAutomaticUpdateCheck);
    menu_Help->addSeparator();
    menu_Help->addAction(actionSendAnonymousTelemetry);

    // Only these five actions go on the tool bar. Connect, Store and Load have icons set above,
    // and the tool bar shows icons only.
    toolBar->addAction(actionConnect);
    toolBar->addAction(actionDeviceStore);
    toolBar->addAction(actionDeviceLoad);
    toolBar->addAction(actionAITools);
    toolBar->addAction(actionSendFeedback);

    // Texts are set before the slots are connected, so no text setter can fire a connected slot
    // during setup.
    retranslateUi(window);
    tabWidget->setCurrentIndex(0);
    // Searches the window's children for object names that match on_<objectName>_<signal> slots on
    // the window. Renaming an object above therefore silently disconnects its slot.
    QMetaObject::connectSlotsByName(window);
}

// Sets every user-visible string of the form, so it can be called again to apply a different
// language. An ampersand marks the mnemonic letter, and "&&" would be a literal ampersand.
void zentrel_editorClass::retranslateUi(QMainWindow *window)
{
    window->setWindowTitle(tr("Zentrel Editor [*]"));
    actionOpen->setText(tr("&Open"));
    actionDelete->setText(tr("&Delete"));
    actionNew->setText(tr("&New"));
    actionSave->setText(tr("&Save"));
    actionSaveAs->setText(tr("Save &As..."));
    actionExit->setText(tr("E&xit"));
    actionConnect->setText(tr("&Connect"));
    actionDownload->setText(tr("&Download"));
    actionUpload->setText(tr("&Upload"));
    actionFlashFirmware->setText(tr("&Flash Firmware"));
    actionDeviceStore->setText(tr("&Store"));
    actionDeviceStore->setToolTip(tr("Store"));
    actionDeviceLoad->setText(tr("&Load"));
    actionAbout->setText(tr("&About Zentrel Editor"));
    actionTheButton->setText(tr("Se&ttings..."));
    // The shortcut also goes through tr, so a translation can change it. QKeySequence parses the
    // portable text form, which Qt maps to Cmd on macOS.
    actionTheButton->setShortcut(QKeySequence(tr("Ctrl+,")));
    actionSendFeedback->setText(tr("&Send Feedback"));
    actionSendFeedback->setIconText(tr("Send Feedback"));
    actionSendFeedback->setToolTip(tr("Send Feedback"));
    actionDocumentation->setText(tr("&Documentation"));
    actionConfigureAiTools->setText(tr("Configure A&I Tools..."));
    actionUpdateParameterDatabase->setText(tr("Update CC NRPN Database..."));
    actionCheckForUpdates->setText(tr("&Check for Updates Now..."));
    actionAutomaticUpdateCheck->setText(tr("Check for Updates Au&tomatically"));
    actionAutoConnectEnabled->setText(tr("&Auto Connect Enabled"));
    actionAboutQt->setText(tr("About &Qt"));
    actionStoreCurrentPreset->setText(tr("&Current Preset"));
    actionLoadCurrentPreset->setText(tr("&Current Preset"));
    actionAppendFromCurrentPreset->setText(tr("&Current Preset"));
    // The store, load and append submenus share one label per slot: i = 0 gives "Preset &1", so
    // the digits 1 to 8 are the mnemonics.
    for (int i = 0; i < kPresetSlots; ++i) {
        const QString text = tr("Preset &%1").arg(i + 1);
        actionStorePreset[i]->setText(text);
        actionLoadPreset[i]->setText(text);
        actionAppendFromPreset[i]->setText(text);
    }
    actionOpenExample->setText(tr("Open &Example..."));
    action100->setText(tr("100%"));
    action125->setText(tr("125%"));
    action150->setText(tr("150%"));
    action75->setText(tr("75%"));
    action50->setText(tr("50%"));
    action175->setText(tr("175%"));
    action200->setText(tr("200%"));
    actionManageMicrotunings->setText(tr("Manage &Microtunings..."));
    actionImportEverything->setText(tr("&Import Everything..."));
    actionExportEverything->setText(tr("&Export Everything..."));
    actionNoteNumber->setText(tr("&Note Number"));
    // Each choice names which octave number note 60 gets in the display; the note number choice
    // shows the raw number instead.
    actionMiddleC_C4->setText(tr("Middle C (60) - C&4"));
    actionMiddleC_C5->setText(tr("Middle C (60) - C&5"));
    actionMiddleC_C3->setText(tr("Middle C (60) - C&3"));
    actionAppendFromFile->setText(tr("Appen&d from File..."));
    actionClearAllMappings->setText(tr("&Clear All Mappings"));
    actionShareOnLoomcrate->setText(tr("Share on &Loomcrate..."));
    actionSendAnonymousTelemetry->setText(tr("Se&nd Anonymous Telemetry"));
    actionWhatsNew->setText(tr("&What's New?"));
    actionLatestMessage->setText(tr("Latest &Message..."));
    actionEditPortNames->setText(tr("Edit Port &Names..."));
    actionEditDefaultPortNames->setText(tr("Edit &Default Port Names..."));
    actionPresetImportPortNames->setText(tr("Import &Port Names..."));
    actionDeviceImportPortNames->setText(tr("Import Default &Port Names..."));
    actionShowTooltips->setText(tr("Show Tooltip&s"));
    actionAddComment->setText(tr("&Add Comment..."));
    actionShowComments->setText(tr("Show &Comments"));
    actionCopyComment->setText(tr("Co&py Comment Text"));
    actionDeleteAllComments->setText(tr("Delete All Co&mments"));
    actionAITools->setText(tr("AI Tools"));

    menu_File->setTitle(tr("&File"));
    menuAppendFromPreset->setTitle(tr("Append from P&reset"));
    menu_Edit->setTitle(tr("&Edit"));
    menu_view->setTitle(tr("&View"));
    menu_Zoom->setTitle(tr("&Zoom"));
    menuNoteValueDisplay->setTitle(tr("Note &Value Display"));
    menuPreset->setTitle(tr("&Preset"));
    menuConnect->setTitle(tr("&Device"));
    menu_Store->setTitle(tr("&Store"));
    menu_Load->setTitle(tr("&Load"));
    menu_Help->setTitle(tr("&Help"));
    // A tool bar's window title is what the window's context menu shows when listing tool bars and
    // docks for toggling.
    toolBar->setWindowTitle(tr("toolBar"));
    pipesDockWidget->setWindowTitle(tr("Pipes"));
    descriptionDockWidget->setWindowTitle(tr("Description"));
    // The pages are found with indexOf instead of fixed indices, so the labels stay correct if the
    // tab order changes.
    tabWidget->setTabText(tabWidget->indexOf(tab), tr("View"));
    tabWidget->setTabText(tabWidget->indexOf(tab_2), tr("Edit"));
    propertiesDockWidget->setWindowTitle(tr("Properties"));
    contextHelpDockWidget->setWindowTitle(tr("Context Help"));
    loomcrateBrowserWidget->setWindowTitle(tr("Loomcrate"));
    eventMonitorWidget->setWindowTitle(tr("MIDI Monitor"));
}

} // namespace Ui
