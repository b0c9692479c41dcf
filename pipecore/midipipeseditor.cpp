/*
 * Keeps a store's links, row indexes and virtual-bus routing consistent while pipes are added,
 * removed and changed. The routing matrix has one row per virtual output bus 8-15, with a bit for
 * each input bus feeding it; routing_is_acyclic tells whether those routes close a loop. The
 * editor holds m_routing, the routes accepted so far, and m_used, the slots taken with slot 0
 * included. Adds and removals splice chains through byte 11 and source and tick lists through byte
 * 2, and pass the new or emptied record through setPipe. For an Input or Output, setPipe tests the
 * route on a copy of the matrix and stores the record broken when it would close a loop.
 */
#include "pipecore/midipipeseditor.h"

#include "pipecore/ipipe.h"
#include "pipecore/records_basic.h"

#include <algorithm>
#include <bitset>
#include <cstring>

// ---- routing matrix ------------------------------------------------------------------------

namespace {

bool isVirtualPort(port_t port) { return port >= 8 && port <= 15; }

} // namespace

void routing_add_route(routing_matrix_t matrix, port_t input, port_t output)
{
    if (!isVirtualPort(input) || !isVirtualPort(output))
        return;
    // Only virtual buses 8-15 enter the matrix; a route touching a hardware port is dropped. Row
    // output - 8 gets bit input - 8, so input 9 to output 12 sets bit 1 of row 4.
    matrix[output - 8] |= uint8_t(1u << (input - 8));
}

bool routing_is_acyclic(const routing_matrix_t matrix)
{
    // Works on a copy. Buses fed by no remaining bus are taken out one at a time, and their bits
    // are cleared from every row; any row still non-zero at the end lies on a loop. With routes 8
    // to 9 and 9 to 8, rows 0 and 1 each keep the other's bit, so the result is false. A bus
    // routed to itself never empties its own row.
    uint8_t rows[8];
    std::memcpy(rows, matrix, sizeof rows);
    uint8_t removed = 0;
    for (;;) {
        int bus = -1;
        for (int b = 0; b < 8; ++b) {
            if (!(removed & (1u << b)) && rows[b] == 0) {
                bus = b;
                break;
            }
        }
        if (bus < 0)
            break;
        removed |= uint8_t(1u << bus);
        for (auto &row : rows)
            row &= uint8_t(~(1u << bus));
    }
    for (const auto row : rows) {
        if (row != 0)
            return false;
    }
    return true;
}

// ---- MidiPipesEditor -----------------------------------------------------------------------

MidiPipesEditor::MidiPipesEditor(MidiPipes *store)
    : m_store(store), m_used(store ? store->usedSlotCount() : 0)
{
    // The acyclic result is not used here; the call only fills m_routing from the rows as stored.
    updateRouting();
}

uint16_t MidiPipesEditor::capacity() const
{
    return m_store ? m_store->count() : 0;
}

uint16_t MidiPipesEditor::freeCount() const
{
    const uint16_t cap = capacity();
    // m_used counts slot 0 too, so a capacity of 4 with nothing added leaves 3 free. The guard
    // gives 0 rather than wrapping when m_used exceeds the capacity.
    return cap > m_used ? uint16_t(cap - m_used) : 0;
}

pipe_id_t MidiPipesEditor::firstFreeSlot() const
{
    if (!m_store)
        return 0;
    // Pipe ids are 8 bits: slots beyond 255 are unreachable.
    const int last = std::min<int>(m_store->count(), 256);
    for (int i = 1; i < last; ++i) {
        if (pipe_get_type(&m_store->pipe(pipe_id_t(i))) == PIPE_TYPE_EMPTY)
            return pipe_id_t(i);
    }
    return 0;
}

bool MidiPipesEditor::freeRowIndex(uint8_t *out) const
{
    std::bitset<256> used;
    if (m_store) {
        m_store->forEachSource([&](pipe_id_t, const pipe_t &record) { used.set(pipe_get_sbyte1(&record)); });
    }
    for (int row = 0; row < 256; ++row) {
        if (!used.test(size_t(row))) {
            *out = uint8_t(row);
            return true;
        }
    }
    return false;
}

