// Arpeggiator engine: the patterns over held chords and octave ranges, chord and random steps,
// repetitions, key releases, retriggering, the parameter writes (which compare with the value
// read back) and mapped values, driven through the rig's clocks.

#include "support/enginerig.h"

#include "pipecore/records_arpeggiator.h"
#include "pipecore/records_basic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_sequencer_arpeggiator_test {

using namespace enginetest;

namespace {

// Drives the arpeggiator pipe record through PipeRig. Each test builds a fresh record and writes
// parameters with setParam, the way the hub does, so a write can itself emit note offs or
// releases; setParamAsEditor and applyMapped are the other write paths tested. Keys go in as note
// ons through process, and every step comes from a Timing Clock. Results are checked either as the
// one arpeggio note struck per clock (notesPerClock) or as every produced event, described as text
// and prefixed with its clock index (runClocks). Random patterns are made repeatable by scripting
// the environment's random source and counting its draws.
pipe_t arpeggiatorRecord()
{
    pipe_t p;
    arpeggiator_init(&p);
    return p;
}

// Realtime packets carrying the MIDI Timing Clock (0xF8) and Start (0xFA) status bytes; each
// arpeggio step is counted from these clocks.
midi_event_t timingClock() { return realtime(0, 0xF8); }
midi_event_t startMessage() { return realtime(0, 0xFA); }

// MIDI note numbers of the chord used throughout; expected vectors give struck notes as plain
// numbers, so 72 is C4 an octave up and 48 an octave down.
constexpr int C4 = 60, E4 = 64, G4 = 67, B4 = 71;
// Marks a clock on which nothing was struck; it cannot be confused with a note number, since those
// run from 0 to 127.
constexpr int kSilent = -1;

// A step on every clock, each note ended on the clock that played it; pattern, octave range and
// repetitions as given (written through the engine with state and output, as the hub does).
void configure(PipeRig &rig, int type, int range = 0, int repetitions = 1)
{
    // Parameter 1 is the time division and 2 the note length; with both at 1, every clock is a
    // step and needs its own entry in the expected vectors.
    rig.setParam(1, 1);
    rig.setParam(2, 1);
    rig.setParam(6, type);
    // The octave range is stored by writing range + 8: a range of -1 is written as 7 and a range
    // of 2 as 10, and getParam reads it back signed.
    rig.setParam(7, range + 8);
    rig.setParam(8, repetitions);
    // Drops whatever these writes emitted, so that later checks start from empty output.
    rig.out().take();
}

void hold(PipeRig &rig, const std::vector<int> &notes, uint8_t channel = 0, uint8_t velocity = 100)
{
    // Note ons default to channel 0 and velocity 100, which shows as 0x64 in the described events.
    for (int note : notes)
        rig.process(noteOn(0, channel, uint8_t(note), velocity));
}

// The single arpeggio note struck on each of `count` clocks, kSilent for a clock without one.
std::vector<int> notesPerClock(PipeRig &rig, int count)
{
    std::vector<int> notes;
    for (int i = 0; i < count; ++i) {
        int struck = kSilent;
        for (const midi_event_t &e : rig.process(timingClock())) {
            // Only events with first byte 0x09 and a note-on status are counted. Forwarded clocks,
            // note offs, releases and the F9-headed chord-step notes are skipped.
            if (e.bytes[0] == 0x09 && (e.bytes[1] & 0xF0) == 0x90) {
                // Fails the test if a clock strikes more than one arpeggio note; otherwise the
                // later note would silently replace the earlier one in the result.
                EXPECT_EQ(struck, kSilent) << "two notes on one clock";
                struck = e.bytes[2];
            }
        }
        notes.push_back(struck);
    }
    return notes;
}

// What `count` clocks produced, each event prefixed with its clock index; forwarded clocks left out.
std::vector<std::string> runClocks(PipeRig &rig, int count, int firstIndex = 0)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        for (const midi_event_t &e : rig.process(timingClock())) {
            // Every clock comes back forwarded unchanged; comparing against a fresh timingClock()
            // drops exactly those, leaving note ons, note offs and releases.
            if (!(e == timingClock()))
                out.push_back(std::to_string(firstIndex + i) + ": " + describe(e));
        }
    }
    return out;
}

} // namespace

