/*
 * Tests a mapping table that chains records per MIDI key: a heads array holds the first record
 * index of each of 128 keys, each record links to the next by index, and index 0 ends a chain, so
 * record 0 is never handed out. The Tables fixture binds caller-owned record, value and head
 * arrays to a 16-slot pipe store and an editor before each test. Change notices are logged as text
 * so their exact order can be compared. Dispatch is observed by temporarily replacing the
 * Transpose entry of the engine type table with a recording object.
 */
#include "pipecore/midimappings.h"

#include "pipecore/heappipes.h"
#include "pipecore/midipipes.h"
#include "pipecore/midipipeseditor.h"
#include "pipecore/pipetypetable.h"
#include "pipecore/records_basic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_midimappings_test {

namespace {

// Fills the engine table once; a test may have put its own engine object in place already.
void ensureTypeTable()
{
    // A non-null entry for the empty type counts as an already filled table, so a TypeOverride
    // installed before a Tables is constructed is not overwritten.
    if (!pipeTypeTable[PIPE_TYPE_EMPTY])
        initPipeTypeTable();
}

// Turns each notice into one log line so tests can compare whole sequences such as begin, head,
// map, end, and keeps the last mapping change decoded.
class LoggingParamListener : public MidiMappings::IParamListener
{
public:
    void keyHeadChanged(uint8_t key, uint16_t oldHead, uint16_t newHead) override
    {
        // For example, key 7 receiving its first record 1 logs "head 7 0 1".
        log.push_back("head " + std::to_string(key) + " " + std::to_string(oldHead) + " " + std::to_string(newHead));
    }
    void mappingChanged(uint16_t index, uint32_t old0, uint32_t old1, uint32_t new0, uint32_t new1) override
    {
        log.push_back("map " + std::to_string(index));
        // Rebuilds whole records from their two words; RecordLayout checks that this round trip
        // gives back the same record.
        lastOld = mapping_from_words(old0, old1);
        lastNew = mapping_from_words(new0, new1);
    }
    void cleared() override { log.push_back("cleared"); }
    void beginChanges() override { log.push_back("begin"); }
    void endChanges() override { log.push_back("end"); }

    std::vector<std::string> log;
    mapping_t lastOld = {};
    mapping_t lastNew = {};
};

// Records what the engine is asked to apply; optionally produces one event per application.
class RecordingPipe : public midilib::BasePipe
{
public:
    // Defers to the base class first; when that call returns true nothing is recorded and true is
    // passed on, otherwise the value and record index are logged.
    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t value) const override
    {
        if (BasePipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, value))
            return true;
        values.push_back(value);
        records.push_back(recordIndex);
        // Sends one control change carrying the applied value, and only when the context has a
        // transport; EventsProducedByAMappedValueAreHandedOn relies on both conditions.
        if (produce && ctx.transport)
            ctx.transport->send(midi_event_make(0, 11, 0xB0, 1, value));
        return false;
    }

    // Mutable because the override is const and the type table holds the object through a const
    // pointer.
    mutable std::vector<int> values;
    mutable std::vector<int> records;
    bool produce = false;
};

// Puts a test engine object in place of a type's entry for one test.
class TypeOverride
{
public:
    // Saves the current entry before installing the test object, and the destructor restores it,
    // so later tests see the normal engine again even after a failed assertion.
    TypeOverride(uint8_t type, const midilib::IPipe *impl) : m_type(type)
    {
        ensureTypeTable();
        m_saved = pipeTypeTable[type];
        pipeTypeTable[type] = impl;
    }
    ~TypeOverride() { pipeTypeTable[m_type] = m_saved; }

private:
    uint8_t m_type;
    const midilib::IPipe *m_saved;
};

class CollectingTransport : public IMidiEventTransport
{
public:
    void send(midi_event_t event) override { events.push_back(event); }
    std::vector<midi_event_t> events;
};

class RecordingProcessor : public IMidiProcessor
{
public:
    // Keeps only the first argument, or 0 when no argument array is given, together with the kind,
    // pipe id and count.
    void onEvents(uint8_t kind, const uint32_t *args, pipe_id_t id, uint16_t count) override
    {
        calls.push_back({kind, args ? args[0] : 0, id, count});
    }
    struct Call { uint8_t kind; uint32_t arg; pipe_id_t id; uint16_t count; };
    std::vector<Call> calls;
};

