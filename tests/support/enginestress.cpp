/*
 * Runs randomized stress worlds against the engine, with every choice drawn from a Choices source,
 * so the same byte stream rebuilds the same world and steps. A World builds a pipe store in one of
 * three ways: through the editor, from raw records, or through the editor and then changed by
 * hand. It adds a mapping table, an optional fake environment (random source, microtunings,
 * selection table), a queue of random size, an optional counting output and optional reading taps,
 * all joined by MidiPipeline::reset. Each step then feeds inputs, ticks, host step calls, edits,
 * mapping edits, tap changes, dispatches or a fresh start. It checks that the queue is empty after
 * every driving call and that a store made only through the editor verifies. runWorld repeats
 * steps until the step limit, until the choices run out or until the first broken check, and
 * returns that check's text.
 */
#include "support/enginestress.h"

#include "pipecore/enginestate.h"
#include "pipecore/ipipe.h"
#include "pipecore/midimappings.h"
#include "pipecore/midipipeline.h"
#include "pipecore/midipipes.h"
#include "pipecore/midipipeseditor.h"
#include "pipecore/pipetypetable.h"
#include "pipecore/records.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace enginestress {

// ---- Choices -------------------------------------------------------------------------------

uint32_t Choices::below(uint32_t n)
{
    // n of 0 or 1 gives 0 without using a byte. Otherwise one to four bytes are joined, high byte
    // first, just enough to exceed n, and reduced modulo n; for n = 300 two bytes give 0..65535,
    // and 1000 % 300 = 100.
    if (n <= 1)
        return 0;
    uint32_t value = byte();
    if (n > 0x100)
        value = value << 8 | byte();
    if (n > 0x10000)
        value = value << 8 | byte();
    if (n > 0x1000000)
        value = value << 8 | byte();
    return value % n;
}

// Each splitmix64 word gives eight bytes, lowest first; m_left counts how many are still unused,
// so a new word is made only on the ninth call.
uint8_t SeededChoices::byte()
{
    if (m_left == 0) {
        // splitmix64
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        m_word = z ^ (z >> 31);
        m_left = 8;
    }
    --m_left;
    const uint8_t b = uint8_t(m_word);
    m_word >>= 8;
    return b;
}

namespace {

// ---- The world's outside parts -------------------------------------------------------------

class StressEnvironment : public IMidiEnvironment
{
public:
    // Four microtuning slots in the engine's form (count byte, then that many native floats); an
    // empty vector means the slot has no tuning.
    std::array<std::vector<uint8_t>, 4> tunings;
    Xoshiro128StarStarRNG rng;
    bool randomAvailable = true;
    bool selectAvailable = true;
    uint16_t clockUnits = 0;
    uint16_t clockMillis = 0;
    ParamSelectTable select = {};

    // Null for a slot number of 4 or more, or for an empty slot.
    const uint8_t *microtuning(uint8_t slot) override
    {
        return slot < tunings.size() && !tunings[slot].empty() ? tunings[slot].data() : nullptr;
    }
    IMidiRandomSource *randomSource() override { return randomAvailable ? &rng : nullptr; }
    uint16_t clock() override { return clockUnits; }
    uint16_t clockMs() override { return clockMillis; }
    // Null when the table is switched off or the port is 16 or more; otherwise the port's row of
    // selection words.
    uint32_t *paramSelectTable(port_t port) override
    {
        return selectAvailable && port < 16 ? select.words[port] : nullptr;
    }
};

// Counts sends and keeps the last event; step adds the change in count to the stats' outputs.
class CountingOutput : public IMidiEventTransport
{
public:
    void send(midi_event_t event) override
    {
        ++count;
        last = event;
    }

    uint32_t count = 0;
    midi_event_t last = {};
};

// Reads every event of every span, so a span past the queue's array shows up under the sanitizer.
class ReadingTap : public IMidiTapListener
{
public:
    void tapBegin(uint8_t) override { ++begins; }
    void tapProcessed(pipe_id_t, midi_event_t, const MidiEventSpans &spans) override { read(spans); }
    void tapProduced(pipe_id_t, const MidiEventSpans &spans) override { read(spans); }
    void tapMapped(pipe_id_t, uint32_t, const MidiEventSpans &spans) override { read(spans); }
    void tapProducedWith(pipe_id_t, uint32_t, uint32_t, const MidiEventSpans &spans) override { read(spans); }

    uint32_t begins = 0;
    uint32_t checksum = 0;

private:
    // Sums the words of both spans into checksum, so every element the spans claim is read.
    void read(const MidiEventSpans &spans)
    {
        for (uint32_t i = 0; i < spans.firstCount; ++i)
            checksum += spans.first[i].word();
        for (uint32_t i = 0; i < spans.secondCount; ++i)
            checksum += spans.second[i].word();
    }
};

// ---- One world -----------------------------------------------------------------------------

class World
{
public:
    World(Choices &choices, StressStats &stats, std::string *trace);
    ~World();
    World(const World &) = delete;
    World &operator=(const World &) = delete;

    // One step; false when a check broke (failure() tells which).
    bool step();
    const std::string &failure() const { return m_failure; }

private:
    uint32_t below(uint32_t n) { return m_choices.below(n); }
    bool percent(uint32_t p) { return m_choices.percent(p); }
    uint8_t byte() { return m_choices.byte(); }