TEST(SequencerArpeggiator, PatternsOverAHeldChord)
{
    struct Case
    {
        const char *name;
        int type;
        int range;
        std::vector<int> expected;
    };
    // With range 1, a second octave follows the first before the pattern wraps, e.g. Up gives 60
    // 64 67 71, then 72 76 79 83, then 60 again. In Low Up over two octaves the pedal lags the
    // turn: the first higher note 76 still follows pedal 60, and after the wrap 64 still follows
    // pedal 72. The Entirely patterns cross every octave before turning, and never repeat the top
    // or bottom note.
    const Case cases[] = {
        {"Up", ARP_TYPE_UP, 0, {60, 64, 67, 71, 60, 64, 67, 71, 60, 64}},
        {"Down", ARP_TYPE_DOWN, 0, {71, 67, 64, 60, 71, 67, 64, 60, 71, 67}},
        {"Up and Down", ARP_TYPE_UP_AND_DOWN, 0, {60, 64, 67, 71, 67, 64, 60, 64, 67, 71, 67, 64, 60}},
        {"Down and Up", ARP_TYPE_DOWN_AND_UP, 0, {71, 67, 64, 60, 64, 67, 71, 67, 64, 60, 64, 67, 71}},
        {"Up and Down Incl.", ARP_TYPE_UP_AND_DOWN_INCL, 0, {60, 64, 67, 71, 71, 67, 64, 60, 60, 64, 67, 71, 71}},
        {"Down and Up Incl.", ARP_TYPE_DOWN_AND_UP_INCL, 0, {71, 67, 64, 60, 60, 64, 67, 71, 71, 67, 64, 60, 60}},
        {"Low Up", ARP_TYPE_LOW_UP, 0, {60, 64, 60, 67, 60, 71, 60, 64, 60, 67, 60, 71}},
        {"Low Up and Down", ARP_TYPE_LOW_UP_AND_DOWN, 0, {60, 64, 60, 67, 60, 71, 60, 67, 60, 64, 60, 67, 60, 71}},
        {"High Up", ARP_TYPE_HIGH_UP, 0, {60, 71, 64, 71, 67, 71, 60, 71, 64, 71}},
        {"High Up and Down", ARP_TYPE_HIGH_UP_AND_DOWN, 0, {60, 71, 64, 71, 67, 71, 64, 71, 60, 71, 64, 71}},
        {"Entirely Up then Down, one octave", ARP_TYPE_ENTIRELY_UP_THEN_DOWN, 0,
         {60, 64, 67, 71, 67, 64, 60, 64, 67, 71, 67, 64}},
        {"Entirely Down then Up, one octave", ARP_TYPE_ENTIRELY_DOWN_THEN_UP, 0,
         {71, 67, 64, 60, 64, 67, 71, 67, 64, 60, 64, 67}},
        {"Up over two octaves", ARP_TYPE_UP, 1, {60, 64, 67, 71, 72, 76, 79, 83, 60, 64}},
        {"Down falling an octave", ARP_TYPE_DOWN, -1, {71, 67, 64, 60, 59, 55, 52, 48, 71, 67}},
        {"Up and Down over two octaves", ARP_TYPE_UP_AND_DOWN, 1, {60, 64, 67, 71, 67, 64, 72, 76, 79, 83, 79, 76, 60}},
        {"Low Up over two octaves", ARP_TYPE_LOW_UP, 1, {60, 64, 60, 67, 60, 71, 60, 76, 72, 79, 72, 83, 72, 64}},
        {"High Up over two octaves", ARP_TYPE_HIGH_UP, 1, {60, 71, 64, 71, 67, 71, 72, 83, 76, 83, 79, 83, 60}},
        {"Entirely Up then Down over two octaves", ARP_TYPE_ENTIRELY_UP_THEN_DOWN, 1,
         {60, 64, 67, 71, 72, 76, 79, 83, 79, 76, 72, 71, 67, 64, 60, 64, 67, 71, 72}},
        {"Entirely Down then Up falling an octave", ARP_TYPE_ENTIRELY_DOWN_THEN_UP, -1,
         {71, 67, 64, 60, 59, 55, 52, 48, 52, 55, 59, 60, 64, 67, 71, 67, 64, 60, 59}},
        {"Entirely Up then Down over three octaves", ARP_TYPE_ENTIRELY_UP_THEN_DOWN, 2,
         {60, 64, 67, 71, 72, 76, 79, 83, 84, 88, 91, 95, 91, 88, 84, 83, 79, 76, 72, 71, 67, 64, 60, 64}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig for each case, so no pattern position or octave carries over from the
        // previous case.
        PipeRig rig(arpeggiatorRecord());
        configure(rig, c.type, c.range);
        hold(rig, {C4, E4, G4, B4});
        EXPECT_EQ(notesPerClock(rig, int(c.expected.size())), c.expected);
    }
}

TEST(SequencerArpeggiator, SmallChordsInThePedalPatterns)
{
    struct Case
    {
        const char *name;
        int type;
        std::vector<int> held;
        std::vector<int> expected;
    };
    // With two held notes every pedal pattern reduces to alternating them, and with one note every
    // pattern strikes that note on each clock.
    const Case cases[] = {
        {"Low Up and Down with three notes starts over instead of turning", ARP_TYPE_LOW_UP_AND_DOWN,
         {C4, E4, G4}, {60, 64, 60, 67, 60, 64, 60, 67}},
        {"Low Up with two notes", ARP_TYPE_LOW_UP, {C4, G4}, {60, 67, 60, 67}},
        {"High Up with two notes", ARP_TYPE_HIGH_UP, {C4, G4}, {60, 67, 60, 67}},
        {"High Up and Down with two notes", ARP_TYPE_HIGH_UP_AND_DOWN, {C4, G4}, {60, 67, 60, 67}},
        {"Low Up with one note", ARP_TYPE_LOW_UP, {E4}, {64, 64, 64}},
        {"Up and Down with one note", ARP_TYPE_UP_AND_DOWN, {E4}, {64, 64, 64}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(arpeggiatorRecord());
        configure(rig, c.type);
        hold(rig, c.held);
        EXPECT_EQ(notesPerClock(rig, int(c.expected.size())), c.expected);
    }
}

TEST(SequencerArpeggiator, AnUnknownPatternNumberPlaysUp)
{
    PipeRig rig(arpeggiatorRecord());
    configure(rig, ARP_TYPE_UP);
    // Writes the record directly, because setParam ignores types above 13 (see
    // ParameterWritesAndReads).
    arpeggiator_set_type(&rig.record(), 40); // only a damaged record holds one
    hold(rig, {C4, E4, G4});
    EXPECT_EQ(notesPerClock(rig, 4), (std::vector<int>{60, 64, 67, 60}));
}

TEST(SequencerArpeggiator, PairsGoByNoteThenChannel)
{
    PipeRig rig(arpeggiatorRecord());
    configure(rig, ARP_TYPE_UP);
    // Same-note pairs arrive with channel 2 before channel 0, yet channel 0 plays first; the order
    // follows the note, then the channel, not the order of arrival.
    rig.process({noteOn(0, 2, 60, 100), noteOn(0, 0, 60, 100), noteOn(0, 1, 64, 100)});
    std::vector<std::string> struck;
    for (const std::string &e : runClocks(rig, 4)) {
        // ": 09 9" keeps only note ons (first byte 09, status 9n); the status byte shows that each
        // struck note keeps the channel its key came on.
        if (e.find(": 09 9") != std::string::npos)
            struck.push_back(e);
    }
    EXPECT_EQ(struck, (std::vector<std::string>{"0: 09 90 3C 64", "1: 09 92 3C 64", "2: 09 91 40 64",
                                                 "3: 09 90 3C 64"}));
}

TEST(SequencerArpeggiator, RepetitionsPlayEachNoteSeveralTimes)
{
    struct Case
    {
        const char *name;
        int type;
        int repetitions;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"Up, once", ARP_TYPE_UP, 1, {60, 64, 67}},
        {"Up, three times", ARP_TYPE_UP, 3, {60, 60, 60, 64, 64, 64, 67, 67, 67, 71, 71, 71, 60}},
        {"Down, twice", ARP_TYPE_DOWN, 2, {71, 71, 67, 67, 64, 64}},
        {"Low Up, twice, the pedal too", ARP_TYPE_LOW_UP, 2, {60, 60, 64, 64, 60, 60, 67, 67}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(arpeggiatorRecord());
        configure(rig, c.type, 0, c.repetitions);
        hold(rig, {C4, E4, G4, B4});
        EXPECT_EQ(notesPerClock(rig, int(c.expected.size())), c.expected);
    }
}

TEST(SequencerArpeggiator, EverySecondStepIsAccented)
{
    PipeRig rig(arpeggiatorRecord());
    configure(rig, ARP_TYPE_UP);
    rig.setParam(5, 64); // 100 × 64 × 4 / 510 = 50
    hold(rig, {C4, E4});
    // Step 0 keeps velocity 100 (0x64), step 1 is scaled to 50 (0x32), and each note off carries
    // velocity 0.
    EXPECT_EQ(runClocks(rig, 2), (std::vector<std::string>{"0: 09 90 3C 64", "0: 08 80 3C 00", "1: 09 90 40 32",
                                                           "1: 08 80 40 00"}));
}

TEST(SequencerArpeggiator, ChordStepsClimbTheOctaves)
{
    PipeRig rig(arpeggiatorRecord());
    configure(rig, ARP_TYPE_CHORDS, 1);
    hold(rig, {C4, E4, G4});
    // Each step strikes the whole held chord at once, shifted up an octave on the second step
    // (0x48 0x4C 0x4F are 72 76 79) and back on the third. The release of all channels follows on
    // the same clock, because the note length is 1.
    const std::vector<std::string> expected = {
        "0: F9 90 3C 64", "0: F9 90 40 64", "0: F9 90 43 64", "0: 00 80 00 01",
        "1: F9 90 48 64", "1: F9 90 4C 64", "1: F9 90 4F 64", "1: 00 80 00 01",
        "2: F9 90 3C 64", "2: F9 90 40 64", "2: F9 90 43 64", "2: 00 80 00 01",
    };
    EXPECT_EQ(runClocks(rig, 3), expected);
}

TEST(SequencerArpeggiator, ChordWithNothingInRangeStartsOver)
{
    PipeRig rig(arpeggiatorRecord());
    configure(rig, ARP_TYPE_CHORDS, 1, 2);
    hold(rig, {120});
    // Each chord twice; at the upper octave 132 is out of range, so the pattern starts over.
    std::vector<int> notes;
    for (const std::string &e : runClocks(rig, 6)) {
        if (e.find(": F9 90 ") != std::string::npos)
            notes.push_back(std::stoi(e.substr(0, e.find(':'))));
    }
    // Clocks 2 and 5 are silent: the out-of-range step still takes its clock, and the 120 chord is
    // then struck twice more.
    EXPECT_EQ(notes, (std::vector<int>{0, 1, 3, 4}));
}

TEST(SequencerArpeggiator, RandomStepsDrawPairAndOctave)
{
    struct Case
    {
        const char *name;
        int range;
        int repetitions;
        std::vector<uint32_t> script;
        std::vector<int> expected;
        int draws;
    };
    // Each step draws a pair and then an octave. The expected notes fit each draw taken modulo its
    // count: in the first case, 5 picks the second of four notes (64) and 3 the upper of two
    // octaves, giving 76. In "two octaves down", 5 gives the lowest of three octaves, so 60 falls
    // to 36. In the last case a repetition replays its note without drawing, so four draws serve
    // four clocks.
    const Case cases[] = {
        {"one octave up", 1, 1, {5, 3, 2, 0, 7, 1}, {76, 67, 83}, 6},
        {"two octaves down", -2, 1, {0, 5, 1, 4, 3, 2}, {36, 52, 47}, 6},
        {"no range: the octave draw is still made", 0, 1, {6, 9}, {67, 67, 67}, 6},
        {"repetitions draw only for a new note", 0, 2, {1, 0, 3, 0}, {64, 64, 71, 71}, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(arpeggiatorRecord());
        configure(rig, ARP_TYPE_RANDOM, c.range, c.repetitions);
        rig.env().random().script(c.script);
        hold(rig, {C4, E4, G4, B4});
        EXPECT_EQ(notesPerClock(rig, int(c.expected.size())), c.expected);
        EXPECT_EQ(rig.env().random().calls(), c.draws);
    }
}

TEST(SequencerArpeggiator, RandomStepEndsWithAReleaseOfAllChannels)
{
    PipeRig rig(arpeggiatorRecord());
    configure(rig, ARP_TYPE_RANDOM);
    rig.env().random().script({2, 0});
    hold(rig, {C4, E4, G4, B4});
    // Scripted draw 2 picks G4 (0x43). The step then ends with the release of all channels, not
    // with a note off for 67.
    EXPECT_EQ(runClocks(rig, 1), (std::vector<std::string>{"0: 09 90 43 64", "0: 00 80 00 01"}));
}

TEST(SequencerArpeggiator, NoteAbove127SoundsNothingAndKeepsTheCurrentNote)
{
    struct Case
    {
        const char *name;
        int repetitions;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"once", 1, {120, kSilent, 120, kSilent}},
        // The repetition after the silent step plays the note that last sounded.
        {"twice", 2, {120, 120, kSilent, 120, 120, 120, kSilent, 120}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(arpeggiatorRecord());
        // Range 1 puts the second octave at 120 + 12 = 132, above 127, so every other pattern step
        // strikes nothing.
        configure(rig, ARP_TYPE_UP, 1, c.repetitions);
        hold(rig, {120});
        EXPECT_EQ(notesPerClock(rig, int(c.expected.size())), c.expected);
    }
}

TEST(SequencerArpeggiator, ReleasingTheSoundingKeyEndsItAtOnce)
{
    PipeRig rig(arpeggiatorRecord()); // twelve clocks per step, note length 12 clocks
    hold(rig, {C4, E4});
    EXPECT_EQ(runClocks(rig, 1), std::vector<std::string>{"0: 09 90 3C 64"});
    // Another key: nothing to end, and key releases are absorbed.
    EXPECT_TRUE(rig.process(noteOff(0, 0, 64, 40)).empty());
    // The sounding one: its note off at once, with the key's release velocity.
    EXPECT_EQ(describe(rig.process(noteOff(0, 0, 60, 40))), std::vector<std::string>{"08 80 3C 28"});
    // The step's own note end (clock 11) then sends nothing; nothing is held at clock 12.
    EXPECT_TRUE(runClocks(rig, 12, 1).empty());
}

TEST(SequencerArpeggiator, ReleasingAllKeysRetriggersTheOctave)
{
    struct Case
    {
        const char *name;
        int retriggerOctave;
        int afterRelease;
    };
    const Case cases[] = {
        {"retrigger octave: back at octave 0", 1, 60},
        {"no retrigger: the octave stays", 0, 72},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(arpeggiatorRecord());
        configure(rig, ARP_TYPE_UP, 1);
        rig.setParam(9, c.retriggerOctave);
        hold(rig, {C4});
        // Range 1 sends the single held C4 up an octave on the second step.
        EXPECT_EQ(notesPerClock(rig, 2), (std::vector<int>{60, 72}));
        rig.process(noteOff(0, 0, 60));
        // With no key held, the step sounds nothing.
        EXPECT_EQ(notesPerClock(rig, 1), std::vector<int>{kSilent});
        hold(rig, {C4});
        // Without retrigger, the first step after the new key press is still at the upper octave
        // (72) rather than back at 60.
        EXPECT_EQ(notesPerClock(rig, 1), std::vector<int>{c.afterRelease});
    }
}

TEST(SequencerArpeggiator, ParameterWritesAndReads)
{
    struct Case
    {
        const char *name;
        int param;
        int value;
        int expected;
    };
    // Indexes: 0 bypass, 1 time division, 2 note length, 3 quantize, 4 swing, 5 accent, 6 pattern,
    // 7 octave range, 8 repetitions, 9 and 10 retrigger flags, 11 steps per octave. An ignored
    // write leaves the default: type 0, range 0, 1 repetition, 12 steps per octave. Range reads as
    // written minus 8, so 6 gives -2 and 15 gives 7. Writing 0 for the range equals the default
    // read-back 0, so it is not stored as -8.
    const Case cases[] = {
        {"type", 6, 13, 13},
        {"type above 13 is ignored", 6, 14, 0},
        {"negative type is ignored", 6, -1, 0},
        {"octave range is written as range + 8", 7, 6, -2},
        {"octave range highest", 7, 15, 7},
        {"octave range lowest written", 7, 1, -7},
        {"octave range above 15 is ignored", 7, 16, 0},
        {"octave range 0 equals the value read back and writes nothing", 7, 0, 0},
        {"repetitions", 8, 16, 16},
        {"repetitions 0 is ignored", 8, 0, 1},
        {"repetitions 17 is ignored", 8, 17, 1},
        {"retrigger octave off", 9, 0, 0},
        {"retrigger octave any nonzero", 9, 5, 1},
        {"retrigger repetitions reads 1 after writing 0", 10, 0, 1},
        {"steps per octave", 11, 7, 7},
        {"steps per octave 0 is ignored", 11, 0, 12},
        {"steps per octave 17 is ignored", 11, 17, 12},
        {"time division", 1, 24, 24},
        {"swing", 4, 255, 255},
        {"unknown index", 12, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(arpeggiatorRecord());
        rig.setParam(c.param, c.value);
        EXPECT_EQ(rig.getParam(c.param), c.expected);
    }
}

TEST(SequencerArpeggiator, WritesEqualToTheReadValueAreNoWrites)
{
    PipeRig rig(arpeggiatorRecord());
    // Range -2 is stored by writing 6; writing -2, what getParam gives, changes nothing.
    rig.setParam(7, 6);
    EXPECT_EQ(rig.getParam(7), -2);
    EXPECT_EQ(arpeggiator_get_octave_range(&rig.record()), -2);
    rig.setParam(7, -2);
    EXPECT_EQ(arpeggiator_get_octave_range(&rig.record()), -2);

    // Retrigger repetitions always reads 1, so writing 1 never sets the flag again.
    rig.setParam(10, 0);
    EXPECT_EQ(arp_get_flags(&rig.record()) & ARP_FLAG_RETRIGGER_REPETITIONS, 0);
    EXPECT_EQ(rig.getParam(10), 1);
    rig.setParam(10, 1);
    EXPECT_EQ(arp_get_flags(&rig.record()) & ARP_FLAG_RETRIGGER_REPETITIONS, 0);
    // Only a value that differs from the read-back 1, such as 2, reaches the flag.
    rig.setParam(10, 2);
    EXPECT_EQ(arp_get_flags(&rig.record()) & ARP_FLAG_RETRIGGER_REPETITIONS, ARP_FLAG_RETRIGGER_REPETITIONS);

    // Quantize on while on: unlike the repeater, the note length stays.
    rig.setParam(2, 5);
    rig.setParam(3, 1);
    EXPECT_EQ(rig.getParam(2), 5);
    rig.setParam(3, 0);
    EXPECT_EQ(rig.getParam(2), 312);
}

TEST(SequencerArpeggiator, WritesThatEndTheSoundingNote)
{
    struct Case
    {
        const char *name;
        int param;
        int value;
        std::vector<std::string> sent;
        int nextNote; // struck by the following step
    };
    // Playing C alone over two octaves: the second step sounds C5 (72) at octave 1.
    const Case cases[] = {
        {"a new pattern releases all channels", 6, ARP_TYPE_DOWN, {"00 80 00 01"}, 60},
        {"a smaller octave range pulls the octave in", 7, 8, {"08 80 48 00"}, 60},
        {"a range that still holds the octave", 7, 10, {}, 84},
        {"new steps per octave", 11, 7, {"08 80 48 00"}, 60},
        {"the same steps per octave", 11, 12, {}, 60},
        {"bypass", 0, 1, {"08 80 48 00"}, kSilent},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(arpeggiatorRecord());
        configure(rig, ARP_TYPE_UP, 1);
        // A 12-clock note length keeps the second step's note sounding when the write comes, so
        // any write that must end it shows up as a note off.
        rig.setParam(2, 12); // notes sound for 12 clocks
        hold(rig, {C4});
        EXPECT_EQ(notesPerClock(rig, 2), (std::vector<int>{60, 72}));
        EXPECT_EQ(describe(rig.setParam(c.param, c.value)), c.sent);
        EXPECT_EQ(notesPerClock(rig, 1), std::vector<int>{c.nextNote});
    }
}

TEST(SequencerArpeggiator, BypassStartsThePatternAgain)
{
    PipeRig rig(arpeggiatorRecord());
    configure(rig, ARP_TYPE_UP);
    rig.setParam(2, 12);
    hold(rig, {C4, E4});
    EXPECT_EQ(notesPerClock(rig, 1), std::vector<int>{60});
    // Bypass ends the sounding C4 (0x3C); leaving bypass sends nothing, and the pattern starts
    // again at C4 instead of going on to E4.
    EXPECT_EQ(describe(rig.setParam(0, 1)), std::vector<std::string>{"08 80 3C 00"});
    EXPECT_TRUE(rig.setParam(0, 0).empty());
    EXPECT_EQ(notesPerClock(rig, 2), (std::vector<int>{60, 64}));
}

TEST(SequencerArpeggiator, WritesAsTheEditorMakesThemSendNothing)
{
    PipeRig rig(arpeggiatorRecord());
    configure(rig, ARP_TYPE_UP, 1);
    rig.setParam(2, 12);
    hold(rig, {C4});
    notesPerClock(rig, 2);
    // Through setParam each of these writes would emit a release or a note off (see
    // WritesThatEndTheSoundingNote); written as the editor does, they change only the stored
    // values.
    rig.setParamAsEditor(6, ARP_TYPE_DOWN);
    rig.setParamAsEditor(11, 7);
    rig.setParamAsEditor(0, 1);
    EXPECT_TRUE(rig.out().events.empty());
    EXPECT_EQ(rig.getParam(6), ARP_TYPE_DOWN);
    EXPECT_EQ(rig.getParam(11), 7);
    EXPECT_EQ(rig.getParam(0), 1);
}

TEST(SequencerArpeggiator, StartEndsTheSoundingNoteAndRestartsThePattern)
{
    PipeRig rig(arpeggiatorRecord());
    configure(rig, ARP_TYPE_UP, 1);
    rig.setParam(2, 12);
    hold(rig, {C4, E4});
    EXPECT_EQ(notesPerClock(rig, 2), (std::vector<int>{60, 64}));
    // The sounding E4 (0x40) is ended before the Start itself is forwarded.
    EXPECT_EQ(describe(rig.process(startMessage())), (std::vector<std::string>{"08 80 40 00", "0F FA 00 00"}));
    // The pattern starts over from its first pair; having started before, that start moves the
    // octave.
    EXPECT_EQ(notesPerClock(rig, 3), (std::vector<int>{72, 76, 60}));
}

TEST(SequencerArpeggiator, StartAtAnUpperOctaveStillEndsTheNote)
{
    PipeRig rig(arpeggiatorRecord());
    configure(rig, ARP_TYPE_UP, 1);
    rig.setParam(2, 12);
    hold(rig, {C4});
    EXPECT_EQ(notesPerClock(rig, 2), (std::vector<int>{60, 72}));
    // The note off carries the shifted note 72 (0x48), not the held key 60.
    EXPECT_EQ(describe(rig.process(startMessage())), (std::vector<std::string>{"08 80 48 00", "0F FA 00 00"}));
    // The releases that follow find nothing sounding.
    EXPECT_TRUE(rig.process(noteOff(0, 0, 60)).empty());
}

TEST(SequencerArpeggiator, MappedValues)
{
    struct Case
    {
        const char *name;
        uint8_t param;
        uint8_t value;
        bool changed;
        int expected;
    };
    // A mapped byte spans the whole range of its parameter: 0 to 127 gives types 0 to 13 and
    // octave ranges -7 to 7. The returned flag reports whether a write happened, not whether the
    // read-back value moved, as the steps-per-octave case shows.
    const Case cases[] = {
        {"type highest", 6, 127, true, 13},
        {"type middle", 6, 64, true, 7},
        {"type unchanged", 6, 0, false, 0},
        {"octave range lowest", 7, 0, true, -7},
        {"octave range highest", 7, 127, true, 7},
        {"octave range unchanged (0 compares as 8)", 7, 64, false, 0},
        {"repetitions highest", 8, 127, true, 16},
        {"repetitions unchanged", 8, 7, false, 1},
        {"retrigger octave off", 9, 0, true, 0},
        {"retrigger octave on while on", 9, 127, false, 1},
        {"retrigger repetitions above 63 gives false", 10, 100, false, 1},
        {"steps per octave", 11, 127, true, 16},
        {"steps per octave unchanged is still written", 11, 88, true, 12},
        {"time division", 1, 127, true, 1536},
        {"accent", 5, 127, true, 255},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(arpeggiatorRecord());
        EXPECT_EQ(rig.applyMapped(c.param, c.value), c.changed);
        EXPECT_EQ(rig.getParam(c.param), c.expected);
    }
}

TEST(SequencerArpeggiator, MappedRetriggerRepetitionsWritesZeroEveryTime)
{
    PipeRig rig(arpeggiatorRecord());
    EXPECT_TRUE(rig.applyMapped(10, 0));
    EXPECT_EQ(arp_get_flags(&rig.record()) & ARP_FLAG_RETRIGGER_REPETITIONS, 0);
    // 63 still maps to 0; even with the flag already clear, the write is reported.
    EXPECT_TRUE(rig.applyMapped(10, 63));
    EXPECT_EQ(arp_get_flags(&rig.record()) & ARP_FLAG_RETRIGGER_REPETITIONS, 0);
}

TEST(SequencerArpeggiator, MappedOctaveRangeEqualToTheSignedRangeIsANoWrite)
{
    PipeRig rig(arpeggiatorRecord());
    rig.setParam(7, 11); // range 3
    // 19 maps to 3: it differs from range + 8 (11), so it is written, and the write of 3 equals
    // what parameter 7 reads, so it changes nothing.
    EXPECT_TRUE(rig.applyMapped(7, 19));
    EXPECT_EQ(rig.getParam(7), 3);
}

TEST(SequencerArpeggiator, RunsInAPipelineOnTheHostClock)
{
    PipelineRig rig;
    pipe_t input, arpeggiator, output;
    input_init(&input, 0);
    arpeggiator_init(&arpeggiator);
    output_init(&output, 1);
    const std::vector<pipe_id_t> ids = rig.addRow({input, arpeggiator, output});
    ASSERT_NE(ids[2], 0);
    ASSERT_EQ(rig.reset(), 0);

    // E4 is pressed before C4, yet the first step strikes C4 (0x3C), since the pattern goes by
    // note.
    EXPECT_TRUE(rig.push({noteOn(0, 0, 64, 90), noteOn(0, 0, 60, 100)}).empty());
    std::vector<std::string> produced;
    for (int i = 0; i < 25; ++i) {
        for (const midi_event_t &e : rig.push(timingClock())) {
            // bytes[1] is the status byte, so this drops the forwarded clocks whatever port they
            // come out on.
            if (e.bytes[1] != 0xF8)
                produced.push_back(std::to_string(i) + ": " + describe(e));
        }
        // The environment clock and the pipe's tick move on together by 50 units per clock, as a
        // host would.
        rig.env().advanceClock(50);
        rig.tick(50);
    }
    // Twelve clocks per step, 12-clock notes, on port 1.
    EXPECT_EQ(produced, (std::vector<std::string>{"0: 19 90 3C 64", "11: 18 80 3C 00", "12: 19 90 40 64",
                                                  "23: 18 80 40 00", "24: 19 90 3C 64"}));
}

} // namespace file_sequencer_arpeggiator_test
