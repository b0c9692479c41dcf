// How the properties model follows the shown pipe after it is shown: the document's and the hub's
// change signals, the live values, the mapping rows, and the deferred refresh of the kinds whose
// parameter list depends on the record itself (CC, RPN, NRPN and the note lookups).

#include "pipes/pipemodel.h"

#include "pipecore/records_cc.h"
#include "pipecore/records_scale.h"
#include "pipes/baseparam.h"
#include "pipes/ilivedeviceinfo.h"
#include "pipes/inactivereason.h"
#include "pipes/ipipedocument.h"
#include "pipes/paramdelegate.h"
#include "pipes/pipemetatypes.h"
#include "pipes/propertiesitems.h"

#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <vector>

namespace {

bool isDeferredType(uint8_t type)
{
    return type >= PIPE_TYPE_CC && type <= PIPE_TYPE_NOTE_TO_DEGREE;
}

} // namespace

// Returns the index of the parameter whose change alters which rows the record shows, or -1 when
// the type changed or no such parameter changed. The caller passes it to scheduleRefresh as the
// row to keep in focus. For example, two Note to Degree records whose lookup types differ give 18,
// and two CC records with different resolutions give 16.
int32_t PipeModel::layoutParameter(const pipe_t &before, const pipe_t &after)
{
    const uint8_t type = pipe_get_type(&after);
    if (pipe_get_type(&before) != type)
        return -1;
    if (type == PIPE_TYPE_NOTE_TO_DEGREE) {
        if (note_lookup_get_type(&before) != note_lookup_get_type(&after))
            return 18;
        if (pipe_get_nibble9_plus1(&before) != pipe_get_nibble9_plus1(&after))
            return 19;
        return -1;
    }
    if (type == PIPE_TYPE_CC || type == PIPE_TYPE_CC_RPN || type == PIPE_TYPE_CC_NRPN)
        return cc_get_resolution(&before) != cc_get_resolution(&after) ? 16 : -1;
    return -1;
}

// Reads the pipe id and record from the document's roles at this index and hands them to the
// overload below.
void PipeModel::onPipeChanged(const QModelIndex &idx)
{
    if (!idx.isValid())
        return;
    const pipe_id_t id = pipe_id_t(idx.data(IPipeDocument::PipeIdRole).toUInt());
    onPipeChanged(id, idx.data(IPipeDocument::PipeRecordRole).value<pipe_t>());
}

// Ignores id 0 and any pipe other than the shown one. It stores the record and schedules a
// refresh. For the deferred kinds it stops there unless the model is resetting or refreshRows is
// calling back in with m_refreshing set. Otherwise it copies live values, syncs the mapping rows,
// repaints the preview and tells the views what changed.
void PipeModel::onPipeChanged(pipe_id_t pipeId, pipe_t pipe)
{
    if (pipeId == 0 || pipeId != m_pipeId)
        return;
    const int32_t focus = layoutParameter(m_shown, pipe);
    m_shown = pipe;
    scheduleRefresh(focus);
    const bool deferred = isDeferredType(pipe_get_type(&m_shown));
    // refreshRows calls this with m_refreshing set, so that call runs the full path below instead
    // of returning here.
    if (deferred && !m_resetting && !m_refreshing)
        return; // the scheduled refresh does the rest

    // Only parameters flagged LiveValue that are LiveParam instances get a value. Without a live
    // source the value is 0.
    if (m_editorPipe) {
        for (IParam *param : m_editorPipe->params()) {
            if (!param || !(param->flags() & BaseParam::LiveValue))
                continue;
            if (auto *live = dynamic_cast<LiveParam *>(param))
                live->liveValue = m_live ? m_live->liveValue(pipeId, uint32_t(param->paramIndex())) : 0;
        }
    }

    const bool structural = syncMappingRows();
    if (m_preview)
        m_preview->update();

    // A reset announces all rows at its end, so single-row signals here would be out of place.
    if (m_resetting)
        return;
    // For the deferred kinds every column is repainted, not only the values.
    if (deferred) {
        const int rows = rowCount();
        if (rows > 0)
            emit dataChanged(index(0, 0), index(rows - 1, 2));
    } else if (!structural) {
        // The values first: a tree view ignores dataChanged while the layout it owes is pending,
        // and open editors are reloaded only from dataChanged.
        const int rows = rowCount();
        if (rows > 0)
            emit dataChanged(index(0, 1), index(rows - 1, 1), {Qt::EditRole});
        emit layoutChanged();
    }
}

