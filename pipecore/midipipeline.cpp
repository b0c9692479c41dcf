/*
 * Checks a pipe store for bad links, loops and cyclic port routing, then runs MIDI events through
 * it over one shared event queue. Events enter through input and tick, or through onEvents for
 * events a pipe has already queued. runInputs gives each event to the source members of the list
 * for its cable. runChain runs the pipes along next links: each runPipe pops its events from the
 * front, and what the pipe sends lands at the back, to be moved to the front for the next pipe.
 * routeOutput hands physical cables to the output and feeds virtual buses back to the inputs.
 * Nested calls share one WorkScope budget and one dropped count, and input and tick do nothing
 * unless verify returned Ok.
 */
#include "pipecore/midipipeline.h"

#include "pipecore/midimappings.h"
#include "pipecore/midipipes.h"
#include "pipecore/midipipeseditor.h"
#include "pipecore/pipetypetable.h"
#include "pipecore/records_basic.h"

#include <algorithm>

namespace {

// Virtual buses form an acyclic graph of at most 8 hops in a verified store; anything deeper is
// a store that changed under a running pipeline, and its events are dropped instead of recursing.
constexpr uint8_t kMaxRouteDepth = 16;

// Every pipeline head and list member must pass this, or verifyStore answers InputPipeInvalid.
bool isSourceOrTimed(const pipe_t &record) { return record.isSource() || record.isTimed(); }

// Two-speed walk from `start` along `step` (0 ends); true when it comes back to a record it
// passed. `step` only yields ids below the store's count (verify checks links first).
template <class Step>
bool walkLoops(const MidiPipes &store, pipe_id_t start, Step step)
{
    // Two-speed loop check: fast takes two steps and slow one per round, so they can only meet
    // inside a loop. Example: for 1 -> 2 -> 1, round one ends with fast 1 and slow 2, and round
    // two with both at 1, so the answer is true.
    pipe_id_t slow = start;
    pipe_id_t fast = start;
    for (uint32_t i = 0; i <= store.count(); ++i) {
        fast = step(store.pipe(fast));
        if (fast == 0)
            return false;
        fast = step(store.pipe(fast));
        if (fast == 0)
            return false;
        slow = step(store.pipe(slow));
        if (slow == fast)
            return true;
    }
    // A walk without repeats passes fewer than count records, so it reaches 0 well within count +
    // 1 rounds; running out of rounds is therefore taken as a loop.
    return true;
}

// sourceLink walks a list's members and chainLink walks a pipe chain; walkLoops is given one of
// them as its step.
pipe_id_t sourceLink(const pipe_t &record) { return pipe_get_source_byte2(&record); }
pipe_id_t chainLink(const pipe_t &record) { return pipe_get_next(&record); }

// The first pipe of type 0 or 2 after `from` along byte 11, or 0.
pipe_id_t chainEnd(const MidiPipes &store, const pipe_t &from)
{
    // Both the id < count check and the step bound hold, so a bad link or a loop ends the walk
    // with 0.
    pipe_id_t id = pipe_get_next(&from);
    for (uint16_t steps = 0; id != 0 && id < store.count() && steps < store.count(); ++steps) {
        const uint8_t type = pipe_get_type(&store.pipe(id));
        if (type == PIPE_TYPE_EMPTY || type == PIPE_TYPE_OUTPUT)
            return id;
        id = pipe_get_next(&store.pipe(id));
    }
    return 0;
}

int verifyStore(const MidiPipes *store)
{
    // The checks run in a fixed order, and the first failure found is the code returned.
    if (!store)
        return MidiPipeline::Uninitialized;
    const uint16_t count = store->count();
    if (count == 0)
        return MidiPipeline::StorageTooSmall;
    if (pipe_get_type(&store->pipe(0)) != PIPE_TYPE_EMPTY)
        return MidiPipeline::NullPipeInvalid;

    // Pipe ids are 8 bits: slots above 255 are never reached.
    const uint16_t reachable = count < 256 ? count : 256;
    for (uint16_t i = 0; i < reachable; ++i) {
        const pipe_t &record = store->pipe(pipe_id_t(i));
        // walkLoops and chainEnd depend on this check, which keeps every link they follow inside
        // the store.
        if (pipe_get_next(&record) >= count || pipe_get_source_byte2(&record) >= count)
            return MidiPipeline::OutOfBounds;
        // An output pipe must end its chain.
        if (pipe_get_type(&record) == PIPE_TYPE_OUTPUT && pipe_get_next(&record) != 0)
            return MidiPipeline::OutputPipeInvalid;
    }

    // Collects input-port to output-port routes from inputs whose chain reaches an output with
    // neither end broken; a cycle among them fails the whole store.
    routing_matrix_t routing = {};
    for (uint8_t list = 0; list < PIPE_LIST_COUNT; ++list) {
        // The list index is also the port that the list's input pipes must carry; head 0 marks an
        // empty list.
        const pipe_id_t head = store->pipelineHead(list);
        if (head == 0)
            continue;
        if (head >= count)
            return MidiPipeline::OutOfBounds;
        if (!isSourceOrTimed(store->pipe(head)))
            return MidiPipeline::InputPipeInvalid;
        // A loop through the source links is reachable from the head, so one walk from there
        // answers for every member.
        if (walkLoops(*store, head, sourceLink))
            return MidiPipeline::PipelineLoop;

        pipe_id_t id = head;
        // Walks the members through their source links, ending at 0 or an empty pipe; the steps
        // bound guards against a loop.
        for (uint16_t steps = 0; id != 0 && steps < count; ++steps) {
            const pipe_t &record = store->pipe(id);
            if (pipe_get_type(&record) == PIPE_TYPE_EMPTY)
                break;
            // Each member's chain is checked for a loop on its own, since chains can start from
            // any member.
            if (walkLoops(*store, id, chainLink))
                return MidiPipeline::PipeLoop;
            if (pipe_get_type(&record) == PIPE_TYPE_INPUT) {
                const pipe_id_t end = chainEnd(*store, record);
                const pipe_t &output = store->pipe(end);
                if (end != 0 && pipe_get_type(&output) == PIPE_TYPE_OUTPUT && !pipe_get_broken(&record) &&
                    !pipe_get_broken(&output))
                    routing_add_route(routing, io_get_port(&record), io_get_port(&output));
            }
            const pipe_id_t next = pipe_get_source_byte2(&record);
            if (next == 0)
                break;
            const pipe_t &member = store->pipe(next);
            if (pipe_get_type(&member) == PIPE_TYPE_EMPTY)
                break;
            // An input member must carry the port of the list it sits in.
            if (pipe_get_type(&member) == PIPE_TYPE_INPUT && io_get_port(&member) != list)
                return MidiPipeline::InputPipeInvalid;
            if (!isSourceOrTimed(member))
                return MidiPipeline::InputPipeInvalid;
            id = next;
        }
    }

    if (!routing_is_acyclic(routing))
        return MidiPipeline::CyclicRouting;
    return MidiPipeline::Ok;
}

// Only an output that is neither broken nor bypassed passes its events on; runChain drops what
// reaches any other last pipe.
bool isActiveOutput(const pipe_t &record)
{
    return pipe_get_type(&record) == PIPE_TYPE_OUTPUT && !pipe_get_broken(&record) && !pipe_get_bypass(&record);
}

} // namespace