    // Ids and keys mostly among those that exist, sometimes anything.
    pipe_id_t someId();
    pipe_id_t someUsedId();
    uint8_t someKey();
    port_t somePort();

    pipe_t someRecord();
    // A record of the type (0: any) with random fields and parameter writes.
    pipe_t someKind(uint8_t type = 0);
    void addRow();
    mapping_t someMapping();
    midi_event_t someEvent();

    void buildStore();
    void buildMappings();
    void mutateStore();
    void graftSource();
    void editOnce();
    void editMappingsOnce();
    void reverify();
    void checkEditorStore(int code);
    bool checkQueue(const char *after);
    void fail(const std::string &text);
    void trace(const char *format, ...) __attribute__((format(printf, 2, 3)));
    static std::string hex(const pipe_t &p);

    // Null turns trace() into a no-op.
    Choices &m_choices;
    StressStats &m_stats;
    std::string *m_trace;
    std::vector<pipe_t> m_slots;
    std::vector<PipeState> m_states;
    std::vector<mapping_t> m_records;
    std::vector<uint8_t> m_values;
    // One chain head per mapping key, stored in the World and handed to the table.
    uint16_t m_heads[MAPPING_KEY_COUNT] = {};
    std::vector<midi_event_t> m_queue;
    MidiPipes m_store;
    MidiPipesEditor m_editor;
    MidiMappings m_mappings;
    StressEnvironment m_env;
    CountingOutput m_out;
    // One listener per tap slot; setTap may attach any of them to any id.
    ReadingTap m_taps[MidiPipeline::TAP_COUNT];
    MidiPipeline m_pipeline;
    // The store was made only through the editor since it was emptied, so it must verify.
    bool m_clean = true;
    std::string m_failure;
};

// Builds the whole world from choices: store, mapping table, environment, store contents,
// mappings, queue, then the pipeline over them, and checks the first verify result.
World::World(Choices &choices, StressStats &stats, std::string *trace)
    : m_choices(choices), m_stats(stats), m_trace(trace)
{
    // The pipe type table must be ready before pipe_init, pipeImplementation or the editor are
    // used below.
    initPipeTypeTable();
    ++m_stats.worlds;

    // Mostly small stores, so that random links land on real slots; sometimes every id.
    static const uint16_t kSlotCounts[] = {1, 2, 3, 5, 8, 12, 16, 24, 32, 64, 256, 300};
    // below(12) picks one of the twelve sizes, e.g. 4 gives 8 slots; 300 is larger than the id
    // range, so someId clamps its draws to 256.
    const uint16_t slots = kSlotCounts[below(std::size(kSlotCounts))];
    m_slots.assign(slots, pipe_t{});
    // Without states the store gets a null state array, and m_store.state() and hasStates() must
    // cope with that.
    const bool withStates = percent(90);
    if (withStates) {
        m_states.assign(slots, PipeState{});
        // Random state bytes before any event arrives, so pipes start from damaged runtime state.
        if (percent(10)) {
            for (auto &state : m_states)
                for (auto &b : state.bytes)
                    b = byte();
        }
    }
    m_store.setStorage(m_slots.data(), slots, nullptr, withStates ? m_states.data() : nullptr);
    // Empties the store through the editor, so m_clean, which starts true, holds.
    resetPipeStore(&m_store, &m_editor);

    static const uint16_t kMappingCounts[] = {0, 1, 2, 8, 32, 64, 300};
    const uint16_t mappingCount = kMappingCounts[below(std::size(kMappingCounts))];
    m_records.assign(mappingCount, mapping_free());
    const bool withValues = percent(90);
    // Every value starts at 255; with a capacity of 0 both the records and the values are passed
    // as null.
    m_values.assign(mappingCount, 255);
    m_mappings.init(&m_store, mappingCount ? m_records.data() : nullptr, mappingCount, m_heads,
                    withValues && mappingCount ? m_values.data() : nullptr);
    m_mappings.setEditor(&m_editor);

    // Without an environment the mapping table gets none and the pipeline gets a null environment
    // and a null selection table.
    const bool withEnvironment = percent(85);
    if (withEnvironment) {
        uint8_t seed[16];
        for (auto &b : seed)
            b = byte();
        seed[0] |= 1; // a zero state gives 0 forever
        m_env.rng.setState(seed);
        m_env.randomAvailable = percent(90);
        m_env.selectAvailable = percent(80);
        for (auto &tuning : m_env.tunings) {
            if (percent(40))
                continue;
            // The count is mostly 0..23, sometimes up to 255, and the buffer holds 1 + count * 4
            // bytes; count 3 gives 13 bytes.
            const uint8_t count = uint8_t(below(percent(90) ? 24 : 256));
            tuning.assign(1 + size_t(count) * sizeof(float), 0);
            tuning[0] = count;
            for (uint8_t i = 0; i < count; ++i) {
                // below(480000) - 240000 spans -240000..239999, and dividing by 100 gives
                // -2400.00..2399.99 cents; a draw of 240000 gives 0.0.
                const float cents = float(int(below(480000)) - 240000) / 100.0f;
                std::memcpy(tuning.data() + 1 + size_t(i) * sizeof(float), &cents, sizeof cents);
            }
        }
        m_mappings.setEnvironment(&m_env);
    }

    buildStore();
    buildMappings();

    // A queue of 0 slots is possible; 64 and 256 appear more than once, so they are picked more
    // often.
    static const uint32_t kQueueSizes[] = {0, 2, 3, 8, 64, 64, 256, 256, 256, 1024};
    m_queue.assign(kQueueSizes[below(std::size(kQueueSizes))], midi_event_t{});
    MidiPipeline::reset(m_pipeline, &m_store, &m_mappings, withEnvironment ? &m_env : nullptr,
                        withEnvironment && percent(80) ? &m_env.select : nullptr);
    m_pipeline.setQueueStorage(m_queue.data(), uint32_t(m_queue.size()));
    m_pipeline.setOutputTransport(percent(95) ? &m_out : nullptr);
    // Each tap slot has a 30% chance of being attached to an id drawn by someId, which may be 0,
    // empty or out of range.
    for (uint8_t slot = 0; slot < MidiPipeline::TAP_COUNT; ++slot) {
        if (percent(30))
            m_pipeline.setTap(slot, someId(), &m_taps[slot]);
    }
    // The verify result of reset counts toward the stats before the editor-store check runs on it.
    if (m_pipeline.verifyResult() == MidiPipeline::Ok)
        ++m_stats.verifiedOk;
    else
        ++m_stats.verifyRefused;
    checkEditorStore(m_pipeline.verifyResult());
}

// Applies only while m_clean; stores made from raw records, grafts or hand changes may fail
// verification freely.
void World::checkEditorStore(int code)
{
    // The editor keeps links, lists and routing consistent; the one thing it leaves to the
    // verifier is an Output inserted into the middle of a chain.
    if (m_clean && code != MidiPipeline::Ok && code != MidiPipeline::OutputPipeInvalid)
        fail(std::string("a store made through the editor does not verify: ") + MidiPipeline::verifyResultText(code));
}

World::~World()
{
    m_mappings.init(nullptr, nullptr, 0, nullptr, nullptr);
    m_store.setStorage(nullptr, 0, nullptr, nullptr);
}

// vsnprintf cuts each line at 255 characters; a newline is added after each line.
void World::trace(const char *format, ...)
{
    if (!m_trace)
        return;
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    *m_trace += line;
    *m_trace += '\n';
}

// Twelve bytes as "XX " take 35 characters plus the terminator, which fits the 40-byte buffer.
std::string World::hex(const pipe_t &p)
{
    char text[40];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X", p.bytes[0],
                  p.bytes[1], p.bytes[2], p.bytes[3], p.bytes[4], p.bytes[5], p.bytes[6], p.bytes[7], p.bytes[8],
                  p.bytes[9], p.bytes[10], p.bytes[11]);
    return text;
}

