/*
 * Checks three pipes that act on MIDI clock and transport: a tempo divider that passes every Nth
 * clock, a sync delay that swallows clocks after a Start or inserts extra ones, and a shift that
 * queues realtime messages for a delay measured on the engine clock. Each test builds a record
 * with one of the make helpers, drives it through a PipeRig and checks either which numbered
 * clocks came out or the described output. The shift tests set and advance the rig's clock and
 * then call tick, which is when queued messages that are due come out; they also cover the clock's
 * 13-bit and 16-bit wrap and how a change of delay retimes the queue.
 */
#include "pipecore/enginestate.h"
#include "pipecore/records_basic.h"
#include "pipecore/records_tempo.h"
#include "support/enginerig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_timing_tempo_test {

using namespace enginetest;

namespace {

using Events = std::vector<std::string>;

// Realtime messages on cable 0, shared by every test here.
const midi_event_t kClock = realtime(0, 0xF8);
const midi_event_t kStart = realtime(0, 0xFA);
const midi_event_t kContinue = realtime(0, 0xFB);
const midi_event_t kStop = realtime(0, 0xFC);
const midi_event_t kSensing = realtime(0, 0xFE);

pipe_t makeDivider(uint16_t divideBy)
{
    pipe_t p;
    tempo_divider_init(&p, divideBy);
    return p;
}

pipe_t makeTempoDelay(int16_t delayBy)
{
    pipe_t p;
    tempo_delay_init(&p, delayBy);
    return p;
}

pipe_t makeShift(uint16_t delayBy)
{
    pipe_t p;
    sync_shift_ms_init(&p);
    // The delay in clock units is stored in word 4 of the record.
    pipe_set_word4(&p, delayBy);
    return p;
}

// The 1-based numbers of the clocks that came out of `count` clocks sent one by one.
std::vector<int> passedClocks(PipeRig &rig, int count)
{
    std::vector<int> passed;
    for (int i = 1; i <= count; ++i) {
        if (!rig.process(kClock).empty())
            passed.push_back(i);
    }
    return passed;
}

int countClocks(const std::vector<midi_event_t> &events)
{
    int n = 0;
    // Counts only the clock messages, so other events in the list are ignored.
    for (const auto &e : events)
        n += e == kClock ? 1 : 0;
    return n;
}

// ---- Tempo Divider -------------------------------------------------------------------------

TEST(TempoDividerPipe, PassesEveryNthClock)
{
    struct Case
    {
        const char *name;
        uint16_t divideBy;
        std::vector<int> passed;
    };
    // After a Start, dividing by 3 passes clocks 3 and 6 of seven, and dividing by 4 passes only
    // clock 4.
    const Case cases[] = {
        {"divide by 1", 1, {1, 2, 3, 4, 5, 6, 7}},
        {"divide by 3", 3, {3, 6}},
        {"divide by 4", 4, {4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeDivider(c.divideBy));
        EXPECT_EQ(describe(rig.process(kStart)), Events{describe(kStart)});
        EXPECT_EQ(passedClocks(rig, 7), c.passed);
    }
}

TEST(TempoDividerPipe, StartRestartsTheCount)
{
    PipeRig rig(makeDivider(3));
    // Before any Start the count already runs from the record's initial state, and two clocks do
    // not reach 3.
    EXPECT_EQ(passedClocks(rig, 2), std::vector<int>{});
    rig.process(kStart);
    EXPECT_EQ(passedClocks(rig, 3), std::vector<int>{3});
    // Word 2 holds the count, which is back at 0 after the third clock passed.
    EXPECT_EQ(pipe_get_word2(&rig.record()), 0);
}

TEST(TempoDividerPipe, ZeroInTheRecordPassesEveryClock)
{
    PipeRig rig(makeDivider(3));
    pipe_set_word0(&rig.record(), 0); // only a raw record holds 0
    EXPECT_EQ(passedClocks(rig, 3), (std::vector<int>{1, 2, 3}));
}

TEST(TempoDividerPipe, OtherEventsAndInactivePipePass)
{
    PipeRig rig(makeDivider(4));
    // Transport other than Start, notes and controllers pass unchanged; once bypassed, every clock
    // passes.
    for (const midi_event_t &e : {kStop, kContinue, noteOn(0, 0, 60, 100), controlChange(1, 0, 7, 3)})
        EXPECT_EQ(describe(rig.process(e)), Events{describe(e)});
    rig.setParam(0, 1);
    EXPECT_EQ(passedClocks(rig, 3), (std::vector<int>{1, 2, 3}));
}

TEST(TempoDividerPipe, ParametersAndMappedValues)
{
    struct ParamCase
    {
        int value;
        int readBack;
    };
    // Writing 0 or 0x10000 reads back 1, while 65535 is kept.
    for (const ParamCase c : {ParamCase{5, 5}, ParamCase{0, 1}, ParamCase{0x10000, 1}, ParamCase{65535, 65535}}) {
        SCOPED_TRACE(c.value);
        PipeRig rig(makeDivider(2));
        rig.setParamAsEditor(1, c.value);
        EXPECT_EQ(rig.getParam(1), c.readBack);
    }

    struct MapCase
    {
        const char *name;
        uint16_t stored;
        uint8_t value;
        bool changed;
        int readBack;
    };
    // The mapped value halves to the divisor: 10 gives 5 and 127 gives 63, 11 gives the stored 5
    // and so no change, and 0 or 1 both give 1.
    const MapCase cases[] = {
        {"m / 2", 1, 10, true, 5},
        {"127 gives 63", 1, 127, true, 63},
        {"equal", 5, 11, false, 5},
        {"0 stores 1 and still reports a change", 1, 0, true, 1},
        {"1 stores 1", 4, 1, true, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeDivider(c.stored));
        EXPECT_EQ(rig.applyMapped(1, c.value), c.changed);
        EXPECT_EQ(rig.getParam(1), c.readBack);
    }
}

// ---- Sync Delay ----------------------------------------------------------------------------

TEST(TempoDelayPipe, PositiveDelaySwallowsClocksAfterStart)
{
    struct Case
    {
        const char *name;
        int16_t delayBy;
        midi_event_t first;
        std::vector<int> passed; // of six clocks after the first message
    };
    // A delay of 2 swallows the first two clocks after a Start or a Continue.
    const Case cases[] = {
        {"delay 2 after a Start", 2, kStart, {3, 4, 5, 6}},
        {"delay 0", 0, kStart, {1, 2, 3, 4, 5, 6}},
        {"delay 2, first message a Continue", 2, kContinue, {3, 4, 5, 6}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeTempoDelay(c.delayBy));
        EXPECT_EQ(describe(rig.process(c.first)), Events{describe(c.first)});
        EXPECT_EQ(passedClocks(rig, 6), c.passed);
    }
}

TEST(TempoDelayPipe, FirstClockStartsTheCount)
{
    PipeRig rig(makeTempoDelay(2));
    // Without a Start the first clock begins the count, so clocks 1 and 2 are swallowed.
    EXPECT_EQ(passedClocks(rig, 4), (std::vector<int>{3, 4}));
    rig.process(kStart); // a Start counts again
    EXPECT_EQ(passedClocks(rig, 3), (std::vector<int>{3}));
}

TEST(TempoDelayPipe, NegativeDelayInsertsClocksAfterStart)
{
    struct Case
    {
        const char *name;
        int16_t delayBy;
        midi_event_t first;
    };
    const Case cases[] = {
        {"Start", -3, kStart},
        {"first message a clock", -3, kClock},
        {"delay -1", -1, kStart},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeTempoDelay(c.delayBy));
        const auto out = rig.process(c.first);
        // A negative delay sends the first message followed by that many extra clocks, so -3 gives
        // 1 + 3 = 4 events.
        ASSERT_EQ(out.size(), size_t(1 - c.delayBy));
        EXPECT_EQ(out[0], c.first);
        EXPECT_EQ(countClocks({out.begin() + 1, out.end()}), -c.delayBy);
        // Later clocks pass one by one; only a Start inserts again.
        EXPECT_EQ(rig.process(kClock).size(), 1u);
        EXPECT_EQ(rig.process(kStart).size(), size_t(1 - c.delayBy));
    }
}

TEST(TempoDelayPipe, ChangingTheDelayWhileRunning)
{
    PipeRig rig(makeTempoDelay(2));
    rig.process(kStart);
    // Lowering to 0 drops the two clocks still to be swallowed, so the next clocks pass at once.
    EXPECT_TRUE(rig.setParam(1, 0).empty()); // two pending clocks are forgotten, nothing sent
    EXPECT_EQ(passedClocks(rig, 2), (std::vector<int>{1, 2}));
    // Going to a negative delay sends the missing clocks at once: -1 sends one, and going on to -4
    // sends three more.
    EXPECT_EQ(describe(rig.setParam(1, -1)), Events{describe(kClock)}); // one clock earlier
    EXPECT_EQ(rig.getParam(1), -1);
    EXPECT_EQ(rig.setParam(1, -4).size(), 3u);
    EXPECT_TRUE(rig.setParam(1, 3).empty()); // raising adds pending clocks
    // Raising from -4 to 3 adds 3 - (-4) = 7 clocks to swallow, so of nine only 8 and 9 pass.
    EXPECT_EQ(passedClocks(rig, 9), (std::vector<int>{8, 9}));
}

TEST(TempoDelayPipe, InactiveOrStatelessWritesOnlyStore)
{
    PipeRig rig(makeTempoDelay(0));
    // An editor write only stores the delay and sends nothing.
    rig.setParamAsEditor(1, -5);
    EXPECT_TRUE(rig.out().events.empty());
    EXPECT_EQ(rig.getParam(1), -5);
    rig.setParam(0, 1);
    // Once bypassed, a write sends nothing, and a Start later passes alone without inserted
    // clocks.
    EXPECT_TRUE(rig.setParam(1, -8).empty());
    EXPECT_EQ(rig.process(kStart).size(), 1u); // bypassed: passes alone
}

TEST(TempoDelayPipe, MappedValues)
{
    struct Case
    {
        uint8_t value;
        int16_t stored;
        bool changed;
        int readBack;
    };
    // The mapped value minus 24 gives the delay: 0 gives -24, 24 gives the stored 0 and so no
    // change, 127 gives 103 and 30 gives 6.
    for (const Case c : {Case{0, 0, true, -24}, Case{24, 0, false, 0}, Case{127, 0, true, 103}, Case{30, 1, true, 6}}) {
        SCOPED_TRACE(int(c.value));
        PipeRig rig(makeTempoDelay(c.stored));
        EXPECT_EQ(rig.applyMapped(1, c.value), c.changed);
        EXPECT_EQ(rig.getParam(1), c.readBack);
    }
}

// ---- Sync Delay Ms -------------------------------------------------------------------------

TEST(SyncShiftMs, ZeroDelayPassesAtOnce)
{
    PipeRig rig(makeShift(0));
    // With no delay each realtime message passes at once, nothing is queued.
    for (const midi_event_t &e : {kClock, kStart, kStop})
        EXPECT_EQ(describe(rig.process(e)), Events{describe(e)});
}

TEST(SyncShiftMs, RealtimeComesOutAfterTheDelayAcrossTheWrap)
{
    struct Case
    {
        const char *name;
        uint16_t clock;
        uint8_t lateTick; // units the tick comes after the due time
    };
    // The clock is queued at `clock` and falls due 156 units later, so the wrap cases check both
    // sides of it: 8100 + 156 = 8256 crosses 8192, 8036 falls due right at the wrap, and 8035
    // falls due at 8191 with the tick coming 4 units after the wrap.
    const Case cases[] = {
        {"plain", 100, 0},
        {"13-bit wrap between in and out", 8100, 0},
        {"13-bit wrap right after", 8191 - 155, 0},
        {"due at 8191, tick after the wrap", 8191 - 156, 4},
        {"16-bit wrap", 65500, 0},
        {"late tick", 300, 200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeShift(156));
        rig.env().setClock(c.clock);
        EXPECT_TRUE(rig.process(kClock).empty());
        rig.env().advanceClock(155);
        // One unit before the due time nothing comes out.
        EXPECT_TRUE(rig.tick(155).empty());
        rig.env().advanceClock(uint16_t(1 + c.lateTick));
        // The queued clock comes out on cable 0 at the due time, or on the first tick after it.
        EXPECT_EQ(describe(rig.tick(uint8_t(1 + c.lateTick))), Events{"0F F8 00 00"});
        rig.env().advanceClock(1000);
        // The clock left the queue, so later ticks send nothing.
        EXPECT_TRUE(rig.tick(255).empty());
    }
}

TEST(SyncShiftMs, DelaysPastHalfTheClockRangeAreDueAtOnce)
{
    // Due means at most 4095 units past the due time on the 13-bit clock, so a delay above
    // 4096 units already counts as overdue at the next tick.
    struct Case
    {
        uint16_t delay;
        bool dueAtOnce;
    };
    for (const Case c : {Case{4095, false}, Case{4096, false}, Case{4097, true}, Case{8191, true}}) {
        SCOPED_TRACE(c.delay);
        PipeRig rig(makeShift(c.delay));
        rig.env().setClock(1000);
        rig.process(kClock);
        EXPECT_EQ(rig.tick(1).size(), c.dueAtOnce ? 1u : 0u);
    }
}

TEST(SyncShiftMs, QueuedKindsAndOrder)
{
    PipeRig rig(makeShift(10));
    rig.env().setClock(50);
    const midi_event_t undefined = realtime(0, 0xF9);
    // Seven realtime messages are queued, and the note on that follows passes at once while they
    // wait.
    rig.process({realtime(3, 0xFA), kClock, kContinue, kStop, kSensing, realtime(0, 0xFF), undefined});
    EXPECT_EQ(describe(rig.process(noteOn(0, 0, 60, 1))), Events{describe(noteOn(0, 0, 60, 1))});
    rig.env().advanceClock(10);
    // Cable 0 whatever the cable was; an unknown status goes out as an empty word.
    EXPECT_EQ(describe(rig.tick(10)),
              (Events{"0F FA 00 00", "0F F8 00 00", "0F FB 00 00", "0F FC 00 00", "0F FE 00 00", "0F FF 00 00",
                      "00 00 00 00"}));
}

TEST(SyncShiftMs, FullQueueLosesMessages)
{
    PipeRig rig(makeShift(5));
    for (int i = 0; i < 140; ++i)
        rig.process(kClock);
    rig.env().advanceClock(5);
    // Of 140 queued clocks 137 come out; the queue holds no more than that, and the rest are lost.
    EXPECT_EQ(rig.tick(5).size(), 137u);
}

TEST(SyncShiftMs, BypassSendsTransportAndDropsClocks)
{
    PipeRig rig(makeShift(300));
    rig.process({kClock, kStart, kClock, kStop, kSensing, kContinue});
    // Bypassing at once sends the queued Start, Stop and Continue in order on cable 0, and drops
    // the queued clocks and the active sensing.
    EXPECT_EQ(describe(rig.setParam(0, 1)), (Events{"0F FA 00 00", "0F FC 00 00", "0F FB 00 00"}));
    rig.env().advanceClock(400);
    // The queue was emptied, so a tick past every due time sends nothing.
    EXPECT_TRUE(rig.tick(100).empty());
    EXPECT_EQ(describe(rig.process(kClock)), Events{describe(kClock)}); // bypassed: passes
}

TEST(SyncShiftMs, ChangingTheDelayRetimesTheQueue)
{
    struct Case
    {
        const char *name;
        int newDelay;
        Events atChange;       // sent by the write itself
        uint16_t firstOutAfter; // units after the change when the rest came out
    };
    // Clocks queued at 0 and 100 with delay 300 (due 300 and 400); the change comes at 150.
    const Case cases[] = {
        {"shorter: the first is due at once", 100, {"0F F8 00 00"}, 50},
        {"shorter: both due at once", 10, {"0F F8 00 00", "0F F8 00 00"}, 0},
        {"longer: both later", 500, {}, 350},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeShift(300));
        rig.process(kClock);
        rig.env().setClock(100);
        rig.process(kClock);
        rig.env().setClock(150);
        EXPECT_EQ(describe(rig.setParam(1, c.newDelay)), c.atChange);
        EXPECT_EQ(rig.getParam(1), c.newDelay);
        // Both clocks went out at the change, so nothing is left to time.
        if (c.atChange.size() == 2)
            continue;
        if (c.firstOutAfter > 0) {
            // One unit before the first due time the tick still sends nothing.
            rig.env().advanceClock(uint16_t(c.firstOutAfter - 1));
            EXPECT_TRUE(rig.tick(1).empty());
        }
        // The new due time is the queue time plus the new delay: with 100 the second clock, queued
        // at 100, falls due at 200, which is 50 after the change.
        rig.env().setClock(uint16_t(150 + c.firstOutAfter));
        EXPECT_EQ(rig.tick(1).size(), 1u);
    }
}