// Brackets one step call. The outermost one gives the budget and, for the calls that begin an
// outside event (input, tick, runInputs, onEvents), starts the dropped count afresh.
class MidiPipeline::WorkScope
{
public:
    // m_workDepth counts nested scopes, so only the outermost one resets the budget and the
    // dropped count. Inner calls draw on the same budget.
    WorkScope(MidiPipeline &pipeline, bool clearsDropped) : m_pipeline(pipeline)
    {
        if (m_pipeline.m_workDepth++ == 0) {
            m_pipeline.m_workLeft = WORK_BUDGET;
            if (clearsDropped)
                m_pipeline.m_dropped = 0;
        }
    }
    ~WorkScope() { --m_pipeline.m_workDepth; }
    WorkScope(const WorkScope &) = delete;
    WorkScope &operator=(const WorkScope &) = delete;

private:
    MidiPipeline &m_pipeline;
};

MidiPipeline::MidiPipeline() = default;

MidiPipeline::MidiPipeline(MidiPipes *store, MidiMappings *mappings, IMidiEnvironment *environment,
                           ParamSelectTable *paramSelect)
    : m_store(store), m_mappings(mappings), m_environment(environment), m_paramSelect(paramSelect)
{
    // The result is stored, and input and tick check it before they do anything.
    verify();
}

int MidiPipeline::reset(MidiPipeline &pipeline, MidiPipes *store, MidiMappings *mappings,
                        IMidiEnvironment *environment, ParamSelectTable *paramSelect)
{
    // The assignment swaps in a freshly built and verified pipeline, so no earlier state of
    // `pipeline` is kept.
    pipeline = MidiPipeline(store, mappings, environment, paramSelect);
    return pipeline.verifyResult();
}

