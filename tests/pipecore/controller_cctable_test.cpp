/*
 * Checks the CC table pipe kind, which holds eight slots, each a controller number and a 7-bit
 * value sent on the pipe's channel. Record parameters 1-8 hold the slot controllers, 17 the
 * channel and 18 the mode. Parameters 9-16 are the live slot values, kept in the pipe's state
 * beside one owning mapping record per slot. A live write sends a slot's controller when its value
 * changes, and incoming events flow through unchanged. In takeover mode a mapped value takes a
 * slot owned by another record only once its movement reaches that owner's last value; the tests
 * set the state and the mapping values by hand to drive each case.
 */
#include "pipecore/midimappings.h"
#include "pipecore/records_basic.h"
#include "pipecore/records_cctable.h"
#include "support/enginerig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_controller_cctable_test {

using namespace enginetest;

namespace {

using Events = std::vector<std::string>;

// The CC table's live state as the kind lays it out in its slot: owners, then values.
struct CCTableStateView
{
    // Mapping record index that last drove each slot; 0 means no owner.
    uint16_t slotOwner[8];
    // Last value of each slot, read back through parameters 9-16.
    uint8_t slotValue[8];
};

// Views the rig's live state through the layout above, so writes here change what the pipe sees on
// its next call.
CCTableStateView &tableState(PipeRig &rig) { return *pipe_state_as<CCTableStateView>(&rig.state()); }

// Takeover mode unless told otherwise. Slot n's controller starts as n, as the sent events show.
pipe_t makeTable(uint8_t channel = 0, uint8_t mode = CC_BANK_MODE_TAKEOVER)
{
    pipe_t p;
    cc_bank_init(&p, 0);
    cc_bank_set_channel(&p, channel);
    cc_bank_set_mode(&p, mode);
    return p;
}

pipe_t makeOutput(port_t port)
{
    pipe_t p;
    output_init(&p, port);
    return p;
}

// Slot n's value is parameter 9 + n.
constexpr int kFirstValueParam = 9;

// A mapping table bound to the rig's store with a values array the test fills in directly.
struct MappingValues
{
    // Binds the arrays as the table's 16 records, its key heads and its per-record last values,
    // which the tests fill directly.
    explicit MappingValues(PipeRig &rig) { table.init(&rig.store(), records, 16, heads, values); }
    // Unbinds the table so it keeps no pointers into these arrays once they are gone.
    ~MappingValues() { table.init(nullptr, nullptr, 0, nullptr, nullptr); }