// Keeps only the first failure; later checks in the same step cannot overwrite it.
void World::fail(const std::string &text)
{
    if (m_failure.empty())
        m_failure = text;
}

// 10% of the time any byte; otherwise 0..count (capped at 255), which also yields 0 and count,
// e.g. 0..5 for a 5-slot store.
pipe_id_t World::someId()
{
    if (percent(10))
        return pipe_id_t(byte());
    return pipe_id_t(below(std::min<uint32_t>(m_store.count() + 1, 256)));
}

// Scans slots 1..min(count, 256) - 1 for non-empty types; with none found, or 10% of the time,
// falls back to someId.
pipe_id_t World::someUsedId()
{
    std::vector<pipe_id_t> used;
    const uint32_t last = std::min<uint32_t>(m_store.count(), 256);
    for (uint32_t i = 1; i < last; ++i) {
        if (pipe_get_type(&m_store.pipe(pipe_id_t(i))) != PIPE_TYPE_EMPTY)
            used.push_back(pipe_id_t(i));
    }
    if (used.empty() || percent(10))
        return someId();
    return used[below(uint32_t(used.size()))];
}

uint8_t World::someKey()
{
    // below(8) * 16 + below(3) gives 24 keys such as 0, 1, 2, 16, ... 114; draws 3 and 2 give 50.
    if (percent(90))
        return uint8_t(below(8) * 16 + below(3)); // few keys, so that records share chains
    return byte();
}

// 5% any byte, which may be no valid port; otherwise 60% one of 8..15 and 40% one of 0..7.
port_t World::somePort()
{
    if (percent(5))
        return byte();
    // The virtual buses more often than the others: that is where events loop back.
    return percent(60) ? port_t(8 + below(8)) : port_t(below(8));
}

// Out of 100: below 25 an Input, 25..44 an Output, 45..89 a kind from someKind, 90..99 twelve
// random bytes; 5% also get the bypass flag.
pipe_t World::someRecord()
{
    pipe_t p = {};
    const uint32_t form = below(100);
    if (form < 25) {
        input_init(&p, somePort());
    } else if (form < 45) {
        output_init(&p, somePort());
    } else if (form < 90) {
        p = someKind();
    } else {
        for (auto &b : p.bytes)
            b = byte();
    }
    if (percent(5))
        pipe_set_bypass(&p, 1);
    return p;
}

