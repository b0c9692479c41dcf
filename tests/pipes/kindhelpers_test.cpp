// The clock-division lists and the texts and conversions the kind classes share.

#include "printers.h"

#include "pipes/clockdivisions.h"
#include "pipes/kindvalues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// clockIndexAtOrAbove answers the index of the first entry not below the count, or -1 past the
// last: 10 lies between entries 5 and 6 and answers 6, while 1537 is past 1536, entry 21 of 22,
// and answers -1.
TEST(ClockDivisions, TheFirstCountNotBelow)
{
    struct Case { const char *name; uint32_t clocks; int32_t index; };
    const Case cases[] = {
        {"zero", 0, 0},          {"the first entry", 2, 0}, {"between entries", 10, 6},
        {"an entry", 96, 15},    {"the last entry", 1536, 21}, {"above the list", 1537, -1},
        {"far above", 70000, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clockIndexAtOrAbove(kClockDivisions, c.clocks), c.index);
    }
    // For kClockPeriods, entry 0 is already not below 1 and 6144 answers index 18, the last of its
    // 19 entries; an empty list has no entry and answers -1.
    EXPECT_EQ(clockIndexAtOrAbove(kClockPeriods, 1), 0);
    EXPECT_EQ(clockIndexAtOrAbove(kClockPeriods, 6144), 18);
    EXPECT_EQ(clockIndexAtOrAbove({}, 1), -1);
}

// The division that stands in for a count that is none of the list's: the nearest, the higher of two
// as near.
TEST(ClockDivisions, TheNearestCount)
{
    // choiceNearest is the ComboValue's nearest: -1 when the count is itself an entry, as 96 is,
    // otherwise the same as clockIndexNearest. At 10 the nearer neighbour is entry 5; at 7 two
    // entries are as near and the higher, entry 4, wins; counts above the list fall to entry 21.
    struct Case { const char *name; uint32_t clocks; int32_t nearest; int32_t choiceNearest; };
    const Case cases[] = {
        {"an entry", 96, 15, -1},       {"zero", 0, 0, 0},
        {"nearer the lower", 10, 5, 5}, {"halfway: the higher", 7, 4, 4},
        {"above the list", 7000, 21, 21}, {"far above", 70000, 21, 21},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clockIndexNearest(kClockDivisions, c.clocks), c.nearest);
        const ComboValue choice = clockChoice(kClockDivisions, c.clocks);
        EXPECT_EQ(choice.nearest, c.choiceNearest);
        // selected follows clockIndexAtOrAbove, not the nearest, so 10 selects entry 6 while
        // nearest points to 5, and counts past the list select nothing.
        EXPECT_EQ(choice.selected, clockIndexAtOrAbove(kClockDivisions, c.clocks)); // what the panel selects
    }
    EXPECT_EQ(clockIndexNearest({}, 1), -1);
}

TEST(ClockDivisions, ChoicesOverTheLists)
{
    // 144 clocks is an entry, labelled "1.5 bars", so a choice is selected and validate(true)
    // answers an empty text.
    const ComboValue divisions = clockChoice(kClockDivisions, 144);
    EXPECT_EQ(divisions.labels.size(), 22);
    EXPECT_EQ(divisions.tokens, divisions.labels);
    EXPECT_EQ(divisions.labels.at(5), QStringLiteral("1/16•"));
    EXPECT_EQ(divisions.selectedLabel(), QStringLiteral("1.5 bars"));
    EXPECT_TRUE(divisions.validate(true).isEmpty());

    // 7000 is past the last period, so selected is -1 and validate(true) answers a text for it.
    const ComboValue periods = clockChoice(kClockPeriods, 7000);
    EXPECT_EQ(periods.labels.size(), 19);
    EXPECT_EQ(periods.selected, -1);
    EXPECT_FALSE(periods.validate(true).isEmpty()) << "nothing selected";

    struct Case { int32_t selected; bool found; uint16_t clocks; };
    // clockAtChoice answers false for a selection outside 0..21, whether one past the end or
    // negative; clocks is only checked when a division was found.
    const Case cases[] = {{0, true, 2}, {21, true, 1536}, {22, false, 0}, {-1, false, 0}, {-7, false, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.selected);
        ComboValue choice;
        choice.selected = c.selected;
        uint16_t clocks = 0;
        EXPECT_EQ(clockAtChoice(kClockDivisions, choice, &clocks), c.found);
        if (c.found) {
            EXPECT_EQ(clocks, c.clocks);
        }
    }
}

