/*
 * Exercises the clock pipe kind through the PipeRig harness: each test builds a record with
 * makeClock, drives it with tick, setParam, process or applyMapped, and reads back parameters or
 * the events it sent. The tempo word holds BPM × 32 (3840 is 120 BPM), the beat duration sets how
 * many quarter notes make a beat, and word 6 is a bit mask of the ports whose transport a
 * generator follows, whereas a modifier here follows transport on any port. Time is counted in
 * engine units, 3125 to a second, and most tests count the realtime 0xF8 events that ticks return.
 * Tap tempo reads the time from the rig's environment, set with env().setClock before each tap.
 */
#include "pipecore/records_basic.h"
#include "pipecore/records_clock.h"
#include "support/enginerig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_clocked_clock_test {

using namespace enginetest;

namespace {

using Events = std::vector<std::string>;

// 3125 × 0.32 ms is exactly 1000 ms, so 25 ticks of 125 units cover one second with nothing left
// over.
constexpr uint16_t kOneSecond = 3125; // engine units of 0.32 ms

// The modifier flag goes to bpm_init. Word 4 reads back as parameter 1, the tempo word. Word 6 is
// the followed-port mask, which stays as set here after every parameter write, as the write test
// checks.
pipe_t makeClock(bool modifier, uint16_t word = BPM_DEFAULT_WORD, uint8_t beat = BPM_BEAT_QUARTER,
                 uint16_t followedPorts = 0)
{
    pipe_t p;
    bpm_init(&p, modifier ? 1 : 0);
    pipe_set_word4(&p, word);
    bpm_set_beat_duration(&p, beat);
    pipe_set_word6(&p, followedPorts);
    return p;
}

// Counts only exact Timing Clocks on cable 0; a Start, Stop or other event sent in the same tick
// is not counted.
int countClocks(const std::vector<midi_event_t> &events)
{
    int n = 0;
    for (const midi_event_t &e : events)
        n += e == realtime(0, 0xF8) ? 1 : 0;
    return n;
}

// Ticks through one second in steps of 125 units (40 ms) and counts the Timing Clocks sent.
int clocksOverOneSecond(PipeRig &rig)
{
    int clocks = 0;
    // 3125 / 125 = 25 whole ticks, so the count never depends on a partial last step.
    for (int t = 0; t < kOneSecond / 125; ++t)
        clocks += countClocks(rig.tick(125));
    return clocks;
}

// ---- Parameters ----------------------------------------------------------------------------

TEST(ClockKind, InitialiserAndParameterReads)
{
    // Defaults: tempo word 3840, running state 1, measure duration 4, and beat duration 2, the
    // value BPM_BEAT_QUARTER stores, as the write cases below confirm.
    PipeRig rig(makeClock(false));
    EXPECT_EQ(rig.getParam(1), 3840);
    EXPECT_EQ(rig.getParam(2), 1);
    EXPECT_EQ(rig.getParam(22), 4);
    EXPECT_EQ(rig.getParam(23), 2);
    EXPECT_FALSE(rig.record().acceptsInput());
    EXPECT_TRUE(rig.record().isSource());
    // The manual buttons 19 to 21 and 24 to 26 read 0 on a fresh record, and so do the
    // followed-port parameter 3 and parameters 18 and 27.
    for (int param : {3, 18, 19, 24, 25, 26, 27})
        EXPECT_EQ(rig.getParam(param), 0) << param;
}

TEST(ClockKind, ParameterWritesStoreTheHubsForms)
{
    struct Case
    {
        const char *name;
        int param;
        int value;
        int readParam;
        int readBack;
    };
    // Values are stored in field widths. 0x12345 keeps its low 16 bits, 0x2345. A measure duration
    // of 0 or 33 reads back as 1, while 263 loses its high byte and reads 7. A beat duration above
    // 4, or a negative one, stores a quarter (2). Any nonzero started value is stored as 1.
    const Case cases[] = {
        {"tempo word", 1, 4800, 1, 4800},
        {"tempo keeps 16 bits", 1, 0x12345, 1, 0x2345},
        {"stop through parameter 2", 2, 0, 2, 0},
        {"any nonzero starts", 2, 7, 2, 1},
        {"measure duration 32", 22, 32, 22, 32},
        {"measure duration 0 reads 1", 22, 0, 22, 1},
        {"measure duration 33 reads 1", 22, 33, 22, 1},
        {"measure duration low 8 bits", 22, 256 + 7, 22, 7},
        {"beat duration sixteenth", 23, 4, 23, 4},
        {"beat duration 5 stores a quarter", 23, 5, 23, 2},
        {"beat duration negative stores a quarter", 23, -1, 23, 2},
        {"followed-port parameter ignored", 3, 1, 1, 3840},
        {"index above 26 ignored", 27, 1, 1, 3840},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeClock(false));
        rig.setParam(c.param, c.value);
        EXPECT_EQ(rig.getParam(c.readParam), c.readBack);
        // No write, not even one to parameter 3, reaches word 6, so the followed-port mask stays
        // as makeClock left it.
        EXPECT_EQ(pipe_get_word6(&rig.record()), 0);
    }
}

