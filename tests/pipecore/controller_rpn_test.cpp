/*
 * Tests the RPN/NRPN record. A stored value is sent as a parameter select (controllers 101/100 for
 * RPN, 99/98 for NRPN), then data entry coarse and fine (6 and 38), then optionally the null
 * parameter 7F 7F. The pipe remembers what each channel's receiver already holds and sends only
 * what differs. When its chain ends in an Output, it also reads that port's selection table to
 * skip a select the receiver already has. Further cases cover incoming value controllers and data
 * entry that update the stored values, editor and mapped parameter writes, and generator rows
 * built through PipelineRig.
 */
#include "pipecore/enginestate.h"
#include "pipecore/midipipeline.h"
#include "pipecore/records_basic.h"
#include "pipecore/records_cc.h"
#include "pipecore/records_limiter.h"
#include "support/enginerig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_controller_rpn_test {

using namespace enginetest;

namespace {

using Events = std::vector<std::string>;

// Indices of the record channel's value as coarse, fine and 14-bit parts. live() gives a channel's
// parts from 20 up, three per channel: channel 0 uses 20..22 and channel 15 ends at 67, so index
// 68 lies past them. The cases show part 0 is coarse and part 2 is the 14-bit value.
constexpr int kOwnCoarse = 17;
constexpr int kOwnFine = 18;
constexpr int kOwn14 = 19;
int live(int channel, int part) { return 20 + 3 * channel + part; }

constexpr int kRpn = 0;  // cc_nrpn_init's argument
constexpr int kNrpn = 1;
constexpr port_t kOutputPort = 3;

// Minimum 0 and maximum 16383 (128*128-1) at 14-bit resolution; parameter 7 reads the maximum
// back.
const cc_range_t kFull14 = {0, 16383, CC_RES_14BIT, 0};

// An RPN or NRPN modifier for parameter (msb, lsb) on channel 0.
pipe_t makeParam(int rpnOrNrpn, uint8_t msb = 0, uint8_t lsb = 5, cc_range_t range = kFull14)
{
    // The parameter number is msb << 7 | lsb. The default 0/5 is why the expected selects read "65
    // 00" and "64 05", and why parameter 3 reads 5.
    pipe_t p;
    cc_nrpn_init(&p, rpnOrNrpn, 1);
    pipe_set_7bit0(&p, msb);
    cc_set_lsb(&p, lsb);
    cc_set_range(&p, range);
    return p;
}

pipe_t makeOutput(port_t port)
{
    pipe_t p;
    output_init(&p, port);
    return p;
}

// Puts an Output on kOutputPort behind the rig's pipe, so the pipe sees that port's selections.
void endInOutput(PipeRig &rig)
{
    // Without an Output behind it, the pipe has no selection table to consult and sends the select
    // every time.
    rig.setSlot(2, makeOutput(kOutputPort));
    pipe_set_next(&rig.record(), 2);
}

void selectAtOutput(PipeRig &rig, uint8_t channel, uint16_t number, int kind)
{
    // Records the parameter last selected on a channel of the output port; a later call for the
    // same channel replaces the earlier one.
    param_select_set(rig.env().paramSelect().words[kOutputPort], channel, number, kind);
}

// ---- Parameters ----------------------------------------------------------------------------

TEST(ControllerRpn, ParameterWritesAndReads)
{
    struct Case
    {
        const char *name;
        int param;
        int value;
        int readBack;
    };
    // update on takes only 0..2, so 3 and -1 fall back to 0, both parts. The flags read back as 0
    // or 1, and the coarse controller keeps 7 bits (200 reads 72). The record starts with update
    // on 1 and 7-bit LSB resolution, so each write is a real change.
    const Case cases[] = {
        {"parameter number", 3, 0x1234, 0x1234},
        {"coarse value controller enabled off", 8, 0, 0},
        {"coarse value controller keeps 7 bits", 9, 200, 72},
        {"fine value controller enabled from any nonzero value", 10, 9, 1},
        {"fine value controller", 11, 38, 38},
        {"update on fine part", 12, 2, 2},
        {"update on 3 gives both parts", 12, 3, 0},
        {"negative update on gives both parts", 12, -1, 0},
        {"always emit the parameter select", 13, 1, 1},
        {"always emit both parts", 14, 7, 1},
        {"always emit the end", 15, 1, 1},
        {"resolution 7 gives 14-bit", 16, 7, 2},
        {"channel", 5, 9, 9},
        {"index 68 reads 0", 68, 4, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t record = makeParam(kRpn);
        cc_set_update_on(&record, 1);
        cc_set_resolution(&record, CC_RES_7BIT_LSB);
        PipeRig rig(record);
        rig.setParamAsEditor(c.param, c.value);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
    }
}

TEST(ControllerRpn, AlwaysEmitFlagsAreSeparateBits)
{
    // Always-emit bits are 1 for the select, 2 for both parts and 4 for the null end: setting 13
    // and 15 gives 5, and clearing 13 leaves 4. The channel and the bit read by pipe_get_bit8_4
    // must still read as before.
    PipeRig rig(makeParam(kNrpn));
    rig.setParamAsEditor(13, 1);
    rig.setParamAsEditor(15, 1);
    EXPECT_EQ(cc_nrpn_get_always_emit(&rig.record()), 5);
    rig.setParamAsEditor(13, 0);
    EXPECT_EQ(cc_nrpn_get_always_emit(&rig.record()), 4);
    EXPECT_EQ(cc_get_channel(&rig.record()), 0);
    EXPECT_TRUE(pipe_get_bit8_4(&rig.record()));
}

// ---- Sending -------------------------------------------------------------------------------

struct Step
{
    const char *name;
    int param;
    int value;
    Events sent;
};

void runSteps(PipeRig &rig, const std::vector<Step> &steps)
{
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        // setParam returns what the write sent, so each step checks the messages of one write.
        EXPECT_EQ(describe(rig.setParam(step.param, step.value)), step.sent);
    }
}

TEST(ControllerRpn, WithoutASelectionTableEverySendSelects)
{
    struct Case
    {
        const char *name;
        int kind;
        uint8_t alwaysEmit;
        std::vector<Step> steps;
    };
    // 1000 is 7 << 7 | 104, sent as 06 07 and 26 68. 1001 changes only the fine part, so only 26
    // 69 follows the select. An unchanged value sends just the select, because with no table the
    // receiver's selection is unknown. Flag 4 appends 65 7F 64 7F; flag 2 resends both parts even
    // when unchanged. 0x3FFF on channel 9 sends 7F 7F.
    const Case cases[] = {
        {"RPN",
         kRpn,
         0,
         {{"first value sends both parts", kOwn14, 1000, {"0B B0 65 00", "0B B0 64 05", "0B B0 06 07", "0B B0 26 68"}},
          {"a changed fine part", kOwn14, 1001, {"0B B0 65 00", "0B B0 64 05", "0B B0 26 69"}},
          {"an unchanged value sends the select only", kOwn14, 1001, {"0B B0 65 00", "0B B0 64 05"}}}},
        {"NRPN",
         kNrpn,
         0,
         {{"first value", kOwn14, 1000, {"0B B0 63 00", "0B B0 62 05", "0B B0 06 07", "0B B0 26 68"}},
          {"a changed coarse part", kOwnCoarse, 8, {"0B B0 63 00", "0B B0 62 05", "0B B0 06 08"}}}},
        {"RPN closing with the null parameter",
         kRpn,
         4,
         {{"first value", kOwn14, 1000,
           {"0B B0 65 00", "0B B0 64 05", "0B B0 06 07", "0B B0 26 68", "0B B0 65 7F", "0B B0 64 7F"}},
          {"unchanged", kOwn14, 1000, {"0B B0 65 00", "0B B0 64 05", "0B B0 65 7F", "0B B0 64 7F"}}}},
        {"NRPN sending both parts every time",
         kNrpn,
         2,
         {{"first value", kOwn14, 1000, {"0B B0 63 00", "0B B0 62 05", "0B B0 06 07", "0B B0 26 68"}},
          {"unchanged", kOwn14, 1000, {"0B B0 63 00", "0B B0 62 05", "0B B0 06 07", "0B B0 26 68"}}}},
        {"another channel",
         kRpn,
         0,
         {{"channel 9", live(9, 2), 0x3FFF, {"0B B9 65 00", "0B B9 64 05", "0B B9 06 7F", "0B B9 26 7F"}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t record = makeParam(c.kind);
        cc_nrpn_set_always_emit(&record, c.alwaysEmit);
        PipeRig rig(record);
        runSteps(rig, c.steps);
    }
}

TEST(ControllerRpn, SelectionAtTheOutputDecidesTheSelect)
{
    struct Case
    {
        const char *name;
        int pipeKind;
        std::vector<std::pair<int, uint16_t>> selections; // (kind, number) in order, on channel 0
        uint8_t alwaysEmit;
        bool tableAvailable;
        Events sent;
    };
    const uint16_t own = 5; // parameter 0/5
    // Number 6 differs from 5 only in its low half, so only 64 05 is resent; 1 << 7 | 5 differs
    // only in its high half, so only 65 00. An NRPN selected later on the channel replaces the
    // RPN, so both halves are sent. Flag 1, or a port without a table, forces the full select.
    const Case cases[] = {
        {"RPN selected", kRpn, {{PARAM_SELECT_RPN, own}}, 0, true, {"0B B0 06 07", "0B B0 26 68"}},
        {"fine half differs", kRpn, {{PARAM_SELECT_RPN, 6}}, 0, true, {"0B B0 64 05", "0B B0 06 07", "0B B0 26 68"}},
        {"coarse half differs", kRpn, {{PARAM_SELECT_RPN, 1 << 7 | 5}}, 0, true,
         {"0B B0 65 00", "0B B0 06 07", "0B B0 26 68"}},
        {"an NRPN was selected last", kRpn, {{PARAM_SELECT_RPN, own}, {PARAM_SELECT_NRPN, own}}, 0, true,
         {"0B B0 65 00", "0B B0 64 05", "0B B0 06 07", "0B B0 26 68"}},
        {"nothing selected", kRpn, {}, 0, true, {"0B B0 65 00", "0B B0 64 05", "0B B0 06 07", "0B B0 26 68"}},
        {"always select", kRpn, {{PARAM_SELECT_RPN, own}}, 1, true,
         {"0B B0 65 00", "0B B0 64 05", "0B B0 06 07", "0B B0 26 68"}},
        {"no table for the port", kRpn, {{PARAM_SELECT_RPN, own}}, 0, false,
         {"0B B0 65 00", "0B B0 64 05", "0B B0 06 07", "0B B0 26 68"}},
        {"NRPN selected for an NRPN pipe", kNrpn, {{PARAM_SELECT_NRPN, own}}, 0, true, {"0B B0 06 07", "0B B0 26 68"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t record = makeParam(c.pipeKind);
        cc_nrpn_set_always_emit(&record, c.alwaysEmit);
        PipeRig rig(record);
        endInOutput(rig);
        for (const auto &[kind, number] : c.selections)
            selectAtOutput(rig, 0, number, kind);
        // Turned off after the selections are written, so a table that holds the right entry is
        // still ignored.
        rig.env().setParamSelectAvailable(c.tableAvailable);
        EXPECT_EQ(describe(rig.setParam(kOwn14, 1000)), c.sent);
    }
}

TEST(ControllerRpn, ChainNotEndingInAnOutputSelectsEveryTime)
{
    // The limiter in slot 2 means the chain does not reach an Output, so the selection written for
    // the output port cannot be relied on.
    PipeRig rig(makeParam(kRpn));
    pipe_t limiter;
    limiter_init(&limiter);
    rig.setSlot(2, limiter);
    pipe_set_next(&rig.record(), 2);
    selectAtOutput(rig, 0, 5, PARAM_SELECT_RPN);
    EXPECT_EQ(describe(rig.setParam(kOwn14, 1)), (Events{"0B B0 65 00", "0B B0 64 05", "0B B0 06 00", "0B B0 26 01"}));
}

TEST(ControllerRpn, SelectionFollowedThroughThePipeline)
{
    struct Case
    {
        const char *name;
        uint8_t alwaysEmit;
        std::vector<std::pair<uint8_t, Events>> pushes; // controller value, output
    };
    // Controller 20 drives the generator's coarse part, and cable 4 in the output comes from
    // Output port 4. The first push selects parameter 0/0 and sends 64 << 7 as 06 40 and 26 00.
    // With the selection kept, 65 sends only 06 41, since the fine part is unchanged. When the
    // null parameter closes each send, the next push must select again.
    const Case cases[] = {
        {"the receiver keeps the selection",
         0,
         {{64, {"4B B0 65 00", "4B B0 64 00", "4B B0 06 40", "4B B0 26 00"}}, {65, {"4B B0 06 41"}}}},
        {"the null parameter closes it",
         4,
         {{64, {"4B B0 65 00", "4B B0 64 00", "4B B0 06 40", "4B B0 26 00", "4B B0 65 7F", "4B B0 64 7F"}},
          {65, {"4B B0 65 00", "4B B0 64 00", "4B B0 06 41", "4B B0 65 7F", "4B B0 64 7F"}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipelineRig rig;
        pipe_t rpn;
        cc_nrpn_init(&rpn, kRpn, 0);
        cc_nrpn_set_always_emit(&rpn, c.alwaysEmit);
        const auto ids = rig.addRow({rpn, makeOutput(4)});
        // reset() must succeed and map() must return nonzero before pushes can reach the record.
        ASSERT_EQ(rig.reset(), 0);
        ASSERT_NE(rig.map(20, ids[0], kOwnCoarse, 0, 0), 0);
        for (const auto &[value, out] : c.pushes) {
            SCOPED_TRACE(int(value));
            EXPECT_EQ(describe(rig.push(controlChange(0, 0, 20, value))), out);
        }
    }
}

TEST(ControllerRpn, EveryPartIsTakenInEveryResolution)
{
    // 16256 is 127 << 7, the largest value at 7-bit MSB resolution.
    PipeRig rig(makeParam(kRpn, 0, 5, {0, 16256, CC_RES_7BIT_MSB, 0}));
    // The fine part is stored but masked away by the 7-bit MSB resolution when sent.
    EXPECT_EQ(describe(rig.setParam(kOwnFine, 5)), (Events{"0B B0 65 00", "0B B0 64 05", "0B B0 06 00", "0B B0 26 00"}));
    EXPECT_EQ(rig.getParam(kOwnFine), 5);
    // Only the coarse part changed on the wire, since the masked fine part already went out as 00.
    EXPECT_EQ(describe(rig.setParam(kOwnCoarse, 3)), (Events{"0B B0 65 00", "0B B0 64 05", "0B B0 06 03"}));
}

TEST(ControllerRpn, RangeAndBypassWritesSendEveryKnownChannel)
{
    PipeRig rig(makeParam(kNrpn));
    endInOutput(rig);
    // Channels 0 and 2 both hold NRPN 0/5 at the output, so no select is sent for them.
    selectAtOutput(rig, 0, 5, PARAM_SELECT_NRPN);
    selectAtOutput(rig, 2, 5, PARAM_SELECT_NRPN);
    rig.setParam(kOwn14, 1000);
    rig.setParam(live(2, 2), 3000);
    // Lowering the maximum to 2000 clamps channel 2's 3000 to 2000 = 15 << 7 | 80, so 06 0F 26 50;
    // channel 0's 1000 is inside and sends nothing. While bypassed the write to 10 is stored
    // silently, and clearing bypass sends it: 06 00 26 0A.
    EXPECT_EQ(describe(rig.setParam(7, 2000)), (Events{"0B B2 06 0F", "0B B2 26 50"}));
    EXPECT_TRUE(rig.setParam(0, 1).empty());
    EXPECT_TRUE(rig.setParam(kOwn14, 10).empty());
    EXPECT_EQ(describe(rig.setParam(0, 0)), (Events{"0B B0 06 00", "0B B0 26 0A"}));
}

// ---- Incoming controllers ------------------------------------------------------------------

TEST(ControllerRpn, IncomingValueControllers)
{
    struct Case
    {
        const char *name;
        int kind;
        uint8_t updateOn;
        bool coarseEnabled;
        bool useIncoming;
        cc_range_t range;
        std::vector<midi_event_t> in;
        Events out;
        int channel;
        int target;
    };
    // Controllers 3 and 35 are the coarse and fine value controllers here. Each incoming
    // controller passes first on its own cable 2, then the pipe's sends follow on cable 0. Coarse
    // 10 stores 10 << 7 = 1280. update on 1 stores the fine part silently and sends both on
    // coarse, and 2 is the reverse. Only the record's channel sends unless use-incoming-channel is
    // set. With coarse disabled, controller 3 passes and just the select is resent. 100 << 7 =
    // 12800 is clamped to 1000.
    const Case cases[] = {
        {"coarse value", kRpn, 0, true, false, kFull14, {controlChange(2, 0, 3, 10)},
         {"2B B0 03 0A", "0B B0 65 00", "0B B0 64 05", "0B B0 06 0A", "0B B0 26 00"}, 0, 10 << 7},
        {"coarse then fine", kRpn, 0, true, false, kFull14, {controlChange(2, 0, 3, 10), controlChange(2, 0, 35, 5)},
         {"2B B0 03 0A", "0B B0 65 00", "0B B0 64 05", "0B B0 06 0A", "0B B0 26 00", "2B B0 23 05", "0B B0 65 00",
          "0B B0 64 05", "0B B0 26 05"},
         0, 10 << 7 | 5},
        {"update on coarse: the fine part only stores", kNrpn, 1, true, false, kFull14,
         {controlChange(2, 0, 35, 5), controlChange(2, 0, 3, 10)},
         {"2B B0 23 05", "2B B0 03 0A", "0B B0 63 00", "0B B0 62 05", "0B B0 06 0A", "0B B0 26 05"}, 0, 10 << 7 | 5},
        {"update on fine: the coarse part only stores", kNrpn, 2, true, false, kFull14,
         {controlChange(2, 0, 3, 10), controlChange(2, 0, 35, 5)},
         {"2B B0 03 0A", "2B B0 23 05", "0B B0 63 00", "0B B0 62 05", "0B B0 06 0A", "0B B0 26 05"}, 0, 10 << 7 | 5},
        {"another channel stores without sending", kRpn, 0, true, false, kFull14, {controlChange(2, 4, 3, 10)},
         {"2B B4 03 0A"}, 4, 10 << 7},
        {"every channel with use-incoming-channel", kRpn, 0, true, true, kFull14, {controlChange(2, 4, 3, 10)},
         {"2B B4 03 0A", "0B B4 65 00", "0B B4 64 05", "0B B4 06 0A", "0B B4 26 00"}, 4, 10 << 7},
        {"a disabled value controller still sends the stored target", kRpn, 0, false, false, kFull14,
         {controlChange(2, 0, 35, 5), controlChange(2, 0, 3, 10)},
         {"2B B0 23 05", "0B B0 65 00", "0B B0 64 05", "0B B0 06 00", "0B B0 26 05", "2B B0 03 0A", "0B B0 65 00",
          "0B B0 64 05"},
         0, 5},
        {"limited to the range", kRpn, 0, true, false, {0, 1000, CC_RES_14BIT, 0}, {controlChange(2, 0, 3, 100)},
         {"2B B0 03 64", "0B B0 65 00", "0B B0 64 05", "0B B0 06 07", "0B B0 26 68"}, 0, 1000},
        {"other controllers pass", kRpn, 0, true, false, kFull14, {controlChange(2, 0, 7, 10)}, {"2B B0 07 0A"}, 0,
         0},
        {"notes pass", kRpn, 0, true, false, kFull14, {noteOn(2, 0, 3, 10)}, {"29 90 03 0A"}, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t record = makeParam(c.kind, 0, 5, c.range);
        cc_set_update_on(&record, c.updateOn);
        cc_nrpn_set_value_coarse_cc_enabled(&record, c.coarseEnabled);
        // The use-incoming-channel flag from the cases.
        pipe_set_bit3_7(&record, c.useIncoming);
        PipeRig rig(record);
        std::vector<midi_event_t> out;
        for (const midi_event_t &e : c.in) {
            for (const midi_event_t &sent : rig.process(e))
                out.push_back(sent);
        }
        EXPECT_EQ(describe(out), c.out);
        EXPECT_EQ(rig.getParam(live(c.channel, 2)), c.target);
    }
}

TEST(ControllerRpn, DataEntryControllersAreNeverValueControllers)
{
    pipe_t record = makeParam(kRpn);
    // The coarse value controller is set to data entry 6, which must still pass as data entry and
    // leave the value at 0.
    cc_nrpn_set_value_coarse_cc(&record, 6);
    PipeRig rig(record);
    EXPECT_EQ(describe(rig.process(controlChange(0, 0, 6, 10))), Events{"0B B0 06 0A"});
    EXPECT_EQ(rig.getParam(kOwn14), 0);
}

TEST(ControllerRpn, DataEntryForTheSelectedParameter)
{
    struct DataStep
    {
        const char *name;
        midi_event_t in;
        Events out;
        int target;
    };
    struct Case
    {
        const char *name;
        cc_range_t range;
        int selectedKind;
        uint16_t selected;
        std::vector<DataStep> steps;
    };
    // The output marks RPN 0/5 selected on channels 0 and 4, so data entry there edits this
    // record's values. Coarse 20 is 2560, clamped to 1000 and sent as 06 07. Fine 100 keeps coarse
    // 7: 7 << 7 | 100 = 996. Increment gives 997, decrement 996, and an increment at 1000 stays.
    // At 7-bit MSB a step is 128, and a decrement at 0 stays 0. When another parameter or an NRPN
    // is selected, the entry passes and the value stays 0.
    const Case cases[] = {
        {"14-bit limited to 0-1000",
         {0, 1000, CC_RES_14BIT, 0},
         PARAM_SELECT_RPN,
         5,
         {{"coarse entry is limited", controlChange(0, 0, 6, 20), {"0B B0 06 07"}, 1000},
          {"fine entry keeps the coarse part", controlChange(0, 0, 38, 100), {"0B B0 26 64"}, 996},
          {"increment", controlChange(0, 0, 96, 0), {"0B B0 60 00"}, 997},
          {"decrement", controlChange(0, 0, 97, 0), {"0B B0 61 00"}, 996},
          {"coarse entry above the range", controlChange(0, 0, 6, 127), {"0B B0 06 07"}, 1000},
          {"increment at the top stays", controlChange(0, 0, 96, 0), {"0B B0 60 00"}, 1000},
          {"another channel is not limited", controlChange(0, 4, 6, 20), {"0B B4 06 14"}, 1000}}},
        {"7-bit MSB steps by 128",
         {0, 16256, CC_RES_7BIT_MSB, 0},
         PARAM_SELECT_RPN,
         5,
         {{"increment from nothing", controlChange(0, 0, 96, 0), {"0B B0 60 00"}, 128},
          {"decrement", controlChange(0, 0, 97, 0), {"0B B0 61 00"}, 0},
          {"decrement at 0 keeps 0", controlChange(0, 0, 97, 0), {"0B B0 61 00"}, 0}}},
        {"7-bit LSB fine entry is the value itself",
         {0, 127, CC_RES_7BIT_LSB, 0},
         PARAM_SELECT_RPN,
         5,
         {{"fine entry", controlChange(0, 0, 38, 100), {"0B B0 26 64"}, 100}}},
        {"another parameter selected",
         kFull14,
         PARAM_SELECT_RPN,
         6,
         {{"coarse entry passes", controlChange(0, 0, 6, 20), {"0B B0 06 14"}, 0}}},
        {"an NRPN selected",
         kFull14,
         PARAM_SELECT_NRPN,
         5,
         {{"coarse entry passes", controlChange(0, 0, 6, 20), {"0B B0 06 14"}, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeParam(kRpn, 0, 5, c.range));
        endInOutput(rig);
        selectAtOutput(rig, 0, c.selected, c.selectedKind);
        selectAtOutput(rig, 4, c.selected, c.selectedKind);
        for (const auto &step : c.steps) {
            SCOPED_TRACE(step.name);
            // The stored value checked is the one of the channel the entry arrived on.
            const int channel = step.in.bytes[1] & 0x0F;
            EXPECT_EQ(describe(rig.process(step.in)), step.out);
            EXPECT_EQ(rig.getParam(live(channel, 2)), step.target);
        }
    }
}

TEST(ControllerRpn, DataEntryUpdatesWhatTheReceiverHas)
{
    PipeRig rig(makeParam(kRpn));
    endInOutput(rig);
    selectAtOutput(rig, 0, 5, PARAM_SELECT_RPN);
    rig.process(controlChange(0, 0, 6, 20));
    // The receiver already has 20 << 7: writing it again sends nothing at all.
    EXPECT_TRUE(rig.setParam(kOwn14, 20 << 7).empty());
    EXPECT_EQ(describe(rig.setParam(kOwn14, 20 << 7 | 1)), Events{"0B B0 26 01"});
}

TEST(ControllerRpn, BypassedTablesFollowButNothingIsSent)
{
    pipe_t record = makeParam(kRpn);
    pipe_set_bypass(&record, 1);
    PipeRig rig(record);
    // While bypassed, controller 3 still updates the stored value to 1280 but sends nothing.
    // Clearing bypass then sends the full select and value, since the receiver never got them.
    EXPECT_EQ(describe(rig.process(controlChange(0, 0, 3, 10))), Events{"0B B0 03 0A"});
    EXPECT_EQ(rig.getParam(kOwn14), 10 << 7);
    EXPECT_EQ(describe(rig.setParam(0, 0)), (Events{"0B B0 65 00", "0B B0 64 05", "0B B0 06 0A", "0B B0 26 00"}));
}

TEST(ControllerRpn, WithoutStateEventsPass)
{
    PipeRig rig(makeParam(kRpn));
    // With the (true, false) context the controller only passes, and an editor write is not stored
    // either: 1000 reads back as 0.
    rig.impl()->process(rig.context(true, false), controlChange(0, 0, 3, 10));
    EXPECT_EQ(describe(rig.out().take()), Events{"0B B0 03 0A"});
    rig.setParamAsEditor(kOwn14, 1000);
    EXPECT_EQ(rig.getParam(kOwn14), 0);
}

// ---- Mapped values -------------------------------------------------------------------------

TEST(ControllerRpn, MappedRecordParameters)
{
    struct Case
    {
        const char *name;
        uint8_t param;
        uint8_t value;
        bool changed;
        int readBack;
    };
    // Boundaries match value*3/128 for update on: 42 gives 0, the current value, 43 gives 1 and
    // 127 gives 2. Flags turn on from 64. The channel takes 16 to 2 and the controller keeps 7
    // bits (200 reads 72). Number, maximum, resolution and live parts are not mappable, and none
    // of these writes sends an event.
    const Case cases[] = {
        {"update on from 127", 12, 127, true, 2},
        {"update on from 42", 12, 42, false, 0},
        {"update on from 43", 12, 43, true, 1},
        {"coarse value controller", 9, 200, true, 72},
        {"fine value controller unchanged", 11, 35, false, 35},
        {"coarse enabled from 63", 8, 63, true, 0},
        {"fine enabled from 64", 10, 64, false, 1},
        {"always select from 64", 13, 64, true, 1},
        {"always both from 127", 14, 127, true, 1},
        {"always end from 0", 15, 0, false, 0},
        {"parameter coarse half", 1, 99, true, 99},
        {"channel", 5, 16, true, 2},
        {"parameter number is not mappable", 3, 1, false, 5},
        {"maximum is not mappable", 7, 1, false, 16383},
        {"resolution is not mappable", 16, 1, false, 2},
        {"a 14-bit live part is not mappable", uint8_t(live(5, 2)), 1, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeParam(kNrpn));
        EXPECT_EQ(rig.applyMapped(c.param, c.value), c.changed);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
        EXPECT_TRUE(rig.out().events.empty());
    }
}

TEST(ControllerRpn, GeneratorKeepsItsRowIndexAndSourceLink)
{
    // In a generator bytes 1 and 2 are the row index and the source link: the value-controller
    // parameters that lie there in a modifier neither write nor map.
    struct Case
    {
        const char *name;
        int rpnOrNrpn;
        uint8_t param;
        int value;
    };
    // In a generator these parameters' bytes hold the row index and source link, so editor and
    // mapped writes must leave the whole record unchanged.
    const Case cases[] = {
        {"RPN coarse controller enabled", kRpn, 8, 0},
        {"RPN coarse controller", kRpn, 9, 77},
        {"NRPN fine controller enabled", kNrpn, 10, 0},
        {"NRPN fine controller", kNrpn, 11, 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipelineRig rig(16);
        pipe_t generator;
        cc_nrpn_init(&generator, c.rpnOrNrpn, 0);
        const auto first = rig.addRow({generator, makeOutput(kOutputPort)});
        const auto second = rig.addRow({generator, makeOutput(kOutputPort)});
        ASSERT_EQ(rig.reset(), MidiPipeline::Ok);
        const pipe_t before = rig.pipe(second[0]);
        // After reset the second row's generator links, through its signed byte 2, to the first
        // row's generator.
        ASSERT_EQ(pipe_get_sbyte2(&before), first[0]);

        rig.editor().applyParam(second[0], c.param, c.value);
        EXPECT_EQ(rig.pipe(second[0]), before);
        // A controller mapped onto the parameter changes nothing either.
        rig.map(20, second[0], c.param, 0, 0);
        rig.push(controlChange(0, 0, 20, 127));
        rig.push(controlChange(0, 0, 20, 0));
        EXPECT_EQ(rig.pipe(second[0]), before);
        // reset must still succeed, showing the link survived every write.
        EXPECT_EQ(rig.reset(), MidiPipeline::Ok);
    }
}

TEST(ControllerRpn, MappedLivePartsFollowUpdateOn)
{
    struct MappedStep
    {
        uint8_t param;
        uint8_t value;
        Events sent;
    };
    struct Case
    {
        const char *name;
        uint8_t updateOn;
        std::vector<MappedStep> steps;
        int final14;
    };
    // update on 0 sends on either part: fine 5 sends 06 00 26 05, then coarse 10 sends only 06 0A.
    // With 1 or 2 the other part is only stored, then both go out. live(6, 0) writes channel 6's
    // coarse part, leaving channel 0's value at 0.
    const Case cases[] = {
        {"both parts", 0,
         {{kOwnFine, 5, {"0B B0 63 00", "0B B0 62 05", "0B B0 06 00", "0B B0 26 05"}},
          {kOwnCoarse, 10, {"0B B0 63 00", "0B B0 62 05", "0B B0 06 0A"}}},
         10 << 7 | 5},
        {"coarse part", 1,
         {{kOwnFine, 5, {}}, {kOwnCoarse, 10, {"0B B0 63 00", "0B B0 62 05", "0B B0 06 0A", "0B B0 26 05"}}},
         10 << 7 | 5},
        {"fine part", 2,
         {{kOwnCoarse, 10, {}}, {kOwnFine, 5, {"0B B0 63 00", "0B B0 62 05", "0B B0 06 0A", "0B B0 26 05"}}},
         10 << 7 | 5},
        {"another channel", 0,
         {{uint8_t(live(6, 0)), 1, {"0B B6 63 00", "0B B6 62 05", "0B B6 06 01", "0B B6 26 00"}}},
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t record = makeParam(kNrpn);
        cc_set_update_on(&record, c.updateOn);
        PipeRig rig(record);
        for (const auto &step : c.steps) {
            SCOPED_TRACE(step.param);
            EXPECT_TRUE(rig.applyMapped(step.param, step.value));
            EXPECT_EQ(describe(rig.out().take()), step.sent);
        }
        EXPECT_EQ(rig.getParam(kOwn14), c.final14);
    }
}

} // namespace

} // namespace file_controller_rpn_test
