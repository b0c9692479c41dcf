/*
 * Checks the editor pipes built for limiter, rescale, equalizer and CC table records: their row
 * lists and order, ordinals, names, keys, values and shown text, which id rows apply to which
 * kind, how edits are written, and what each row depends on. Records come from the C init and
 * setter calls and pipes from createEditorPipe. Every edit from setValue is compared with the
 * expected ParamEdit, then applied with applyThroughEngine and read back with shownText. A
 * NamingStyle kept in scope sets how note values read, and the latest one made wins. CC table live
 * rows read their numbers from the pipe's live params, not from the record.
 */
#include "editorkindcheck.h"
#include "printers.h"

#include "pipecore/records_cctable.h"
#include "pipecore/records_equalizer.h"
#include "pipecore/records_limiter.h"
#include "pipes/ccbankpipe.h"
#include "pipes/equalizerpipe.h"
#include "pipes/limiterpipe.h"
#include "pipes/optionlists.h"
#include "pipes/rescalepipe.h"

#include <gtest/gtest.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_controllerpipes_test {

namespace {

using kindcheck::applyThroughEngine;
using kindcheck::NamingStyle;
using kindcheck::paramOf;
using kindcheck::shownText;

// Kind goes to byte 5 and the id to 7-bit field 4. The defaults give a Note Velocity limiter with
// Any Id on and id 0.
pipe_t limiter(uint8_t kind = LIMITER_KIND_NOTE_VELOCITY, bool anyId = true, uint8_t id = 0)
{
    pipe_t p;
    limiter_init(&p);
    pipe_set_byte5(&p, kind);
    limiter_set_any_id(&p, anyId);
    pipe_set_7bit4(&p, id);
    return p;
}

pipe_t rescale()
{
    pipe_t p;
    rescale_init(&p);
    return p;
}

// Same layout as limiter, but the kind goes through equalizer_set_kind.
pipe_t equalizer(uint8_t kind = EQUALIZER_KIND_VELOCITY_BY_NOTE, bool anyId = true, uint8_t id = 0)
{
    pipe_t p;
    equalizer_init(&p);
    equalizer_set_kind(&p, kind);
    equalizer_set_any_id(&p, anyId);
    pipe_set_7bit4(&p, id);
    return p;
}

// The record behind CCBankPipe, as the table tests check by cast.
pipe_t ccTable()
{
    pipe_t p;
    cc_bank_init(&p, 1);
    return p;
}

// These helpers build values in the same form the rows return, so value() can be compared with ==
// directly.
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

// A combo over an option table with the given index selected.
QVariant choice(const OptionTable &table, int32_t selected)
{
    return QVariant::fromValue(makeComboValue(table, selected));
}

// Parameter indexes in the order params() lists the rows.
std::vector<int32_t> paramIndexes(const IModelPipe &pipe)
{
    std::vector<int32_t> list;
    for (const IParam *param : pipe.params())
        list.push_back(param->paramIndex());
    return list;
}

TEST(LimiterPipe, ANewLimiterShowsAnyIdAsNotApplicable)
{
    const pipe_t record = limiter();
    const auto pipe = createEditorPipe(record);
    ASSERT_NE(dynamic_cast<LimiterPipe *>(pipe.get()), nullptr);
    // Any Id? (5) comes before Id (4), so ordinals follow the listed order, not the index. With
    // Any Id on, the id shows N/A while value() still returns note 0.
    EXPECT_EQ(paramIndexes(*pipe), (std::vector<int32_t>{0, 1, 2, 3, 5, 4}));
    struct Case { int32_t paramIndex; int32_t ordinal; const char *name; const char *key; const char *text; };
    const Case cases[] = {
        {1, 1, "Kind", "kind", "Note Velocity"},
        {2, 2, "Minimum", "minimum", "0"},
        {3, 3, "Maximum", "maximum", "127"},
        {5, 4, "Any Id?", "anyId", "Yes"},
        {4, 5, "Id", "id", "N/A"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.paramIndex);
        const IParam *param = paramOf(*pipe, c.paramIndex);
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(param->ordinal(), c.ordinal);
        EXPECT_EQ(param->flags(), 0u);
        EXPECT_EQ(param->name(record), QString::fromLatin1(c.name));
        EXPECT_EQ(param->key(record), QString::fromLatin1(c.key));
        EXPECT_EQ(shownText(record, c.paramIndex), QString::fromLatin1(c.text));
    }
    EXPECT_EQ(paramOf(*pipe, 1)->value(record), choice(limiterKindOptions, 0));
    EXPECT_EQ(paramOf(*pipe, 4)->value(record), note(0));

    LimiterPipe kind;
    // A row index past the limiter's last row reads as Unknown, with no key or value, and takes no
    // edit.
    const BaseParam stray(6, 0, 6, &kind);
    EXPECT_EQ(stray.name(record), QStringLiteral("Unknown"));
    EXPECT_TRUE(stray.key(record).isEmpty());
    EXPECT_FALSE(stray.value(record).isValid());
    EXPECT_EQ(stray.displayValue(record).toString(), QStringLiteral("Unknown"));
    EXPECT_TRUE(stray.setValue(record, integer(1, 0, 127)).isNoChange());
}

TEST(LimiterPipe, TheKindDecidesHowTheIdReads)
{
    struct Case { const char *name; uint8_t kind; uint8_t id; QVariant value; const char *text; };
    const Case cases[] = {
        {"note velocity: a note", LIMITER_KIND_NOTE_VELOCITY, 60, note(60), "C4"},
        {"control change: a number", LIMITER_KIND_CONTROL_CHANGE, 74, integer(74, 0, 127), "74"},
        {"poly aftertouch: a number", LIMITER_KIND_POLY_AFTERTOUCH, 61, integer(61, 0, 127), "61"},
        {"channel pressure: a channel", LIMITER_KIND_CHANNEL_PRESSURE, 0x1F, integer(16, 1, 16), "16"},
    };
    // Style 2 names notes, so note id 60 shows C4; the other kinds show a number.
    const NamingStyle style(2);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const pipe_t record = limiter(c.kind, false, c.id);
        const auto pipe = createEditorPipe(record);
        EXPECT_EQ(paramOf(*pipe, 4)->value(record), c.value);
        EXPECT_EQ(shownText(record, 4), QString::fromLatin1(c.text));
    }
    // A note id named by note names tells its number in the tool tip.
    const pipe_t record = limiter(LIMITER_KIND_NOTE_VELOCITY, false, 60);
    const auto pipe = createEditorPipe(record);
    const IParam *id = paramOf(*pipe, 4);
    EXPECT_EQ(id->valueToolTip(record).toString(), QStringLiteral("Note Number: 60"));
    // The later style takes over from the earlier one; with numbers, the note id gives no tool
    // tip.
    const NamingStyle numbers(0);
    EXPECT_FALSE(id->valueToolTip(record).isValid());
}