// A 16-slot store with a Transpose in slot 3 and a mapping table with a values array.
struct Tables
{
    // The store always has 16 slots whatever the mapping capacity; records start as free records,
    // values start at 0, and all heads start at 0, which marks every key empty. A capacity of 0
    // passes a null record array, and withValues false passes a null values array.
    explicit Tables(uint16_t capacity = 16, bool withValues = true)
        : slots(16), records(capacity, mapping_free()), values(capacity), pipes(slots.data(), 16, nullptr, nullptr)
    {
        ensureTypeTable();
        pipe_init(&slots[3], PIPE_TYPE_TRANSPOSE);
        editor = MidiPipesEditor(&pipes);
        // Member order matters: pipes is built from slots.data(), so slots must be declared first,
        // and the editor is assigned before mappings receives its address.
        mappings.init(&pipes, capacity ? records.data() : nullptr, capacity, heads, withValues ? values.data() : nullptr);
        mappings.setEditor(&editor);
    }

    std::vector<pipe_t> slots;
    std::vector<mapping_t> records;
    std::vector<uint8_t> values;
    uint16_t heads[MAPPING_KEY_COUNT] = {};
    MidiPipes pipes;
    MidiPipesEditor editor;
    MidiMappings mappings;
};

// Starts from a free record so pipe, link and busy keep their free values; the defaults map the
// full 0..127 range with skip off.
mapping_t makeMapping(uint8_t port, uint8_t channel, uint8_t trigger, uint8_t mode, uint8_t param, uint8_t lo = 0,
                      uint8_t hi = 127, bool skip = false)
{
    mapping_t m = mapping_free();
    mapping_set_port(&m, port);
    mapping_set_channel(&m, channel);
    mapping_set_trigger(&m, trigger);
    mapping_set_value_mode(&m, mode);
    mapping_set_param(&m, param);
    mapping_set_range(&m, lo, hi);
    mapping_set_skip(&m, skip);
    return m;
}

// Pins the byte layout: port 5 and channel 9 pack into byte 0 as 0x59, the pipe id fills byte 1,
// the param fills byte 5, and setting the link leaves the busy bit alone.
TEST(MidiMappings, RecordLayout)
{
    const mapping_t free = mapping_free();
    // A free record differs from an all-zero record in byte 3, which is why clear() is compared
    // against mapping_t{} further down and not against mapping_free().
    const mapping_t expected = {{0, 0, 0, 0x7F, 0, 0, 0, 0}};
    EXPECT_EQ(free, expected);

    mapping_t m = makeMapping(5, 9, MAPPING_TRIGGER_NOTE_ON_OFF, MAPPING_MODE_SLICE, 17, 3, 99, true);
    mapping_set_pipe(&m, 42);
    mapping_set_busy(&m, 1);
    mapping_set_link(&m, 0x1234);
    EXPECT_EQ(m.bytes[0], 0x59);
    EXPECT_EQ(m.bytes[1], 42);
    EXPECT_EQ(m.bytes[4], 0x80 | (3 << 5) | 2);
    EXPECT_EQ(m.bytes[5], 17);
    EXPECT_EQ(mapping_get_link(&m), 0x1234);
    EXPECT_TRUE(mapping_get_busy(&m));
    mapping_set_link(&m, 3);
    EXPECT_TRUE(mapping_get_busy(&m)) << "relinking keeps the busy bit";
    EXPECT_EQ(mapping_from_words(mapping_word0(&m), mapping_word1(&m)), m);
}

// The first record for key 7 gets index 1 and becomes the head, with predecessor 0. The second is
// appended behind it: record 1 is rewritten to link to 2, which gives "map 1" before "map 2", and
// the new record's last value starts at 255.
TEST(MidiMappings, AddingNotifiesInOneScope)
{
    Tables t;
    LoggingParamListener listener;
    t.mappings.setParamListener(&listener);

    uint16_t predecessor = 99;
    const mapping_t first = makeMapping(4, 0, MAPPING_TRIGGER_CC, MAPPING_MODE_SCALE, 1);
    EXPECT_EQ(t.mappings.addMapping(&predecessor, 3, 7, first), 1);
    EXPECT_EQ(predecessor, 0);
    EXPECT_EQ(listener.log, (std::vector<std::string>{"begin", "head 7 0 1", "map 1", "end"}));
    EXPECT_EQ(listener.lastOld, mapping_free());
    EXPECT_EQ(mapping_get_pipe(&listener.lastNew), 3);

    listener.log.clear();
    const mapping_t second = makeMapping(4, 1, MAPPING_TRIGGER_CC, MAPPING_MODE_SCALE, 1);
    EXPECT_EQ(t.mappings.addMapping(&predecessor, 3, 7, second), 2);
    EXPECT_EQ(predecessor, 1);
    EXPECT_EQ(listener.log, (std::vector<std::string>{"begin", "map 1", "map 2", "end"}));
    EXPECT_EQ(mapping_get_link(&t.records[1]), 2);
    EXPECT_EQ(t.values[2], 255);

    uint16_t head = 0;
    ASSERT_TRUE(t.mappings.keyHead(7, &head));
    EXPECT_EQ(head, 1);
    EXPECT_EQ(t.mappings.usedCount(), 2);
    // Of 16 records, index 0 is reserved and 2 are used, so 13 remain free and at most 15 can ever
    // be used.
    EXPECT_EQ(t.mappings.freeCount(), 16 - 2 - 1);
    EXPECT_EQ(t.mappings.maxMappings(), 15);
    EXPECT_TRUE(t.mappings.hasMappingsForPipe(3));
    EXPECT_FALSE(t.mappings.hasMappingsForPipe(4));
    EXPECT_FALSE(t.mappings.isEmpty());
}