uint8_t MidiPipesEditor::sourceList(const pipe_t &record)
{
    return pipe_get_type(&record) == PIPE_TYPE_INPUT ? io_get_port(&record) : PIPE_TICK_LIST;
}

pipe_id_t MidiPipesEditor::chainOutput(pipe_id_t start, pipe_id_t storing) const
{
    if (!m_store)
        return 0;
    pipe_id_t current = start;
    for (uint16_t steps = 0; steps < m_store->count(); ++steps) {
        if (!m_store->isValidId(current))
            return 0;
        // storing stands for a record not yet in its slot (an Output being stored), so the walk
        // ends there before the slot is read. A loop, or an empty or out-of-range slot, gives 0.
        if (current == storing)
            return current;
        const pipe_t &record = m_store->pipe(current);
        const uint8_t type = pipe_get_type(&record);
        if (type == PIPE_TYPE_OUTPUT)
            return current;
        if (type == PIPE_TYPE_EMPTY)
            return 0;
        current = pipe_get_next(&record);
    }
    return 0;
}

pipe_id_t MidiPipesEditor::chainOutputShared(pipe_id_t start, pipe_id_t storing, ChainEnds &ends) const
{
    // The ends are remembered per pipe along the walk: rows whose chains run together (which a
    // store from outside may hold) then cost one walk in all instead of one each.
    constexpr int16_t kUnknown = -1;
    constexpr int16_t kOnPath = -2;
    if (!ends.filled) {
        ends.end.fill(kUnknown);
        ends.filled = true;
    }
    pipe_id_t path[256];
    int length = 0;
    pipe_id_t current = start;
    pipe_id_t result = 0;
    for (;;) {
        if (!m_store->isValidId(current))
            break;
        const int16_t known = ends.end[current];
        if (known >= 0) {
            result = pipe_id_t(known);
            break;
        }
        if (known == kOnPath)
            break; // the chain runs in a loop
        if (current == storing) {
            result = current;
            break;
        }
        const pipe_t &record = m_store->pipe(current);
        const uint8_t type = pipe_get_type(&record);
        if (type == PIPE_TYPE_OUTPUT) {
            result = current;
            break;
        }
        if (type == PIPE_TYPE_EMPTY)
            break;
        // Marked before moving on, so coming back to this pipe ends the walk. Each id is marked
        // once, so the path array cannot overflow.
        ends.end[current] = kOnPath;
        path[length++] = current;
        current = pipe_get_next(&record);
    }
    // Every pipe walked gets the row's result, including the 0 of a loop or dead end, so a later
    // row that joins anywhere on the path stops there.
    for (int i = 0; i < length; ++i)
        ends.end[path[i]] = int16_t(result);
    return result;
}

template <class Fn>
void MidiPipesEditor::buildRouting(routing_matrix_t matrix, pipe_id_t skipOutput, Fn endingAt) const
{
    std::memset(matrix, 0, sizeof(routing_matrix_t));
    if (!m_store)
        return;
    ChainEnds ends;
    for (uint8_t list = 0; list < PIPE_TICK_LIST; ++list) {
        m_store->forEachListMember(list, [&](pipe_id_t id, const pipe_t &source) {
            if (pipe_get_type(&source) != PIPE_TYPE_INPUT)
                return true;
            const pipe_id_t output = chainOutputShared(id, skipOutput, ends);
            if (output == 0)
                return true;
            // Rows ending at the Output being stored go to endingAt instead of being routed, so
            // the caller can route them to that Output's new port.
            if (skipOutput != 0 && output == skipOutput) {
                endingAt(id, source);
                return true;
            }
            const pipe_t &end = m_store->pipe(output);
            // A broken row or a broken Output adds no route, so a loop once refused stays out of
            // every later check.
            if (!pipe_get_broken(&source) && !pipe_get_broken(&end))
                routing_add_route(matrix, io_get_port(&source), io_get_port(&end));
            return true;
        });
    }
}

bool MidiPipesEditor::updateRouting()
{
    // Rebuilds m_routing from the store as it stands; the caller gets whether that routing is
    // loop-free.
    buildRouting(m_routing, 0, [](pipe_id_t, const pipe_t &) {});
    return routing_is_acyclic(m_routing);
}