// Type 0 means pick one: 97% a type from 3 to PIPE_TYPE_COUNT - 1, else any of 0..63, which may be
// an unknown type.
pipe_t World::someKind(uint8_t type)
{
    pipe_t p = {};
    if (type == 0)
        type = uint8_t(percent(97) ? 3 + below(PIPE_TYPE_COUNT - 3) : below(64));
    pipe_init(&p, type);
    // Overwrites bytes 0..9 after pipe_init, so the fields may hold values that init would never
    // set.
    if (percent(40)) {
        for (int i = 0; i < 10; ++i)
            p.bytes[i] = byte();
    }
    // Parameter writes through the kind, as the editor makes them: small values mostly.
    if (const midilib::IPipe *impl = pipeImplementation(&p)) {
        PipeContext ctx;
        ctx.pipe = &p;
        for (uint32_t n = below(6); n > 0; --n) {
            const int param = int(below(20));
            // Parameters 0..19, values mostly 0..127, else -2000..67999 to go past any range.
            impl->setParam(ctx, param, percent(80) ? int(below(128)) : int(below(70000)) - 2000);
        }
    }
    return p;
}

mapping_t World::someMapping()
{
    mapping_t m = mapping_free();
    // 15% a record of random bytes, with no field rules kept.
    if (percent(15)) {
        for (auto &b : m.bytes)
            b = byte();
        return m;
    }
    // The port is always masked or drawn into 0..15; channels are mostly 0 or 1, the same as
    // someEvent, so mappings and events meet.
    mapping_set_port(&m, percent(70) ? somePort() & 0x0F : uint8_t(below(16)));
    mapping_set_channel(&m, uint8_t(below(percent(80) ? 2 : 16)));
    mapping_set_pipe(&m, someUsedId());
    // Range bytes past 127 come from files and hubs.
    const uint8_t low = percent(85) ? uint8_t(below(128)) : byte();
    const uint8_t high = percent(85) ? uint8_t(below(128)) : byte();
    mapping_set_range(&m, low, high);
    mapping_set_trigger(&m, uint8_t(below(4)));
    mapping_set_value_mode(&m, uint8_t(below(4)));
    mapping_set_skip(&m, percent(20));
    mapping_set_param(&m, uint8_t(percent(90) ? below(20) : byte()));
    return m;
}

// Builds one USB-MIDI packet; the cable comes from somePort masked to 4 bits 90% of the time.
midi_event_t World::someEvent()
{
    uint8_t cable = uint8_t(percent(90) ? somePort() & 0x0F : below(16));
    // 70% of the time, if some list 0..15 is headed by an Input, the cable is one of those lists.
    if (percent(70)) {
        // Mostly where a row listens.
        std::vector<uint8_t> listening;
        for (uint8_t list = 0; list < 16; ++list) {
            const pipe_id_t head = m_store.pipelineHead(list);
            if (m_store.isValidId(head) && pipe_get_type(&m_store.pipe(head)) == PIPE_TYPE_INPUT)
                listening.push_back(list);
        }
        if (!listening.empty())
            cable = listening[below(uint32_t(listening.size()))];
    }
    const uint8_t channel = uint8_t(below(percent(80) ? 2 : 16));
    const uint8_t key = percent(50) ? someKey() & 0x7F : uint8_t(below(128));
    const uint8_t value = uint8_t(percent(95) ? below(128) : byte());
    const uint8_t data1 = uint8_t(below(128));
    const uint8_t data2 = uint8_t(below(128));
    // Out of 16: note on 3, note off 2, control change 3, realtime, system common, pitch bend,
    // program/pressure, poly pressure, release packet and SysEx 1 each, random bytes 1.
    switch (below(16)) {
    case 0:
    case 1:
    case 2:
        return midi_event_make(cable, 9, uint8_t(0x90 | channel), key, value);
    case 3:
    case 4:
        return midi_event_make(cable, 8, uint8_t(0x80 | channel), key, value);
    case 5:
    case 6:
    case 7:
        return midi_event_make(cable, 11, uint8_t(0xB0 | channel), key, value);
    case 8: {
        // Single-byte system statuses carried with code index 15; the data bytes are 0.
        static const uint8_t kRealtime[] = {0xF8, 0xFA, 0xFB, 0xFC, 0xFE, 0xFF, 0xF9, 0xFD};
        return midi_event_make(cable, 15, kRealtime[below(std::size(kRealtime))], 0, 0);
    }
    case 9: {
        // System common: song position, song select, tune request, quarter frame.
        static const uint8_t kCin[] = {3, 2, 5, 2};
        static const uint8_t kStatus[] = {0xF2, 0xF3, 0xF6, 0xF1};
        const uint32_t i = below(4);
        return midi_event_make(cable, kCin[i], kStatus[i], data1, data2);
    }
    case 10:
        return midi_event_make(cable, 14, uint8_t(0xE0 | channel), data1, data2);
    case 11:
        // Program change or channel pressure.
        return data1 & 1 ? midi_event_make(cable, 12, uint8_t(0xC0 | channel), value, 0)
                         : midi_event_make(cable, 13, uint8_t(0xD0 | channel), value, 0);
    case 12:
        return midi_event_make(cable, 10, uint8_t(0xA0 | channel), key, value);
    case 13:
        // The engine's own release packet, as a hostile source could send it.
        return midi_event_release_packet(channel, percent(50));
    case 14:
        // Code index 4..7 over the same F0, data1, F7 bytes, so the code index and the bytes often
        // disagree.
        return midi_event_make(cable, uint8_t(4 + (data2 & 3)), 0xF0, data1, 0xF7);
    default: {
        midi_event_t e;
        for (auto &b : e.bytes)
            b = byte();
        return e;
    }
    }
}

