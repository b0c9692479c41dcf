/*
 * Checks the CC pipe kind through PipeRig and PipelineRig. The pipe turns a value of up to 14 bits
 * into a coarse controller and a fine controller on a channel; in these records the coarse number
 * is 1 and the fine number is 33. Record parameters 1-7 and 16 hold the controller numbers, the
 * use-incoming-channel flag, the channel, the range and the resolution. Indices from 17 up are
 * live values kept per channel in the pipe's state. A live write clamps the value, splits it into
 * value >> 7 and value & 127, and sends only the parts the receiver has not seen; after a reset
 * the receiver is taken to hold all ones. Incoming controllers on the pipe's channel are answered
 * the same way, other events pass through, and mapped 7-bit values reach the same parameters.
 */
#include "pipecore/records_basic.h"
#include "pipecore/records_cc.h"
#include "support/enginerig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_controller_cc_test {

using namespace enginetest;

namespace {

using Events = std::vector<std::string>;

// Live parameters: 17-19 the pipe's own channel, 20 + 3c + part for channel c.
constexpr int kOwnCoarse = 17;
constexpr int kOwnFine = 18;
constexpr int kOwn14 = 19;
// Part 0 is the coarse part, 1 the fine part and 2 the whole 14-bit value, matching the pipe's own
// 17-19; live(3, 2) is 31.
int live(int channel, int part) { return 20 + 3 * channel + part; }

// The channel defaults to 0, which is why the answers below carry status B0.
pipe_t makeCC(cc_range_t range, uint8_t channel = 0)
{
    pipe_t p;
    cc_init(&p, 1);
    cc_set_range(&p, range);
    cc_set_channel(&p, channel);
    return p;
}

// Each range is {minimum, maximum, resolution, 0}. 16256 is 127 << 7, the top value whose fine
// part is 0, so this 7-bit MSB range covers every coarse value; 16383 and 127 are the tops of 14
// and 7 bits.
const cc_range_t kFullMsb = {0, 16256, CC_RES_7BIT_MSB, 0};
const cc_range_t kFull14 = {0, 16383, CC_RES_14BIT, 0};
const cc_range_t kFullLsb = {0, 127, CC_RES_7BIT_LSB, 0};

pipe_t makeInput(port_t port)
{
    pipe_t p;
    input_init(&p, port);
    return p;
}

pipe_t makeOutput(port_t port)
{
    pipe_t p;
    output_init(&p, port);
    return p;
}

// One live write: the parameter and value to set, and the events expected as describe() renders
// them.
struct Step
{
    const char *name;
    int param;
    int value;
    Events sent;
};

// Runs the steps in order on one rig, so each step sees the sent state the earlier ones left
// behind.
void runLiveSteps(PipeRig &rig, const Step *steps, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(steps[i].name);
        EXPECT_EQ(describe(rig.setParam(steps[i].param, steps[i].value)), steps[i].sent);
    }
}

// ---- Parameters ----------------------------------------------------------------------------

TEST(ControllerCC, ParameterWritesAndReads)
{
    struct Case
    {
        const char *name;
        cc_range_t range;
        int param;
        int value;
        int readBack;
    };
    // 200 keeps 200 & 127 = 72, channel 18 keeps 18 & 15 = 2, and any nonzero use-incoming value
    // reads 1. A 7-bit MSB minimum of 1000 keeps 7 << 7 = 896. Resolution 3 or -1 reads back 2,
    // the 14-bit value the case names give.
    const Case cases[] = {
        {"coarse controller keeps 7 bits", kFull14, 1, 200, 72},
        {"fine controller", kFull14, 2, 45, 45},
        {"both numbers", kFull14, 3, 0x1234, 0x1234},
        {"use incoming channel", kFull14, 4, 5, 1},
        {"channel keeps 4 bits", kFull14, 5, 18, 2},
        {"minimum in 14-bit", kFull14, 6, 1000, 1000},
        {"maximum in 14-bit", kFull14, 7, 9000, 9000},
        {"minimum in 7-bit MSB drops the fine bits", kFullMsb, 6, 1000, 896},
        {"resolution", kFull14, 16, 1, 1},
        {"resolution 3 gives 14-bit", kFullLsb, 16, 3, 2},
        {"negative resolution gives 14-bit", kFullLsb, 16, -1, 2},
        {"index 8 does not exist on a CC pipe", kFull14, 8, 1, 0},
        {"index 12 does not exist on a CC pipe", kFull14, 12, 2, 0},
        {"a live value without a state reads 0", kFull14, kOwn14, 500, 0},
        {"index 68 reads 0", kFull14, 68, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeCC(c.range));
        const pipe_t before = rig.record();
        rig.setParamAsEditor(c.param, c.value);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
        // A read of 0 marks a write that must be ignored, so the whole record must still equal its
        // copy from before the write.
        if (c.readBack == 0) {
            EXPECT_EQ(rig.record(), before);
        }
    }
}