// A record equal to one already chained under the same key, ignoring the link, returns the
// existing index and sends no notice. A different range, or the same record under another key,
// counts as a new mapping.
TEST(MidiMappings, DuplicateReturnsTheExistingIndexWithoutNotice)
{
    Tables t;
    LoggingParamListener listener;
    const mapping_t m = makeMapping(4, 0, MAPPING_TRIGGER_CC, MAPPING_MODE_SCALE, 1, 0, 127);
    ASSERT_EQ(t.mappings.addMapping(nullptr, 3, 20, m), 1);
    ASSERT_EQ(t.mappings.addMapping(nullptr, 3, 20, makeMapping(4, 2, 0, 0, 1)), 2);
    t.mappings.setParamListener(&listener);

    mapping_t again = m;
    mapping_set_link(&again, 9); // the link is not part of the comparison
    uint16_t predecessor = 0;
    EXPECT_EQ(t.mappings.addMapping(&predecessor, 3, 20, again), 1);
    EXPECT_TRUE(listener.log.empty());
    EXPECT_EQ(t.mappings.usedCount(), 2);

    const mapping_t otherRange = makeMapping(4, 0, MAPPING_TRIGGER_CC, MAPPING_MODE_SCALE, 1, 0, 64);
    EXPECT_EQ(t.mappings.addMapping(nullptr, 3, 20, otherRange), 3);
    EXPECT_EQ(t.mappings.addMapping(nullptr, 3, 21, m), 4) << "the same record under another key is new";
}