int MidiPipeline::verify()
{
    m_verifyResult = verifyStore(m_store);
    return m_verifyResult;
}

const char *MidiPipeline::verifyResultText(int code)
{
    switch (code) {
    case Ok:
        return "ok";
    case Uninitialized:
        return "uninitialized pipeline";
    case StorageTooSmall:
        return "pipeline storage too small";
    case OutOfBounds:
        return "pipe data is out of bounds";
    case NullPipeInvalid:
        return "null pipe layout is invalid";
    case InputPipeInvalid:
        return "input pipe is invalid";
    case OutputPipeInvalid:
        return "output pipe is invalid";
    case PipelineLoop:
        return "pipeline loop detected";
    case PipeLoop:
        return "pipe loop detected";
    case CyclicRouting:
        return "cyclic routing detected";
    default:
        return "verification failed";
    }
}

void MidiPipeline::setTap(uint8_t slot, pipe_id_t id, IMidiTapListener *listener)
{
    if (slot >= TAP_COUNT)
        return;
    // A slot is live only with both a listener and a nonzero id. Example: setTap(0, 5, nullptr)
    // leaves slot 0 with id 0 and no listener.
    m_tapIds[slot] = listener ? id : 0;
    m_tapListeners[slot] = id != 0 ? listener : nullptr;
}

bool MidiPipeline::hasTap(pipe_id_t id) const
{
    for (int i = 0; i < TAP_COUNT; ++i) {
        if (m_tapListeners[i] && m_tapIds[i] == id)
            return true;
    }
    return false;
}

// transport is this pipeline, so whatever a pipe sends ends up at the back of m_queue.
PipeContext MidiPipeline::contextFor(pipe_id_t id, pipe_t *record)
{
    PipeContext ctx;
    ctx.pipes = m_store;
    ctx.environment = m_environment;
    ctx.mappings = m_mappings;
    ctx.transport = this;
    ctx.state = m_store ? m_store->state(id) : nullptr;
    ctx.pipe = record;
    ctx.id = id;
    return ctx;
}

bool MidiPipeline::spendWork()
{
    if (m_workLeft == 0)
        return false;
    --m_workLeft;
    return true;
}

// Outside any scope nothing is limited. A request larger than what is left empties the budget, so
// the rest of the outer call stops as well. Example: 3 left, 5 asked gives 0 left and false.
bool MidiPipeline::admitWork(uint32_t units)
{
    if (m_workDepth == 0)
        return true;
    if (m_workLeft < units) {
        m_workLeft = 0;
        return false;
    }
    m_workLeft -= units;
    return true;
}

void MidiPipeline::countDropped(uint32_t n)
{
    // Saturates at 0xFFFF instead of wrapping.
    m_dropped = uint16_t(std::min<uint32_t>(uint32_t(m_dropped) + n, 0xFFFF));
}

void MidiPipeline::send(midi_event_t event)
{
    // m_produced lets runPipe and tick count what one pipe sent.
    if (m_queue.pushBack(event))
        ++m_produced;
    else
        countDropped(1);
}

void MidiPipeline::notifyTaps(pipe_id_t id, uint8_t kind, const uint32_t *args, midi_event_t input, uint32_t count)
{
    for (uint8_t slot = 0; slot < TAP_COUNT; ++slot) {
        IMidiTapListener *listener = m_tapListeners[slot];
        if (!listener || m_tapIds[slot] != id)
            continue;
        MidiEventSpans spans;
        // The spans cover the last `count` events at the back of the queue, which are what the
        // pipe just produced. Kinds not matched below get only tapBegin.
        m_queue.lastSpans(count, &spans);
        listener->tapBegin(slot);
        switch (kind) {
        case 0:
            listener->tapProcessed(id, input, spans);
            break;
        case 2:
            listener->tapProduced(id, spans);
            break;
        case 3:
            listener->tapMapped(id, args ? args[0] : 0, spans);
            break;
        case 4:
            listener->tapProducedWith(id, args ? args[0] : 0, args ? args[1] : 0, spans);
            break;
        default:
            break;
        }
    }
}

