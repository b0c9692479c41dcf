/*
 * Checks the note-length pipe by driving it through the test rigs and comparing what it sends,
 * rendered as text by describe(), with fixed expectations. makeNoteLength builds a configured pipe
 * and play() runs a timed script of Steps against it, setting the rig's millisecond clock before
 * each event or tick. The cases cover parameter storage and mapping, the note-on trigger that cuts
 * notes after a gate time, clock-synced lengths, the note-off trigger that plays on release with
 * decayed velocity, and one pipeline row ending at an output pipe.
 */
#include "pipecore/records_basic.h"
#include "pipecore/records_notelength.h"
#include "support/enginerig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_clocked_notelength_test {

using namespace enginetest;

namespace {

using Events = std::vector<std::string>;

// Builds an initialised note-length pipe whose length unit depends on sync: clocks when synced,
// milliseconds otherwise. Gate 128 plays the length unchanged, and the defaults mirror the
// initialiser's trigger and decay.
pipe_t makeNoteLength(bool sync, uint16_t length, uint8_t trigger = NOTE_LENGTH_TRIGGER_NOTE_ON, uint8_t gate = 128,
                      uint16_t decay = NOTE_LENGTH_DECAY_DEFAULT)
{
    pipe_t p;
    note_length_init(&p);
    note_length_set_sync(&p, sync);
    // The length goes in after the sync flag so the requested value stands; ParameterWrites shows
    // that changing sync through the parameter interface does replace the length.
    pipe_set_word0(&p, length);
    note_length_set_trigger(&p, trigger);
    pipe_set_byte4(&p, gate);
    pipe_set_word6(&p, decay);
    return p;
}

// One step of a script: at a millisecond time, either an event or a tick, and what it sends.
struct Step
{
    // Clock time applied before this step; play() sets it absolutely, so steps must be in
    // non-decreasing order unless a wrap is intended.
    uint16_t ms;
    // When true the step is a one-unit tick and event is ignored.
    bool tick;
    midi_event_t event;
    // The expected output in order, empty when the pipe swallows the event.
    Events sent;
};

Step at(uint16_t ms, midi_event_t event, Events sent) { return {ms, false, event, std::move(sent)}; }
Step tickAt(uint16_t ms, Events sent) { return {ms, true, {}, std::move(sent)}; }

// Runs every step against the same rig, so state carries from step to step; the trace names the
// failing step's index.
void play(PipeRig &rig, const std::vector<Step> &steps)
{
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Step &s = steps[i];
        rig.env().setClockMs(s.ms);
        EXPECT_EQ(describe(s.tick ? rig.tick(1) : rig.process(s.event)), s.sent);
    }
}

// ---- Parameters ----------------------------------------------------------------------------

TEST(NoteLengthKind, InitialiserDefaults)
{
    pipe_t p;
    note_length_init(&p);
    PipeRig rig(p);
    EXPECT_EQ(rig.getParam(1), 24);
    EXPECT_EQ(rig.getParam(2), 128);
    EXPECT_EQ(rig.getParam(3), NOTE_LENGTH_TRIGGER_NOTE_ON);
    EXPECT_EQ(rig.getParam(4), 1);
    EXPECT_EQ(rig.getParam(5), 60000);
    EXPECT_EQ(rig.getParam(6), 0);
    EXPECT_TRUE(p.isTimed());
}

TEST(NoteLengthKind, ParameterWrites)
{
    struct Case
    {
        const char *name;
        int param;
        int value;
        int readParam;
        int readBack;
    };
    // The 16-bit length keeps 70000 - 65536 = 4464, and the 8-bit gate keeps 300 - 256 = 44. Each
    // case starts from a synced length of 48, so rows reading 48 show that nothing changed it.
    const Case cases[] = {
        {"length", 1, 500, 1, 500},
        {"length keeps 16 bits", 1, 70000, 1, 4464},
        {"gate keeps 8 bits", 2, 300, 2, 44},
        {"trigger note off", 3, 1, 3, 1},
        {"any nonzero trigger is note off", 3, 5, 3, 1},
        {"sync off", 4, 0, 4, 0},
        {"sync off sets 250 ms", 4, 0, 1, 250},
        {"sync on again keeps the length", 4, 1, 1, 48},
        {"decay", 5, 0, 5, 0},
        {"unknown index", 6, 1, 1, 48},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeNoteLength(true, 48));
        rig.setParam(c.param, c.value);
        EXPECT_EQ(rig.getParam(c.readParam), c.readBack);
    }

    // Starts unsynced so that the sync write below really is a change.
    PipeRig rig(makeNoteLength(false, 100));
    rig.setParam(4, 1);
    EXPECT_EQ(rig.getParam(1), 24); // turning sync on sets a quarter note
}