// Pipe 0, key 128, a table whose only record is the reserved one, and an empty table all return 0,
// reset the predecessor to 0 and leave everything unchanged and silent.
TEST(MidiMappings, RefusalsChangeNothing)
{
    struct Case { const char *name; uint16_t capacity; pipe_id_t pipe; uint8_t key; };
    const Case cases[] = {
        {"pipe 0", 16, 0, 5},
        {"key 128", 16, 3, 128},
        {"capacity 1", 1, 3, 5},
        {"capacity 0", 0, 3, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Tables t(c.capacity);
        LoggingParamListener listener;
        t.mappings.setParamListener(&listener);
        uint16_t predecessor = 77;
        EXPECT_EQ(t.mappings.addMapping(&predecessor, c.pipe, c.key, makeMapping(0, 0, 0, 0, 1)), 0);
        EXPECT_EQ(predecessor, 0);
        EXPECT_TRUE(listener.log.empty());
        EXPECT_TRUE(t.mappings.isEmpty());
    }

    // With capacity 3, records 1 and 2 fill the table, so the third add returns 0 and freeCount is
    // 0.
    Tables full(3);
    EXPECT_EQ(full.mappings.addMapping(nullptr, 3, 1, makeMapping(0, 0, 0, 0, 1)), 1);
    EXPECT_EQ(full.mappings.addMapping(nullptr, 3, 1, makeMapping(0, 1, 0, 0, 1)), 2);
    EXPECT_EQ(full.mappings.addMapping(nullptr, 3, 1, makeMapping(0, 2, 0, 0, 1)), 0);
    EXPECT_EQ(full.mappings.freeCount(), 0);
}

TEST(MidiMappings, RemovingUnlinksAndFrees)
{
    Tables t;
    for (uint8_t ch = 0; ch < 3; ++ch)
        ASSERT_EQ(t.mappings.addMapping(nullptr, 3, 5, makeMapping(0, ch, 0, 0, 1)), ch + 1);
    LoggingParamListener listener;
    t.mappings.setParamListener(&listener);

    // Removing the head moves the key's head to the next record ("head 5 1 2") and resets the
    // removed slot to a free record.
    t.mappings.removeMapping(5, 1);
    EXPECT_EQ(listener.log, (std::vector<std::string>{"begin", "head 5 1 2", "map 1", "end"}));
    EXPECT_EQ(t.records[1], mapping_free());
    uint16_t head = 0;
    t.mappings.keyHead(5, &head);
    EXPECT_EQ(head, 2);

    listener.log.clear();
    // Removing the tail rewrites its predecessor, record 2, to end the chain, so both records are
    // reported.
    t.mappings.removeMapping(5, 3);
    EXPECT_EQ(listener.log, (std::vector<std::string>{"begin", "map 2", "map 3", "end"}));
    EXPECT_EQ(mapping_get_link(&t.records[2]), 0);
    EXPECT_EQ(t.mappings.usedCount(), 1);

    // Not chained under that key (or out of range): refused, the other chain stays whole.
    listener.log.clear();
    t.mappings.removeMapping(6, 2);
    t.mappings.removeMapping(5, 0);
    t.mappings.removeMapping(5, 16);
    t.mappings.removeMapping(200, 2);
    EXPECT_TRUE(listener.log.empty());
    t.mappings.keyHead(5, &head);
    EXPECT_EQ(head, 2);
    // Record 2 is now the head of key 5, so it has no predecessor and 0 is returned.
    EXPECT_EQ(t.mappings.previousInKey(5, 2), 0);
}

// Only records that target the asked pipe are listed. Key 9 comes before key 1, and within key 1
// record 3 comes before record 1; record 2 targets pipe 4 and is left out.
TEST(MidiMappings, ParamInfosRunFromTheHighestKeyDown)
{
    Tables t;
    pipe_init(&t.slots[4], PIPE_TYPE_TRANSPOSE);
    ASSERT_EQ(t.mappings.addMapping(nullptr, 3, 1, makeMapping(0, 0, 0, 0, 1)), 1);
    ASSERT_EQ(t.mappings.addMapping(nullptr, 4, 1, makeMapping(0, 1, 0, 0, 1)), 2);
    ASSERT_EQ(t.mappings.addMapping(nullptr, 3, 1, makeMapping(0, 2, 0, 0, 1)), 3);
    ASSERT_EQ(t.mappings.addMapping(nullptr, 3, 9, makeMapping(0, 3, 0, 0, 1)), 4);

    const auto infos = t.mappings.paramInfos(3);
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[0].index, 4);
    EXPECT_EQ(infos[0].key, 9);
    EXPECT_EQ(infos[1].index, 3);
    EXPECT_EQ(infos[1].key, 1);
    EXPECT_EQ(infos[2].index, 1);
    EXPECT_EQ(infos[2].mapping, t.records[1]);
    EXPECT_TRUE(t.mappings.paramInfos(7).empty());
}

// The raw setters used for loading send no notices but still check bounds: the record index must
// be below the capacity of 8, the key below 128, and a head must name an index below the capacity.
TEST(MidiMappings, RawLoadingAndLookups)
{
    Tables t(8);
    LoggingParamListener listener;
    t.mappings.setParamListener(&listener);
    const mapping_t m = makeMapping(1, 2, 0, 0, 1);
    EXPECT_TRUE(t.mappings.setMappingRaw(7, mapping_word0(&m), mapping_word1(&m)));
    EXPECT_FALSE(t.mappings.setMappingRaw(8, 0, 0));
    EXPECT_TRUE(t.mappings.setKeyHeadRaw(127, 7));
    EXPECT_FALSE(t.mappings.setKeyHeadRaw(128, 1));
    EXPECT_FALSE(t.mappings.setKeyHeadRaw(0, 8));
    EXPECT_TRUE(listener.log.empty());

    mapping_t out = {};
    EXPECT_TRUE(t.mappings.mapping(7, &out));
    EXPECT_EQ(out, m);
    EXPECT_FALSE(t.mappings.mapping(8, &out));
    uint16_t head = 0;
    EXPECT_TRUE(t.mappings.keyHead(127, &head));
    EXPECT_EQ(head, 7);
    EXPECT_FALSE(t.mappings.keyHead(128, &head));

    // A table that was never bound reports every key as empty with head 0, no used or free
    // records, and an unknown last value of 255.
    MidiMappings unbound;
    EXPECT_TRUE(unbound.isEmpty());
    EXPECT_TRUE(unbound.keyHead(3, &head));
    EXPECT_EQ(head, 0);
    EXPECT_EQ(unbound.usedCount(), 0);
    EXPECT_EQ(unbound.freeCount(), 0);
    EXPECT_FALSE(unbound.isMapped(0));
    EXPECT_EQ(unbound.lastValue(0), 255);
}