// Takes up to n events from the front and returns how many were produced; those wait at the back.
uint16_t MidiPipeline::runPipe(pipe_id_t id, pipe_t *record, uint32_t n)
{
    WorkScope scope(*this, false);
    // Cleared so that the return value counts only this pipe's output.
    m_produced = 0;
    const midilib::IPipe *impl = record ? pipeImplementation(record) : nullptr;
    if (!impl) {
        // Leaving the events queued would feed them to whatever runs next.
        m_queue.dropFront(n);
        return 0;
    }
    const PipeContext ctx = contextFor(id, record);
    for (uint32_t i = 0; i < n; ++i) {
        midi_event_t event;
        if (!m_queue.popFrontNonZero(&event))
            break;
        // Once the budget runs out, this event and the rest of the n are dropped and counted.
        // Example: n = 3, failing at i = 1, counts 1 + dropFront(1).
        if (!spendWork()) {
            countDropped(1 + m_queue.dropFront(n - i - 1));
            break;
        }
        const uint16_t before = m_produced;
        if (impl->process(ctx, event) && m_store)
            m_store->markDirty(id);
        if (hasTap(id))
            notifyTaps(id, 0, nullptr, event, uint16_t(m_produced - before));
    }
    return m_produced;
}

void MidiPipeline::runChain(pipe_id_t id, uint32_t n)
{
    WorkScope scope(*this, false);
    if (!m_store || !m_store->isValidId(id)) {
        m_queue.dropFront(n);
        return;
    }
    const pipe_t &start = m_store->pipe(id);
    // A source with no next pipe and no tap would produce nothing anyone sees, so its events are
    // dropped before any pipe runs.
    if (start.isSource() && pipe_get_next(&start) == 0 && !hasTap(id)) {
        m_queue.dropFront(n);
        return;
    }

    const uint16_t count = m_store->count();
    pipe_id_t last = 0;
    for (uint16_t steps = 0; m_store->isValidId(id) && n > 0 && steps < count; ++steps) {
        pipe_t *record = m_store->slotRecord(id);
        if (pipe_get_type(record) == PIPE_TYPE_EMPTY)
            break;
        // Before every pipe after the first, the previous pipe's output moves from the back to the
        // front; n becomes each pipe's produced count.
        if (last != 0)
            m_queue.moveBackToFront(n);
        n = runPipe(id, record, n);
        last = id;
        id = pipe_get_next(record);
    }
    // Nothing ran because the first pipe was empty, so the input events are still at the front.
    if (last == 0) {
        m_queue.dropFront(n);
        return;
    }
    // The chain's output sits at the back, and it is either routed on or dropped.
    if (isActiveOutput(m_store->pipe(last)))
        routeOutput(n);
    else
        m_queue.dropBack(n);
}

void MidiPipeline::flushPending(uint32_t pending)
{
    if (pending == 0)
        return;
    // Virtual-bus events gathered at the back become input again.
    m_queue.moveBackToFront(pending);
    runInputs(pending);
}

void MidiPipeline::routeOutput(uint32_t n)
{
    WorkScope scope(*this, false);
    // A depth past kMaxRouteDepth means the links changed after verification, so the events are
    // dropped instead of recursing further.
    if (m_routeDepth >= kMaxRouteDepth) {
        countDropped(m_queue.dropBack(n));
        return;
    }
    ++m_routeDepth;
    m_queue.moveBackToFront(n);
    uint32_t pending = 0;
    for (uint32_t i = 0; i < n; ++i) {
        midi_event_t event;
        if (!m_queue.popFrontNonZero(&event))
            break;
        if (m_paramSelect)
            param_select_track(m_paramSelect, event);
        // Cables 8 and up are virtual buses. Each one costs a work unit, is offered to clocks and
        // to the mappings, and is queued as pending input unless a mapping consumed it.
        if (midi_event_cable(event) >= 8) {
            // A virtual bus loops back into the inputs of its port.
            if (!spendWork()) {
                countDropped(1);
                continue;
            }
            if (event.cin() == 15 || midi_event_is_system_common(event))
                offerRealtime(event);
            if (!m_mappings || !m_mappings->dispatch(this, this, event)) {
                if (m_queue.pushBack(event))
                    ++pending;
                else
                    countDropped(1);
            }
        } else {
            // Pending bus events run before the next physical send, so the two keep their relative
            // order.
            flushPending(pending);
            pending = 0;
            if (m_output)
                m_output->send(event);
        }
    }
    flushPending(pending);
    --m_routeDepth;
}

