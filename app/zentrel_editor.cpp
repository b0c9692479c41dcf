// The main window's construction and destruction: the members in order, the form, the palette,
// the undo stack, every action's connection, the docks, the properties panel, the parts made
// through the seams, the first document, the settings and the start-up telemetry.

#include "app/zentrel_editor.h"

#include "app/accountmenu.h"
#include "app/aitools.h"
#include "app/applicationpaths.h"
#include "app/editorseams.h"
#include "app/editortelemetry.h"
#include "app/localapiserver.h"
#include "app/loomcratebrowser.h"
#include "app/pipepalette.h"

#include "device/serialapi.h"
#include "document/pipelinemodel.h"
#include "monitor/eventmonitor.h"
#include "pipes/paramdelegate.h"
#include "pipes/pipehelpurl.h"
#include "pipes/pipetypenames.h"
#include "uicommon/afterwindowshown.h"
#include "uicommon/helpbrowser.h"
#include "uicommon/helppages.h"
#include "uicommon/mainwindow.h"
#include "uicommon/screenfit.h"
#include "uicommon/uiscale.h"
#include "views/pipeiconcache.h"
#include "views/pipelineview.h"
#include "views/pipeslist.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDockWidget>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSpacerItem>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeView>
#include <QUndoStack>
#include <QVBoxLayout>

#include <utility>

namespace {

// Uses the seam factory when one is set and it returns an object. An unset factory, or one that
// returns null, gives the fallback, which the caller builds in either case.
template <class T, class Make>
std::unique_ptr<T> madeOrDefault(const Make &make, zentrel_editor *window, std::unique_ptr<T> fallback)
{
    if (make) {
        if (std::unique_ptr<T> made = make(window))
            return made;
    }
    return fallback;
}

} // namespace

