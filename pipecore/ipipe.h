#pragma once

// The engine frame every pipe kind plugs into: the pipe context, the
// stateless per-type engine object (`midilib::IPipe`) with its common base, the transports that
// take produced events, the hand-off of events produced outside a pipe step, and the outside
// world a pipe may ask for (clock, random source, microtunings, parameter selections).
// Engine objects are flyweights: one immutable instance per pipe type, shared by every pipe of
// that type; all per-pipe data lives in the record and the optional `PipeState` of its slot.

#include "pipecore/midievent.h"
#include "pipecore/midirandom.h"
#include "pipecore/pipe.h"

#include <cstdint>

class MidiPipes;
class MidiMappings;
class MidiPipesEditor;
struct PipeState;

// Takes the events a pipe (or a pipeline) produces.
class IMidiEventTransport
{
public:
    virtual ~IMidiEventTransport() = default;

    virtual void send(midi_event_t event) = 0;
};

// Forwards to another transport (none: forwards nowhere) and counts what it forwarded.
class CountedEventTransport : public IMidiEventTransport
{
public:
    explicit CountedEventTransport(IMidiEventTransport *target = nullptr) : m_target(target) {}

    void send(midi_event_t event) override;

    uint16_t count() const { return m_count; }
    void resetCount() { m_count = 0; }
    IMidiEventTransport *target() const { return m_target; }

private:
    IMidiEventTransport *m_target;
    uint16_t m_count = 0;
};

// The outside world of a running pipeline. The editor never provides one; the engine treats a
// missing environment as "no clock, no random source, no microtunings, no selections".
class IMidiEnvironment
{
public:
    virtual ~IMidiEnvironment() = default;

    // Microtuning slot contents: one byte with the number of cent values n, then n
    // single-precision floats (cents, native byte order). Null for an empty or unknown slot.
    virtual const uint8_t *microtuning(uint8_t slot) = 0;
    virtual IMidiRandomSource *randomSource() = 0;
    // Engine clock in units of 0.32 ms (3125 per second), wrapping at 16 bits.
    virtual uint16_t clock() = 0;
    // Second clock in milliseconds, wrapping at 16 bits.
    virtual uint16_t clockMs() = 0;
    // The parameter-selection words (16, one per channel) of an output port, or null.
    virtual uint32_t *paramSelectTable(port_t port) = 0;
};

// Receives events that were produced outside a pipe step (for example by a mapped controller
// value) so that they travel on from the producing pipe. The events are the last `count` ones
// sent to the pipeline's transport. Kind 3: mapped value, args[0] is the triggering event word;
// kind 2 takes no argument, kind 4 two argument words.
class IMidiProcessor
{
public:
    virtual ~IMidiProcessor() = default;

    virtual void onEvents(uint8_t kind, const uint32_t *args, pipe_id_t id, uint16_t count) = 0;
    // Asked by the mapping table for each record it looks at while dispatching an event: false
    // when the work the current outside event may cause is spent, and the dispatch stops there.
    // A processor that bounds nothing admits everything.
    virtual bool admitWork(uint32_t units) { return true; }
};

// Everything one engine operation sees of a pipe. `pipe` is the record to read and change: the
// store's slot itself or a caller's copy. Any pointer may be null except `pipe`.
struct PipeContext
{
    MidiPipes *pipes = nullptr;
    IMidiEnvironment *environment = nullptr;
    MidiMappings *mappings = nullptr;
    IMidiEventTransport *transport = nullptr;
    PipeState *state = nullptr;
    pipe_t *pipe = nullptr;
    pipe_id_t id = 0;
};

namespace midilib {

// The engine object of one pipe type. Implementations hold no data and are shared.
class IPipe
{
public:
    virtual ~IPipe() = default;

    // Writes a parameter into ctx.pipe, clamping or ignoring values as the kind defines.
    virtual void setParam(const PipeContext &ctx, int param, int value) const = 0;
    // The parameter's value; 0 for an index the kind does not have.
    virtual int getParam(const PipeContext &ctx, int param) const = 0;
    // Handles one event, sending what it produces to ctx.transport; true when ctx.pipe changed.
    virtual bool process(const PipeContext &ctx, midi_event_t event) const = 0;
    // Applies a mapped controller value (0-127, already transformed by the mapping's value mode)
    // to the parameter named by mapping byte 5; writes go through editor.setParam. `mapping0` is
    // mapping bytes 0-3 and `mapping1` bytes 4-7, little-endian. True when ctx.pipe changed.
    virtual bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex,
                                  uint32_t mapping0, uint32_t mapping1, uint8_t value) const = 0;
    // Periodic work of timed kinds; `elapsed` counts 0.32 ms units since the previous tick.
    virtual void tick(const PipeContext &ctx, uint8_t elapsed) const = 0;
};

// Base of every kind and the engine object of the empty and unknown types: parameter 0 is the
// bypass bit, events pass unchanged, ticks do nothing.
class BasePipe : public IPipe
{
public:
    void setParam(const PipeContext &ctx, int param, int value) const override;
    int getParam(const PipeContext &ctx, int param) const override;
    bool process(const PipeContext &ctx, midi_event_t event) const override;
    // Handles only mapped parameter 0 (bypass := value > 63). Kinds call this first and are done
    // when it returns true.
    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t value) const override;
    void tick(const PipeContext &ctx, uint8_t elapsed) const override;
};

// The mapped parameter index of a mapping's second word (mapping byte 5).
inline int mappingParam(uint32_t mapping1) { return int((mapping1 >> 8) & 0xFF); }

} // namespace midilib

// The frame types are also reachable under the engine's namespace.
namespace midilib {
using ::CountedEventTransport;
using ::IMidiEnvironment;
using ::IMidiEventTransport;
using ::IMidiProcessor;
using ::IMidiRandomSource;
using ::PipeContext;
} // namespace midilib
