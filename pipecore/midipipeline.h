#pragma once

// A pipe store and its mapping table bound into what the hub runs: verified the way the hub
// verifies a configuration before running it, and able to route MIDI events through the rows
// (Input pipes by port, chains through byte 11, Output pipes to ports, virtual buses looping
// back as input, mapped controllers, taps on chosen pipes, ticks of the timed pipes).
//
// The editor only verifies (reset) and never attaches an event queue, output transport, taps or
// environment, so there the event path stays idle. GUI thread only; nothing locks.
//
// A store comes from outside and may hold any bytes: every walk stops after at most the store's
// slot count steps and treats an id at or above the count as the end, and looping virtual
// routes are cut off at a fixed nesting depth. Even a store the verifier accepts can fan events
// out without end (a source row that is not an Input may feed its own bus), so the work one
// outside event causes is bounded too: see WORK_BUDGET.

#include "pipecore/enginestate.h"
#include "pipecore/ipipe.h"
#include "pipecore/midievent.h"

#include <cstdint>

class MidiMappings;
class MidiPipes;

namespace midilib {

// The transport handler of the Clock kind: the pipeline offers every realtime and system common
// event on a virtual bus to the Clocks that start rows. True when the clock's run state changed.
class ITransportHandler
{
public:
    virtual ~ITransportHandler() = default;

    virtual bool onTransport(const PipeContext &ctx, midi_event_t event) const = 0;
};

} // namespace midilib

// Observes what one pipe produces. Each notification starts with tapBegin (the tap's slot
// number 0-3), then one of the others with the produced events as up to two spans.
class IMidiTapListener
{
public:
    virtual ~IMidiTapListener() = default;

    virtual void tapBegin(uint8_t slot) = 0;
    // Events the pipe produced from one input event during a pipeline step.
    virtual void tapProcessed(pipe_id_t id, midi_event_t input, const MidiEventSpans &spans) = 0;
    // Events produced outside a step without arguments (a tick).
    virtual void tapProduced(pipe_id_t id, const MidiEventSpans &spans) = 0;
    // Events produced by a mapped value; `trigger` is the triggering event's word.
    virtual void tapMapped(pipe_id_t id, uint32_t trigger, const MidiEventSpans &spans) = 0;
    // Events produced outside a step with two argument words.
    virtual void tapProducedWith(pipe_id_t id, uint32_t arg0, uint32_t arg1, const MidiEventSpans &spans) = 0;
};

class MidiPipeline : public IMidiEventTransport, public IMidiProcessor
{
public:
    // Result codes of verify, as the hub gives them. verifyResultText has their texts.
    enum VerifyResult : int {
        Ok = 0,
        Uninitialized = 1,
        StorageTooSmall = 2,
        OutOfBounds = 3,
        NullPipeInvalid = 4,
        InputPipeInvalid = 5,
        OutputPipeInvalid = 6,
        PipelineLoop = 7,
        PipeLoop = 8,
        CyclicRouting = 9,
    };

    static constexpr int TAP_COUNT = 4;

    // Work one outside event may cause: each event a pipe processes, each event looped back
    // through a virtual bus, each row an input event is handed to and each mapping record a
    // dispatch looks at costs one unit. Once the units are spent, the events still travelling
    // are dropped and counted in dropped(). The budget is given afresh by input(), by tick() for
    // all the timed pipes together, and by a host's own call of a step function or onEvents;
    // calls nested inside share it. Ordinary rows use a few dozen units per event.
    static constexpr uint32_t WORK_BUDGET = 2048;

    // Binds nothing; verifyResult() is Uninitialized.
    MidiPipeline();
    // Binds the store, the mappings, the environment and the parameter-selection table (each may
    // be null) and verifies at once.
    MidiPipeline(MidiPipes *store, MidiMappings *mappings, IMidiEnvironment *environment = nullptr,
                 ParamSelectTable *paramSelect = nullptr);

    // Rebuilds `pipeline` as a freshly constructed one over the arguments (output transport,
    // queue and taps detached) and gives its verify result.
    static int reset(MidiPipeline &pipeline, MidiPipes *store, MidiMappings *mappings,
                     IMidiEnvironment *environment = nullptr, ParamSelectTable *paramSelect = nullptr);