TEST(ClockKind, EditorWritesWithoutStateOnlyStoreParameters)
{
    // A modifier edited without engine state. The stop button still clears parameter 2 but sends
    // no Stop, and the tempo write is stored as given.
    PipeRig rig(makeClock(true));
    rig.setParamAsEditor(1, 4800);
    rig.setParamAsEditor(21, 1); // manual stop
    EXPECT_EQ(rig.getParam(1), 4800);
    EXPECT_EQ(rig.getParam(2), 0);
    EXPECT_TRUE(rig.out().events.empty());

    // Without a state record events still pass, but nothing is timed.
    PipeContext ctx = rig.context(true, false);
    // Started again with the stateless context; the Stop processed next is forwarded and reported
    // false, and it is not followed, since parameter 2 still reads 1 afterwards.
    rig.impl()->setParam(ctx, 2, 1);
    EXPECT_FALSE(rig.impl()->process(ctx, realtime(0, 0xFC)));
    // 200 units exceed three periods at 120 BPM, yet no clock follows, because nothing is timed
    // without state.
    rig.impl()->tick(ctx, 200);
    EXPECT_EQ(describe(rig.out().take()), Events{"0F FC 00 00"});
    EXPECT_EQ(rig.getParam(2), 1);
}

// ---- Timing Clocks -------------------------------------------------------------------------

TEST(ClockKind, TimingClocksPerSecondFollowTempoAndBeat)
{
    struct Case
    {
        const char *name;
        uint16_t word;
        uint8_t beat;
        int clocks;
    };
    // Clocks a second are BPM / 60 × 24 × quarters in the beat. 120 BPM in quarters gives 2 × 24 =
    // 48; in eighths it is one quarter a second, 24; in halves it is 96. 240 BPM in whole notes
    // gives 4 × 4 × 24 = 384, and 150 BPM (4800 / 32) in sixteenths gives 2.5 / 4 × 24 = 15.
    const Case cases[] = {
        {"120 BPM in quarters", 3840, BPM_BEAT_QUARTER, 48},
        {"60 BPM in quarters", 1920, BPM_BEAT_QUARTER, 24},
        {"120 BPM in eighths", 3840, BPM_BEAT_EIGHTH, 24},
        {"120 BPM in halves", 3840, BPM_BEAT_HALF, 96},
        {"240 BPM in whole notes", 7680, BPM_BEAT_WHOLE, 384},
        {"150 BPM in sixteenths", 4800, BPM_BEAT_SIXTEENTH, 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeClock(false, c.word, c.beat));
        // The first tick finds no interval yet: it computes one and sends one clock at once.
        EXPECT_EQ(countClocks(rig.tick(0)), 1);
        // The count starts after the first tick's immediate clock, so that clock is not part of
        // c.clocks.
        EXPECT_EQ(clocksOverOneSecond(rig), c.clocks);
    }
}