// With no commApi passed, the window makes and keeps its own SerialAPI and talks through it. A
// passed commApi is used as is, and m_serial stays null.
zentrel_editor::zentrel_editor(QWidget *parent, ICommAPI *commApi)
    : QMainWindow(parent), ui(std::make_unique<Ui::zentrel_editorClass>()), m_eventModel(this),
      m_serial(commApi ? nullptr : std::make_unique<SerialAPI>()), m_commApi(commApi ? commApi : m_serial.get()),
      m_telemetry(madeOrDefault<IEditorTelemetry>(editorSeams().makeTelemetry, this,
                                                  std::make_unique<InMemoryTelemetry>())),
      m_aiTools(madeOrDefault<IAiTools>(editorSeams().makeAiTools, this, std::make_unique<NoAiTools>())),
      m_updateCheck(madeOrDefault<IUpdateCheck>(editorSeams().makeUpdateCheck, this,
                                                std::make_unique<NoUpdateCheck>()))
{
    // The window's screen until the first setDpi.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        m_dpi = screen->logicalDotsPerInch();

    // Has to come before every use of ui-> below, since the form's widgets and actions exist only
    // after it.
    ui->setupUi(this);

    // Both timers are single-shot: each timeout calls its slot once, and the timer runs again only
    // when restarted.
    m_probeFlushTimer.setSingleShot(true);
    m_probeLeaseTimer.setSingleShot(true);
    connect(&m_probeFlushTimer, &QTimer::timeout, this, &zentrel_editor::flushPendingProbeBatches);
    connect(&m_probeLeaseTimer, &QTimer::timeout, this, &zentrel_editor::onHelperProbeSlotLeaseTimeout);

    // Icons are labelled with this window's port and pipe names.
    PipeIconCache::instance()->setDefaultLabelProvider(this);

    m_placeholderMicrotuning.description = tr("(Not connected, tuning name unknown)");

    setAcceptDrops(true);

    // Each section title closes the current list. addPaletteItem() opens a new list for the
    // section's first pipe, and finishPalette() sizes all the lists once they are full.
    for (const PaletteSection &section : pipePaletteSections()) {
        addPaletteSection(section.title);
        for (const pipe_t &pipe : section.pipes)
            addPaletteItem(pipe);
    }
    finishPalette();

    m_undoStack = new QUndoStack(this);
    // Set while the stack is empty, as Qt requires. An edit's macro counts as one step; a saved
    // state that falls off the bottom takes the stack's clean state with it (the document then
    // stays modified, as nothing can undo back to it).
    m_undoStack->setUndoLimit(kUndoLimit);
    m_undoAction = m_undoStack->createUndoAction(this, tr("&Undo"));
    m_undoAction->setShortcuts(QKeySequence::Undo);
    m_redoAction = m_undoStack->createRedoAction(this, tr("&Redo"));
    m_redoAction->setShortcuts(QKeySequence::Redo);
    // value(0) is null when the Edit menu is empty, and insertAction() with a null "before"
    // appends. Redo goes in first, then Undo before it, so the menu reads Undo, Redo, then the
    // form's own entries.
    QAction *firstEditEntry = ui->menu_Edit->actions().value(0);
    ui->menu_Edit->insertAction(firstEditEntry, m_redoAction);
    ui->menu_Edit->insertAction(m_redoAction, m_undoAction);

    ui->actionCopyComment->setShortcut(QKeySequence::Copy);

    PipelineView *view = ui->pipelineView;
    view->setLiveDeviceInfo(this);
    view->setPipeNameProvider(this);
    view->setModelDataProvider(this);
    view->setActions(ui->actionDelete, ui->actionAddComment, ui->actionCopyComment);
    // Delete and Backspace both trigger the delete action.
    ui->actionDelete->setShortcuts({QKeySequence(QKeySequence::Delete), QKeySequence(Qt::Key_Backspace)});

    // Connected before the first document is made further down.
    connect(this, &zentrel_editor::filenameChanged, this, &zentrel_editor::onFilenameChanged);
    connectActions();
    addViewMenuToggles();
    connectStatusAndViews();

    m_statusLabel = new QLabel(this);
    ui->statusBar->addPermanentWidget(m_statusLabel, 0);
    // Created hidden, with the window as its parent; the destructor deletes it explicitly.
    m_commentBytesLabel = new QLabel(this);
    m_commentBytesLabel->hide();

    // Must run before setUpToolBarLabel(), which inserts its widgets ahead of the spacer action
    // created here.
    setUpToolBar();

    // A seam factory may supply the account menu. If there is none, or it returns null, the
    // built-in AccountMenu is used.
    m_accountMenu = editorSeams().makeAccountMenu
                        ? editorSeams().makeAccountMenu(this, ui->toolBar, ui->actionAITools)
                        : nullptr;
    if (!m_accountMenu)
        m_accountMenu = new AccountMenu(this, ui->toolBar, ui->actionAITools);
    connect(m_accountMenu, &AccountMenu::contextHelpRequested, this,
            [this] { setHelpSource(contextHelpUrl(HELP_PAGE_ACCOUNT)); });

    connect(view, &PipelineView::selectedPipeChanged, this, &zentrel_editor::onSelectedPipeChanged);
    connect(view, &PipelineView::newPipeDropped, this, &zentrel_editor::onNewPipeDropped);
    connect(&m_sync, &ZentrelSync::pipeChanged, view, QOverload<pipe_id_t, pipe_t>::of(&PipelineView::onPipeChanged));
    connect(view, &PipelineView::commentEditingStarted, this, &zentrel_editor::onCommentEditingStarted);
    connect(view, &PipelineView::commentEdited, this, &zentrel_editor::onCommentEdited);
    connect(view, &PipelineView::commentEditingEnded, this, &zentrel_editor::onCommentEditingEnded);

    // Links in help pages open outside the editor rather than in the help dock.
    ui->helpBrowser->setOpenExternalLinks(true);

    connectSlotActions();
    ui->menu_Help->addSeparator();
    ui->menu_Help->addAction(ui->actionAbout);
    ui->menu_Help->addAction(ui->actionAboutQt);

    // setUpProperties() wires the properties model to m_sync, so it follows
    // connectStatusAndViews() above.
    setUpProperties();
    connectPatchBrowserAndDocks();
    setUpFilePaths();
    // Every window and dialog of the editor (this one too) is kept on its screen as it is shown.
    installWindowFitting();

    // Shows the help page and properties of an empty pipe before anything is selected.
    setHelpSource(pipeHelpUrl(pipe_t{}));
    onSelectedPipeChanged(QModelIndex(), pipe_t{}, 0);

    setUpToolBarLabel();

    // The first document is made by the New action itself, taking the same path as the user's
    // Ctrl+N.
    ui->actionNew->activate(QAction::Trigger);

    // No signal has fired yet, so the description and sync-status displays are brought in line by
    // hand.
    onDescriptionChanged();
    onSyncStatusChanged(m_sync.status());

    // Starts as consent granted; readSettings() passes the flag on to loadTelemetrySetting().
    bool telemetryConsent = true;
    readSettings(&telemetryConsent);
    // In UI test mode telemetry is never initialised.
    if (!qApp->property("editorUiTestMode").toBool())
        initTelemetry(telemetryConsent);

    // Connected before runStartupAiCheck() at the end, so the check's finish or error always
    // reaches a slot.
    connect(&m_aiCheckProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, &zentrel_editor::onStartupAiCheckFinished);
    connect(&m_aiCheckProcess, &QProcess::errorOccurred, this, &zentrel_editor::onStartupAiCheckError);

    // Comes after telemetry is initialised, because the server's enabled state is taken from
    // telemetrySending().
    setUpApiServer();

    m_telemetry->record(TelemetryEvent::launch(QString::fromLatin1(kLaunchOperatingSystem),
                                               QCoreApplication::applicationVersion(), telemetryConsent,
                                               m_automaticUpdateCheck));

    // Started last, once every part it may reach is in place.
    runStartupAiCheck();
}

