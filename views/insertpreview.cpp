// The insert preview: construction, the fit check, accepting, port names and settings.

#include "views/insertpreview.h"

#include "views/icommoneditoractions.h"
#include "views/patchdescription.h"
#include "views/insertpreviewstatus.h"
#include "views/pipelineview.h"
#include "views/prefsupdatecommand.h"

#include "document/pipelinemodel.h"
#include "pipes/paramdelegate.h"
#include "pipes/pipehelpurl.h"
#include "uicommon/displayflags.h"
#include "uicommon/helpbrowser.h"
#include "uicommon/helppages.h"
#include "uicommon/lcdescriptionbrowser.h"
#include "uicommon/markdown.h"
#include "uicommon/settings.h"

#include <QAction>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStyle>
#include <QTabWidget>
#include <QToolTip>
#include <QTreeView>
#include <QUndoStack>
#include <QVBoxLayout>

#include <array>

namespace {

// Group under which restoreSettings and saveSettings keep the window geometry, dock state and
// properties column widths; both must use the same key, or a saved layout is never found again.
constexpr const char *kSettingsGroup = "importpreviewwindow";

} // namespace

// m_names starts on the throwaway m_dummySync and the previewed document, so labels show the
// previewed preset's names until the user picks the main one. setupUi has to run before any m_form
// member is touched.
InsertPreview::InsertPreview(const QList<QAction *> &zoomActions, const QList<QAction *> &noteDisplayActions,
                             ILiveDeviceInfo *liveDeviceInfo, ICommonEditorActions *editorActions,
                             PipelineModel *previewed, PipelineModel *main, QUndoStack *previewedUndoStack,
                             uint16_t freePipes, uint16_t freeMappings, const loomcrate::PatchExtended *patch,
                             const QImage &patchImage, bool inSyncAtOpen, QWidget *parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags),
      m_proxy(new PreviewPipelineModel(previewed, main, this)),
      m_previewed(previewed),
      m_main(main),
      m_live(liveDeviceInfo),
      m_editorActions(editorActions),
      m_freePipes(freePipes),
      m_freeMappings(freeMappings),
      m_inSyncAtOpen(inSyncAtOpen),
      m_names(&m_dummySync, previewed)
{
    m_form.setupUi(this);
    m_form.rdPreviewed->setChecked(true);
    // The radio is checked before the toggled connections exist, so no signal counts this first
    // choice; the counter is set by hand.
    m_counters.previewedNamesChosen = 1;
    connect(m_form.rdMain, &QRadioButton::toggled, this, &InsertPreview::onPresetNameDisplayToggled);
    connect(m_form.rdPreviewed, &QRadioButton::toggled, this, &InsertPreview::onPresetNameDisplayToggled);
    // The button's merge passes true, so the defaults go into the undo step; the merge that OK
    // triggers passes false.
    connect(m_form.btnMergeNames, &QPushButton::pressed, this, [this] { mergePortNames(true); });
    connect(m_form.btnCancel, &QPushButton::pressed, this, &QWidget::close);

    // With no main document there is nothing to merge with, and the status line counts no free
    // comment bytes.
    if (main) {
        // The host closes the window when the main document goes; until then the labels must not
        // read it.
        connect(main, &QObject::destroyed, this, [this] {
            if (m_names.document() != m_previewed)
                m_names.setDocument(m_previewed);
        });
    }
    // When the hub link was neither syncing nor in sync at open, default names are folded into the
    // preset names before any label reads them.
    if (!m_inSyncAtOpen)
        foldPortNames();
    // The destructor takes this provider back off the host's document.
    previewed->setPipeNameProvider(&m_names);

    PipelineView *view = m_form.pipelineView;
    view->setMenuHandler(previewed);
    view->setUIActions(previewed);
    view->setLiveDeviceInfo(liveDeviceInfo);
    view->setActions(m_form.actionDelete, m_form.actionAddComment, m_form.actionCopyComment);
    view->setPipelineModel(previewed);
    // The view draws the proxy, while setPipelineModel gets the source document; selected indices
    // are therefore mapped back through the proxy.
    view->setModel(m_proxy);
    view->setPipeNameProvider(&m_names);
    connect(view, &PipelineView::selectedPipeChanged, this, &InsertPreview::onSelectedPipeChanged);
    // Touching a pipe in the document updates the properties and help exactly as a selection does.
    connect(previewed, &PipelineModel::pipeTouched, this, &InsertPreview::onSelectedPipeChanged);
    connect(m_proxy, &PreviewPipelineModel::pipeChanged, view,
            QOverload<const QModelIndex &>::of(&PipelineView::onPipeChanged));
    connect(m_proxy, &PreviewPipelineModel::pipeSelectionChanged, view, &PipelineView::onPipeSelectionChanged);
    connect(m_form.actionDeleteAllComments, &QAction::triggered, previewed, &PipelineModel::deleteAllAnnotations);
    // Once every comment is gone there is nothing to copy, so the copy action is disabled.
    connect(m_form.actionDeleteAllComments, &QAction::triggered, this,
            [this] { m_form.actionCopyComment->setEnabled(false); });
    connect(previewed, &PipelineModel::addCommentRequested, view, &PipelineView::onAddCommentRequested);

    m_delegate = new ParamDelegate(m_form.properties);
    m_properties =
        new PipeModel(this, m_form.verticalLayoutProperties, m_form.propertiesSplitter, m_delegate, &m_names);
    m_form.properties->setModel(m_properties);
    m_form.properties->setItemDelegate(m_delegate);
    // Pipe id 0 selects no pipe: the properties pane starts empty until the user picks one.
    m_properties->setPipe(0, previewed, liveDeviceInfo, freeMappings);
    const QFontMetrics metrics(m_form.properties->font());
    QHeaderView *header = m_form.properties->header();
    // Column widths come from sample text measured in the tree's own font, so they scale with that
    // font.
    header->resizeSection(0, metrics.horizontalAdvance(QStringLiteral("Manual Retrigger        ")));
    header->resizeSection(1, metrics.horizontalAdvance(QStringLiteral("AAAAAAAAAAAA   ")));
    header->resizeSection(2, metrics.horizontalAdvance(QStringLiteral("Map")));
    header->setSectionsMovable(false);
    // The dock minimum is half of the header's total width plus 10. Example: sections of 390 px
    // give (390 + 10) / 2 = 200 px for each of the three docks.
    const int dockWidth = (header->length() + 10) / 2;
    for (QDockWidget *dock : {m_form.descriptionDockWidget, m_form.propertiesDockWidget, m_form.contextHelpDockWidget})
        dock->setMinimumWidth(dockWidth);

    m_form.menuZoom->addActions(zoomActions);
    m_form.menuNoteValueDisplay->addActions(noteDisplayActions);
    // Emitting layoutChanged makes the properties view redraw its values in the newly chosen note
    // format.
    for (QAction *action : noteDisplayActions)
        connect(action, &QAction::triggered, m_properties, [this] { emit m_properties->layoutChanged(); });
    connect(m_properties, &PipeModel::mappingStarted, this, &InsertPreview::onMappingStarted);
    connect(m_properties, &PipeModel::mappingFinished, this, &InsertPreview::onMappingFinished);
    connect(m_properties, &PipeModel::editPortNameRequested, this, &InsertPreview::editPortNames);
    connect(m_form.actionEditPortNames, &QAction::triggered, this, [this] { editPortNames(32); });
    m_form.actionShowTooltips->setChecked(tooltipsEnabled());
    connect(m_form.actionShowTooltips, &QAction::triggered, this, &InsertPreview::toggleShowTooltips);

    if (previewedUndoStack) {
        m_undoAction = previewedUndoStack->createUndoAction(this, QStringLiteral("&Undo"));
        m_undoAction->setShortcuts(QKeySequence::Undo);
        m_redoAction = previewedUndoStack->createRedoAction(this, QStringLiteral("&Redo"));
        m_redoAction->setShortcuts(QKeySequence::Redo);
        // Redo goes in front of the first existing item, then Undo in front of Redo, so the menu
        // reads Undo, Redo, then the form's items. On an empty menu value(0) gives null and both
        // are appended.
        QAction *first = m_form.menuEdit->actions().value(0);
        m_form.menuEdit->insertAction(first, m_redoAction);
        m_form.menuEdit->insertAction(m_redoAction, m_undoAction);
    }

    connect(m_form.btnOk, &QPushButton::pressed, this, &InsertPreview::okPressed);
    connect(previewed, &PipelineModel::versionChanged, this, &InsertPreview::versionChanged);
    connect(m_form.actionClearAllMappings, &QAction::triggered, this, &InsertPreview::clearAllMappings);

    // With a patch, the first tab shows the patch image and text and the second shows the preset's
    // own description. Without one, the only tab shows the preset's description, and the second
    // tab is removed and its browser deleted, which leaves m_form.embedded null.
    if (patch) {
        m_form.loomcrate->setImage(patchImage);
        m_form.loomcrate->setHtml(patchDescriptionHtml(*patch));
        m_form.embedded->setHtml(descriptionHtml(previewed->description()));
    } else {
        m_form.loomcrate->setHtml(descriptionHtml(previewed->description()));
        m_form.tabWidget->removeTab(1);
        delete m_form.embedded;
        m_form.embedded = nullptr;
    }

    // The status line and OK state are computed once before the window is shown; after that, every
    // version change updates them.
    versionChanged(previewed->version());
    // Without a parent, the first-use layout centres on a 1600×1000 rect at the origin, giving a
    // 1280×800 window around (800, 500).
    restoreSettings(parent ? parent->geometry() : QRect(0, 0, 1600, 1000));
    // Each dock's content layout gets a top margin two pixels below the style's dock separator
    // extent.
    const int top = style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent) - 2;
    for (QVBoxLayout *layout : {m_form.descriptionLayout, m_form.verticalLayoutProperties, m_form.helpLayout}) {
        QMargins margins = layout->contentsMargins();
        margins.setTop(top);
        layout->setContentsMargins(margins);
    }
    setHelpPage(HELP_PAGE_INSERT_PREVIEW);
}