// Makes each parameter row's MappingItem children match collectMappings, matching them by record
// index. Children with no wanted record are removed, children that match get the current record,
// and missing records are inserted in key order. Returns true when any row was added or removed,
// and only then recomputes capacity and learn availability.
bool PipeModel::syncMappingRows()
{
    const MidiMappings *store = mappingStore();
    if (!store)
        return false;
    // While the model is being reset the rows are new and no view is told of single rows.
    const bool announce = !m_resetting;
    const CollectedMappings collected = collectMappings();
    bool structural = false;
    for (int r = 0; r < m_root->childCount(); ++r) {
        IPropertiesItem *row = m_root->child(r);
        const auto *param = dynamic_cast<const ParamItem *>(row);
        if (!param)
            continue;
        std::vector<MidiMappings::param_info_t> wanted;
        const auto [first, last] = collected.equal_range(param->param()->paramIndex());
        for (auto it = first; it != last; ++it)
            wanted.push_back(it->second);
        // Stable, so records with equal keys keep the order collectMappings gave them.
        // insertMappingRow then places each one after children with the same key.
        std::stable_sort(wanted.begin(), wanted.end(),
                         [](const auto &a, const auto &b) { return a.key < b.key; });
        const auto find = [&wanted](uint16_t recordIndex) {
            return std::find_if(wanted.begin(), wanted.end(),
                                [recordIndex](const auto &info) { return info.index == recordIndex; });
        };

        const QModelIndex parentIndex = createIndex(r, 0, row);
        // Walks backwards so that removing child c does not shift the children still to be
        // visited.
        for (int c = row->childCount() - 1; c >= 0; --c) {
            auto *mapping = dynamic_cast<MappingItem *>(row->child(c));
            if (!mapping)
                continue;
            const auto it = find(mapping->mapping().index);
            if (it == wanted.end()) {
                if (announce)
                    beginRemoveRows(parentIndex, c, c);
                row->removeChild(mapping);
                delete mapping;
                if (announce)
                    endRemoveRows();
                structural = true;
            } else {
                mapping->setMapping(*it);
                if (announce)
                    emit dataChanged(index(c, 0, parentIndex), index(c, 1, parentIndex));
            }
        }
        for (const MidiMappings::param_info_t &info : wanted) {
            bool present = false;
            for (int c = 0; c < row->childCount() && !present; ++c) {
                const auto *mapping = dynamic_cast<const MappingItem *>(row->child(c));
                present = mapping && mapping->mapping().index == info.index;
            }
            if (!present) {
                insertMappingRow(row, info);
                structural = true;
            }
        }
    }
    if (structural) {
        recomputeCanAddMapping();
        updateLearnAvailable();
    }
    return structural;
}

// Inserts before the first mapping child with a greater key, or at the end if none has one. For
// example, with children keyed 10, 20 and 20, a key of 15 lands at position 1 and a key of 20
// lands at the end. Children that are not mappings are skipped by the test but still count toward
// the position.
void PipeModel::insertMappingRow(IPropertiesItem *row, const MidiMappings::param_info_t &mapping)
{
    int position = row->childCount();
    for (int c = 0; c < row->childCount(); ++c) {
        const auto *child = dynamic_cast<const MappingItem *>(row->child(c));
        if (child && child->mapping().key > mapping.key) {
            position = c;
            break;
        }
    }
    const bool announce = !m_resetting;
    if (announce)
        beginInsertRows(createIndex(row->row(), 0, row), position, position);
    row->insertChild(position, new MappingItem(mapping, m_document));
    if (announce)
        endInsertRows();
}

