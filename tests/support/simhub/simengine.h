#pragma once

// The hub's engine: the real MidiPipeline running the active preset of a simulated hub, with
// the runtime state of every slot, the hub's outside world (clock, random source, microtunings,
// parameter selections), taps on the probed pipes that feed the probe stream, and a record of
// what the hub sent out on its physical ports.
//
// The engine works on the preset's own arrays. The hub writes link requests into the preset and
// then calls reload, which re-reads the pipeline heads, rebuilds the routing and verifies the
// store as the hub does; parameter writes and events go through the engine, which keeps the
// preset's heads in step with what the engine's editor changed. One thread.

#include "pipecore/enginestate.h"
#include "pipecore/midimappings.h"
#include "pipecore/midipipeline.h"
#include "pipecore/midipipes.h"
#include "pipecore/midipipeseditor.h"
#include "pipecore/midirandom.h"
#include "simhub/simhubstate.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <deque>
#include <vector>

class SimProbeStream;

class SimEngine : private IMidiEnvironment,
                  private IMidiEventTransport,
                  private IMidiTapListener,
                  private MidiMappings::IObserver
{
public:
    static constexpr uint32_t QUEUE_CAPACITY = 512;
    static constexpr size_t OUTPUT_LIMIT = 4096; // sent events kept until taken; older ones go

    explicit SimEngine(uint32_t randomSeed = 1);
    ~SimEngine() override;
    SimEngine(const SimEngine &) = delete;
    SimEngine &operator=(const SimEngine &) = delete;

    // Runs this preset from now on (it must outlive the binding) with fresh runtime state, and
    // verifies it. The microtunings are read when a pipe asks for them.
    int bind(SimPreset *preset, const std::vector<SimMicrotuning> *microtunings);
    // After writes into the bound preset: the given slots lose their runtime state, the store is
    // re-read and verified. Gives the verify result.
    int reload(const std::bitset<256> &clearStates = {});
    int verifyResult() const { return m_pipeline.verifyResult(); }
    void microtuningsChanged() { m_tuningsStale = true; }

    // Taps slot s onto pipe targets[s] (0: none), reporting into the stream (null: no probing).
    void setProbe(SimProbeStream *stream, const std::array<uint8_t, SIM_PROBE_SLOTS> &targets);

    // The hub's time for the environment's clocks and the probe records, in milliseconds or in
    // hub ticks.
    void setTime(uint64_t ms);
    void setTicks(uint64_t ticks);
    // One event arriving on its cable (port); nothing runs unless the store verified.
    void input(midi_event_t event);
    // Timed pipes, `units` of 0.32 ms.
    void tick(uint8_t units);
    // A parameter write as the hub makes it for SetParam (clamped by the kind; an Input or Output
    // port moves its pipe). Reported to a probe on the pipe.
    void setParam(pipe_id_t id, int param, int value);
    // The parameter's value as the running pipe has it (live state included).
    int liveValue(pipe_id_t id, int param);

    // What left the hub on its physical ports (0-7), oldest first, since the last call.
    std::vector<midi_event_t> takeOutputs();
    // Pipes the engine changed by itself (events, mapped controllers) since the last call.
    std::bitset<256> takeChangedPipes();
    uint16_t dropped() const { return m_pipeline.dropped(); }

private:
    // IMidiEnvironment
    const uint8_t *microtuning(uint8_t slot) override;
    IMidiRandomSource *randomSource() override { return &m_random; }
    uint16_t clock() override { return uint16_t(m_ticks); }
    uint16_t clockMs() override { return uint16_t(m_ms); }
    uint32_t *paramSelectTable(port_t port) override { return m_paramSelect.words[port & 15]; }
    // IMidiEventTransport: the pipeline's output to physical ports
    void send(midi_event_t event) override;
    // IMidiTapListener
    void tapBegin(uint8_t slot) override { m_tapSlot = slot; }
    void tapProcessed(pipe_id_t id, midi_event_t input, const MidiEventSpans &spans) override;
    void tapProduced(pipe_id_t id, const MidiEventSpans &spans) override;
    void tapMapped(pipe_id_t id, uint32_t trigger, const MidiEventSpans &spans) override;
    void tapProducedWith(pipe_id_t id, uint32_t arg0, uint32_t arg1, const MidiEventSpans &spans) override;
    // MidiMappings::IObserver
    void mappedPipeChanged(pipe_id_t id) override { m_changed.set(id); }

    void attach();
    void afterWork();
    uint32_t ticks32() const { return uint32_t(m_ticks); }

    SimPreset *m_preset = nullptr;
    const std::vector<SimMicrotuning> *m_microtunings = nullptr;
    std::vector<PipeState> m_states;
    std::vector<uint8_t> m_mappingValues;
    std::vector<midi_event_t> m_queue;
    MidiPipes m_store;
    MidiPipesEditor m_editor;
    MidiMappings m_mappings;
    MidiPipeline m_pipeline;
    ParamSelectTable m_paramSelect = {};
    SimProbeStream *m_probe = nullptr;
    std::array<uint8_t, SIM_PROBE_SLOTS> m_targets{};
    uint8_t m_tapSlot = 0;
    std::deque<midi_event_t> m_outputs;
    std::bitset<256> m_changed;
    std::vector<std::vector<uint8_t>> m_tuningBytes;
    bool m_tuningsStale = true;
    uint64_t m_ms = 0;
    uint64_t m_ticks = 0;
    Xoshiro128StarStarRNG m_random;
};
