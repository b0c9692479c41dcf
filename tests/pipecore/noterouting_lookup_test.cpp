/*
 * Tests three note-lookup pipe kinds that rewrite note numbers through a table of
 * NOTE_LOOKUP_ENTRIES entries. Scale remap maps each pitch class onto another. Note to degree
 * turns notes into scale-degree numbers. Degree to note turns degree numbers back into notes, with
 * optional natural 6th and 7th. Records are built from scale_table presets or left at their
 * defaults, run in a PipeRig or a PipelineRig, and checked as describe() text. Further tests cover
 * how shared outputs of held notes are started and ended, how live parameter changes retune held
 * notes, how controller values map onto parameters, and how the type field selects the engine
 * object.
 */
#include "pipecore/enginestate.h"
#include "pipecore/pipetypetable.h"
#include "pipecore/records_basic.h"
#include "pipecore/records_scale.h"
#include "pipecore/scaletable.h"
#include "support/enginerig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_noterouting_lookup_test {

using namespace enginetest;

namespace {

using Events = std::vector<std::string>;

// Marks a case whose input must produce no event at all.
constexpr int DROPPED = -1;

const scale_t &scale(int index) { return scale_table.entries[index]; }
// Indexes into scale_table used by the cases.
constexpr int CHROMATIC = 0, FIVE_WHITE_KEYS = 2, MAJOR = 7, MINOR = 8, DORIAN = 12, MAJOR_PENTATONIC = 17;

// With a null table the fresh record passes every note unchanged, as the first test checks. The
// last argument is the flag that parameter 17 reads back.
pipe_t makeScaleRemap(uint8_t base = 0, const uint8_t *table = nullptr, bool transposeCToBase = true)
{
    pipe_t p;
    scale_remap_init(&p, base, table);
    pipe_set_bit8_7(&p, transposeCToBase);
    return p;
}

// Without a scale the default table gives seven degrees per octave: note 60 is octave 5, so 5×7 =
// 35. Otherwise the scale's 12 note-to-degree entries are copied and its degree count is stored.
pipe_t makeNoteToDegree(const scale_t *scale = nullptr)
{
    pipe_t p;
    note_to_degree_init(&p);
    if (scale) {
        for (int i = 0; i < 12; ++i)
            note_lookup_set_degree(&p, i, scale->noteToDegree[i]);
        pipe_set_nibble9_minus1(&p, uint8_t(scale->degreeCount));
    }
    return p;
}

// Without degrees the default maps degree 36 = 5×7+1 to 60+2 = 62, and degree 127 lands above 127
// and is dropped. Otherwise the first count entries are replaced and the count is stored. Both
// natural flags are always written.
pipe_t makeDegreeToNote(const uint8_t *degrees = nullptr, uint8_t count = 7, bool natural6th = false,
                        bool natural7th = false)
{
    pipe_t p;
    degree_to_note_init(&p);
    if (degrees) {
        for (int i = 0; i < count; ++i)
            note_lookup_set_degree(&p, i, degrees[i]);
        pipe_set_nibble9_minus1(&p, count);
    }
    note_lookup_set_natural6th(&p, natural6th);
    note_lookup_set_natural7th(&p, natural7th);
    return p;
}

// Returns the whole table, not only the first 12 entries, so tests also see entries that a preset
// must leave alone.
std::vector<uint8_t> entries(const pipe_t &p)
{
    uint8_t out[NOTE_LOOKUP_ENTRIES];
    note_lookup_get_degrees(&p, out);
    return std::vector<uint8_t>(out, out + NOTE_LOOKUP_ENTRIES);
}

std::string release(uint8_t channel) { return describe(midi_event_release_packet(channel, false)); }

// ---- Lookups -------------------------------------------------------------------------------

TEST(NoteLookupKinds, NewScaleRemapPassesEveryNote)
{
    PipeRig rig(makeScaleRemap());
    // Each note is released before the next, so every note on meets an empty held state.
    for (int n = 0; n < 128; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(describe(rig.process(noteOn(0, 0, uint8_t(n), 100))), Events{describe(noteOn(0, 0, uint8_t(n), 100))});
        rig.process(noteOff(0, 0, uint8_t(n)));
    }
}

TEST(NoteLookupKinds, MapsNoteNumbers)
{
    struct Case
    {
        const char *name;
        pipe_t record;
        uint8_t in;
        int out;
    };
    // A note-to-degree record switched to the remap type behaves as a scale remap.
    pipe_t remapKind38 = makeNoteToDegree();
    note_lookup_set_type(&remapKind38, NOTE_LOOKUP_SCALE_REMAP);
    for (int i = 0; i < 12; ++i)
        note_lookup_set_degree(&remapKind38, i, scale(MAJOR).remap[i]);
    // In key D with transposing, 61 is treated as pitch class 1, maps to 0 → 60, and moves up 2 to
    // 62. Without transposing, notes count from the key: 63-2 = 61 → 60 → +2 = 62, and notes below
    // the key drop. For degree to note, minor degree 13 is octave 1, degree 6, which with the
    // natural 7th gives 12+11 = 23. Dorian, not being the minor table, ignores the flags.
    const Case cases[] = {
        {"major remap: C# onto C", makeScaleRemap(0, scale(MAJOR).remap), 61, 60},
        {"major remap: F# onto F", makeScaleRemap(0, scale(MAJOR).remap), 66, 65},
        {"major remap: scale tone kept", makeScaleRemap(0, scale(MAJOR).remap), 71, 71},
        {"major remap: top note", makeScaleRemap(0, scale(MAJOR).remap), 127, 127},
        {"five white keys: C", makeScaleRemap(0, scale(FIVE_WHITE_KEYS).remap), 60, 60},
        {"five white keys: G", makeScaleRemap(0, scale(FIVE_WHITE_KEYS).remap), 67, 67},
        {"five white keys: C# dropped", makeScaleRemap(0, scale(FIVE_WHITE_KEYS).remap), 61, DROPPED},
        {"five white keys: D# dropped", makeScaleRemap(0, scale(FIVE_WHITE_KEYS).remap), 63, DROPPED},
        {"five white keys: F# dropped", makeScaleRemap(0, scale(FIVE_WHITE_KEYS).remap), 66, DROPPED},
        {"five white keys: G# dropped", makeScaleRemap(0, scale(FIVE_WHITE_KEYS).remap), 68, DROPPED},
        {"five white keys: A dropped", makeScaleRemap(0, scale(FIVE_WHITE_KEYS).remap), 69, DROPPED},
        {"five white keys: B dropped", makeScaleRemap(0, scale(FIVE_WHITE_KEYS).remap), 71, DROPPED},
        {"key D, C transposed to the key", makeScaleRemap(2, scale(MAJOR).remap), 61, 62},
        {"key D, below the key dropped", makeScaleRemap(2, scale(MAJOR).remap, false), 1, DROPPED},
        {"key D, the key itself", makeScaleRemap(2, scale(MAJOR).remap, false), 2, 2},
        {"key D, counted from the key", makeScaleRemap(2, scale(MAJOR).remap, false), 63, 62},
        {"key D, top note", makeScaleRemap(2, scale(MAJOR).remap, false), 127, 127},
        {"kind 38 in remap mode", remapKind38, 61, 60},
        {"note to degree: C4", makeNoteToDegree(), 60, 35},
        {"note to degree: D4", makeNoteToDegree(), 62, 36},
        {"note to degree: C#4 has no degree", makeNoteToDegree(), 61, DROPPED},
        {"note to degree: B", makeNoteToDegree(), 11, 6},
        {"note to degree: next octave", makeNoteToDegree(), 12, 7},
        {"note to degree: top note", makeNoteToDegree(), 127, 74},
        {"degree to note: 0", makeDegreeToNote(), 0, 0},
        {"degree to note: one octave of degrees", makeDegreeToNote(), 7, 12},
        {"degree to note: 36", makeDegreeToNote(), 36, 62},
        {"degree to note: above 127 dropped", makeDegreeToNote(), 127, DROPPED},
        {"degree to note: pentatonic", makeDegreeToNote(scale(MAJOR_PENTATONIC).degreeToNote, 5), 7, 16},
        {"minor", makeDegreeToNote(scale_minor->degreeToNote), 6, 10},
        {"minor, natural 7th", makeDegreeToNote(scale_minor->degreeToNote, 7, false, true), 6, 11},
        {"minor, natural 6th", makeDegreeToNote(scale_minor->degreeToNote, 7, true, false), 5, 9},
        {"minor, natural 6th leaves the 7th", makeDegreeToNote(scale_minor->degreeToNote, 7, true, false), 6, 10},
        {"minor, both, next octave", makeDegreeToNote(scale_minor->degreeToNote, 7, true, true), 13, 23},
        {"dorian ignores natural 7th", makeDegreeToNote(scale(DORIAN).degreeToNote, 7, true, true), 6, 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(c.record);
        // Cable 2, channel 5 and velocity 77 must come through untouched; only the note number
        // changes.
        const Events expected = c.out == DROPPED ? Events{} : Events{describe(noteOn(2, 5, uint8_t(c.out), 77))};
        EXPECT_EQ(describe(rig.process(noteOn(2, 5, c.in, 77))), expected);
    }
}

TEST(NoteLookupKinds, WhichEventsAreLookedUp)
{
    struct Case
    {
        const char *name;
        pipe_t record;
        midi_event_t in;
        Events out;
    };
    pipe_t bypassed = makeNoteToDegree();
    pipe_set_bypass(&bypassed, 1);
    pipe_t broken = makeNoteToDegree();
    pipe_set_broken(&broken, 1);
    // Note off and poly pressure are looked up like note ons, and a poly pressure with no degree
    // drops. A control change passes unchanged, and a bypassed or broken record passes notes
    // unchanged.
    const Case cases[] = {
        {"note off", makeNoteToDegree(), noteOff(1, 3, 62, 40), {describe(noteOff(1, 3, 36, 40))}},
        {"poly pressure", makeNoteToDegree(), polyPressure(1, 3, 62, 40), {describe(polyPressure(1, 3, 36, 40))}},
        {"dropped poly pressure", makeNoteToDegree(), polyPressure(1, 3, 61, 40), {}},
        {"control change passes", makeNoteToDegree(), controlChange(1, 3, 61, 40), {describe(controlChange(1, 3, 61, 40))}},
        {"bypassed", bypassed, noteOn(0, 0, 61, 1), {describe(noteOn(0, 0, 61, 1))}},
        {"broken", broken, noteOn(0, 0, 60, 1), {describe(noteOn(0, 0, 60, 1))}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(c.record);
        EXPECT_EQ(describe(rig.process(c.in)), c.out);
    }
}

TEST(NoteLookupKinds, HeldNotesShareAnOutputOnce)
{
    struct Case
    {
        const char *name;
        pipe_t record;
        std::vector<midi_event_t> in;
        Events out;
    };
    const pipe_t major = makeScaleRemap(0, scale(MAJOR).remap);
    // Only the first held note feeding an output sounds it, and the output's note off waits for
    // the last such note to end. Sharing is counted per channel and per output note. Poly pressure
    // is always forwarded. In the minor table, 68 and 69 both give degree 40.
    const Case cases[] = {
        {"second note onto a sounding output is dropped", major,
         {noteOn(0, 0, 60, 100), noteOn(0, 0, 61, 90)}, {describe(noteOn(0, 0, 60, 100))}},
        {"the output ends with the last note that needs it", major,
         {noteOn(0, 0, 60, 100), noteOn(0, 0, 61, 90), noteOff(0, 0, 60), noteOff(0, 0, 61)},
         {describe(noteOn(0, 0, 60, 100)), describe(noteOff(0, 0, 60))}},
        {"channels do not share", major, {noteOn(0, 0, 60, 100), noteOn(0, 1, 61, 90)},
         {describe(noteOn(0, 0, 60, 100)), describe(noteOn(0, 1, 60, 90))}},
        {"poly pressure is not held back", major, {noteOn(0, 0, 60, 100), noteOn(0, 0, 61, 90), polyPressure(0, 0, 61, 5)},
         {describe(noteOn(0, 0, 60, 100)), describe(polyPressure(0, 0, 60, 5))}},
        {"octaves do not share", major, {noteOn(0, 0, 60, 100), noteOn(0, 0, 73, 90)},
         {describe(noteOn(0, 0, 60, 100)), describe(noteOn(0, 0, 72, 90))}},
        // A held note without a degree does not keep another note's output alive.
        {"note to degree: unrelated held note", makeNoteToDegree(),
         {noteOn(0, 0, 39, 100), noteOn(0, 0, 60, 100), noteOff(0, 0, 60)},
         {describe(noteOn(0, 0, 35, 100)), describe(noteOff(0, 0, 35))}},
        // Minor gives G# and A the same degree.
        {"note to degree: two notes of one degree", makeNoteToDegree(scale_minor),
         {noteOn(0, 0, 68, 100), noteOn(0, 0, 69, 100), noteOff(0, 0, 68), noteOff(0, 0, 69)},
         {describe(noteOn(0, 0, 40, 100)), describe(noteOff(0, 0, 40))}},
        // Counted from the key: 12 sounds 11 and 13 sounds 13.
        {"key D without transposing C", makeScaleRemap(2, scale(MAJOR).remap, false),
         {noteOn(0, 0, 12, 100), noteOn(0, 0, 13, 100), noteOff(0, 0, 13)},
         {describe(noteOn(0, 0, 11, 100)), describe(noteOn(0, 0, 13, 100)), describe(noteOff(0, 0, 13))}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(c.record);
        // Gathers the output of every input in order so that a dropped event shows as a missing
        // string.
        Events sent;
        for (const auto &e : c.in) {
            for (const auto &text : describe(rig.process(e)))
                sent.push_back(text);
        }
        EXPECT_EQ(sent, c.out);
    }
}

TEST(NoteLookupKinds, RunsInsideAPipeline)
{
    PipelineRig rig;
    pipe_t in, out;
    // The input listens on cable 1 and the output sends on cable 5, so 66 becomes 65 and leaves on
    // cable 5.
    input_init(&in, 1);
    output_init(&out, 5);
    const auto ids = rig.addRow({in, makeScaleRemap(0, scale(MAJOR).remap), out});
    // A zero id would mean the output was not placed in the row.
    ASSERT_NE(ids[2], 0);
    EXPECT_EQ(describe(rig.push(noteOn(1, 0, 66, 100))), Events{describe(noteOn(5, 0, 65, 100))});
}

// ---- Parameters ----------------------------------------------------------------------------

TEST(NoteLookupKinds, ParameterWritesAndReads)
{
    struct Case
    {
        const char *name;
        pipe_t record;
        int param;
        int value;
        int readBack;
    };
    // Entries clamp to 15, so 20 reads 15. The base is reduced mod 12, so 14 reads 2. Flags read 1
    // for any nonzero value. Type clamps into 1..2, and degree count into 1..15. A scale remap
    // keeps neither type nor count and reads both as 0. A preset write is remembered only in the
    // table, so index 20 reads 0.
    const Case cases[] = {
        {"entry", makeNoteToDegree(), 3, 3, 3},
        {"entry above 15", makeNoteToDegree(), 1, 20, 15},
        {"entry 15 of the table", makeDegreeToNote(), 15, 9, 9},
        {"base mod 12", makeNoteToDegree(), 16, 14, 2},
        {"transposeCToBase off", makeNoteToDegree(), 17, 0, 0},
        {"transposeCToBase on", makeScaleRemap(0, nullptr, false), 17, 9, 1},
        {"type 0 gives note to degree", makeDegreeToNote(), 18, 0, 1},
        {"type 1", makeDegreeToNote(), 18, 1, 1},
        {"type 2", makeNoteToDegree(), 18, 2, 2},
        {"type above 2 gives degree to note", makeNoteToDegree(), 18, 5, 2},
        {"scale remap has no type", makeScaleRemap(), 18, 2, 0},
        {"degree count 0 gives 1", makeNoteToDegree(), 19, 0, 1},
        {"degree count", makeNoteToDegree(), 19, 9, 9},
        {"degree count 16 gives 15", makeNoteToDegree(), 19, 16, 15},
        {"degree count above 16", makeDegreeToNote(), 19, 40, 15},
        {"scale remap has no degree count", makeScaleRemap(), 19, 5, 0},
        {"preset reads 0", makeNoteToDegree(), 20, 8, 0},
        {"natural 6th", makeDegreeToNote(), 21, 3, 1},
        {"natural 7th", makeDegreeToNote(), 22, 1, 1},
        {"unknown index", makeNoteToDegree(), 23, 1, 0},
        {"bypass", makeScaleRemap(), 0, 2, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(c.record);
        rig.setParamAsEditor(c.param, c.value);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
    }
}

TEST(NoteLookupKinds, ScaleRemapIgnoresTypeAndCount)
{
    // Writes to type and count on a scale remap must leave its remap type and its 12 degrees.
    PipeRig rig(makeScaleRemap());
    rig.setParamAsEditor(18, 2);
    rig.setParamAsEditor(19, 5);
    EXPECT_EQ(note_lookup_get_type(&rig.record()), NOTE_LOOKUP_SCALE_REMAP);
    EXPECT_EQ(pipe_get_nibble9_plus1(&rig.record()), 12);
}

// The engine object follows the type. Type 0 clamps to note to degree and keeps the object; 5
// clamps to degree to note and replaces it.
TEST(NoteLookupKinds, TypeSwitchesTheEngineObject)
{
    PipeRig rig(makeNoteToDegree());
    const midilib::IPipe *noteToDegree = rig.impl();
    rig.setParamAsEditor(18, 0);
    EXPECT_EQ(rig.impl(), noteToDegree) << "still note to degree";
    rig.setParamAsEditor(18, 5);
    EXPECT_NE(rig.impl(), noteToDegree);
    // The stored table now reads as degrees: 35 is degree 0 of the sixth group of seven.
    EXPECT_EQ(describe(rig.process(noteOn(0, 0, 35, 1))), Events{describe(noteOn(0, 0, 60, 1))});
}

TEST(NoteLookupKinds, PresetsLoadTheTableOfTheType)
{
    struct Case
    {
        const char *name;
        pipe_t record;
        int preset;
        const uint8_t *table; // null: the record does not change
        uint8_t count;
    };
    // A note-to-degree record switched to the remap type; its preset must use the remap table and
    // set 12 degrees.
    pipe_t kind38Remap = makeNoteToDegree();
    note_lookup_set_type(&kind38Remap, NOTE_LOOKUP_SCALE_REMAP);
    pipe_t marked = makeNoteToDegree();
    // Entries 12..15 are filled with 9 to show that a preset leaves them alone.
    for (int i = 12; i < 16; ++i)
        note_lookup_set_degree(&marked, i, 9);
    // Presets 0..64 are valid; 65 and -1 leave the record as it was.
    const Case cases[] = {
        {"note to degree loads minor", marked, MINOR, scale(MINOR).noteToDegree, 7},
        {"degree to note loads a pentatonic", makeDegreeToNote(), MAJOR_PENTATONIC,
         scale(MAJOR_PENTATONIC).degreeToNote, 5},
        {"scale remap loads major", makeScaleRemap(), MAJOR, scale(MAJOR).remap, 12},
        {"kind 38 in remap mode sets 12 degrees", kind38Remap, MAJOR, scale(MAJOR).remap, 12},
        {"last preset", makeScaleRemap(), 64, scale(64).remap, 12},
        {"index 65 ignored", makeNoteToDegree(), 65, nullptr, 0},
        {"negative index ignored", makeNoteToDegree(), -1, nullptr, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(c.record);
        rig.setParamAsEditor(20, c.preset);
        if (!c.table) {
            EXPECT_EQ(rig.record(), c.record);
            continue;
        }
        // Expects the preset's 12 entries followed by the record's own entries from index 12 on.
        std::vector<uint8_t> expected(c.table, c.table + 12);
        const std::vector<uint8_t> before = entries(c.record);
        expected.insert(expected.end(), before.begin() + 12, before.end());
        EXPECT_EQ(entries(rig.record()), expected);
        // The degree count follows the preset: 7 for minor, 5 for pentatonic, 12 for remap.
        EXPECT_EQ(pipe_get_nibble9_plus1(&rig.record()), c.count);
    }
}

// ---- Held notes follow parameter changes ---------------------------------------------------

TEST(NoteLookupKinds, ChangesRetuneHeldNotes)
{
    struct Case
    {
        const char *name;
        pipe_t record;
        std::vector<midi_event_t> before;
        int param;
        int value;
        Events sent;
    };
    pipe_t bypassed = makeScaleRemap();
    pipe_set_bypass(&bypassed, 1);
    // After a live change, each held note whose output moves gets a note off on the old output,
    // then a note on on the new one. A note that gains an output only starts, and one that loses
    // it only ends. All new note ons use the last velocity seen, here 20. Writes that change
    // nothing, bypassed records and unknown indexes send nothing.
    const Case cases[] = {
        {"moved onto the new table", makeScaleRemap(), {noteOn(0, 2, 61, 90), noteOn(0, 2, 60, 80), noteOff(0, 2, 60)},
         20, MAJOR, {describe(noteOff(0, 2, 61)), describe(noteOn(0, 2, 60, 80))}},
        {"unchanged outputs stay", makeScaleRemap(), {noteOn(0, 2, 60, 90), noteOn(0, 3, 62, 90)}, 20, MAJOR, {}},
        {"the last velocity for every note", makeScaleRemap(),
         {noteOn(0, 2, 61, 90), noteOn(0, 2, 63, 30), noteOn(0, 4, 63, 20)}, 20, MAJOR,
         {describe(noteOff(0, 2, 61)), describe(noteOn(0, 2, 60, 20)), describe(noteOff(0, 2, 63)),
          describe(noteOn(0, 2, 62, 20)), describe(noteOff(0, 4, 63)), describe(noteOn(0, 4, 62, 20))}},
        {"a dropped note starts sounding", makeScaleRemap(0, scale(FIVE_WHITE_KEYS).remap), {noteOn(0, 0, 61, 50)}, 20,
         CHROMATIC, {describe(noteOn(0, 0, 61, 50))}},
        {"a note that loses its output ends", makeScaleRemap(), {noteOn(0, 0, 61, 50)}, 20, FIVE_WHITE_KEYS,
         {describe(noteOff(0, 0, 61))}},
        {"base", makeScaleRemap(), {noteOn(0, 0, 60, 50)}, 16, 1,
         {describe(noteOff(0, 0, 60)), describe(noteOn(0, 0, 61, 50))}},
        {"type switch uses the other direction", makeNoteToDegree(), {noteOn(0, 0, 60, 100)}, 18, 2,
         {describe(noteOff(0, 0, 35)), describe(noteOn(0, 0, 98, 100))}},
        {"natural 7th of a minor table", makeDegreeToNote(scale_minor->degreeToNote), {noteOn(0, 0, 6, 100)}, 22, 1,
         {describe(noteOff(0, 0, 10)), describe(noteOn(0, 0, 11, 100))}},
        {"no change, no retune", makeScaleRemap(0, scale(MAJOR).remap), {noteOn(0, 0, 61, 50)}, 20, MAJOR, {}},
        {"bypassed", bypassed, {noteOn(0, 0, 61, 50)}, 20, MAJOR, {}},
        {"unknown index", makeScaleRemap(), {noteOn(0, 0, 61, 50)}, 23, 1, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(c.record);
        for (const auto &e : c.before)
            rig.process(e);
        EXPECT_EQ(describe(rig.setParam(c.param, c.value)), c.sent);
    }
}

TEST(NoteLookupKinds, EditorWritesSendNothing)
{
    PipeRig rig(makeScaleRemap());
    rig.process(noteOn(0, 0, 61, 50));
    // Stores the major preset silently; afterwards entry 2 reads 0 because major maps C# onto C.
    rig.setParamAsEditor(20, MAJOR);
    rig.setParamAsEditor(0, 1);
    EXPECT_TRUE(rig.out().events.empty());
    EXPECT_EQ(rig.getParam(2), 0);
    EXPECT_EQ(rig.getParam(0), 1);
}

TEST(NoteLookupKinds, BypassReleasesWithoutClearing)
{
    PipeRig rig(makeScaleRemap());
    // Notes are held on channels 4 and 1. Releases come out in ascending channel order, and the
    // table is kept for the next release.
    rig.process({noteOn(0, 4, 60, 100), noteOn(0, 1, 62, 100)});
    EXPECT_EQ(describe(rig.setParam(0, 1)), (Events{release(1), release(4)}));
    EXPECT_EQ(describe(rig.setParam(0, 1)), Events{});
    EXPECT_EQ(describe(rig.setParam(0, 0)), (Events{release(1), release(4)}));
}

TEST(NoteLookupKinds, MinorMatchFollowsTableChanges)
{
    // The natural 7th applies only while the table equals the minor degrees, so degree 6 sounds 11
    // instead of 10.
    PipeRig rig(makeDegreeToNote(scale_minor->degreeToNote, 7, false, true));
    EXPECT_EQ(describe(rig.process({noteOn(0, 0, 6, 100), noteOff(0, 0, 6)})),
              (Events{describe(noteOn(0, 0, 11, 100)), describe(noteOff(0, 0, 11))}));
    rig.setParam(2, 1); // degree 1 on C#: no longer the minor degrees
    EXPECT_EQ(describe(rig.process(noteOn(0, 0, 6, 100))), Events{describe(noteOn(0, 0, 10, 100))});
    // Releases the note before the table changes again, so the next note on starts fresh.
    rig.process(noteOff(0, 0, 6));
    rig.setParam(2, 2); // minor again
    EXPECT_EQ(describe(rig.process(noteOn(0, 0, 6, 100))), Events{describe(noteOn(0, 0, 11, 100))});
}

// ---- Mapped values -------------------------------------------------------------------------

TEST(NoteLookupKinds, MappedValues)
{
    struct Case
    {
        const char *name;
        pipe_t record;
        uint8_t param;
        uint8_t value;
        bool applied;
        int readBack;
    };
    // Remap entries scale 0..127 onto 0..11, degree entries onto degree steps, and note entries
    // onto semitones, so 64 gives 6. The base maps onto 0..11. Flags turn on from 64. Type and
    // degree count cannot be set through mapping and report not applied.
    const Case cases[] = {
        {"remap entry top", makeScaleRemap(), 1, 127, true, 11},
        {"remap entry bottom", makeScaleRemap(), 2, 10, true, 0},
        {"degree entry in degree steps", makeNoteToDegree(), 1, 127, true, 6},
        {"degree entry unchanged", makeNoteToDegree(), 1, 0, false, 0},
        {"note entry in semitones", makeDegreeToNote(), 2, 64, true, 6},
        {"base top", makeNoteToDegree(), 16, 127, true, 11},
        {"base unchanged", makeNoteToDegree(), 16, 5, false, 0},
        {"transposeCToBase off", makeScaleRemap(), 17, 63, true, 0},
        {"transposeCToBase unchanged", makeScaleRemap(), 17, 64, false, 1},
        {"natural 6th", makeDegreeToNote(), 21, 100, true, 1},
        {"natural 7th unchanged", makeDegreeToNote(), 22, 10, false, 0},
        {"type rejected", makeNoteToDegree(), 18, 127, false, 1},
        {"degree count rejected", makeNoteToDegree(), 19, 127, false, 7},
        {"unknown parameter", makeNoteToDegree(), 23, 127, false, 0},
        {"bypass", makeNoteToDegree(), 0, 64, true, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(c.record);
        EXPECT_EQ(rig.applyMapped(c.param, c.value), c.applied);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
    }
}

TEST(NoteLookupKinds, MappedPresetLoadsEveryTime)
{
    struct Case
    {
        const char *name;
        uint8_t value;
        int preset;
    };
    // Presets spread over 0..64: 64 maps to 32 and 127 to 64.
    const Case cases[] = {{"bottom", 0, 0}, {"middle", 64, 32}, {"top", 127, 64}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeScaleRemap());
        EXPECT_TRUE(rig.applyMapped(20, c.value));
        EXPECT_EQ(entries(rig.record()), entries(makeScaleRemap(0, scale(c.preset).remap)));
        EXPECT_TRUE(rig.applyMapped(20, c.value)) << "applied again although nothing changes";
    }
}

TEST(NoteLookupKinds, Registered)
{
    initPipeTypeTable();
    // Every lookup mode must have its own non-empty implementation.
    for (const midilib::IPipe *impl : noteLookupModeTable) {
        ASSERT_NE(impl, nullptr);
        EXPECT_NE(impl, pipeTypeTable[PIPE_TYPE_EMPTY]);
    }
    EXPECT_EQ(pipeTypeTable[PIPE_TYPE_SCALE_REMAP], noteLookupModeTable[NOTE_LOOKUP_SCALE_REMAP]);
    EXPECT_NE(noteLookupModeTable[NOTE_LOOKUP_NOTE_TO_DEGREE], noteLookupModeTable[NOTE_LOOKUP_DEGREE_TO_NOTE]);
    // Note to degree has no slot of its own in the type table; pipeImplementation picks it through
    // the record's type field.
    EXPECT_EQ(pipeTypeTable[PIPE_TYPE_NOTE_TO_DEGREE], nullptr);

    pipe_t p = makeNoteToDegree();
    EXPECT_EQ(pipeImplementation(&p), noteLookupModeTable[NOTE_LOOKUP_NOTE_TO_DEGREE]);
    // Type 3 is outside the mode table and yields no implementation.
    note_lookup_set_type(&p, 3);
    EXPECT_EQ(pipeImplementation(&p), nullptr);
}

} // namespace

} // namespace file_noterouting_lookup_test