TEST(LimiterPipe, EditsWriteChangedValuesAndReadBack)
{
    struct Case {
        const char *name;
        pipe_t record;
        int32_t paramIndex;
        QVariant input;
        ParamEdit edit;
        const char *text;
    };
    // A change of kind comes back with relayout set, since the id row changes type with it.
    ParamEdit toChannelPressure(1, LIMITER_KIND_CHANNEL_PRESSURE);
    toChannelPressure.relayout = true;
    // Unchanged input gives an empty edit. A channel writes from zero (16 writes 15). A note value
    // handed to Maximum writes its number. Style 0 below makes the note id read as 64.
    const Case cases[] = {
        {"kind to channel pressure", limiter(), 1, choice(limiterKindOptions, 3), toChannelPressure,
         "Channel Pressure"},
        {"kind unchanged", limiter(), 1, choice(limiterKindOptions, 0), {}, "Note Velocity"},
        {"channel 16", limiter(LIMITER_KIND_CHANNEL_PRESSURE, false), 4, integer(16, 1, 16), {{4, 15}}, "16"},
        {"channel 1 unchanged", limiter(LIMITER_KIND_CHANNEL_PRESSURE, false), 4, integer(1, 1, 16), {}, "1"},
        {"note id", limiter(LIMITER_KIND_NOTE_VELOCITY, false), 4, note(64), {{4, 64}}, "64"},
        {"controller id", limiter(LIMITER_KIND_CONTROL_CHANGE, false), 4, integer(7, 0, 127), {{4, 7}}, "7"},
        {"any id off", limiter(), 5, yesNo(false), {{5, 0}}, "No"},
        {"any id unchanged", limiter(), 5, yesNo(true), {}, "Yes"},
        {"minimum", limiter(), 2, integer(20, 0, 127), {{2, 20}}, "20"},
        {"maximum unchanged", limiter(), 3, integer(127, 0, 127), {}, "127"},
        {"maximum from a note", limiter(), 3, note(100), {{3, 100}}, "100"},
    };
    const NamingStyle style(0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto pipe = createEditorPipe(c.record);
        const ParamEdit edit = paramOf(*pipe, c.paramIndex)->setValue(c.record, c.input);
        EXPECT_EQ(edit, c.edit);
        EXPECT_EQ(edit.relayout, c.edit.relayout);
        // Each edit is applied through the engine, and the row's text is read back from the
        // resulting record.
        EXPECT_EQ(shownText(applyThroughEngine(c.record, edit).record, c.paramIndex), QString::fromLatin1(c.text));
    }
}

