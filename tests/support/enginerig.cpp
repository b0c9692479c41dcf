/*
 * Test rig for the MIDI pipe engine: it builds event packets and their hex text, fakes the outside
 * world (scripted random values, microtuning tables, parameter-select tables, a recording
 * transport and a logging tap), and wraps either one pipe record (PipeRig) or a whole store with
 * mappings and a pipeline (PipelineRig). Every drive call runs the engine and then takes what the
 * transport recorded, so each result holds only that call's output. PipeRig keeps its pipe in slot
 * 1 and calls it id 1 in every context. PipelineRig re-runs the pipeline reset after building
 * rows.
 */
#include "support/enginerig.h"

#include "pipecore/pipetypetable.h"
#include "pipecore/records_basic.h"

#include <cstdio>
#include <cstring>

namespace enginetest {

// ---- Packets -------------------------------------------------------------------------------

midi_event_t packet(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) { return {{b0, b1, b2, b3}}; }

// The second argument to midi_event_make matches the status's high nibble (9 for 0x90), as in the
// other builders below.
midi_event_t noteOn(uint8_t cable, uint8_t channel, uint8_t note, uint8_t velocity)
{
    // Only the low nibble of the channel is kept: channel 18 gives status 0x92, the same as
    // channel 2.
    return midi_event_make(cable, 9, uint8_t(0x90 | (channel & 0x0F)), note, velocity);
}

midi_event_t noteOff(uint8_t cable, uint8_t channel, uint8_t note, uint8_t velocity)
{
    return midi_event_make(cable, 8, uint8_t(0x80 | (channel & 0x0F)), note, velocity);
}

midi_event_t controlChange(uint8_t cable, uint8_t channel, uint8_t controller, uint8_t value)
{
    return midi_event_make(cable, 11, uint8_t(0xB0 | (channel & 0x0F)), controller, value);
}

midi_event_t polyPressure(uint8_t cable, uint8_t channel, uint8_t note, uint8_t pressure)
{
    return midi_event_make(cable, 10, uint8_t(0xA0 | (channel & 0x0F)), note, pressure);
}

midi_event_t realtime(uint8_t cable, uint8_t status) { return midi_event_make(cable, 15, status, 0, 0); }

std::string describe(midi_event_t event)
{
    // Sixteen bytes hold the eleven characters of "XX XX XX XX" plus the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X", event.bytes[0], event.bytes[1], event.bytes[2],
                  event.bytes[3]);
    return text;
}

std::vector<std::string> describe(const std::vector<midi_event_t> &events)
{
    std::vector<std::string> out;
    for (const auto &e : events)
        out.push_back(describe(e));
    return out;
}

// ---- Fake outside world --------------------------------------------------------------------

void ScriptedRandom::script(std::vector<uint32_t> values)
{
    m_values = std::move(values);
    m_next = 0;
}

uint32_t ScriptedRandom::next()
{
    ++m_calls;
    // An empty script answers 0 on every call, but the call is still counted.
    if (m_values.empty())
        return 0;
    const uint32_t value = m_values[m_next];
    // The script cycles: with {5, 7} the calls return 5, 7, 5, 7 and so on.
    m_next = (m_next + 1) % m_values.size();
    return value;
}

void FakeEnvironment::setMicrotuning(uint8_t slot, const std::vector<float> &cents)
{
    // The table is one count byte followed by the floats' raw bytes; two cents values make 1 + 8 =
    // 9 bytes.
    std::vector<uint8_t> bytes(1 + cents.size() * sizeof(float));
    bytes[0] = uint8_t(cents.size());
    if (!cents.empty())
        std::memcpy(bytes.data() + 1, cents.data(), cents.size() * sizeof(float));
    // Setting a slot again replaces its earlier table.
    m_microtunings[slot] = std::move(bytes);
}

const uint8_t *FakeEnvironment::microtuning(uint8_t slot)
{
    const auto it = m_microtunings.find(slot);
    // The pointer aims into the stored vector, so it stays usable only until that slot is set
    // again.
    return it == m_microtunings.end() ? nullptr : it->second.data();
}

uint32_t *FakeEnvironment::paramSelectTable(port_t port)
{
    // Null when the tables are switched off or the port is 16 or above.
    return m_paramSelectAvailable && port < 16 ? m_paramSelect.words[port] : nullptr;
}

std::vector<midi_event_t> RecordingTransport::take()
{
    std::vector<midi_event_t> out;
    // Swapping leaves the recorder empty, so the next take returns only later events.
    out.swap(events);
    return out;
}