InsertPreview::~InsertPreview()
{
    // The host's document outlives the window: it must not keep the window's names or signals.
    if (m_previewed && m_previewed->pipeNameProvider() == &m_names)
        m_previewed->setPipeNameProvider(nullptr);
    // The view and the properties model release their pointers into the host's document, which
    // outlives them.
    m_form.pipelineView->setPipelineModel(nullptr);
    m_form.pipelineView->setMenuHandler(nullptr);
    m_form.pipelineView->setUIActions(nullptr);
    m_properties->setPipe(0, nullptr, m_live, 0);
    // Every connection from the previewed document to this window is cut before the base
    // destructors run.
    if (m_previewed)
        disconnect(m_previewed, nullptr, this, nullptr);
}

// For 2 directions × 16 ports, each slot takes the preset name, else the default name. Example:
// direction 1, port 3 goes to index 19. A port with neither stays empty. The default set is then
// cleared, so only preset names remain.
void InsertPreview::foldPortNames()
{
    PortNameSet presetNames;
    for (int direction = 0; direction < 2; ++direction) {
        for (port_t port = 0; port < 16; ++port) {
            QString name = m_previewed->portName(PipelineModel::PRESET_NAMES, direction, port);
            if (name.isEmpty())
                name = m_previewed->portName(PipelineModel::DEFAULT_NAMES, direction, port);
            presetNames[direction * 16 + port] = name;
        }
    }
    m_previewed->setPortNames(PipelineModel::PRESET_NAMES, presetNames, false);
    m_previewed->setPortNames(PipelineModel::DEFAULT_NAMES, PortNameSet(), false);
}