pipe_id_t MidiPipesEditor::addPipe(pipe_id_t after, const pipe_t &record)
{
    // An empty record would leave its slot free while linked, and the slot would be handed out
    // again into the same chain.
    if (!m_store || freeCount() == 0 || after >= capacity() || pipe_get_type(&record) == PIPE_TYPE_EMPTY)
        return 0;
    MidiPipes &store = *m_store;
    pipe_t copy = record;
    pipe_set_modifier_flag(&copy, after != 0);

    if (copy.isSource()) {
        const pipe_id_t id = firstFreeSlot();
        uint8_t row = 0;
        if (id == 0 || !freeRowIndex(&row))
            return 0;
        pipe_set_byte1(&copy, row);
        pipe_set_next(&copy, 0);
        if (after != 0) {
            // Behind another source of the same list.
            pipe_t previous = store.pipe(after);
            if (!previous.isSource() || sourceList(previous) != sourceList(copy))
                return 0;
            // Spliced into the list behind `after`. If after links to 7 and the new slot is 12,
            // the new record takes 7 and after takes 12. after is written through the store
            // directly, since only its link changes.
            pipe_set_byte2(&copy, pipe_get_source_byte2(&previous));
            pipe_set_byte2(&previous, id);
            store.setPipe(after, previous);
        } else {
            const uint8_t list = sourceList(copy);
            pipe_set_byte2(&copy, store.pipelineHead(list));
            store.setPipelineHead(list, id, true);
        }
        // Goes through the editor's setPipe, so an Input is checked against the routing; its chain
        // is still empty, so it adds no route to the check.
        setPipe(id, copy);
        ++m_used;
        return id;
    }

    // Joins the chain behind an existing pipe; slot 0 is never a predecessor. An Output ends its
    // chain: the routing check stops there, so a pipe behind it could feed a bus unchecked.
    const uint8_t afterType = pipe_get_type(&store.pipe(after));
    if (after == 0 || afterType == PIPE_TYPE_EMPTY || afterType == PIPE_TYPE_OUTPUT)
        return 0;
    // For the same reason an Output goes only where the chain ends, never in front of a pipe.
    const pipe_t &behind = store.pipe(pipe_get_next(&store.pipe(after)));
    if (pipe_get_type(&copy) == PIPE_TYPE_OUTPUT && pipe_get_type(&behind) != PIPE_TYPE_EMPTY)
        return 0;
    const pipe_id_t id = firstFreeSlot();
    if (id == 0)
        return 0;
    ++m_used;
    pipe_t previous = store.pipe(after);
    // Spliced into the chain before being stored. If 3 links to 9 and the new slot is 12, the new
    // record takes 9 and 3 takes 12.
    pipe_set_next(&copy, pipe_get_next(&previous));
    pipe_set_next(&previous, id);
    store.setPipe(after, previous);
    if (PipeState *state = store.state(id))
        std::memset(state->bytes, 0, sizeof state->bytes);

    if (copy.isTimed()) {
        // Append to the tick list; its last member is the last one that still carries a link.
        pipe_id_t last = 0;
        // Timed pipes are also appended to the tick list. The walk stops at the first member
        // without a source link, or at the new slot itself, and the member before that stop is the
        // tail.
        store.forEachListMember(PIPE_TICK_LIST, [&](pipe_id_t member, const pipe_t &memberRecord) {
            if (!memberRecord.hasSourceLink() || member == id)
                return false;
            last = member;
            return true;
        });
        pipe_set_byte2(&copy, 0);
        if (last == 0) {
            store.setPipelineHead(PIPE_TICK_LIST, id, true);
        } else {
            pipe_t tail = store.pipe(last);
            pipe_set_byte2(&tail, id);
            store.setPipe(last, tail);
        }
    }
    // Stored last, after the chain already leads here. For a new Output, setPipe's routing check
    // finds the rows ending here through the storing id, even though the slot still reads empty.
    setPipe(id, copy);
    return id;
}

std::pair<pipe_id_t, MidiPipesEditor *> MidiPipesEditor::insertPipe(pipe_id_t after, const pipe_t &record)
{
    const pipe_id_t id = addPipe(after, record);
    return {id, this};
}

