#pragma once

// Test harness for the engine: a fake outside world (two settable clocks, a scripted random
// source, microtuning slots, parameter-selection tables), a transport that records what it is
// sent, a rig that drives one record through its engine object, and a rig that builds a whole
// pipeline (store with states, mapping table with values, event queue, output) and pushes
// USB-MIDI packets through it.
//
// Every rig calls initPipeTypeTable on construction, so tests need no set-up of their own.

#include "pipecore/enginestate.h"
#include "pipecore/ipipe.h"
#include "pipecore/midimappings.h"
#include "pipecore/midipipeline.h"
#include "pipecore/midipipes.h"
#include "pipecore/midipipeseditor.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace enginetest {

// ---- Packets -------------------------------------------------------------------------------

midi_event_t packet(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);
midi_event_t noteOn(uint8_t cable, uint8_t channel, uint8_t note, uint8_t velocity);
midi_event_t noteOff(uint8_t cable, uint8_t channel, uint8_t note, uint8_t velocity = 0);
midi_event_t controlChange(uint8_t cable, uint8_t channel, uint8_t controller, uint8_t value);
midi_event_t polyPressure(uint8_t cable, uint8_t channel, uint8_t note, uint8_t pressure);
// A single-byte realtime message (clock 0xF8, start 0xFA, ...) on a cable.
midi_event_t realtime(uint8_t cable, uint8_t status);

// "29 90 3C 40": the four bytes in hex, for readable failure messages.
std::string describe(midi_event_t event);
std::vector<std::string> describe(const std::vector<midi_event_t> &events);

// ---- Fake outside world --------------------------------------------------------------------

// Gives the scripted values in order and starts over at the end; 0 with no script.
class ScriptedRandom : public IMidiRandomSource
{
public:
    void script(std::vector<uint32_t> values);
    uint32_t next() override;
    int calls() const { return m_calls; }

private:
    std::vector<uint32_t> m_values;
    size_t m_next = 0;
    int m_calls = 0;
};

class FakeEnvironment : public IMidiEnvironment
{
public:
    // Engine clock in 0.32 ms units and the millisecond clock; both wrap at 16 bits.
    void setClock(uint16_t units) { m_clock = units; }
    void advanceClock(uint16_t units) { m_clock = uint16_t(m_clock + units); }
    void setClockMs(uint16_t ms) { m_clockMs = ms; }
    void advanceClockMs(uint16_t ms) { m_clockMs = uint16_t(m_clockMs + ms); }

    ScriptedRandom &random() { return m_random; }
    // With false, randomSource() gives null.
    void setRandomAvailable(bool available) { m_randomAvailable = available; }

    // Fills a slot in the engine's form: count byte, then the cent values as native floats.
    void setMicrotuning(uint8_t slot, const std::vector<float> &cents);
    void clearMicrotuning(uint8_t slot) { m_microtunings.erase(slot); }

    // The selection words of all ports; with false, paramSelectTable gives null.
    ParamSelectTable &paramSelect() { return m_paramSelect; }
    void setParamSelectAvailable(bool available) { m_paramSelectAvailable = available; }

    const uint8_t *microtuning(uint8_t slot) override;
    IMidiRandomSource *randomSource() override { return m_randomAvailable ? &m_random : nullptr; }
    uint16_t clock() override { return m_clock; }
    uint16_t clockMs() override { return m_clockMs; }
    uint32_t *paramSelectTable(port_t port) override;

private:
    uint16_t m_clock = 0;
    uint16_t m_clockMs = 0;
    ScriptedRandom m_random;
    bool m_randomAvailable = true;
    std::map<uint8_t, std::vector<uint8_t>> m_microtunings;
    ParamSelectTable m_paramSelect = {};
    bool m_paramSelectAvailable = true;
};

// Keeps every event it is sent.
class RecordingTransport : public IMidiEventTransport
{
public:
    void send(midi_event_t event) override { events.push_back(event); }
    // The events so far, emptying the record.
    std::vector<midi_event_t> take();

    std::vector<midi_event_t> events;
};

// Keeps every tap notification as text: "begin 0", "processed 3 <input> [<events>]",
// "produced 3 [...]", "mapped 3 <trigger> [...]", "with 3 a b [...]".
class RecordingTap : public IMidiTapListener
{
public:
    void tapBegin(uint8_t slot) override;
    void tapProcessed(pipe_id_t id, midi_event_t input, const MidiEventSpans &spans) override;
    void tapProduced(pipe_id_t id, const MidiEventSpans &spans) override;
    void tapMapped(pipe_id_t id, uint32_t trigger, const MidiEventSpans &spans) override;
    void tapProducedWith(pipe_id_t id, uint32_t arg0, uint32_t arg1, const MidiEventSpans &spans) override;