void InsertPreview::setHelpPage(int page)
{
    const QUrl url = contextHelpUrl(page);
    // The page is set only when it differs, which avoids reloading the page already shown.
    if (m_form.helpBrowser->source() != url)
        m_form.helpBrowser->setSource(url);
}

void InsertPreview::blockInsertion()
{
    m_form.btnOk->setEnabled(false);
    m_blocked = true;
    // Rerunning the status update puts the blocked state into the text; that method keeps OK
    // disabled while m_blocked is set.
    versionChanged(m_previewed->version());
}

void InsertPreview::setOkButtonText(const QString &text)
{
    m_form.btnOk->setText(text);
}

void InsertPreview::setDefaultsNotice(bool notice)
{
    m_defaultsNotice = notice;
    versionChanged(m_previewed->version());
}

void InsertPreview::onDpiChanged(qreal) {}

// Builds the counts for insertPreviewStatus from the previewed document, the free pipes and
// mappings given at construction, and the main document's free comment bytes (0 without one). The
// pipe count and comment storage size are each stored one less than the document reports.
void InsertPreview::versionChanged(size_t)
{
    InsertPreviewCounts counts;
    counts.pipes = int(m_previewed->pipeCount()) - 1;
    counts.mappings = m_previewed->mappings().usedCount();
    counts.comments = m_previewed->commentCount();
    counts.commentBytes = m_previewed->commentStorageSize() - 1;
    counts.freeCommentBytes = m_main ? m_main->commentBytesLeft() : 0;
    counts.freePipes = m_freePipes;
    counts.freeMappings = m_freeMappings;
    counts.defaultsNotice = m_defaultsNotice;
    counts.blocked = m_blocked;

    const bool empty = m_previewed->isEmpty();
    // OK is first set to "not empty" whenever it differs from that, so each call starts from
    // whether there is anything to insert. The last step then narrows it by fit and block, which
    // re-enables OK after a preset is trimmed until it fits.
    if (m_form.btnOk->isEnabled() == empty)
        m_form.btnOk->setEnabled(!empty);
    m_form.actionClearAllMappings->setEnabled(counts.mappings > 0);
    m_form.actionDeleteAllComments->setEnabled(counts.comments > 0);

    const InsertPreviewStatus status = insertPreviewStatus(counts);
    m_form.statusText->setText(status.text);
    m_form.btnOk->setEnabled(m_form.btnOk->isEnabled() && status.fits && !m_blocked);
}