// copyFrom is silent and copies records, values and heads. A source without values leaves the
// copied values at 255, and a smaller target takes only the records it has room for.
TEST(MidiMappings, ClearAndCopy)
{
    Tables t;
    ASSERT_EQ(t.mappings.addMapping(nullptr, 3, 10, makeMapping(0, 0, 0, 0, 1)), 1);
    t.values[1] = 12;
    EXPECT_TRUE(t.mappings.isMapped(1));

    Tables copy;
    LoggingParamListener copyListener;
    copy.mappings.setParamListener(&copyListener);
    copy.mappings.copyFrom(t.mappings);
    EXPECT_TRUE(copyListener.log.empty());
    EXPECT_EQ(copy.records[1], t.records[1]);
    EXPECT_EQ(copy.values[1], 12);
    EXPECT_EQ(copy.heads[10], 1);

    Tables noValues(16, false);
    noValues.mappings.addMapping(nullptr, 3, 1, makeMapping(0, 0, 0, 0, 1));
    copy.mappings.copyFrom(noValues.mappings);
    EXPECT_EQ(copy.values[1], 255) << "a source without values leaves them unknown";

    // A larger source is copied only as far as this table reaches.
    Tables small(4);
    small.mappings.copyFrom(t.mappings);
    EXPECT_EQ(small.records[1], t.records[1]);

    LoggingParamListener listener;
    t.mappings.setParamListener(&listener);
    // clear() sends a single "cleared" notice inside a begin/end pair, zeroes the records and
    // resets every last value to 255.
    t.mappings.clear();
    EXPECT_EQ(listener.log, (std::vector<std::string>{"begin", "cleared", "end"}));
    EXPECT_TRUE(t.mappings.isEmpty());
    EXPECT_EQ(t.records[1], mapping_t{});
    EXPECT_EQ(t.values[1], 255);
    EXPECT_EQ(t.mappings.usedCount(), 0);
}