TEST(ClockKind, TempoWriteRecomputesTheInterval)
{
    PipeRig rig(makeClock(false));
    rig.tick(0);
    rig.setParam(1, 1920); // 60 BPM
    // 1920 / 32 = 60 BPM: one quarter a second, 24 clocks.
    EXPECT_EQ(clocksOverOneSecond(rig), 24);
    rig.setParam(23, BPM_BEAT_HALF); // now 48 clocks a second
    EXPECT_EQ(clocksOverOneSecond(rig), 48);
}

TEST(ClockKind, NudgesSpeedUpAndSlowDownWhileHeld)
{
    struct Case
    {
        const char *name;
        int param;
        int clocks;
    };
    // At 120 BPM a period is 65.1 units. Nudge up makes it 0.9 of that, 48 / 0.9 ≈ 53.3, so 53
    // clocks. Nudge down makes it 1.1 of that, 48 / 1.1 ≈ 43.6, so 43.
    const Case cases[] = {
        {"nudge up: interval x 0.9", 25, 53},
        {"nudge down: interval x 1.1", 26, 43},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeClock(false));
        rig.tick(0);
        rig.setParam(c.param, 1);
        EXPECT_EQ(clocksOverOneSecond(rig), c.clocks);
        rig.setParam(c.param, 0); // released
        // A stop first: writing 1 while already started keeps the phase, as
        // RewritingStartedKeepsThePhase shows, so only stop then start zeroes it.
        rig.setParam(2, 0);
        rig.setParam(2, 1); // phase back to 0
        EXPECT_EQ(clocksOverOneSecond(rig), 48);
    }
}

TEST(ClockKind, TempoWordZeroSendsOneClockPerTick)
{
    // Tempo word 0 gives no interval to time: each tick sends exactly one clock, whatever its
    // length (0, 1 or 255 units), and a held nudge does not change that.
    for (int nudge : {0, 25, 26}) {
        SCOPED_TRACE(nudge);
        PipeRig rig(makeClock(false, 0));
        if (nudge)
            rig.setParam(nudge, 1);
        for (uint8_t elapsed : {0, 1, 255})
            EXPECT_EQ(countClocks(rig.tick(elapsed)), 1);
    }
}

// Each case gets 255 units, almost four periods at 120 BPM, so silence cannot come from a tick
// that is too short.
TEST(ClockKind, StoppedBypassedOrBrokenClockSendsNothing)
{
    PipeRig stopped(makeClock(false));
    stopped.setParam(2, 0);
    EXPECT_TRUE(stopped.tick(255).empty());

    PipeRig bypassed(makeClock(false));
    // Parameter 0 is the bypass.
    bypassed.setParam(0, 1);
    EXPECT_TRUE(bypassed.tick(255).empty());

    PipeRig broken(makeClock(false));
    // Broken is a flag on the record itself, set directly rather than through a parameter.
    pipe_set_broken(&broken.record(), 1);
    EXPECT_TRUE(broken.tick(255).empty());
}

TEST(ClockKind, RewritingStartedKeepsThePhase)
{
    // One period is 65.1 units at 120 BPM.
    PipeRig same(makeClock(false));
    same.tick(0);
    // 60 units is under one period of 65.1, so nothing is sent yet.
    EXPECT_EQ(countClocks(same.tick(60)), 0);
    same.setParam(2, 1);
    // Writing 1 while started changes nothing, so 60 + 10 = 70 > 65.1 completes a period.
    EXPECT_EQ(countClocks(same.tick(10)), 1);

    PipeRig restarted(makeClock(false));
    restarted.tick(0);
    EXPECT_EQ(countClocks(restarted.tick(60)), 0);
    // A stop and start through parameter 2 zeroes the phase but keeps the interval, unlike a
    // transport Start, so 10 units send no immediate clock.
    restarted.setParam(2, 0);
    restarted.setParam(2, 1);
    EXPECT_EQ(countClocks(restarted.tick(10)), 0);
}