// Both providers share one local DummySync and compare the best available label of all 32 ports.
// The first difference returns false; the source out-value is ignored.
bool InsertPreview::portNamesMatch(PipelineModel *a, PipelineModel *b)
{
    DummySync sync;
    const SyncedPipeNameProvider first(&sync, a);
    const SyncedPipeNameProvider second(&sync, b);
    for (int direction = 0; direction < 2; ++direction) {
        for (uint8_t port = 0; port < 16; ++port) {
            int source = 0;
            if (first.portLabel(&source, direction, port, IPipeNameProvider::LABEL_BEST_AVAILABLE) !=
                second.portLabel(&source, direction, port, IPipeNameProvider::LABEL_BEST_AVAILABLE))
                return false;
        }
    }
    return true;
}

void InsertPreview::okPressed()
{
    // Enter and the button both reach here, so the disabled state is checked again.
    if (!m_form.btnOk->isEnabled())
        return;
    // The merge dialog is offered only while names are unmerged, a main document exists and some
    // label differs. If the user cancels it, the window stays open.
    if (!m_namesMerged && m_main && !portNamesMatch(m_main, m_previewed)) {
        if (!mergePortNames(false))
            return;
    }
    // An empty preset closes with 0, so the host inserts nothing.
    m_accepted = m_previewed->isEmpty() ? 0 : 1;
    close();
}

