// The editor pipes of the Chance, Randomizer, clock divider and shift, and Delay kinds.

#include "kindrig.h"

#include "pipecore/records_chance.h"
#include "pipecore/records_delay.h"
#include "pipecore/records_tempo.h"

#include <gtest/gtest.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_kinds_timing_test {

namespace {

using namespace kindrig;

// ---- Chance --------------------------------------------------------------------------------

pipe_t chance(bool sync = true, uint16_t period = CHANCE_DEFAULT_PERIOD)
{
    pipe_t p;
    chance_init(&p);
    // A true sync stores 1 in byte 6, which Sync (parameter 5) shows as On. False stores 0, and
    // the period then counts units of 0.32 ms instead of clocks.
    pipe_set_byte6(&p, sync ? 1 : 0);
    // Synced, the period is a clock count: 24 is shown as 1/4, 96 as 1 bar and 9 as the dotted
    // 1/16•. Unsynced, 1563 units × 0.32 ms gives the 500.16 ms shown.
    chance_set_period(&p, period);
    return p;
}

// Overwrites one raw byte of the default record so that tests can read values the editor would
// never write. For example, offset 3 holding 150 reads back as a Chance of 100%.
pipe_t chanceWith(int offset, uint8_t value)
{
    pipe_t p = chance();
    p.bytes[offset] = value;
    return p;
}

TEST(ChanceKind, ParameterListAndDependencies)
{
    const ParamNames expected[] = {
        {1, "Granularity", "granularity"}, {2, "Chance", "chance"}, {3, "Timed Chance", "timedChance"},
        {4, "Period", "period"},           {5, "Sync", "sync"},     {6, "Use Velocity", "useVelocity"},
    };
    checkParamList(chance(), expected);
    // Period (4) is checked to depend on Sync (5). Sync itself and Chance are checked with no
    // dependencies.
    checkDependencies(chance(), 4, {5}, false);
    checkDependencies(chance(), 5, {}, true);
    checkDependencies(chance(), 2, {}, false);
    KindView view(chance());
    // Every parameter of the default record has no flags and is available, so nothing is hidden in
    // either sync state.
    for (const IParam *param : view.pipe().params()) {
        EXPECT_EQ(param->flags(), 0u);
        EXPECT_TRUE(param->isAvailable(view.record()));
    }
    // Index 7 lies past the six parameters. It yields an empty name and an invalid value, not a
    // failure.
    EXPECT_TRUE(view.param(7).name(view.record()).isEmpty());
    EXPECT_FALSE(view.param(7).value(view.record()).isValid());
}

TEST(ChanceKind, ValuesAndTexts)
{
    // A synced period is shown as its division label when its clock count is on the list, and as a
    // raw count such as "1 / 5 clocks" otherwise. An unsynced period is shown in milliseconds: 781
    // × 0.32 = 249.92. A stored 0 shows "0 ms".
    const ShownCase cases[] = {
        {"granularity", chance(), 1, "Per Note"},
        {"chance", chance(), 2, "50%"},
        {"chance above 100", chanceWith(3, 150), 2, "100%"},
        {"timed chance", chance(), 3, "100%"},
        {"period", chance(), 4, "1/4"},
        {"dotted period", chance(true, 9), 4, "1/16•"},
        {"period off the list", chance(true, 5), 4, "1 / 5 clocks"},
        {"period in milliseconds", chance(false, 1563), 4, "500.16 ms"},
        {"period of 250 ms", chance(false, 781), 4, "249.92 ms"},
        {"no period", chance(false, 0), 4, "0 ms"},
        {"sync", chance(), 5, "On"},
        {"use velocity", chance(), 6, "Off"},
    };
    checkShownCases(cases);
    // The stored 150 is clamped, so the value is 100 within a range of 0 to 100.
    EXPECT_EQ(IntegerValue::fromVariant(KindView(chanceWith(3, 150)).value(2)), IntegerValue(100, 0, 100));
    // The combo offers 19 divisions, from 1/64 (1 clock) to 64 bars (6144 clocks). A stored 9 is
    // not one of them, so the selection moves to 1/8, which is 12 clocks. The combo still passes
    // its own validation.
    const ComboValue period = ComboValue::fromVariant(KindView(chance(true, 9)).value(4));
    EXPECT_EQ(period.labels.size(), 19);
    EXPECT_EQ(period.labels.front(), QStringLiteral("1/64"));
    EXPECT_EQ(period.labels.back(), QStringLiteral("64 bars"));
    EXPECT_EQ(period.selectedLabel(), QStringLiteral("1/8")) << "the first period not below 9 clocks";
    EXPECT_TRUE(period.validate(true).isEmpty());
    EXPECT_EQ(RealValue::fromVariant(KindView(chance(false, 1563)).value(4)), RealValue(500.16, 0, 20000, 1, 2));
    EXPECT_EQ(RealValue::fromVariant(KindView(chance(false, 65535)).value(4)).value, 20000.0);
}

TEST(ChanceKind, EditsReadBackThroughTheEngine)
{
    // Each case gives the record, the parameter index, the editor value, the writes expected
    // (none() when nothing is written) and the text read back. Some cases add a second index and
    // its text. Chance writes even an edit equal to the stored value. Milliseconds convert at 0.32
    // ms per unit: 250 gives 781, since 781.25 drops its fraction, and 20000 gives 62500. Choice
    // 19 lies past the 19 labels and writes nothing.
    const EditCase cases[] = {
        {"per chord", chance(), 1, choice(1), ParamEdit{{1, 1}}, "Per Chord"},
        {"the stored granularity is written again", chance(), 1, choice(0), ParamEdit{{1, 0}}, "Per Note"},
        {"chance", chance(), 2, integer(75), ParamEdit{{2, 75}}, "75%"},
        {"the stored chance is written again", chance(), 2, integer(50), ParamEdit{{2, 50}}, "50%"},
        {"no chance", chance(), 2, integer(0), ParamEdit{{2, 0}}, "0%"},
        {"timed chance", chance(), 3, integer(25), ParamEdit{{3, 25}}, "25%"},
        {"period of a bar", chance(), 4, choice(12), ParamEdit{{4, 96}}, "1 bar"},
        {"shortest period", chance(), 4, choice(0), ParamEdit{{4, 1}}, "1/64"},
        {"longest period", chance(), 4, choice(18), ParamEdit{{4, 6144}}, "64 bars"},
        {"a period past the list", chance(), 4, choice(19), ParamEdit::none(), "1/4"},
        {"period in milliseconds", chance(false, 1563), 4, real(250), ParamEdit{{4, 781}}, "249.92 ms"},
        {"period read back exactly", chance(false, 1563), 4, real(500.16), ParamEdit{{4, 1563}}, "500.16 ms"},
        {"longest period in milliseconds", chance(false, 1563), 4, real(20000), ParamEdit{{4, 62500}}, "20000 ms"},
        // A division is written as its clock count whatever the record's sync says.
        {"a division while unsynchronised", chance(false, 1563), 4, choice(12), ParamEdit{{4, 96}}, "30.72 ms"},
        {"sync off resets the period to 500.16 ms", chance(), 5, flag(false), ParamEdit{{5, 0}}, "Off", 4, "500.16 ms"},
        {"sync on resets the period to a quarter", chance(false, 1563), 5, flag(true), ParamEdit{{5, 1}}, "On", 4, "1/4"},
        {"use velocity", chance(), 6, flag(true), ParamEdit{{6, 1}}, "On"},
        {"unknown index", chance(), 7, flag(true), ParamEdit::none(), nullptr},
    };
    checkEditCases(cases);
}

// ---- Randomizer ----------------------------------------------------------------------------

pipe_t randomizer(uint8_t mode = RANDOMIZER_VELOCITY, uint8_t positive = 0, uint8_t negative = 0, uint8_t cc = 0)
{
    // Byte 0 holds the mode, bytes 1 and 2 the positive and negative spans, and byte 3 the
    // controller number.
    pipe_t p;
    randomizer_init(&p);
    pipe_set_byte0(&p, mode);
    pipe_set_byte1(&p, positive);
    // The negative span is stored as a magnitude. A stored 5 is shown as -5, and an edit of -127
    // writes 127.
    pipe_set_byte2(&p, negative);
    pipe_set_byte3(&p, cc);
    return p;
}

TEST(RandomizerKind, ParameterListAvailabilityAndDependencies)
{
    const ParamNames expected[] = {
        {1, "Parameter", "parameter"}, {2, "Positive", "positive"},           {3, "Negative", "negative"},
        {4, "CC", "CC"},               {5, "Steps per Octave", "stepsPerOctave"},
    };
    checkParamList(randomizer(), expected);
    // CC (4) and Steps per Octave (5) are checked to depend on Parameter (1), so a mode change can
    // change their availability.
    checkDependencies(randomizer(), 4, {1}, false);
    checkDependencies(randomizer(), 5, {1}, false);
    checkDependencies(randomizer(), 1, {}, true);
    checkDependencies(randomizer(), 2, {}, false);

    struct Case { uint8_t mode; bool cc; bool steps; };
    // Parameter and Positive are available in every mode. CC is available only in the controller
    // mode and Steps per Octave only in the octaves mode.
    const Case cases[] = {
        {RANDOMIZER_VELOCITY, false, false},
        {RANDOMIZER_PITCH_BEND, false, false},
        {RANDOMIZER_STEPS, false, false},
        {RANDOMIZER_OCTAVES, false, true},
        {RANDOMIZER_CONTROLLER, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.mode));
        KindView view(randomizer(c.mode));
        EXPECT_TRUE(view.param(1).isAvailable(view.record()));
        EXPECT_TRUE(view.param(2).isAvailable(view.record()));
        EXPECT_EQ(view.param(4).isAvailable(view.record()), c.cc);
        EXPECT_EQ(view.param(5).isAvailable(view.record()), c.steps);
    }
}

