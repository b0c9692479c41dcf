/*
 * Gives the cursor walks over a store and the store's slot reads and writes. Reads at or above the
 * slot count fall back to the all-zero record or to null. Cursor walks count their steps in
 * stepLimitReached, so a looped store ends them. Each write tells the listener first, while the
 * old state can still be read, and then marks the slot dirty. setPipe also resets the slot's
 * runtime state when the kind changes, and setPipelineOrder renumbers the row indexes of every
 * list.
 */
#include "pipecore/midipipes.h"

#include "pipecore/ipipe.h"
#include "pipecore/pipetypetable.h"

#include <cstring>

namespace {

// What pipe() hands back for an id at or above the count, so callers can read the type of any id
// without a range check.
const pipe_t kEmptyPipe = {};

// The note lookup kinds (type 38) cache whether their degrees match the Minor scale in their
// state: result byte, then valid byte, right after the 256-byte held-note table.
constexpr size_t kLookupMatchResult = 256;
constexpr size_t kLookupMatchValid = 257;

} // namespace

// ---- PipeCursor ----------------------------------------------------------------------------

const pipe_t *PipeCursor::pipe() const
{
    if (!m_store || !m_store->isValidId(m_position))
        return nullptr;
    return &m_store->pipe(m_position);
}

bool PipeCursor::stepLimitReached()
{
    // Counts one step per advance. With count 3 the first two advances pass (steps 1 and 2) and
    // the third ends the walk, so a walk visits no more positions than there are valid ids 1 to
    // count - 1.
    return !m_store || ++m_steps >= m_store->count();
}

PipeCursor &PipeCursor::nextPipeline()
{
    ++m_position;
    return *this;
}

PipeCursor PipeCursor::sourcesBegin() const
{
    if (!m_store || m_position >= PIPE_LIST_COUNT)
        return sourcesEnd();
    const pipe_id_t head = m_store->pipelineHead(m_position);
    PipeCursor c(m_store, head);
    const pipe_t *record = c.pipe();
    return record && record->hasSourceLink() ? c : sourcesEnd();
}

PipeCursor &PipeCursor::nextSource()
{
    const pipe_t *record = pipe();
    const pipe_id_t link = record ? pipe_get_source_byte2(record) : 0;
    m_position = link;
    const pipe_t *linked = pipe();
    // A link of 0 or out of range ends the walk before the step counter is touched; only a real
    // advance spends a step.
    if (!linked || !linked->hasSourceLink() || stepLimitReached())
        m_position = 0;
    return *this;
}

PipeCursor &PipeCursor::nextInChain()
{
    const pipe_t *record = pipe();
    m_position = record ? pipe_get_next(record) : 0;
    if (m_position != 0 && (!pipe() || stepLimitReached()))
        m_position = 0;
    return *this;
}

// ---- MidiPipes -----------------------------------------------------------------------------

MidiPipes::MidiPipes(pipe_t *slots, uint16_t count, const pipe_id_t *heads, PipeState *states)
{
    setStorage(slots, count, heads, states);
}

void MidiPipes::setStorage(pipe_t *slots, uint16_t count, const pipe_id_t *heads, PipeState *states)
{
    m_slots = slots;
    // Null slots force the count to 0, so every id then reads as the empty record and isValidId
    // fails.
    m_count = slots ? count : 0;
    m_states = states;
    for (uint8_t i = 0; i < PIPE_LIST_COUNT; ++i)
        m_heads[i] = heads ? heads[i] : 0;
}

const pipe_t &MidiPipes::pipe(pipe_id_t id) const
{
    return id < m_count ? m_slots[id] : kEmptyPipe;
}

pipe_t *MidiPipes::slotRecord(pipe_id_t id)
{
    return id < m_count ? &m_slots[id] : nullptr;
}

PipeState *MidiPipes::state(pipe_id_t id) const
{
    return m_states && id < m_count ? &m_states[id] : nullptr;
}

uint16_t MidiPipes::usedSlotCount() const
{
    uint16_t used = 1;
    for (uint16_t i = 1; i < m_count; ++i) {
        if (pipe_get_type(&m_slots[i]) != PIPE_TYPE_EMPTY)
            ++used;
    }
    return used;
}

pipe_id_t MidiPipes::pipelineHead(uint8_t port) const
{
    return port < PIPE_LIST_COUNT ? m_heads[port] : 0;
}