TEST(KindValues, Texts)
{
    // A plus sign is written for zero as well as for positive numbers.
    EXPECT_EQ(signedNumberText(7), QStringLiteral("+7"));
    EXPECT_EQ(signedNumberText(0), QStringLiteral("+0"));
    EXPECT_EQ(signedNumberText(-12), QStringLiteral("-12"));
    EXPECT_EQ(percentText(50), QStringLiteral("50%"));
    EXPECT_EQ(notApplicableText(), QStringLiteral("N/A"));

    // Rows are looked up by their first field; index 2 has no row, so the lookup answers null, the
    // name falls back to the text passed last and the key is empty.
    const KindParamText table[] = {{1, "Rate", "rate"}, {3, "Phase", "phase"}};
    EXPECT_EQ(kindParamName("Test", findKindParamText(table, 3)), QStringLiteral("Phase"));
    EXPECT_EQ(kindParamKey(findKindParamText(table, 1)), QStringLiteral("rate"));
    EXPECT_EQ(findKindParamText(table, 2), nullptr);
    EXPECT_EQ(kindParamName("Test", nullptr, QStringLiteral("Unknown")), QStringLiteral("Unknown"));
    EXPECT_TRUE(kindParamKey(nullptr).isEmpty());
}

TEST(KindValues, RealValuesBecomeWriteValuesWithoutOverflow)
{
    // Truncation goes toward zero and rounding takes halves away from zero (781.5 to 782, -2.5 to
    // -3); both clamp values past the int32 range and infinities to its limits and answer 0 for
    // NaN, so no double reaches a conversion to int32 that cannot hold it, which C++ leaves
    // undefined.
    struct Case { const char *name; double value; int32_t truncated; int32_t rounded; };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"whole", 4496, 4496, 4496},
        {"fraction", 3.2, 3, 3},
        {"half", 781.5, 781, 782},
        {"negative half", -2.5, -2, -3},
        {"past the int32 range", 1e12, INT32_MAX, INT32_MAX},
        {"below the int32 range", -1e12, INT32_MIN, INT32_MIN},
        {"infinity", inf, INT32_MAX, INT32_MAX},
        {"not a number", std::nan(""), 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(paramValueTruncated(c.value), c.truncated);
        EXPECT_EQ(paramValueRounded(c.value), c.rounded);
    }
}

} // namespace

#include "pipes/arpeggiatorpipe.h"
#include "pipes/bpmpipe.h"
#include "pipes/chancepipe.h"
#include "pipes/delaypipe.h"
#include "pipes/editorpipefactory.h"
#include "pipes/iopipes.h"
#include "pipes/lfomodifierpipe.h"
#include "pipes/notelengthpipe.h"
#include "pipes/randomizerpipe.h"
#include "pipes/sustainpipe.h"
#include "pipes/syncshiftmspipe.h"
#include "pipes/tempodelaypipe.h"
#include "pipes/tempodividerpipe.h"
#include "pipes/transposepipe.h"
#include "pipes/velocityamppipe.h"

#include <functional>

namespace {

TEST(EditorKindGroups, EachTypeIdMakesItsClass)
{
    // Each case pairs a type id with a test of the exact dynamic class; typeid of the dereferenced
    // pipe is its most derived type, so a subclass of the expected class would fail.
    struct Case { uint8_t type; std::function<bool(const IModelPipe *)> is; };
    // The null pointer only carries the class as a type and is never dereferenced.
    const auto of = [](auto *tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        return [](const IModelPipe *pipe) { return typeid(*pipe) == typeid(T); };
    };
    const Case cases[] = {
        {PIPE_TYPE_INPUT, of((InputPipe *)nullptr)},
        {PIPE_TYPE_OUTPUT, of((OutputPipe *)nullptr)},
        {PIPE_TYPE_TRANSPOSE, of((TransposePipe *)nullptr)},
        {PIPE_TYPE_VELOCITY_AMP, of((VelocityAmpPipe *)nullptr)},
        {PIPE_TYPE_SUSTAIN, of((SustainPipe *)nullptr)},
        {PIPE_TYPE_CLOCK, of((BPMPipe *)nullptr)},
        {PIPE_TYPE_LFO_SOURCE, of((LFOSourcePipe *)nullptr)},
        {PIPE_TYPE_LFO_MODIFIER, of((LFOModifierPipe *)nullptr)},
        {PIPE_TYPE_NOTE_LENGTH, of((NoteLengthPipe *)nullptr)},
        {PIPE_TYPE_NOTE_REPEATER, of((NoteRepeaterPipe *)nullptr)},
        {PIPE_TYPE_ARPEGGIATOR, of((ArpeggiatorPipe *)nullptr)},
        {PIPE_TYPE_TEMPO_DIVIDER, of((TempoDividerPipe *)nullptr)},
        {PIPE_TYPE_SYNC_DELAY, of((TempoDelayPipe *)nullptr)},
        {PIPE_TYPE_CHANCE, of((ChancePipe *)nullptr)},
        {PIPE_TYPE_RANDOMIZER, of((RandomizerPipe *)nullptr)},
        {PIPE_TYPE_DELAY, of((DelayPipe *)nullptr)},
        {PIPE_TYPE_SYNC_DELAY_MS, of((SyncShiftMsPipe *)nullptr)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.type));
        pipe_t record;
        // pipe_init gives the default record of the type, and createEditorPipe has only that
        // record to choose the class from.
        pipe_init(&record, c.type);
        const auto pipe = createEditorPipe(record);
        EXPECT_TRUE(c.is(pipe.get()));
    }
}

} // namespace