TEST(SyncShiftMs, ParametersAndMappedValues)
{
    PipeRig rig(makeShift(0));
    rig.setParamAsEditor(1, 0xFFFF);
    // The delay keeps 13 bits, so 0xFFFF is stored as 8191.
    EXPECT_EQ(rig.getParam(1), 8191);
    EXPECT_EQ(pipe_get_word4(&rig.record()), 8191); // bits 13-15 cleared
    rig.setParamAsEditor(1, 156);
    EXPECT_EQ(rig.getParam(1), 156);

    struct Case
    {
        uint8_t value;
        bool changed;
        int readBack;
    };
    // Mapped values 0, 64 and 127 give 0, 1575 and 3125; 5 gives the stored 123, so it reports no
    // change.
    for (const Case c : {Case{0, true, 0}, Case{127, true, 3125}, Case{64, true, 1575}, Case{5, false, 123}}) {
        SCOPED_TRACE(int(c.value));
        PipeRig mapped(makeShift(123));
        EXPECT_EQ(mapped.applyMapped(1, c.value), c.changed);
        EXPECT_EQ(mapped.getParam(1), c.readBack);
    }
}

TEST(SyncShiftMs, MappedDelayRetimesQueuedMessages)
{
    PipeRig rig(makeShift(3000));
    rig.process(kStop);
    rig.env().setClock(200);
    // Retiming to 0 makes the Stop, queued at time 0, overdue at 200; applyMapped returns only a
    // flag, so the Stop is read from rig.out().
    EXPECT_TRUE(rig.applyMapped(1, 0)); // delay 0: the Stop is overdue and goes at once
    EXPECT_EQ(describe(rig.out().take()), Events{"0F FC 00 00"});
}

TEST(SyncShiftMs, RunsOnThePipelineTickDriver)
{
    PipelineRig rig;
    pipe_t in, out;
    input_init(&in, 0);
    output_init(&out, 5);
    // Input on cable 0 feeds the shift, whose output goes to cable 5.
    rig.addRow({in, makeShift(50), out});
    ASSERT_EQ(rig.reset(), 0);
    rig.env().setClock(8180);
    // The Start, queued at 8180, falls due at 8230, past the 13-bit wrap at 8192.
    EXPECT_TRUE(rig.push(kStart).empty());
    // Notes are not queued and reach cable 5 at once.
    EXPECT_EQ(describe(rig.push(noteOn(0, 0, 60, 100))), Events{describe(noteOn(5, 0, 60, 100))});
    rig.env().advanceClock(49);
    EXPECT_TRUE(rig.tick(49).empty());
    rig.env().advanceClock(1);
    // The pipeline's tick sends the Start once the 50 units have passed, on the output's cable 5.
    EXPECT_EQ(describe(rig.tick(1)), Events{describe(realtime(5, 0xFA))});
}

} // namespace

} // namespace file_timing_tempo_test