void MidiPipes::setPipelineHead(uint8_t port, pipe_id_t id, bool notify)
{
    if (port >= PIPE_LIST_COUNT)
        return;
    if (notify && m_listener)
        m_listener->pipelineHeadChanged(port, id);
    m_heads[port] = id;
}

void MidiPipes::setPipe(pipe_id_t id, const pipe_t &record)
{
    if (id >= m_count)
        return;
    const pipe_t old = m_slots[id];
    if (m_listener)
        m_listener->pipeChanged(id, old, record);
    m_slots[id] = record;
    if (m_states) {
        PipeState &s = m_states[id];
        const uint8_t newType = pipe_get_type(&record);
        // The lookup kinds' cached Minor-scale match is invalidated on every write, even when the
        // type is unchanged, so it is worked out again from the new record.
        if (newType == PIPE_TYPE_NOTE_TO_DEGREE) {
            s.bytes[kLookupMatchResult] = 0;
            s.bytes[kLookupMatchValid] = 0;
        }
        // A change of kind wipes the whole state, because its layout depends on the kind occupying
        // the slot.
        if (newType != pipe_get_type(&old))
            std::memset(s.bytes, 0, sizeof s.bytes);
    }
    markDirty(id);
}

void MidiPipes::setParam(const PipeContext &ctx, int param, int value)
{
    // The listener hears of the change even when nothing is then written, because the context has
    // no record or the type has no engine object.
    if (ctx.id >= m_count)
        return;
    if (m_listener)
        m_listener->paramChanged(ctx.id, param, value);
    if (!ctx.pipe)
        return;
    const midilib::IPipe *impl = pipeImplementation(ctx.pipe);
    if (!impl)
        return;
    impl->setParam(ctx, param, value);
    markDirty(ctx.id);
}

bool MidiPipes::isRowIndexUsed(uint8_t index) const
{
    bool used = false;
    forEachSource([&](pipe_id_t, const pipe_t &record) {
        if (pipe_get_sbyte1(&record) == index)
            used = true;
    });
    return used;
}

void MidiPipes::setPipelineOrder(pipe_id_t id, uint8_t f)
{
    if (!isValidId(id) || !m_slots[id].isSource())
        return;
    const uint8_t o = pipe_get_sbyte1(&m_slots[id]);
    if (o == f)
        return;
    if (m_listener)
        m_listener->pipelineOrderChanged(id, f);
    const bool fUsed = isRowIndexUsed(f);
    pipe_set_byte1(&m_slots[id], f);
    markDirty(id);

    for (uint8_t list = 0; list < PIPE_LIST_COUNT; ++list) {
        forEachListMember(list, [&](pipe_id_t other, const pipe_t &record) {
            if (other == id || !record.isSource())
                return true;
            const uint8_t m = pipe_get_sbyte1(&record);
            int renumbered = m;
            // f taken and lower: the others from f up to o - 1 move up one. With o 5 and f 2, the
            // others at 2, 3 and 4 go to 3, 4 and 5, filling the gap left at 5.
            if (fUsed && f < o) {
                if (m >= f && m < o && m != 255)
                    renumbered = m + 1;
            } else if (fUsed && f > o) {
                // f taken and higher: with o 2 and f 5, the others at 3, 4 and 5 move down to 2, 3
                // and 4.
                if (m > o && m <= f && m != 0)
                    renumbered = m - 1;
            } else if (!fUsed) {
                // f free: only others above f + 1 move down one. With f 3, index 5 becomes 4 while
                // 4 stays.
                if (m > f + 1)
                    renumbered = m - 1;
            }
            if (renumbered != m) {
                // The others are written straight into their slots and only marked dirty; the
                // listener hears of them only through pipelineOrderChanged above.
                pipe_set_byte1(&m_slots[other], uint8_t(renumbered));
                markDirty(other);
            }
            return true;
        });
    }
}

void MidiPipes::clear()
{
    std::memset(m_heads, 0, sizeof m_heads);
    if (m_slots)
        std::memset(static_cast<void *>(m_slots), 0, size_t(m_count) * sizeof(pipe_t));
    m_dirty.reset();
    if (m_states)
        std::memset(static_cast<void *>(m_states), 0, size_t(m_count) * sizeof(PipeState));
    // Unlike the other writes, this one tells the listener after the arrays are already zeroed.
    if (m_listener)
        m_listener->cleared();
}

void MidiPipes::beginChanges()
{
    m_inBatch = true;
    if (m_listener)
        m_listener->beginChanges();
}

void MidiPipes::endChanges()
{
    m_inBatch = false;
    if (m_listener)
        m_listener->endChanges();
}