TEST(RandomizerKind, ValuesAndTexts)
{
    // A mode past the table shows an empty label. CC and steps outside their own mode show "N/A"
    // rather than the stored byte.
    const ShownCase cases[] = {
        {"mode", randomizer(), 1, "Velocity"},
        {"pitch in cents", randomizer(RANDOMIZER_PITCH_BEND), 1, "Pitch (cents)"},
        {"mode past the table", randomizer(9), 1, ""},
        {"positive", randomizer(0, 5), 2, "+5"},
        {"no positive", randomizer(), 2, "+0"},
        {"negative", randomizer(0, 0, 5), 3, "-5"},
        {"no negative", randomizer(), 3, "-0"},
        {"CC outside its mode", randomizer(RANDOMIZER_VELOCITY, 0, 0, 74), 4, "N/A"},
        {"CC in its mode", randomizer(RANDOMIZER_CONTROLLER, 0, 0, 74), 4, "74"},
        {"steps outside their mode", randomizer(RANDOMIZER_STEPS), 5, "N/A"},
        {"steps in octave mode", randomizer(RANDOMIZER_OCTAVES), 5, "12"},
    };
    checkShownCases(cases);
    // Negative ranges from -127 to 0 and CC from 0 to 127. Steps per Octave reads 12 within 1 to
    // 16 even in velocity mode, where its text is N/A.
    EXPECT_EQ(IntegerValue::fromVariant(KindView(randomizer(0, 0, 5)).value(3)), IntegerValue(-5, -127, 0));
    EXPECT_EQ(IntegerValue::fromVariant(KindView(randomizer(0, 0, 0, 74)).value(4)), IntegerValue(74, 0, 127));
    EXPECT_EQ(IntegerValue::fromVariant(KindView(randomizer()).value(5)), IntegerValue(12, 1, 16));
    EXPECT_EQ(ComboValue::fromVariant(KindView(randomizer(4)).value(1)).selectedToken(), QStringLiteral("CCValue"));
}

