// Note Repeater engine: parameters, mapped values and the clocked steps (quantized and timed note
// ends, swing, accent, song position, start, bypass), driven through the rig's clocks.

#include "support/enginerig.h"

#include "pipecore/records_arpeggiator.h"
#include "pipecore/records_basic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_sequencer_repeater_test {

using namespace enginetest;

namespace {

// Drives the note repeater pipe record through PipeRig. Parameters are written with setParam,
// setParamAsEditor or applyMapped and read back with getParam. Held notes go in through process,
// and steps come from Timing Clocks sent by runClocks. runTime advances the environment clock and
// ticks the pipe, which drives timed note ends and swing delays; tests interleave it with clocks
// the way a host would, because swing is measured from the engine time between steps. Outputs are
// compared as described text, and the last tests call the implementation with a bare context and
// run it in a PipelineRig.
pipe_t repeaterRecord()
{
    pipe_t p;
    note_repeater_init(&p);
    return p;
}

midi_event_t timingClock() { return realtime(0, 0xF8); }
midi_event_t startMessage() { return realtime(0, 0xFA); }
// A Song Position Pointer in sixteenths, split into two 7-bit data bytes with the low one first; 3
// forwards as 03 F2 03 00.
midi_event_t songPosition(uint16_t sixteenths)
{
    return packet(0x03, 0xF2, uint8_t(sixteenths & 0x7F), uint8_t(sixteenths >> 7));
}
// Channel Pressure: status D0 plus the channel, with the pressure value in the first data byte.
midi_event_t channelPressure(uint8_t channel, uint8_t value) { return packet(0x0D, uint8_t(0xD0 | channel), value, 0); }

// Sends `count` Timing Clocks and gives what the pipe produced, each event prefixed with the index
// of the clock it came on; the forwarded clocks themselves are left out.
std::vector<std::string> runClocks(PipeRig &rig, int count, int firstIndex = 0)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        for (const midi_event_t &e : rig.process(timingClock())) {
            if (!(e == timingClock()))
                out.push_back(std::to_string(firstIndex + i) + ": " + describe(e));
        }
    }
    return out;
}

// Advances the engine clock and ticks the pipe by `units` (0.32 ms each), in ticks of up to 255.
std::vector<midi_event_t> runTime(PipeRig &rig, int units)
{
    std::vector<midi_event_t> out;
    while (units > 0) {
        // tick takes its amount as a byte, so longer spans are split: 311 runs as 255 and then 56.
        const uint8_t step = uint8_t(units > 255 ? 255 : units);
        rig.env().advanceClock(step);
        for (const midi_event_t &e : rig.tick(step))
            out.push_back(e);
        units -= step;
    }
    return out;
}

// The event the repeater emits when a step's notes end, as described packet bytes.
const std::string kReleaseAll = "00 80 00 01";

} // namespace