TEST(NoteLengthKind, ModeChangesReleaseEverythingFirst)
{
    struct Case
    {
        const char *name;
        int param;
        int value;
        Events sent;
        Events later; // a tick well after the gate time
    };
    // Each case holds a note on channel 0 and then writes a parameter. Changes of sync, trigger or
    // bypass send a release first. After a sync change the later tick releases again, since a
    // synced pipe with no clock for a second releases everything. Writes that change no mode leave
    // the note timed, so the tick at 5000 ms ends it.
    const Case cases[] = {
        {"sync on: released, then no clock for a second", 4, 1, {"00 8F 00 01"}, {"00 8F 00 01"}},
        {"trigger note off: released and forgotten", 3, 1, {"00 8F 00 01"}, {}},
        {"bypass on: released and forgotten", 0, 1, {"00 8F 00 01"}, {}},
        {"the same sync value does nothing", 4, 0, {}, {"F8 80 3C 00"}},
        {"a length write does not release", 1, 100, {}, {"F8 80 3C 00"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeNoteLength(false, 250));
        rig.env().setClockMs(10);
        rig.process(noteOn(0, 0, 60, 100));
        EXPECT_EQ(describe(rig.setParam(c.param, c.value)), c.sent);
        rig.env().setClockMs(5000);
        EXPECT_EQ(describe(rig.tick(1)), c.later);
    }

    // The editor's writes carry no transport and no state: nothing is sent.
    PipeRig editor(makeNoteLength(false, 250));
    // A parameter set by the editor still applies its side effects, such as the synced length of
    // 24, but produces no output.
    editor.setParamAsEditor(4, 1);
    EXPECT_EQ(editor.getParam(1), 24);
    EXPECT_TRUE(editor.out().events.empty());
}

// ---- Trigger Note On -----------------------------------------------------------------------

TEST(NoteLengthKind, NoteOnTriggerEndsNotesAfterTheGateTime)
{
    struct Case
    {
        const char *name;
        uint8_t gate;
        std::vector<Step> steps;
    };
    const midi_event_t on60 = noteOn(0, 0, 60, 100);
    // Length 250 ms throughout. In the first case the early note off is held back and reappears at
    // 250 with its velocity 0x40. A note held past the gate is ended at 0 velocity and its later
    // release is dropped. A repeat press ends the sounding note and restarts timing from the new
    // press, so the second note ends at 100 + 250 = 350.
    const Case cases[] = {
        {"released before the gate: ends at the gate with the release velocity",
         128,
         {at(0, on60, {"09 90 3C 64"}), at(100, noteOff(0, 0, 60, 0x40), {}), tickAt(249, {}),
          tickAt(250, {"F8 80 3C 40"}), tickAt(400, {})}},
        {"held past the gate: ends at the gate, the release is swallowed",
         128,
         {at(0, on60, {"09 90 3C 64"}), tickAt(250, {"F8 80 3C 00"}), at(300, noteOff(0, 0, 60, 0x40), {}),
          tickAt(600, {})}},
        {"pressed again while sounding ends the first note",
         128,
         {at(0, on60, {"09 90 3C 64"}), at(100, noteOn(0, 0, 60, 90), {"F8 80 3C 00", "09 90 3C 5A"}),
          tickAt(349, {}), tickAt(350, {"F8 80 3C 00"})}},
        {"pressed again after ending while held",
         128,
         {at(0, on60, {"09 90 3C 64"}), tickAt(250, {"F8 80 3C 00"}), at(300, noteOn(0, 0, 60, 90), {"09 90 3C 5A"}),
          tickAt(549, {}), tickAt(550, {"F8 80 3C 00"})}},
        {"a note off the pipe does not know passes", 128, {at(0, noteOff(0, 0, 62, 0x10), {"08 80 3E 10"})}},
        {"gate 255 doubles the length",
         255,
         {at(0, on60, {"09 90 3C 64"}), tickAt(499, {}), tickAt(500, {"F8 80 3C 00"})}},
        {"gate 0 ends at the next tick", 0, {at(5, on60, {"09 90 3C 64"}), tickAt(6, {"F8 80 3C 00"})}},
        {"channels are timed separately",
         128,
         {at(0, on60, {"09 90 3C 64"}), at(100, noteOn(0, 1, 60, 100), {"09 91 3C 64"}),
          tickAt(250, {"F8 80 3C 00"}), tickAt(350, {"F8 81 3C 00"})}},
        {"other events pass",
         128,
         {at(0, controlChange(0, 0, 7, 1), {"0B B0 07 01"}), at(0, realtime(0, 0xF8), {"0F F8 00 00"})}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new rig, so no timed notes leak from one case into the next.
        PipeRig rig(makeNoteLength(false, 250, NOTE_LENGTH_TRIGGER_NOTE_ON, c.gate));
        play(rig, c.steps);
    }
}

TEST(NoteLengthKind, SyncedLengthCountsClocks)
{
    // A synced length of 24 counts MIDI clock messages (0xF8). Elapsed milliseconds and ticks do
    // not end the note.
    PipeRig rig(makeNoteLength(true, 24));
    rig.env().setClockMs(0);
    EXPECT_EQ(describe(rig.process(noteOn(0, 0, 60, 100))), Events{"09 90 3C 64"});
    // The first 23 clocks pass through alone, and the ticks between them send nothing.
    for (int i = 0; i < 23; ++i) {
        rig.env().advanceClockMs(20);
        EXPECT_EQ(describe(rig.process(realtime(0, 0xF8))), Events{"0F F8 00 00"});
        EXPECT_TRUE(rig.tick(1).empty());
    }
    // The 24th clock ends the note before it is passed on.
    EXPECT_EQ(describe(rig.process(realtime(0, 0xF8))), (Events{"F8 80 3C 00", "0F F8 00 00"}));
}

TEST(NoteLengthKind, ASecondWithoutClocksReleasesEverything)
{
    PipeRig rig(makeNoteLength(true, 24));
    // The clock arrives at 100 ms. The tick at 1099 is silent and the one at 1100 releases, so the
    // timeout is 1000 ms after the last clock.
    rig.env().setClockMs(100);
    rig.process(realtime(0, 0xF8));
    rig.process(noteOn(0, 0, 60, 100));
    rig.env().setClockMs(1099);
    EXPECT_TRUE(rig.tick(1).empty());
    rig.env().setClockMs(1100);
    EXPECT_EQ(describe(rig.tick(1)), Events{"00 8F 00 01"});
    // The note was forgotten: clocks no longer end it.
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(rig.process(realtime(0, 0xF8)).size(), 1u);
}

TEST(NoteLengthKind, FortyFifthNoteEndsTheOldest)
{
    PipeRig rig(makeNoteLength(false, 250));
    rig.env().setClockMs(10);
    // Notes 20 to 63 fill 44 slots without any being ended.
    for (uint8_t n = 0; n < 44; ++n)
        EXPECT_EQ(rig.process(noteOn(0, 0, uint8_t(20 + n), 100)).size(), 1u);
    // The 45th note first ends the oldest, note 20 (0x14), then passes on.
    EXPECT_EQ(describe(rig.process(noteOn(0, 0, 100, 100))), (Events{"F8 80 14 00", "09 90 64 64"}));
    // 44 notes are still timed: all end together.
    rig.env().setClockMs(260);
    // 43 original notes plus the new one were all started at 10 ms and end together at 10 + 250 =
    // 260.
    EXPECT_EQ(rig.tick(1).size(), 44u);
}

TEST(NoteLengthKind, AllNotesOffForgetsItsChannelAndReleasePacketsAreDropped)
{
    PipeRig rig(makeNoteLength(false, 250));
    rig.env().setClockMs(10);
    // One note on channel 0 and one on channel 3, both timed from 10 ms.
    rig.process({noteOn(0, 0, 60, 100), noteOn(0, 3, 62, 100)});
    // Controller 123 on channel 3 passes through and drops channel 3's timed note.
    EXPECT_EQ(describe(rig.process(controlChange(0, 3, 123, 0))), Events{"0B B3 7B 00"});
    // A packet with this shape is swallowed rather than passed.
    EXPECT_TRUE(rig.process(packet(0x00, 0x80, 0x00, 0x00)).empty());
    rig.env().setClockMs(260);
    // Only the channel 0 note is left to end at 260.
    EXPECT_EQ(describe(rig.tick(1)), Events{"F8 80 3C 00"});
}

TEST(NoteLengthKind, WithoutStateOrEnvironmentOrWhenBypassedEventsPass)
{
    const midi_event_t on = noteOn(0, 0, 60, 100);
    // The note-off trigger normally swallows a note on (see the next section), so a note on
    // appearing in the output shows that the pipe passed it through.
    PipeRig rig(makeNoteLength(false, 250, NOTE_LENGTH_TRIGGER_NOTE_OFF));

    // A context built this way carries no state. The one below has its environment cleared, and
    // the tick with it must send nothing.
    PipeContext noState = rig.context(true, false);
    rig.impl()->process(noState, on);
    PipeContext noEnvironment = rig.context();
    noEnvironment.environment = nullptr;
    rig.impl()->process(noEnvironment, on);
    rig.impl()->tick(noEnvironment, 1);
    // Exactly two copies of the note on, one from each degraded context.
    EXPECT_EQ(rig.out().take(), (std::vector<midi_event_t>{on, on}));

    // Parameter 0 set to 1 is bypass. The note on then passes instead of being held.
    rig.setParam(0, 1);
    EXPECT_EQ(rig.process(on), std::vector<midi_event_t>{on});
}

// ---- Trigger Note Off ----------------------------------------------------------------------

TEST(NoteLengthKind, NoteOffTriggerPlaysOnReleaseWithDecayedVelocity)
{
    struct Case
    {
        const char *name;
        uint16_t decay;
        std::vector<Step> steps;
    };
    const midi_event_t on60 = noteOn(0, 0, 60, 100);
    // Velocity 100 scales down linearly with hold time over the decay. Held 30000 of 60000 ms
    // gives 50 (0x32), and held 250 of 1000 gives 75 (0x4B). The played note then lasts the 250 ms
    // length and ends with the release velocity.
    const Case cases[] = {
        {"half the decay plays half the velocity",
         60000,
         {at(0, on60, {}), at(30000, noteOff(0, 0, 60, 0x40), {"F9 90 3C 32"}), tickAt(30249, {}),
          tickAt(30250, {"F8 80 3C 40"})}},
        {"held for the whole decay plays nothing",
         60000,
         {at(0, on60, {}), at(60000, noteOff(0, 0, 60, 0x40), {}), tickAt(60300, {})}},
        {"a press held across the millisecond clock's wrap",
         60000,
         {at(60000, on60, {}), at(uint16_t(60000 + 30000), noteOff(0, 0, 60), {"F9 90 3C 32"})}},
        {"a note on with velocity 0 releases too",
         1000,
         {at(0, on60, {}), at(250, noteOn(0, 0, 60, 0), {"F9 90 3C 4B"}), tickAt(500, {"F8 80 3C 00"})}},
        {"pressed again while the released note sounds",
         60000,
         {at(0, on60, {}), at(30000, noteOff(0, 0, 60), {"F9 90 3C 32"}), at(30100, noteOn(0, 0, 60, 80), {}),
          at(30200, noteOff(0, 0, 60), {"F8 80 3C 50", "F9 90 3C 4F"}), tickAt(30449, {}),
          tickAt(30450, {"F8 80 3C 00"})}},
        {"a note off the pipe does not know passes", 60000, {at(0, noteOff(0, 2, 61, 0), {"08 82 3D 00"})}},
        {"decay 0 plays nothing", 0, {at(0, on60, {}), at(10, noteOff(0, 0, 60), {}), tickAt(500, {})}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Gate 128 throughout, so each played note lasts the full 250 ms.
        PipeRig rig(makeNoteLength(false, 250, NOTE_LENGTH_TRIGGER_NOTE_OFF, 128, c.decay));
        play(rig, c.steps);
    }
}

// ---- Mapped values -------------------------------------------------------------------------

TEST(NoteLengthKind, MappedValues)
{
    struct Case
    {
        const char *name;
        bool sync;
        uint8_t param;
        uint8_t value;
        bool result;
        int readBack;
    };
    // Mapped values are 7-bit. The result is true only when the stored value changed: 53 maps to
    // the current synced length of 24, trigger 63 stays note on, and decay 127 equals the default
    // 60000, so those return false. Values above 127 clamp to the top of the range, and trigger
    // switches to note off from 64 upward.
    const Case cases[] = {
        {"synced length lowest", true, 1, 0, true, 2},
        {"synced length", true, 1, 60, true, 32},
        {"synced length highest", true, 1, 127, true, 1536},
        {"synced length past 7 bits stays on the last division", true, 1, 255, true, 1536},
        {"synced length unchanged", true, 1, 53, false, 24},
        {"length in ms lowest", false, 1, 0, true, 1},
        {"length in ms middle", false, 1, 64, true, 1016},
        {"length in ms highest", false, 1, 127, true, 4000},
        {"length in ms past 7 bits holds at the highest", false, 1, 200, true, 4000},
        {"gate 0", true, 2, 0, true, 0},
        {"gate middle", true, 2, 64, true, 129},
        {"gate highest", true, 2, 127, true, 255},
        {"trigger note off", true, 3, 64, true, 1},
        {"trigger unchanged", true, 3, 63, false, 0},
        {"sync off", true, 4, 0, true, 0},
        {"decay lowest", true, 5, 0, true, 1},
        {"decay middle", true, 5, 64, true, 15237},
        {"decay highest is the default", true, 5, 127, false, 60000},
        {"decay past 7 bits holds at the highest", true, 5, 255, false, 60000},
        {"unknown parameter", true, 6, 127, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Unsynced cases start from 250 ms so the stored length differs from every mapped result
        // tested.
        PipeRig rig(makeNoteLength(c.sync, c.sync ? 24 : 250));
        EXPECT_EQ(rig.applyMapped(c.param, c.value), c.result);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
    }
}

// ---- In a pipeline -------------------------------------------------------------------------

TEST(NoteLengthKind, RowEndsNotesOnTheOutputPort)
{
    PipelineRig rig;
    pipe_t in;
    pipe_t out;
    input_init(&in, 0);
    output_init(&out, 5);
    // The row runs input, note-length pipe, output. The output was initialised with 5, and the
    // leading byte of its output differs from the single-pipe tests accordingly.
    const std::vector<pipe_id_t> ids = rig.addRow({in, makeNoteLength(false, 100), out});
    ASSERT_NE(ids[2], 0);
    // reset() must return 0 before any event is pushed through the row.
    ASSERT_EQ(rig.reset(), 0);

    rig.env().setClockMs(1000);
    EXPECT_EQ(describe(rig.push(noteOn(0, 0, 60, 100))), Events{"59 90 3C 64"});
    // The release at 1000 is held and comes out at 1000 + 100 = 1100 with its velocity 0x20.
    EXPECT_EQ(describe(rig.push(noteOff(0, 0, 60, 0x20))), Events{});
    rig.env().setClockMs(1099);
    EXPECT_TRUE(rig.tick(1).empty());
    rig.env().setClockMs(1100);
    EXPECT_EQ(describe(rig.tick(1)), Events{"58 80 3C 20"});
}

} // namespace

} // namespace file_clocked_notelength_test