// ---- Transport -----------------------------------------------------------------------------

TEST(ClockKind, TransportMessagesAreForwardedAndFollowed)
{
    struct Case
    {
        const char *name;
        bool modifier;
        uint16_t followed;
        bool startedBefore;
        midi_event_t event;
        bool result;
        int startedAfter;
    };
    // A modifier follows transport on any port (its mask is 0 here). A generator follows only
    // ports whose bit is set, including the virtual bus at port 9. In these cases process returns
    // true just where a Start, Continue or Stop was followed; Clock, a note and Song Position
    // report false.
    const Case cases[] = {
        {"modifier: start", true, 0, false, realtime(3, 0xFA), true, 1},
        {"modifier: continue", true, 0, false, realtime(3, 0xFB), true, 1},
        {"modifier: stop", true, 0, true, realtime(3, 0xFC), true, 0},
        {"modifier: clock is not transport", true, 0, false, realtime(3, 0xF8), false, 0},
        {"modifier: note passes", true, 0, true, noteOn(3, 0, 60, 100), false, 1},
        {"generator follows port 3", false, 1u << 3, false, realtime(3, 0xFA), true, 1},
        {"generator ignores unfollowed port", false, 1u << 2, false, realtime(3, 0xFA), false, 0},
        {"generator stop on followed virtual bus", false, 1u << 9, true, realtime(9, 0xFC), true, 0},
        {"song position reports false", true, 0, true, packet(0x03, 0xF2, 0x10, 0x00), false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeClock(c.modifier, BPM_DEFAULT_WORD, BPM_BEAT_QUARTER, c.followed));
        rig.setParam(2, c.startedBefore ? 1 : 0);
        const PipeContext ctx = rig.context();
        EXPECT_EQ(rig.impl()->process(ctx, c.event), c.result);
        // Every event is forwarded once and unchanged, whether it was followed or not.
        EXPECT_EQ(rig.out().take(), std::vector<midi_event_t>{c.event});
        EXPECT_EQ(rig.getParam(2), c.startedAfter);
    }
}

TEST(ClockKind, BypassedClockForwardsTransportWithoutFollowingIt)
{
    // A bypassed modifier still forwards the Start, but its run state stays stopped.
    PipeRig rig(makeClock(true));
    rig.setParam(2, 0);
    rig.setParam(0, 1);
    EXPECT_EQ(describe(rig.process(realtime(0, 0xFA))), Events{"0F FA 00 00"});
    EXPECT_EQ(rig.getParam(2), 0);
}

TEST(ClockKind, StartResetsThePhaseContinueKeepsIt)
{
    // 0xFA is Start and 0xFB is Continue; each arrives 60 units into a period of 65.1.
    for (uint8_t status : {0xFA, 0xFB}) {
        SCOPED_TRACE(int(status));
        PipeRig rig(makeClock(true));
        rig.tick(0);
        EXPECT_EQ(countClocks(rig.tick(60)), 0);
        rig.process(realtime(0, status));
        // Both drop the interval: the next tick sends a clock at once and recomputes it.
        EXPECT_EQ(countClocks(rig.tick(0)), 1);
        // After Start the phase is 0 and 10 more units send nothing; after Continue the 60
        // units already counted make a period.
        EXPECT_EQ(countClocks(rig.tick(10)), status == 0xFA ? 0 : 1);
    }
}