TEST(SequencerRepeater, ParameterWritesAndReads)
{
    struct Case
    {
        const char *name;
        int param;
        int value;
        int expected;
    };
    // Writes return no events here, since nothing is held. Out-of-range values are cut to fit the
    // stored field: 70000 keeps its low 16 bits (4464), and a swing of 300 keeps its low byte, 300
    // − 256 = 44.
    const Case cases[] = {
        {"time division", 1, 24, 24},
        {"time division keeps 16 bits", 1, 70000, 70000 & 0xFFFF},
        {"time division 0 is stored", 1, 0, 0},
        {"note length", 2, 300, 300},
        {"note length below 1", 2, 0, 1},
        {"note length above the field", 2, 40000, 32767},
        {"swing", 4, 200, 200},
        {"swing keeps the low byte", 4, 300, 44},
        {"accent", 5, 255, 255},
        {"arpeggio type is not a repeater parameter", 6, 3, 0},
        {"octave range is not a repeater parameter", 7, 9, 0},
        {"retrigger repetitions is not a repeater parameter", 10, 1, 0},
        {"unknown index", 12, 5, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(repeaterRecord());
        EXPECT_TRUE(rig.setParam(c.param, c.value).empty());
        EXPECT_EQ(rig.getParam(c.param), c.expected);
    }
}

TEST(SequencerRepeater, DefaultsReadBack)
{
    PipeRig rig(repeaterRecord());
    EXPECT_EQ(rig.getParam(0), 0);
    EXPECT_EQ(rig.getParam(1), 12);
    EXPECT_EQ(rig.getParam(2), 12);
    EXPECT_EQ(rig.getParam(3), 1);
    EXPECT_EQ(rig.getParam(4), 0);
    // An accent of 128 leaves the velocities of second steps as they are: 100 × 128 × 4 / 510 is
    // 100 in integer division.
    EXPECT_EQ(rig.getParam(5), 128);
}

TEST(SequencerRepeater, QuantizeSwitchRewritesTheNoteLength)
{
    struct Case
    {
        const char *name;
        int quantize;
        int expectedLength;
    };
    // Switching quantize replaces any stored length with a default for the new unit: 12 clocks
    // when on, or 312 engine units of 0.32 ms when off.
    const Case cases[] = {
        {"on: 12 clocks", 1, 12},
        {"off: 312 units (99.84 ms)", 0, 312},
        {"any nonzero is on", 7, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(repeaterRecord());
        rig.setParam(2, 500);
        // The repeater does not compare with the stored flag: switching on while on rewrites too.
        rig.setParam(3, c.quantize);
        EXPECT_EQ(rig.getParam(3), c.quantize != 0 ? 1 : 0);
        EXPECT_EQ(rig.getParam(2), c.expectedLength);
    }
}

TEST(SequencerRepeater, MappedValues)
{
    struct Case
    {
        const char *name;
        bool quantized;
        uint8_t param;
        uint8_t value;
        bool changed;
        int expected;
    };
    // Time division and the quantized note length map onto a list of clock counts: 0 gives 2, 35
    // gives the default 12 (so nothing changes), and 127 gives 1536. The timed length runs from 4
    // to 12500 units, which is 4 s at 0.32 ms a unit. Switch bytes split at 64.
    const Case cases[] = {
        {"time division lowest", true, 1, 0, true, 2},
        {"time division middle", true, 1, 64, true, 36},
        {"time division highest", true, 1, 127, true, 1536},
        {"time division unchanged", true, 1, 35, false, 12},
        {"quantized note length from the clock list", true, 2, 127, true, 1536},
        {"timed note length lowest", false, 2, 0, true, 4},
        {"timed note length middle", false, 2, 64, true, 3177},
        {"timed note length highest", false, 2, 127, true, 12500},
        {"quantize off", true, 3, 63, true, 0},
        {"quantize on while on", true, 3, 64, false, 1},
        {"swing", true, 4, 127, true, 255},
        {"swing half", true, 4, 64, true, 128},
        {"accent unchanged at 128", true, 5, 64, false, 128},
        {"accent", true, 5, 0, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(repeaterRecord());
        if (!c.quantized)
            rig.setParam(3, 0);
        EXPECT_EQ(rig.applyMapped(c.param, c.value), c.changed);
        EXPECT_EQ(rig.getParam(c.param), c.expected);
    }
}

TEST(SequencerRepeater, MappedBytesAbove127CountAs127)
{
    PipeRig rig(repeaterRecord());
    // Bytes above 127 act as 127 and give the highest list entry, 1536, for both time division and
    // note length.
    EXPECT_TRUE(rig.applyMapped(1, 255));
    EXPECT_EQ(rig.getParam(1), 1536);
    EXPECT_TRUE(rig.applyMapped(2, 200));
    EXPECT_EQ(rig.getParam(2), 1536);
}

TEST(SequencerRepeater, MappedValuesOfOtherIndicesChangeNothing)
{
    PipeRig rig(repeaterRecord());
    const pipe_t before = rig.record();
    EXPECT_FALSE(rig.applyMapped(6, 127));
    EXPECT_FALSE(rig.applyMapped(11, 127));
    // The whole record compares equal, so the mapped values for the pattern and steps-per-octave
    // indexes wrote nothing at all.
    EXPECT_TRUE(rig.record() == before);
    EXPECT_TRUE(rig.applyMapped(0, 100));
    EXPECT_EQ(rig.getParam(0), 1);
}

TEST(SequencerRepeater, HeldNotesAreStruckOnEveryStepAndTheSecondIsAccented)
{
    PipeRig rig(repeaterRecord());
    rig.setParam(5, 64); // accent: velocity × 64 × 4 / 510
    // Both keys are absorbed; each step then strikes every held note on that note's own channel.
    EXPECT_TRUE(rig.process({noteOn(0, 0, 60, 100), noteOn(0, 1, 64, 90)}).empty());

    // The last note on gives the velocity (90 = 0x5A; accented 45 = 0x2D). Twelve clocks per
    // step, note ends after 12 clocks counted from the clock of the step.
    const std::vector<std::string> expected = {
        "0: F9 90 3C 5A", "0: F9 91 40 5A", "11: " + kReleaseAll, "12: F9 90 3C 2D",
        "12: F9 91 40 2D", "23: " + kReleaseAll, "24: F9 90 3C 5A", "24: F9 91 40 5A",
    };
    EXPECT_EQ(runClocks(rig, 25), expected);
}

TEST(SequencerRepeater, QuantizedNoteEndsCountClocks)
{
    struct Case
    {
        const char *name;
        int length;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"one clock ends on the step's own clock", 1, {"0: F9 90 3C 64", "0: " + kReleaseAll, "12: F9 90 3C 64",
                                                       "12: " + kReleaseAll}},
        {"five clocks", 5, {"0: F9 90 3C 64", "4: " + kReleaseAll, "12: F9 90 3C 64", "16: " + kReleaseAll}},
        {"longer than a step: the next step ends it first", 20,
         {"0: F9 90 3C 64", "12: " + kReleaseAll, "12: F9 90 3C 64"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(repeaterRecord());
        rig.setParam(2, c.length);
        rig.process(noteOn(0, 0, 60, 100));
        // Seventeen clocks cover the steps on clocks 0 and 12, and for the five-clock length also
        // the second note end on clock 16.
        EXPECT_EQ(runClocks(rig, 17), c.expected);
    }
}

TEST(SequencerRepeater, TimedNoteEndsCountEngineUnits)
{
    PipeRig rig(repeaterRecord());
    rig.setParam(3, 0); // note length 312 units
    rig.process(noteOn(0, 0, 60, 100));
    EXPECT_EQ(runClocks(rig, 1), std::vector<std::string>{"0: F9 90 3C 64"});
    // Clocks no longer count the note down.
    EXPECT_TRUE(runClocks(rig, 11, 1).empty());
    // 311 units pass silently; the 312th ends the note, and the following 500 show that only one
    // release is sent.
    EXPECT_TRUE(runTime(rig, 311).empty());
    EXPECT_EQ(describe(runTime(rig, 1)), std::vector<std::string>{kReleaseAll});
    EXPECT_TRUE(runTime(rig, 500).empty());
}

TEST(SequencerRepeater, SwingDelaysTheSecondStepByTheMeasuredStep)
{
    struct Case
    {
        const char *name;
        int swing;
        int stepUnits; // engine time between the two steps
        int delay;     // swing × step / 320
    };
    const Case cases[] = {
        {"swing 160 over 200 units", 160, 200, 100},
        {"swing 255 over 200 units", 255, 200, 159},
        {"swing 64 over 1000 units", 64, 1000, 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(repeaterRecord());
        rig.setParam(4, c.swing);
        rig.setParam(5, 255); // accent: 100 × 255 × 4 / 510 = 200, limited to 127 (0x7F)
        rig.process(noteOn(0, 0, 60, 100));
        EXPECT_EQ(runClocks(rig, 1), std::vector<std::string>{"0: F9 90 3C 64"});
        // This engine time between the first step and clock 12 is the step length swing is
        // measured from; all of it passes before the next clocks are sent.
        EXPECT_TRUE(runTime(rig, c.stepUnits).empty());
        EXPECT_EQ(runClocks(rig, 12, 1), std::vector<std::string>{"11: " + kReleaseAll});
        EXPECT_TRUE(runTime(rig, c.delay - 1).empty());
        // The second step of the pair sounds `delay` units after clock 12 instead of on it. Its
        // accent, 200, is held at 127.
        EXPECT_EQ(describe(runTime(rig, 1)), std::vector<std::string>{"F9 90 3C 7F"});
        // The delayed step's note end still counts clocks: it ends with the next pair's first step.
        EXPECT_EQ(runClocks(rig, 12, 13), (std::vector<std::string>{"24: " + kReleaseAll, "24: F9 90 3C 64"}));
    }
}

TEST(SequencerRepeater, SwingRoundingToZeroPlaysOnTheClock)
{
    PipeRig rig(repeaterRecord());
    rig.setParam(4, 1); // 1 × 200 / 320 = 0
    rig.process(noteOn(0, 0, 60, 100));
    runClocks(rig, 1);
    runTime(rig, 200);
    EXPECT_EQ(runClocks(rig, 12, 1), (std::vector<std::string>{"11: " + kReleaseAll, "12: F9 90 3C 64"}));
}

TEST(SequencerRepeater, SongPositionRealignsAndEndsTheSoundingStep)
{
    PipeRig rig(repeaterRecord());
    rig.setParam(5, 64);
    rig.process(noteOn(0, 0, 60, 100));
    runClocks(rig, 1);
    // Position 3 sixteenths = 18 clocks, 6 into a 12-clock step; the pair starts over.
    EXPECT_EQ(describe(rig.process(songPosition(3))), (std::vector<std::string>{kReleaseAll, "03 F2 03 00"}));
    EXPECT_EQ(runClocks(rig, 7), (std::vector<std::string>{"6: F9 90 3C 64"}));
}

TEST(SequencerRepeater, StartBeginsANewPair)
{
    PipeRig rig(repeaterRecord());
    rig.setParam(5, 64);
    rig.process(noteOn(0, 0, 60, 100));
    runClocks(rig, 6);
    EXPECT_EQ(describe(rig.process(startMessage())), std::vector<std::string>{"0F FA 00 00"});
    // Without the Start the next step (6 clocks on) would be the accented second one. The
    // sounding step is ended first.
    EXPECT_EQ(runClocks(rig, 1), (std::vector<std::string>{"0: " + kReleaseAll, "0: F9 90 3C 64"}));
}

TEST(SequencerRepeater, TimeDivisionZeroMakesNoSteps)
{
    for (const uint8_t type : {PIPE_TYPE_NOTE_REPEATER, PIPE_TYPE_ARPEGGIATOR}) {
        SCOPED_TRACE(int(type));
        pipe_t record;
        if (type == PIPE_TYPE_NOTE_REPEATER)
            note_repeater_init(&record);
        else
            arpeggiator_init(&record);
        PipeRig rig(record);
        rig.setParam(1, 0);
        rig.process(noteOn(0, 0, 60, 100));
        // Even the song position passes through and realigns nothing.
        EXPECT_EQ(describe(rig.process(songPosition(5))), std::vector<std::string>{"03 F2 05 00"});
        int forwarded = 0;
        // 3100 clocks are more than twice the longest step in the mapped list (1536), so a step
        // would have come if one could.
        for (int i = 0; i < 3100; ++i) {
            for (const midi_event_t &e : rig.process(timingClock())) {
                EXPECT_TRUE(e == timingClock()) << describe(e);
                ++forwarded;
            }
        }
        EXPECT_EQ(forwarded, 3100);
        EXPECT_TRUE(runTime(rig, 1000).empty());
    }
}

TEST(SequencerRepeater, PressureSetsTheVelocityAndPasses)
{
    struct Case
    {
        const char *name;
        midi_event_t pressure;
        const char *noteOn;
    };
    const Case cases[] = {
        {"channel pressure", channelPressure(0, 80), "F9 90 3C 50"},
        {"channel pressure 0 counts as 1", channelPressure(0, 0), "F9 90 3C 01"},
        {"poly pressure", polyPressure(0, 0, 60, 33), "F9 90 3C 21"},
        {"poly pressure 0 counts as 1", polyPressure(0, 0, 60, 0), "F9 90 3C 01"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(repeaterRecord());
        rig.process(noteOn(0, 0, 60, 100));
        // The pressure event is forwarded unchanged, and its value becomes the velocity of the
        // next step: 80 is 0x50 and 33 is 0x21.
        EXPECT_EQ(describe(rig.process(c.pressure)), std::vector<std::string>{describe(c.pressure)});
        EXPECT_EQ(runClocks(rig, 1), std::vector<std::string>{std::string("0: ") + c.noteOn});
    }
}

TEST(SequencerRepeater, NotesAreAbsorbedAndReleasesForwarded)
{
    PipeRig rig(repeaterRecord());
    EXPECT_TRUE(rig.process(noteOn(0, 2, 60, 100)).empty());
    // The note on is absorbed, but the note off goes through with its channel and release velocity
    // (30 = 0x1E); control changes pass untouched.
    EXPECT_EQ(describe(rig.process(noteOff(0, 2, 60, 30))), std::vector<std::string>{"08 82 3C 1E"});
    EXPECT_EQ(describe(rig.process(controlChange(0, 0, 7, 90))), std::vector<std::string>{"0B B0 07 5A"});
    // Nothing held any more: the step sounds nothing, its note end still releases.
    EXPECT_EQ(runClocks(rig, 12), std::vector<std::string>{"11: " + kReleaseAll});
}

TEST(SequencerRepeater, BypassReleasesAndLetsEverythingThrough)
{
    PipeRig rig(repeaterRecord());
    rig.process(noteOn(0, 0, 60, 100));
    runClocks(rig, 1);
    EXPECT_EQ(describe(rig.setParam(0, 1)), std::vector<std::string>{kReleaseAll});
    EXPECT_TRUE(rig.setParam(0, 1).empty()); // already on
    // Bypassed, the note on goes straight out with first byte 09 instead of the F9 of a step.
    EXPECT_EQ(describe(rig.process(noteOn(0, 0, 64, 90))), std::vector<std::string>{"09 90 40 5A"});
    // The clock is still followed: 11 clocks bypassed, then the step of clock 12 is a first step.
    EXPECT_TRUE(runClocks(rig, 11, 1).empty());
    EXPECT_TRUE(rig.setParam(0, 0).empty());
    // Clock 12 strikes both the earlier C4 and the E4 pressed during bypass, each with velocity
    // 100 (0x64).
    EXPECT_EQ(runClocks(rig, 1, 12), (std::vector<std::string>{"12: F9 90 3C 64", "12: F9 90 40 64"}));
}

TEST(SequencerRepeater, BypassAsTheEditorWritesItSendsNothing)
{
    PipeRig rig(repeaterRecord());
    rig.process(noteOn(0, 0, 60, 100));
    runClocks(rig, 1);
    rig.setParamAsEditor(0, 1);
    EXPECT_EQ(rig.getParam(0), 1);
    EXPECT_TRUE(rig.out().events.empty());
}

TEST(SequencerRepeater, WithoutEnvironmentOrStateEventsPassUnchanged)
{
    PipeRig rig(repeaterRecord());
    const midilib::IPipe *impl = rig.impl();
    ASSERT_NE(impl, nullptr);
    struct Case
    {
        const char *name;
        bool environment;
        bool state;
    };
    const Case cases[] = {{"no environment", false, true}, {"no state", true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument follows the case's state flag; in the other case the environment
        // pointer is cleared by hand.
        PipeContext ctx = rig.context(true, c.state);
        if (!c.environment)
            ctx.environment = nullptr;
        for (const midi_event_t &e : {noteOn(0, 0, 60, 100), timingClock(), noteOff(0, 0, 60)}) {
            // process returns false and the event appears unchanged on the output: the
            // pass-through expected when either part is missing.
            EXPECT_FALSE(impl->process(ctx, e));
            EXPECT_EQ(describe(rig.out().take()), std::vector<std::string>{describe(e)});
        }
        // Without environment or state, a tick produces nothing either.
        impl->tick(ctx, 200);
        EXPECT_TRUE(rig.out().take().empty());
    }
}

TEST(SequencerRepeater, RunsInAPipelineOnTheHostClock)
{
    PipelineRig rig;
    pipe_t input, repeater, output;
    input_init(&input, 0);
    note_repeater_init(&repeater);
    output_init(&output, 1);
    const std::vector<pipe_id_t> ids = rig.addRow({input, repeater, output});
    ASSERT_NE(ids[2], 0);
    ASSERT_EQ(rig.reset(), 0);

    EXPECT_TRUE(rig.push(noteOn(0, 0, 60, 100)).empty());
    // Out on port 1, the step's note on has first byte 19, and the forwarded clock is 1F F8.
    EXPECT_EQ(describe(rig.push(timingClock())), (std::vector<std::string>{"19 90 3C 64", "1F F8 00 00"}));
    for (int i = 1; i < 12; ++i)
        rig.push(timingClock());
    rig.tick(255);
    // The second step, on clock 12, is accented with the default 128: unchanged.
    EXPECT_EQ(describe(rig.push(timingClock())), (std::vector<std::string>{"19 90 3C 64", "1F F8 00 00"}));
}

} // namespace file_sequencer_repeater_test
