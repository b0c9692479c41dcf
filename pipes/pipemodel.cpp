// Showing a pipe: the rows built from the document's record and mappings, the preview widget and
// the bulk-action tool bar of the shown pipe, and the tree the rows form.

#include "pipes/pipemodel.h"

#include "pipes/editorpipefactory.h"
#include "pipes/equalizerpreview.h"
#include "pipes/inactivereason.h"
#include "pipes/iparametercatalog.h"
#include "pipes/ipipedocument.h"
#include "pipes/lfopreview.h"
#include "pipes/paramdelegate.h"
#include "pipes/propertiesitems.h"
#include "uicommon/settings.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QHeaderView>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QTreeView>

namespace {

// The settings key of the preview area's splitter state.
const char kPreviewSectionKey[] = "previewSection";

// True only for the CC, RPN and NRPN kinds; setPipe uses it to decide whether column 2 must be
// wide enough for the "Select..." button.
bool isControllerType(uint8_t type)
{
    return type == PIPE_TYPE_CC || type == PIPE_TYPE_CC_RPN || type == PIPE_TYPE_CC_NRPN;
}

} // namespace

// widenSelectColumn measures this translated text to size column 2.
QString PipeModel::selectButtonText()
{
    return tr("Select...");
}

// m_root is the invisible header item under which every row hangs; it is made here and deleted
// only in the destructor, so itemOf can always fall back to it.
PipeModel::PipeModel(QObject *parent, QBoxLayout *toolBarHost, QSplitter *previewSplitter, ParamDelegate *delegate,
                     IPipeNameProvider *names)
    : QAbstractTableModel(parent), m_names(names), m_delegate(delegate), m_root(new HeaderItem),
      m_toolBarHost(toolBarHost), m_previewSplitter(previewSplitter)
{
    // The window waits for mappingStarted through queued connections and spies.
    static const int registered = qRegisterMetaType<PipeModel::MappingOp>("PipeModel::MappingOp");
    // The function-local static makes the registration run once per process, however many models
    // are built.
    Q_UNUSED(registered)
}

PipeModel::~PipeModel()
{
    // Runs while the preview is still in the splitter, so the saved splitter state includes its
    // section.
    removePreviewAndToolBar();
    delete m_root;
}

const MidiPipes *PipeModel::pipeStore() const
{
    // m_document is a QPointer, so a deleted document reads as null here and both stores report
    // none.
    return m_document ? &m_document->pipes() : nullptr;
}

const MidiMappings *PipeModel::mappingStore() const
{
    return m_document ? &m_document->mappings() : nullptr;
}

// Only sets the fields that editor pipes and the delegate read: no reset, no rows, no signal
// connections, and m_shown stays as it was.
void PipeModel::setHeadlessContext(pipe_id_t pipeId, IPipeDocument *document, ILiveDeviceInfo *live)
{
    m_pipeId = pipeId;
    m_document = document;
    m_live = live;
    if (m_delegate)
        m_delegate->setPipe(pipeId, document, live, m_names);
}

std::shared_ptr<IModelPipe> PipeModel::makeEditorPipe(const pipe_t &record, const IModelPipe::Mappings &mappings)
{
    // An injected registry wins; without one the editor pipe comes from the registry of every
    // kind.
    const EditorPipeRegistry &registry = m_registry ? *m_registry : EditorPipeRegistry::editorKinds();
    return createEditorPipe(registry, record, this, mappings);
}

PipeModel::CollectedMappings PipeModel::collectMappings() const
{
    // A multimap keyed by target parameter, so two mappings of the same parameter both survive, in
    // paramInfos order.
    CollectedMappings collected;
    const MidiMappings *mappings = mappingStore();
    // Pipe id 0 means nothing is shown; it and a missing document both give an empty result.
    if (!mappings || m_pipeId == 0)
        return collected;
    for (const MidiMappings::param_info_t &info : mappings->paramInfos(m_pipeId))
        collected.emplace(mapping_get_param(&info.mapping), info);
    return collected;
}

