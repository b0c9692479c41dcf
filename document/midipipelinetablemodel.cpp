/*
 * Builds and queries the table's rows from the pipe store and the comment map. rebuildRows walks
 * each port list's sources, counts each chain, and adds one row per comment. It then stable-sorts
 * by key, so comments fall between pipelines by order index. Cell look-ups re-walk chains from a
 * row's source instead of caching ids, but they trust the row list, so it must be rebuilt after
 * structural changes. Insertions go through the store editor. insertPipeAt only grows the row's
 * count.
 */
#include "document/midipipelinetablemodel.h"

#include "uicommon/dragstate.h"

#include "pipecore/records_basic.h"

#include <algorithm>

namespace {

// Returned by rowKey for a row outside the table. It equals the key of a pipeline of order index
// 255 (255 * 256 + 255 = 0xFFFF).
constexpr uint16_t kNoKey = 0xFFFF;
// The port of comment rows, outside the store's list positions 0-16, so isPortInUse never matches
// a comment.
constexpr uint8_t kCommentPort = 0xFF;
constexpr int kPortCount = 16;
// Ports 0-7 are physical and 8-15 virtual; chooseOutputPort checks only the virtual ones.
constexpr port_t kFirstVirtualPort = 8;

uint16_t pipelineKey(const pipe_t &source)
{
    // Example: order index 2 gives 2 * 256 + 255 = 767. Comments with keys 512-766 sort after the
    // pipeline of index 1 (key 511) and before this one.
    return uint16_t(source.bytes[1] * 256 + 0xFF);
}

// Calls fn(column, id, record) for the source and each pipe behind it until fn returns false. The
// store's cursor ends the walk after at most the store's slot count steps, so a looped chain
// cannot keep it going; a source outside the store walks nothing.
template <class Fn>
void walkChain(const MidiPipes &pipes, pipe_id_t source, Fn fn)
{
    // The source is column 0, and each link behind it adds one.
    uint16_t column = 0;
    for (PipeCursor cursor = pipes.cursor(source); cursor.pipe(); cursor.nextInChain(), ++column) {
        if (!fn(column, cursor.position(), *cursor.pipe()))
            return;
    }
}

} // namespace

MidiPipelineTableModel::MidiPipelineTableModel() = default;

void MidiPipelineTableModel::init(MidiPipes *pipes, MidiMappings *mappings, IListener *listener)
{
    m_pipes = pipes;
    m_mappings = mappings;
    m_listener = listener;
    // The engine model is reset before the editor is made. The mapping store gets the editor only
    // when one is bound.
    MidiPipeline::reset(m_pipeline, pipes, mappings);
    makePipesEditor(&m_pipeHeap, pipes);
    if (m_mappings)
        m_mappings->setEditor(&m_pipeHeap);
    rebuildRows();
}

bool MidiPipelineTableModel::clear()
{
    // The rows stay empty until the next rebuildRows. The result is resetPipeStore's.
    m_rows.clear();
    if (m_mappings)
        m_mappings->clear();
    m_comments.clear();
    return resetPipeStore(m_pipes, &m_pipeHeap);
}

void MidiPipelineTableModel::rebuildRows()
{
    // The widest row is recomputed from pipeline rows only; comments never widen it.
    m_widestRow = 0;
    m_rows.clear();
    std::vector<PipelineTableRow> rows;

    if (m_pipes) {
        for (PipeCursor list = m_pipes->pipelinesBegin(); list != m_pipes->pipelinesEnd(); list.nextPipeline()) {
            for (PipeCursor source = list.sourcesBegin(); source != list.sourcesEnd(); source.nextSource()) {
                const pipe_t *record = source.pipe();
                // A list entry that is missing or not flagged as a source gives no row.
                if (!record || !record->isSource())
                    continue;
                uint16_t count = 0;
                // Counts the whole chain, source included. A looped chain stops at the cursor's
                // bound.
                walkChain(*m_pipes, source.position(), [&](uint16_t, pipe_id_t, const pipe_t &) {
                    ++count;
                    return true;
                });
                PipelineTableRow row;
                row.kind = ROW_PIPELINE;
                row.pipeCount = count;
                row.port = list.position();
                row.source = source.position();
                row.key = pipelineKey(*record);
                rows.push_back(row);
                m_widestRow = std::max(m_widestRow, count);
            }
        }
    }
    for (auto it = m_comments.cbegin(); it != m_comments.cend(); ++it) {
        PipelineTableRow row;
        row.kind = ROW_COMMENT;
        // Comment rows always count one pipe, and their source is 0.
        row.pipeCount = 1;
        row.port = kCommentPort;
        row.source = 0;
        row.key = it.key();
        rows.push_back(row);
    }
    // Pipelines were pushed before comments, and a stable sort keeps that order at equal keys.
    // commentRowForKey counts rows on that same assumption.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const PipelineTableRow &a, const PipelineTableRow &b) { return a.key < b.key; });
    // rowNumber equals the index in the sorted vector.
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].rowNumber = uint16_t(i);
    m_rows = std::move(rows);
}