void MidiPipesEditor::unlinkFromList(uint8_t list, pipe_id_t id)
{
    MidiPipes &store = *m_store;
    pipe_id_t link = pipe_get_source_byte2(&store.pipe(id));
    // A member linking to itself counts as the list's end, so the list never points back at the
    // removed pipe.
    if (link == id)
        link = 0;
    if (store.pipelineHead(list) == id) {
        store.setPipelineHead(list, link, true);
        return;
    }
    pipe_id_t member = 0;
    store.forEachListMember(list, [&](pipe_id_t current, const pipe_t &record) {
        if (current != id && pipe_get_source_byte2(&record) == id) {
            member = current;
            return false;
        }
        return true;
    });
    if (member != 0) {
        pipe_t relinked = store.pipe(member);
        pipe_set_byte2(&relinked, link);
        // Goes through the editor's setPipe; only byte 2 differs, so an Input keeps its port and
        // is stored without a routing check.
        setPipe(member, relinked);
    }
}

bool MidiPipesEditor::removePipe(pipe_id_t predecessor, pipe_id_t id)
{
    if (!m_store || predecessor >= capacity() || !m_store->isValidId(id))
        return false;
    MidiPipes &store = *m_store;
    // A source is removed together with its whole chain, whatever predecessor was passed.
    if (store.pipe(id).isSource()) {
        removeSource(id);
        return true;
    }
    // A chain pipe needs the pipe that leads to it; linking slot 0 would break the empty slot.
    if (predecessor == 0 || predecessor == id || pipe_get_next(&store.pipe(predecessor)) != id)
        return false;

    const pipe_t removed = store.pipe(id);
    if (removed.isTimed())
        unlinkFromList(PIPE_TICK_LIST, id);
    pipe_t previous = store.pipe(predecessor);
    pipe_set_next(&previous, pipe_get_next(&removed));
    store.setPipe(predecessor, previous);
    setPipe(id, pipe_t{});
    // Rows that ran into this Output had routes in m_routing; rebuilding the routing drops them.
    if (pipe_get_type(&removed) == PIPE_TYPE_OUTPUT)
        updateRouting();
    if (m_used > 0)
        --m_used;
    return true;
}

void MidiPipesEditor::removeSource(pipe_id_t id)
{
    if (!m_store || !m_store->isValidId(id) || !m_store->pipe(id).isSource())
        return;
    MidiPipes &store = *m_store;
    const uint8_t list = sourceList(store.pipe(id));

    // Remove the chain from the front. A damaged chain ends at an empty or out-of-range slot,
    // at a pipe that leads back to the source, or at another row's source.
    for (uint16_t steps = 0; steps < store.count(); ++steps) {
        const pipe_id_t next = pipe_get_next(&store.pipe(id));
        if (next == id || !store.isValidId(next))
            break;
        const pipe_t &nextRecord = store.pipe(next);
        if (pipe_get_type(&nextRecord) == PIPE_TYPE_EMPTY || nextRecord.isSource())
            break;
        // Each pass removes the pipe right behind the source, so the chain shortens from its
        // front.
        if (!removePipe(id, next))
            break;
    }

    unlinkFromList(list, id);
    setPipe(id, pipe_t{});
    if (m_used > 0)
        --m_used;
}

void MidiPipesEditor::moveInputPort(pipe_id_t id, pipe_t &record, port_t oldPort, port_t newPort)
{
    MidiPipes &store = *m_store;
    const pipe_t saved = store.pipe(id);
    const pipe_id_t predecessor = previousPipe(id, oldPort);

    // Leave the old list as a row of one, keeping the chain behind it.
    pipe_t detached = saved;
    // With next cleared, removeSource finds no chain behind the source and leaves the chain in
    // place. removePipe then unlinks the source from its old list, empties the slot and lowers
    // m_used.
    pipe_set_next(&detached, 0);
    store.setPipe(id, detached);
    removePipe(predecessor, id);

    // Back in place as the new head of the new port's list; the row index stays.
    ++m_used;
    pipe_t restored = saved;
    const pipe_id_t oldHead = store.pipelineHead(newPort);
    // Without this, a source that already headed the new list would link to itself.
    pipe_set_byte2(&restored, oldHead == id ? 0 : oldHead);
    store.setPipelineHead(newPort, id, true);
    io_set_port(&restored, newPort);
    store.setPipe(id, restored);
    // The caller's record gets the new list link, because setPipe stores that record again
    // afterwards.
    pipe_set_byte2(&record, pipe_get_sbyte2(&restored));
}