    std::vector<std::string> log;
};

// ---- One record through its engine object --------------------------------------------------

// The record sits in slot 1 of a small store (8 slots, with states); slots 2-7 are free for a
// chain behind it (setSlot). Calls go through the record's engine object with a context of the
// store, the fake environment, the recording transport, the slot's state and the slot itself.
class PipeRig
{
public:
    explicit PipeRig(const pipe_t &record);

    pipe_t &record() { return m_slots[1]; }
    PipeState &state() { return m_states[1]; }
    void setSlot(pipe_id_t id, const pipe_t &record) { m_slots[id] = record; }
    MidiPipes &store() { return m_store; }
    MidiPipesEditor &editor() { return m_editor; }
    FakeEnvironment &env() { return m_env; }
    RecordingTransport &out() { return m_out; }

    // Context of slot 1; without transport or state when asked (as the editor calls).
    PipeContext context(bool withTransport = true, bool withState = true);
    // The engine object of the record as it is now (null for type 38 with an unknown mode).
    const midilib::IPipe *impl();

    // Each returns what the pipe sent and clears the record of sent events.
    std::vector<midi_event_t> process(midi_event_t event);
    std::vector<midi_event_t> process(std::initializer_list<midi_event_t> events);
    std::vector<midi_event_t> setParam(int param, int value);
    std::vector<midi_event_t> tick(uint8_t elapsed);
    int getParam(int param);
    // Parameter write as the editor makes it: no transport, no state.
    void setParamAsEditor(int param, int value);
    // The kind's mapped-value handling on a copy of the record, as the mapping table calls it;
    // when it reports a change the copy is stored. Gives its result.
    bool applyMapped(uint8_t param, uint8_t value, uint8_t trigger = MAPPING_TRIGGER_CC);

private:
    pipe_t m_slots[8] = {};
    PipeState m_states[8] = {};
    MidiPipes m_store;
    MidiPipesEditor m_editor;
    FakeEnvironment m_env;
    RecordingTransport m_out;
};

// ---- A whole pipeline ----------------------------------------------------------------------

// A store (with states), a mapping table (with values), an editor, a pipeline over them with the
// fake environment and its selection table, an event queue and a recording output.
class PipelineRig
{
public:
    explicit PipelineRig(uint16_t slots = 256, uint16_t mappingCapacity = 64, uint32_t queueCapacity = 256);
    ~PipelineRig();
    PipelineRig(const PipelineRig &) = delete;
    PipelineRig &operator=(const PipelineRig &) = delete;

    MidiPipes &store() { return m_store; }
    MidiPipesEditor &editor() { return m_editor; }
    MidiMappings &mappings() { return m_mappings; }
    MidiPipeline &pipeline() { return m_pipeline; }
    FakeEnvironment &env() { return m_env; }
    RecordingTransport &out() { return m_out; }

    // Adds a row through the editor: the first record starts it, the others follow in order.
    // Gives the ids in the same order (0 where the editor refused). Resets the pipeline.
    std::vector<pipe_id_t> addRow(std::initializer_list<pipe_t> records);
    // Adds a mapping of `key` onto (pipe, param) with the given source, range, mode and trigger.
    uint16_t map(uint8_t key, pipe_id_t pipe, uint8_t param, uint8_t port, uint8_t channel,
                 uint8_t trigger = MAPPING_TRIGGER_CC, uint8_t mode = MAPPING_MODE_SCALE, uint8_t low = 0,
                 uint8_t high = 127, bool skip = false);
    // MidiPipeline::reset over the rig's parts, then re-attaches queue and output; gives the code.
    int reset();

    const pipe_t &pipe(pipe_id_t id) const { return m_store.pipe(id); }
    PipeState *state(pipe_id_t id) { return m_store.state(id); }

    // Pushes packets in as arriving on their cables; gives what left on physical ports.
    std::vector<midi_event_t> push(midi_event_t event);
    std::vector<midi_event_t> push(std::initializer_list<midi_event_t> events);
    // Runs the tick driver; gives what left on physical ports.
    std::vector<midi_event_t> tick(uint8_t elapsed);

private:
    std::vector<pipe_t> m_slots;
    std::vector<PipeState> m_states;
    std::vector<mapping_t> m_records;
    std::vector<uint8_t> m_values;
    uint16_t m_heads[MAPPING_KEY_COUNT] = {};
    std::vector<midi_event_t> m_queueStorage;
    MidiPipes m_store;
    MidiPipesEditor m_editor;
    MidiMappings m_mappings;
    FakeEnvironment m_env;
    RecordingTransport m_out;
    MidiPipeline m_pipeline;
};

} // namespace enginetest

// GoogleTest prints events in the describe() form.
void PrintTo(const midi_event_t &event, std::ostream *os);