TEST(RandomizerKind, EditsReadBackThroughTheEngine)
{
    // An edit equal to the stored value writes nothing, and so does a CC edit outside the
    // controller mode. Steps per Octave is the exception: it is written even when unchanged and
    // even outside its mode. Choosing a mode also changes what the dependent parameter shows, such
    // as CC 0 or 12 steps.
    const EditCase cases[] = {
        {"mode CC value", randomizer(), 1, choice(4), ParamEdit{{1, 4}}, "CC Value", 4, "0"},
        {"mode octaves", randomizer(), 1, choice(3), ParamEdit{{1, 3}}, "Pitch (octaves)", 5, "12"},
        {"mode: the stored one", randomizer(), 1, choice(0), ParamEdit::none(), "Velocity"},
        {"positive", randomizer(), 2, integer(5), ParamEdit{{2, 5}}, "+5"},
        {"positive: the stored one", randomizer(0, 5), 2, integer(5), ParamEdit::none(), "+5"},
        {"negative", randomizer(), 3, integer(-5), ParamEdit{{3, 5}}, "-5"},
        {"largest negative", randomizer(), 3, integer(-127), ParamEdit{{3, 127}}, "-127"},
        {"negative: the stored magnitude", randomizer(0, 0, 5), 3, integer(-5), ParamEdit::none(), "-5"},
        {"CC outside its mode", randomizer(), 4, integer(74), ParamEdit::none(), "N/A"},
        {"CC", randomizer(RANDOMIZER_CONTROLLER), 4, integer(74), ParamEdit{{4, 74}}, "74"},
        {"CC: the stored one", randomizer(RANDOMIZER_CONTROLLER, 0, 0, 74), 4, integer(74), ParamEdit::none(), "74"},
        {"steps per octave", randomizer(RANDOMIZER_OCTAVES), 5, integer(7), ParamEdit{{5, 7}}, "7"},
        {"steps per octave are always written", randomizer(RANDOMIZER_OCTAVES), 5, integer(12), ParamEdit{{5, 12}}, "12"},
        {"steps per octave outside their mode", randomizer(), 5, integer(7), ParamEdit{{5, 7}}, "N/A"},
        {"unknown index", randomizer(), 6, integer(1), ParamEdit::none(), nullptr},
    };
    checkEditCases(cases);
}