void MidiPipesEditor::setPipe(pipe_id_t id, const pipe_t &record)
{
    if (!m_store || !m_store->isValidId(id))
        return;
    MidiPipes &store = *m_store;
    pipe_t stored = record;
    routing_matrix_t matrix;
    const uint8_t type = pipe_get_type(&stored);

    if (type == PIPE_TYPE_INPUT) {
        const pipe_t &current = store.pipe(id);
        const bool wasInput = pipe_get_type(&current) == PIPE_TYPE_INPUT;
        const port_t oldPort = io_get_port(&current);
        const port_t newPort = io_get_port(&stored);
        if (wasInput && oldPort == newPort) {
            store.setPipe(id, stored);
            return;
        }
        if (wasInput)
            moveInputPort(id, stored, oldPort, newPort);
        std::memcpy(matrix, m_routing, sizeof matrix);
        // The test matrix is the current routing plus a route from the new port to the Output that
        // the chain reaches.
        const pipe_id_t output = chainOutput(pipe_get_next(&stored));
        if (output != 0 && !pipe_get_broken(&store.pipe(output)))
            routing_add_route(matrix, newPort, io_get_port(&store.pipe(output)));
    } else if (type != PIPE_TYPE_OUTPUT) {
        pipe_set_broken(&stored, 0);
        store.setPipe(id, stored);
        return;
    } else {
        uint16_t feedingPorts = 0;
        // Every other row's route goes into matrix, and each Input whose chain reaches this slot
        // sets its port's bit.
        buildRouting(matrix, id, [&](pipe_id_t, const pipe_t &source) {
            feedingPorts |= uint16_t(1u << io_get_port(&source));
        });
        if (feedingPorts == 0) {
            store.setPipe(id, stored);
            return;
        }
        for (port_t port = 0; port < 16; ++port) {
            // Each feeding port now routes to the Output's port; routing_add_route drops ports
            // outside 8-15.
            if (feedingPorts & (1u << port))
                routing_add_route(matrix, port, io_get_port(&stored));
        }
    }

    // An accepted route becomes the editor's routing. A refused one leaves m_routing as it was,
    // and the record is stored broken. For example, an Input on 9 whose chain ends at an Output on
    // 9 gives row 1 its own bit, so that record is stored broken.
    if (routing_is_acyclic(matrix)) {
        std::memcpy(m_routing, matrix, sizeof matrix);
        pipe_set_broken(&stored, 0);
    } else {
        pipe_set_broken(&stored, 1);
    }
    store.setPipe(id, stored);
}

void MidiPipesEditor::setParam(const PipeContext &ctx, int param, int value)
{
    if (m_store)
        m_store->setParam(ctx, param, value);
}

void MidiPipesEditor::applyParam(pipe_id_t id, int param, int value, IMidiEventTransport *transport, PipeState *state)
{
    if (!m_store || !m_store->isValidId(id))
        return;
    pipe_t *slot = m_store->slotRecord(id);
    PipeContext ctx;
    ctx.pipes = m_store;
    ctx.transport = transport;
    ctx.state = state;
    ctx.id = id;
    const uint8_t type = pipe_get_type(slot);
    // Input and Output parameters are set on a copy so the change reaches the editor's setPipe,
    // which relinks lists and checks routes. Other kinds are written in place on the slot.
    if (type == PIPE_TYPE_INPUT || type == PIPE_TYPE_OUTPUT) {
        pipe_t copy = *slot;
        ctx.pipe = &copy;
        m_store->setParam(ctx, param, value);
        setPipe(id, copy);
    } else {
        ctx.pipe = slot;
        m_store->setParam(ctx, param, value);
    }
}

void MidiPipesEditor::setPort(pipe_id_t id, port_t port, IMidiEventTransport *transport, PipeState *state)
{
    if (!m_store || !m_store->isValidId(id))
        return;
    pipe_t copy = m_store->pipe(id);
    PipeContext ctx;
    ctx.pipes = m_store;
    ctx.transport = transport;
    ctx.state = state;
    ctx.pipe = &copy;
    ctx.id = id;
    // Parameter 1 is written through the engine on a copy, then stored through setPipe so list
    // moves and routing checks apply.
    m_store->setParam(ctx, 1, port);
    setPipe(id, copy);
}

