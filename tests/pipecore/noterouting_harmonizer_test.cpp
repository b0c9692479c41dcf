/*
 * Tests the harmonizer pipe kind one record at a time: each test builds a record with
 * makeHarmonizer, wraps it in a fresh PipeRig, and compares the describe() text of what the rig
 * emits against expected note lists. Events go in through process. Live parameter changes go
 * through setParam, which can emit channel releases. Editor writes go through setParamAsEditor and
 * emit nothing. Controller values go through applyMapped. The held-note table in the rig's state
 * is read back to check which notes and channels stay tracked after bypass and parameter changes.
 */
#include "pipecore/enginestate.h"
#include "pipecore/pipetypetable.h"
#include "pipecore/records_harmonizer.h"
#include "support/enginerig.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_noterouting_harmonizer_test {

using namespace enginetest;

namespace {

using Events = std::vector<std::string>;

// Settings copied onto a fresh record by makeHarmonizer. The defaults give a chord with its root
// playing, no inversion and 12 steps per octave.
struct Chord
{
    std::vector<int8_t> intervals;
    bool playRoot = true;
    int8_t inversion = 0;
    // Inversion moves voices by this many semitones. With 7, the seven-step case raises root 60 to
    // 67 and so sounds 62, 64, 67.
    uint32_t steps = 12;
};

// harmonizer_init comes first and receives the intervals; the three setters then overwrite the
// other settings. An empty interval vector passes a count of 0, which gives a chord with only the
// root.
pipe_t makeHarmonizer(const Chord &chord)
{
    pipe_t p;
    harmonizer_init(&p, chord.intervals.data(), chord.intervals.size());
    harmonizer_set_play_root_note(&p, chord.playRoot);
    harmonizer_set_inversion(&p, chord.inversion);
    harmonizer_set_steps_per_octave(&p, chord.steps);
    return p;
}

// Note ons on cable 0, channel 0, velocity 100, one per voice.
Events notes(std::initializer_list<uint8_t> numbers)
{
    // Expectations are kept as describe() strings so that a mismatch prints readable events.
    Events out;
    for (uint8_t n : numbers)
        out.push_back(describe(noteOn(0, 0, n, 100)));
    return out;
}

// Reads the rig's engine state as the held-note table; its masks are indexed by note number.
HeldNoteTable &held(PipeRig &rig) { return *pipe_state_as<HeldNoteTable>(&rig.state()); }

// The packet a rig emits when the held notes on one channel are released; used to spell out
// expected setParam output.
std::string release(uint8_t channel) { return describe(midi_event_release_packet(channel, false)); }

// ---- Voices --------------------------------------------------------------------------------

TEST(HarmonizerKind, VoicesAndInversions)
{
    struct Case
    {
        const char *name;
        Chord chord;
        uint8_t note;
        Events voices;
    };
    // Voices come out root first, then in stored interval order. For example, root 60 with {4, 7}
    // gives 60, 64, 67, and inversion 1 raises the lowest voice an octave to give 64, 67, 72.
    // Duplicate and zero intervals add no voice. A voice that would leave 0..127 is dropped, as
    // 120+12 and 5-12 show.
    const Case cases[] = {
        {"root position", {{4, 7}}, 60, notes({60, 64, 67})},
        {"first inversion", {{4, 7}, true, 1}, 60, notes({64, 67, 72})},
        {"inversion -1", {{4, 7}, true, -1}, 60, notes({55, 60, 64})},
        {"inversion 3 moves the chord an octave up", {{4, 7}, true, 3}, 60, notes({72, 76, 79})},
        // An exact negative multiple of the voice count lands one octave below the others.
        {"inversion -3", {{4, 7}, true, -3}, 60, notes({36, 52, 55})},
        {"inversion -4", {{4, 7}, true, -4}, 60, notes({43, 36, 52})},
        {"seven steps per octave", {{2, 4}, true, 1, 7}, 60, notes({62, 64, 67})},
        {"repeats and zeros sound once", {{7, 7, 0, 12}}, 60, notes({60, 67, 72})},
        {"a zero interval does not double the root", {{0, 5}}, 60, notes({60, 65})},
        {"without the root", {{4, 7}, false}, 60, notes({64, 67})},
        {"without the root, inversion 1", {{4, 7}, false, 1}, 60, notes({67, 76})},
        {"stored order, negative intervals", {{-5, 3}}, 60, notes({60, 55, 63})},
        {"a voice above 127 is skipped", {{12}}, 120, notes({120})},
        {"a voice below 0 is skipped", {{-12, 4}}, 5, notes({5, 9})},
        {"eight intervals and the root", {{1, 2, 3, 4, 5, 6, 7, 8}}, 60, notes({60, 61, 62, 63, 64, 65, 66, 67, 68})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig per case keeps notes held by earlier cases out of the result.
        PipeRig rig(makeHarmonizer(c.chord));
        EXPECT_EQ(describe(rig.process(noteOn(0, 0, c.note, 100))), c.voices);
    }
}

TEST(HarmonizerKind, WhichEventsAreHarmonized)
{
    struct Case
    {
        const char *name;
        Chord chord;
        midi_event_t in;
        Events out;
    };
    // Intervals 4 and 7, so note 60 sounds 60, 64, 67 and note 50 sounds 50, 54, 57.
    const Chord triad{{4, 7}};
    // No intervals and the root muted: note events have zero voices and vanish, while control
    // changes still pass.
    const Chord silent{{}, false};
    // Note off, zero-velocity note on and poly pressure are all spread over the voices with cable,
    // channel and value kept. A control change carries no note and is emitted once.
    const Case cases[] = {
        {"note off keeps cable, channel and velocity", triad, noteOff(5, 3, 60, 17),
         {describe(noteOff(5, 3, 60, 17)), describe(noteOff(5, 3, 64, 17)), describe(noteOff(5, 3, 67, 17))}},
        {"note on with velocity 0", triad, noteOn(0, 1, 50, 0),
         {describe(noteOn(0, 1, 50, 0)), describe(noteOn(0, 1, 54, 0)), describe(noteOn(0, 1, 57, 0))}},
        {"poly pressure", triad, polyPressure(0, 1, 50, 9),
         {describe(polyPressure(0, 1, 50, 9)), describe(polyPressure(0, 1, 54, 9)), describe(polyPressure(0, 1, 57, 9))}},
        {"control change passes once", triad, controlChange(0, 0, 60, 1), {describe(controlChange(0, 0, 60, 1))}},
        {"no voices: note on swallowed", silent, noteOn(0, 0, 60, 100), {}},
        {"no voices: note off swallowed", silent, noteOff(0, 0, 60), {}},
        {"no voices: poly pressure swallowed", silent, polyPressure(0, 0, 60, 3), {}},
        {"no voices: control change passes", silent, controlChange(0, 0, 7, 3), {describe(controlChange(0, 0, 7, 3))}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeHarmonizer(c.chord));
        EXPECT_EQ(describe(rig.process(c.in)), c.out);
    }
}

TEST(HarmonizerKind, BypassedOrBrokenPassesOnce)
{
    // Sets each of the two flag bits directly in the record byte. Either one makes the pipe pass
    // the note unchanged.
    for (int bit : {6, 7}) {
        SCOPED_TRACE(bit);
        pipe_t p = makeHarmonizer({{4, 7}});
        p.bytes[10] |= uint8_t(1u << bit);
        PipeRig rig(p);
        EXPECT_EQ(describe(rig.process(noteOn(0, 0, 60, 100))), notes({60}));
        // The note is still recorded in the held table, so later releases can find it.
        EXPECT_EQ(held(rig).masks[60], 1u) << "still tracked";
    }
}

// ---- Parameters ----------------------------------------------------------------------------

TEST(HarmonizerKind, ParameterWritesAndReads)
{
    struct Case
    {
        const char *name;
        int param;
        int value;
        int readBack;
    };
    // Indexes 1-8 are intervals stored as signed bytes, so 200 reads -56. Index 9 is root on/off,
    // with any nonzero value meaning on. Index 10 is the inversion in 7 signed bits, so 125 reads
    // 125-128 = -3. Index 11 is steps, where 7 and 16 are kept but 0 and 17 leave the default 12.
    // Index 12 is unknown and reads 0.
    const Case cases[] = {
        {"interval 1 negative", 1, -5, -5},
        {"interval 8 keeps the low byte", 8, 200, -56},
        {"root muted", 9, 0, 0},
        {"root plays for any nonzero value", 9, 7, 1},
        {"inversion negative", 10, -3, -3},
        {"inversion top", 10, 63, 63},
        {"inversion bottom", 10, -64, -64},
        {"inversion keeps 7 bits", 10, 125, -3},
        {"steps", 11, 7, 7},
        {"steps 16", 11, 16, 16},
        {"steps 0 ignored", 11, 0, 12},
        {"steps 17 ignored", 11, 17, 12},
        {"unknown index", 12, 5, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeHarmonizer({{4, 7}}));
        rig.setParamAsEditor(c.param, c.value);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
    }
}

TEST(HarmonizerKind, ChangesReleaseAndClearHeldChannels)
{
    struct Case
    {
        const char *name;
        Chord chord;
        bool bypassed;
        int param;
        int value;
        Events sent;
        bool cleared;
    };
    const Chord triad{{4, 7}};
    // A change that alters the chord releases every held channel in ascending order and empties
    // the table. A write whose stored byte equals the old one counts as no change: 7+256 keeps the
    // low byte 7, and 255 matches -1.
    const Case cases[] = {
        {"interval change", triad, false, 1, 5, {release(1), release(9)}, true},
        {"interval unchanged", triad, false, 1, 4, {}, false},
        {"interval compared as a signed byte", triad, false, 2, 7 + 256, {}, false},
        {"root muted", triad, false, 9, 0, {release(1), release(9)}, true},
        {"root unchanged", triad, false, 9, 3, {}, false},
        {"inversion", triad, false, 10, -1, {release(1), release(9)}, true},
        {"inversion with the same low byte", {{4, 7}, true, -1}, false, 10, 255, {}, false},
        {"steps", triad, false, 11, 7, {release(1), release(9)}, true},
        {"steps unchanged", triad, false, 11, 12, {}, false},
        {"bypassed: stored without releases", triad, true, 1, 5, {}, false},
        {"unknown index", triad, false, 12, 5, {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t p = makeHarmonizer(c.chord);
        pipe_set_bypass(&p, c.bypassed);
        PipeRig rig(p);
        // Holds notes on channels 9 and 1 before each write.
        rig.process({noteOn(0, 9, 60, 100), noteOn(0, 1, 62, 100)});
        EXPECT_EQ(describe(rig.setParam(c.param, c.value)), c.sent);
        // held_notes_channels gives a channel bitmask; 0x0202 has bits 1 and 9 set, so both
        // channels are still held.
        EXPECT_EQ(held_notes_channels(&held(rig)), c.cleared ? 0 : 0x0202);
    }
}

TEST(HarmonizerKind, BypassReleasesWithoutClearing)
{
    // Index 0 is bypass. Entering and leaving bypass each release the held channel, but the table
    // survives, so leaving bypass can release channel 3 again.
    PipeRig rig(makeHarmonizer({{4, 7}}));
    rig.process(noteOn(0, 3, 60, 100));
    // Writing the same bypass value a second time releases nothing.
    EXPECT_EQ(describe(rig.setParam(0, 1)), Events{release(3)});
    EXPECT_EQ(describe(rig.setParam(0, 1)), Events{}) << "already bypassed";
    EXPECT_EQ(describe(rig.setParam(0, 0)), Events{release(3)}) << "the table was kept";
    EXPECT_EQ(rig.getParam(0), 0);

    // Without intervals the output equals the input, so turning bypass on has no extra voices to
    // end.
    PipeRig rootOnly(makeHarmonizer({}));
    rootOnly.process(noteOn(0, 3, 60, 100));
    EXPECT_EQ(describe(rootOnly.setParam(0, 1)), Events{}) << "no interval, nothing to release";
    EXPECT_EQ(rootOnly.getParam(0), 1);
}

TEST(HarmonizerKind, EditorWritesSendNothing)
{
    // Editor writes store the value and leave the rig's output empty, even with a note held and
    // the chord changed.
    PipeRig rig(makeHarmonizer({{4, 7}}));
    rig.process(noteOn(0, 3, 60, 100));
    rig.setParamAsEditor(1, 3);
    rig.setParamAsEditor(0, 1);
    EXPECT_TRUE(rig.out().events.empty());
    EXPECT_EQ(rig.getParam(1), 3);
    EXPECT_EQ(rig.getParam(0), 1);
}

// ---- Mapped values -------------------------------------------------------------------------

TEST(HarmonizerKind, MappedValues)
{
    struct Case
    {
        const char *name;
        uint8_t param;
        uint8_t value;
        bool applied;
        int readBack;
    };
    // The record starts with intervals 4 and 7, root playing, inversion 0, 12 steps.
    const Case cases[] = {
        {"interval centre", 1, 64, true, 0},
        {"interval bottom", 2, 0, true, -64},
        {"interval top", 3, 127, true, 63},
        {"interval unchanged", 1, 68, false, 4},
        {"root muted", 9, 63, true, 0},
        {"root unchanged", 9, 64, false, 1},
        {"inversion centre unchanged", 10, 64, false, 0},
        {"inversion bottom", 10, 0, true, -16},
        {"inversion top", 10, 127, true, 16},
        {"inversion step", 10, 70, true, 2},
        {"steps from the top three bits", 11, 56, true, 8},
        {"steps top", 11, 127, true, 16},
        {"steps applied even when unchanged", 11, 88, true, 12},
        {"unknown parameter", 12, 64, false, 0},
        {"bypass", 0, 100, true, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeHarmonizer({{4, 7}}));
        EXPECT_EQ(rig.applyMapped(c.param, c.value), c.applied);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
    }
}

TEST(HarmonizerKind, Registered)
{
    // The table must be filled before it is read. The harmonizer slot must be set and must differ
    // from the empty kind's implementation.
    initPipeTypeTable();
    ASSERT_NE(pipeTypeTable[PIPE_TYPE_HARMONIZER], nullptr);
    EXPECT_NE(pipeTypeTable[PIPE_TYPE_HARMONIZER], pipeTypeTable[PIPE_TYPE_EMPTY]);
}

} // namespace

} // namespace file_noterouting_harmonizer_test