// Drops the role list and forwards.
void PipeModel::onModelDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &)
{
    onModelDataChanged(topLeft, bottomRight);
}

// Acts only when the shown pipe's cell lies inside the changed rectangle. It then rereads the
// record, schedules a refresh focused on any parameter that alters the layout, and marks the value
// column.
void PipeModel::onModelDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    if (!m_pipeIndex.isValid())
        return;
    const int row = m_pipeIndex.row();
    const int column = m_pipeIndex.column();
    if (row < topLeft.row() || row > bottomRight.row() || column < topLeft.column() || column > bottomRight.column())
        return;
    const pipe_t record = m_pipeIndex.data(IPipeDocument::PipeRecordRole).value<pipe_t>();
    const int32_t focus = layoutParameter(m_shown, record);
    m_shown = record;
    scheduleRefresh(focus);
    const int rows = rowCount();
    if (rows == 0)
        return;
    // The bottom-right corner lies one row past the last one on purpose: a view then repaints the
    // whole panel and reloads every open editor.
    emit dataChanged(index(0, 1), index(rows, 1), {Qt::DecorationRole});
}

// For the deferred kinds the changed parameter becomes the refresh focus. For other kinds the rows
// are rebuilt only when that parameter carries InvalidatesLayout.
void PipeModel::onParamChanged(const QModelIndex &index, ParamIndex idx)
{
    if (!m_pipeIndex.isValid() || index != m_pipeIndex)
        return;
    if (isDeferredType(pipe_get_type(&m_shown))) {
        scheduleRefresh(int32_t(idx));
        return;
    }
    if (!m_editorPipe)
        return;
    for (const IParam *param : m_editorPipe->params()) {
        if (param && param->paramIndex() == int32_t(idx) && (param->flags() & BaseParam::InvalidatesLayout)) {
            setPipeAgain();
            return;
        }
    }
}

// A new document version can change the mapping count, so capacity and learn availability are
// recomputed first. Passing -1 keeps any focus already chosen.
void PipeModel::onDocumentVersionChanged(size_t)
{
    recomputeCanAddMapping();
    updateLearnAvailable();
    scheduleRefresh(-1);
}

void PipeModel::onSyncStatusChanged(HubLinkStatus::Status status)
{
    m_syncStatus = status;
    updateLearnAvailable();
}

void PipeModel::refreshParameterCatalog()
{
    setPipeAgain();
}

// Coalesces requests into one queued refreshRows. A later call with a parameter still moves the
// focus even though a refresh is already pending, while -1 leaves the focus as it was. Nothing is
// queued during a reset or refresh, without an editor pipe, or for kinds that are not deferred.
void PipeModel::scheduleRefresh(int32_t param)
{
    if (m_resetting || m_refreshing || !m_editorPipe || !isDeferredType(pipe_get_type(&m_shown)))
        return;
    if (param != -1)
        m_focusParam = param;
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    // Bound to the model: dropped with it.
    QTimer::singleShot(0, this, [this] { refreshRows(); });
}