    mapping_t records[16] = {};
    uint16_t heads[MAPPING_KEY_COUNT] = {};
    uint8_t values[16] = {};
    MidiMappings table;
};

// Applies a mapped value as record `index` of `mappings` (null: no mapping table) would.
bool applyAs(PipeRig &rig, MidiMappings *mappings, uint16_t index, uint8_t param, uint8_t value)
{
    mapping_t m = mapping_free();
    mapping_set_pipe(&m, 1);
    mapping_set_param(&m, param);
    PipeContext ctx = rig.context();
    ctx.mappings = mappings;
    // The pipe takes `index` as the driving record and looks up its previous value in the table's
    // values array.
    return rig.impl()->applyMappedValue(ctx, rig.editor(), index, mapping_word0(&m), mapping_word1(&m), value);
}

// ---- Parameters ----------------------------------------------------------------------------

TEST(ControllerCCTable, ParameterWritesAndReads)
{
    struct Case
    {
        const char *name;
        int param;
        int value;
        int readBack;
    };
    // Controller numbers keep 7 bits (200 gives 72) and the channel 4 bits (19 gives 3). Mode
    // takes only 0 or 1, so 2 and -1 leave it 0. Without a state an editor's live write keeps
    // nothing, and no write sends an event.
    const Case cases[] = {
        {"slot 0 controller", 1, 74, 74},
        {"slot 7 controller keeps 7 bits", 8, 200, 72},
        {"slot 4 controller", 5, 127, 127},
        {"channel keeps 4 bits", 17, 19, 3},
        {"immediate mode", 18, 1, 1},
        {"mode 2 is ignored", 18, 2, 0},
        {"negative mode is ignored", 18, -1, 0},
        {"live value without a state reads 0", 11, 100, 0},
        {"index above 18 reads 0", 19, 5, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeTable());
        rig.setParamAsEditor(c.param, c.value);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
        EXPECT_TRUE(rig.out().events.empty());
    }
}

TEST(ControllerCCTable, ControllerWritesKeepTheNeighbouringFields)
{
    PipeRig rig(makeTable(9, CC_BANK_MODE_IMMEDIATE));
    // Immediate mode, channel 9 and bit 3.7 are set first, so a controller write that spilled into
    // a neighbouring field would show in the reads.
    pipe_set_bit3_7(&rig.record(), 1);
    for (int slot = 0; slot < 8; ++slot)
        rig.setParamAsEditor(1 + slot, 120 + slot % 8);
    for (int slot = 0; slot < 8; ++slot)
        EXPECT_EQ(rig.getParam(1 + slot), 120 + slot % 8) << "slot " << slot;
    EXPECT_EQ(rig.getParam(17), 9);
    EXPECT_EQ(rig.getParam(18), 1);
    EXPECT_TRUE(pipe_get_bit3_7(&rig.record())); // modifier flag untouched
}

// ---- Live writes ---------------------------------------------------------------------------

TEST(ControllerCCTable, LiveWriteSendsAndStores)
{
    struct Step
    {
        const char *name;
        int param;
        int value;
        Events sent;
        int readBack;
    };
    // Slot 2 starts at 0, so writing 0 sends nothing. 133 differs from the stored 5 as a whole
    // number, yet it goes out and is stored as 133 & 127 = 5.
    const Step steps[] = {
        {"first write of 0 matches the reset value", 11, 0, {}, 0},
        {"slot 2 on channel 3", 11, 100, {"0B B3 02 64"}, 100},
        {"the same value again sends nothing", 11, 100, {}, 100},
        {"a new value", 11, 5, {"0B B3 02 05"}, 5},
        {"a value above 127 is compared whole, then sent as its 7 bits", 11, 133, {"0B B3 02 05"}, 5},
        {"slot 7 uses its own controller", 16, 127, {"0B B3 07 7F"}, 127},
    };
    PipeRig rig(makeTable(3));
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(describe(rig.setParam(step.param, step.value)), step.sent);
        EXPECT_EQ(rig.getParam(step.param), step.readBack);
    }
}

TEST(ControllerCCTable, LiveWritesAreIgnoredWhileBypassedOrBroken)
{
    // Both the bypass and the broken flag stop live and mapped writes: nothing is sent or stored,
    // and the mapped write returns false.
    for (const bool broken : {false, true}) {
        SCOPED_TRACE(broken ? "broken" : "bypassed");
        PipeRig rig(makeTable());
        if (broken)
            pipe_set_broken(&rig.record(), 1);
        else
            pipe_set_bypass(&rig.record(), 1);
        EXPECT_TRUE(rig.setParam(kFirstValueParam, 50).empty());
        EXPECT_EQ(rig.getParam(kFirstValueParam), 0);
        EXPECT_FALSE(rig.applyMapped(kFirstValueParam, 60));
        EXPECT_TRUE(rig.out().events.empty());
        EXPECT_EQ(rig.getParam(kFirstValueParam), 0);
    }
}

TEST(ControllerCCTable, EventsPassUnchanged)
{
    PipeRig rig(makeTable());
    // A note, controller 0 (slot 0's own number) and a realtime byte all come out as they went in.
    const midi_event_t events[] = {noteOn(2, 1, 60, 100), controlChange(0, 0, 0, 10), realtime(5, 0xF8)};
    for (const auto &e : events) {
        EXPECT_EQ(describe(rig.process(e)), Events{describe(e)});
    }
    pipe_set_bypass(&rig.record(), 1);
    EXPECT_EQ(describe(rig.process(controlChange(0, 0, 0, 10))), Events{"0B B0 00 0A"});
}

// ---- Mapped values -------------------------------------------------------------------------

