/*
 * Tests a delay record that repeats played notes as echoes. Each echo's velocity is scaled by
 * feedback and dry/wet, its pitch can be shifted, and echoes are timed in MIDI clocks when synced
 * or in engine ticks when not. Tests build a record with makeDelay and drive a PipeRig with notes,
 * with clocks through clockStep and runClocks, or with ticks. They compare the described output
 * against strings from echoOn and echoOff for generated events and on and off for passed ones.
 * Setting up a test needs the note on, some clocks and the note off in that order, since the
 * played length is measured between them.
 */
#include "pipecore/enginestate.h"
#include "pipecore/records_basic.h"
#include "pipecore/records_delay.h"
#include "support/enginerig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_timing_delay_test {

using namespace enginetest;

namespace {

using Events = std::vector<std::string>;

// The clock event that clockStep feeds in and expects back as the last output.
const midi_event_t kClock = realtime(0, 0xF8);

// Defaults: a delay of 4 clocks, 2 repetitions, a note length of 12, fully dry output with
// unscaled wet echoes, sync and overdub on, no pitch shift.
struct DelaySetup
{
    uint16_t delayTime = 4;
    uint8_t repetitions = 2;
    uint16_t noteLength = 12;
    uint8_t feedback = 64; // halves each repetition
    uint8_t dryWet = 127;
    bool infinite = false;
    bool sync = true;
    bool fixedLength = false;
    bool overdub = true;
    int8_t pitchShift = 0;
};

// Writes the setup straight into the record. Fixed length, overdub and pitch shift go through
// named setters instead of raw byte and bit writes.
pipe_t makeDelay(const DelaySetup &s = {})
{
    pipe_t p;
    delay_init(&p);
    pipe_set_word0(&p, s.delayTime);
    pipe_set_byte3(&p, s.repetitions);
    pipe_set_word4(&p, s.noteLength);
    pipe_set_byte6(&p, s.feedback);
    pipe_set_byte7(&p, s.dryWet);
    pipe_set_bit8_0(&p, s.infinite);
    pipe_set_bit8_1(&p, s.sync);
    delay_set_fixed_length(&p, s.fixedLength);
    delay_set_overdub(&p, s.overdub);
    delay_set_pitch_shift(&p, s.pitchShift);
    return p;
}

// Generated notes travel on cable 15.
std::string echoOn(uint8_t note, uint8_t velocity, uint8_t channel = 0)
{
    return describe(packet(0xF9, uint8_t(0x90 | channel), note, velocity));
}
std::string echoOff(uint8_t note, uint8_t channel = 0) { return describe(packet(0xF8, uint8_t(0x80 | channel), note, 0)); }
std::string on(uint8_t cable, uint8_t note, uint8_t velocity) { return describe(noteOn(cable, 0, note, velocity)); }
std::string off(uint8_t cable, uint8_t note) { return describe(noteOff(cable, 0, note)); }

// One clock through a synchronised delay: what it sent before passing the clock on.
Events clockStep(PipeRig &rig)
{
    // The delay sends its own events before passing the clock on, so the clock must come out last.
    // It is checked, removed, and the rest is described.
    auto out = rig.process(kClock);
    EXPECT_FALSE(out.empty());
    if (!out.empty()) {
        EXPECT_EQ(out.back(), kClock);
        out.pop_back();
    }
    return describe(out);
}

// Runs clocks up to and including number `last` (the rig counts from `first`) and gives the
// events of every clock that sent something, keyed by clock number.
std::vector<std::pair<int, Events>> runClocks(PipeRig &rig, int first, int last)
{
    // Only clocks that sent something are listed, so an empty result means the whole range was
    // silent. The numbers are labels only, and the caller keeps them in step with the clocks
    // already sent.
    std::vector<std::pair<int, Events>> sent;
    for (int n = first; n <= last; ++n) {
        Events e = clockStep(rig);
        if (!e.empty())
            sent.emplace_back(n, e);
    }
    return sent;
}

using Timeline = std::vector<std::pair<int, Events>>;

// ---- Parameters ----------------------------------------------------------------------------

TEST(DelayPipe, ParameterWritesAndReads)
{
    struct Case
    {
        const char *name;
        int param;
        int value;
        int readBack;
    };
    // Values are masked to their field widths. For example, 0x10005 keeps 5, 300 keeps 44, and
    // pitch shift 200 reads back as the signed byte -56.
    const Case cases[] = {
        {"delay time", 1, 32, 32},
        {"delay time keeps 16 bits", 1, 0x10005, 5},
        {"note length", 2, 100, 100},
        {"repetitions keep 8 bits", 3, 300, 300 & 0xFF},
        {"feedback", 4, 200, 200},
        {"dry/wet reads 0-255", 5, 255, 255},
        {"infinite any nonzero", 6, 5, 1},
        {"fixed length", 8, 1, 1},
        {"overdub off", 9, 0, 0},
        {"pitch shift down", 10, -5, -5},
        {"pitch shift keeps a signed byte", 10, 200, -56},
        {"unknown index reads 0", 11, 4, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeDelay());
        rig.setParamAsEditor(c.param, c.value);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
    }
}

TEST(DelayPipe, SwitchingSyncSetsTimeAndLength)
{
    // Writing sync 1 over sync on does nothing. Turning it off sets the time to 781 and the length
    // to 312, and turning it back on sets both to 24 clocks.
    PipeRig rig(makeDelay({.delayTime = 16}));
    rig.setParamAsEditor(7, 1); // unchanged: nothing happens
    EXPECT_EQ(rig.getParam(1), 16);
    rig.setParamAsEditor(7, 0);
    EXPECT_EQ(rig.getParam(7), 0);
    EXPECT_EQ(rig.getParam(1), 781); // 250 ms
    EXPECT_EQ(rig.getParam(2), 312); // 100 ms
    rig.setParamAsEditor(7, 1);
    EXPECT_EQ(rig.getParam(1), 24);
    EXPECT_EQ(rig.getParam(2), 24);
}

TEST(DelayPipe, MappedValues)
{
    struct Case
    {
        const char *name;
        bool sync;
        uint8_t param;
        uint8_t value;
        bool changed;
        int readBack;
    };
    // Every case starts from delay time 16 and 4 repetitions. Pitch shift maps as value minus 64,
    // so 64 is 0 and reports no change. Length 35 maps to 12, the stored default, so it also
    // reports no change.
    const Case cases[] = {
        {"bypass", true, 0, 127, true, 1},
        {"delay clocks, lowest", true, 1, 0, true, 2},
        {"delay clocks, middle", true, 1, 64, true, 36},
        {"delay clocks, highest", true, 1, 127, true, 1536},
        {"mapping range above 127 stays on the table", true, 1, 255, true, 1536},
        {"length clocks equal to stored", true, 2, 35, false, 12},
        {"delay units, lowest", false, 1, 0, true, 4},
        {"delay units, middle", false, 1, 64, true, 3177},
        {"delay units, highest is 4 s", false, 1, 127, true, 12500},
        {"repetitions 0", true, 3, 0, true, 0},
        {"repetitions middle", true, 3, 64, true, 64},
        {"repetitions highest", true, 3, 127, true, 255},
        {"feedback middle", true, 4, 64, true, 129},
        {"dry/wet highest", true, 5, 127, true, 255},
        {"infinite", true, 6, 64, true, 1},
        {"sync off", true, 7, 10, true, 0},
        {"fixed length off, unchanged", true, 8, 63, false, 0},
        {"overdub off", true, 9, 0, true, 0},
        {"pitch shift lowest", true, 10, 0, true, -64},
        {"pitch shift highest", true, 10, 127, true, 63},
        {"pitch shift centre, unchanged", true, 10, 64, false, 0},
        {"unknown parameter", true, 11, 64, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeDelay({.delayTime = 16, .repetitions = 4, .sync = c.sync}));
        EXPECT_EQ(rig.applyMapped(c.param, c.value), c.changed);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
    }
}

// ---- Delay time 0: everything at once ------------------------------------------------------

TEST(DelayPipe, ZeroDelayPlaysAllRepetitionsAtOnce)
{
    struct Case
    {
        const char *name;
        DelaySetup setup;
        uint8_t note;
        Events out;
    };
    // Feedback 115 of 128 truncates each step, so 100 gives 89, 79 and 70. With pitch shift 12
    // from note 100, the third repetition would be 136, so only two are played. Dry/wet 200 scales
    // the dry note to (255 - 200) * 100 / 128 = 42, and dry/wet 255 with no repetitions sends
    // nothing at all.
    const Case cases[] = {
        {"three repetitions with falling velocity",
         {.delayTime = 0, .repetitions = 3, .feedback = 115},
         60,
         {on(2, 60, 100), off(2, 60), on(2, 60, 89), off(2, 60), on(2, 60, 79), off(2, 60), on(2, 60, 70),
          off(2, 60)}},
        {"pitch shift leaving the range stops",
         {.delayTime = 0, .repetitions = 3, .feedback = 115, .pitchShift = 12},
         100,
         {on(2, 100, 100), off(2, 100), on(2, 112, 89), off(2, 112), on(2, 124, 79), off(2, 124)}},
        {"wet scaling below 127",
         {.delayTime = 0, .repetitions = 2, .feedback = 115, .dryWet = 64},
         60,
         {on(2, 60, 100), off(2, 60), on(2, 60, 44), off(2, 60), on(2, 60, 39), off(2, 60)}},
        {"dry scaling from 128",
         {.delayTime = 0, .repetitions = 1, .feedback = 128, .dryWet = 200},
         60,
         {on(2, 60, 42), off(2, 60), on(2, 60, 100), off(2, 60)}},
        {"no repetitions: the note alone", {.delayTime = 0, .repetitions = 0}, 60, {on(2, 60, 100)}},
        {"no repetitions and fully wet: nothing", {.delayTime = 0, .repetitions = 0, .dryWet = 255}, 60, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeDelay(c.setup));
        // With delay 0, every repetition goes out at once on the note's own cable, each as an on
        // and off pair.
        EXPECT_EQ(describe(rig.process(noteOn(2, 0, c.note, 100))), c.out);
        // Nothing was recorded: the note off goes out as a generated one, and clocks send nothing.
        EXPECT_EQ(describe(rig.process(noteOff(2, 0, c.note))), Events{echoOff(c.note)});
        EXPECT_TRUE(runClocks(rig, 1, 8).empty());
    }
}

// ---- Synchronised echoes -------------------------------------------------------------------

TEST(DelayPipe, SyncedEchoesFallInVelocity)
{
    struct Case
    {
        const char *name;
        DelaySetup setup;
        Timeline timeline; // clocks 3-20, after note on at 0 and note off at clock 2
    };
    // The delay is 4 clocks and the key is held for 2 clocks, so the echoes fall at 4 and 8 with
    // their offs 2 clocks later. A fixed length of 3 moves the offs to 7 and 11. Feedback 1 gives
    // velocity 0 at once, which ends the echoes before any is sent.
    const Case cases[] = {
        {"feedback halves, played length",
         {},
         {{4, {echoOn(60, 50)}}, {6, {echoOff(60)}}, {8, {echoOn(60, 25)}}, {10, {echoOff(60)}}}},
        {"fixed length",
         {.noteLength = 3, .fixedLength = true},
         {{4, {echoOn(60, 50)}}, {7, {echoOff(60)}}, {8, {echoOn(60, 25)}}, {11, {echoOff(60)}}}},
        {"feedback 115 of 128",
         {.repetitions = 3, .feedback = 115},
         {{4, {echoOn(60, 89)}},
          {6, {echoOff(60)}},
          {8, {echoOn(60, 79)}},
          {10, {echoOff(60)}},
          {12, {echoOn(60, 70)}},
          {14, {echoOff(60)}}}},
        {"wet scaling",
         {.repetitions = 1, .feedback = 128, .dryWet = 32},
         {{4, {echoOn(60, 25)}}, {6, {echoOff(60)}}}},
        {"velocity reaching 0 ends the echoes", {.repetitions = 5, .feedback = 1}, {}},
        {"pitch shift",
         {.feedback = 128, .pitchShift = -7},
         {{4, {echoOn(53, 100)}}, {6, {echoOff(53)}}, {8, {echoOn(46, 100)}}, {10, {echoOff(46)}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeDelay(c.setup));
        // Below 128 the dry note keeps its velocity; from 128 on it is scaled by (255 - dryWet) /
        // 128.
        const uint8_t dry = c.setup.dryWet < 128 ? 100 : uint8_t((255 - c.setup.dryWet) * 100 / 128);
        EXPECT_EQ(describe(rig.process(noteOn(0, 0, 60, 100))), Events{on(0, 60, dry)});
        EXPECT_TRUE(runClocks(rig, 1, 2).empty());
        // The key's note off becomes the entry's note off.
        EXPECT_EQ(describe(rig.process(noteOff(0, 0, 60))), Events{echoOff(60)});
        EXPECT_EQ(runClocks(rig, 3, 20), c.timeline);
    }
}

TEST(DelayPipe, PitchShiftAbove127EndsTheRepetitions)
{
    // The key is held for one clock, so the echo at 4 ends at 5. The next echo would be 125 + 5 =
    // 130, above 127, which ends the repetitions.
    PipeRig rig(makeDelay({.repetitions = 4, .feedback = 128, .pitchShift = 5}));
    rig.process(noteOn(0, 0, 120, 100));
    runClocks(rig, 1, 1);
    rig.process(noteOff(0, 0, 120));
    EXPECT_EQ(runClocks(rig, 2, 30), (Timeline{{4, {echoOn(125, 100)}}, {5, {echoOff(125)}}}));
}

TEST(DelayPipe, InfiniteEchoesAndShortenedRepetitions)
{
    {
        SCOPED_TRACE("infinite with full feedback keeps going");
        // With infinite set, repetitions 0 does not stop the echoes and full feedback keeps
        // velocity 100. Clocks 2 to 398 hold 99 echoes at 4, 8 ... 396, each with an off one clock
        // later, which gives 198 entries ending at 397.
        PipeRig rig(makeDelay({.repetitions = 0, .feedback = 128, .infinite = true}));
        rig.process(noteOn(0, 0, 60, 100));
        runClocks(rig, 1, 1);
        rig.process(noteOff(0, 0, 60));
        const auto sent = runClocks(rig, 2, 398);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.size(), 2u * 99);
        EXPECT_EQ(sent.back(), (std::pair<int, Events>{397, {echoOff(60)}}));
    }
    {
        SCOPED_TRACE("lowering repetitions shortens a running echo");
        PipeRig rig(makeDelay({.repetitions = 10, .feedback = 128}));
        rig.process(noteOn(0, 0, 60, 100));
        runClocks(rig, 1, 1);
        rig.process(noteOff(0, 0, 60));
        EXPECT_EQ(runClocks(rig, 2, 8).size(), 3u); // echoes at 4 and 8, the first one's note off at 5
        // Writing repetitions 1 while the echo is running cuts it short, so it ends after the echo
        // at 16 instead of running on to 40.
        rig.setParam(3, 1);
        EXPECT_EQ(runClocks(rig, 9, 40),
                  (Timeline{{9, {echoOff(60)}}, {12, {echoOn(60, 100)}}, {13, {echoOff(60)}}, {16, {echoOn(60, 100)}},
                            {17, {echoOff(60)}}}));
    }
}

TEST(DelayPipe, RestrikingTheKeyMutesItsEcho)
{
    PipeRig rig(makeDelay({.repetitions = 4, .feedback = 128}));
    rig.process(noteOn(0, 0, 60, 100));
    runClocks(rig, 1, 2);
    rig.process(noteOff(0, 0, 60));
    EXPECT_EQ(runClocks(rig, 3, 4), (Timeline{{4, {echoOn(60, 100)}}}));
    // With overdub off, the restruck key is played live but not recorded as a new entry.
    rig.setParam(9, 0); // overdub off: new notes are not recorded
    runClocks(rig, 5, 5);
    // The echo stops and the live note takes over.
    EXPECT_EQ(describe(rig.process(noteOn(1, 0, 60, 90))), (Events{echoOff(60), on(1, 60, 90)}));
    EXPECT_TRUE(runClocks(rig, 6, 9).empty()); // the echo due at 8 stays silent
    EXPECT_EQ(describe(rig.process(noteOff(1, 0, 60))), Events{echoOff(60)});
    // Released: the echo goes on where it was.
    EXPECT_EQ(runClocks(rig, 10, 30),
              (Timeline{{12, {echoOn(60, 100)}}, {14, {echoOff(60)}}, {16, {echoOn(60, 100)}}, {18, {echoOff(60)}}}));
}

TEST(DelayPipe, WithoutOverdubUnrecordedNotesPassDry)
{
    // Dry/wet 160 scales the dry note to (255 - 160) * 100 / 128 = 74. Nothing is recorded, so the
    // note off goes out as a generated one and no echo follows.
    PipeRig rig(makeDelay({.dryWet = 160, .overdub = false}));
    EXPECT_EQ(describe(rig.process(noteOn(3, 0, 64, 100))), Events{on(3, 64, 74)}); // 95 * 100 / 128
    EXPECT_EQ(describe(rig.process(noteOff(3, 0, 64))), Events{echoOff(64)});
    EXPECT_TRUE(runClocks(rig, 1, 10).empty());
}

TEST(DelayPipe, ChangingTheDelayTimeScalesRunningEchoes)
{
    struct Case
    {
        const char *name;
        int newTime;
        Timeline timeline; // after the change at clock 8
    };
    // The note is on at clock 0 and off at 4, so the echo is due at 16 and lasts 4 clocks. A new
    // time scales both the wait and the length: 32 gives 24 with its off at 32, and 8 gives 12
    // with its off at 14.
    const Case cases[] = {
        {"16 to 32 doubles wait and length", 32, {{24, {echoOn(60, 100)}}, {32, {echoOff(60)}}}},
        {"unchanged", 16, {{16, {echoOn(60, 100)}}, {20, {echoOff(60)}}}},
        {"16 to 8 halves them", 8, {{12, {echoOn(60, 100)}}, {14, {echoOff(60)}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeDelay({.delayTime = 16, .repetitions = 1, .feedback = 128}));
        rig.process(noteOn(0, 0, 60, 100));
        runClocks(rig, 1, 4);
        rig.process(noteOff(0, 0, 60)); // length 4
        runClocks(rig, 5, 7);
        // Clock 8 is sent outside runClocks so that the change lands right after it.
        rig.process(kClock);
        EXPECT_TRUE(rig.setParam(1, c.newTime).empty());
        EXPECT_EQ(runClocks(rig, 9, 40), c.timeline);
    }
}

TEST(DelayPipe, MissingClockFlushesSoundingEchoes)
{
    PipeRig rig(makeDelay({.repetitions = 4, .feedback = 128}));
    rig.process(noteOn(0, 0, 60, 100));
    runClocks(rig, 1, 2);
    rig.process(noteOff(0, 0, 60));
    // The clock stamp is set before clocks 3 and 4, so the wait for a missing clock is measured
    // from 1000.
    rig.env().setClock(1000);
    EXPECT_EQ(runClocks(rig, 3, 4), (Timeline{{4, {echoOn(60, 100)}}}));
    // 3124 units after the last clock nothing happens; one more unit (3125 units, 1 s at 0.32 ms a
    // unit) flushes the sounding echo and empties the queue.
    rig.env().advanceClock(3124);
    EXPECT_TRUE(rig.tick(200).empty()); // 3124 units: still waiting
    rig.env().advanceClock(1);
    EXPECT_EQ(describe(rig.tick(1)), Events{echoOff(60)});
    EXPECT_TRUE(runClocks(rig, 5, 30).empty()); // the queue is empty
}

TEST(DelayPipe, StopFlushesAndReleasePacketsEndHere)
{
    PipeRig rig(makeDelay({.repetitions = 4, .feedback = 128}));
    rig.process(noteOn(0, 0, 60, 100));
    runClocks(rig, 1, 2);
    // A release packet measures the held note (length 2) and goes no further.
    EXPECT_TRUE(rig.process(midi_event_release_packet(0, false)).empty());
    // This event is not taken as the release packet and passes through unchanged.
    const midi_event_t cabled = packet(0x10, 0x80, 0, 1);
    EXPECT_EQ(describe(rig.process(cabled)), Events{describe(cabled)});
    // The live note now ends after its measured length; the echo follows.
    EXPECT_EQ(runClocks(rig, 3, 6), (Timeline{{3, {echoOff(60)}}, {4, {echoOn(60, 100)}}, {6, {echoOff(60)}}}));
    runClocks(rig, 7, 8);
    // Stop ends the echo that is sounding before Stop itself is passed on, and no echoes follow.
    EXPECT_EQ(describe(rig.process(realtime(0, 0xFC))), (Events{echoOff(60), describe(realtime(0, 0xFC))}));
    EXPECT_TRUE(runClocks(rig, 9, 30).empty());
}

TEST(DelayPipe, FullQueueDropsItsOldestNote)
{
    // A delay of 1000 clocks keeps every entry waiting. 33 notes fit in the queue; the 34th pushes
    // out the oldest, note 0, by sending its generated off before the new note.
    PipeRig rig(makeDelay({.delayTime = 1000}));
    for (uint8_t note = 0; note < 33; ++note)
        EXPECT_EQ(rig.process(noteOn(0, 0, note, 100)).size(), 1u);
    EXPECT_EQ(describe(rig.process(noteOn(0, 0, 40, 100))), (Events{echoOff(0), on(0, 40, 100)}));
    // Note 0 is forgotten: its note off goes out as a generated one.
    EXPECT_EQ(describe(rig.process(noteOff(0, 0, 0))), Events{echoOff(0)});
}

TEST(DelayPipe, BypassFlushesEchoesAndThenPassesEverything)
{
    PipeRig rig(makeDelay({.repetitions = 4, .feedback = 128}));
    rig.process(noteOn(0, 0, 60, 100));
    runClocks(rig, 1, 2);
    rig.process(noteOff(0, 0, 60));
    runClocks(rig, 3, 4);                    // echo sounding
    rig.process(noteOn(0, 0, 62, 100));      // held: left to its own key
    // Turning bypass on ends the sounding echo of 60, but the held 62 is left to its own key.
    // Writing the same value again sends nothing.
    EXPECT_EQ(describe(rig.setParam(0, 1)), Events{echoOff(60)});
    EXPECT_TRUE(rig.setParam(0, 1).empty()); // equal value: nothing
    const midi_event_t reset = midi_event_release_packet(0, true);
    EXPECT_EQ(describe(rig.process({noteOff(0, 0, 62), reset})), (Events{off(0, 62), describe(reset)}));
    EXPECT_EQ(runClocks(rig, 5, 20), Timeline{});
}

TEST(DelayPipe, WithoutStatePassesUnchanged)
{
    PipeRig rig(makeDelay());
    // When the record is processed directly with this context, the note and the all-channel
    // release packet reach the output unchanged.
    rig.impl()->process(rig.context(true, false), noteOn(0, 0, 60, 100));
    rig.impl()->process(rig.context(true, false), midi_event_release_packet(0, true));
    EXPECT_EQ(describe(rig.out().take()), (Events{on(0, 60, 100), "00 80 00 01"}));
}

// ---- Echoes on the engine clock ------------------------------------------------------------

TEST(DelayPipe, UnsyncedEchoesRunOnTicksAcrossTheClockWrap)
{
    PipeRig rig(makeDelay({.delayTime = 100, .repetitions = 1, .feedback = 128, .sync = false}));
    // The note on is at 65500 and the off at 65530, so the length is 30. With delay 100 the echo
    // falls at 65600, which wraps to 64 on the 16-bit clock, and its off falls 30 units later at
    // 94.
    rig.env().setClock(65500);
    EXPECT_EQ(describe(rig.process(noteOn(0, 0, 60, 100))), Events{on(0, 60, 100)});
    rig.env().setClock(65530);
    EXPECT_EQ(describe(rig.process(noteOff(0, 0, 60))), Events{echoOff(60)}); // length 30
    rig.process(kClock);                                                      // not counted when unsynced
    rig.env().setClock(63); // 65599 wrapped: 99 units after the note on
    EXPECT_TRUE(rig.tick(69).empty());
    rig.env().setClock(64); // 65600 wrapped
    EXPECT_EQ(describe(rig.tick(1)), Events{echoOn(60, 100)});
    rig.env().setClock(93);
    EXPECT_TRUE(rig.tick(29).empty());
    rig.env().setClock(94);
    EXPECT_EQ(describe(rig.tick(1)), Events{echoOff(60)});
    rig.env().setClock(400);
    EXPECT_TRUE(rig.tick(255).empty());
    // After its one repetition the entry is gone, so a further note off goes out as a generated
    // one.
    EXPECT_EQ(describe(rig.process(noteOff(0, 0, 60))), Events{echoOff(60)}); // entry gone
}

TEST(DelayPipe, RunsInAPipelineWithTicks)
{
    PipelineRig rig;
    pipe_t in, out;
    input_init(&in, 0);
    output_init(&out, 4);
    // Unsynced with delay 50, a note held from 10 to 20 echoes at 60 with its off at 70 and again
    // at 110. The default feedback halves the velocity each time, and the output pipe sends every
    // event on cable 4.
    rig.addRow({in, makeDelay({.delayTime = 50, .repetitions = 2, .sync = false}), out});
    ASSERT_EQ(rig.reset(), 0);
    rig.env().setClock(10);
    EXPECT_EQ(describe(rig.push(noteOn(0, 0, 60, 100))), Events{on(4, 60, 100)});
    rig.env().setClock(20);
    EXPECT_EQ(describe(rig.push(noteOff(0, 0, 60))), Events{off(4, 60)});
    rig.env().setClock(60);
    EXPECT_EQ(describe(rig.tick(40)), Events{on(4, 60, 50)});
    rig.env().setClock(70);
    EXPECT_EQ(describe(rig.tick(10)), Events{off(4, 60)});
    rig.env().setClock(110);
    EXPECT_EQ(describe(rig.tick(40)), Events{on(4, 60, 25)});
}

} // namespace

} // namespace file_timing_delay_test