zentrel_editor::~zentrel_editor()
{
    // Recorded while the real store is still in place, just before the store is replaced below.
    m_telemetry->record(TelemetryEvent::exit(m_ai.toolStates, m_ai.invalidEntries));
    // The store ends here, while the window is still whole: its last writes and upload are waited
    // for with the event loop running, which may call the window's slots. Whatever is recorded
    // later goes to an unopened in-memory store, which keeps nothing.
    m_telemetry = std::make_unique<InMemoryTelemetry>();

    // Removed before the server and model go, so status changes during the teardown call no slot
    // of this window.
    disconnect(&m_sync, &ZentrelSync::statusChanged, this, &zentrel_editor::onSyncStatusChanged);

    // The API server goes first, because its request handlers reach into the window and its
    // telemetry.
    delete m_apiServer;
    m_apiServer = nullptr;

    // The undo commands point into the document: they go before it.
    m_undoStack->clear();
    releaseModel();

    // These objects are children of the window. Deleting them here puts them out of the way before
    // the remaining members are destroyed, and the null pointers keep Qt's child deletion from
    // touching them again.
    delete m_propertiesModel;
    m_propertiesModel = nullptr;
    delete m_undoStack;
    m_undoStack = nullptr;
    delete m_commentBytesLabel;
    m_commentBytesLabel = nullptr;

    // Nothing process-wide may point at the window once it is gone.
    if (PipeIconCache::instance()->defaultLabelProvider() == this)
        PipeIconCache::instance()->setDefaultLabelProvider(nullptr);
    if (::mainWindow() == this)
        ::setMainWindow(nullptr);

    // The check process is stopped before the members go; the remaining members are destroyed in
    // reverse order, then the window deletes its child widgets.
    m_aiCheckProcess.disconnect(this);
    if (m_aiCheckProcess.state() != QProcess::NotRunning) {
        m_aiCheckProcess.kill();
        // Blocks until the process has ended; without an argument the wait is at most 30 s.
        m_aiCheckProcess.waitForFinished();
    }
}

// ---- construction steps ------------------------------------------------------------------------