void PipeModel::disconnectDocument()
{
    // Passing nullptr for signal and slot drops every connection from the document to this model.
    if (m_document)
        disconnect(m_document, nullptr, this, nullptr);
}

void PipeModel::connectDocument()
{
    if (!m_document)
        return;
    // Qt::UniqueConnection makes repeated setPipe calls on the same document harmless: each signal
    // stays connected once.
    connect(m_document, &IPipeDocument::versionChanged, this, &PipeModel::onDocumentVersionChanged,
            Qt::UniqueConnection);
    // qOverload picks the three-argument slot, since onModelDataChanged is overloaded.
    connect(m_document, &QAbstractItemModel::dataChanged, this,
            qOverload<const QModelIndex &, const QModelIndex &, const QVector<int> &>(&PipeModel::onModelDataChanged),
            Qt::UniqueConnection);
    connect(m_document, &IPipeDocument::paramChanged, this, &PipeModel::onParamChanged, Qt::UniqueConnection);
}

void PipeModel::setPipe(pipe_id_t pipeId, IPipeDocument *document, ILiveDeviceInfo *live, uint16_t mappingCapacity)
{
    // Only a different document loses its connections; the same one keeps them, and
    // connectDocument below adds none twice.
    if (m_document && m_document != document)
        disconnectDocument();
    // A persistent index keeps pointing at the pipe's row if the document moves rows around it.
    m_pipeIndex = document ? QPersistentModelIndex(document->indexOfPipe(pipeId)) : QPersistentModelIndex();

    // A change is a different pipe id, or the same id whose stored type differs from the one last
    // shown; only then is the focus dropped and the preview and tool bar rebuilt.
    bool changed = pipeId != m_pipeId;
    if (!changed && pipeId != 0 && document) {
        const pipe_t stored = document->pipeAt(pipeId);
        changed = pipe_get_type(&stored) != pipe_get_type(&m_previous);
    }
    if (changed)
        m_focusParam = -1;

    m_pipeId = pipeId;
    m_document = document;
    m_live = live;
    m_mappingCapacity = mappingCapacity;
    connectDocument();
    recomputeCanAddMapping();
    updateLearnAvailable();
    if (m_delegate)
        m_delegate->setPipe(pipeId, document, live, m_names);

    // The flag spans exactly the reset, from before beginResetModel to after endResetModel.
    m_resetting = true;
    beginResetModel();
    // Cleared because the item it points at is about to be deleted with the old rows.
    m_pressedIndex = QPersistentModelIndex();
    m_root->clearChildren();
    if (changed)
        removePreviewAndToolBar();
    // Dropped after the old rows are cleared, since those rows hold pointers into this editor
    // pipe.
    m_editorPipe.reset();

    const MidiPipes *pipes = pipeStore();
    // The bounds check keeps an id beyond the store from being read; such an id leaves the panel
    // empty.
    if (pipeId != 0 && pipes && pipeId < pipes->count()) {
        m_shown = pipes->pipe(pipeId);
        // All three copies start equal: m_shown feeds the rows, m_previous is compared at the next
        // setPipe, and m_editBase is what committed edits start from.
        m_previous = m_shown;
        m_editBase = m_shown;
        const CollectedMappings collected = collectMappings();
        IModelPipe::Mappings all;
        all.reserve(collected.size());
        for (const auto &entry : collected)
            all.push_back(entry.second);
        m_editorPipe = makeEditorPipe(m_shown, all);

        if (isControllerType(pipe_get_type(&m_shown)))
            widenSelectColumn();

        if (changed) {
            m_preview = createPreview(m_shown);
            if (m_preview && m_previewSplitter) {
                m_previewSplitter->addWidget(m_preview);
                const auto settings = makeSettings();
                // Restores the split saved by removePreviewAndToolBar when the previous preview
                // was removed.
                m_previewSplitter->restoreState(settings->value(QLatin1String(kPreviewSectionKey)).toByteArray());
                // The preview paints from m_shown, so each layout change repaints it.
                connect(this, &QAbstractItemModel::layoutChanged, m_preview.data(), qOverload<>(&QWidget::update));
            }
            buildToolBar();
        }

        // The shown panel gives an inactive parameter no row unless a mapping targets it.
        const bool shown = isShownInWindow();
        for (IParam *param : m_editorPipe->params()) {
            if (!param)
                continue;
            const auto [first, last] = collected.equal_range(param->paramIndex());
            // A mapped inactive parameter keeps its row, so its mappings stay visible and can
            // still be removed.
            if (shown && first == last && !inactiveReason(m_shown, *param).isEmpty())
                continue;
            // The row is given m_shown by address, so it reads the model's current copy rather
            // than a snapshot.
            auto *row = new ParamItem(param, m_editorPipe.get(), &m_shown);
            m_root->appendChild(row);
            for (auto it = first; it != last; ++it)
                row->prependChild(new MappingItem(it->second, document));
        }

        onPipeChanged(pipeId, m_shown);
    }

    // layoutChanged after the reset also reaches the preview's update slot connected above.
    endResetModel();
    m_resetting = false;
    emit layoutChanged();
}