const PipelineTableRow *MidiPipelineTableModel::rowAt(int row) const
{
    return row >= 0 && row < rowCount() ? &m_rows[size_t(row)] : nullptr;
}

int MidiPipelineTableModel::pipelineCount() const
{
    return int(std::count_if(m_rows.begin(), m_rows.end(),
                             [](const PipelineTableRow &row) { return row.kind == ROW_PIPELINE; }));
}

int MidiPipelineTableModel::rowKind(int row) const
{
    const PipelineTableRow *r = rowAt(row);
    return r ? int(r->kind) : ROW_NONE;
}

uint16_t MidiPipelineTableModel::rowPipeCount(int row) const
{
    const PipelineTableRow *r = rowAt(row);
    return r ? r->pipeCount : 0;
}

uint16_t MidiPipelineTableModel::rowKey(int row) const
{
    const PipelineTableRow *r = rowAt(row);
    return r ? r->key : kNoKey;
}

const pipe_t *MidiPipelineTableModel::pipe(pipe_id_t id) const
{
    // A shared all-zero record is returned when no store is bound, so callers never get null.
    static const pipe_t kEmpty = {};
    return m_pipes ? &m_pipes->pipe(id) : &kEmpty;
}

pipe_id_t MidiPipelineTableModel::pipeIdAt(int column, int row) const
{
    const PipelineTableRow *r = rowAt(row);
    // A column equal to the pipe count passes this check, but the walk ends before reaching it, so
    // the answer is 0.
    if (!r || r->kind != ROW_PIPELINE || column < 0 || column > r->pipeCount || !m_pipes)
        return 0;
    pipe_id_t found = 0;
    // Skips columns before `column` and stops at the first one equal to it. For column 2, columns
    // 0 and 1 pass and the id at 2 is taken.
    walkChain(*m_pipes, r->source, [&](uint16_t at, pipe_id_t current, const pipe_t &) {
        if (at < column)
            return true;
        found = current;
        return false;
    });
    return found;
}

bool MidiPipelineTableModel::findPipe(pipe_id_t id, uint16_t *row, uint16_t *column) const
{
    *row = 0;
    *column = 0;
    // Both outputs are zeroed first, so a miss leaves them 0.
    if (id == 0 || !m_pipes)
        return false;
    // Rows are visited in sorted order, so the first row whose chain holds the id wins.
    for (const PipelineTableRow &r : m_rows) {
        if (r.kind != ROW_PIPELINE)
            continue;
        bool found = false;
        walkChain(*m_pipes, r.source, [&](uint16_t at, pipe_id_t current, const pipe_t &) {
            if (current != id)
                return true;
            *row = r.rowNumber;
            *column = at;
            found = true;
            return false;
        });
        if (found)
            return true;
    }
    return false;
}

void MidiPipelineTableModel::findPipes(std::array<std::pair<int, int>, 256> *cells) const
{
    // Ids never found keep {-1, -1}, including id 0.
    cells->fill({-1, -1});
    if (!m_pipes)
        return;
    for (const PipelineTableRow &r : m_rows) {
        if (r.kind != ROW_PIPELINE)
            continue;
        walkChain(*m_pipes, r.source, [&](uint16_t at, pipe_id_t current, const pipe_t &) {
            // The first place wins, as findPipe stops at it; id 0 is never found.
            if (current != 0 && (*cells)[current].first < 0)
                (*cells)[current] = {r.rowNumber, at};
            return true;
        });
    }
}

