/*
 * Tests a chance record that drops note ons by a random draw and remembers each dropped note, so
 * that its note off is dropped too. It also tests a timed gate that is redrawn on clocks, on Start
 * and song position, or on engine ticks when unsynced. Each test builds a record with makeChance,
 * wraps it in a PipeRig and scripts the rig's random source with the draws it will return. It then
 * checks what process, tick, setParam or applyMapped sends and how many draws were taken. As the
 * case names give them, parameter 0 is bypass, 1 granularity, 2 chance, 3 timed chance, 4 period,
 * 5 sync and 6 use velocity.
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
namespace file_timing_chance_test {

using namespace enginetest;

namespace {

using Events = std::vector<std::string>;

// Defaults give a 50 percent per-note chance, an always-open timed gate (timed chance 100), sync
// on with a period of 24 and velocity unused. Tests override single fields with designated
// initializers.
struct ChanceSetup
{
    uint8_t chance = 50;
    uint8_t granularity = CHANCE_PER_NOTE;
    uint8_t timedChance = 100;
    uint8_t sync = 1;
    uint16_t period = 24;
    uint8_t useVelocity = 0;
};

// Writes the setup straight into record bytes 3 to 7. The 16-bit period goes through its own
// setter.
pipe_t makeChance(const ChanceSetup &s = {})
{
    pipe_t p;
    chance_init(&p);
    pipe_set_byte3(&p, s.chance);
    pipe_set_byte4(&p, s.granularity);
    pipe_set_byte5(&p, s.timedChance);
    pipe_set_byte6(&p, s.sync);
    pipe_set_byte7(&p, s.useVelocity);
    chance_set_period(&p, s.period);
    return p;
}

// Sends a note on and its note off and tells which of the two came out.
struct NoteFate
{
    bool onSent;
    bool offSent;
};

// The note on and the note off go through process separately, so each result tells whether that
// one event came out. Only the note on takes a draw; the note off just follows the fate recorded
// for its note.
NoteFate playNote(PipeRig &rig, uint8_t channel, uint8_t note, uint8_t velocity)
{
    const bool on = !rig.process(noteOn(0, channel, note, velocity)).empty();
    const bool off = !rig.process(noteOff(0, channel, note)).empty();
    return {on, off};
}

// ---- Parameters ----------------------------------------------------------------------------

TEST(ChancePipe, ParameterWritesAndReads)
{
    struct Case
    {
        const char *name;
        int param;
        int value;
        int readBack;
    };
    // Each value is written through the editor path and read back. It shows the clamping to 0-100,
    // the 16-bit mask on the period (70000 keeps 4464) and that any nonzero flag reads 1.
    const Case cases[] = {
        {"granularity any nonzero is per chord", 1, 7, 1},
        {"granularity zero is per note", 1, 0, 0},
        {"chance stored", 2, 37, 37},
        {"chance above 100 stores 100", 2, 150, 100},
        {"chance below 0 stores 0", 2, -5, 0},
        {"timed chance above 100 stores 100", 3, 101, 100},
        {"period keeps the low 16 bits", 4, 70000, 70000 & 0xFFFF},
        {"sync already on keeps the period", 5, 1, 1},
        {"use velocity any nonzero", 6, 3, 1},
        {"unknown index reads 0", 9, 5, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeChance());
        rig.setParamAsEditor(c.param, c.value);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
        // Sync is already 1 by default, so writing 1 changes nothing and the period keeps its
        // default of 24.
        if (c.param == 5) {
            EXPECT_EQ(rig.getParam(4), 24);
        }
    }
}

TEST(ChancePipe, SwitchingSyncSetsThePeriod)
{
    // Turning sync off replaces the stored period 7 with 1563, and writing 0 again keeps it. Any
    // nonzero sync reads back as 1 and resets the period to 24 clocks.
    PipeRig rig(makeChance({.period = 7}));
    rig.setParamAsEditor(5, 0);
    EXPECT_EQ(rig.getParam(5), 0);
    EXPECT_EQ(rig.getParam(4), 1563); // 500 ms of 0.32 ms units
    rig.setParamAsEditor(5, 0);
    EXPECT_EQ(rig.getParam(4), 1563);
    rig.setParamAsEditor(5, 9);
    EXPECT_EQ(rig.getParam(5), 1);
    EXPECT_EQ(rig.getParam(4), 24);
}

TEST(ChancePipe, MappedValues)
{
    struct Case
    {
        const char *name;
        uint8_t sync;
        uint8_t param;
        uint8_t value;
        bool changed;
        int readBack;
    };
    // applyMapped takes a controller value and returns whether the stored value changed. When
    // synced, the period comes from a table; when unsynced, it scales to units, so 1, 64 and 127
    // give 3, 15872 and 62500. Value 54 maps to 24, the stored default, so it reports no change.
    const Case cases[] = {
        {"bypass", 1, 0, 127, true, 1},
        {"granularity on above 63", 1, 1, 64, true, 1},
        {"granularity 63 is off, unchanged", 1, 1, 63, false, 0},
        {"chance 0", 1, 2, 0, true, 0},
        {"chance 1 stays 1", 1, 2, 1, true, 1},
        {"chance 64", 1, 2, 64, true, 51},
        {"chance 127 is 100", 1, 2, 127, true, 100},
        {"timed chance 127 equals the stored 100", 1, 3, 127, false, 100},
        {"period table first entry", 1, 4, 0, true, 1},
        {"period table middle", 1, 4, 64, true, 32},
        {"period table equal to stored", 1, 4, 54, false, 24},
        {"period table last entry", 1, 4, 127, true, 6144},
        {"mapping range above 127 stays on the table", 1, 4, 255, true, 6144},
        {"period in units, 1", 0, 4, 1, true, 3},
        {"period in units, 64", 0, 4, 64, true, 15872},
        {"period in units, 127 is 20 s", 0, 4, 127, true, 62500},
        {"use velocity", 1, 6, 100, true, 1},
        {"unknown parameter", 1, 7, 100, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeChance({.sync = c.sync}));
        EXPECT_EQ(rig.applyMapped(c.param, c.value), c.changed);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
    }
}

TEST(ChancePipe, MappedSyncGoesThroughTheParameterWrite)
{
    PipeRig rig(makeChance());
    // A mapped 10 turns sync off and sets the 1563 period, as the editor write does. A mapped 20
    // still means off, so nothing changes and false comes back.
    EXPECT_TRUE(rig.applyMapped(5, 10));
    EXPECT_EQ(rig.getParam(5), 0);
    EXPECT_EQ(rig.getParam(4), 1563);
    EXPECT_FALSE(rig.applyMapped(5, 20));
}

// ---- Notes ---------------------------------------------------------------------------------

TEST(ChancePipe, CertainChancesPassWithoutDrawing)
{
    struct Case
    {
        const char *name;
        ChanceSetup setup;
        uint8_t velocity;
    };
    // Each setup is certain: chance 100, a velocity of 127 out of 127, or a granularity that is
    // neither per note nor per chord. The scripted 99 would drop a 50 percent note, so calls()
    // staying 0 shows no draw was taken, not even for the Start.
    const Case cases[] = {
        {"chance 100", {.chance = 100}, 90},
        {"chance 100 per chord", {.chance = 100, .granularity = CHANCE_PER_CHORD}, 90},
        {"velocity 127 out of 127", {.chance = 0, .useVelocity = 1}, 127},
        {"unknown granularity passes", {.chance = 0, .granularity = 5}, 90},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeChance(c.setup));
        rig.env().random().script({99});
        EXPECT_EQ(describe(rig.process({noteOn(0, 2, 60, c.velocity), noteOff(0, 2, 60)})),
                  (Events{describe(noteOn(0, 2, 60, c.velocity)), "08 82 3C 00"}));
        EXPECT_EQ(rig.process(realtime(0, 0xFA)).size(), 1u); // a Start draws the gate: timed chance 100
        EXPECT_EQ(rig.env().random().calls(), 0);
    }
}

TEST(ChancePipe, NoteFateFollowsTheDraw)
{
    struct Case
    {
        const char *name;
        uint8_t chance;
        uint8_t useVelocity;
        uint8_t velocity;
        uint32_t random;
        bool passes;
    };
    // A note passes when draw % 100 is below chance, or with use velocity when draw % 127 is below
    // velocity. For example, 1049 % 100 = 49 < 50 passes, and 127 % 127 = 0 < 64 passes. The
    // second velocity case has chance 100 and still drops, so chance is ignored once velocity is
    // used.
    const Case cases[] = {
        {"chance 50, draw 49", 50, 0, 100, 49, true},
        {"chance 50, draw 50", 50, 0, 100, 50, false},
        {"chance 50, remainder of 1049 is 49", 50, 0, 100, 1049, true},
        {"chance 0 drops even a draw of 0", 0, 0, 100, 0, false},
        {"velocity 64 of 127, draw 63", 0, 1, 64, 63, true},
        {"velocity 64 of 127, draw 64", 100, 1, 64, 64, false},
        {"velocity 64 of 127, remainder of 127 is 0", 0, 1, 64, 127, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeChance({.chance = c.chance, .useVelocity = c.useVelocity}));
        rig.env().random().script({c.random});
        const NoteFate fate = playNote(rig, 0, 60, c.velocity);
        EXPECT_EQ(fate.onSent, c.passes);
        EXPECT_EQ(fate.offSent, c.passes); // a note off follows its note on
        EXPECT_EQ(rig.env().random().calls(), 1);
    }
}

TEST(ChancePipe, DroppedNotesAreTrackedPerChannelAndNote)
{
    PipeRig rig(makeChance({.chance = 50}));
    // The note on channel 2 passes although the same note on channel 1 was dropped, because the
    // remembered notes are keyed by both channel and note.
    rig.env().random().script({99, 0, 99});          // drop, pass, drop
    EXPECT_TRUE(rig.process(noteOn(0, 1, 60, 100)).empty());
    EXPECT_EQ(rig.process(noteOn(0, 2, 60, 100)).size(), 1u);
    EXPECT_TRUE(rig.process(noteOn(0, 1, 62, 100)).empty());
    // A velocity-0 note on counts as a note off.
    EXPECT_TRUE(rig.process(noteOn(0, 1, 60, 0)).empty());
    // The velocity-0 note on above already used up the entry for channel 1 note 60, so this note
    // off finds nothing and passes.
    EXPECT_EQ(rig.process(noteOff(0, 1, 60)).size(), 1u); // its entry is gone: the next one passes
    EXPECT_EQ(rig.process(noteOff(0, 2, 60)).size(), 1u); // passed note on, note off passes
    EXPECT_TRUE(rig.process(noteOff(0, 1, 62)).empty());
}

TEST(ChancePipe, ReleasesForgetDroppedNotes)
{
    struct Case
    {
        const char *name;
        midi_event_t release;
        bool channel1Forgotten;
        bool channel2Forgotten;
    };
    // Controller 123 clears one channel, a release packet clears its channel or, with the flag
    // set, all of them, and controller 7 clears nothing. The release event itself always passes
    // unchanged.
    const Case cases[] = {
        {"all notes off on channel 1", controlChange(0, 1, 123, 0), true, false},
        {"release packet of channel 2", midi_event_release_packet(2, false), false, true},
        {"release packet of all channels", midi_event_release_packet(0, true), true, true},
        {"other controller", controlChange(0, 1, 7, 0), false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Chance 0 drops every note on, so both channels hold a remembered note before the
        // release.
        PipeRig rig(makeChance({.chance = 0}));
        rig.process({noteOn(0, 1, 60, 100), noteOn(0, 2, 60, 100)});
        EXPECT_EQ(describe(rig.process(c.release)), Events{describe(c.release)});
        EXPECT_EQ(rig.process(noteOff(0, 1, 60)).size(), c.channel1Forgotten ? 1u : 0u);
        EXPECT_EQ(rig.process(noteOff(0, 2, 60)).size(), c.channel2Forgotten ? 1u : 0u);
    }
}

TEST(ChancePipe, ChordSharesOneDecisionWithin48Units)
{
    // Per chord, one draw decides every note on within 48 units of the first. At 47 units the
    // second note shares the rejection; at 48 units a new draw takes both later notes.
    PipeRig rig(makeChance({.chance = 50, .granularity = CHANCE_PER_CHORD}));
    rig.env().random().script({99, 0}); // reject the first chord, take the second
    EXPECT_TRUE(rig.process(noteOn(0, 0, 60, 100)).empty());
    rig.tick(47);
    EXPECT_TRUE(rig.process(noteOn(0, 0, 64, 100)).empty()); // 47 units later: same chord
    EXPECT_EQ(rig.env().random().calls(), 1);
    rig.tick(1);
    EXPECT_EQ(rig.process(noteOn(0, 0, 67, 100)).size(), 1u); // window over: new decision
    EXPECT_EQ(rig.process(noteOn(0, 0, 71, 100)).size(), 1u);
    EXPECT_EQ(rig.env().random().calls(), 2);
    // Note offs follow each note's own fate.
    EXPECT_EQ(describe(rig.process({noteOff(0, 0, 60), noteOff(0, 0, 64), noteOff(0, 0, 67), noteOff(0, 0, 71)})),
              (Events{"08 80 43 00", "08 80 47 00"}));
}

TEST(ChancePipe, InactivePipePassesEverything)
{
    PipeRig rig(makeChance({.chance = 0}));
    // Both bypass (parameter 0 set to 1) and the broken flag let notes through untouched and take
    // no draw, even at chance 0.
    rig.setParam(0, 1);
    EXPECT_EQ(rig.process({noteOn(0, 0, 60, 100), noteOff(0, 0, 60)}).size(), 2u);
    rig.setParam(0, 0);
    pipe_set_broken(&rig.record(), 1);
    EXPECT_EQ(rig.process({noteOn(0, 0, 60, 100), noteOff(0, 0, 60)}).size(), 2u);
    EXPECT_EQ(rig.env().random().calls(), 0);
}

TEST(ChancePipe, WithoutRandomSourceEveryDrawIsZero)
{
    struct Case
    {
        uint8_t chance;
        bool passes;
    };
    // With no random source every draw counts as 0. Any chance above 0 passes, while chance 0
    // drops because 0 < 0 is false.
    for (const Case c : {Case{50, true}, Case{1, true}, Case{0, false}}) {
        SCOPED_TRACE(int(c.chance));
        PipeRig rig(makeChance({.chance = c.chance}));
        rig.env().setRandomAvailable(false);
        const NoteFate fate = playNote(rig, 0, 60, 100);
        EXPECT_EQ(fate.onSent, c.passes);
        EXPECT_EQ(fate.offSent, c.passes);
    }
}

// ---- Timed gate ----------------------------------------------------------------------------

TEST(ChancePipe, SyncedGateIsRedrawnEvery24thClockAndAtStart)
{
    // With timed chance 50, a draw of 50 closes the gate and a draw of 0 opens it. A closed gate
    // drops notes even at chance 100.
    PipeRig rig(makeChance({.chance = 100, .timedChance = 50}));
    rig.env().random().script({50, 0, 0}); // closed, open, open
    EXPECT_EQ(rig.process(realtime(0, 0xFA)).size(), 1u);
    EXPECT_EQ(rig.env().random().calls(), 1);
    EXPECT_TRUE(playNote(rig, 0, 60, 100).onSent == false);
    // 23 clocks after the Start are one short of the period of 24, so no redraw happens and the
    // gate stays closed.
    for (int i = 0; i < 23; ++i)
        EXPECT_EQ(rig.process(realtime(0, 0xF8)).size(), 1u);
    EXPECT_EQ(rig.env().random().calls(), 1);
    EXPECT_FALSE(playNote(rig, 0, 60, 100).onSent);
    rig.process(realtime(0, 0xF8)); // the 24th clock
    EXPECT_EQ(rig.env().random().calls(), 2);
    const NoteFate fate = playNote(rig, 0, 60, 100);
    EXPECT_TRUE(fate.onSent);
    EXPECT_TRUE(fate.offSent);
    // A song position also redraws.
    rig.process(packet(0x03, 0xF2, 0, 0));
    EXPECT_EQ(rig.env().random().calls(), 3);
}

TEST(ChancePipe, PeriodZeroKeepsTheGateOpen)
{
    // A period of 0 turns the gate off entirely: no draw happens on Start, on 30 clocks or on 200
    // ticks, and notes pass even with timed chance 0.
    PipeRig rig(makeChance({.chance = 100, .timedChance = 0, .period = 0}));
    rig.process(realtime(0, 0xFA));
    for (int i = 0; i < 30; ++i)
        rig.process(realtime(0, 0xF8));
    rig.tick(200);
    EXPECT_TRUE(playNote(rig, 0, 60, 100).onSent);
    EXPECT_EQ(rig.env().random().calls(), 0);
}

TEST(ChancePipe, UnsyncedGateRunsOnTicks)
{
    // Unsynced, a draw happens when the remaining countdown is below the ticks just passed; the
    // countdown is then reloaded from the period minus what was overshot.
    PipeRig rig(makeChance({.chance = 100, .timedChance = 50, .sync = 0, .period = 100}));
    rig.env().random().script({50, 0}); // closed, then open
    rig.tick(1);                        // countdown 0 is below 1: draw, 99 left
    EXPECT_EQ(rig.env().random().calls(), 1);
    EXPECT_FALSE(playNote(rig, 0, 60, 100).onSent);
    rig.process(realtime(0, 0xF8)); // clocks do not count when unsynced
    // 99 ticks bring the countdown to 0, which is not below 99, so there is no draw until the next
    // tick.
    rig.tick(99);
    EXPECT_EQ(rig.env().random().calls(), 1);
    rig.tick(1);
    EXPECT_EQ(rig.env().random().calls(), 2);
    EXPECT_TRUE(playNote(rig, 0, 60, 100).onSent);
}

TEST(ChancePipe, ResetsEmptyTheDroppedNotes)
{
    struct Case
    {
        const char *name;
        int param;
        int value;
        bool reset;
    };
    // Writes that change sync or period, and any bypass write (even 0 here), forget the dropped
    // notes so their note offs pass. A chance write or an unchanged sync keeps them.
    const Case cases[] = {
        {"sync off", 5, 0, true},
        {"period", 4, 48, true},
        {"bypass", 0, 0, true},
        {"chance", 2, 30, false},
        {"sync unchanged", 5, 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeChance({.chance = 0}));
        EXPECT_TRUE(rig.process(noteOn(0, 0, 60, 100)).empty());
        rig.setParam(c.param, c.value);
        EXPECT_EQ(rig.process(noteOff(0, 0, 60)).size(), c.reset ? 1u : 0u);
    }
}

// ---- In a pipeline -------------------------------------------------------------------------

TEST(ChancePipe, RunsInAPipelineWithTicks)
{
    PipelineRig rig;
    pipe_t in, out;
    input_init(&in, 0);
    output_init(&out, 3);
    // The chance record sits between an input and an output pipe. The third id must be nonzero
    // before reset is run.
    const auto ids = rig.addRow({in, makeChance({.chance = 50, .granularity = CHANCE_PER_CHORD}), out});
    ASSERT_NE(ids[2], 0);
    ASSERT_EQ(rig.reset(), 0);
    // Draw 0 takes the first chord with both notes. The 48 ticks end that chord's window, so draw
    // 99 drops note 67 and later its note off, while note 60's note off passes.
    rig.env().random().script({0, 99}); // take the first chord, drop the second
    EXPECT_EQ(describe(rig.push({noteOn(0, 0, 60, 90), noteOn(0, 0, 64, 90)})), (Events{"39 90 3C 5A", "39 90 40 5A"}));
    rig.tick(48);
    EXPECT_TRUE(rig.push(noteOn(0, 0, 67, 90)).empty());
    EXPECT_EQ(describe(rig.push({noteOff(0, 0, 67), noteOff(0, 0, 60)})), (Events{"38 80 3C 00"}));
}

} // namespace

} // namespace file_timing_chance_test