pipe_id_t MidiPipesEditor::previousPipe(pipe_id_t id, uint8_t port) const
{
    if (!m_store || !m_store->isValidId(id))
        return 0;
    const MidiPipes &store = *m_store;
    const pipe_t &record = store.pipe(id);
    if (record.isSource()) {
        const uint8_t list = port == 255 ? sourceList(record) : port;
        if (list >= PIPE_LIST_COUNT || store.pipelineHead(list) == id)
            return 0;
        pipe_id_t found = 0;
        store.forEachListMember(list, [&](pipe_id_t current, const pipe_t &member) {
            if (current != id && pipe_get_source_byte2(&member) == id) {
                found = current;
                return false;
            }
            return true;
        });
        return found;
    }
    const int last = std::min<int>(store.count(), 256);
    // A chain pipe's predecessor is the lowest non-empty slot whose next is id; the port argument
    // is not used.
    for (int i = 1; i < last; ++i) {
        const pipe_t &candidate = store.pipe(pipe_id_t(i));
        if (i != id && pipe_get_type(&candidate) != PIPE_TYPE_EMPTY && pipe_get_next(&candidate) == id)
            return pipe_id_t(i);
    }
    return 0;
}

void MidiPipesEditor::allowedInputPorts(bool out[16], pipe_id_t id) const
{
    std::fill(out, out + 16, true);
    if (!m_store || !m_store->isValidId(id))
        return;
    const pipe_id_t output = chainOutput(id);
    if (output == 0)
        return;
    const port_t outputPort = io_get_port(&m_store->pipe(output));
    // Ports 0-7 stay allowed because they never enter the matrix. Each bus is tried against the
    // current routing plus a route to the chain's Output port.
    for (port_t port = 8; port < 16; ++port) {
        routing_matrix_t matrix;
        std::memcpy(matrix, m_routing, sizeof matrix);
        routing_add_route(matrix, port, outputPort);
        out[port] = routing_is_acyclic(matrix);
    }
}

void MidiPipesEditor::allowedOutputPorts(bool out[16], pipe_id_t id) const
{
    std::fill(out, out + 16, true);
    if (!m_store || !m_store->isValidId(id))
        return;
    const MidiPipes &store = *m_store;
    pipe_id_t current = id;
    // Walks back one predecessor at a time to the row's source, giving up on a gap or after
    // count() steps.
    for (uint16_t steps = 0; !store.pipe(current).isSource(); ++steps) {
        current = previousPipe(current, 255);
        if (current == 0 || steps >= store.count())
            return;
    }
    const pipe_t &source = store.pipe(current);
    if (pipe_get_type(&source) != PIPE_TYPE_INPUT)
        return;
    const port_t inputPort = io_get_port(&source);
    for (port_t port = 8; port < 16; ++port) {
        // Using the row's own input bus as its output would route that bus to itself.
        if (port == inputPort) {
            out[port] = false;
            continue;
        }
        routing_matrix_t matrix;
        std::memcpy(matrix, m_routing, sizeof matrix);
        routing_add_route(matrix, inputPort, port);
        out[port] = routing_is_acyclic(matrix);
    }
}

// ---- factories -----------------------------------------------------------------------------

bool makePipesEditor(MidiPipesEditor *out, MidiPipes *store)
{
    if (!store || store->count() == 0) {
        *out = MidiPipesEditor();
        return false;
    }
    *out = MidiPipesEditor(store);
    return true;
}

bool resetPipeStore(MidiPipes *store, MidiPipesEditor *out)
{
    if (!store || store->count() == 0) {
        *out = MidiPipesEditor();
        return false;
    }
    store->beginChanges();
    store->clear();
    // Slot 0 is already zero after clear; writing it tells the listener about it, and clearDirty
    // below drops the dirty mark this leaves.
    store->setPipe(0, pipe_t{});
    *out = MidiPipesEditor(store);
    store->clearDirty();
    store->endChanges();
    return true;
}