// runInputs uses an outer scope that clears the dropped count; from inside routeOutput the scope
// is nested and the count is kept.
void MidiPipeline::runInputs(uint32_t n)
{
    WorkScope scope(*this, true);
    for (uint32_t i = 0; i < n; ++i) {
        midi_event_t event;
        if (!m_queue.popFrontNonZero(&event))
            break;
        if (!m_store)
            continue;
        const uint8_t cable = midi_event_cable(event);
        const pipe_id_t head = m_store->pipelineHead(cable);
        const pipe_t &first = m_store->pipe(head);
        // The list's head must be an input pipe whose port is this cable; otherwise the event is
        // skipped.
        if (!m_store->isValidId(head) || pipe_get_type(&first) != PIPE_TYPE_INPUT || io_get_port(&first) != cable)
            continue;
        // Each active source member gets its own copy of the event at the front, and each copy
        // costs one work unit.
        m_store->forEachListMember(cable, [&](pipe_id_t id, const pipe_t &record) {
            if (record.isSource() && !pipe_get_broken(&record) && !pipe_get_bypass(&record)) {
                if (spendWork() && m_queue.pushFront(event))
                    runChain(id, 1);
                else
                    countDropped(1);
            }
            return true;
        });
    }
}

void MidiPipeline::offerRealtime(midi_event_t event)
{
    if (!m_store)
        return;
    // Only clock members in the tick list see transport and system events; a member that reports a
    // change is marked dirty.
    m_store->forEachListMember(PIPE_TICK_LIST, [&](pipe_id_t id, const pipe_t &member) {
        if (!member.isSource())
            return false;
        if (member.isClock()) {
            pipe_t *record = m_store->slotRecord(id);
            const auto *handler = dynamic_cast<const midilib::ITransportHandler *>(pipeImplementation(record));
            if (handler && handler->onTransport(contextFor(id, record), event))
                m_store->markDirty(id);
        }
        return true;
    });
}

// The `count` events are already at the back of the queue; taps see them before they go on.
void MidiPipeline::onEvents(uint8_t kind, const uint32_t *args, pipe_id_t id, uint16_t count)
{
    WorkScope scope(*this, true);
    if (hasTap(id))
        notifyTaps(id, kind, args, midi_event_t{}, count);
    if (!m_store || !m_store->isValidId(id)) {
        m_queue.dropBack(count);
        return;
    }
    const pipe_t &record = m_store->pipe(id);
    if (pipe_get_type(&record) == PIPE_TYPE_OUTPUT) {
        // routeOutput takes its events from the back itself.
        routeOutput(count);
        return;
    }
    // For any other pipe the events run on from that pipe's next link, or are dropped when there
    // is none.
    m_queue.moveBackToFront(count);
    const pipe_id_t next = pipe_get_next(&record);
    if (next != 0)
        runChain(next, count);
    else
        m_queue.dropFront(count);
}

void MidiPipeline::input(midi_event_t event)
{
    if (m_verifyResult != Ok || event.isNull())
        return;
    WorkScope scope(*this, true);
    // Clocks see realtime and system common events before the mappings can consume them.
    if (event.cin() == 15 || midi_event_is_system_common(event))
        offerRealtime(event);
    if (m_mappings && m_mappings->dispatch(this, this, event))
        return;
    if (m_queue.pushFront(event))
        runInputs(1);
    else
        countDropped(1);
}

void MidiPipeline::tick(uint8_t elapsed)
{
    if (m_verifyResult != Ok || !m_store)
        return;
    // One budget for the whole tick: a store with many timed pipes feeding a looping bus must
    // not multiply it.
    WorkScope scope(*this, true);
    m_store->forEachListMember(PIPE_TICK_LIST, [&](pipe_id_t id, const pipe_t &member) {
        if (!member.isTimed())
            return true;
        pipe_t *record = m_store->slotRecord(id);
        const midilib::IPipe *impl = pipeImplementation(record);
        if (!impl)
            return true;
        // Reset for each timed pipe, so onEvents gets only that pipe's output, reported as kind 2.
        m_produced = 0;
        impl->tick(contextFor(id, record), elapsed);
        if (m_produced > 0)
            onEvents(2, nullptr, id, m_produced);
        return true;
    });
}

int pipeParam(const pipe_t &record, int param, const PipeContext &context)
{
    // getParam works on a copy, so any write through ctx.pipe never reaches `record`.
    pipe_t copy = record;
    const midilib::IPipe *impl = pipeImplementation(&copy);
    if (!impl)
        return 0;
    PipeContext ctx = context;
    ctx.pipe = &copy;
    return impl->getParam(ctx, param);
}
