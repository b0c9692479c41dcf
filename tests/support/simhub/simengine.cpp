/*
 * Runs the pipeline library as a single-threaded engine for the simulated hub. bind and reload
 * point a MidiPipes store, its editor and the mappings at the preset's own arrays and at a state
 * vector with one entry per slot, reset the pipeline onto them, then attach the queue, the output
 * transport and the probe taps. Each event, tick or parameter write passes into the pipeline, and
 * afterWork then copies the list heads back into the preset and gathers dirty pipes into a changed
 * set that takeChangedPipes drains. The engine answers the pipeline's environment calls from its
 * own time fields, random generator, parameter-select table and microtuning cache. It keeps sent
 * events until they are taken and passes tap callbacks to the probe stream under the slot of the
 * latest tapBegin.
 */
#include "simhub/simengine.h"

#include "pipecore/pipetypetable.h"
#include "simhub/simclock.h"
#include "simhub/simprobestream.h"

#include <cstring>

namespace {

// Joins the two spans into one vector, all of first and then all of second, keeping their order;
// either span may be empty.
std::vector<midi_event_t> eventsOf(const MidiEventSpans &spans)
{
    std::vector<midi_event_t> events;
    events.reserve(spans.firstCount + spans.secondCount);
    for (uint32_t i = 0; i < spans.firstCount; ++i)
        events.push_back(spans.first[i]);
    for (uint32_t i = 0; i < spans.secondCount; ++i)
        events.push_back(spans.second[i]);
    return events;
}

} // namespace

SimEngine::SimEngine(uint32_t randomSeed) : m_queue(QUEUE_CAPACITY)
{
    initPipeTypeTable();
    uint8_t seed[16] = {};
    // The seed is mixed with fixed words into four 32-bit words, and the first is forced odd, so
    // seeds 0 and 1 share it (both give 1) and differ only in the third word.
    const uint32_t words[4] = {randomSeed | 1, 0x9E3779B9u, randomSeed ^ 0x85EBCA6Bu, 0xC2B2AE35u};
    for (int w = 0; w < 4; ++w) {
        // Each word is laid out low byte first: word value 1 becomes bytes 01 00 00 00.
        for (int b = 0; b < 4; ++b)
            seed[w * 4 + b] = uint8_t(words[w] >> (8 * b));
    }
    m_random.setState(seed);
}

SimEngine::~SimEngine()
{
    // Detaches the mappings and the store from the preset arrays and the engine's vectors, so that
    // neither holds pointers into them while members are destroyed.
    m_mappings.init(nullptr, nullptr, 0, nullptr, nullptr);
    m_store.setStorage(nullptr, 0, nullptr, nullptr);
}

int SimEngine::bind(SimPreset *preset, const std::vector<SimMicrotuning> *microtunings)
{
    m_preset = preset;
    m_microtunings = microtunings;
    m_tuningsStale = true;
    // One runtime state per slot of the bound preset (a hub of few slots keeps few).
    m_states.assign(preset ? std::min(preset->pipes.size(), SIM_MAX_PIPES) : 0, PipeState{});
    // Rebinding also forgets parameter selections, pending changed-pipe bits and dirty flags left
    // over from the previous preset.
    m_paramSelect = {};
    m_changed.reset();
    m_store.clearDirty();
    return reload();
}

int SimEngine::reload(const std::bitset<256> &clearStates)
{
    if (!m_preset) {
        m_pipeline = MidiPipeline();
        return m_pipeline.verifyResult();
    }
    // Bit id of clearStates resets slot id's runtime state; slots past m_states are ignored.
    for (size_t id = 0; id < m_states.size(); ++id) {
        if (clearStates.test(id))
            m_states[id] = PipeState{};
    }
    // m_states is sized only in bind, so pipes added to the preset afterwards stay outside the
    // store until the next bind.
    const uint16_t pipeCount = uint16_t(std::min(m_preset->pipes.size(), m_states.size()));
    m_store.setStorage(m_preset->pipes.data(), pipeCount, m_preset->heads.data(), m_states.data());
    makePipesEditor(&m_editor, &m_store);
    // Every mapping value starts again at 255 on each reload.
    m_mappingValues.assign(m_preset->mappings.size(), 255);
    // Empty vectors are passed as null pointers with a count of 0, not as the data pointer of an
    // empty vector.
    m_mappings.init(&m_store, m_preset->mappings.empty() ? nullptr : m_preset->mappings.data(),
                    uint16_t(m_preset->mappings.size()), m_preset->keyHeads.data(),
                    m_mappingValues.empty() ? nullptr : m_mappingValues.data());
    m_mappings.setEditor(&m_editor);
    m_mappings.setEnvironment(this);
    m_mappings.setObserver(this);
    MidiPipeline::reset(m_pipeline, &m_store, &m_mappings, this, &m_paramSelect);
    // Comes after reset, so queue storage, the output transport and the taps are set on the
    // pipeline as reset left it.
    attach();
    return m_pipeline.verifyResult();
}

void SimEngine::attach()
{
    m_pipeline.setQueueStorage(m_queue.data(), uint32_t(m_queue.size()));
    m_pipeline.setOutputTransport(this);
    // Without a probe, every slot is tapped onto pipe 0 with no listener.
    for (uint8_t slot = 0; slot < SIM_PROBE_SLOTS; ++slot)
        m_pipeline.setTap(slot, m_probe ? m_targets[slot] : 0, m_probe ? this : nullptr);
}

void SimEngine::setProbe(SimProbeStream *stream, const std::array<uint8_t, SIM_PROBE_SLOTS> &targets)
{
    m_probe = stream;
    m_targets = targets;
    attach();
}