// ---- Clock divider and shifts --------------------------------------------------------------

pipe_t divider(uint16_t divideBy)
{
    // The divider and the tempo delay take their value through their init calls. The millisecond
    // shift is built with its defaults and then has its unit count written into word 4.
    pipe_t p;
    tempo_divider_init(&p, divideBy);
    return p;
}

pipe_t tempoDelay(int16_t delayBy)
{
    pipe_t p;
    tempo_delay_init(&p, delayBy);
    return p;
}

pipe_t shiftMs(uint16_t units)
{
    pipe_t p;
    sync_shift_ms_init(&p);
    pipe_set_word4(&p, units);
    return p;
}

TEST(ClockShiftKinds, ParameterLists)
{
    const ParamNames divide[] = {{1, "Divide by", "divideBy"}};
    const ParamNames delay[] = {{1, "Delay by", "delayBy"}};
    checkParamList(divider(4), divide);
    checkParamList(tempoDelay(0), delay);
    checkParamList(shiftMs(0), delay);
    // All three kinds share a single parameter with no flags, mappable and with no dependencies.
    // The millisecond shift uses the same "Delay by" name as the tempo delay. Index 2 gives an
    // invalid value.
    for (const pipe_t &record : {divider(4), tempoDelay(0), shiftMs(0)}) {
        KindView view(record);
        EXPECT_EQ(view.param(1).flags(), 0u);
        EXPECT_TRUE(view.param(1).isMappable());
        checkDependencies(record, 1, {}, false);
        EXPECT_FALSE(view.param(2).value(record).isValid());
    }
}

