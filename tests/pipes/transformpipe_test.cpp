/*
 * Checks the editor description of the transform pipe, which turns one MIDI message type into
 * another. Records come from transform_init, optionally with other input and output types, and are
 * read through createEditorPipe with the kindcheck helpers. paramOf finds a parameter, shownText
 * gives the text a row shows, and applyThroughEngine applies an edit to a record. The tests cover
 * parameter order and the default names, keys and texts, and which source choices each input type
 * disables. They also cover names and texts that follow other fields, what each edit writes and
 * whether it asks for a relayout, and which parameters each one depends on.
 */
#include "editorkindcheck.h"
#include "printers.h"

#include "pipecore/records_transform.h"
#include "pipes/optionlists.h"
#include "pipes/transformpipe.h"

#include <gtest/gtest.h>

#include <set>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_transformpipe_test {

namespace {

using kindcheck::applyThroughEngine;
using kindcheck::NamingStyle;
using kindcheck::paramOf;
using kindcheck::shownText;

// Note On in, Control Change out after it, data 1 from Arg 1 (3), data 2 from Data 2, the channel
// from the incoming channel.
pipe_t transform()
{
    pipe_t p;
    transform_init(&p);
    return p;
}

// Overrides only the two types, keeping every other default such as the sources and arguments.
pipe_t transform(uint8_t inputType, uint8_t outputType)
{
    pipe_t p = transform();
    transform_set_input_type(&p, inputType);
    transform_set_output_type(&p, outputType);
    return p;
}

// Wraps a value with its range, as the integer rows of this pipe return it, so whole variants can
// be compared.
QVariant integer(int32_t value, int32_t minimum, int32_t maximum)
{
    return QVariant::fromValue(IntegerValue(value, minimum, maximum));
}

QVariant note(int32_t value)
{
    // Builds the note variant in the form the note rows of this pipe return in the cases below, so
    // whole variants compare equal.
    return QVariant::fromValue(NoteValue(value, 0, 127, NoteValue::NoteWithOctave, -1, 0));
}

QVariant yesNo(bool value)
{
    // Uses the Yes and No labels that the boolean rows carry, so whole variants compare equal.
    return QVariant::fromValue(BoolValue(value, "Yes", "No"));
}

// Builds the combo variant for the given option table and selection.
QVariant choice(const OptionTable &table, int32_t selected)
{
    return QVariant::fromValue(makeComboValue(table, selected));
}

TEST(TransformPipe, ANewTransformNamesItsFieldsAfterTheMessageTypes)
{
    const pipe_t record = transform();
    const auto pipe = createEditorPipe(record);
    ASSERT_NE(dynamic_cast<TransformPipe *>(pipe.get()), nullptr);
    std::vector<int32_t> order;
    for (const IParam *param : pipe->params()) {
        order.push_back(param->paramIndex());
        // paramIndex 0 is skipped; each of rows 1 to 18 must have its own index as ordinal and no
        // flags.
        if (param->paramIndex() > 0) {
            EXPECT_EQ(param->ordinal(), param->paramIndex());
            EXPECT_EQ(param->flags(), 0u);
        }
    }
    // Rows come in display order. The channel source (12) follows the type rows, the channel
    // argument (11) follows the two arguments, and each match mode (17, 18) follows its range
    // pair.
    EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2, 3, 12, 4, 5, 6, 7, 11, 8, 9, 10, 13, 14, 17, 15, 16, 18}));

    const NamingStyle style(2);
    struct Case { int32_t paramIndex; const char *name; const char *key; const char *text; };
    // These are the defaults: Note On into Control Change, so the output sources are named CC
    // Number and Value. Real-time priority reads N/A because the output is not a Start message,
    // and the input channel reads N/A because any channel is on, as the later text cases show.
    const Case cases[] = {
        {1, "Mode", "mode", "Insert After"},
        {2, "What", "inputType", "Note On"},
        {3, "Into", "outputType", "Control Change"},
        {12, "Set Channel to", "outputChannelSource", "Incoming Ch."},
        {4, "Set CC Number to", "outputData1Source", "Arg 1"},
        {5, "Set Value to", "outputData2Source", "Velocity"},
        {6, "Argument 1", "arg1", "3"},
        {7, "Argument 2", "arg2", "0"},
        {11, "Channel Argument", "channelArg", "1"},
        {8, "Prioritize Real-Time", "prioritizeRealtime", "N/A"},
        {9, "Work with Channel", "inputChannel", "N/A"},
        {10, "Work with Any Channel", "workWithAnyChannel", "Yes"},
        {13, "Work with Note Number in Range Low", "inputData1RangeLow", "C-1"},
        {14, "Work with Note Number in Range High", "inputData1RangeHigh", "G9"},
        {17, "Use Note Number", "inputData1MatchMode", "Inside Range"},
        {15, "Work with Velocity in Range Low", "inputData2RangeLow", "0"},
        {16, "Work with Velocity in Range High", "inputData2RangeHigh", "127"},
        {18, "Use Velocity", "inputData2MatchMode", "Inside Range"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.paramIndex);
        const IParam *param = paramOf(*pipe, c.paramIndex);
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(param->name(record), QString::fromLatin1(c.name));
        EXPECT_EQ(param->key(record), QString::fromLatin1(c.key));
        EXPECT_EQ(shownText(record, c.paramIndex), QString::fromLatin1(c.text));
        EXPECT_TRUE(param->isAvailable(record));
    }
    // Index 19, which the pipe does not define, built over a standalone TransformPipe, gets an
    // empty name and key, an invalid value, and no change on set.
    TransformPipe kind;
    const BaseParam stray(19, 0, 19, &kind);
    EXPECT_TRUE(stray.name(record).isEmpty());
    EXPECT_TRUE(stray.key(record).isEmpty());
    EXPECT_FALSE(stray.value(record).isValid());
    EXPECT_TRUE(stray.setValue(record, integer(1, 0, 127)).isNoChange());
}