// One record per trigger kind on key 60 lets each event show exactly which trigger kinds it fires.
// dispatch returns false throughout because no record has its skip flag set.
TEST(MidiMappings, DispatchMatchesTriggerKinds)
{
    RecordingPipe recorder;
    TypeOverride override(PIPE_TYPE_TRANSPOSE, &recorder);
    Tables t;
    // Records 1-4 on key 60, port 2, channel 5, triggers CC, Note On, Note On & Off, never.
    for (uint8_t trigger = 0; trigger < 4; ++trigger)
        ASSERT_EQ(t.mappings.addMapping(nullptr, 3, 60, makeMapping(2, 5, trigger, MAPPING_MODE_SCALE, 1)), trigger + 1);

    struct Case { const char *name; midi_event_t event; std::vector<int> records; };
    const Case cases[] = {
        {"note on", midi_event_make(2, 9, 0x95, 60, 100), {2, 3}},
        {"note on velocity 0 is a note off", midi_event_make(2, 9, 0x95, 60, 0), {3}},
        {"note off", midi_event_make(2, 8, 0x85, 60, 64), {3}},
        {"control change", midi_event_make(2, 11, 0xB5, 60, 10), {1}},
        {"other channel", midi_event_make(2, 11, 0xB4, 60, 10), {}},
        {"other port", midi_event_make(3, 11, 0xB5, 60, 10), {}},
        {"other key", midi_event_make(2, 11, 0xB5, 61, 10), {}},
        {"program change is not dispatched", midi_event_make(2, 12, 0xC5, 60, 0), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        recorder.records.clear();
        // A note on with velocity 0 reaches only the note-on-and-off record, like a note off.
        // Port, channel and key must all match, and program change reaches nothing.
        EXPECT_FALSE(t.mappings.dispatch(nullptr, nullptr, c.event));
        EXPECT_EQ(recorder.records, c.records);
    }
}

// A matching record with the skip flag makes dispatch return true, even when its target slot is
// empty or its pipe id is out of range.
TEST(MidiMappings, DispatchSkipsBusyRecordsAndReportsSkipping)
{
    RecordingPipe recorder;
    TypeOverride override(PIPE_TYPE_TRANSPOSE, &recorder);
    Tables t;
    ASSERT_EQ(t.mappings.addMapping(nullptr, 3, 7, makeMapping(0, 0, 0, 0, 1, 0, 127, true)), 1);
    ASSERT_EQ(t.mappings.addMapping(nullptr, 9, 7, makeMapping(0, 0, 0, 0, 2, 0, 127, true)), 2);
    const midi_event_t cc = midi_event_make(0, 11, 0xB0, 7, 50);

    // The target of record 2 (pipe 9) is empty but valid; pipe 200 is out of range.
    EXPECT_TRUE(t.mappings.dispatch(nullptr, nullptr, cc));
    EXPECT_EQ(recorder.records, (std::vector<int>{1}));

    // A record marked busy is passed over and not applied; record 2 is pointed at pipe 200, yet
    // its busy bit stays clear after the dispatch.
    mapping_set_busy(&t.records[1], 1);
    recorder.records.clear();
    t.records[2].bytes[1] = 200;
    EXPECT_TRUE(t.mappings.dispatch(nullptr, nullptr, cc)) << "an invalid target still asks to skip";
    EXPECT_TRUE(recorder.records.empty());
    EXPECT_FALSE(mapping_get_busy(&t.records[2]));
}

// Each case maps controller 7 through a range. In scale 10..20, input 64 gives 10 + 64*10/127,
// truncated to 15. In slice, inputs outside 20..100 produce no application. In toggle, the five
// controller values 10, 70, 80, 20, 90 yield only the two applications 100 then 5.
TEST(MidiMappings, ValueModesTransformTheValue)
{
    RecordingPipe recorder;
    TypeOverride override(PIPE_TYPE_TRANSPOSE, &recorder);
    struct Case { const char *name; uint8_t mode; uint8_t lo; uint8_t hi; std::vector<int> in; std::vector<int> out; };
    const Case cases[] = {
        {"scale", MAPPING_MODE_SCALE, 10, 20, {0, 64, 127}, {10, 15, 20}},
        {"scale reversed", MAPPING_MODE_SCALE, 127, 0, {0, 127}, {127, 0}},
        {"clip mirrors a reversed range", MAPPING_MODE_CLIP, 100, 20, {0, 127, 60}, {100, 20, 60}},
        {"clip keeps an ordered range", MAPPING_MODE_CLIP, 20, 100, {0, 50, 127}, {20, 50, 100}},
        {"slice ignores values outside", MAPPING_MODE_SLICE, 20, 100, {10, 20, 100, 101}, {20, 100}},
        {"slice reversed", MAPPING_MODE_SLICE, 100, 20, {20, 100}, {100, 20}},
        {"toggle from a controller", MAPPING_MODE_TOGGLE, 5, 100, {10, 70, 80, 20, 90}, {100, 5}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Tables t;
        ASSERT_EQ(t.mappings.addMapping(nullptr, 3, 7, makeMapping(0, 0, MAPPING_TRIGGER_CC, c.mode, 1, c.lo, c.hi)), 1);
        recorder.values.clear();
        for (int v : c.in)
            t.mappings.dispatch(nullptr, nullptr, midi_event_make(0, 11, 0xB0, 7, uint8_t(v)));
        EXPECT_EQ(recorder.values, c.out);
    }
}

// Each note on flips between the high and the low end: 127, 0, 127. lastValue keeps the velocity,
// with bit 7 standing for the toggle state.
TEST(MidiMappings, ToggleFromNotesAlternatesAndRemembers)
{
    RecordingPipe recorder;
    TypeOverride override(PIPE_TYPE_TRANSPOSE, &recorder);
    Tables t;
    ASSERT_EQ(t.mappings.addMapping(nullptr, 3, 60,
                                    makeMapping(0, 0, MAPPING_TRIGGER_NOTE_ON, MAPPING_MODE_TOGGLE, 1, 0, 127)),
              1);
    // isMapped is false for the initial 255 and for 90|0x80, and true for 100 and for 127.
    EXPECT_FALSE(t.mappings.isMapped(1));
    for (int i = 0; i < 3; ++i)
        t.mappings.dispatch(nullptr, nullptr, midi_event_make(0, 9, 0x90, 60, 100));
    EXPECT_EQ(recorder.values, (std::vector<int>{127, 0, 127}));
    EXPECT_EQ(t.mappings.lastValue(1), 100) << "bit 7 clear: the next press sends the low end";
    EXPECT_TRUE(t.mappings.isMapped(1));
    t.mappings.dispatch(nullptr, nullptr, midi_event_make(0, 9, 0x90, 60, 90));
    EXPECT_EQ(recorder.values.back(), 0);
    EXPECT_EQ(t.mappings.lastValue(1), 90 | 0x80);
    EXPECT_FALSE(t.mappings.isMapped(1));
}

// Param 0 of the Transpose is written as its bypass. CC 100 sets the bypass through the editor, so
// the store listener sees the param write followed by the pipe change, and the observer hears
// about pipe 3 once.
TEST(MidiMappings, MappedBypassIsWrittenThroughTheEditor)
{
    Tables t;
    class PipeLog : public MidiPipes::IListener
    {
    public:
        void pipeChanged(pipe_id_t id, pipe_t, pipe_t) override { log.push_back("pipe " + std::to_string(id)); }
        void paramChanged(pipe_id_t id, int p, int v) override
        {
            log.push_back("param " + std::to_string(id) + " " + std::to_string(p) + " " + std::to_string(v));
        }
        void pipelineHeadChanged(uint8_t, pipe_id_t) override {}
        void pipelineOrderChanged(pipe_id_t, uint8_t) override {}
        void cleared() override {}
        void beginChanges() override {}
        void endChanges() override {}
        std::vector<std::string> log;
    } pipeLog;
    class Observer : public MidiMappings::IObserver
    {
    public:
        void mappedPipeChanged(pipe_id_t id) override { ids.push_back(id); }
        std::vector<int> ids;
    } observer;
    t.pipes.setListener(&pipeLog);
    t.mappings.setObserver(&observer);
    ASSERT_EQ(t.mappings.addMapping(nullptr, 3, 64, makeMapping(0, 0, MAPPING_TRIGGER_CC, MAPPING_MODE_SCALE, 0)), 1);

    t.mappings.dispatch(nullptr, nullptr, midi_event_make(0, 11, 0xB0, 64, 100));
    EXPECT_TRUE(pipe_get_bypass(&t.slots[3]));
    // CC 127 maps to the same bypass state, so no second write or notice follows, but the last
    // value still becomes 127.
    t.mappings.dispatch(nullptr, nullptr, midi_event_make(0, 11, 0xB0, 64, 127)); // unchanged: not written
    EXPECT_EQ(pipeLog.log, (std::vector<std::string>{"param 3 0 1", "pipe 3"}));
    EXPECT_EQ(observer.ids, (std::vector<int>{3}));
    EXPECT_EQ(t.mappings.lastValue(1), 127);
    EXPECT_TRUE(t.mappings.isMapped(1));
}

// An event produced by a mapped value goes to the processor once, with kind 3, the triggering
// event's word, the target pipe id and a count of 1.
TEST(MidiMappings, EventsProducedByAMappedValueAreHandedOn)
{
    RecordingPipe recorder;
    recorder.produce = true;
    TypeOverride override(PIPE_TYPE_TRANSPOSE, &recorder);
    Tables t;
    ASSERT_EQ(t.mappings.addMapping(nullptr, 3, 7, makeMapping(0, 0, 0, 0, 1)), 1);
    CollectingTransport transport;
    RecordingProcessor processor;
    const midi_event_t cc = midi_event_make(0, 11, 0xB0, 7, 33);

    t.mappings.dispatch(&processor, &transport, cc);
    ASSERT_EQ(processor.calls.size(), 1u);
    EXPECT_EQ(processor.calls[0].kind, 3);
    EXPECT_EQ(processor.calls[0].arg, cc.word());
    EXPECT_EQ(processor.calls[0].id, 3);
    EXPECT_EQ(processor.calls[0].count, 1);
    EXPECT_EQ(transport.events.size(), 1u);

    // With a null transport the recording pipe sends nothing, so the processor gets no second
    // call.
    t.mappings.dispatch(&processor, nullptr, cc);
    EXPECT_EQ(processor.calls.size(), 1u) << "nothing forwarded without a transport";
}

// The store is damaged on purpose: key 1 loops 1 -> 2 -> 1, key 2 links past the table, and key
// 3's head lies past it. The counts and walks must stay bounded by the number of keys times the
// capacity, and dispatch must still apply the looped records at least once and at most 8 times.
TEST(MidiMappings, DamagedChainsCannotHangOrOverrun)
{
    RecordingPipe recorder;
    TypeOverride override(PIPE_TYPE_TRANSPOSE, &recorder);
    Tables t(8);
    // Key 1: 1 -> 2 -> 1 (loop). Key 2: 3 -> 900 (past the table). Key 3: head past the table.
    const mapping_t m = makeMapping(0, 0, 0, 0, 1);
    for (uint16_t i = 1; i <= 3; ++i) {
        mapping_t r = m;
        mapping_set_pipe(&r, 3);
        mapping_set_channel(&r, uint8_t(i));
        t.records[i] = r;
    }
    // Records 1 and 2 use channel 0 to match the channel-0 controller on key 1, while record 3
    // keeps channel 3 to match status 0xB3 on key 2.
    mapping_set_channel(&t.records[1], 0);
    mapping_set_channel(&t.records[2], 0);
    mapping_set_link(&t.records[1], 2);
    mapping_set_link(&t.records[2], 1);
    mapping_set_link(&t.records[3], 900);
    t.heads[1] = 1;
    t.heads[2] = 3;
    t.heads[3] = 5000;

    EXPECT_LE(t.mappings.usedCount(), 3 * 8);
    EXPECT_EQ(t.mappings.freeCount(), 0);
    EXPECT_LE(t.mappings.paramInfos(3).size(), 3u * 8u);
    EXPECT_TRUE(t.mappings.hasMappingsForPipe(3));
    EXPECT_FALSE(t.mappings.hasMappingsForPipe(5));

    t.mappings.dispatch(nullptr, nullptr, midi_event_make(0, 11, 0xB0, 1, 10));
    EXPECT_LE(recorder.values.size(), 8u);
    EXPECT_FALSE(recorder.values.empty());
    t.mappings.dispatch(nullptr, nullptr, midi_event_make(0, 11, 0xB3, 2, 10));
    t.mappings.dispatch(nullptr, nullptr, midi_event_make(0, 11, 0xB0, 3, 10));
    // The last three dispatches have no expectation of their own; they must return without hanging
    // or touching records outside the table.
    t.mappings.dispatch(nullptr, nullptr, midi_event_make(0, 11, 0xB0, 0xC8, 10)); // key byte above 127

    // Adding behind a looped chain ends the loop at the new record.
    const uint16_t added = t.mappings.addMapping(nullptr, 3, 1, makeMapping(0, 9, 0, 0, 1));
    EXPECT_EQ(added, 4);
    int members = 0;
    // Walks at most 20 links, so a loop that survived the add would end the walk instead of
    // hanging the test.
    for (uint16_t i = t.heads[1]; i != 0 && members < 20; i = mapping_get_link(&t.records[i]))
        ++members;
    EXPECT_EQ(members, 3) << "1 -> 2 -> 4";

    // Removing the head of key 2 copies its link of 900 into the head without following it;
    // removing a record that is not in key 3's chain leaves the head at 5000.
    t.mappings.removeMapping(2, 3);
    EXPECT_EQ(t.heads[2], 900) << "the damaged link is handed on, never followed";
    t.mappings.removeMapping(3, 1);
    EXPECT_EQ(t.heads[3], 5000);
}

// HeapPipes allocates a 32-slot store and 10 mapping records itself, has no values array, and acts
// as both the store and the mapping table.
TEST(HeapPipes, OwnsAndBindsItsArrays)
{
    ensureTypeTable();
    HeapPipes heap(32, 10);
    EXPECT_EQ(heap.store().count(), 32);
    EXPECT_EQ(heap.capacity(), 10);
    EXPECT_EQ(heap.pipes(), &heap.store());
    mapping_t m = {};
    ASSERT_TRUE(heap.mapping(9, &m));
    EXPECT_EQ(m, mapping_free());
    EXPECT_EQ(heap.store().usedSlotCount(), 1);
    EXPECT_FALSE(heap.isMapped(1)) << "no values array";

    MidiPipesEditor editor(&heap.store());
    heap.setEditor(&editor);
    pipe_t input;
    input_init(&input, 2);
    const pipe_id_t id = editor.addPipe(0, input);
    EXPECT_EQ(id, 1);
    // Once an editor is attached, a mapping can target the Input that was just added as pipe 1.
    EXPECT_EQ(heap.addMapping(nullptr, id, 5, makeMapping(2, 0, 0, 0, 0)), 1);
    EXPECT_EQ(heap.paramInfos(id).size(), 1u);

    // With zero pipes and zero records every add is refused, returning 0.
    HeapPipes none(0, 0);
    EXPECT_EQ(none.store().count(), 0);
    EXPECT_EQ(none.capacity(), 0);
    EXPECT_EQ(none.addMapping(nullptr, 1, 1, makeMapping(0, 0, 0, 0, 0)), 0);
}

} // namespace

} // namespace file_midimappings_test