// Form 0..29 uses the editor only and keeps m_clean; 30..44 also grafts a source; 45..59 also
// changes the store by hand; 60..99 writes raw records.
void World::buildStore()
{
    const uint32_t form = below(100);
    if (form < 60) {
        // Through the editor: rows of a source, a few kinds and mostly an Output, then edits.
        for (uint32_t rows = below(8); rows > 0; --rows)
            addRow();
        for (uint32_t n = below(12); n > 0; --n)
            editOnce();
        if (form >= 30 && form < 45)
            graftSource();
        else if (form >= 45)
            mutateStore();
    } else {
        // Raw records: a type from the table, links among the slots, heads anywhere.
        trace("raw store");
        m_clean = false;
        const uint16_t count = m_store.count();
        // Slot ids 1..min(count, 256) - 1; each is left empty 20% of the time.
        for (uint16_t id = 1; id < std::min<uint16_t>(count, 256); ++id) {
            if (percent(20))
                continue;
            pipe_t p = someRecord();
            // next and byte 2 are each 0 half the time, otherwise any id 0..count, so links may
            // point at empty slots, at themselves or past the store.
            pipe_set_next(&p, percent(50) ? 0 : pipe_id_t(below(std::min<uint32_t>(count + 1, 256))));
            p.bytes[2] = percent(50) ? 0 : uint8_t(below(std::min<uint32_t>(count + 1, 256)));
            m_store.setPipe(pipe_id_t(id), p);
        }
        // Heads set here may point anywhere; lists left untouched keep the head resetPipeStore
        // gave them.
        for (uint8_t list = 0; list < PIPE_LIST_COUNT; ++list) {
            if (percent(50))
                m_store.setPipelineHead(list, pipe_id_t(below(std::min<uint32_t>(count + 1, 256))), false);
        }
        // A fresh editor over the raw store, so it works from what the store now holds.
        m_editor = MidiPipesEditor(&m_store);
    }
}

// Source: 70% an Input; else 70% of the rest (21% overall) a generator kind; the remaining 9% keep
// the record from someRecord.
void World::addRow()
{
    pipe_t source = someRecord();
    if (percent(70)) {
        input_init(&source, somePort());
    } else if (percent(70)) {
        // A generator kind starting its own row.
        static const uint8_t kGenerators[] = {PIPE_TYPE_CLOCK, PIPE_TYPE_LFO_SOURCE, PIPE_TYPE_CC_TABLE,
                                              PIPE_TYPE_CC, PIPE_TYPE_CC_RPN, PIPE_TYPE_CC_NRPN};
        source = someKind(kGenerators[below(std::size(kGenerators))]);
    }
    // addPipe with 0 starts a new row and returns 0 when refused; then no kinds or Output are
    // added.
    pipe_id_t last = m_editor.addPipe(0, source);
    trace("row: addPipe(0, %s) = %d", hex(source).c_str(), last);
    for (uint32_t n = below(5); n > 0 && last != 0; --n) {
        const pipe_t record = someKind();
        const pipe_id_t id = m_editor.addPipe(last, record);
        trace("row: addPipe(%d, %s) = %d", last, hex(record).c_str(), id);
        // A refused kind leaves last on the previous accepted pipe, so the chain keeps growing
        // from there.
        last = id != 0 ? id : last;
    }
    if (last != 0 && percent(85)) {
        pipe_t output;
        // Out to a physical port mostly, so that something leaves the hub.
        output_init(&output, percent(60) ? port_t(below(8)) : somePort());
        const pipe_id_t id = m_editor.addPipe(last, output);
        trace("row: addPipe(%d, %s) = %d", last, hex(output).c_str(), id);
    }
}

