// The row table's structural primitives: removing a pipe at a cell, moving rows with the comment
// re-keying that keeps comments beside their pipelines, pipeline order, and the comment key search.
// The undo commands call them and announce the changes to views themselves.

#include "document/midipipelinetablemodel.h"

#include "pipecore/records_basic.h"

#include <algorithm>

namespace {

constexpr uint16_t kGapMask = 0xFF00;
constexpr uint8_t kLastGapIndex = 0xFE; // 0xFF is the pipeline's own key

bool isCommentKey(uint16_t key)
{
    return (key & 0xFF) != 0xFF;
}

} // namespace

bool MidiPipelineTableModel::removePipeAt(int row, int column)
{
    if (row < 0 || row >= rowCount() || !m_pipes)
        return false;
    // The exact cell: a column past the chain names no pipe (rather than the chain's last one).
    const pipe_id_t id = pipeIdAt(column, row);
    if (id == 0)
        return false;

    // A head takes its whole chain with it, so the mappings of every pipe of the row go; left
    // behind they would point at free slots and drive whatever pipe takes a slot next.
    std::vector<pipe_id_t> leaving{id};
    if (column == 0) {
        const uint16_t count = rowPipeCount(row);
        for (uint16_t c = 1; c < count; ++c) {
            if (const pipe_id_t behind = pipeIdAt(c, row))
                leaving.push_back(behind);
        }
    }
    if (m_mappings) {
        for (const pipe_id_t pipe : leaving) {
            for (const MidiMappings::param_info_t &info : m_mappings->paramInfos(pipe))
                m_mappings->removeMapping(info.key, info.index);
        }
    }

    // Bypassed first, so the hub stops running the pipe before its links change.
    m_pipeHeap.applyParam(id, 0, 1);
    if (column == 0)
        moveRow(row, -1);
    const bool removed = m_pipeHeap.removePipe(previousPipe(id), id);
    if (column == 0 || !removed)
        rebuildRows();
    else
        shrinkRow(row);
    if (removed && m_listener)
        m_listener->onPipeRemoved(uint16_t(row), uint16_t(column));
    return removed;
}

bool MidiPipelineTableModel::moveRow(int from, int to)
{
    if (from == to || from < 0 || from >= rowCount() || to >= rowCount())
        return false;
    return moveRowTo(m_rows[size_t(from)].source, from, to);
}

bool MidiPipelineTableModel::moveRowTo(pipe_id_t head, int from, int to)
{
    if (from < 0 || from >= rowCount())
        return false;
    std::vector<PipelineTableRow> order = m_rows;
    const PipelineTableRow moved = order[size_t(from)];
    order.erase(order.begin() + from);
    if (to >= 0)
        order.insert(order.begin() + std::min<size_t>(size_t(to), order.size()), moved);

    // Comments are numbered afresh in the new order: each gap starts at its pipeline count * 256.
    // `before` is the running key in front of position `to`; its high byte counts the pipelines
    // that stand in front of it.
    Annotations rekeyed;
    uint32_t key = 0;
    uint32_t before = 0xFFFF;
    bool fits = true;
    for (size_t position = 0; position < order.size(); ++position) {
        if (to >= 0 && position == size_t(to))
            before = key;
        const PipelineTableRow &row = order[position];
        if (row.kind == ROW_PIPELINE) {
            key = (key + 256) & kGapMask;
            continue;
        }
        // More comments than one gap has keys (only a file or a hub can hold that many): the old
        // keys are kept rather than one comment overwriting another.
        if (key > 0xFFFF || !isCommentKey(uint16_t(key)))
            fits = false;
        else
            rekeyed.insert(uint16_t(key), m_comments.value(row.key));
        ++key;
    }

    const bool changed = fits && rekeyed != m_comments;
    if (changed)
        setComments(rekeyed);
    if (head != 0) {
        const int pipelines = pipelineCount();
        const int index = std::min<int>(int(before >> 8), std::max(pipelines - 1, 0));
        setPipelineOrder(head, uint8_t(index));
    } else {
        rebuildRows();
    }
    return changed;
}

void MidiPipelineTableModel::setPipelineOrder(pipe_id_t id, uint8_t order)
{
    if (!m_pipes || !m_pipes->isValidId(id) || !m_pipes->pipe(id).isSource())
        return;
    if (pipe_get_sbyte1(&m_pipes->pipe(id)) != order)
        m_pipes->setPipelineOrder(id, order);
    rebuildRows();
}

void MidiPipelineTableModel::shrinkRow(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    PipelineTableRow &r = m_rows[size_t(row)];
    if (r.pipeCount > 0)
        r.pipeCount = uint16_t(r.pipeCount - 1);
    m_widestRow = 0;
    for (const PipelineTableRow &each : m_rows) {
        if (each.kind == ROW_PIPELINE)
            m_widestRow = std::max(m_widestRow, each.pipeCount);
    }
}

bool MidiPipelineTableModel::freeCommentKey(int row, bool after, uint16_t *key) const
{
    const bool commentRow = rowKind(row) == ROW_COMMENT;
    const uint16_t start = commentRow ? rowKey(row) : uint16_t(rowKey(row) & kGapMask);
    const uint16_t gap = start & kGapMask;
    const int first = std::min<int>(start & 0xFF, kLastGapIndex);

    auto freeAt = [&](int low) {
        const uint16_t candidate = uint16_t(gap | low);
        if (m_comments.contains(candidate))
            return false;
        *key = candidate;
        return true;
    };
    const int step = after ? 1 : -1;
    for (int low = first; low >= 0 && low <= kLastGapIndex; low += step) {
        if (freeAt(low))
            return true;
    }
    for (int low = first - step; low >= 0 && low <= kLastGapIndex; low -= step) {
        if (freeAt(low))
            return true;
    }
    return false;
}

int MidiPipelineTableModel::commentRowForKey(uint16_t key) const
{
    // Rows are sorted by key; at equal keys a pipeline stands before a comment.
    int row = 0;
    for (const PipelineTableRow &r : m_rows) {
        if (r.key < key || (r.key == key && r.kind == ROW_PIPELINE))
            ++row;
    }
    return row;
}