TEST(ClockShiftKinds, ValuesAndTexts)
{
    // Word 0 is overwritten with 0 to show that a stored zero divider is read as 1, the bottom of
    // its 1 to 65535 range.
    pipe_t zeroDivider = divider(4);
    pipe_set_word0(&zeroDivider, 0);
    // Delays below -24 clamp to -24. A shift is shown at 0.32 ms per unit, so 156 gives 49.92 ms.
    // Only the low 13 bits count: 8191 is 0x1FFF, giving 2621.12 ms, and 0xE000 | 156 still reads
    // 156.
    const ShownCase cases[] = {
        {"divide by", divider(4), 1, "4"},
        {"a stored 0 reads as 1", zeroDivider, 1, "1"},
        {"largest divider", divider(65535), 1, "65535"},
        {"delay by", tempoDelay(2), 1, "2"},
        {"earliest delay", tempoDelay(-24), 1, "-24"},
        {"earlier delays read as -24", tempoDelay(-30), 1, "-24"},
        {"new millisecond shift", shiftMs(0), 1, "0.00 ms"},
        {"millisecond shift", shiftMs(156), 1, "49.92 ms"},
        {"shift beyond the editor's range", shiftMs(8191), 1, "2621.12 ms"},
        {"the high bits of the word are not the delay", shiftMs(0xE000 | 156), 1, "49.92 ms"},
    };
    checkShownCases(cases);
    EXPECT_EQ(IntegerValue::fromVariant(KindView(zeroDivider).value(1)), IntegerValue(1, 1, 65535));
    EXPECT_EQ(IntegerValue::fromVariant(KindView(tempoDelay(-30)).value(1)), IntegerValue(-24, -24, 32767));
    EXPECT_EQ(RealValue::fromVariant(KindView(shiftMs(156)).value(1)), RealValue(double(156 / 3.125f), 0, 1000, 0.32, 2));
    EXPECT_EQ(RealValue::fromVariant(KindView(shiftMs(8191)).value(1)).value, 1000.0);
}

TEST(ClockShiftKinds, EditsReadBackThroughTheEngine)
{
    // Milliseconds divide by 0.32 ms per unit: 50 gives 156 (156.25 with its fraction dropped),
    // 0.32 gives 1 and 1000 gives 3125. An edit of -24 over a stored -30 is written, because the
    // stored byte differs even though both show -24.
    const EditCase cases[] = {
        {"divide by", divider(4), 1, integer(8), ParamEdit{{1, 8}}, "8"},
        {"largest divider", divider(4), 1, integer(65535), ParamEdit{{1, 65535}}, "65535"},
        {"divide by: the stored one", divider(4), 1, integer(4), ParamEdit::none(), "4"},
        {"delay by", tempoDelay(0), 1, integer(2), ParamEdit{{1, 2}}, "2"},
        {"earliest delay", tempoDelay(0), 1, integer(-24), ParamEdit{{1, -24}}, "-24"},
        {"latest delay", tempoDelay(0), 1, integer(32767), ParamEdit{{1, 32767}}, "32767"},
        {"delay by: the stored one", tempoDelay(2), 1, integer(2), ParamEdit::none(), "2"},
        {"-24 over a lower stored value", tempoDelay(-30), 1, integer(-24), ParamEdit{{1, -24}}, "-24"},
        {"50 ms", shiftMs(0), 1, real(50), ParamEdit{{1, 156}}, "49.92 ms"},
        {"one unit", shiftMs(0), 1, real(0.32), ParamEdit{{1, 1}}, "0.32 ms"},
        {"the longest shift", shiftMs(0), 1, real(1000), ParamEdit{{1, 3125}}, "1000.00 ms"},
        {"the shown value of the stored shift", shiftMs(156), 1, real(49.92), ParamEdit::none(), "49.92 ms"},
        {"no shift", shiftMs(156), 1, real(0), ParamEdit{{1, 0}}, "0.00 ms"},
    };
    checkEditCases(cases);
}

// ---- Delay ---------------------------------------------------------------------------------

pipe_t delay()
{
    pipe_t p;
    delay_init(&p);
    return p;
}

// Unsynchronised, 781 and 312 units (250 ms and 100 ms), as the engine leaves it after sync off.
pipe_t freeDelay()
{
    pipe_t p = delay();
    // Clearing this bit turns Sync off. Word 0 holds the delay time and word 4 the note length, at
    // 0.32 ms per unit. So 781 and 312 are shown rounded to whole milliseconds as 250 and 100 ms.
    pipe_set_bit8_1(&p, 0);
    pipe_set_word0(&p, 781);
    pipe_set_word4(&p, 312);
    return p;
}