// Finds the grid cell of pipeId in the previewed table. Id 0, or an id that is not found, yields
// an invalid index, which clears the selection.
void InsertPreview::onSelectedPipeChanged(const QModelIndex &index, pipe_t pipe, pipe_id_t pipeId)
{
    uint16_t row = 0;
    uint16_t column = 0;
    const bool found = pipeId != 0 && m_previewed->tableModel().findPipe(pipeId, &row, &column);
    const QModelIndex cell = found ? m_previewed->index(row, column) : QModelIndex();
    PipelineView *view = m_form.pipelineView;
    if (view->selectionModel()) {
        // While a mapping is in progress and its pipe is selected, the selection change is ignored
        // entirely, so the properties being mapped stay in place.
        if (m_mappingIndex.isValid() && view->isSourceIndexSelected(m_proxy->mapToSource(m_mappingIndex)))
            return;
        // Rows whose RowKindRole is 1 do not move the view's selection.
        if (index.data(PipelineModel::RowKindRole).toInt() != 1)
            view->selectSourceIndex(pipeId ? cell : QModelIndex());
    }
    m_properties->setPipe(pipeId, m_previewed, m_live, m_freeMappings);
    // Pipe help replaces the page only when a pipe is selected and the browser already has a
    // source; otherwise the insert-preview page is shown.
    if (pipeId != 0 && !m_form.helpBrowser->source().isEmpty())
        m_form.helpBrowser->setSource(pipeHelpUrl(pipe));
    else
        setHelpPage(HELP_PAGE_INSERT_PREVIEW);
}

// The persistent proxy index keeps pointing at the mapped pipe across row changes; if the pipe is
// not found, the previous index stays. The mapping itself is run by the editor actions with this
// window.
void InsertPreview::onMappingStarted(pipe_id_t pipeId, const QModelIndex &index, PipeModel::MappingOp op)
{
    uint16_t row = 0;
    uint16_t column = 0;
    if (m_previewed->tableModel().findPipe(pipeId, &row, &column))
        m_mappingIndex = m_proxy->index(row, column);
    if (m_editorActions)
        m_editorActions->startMapping(m_properties, pipeId, this, index, op);
}

void InsertPreview::onMappingFinished()
{
    m_mappingIndex = QPersistentModelIndex();
}

void InsertPreview::clearAllMappings()
{
    m_previewed->clearAllMappings();
}

void InsertPreview::editPortNames(uint16_t port)
{
    setHelpPage(HELP_PAGE_PORT_NAMING);
    // Switching to the previewed names makes the dialog edit what the labels show; the toggled
    // handler updates the labels and the counter.
    m_form.rdPreviewed->setChecked(true);
    QString names[32];
    // Cancelling the dialog, or having no editor actions, writes nothing.
    if (!m_editorActions || !m_editorActions->editPortNames(false, names, this, &m_names, false, false, port))
        return;
    PortNameSet set;
    std::copy(std::begin(names), std::end(names), set.begin());
    m_previewed->setPortNames(PipelineModel::PRESET_NAMES, set, true);
}

