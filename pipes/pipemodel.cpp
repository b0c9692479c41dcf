#include "pipes/pipemodel.h"

#include "pipes/editorpipefactory.h"
#include "pipes/inactivereason.h"
#include "pipes/iparametercatalog.h"
#include "pipes/ipipedocument.h"
#include "pipes/paramdelegate.h"
#include "pipes/pipemetatypes.h"
#include "pipes/propertiesitems.h"
#include "pipes/valuetypes.h"
#include "uicommon/displayflags.h"

#include <QAbstractItemView>

PipeModel::PipeModel(QObject *parent, QBoxLayout *toolBarHost, QSplitter *previewSplitter, ParamDelegate *delegate,
                     IPipeNameProvider *names)
    : QAbstractTableModel(parent), m_names(names), m_delegate(delegate), m_root(new HeaderItem),
      m_toolBarHost(toolBarHost), m_previewSplitter(previewSplitter)
{
}

PipeModel::~PipeModel()
{
    delete m_root;
}

void PipeModel::setHeadlessContext(pipe_id_t pipeId, IPipeDocument *document, ILiveDeviceInfo *live)
{
    m_pipeId = pipeId;
    m_document = document;
    m_live = live;
    m_pipes = document ? &document->pipes() : nullptr;
    m_mappings = document ? &document->mappings() : nullptr;
    if (m_delegate)
        m_delegate->setPipe(pipeId, document, live, m_names);
}

std::shared_ptr<IModelPipe> PipeModel::makeEditorPipe(const pipe_t &record, const IModelPipe::Mappings &mappings)
{
    const EditorPipeRegistry &registry = m_registry ? *m_registry : EditorPipeRegistry::editorKinds();
    return createEditorPipe(registry, record, this, mappings);
}

std::multimap<int32_t, MidiMappings::param_info_t> PipeModel::collectMappings() const
{
    std::multimap<int32_t, MidiMappings::param_info_t> collected;
    if (!m_mappings || m_pipeId == 0)
        return collected;
    for (const MidiMappings::param_info_t &info : m_mappings->paramInfos(m_pipeId))
        collected.emplace(mapping_get_param(&info.mapping), info);
    return collected;
}

void PipeModel::setPipe(pipe_id_t pipeId, IPipeDocument *document, ILiveDeviceInfo *live, uint16_t mappingCapacity)
{
    m_pipeIndex = document ? QPersistentModelIndex(document->indexOfPipe(pipeId)) : QPersistentModelIndex();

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
    m_pipes = document ? &document->pipes() : nullptr;
    m_mappings = document ? &document->mappings() : nullptr;
    m_canAddMapping = m_mappings && m_mappings->usedCount() < int(mappingCapacity);
    if (m_delegate)
        m_delegate->setPipe(pipeId, document, live, m_names);

    m_resetting = true;
    beginResetModel();
    m_root->clearChildren();
    m_editorPipe.reset();

    if (pipeId != 0 && m_pipes && pipeId < m_pipes->count()) {
        m_shown = m_pipes->pipe(pipeId);
        m_previous = m_shown;
        m_editBase = m_shown;
        const std::multimap<int32_t, MidiMappings::param_info_t> collected = collectMappings();
        IModelPipe::Mappings all;
        all.reserve(collected.size());
        for (const auto &[param, info] : collected)
            all.push_back(info);
        m_editorPipe = makeEditorPipe(m_shown, all);

        // The shown panel gives an inactive parameter no row unless a mapping targets it.
        const bool shown = isShownInWindow();
        for (IParam *param : m_editorPipe->params()) {
            if (!param)
                continue;
            const auto [first, last] = collected.equal_range(param->paramIndex());
            if (shown && first == last && !inactiveReason(m_shown, *param).isEmpty())
                continue;
            auto *row = new ParamItem(param, m_editorPipe.get(), &m_shown);
            m_root->appendChild(row);
            for (auto it = first; it != last; ++it)
                row->prependChild(new MappingItem(it->second, document));
        }
    }

    endResetModel();
    m_resetting = false;
    emit layoutChanged();
}

QModelIndex PipeModel::indexForParam(int32_t paramIndex) const
{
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

IPropertiesItem *PipeModel::itemOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<IPropertiesItem *>(index.internalPointer()) : m_root;
}

QModelIndex PipeModel::index(int row, int column, const QModelIndex &parent) const
{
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
    if (!parent || parent == m_root)
        return {};
    return createIndex(parent->row(), 0, parent);
}

QModelIndex PipeModel::sibling(int row, int column, const QModelIndex &index) const
{
    return this->index(row, column, parent(index));
}

int PipeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    return itemOf(parent)->childCount();
}

int PipeModel::columnCount(const QModelIndex &) const
{
    return 3;
}

QVariant PipeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_root->data(*this, section, IPropertiesItem::DisplayItemRole);
    return {};
}

QVariant PipeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    IPropertiesItem *item = itemOf(index);
    const auto *param = dynamic_cast<const ParamItem *>(item);
    const auto *owner = param ? param : dynamic_cast<const ParamItem *>(item->parent());
    const QString reason = owner ? inactiveReason(m_shown, *owner->param()) : QString();

    switch (role) {
    case InactiveReasonRole:
        return reason;
    case PipeRole:
        return QVariant::fromValue(m_shown);
    case MappingRecordRole:
        if (const auto *mapping = dynamic_cast<const MappingItem *>(item))
            return QVariant::fromValue(mapping->mapping());
        return {};
    case ParamIndexRole:
        return param ? QVariant(param->param()->paramIndex()) : QVariant();
    case LiveOnlyRole:
        return item->data(*this, index.column(), IPropertiesItem::LiveOnlyItemRole);
    case FlagsRole:
        return item->data(*this, index.column(), IPropertiesItem::FlagsItemRole);
    case DependenciesRole:
        return item->data(*this, index.column(), IPropertiesItem::DependenciesItemRole);
    case Qt::ToolTipRole:
        if (!tooltipsEnabled() || index.column() > 1)
            return {};
        return item->data(*this, index.column(), IPropertiesItem::ToolTipItemRole);
    case Qt::EditRole:
        return index.column() > 1 ? QVariant() : item->data(*this, index.column(), IPropertiesItem::ValueItemRole);
    case Qt::DisplayRole: {
        if (index.column() > 1)
            return {};
        const QVariant shown = item->data(*this, index.column(), IPropertiesItem::DisplayItemRole);
        if (valueKind(shown) == ValueKind::Combo) {
            const ComboValue combo = ComboValue::fromVariant(shown);
            if (uint32_t(combo.selected) < uint32_t(combo.labels.size()))
                return combo.labels.at(combo.selected);
        }
        return shown;
    }
    default:
        return {};
    }
}