// Offset 9 holds the pitch shift as a signed byte, clamped to -64 to 63 on reading. Offset 6 holds
// the feedback byte, where 255 is 200%, and offset 7 the dry/wet byte, where 255 is 100%.
pipe_t delayWith(int offset, uint8_t value)
{
    pipe_t p = delay();
    p.bytes[offset] = value;
    return p;
}

TEST(DelayKind, ParameterListAndDependencies)
{
    const ParamNames expected[] = {
        {1, "Delay Time", "delayTime"}, {2, "Note Length", "noteLength"},    {3, "Repetitions", "repetitions"},
        {4, "Feedback", "feedback"},    {5, "Dry/Wet", "dryWet"},            {6, "Infinite", "infinite"},
        {7, "Sync", "sync"},            {8, "Fixed Length", "fixedLength"}, {9, "Overdub", "overdub"},
        {10, "Pitch Shift", "pitchShift"},
    };
    checkParamList(delay(), expected);
    // Delay Time (1) and Note Length (2) are both checked to depend on Sync (7), which switches
    // them between divisions and milliseconds.
    checkDependencies(delay(), 1, {7}, false);
    checkDependencies(delay(), 2, {7}, false);
    checkDependencies(delay(), 7, {}, true);
    checkDependencies(delay(), 3, {}, false);
    KindView view(delay());
    // Index 11 lies past the ten parameters, so it has no name and no value.
    EXPECT_TRUE(view.param(11).name(view.record()).isEmpty());
    EXPECT_FALSE(view.param(11).value(view.record()).isValid());
}

TEST(DelayKind, ValuesAndTexts)
{
    const ShownCase cases[] = {
        {"delay time", delay(), 1, "1/4T"},
        {"note length", delay(), 2, "1/8"},
        {"repetitions", delay(), 3, "4"},
        {"feedback", delay(), 4, "90%"},
        {"dry/wet", delay(), 5, "50%"},
        {"infinite", delay(), 6, "No"},
        {"sync", delay(), 7, "Yes"},
        {"fixed length", delay(), 8, "No"},
        {"overdub", delay(), 9, "Yes"},
        {"pitch shift", delay(), 10, "+0"},
        {"pitch shift down", delayWith(9, uint8_t(-12)), 10, "-12"},
        {"pitch shift limited to +63", delayWith(9, 100), 10, "+63"},
        {"pitch shift limited to -64", delayWith(9, uint8_t(-100)), 10, "-64"},
        {"free delay time", freeDelay(), 1, "250 ms"},
        {"free note length", freeDelay(), 2, "100 ms"},
        {"full feedback", delayWith(6, 255), 4, "200%"},
        {"full wet", delayWith(7, 255), 5, "100%"},
    };
    checkShownCases(cases);
    EXPECT_EQ(IntegerValue::fromVariant(KindView(delay()).value(4)), IntegerValue(90, 0, 200));
    EXPECT_EQ(IntegerValue::fromVariant(KindView(delay()).value(5)), IntegerValue(50, 0, 100));
    // The clamped pitch reads 63 within -64 to 63. Feedback spans 0 to 200% and dry/wet 0 to 100%.
    EXPECT_EQ(IntegerValue::fromVariant(KindView(delayWith(9, 100)).value(10)), IntegerValue(63, -64, 63));
    EXPECT_EQ(RealValue::fromVariant(KindView(freeDelay()).value(1)), RealValue(double(781 / 3.125f), 0, 62500, 1, 0));
    pipe_t zero = freeDelay();
    pipe_set_word4(&zero, 0);
    // A stored note length of 0 reads as 1, the minimum of its range.
    EXPECT_EQ(RealValue::fromVariant(KindView(zero).value(2)), RealValue(1, 1, 62500, 1, 0));
    EXPECT_EQ(ComboValue::fromVariant(KindView(delay()).value(1)).selectedLabel(), QStringLiteral("1/4T"));
}

