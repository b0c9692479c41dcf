/*
 * Tests the editor pipes for the note, channel and CC remap records, the harmonizer and the
 * dispatcher. For each it checks the parameter names, keys and value objects, the text each value
 * shows, and which edits setValue produces. Edits are written back with applyThroughEngine, and
 * the result is read again through shownText. Each kind also gets a stray BaseParam whose index is
 * past the end of the pipe's list, to check what a parameter shows and writes when its kind has
 * nothing at that index.
 */
#include "editorkindcheck.h"
#include "printers.h"

#include "pipecore/records_dispatcher.h"
#include "pipecore/records_harmonizer.h"
#include "pipecore/records_remap.h"
#include "pipes/dispatcherpipe.h"
#include "pipes/harmonizerpipe.h"
#include "pipes/optionlists.h"
#include "pipes/remappipe.h"

#include <gtest/gtest.h>

#include <limits>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_noteroutingpipes_test {

namespace {

using kindcheck::applyThroughEngine;
using kindcheck::NamingStyle;
using kindcheck::paramOf;
using kindcheck::shownText;

// Any type other than note or channel remap builds a CC remap.
pipe_t remap(uint8_t type, uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh)
{
    pipe_t p;
    if (type == PIPE_TYPE_NOTE_REMAP)
        note_remap_init(&p, inLow, inHigh, outLow, outHigh);
    else if (type == PIPE_TYPE_CHANNEL_REMAP)
        channel_remap_init(&p, inLow, inHigh, outLow, outHigh);
    else
        cc_remap_init(&p, inLow, inHigh, outLow, outHigh);
    return p;
}

// An empty list leaves the init's defaults, which the next test reads as intervals of +0, root
// note Yes, inversion 0 and 12 steps.
pipe_t harmonizer(std::vector<int8_t> intervals = {})
{
    pipe_t p;
    harmonizer_init(&p, intervals.data(), intervals.size());
    return p;
}

pipe_t dispatcher()
{
    pipe_t p;
    dispatcher_init(&p);
    return p;
}

// These build the same value objects the parameters return, so EXPECT_EQ can compare them directly
// with param->value.
QVariant integer(int32_t value, int32_t minimum, int32_t maximum)
{
    return QVariant::fromValue(IntegerValue(value, minimum, maximum));
}

QVariant note(int32_t value)
{
    return QVariant::fromValue(NoteValue(value, 0, 127, NoteValue::NoteWithOctave, -1, 0));
}

QVariant yesNo(bool value)
{
    return QVariant::fromValue(BoolValue(value, "Yes", "No"));
}

TEST(RemapPipe, ModesFollowTheType)
{
    struct Case { uint8_t type; int32_t mode; };
    const Case cases[] = {
        {PIPE_TYPE_NOTE_REMAP, RemapPipe::Notes},
        {PIPE_TYPE_CHANNEL_REMAP, RemapPipe::Channels},
        {PIPE_TYPE_CC_REMAP, RemapPipe::Controllers},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.type));
        const pipe_t record = remap(c.type, 0, 1, 2, 3);
        const auto pipe = createEditorPipe(record);
        const auto *kind = dynamic_cast<RemapPipe *>(pipe.get());
        ASSERT_NE(kind, nullptr);
        EXPECT_EQ(kind->mode(), c.mode);
        // The list holds five entries; the four bounds are 1 to 4, each with an ordinal equal to
        // its index and no flags.
        ASSERT_EQ(pipe->params().size(), 5u);
        const char *names[] = {"In Low", "In High", "Out Low", "Out High"};
        const char *keys[] = {"inLow", "inHigh", "outLow", "outHigh"};
        for (int32_t i = 1; i <= 4; ++i) {
            const IParam *param = pipe->params()[size_t(i)];
            EXPECT_EQ(param->paramIndex(), i);
            EXPECT_EQ(param->ordinal(), i);
            EXPECT_EQ(param->flags(), 0u);
            EXPECT_EQ(param->name(record), QString::fromLatin1(names[i - 1]));
            EXPECT_EQ(param->key(record), QString::fromLatin1(keys[i - 1]));
        }
    }
    // Index 5 is past a remap pipe's list. It gives an empty name and key, an invalid value, and
    // no edit.
    RemapPipe kind(RemapPipe::Notes);
    const BaseParam stray(5, 0, 5, &kind);
    const pipe_t record = remap(PIPE_TYPE_NOTE_REMAP, 0, 127, 0, 127);
    EXPECT_TRUE(stray.name(record).isEmpty());
    EXPECT_TRUE(stray.key(record).isEmpty());
    EXPECT_FALSE(stray.value(record).isValid());
    EXPECT_TRUE(stray.setValue(record, note(3)).isNoChange());
}