TEST(ClockKind, SongPositionResetsPhaseAndIntervalButNotTheRunState)
{
    PipeRig rig(makeClock(true));
    rig.tick(0);
    EXPECT_EQ(countClocks(rig.tick(60)), 0);
    // A Song Position Pointer with a nonzero position is reported false and leaves the run state
    // at 1, though it drops the interval and zeroes the phase.
    EXPECT_FALSE(rig.impl()->process(rig.context(), packet(0x03, 0xF2, 0x00, 0x01)));
    EXPECT_EQ(rig.getParam(2), 1);
    EXPECT_EQ(countClocks(rig.tick(10)), 1); // no interval: one clock, phase untouched
    EXPECT_EQ(countClocks(rig.tick(60)), 0); // the phase restarted from 0
}

TEST(ClockKind, ManualTransportButtons)
{
    struct Case
    {
        const char *name;
        int param;
        int value;
        bool startedBefore;
        Events sent;
        int startedAfter;
    };
    // Parameters 19, 20 and 21 act on a write of 1: each sends its message and sets parameter 2. A
    // write of 0 is the button's release; it sends nothing and leaves the run state.
    const Case cases[] = {
        {"start", 19, 1, false, {"0F FA 00 00"}, 1},
        {"continue", 20, 1, false, {"0F FB 00 00"}, 1},
        {"stop", 21, 1, true, {"0F FC 00 00"}, 0},
        {"start released", 19, 0, false, {}, 0},
        {"stop released", 21, 0, true, {}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A generator that follows no port still takes its own buttons.
        PipeRig rig(makeClock(false));
        rig.setParam(2, c.startedBefore ? 1 : 0);
        EXPECT_EQ(describe(rig.setParam(c.param, c.value)), c.sent);
        EXPECT_EQ(rig.getParam(2), c.startedAfter);
    }
}

// ---- Tap tempo -----------------------------------------------------------------------------

// Taps at the given engine times; gives what the last tap left in the tempo word.
int tapAt(PipeRig &rig, std::initializer_list<uint16_t> times)
{
    // The time is set before each tap, since a tap reads it from the rig's environment; each write
    // of 1 to parameter 24 is one tap.
    for (uint16_t t : times) {
        rig.env().setClock(t);
        rig.setParam(24, 1);
    }
    return rig.getParam(1);
}

TEST(ClockKind, TapTempoSetsTheTempoFromTheAverageInterval)
{
    struct Case
    {
        const char *name;
        bool running;
        uint8_t measure;
        std::vector<uint16_t> taps;
        int word;
    };
    // The word is 192000000 / (32 × average interval in units). Taps 1562 apart give 32 × 1562 =
    // 49984, so 3841. Four taps over 4687 units average 1562.33, which gives 49994 and then 3840.
    // While stopped, three taps change nothing with a measure of 4 but set 1920 with a measure of
    // 3.
    const Case cases[] = {
        {"running: two taps 1562 units apart", true, 4, {1000, 2562}, 3841},
        {"running: 1 s apart give 60 BPM", true, 4, {0, 3125}, 1920},
        {"running: average of three intervals", true, 4, {0, 1562, 3125, 4687}, 3840},
        {"running: one tap is not enough", true, 4, {500}, 3840},
        {"stopped: fewer taps than the measure", false, 4, {0, 1562, 3125}, 3840},
        {"stopped: a full measure of taps", false, 3, {0, 3125, 6250}, 1920},
        {"fast taps are held to 300 BPM", true, 4, {0, 10}, 9600},
        {"taps across the clock wrap", true, 4, {65000, uint16_t(65000 + 3125)}, 1920},
        {"two taps at the same time keep the tempo", true, 4, {700, 700}, 3840},
        {"then a real interval", true, 4, {700, 700, 700 + 3125}, 3840},
    };
    // Across the wrap, 68125 is stored as 2589, and the 16-bit difference is still 3125. Taps 10
    // apart are held to 9600, which is 300 × 32. The last row's 3840 equals 192000000 / (32 ×
    // 1562.5), the mean of the intervals 0 and 3125.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeClock(true));
        // Run state and measure are set before any tap, since the stopped rows depend on both.
        rig.setParam(2, c.running ? 1 : 0);
        rig.setParam(22, c.measure);
        for (uint16_t t : c.taps) {
            rig.env().setClock(t);
            rig.setParam(24, 1);
        }
        EXPECT_EQ(rig.getParam(1), c.word);
    }
}