void zentrel_editor::connectActions()
{
    Ui::zentrel_editorClass &f = *ui;
    // Sets an optional shortcut given as portable text, such as "Ctrl+Shift+A", then connects
    // triggered to the given lambda.
    const auto on = [this](QAction *action, auto slot, const char *shortcut = nullptr) {
        if (shortcut)
            action->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
        connect(action, &QAction::triggered, this, slot);
    };
    on(f.actionNew, [this] { newDocument(); }, "Ctrl+N");
    on(f.actionOpen, [this] { openDocument(); }, "Ctrl+O");
    on(f.actionOpenExample, [this] { openExample(); }, "Ctrl+E");
    on(f.actionAppendFromFile, [this] { appendFromFile(); }, "Ctrl+Shift+A");
    on(f.actionShareOnLoomcrate, [this] { shareOnLoomcrate(); }, "Ctrl+Shift+P");
    on(f.actionEditPortNames, [this] { editPortNames(32, false); });
    on(f.actionEditDefaultPortNames, [this] { editPortNames(32, true); });
    on(f.actionPresetImportPortNames, [this] { importPortNames(false); });
    on(f.actionDeviceImportPortNames, [this] { importPortNames(true); });
    on(f.actionClearAllMappings, [this] { clearAllMappings(); });
    on(f.actionSave, [this] { saveDocument(); }, "Ctrl+S");
    on(f.actionSaveAs, [this] { saveAsDocument(); }, "Ctrl+Shift+S");
    on(f.actionExit, [this] { close(); }, "Ctrl+Q");
    on(f.actionConnect, [this] { connectDevice(); });
    on(f.actionDownload, [this] { download(); });
    on(f.actionUpload, [this] { upload(); });
    on(f.actionManageMicrotunings, [this] { manageMicrotunings(); });
    on(f.actionDeviceStore, [this] { deviceSave(ZentrelSync::ACTIVE_PRESET); });
    on(f.actionDeviceLoad, [this] { deviceLoad(ZentrelSync::ACTIVE_PRESET); });
    on(f.actionTheButton, [this] { configureTheButton(); });
    on(f.actionFlashFirmware, [this] { flashFirmwareEx(); });
    on(f.actionExportEverything, [this] { exportAll(); });
    on(f.actionImportEverything, [this] { importAll(); });
    on(f.actionDocumentation, [this] { openDocumentation(); });
    on(f.actionConfigureAiTools, [this] { configureAiTools(); });
    // The tool-bar action and the menu entry open the same dialog.
    on(f.actionAITools, [this] { configureAiTools(); });
    on(f.actionWhatsNew, [this] { showWhatsNew(WHATS_NEW_COMMAND, false); });
    on(f.actionLatestMessage, [this] { showLatestMessage(); });
    on(f.actionSendFeedback, [this] { openSendFeedback(); });
    on(f.actionCheckForUpdates, [this] { checkForUpdates(); });
    on(f.actionUpdateParameterDatabase, [this] { updateParameterDatabase(); });
    connect(f.actionAutomaticUpdateCheck, &QAction::changed, this, &zentrel_editor::onAutomaticUpdateCheckChanged);
    connect(f.actionSendAnonymousTelemetry, &QAction::changed, this,
            &zentrel_editor::onSendAnonymousTelemetryChanged);
    on(f.actionAbout, [this] { about(); });
    // About Qt is handled by the application object, not the window.
    connect(f.actionAboutQt, &QAction::triggered, qApp, &QApplication::aboutQt);
}

void zentrel_editor::addViewMenuToggles()
{
    // One dock per row, with shortcuts F1 to F6 in the order shown. QT_TR_NOOP only marks a text;
    // tr() below translates it when the action is labelled.
    const struct
    {
        QDockWidget *dock;
        const char *text;
        Qt::Key key;
    } toggles[] = {
        {ui->contextHelpDockWidget, QT_TR_NOOP("&Context Help"), Qt::Key_F1},
        {ui->descriptionDockWidget, QT_TR_NOOP("&Description"), Qt::Key_F2},
        {ui->propertiesDockWidget, QT_TR_NOOP("&Properties"), Qt::Key_F3},
        {ui->pipesDockWidget, QT_TR_NOOP("P&ipes"), Qt::Key_F4},
        {ui->loomcrateBrowserWidget, QT_TR_NOOP("&Loomcrate"), Qt::Key_F5},
        {ui->eventMonitorWidget, QT_TR_NOOP("MIDI &Monitor"), Qt::Key_F6},
    };
    for (const auto &toggle : toggles) {
        // toggleViewAction() is the dock's own action, so its checked state follows the dock's
        // visibility.
        QAction *action = toggle.dock->toggleViewAction();
        action->setText(tr(toggle.text));
        action->setShortcut(QKeySequence(toggle.key));
        ui->menu_view->addAction(action);
    }
    // The toolbar toggle goes last and has no shortcut.
    QAction *toolBarToggle = ui->toolBar->toggleViewAction();
    toolBarToggle->setText(tr("Show &Toolbar"));
    ui->menu_view->addAction(toolBarToggle);
}