namespace {

std::string spansText(const MidiEventSpans &spans)
{
    std::string text = "[";
    auto add = [&](const midi_event_t *events, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            // Anything beyond the opening bracket means an item was already written, so every item
            // but the first gets a separator, across both spans.
            if (text.size() > 1)
                text += ", ";
            text += describe(events[i]);
        }
    };
    // The spans may come in two pieces; they are printed as one list.
    add(spans.first, spans.firstCount);
    add(spans.second, spans.secondCount);
    return text + "]";
}

} // namespace

void RecordingTap::tapBegin(uint8_t slot) { log.push_back("begin " + std::to_string(slot)); }

void RecordingTap::tapProcessed(pipe_id_t id, midi_event_t input, const MidiEventSpans &spans)
{
    log.push_back("processed " + std::to_string(id) + " " + describe(input) + " " + spansText(spans));
}

void RecordingTap::tapProduced(pipe_id_t id, const MidiEventSpans &spans)
{
    log.push_back("produced " + std::to_string(id) + " " + spansText(spans));
}

void RecordingTap::tapMapped(pipe_id_t id, uint32_t trigger, const MidiEventSpans &spans)
{
    // The trigger word is turned back into a packet so it prints like the other events.
    log.push_back("mapped " + std::to_string(id) + " " + describe(midi_event_t::fromWord(trigger)) + " " +
                  spansText(spans));
}

void RecordingTap::tapProducedWith(pipe_id_t id, uint32_t arg0, uint32_t arg1, const MidiEventSpans &spans)
{
    log.push_back("with " + std::to_string(id) + " " + std::to_string(arg0) + " " + std::to_string(arg1) + " " +
                  spansText(spans));
}

// ---- PipeRig -------------------------------------------------------------------------------

PipeRig::PipeRig(const pipe_t &record)
{
    // The type table must be ready before pipeImplementation can find an engine for the record.
    initPipeTypeTable();
    m_slots[1] = record;
    pipe_id_t heads[PIPE_LIST_COUNT] = {};
    // Sources and timed pipes only run when they head a list: inputs head the list of their port,
    // others the tick list.
    if (record.isSource() || record.isTimed()) {
        const uint8_t list = pipe_get_type(&record) == PIPE_TYPE_INPUT ? io_get_port(&record) : PIPE_TICK_LIST;
        heads[list] = 1;
    }
    // The store is given eight slots, of which only slot 1 holds a pipe.
    m_store.setStorage(m_slots, 8, heads, m_states);
    m_editor = MidiPipesEditor(&m_store);
}

PipeContext PipeRig::context(bool withTransport, bool withState)
{
    PipeContext ctx;
    ctx.pipes = &m_store;
    ctx.environment = &m_env;
    ctx.transport = withTransport ? &m_out : nullptr;
    // Without state the engine gets a null state pointer.
    ctx.state = withState ? &m_states[1] : nullptr;
    ctx.pipe = &m_slots[1];
    ctx.id = 1;
    return ctx;
}

const midilib::IPipe *PipeRig::impl() { return pipeImplementation(&m_slots[1]); }

std::vector<midi_event_t> PipeRig::process(midi_event_t event)
{
    // With no implementation nothing runs, and the take returns whatever was recorded before.
    if (const midilib::IPipe *engine = impl())
        engine->process(context(), event);
    return m_out.take();
}

std::vector<midi_event_t> PipeRig::process(std::initializer_list<midi_event_t> events)
{
    for (const midi_event_t &event : events) {
        if (const midilib::IPipe *engine = impl())
            engine->process(context(), event);
    }
    return m_out.take();
}

std::vector<midi_event_t> PipeRig::setParam(int param, int value)
{
    if (const midilib::IPipe *engine = impl())
        engine->setParam(context(), param, value);
    return m_out.take();
}

std::vector<midi_event_t> PipeRig::tick(uint8_t elapsed)
{
    if (const midilib::IPipe *engine = impl())
        engine->tick(context(), elapsed);
    return m_out.take();
}

int PipeRig::getParam(int param)
{
    const midilib::IPipe *engine = impl();
    // A record with no implementation reads as 0.
    return engine ? engine->getParam(context(), param) : 0;
}

void PipeRig::setParamAsEditor(int param, int value) { m_editor.applyParam(1, param, value); }