TEST(ClockKind, TapOfValueZeroOrWithoutStateIsIgnored)
{
    // A write of 0 is a release, and the editor's write has no state, so neither counts. The final
    // tap pairs with the one at 0, 3125 units apart, which gives 1920.
    PipeRig rig(makeClock(true));
    rig.env().setClock(0);
    rig.setParam(24, 1);
    rig.env().setClock(3125);
    rig.setParam(24, 0); // released, not a tap
    EXPECT_EQ(rig.getParam(1), 3840);
    rig.setParamAsEditor(24, 1); // the editor has no state
    EXPECT_EQ(rig.getParam(1), 3840);
    rig.setParam(24, 1);
    EXPECT_EQ(rig.getParam(1), 1920);
}

TEST(ClockKind, TappingAStoppedClockStartsItOneBeatAfterTheLastTap)
{
    PipeRig rig(makeClock(true));
    rig.setParam(2, 0);
    EXPECT_EQ(tapAt(rig, {0, 1562, 3125, 4687}), 3840);
    // Four taps fill the measure of 4, yet the clock does not start at once: a countdown of one
    // average interval begins.
    EXPECT_EQ(rig.getParam(2), 0);

    // Countdown of one average interval: 49994 / 32 = 1562 units.
    int elapsed = 0;
    std::vector<midi_event_t> sent;
    // Seven ticks of 200 bring elapsed to 1400, still short of 1562; the eighth reaches 1600 and
    // ends the countdown.
    while (elapsed < 1562 - 200) {
        EXPECT_TRUE(rig.tick(200).empty());
        elapsed += 200;
    }
    EXPECT_EQ(rig.getParam(2), 0);
    sent = rig.tick(200);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), realtime(0, 0xFA));
    EXPECT_EQ(rig.getParam(2), 1);
    // Start dropped the interval, so the rest of the tick is one clock sent at once.
    EXPECT_EQ(describe(sent), (Events{"0F FA 00 00", "0F F8 00 00"}));
}

TEST(ClockKind, TransportEndsTheCountdown)
{
    PipeRig rig(makeClock(true));
    rig.setParam(2, 0);
    tapAt(rig, {0, 1562, 3125, 4687});
    // A stop during the countdown ends it: 20 ticks of 200 units, 4000 in all, well past 1562,
    // send nothing.
    rig.setParam(21, 1); // manual stop
    for (int t = 0; t < 20; ++t)
        EXPECT_TRUE(rig.tick(200).empty());
    EXPECT_EQ(rig.getParam(2), 0);
}

TEST(ClockKind, GeneratorIgnoresItsOwnStartOnAnUnfollowedPort)
{
    // The generator follows only port 4, while the Start it sends itself goes out on port 0.
    PipeRig rig(makeClock(false, BPM_DEFAULT_WORD, BPM_BEAT_QUARTER, 1u << 4));
    rig.setParam(2, 0);
    tapAt(rig, {0, 1562, 3125, 4687});
    rig.tick(255);
    rig.tick(255);
    rig.tick(255);
    rig.tick(255);
    rig.tick(255);
    rig.tick(255);
    // 1530 of 1562 units counted down: this tick ends the countdown.
    const std::vector<midi_event_t> sent = rig.tick(255);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), realtime(0, 0xFA));
    // The Start was not followed (port 0 is not in the word) yet the clocks due were sent.
    EXPECT_GE(countClocks(sent), 1);
    // Still stopped, so the next tick sends no clock either.
    EXPECT_EQ(rig.getParam(2), 0);
    EXPECT_TRUE(rig.tick(255).empty());
}

