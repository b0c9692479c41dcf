// The editor pipes of the Note Repeater and Arpeggiator kinds.

#include "kindrig.h"

#include "pipecore/records_arpeggiator.h"

#include <gtest/gtest.h>

#include <limits>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_kinds_sequencer_test {

namespace {

using namespace kindrig;

// Note repeater record with quantized note ends and the default quantized length unless told
// otherwise. With quantize off, the length word is read in 0.32 ms steps (312 -> 99.84 ms, shown
// as "100 ms").
pipe_t repeater(bool quantized = true, uint16_t length = NOTE_REPEATER_QUANTIZED_LENGTH_DEFAULT)
{
    pipe_t p;
    note_repeater_init(&p);
    note_repeater_set_quantize_note_ends(&p, quantized);
    note_repeater_set_note_length(&p, length);
    return p;
}

pipe_t arpeggiator()
{
    pipe_t p;
    arpeggiator_init(&p);
    return p;
}

// Overwrites word 0, the time division in clocks, so a value off the list such as 10 can be
// tested.
pipe_t withTimeDivision(pipe_t p, uint16_t clocks)
{
    pipe_set_word0(&p, clocks);
    return p;
}

// Swing lives in byte 3 and accent in byte 4. They are set raw here to reach the ends of their
// ranges.
pipe_t withSwingAccent(pipe_t p, uint8_t swing, uint8_t accent)
{
    pipe_set_byte3(&p, swing);
    pipe_set_byte4(&p, accent);
    return p;
}

pipe_t withType(uint8_t type)
{
    pipe_t p = arpeggiator();
    arpeggiator_set_type(&p, type);
    return p;
}

// Stores the range through the engine setter. The editor shows a stored -8 as -7.
pipe_t withOctaveRange(int8_t range)
{
    pipe_t p = arpeggiator();
    arpeggiator_set_octave_range(&p, range);
    return p;
}

TEST(SequencerKinds, ParameterListsAndDependencies)
{
    const ParamNames repeaterList[] = {
        {1, "Time Division", "timeDivision"}, {2, "Note Length", "noteLength"},
        {3, "Quantize Note Ends", "quantizeNoteEnds"}, {4, "Swing", "swing"},
        {5, "Accent", "accent"},
    };
    // The arpeggiator repeats the repeater's five rows and adds its own. Row 10 is checked
    // separately below, by name and key.
    const ParamNames arpeggiatorList[] = {
        {1, "Time Division", "timeDivision"},
        {2, "Note Length", "noteLength"},
        {3, "Quantize Note Ends", "quantizeNoteEnds"},
        {4, "Swing", "swing"},
        {5, "Accent", "accent"},
        {6, "Type", "type"},
        {7, "Octave Range", "octaveRange"},
        {8, "Repetitions", "repetitions"},
        {9, "Retrigger Octave", "retriggerOctave"},
        {11, "Steps per Octave", "stepsPerOctave"},
    };
    checkParamList(repeater(), repeaterList);
    checkParamList(arpeggiator(), arpeggiatorList);

    KindView arp(arpeggiator());
    EXPECT_EQ(arp.param(10).name(arp.record()), QStringLiteral("Retrigger Repetitions"));
    EXPECT_EQ(arp.param(10).key(arp.record()), QStringLiteral("retriggerRepetitions"));
    KindView rep(repeater());
    EXPECT_TRUE(rep.param(6).name(rep.record()).isEmpty()) << "the repeater knows no pattern";
    EXPECT_FALSE(rep.param(6).value(rep.record()).isValid());
    EXPECT_TRUE(arp.param(12).key(arp.record()).isEmpty());

    // Row 2, the note length, is checked with row 3 as its dependency, since its form follows the
    // quantize flag. Row 3 is checked with the flag set, and row 1 with neither.
    for (const pipe_t &record : {repeater(), arpeggiator()}) {
        checkDependencies(record, 2, {3}, false);
        checkDependencies(record, 3, {}, true);
        checkDependencies(record, 1, {}, false);
    }
}

TEST(SequencerKinds, ValuesAndTexts)
{
    // Swing reads 50% to 90% over its byte, with 127 giving 70%. Accent reads 0% to 200%, with 128
    // at 100%. Pattern 13 is the last of the 14 entries, and 20 lies past them.
    const ShownCase cases[] = {
        {"time division", repeater(), 1, "1/8"},
        {"time division off the list", withTimeDivision(repeater(), 10), 1, "1 / 10 clocks"},
        {"quantized note length", repeater(), 2, "1/8"},
        {"free note length", repeater(false, 312), 2, "100 ms"},
        {"quantize", repeater(), 3, "Yes"},
        {"no swing", withSwingAccent(repeater(), 0, 128), 4, "50%"},
        {"most swing", withSwingAccent(repeater(), 255, 128), 4, "90%"},
        {"middle swing", withSwingAccent(repeater(), 127, 128), 4, "70%"},
        {"neutral accent", withSwingAccent(repeater(), 0, 128), 5, "100%"},
        {"no accent", withSwingAccent(repeater(), 0, 0), 5, "0%"},
        {"most accent", withSwingAccent(repeater(), 0, 255), 5, "200%"},
        {"pattern", arpeggiator(), 6, "Up"},
        {"last pattern", withType(13), 6, "Entirely Down then Up"},
        {"pattern past the table", withType(20), 6, ""},
        {"octave range zero", arpeggiator(), 7, "+0"},
        {"octave range up", withOctaveRange(3), 7, "+3"},
        {"octave range down", withOctaveRange(-3), 7, "-3"},
        {"repetitions", arpeggiator(), 8, "1"},
        {"retrigger octave", arpeggiator(), 9, "Yes"},
        {"retrigger repetitions", arpeggiator(), 10, "Yes"},
        {"steps per octave", arpeggiator(), 11, "12"},
    };
    checkShownCases(cases);

    // A division of 10 clocks is not one of the 22 labels. The combo selects the first division
    // longer than it, "1/8", while the text shows the raw clocks.
    const ComboValue division = ComboValue::fromVariant(KindView(withTimeDivision(repeater(), 10)).value(1));
    EXPECT_EQ(division.labels.size(), 22);
    EXPECT_EQ(division.selectedLabel(), QStringLiteral("1/8")) << "the first division above 10 clocks";
    // RealValue carries value, minimum 1, maximum 12500 and two more fields. 312 steps read as
    // 99.84 ms, and a single step of 0.32 ms reads as the minimum, 1.
    EXPECT_EQ(RealValue::fromVariant(KindView(repeater(false, 312)).value(2)), RealValue(99.84, 1, 12500, 1, 0));
    EXPECT_EQ(RealValue::fromVariant(KindView(repeater(false, 1)).value(2)).value, 1.0);
    EXPECT_EQ(IntegerValue::fromVariant(KindView(withSwingAccent(repeater(), 0, 128)).value(4)), IntegerValue(50, 50, 90));
    EXPECT_EQ(IntegerValue::fromVariant(KindView(withSwingAccent(repeater(), 255, 128)).value(4)).value, 90);
    EXPECT_EQ(IntegerValue::fromVariant(KindView(withSwingAccent(repeater(), 0, 128)).value(5)), IntegerValue(100, 0, 200));
    // A stored -8 is clamped to -7, the bottom of the editor's range -7..+7.
    EXPECT_EQ(IntegerValue::fromVariant(KindView(withOctaveRange(-8)).value(7)), IntegerValue(-7, -7, 7));
    const ComboValue type = ComboValue::fromVariant(KindView(withType(2)).value(6));
    EXPECT_EQ(type.selectedToken(), QStringLiteral("upAndDown"));
    EXPECT_EQ(type.labels.size(), 14);
}

TEST(SequencerKinds, EditsReadBackThroughTheEngine)
{
    // Repeater with quantize off and 312 steps, about 100 ms, used by the free note length cases.
    pipe_t free = repeater(false, 312);
    // Division combo indexes map to clocks: 0 -> 2 (1/32T), 6 -> the stored 1/8, 9 -> 24 (1/4), 15
    // -> 96 (1 bar), and -1 picks nothing. A free length is written in 0.32 ms steps with the
    // fraction dropped: 250 ms -> 781, 12500 ms -> 39062. A trailing row and text name a second
    // row to read back, because quantize rewrites the length. Octave range is written as range +
    // 8, so -7 -> 1 and +2 -> 10. Accent 100% writes 127, while a stored 128 also reads 100%.
    const EditCase cases[] = {
        {"time division", repeater(), 1, choice(9), ParamEdit{{1, 24}}, "1/4"},
        {"time division: the stored one", repeater(), 1, choice(6), ParamEdit::none(), "1/8"},
        {"time division: nothing chosen", repeater(), 1, choice(-1), ParamEdit::none(), "1/8"},
        {"shortest time division", repeater(), 1, choice(0), ParamEdit{{1, 2}}, "1/32T"},
        {"quantized note length", repeater(), 2, choice(9), ParamEdit{{2, 24}}, "1/4"},
        {"quantized note length: the stored one", repeater(), 2, choice(6), ParamEdit::none(), "1/8"},
        {"milliseconds while quantized", repeater(), 2, real(250), ParamEdit::none(), "1/8"},
        {"free note length", free, 2, real(250), ParamEdit{{2, 781}}, "250 ms"},
        {"longest free note length", free, 2, real(12500), ParamEdit{{2, 39062}}, nullptr},
        {"free note length: the stored one", free, 2, real(100), ParamEdit::none(), "100 ms"},
        {"a division while free", free, 2, choice(9), ParamEdit::none(), "100 ms"},
        {"quantize on rewrites the length to an eighth", free, 3, flag(true), ParamEdit{{3, 1}}, "Yes", 2, "1/8"},
        {"quantize off rewrites the length to 100 ms", repeater(), 3, flag(false), ParamEdit{{3, 0}}, "No", 2, "100 ms"},
        {"quantize: the stored state", repeater(), 3, flag(true), ParamEdit::none(), "Yes"},
        {"swing", repeater(), 4, integer(70), ParamEdit{{4, 127}}, "70%"},
        {"most swing", repeater(), 4, integer(90), ParamEdit{{4, 255}}, "90%"},
        {"swing: the stored byte", repeater(), 4, integer(50), ParamEdit::none(), "50%"},
        {"most accent", repeater(), 5, integer(200), ParamEdit{{5, 255}}, "200%"},
        {"accent 100%", repeater(), 5, integer(100), ParamEdit{{5, 127}}, "100%"},
        {"no accent", repeater(), 5, integer(0), ParamEdit{{5, 0}}, "0%"},
        {"the repeater ignores a pattern", repeater(), 6, choice(2), ParamEdit::none(), nullptr},
        {"arpeggiator time division", arpeggiator(), 1, choice(15), ParamEdit{{1, 96}}, "1 bar"},
        {"arpeggiator quantize off", arpeggiator(), 3, flag(false), ParamEdit{{3, 0}}, "No", 2, "100 ms"},
        {"pattern", arpeggiator(), 6, choice(2), ParamEdit{{6, 2}}, "Up and Down"},
        {"pattern: the stored one", arpeggiator(), 6, choice(0), ParamEdit::none(), "Up"},
        {"lowest octave range", arpeggiator(), 7, integer(-7), ParamEdit{{7, 1}}, "-7"},
        {"octave range up", arpeggiator(), 7, integer(2), ParamEdit{{7, 10}}, "+2"},
        {"octave range back to zero", withOctaveRange(5), 7, integer(0), ParamEdit{{7, 8}}, "+0"},
        {"octave range: the stored one", arpeggiator(), 7, integer(0), ParamEdit::none(), "+0"},
        // The engine drops a write that equals the range it reads back: -5 is written as 3, which a
        // stored +3 would refuse, so a write of range 0 goes first.
        {"octave range -5 over +3", withOctaveRange(3), 7, integer(-5), ParamEdit{{7, 8}, {7, 3}}, "-5"},
        {"octave range -1 over +7", withOctaveRange(7), 7, integer(-1), ParamEdit{{7, 8}, {7, 7}}, "-1"},
        {"repetitions", arpeggiator(), 8, integer(4), ParamEdit{{8, 4}}, "4"},
        {"most repetitions", arpeggiator(), 8, integer(16), ParamEdit{{8, 16}}, "16"},
        {"repetitions: the stored count", arpeggiator(), 8, integer(1), ParamEdit::none(), "1"},
        {"retrigger octave off", arpeggiator(), 9, flag(false), ParamEdit{{9, 0}}, "No"},
        {"retrigger octave: the stored flag", arpeggiator(), 9, flag(true), ParamEdit::none(), "Yes"},
        {"retrigger repetitions off", arpeggiator(), 10, flag(false), ParamEdit{{10, 0}}, "No"},
        {"steps per octave", arpeggiator(), 11, integer(7), ParamEdit{{11, 7}}, "7"},
        {"steps per octave are always written", arpeggiator(), 11, integer(12), ParamEdit{{11, 12}}, "12"},
        {"unknown index", arpeggiator(), 12, integer(1), ParamEdit::none(), nullptr},
    };
    checkEditCases(cases);
}

TEST(SequencerKinds, TheOctaveRangeReachesTheEngineWhereItsEncodingMatchesTheStoredRange)
{
    // The engine reads the range back signed but takes it written as range + 8, and drops a write
    // equal to what it reads back: a lone write of 3 (-5) over a stored +3 changes nothing.
    EngineStore store;
    const pipe_id_t id = store.add(withOctaveRange(3));
    store.apply(id, ParamEdit{{7, 3}});
    EXPECT_EQ(arpeggiator_get_octave_range(&store.pipe(id)), 3);

    // Tries every stored range against every wanted range, 15 by 15, each on a fresh store so that
    // no earlier write carries over. The view's edit must land exactly on the wanted range,
    // including the pairs that need the extra write of 8 first.
    for (int8_t stored = -7; stored <= 7; ++stored) {
        for (int32_t wanted = -7; wanted <= 7; ++wanted) {
            EngineStore fresh;
            const pipe_id_t arp = fresh.add(withOctaveRange(stored));
            KindView view(fresh.pipe(arp));
            fresh.apply(arp, view.edit(7, integer(wanted)));
            ASSERT_EQ(arpeggiator_get_octave_range(&fresh.pipe(arp)), wanted) << int(stored) << " to " << wanted;
        }
    }
}

// A range from outside at the int range's end is no overflow (the sanitized build aborts on one);
// what the engine keeps of it still reads within -7..+7.
TEST(SequencerKinds, AnOctaveRangeAtTheEndOfTheIntRangeDoesNotOverflow)
{
    // int32 max, max - 4 and min go into the edit as they are. The checks accept -8..7 from the
    // engine getter.
    for (const int32_t wanted : {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max() - 4,
                                 std::numeric_limits<int32_t>::min()}) {
        EngineStore store;
        const pipe_id_t arp = store.add(withOctaveRange(3));
        KindView view(store.pipe(arp));
        store.apply(arp, view.edit(7, integer(wanted)));
        const int range = arpeggiator_get_octave_range(&store.pipe(arp));
        EXPECT_GE(range, -8) << wanted;
        EXPECT_LE(range, 7) << wanted;
    }
}

} // namespace

} // namespace file_kinds_sequencer_test