TEST(TransformPipe, SourceChoicesAreLabelledWithTheInputTypesFields)
{
    const pipe_t record = transform();
    const auto pipe = createEditorPipe(record);
    // Source labels use the input type's field names, here Note On's Note Number and Velocity,
    // while the tokens name the sources themselves.
    const ComboValue sources = ComboValue::fromVariant(paramOf(*pipe, 4)->value(record));
    EXPECT_EQ(sources.labels, (QStringList{"Arg 1", "Arg 2", "Ch. Arg", "Note Number", "Velocity", "Incoming Ch."}));
    EXPECT_EQ(sources.tokens,
              (QStringList{"arg1", "arg2", "channelArg", "inputData1", "inputData2", "incomingChannel"}));
    EXPECT_EQ(sources.selected, 0);
    EXPECT_TRUE(sources.disabled.isEmpty());
    EXPECT_TRUE(sources.validate(true).isEmpty());
    // Selections are source numbers: data 2 defaults to 4 (Velocity) and the channel to 5
    // (Incoming Ch.).
    EXPECT_EQ(ComboValue::fromVariant(paramOf(*pipe, 5)->value(record)).selected, 4);
    EXPECT_EQ(ComboValue::fromVariant(paramOf(*pipe, 12)->value(record)).selected, 5);
    // The mode defaults to row 2 of its options (Insert After), the input to row 0 (Note On) and
    // the output to row 3 (Control Change).
    EXPECT_EQ(paramOf(*pipe, 1)->value(record), choice(transformModeOptions, 2));
    EXPECT_EQ(paramOf(*pipe, 2)->value(record), choice(transformMessageTypeOptions, 0));
    EXPECT_EQ(paramOf(*pipe, 3)->value(record), choice(transformMessageTypeOptions, 3));
    const ComboValue match = ComboValue::fromVariant(paramOf(*pipe, 17)->value(record));
    EXPECT_EQ(match.labels, (QStringList{"Inside Range", "Outside Range"}));
    EXPECT_EQ(match.tokens, (QStringList{"insideRange", "outsideRange"}));
}