void World::graftSource()
{
    // Moves a row that a generator starts (list 16) into the list of an Input's port, behind its
    // head, as a hub's memory may hold it: the verifier accepts it, and it runs for the port's
    // events, perhaps feeding its own bus again.
    std::vector<pipe_id_t> generators;
    // Collects the source records of the tick list; returning true continues the walk.
    m_store.forEachListMember(PIPE_TICK_LIST, [&](pipe_id_t id, const pipe_t &record) {
        if (record.isSource())
            generators.push_back(id);
        return true;
    });
    std::vector<uint8_t> lists;
    for (uint8_t list = 0; list < 16; ++list) {
        const pipe_id_t head = m_store.pipelineHead(list);
        if (m_store.isValidId(head) && pipe_get_type(&m_store.pipe(head)) == PIPE_TYPE_INPUT)
            lists.push_back(list);
    }
    // With no generator, or no list headed by an Input, the store is left as it is and m_clean
    // stays unchanged.
    if (generators.empty() || lists.empty())
        return;
    const pipe_id_t moved = generators[below(uint32_t(generators.size()))];
    const uint8_t list = lists[below(uint32_t(lists.size()))];
    trace("graft %d into list %d", moved, list);
    m_clean = false;
    // The harmonizer is added through the editor behind the generator before it is lifted out;
    // intervals are +1..+12, -1..-12 and 0, 12 or 24, with 1 to 3 of them used.
    if (percent(50)) {
        // A chord behind it multiplies what loops.
        const int8_t intervals[] = {int8_t(1 + below(12)), int8_t(-1 - int(below(12))), int8_t(below(3) * 12)};
        pipe_t harmonizer;
        harmonizer_init(&harmonizer, intervals, 1 + below(3));
        m_editor.addPipe(moved, harmonizer);
    }

    // Out of list 16 ...
    pipe_t movedRecord = m_store.pipe(moved);
    // Byte 2 of a source record links to the next source of its list; this is what gets re-linked
    // around the moved record.
    const pipe_id_t link = pipe_get_source_byte2(&movedRecord);
    if (m_store.pipelineHead(PIPE_TICK_LIST) == moved) {
        m_store.setPipelineHead(PIPE_TICK_LIST, link, false);
    } else {
        // The predecessor whose byte 2 names the moved id gets the moved record's link instead;
        // returning false ends the walk.
        m_store.forEachListMember(PIPE_TICK_LIST, [&](pipe_id_t id, const pipe_t &record) {
            if (pipe_get_source_byte2(&record) != moved)
                return true;
            pipe_t relinked = record;
            pipe_set_byte2(&relinked, link);
            m_store.setPipe(id, relinked);
            return false;
        });
    }
    // ... and in behind the list's head.
    const pipe_id_t head = m_store.pipelineHead(list);
    pipe_t headRecord = m_store.pipe(head);
    // Splice: the moved record takes the head's old link and the head then points at it; the order
    // matters because the head's link is read before it is overwritten.
    pipe_set_byte2(&movedRecord, pipe_get_source_byte2(&headRecord));
    pipe_set_byte2(&headRecord, moved);
    m_store.setPipe(moved, movedRecord);
    m_store.setPipe(head, headRecord);
    // Often its row ends on the list's own bus.
    if (percent(60)) {
        // At most count steps along next links, so a cycle cannot hold the walk forever; it stops
        // at the first invalid id.
        pipe_id_t last = moved;
        for (uint16_t steps = 0; steps < m_store.count(); ++steps) {
            const pipe_id_t next = pipe_get_next(&m_store.pipe(last));
            if (!m_store.isValidId(next))
                break;
            last = next;
        }
        pipe_t output;
        output_init(&output, list);
        // A closing Output is re-aimed at the list's own port; otherwise a new Output goes into
        // the first free slot, and with no free slot nothing is added.
        if (pipe_get_type(&m_store.pipe(last)) == PIPE_TYPE_OUTPUT) {
            m_store.setPipe(last, output);
        } else if (const pipe_id_t free = m_editor.firstFreeSlot()) {
            m_store.setPipe(free, output);
            pipe_t lastRecord = m_store.pipe(last);
            pipe_set_next(&lastRecord, free);
            m_store.setPipe(last, lastRecord);
        }
    }
    // The store changed outside the editor, so a fresh editor is built over it.
    m_editor = MidiPipesEditor(&m_store);
}

void World::mutateStore()
{
    trace("store changed by hand");
    m_clean = false;
    const uint16_t count = m_store.count();
    // Makes one to four changes, each chosen from below(4): half flip a bit, a quarter set a link
    // byte, a quarter move a list head.
    for (uint32_t n = 1 + below(4); n > 0; --n) {
        switch (below(4)) {
        case 0:
        case 1: {
            // Any slot 0..min(count, 256) - 1; one random bit of one of the twelve bytes is
            // flipped. A null result from slotRecord is skipped.
            pipe_t *slot = m_store.slotRecord(pipe_id_t(below(std::min<uint32_t>(count, 256))));
            if (slot)
                slot->bytes[below(12)] ^= uint8_t(1u << below(8));
            break;
        }
        case 2: {
            pipe_t *slot = m_store.slotRecord(someUsedId());
            // Byte 2 or byte 11 of a used slot is set to an id 0..count.
            if (slot)
                slot->bytes[percent(50) ? 2 : 11] = uint8_t(below(std::min<uint32_t>(count + 1, 256)));
            break;
        }
        default: {
            const uint8_t list = uint8_t(below(PIPE_LIST_COUNT));
            m_store.setPipelineHead(list, someUsedId(), false);
            break;
        }
        }
    }
    // The editor is rebuilt over the changed store, as a loaded document gets a fresh one.
    m_editor = MidiPipesEditor(&m_store);
}