// ---- Live values and the sender ------------------------------------------------------------

TEST(ControllerCC, FourteenBitSendsOnlyTheChangedParts)
{
    // 1000 is coarse 7 and fine 104 (0x68), and 1001 changes only the fine part. Coarse 8 keeps
    // fine 105, and fine 0 then gives 8 << 7 = 1024, so writing 1024 changes nothing and only the
    // fine part goes out. Channel 3 has its own sent state, so its first 1024 sends both parts.
    const Step steps[] = {
        {"1000 sends both parts", kOwn14, 1000, {"0B B0 01 07", "0B B0 21 68"}},
        {"1001 sends the fine part", kOwn14, 1001, {"0B B0 21 69"}},
        {"coarse part 8 keeps the fine part", kOwnCoarse, 8, {"0B B0 01 08"}},
        {"fine part 0", kOwnFine, 0, {"0B B0 21 00"}},
        {"an unchanged value goes out as the fine part", kOwn14, 1024, {"0B B0 21 00"}},
        {"another channel has its own value", live(3, 2), 1024, {"0B B3 01 08", "0B B3 21 00"}},
    };
    PipeRig rig(makeCC(kFull14));
    runLiveSteps(rig, steps, std::size(steps));
    // Each part index reads its share of the one stored value, and a channel never written reads
    // 0.
    EXPECT_EQ(rig.getParam(kOwnCoarse), 8);
    EXPECT_EQ(rig.getParam(kOwnFine), 0);
    EXPECT_EQ(rig.getParam(kOwn14), 1024);
    EXPECT_EQ(rig.getParam(live(3, 2)), 1024);
    EXPECT_EQ(rig.getParam(live(4, 2)), 0);
}