TEST(TransformPipe, FieldsAndDisabledSourcesPerMessageType)
{
    struct Case {
        uint8_t type;
        const char *data1;
        const char *data2;
        const char *channel;
        std::set<int32_t> disabled;
    };
    // Sources 3-5 are the input's data 1, data 2 and channel fields, and each is disabled when the
    // input type shows N/A for it. Type 4 (Program Number) and type 6 (Pressure) lack data 2, 11
    // (Song Pos) lacks the channel, 12 (Song) lacks both, and 8-10 and 13 onward, 31 included,
    // lack all three.
    const Case cases[] = {
        {0, "Note Number", "Velocity", "Incoming Ch.", {}},
        {1, "Note Number", "Velocity", "Incoming Ch.", {}},
        {2, "Note Number", "Velocity", "Incoming Ch.", {}},
        {3, "CC Number", "Value", "Incoming Ch.", {}},
        {4, "Program Number", "N/A", "Incoming Ch.", {4}},
        {5, "Note Number", "Pressure", "Incoming Ch.", {}},
        {6, "Pressure", "N/A", "Incoming Ch.", {4}},
        {7, "Pitch Bend LSB", "Pitch Bend MSB", "Incoming Ch.", {}},
        {8, "N/A", "N/A", "N/A", {3, 4, 5}},
        {9, "N/A", "N/A", "N/A", {3, 4, 5}},
        {10, "N/A", "N/A", "N/A", {3, 4, 5}},
        {11, "Song Pos LSB", "Song Pos MSB", "N/A", {5}},
        {12, "Song", "N/A", "N/A", {4, 5}},
        {13, "N/A", "N/A", "N/A", {3, 4, 5}},
        {14, "N/A", "N/A", "N/A", {3, 4, 5}},
        {15, "N/A", "N/A", "N/A", {3, 4, 5}},
        {16, "N/A", "N/A", "N/A", {3, 4, 5}},
        {31, "N/A", "N/A", "N/A", {3, 4, 5}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.type));
        const QStringList labels = TransformPipe::fieldLabels(c.type);
        EXPECT_EQ(labels, (QStringList{"Arg 1", "Arg 2", "Ch. Arg", QString::fromLatin1(c.data1),
                                       QString::fromLatin1(c.data2), QString::fromLatin1(c.channel)}));
        // Only the first three tokens are the same for every type; the rest follow the type, as
        // the two full lists below show.
        EXPECT_EQ(TransformPipe::fieldTokens(c.type).mid(0, 3), (QStringList{"arg1", "arg2", "chArg"}));
        const ComboValue sources = TransformPipe::sourceChoice(c.type, 0);
        EXPECT_EQ(std::set<int32_t>(sources.disabled.begin(), sources.disabled.end()), c.disabled);
    }
    EXPECT_EQ(TransformPipe::fieldTokens(7), (QStringList{"arg1", "arg2", "chArg", "pitchBendLSB", "pitchBendMSB",
                                                          "incomingCh"}));
    // A missing field takes the token NA.
    EXPECT_EQ(TransformPipe::fieldTokens(12), (QStringList{"arg1", "arg2", "chArg", "song", "NA", "NA"}));
}

TEST(TransformPipe, AClockInputHasNoFieldsToWorkWith)
{
    pipe_t record = transform(TRANSFORM_TYPE_CLOCK, TRANSFORM_TYPE_CONTROL_CHANGE);
    const auto pipe = createEditorPipe(record);
    // With a clock input, the range and match-mode rows 13-18 are all named (Unused).
    for (int32_t i : {13, 14, 15, 16, 17, 18}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(paramOf(*pipe, i)->name(record), QStringLiteral("(Unused)"));
    }
    const ComboValue sources = ComboValue::fromVariant(paramOf(*pipe, 5)->value(record));
    EXPECT_FALSE(sources.isEnabled(3));
    EXPECT_FALSE(sources.isEnabled(4));
    EXPECT_FALSE(sources.isEnabled(5));
    EXPECT_TRUE(sources.isEnabled(0));
    // The source left at Data 2 reads as what the clock lacks.
    EXPECT_EQ(shownText(record, 5), QStringLiteral("N/A"));
    EXPECT_EQ(shownText(record, 12), QStringLiteral("N/A"));
    EXPECT_EQ(shownText(record, 4), QStringLiteral("Arg 1"));
    // Output fields are named after the output type: a clock out has none.
    record = transform(TRANSFORM_TYPE_NOTE_ON, TRANSFORM_TYPE_CLOCK);
    for (int32_t i : {4, 5, 12}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(paramOf(*pipe, i)->name(record), QStringLiteral("(Unused)"));
    }
    // A Song Position output has two data fields but no channel, so only the channel source row is
    // unused.
    record = transform(TRANSFORM_TYPE_NOTE_ON, TRANSFORM_TYPE_SONG_POSITION);
    EXPECT_EQ(paramOf(*pipe, 4)->name(record), QStringLiteral("Set Song Pos LSB to"));
    EXPECT_EQ(paramOf(*pipe, 5)->name(record), QStringLiteral("Set Song Pos MSB to"));
    EXPECT_EQ(paramOf(*pipe, 12)->name(record), QStringLiteral("(Unused)"));
}