TEST(DelayKind, EditsReadBackThroughTheEngine)
{
    // Synced, choice 9 writes 24 clocks (1/4) and choice 21 writes 1536 (16 bars of 96 clocks).
    // Unlike Chance, Delay writes nothing when the kind of edit does not match the sync state.
    // Free times divide by 0.32 ms: 500 gives 1562.5, written as 1562. Feedback scales 200% to 255
    // and dry/wet 50% to 128. Sync off resets both times to 250 and 100 ms, and sync on resets
    // both to 1/4.
    const EditCase cases[] = {
        {"synced delay time", delay(), 1, choice(9), ParamEdit{{1, 24}}, "1/4"},
        {"synced note length: the stored one", delay(), 2, choice(6), ParamEdit::none(), "1/8"},
        {"synced note length", delay(), 2, choice(21), ParamEdit{{2, 1536}}, "16 bars"},
        {"milliseconds while synced", delay(), 1, real(250), ParamEdit::none(), "1/4T"},
        {"free delay time", freeDelay(), 1, real(500), ParamEdit{{1, 1562}}, "500 ms"},
        {"free delay time: the stored one", freeDelay(), 1, real(250), ParamEdit::none(), "250 ms"},
        {"free note length", freeDelay(), 2, real(40), ParamEdit{{2, 125}}, "40 ms"},
        {"longest free delay time", freeDelay(), 1, real(20000), ParamEdit{{1, 62500}}, "20000 ms"},
        {"a division while free", freeDelay(), 1, choice(9), ParamEdit::none(), "250 ms"},
        {"repetitions", delay(), 3, integer(8), ParamEdit{{3, 8}}, "8"},
        {"repetitions: the stored count", delay(), 3, integer(4), ParamEdit::none(), "4"},
        {"full feedback", delay(), 4, integer(200), ParamEdit{{4, 255}}, "200%"},
        {"feedback: the stored byte", delay(), 4, integer(90), ParamEdit::none(), "90%"},
        {"no feedback", delay(), 4, integer(0), ParamEdit{{4, 0}}, "0%"},
        {"full wet", delay(), 5, integer(100), ParamEdit{{5, 255}}, "100%"},
        {"half wet", delay(), 5, integer(50), ParamEdit{{5, 128}}, "50%"},
        {"dry", delay(), 5, integer(0), ParamEdit{{5, 0}}, "0%"},
        {"infinite", delay(), 6, flag(true), ParamEdit{{6, 1}}, "Yes"},
        {"sync off resets the delay time to 250 ms", delay(), 7, flag(false), ParamEdit{{7, 0}}, "No", 1, "250 ms"},
        {"sync off resets the note length to 100 ms", delay(), 7, flag(false), ParamEdit{{7, 0}}, "No", 2, "100 ms"},
        {"sync on resets the delay time to a quarter", freeDelay(), 7, flag(true), ParamEdit{{7, 1}}, "Yes", 1, "1/4"},
        {"sync on resets the note length to a quarter", freeDelay(), 7, flag(true), ParamEdit{{7, 1}}, "Yes", 2, "1/4"},
        {"sync: the stored state", delay(), 7, flag(true), ParamEdit::none(), "Yes"},
        {"fixed length", delay(), 8, flag(true), ParamEdit{{8, 1}}, "Yes"},
        {"overdub off", delay(), 9, flag(false), ParamEdit{{9, 0}}, "No"},
        {"pitch down", delay(), 10, integer(-12), ParamEdit{{10, -12}}, "-12"},
        {"pitch up", delay(), 10, integer(63), ParamEdit{{10, 63}}, "+63"},
        {"lowest pitch", delay(), 10, integer(-64), ParamEdit{{10, -64}}, "-64"},
        {"pitch: the stored shift", delay(), 10, integer(0), ParamEdit::none(), "+0"},
        {"unknown index", delay(), 11, integer(1), ParamEdit::none(), nullptr},
    };
    checkEditCases(cases);
}

} // namespace

} // namespace file_kinds_timing_test