// The engine works on a copy of slot 1 through a temporary mapping to pipe 1; only when it reports
// a change is the copy written back through the editor, so the slot is untouched otherwise.
bool PipeRig::applyMapped(uint8_t param, uint8_t value, uint8_t trigger)
{
    const midilib::IPipe *engine = impl();
    if (!engine)
        return false;
    mapping_t m = mapping_free();
    mapping_set_pipe(&m, 1);
    mapping_set_param(&m, param);
    mapping_set_trigger(&m, trigger);
    pipe_t copy = m_slots[1];
    PipeContext ctx = context();
    ctx.pipe = &copy;
    const bool changed = engine->applyMappedValue(ctx, m_editor, 1, mapping_word0(&m), mapping_word1(&m), value);
    if (changed)
        m_editor.setPipe(1, copy);
    return changed;
}

// ---- PipelineRig ---------------------------------------------------------------------------

PipelineRig::PipelineRig(uint16_t slots, uint16_t mappingCapacity, uint32_t queueCapacity)
    : m_slots(slots), m_states(slots), m_records(mappingCapacity, mapping_free()), m_values(mappingCapacity),
      m_queueStorage(queueCapacity)
{
    initPipeTypeTable();
    // No list heads are handed over; resetPipeStore sets the store up with the editor.
    m_store.setStorage(m_slots.data(), slots, nullptr, m_states.data());
    resetPipeStore(&m_store, &m_editor);
    m_mappings.init(&m_store, m_records.data(), mappingCapacity, m_heads, m_values.data());
    m_mappings.setEditor(&m_editor);
    m_mappings.setEnvironment(&m_env);
    reset();
}

PipelineRig::~PipelineRig()
{
    // Mappings are detached before the store, and both before the member vectors holding their
    // storage are destroyed.
    m_mappings.init(nullptr, nullptr, 0, nullptr, nullptr);
    m_store.setStorage(nullptr, 0, nullptr, nullptr);
}

std::vector<pipe_id_t> PipelineRig::addRow(std::initializer_list<pipe_t> records)
{
    std::vector<pipe_id_t> ids;
    pipe_id_t previous = 0;
    for (const pipe_t &record : records) {
        // Each record is added after the one before it; once an add returns 0, the rest get 0
        // without being added. With {a, b, c} where b fails, the ids are {x, 0, 0}.
        const pipe_id_t id = ids.empty() || previous != 0 ? m_editor.addPipe(previous, record) : 0;
        ids.push_back(id);
        previous = id;
    }
    // The pipeline is reset so it runs from the store as just built.
    reset();
    return ids;
}

uint16_t PipelineRig::map(uint8_t key, pipe_id_t pipe, uint8_t param, uint8_t port, uint8_t channel,
                          uint8_t trigger, uint8_t mode, uint8_t low, uint8_t high, bool skip)
{
    mapping_t m = mapping_free();
    mapping_set_port(&m, port);
    mapping_set_channel(&m, channel);
    mapping_set_range(&m, low, high);
    mapping_set_trigger(&m, trigger);
    mapping_set_value_mode(&m, mode);
    mapping_set_skip(&m, skip);
    mapping_set_param(&m, param);
    // Predecessor 0 is passed as the starting point for the search in addMapping.
    uint16_t predecessor = 0;
    return m_mappings.addMapping(&predecessor, pipe, key, m);
}

int PipelineRig::reset()
{
    const int code = MidiPipeline::reset(m_pipeline, &m_store, &m_mappings, &m_env, &m_env.paramSelect());
    // The queue storage and output transport are attached again after every reset, so the pipeline
    // always queues into this rig's buffer and writes to its recorder.
    m_pipeline.setQueueStorage(m_queueStorage.data(), uint32_t(m_queueStorage.size()));
    m_pipeline.setOutputTransport(&m_out);
    return code;
}

std::vector<midi_event_t> PipelineRig::push(midi_event_t event)
{
    m_pipeline.input(event);
    return m_out.take();
}

std::vector<midi_event_t> PipelineRig::push(std::initializer_list<midi_event_t> events)
{
    for (const midi_event_t &event : events)
        m_pipeline.input(event);
    return m_out.take();
}

std::vector<midi_event_t> PipelineRig::tick(uint8_t elapsed)
{
    m_pipeline.tick(elapsed);
    return m_out.take();
}

} // namespace enginetest

// GoogleTest calls PrintTo when showing an event in a failure, so events appear as their hex text.
void PrintTo(const midi_event_t &event, std::ostream *os) { *os << enginetest::describe(event); }