    // Checks the store the way the hub does; keeps and gives the result.
    int verify();
    int verifyResult() const { return m_verifyResult; }
    // "ok", "uninitialized pipeline", ...; "verification failed" for an unknown code.
    static const char *verifyResultText(int code);

    MidiPipes *store() const { return m_store; }
    MidiMappings *mappings() const { return m_mappings; }
    IMidiEnvironment *environment() const { return m_environment; }
    // Events dropped since the current outside event (input, tick, or a host's runInputs or
    // onEvents) began: a full queue, the work budget or the nesting limit of virtual routes.
    // Holds at 65535.
    uint16_t dropped() const { return m_dropped; }
    uint16_t produced() const { return m_produced; }

    // Host attachments of the event path (the editor never attaches them).
    void setOutputTransport(IMidiEventTransport *transport) { m_output = transport; }
    IMidiEventTransport *outputTransport() const { return m_output; }
    // Binds the queue to a caller's array (capacity - 1 events fit) and empties it.
    void setQueueStorage(midi_event_t *events, uint32_t capacity) { m_queue.setStorage(events, capacity); }
    MidiEventQueue &queue() { return m_queue; }
    // Taps slot 0-3 onto pipe `id` (0 or a null listener frees the slot).
    void setTap(uint8_t slot, pipe_id_t id, IMidiTapListener *listener);
    bool hasTap(pipe_id_t id) const;

    // Host entry of one event arriving on its cable: a realtime or system common event is
    // offered to the Clocks, the mappings may consume it, and otherwise the rows of its port run
    // it. Nothing runs unless the store verified.
    void input(midi_event_t event);
    // Host tick driver: every timed pipe of the tick list gets `elapsed` (0.32 ms units); what
    // it produces travels on from it.
    void tick(uint8_t elapsed);

    // IMidiEventTransport: queues the event at the back (counted in produced, or in dropped when
    // the queue is full).
    void send(midi_event_t event) override;
    // IMidiProcessor: hands on `count` events just produced by pipe `id` outside a step.
    void onEvents(uint8_t kind, const uint32_t *args, pipe_id_t id, uint16_t count) override;
    // IMidiProcessor: takes the units from the current outside event's budget (each mapping
    // record looked at costs one); a dispatch the host makes outside any event is not bounded.
    bool admitWork(uint32_t units) override;

    // Step functions of the event path; events sit at the front of the queue on entry and
    // produced events at the back.
    uint16_t runPipe(pipe_id_t id, pipe_t *record, uint32_t n);
    void runChain(pipe_id_t id, uint32_t n);
    void routeOutput(uint32_t n);
    void runInputs(uint32_t n);
    void offerRealtime(midi_event_t event);

private:
    class WorkScope;

    PipeContext contextFor(pipe_id_t id, pipe_t *record);
    // Takes one unit of the current event's budget; false when none is left.
    bool spendWork();
    void countDropped(uint32_t n);
    void flushPending(uint32_t pending);
    void notifyTaps(pipe_id_t id, uint8_t kind, const uint32_t *args, midi_event_t input, uint32_t count);

    uint16_t m_dropped = 0;
    uint16_t m_produced = 0;
    MidiPipes *m_store = nullptr;
    MidiMappings *m_mappings = nullptr;
    IMidiEnvironment *m_environment = nullptr;
    int m_verifyResult = Uninitialized;
    IMidiEventTransport *m_output = nullptr;
    MidiEventQueue m_queue;
    pipe_id_t m_tapIds[TAP_COUNT] = {};
    IMidiTapListener *m_tapListeners[TAP_COUNT] = {};
    ParamSelectTable *m_paramSelect = nullptr;
    // Nesting of Output routing (virtual buses feed inputs that may route again).
    uint8_t m_routeDepth = 0;
    // Nesting of step calls; the outermost one gives the budget.
    uint16_t m_workDepth = 0;
    uint32_t m_workLeft = 0;
};

// A parameter's value of any record through its engine object's getParam, read on a copy; the
// rest of the context (store, environment, state, id) is taken from `context`. 0 when the
// record's type has no engine object.
int pipeParam(const pipe_t &record, int param, const PipeContext &context = {});