bool MidiPipelineTableModel::findPipeOfType(int row, uint8_t type, uint16_t *column) const
{
    const PipelineTableRow *r = rowAt(row);
    if (!r || r->kind != ROW_PIPELINE || !m_pipes)
        return false;
    bool found = false;
    // Matches on the type id alone. The walk stops at the first match from the source.
    walkChain(*m_pipes, r->source, [&](uint16_t at, pipe_id_t, const pipe_t &record) {
        if (pipe_get_type(&record) != type)
            return true;
        *column = at;
        found = true;
        return false;
    });
    return found;
}

bool MidiPipelineTableModel::hasPipelines() const
{
    return std::any_of(m_rows.begin(), m_rows.end(),
                       [](const PipelineTableRow &row) { return row.kind == ROW_PIPELINE; });
}

bool MidiPipelineTableModel::isPortInUse(port_t port) const
{
    if (!m_pipes)
        return false;
    for (const PipelineTableRow &r : m_rows) {
        if (r.kind != ROW_PIPELINE)
            continue;
        // r.port is the list the source sits on.
        if (r.port == port)
            return true;
        // A row of one pipe has only its source, so no Output can end it.
        if (r.pipeCount <= 1)
            continue;
        uint16_t lastColumn = 0;
        pipe_t last = {};
        // The walk runs to the chain's end to keep its last record. lastColumn > 0 keeps the
        // source itself out of the Output check.
        walkChain(*m_pipes, r.source, [&](uint16_t at, pipe_id_t, const pipe_t &record) {
            lastColumn = at;
            last = record;
            return true;
        });
        if (lastColumn > 0 && pipe_get_type(&last) == PIPE_TYPE_OUTPUT && io_get_port(&last) == port)
            return true;
    }
    return false;
}

std::vector<MidiPipelineTableModel::PipeMapping> MidiPipelineTableModel::mappingsOfPipe(pipe_id_t id) const
{
    // Empty when no mapping store is bound.
    std::vector<PipeMapping> result;
    if (!m_mappings)
        return result;
    for (const MidiMappings::param_info_t &info : m_mappings->paramInfos(id)) {
        PipeMapping entry;
        entry.mapping = info.mapping;
        entry.key = info.key;
        // Only the record and its key are copied; reserved stays 0.
        result.push_back(entry);
    }
    return result;
}

void MidiPipelineTableModel::allowedOutputPorts(int row, bool out[16]) const
{
    const PipelineTableRow *r = rowAt(row);
    // A comment row or out-of-range row asks for source 0.
    m_pipeHeap.allowedOutputPorts(out, r ? r->source : 0);
}

bool MidiPipelineTableModel::chooseOutputPort(port_t port, int row, port_t *chosen) const
{
    // A physical port is returned unchecked.
    if (port < kFirstVirtualPort) {
        *chosen = port;
        return true;
    }
    *chosen = PIPE_NO_PORT;
    // *chosen is already PIPE_NO_PORT when a port above 15 is refused.
    if (port >= kPortCount)
        return false;
    bool allowed[kPortCount];
    allowedOutputPorts(row, allowed);
    // Tries the eight virtual ports from `port` on, wrapping. For port 14 the order is 14, 15, 8,
    // 9 and so on up to 13.
    for (int step = 0; step < kPortCount - kFirstVirtualPort; ++step) {
        const port_t candidate = port_t(kFirstVirtualPort + (port - kFirstVirtualPort + step) % 8);
        if (allowed[candidate]) {
            *chosen = candidate;
            return true;
        }
    }
    return false;
}

int MidiPipelineTableModel::columnCount() const
{
    // 32 spare columns give room to drop a pipe past the widest row.
    return paletteDragActive() ? 256 : m_widestRow + 32;
}

QString MidiPipelineTableModel::commentText(int row) const
{
    const PipelineTableRow *r = rowAt(row);
    return r && r->kind == ROW_COMMENT ? m_comments.value(r->key) : QString();
}

QString MidiPipelineTableModel::commentByKey(uint16_t key) const
{
    return m_comments.value(key);
}