void zentrel_editor::connectStatusAndViews()
{
    connect(ui->edit, &QPlainTextEdit::textChanged, this, &zentrel_editor::onDescriptionEdited);
    connect(ui->edit, &QPlainTextEdit::modificationChanged, this, &zentrel_editor::onDescriptionModificationChanged);
    m_sync.setParent(this);
    connect(&m_sync, &ZentrelSync::statusChanged, this, &zentrel_editor::onSyncStatusChanged);
    connect(&m_sync, &ZentrelSync::errorOccured, this, &zentrel_editor::onSyncErrorOccured);
    connect(&m_sync, &ZentrelSync::currentPresetChanged, this, &zentrel_editor::onCurrentPresetChanged);
    // Each batch is only queued here. flushPendingProbeBatches(), connected to the single-shot
    // flush timer in the constructor, handles the queued batches.
    connect(&m_sync, &ZentrelSync::probedEventsWithMetadata, this, &zentrel_editor::queueProbeBatch);
    EventMonitor *monitor = ui->eventMonitor;
    connect(monitor, &EventMonitor::visibilityChanged, this, &zentrel_editor::onEventMonitorVisibilityChanged);
    connect(this, &zentrel_editor::dpiChanged, monitor, &EventMonitor::onDpiChanged);
    connect(this, &zentrel_editor::noteDisplayChanged, monitor, &EventMonitor::refreshData);
    connect(monitor, &EventMonitor::focusGained, this, &zentrel_editor::onEventMonitorFocused);
}

void zentrel_editor::setUpToolBar()
{
    // Expanding horizontally, the spacer pushes Send Feedback and every later toolbar entry to the
    // far end.
    auto *spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    spacer->setVisible(true);
    m_toolBarSpacerAction = ui->toolBar->insertWidget(ui->actionSendFeedback, spacer);
}

void zentrel_editor::connectSlotActions()
{
    Ui::zentrel_editorClass &f = *ui;
    m_storeCurrentAction = f.actionStoreCurrentPreset;
    m_loadCurrentAction = f.actionLoadCurrentPreset;
    for (int i = 0; i < Ui::zentrel_editorClass::kPresetSlots; ++i) {
        m_appendPresetActions[i] = f.actionAppendFromPreset[i];
        m_storePresetActions[i] = f.actionStorePreset[i];
        m_loadPresetActions[i] = f.actionLoadPreset[i];
    }

    // hubCurrentPreset() is read when the action triggers, not when it is connected, so these
    // actions follow the hub's current preset as it changes.
    connect(m_storeCurrentAction, &QAction::triggered, this, [this] { deviceSave(hubCurrentPreset()); });
    connect(m_loadCurrentAction, &QAction::triggered, this, [this] { deviceLoad(hubCurrentPreset()); });
    connect(f.actionAppendFromCurrentPreset, &QAction::triggered, this, [this] { appendFromCurrentPreset(); });
    for (int i = 0; i < Ui::zentrel_editorClass::kPresetSlots; ++i) {
        // Captured by value on each pass, so every action keeps its own slot index rather than the
        // final value of i.
        const auto slot = uint8_t(i);
        connect(m_appendPresetActions[i], &QAction::triggered, this, [this, slot] { appendFromPreset(slot); });
        connect(m_storePresetActions[i], &QAction::triggered, this, [this, slot] { deviceSave(slot); });
        connect(m_loadPresetActions[i], &QAction::triggered, this, [this, slot] { deviceLoad(slot); });
    }

    const std::pair<QAction *, uint32_t> zooms[] = {
        {f.action50, 50}, {f.action75, 75}, {f.action100, 100}, {f.action125, 125},
        {f.action150, 150}, {f.action175, 175}, {f.action200, 200},
    };
    for (const auto &[action, percentage] : zooms)
        connect(action, &QAction::triggered, this, [this, p = percentage] { zoom(p); });
    const std::pair<QAction *, int> styles[] = {
        {f.actionNoteNumber, 0}, {f.actionMiddleC_C5, 1}, {f.actionMiddleC_C4, 2}, {f.actionMiddleC_C3, 3},
    };
    for (const auto &[action, style] : styles)
        connect(action, &QAction::triggered, this, [this, s = style] { setNoteValueDisplay(s); });
    connect(f.actionShowTooltips, &QAction::triggered, this, [this] { toggleShowTooltips(); });
}