TEST(ClockKind, TapsExpireStopForgetsThemAndTheRingKeepsTheLatest32)
{
    // Taps older than 3 s are forgotten on the next tick.
    PipeRig expired(makeClock(true));
    expired.env().setClock(0);
    expired.setParam(24, 1);
    // 9375 units is exactly 3 s. The one-unit tick lets the expiry run before the second tap,
    // which then has no partner and leaves 3840.
    expired.env().setClock(9375);
    expired.tick(1);
    expired.setParam(24, 1);
    EXPECT_EQ(expired.getParam(1), 3840);

    PipeRig fresh(makeClock(true));
    fresh.env().setClock(0);
    fresh.setParam(24, 1);
    // One unit under 3 s keeps the first tap: 192000000 / (9374 × 32) = 640.
    fresh.env().setClock(9374);
    fresh.tick(1);
    fresh.setParam(24, 1);
    EXPECT_EQ(fresh.getParam(1), uint16_t(192000000u / (9374u * 32u)));

    // Stop forgets every tap.
    PipeRig stopped(makeClock(true));
    tapAt(stopped, {0});
    // A Stop received through process forgets the tap at 0. Starting again does not bring it back,
    // so the tap at 3125 stands alone.
    stopped.process(realtime(0, 0xFC));
    stopped.setParam(2, 1);
    tapAt(stopped, {3125});
    EXPECT_EQ(stopped.getParam(1), 3840);

    // 33 taps: the first one (far earlier) is dropped, the other 32 are 1000 units apart.
    PipeRig full(makeClock(true));
    full.env().setClock(0);
    full.setParam(24, 1);
    for (uint16_t i = 0; i < 32; ++i) {
        full.env().setClock(uint16_t(5000 + i * 1000));
        full.setParam(24, 1);
    }
    // With 31 intervals of 1000 kept, 192000000 / 32000 = 6000. Had the tap at 0 stayed, its
    // interval of 5000 would have raised the average.
    EXPECT_EQ(full.getParam(1), int(192000000u / (1000u * 32u)));
}

// ---- Mapped values -------------------------------------------------------------------------

TEST(ClockKind, MappedValues)
{
    struct Case
    {
        const char *name;
        uint8_t param;
        uint8_t value;
        uint8_t trigger;
        bool result;
        int readParam;
        int readBack;
    };
    // applyMapped reports whether the stored value changed. Tempo maps as 960 + 64 × value: 0
    // gives 960 and 127 gives 9088, while 45 gives the stored 3840 and reports false. Started
    // turns off below 64. The measure is value / 4, so 3 writes 0 (read back as 1) and 127 writes
    // 31.
    const Case cases[] = {
        {"tempo lowest", 1, 0, MAPPING_TRIGGER_CC, true, 1, 960},
        {"tempo highest", 1, 127, MAPPING_TRIGGER_CC, true, 1, 9088},
        {"tempo unchanged", 1, 45, MAPPING_TRIGGER_CC, false, 1, 3840},
        {"started off", 2, 63, MAPPING_TRIGGER_CC, true, 2, 0},
        {"started unchanged", 2, 64, MAPPING_TRIGGER_CC, false, 2, 1},
        {"measure 0-3 writes 0", 22, 3, MAPPING_TRIGGER_CC, true, 22, 1},
        {"measure 127", 22, 127, MAPPING_TRIGGER_CC, true, 22, 31},
        {"measure unchanged", 22, 16, MAPPING_TRIGGER_CC, false, 22, 4},
        {"beat band 0", 23, 12, MAPPING_TRIGGER_CC, true, 23, 0},
        {"beat band 4", 23, 127, MAPPING_TRIGGER_CC, true, 23, 4},
        {"beat band unchanged", 23, 64, MAPPING_TRIGGER_CC, false, 23, 2},
        {"manual stop pressed at 127", 21, 127, MAPPING_TRIGGER_CC, true, 2, 0},
        {"manual stop not pressed at 126", 21, 126, MAPPING_TRIGGER_CC, true, 2, 1},
        {"manual stop by a note", 21, 1, MAPPING_TRIGGER_NOTE_ON, true, 2, 0},
        {"manual stop never", 21, 127, MAPPING_TRIGGER_NEVER, true, 2, 1},
        {"nudge reports false", 25, 127, MAPPING_TRIGGER_CC, false, 1, 3840},
        {"followed ports are not mappable", 3, 127, MAPPING_TRIGGER_CC, false, 1, 3840},
        {"bypass", 0, 100, MAPPING_TRIGGER_CC, true, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeClock(true));
        // The manual stop acts on 127 from a controller and on a note-on trigger of any value;
        // with the never trigger it does nothing. Each of these reports true.
        EXPECT_EQ(rig.applyMapped(c.param, c.value, c.trigger), c.result);
        EXPECT_EQ(rig.getParam(c.readParam), c.readBack);
    }
}