// Out of 12: add a row 3, insert into a chain 3, remove a pipe, remove a source, write a
// parameter, set a port, run queries 1 each, store a whole record 1.
void World::editOnce()
{
    ++m_stats.edits;
    switch (below(12)) {
    case 0:
    case 1:
    case 2:
        addRow();
        break;
    case 3:
    case 4:
    case 5: {
        // Into a chain, behind a used pipe (a source record goes behind a source of its list).
        const pipe_id_t after = percent(90) ? someUsedId() : someId();
        const pipe_t record = someRecord();
        const pipe_id_t id = m_editor.addPipe(after, record);
        trace("addPipe(%d, %s) = %d", after, hex(record).c_str(), id);
        break;
    }
    case 6: {
        const pipe_id_t id = someUsedId();
        // 85% the true predecessor from the editor, else a random id, so removals with a wrong
        // predecessor are tried too.
        const pipe_id_t predecessor = percent(85) ? m_editor.previousPipe(id, 255) : someId();
        const bool removed = m_editor.removePipe(predecessor, id);
        trace("removePipe(%d, %d) = %d", predecessor, id, removed);
        break;
    }
    case 7: {
        const pipe_id_t id = someUsedId();
        m_editor.removeSource(id);
        trace("removeSource(%d)", id);
        break;
    }
    case 8: {
        // Parameter writes as the editor makes them, or as a running host does (with the
        // pipeline as transport and the slot's state).
        const pipe_id_t id = someUsedId();
        const bool live = percent(50);
        const int param = int(below(24));
        const int value = int(below(70000)) - 2000;
        // A live write may queue events outside any step; they are cleared here so the next
        // checkQueue does not report them.
        m_editor.applyParam(id, param, value, live ? &m_pipeline : nullptr, live ? m_store.state(id) : nullptr);
        trace("applyParam(%d, %d, %d%s)", id, param, value, live ? ", live" : "");
        if (live)
            m_pipeline.queue().clear();
        break;
    }
    case 9: {
        const pipe_id_t id = someUsedId();
        const port_t port = port_t(below(percent(95) ? 16 : 256));
        m_editor.setPort(id, port);
        trace("setPort(%d, %d)", id, port);
        break;
    }
    case 10: {
        // Queries must answer for any id.
        bool ports[16];
        // Results are ignored; only the calls with arbitrary ids matter.
        m_editor.allowedInputPorts(ports, someId());
        m_editor.allowedOutputPorts(ports, someId());
        uint8_t row = 0;
        m_editor.freeRowIndex(&row);
        const pipe_id_t id = someId();
        pipeParam(m_store.pipe(id), int(below(24)));
        break;
    }
    default: {
        // A whole record stored over a used one keeping its links, as a pipe's editor stores it.
        const pipe_id_t id = someUsedId();
        if (!m_store.isValidId(id))
            break;
        const pipe_t &current = m_store.pipe(id);
        pipe_t record = current;
        if (percent(50)) {
            // Bytes 0..9 except 1 and 2 are randomized; the loop leaves those two as the link
            // bytes.
            for (int i = 0; i < 10; ++i) {
                if (i != 1 && i != 2)
                    record.bytes[i] = byte();
            }
        }
        // Whether a generator kind starts a row or sits in a chain is the store's structure.
        pipe_set_modifier_flag(&record, pipe_get_modifier_flag(&current));
        // Input and Output records get a new port drawn by somePort, which may be out of range.
        if (pipe_get_type(&current) == PIPE_TYPE_INPUT || pipe_get_type(&current) == PIPE_TYPE_OUTPUT)
            io_set_port(&record, somePort());
        m_editor.setPipe(id, record);
        trace("setPipe(%d, %s)", id, hex(record).c_str());
        break;
    }
    }
}

// From 0 to 23 random table edits.
void World::buildMappings()
{
    const uint32_t n = below(24);
    for (uint32_t i = 0; i < n; ++i)
        editMappingsOnce();
}

void World::editMappingsOnce()
{
    ++m_stats.mappingEdits;
    // Capacity is read before the switch; indices up to capacity + 1 then reach past the table.
    const uint16_t capacity = m_mappings.capacity();
    switch (below(10)) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4: {
        uint16_t predecessor = 0;
        const mapping_t m = someMapping();
        // Adds under a random key with predecessor 0; the pipe comes from the record itself, which
        // may be random bytes.
        m_mappings.addMapping(&predecessor, mapping_get_pipe(&m), someKey(), m);
        break;
    }
    case 5: {
        // Chained under some key, perhaps not the one given.
        const uint8_t key = someKey();
        uint16_t head = 0;
        m_mappings.keyHead(key, &head);
        const uint8_t chain = percent(80) ? key : someKey();
        // Removal names a chain that may differ from the key whose head was read, and 30% of the
        // time an index that may be past the table.
        m_mappings.removeMapping(chain, percent(70) ? head : uint16_t(below(capacity + 2)));
        break;
    }
    case 6: {
        // Records as read from a hub: any bytes, links anywhere.
        const mapping_t m = someMapping();
        // A raw write at any index up to capacity + 1, bypassing the add logic.
        m_mappings.setMappingRaw(uint16_t(below(capacity + 2)), mapping_word0(&m), mapping_word1(&m));
        break;
    }
    case 7: {
        const uint8_t key = someKey();
        m_mappings.setKeyHeadRaw(key, uint16_t(below(capacity + 2)));
        break;
    }
    case 8:
        // Only 20% of this branch clears, about 2% of table edits.
        if (percent(20))
            m_mappings.clear();
        break;
    default: {
        m_mappings.paramInfos(someId());
        m_mappings.usedCount();
        m_mappings.freeCount();
        m_mappings.hasMappingsForPipe(someId());
        break;
    }
    }
}

void World::reverify()
{
    // Re-verifies after a change; the code is counted and, while m_clean holds, checked.
    const int code = m_pipeline.verify();
    trace("verify = %d%s", code, m_clean ? " (editor store)" : "");
    if (code == MidiPipeline::Ok)
        ++m_stats.verifiedOk;
    else
        ++m_stats.verifyRefused;
    checkEditorStore(code);
}

bool World::checkQueue(const char *after)
{
    // Every driving call must leave the queue empty; a leftover is reported once and the queue is
    // cleared so later steps start empty.
    if (m_pipeline.queue().empty())
        return true;
    fail(std::string("events left in the queue after ") + after);
    m_pipeline.queue().clear();
    return false;
}