void zentrel_editor::setUpProperties()
{
    // The delegate is parented to the properties view, and the model receives the same delegate
    // for its editors.
    m_paramDelegate = new ParamDelegate(ui->properties);
    m_propertiesModel =
        new PipeModel(this, ui->verticalLayoutProperties, ui->propertiesSplitter, m_paramDelegate, this);
    ui->properties->setModel(m_propertiesModel);
    ui->properties->setItemDelegate(m_paramDelegate);
    // The expansion memory: the user's expanding and collapsing, saved before a reset and restored
    // with the layout change that ends it.
    connect(ui->properties, &QTreeView::expanded, this,
            [this](const QModelIndex &index) { setPropertySectionExpanded(index, true); });
    connect(ui->properties, &QTreeView::collapsed, this,
            [this](const QModelIndex &index) { setPropertySectionExpanded(index, false); });
    connect(m_propertiesModel, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { m_expansion.onModelAboutToBeReset(*ui->properties, m_propertiesModel->pipeId()); });
    connect(m_propertiesModel, &QAbstractItemModel::layoutChanged, this,
            [this] { m_expansion.onLayoutChanged(*ui->properties, m_propertiesModel->pipeId()); });

    // The columns are reset before the header is measured, so the dock width comes from the reset
    // layout.
    resetPropertiesColumns();
    // Half of the header's length plus 10. For example, a 390-pixel header gives (390 + 10) / 2 =
    // 200 pixels of minimum width for each of the three docks.
    const int dockWidth = (ui->properties->header()->length() + 10) / 2;
    ui->propertiesDockWidget->setMinimumWidth(dockWidth);
    ui->descriptionDockWidget->setMinimumWidth(dockWidth);
    ui->contextHelpDockWidget->setMinimumWidth(dockWidth);

    connect(m_propertiesModel, &PipeModel::mappingStarted, this, &zentrel_editor::onMappingStarted);
    connect(m_propertiesModel, &PipeModel::mappingFinished, this, &zentrel_editor::onMappingFinished);
    connect(m_propertiesModel, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &parent, int, int) {
                // Acts only when the rows go under a section, meaning a parent that is valid and
                // has no parent itself. That section is expanded so the new rows show at once,
                // while top-level and deeper inserts leave expansion alone.
                if (parent.isValid() && !parent.parent().isValid() && !ui->properties->isExpanded(parent))
                    ui->properties->expand(parent);
            });
    connect(m_propertiesModel, &PipeModel::editPortNameRequested, this,
            [this](uint16_t port) { editPortNames(port, false); });
    connect(&m_sync, &ZentrelSync::pipeChanged, m_propertiesModel,
            QOverload<pipe_id_t, pipe_t>::of(&PipeModel::onPipeChanged));
    connect(&m_sync, &ZentrelSync::statusChanged, m_propertiesModel, &PipeModel::onSyncStatusChanged);

    // The monitor receives both the event model and the properties model.
    ui->eventMonitor->setModel(&m_eventModel, m_propertiesModel);
}