QWidget *PipeModel::preview() const
{
    return m_preview.data();
}

QToolBar *PipeModel::toolBar() const
{
    return m_toolBar.data();
}

void PipeModel::setPipeAgain()
{
    // Rebuilds the rows from the context stored by the last setPipe, with nothing changed.
    setPipe(m_pipeId, m_document, m_live, m_mappingCapacity);
}

void PipeModel::widenSelectColumn()
{
    // Only a tree view in the window has a column to widen; a headless model has no parent view.
    auto *view = m_delegate ? qobject_cast<QTreeView *>(m_delegate->parentView()) : nullptr;
    if (!view)
        return;
    const int margin = view->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, view);
    // Example: text 60 pixels wide with a 6-pixel margin needs 70; the column only grows, never
    // shrinks.
    const int width = view->fontMetrics().horizontalAdvance(selectButtonText()) + margin + 4;
    if (view->columnWidth(2) < width)
        view->setColumnWidth(2, width);
}

QWidget *PipeModel::createPreview(const pipe_t &record)
{
    // A headless model has no parent and no splitter, so it never builds a preview.
    if (!QObject::parent() || !m_previewSplitter)
        return nullptr;
    QWidget *parentWidget = qobject_cast<QWidget *>(QObject::parent());
    switch (pipe_get_type(&record)) {
    case PIPE_TYPE_LFO_SOURCE:
    case PIPE_TYPE_LFO_MODIFIER: {
        // The widget reads the model's current copy at every paint.
        auto *lfo = new LFOPreview(parentWidget, &m_shown, pipe_get_type(&record) == PIPE_TYPE_LFO_MODIFIER);
        connect(this, &PipeModel::previewResetRequested, lfo, &LFOPreview::reset);
        return lfo;
    }
    case PIPE_TYPE_EQUALIZER:
        return new EqualizerPreview(parentWidget, &m_shown);
    default:
        return nullptr;
    }
}

void PipeModel::removePreviewAndToolBar()
{
    // QPointer reads null if the widget was already deleted elsewhere, so nothing is deleted
    // twice.
    if (m_preview) {
        if (m_previewSplitter) {
            const auto settings = makeSettings();
            settings->setValue(QLatin1String(kPreviewSectionKey), m_previewSplitter->saveState());
        }
        delete m_preview.data();
    }
    if (m_toolBar)
        delete m_toolBar.data();
}