TEST(TransformPipe, TextsThatDependOnOtherFields)
{
    const NamingStyle style(2);
    pipe_t drop = transform();
    transform_set_mode(&drop, TRANSFORM_MODE_DROP);
    pipe_t start = transform(TRANSFORM_TYPE_NOTE_ON, TRANSFORM_TYPE_START);
    pipe_t channel5 = transform();
    transform_set_work_with_any_channel(&channel5, 0);
    transform_set_input_channel(&channel5, 4);
    pipe_t noteOut = transform(TRANSFORM_TYPE_CONTROL_CHANGE, TRANSFORM_TYPE_NOTE_ON);
    transform_set_arg1(&noteOut, 60);
    transform_set_arg2(&noteOut, 64);
    transform_set_output_data2_source(&noteOut, TRANSFORM_SOURCE_ARG2);
    transform_set_input_data1_range(&noteOut, {60, 72});
    pipe_t badSource = transform();
    badSource.bytes[0] |= 0x07; // data 2 source 7 names no source

    struct Case { const char *name; pipe_t record; int32_t paramIndex; QVariant value; const char *text; };
    // Texts follow other fields. The output type reads N/A in drop mode, and real-time priority
    // shows only for a Start output. The input channel shows only when any channel is off,
    // one-based, so a stored 4 reads 5. An argument shows as a note only when it feeds a field of
    // a note output, so arg 2 reads E4 once data 2 takes it. A range shows as notes only for a
    // note input's first field.
    const Case cases[] = {
        {"drop has no output type", drop, 3, choice(transformMessageTypeOptions, 3), "N/A"},
        {"real-time priority for start", start, 8, yesNo(true), "Yes"},
        {"real-time priority otherwise", transform(), 8, yesNo(true), "N/A"},
        {"a chosen channel", channel5, 9, integer(5, 1, 16), "5"},
        {"any channel", transform(), 9, integer(1, 1, 16), "N/A"},
        {"arg 1 as a note into a note", noteOut, 6, note(60), "C4"},
        {"arg 2 as a note into a note", noteOut, 7, note(64), "E4"},
        {"arg 1 as a number into a controller", transform(), 6, integer(3, 0, 127), "3"},
        {"arg 2 as a number while data 2 comes from data 2", transform(), 7, integer(0, 0, 127), "0"},
        {"a controller range as numbers", noteOut, 13, integer(60, 0, 127), "60"},
        {"a note range as notes", transform(), 13, note(0), "C-1"},
        {"the second range never as notes", transform(), 16, integer(127, 0, 127), "127"},
        {"a source the field cannot name", badSource, 5, QVariant(), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto pipe = createEditorPipe(c.record);
        const IParam *param = paramOf(*pipe, c.paramIndex);
        // An invalid expected value skips the value check; that case only compares the empty text
        // of a source the field cannot name.
        if (c.value.isValid()) {
            EXPECT_EQ(param->value(c.record), c.value);
        }
        EXPECT_EQ(shownText(c.record, c.paramIndex), QString::fromLatin1(c.text));
    }
}

TEST(TransformPipe, EditsWriteChangedFieldsAndReadBack)
{
    const NamingStyle style(2);
    pipe_t channelArg3 = transform();
    transform_set_channel_arg(&channelArg3, 2);
    pipe_t chosenChannel = transform();
    transform_set_work_with_any_channel(&chosenChannel, 0);
    const QVariant outside = choice(TransformPipe::matchModeOptions(), 1);
    // Builds the expected edit for a row whose change redraws the layout: its single write with
    // relayout set.
    auto relayout = [](int32_t paramIndex, int32_t value) {
        ParamEdit edit(paramIndex, value);
        edit.relayout = true;
        return edit;
    };
    struct Case {
        const char *name;
        pipe_t record;
        int32_t paramIndex;
        QVariant input;
        ParamEdit edit;
        const char *text;
    };
    // Channel rows write zero-based values: channel 16 stores 15 and channel 1 stores 0, and an
    // unchanged value gives an empty edit. Type and data-source edits set relayout, while the
    // channel source (12) does not. Arg 2 given note 61 reads back as 61 because a Control Change
    // output shows it as a number. Turning real-time priority off writes 0 yet still shows N/A for
    // this output.
    const Case cases[] = {
        {"work with channel 16", chosenChannel, 9, integer(16, 1, 16), {{9, 15}}, "16"},
        {"work with channel 1 unchanged", chosenChannel, 9, integer(1, 1, 16), {}, "1"},
        {"channel argument 1", channelArg3, 11, integer(1, 1, 16), {{11, 0}}, "1"},
        {"channel argument 1 unchanged", transform(), 11, integer(1, 1, 16), {}, "1"},
        {"mode drop", transform(), 1, choice(transformModeOptions, 3), {{1, 3}}, "Drop"},
        {"mode unchanged", transform(), 1, choice(transformModeOptions, 2), {}, "Insert After"},
        {"input type pitch bend", transform(), 2, choice(transformMessageTypeOptions, 7), relayout(2, 7),
         "Pitch Bend"},
        {"output type note off", transform(), 3, choice(transformMessageTypeOptions, 1), relayout(3, 1), "Note Off"},
        {"output type unchanged", transform(), 3, choice(transformMessageTypeOptions, 3), {}, "Control Change"},
        {"data 1 from data 1", transform(), 4, QVariant::fromValue(TransformPipe::sourceChoice(0, 3)),
         relayout(4, 3), "Note Number"},
        {"data 2 from arg 2", transform(), 5, QVariant::fromValue(TransformPipe::sourceChoice(0, 1)),
         relayout(5, 1), "Arg 2"},
        {"channel from the channel argument", transform(), 12,
         QVariant::fromValue(TransformPipe::sourceChoice(0, 2)), {{12, 2}}, "Ch. Arg"},
        {"arg 1", transform(), 6, integer(74, 0, 127), {{6, 74}}, "74"},
        {"arg 1 unchanged", transform(), 6, integer(3, 0, 127), {}, "3"},
        {"arg 2 from a note", transform(), 7, note(61), {{7, 61}}, "61"},
        {"note range low", transform(), 13, note(60), {{13, 60}}, "C4"},
        {"note range high", transform(), 14, note(72), {{14, 72}}, "C5"},
        {"second range low", transform(), 15, integer(10, 0, 127), {{15, 10}}, "10"},
        {"second range high unchanged", transform(), 16, integer(127, 0, 127), {}, "127"},
        {"outside the first range", transform(), 17, outside, {{17, 1}}, "Outside Range"},
        {"outside the second range", transform(), 18, outside, {{18, 1}}, "Outside Range"},
        {"any channel off", transform(), 10, yesNo(false), {{10, 0}}, "No"},
        {"real-time priority unchanged", transform(), 8, yesNo(true), {}, "N/A"},
        {"real-time priority off", transform(), 8, yesNo(false), {{8, 0}}, "N/A"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto pipe = createEditorPipe(c.record);
        const ParamEdit edit = paramOf(*pipe, c.paramIndex)->setValue(c.record, c.input);
        EXPECT_EQ(edit, c.edit);
        EXPECT_EQ(edit.relayout, c.edit.relayout);
        // The text is read from the record the edit produces, so a write that is stored wrongly
        // shows up even when the edit itself compares equal.
        EXPECT_EQ(shownText(applyThroughEngine(c.record, edit).record, c.paramIndex), QString::fromLatin1(c.text));
    }
}

TEST(TransformPipe, TypesAndSourcesRuleHowOtherRowsRead)
{
    const pipe_t record = transform();
    const auto pipe = createEditorPipe(record);
    struct Case { int32_t paramIndex; bool invalidates; QVector<int32_t> prerequisites; };
    // Only the type rows 2 and 3 and the data sources 4 and 5 invalidate the layout. Rows whose
    // texts follow other rows list them as prerequisites. The sources depend on both types, arg 1
    // on the output type and data 1 source, arg 2 on the output type and data 2 source, and every
    // range and match mode on the input type.
    const Case cases[] = {
        {1, false, {}},       {2, true, {}},        {3, true, {}},     {4, true, {2, 3}}, {5, true, {2, 3}},
        {12, false, {2, 3}},  {6, false, {3, 4}},   {7, false, {3, 5}}, {8, false, {}},   {9, false, {}},
        {10, false, {}},      {11, false, {}},      {13, false, {2}},  {14, false, {2}},  {15, false, {2}},
        {16, false, {2}},     {17, false, {2}},     {18, false, {2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.paramIndex);
        const PipeParamDependencies dependencies = pipe->dependencies(record, c.paramIndex);
        EXPECT_EQ(dependencies.invalidatesLayout, c.invalidates);
        EXPECT_EQ(dependencies.prerequisites, c.prerequisites);
    }
    EXPECT_TRUE(pipe->bulkActions().isEmpty());
}

} // namespace

} // namespace file_transformpipe_test