TEST(ControllerCCTable, MappedRecordParameters)
{
    struct Case
    {
        const char *name;
        int param;
        uint8_t value;
        bool changed;
        int readBack;
    };
    // A mapped channel is the value scaled to 0-15 (127 gives 15, 8 gives 1, 7 gives 0), and the
    // mode is set from 64 up. A mapped slot controller takes the value itself; 3 is already slot
    // 3's number, so that write returns false.
    const Case cases[] = {
        {"channel from 127", 17, 127, true, 15},
        {"channel from 8", 17, 8, true, 1},
        {"channel unchanged", 17, 7, false, 0},
        {"mode from 64", 18, 64, true, 1},
        {"mode from 63", 18, 63, false, 0},
        {"slot controller", 4, 99, true, 99},
        {"slot controller unchanged", 4, 3, false, 3},
        {"bypass", 0, 64, true, 1},
        {"index above 18", 19, 127, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeTable());
        EXPECT_EQ(rig.applyMapped(uint8_t(c.param), c.value), c.changed);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
        EXPECT_TRUE(rig.out().events.empty());
    }
}

TEST(ControllerCCTable, TakeoverFollowsTheDrivingMapping)
{
    // The slot is owned by mapping record 5, which left it at `ownerLast`; record 7 had
    // `sourceBefore` and now brings `value`.
    struct Case
    {
        const char *name;
        uint8_t ownerLast;
        uint8_t sourceBefore;
        uint8_t value;
        bool granted;
    };
    // Record 7 takes the slot when its move from sourceBefore to value starts at or crosses the
    // owner's last value: upward when before <= 60 < value, downward when value < 60 <= before.
    // 255 marks a value not yet known: an unknown previous value of the driver refuses, while an
    // unknown owner value grants.
    const Case cases[] = {
        {"moving up short of the owner's value", 60, 40, 50, false},
        {"moving up past the owner's value", 60, 50, 70, true},
        {"moving up from the owner's value", 60, 60, 70, true},
        {"moving up onto the owner's value", 60, 50, 60, false},
        {"moving down past the owner's value", 60, 80, 50, true},
        {"moving down from the owner's value", 60, 60, 50, true},
        {"moving down short of the owner's value", 60, 80, 65, false},
        {"moving down onto the owner's value", 60, 80, 60, false},
        {"first value of the new mapping", 60, 255, 70, false},
        {"owner's value not known", 255, 255, 70, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeTable(1));
        MappingValues mappings(rig);
        // Before each case slot 2 belongs to record 5 and holds 60.
        tableState(rig).slotOwner[2] = 5;
        tableState(rig).slotValue[2] = 60;
        mappings.values[5] = c.ownerLast;
        mappings.values[7] = c.sourceBefore;
        EXPECT_EQ(applyAs(rig, &mappings.table, 7, kFirstValueParam + 2, c.value), c.granted);
        // A grant sends controller 2 on channel 1 with the new value, hands the slot to record 7
        // and stores the value. A refusal leaves all three as they were.
        if (c.granted) {
            EXPECT_EQ(describe(rig.out().take()), Events{describe(controlChange(0, 1, 2, c.value))});
            EXPECT_EQ(tableState(rig).slotOwner[2], 7);
            EXPECT_EQ(rig.getParam(kFirstValueParam + 2), c.value);
        } else {
            EXPECT_TRUE(rig.out().take().empty());
            EXPECT_EQ(tableState(rig).slotOwner[2], 5);
            EXPECT_EQ(rig.getParam(kFirstValueParam + 2), 60);
        }
    }
}

TEST(ControllerCCTable, TakeoverWithoutKnownValuesGrantsAtOnce)
{
    struct Case
    {
        const char *name;
        bool withTable;
        bool withValues;
        uint16_t owner;
    };
    // Each case grants at once: with no table or no values array no previous value is known, owner
    // 0 means the slot is free, and the owner itself needs no takeover.
    const Case cases[] = {
        {"no mapping table", false, false, 5},
        {"a table without values", true, false, 5},
        {"a slot without owner", true, true, 0},
        {"the owner itself", true, true, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeTable());
        MappingValues mappings(rig);
        if (!c.withValues)
            mappings.table.setValues(nullptr);
        else
            mappings.values[5] = 60;
        tableState(rig).slotOwner[0] = c.owner;
        EXPECT_TRUE(applyAs(rig, c.withTable ? &mappings.table : nullptr, 7, kFirstValueParam, 90));
        EXPECT_EQ(describe(rig.out().take()), Events{"0B B0 00 5A"});
        EXPECT_EQ(tableState(rig).slotOwner[0], 7);
    }
}