uint32_t MidiPipelineTableModel::availableCommentBytes(int row) const
{
    const uint32_t forNew = uint32_t(annotationBytesLeftForNew(m_comments, m_commentCapacity));
    const PipelineTableRow *r = rowAt(row);
    // An existing comment's own UTF-8 length counts as room. With 100 bytes left and a 20-byte
    // comment, the answer is 120.
    if (r && r->kind == ROW_COMMENT)
        return forNew + uint32_t(m_comments.value(r->key).toUtf8().size());
    // The blob's count byte says at most 255 entries; a further comment would be lost on saving.
    return m_comments.size() >= kMaxAnnotationEntries ? 0 : forNew;
}

bool MidiPipelineTableModel::setComment(uint16_t key, const QString &text)
{
    // Empty text erases the key, so no comment is ever stored empty.
    if (text.isEmpty())
        m_comments.remove(key);
    else
        m_comments.insert(key, text);
    rebuildRows();
    return true;
}

void MidiPipelineTableModel::setComments(const Annotations &comments)
{
    m_comments = comments;
    rebuildRows();
}

void MidiPipelineTableModel::growRow(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    PipelineTableRow &r = m_rows[size_t(row)];
    // No rebuild: only this row's count and the widest row change.
    r.pipeCount = uint16_t(r.pipeCount + 1);
    m_widestRow = std::max(m_widestRow, r.pipeCount);
}

pipe_id_t MidiPipelineTableModel::insertPipeAt(int row, int column, const pipe_t &record, bool notify)
{
    // Column 0 is the source, so nothing can be inserted in front of it.
    if (column <= 0 || row < 0 || !m_pipes)
        return 0;
    int used = row;
    // From `row` on, skips comment rows to the first pipeline row. For a comment at row 3 and a
    // pipeline at row 4, `used` is 4.
    while (used < rowCount() && m_rows[size_t(used)].kind != ROW_PIPELINE)
        ++used;
    if (used >= rowCount())
        return 0;

    // Behind the source when it has no successor; else behind the pipe column - 1 links on, or
    // the last pipe of a shorter chain.
    pipe_id_t after = 0;
    // For column 5 on a chain of 3 pipes, the walk ends at column 2, so the new pipe goes behind
    // the chain's last pipe.
    walkChain(*m_pipes, m_rows[size_t(used)].source, [&](uint16_t at, pipe_id_t current, const pipe_t &) {
        if (at > column - 1)
            return false;
        after = current;
        return true;
    });
    // Stays 0 only when the walk visited nothing, for a source outside the store.
    if (after == 0)
        return 0;
    const pipe_id_t id = m_pipeHeap.insertPipe(after, record).first;
    if (id == 0)
        return 0; // refused (behind an Output, store full): the row keeps its count
    // The row actually extended is grown, which may differ from the row asked for.
    growRow(used);
    if (notify && m_listener)
        m_listener->onPipeChanged(uint16_t(used), uint16_t(column));
    return id;
}

pipe_id_t MidiPipelineTableModel::insertPipeline(pipe_id_t after, uint8_t type, bool bypass, const uint8_t bytes[10])
{
    pipe_t record = {};
    std::copy(bytes, bytes + 10, record.bytes);
    // The low seven bits hold the type and bit 7 the bypass flag. For type 3 with bypass the byte
    // is 0x83.
    record.bytes[10] = uint8_t((type & 0x7F) | (bypass ? 0x80 : 0));
    record.bytes[11] = 0;
    const pipe_id_t id = m_pipeHeap.insertPipe(after, record).first;
    // A new source adds a row, so the rows are rebuilt even when the insertion failed.
    rebuildRows();
    return id;
}

void MidiPipelineTableModel::setInputPort(pipe_id_t id, port_t port)
{
    m_pipeHeap.setPort(id, port);
    // A new port moves the source to another list, changing its row's port, so the rows are
    // rebuilt.
    rebuildRows();
}

void MidiPipelineTableModel::setPipe(pipe_id_t id, const pipe_t &record)
{
    // Only the record changes and links stay as they are, so no rebuild is needed.
    m_pipeHeap.setPipe(id, record);
}

void MidiPipelineTableModel::applyParam(pipe_id_t id, int param, int value)
{
    m_pipeHeap.applyParam(id, param, value);
}

pipe_id_t MidiPipelineTableModel::previousPipe(pipe_id_t id) const
{
    return m_pipeHeap.previousPipe(id, 255);
}