TEST(ClockKind, MappedNudgeHoldsWhileTheControllerIsHigh)
{
    PipeRig rig(makeClock(false));
    rig.tick(0);
    // The mapped nudge is held at 64 and released at 63. Both calls report false, though the rate
    // changes in between; the stop and start then zero the phase before the plain count of 48.
    EXPECT_FALSE(rig.applyMapped(25, 64));
    EXPECT_EQ(clocksOverOneSecond(rig), 53);
    EXPECT_FALSE(rig.applyMapped(25, 63));
    rig.setParam(2, 0);
    rig.setParam(2, 1);
    EXPECT_EQ(clocksOverOneSecond(rig), 48);
}

TEST(ClockKind, MappedTapTempo)
{
    PipeRig rig(makeClock(true));
    rig.env().setClock(0);
    EXPECT_TRUE(rig.applyMapped(24, 127));
    rig.env().setClock(3125);
    // Two mapped taps at 127, 3125 units apart, each report true and set 60 BPM, 1920.
    EXPECT_TRUE(rig.applyMapped(24, 127));
    EXPECT_EQ(rig.getParam(1), 1920);
}

// ---- In a pipeline -------------------------------------------------------------------------

TEST(ClockKind, GeneratorRowSendsClocksToItsOutput)
{
    PipelineRig rig;
    pipe_t out;
    output_init(&out, 2);
    // The clock follows port 1 and feeds an output initialised with 2, so its clocks read 2F F8.
    const std::vector<pipe_id_t> ids = rig.addRow({makeClock(false, BPM_DEFAULT_WORD, BPM_BEAT_QUARTER, 1u << 1), out});
    ASSERT_NE(ids[1], 0);
    ASSERT_EQ(rig.reset(), 0);

    EXPECT_EQ(describe(rig.tick(0)), Events{"2F F8 00 00"});
    int clocks = 0;
    // Every event from this row is a clock, so counting them all gives 48 for one second.
    for (int t = 0; t < kOneSecond / 125; ++t)
        clocks += int(rig.tick(125).size());
    EXPECT_EQ(clocks, 48);

    // A Stop arriving on a followed port stops the generator; one on another port does not.
    rig.push(realtime(0, 0xFC));
    // Port 0 is not in the mask: the generator keeps running, and the tick still sends clocks.
    EXPECT_FALSE(rig.tick(125).empty());
    rig.push(realtime(1, 0xFC));
    // Port 1 is in the mask: after this Stop the record's bit reads false, and the next tick sends
    // nothing.
    EXPECT_EQ(pipe_get_bit8_0(&rig.pipe(ids[0])), false);
    EXPECT_TRUE(rig.tick(125).empty());
}

} // namespace

} // namespace file_clocked_clock_test