TEST(ControllerCCTable, ImmediateModeSendsEveryMappedValue)
{
    PipeRig rig(makeTable(0, CC_BANK_MODE_IMMEDIATE));
    MappingValues mappings(rig);
    tableState(rig).slotOwner[1] = 5;
    mappings.values[5] = 60;
    mappings.values[7] = 40;
    // In immediate mode record 7's move from 40 to 50 would not reach owner 5's 60, yet it is sent
    // and stored at once and returns true.
    EXPECT_TRUE(applyAs(rig, &mappings.table, 7, kFirstValueParam + 1, 50));
    EXPECT_EQ(describe(rig.out().take()), Events{"0B B0 01 32"});
    // The same value goes out again, though the stored value does not change.
    EXPECT_FALSE(applyAs(rig, &mappings.table, 5, kFirstValueParam + 1, 50));
    EXPECT_EQ(describe(rig.out().take()), Events{"0B B0 01 32"});
    EXPECT_EQ(tableState(rig).slotOwner[1], 5); // no bookkeeping in immediate mode
}

TEST(ControllerCCTable, DirectWriteClearsTheOwner)
{
    PipeRig rig(makeTable());
    MappingValues mappings(rig);
    mappings.values[5] = 60;
    mappings.values[7] = 10;
    // Slot 0 starts unowned, so record 5's 60 takes it at once; the direct write of 20 then clears
    // the owner to 0.
    EXPECT_TRUE(applyAs(rig, &mappings.table, 5, kFirstValueParam, 60));
    rig.setParam(kFirstValueParam, 20);
    EXPECT_EQ(tableState(rig).slotOwner[0], 0);
    rig.out().take();
    // Nobody owns the slot now, so record 7 takes it without passing anything.
    EXPECT_TRUE(applyAs(rig, &mappings.table, 7, kFirstValueParam, 11));
    // 11 goes out as 0x0B on slot 0's controller 0.
    EXPECT_EQ(describe(rig.out().take()), Events{"0B B0 00 0B"});
}

TEST(ControllerCCTable, TwoControllersThroughThePipeline)
{
    PipelineRig rig;
    // The table on channel 2 feeds output port 4, and both mappings drive slot 2's value.
    const auto ids = rig.addRow({makeTable(2), makeOutput(4)});
    ASSERT_EQ(rig.reset(), 0);
    const uint16_t first = rig.map(20, ids[0], kFirstValueParam + 2, 0, 0);
    const uint16_t second = rig.map(21, ids[0], kFirstValueParam + 2, 0, 0);
    // Both mappings need a nonzero record index, since an owner of 0 reads as a free slot.
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    struct Step
    {
        midi_event_t event;
        Events out;
    };
    // The first push takes the free slot and sends 60 (0x3C) on controller 2, channel 2. The steps
    // after it trade the slot between the two mappings by the values each last brought.
    const Step steps[] = {
        {controlChange(0, 0, 20, 60), {"4B B2 02 3C"}},
        {controlChange(0, 0, 21, 40), {}}, // its previous value is not known yet
        {controlChange(0, 0, 21, 50), {}}, // 40 -> 50 does not pass 60
        {controlChange(0, 0, 21, 70), {"4B B2 02 46"}}, // 50 -> 70 passes 60: taken over
        {controlChange(0, 0, 20, 65), {}},              // 60 -> 65 does not pass 70
        {controlChange(0, 0, 20, 80), {"4B B2 02 50"}}, // 65 -> 80 passes 70: taken back
        {controlChange(0, 0, 20, 80), {"4B B2 02 50"}}, // the owner itself always sends
    };
    int i = 0;
    for (const auto &step : steps) {
        SCOPED_TRACE("step " + std::to_string(i++));
        EXPECT_EQ(describe(rig.push(step.event)), step.out);
    }
}

} // namespace

} // namespace file_controller_cctable_test