TEST(LimiterPipe, SwitchingTheKindRereadsTheId)
{
    const pipe_t record = limiter(LIMITER_KIND_NOTE_VELOCITY, false, 5);
    const auto pipe = createEditorPipe(record);
    // Switching the kind changes the row types, so a new pipe is built from the switched record.
    // The stored id 5, a note before, now reads as channel 6, and choosing 16 writes 15.
    const pipe_t switched =
        applyThroughEngine(record, paramOf(*pipe, 1)->setValue(record, choice(limiterKindOptions, 3))).record;
    const auto rebuilt = createEditorPipe(switched);
    EXPECT_EQ(paramOf(*rebuilt, 4)->value(switched), integer(6, 1, 16));
    const ParamEdit edit = paramOf(*rebuilt, 4)->setValue(switched, integer(16, 1, 16));
    EXPECT_EQ(edit, ParamEdit(4, 15));
    EXPECT_EQ(shownText(applyThroughEngine(switched, edit).record, 4), QStringLiteral("16"));
}

TEST(LimiterPipes, TheIdDependsOnTheKind)
{
    // Limiter and rescale share one shape: Kind (1) invalidates the layout and needs nothing, the
    // id row needs Kind, and Any Id? and the first range row need nothing.
    struct Case { const char *name; pipe_t record; int32_t id; int32_t anyId; };
    const Case cases[] = {{"limiter", limiter(), 4, 5}, {"rescale", rescale(), 6, 7}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto pipe = createEditorPipe(c.record);
        PipeParamDependencies kind;
        kind.invalidatesLayout = true;
        EXPECT_EQ(pipe->dependencies(c.record, 1), kind);
        PipeParamDependencies id;
        id.addPrerequisite(1);
        EXPECT_EQ(pipe->dependencies(c.record, c.id), id);
        EXPECT_EQ(pipe->dependencies(c.record, c.anyId), PipeParamDependencies());
        EXPECT_EQ(pipe->dependencies(c.record, 2), PipeParamDependencies());
        EXPECT_TRUE(pipe->bulkActions().isEmpty());
    }
}