TEST(RemapPipe, BoundsShowAsNotesChannelsOrNumbers)
{
    // The style is held for the whole test; with it, note 36 shows as C2 and 60 as C4.
    const NamingStyle style(2);
    struct Case { const char *name; pipe_t record; QVariant values[4]; const char *texts[4]; };
    const Case cases[] = {
        {"channels 0, 15, 3, 3", remap(PIPE_TYPE_CHANNEL_REMAP, 0, 15, 3, 3),
         {integer(1, 1, 16), integer(16, 1, 16), integer(4, 1, 16), integer(4, 1, 16)}, {"1", "16", "4", "4"}},
        {"notes", remap(PIPE_TYPE_NOTE_REMAP, 36, 47, 48, 59), {note(36), note(47), note(48), note(59)},
         {"C2", "B2", "C3", "B3"}},
        {"controllers", remap(PIPE_TYPE_CC_REMAP, 1, 1, 11, 127),
         {integer(1, 0, 127), integer(1, 0, 127), integer(11, 0, 127), integer(127, 0, 127)}, {"1", "1", "11", "127"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto pipe = createEditorPipe(c.record);
        for (int32_t i = 1; i <= 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(paramOf(*pipe, i)->value(c.record), c.values[i - 1]);
            EXPECT_EQ(shownText(c.record, i), QString::fromLatin1(c.texts[i - 1]));
        }
    }
    // CC Remap reads its bytes unmasked; a byte past 127 shows as 127.
    pipe_t raw = remap(PIPE_TYPE_CC_REMAP, 0, 127, 0, 127);
    raw.bytes[0] = 200;
    EXPECT_EQ(shownText(raw, 1), QStringLiteral("127"));
}

TEST(RemapPipe, EditsWriteChangedBoundsAndReadBack)
{
    const NamingStyle style(2);
    struct Case {
        const char *name;
        pipe_t record;
        int32_t paramIndex;
        QVariant input;
        ParamEdit edit;
        const char *text;
    };
    // Remap bounds are written only when they change. Input channel 4 matches the stored 3 and
    // gives no edit, while channel 5 writes 4 and channel 1 writes 0.
    const Case cases[] = {
        {"channel out low unchanged", remap(PIPE_TYPE_CHANNEL_REMAP, 0, 15, 3, 3), 3, integer(4, 1, 16), {}, "4"},
        {"channel out low 5", remap(PIPE_TYPE_CHANNEL_REMAP, 0, 15, 3, 3), 3, integer(5, 1, 16), {{3, 4}}, "5"},
        {"channel in high 1", remap(PIPE_TYPE_CHANNEL_REMAP, 0, 15, 3, 3), 2, integer(1, 1, 16), {{2, 0}}, "1"},
        {"note in low", remap(PIPE_TYPE_NOTE_REMAP, 0, 127, 0, 127), 1, note(60), {{1, 60}}, "C4"},
        {"note out high unchanged", remap(PIPE_TYPE_NOTE_REMAP, 0, 127, 0, 127), 4, note(127), {}, "G9"},
        {"controller out low", remap(PIPE_TYPE_CC_REMAP, 0, 127, 0, 127), 3, integer(74, 0, 127), {{3, 74}}, "74"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto pipe = createEditorPipe(c.record);
        const ParamEdit edit = paramOf(*pipe, c.paramIndex)->setValue(c.record, c.input);
        EXPECT_EQ(edit, c.edit);
        EXPECT_EQ(shownText(applyThroughEngine(c.record, edit).record, c.paramIndex), QString::fromLatin1(c.text));
    }
}

TEST(HarmonizerPipe, NamesKeysAndLimits)
{
    const pipe_t record = harmonizer();
    const auto pipe = createEditorPipe(record);
    ASSERT_NE(dynamic_cast<HarmonizerPipe *>(pipe.get()), nullptr);
    // Index 0 plus eight intervals, root note, inversion and steps per octave make twelve entries.
    ASSERT_EQ(pipe->params().size(), 12u);
    struct Case { int32_t paramIndex; const char *name; const char *key; QVariant value; const char *text; };
    const Case cases[] = {
        {1, "1st interval", "1stInterval", integer(0, -127, 127), "+0"},
        {2, "2nd interval", "2ndInterval", integer(0, -127, 127), "+0"},
        {3, "3rd interval", "3rdInterval", integer(0, -127, 127), "+0"},
        {8, "8th interval", "8thInterval", integer(0, -127, 127), "+0"},
        {9, "Play Root Note?", "playRootNote", yesNo(true), "Yes"},
        {10, "Inversion", "inversion", integer(0, -16, 16), "0"},
        {11, "Steps per Octave", "stepsPerOctave", integer(12, 1, 16), "12"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.paramIndex);
        const IParam *param = paramOf(*pipe, c.paramIndex);
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(param->ordinal(), c.paramIndex);
        EXPECT_EQ(param->flags(), 0u);
        EXPECT_EQ(param->name(record), QString::fromLatin1(c.name));
        EXPECT_EQ(param->key(record), QString::fromLatin1(c.key));
        EXPECT_EQ(param->value(record), c.value);
        EXPECT_EQ(shownText(record, c.paramIndex), QString::fromLatin1(c.text));
    }
    HarmonizerPipe kind;
    // Unlike the remap pipe's stray, an index past the harmonizer's list is named "Unknown".
    const BaseParam stray(12, 0, 12, &kind);
    EXPECT_EQ(stray.name(record), QStringLiteral("Unknown"));
    EXPECT_TRUE(stray.key(record).isEmpty());
    EXPECT_FALSE(stray.value(record).isValid());
    EXPECT_TRUE(stray.setValue(record, integer(1, 0, 1)).isNoChange());
}

TEST(HarmonizerPipe, StoredValuesShowWithinTheirLimits)
{
    // A stored -128 falls outside the interval range and shows as -127.
    pipe_t record = harmonizer({7, -12, 0, -128, 127});
    // Inversion is shown clamped to plus or minus 16, so 40 shows 16 and -40 shows -16.
    harmonizer_set_inversion(&record, 40); // possible through the record
    harmonizer_set_steps_per_octave(&record, 16);
    harmonizer_set_play_root_note(&record, 0);
    struct Case { int32_t paramIndex; const char *text; };
    const Case cases[] = {
        {1, "+7"}, {2, "-12"}, {3, "+0"}, {4, "-127"}, {5, "+127"}, {9, "No"}, {10, "16"}, {11, "16"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.paramIndex);
        EXPECT_EQ(shownText(record, c.paramIndex), QString::fromLatin1(c.text));
    }
    harmonizer_set_inversion(&record, -40);
    EXPECT_EQ(shownText(record, 10), QStringLiteral("-16"));
}

TEST(HarmonizerPipe, IntervalsWriteChangesOnlyAndTheOthersAlways)
{
    const pipe_t record = harmonizer({4, 7});
    struct Case { const char *name; int32_t paramIndex; QVariant input; ParamEdit edit; const char *text; };
    // Intervals are written only when they change, whereas the root note and the steps per octave
    // are written even when they equal the stored value.
    const Case cases[] = {
        {"interval changed", 1, integer(5, -127, 127), {{1, 5}}, "+5"},
        {"interval unchanged", 2, integer(7, -127, 127), {}, "+7"},
        {"interval negative", 3, integer(-12, -127, 127), {{3, -12}}, "-12"},
        {"root note unchanged still writes", 9, yesNo(true), {{9, 1}}, "Yes"},
        {"root note off", 9, yesNo(false), {{9, 0}}, "No"},
        {"inversion", 10, integer(-2, -16, 16), {{10, -2}}, "-2"},
        {"steps unchanged still write", 11, integer(12, 1, 16), {{11, 12}}, "12"},
        {"steps", 11, integer(7, 1, 16), {{11, 7}}, "7"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto pipe = createEditorPipe(record);
        const ParamEdit edit = paramOf(*pipe, c.paramIndex)->setValue(record, c.input);
        EXPECT_EQ(edit, c.edit);
        EXPECT_EQ(shownText(applyThroughEngine(record, edit).record, c.paramIndex), QString::fromLatin1(c.text));
    }
}

TEST(DispatcherPipe, ANewDispatcherUsesEveryChannel)
{
    const pipe_t record = dispatcher();
    const auto pipe = createEditorPipe(record);
    ASSERT_NE(dynamic_cast<DispatcherPipe *>(pipe.get()), nullptr);
    ASSERT_EQ(pipe->params().size(), 20u);
    for (int32_t i = 1; i <= 16; ++i) {
        SCOPED_TRACE(i);
        const IParam *param = paramOf(*pipe, i);
        EXPECT_EQ(param->name(record), QStringLiteral("Use Ch %1").arg(i));
        EXPECT_EQ(param->key(record), QStringLiteral("useCh%1").arg(i));
        EXPECT_EQ(param->value(record), yesNo(true));
    }
    struct Case { int32_t paramIndex; const char *name; const char *key; QVariant value; const char *text; };
    const Case cases[] = {
        {17, "Algorithm", "algorithm", QVariant::fromValue(makeComboValue(dispatcherAlgorithmOptions, 0)),
         "Round Robin"},
        {18, "Surplus Ch", "surplusCh", integer(0, 0, 16), "Reuse oldest"},
        {19, "Chord Grace Period", "chordGracePeriod", QVariant::fromValue(RealValue(49.92f, 1, 20000, 1, 0)),
         "50 ms"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.paramIndex);
        const IParam *param = paramOf(*pipe, c.paramIndex);
        EXPECT_EQ(param->name(record), QString::fromLatin1(c.name));
        EXPECT_EQ(param->key(record), QString::fromLatin1(c.key));
        EXPECT_EQ(param->value(record), c.value);
        EXPECT_EQ(param->displayValue(record).toString(), QString::fromLatin1(c.text));
        EXPECT_TRUE(param->isMappable());
    }
    const auto algorithm = ComboValue::fromVariant(paramOf(*pipe, 17)->value(record));
    EXPECT_EQ(algorithm.tokens,
              (QStringList{"roundRobin", "random", "pingPong", "chord", "chordAsc", "chordDesc"}));
    DispatcherPipe kind;
    const BaseParam stray(20, 0, 20, &kind);
    EXPECT_EQ(stray.name(record), QStringLiteral("Unknown"));
    EXPECT_TRUE(stray.key(record).isEmpty());
    EXPECT_FALSE(stray.value(record).isValid());
    EXPECT_FALSE(stray.displayValue(record).isValid());
}

TEST(DispatcherPipe, EditsStoreEngineUnitsAndReadBack)
{
    const pipe_t fresh = dispatcher();
    pipe_t surplus3 = fresh;
    dispatcher_set_surplus_ch(&surplus3, 2);
    struct Case {
        const char *name;
        pipe_t record;
        int32_t paramIndex;
        QVariant input;
        ParamEdit edit;
        const char *text;
    };
    // Surplus channels are stored one lower than shown: 3 writes 2, 16 writes 15, and 0 ("Reuse
    // oldest") writes -1. The grace period is stored at 3.125 units per ms, so 100 ms writes 312
    // and 1000 ms writes 3125. The fresh record's stored 156 reads as 49.92 ms, and 49.95 ms also
    // converts to 156, so no edit is made.
    const Case cases[] = {
        {"surplus channel 3", fresh, 18, integer(3, 0, 16), {{18, 2}}, "3"},
        {"surplus back to reuse oldest", surplus3, 18, integer(0, 0, 16), {{18, -1}}, "Reuse oldest"},
        {"surplus unchanged", surplus3, 18, integer(3, 0, 16), {}, "3"},
        {"surplus channel 16", fresh, 18, integer(16, 0, 16), {{18, 15}}, "16"},
        {"grace 100 ms", fresh, 19, QVariant::fromValue(RealValue(100, 1, 20000, 1, 0)), {{19, 312}}, "100 ms"},
        {"grace 1000 ms", fresh, 19, QVariant::fromValue(RealValue(1000, 1, 20000, 1, 0)), {{19, 3125}}, "1000 ms"},
        {"grace 20000 ms", fresh, 19, QVariant::fromValue(RealValue(20000, 1, 20000, 1, 0)), {{19, 62500}},
         "20000 ms"},
        {"grace unchanged", fresh, 19, QVariant::fromValue(RealValue(49.95, 1, 20000, 1, 0)), {}, "50 ms"},
        {"algorithm chord ascending", fresh, 17,
         QVariant::fromValue(makeComboValue(dispatcherAlgorithmOptions, 4)), {{17, 4}}, "Chord Asc."},
        {"algorithm unchanged", fresh, 17, QVariant::fromValue(makeComboValue(dispatcherAlgorithmOptions, 0)), {},
         "Round Robin"},
        {"channel 3 off", fresh, 3, yesNo(false), {{3, 0}}, "No"},
        {"channel 3 unchanged", fresh, 3, yesNo(true), {}, "Yes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto pipe = createEditorPipe(c.record);
        const ParamEdit edit = paramOf(*pipe, c.paramIndex)->setValue(c.record, c.input);
        EXPECT_EQ(edit, c.edit);
        EXPECT_EQ(shownText(applyThroughEngine(c.record, edit).record, c.paramIndex), QString::fromLatin1(c.text));
    }
}

TEST(DispatcherPipe, GracePeriodValueStaysWithinItsLimits)
{
    pipe_t record = dispatcher();
    // A raw value of 65535 gives a value clamped to 20000, while the text is converted without
    // clamping: 65535 / 3.125 is about 20971 ms.
    pipe_set_word4(&record, 65535);
    const auto pipe = createEditorPipe(record);
    EXPECT_EQ(RealValue::fromVariant(paramOf(*pipe, 19)->value(record)).value, 20000);
    EXPECT_EQ(shownText(record, 19), QStringLiteral("20971 ms"));
    // One unit is 0.32 ms, below the minimum of 1, so the value clamps to 1 while the text rounds
    // to "0 ms".
    pipe_set_word4(&record, 1);
    EXPECT_EQ(RealValue::fromVariant(paramOf(*pipe, 19)->value(record)).value, 1);
    EXPECT_EQ(shownText(record, 19), QStringLiteral("0 ms"));
    // A value that is no number has no stored form.
    const RealValue nan(std::numeric_limits<double>::quiet_NaN(), 1, 20000, 1, 0);
    EXPECT_TRUE(paramOf(*pipe, 19)->setValue(record, QVariant::fromValue(nan)).isNoChange());
}

TEST(DispatcherPipe, BulkActionsTouchOnlyTheChannels)
{
    pipe_t record = dispatcher();
    // Only channel 1 is enabled, so Invert writes 0 for channel 1 and 1 for channels 2 to 16.
    pipe_set_word0(&record, 0x0001);
    const auto pipe = createEditorPipe(record);
    EXPECT_EQ(pipe->bulkActions(), (QStringList{"Enable All", "Disable All", "Invert"}));
    ParamEdit disableAll;
    ParamEdit invert;
    for (int32_t i = 1; i <= 16; ++i) {
        disableAll.add(i, 0);
        invert.add(i, i == 1 ? 0 : 1);
    }
    EXPECT_EQ(pipe->applyBulkAction(record, QStringLiteral("Disable All")), disableAll);
    const ParamEdit inverted = pipe->applyBulkAction(record, QStringLiteral("Invert"));
    EXPECT_EQ(inverted, invert);
    const pipe_t after = applyThroughEngine(record, inverted).record;
    // After Invert, word 0 holds 0xFFFE. The algorithm and the grace period word are left as they
    // were, because the bulk actions touch only parameters 1 to 16.
    EXPECT_EQ(pipe_get_word0(&after), 0xFFFE);
    EXPECT_EQ(dispatcher_get_algorithm(&after), dispatcher_get_algorithm(&record));
    EXPECT_EQ(pipe_get_word4(&after), pipe_get_word4(&record));
}

} // namespace

} // namespace file_noteroutingpipes_test