void PipeModel::buildToolBar()
{
    // Headless models and pipes without bulk actions get no tool bar, and toolBar() stays null.
    if (!m_toolBarHost || !m_editorPipe)
        return;
    const QStringList actions = m_editorPipe->bulkActions();
    if (actions.isEmpty())
        return;
    m_toolBar = new QToolBar(qobject_cast<QWidget *>(QObject::parent()));
    for (const QString &name : actions) {
        QAction *action = m_toolBar->addAction(name);
        connect(action, &QAction::triggered, this, [this, name] {
            if (!m_editorPipe)
                return;
            // The editor pipe is checked again at trigger time, since a rebuild may have reset it.
            ParamEdit edit = m_editorPipe->applyBulkAction(m_shown, name);
            edit.record = m_shown;
            // Bulk edits start from the shown record, and the invalid index makes applyEdit fall
            // back to layoutChanged.
            applyEdit(std::move(edit), QModelIndex());
        });
    }
    // Position 0 puts the tool bar first in the host layout.
    m_toolBarHost->insertWidget(0, m_toolBar);
}

QModelIndex PipeModel::indexForParam(int32_t paramIndex) const
{
    // Only top-level rows are searched, so mapping rows never match; the first match wins.
    for (int row = 0; row < m_root->childCount(); ++row) {
        const auto *item = dynamic_cast<const ParamItem *>(m_root->child(row));
        if (item && item->param()->paramIndex() == paramIndex)
            return createIndex(row, 0, m_root->child(row));
    }
    return {};
}

bool PipeModel::isShownInWindow() const
{
    return m_delegate && m_delegate->parentView();
}

QString PipeModel::catalogParameterName(const pipe_t &pipe) const
{
    // Without a document the process-wide catalog names the parameter.
    IParameterCatalog *catalog = m_document ? m_document->parameterCatalog() : parameterCatalog();
    const QString name = catalog ? catalog->parameterName(pipe) : QString();
    return name.isEmpty() ? tr("Custom") : name;
}

void PipeModel::editPortName(uint16_t portNameId)
{
    emit editPortNameRequested(portNameId);
}

void PipeModel::resetPreview()
{
    emit previewResetRequested();
}

void PipeModel::setPressedIndex(const QModelIndex &index)
{
    m_pressedIndex = index;
}

IPropertiesItem *PipeModel::itemOf(const QModelIndex &index) const
{
    // An invalid index stands for the root, so index() and rowCount() treat top-level rows as the
    // root's children.
    return index.isValid() ? static_cast<IPropertiesItem *>(index.internalPointer()) : m_root;
}

const ParamItem *PipeModel::ownerRow(const IPropertiesItem *item) const
{
    if (!item)
        return nullptr;
    if (const auto *row = dynamic_cast<const ParamItem *>(item))
        return row;
    // Any other kind, such as the header, has no owner row, so reasonOf gives an empty reason.
    if (item->kind() == IPropertiesItem::Mapping)
        return dynamic_cast<const ParamItem *>(item->parent());
    return nullptr;
}

QString PipeModel::reasonOf(const IPropertiesItem *item) const
{
    const ParamItem *owner = ownerRow(item);
    return owner ? inactiveReason(m_shown, *owner->param()) : QString();
}

QModelIndex PipeModel::index(int row, int column, const QModelIndex &parent) const
{
    // Three columns, and only column 0 has children: a parent in another column yields no index.
    if (row < 0 || column < 0 || column >= 3 || (parent.isValid() && parent.column() != 0))
        return {};
    IPropertiesItem *child = itemOf(parent)->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex PipeModel::parent(const QModelIndex &index) const
{
    if (!index.isValid())
        return {};
    IPropertiesItem *parent = itemOf(index)->parent();
    // Top-level rows report an invalid parent, as Qt requires, rather than an index of the root.
    if (!parent || parent == m_root)
        return {};
    return createIndex(parent->row(), 0, parent);
}

QModelIndex PipeModel::sibling(int row, int column, const QModelIndex &index) const
{
    // Built through index() because the table base's sibling assumes a flat table.
    return this->index(row, column, parent(index));
}

int PipeModel::rowCount(const QModelIndex &parent) const
{
    // Cells in columns 1 and 2 never have children.
    if (parent.column() > 0)
        return 0;
    return itemOf(parent)->childCount();
}

int PipeModel::columnCount(const QModelIndex &) const
{
    return 3;
}

bool PipeModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant PipeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_root->data(*this, section, IPropertiesItem::DisplayItemRole);
    return {};
}