TEST(ControllerCC, FirstValuesAfterAResetCompareAgainstAllOnes)
{
    struct Case
    {
        const char *name;
        cc_range_t range;
        int param;
        int value;
        Events sent;
    };
    // After a reset the receiver is taken to hold 127 in both parts. 16256 has coarse 127, so only
    // fine 0 is new. 16383 matches both parts and, like any unchanged value, sends its fine part.
    // The 7-bit resolutions send their one part even at 127.
    const Case cases[] = {
        {"14-bit coarse 127 is taken as sent", kFull14, kOwn14, 16256, {"0B B0 21 00"}},
        {"14-bit all ones goes out as the fine part", kFull14, kOwn14, 16383, {"0B B0 21 7F"}},
        {"7-bit MSB always sends its coarse part", kFullMsb, kOwnCoarse, 127, {"0B B0 01 7F"}},
        {"7-bit LSB always sends its fine part", kFullLsb, kOwnFine, 127, {"0B B0 21 7F"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeCC(c.range));
        EXPECT_EQ(describe(rig.setParam(c.param, c.value)), c.sent);
    }
}

TEST(ControllerCC, SevenBitResolutionsTakeTheirOwnPartOnly)
{
    // In 7-bit MSB only the coarse index is live: the fine and 14-bit indices neither send nor
    // store, and a repeated coarse value is sent again.
    const Step msb[] = {
        {"fine part ignored", kOwnFine, 5, {}},
        {"14-bit write ignored", kOwn14, 1000, {}},
        {"coarse part", kOwnCoarse, 64, {"0B B0 01 40"}},
        {"the same coarse part is sent again", kOwnCoarse, 64, {"0B B0 01 40"}},
    };
    PipeRig msbRig(makeCC(kFullMsb));
    runLiveSteps(msbRig, msb, std::size(msb));
    // The 14-bit index reads the coarse part shifted up: 64 << 7 = 8192.
    EXPECT_EQ(msbRig.getParam(kOwn14), 64 << 7);

    // 7-bit LSB mirrors this, with the fine index as its only live one.
    const Step lsb[] = {
        {"coarse part ignored", kOwnCoarse, 5, {}},
        {"fine part", kOwnFine, 5, {"0B B0 21 05"}},
        {"14-bit write ignored", kOwn14, 100, {}},
    };
    PipeRig lsbRig(makeCC(kFullLsb));
    runLiveSteps(lsbRig, lsb, std::size(lsb));
}

TEST(ControllerCC, ValuesAreLimitedToTheRange)
{
    struct Case
    {
        const char *name;
        cc_range_t range;
        int param;
        int value;
        Events sent;
    };
    // With range 100-200, 50 clamps to 100 (coarse 0, fine 0x64) and 300 clamps to 200 (coarse 1,
    // fine 72 = 0x48), even with the bounds swapped. In 7-bit MSB the coarse part is limited by
    // the bounds shifted down, so 100 becomes 64 and 0 becomes 10. 7-bit LSB clamps 100 to 90 =
    // 0x5A.
    const Case cases[] = {
        {"below the minimum", {100, 200, CC_RES_14BIT, 0}, kOwn14, 50, {"0B B0 01 00", "0B B0 21 64"}},
        {"above the maximum", {100, 200, CC_RES_14BIT, 0}, kOwn14, 300, {"0B B0 01 01", "0B B0 21 48"}},
        {"bounds stored high to low", {200, 100, CC_RES_14BIT, 0}, kOwn14, 300, {"0B B0 01 01", "0B B0 21 48"}},
        {"7-bit MSB maximum", {0, 64 << 7, CC_RES_7BIT_MSB, 0}, kOwnCoarse, 100, {"0B B0 01 40"}},
        {"7-bit MSB minimum", {10 << 7, 64 << 7, CC_RES_7BIT_MSB, 0}, kOwnCoarse, 0, {"0B B0 01 0A"}},
        {"7-bit LSB maximum", {0, 90, CC_RES_7BIT_LSB, 0}, kOwnFine, 100, {"0B B0 21 5A"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeCC(c.range));
        EXPECT_EQ(describe(rig.setParam(c.param, c.value)), c.sent);
    }
}

TEST(ControllerCC, RangeWritesAndBypassOffSendEveryChannel)
{
    PipeRig rig(makeCC(kFull14));
    rig.setParam(kOwn14, 1000);
    rig.setParam(live(3, 2), 5000);
    // A maximum of 900 (coarse 7, fine 4) clamps both stored values. Channel 0 had 1000 with
    // coarse 7 already sent, so only fine 4 goes. Channel 3 had 5000 (coarse 39, fine 8), so both
    // parts go.
    EXPECT_EQ(describe(rig.setParam(7, 900)), (Events{"0B B0 21 04", "0B B3 01 07", "0B B3 21 04"}));

    // Parameter 0 is bypass. Clearing it resends channel 0's new 10 in both parts and channel 3's
    // unchanged 900 as its fine part.
    EXPECT_TRUE(rig.setParam(0, 1).empty());
    EXPECT_TRUE(rig.setParam(kOwn14, 10).empty()); // stored while bypassed, not sent
    EXPECT_EQ(rig.getParam(kOwn14), 10);
    EXPECT_EQ(describe(rig.setParam(0, 0)), (Events{"0B B0 01 00", "0B B0 21 0A", "0B B3 21 04"}));

    // Resolution and minimum writes resend too; an unchanged value goes out as its fine part.
    EXPECT_EQ(describe(rig.setParam(16, CC_RES_14BIT)), (Events{"0B B0 21 0A", "0B B3 21 04"}));
    // A minimum of 500 (coarse 3, fine 116 = 0x74) lifts channel 0's 10 to 500, while channel 3's
    // 900 already lies inside the range.
    EXPECT_EQ(describe(rig.setParam(6, 500)), (Events{"0B B0 01 03", "0B B0 21 74", "0B B3 21 04"}));
}

TEST(ControllerCC, WithoutTransportNothingCountsAsSent)
{
    PipeRig rig(makeCC(kFull14));
    // A context built with (false, true) stores the value without marking any part as sent, so
    // writing the same 1000 through the rig still sends both parts.
    rig.impl()->setParam(rig.context(false, true), kOwn14, 1000);
    EXPECT_EQ(rig.getParam(kOwn14), 1000);
    EXPECT_EQ(describe(rig.setParam(kOwn14, 1000)), (Events{"0B B0 01 07", "0B B0 21 68"}));
}

// ---- Incoming controllers ------------------------------------------------------------------

TEST(ControllerCC, IncomingControllers)
{
    struct Case
    {
        const char *name;
        cc_range_t range;
        bool useIncoming;
        midi_event_t in;
        Events out;
    };
    // The record listens on channel 2. Answers are new events with port 0 (0B), while passed
    // events keep port 3 (3B). A controller the resolution does not use passes. In 14-bit a fine
    // value with nothing known also sends coarse 0, since the receiver is taken to hold 127.
    const Case cases[] = {
        {"coarse on the pipe's channel is answered", kFullMsb, false,
         controlChange(3, 2, 1, 100), {"0B B2 01 64"}},
        {"the answer is limited", {0, 64 << 7, CC_RES_7BIT_MSB, 0}, false, controlChange(3, 2, 1, 100),
         {"0B B2 01 40"}},
        {"another channel passes", kFullMsb, false, controlChange(3, 5, 1, 100),
         {"3B B5 01 64"}},
        {"every channel with use-incoming-channel", kFullMsb, true,
         controlChange(3, 5, 1, 100), {"0B B5 01 64"}},
        {"a fine controller passes in 7-bit MSB", kFullMsb, false,
         controlChange(3, 2, 33, 100), {"3B B2 21 64"}},
        {"a coarse controller passes in 7-bit LSB", kFullLsb, false, controlChange(3, 2, 1, 100), {"3B B2 01 64"}},
        {"a fine controller in 7-bit LSB", kFullLsb, false, controlChange(3, 2, 33, 100), {"0B B2 21 64"}},
        {"a fine controller in 14-bit with nothing known", kFull14, false, controlChange(3, 2, 33, 5),
         {"0B B2 01 00", "0B B2 21 05"}},
        {"another controller passes", kFull14, false, controlChange(3, 2, 7, 5), {"3B B2 07 05"}},
        {"a note passes", kFull14, false, noteOn(3, 2, 1, 5), {"39 92 01 05"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t record = makeCC(c.range, 2);
        // pipe_set_bit3_7 sets the flag the useIncoming field names, letting the pipe answer
        // controllers on any channel.
        pipe_set_bit3_7(&record, c.useIncoming);
        PipeRig rig(record);
        EXPECT_EQ(describe(rig.process(c.in)), c.out);
    }
}

TEST(ControllerCC, EqualNumbersCountAsCoarseExceptInSevenBitLsb)
{
    // cc_set_lsb makes the fine controller number 1, the same as the coarse one. 14-bit then takes
    // controller 1 value 3 as coarse (3 << 7 = 384), while 7-bit LSB takes it as fine (3).
    for (const cc_range_t &range : {kFull14, kFullLsb}) {
        SCOPED_TRACE(int(range.resolution));
        pipe_t record = makeCC(range);
        cc_set_lsb(&record, 1);
        PipeRig rig(record);
        rig.process(controlChange(0, 0, 1, 3));
        EXPECT_EQ(rig.getParam(kOwn14), range.resolution == CC_RES_14BIT ? 3 << 7 : 3);
    }
}

TEST(ControllerCC, OtherChannelsAreRecordedAsSent)
{
    // Controller 1 on channel 5 passes, because the record listens on channel 2, yet the pipe
    // still notes coarse 7 as sent on channel 5.
    PipeRig rig(makeCC(kFull14, 2));
    EXPECT_EQ(describe(rig.process(controlChange(0, 5, 1, 7))), Events{"0B B5 01 07"});
    // The receiver has seen coarse 7 on channel 5, so only the fine part goes out.
    EXPECT_EQ(describe(rig.setParam(live(5, 2), 900)), Events{"0B B5 21 04"});
}

TEST(ControllerCC, AnUnchangedIncomingPartIsSentAgainAsItCame)
{
    PipeRig rig(makeCC(kFull14));
    // The first coarse 9 also sends fine 0, which differs from the assumed 127. The second sends
    // only the coarse part that came in, and a fine 0 sends only the fine part.
    EXPECT_EQ(describe(rig.process(controlChange(0, 0, 1, 9))), (Events{"0B B0 01 09", "0B B0 21 00"}));
    EXPECT_EQ(describe(rig.process(controlChange(0, 0, 1, 9))), Events{"0B B0 01 09"});
    EXPECT_EQ(describe(rig.process(controlChange(0, 0, 33, 0))), Events{"0B B0 21 00"});
}

TEST(ControllerCC, PassingThroughOrWithoutStateForwards)
{
    const midi_event_t in = controlChange(0, 0, 1, 9);
    PipeRig rig(makeCC(kFullMsb));
    // A context built with (true, false) gives the pipe no live state, so the event is forwarded
    // unchanged. With bypass set it passes too and nothing is stored, leaving the coarse value at
    // 0.
    rig.impl()->process(rig.context(true, false), in);
    EXPECT_EQ(describe(rig.out().take()), Events{"0B B0 01 09"});
    pipe_set_bypass(&rig.record(), 1);
    EXPECT_EQ(describe(rig.process(in)), Events{"0B B0 01 09"});
    EXPECT_EQ(rig.getParam(kOwnCoarse), 0);
}

TEST(ControllerCC, AnsweredThroughThePipeline)
{
    PipelineRig rig;
    // The range tops at 100 << 7, so controller 1 value 120 is answered as 100 (0x64) through
    // output port 4. Controller 2 is neither the coarse nor the fine number and passes as 120
    // (0x78).
    pipe_t cc = makeCC({0, 100 << 7, CC_RES_7BIT_MSB, 0});
    const auto ids = rig.addRow({makeInput(0), cc, makeOutput(4)});
    ASSERT_EQ(rig.reset(), 0);
    EXPECT_EQ(describe(rig.push(controlChange(0, 0, 1, 120))), Events{"4B B0 01 64"});
    EXPECT_EQ(describe(rig.push(controlChange(0, 0, 2, 120))), Events{"4B B0 02 78"});
    // Reads the coarse live value straight from the pipeline's record and state, with every other
    // context field null.
    EXPECT_EQ(pipeParam(rig.pipe(ids[1]), kOwnCoarse, {nullptr, nullptr, nullptr, nullptr, rig.state(ids[1])}), 100);
}

// ---- Mapped values -------------------------------------------------------------------------

TEST(ControllerCC, MappedRecordParameters)
{
    struct Case
    {
        const char *name;
        uint8_t param;
        uint8_t value;
        bool changed;
        int readBack;
    };
    // Mapped values are 0-127: a flag is set from 64 up, the channel takes 127 as 15, and a
    // controller number takes the value itself. Fine 33 returns false because 33 is already the
    // fine number. Unmappable indices return false and keep their values from makeCC, with coarse
    // 1 and fine 33 packed as 1 << 7 | 33.
    const Case cases[] = {
        {"coarse controller", 1, 10, true, 10},
        {"fine controller unchanged", 2, 33, false, 33},
        {"use incoming channel from 64", 4, 64, true, 1},
        {"use incoming channel from 63", 4, 63, false, 0},
        {"channel from 127", 5, 127, true, 15},
        {"both numbers are not mappable", 3, 100, false, 1 << 7 | 33},
        {"minimum is not mappable", 6, 100, false, 0},
        {"maximum is not mappable", 7, 1, false, 16256},
        {"resolution is not mappable", 16, 127, false, 0},
        {"index 8 is not mappable on a CC pipe", 8, 127, false, 0},
        {"index 12 is not mappable on a CC pipe", 12, 127, false, 0},
        {"a 14-bit live part is not mappable", kOwn14, 127, false, 0},
        {"index 68 is not mappable", 68, 127, false, 0},
        {"bypass", 0, 127, true, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeCC(kFullMsb));
        EXPECT_EQ(rig.applyMapped(c.param, c.value), c.changed);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
        // Mapped record writes send nothing, not even the bypass change.
        EXPECT_TRUE(rig.out().events.empty());
    }
}

TEST(ControllerCC, MappedLiveParts)
{
    struct MappedStep
    {
        const char *name;
        uint8_t param;
        uint8_t value;
        bool changed;
        Events sent;
    };
    struct Case
    {
        const char *name;
        cc_range_t range;
        std::vector<MappedStep> steps;
        int final14;
    };
    // A repeated mapped coarse value returns false and sends nothing, unlike a live write. In
    // 14-bit a first fine 5 sends coarse 0 as well; coarse 3 then keeps fine 5, and fine 6 ends at
    // 3 << 7 | 6 = 390. With maximum 1000 a mapped coarse 127 is limited to 1000 >> 7 = 7 with
    // fine 0, ending at 896.
    const Case cases[] = {
        {"7-bit MSB",
         kFullMsb,
         {{"coarse", kOwnCoarse, 100, true, {"0B B0 01 64"}},
          {"the same coarse value", kOwnCoarse, 100, false, {}},
          {"fine is refused", kOwnFine, 5, false, {}},
          {"coarse of channel 4", uint8_t(live(4, 0)), 1, true, {"0B B4 01 01"}}},
         100 << 7},
        {"7-bit MSB limited",
         {10 << 7, 64 << 7, CC_RES_7BIT_MSB, 0},
         {{"above the maximum", kOwnCoarse, 100, true, {"0B B0 01 40"}},
          {"below the minimum", kOwnCoarse, 0, true, {"0B B0 01 0A"}}},
         10 << 7},
        {"7-bit LSB",
         kFullLsb,
         {{"coarse is refused", kOwnCoarse, 5, false, {}}, {"fine", kOwnFine, 5, true, {"0B B0 21 05"}}},
         5},
        {"14-bit",
         kFull14,
         {{"fine first", kOwnFine, 5, true, {"0B B0 01 00", "0B B0 21 05"}},
          {"coarse keeps the stored fine part", kOwnCoarse, 3, true, {"0B B0 01 03"}},
          {"fine again", kOwnFine, 6, true, {"0B B0 21 06"}}},
         3 << 7 | 6},
        {"14-bit limited",
         {0, 1000, CC_RES_14BIT, 0},
         {{"coarse above the maximum", kOwnCoarse, 127, true, {"0B B0 01 07", "0B B0 21 00"}}},
         7 << 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeCC(c.range));
        for (const auto &step : c.steps) {
            SCOPED_TRACE(step.name);
            EXPECT_EQ(rig.applyMapped(step.param, step.value), step.changed);
            EXPECT_EQ(describe(rig.out().take()), step.sent);
        }
        EXPECT_EQ(rig.getParam(kOwn14), c.final14);
    }
}

TEST(ControllerCC, MappedLivePartNeedsAState)
{
    PipeRig rig(makeCC(kFullMsb));
    mapping_t m = mapping_free();
    mapping_set_param(&m, kOwnCoarse);
    // Mapping record 1 for the coarse part, applied with a context that has no live state, is
    // refused and sends nothing.
    EXPECT_FALSE(rig.impl()->applyMappedValue(rig.context(true, false), rig.editor(), 1, mapping_word0(&m),
                                              mapping_word1(&m), 100));
    EXPECT_TRUE(rig.out().events.empty());
}

} // namespace

} // namespace file_controller_cc_test