bool InsertPreview::mergePortNames(bool savesDefaultsInUndo)
{
    setHelpPage(HELP_PAGE_PORT_NAMING);
    // Every attempt is counted, including ones that return false. The before state is taken ahead
    // of any change so that undo can restore it.
    ++m_counters.mergeDialogs;
    const PrefsUpdateCommand::State before{m_skippedPorts, m_namesMerged, m_defaultsNotice};
    if (!m_editorActions || !m_main)
        return false;

    // The 64 names form two sets of 32: set 0 fills indices 0–31 and set 1 fills 32–63.
    QString names[64];
    if (!m_editorActions->mergePortNames(0, this, QStringLiteral("Merge Port Names..."), names, m_main, m_previewed,
                                         m_inSyncAtOpen ? 3 : 1, true, true, true, &m_skippedPorts,
                                         savesDefaultsInUndo))
        return false;

    std::array<QString, 64> merged;
    std::copy(std::begin(names), std::end(names), merged.begin());
    const std::array<bool, 2> previewedDiffers = m_previewed->diffPortNames(merged);
    const std::array<bool, 2> mainDiffers = m_main->diffPortNames(merged);
    // Only sets that differ from the previewed document are written. If none differ, nothing is
    // written and no command records the merge.
    if (previewedDiffers[0] || previewedDiffers[1]) {
        QUndoStack *stack = m_previewed->undoStack();
        // The macro groups the name writes and the state command into a single undo step.
        if (stack)
            stack->beginMacro(QString());
        for (int set = 0; set < 2; ++set) {
            if (!previewedDiffers[set])
                continue;
            PortNameSet names32;
            std::copy(merged.begin() + set * 32, merged.begin() + set * 32 + 32, names32.begin());
            m_previewed->setPortNames(set, names32, true);
        }
        // The command holds the before and after values of the skipped-port mask, the merged flag
        // and the defaults notice; the notice becomes whether the main document's set 1 differs
        // from the merge.
        const PrefsUpdateCommand::State after{m_skippedPorts, true, mainDiffers[1]};
        auto *command = new PrefsUpdateCommand(this, &m_skippedPorts, &m_namesMerged, before, after);
        if (stack) {
            stack->push(command);
            stack->endMacro();
        } else {
            // Without an undo stack the state change is applied once and the command is discarded.
            command->redo();
            delete command;
        }
    }
    ++m_counters.mergesAccepted;
    return true;
}

void InsertPreview::toggleShowTooltips()
{
    // The tooltip setting is flipped, the menu check is synced to what is stored, and any visible
    // tooltip is hidden so the change shows at once.
    setTooltipsEnabled(!tooltipsEnabled());
    m_form.actionShowTooltips->setChecked(tooltipsEnabled());
    QToolTip::hideText();
}

void InsertPreview::onPresetNameDisplayToggled(bool checked)
{
    // Both radios emit toggled on a switch; only the one becoming checked acts, so each switch
    // counts once.
    if (!checked)
        return;
    setHelpPage(HELP_PAGE_PORT_NAMING);
    if (m_form.rdMain->isChecked()) {
        ++m_counters.mainNamesChosen;
        m_names.setDocument(m_main);
    } else {
        ++m_counters.previewedNamesChosen;
        m_names.setDocument(m_previewed);
    }
    const int rows = m_previewed->rowCount();
    const int columns = m_previewed->columnCount();
    // Whole-range dataChanged makes every pipe label and property repaint with the newly chosen
    // names. Empty models are skipped, because index(-1, -1) would be invalid.
    if (rows > 0 && columns > 0)
        emit m_previewed->dataChanged(m_previewed->index(0, 0), m_previewed->index(rows - 1, columns - 1));
    const int propertyRows = m_properties->rowCount();
    const int propertyColumns = m_properties->columnCount();
    if (propertyRows > 0 && propertyColumns > 0)
        emit m_properties->dataChanged(m_properties->index(0, 0),
                                       m_properties->index(propertyRows - 1, propertyColumns - 1));
}

void InsertPreview::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Cancel)) {
        close();
        return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Return or Enter with no modifiers, or keypad Enter with only the keypad modifier, clicks the
    // visible default button (OK) if it is enabled. The key is consumed even when that button is
    // disabled.
    if (enter && (modifiers == Qt::NoModifier || (modifiers == Qt::KeypadModifier && event->key() == Qt::Key_Enter))) {
        const QList<QPushButton *> buttons = findChildren<QPushButton *>();
        for (QPushButton *button : buttons) {
            if (button->isDefault() && button->isVisible()) {
                if (button->isEnabled())
                    button->click();
                return;
            }
        }
        return;
    }
    // Other keys are ignored, so they pass on to the parent.
    event->ignore();
}