void zentrel_editor::connectPatchBrowserAndDocks()
{
    LoomcrateBrowser *browser = ui->loomcrateBrowser;
    connect(browser, &LoomcrateBrowser::patchDownloaded, this, &zentrel_editor::onLoomcratePatchDownloaded);
    connect(browser, &LoomcrateBrowser::pressed, this, &zentrel_editor::onLoomcrateBrowserFocused);
    connect(this, &zentrel_editor::dpiChanged, browser, &LoomcrateBrowser::onDpiChanged);
    connect(ui->loomcrateBrowserWidget, &QDockWidget::dockLocationChanged, browser,
            &LoomcrateBrowser::invalidateLayout);
    // Showing or hiding any of these docks changes the space left to the browser, so its layout is
    // rebuilt.
    for (QDockWidget *dock :
         {ui->pipesDockWidget, ui->descriptionDockWidget, ui->propertiesDockWidget, ui->contextHelpDockWidget})
        connect(dock, &QDockWidget::visibilityChanged, browser, &LoomcrateBrowser::invalidateLayout);
}

void zentrel_editor::setUpFilePaths()
{
    // The help pages are read from uicommon's documentation directory: "doc" beside the program,
    // else "doc" in the current directory, unless the process chose another.
    setCaBundlePath(defaultCaBundlePath());
    // The window's CA bundle is set first, then the same path is handed to the Loomcrate browser
    // as UTF-8 bytes.
    ui->loomcrateBrowser->setCaBundlePath(caBundlePath().toUtf8());
    loadDefaultDirectory();
}

void zentrel_editor::setUpToolBarLabel()
{
    m_toolBarLabel = new QLabel(this);
    auto *before = new QWidget(this);
    before->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *after = new QWidget(this);
    after->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The blank before the label, the label and the blank after it all go ahead of the spacer, so
    // the expanding blanks on either side keep the label towards the middle of the free space.
    ui->toolBar->insertWidget(m_toolBarSpacerAction, before);
    m_toolBarLabelAction = ui->toolBar->insertWidget(m_toolBarSpacerAction, m_toolBarLabel);
    ui->toolBar->insertWidget(m_toolBarSpacerAction, after);
}

void zentrel_editor::readSettings(bool *telemetryConsent)
{
    // The window geometry comes back first, then the AI, update, telemetry and last-message
    // settings in that order.
    restoreWindowSettings();
    loadAiToolsEnabled();
    loadUpdateSettings();
    loadTelemetrySetting(telemetryConsent);
    loadLastMessageVersion();
}

void zentrel_editor::setUpApiServer()
{
    // The same fallback as madeOrDefault(), with a raw pointer: a factory result that is null
    // gives the built-in LocalApiServer.
    m_apiServer = editorSeams().makeApiServer ? editorSeams().makeApiServer(this) : nullptr;
    if (!m_apiServer)
        m_apiServer = new LocalApiServer(this);
    connect(m_apiServer, &LocalApiServer::requestHandled, this, &zentrel_editor::onApiRequestHandled);
    connect(m_apiServer, &LocalApiServer::requestSummary, this, [this](qint64 elapsedMs, const QVariantList &rows) {
        // Request summaries are recorded only while telemetry is sending.
        if (telemetrySending())
            m_telemetry->record(TelemetryEvent::laReqSum(elapsedMs, rows));
    });
    // The server is enabled only when telemetry is both initialised and sending.
    m_apiServer->setEnabled(telemetrySending());
    applyApiServerState();
}

// ---- small helpers -----------------------------------------------------------------------------

uint8_t zentrel_editor::hubCurrentPreset() const
{
    return m_sync.currentPreset();
}

bool zentrel_editor::telemetrySending() const
{
    // Both are required: an uninitialised store does not send, even if sending is enabled.
    return m_telemetry->isInitialized() && m_telemetry->isSendingEnabled();
}

void zentrel_editor::resetMonitorProbe()
{
    m_sync.setProbeSlotMode(0, 0);
    ui->eventMonitor->clearSelectedPipe();
    clearProbeSlotEvents(0);
    m_eventModel.clear();
}