TEST(RescalePipe, RangesIdAndEdits)
{
    const pipe_t record = rescale();
    const auto pipe = createEditorPipe(record);
    ASSERT_NE(dynamic_cast<RescalePipe *>(pipe.get()), nullptr);
    // Any Id? (7) is listed before Id (6), as in the limiter.
    EXPECT_EQ(paramIndexes(*pipe), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 7, 6}));
    struct Case { int32_t paramIndex; int32_t ordinal; const char *name; const char *key; const char *text; };
    const Case names[] = {
        {1, 1, "Kind", "kind", "Note Velocity"},
        {2, 2, "In Low", "inLow", "0"},
        {3, 3, "In High", "inHigh", "127"},
        {4, 4, "Out Low", "outLow", "0"},
        {5, 5, "Out High", "outHigh", "127"},
        {7, 6, "Any Id?", "anyId", "Yes"},
        {6, 7, "Id", "id", "N/A"},
    };
    for (const auto &c : names) {
        SCOPED_TRACE(c.paramIndex);
        const IParam *param = paramOf(*pipe, c.paramIndex);
        EXPECT_EQ(param->ordinal(), c.ordinal);
        EXPECT_EQ(param->name(record), QString::fromLatin1(c.name));
        EXPECT_EQ(param->key(record), QString::fromLatin1(c.key));
        EXPECT_EQ(shownText(record, c.paramIndex), QString::fromLatin1(c.text));
    }

    // A channel pressure record with Any Id off, edited through the pipe built from the first
    // record. The id row takes its type from the record passed in, so 9 writes 8.
    pipe_t channelPressure = record;
    pipe_set_byte5(&channelPressure, LIMITER_KIND_CHANNEL_PRESSURE);
    limiter_set_any_id(&channelPressure, 0);
    struct Edit {
        const char *name;
        pipe_t record;
        int32_t paramIndex;
        QVariant input;
        ParamEdit edit;
        const char *text;
    };
    const Edit edits[] = {
        {"out high unchanged", record, 5, integer(127, 0, 127), {}, "127"},
        {"out high", record, 5, integer(100, 0, 127), {{5, 100}}, "100"},
        {"in low", record, 2, integer(10, 0, 127), {{2, 10}}, "10"},
        {"any id off", record, 7, yesNo(false), {{7, 0}}, "No"},
        {"channel 9", channelPressure, 6, integer(9, 1, 16), {{6, 8}}, "9"},
    };
    for (const auto &c : edits) {
        SCOPED_TRACE(c.name);
        const ParamEdit edit = paramOf(*pipe, c.paramIndex)->setValue(c.record, c.input);
        EXPECT_EQ(edit, c.edit);
        EXPECT_EQ(shownText(applyThroughEngine(c.record, edit).record, c.paramIndex), QString::fromLatin1(c.text));
    }
}