// Out of 20: input 8, tick 3, host step 1, edit 3, mapping edit 2, graft, hand change or tap
// change 1, state damage and dispatch 1, fresh start 1.
bool World::step()
{
    const uint32_t before = m_out.count;
    const auto started = std::chrono::steady_clock::now();
    switch (below(20)) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7: {
        ++m_stats.inputs;
        // Both clocks move before the event, wrapping at 16 bits as the engine's clocks do.
        m_env.clockMillis = uint16_t(m_env.clockMillis + below(300));
        m_env.clockUnits = uint16_t(m_env.clockUnits + below(1000));
        m_pipeline.input(someEvent());
        if (m_pipeline.dropped() > 0)
            ++m_stats.droppedEvents;
        checkQueue("an input event");
        break;
    }
    case 8:
    case 9:
    case 10: {
        ++m_stats.ticks;
        const uint8_t elapsed = byte();
        m_env.clockUnits = uint16_t(m_env.clockUnits + elapsed);
        // Engine units rise by elapsed and milliseconds mostly by elapsed / 3; elapsed 200 adds 66
        // ms. 10% of the time milliseconds jump up to 2999 instead.
        m_env.clockMillis = uint16_t(m_env.clockMillis + (percent(10) ? below(3000) : elapsed / 3));
        m_pipeline.tick(elapsed);
        checkQueue("a tick");
        break;
    }
    case 11: {
        // A host driving the step functions itself, verified or not.
        ++m_stats.hostSteps;
        const midi_event_t event = someEvent();
        const uint32_t call = below(10);
        // Calls 0..6 run inputs, 7..8 run one chain from a used id, 9 sends outside a step; a
        // pushFront that fails, as with a zero-size queue, skips the run.
        if (call < 7) {
            if (m_pipeline.queue().pushFront(event))
                m_pipeline.runInputs(1);
        } else if (call < 9) {
            if (m_pipeline.queue().pushFront(event))
                m_pipeline.runChain(someUsedId(), 1);
        } else {
            // As if a pipe had just produced the event outside a step.
            const uint32_t args[2] = {event.word(), 0};
            // onEvents runs only when the send left something in the queue, with a kind of 2, 3 or
            // 4 and the event's word as its first argument.
            m_pipeline.send(event);
            if (!m_pipeline.queue().empty()) {
                const uint8_t kind = uint8_t(2 + below(3));
                m_pipeline.onEvents(kind, args, someUsedId(), 1);
            }
        }
        checkQueue("a host step call");
        break;
    }
    case 12:
    case 13:
    case 14:
        editOnce();
        if (percent(70))
            reverify();
        break;
    case 15:
    case 16:
        editMappingsOnce();
        break;
    case 17:
        if (percent(10)) {
            graftSource();
            if (percent(80))
                reverify();
        } else if (percent(30)) {
            mutateStore();
            if (percent(80))
                reverify();
        } else {
            // The slot may be one past the last tap and the id anything; 20% of the time the
            // listener is null.
            const uint8_t slot = uint8_t(below(MidiPipeline::TAP_COUNT + 1));
            const pipe_id_t id = someId();
            m_pipeline.setTap(slot, id, percent(80) ? &m_taps[below(MidiPipeline::TAP_COUNT)] : nullptr);
        }
        break;
    case 18:
        // Only 20% of this branch, and only with states; state() may give null for the drawn id,
        // and then nothing is damaged.
        if (m_store.hasStates() && percent(20)) {
            // Damaged runtime state of one slot.
            PipeState *state = m_store.state(someId());
            if (state) {
                for (uint32_t n = 1 + below(8); n > 0; --n)
                    state->bytes[below(sizeof state->bytes)] = byte();
            }
        }
        // The pipeline serves as both arguments of dispatch; any queued results are then checked.
        m_mappings.dispatch(&m_pipeline, &m_pipeline, someEvent());
        checkQueue("a dispatch");
        break;
    default:
        // Start afresh: the editor empties the store, the table is cleared.
        if (percent(20)) {
            resetPipeStore(&m_store, &m_editor);
            trace("store emptied");
            m_mappings.clear();
            m_clean = true;
            for (uint32_t n = below(12); n > 0; --n)
                editOnce();
            reverify();
        }
        break;
    }
    // Counts what the output received during this step and keeps the slowest step's wall time in
    // microseconds.
    m_stats.outputs += m_out.count - before;
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    m_stats.slowestStepMicros = std::max<uint64_t>(m_stats.slowestStepMicros, uint64_t(took.count()));
    // False once any check has failed, whether in this step or in an earlier one.
    return m_failure.empty();
}

} // namespace

// With no stats given, counts go to a local that is dropped at return. The constructor may already
// record a failure, which is returned before any step runs; an empty string means every step
// passed.
std::string runWorld(Choices &choices, uint32_t maxSteps, StressStats *stats, std::string *trace)
{
    StressStats local;
    StressStats &counts = stats ? *stats : local;
    auto world = std::make_unique<World>(choices, counts, trace);
    if (!world->failure().empty())
        return world->failure();
    for (uint32_t i = 0; i < maxSteps && !choices.exhausted(); ++i) {
        if (!world->step())
            return world->failure();
    }
    return {};
}

} // namespace enginestress