// ---- the palette -------------------------------------------------------------------------------

void zentrel_editor::addPaletteSection(const QString &title)
{
    auto *label = new QLabel(title, ui->scrollAreaWidgetContents);
    label->setAlignment(Qt::AlignLeft);
    label->setWordWrap(true);
    // The margin scales with the window's effective DPI.
    label->setMargin(int(effectiveDpi(this) * 5));
    ui->scrollAreaWidgetContentsLayout->addWidget(label);
    m_paletteLabels.push_back(label);
    // The next item opens a new list.
    m_currentPaletteList = nullptr;
}

void zentrel_editor::addPaletteItem(const pipe_t &pipe)
{
    // The first item after a section title makes the list; later items join it until the next
    // title.
    if (!m_currentPaletteList) {
        auto *list = new PipesList(ui->scrollAreaWidgetContents);
        m_currentPaletteList = list;
        m_paletteLists.push_back(list);
        ui->scrollAreaWidgetContentsLayout->addWidget(list);
        connect(this, &zentrel_editor::dpiChanged, list, &PipesList::onDpiChanged);
        // Touching a tile shows that pipe's help and properties, just like a selection with no
        // model index.
        connect(list, &PipesList::pipeTouched, this,
                [this](pipe_t touched) { onSelectedPipeChanged(QModelIndex(), touched, 0); });
    }
    auto *item = new QListWidgetItem;
    item->setData(Qt::DecorationRole, pipeIcon(pipe, true, this));
    // The pipe record is stored byte for byte, sizeof pipe bytes, under RecordRole.
    item->setData(PipesList::RecordRole, QByteArray(reinterpret_cast<const char *>(&pipe), sizeof pipe));
    // A 64 by 80 tile, scaled by the effective DPI.
    item->setSizeHint(scaleSize(QSize(64, 80), effectiveDpi(this)));
    m_currentPaletteList->addItem(item);
}

void zentrel_editor::finishPalette()
{
    // Each list sized once for all its tiles (sizing it per tile lays out every tile again).
    for (PipesList *list : m_paletteLists) {
        list->adjustSize();
        list->updateGeometry();
    }
    // The trailing spacer takes the extra height, so the lists stay packed at the top.
    ui->scrollAreaWidgetContentsLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

void zentrel_editor::updatePaletteForPipelines()
{
    // There is nothing to update before the first document exists.
    if (!m_document)
        return;
    const bool hasPipelines = m_document->hasPipelines();
    // Whether a new pipe can be added at all decides whether the palette tiles are enabled.
    const bool canAddPipe = m_document->isEditAllowed(PipelineModel::EDIT_ADD_PIPE, true, QModelIndex());
    for (PipesList *list : m_paletteLists) {
        list->onPipelineChange(hasPipelines);
        list->setPipesEnabled(canAddPipe);
    }
}

// ---- help and drags ----------------------------------------------------------------------------

void zentrel_editor::setHelpSource(const QUrl &url)
{
    // While window-shown work is held, only the newest URL is kept and only one deferred call is
    // queued. For example, three calls before the window is shown load a single page, the last
    // one.
    if (windowShownWorkHeld()) {
        const bool waiting = m_heldHelpSource.has_value();
        m_heldHelpSource = url;
        if (!waiting)
            runAfterWindowShown(this, [this] {
                // Cleared before the call, so that call can queue itself again if the work is
                // still held.
                const QUrl held = *std::exchange(m_heldHelpSource, std::nullopt);
                setHelpSource(held);
            });
        return;
    }
    // An equal URL is skipped, so the same page is not loaded a second time.
    if (ui->helpBrowser->source() != url)
        ui->helpBrowser->setSource(url);
}

QWidget *zentrel_editor::pipelineViewWidget() const
{
    return ui->pipelineView;
}

void zentrel_editor::dragEndedWithoutTarget(QDrag *drag, Qt::KeyboardModifiers modifiers, bool overView)
{
    ui->pipelineView->dragEndedWithoutTarget(drag, modifiers, overView);
}