void SimEngine::setTime(uint64_t ms)
{
    m_ms = ms;
    // 1000 ms gives 3125 ticks; 1 ms gives 3 ticks, since the division truncates.
    m_ticks = simTicksAt(ms);
}

void SimEngine::setTicks(uint64_t ticks)
{
    m_ticks = ticks;
    // The reverse division also truncates: 3 ticks give 0 ms, so setTicks followed by setTime does
    // not round-trip.
    m_ms = ticks * 1000 / 3125;
}

void SimEngine::afterWork()
{
    if (!m_preset)
        return;
    // The engine's editor moves Input pipes between lists when their port changes.
    for (uint8_t list = 0; list < PIPE_LIST_COUNT; ++list)
        m_preset->heads[list] = m_store.pipelineHead(list);
    // Dirty flags are moved into m_changed and then cleared, so each pipe is reported once per
    // change until takeChangedPipes drains the set.
    for (size_t id = 0; id < m_store.count(); ++id) {
        if (m_store.isDirty(pipe_id_t(id)))
            m_changed.set(id);
    }
    m_store.clearDirty();
}

void SimEngine::input(midi_event_t event)
{
    m_pipeline.input(event);
    afterWork();
}

void SimEngine::tick(uint8_t units)
{
    m_pipeline.tick(units);
    afterWork();
}

void SimEngine::setParam(pipe_id_t id, int param, int value)
{
    if (!m_store.isValidId(id))
        return;
    m_editor.applyParam(id, param, value, nullptr, m_store.state(id));
    afterWork();
    if (!m_probe)
        return;
    // A pipe watched by several slots is reported once for each slot; a negative value is sent as
    // its unsigned 32-bit wrap.
    for (uint8_t slot = 0; slot < SIM_PROBE_SLOTS; ++slot) {
        if (m_targets[slot] == id)
            m_probe->paramChange(slot, ticks32(), uint8_t(param), uint32_t(value));
    }
}

int SimEngine::liveValue(pipe_id_t id, int param)
{
    // An invalid id gives 0, which cannot be told apart from a real parameter value of 0.
    if (!m_store.isValidId(id))
        return 0;
    // Builds the same kind of context a pipe sees while running, so the value includes live state
    // and mappings.
    PipeContext ctx;
    ctx.pipes = &m_store;
    ctx.environment = this;
    ctx.mappings = &m_mappings;
    ctx.state = m_store.state(id);
    ctx.id = id;
    return pipeParam(m_store.pipe(id), param, ctx);
}

std::vector<midi_event_t> SimEngine::takeOutputs()
{
    std::vector<midi_event_t> events(m_outputs.begin(), m_outputs.end());
    m_outputs.clear();
    return events;
}

std::bitset<256> SimEngine::takeChangedPipes()
{
    const std::bitset<256> changed = m_changed;
    m_changed.reset();
    return changed;
}

const uint8_t *SimEngine::microtuning(uint8_t slot)
{
    if (!m_microtunings)
        return nullptr;
    // The cache is rebuilt only after bind or microtuningsChanged has marked it stale.
    if (m_tuningsStale) {
        // One count byte, then the values as native floats (the value is wire / 32768).
        m_tuningBytes.assign(m_microtunings->size(), {});
        for (size_t i = 0; i < m_microtunings->size(); ++i) {
            const std::vector<uint64_t> &values = (*m_microtunings)[i].values;
            // A tuning with no values keeps an empty byte vector, so its slot gives null.
            if (values.empty())
                continue;
            std::vector<uint8_t> &bytes = m_tuningBytes[i];
            bytes.assign(1 + values.size() * sizeof(float), 0);
            bytes[0] = uint8_t(values.size());
            for (size_t v = 0; v < values.size(); ++v) {
                // A wire value of 16384 becomes 0.5f and is stored in native byte order right
                // after the count byte.
                const float value = float(double(values[v]) / 32768.0);
                std::memcpy(bytes.data() + 1 + v * sizeof(float), &value, sizeof value);
            }
        }
        m_tuningsStale = false;
    }
    if (slot >= m_tuningBytes.size() || m_tuningBytes[slot].empty())
        return nullptr;
    return m_tuningBytes[slot].data();
}

void SimEngine::send(midi_event_t event)
{
    // Once 4096 events are waiting, each new one pushes out the oldest.
    if (m_outputs.size() >= OUTPUT_LIMIT)
        m_outputs.pop_front();
    m_outputs.push_back(event);
}

void SimEngine::tapProcessed(pipe_id_t, midi_event_t input, const MidiEventSpans &spans)
{
    // All tap reports use m_tapSlot, the slot named by the most recent tapBegin.
    if (m_probe)
        m_probe->event(m_tapSlot, ProbeEncoder::RECORD_EVENT, ticks32(), input, eventsOf(spans));
}

void SimEngine::tapProduced(pipe_id_t, const MidiEventSpans &spans)
{
    if (m_probe)
        m_probe->timed(m_tapSlot, ticks32(), eventsOf(spans));
}

void SimEngine::tapMapped(pipe_id_t, uint32_t trigger, const MidiEventSpans &spans)
{
    if (m_probe)
        m_probe->event(m_tapSlot, ProbeEncoder::RECORD_MAPPING, ticks32(), midi_event_t::fromWord(trigger),
                       eventsOf(spans));
}

// The two extra arguments are not used; the report is the same timed record that tapProduced
// makes.
void SimEngine::tapProducedWith(pipe_id_t, uint32_t, uint32_t, const MidiEventSpans &spans)
{
    if (m_probe)
        m_probe->timed(m_tapSlot, ticks32(), eventsOf(spans));
}