TEST(EqualizerPipe, ANewEqualizerIsFlatWithoutAnId)
{
    const pipe_t record = equalizer();
    const auto pipe = createEditorPipe(record);
    ASSERT_NE(dynamic_cast<EqualizerPipe *>(pipe.get()), nullptr);
    // The three gain rows all have ordinal 1 and show 100%, and Kind carries InvalidatesLayout.
    // For Velocity (Note #), Any Id? and Id are unavailable, have no value, show N/A and take no
    // edit.
    EXPECT_EQ(paramIndexes(*pipe), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
    struct Case {
        int32_t paramIndex;
        int32_t ordinal;
        uint32_t flags;
        const char *name;
        const char *key;
        QVariant value;
        const char *text;
        bool available;
    };
    const Case cases[] = {
        {1, 1, 0, "Low", "low", integer(100, 0, 200), "100%", true},
        {2, 1, 0, "Medium", "medium", integer(100, 0, 200), "100%", true},
        {3, 1, 0, "High", "high", integer(100, 0, 200), "100%", true},
        {4, 1, BaseParam::InvalidatesLayout, "Kind", "kind", choice(equalizerKindOptions, 0), "Velocity (Note #)",
         true},
        {5, 6, 0, "Any Id?", "anyId", QVariant(), "N/A", false},
        {6, 7, 0, "Id", "id", QVariant(), "N/A", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.paramIndex);
        const IParam *param = paramOf(*pipe, c.paramIndex);
        EXPECT_EQ(param->ordinal(), c.ordinal);
        EXPECT_EQ(param->flags(), c.flags);
        EXPECT_EQ(param->name(record), QString::fromLatin1(c.name));
        EXPECT_EQ(param->key(record), QString::fromLatin1(c.key));
        EXPECT_EQ(param->value(record), c.value);
        EXPECT_EQ(param->displayValue(record).toString(), QString::fromLatin1(c.text));
        EXPECT_EQ(param->isAvailable(record), c.available);
    }
    EXPECT_TRUE(paramOf(*pipe, 5)->setValue(record, yesNo(false)).isNoChange());
    EqualizerPipe kind;
    // Unlike the limiter's, a stray index here gives an empty name and no display value.
    const BaseParam stray(7, 0, 7, &kind);
    EXPECT_TRUE(stray.name(record).isEmpty());
    EXPECT_TRUE(stray.key(record).isEmpty());
    EXPECT_FALSE(stray.value(record).isValid());
    EXPECT_FALSE(stray.displayValue(record).isValid());
    EXPECT_TRUE(stray.setValue(record, integer(1, 0, 1)).isNoChange());
}

TEST(EqualizerPipe, GainsInPercent)
{
    struct Case { uint8_t stored; int32_t value; const char *text; };
    // Stored gain 64 is 100%, so a value is stored * 100 / 64: 32 reads 50 and 96 reads 150. The
    // value stops at 200 while the text does not, so 255 reads 200 but shows 398%.
    const Case shown[] = {{0, 0, "0%"}, {32, 50, "50%"}, {64, 100, "100%"}, {96, 150, "150%"},
                          {127, 198, "198%"}, {255, 200, "398%"}};
    for (const auto &c : shown) {
        SCOPED_TRACE(int(c.stored));
        pipe_t record = equalizer();
        equalizer_set_band(&record, 1, c.stored);
        const auto pipe = createEditorPipe(record);
        EXPECT_EQ(paramOf(*pipe, 2)->value(record), integer(c.value, 0, 200));
        EXPECT_EQ(shownText(record, 2), QString::fromLatin1(c.text));
    }

    struct Edit { const char *name; int32_t paramIndex; int32_t percent; ParamEdit edit; const char *text; };
    // An edit stores percent * 64 / 100 rounded to nearest: 150 stores 96, 99 gives 63.36 and
    // stores 63, and 200 stores 128. The text of the stored number also rounds, so 63 (98.4375)
    // shows 98%.
    const Edit edits[] = {
        {"150% stores 96", 1, 150, {{1, 96}}, "150%"},
        {"101% stores 65", 2, 101, {{2, 65}}, "102%"}, // 64.64 rounds up; 65 reads 101.5625
        {"100% unchanged", 3, 100, {}, "100%"},
        {"99% stores 63", 3, 99, {{3, 63}}, "98%"},
        {"200% stores 128", 1, 200, {{1, 128}}, "200%"},
        {"0% stores 0", 1, 0, {{1, 0}}, "0%"},
    };
    const pipe_t record = equalizer();
    const auto pipe = createEditorPipe(record);
    for (const auto &c : edits) {
        SCOPED_TRACE(c.name);
        const ParamEdit edit = paramOf(*pipe, c.paramIndex)->setValue(record, integer(c.percent, 0, 200));
        EXPECT_EQ(edit, c.edit);
        EXPECT_EQ(shownText(applyThroughEngine(record, edit).record, c.paramIndex), QString::fromLatin1(c.text));
    }
}

TEST(EqualizerPipe, IdRowsFollowTheKind)
{
    const NamingStyle style(2);
    struct Case {
        const char *name;
        uint8_t kind;
        const char *anyName;
        const char *anyKey;
        const char *idName;
        const char *idKey;
        QVariant id;
        const char *idText;
    };
    // The channel pressure and pitch bend kinds rename the rows to Any Channel? and Channel and
    // read the id as a channel from 1 to 16. Poly aftertouch reads it as a note, so 64 shows E4
    // under style 2. Velocity and control change read it as a plain number.
    const Case cases[] = {
        {"velocity", 1, "Any Id?", "anyId", "Id", "id", integer(64, 0, 127), "64"},
        {"control change", 2, "Any Id?", "anyId", "Id", "id", integer(64, 0, 127), "64"},
        {"poly aftertouch", 3, "Any Id?", "anyId", "Id", "id", note(64), "E4"},
        {"channel pressure", 4, "Any Channel?", "anyChannel", "Channel", "channel", integer(1, 1, 16), "1"},
        {"pitch bend", 5, "Any Channel?", "anyChannel", "Channel", "channel", integer(1, 1, 16), "1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Any Id is off here, so both rows are available and Any reads No.
        const pipe_t record = equalizer(c.kind, false, 64);
        const auto pipe = createEditorPipe(record);
        const IParam *any = paramOf(*pipe, 5);
        const IParam *id = paramOf(*pipe, 6);
        EXPECT_EQ(any->name(record), QString::fromLatin1(c.anyName));
        EXPECT_EQ(any->key(record), QString::fromLatin1(c.anyKey));
        EXPECT_EQ(id->name(record), QString::fromLatin1(c.idName));
        EXPECT_EQ(id->key(record), QString::fromLatin1(c.idKey));
        EXPECT_TRUE(any->isAvailable(record));
        EXPECT_TRUE(id->isAvailable(record));
        EXPECT_EQ(any->value(record), yesNo(false));
        EXPECT_EQ(id->value(record), c.id);
        EXPECT_EQ(shownText(record, 6), QString::fromLatin1(c.idText));
    }
}

TEST(EqualizerPipe, EditsWriteChangedValuesAndReadBack)
{
    const NamingStyle style(2);
    ParamEdit toChannelPressure(4, 4);
    toChannelPressure.relayout = true;
    struct Case {
        const char *name;
        pipe_t record;
        int32_t paramIndex;
        QVariant input;
        ParamEdit edit;
        const char *text;
    };
    // Stored channel 2 reads as 3, so an input of 3 is no change. A flag handed to a controller id
    // makes no edit, and the id keeps reading 0.
    const Case cases[] = {
        {"kind to channel pressure", equalizer(), 4, choice(equalizerKindOptions, 4), toChannelPressure,
         "Channel Pressure"},
        {"kind unchanged", equalizer(), 4, choice(equalizerKindOptions, 0), {}, "Velocity (Note #)"},
        {"channel 16", equalizer(4, false), 6, integer(16, 1, 16), {{6, 15}}, "16"},
        {"channel unchanged", equalizer(4, false, 2), 6, integer(3, 1, 16), {}, "3"},
        {"note id", equalizer(3, false), 6, note(61), {{6, 61}}, "C#4"},
        {"controller id", equalizer(2, false), 6, integer(11, 0, 127), {{6, 11}}, "11"},
        {"any channel on", equalizer(5, false), 5, yesNo(true), {{5, 1}}, "Yes"},
        {"any id unchanged", equalizer(2, true), 5, yesNo(true), {}, "Yes"},
        {"an id of no id type", equalizer(2, false), 6, yesNo(true), {}, "0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto pipe = createEditorPipe(c.record);
        const ParamEdit edit = paramOf(*pipe, c.paramIndex)->setValue(c.record, c.input);
        EXPECT_EQ(edit, c.edit);
        EXPECT_EQ(edit.relayout, c.edit.relayout);
        EXPECT_EQ(shownText(applyThroughEngine(c.record, edit).record, c.paramIndex), QString::fromLatin1(c.text));
    }
}

// Kind (4) invalidates the layout, Any Id? (5) and Id (6) need Kind, and a gain row needs nothing.
TEST(EqualizerPipe, TheIdRowsDependOnTheKind)
{
    const pipe_t record = equalizer();
    const auto pipe = createEditorPipe(record);
    PipeParamDependencies kind;
    kind.invalidatesLayout = true;
    EXPECT_EQ(pipe->dependencies(record, 4), kind);
    PipeParamDependencies id;
    id.addPrerequisite(4);
    EXPECT_EQ(pipe->dependencies(record, 5), id);
    EXPECT_EQ(pipe->dependencies(record, 6), id);
    EXPECT_EQ(pipe->dependencies(record, 1), PipeParamDependencies());
}

TEST(CCBankPipe, ANewTableShowsSlotsChannelAndMode)
{
    const pipe_t record = ccTable();
    const auto pipe = createEditorPipe(record);
    ASSERT_NE(dynamic_cast<CCBankPipe *>(pipe.get()), nullptr);
    // Channel (17) and Mode (18) come right after bypass, then eight CC ids (1 to 8) and their
    // live values (9 to 16). Slot n starts at controller n - 1, and its live row, 8 + n, shares
    // its ordinal and is named after that controller. Channel and Mode take ordinals 9 and 10.
    EXPECT_EQ(paramIndexes(*pipe),
              (std::vector<int32_t>{0, 17, 18, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    const char *words[] = {"1st", "2nd", "3rd", "4th", "5th", "6th", "7th", "8th"};
    for (int32_t slot = 1; slot <= 8; ++slot) {
        SCOPED_TRACE(slot);
        const IParam *cc = paramOf(*pipe, slot);
        EXPECT_EQ(cc->ordinal(), slot);
        EXPECT_EQ(cc->flags(), 0u);
        EXPECT_EQ(cc->name(record), QStringLiteral("%1 CC Id").arg(QLatin1String(words[slot - 1])));
        EXPECT_EQ(cc->key(record), QStringLiteral("%1CCId").arg(QLatin1String(words[slot - 1])));
        EXPECT_EQ(cc->value(record), integer(slot - 1, 0, 127));
        const IParam *live = paramOf(*pipe, 8 + slot);
        EXPECT_EQ(live->ordinal(), slot);
        EXPECT_EQ(live->flags(), uint32_t(BaseParam::LiveOnly | BaseParam::LiveValue));
        EXPECT_TRUE(live->isLiveOnly());
        EXPECT_TRUE(live->hasLiveValue());
        EXPECT_NE(dynamic_cast<const LiveParam *>(live), nullptr);
        EXPECT_EQ(live->name(record), QStringLiteral("CC %1 Value").arg(slot - 1));
        EXPECT_EQ(live->key(record), QStringLiteral("CC%1Value").arg(slot - 1));
    }
    EXPECT_EQ(paramOf(*pipe, 17)->ordinal(), 9);
    EXPECT_EQ(paramOf(*pipe, 17)->name(record), QStringLiteral("Channel"));
    EXPECT_EQ(paramOf(*pipe, 17)->key(record), QStringLiteral("channel"));
    EXPECT_EQ(paramOf(*pipe, 17)->value(record), integer(1, 1, 16));
    EXPECT_EQ(paramOf(*pipe, 18)->ordinal(), 10);
    EXPECT_EQ(paramOf(*pipe, 18)->name(record), QStringLiteral("Mode"));
    EXPECT_EQ(paramOf(*pipe, 18)->key(record), QStringLiteral("mode"));
    EXPECT_EQ(paramOf(*pipe, 18)->value(record), choice(ccBankModeOptions, 0));
    EXPECT_EQ(shownText(record, 18), QStringLiteral("Takeover"));

    CCBankPipe kind;
    // Index 19 lies past the last row, so it reads Unknown and takes no edit.
    const BaseParam stray(19, 0, 19, &kind);
    EXPECT_EQ(stray.name(record), QStringLiteral("Unknown"));
    EXPECT_TRUE(stray.key(record).isEmpty());
    EXPECT_FALSE(stray.value(record).isValid());
    EXPECT_TRUE(stray.setValue(record, integer(1, 0, 127)).isNoChange());
}

TEST(CCBankPipe, LiveValuesAreNamedAfterTheirSlotsController)
{
    const pipe_t record = ccTable();
    const auto pipe = createEditorPipe(record);
    // Slot 3 is set to 74 and the pipe is rebuilt; its live row (11) is then named CC 74 Value,
    // while slot 2's row (10) keeps CC1Value.
    const ParamEdit edit = paramOf(*pipe, 3)->setValue(record, integer(74, 0, 127));
    EXPECT_EQ(edit, ParamEdit(3, 74));
    const pipe_t after = applyThroughEngine(record, edit).record;
    EXPECT_EQ(shownText(after, 3), QStringLiteral("74"));
    const auto rebuilt = createEditorPipe(after);
    EXPECT_EQ(paramOf(*rebuilt, 11)->name(after), QStringLiteral("CC 74 Value"));
    EXPECT_EQ(paramOf(*rebuilt, 11)->key(after), QStringLiteral("CC74Value"));
    EXPECT_EQ(paramOf(*rebuilt, 10)->key(after), QStringLiteral("CC1Value"));
}

TEST(CCBankPipe, LiveValuesComeFromTheHub)
{
    const pipe_t record = ccTable();
    const auto pipe = createEditorPipe(record);
    auto *kind = dynamic_cast<CCBankPipe *>(pipe.get());
    ASSERT_NE(kind, nullptr);
    // liveParam counts slots from zero: 2 is slot 3's row 11, and 8 is past the eighth slot, so it
    // is null.
    EXPECT_EQ(kind->liveParam(8), nullptr);
    EXPECT_EQ(kind->liveParam(2), paramOf(*pipe, 11));
    struct Case { int32_t live; int32_t shown; };
    // The hub value is held to 0..127, so 300 reads 127 and -5 reads 0. Slot 2's row stays 0,
    // since only slot 3's live param was fed.
    for (const auto &c : {Case{0, 0}, Case{99, 99}, Case{300, 127}, Case{-5, 0}}) {
        SCOPED_TRACE(c.live);
        kind->liveParam(2)->liveValue = c.live;
        EXPECT_EQ(paramOf(*pipe, 11)->value(record), integer(c.shown, 0, 127));
        EXPECT_EQ(paramOf(*pipe, 10)->value(record), integer(0, 0, 127));
    }
}

TEST(CCBankPipe, EditsOfChannelModeAndLiveValuesAlwaysWrite)
{
    // Channel and Mode write even when unchanged, a slot writes only on a change, and live rows
    // give preview edits even when unchanged.
    ParamEdit live(12, 100);
    live.preview = true;
    ParamEdit liveSame(9, 0);
    liveSame.preview = true;
    struct Case { const char *name; int32_t paramIndex; QVariant input; ParamEdit edit; const char *text; };
    const Case cases[] = {
        {"channel unchanged still writes", 17, integer(1, 1, 16), {{17, 0}}, "1"},
        {"channel 16", 17, integer(16, 1, 16), {{17, 15}}, "16"},
        {"mode unchanged still writes", 18, choice(ccBankModeOptions, 0), {{18, 0}}, "Takeover"},
        {"mode immediate", 18, choice(ccBankModeOptions, 1), {{18, 1}}, "Immediate"},
        {"slot unchanged", 5, integer(4, 0, 127), {}, "4"},
        {"slot changed", 8, integer(127, 0, 127), {{8, 127}}, "127"},
        {"live value", 12, integer(100, 0, 127), live, "0"}, // the record holds no live value
        {"live value unchanged still writes", 9, integer(0, 0, 127), liveSame, "0"},
    };
    const pipe_t record = ccTable();
    const auto pipe = createEditorPipe(record);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ParamEdit edit = paramOf(*pipe, c.paramIndex)->setValue(record, c.input);
        EXPECT_EQ(edit, c.edit);
        // The preview mark is checked as well as the edit itself.
        EXPECT_EQ(edit.preview, c.edit.preview);
        EXPECT_EQ(shownText(applyThroughEngine(record, edit).record, c.paramIndex), QString::fromLatin1(c.text));
    }
}

} // namespace

} // namespace file_controllerpipes_test