void PipeModel::refreshRows()
{
    // Cleared first, so a scheduleRefresh made while this runs queues a new pass.
    m_refreshPending = false;
    const uint8_t type = pipe_get_type(&m_shown);
    if (!m_document || m_pipeId == 0 || !m_editorPipe || !isDeferredType(type)
        || !m_document->indexOfPipe(m_pipeId).isValid())
        return;

    // The rows a fresh editor pipe would have, by the row rule of setPipe.
    const CollectedMappings collected = collectMappings();
    IModelPipe::Mappings all;
    for (const auto &entry : collected)
        all.push_back(entry.second);
    const std::shared_ptr<IModelPipe> fresh = makeEditorPipe(m_shown, all);
    const bool shown = isShownInWindow();
    QVector<int32_t> wanted;
    for (const IParam *param : fresh->params()) {
        if (!param)
            continue;
        // While shown in a window, an inactive parameter is hidden unless it has mappings, so
        // mapping rows never lose their parent.
        if (shown && collected.count(param->paramIndex()) == 0 && !inactiveReason(m_shown, *param).isEmpty())
            continue;
        wanted.append(param->paramIndex());
    }
    QVector<int32_t> current;
    for (int r = 0; r < m_root->childCount(); ++r) {
        if (const auto *row = dynamic_cast<const ParamItem *>(m_root->child(r)))
            current.append(row->param()->paramIndex());
    }

    // Any of these differences from m_previous forces a rebuild even when the row list matches.
    const bool structural =
        pipe_get_type(&m_previous) != type || m_previous.acceptsInput() != m_shown.acceptsInput()
        || (type == PIPE_TYPE_NOTE_TO_DEGREE && note_lookup_get_type(&m_previous) != note_lookup_get_type(&m_shown));

    // A mapping that is in progress on a row that is now inactive is cancelled.
    if (m_mappingIndex.isValid() && !reasonOf(itemOf(m_mappingIndex)).isEmpty())
        endMapping();

    if (!structural && wanted == current) {
        // The flag makes onPipeChanged run its full path and keeps scheduleRefresh from queuing
        // another pass during it.
        m_refreshing = true;
        onPipeChanged(m_pipeId, m_shown);
        m_refreshing = false;
        const int rows = rowCount();
        if (rows > 0)
            emit dataChanged(index(0, 0), index(rows - 1, 2));
        return;
    }

    // A rebuild that keeps the view's state: expanded rows, current row and column, scrolling.
    auto *view = m_delegate ? qobject_cast<QTreeView *>(m_delegate->parentView()) : nullptr;
    // The view state is kept by parameter index and mapping record index, because setPipeAgain
    // replaces every row and invalidates the old indexes.
    int scroll = 0;
    QSet<int32_t> expanded;
    int currentColumn = 0;
    int rememberedRecord = -1;
    // Without a current cell in this model, the focus parameter from scheduleRefresh is selected
    // after the rebuild.
    int32_t currentParam = m_focusParam;
    if (view) {
        scroll = view->verticalScrollBar()->value();
        for (int r = 0; r < rowCount(); ++r) {
            const QModelIndex row = index(r, 0);
            if (view->isExpanded(row))
                expanded.insert(row.data(ParamIndexRole).toInt());
        }
        const QModelIndex currentIndex = view->currentIndex();
        if (currentIndex.isValid() && currentIndex.model() == this) {
            currentColumn = currentIndex.column();
            QModelIndex row = currentIndex.sibling(currentIndex.row(), 0);
            if (itemOf(currentIndex)->kind() == IPropertiesItem::Mapping) {
                rememberedRecord = currentIndex.data(MappingRecordRole).value<MidiMappings::param_info_t>().index;
                row = parent(currentIndex);
            }
            const QVariant param = row.data(ParamIndexRole);
            currentParam = param.isValid() ? param.toInt() : -1;
        }
    }

    // Ended before the rebuild, since m_mappingIndex would otherwise refer to a row that is about
    // to go.
    if (m_mappingIndex.isValid())
        endMapping();
    setPipeAgain();

    if (!view)
        return;
    for (int r = 0; r < rowCount(); ++r) {
        const QModelIndex row = index(r, 0);
        view->setExpanded(row, expanded.contains(row.data(ParamIndexRole).toInt()));
    }
    // If the previously current parameter has no row after the rebuild, the focus parameter is
    // tried instead.
    QModelIndex target = indexForParam(currentParam);
    if (!target.isValid())
        target = indexForParam(m_focusParam);
    // When a mapping row was current, selection returns to the child holding the same record
    // index, if it still exists.
    if (target.isValid() && rememberedRecord >= 0) {
        for (int c = 0; c < rowCount(target); ++c) {
            const QModelIndex child = index(c, 0, target);
            if (child.data(MappingRecordRole).value<MidiMappings::param_info_t>().index == rememberedRecord) {
                target = child;
                break;
            }
        }
    }
    if (target.isValid())
        view->setCurrentIndex(target.sibling(target.row(), currentColumn));
    view->doItemsLayout(); // the scroll range of the new rows, before the position is put back
    view->verticalScrollBar()->setValue(scroll);
}
