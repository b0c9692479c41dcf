/*
 * Checks the randomizer pipe, which offsets a velocity, a controller value or a note's pitch by a
 * random amount drawn between a negative and a positive range. Each test builds a record with
 * makeRandomizer, wraps it in a PipeRig, scripts the values the random source returns and compares
 * the described output events. In step and octave modes the pipe keeps a map from each received
 * note to the note it sent, so later note offs, poly pressure and releases reach the sent note. In
 * pitch bend mode it offsets each channel's bend per note and restores the received bend when the
 * mode is left or bypassed.
 */
#include "pipecore/enginestate.h"
#include "pipecore/records_basic.h"
#include "pipecore/records_chance.h"
#include "support/enginerig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_timing_randomizer_test {

using namespace enginetest;

namespace {

using Events = std::vector<std::string>;

// Bytes 0 to 3 hold mode, positive range, negative range and controller number, in that order;
// steps per octave goes through its own setter, and these tests show it packed into byte 4.
pipe_t makeRandomizer(uint8_t mode, uint8_t positive, uint8_t negative, uint8_t cc = 0, uint8_t steps = 12)
{
    pipe_t p;
    randomizer_init(&p);
    pipe_set_byte0(&p, mode);
    pipe_set_byte1(&p, positive);
    pipe_set_byte2(&p, negative);
    pipe_set_byte3(&p, cc);
    randomizer_set_steps_per_octave(&p, steps);
    return p;
}

midi_event_t pitchBendEvent(uint8_t cable, uint8_t channel, int value)
{
    // Splits a 14-bit bend into a low 7-bit data byte and a high data byte, so 8192 becomes 0x00
    // then 0x40.
    return midi_event_make(cable, 0x0E, uint8_t(0xE0 | channel), uint8_t(value & 0x7F), uint8_t(value >> 7));
}

// ---- Parameters ----------------------------------------------------------------------------

TEST(RandomizerPipe, ParameterWritesAndReads)
{
    struct Case
    {
        const char *name;
        int param;
        int value;
        int readBack;
    };
    // Parameter 1 is the mode and accepts only 0 to 4, parameters 2 to 4 keep the low 7 bits (130
    // gives 2), and parameter 5 accepts 1 to 16; a rejected write leaves the initial value (mode
    // 0, 12 steps).
    const Case cases[] = {
        {"parameter 4", 1, 4, 4},
        {"parameter above 4 ignored", 1, 5, 0},
        {"negative parameter ignored", 1, -1, 0},
        {"positive keeps 7 bits", 2, 200, 200 & 0x7F},
        {"negative keeps 7 bits", 3, 130, 2},
        {"controller keeps 7 bits", 4, 255, 127},
        {"steps per octave", 5, 7, 7},
        {"steps per octave 16", 5, 16, 16},
        {"steps per octave 0 ignored", 5, 0, 12},
        {"steps per octave 17 ignored", 5, 17, 12},
        {"unknown index reads 0", 6, 3, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig per case, so each rejected write reads back the value makeRandomizer stored.
        PipeRig rig(makeRandomizer(0, 0, 0));
        rig.setParamAsEditor(c.param, c.value);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
    }
}

TEST(RandomizerPipe, RawBytesReadSignedAndStepsKeepTheHighNibble)
{
    PipeRig rig(makeRandomizer(0, 0, 0));
    rig.record().bytes[1] = 0xC8;
    rig.record().bytes[3] = 0x80;
    // Parameters 2 to 4 read bytes 1 to 3 as signed bytes, so 0xC8 (200) reads 200 - 256 = -56.
    EXPECT_EQ(rig.getParam(2), -56);
    EXPECT_EQ(rig.getParam(4), -128);
    // The low nibble holds steps minus one: 10 means 11 steps, and writing 5 steps stores 4 beside
    // the untouched high nibble 0xA, giving 0xA4.
    rig.record().bytes[4] = 0xA0 | 10; // 11 steps, high nibble in use
    rig.setParamAsEditor(5, 5);
    EXPECT_EQ(rig.record().bytes[4], 0xA4);
}

TEST(RandomizerPipe, MappedValues)
{
    struct Case
    {
        const char *name;
        uint8_t param;
        uint8_t value;
        bool changed;
        int readBack;
    };
    // A 0 to 127 controller value maps onto each parameter's range; the result reports no change
    // when it equals the stored value, except for steps, where 88 maps to the stored 12 and still
    // reports a change.
    const Case cases[] = {
        {"parameter 127 is 4", 1, 127, true, 4},
        {"parameter 25 is 0, unchanged", 1, 25, false, 0},
        {"parameter 52 is 2", 1, 52, true, 2},
        {"positive", 2, 100, true, 100},
        {"negative unchanged", 3, 0, false, 0},
        {"controller", 4, 74, true, 74},
        {"steps 127 is 16", 5, 127, true, 16},
        {"steps equal to stored still reports a change", 5, 88, true, 12},
        {"unknown parameter", 6, 64, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeRandomizer(0, 0, 0));
        // applyMapped returns whether the write counted as a change; the read-back then shows what
        // was stored.
        EXPECT_EQ(rig.applyMapped(c.param, c.value), c.changed);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
    }
}

// ---- Velocity and controller values --------------------------------------------------------

TEST(RandomizerPipe, OffsetsTheValueByte)
{
    struct Case
    {
        const char *name;
        uint8_t mode;
        uint8_t positive;
        uint8_t negative;
        uint32_t random;
        midi_event_t in;
        midi_event_t out;
    };
    // The offset is r mod (positive + negative + 1) - negative, clamped to 0..127: for the large
    // draw, 1000 mod 7 = 6, and 6 - 3 = +3, so 50 becomes 53.
    const Case cases[] = {
        {"velocity up", RANDOMIZER_VELOCITY, 10, 0, 5, noteOn(1, 0, 60, 100), noteOn(1, 0, 60, 105)},
        {"velocity down", RANDOMIZER_VELOCITY, 10, 10, 0, noteOn(1, 0, 60, 100), noteOn(1, 0, 60, 90)},
        {"velocity limited to 127", RANDOMIZER_VELOCITY, 10, 10, 20, noteOn(1, 0, 60, 120), noteOn(1, 0, 60, 127)},
        {"velocity limited to 0", RANDOMIZER_VELOCITY, 0, 20, 0, noteOn(1, 0, 60, 5), noteOn(1, 0, 60, 0)},
        {"no range leaves the value", RANDOMIZER_VELOCITY, 0, 0, 12345, noteOn(1, 0, 60, 77), noteOn(1, 0, 60, 77)},
        {"remainder of a large draw", RANDOMIZER_VELOCITY, 3, 3, 1000, noteOn(1, 0, 60, 50), noteOn(1, 0, 60, 53)},
        {"controller value", RANDOMIZER_CONTROLLER, 4, 4, 8, controlChange(2, 5, 7, 64),
         controlChange(2, 5, 7, 68)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Controller 7 is the one controller mode acts on, which matches the controller number in
        // the last case.
        PipeRig rig(makeRandomizer(c.mode, c.positive, c.negative, 7));
        rig.env().random().script({c.random});
        EXPECT_EQ(describe(rig.process(c.in)), Events{describe(c.out)});
        // Exactly one draw per changed event, even when the range is empty and the draw cannot
        // change the value.
        EXPECT_EQ(rig.env().random().calls(), 1);
    }
}

TEST(RandomizerPipe, OtherEventsPassWithoutDrawing)
{
    struct Case
    {
        const char *name;
        uint8_t mode;
        midi_event_t event;
    };
    // Each event that the mode does not change passes as it came and costs no draw; mode 9 is
    // outside the accepted 0 to 4.
    const Case cases[] = {
        {"velocity mode, note off", RANDOMIZER_VELOCITY, noteOff(0, 0, 60, 30)},
        {"velocity mode, velocity-0 note on", RANDOMIZER_VELOCITY, noteOn(0, 0, 60, 0)},
        {"velocity mode, controller", RANDOMIZER_VELOCITY, controlChange(0, 0, 7, 10)},
        {"controller mode, other controller", RANDOMIZER_CONTROLLER, controlChange(0, 0, 8, 10)},
        {"controller mode, note on", RANDOMIZER_CONTROLLER, noteOn(0, 0, 60, 10)},
        {"step mode, unmatched note off", RANDOMIZER_STEPS, noteOff(0, 0, 60, 30)},
        {"step mode, clock", RANDOMIZER_STEPS, realtime(0, 0xF8)},
        {"unknown mode, note on", 9, noteOn(0, 0, 60, 10)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeRandomizer(0, 5, 5, 7));
        // Writing the raw byte gets round the write check, which would refuse mode 9.
        rig.record().bytes[0] = c.mode;
        EXPECT_EQ(describe(rig.process(c.event)), Events{describe(c.event)});
        EXPECT_EQ(rig.env().random().calls(), 0);
    }
}

TEST(RandomizerPipe, OffsetFieldsKeepSevenBitsInTheDraw)
{
    // A record byte of 0xFF reads as -1; drawn as its 7 bits the range is +127..0, so the
    // remainder is never taken of 0.
    PipeRig rig(makeRandomizer(RANDOMIZER_VELOCITY, 0, 0));
    rig.record().bytes[1] = 0xFF;
    rig.env().random().script({200});
    // With positive read as 127 and negative 0, the draw is 200 mod 128 = 72, so velocity 10
    // becomes 82.
    EXPECT_EQ(describe(rig.process(noteOn(0, 0, 60, 10))), Events{describe(noteOn(0, 0, 60, 82))});
}

TEST(RandomizerPipe, InactiveOrWithoutStatePassesUnchanged)
{
    PipeRig rig(makeRandomizer(RANDOMIZER_VELOCITY, 10, 10));
    // Parameter 0 set to 1 bypasses the pipe, and the note passes without a draw.
    rig.setParam(0, 1);
    EXPECT_EQ(describe(rig.process(noteOn(0, 0, 60, 100))), Events{describe(noteOn(0, 0, 60, 100))});
    rig.setParam(0, 0);
    const midilib::IPipe *impl = rig.impl();
    // Calling the implementation directly with this context leaves the note unchanged in
    // rig.out(), again without drawing.
    impl->process(rig.context(true, false), noteOn(0, 0, 61, 100));
    EXPECT_EQ(describe(rig.out().take()), Events{describe(noteOn(0, 0, 61, 100))});
    EXPECT_EQ(rig.env().random().calls(), 0);
}

// ---- Pitch in steps and octaves ------------------------------------------------------------

TEST(RandomizerPipe, StepModePlaysWithinTheRangeAndFollowsWithNoteOffs)
{
    struct Case
    {
        uint32_t random;
        uint8_t sent;
    };
    // With range +2..0 the pitch offset is r mod 3, so draw 5 gives 2, the same note as draw 2.
    for (const Case c : {Case{0, 60}, Case{1, 61}, Case{2, 62}, Case{5, 62}}) {
        SCOPED_TRACE(c.random);
        PipeRig rig(makeRandomizer(RANDOMIZER_STEPS, 2, 0));
        rig.env().random().script({c.random});
        EXPECT_EQ(describe(rig.process(noteOn(3, 4, 60, 100))), Events{describe(noteOn(3, 4, c.sent, 100))});
        // The note off keeps its cable and velocity and names the note that was sent.
        EXPECT_EQ(describe(rig.process(noteOff(3, 4, 60, 33))), Events{describe(noteOff(3, 4, c.sent, 33))});
        // The first note off used up the map entry, so a second one for note 60 passes unchanged.
        EXPECT_EQ(describe(rig.process(noteOff(3, 4, 60, 33))), Events{describe(noteOff(3, 4, 60, 33))});
    }
}

TEST(RandomizerPipe, OctaveModeMultipliesBySteps)
{
    struct Case
    {
        const char *name;
        uint8_t steps;
        uint32_t random;
        uint8_t in;
        uint8_t sent;
    };
    // Octave mode draws r mod 3 - 1 octaves and multiplies by steps per octave: draw 2 with 7
    // steps gives 60 + 7 = 67, and results are clamped to 0..127.
    const Case cases[] = {
        {"octave down", 12, 0, 60, 48},
        {"no change", 12, 1, 60, 60},
        {"octave up", 12, 2, 60, 72},
        {"limited to 127", 12, 2, 120, 127},
        {"limited to 0", 12, 0, 5, 0},
        {"7-step octave", 7, 2, 60, 67},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeRandomizer(RANDOMIZER_OCTAVES, 1, 1, 0, c.steps));
        rig.env().random().script({c.random});
        EXPECT_EQ(describe(rig.process(noteOn(0, 0, c.in, 90))), Events{describe(noteOn(0, 0, c.sent, 90))});
    }
}

TEST(RandomizerPipe, PolyPressureFollowsTheSentNotes)
{
    PipeRig rig(makeRandomizer(RANDOMIZER_STEPS, 3, 0));
    // Range +3..0 makes draws 3 and 1 into offsets of +3 and +1.
    rig.env().random().script({3, 1});
    rig.process({noteOn(2, 1, 60, 100), noteOn(2, 1, 60, 100)}); // sent as 63 and 61
    // Pressure on a received note goes out once for every note sent from it, in map order.
    EXPECT_EQ(describe(rig.process(polyPressure(2, 1, 60, 50))),
              (Events{describe(polyPressure(0, 1, 63, 50)), describe(polyPressure(0, 1, 61, 50))}));
    // Pressure on a note that has no map entry passes unchanged.
    EXPECT_EQ(describe(rig.process(polyPressure(2, 1, 64, 50))), Events{describe(polyPressure(2, 1, 64, 50))});
    // The first entry goes first.
    EXPECT_EQ(describe(rig.process(noteOff(2, 1, 60))), Events{describe(noteOff(2, 1, 63))});
    EXPECT_EQ(describe(rig.process(noteOff(2, 1, 60))), Events{describe(noteOff(2, 1, 61))});
}

TEST(RandomizerPipe, ReleasesTurnOffTheSentNotes)
{
    struct Case
    {
        const char *name;
        midi_event_t release;
        Events after;
    };
    // The pipe passes the release itself, then sends a velocity-0 note off for each sent note it
    // covers: the channel-1 all notes off keeps cable 2 and names only note 62 (0x3E), while the
    // packet for all channels produces note offs for 62 and 65 (0x41) on cable 0.
    const Case cases[] = {
        {"all notes off on channel 1", controlChange(2, 1, 123, 0), {"28 81 3E 00"}},
        {"release packet of all channels", midi_event_release_packet(0, true), {"08 81 3E 00", "08 82 41 00"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeRandomizer(RANDOMIZER_STEPS, 2, 0));
        rig.env().random().script({2});
        // The one scripted value serves both draws, so both notes move up by 2.
        rig.process({noteOn(2, 1, 60, 100), noteOn(2, 2, 63, 100)}); // sent as 62 and 65
        Events expected{describe(c.release)};
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(describe(rig.process(c.release)), expected);
    }
}

TEST(RandomizerPipe, FullMapTurnsOffItsOldestNote)
{
    PipeRig rig(makeRandomizer(RANDOMIZER_STEPS, 1, 0));
    rig.env().random().script({1});
    // With every draw giving +1, notes 0 to 67 are sent as 1 to 68 and fill the map.
    for (uint8_t note = 0; note < 68; ++note)
        EXPECT_EQ(rig.process(noteOn(1, 0, note, 100)).size(), 1u);
    // The 69th note finds the map full and first turns off the oldest sent note, 1, which came
    // from note 0.
    EXPECT_EQ(describe(rig.process(noteOn(1, 0, 100, 100))),
              (Events{describe(noteOff(1, 0, 1, 119)), describe(noteOn(1, 0, 101, 100))}));
    // Note 0's entry was dropped to make room, so its note off passes unchanged.
    EXPECT_EQ(describe(rig.process(noteOff(1, 0, 0))), Events{describe(noteOff(1, 0, 0))}); // forgotten
    EXPECT_EQ(describe(rig.process(noteOff(1, 0, 1))), Events{describe(noteOff(1, 0, 2))});
}

TEST(RandomizerPipe, ChangingTheModeReleasesHeldNotes)
{
    PipeRig rig(makeRandomizer(RANDOMIZER_STEPS, 2, 0));
    rig.env().random().script({2});
    rig.process({noteOn(3, 0, 60, 100), noteOn(3, 5, 70, 100)});
    // A mode change written through setParam turns off each held sent note (62 on channel 0, 72 on
    // channel 5, both on cable 0) and empties the map.
    EXPECT_EQ(describe(rig.setParam(1, RANDOMIZER_VELOCITY)), (Events{"08 80 3E 00", "08 85 48 00"}));
    EXPECT_EQ(rig.getParam(1), RANDOMIZER_VELOCITY);
    // The map is empty, so back in step mode a note off passes unchanged.
    rig.setParam(1, RANDOMIZER_STEPS);
    EXPECT_EQ(describe(rig.process(noteOff(3, 0, 60))), Events{describe(noteOff(3, 0, 60))});
}

TEST(RandomizerPipe, BypassReleasesAndEditorWritesSendNothing)
{
    PipeRig rig(makeRandomizer(RANDOMIZER_STEPS, 2, 0));
    rig.env().random().script({1});
    rig.process(noteOn(0, 0, 60, 100));
    // Editor writes change the stored mode but send no note offs and leave the map alone, so the
    // sent note 61 is still held afterwards.
    rig.setParamAsEditor(1, RANDOMIZER_VELOCITY); // no transport, no state: only stored
    EXPECT_TRUE(rig.out().events.empty());
    rig.setParamAsEditor(1, RANDOMIZER_STEPS);
    // Bypassing turns off the note still in the map, 61 (0x3D); a second bypass has nothing left
    // to release.
    EXPECT_EQ(describe(rig.setParam(0, 1)), (Events{"08 80 3D 00"}));
    EXPECT_TRUE(rig.setParam(0, 1).empty()); // already bypassed
}

// ---- Pitch as pitch bend -------------------------------------------------------------------

TEST(RandomizerPipe, PitchBendModeSendsABendBeforeEachNote)
{
    struct Case
    {
        const char *name;
        uint8_t positive;
        uint8_t negative;
        uint32_t random;
        int bend;
    };
    // offset = r mod (32p + 32n + 63) - (32n + 31)
    const Case cases[] = {
        {"lowest offset", 1, 0, 0, 8192 - 31},
        {"highest offset", 1, 0, 94, 8192 + 63},
        {"wider downward range", 0, 2, 0, 8192 - 95},
        {"remainder", 0, 0, 63 + 40, 8192 + 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeRandomizer(RANDOMIZER_PITCH_BEND, c.positive, c.negative));
        rig.env().random().script({c.random});
        EXPECT_EQ(describe(rig.process(noteOn(4, 3, 60, 100))),
                  (Events{describe(pitchBendEvent(4, 3, c.bend)), describe(noteOn(4, 3, 60, 100))}));
    }
}

TEST(RandomizerPipe, PitchBendModeShiftsIncomingBendsAndRestoresThem)
{
    PipeRig rig(makeRandomizer(RANDOMIZER_PITCH_BEND, 1, 0));
    // Range +1..0 gives draws 0 and 94 offsets of 0 - 31 = -31 and 94 - 31 = +63.
    rig.env().random().script({0, 94}); // offsets -31, then +63
    rig.process(noteOn(0, 2, 60, 100));
    // While the note's offset is -31, each received bend on that channel moves by it: 8000 becomes
    // 7969, and 10 - 31 is clamped to 0.
    EXPECT_EQ(describe(rig.process(pitchBendEvent(0, 2, 8000))), Events{describe(pitchBendEvent(0, 2, 7969))});
    EXPECT_EQ(describe(rig.process(pitchBendEvent(0, 2, 10))), Events{describe(pitchBendEvent(0, 2, 0))});
    // A channel with no note played passes its bend unchanged.
    EXPECT_EQ(describe(rig.process(pitchBendEvent(0, 5, 100))), Events{describe(pitchBendEvent(0, 5, 100))});
    // The next note starts from the last received bend.
    EXPECT_EQ(describe(rig.process(noteOn(0, 2, 62, 100))),
              (Events{describe(pitchBendEvent(0, 2, 73)), describe(noteOn(0, 2, 62, 100))}));
    // Leaving the mode puts the bend back where the sender left it.
    EXPECT_EQ(describe(rig.setParam(1, RANDOMIZER_VELOCITY)), Events{describe(pitchBendEvent(0, 2, 10))});
    // On returning to the mode no offset is in force yet, so the bend passes as received.
    rig.setParam(1, RANDOMIZER_PITCH_BEND);
    EXPECT_EQ(describe(rig.process(pitchBendEvent(0, 2, 8000))), Events{describe(pitchBendEvent(0, 2, 8000))});
}

TEST(RandomizerPipe, PitchBendReleaseCentresChannelsWithoutReceivedBend)
{
    PipeRig rig(makeRandomizer(RANDOMIZER_PITCH_BEND, 1, 0));
    // Channel 1 gets offset -31 and channel 6 gets 0.
    rig.env().random().script({0, 31}); // -31, then 0
    rig.process({noteOn(0, 1, 60, 100), noteOn(0, 6, 60, 100)});
    // Bypassing sends the centre bend only to channel 1, the channel whose offset is not 0;
    // neither channel had received a bend.
    EXPECT_EQ(describe(rig.setParam(0, 1)), Events{describe(pitchBendEvent(0, 1, 8192))});
}

// ---- In a pipeline -------------------------------------------------------------------------

TEST(RandomizerPipe, RunsInAPipeline)
{
    PipelineRig rig;
    pipe_t in, out;
    input_init(&in, 1);
    output_init(&out, 2);
    // Input on cable 1 feeds the randomizer, whose output goes to cable 2; the range is +0..-12.
    rig.addRow({in, makeRandomizer(RANDOMIZER_STEPS, 0, 12), out});
    ASSERT_EQ(rig.reset(), 0);
    rig.env().random().script({0});
    // Draw 0 gives 0 mod 13 - 12 = -12, so 60 leaves as 48 on cable 2, and its note off follows to
    // 48.
    EXPECT_EQ(describe(rig.push(noteOn(1, 0, 60, 100))), Events{describe(noteOn(2, 0, 48, 100))});
    EXPECT_EQ(describe(rig.push(noteOff(1, 0, 60))), Events{describe(noteOff(2, 0, 48))});
}

} // namespace

} // namespace file_timing_randomizer_test