void InsertPreview::closeEvent(QCloseEvent *event)
{
    // Settings are saved on every close: OK, Cancel, Escape or the title bar.
    saveSettings();
    QWidget::closeEvent(event);
}

void InsertPreview::restoreSettings(const QRect &parentGeometry)
{
    const std::shared_ptr<QSettings> settings = makeSettings();
    settings->beginGroup(QLatin1String(kSettingsGroup));
    // A stored "geometry" key decides between the saved layout and the first-use layout. The saved
    // dock state is restored after the geometry; position and size fall back to the current
    // values.
    if (settings->contains(QStringLiteral("geometry"))) {
        restoreGeometry(settings->value(QStringLiteral("geometry")).toByteArray());
        restoreState(settings->value(QStringLiteral("savestate")).toByteArray());
        move(settings->value(QStringLiteral("pos"), pos()).toPoint());
        resize(settings->value(QStringLiteral("size"), size()).toSize());
        if (settings->value(QStringLiteral("maximized")).toBool())
            showMaximized();
        settings->beginGroup(QStringLiteral("propertieswindow"));
        QTreeView *tree = m_form.properties;
        tree->setColumnWidth(0, settings->value(QStringLiteral("nameWidth"), tree->columnWidth(0)).toInt());
        tree->setColumnWidth(1, settings->value(QStringLiteral("valueWidth"), tree->columnWidth(1)).toInt());
        tree->setColumnWidth(2, settings->value(QStringLiteral("mapWidth"), tree->columnWidth(2)).toInt());
        settings->endGroup();
    } else {
        // First use: 80% of the reference rect, centred on it. Example: 1600×1000 gives 1280×800.
        const QSize size(int(parentGeometry.width() * 0.8), int(parentGeometry.height() * 0.8));
        QRect rect(QPoint(0, 0), size);
        rect.moveCenter(parentGeometry.center());
        setGeometry(rect);
        // Properties sit beside description, and context help sits below description. The corners
        // give the left and right dock areas the full window height.
        splitDockWidget(m_form.propertiesDockWidget, m_form.descriptionDockWidget, Qt::Horizontal);
        splitDockWidget(m_form.descriptionDockWidget, m_form.contextHelpDockWidget, Qt::Vertical);
        setCorner(Qt::TopLeftCorner, Qt::LeftDockWidgetArea);
        setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
        setCorner(Qt::TopRightCorner, Qt::RightDockWidgetArea);
        setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
        // Each dock starts at twice the description dock's minimum. Example: a 200 px minimum
        // gives 400 px each.
        const int width = 2 * m_form.descriptionDockWidget->minimumWidth();
        resizeDocks({m_form.propertiesDockWidget, m_form.descriptionDockWidget, m_form.contextHelpDockWidget},
                    {width, width, width}, Qt::Horizontal);
    }
    settings->endGroup();
}

void InsertPreview::saveSettings()
{
    const std::shared_ptr<QSettings> settings = makeSettings();
    settings->beginGroup(QLatin1String(kSettingsGroup));
    settings->setValue(QStringLiteral("geometry"), saveGeometry());
    settings->setValue(QStringLiteral("savestate"), saveState());
    settings->setValue(QStringLiteral("maximized"), isMaximized());
    // Position and size are stored only when not maximized, so a restore keeps the normal-size
    // bounds.
    if (!isMaximized()) {
        settings->setValue(QStringLiteral("pos"), pos());
        settings->setValue(QStringLiteral("size"), size());
    }
    settings->beginGroup(QStringLiteral("propertieswindow"));
    settings->setValue(QStringLiteral("nameWidth"), m_form.properties->columnWidth(0));
    settings->setValue(QStringLiteral("valueWidth"), m_form.properties->columnWidth(1));
    settings->setValue(QStringLiteral("mapWidth"), m_form.properties->columnWidth(2));
    settings->endGroup();
    settings->endGroup();
}
