/*
 * Builds the Transform pipe's editor rows on the record accessors. fieldsOf maps a message type to
 * the labels and tokens of its data and channel fields. fieldLabels and fieldTokens put the three
 * argument entries in front, so a stored source number indexes the list directly. name, value and
 * displayValue read the input and output types first and word each row after them. setValue turns
 * an editor value back into the stored number, gives no edit when that equals the stored field,
 * and flags a relayout for type and data source edits.
 */
#include "pipes/transformpipe.h"

#include "pipecore/records_transform.h"
#include "pipes/optionlists.h"
#include "pipes/valuetypes.h"

namespace {

// Positions of the data and channel fields in the fieldLabels list: Arg 1, Arg 2 and Ch. Arg take
// 0 to 2. name uses these to pick the output or input field label.
enum : int {
    kFieldData1 = 3,
    kFieldData2 = 4,
    kFieldChannel = 5,
};

// A field's user text and its machine token; both are read with QString::fromLatin1.
struct Field
{
    const char *label;
    const char *token;
};

// The three message fields of one type, in the order kFieldData1, kFieldData2, kFieldChannel.
struct TypeFields
{
    Field data1;
    Field data2;
    Field channel;
};

// The field a type lacks; isNotApplicable compares labels against this label.
constexpr Field kNone = {"N/A", "NA"};
constexpr Field kIncomingCh = {"Incoming Ch.", "incomingCh"};
constexpr TypeFields kNoteFields = {{"Note Number", "noteNumber"}, {"Velocity", "velocity"}, kIncomingCh};

// Types outside the switch get N/A for all three fields, so their source, range and match mode
// rows all read "(Unused)". Song position has no channel, and song select has only its first byte.
TypeFields fieldsOf(uint8_t type)
{
    switch (type) {
    case TRANSFORM_TYPE_NOTE_ON:
    case TRANSFORM_TYPE_NOTE_OFF:
    case TRANSFORM_TYPE_NOTE_ON_AND_OFF:
        return kNoteFields;
    case TRANSFORM_TYPE_CONTROL_CHANGE:
        return {{"CC Number", "CCNumber"}, {"Value", "value"}, kIncomingCh};
    case TRANSFORM_TYPE_PROGRAM_CHANGE:
        return {{"Program Number", "programNumber"}, kNone, kIncomingCh};
    case TRANSFORM_TYPE_POLY_AFTERTOUCH:
        return {{"Note Number", "noteNumber"}, {"Pressure", "pressure"}, kIncomingCh};
    case TRANSFORM_TYPE_CHANNEL_PRESSURE:
        return {{"Pressure", "pressure"}, kNone, kIncomingCh};
    case TRANSFORM_TYPE_PITCH_BEND:
        return {{"Pitch Bend LSB", "pitchBendLSB"}, {"Pitch Bend MSB", "pitchBendMSB"}, kIncomingCh};
    case TRANSFORM_TYPE_SONG_POSITION:
        return {{"Song Pos LSB", "songPosLSB"}, {"Song Pos MSB", "songPosMSB"}, kNone};
    case TRANSFORM_TYPE_SONG_SELECT:
        return {{"Song", "song"}, kNone, kNone};
    default:
        return {kNone, kNone, kNone};
    }
}

// The stored match mode 0 or 1 picks one of these two entries.
constexpr OptionEntry kMatchModes[] = {
    {0, "Inside Range", "insideRange"},
    {1, "Outside Range", "outsideRange"},
};

// Built once on first use and returned by reference, so name calls do not rebuild it.
const QString &unusedName()
{
    static const QString text = QStringLiteral("(Unused)");
    return text;
}

// Compares text, because the labels reach here as QStrings built from the field tables.
bool isNotApplicable(const QString &label)
{
    return label == QLatin1String(kNone.label);
}

// Treats every type number up to TRANSFORM_TYPE_NOTE_ON_AND_OFF as a note type; these are the
// three types that fieldsOf gives note fields.
bool isNoteType(uint8_t type)
{
    return type <= TRANSFORM_TYPE_NOTE_ON_AND_OFF;
}

// The number an edit carries: an IntegerValue's, else a NoteValue's.
int32_t numberOf(const QVariant &value)
{
    // A variant that does not hold an IntegerValue is read as a NoteValue, and one holding neither
    // gives whatever a default NoteValue holds.
    registerValueTypes();
    if (value.canConvert<IntegerValue>())
        return IntegerValue::fromVariant(value).value;
    return NoteValue::fromVariant(value).value;
}

// Every data byte is 0 to 127. With asNote it shows as a note name with octave in the current
// naming style (display style -1); otherwise it shows as a plain integer.
QVariant byteValue(uint8_t value, bool asNote)
{
    if (asNote)
        return QVariant::fromValue(NoteValue(value, 0, 127, NoteValue::NoteWithOctave, -1, 0));
    return QVariant::fromValue(IntegerValue(value, 0, 127));
}

// The stored field of a choice, a byte or a flag parameter.
int32_t storedField(const pipe_t &pipe, int32_t paramIndex)
{
    // Maps a parameter index to its record field. The low and high rows each read the whole range
    // and keep one half. Unlisted indices read 0.
    switch (paramIndex) {
    case TransformPipe::kMode:
        return transform_get_mode(&pipe);
    case TransformPipe::kInputType:
        return transform_get_input_type(&pipe);
    case TransformPipe::kOutputType:
        return transform_get_output_type(&pipe);
    case TransformPipe::kOutputData1Source:
        return transform_get_output_data1_source(&pipe);
    case TransformPipe::kOutputData2Source:
        return transform_get_output_data2_source(&pipe);
    case TransformPipe::kArg1:
        return transform_get_arg1(&pipe);
    case TransformPipe::kArg2:
        return transform_get_arg2(&pipe);
    case TransformPipe::kPrioritizeRealtime:
        return transform_get_prioritize_realtime(&pipe);
    case TransformPipe::kInputChannel:
        return transform_get_input_channel(&pipe);
    case TransformPipe::kWorkWithAnyChannel:
        return transform_get_work_with_any_channel(&pipe);
    case TransformPipe::kChannelArg:
        return transform_get_channel_arg(&pipe);
    case TransformPipe::kOutputChannelSource:
        return transform_get_output_channel_source(&pipe);
    case TransformPipe::kInputData1RangeLow:
        return transform_get_input_data1_range(&pipe).low;
    case TransformPipe::kInputData1RangeHigh:
        return transform_get_input_data1_range(&pipe).high;
    case TransformPipe::kInputData2RangeLow:
        return transform_get_input_data2_range(&pipe).low;
    case TransformPipe::kInputData2RangeHigh:
        return transform_get_input_data2_range(&pipe).high;
    case TransformPipe::kInputData1MatchMode:
        return transform_get_input_data1_match_mode(&pipe);
    case TransformPipe::kInputData2MatchMode:
        return transform_get_input_data2_match_mode(&pipe);
    default:
        return 0;
    }
}

// "Set %1 to" / "Work with %1 in Range Low" ... with a field label, or "(Unused)" for "N/A".
QString fieldName(const char *pattern, const QString &label)
{
    // Example: "Set %1 to" with "Velocity" gives "Set Velocity to", and with "N/A" it gives
    // "(Unused)".
    return isNotApplicable(label) ? unusedName() : QString::fromLatin1(pattern).arg(label);
}

} // namespace

QStringList TransformPipe::fieldLabels(uint8_t messageType)
{
    // The arguments come first, so a source number from 0 to 5 indexes this list directly, as
    // displayValue does.
    const TypeFields f = fieldsOf(messageType);
    return {QStringLiteral("Arg 1"),
            QStringLiteral("Arg 2"),
            QStringLiteral("Ch. Arg"),
            QString::fromLatin1(f.data1.label),
            QString::fromLatin1(f.data2.label),
            QString::fromLatin1(f.channel.label)};
}

QStringList TransformPipe::fieldTokens(uint8_t messageType)
{
    const TypeFields f = fieldsOf(messageType);
    // Same order as fieldLabels, so a label and its token share an index.
    return {QStringLiteral("arg1"),
            QStringLiteral("arg2"),
            QStringLiteral("chArg"),
            QString::fromLatin1(f.data1.token),
            QString::fromLatin1(f.data2.token),
            QString::fromLatin1(f.channel.token)};
}

const OptionTable &TransformPipe::matchModeOptions()
{
    // Built on the first call and kept for the program's lifetime, so the returned reference stays
    // valid.
    static const OptionTable table(OptionTable::Indexed, kMatchModes);
    return table;
}

ComboValue TransformPipe::sourceChoice(uint8_t inputType, int32_t selected)
{
    // The labels come from the input type, because a source copies a field of the incoming
    // message; the tokens come from transformDataSourceOptions.
    ComboValue choice = makeComboValueWithLabels(transformDataSourceOptions, fieldLabels(inputType), selected);
    // Types numbered up to pitch bend count as channel messages with a first byte and a channel.
    // Song position and song select also have a first byte, but no channel.
    const bool channelMessage = inputType <= TRANSFORM_TYPE_PITCH_BEND;
    if (!(channelMessage || inputType == TRANSFORM_TYPE_SONG_POSITION || inputType == TRANSFORM_TYPE_SONG_SELECT))
        choice.disabled.insert(TRANSFORM_SOURCE_DATA1);
    // A second byte is offered for every type numbered up to control change, and for poly
    // aftertouch, pitch bend and song position.
    const bool secondByte = inputType <= TRANSFORM_TYPE_CONTROL_CHANGE || inputType == TRANSFORM_TYPE_POLY_AFTERTOUCH ||
                            inputType == TRANSFORM_TYPE_PITCH_BEND || inputType == TRANSFORM_TYPE_SONG_POSITION;
    if (!secondByte)
        choice.disabled.insert(TRANSFORM_SOURCE_DATA2);
    if (!channelMessage)
        choice.disabled.insert(TRANSFORM_SOURCE_INCOMING_CHANNEL);
    return choice;
}

TransformPipe::TransformPipe()
{
    // Rows are added in this listed order, not in index order. Each passes its index as both
    // ordinal and parameter index, with flags 0 and this object as handler.
    for (const int32_t i : {kMode, kInputType, kOutputType, kOutputChannelSource, kOutputData1Source,
                            kOutputData2Source, kArg1, kArg2, kChannelArg, kPrioritizeRealtime, kInputChannel,
                            kWorkWithAnyChannel, kInputData1RangeLow, kInputData1RangeHigh, kInputData1MatchMode,
                            kInputData2RangeLow, kInputData2RangeHigh, kInputData2MatchMode})
        addParam(i, 0, i, this);
}

QString TransformPipe::name(const pipe_t &pipe, const IParam *param) const
{
    // Both lists are built before the switch because output rows are named after output fields
    // ("Set ... to") and range and match rows after input fields.
    const QStringList output = fieldLabels(transform_get_output_type(&pipe));
    const QStringList input = fieldLabels(transform_get_input_type(&pipe));
    switch (param->paramIndex()) {
    case kMode:
        return QStringLiteral("Mode");
    case kInputType:
        return QStringLiteral("What");
    case kOutputType:
        return QStringLiteral("Into");
    case kOutputChannelSource:
        // The channel row keeps the fixed text "Set Channel to" instead of a field label, unless
        // the output type has no channel.
        return isNotApplicable(output[kFieldChannel]) ? unusedName() : QStringLiteral("Set Channel to");
    case kOutputData1Source:
        return fieldName("Set %1 to", output[kFieldData1]);
    case kOutputData2Source:
        return fieldName("Set %1 to", output[kFieldData2]);
    case kArg1:
        return QStringLiteral("Argument 1");
    case kArg2:
        return QStringLiteral("Argument 2");
    case kChannelArg:
        return QStringLiteral("Channel Argument");
    case kPrioritizeRealtime:
        return QStringLiteral("Prioritize Real-Time");
    case kInputChannel:
        return QStringLiteral("Work with Channel");
    case kWorkWithAnyChannel:
        return QStringLiteral("Work with Any Channel");
    case kInputData1RangeLow:
        return fieldName("Work with %1 in Range Low", input[kFieldData1]);
    case kInputData1RangeHigh:
        return fieldName("Work with %1 in Range High", input[kFieldData1]);
    case kInputData1MatchMode:
        // Example: a note input gives "Use Note Number" for data 1.
        return fieldName("Use %1", input[kFieldData1]);
    case kInputData2RangeLow:
        return fieldName("Work with %1 in Range Low", input[kFieldData2]);
    case kInputData2RangeHigh:
        return fieldName("Work with %1 in Range High", input[kFieldData2]);
    case kInputData2MatchMode:
        return fieldName("Use %1", input[kFieldData2]);
    default:
        return {};
    }
}

QString TransformPipe::key(const pipe_t &, const IParam *param) const
{
    // Unlike name, the key never depends on the chosen message types.
    switch (param->paramIndex()) {
    case kMode:
        return QStringLiteral("mode");
    case kInputType:
        return QStringLiteral("inputType");
    case kOutputType:
        return QStringLiteral("outputType");
    case kOutputData1Source:
        return QStringLiteral("outputData1Source");
    case kOutputData2Source:
        return QStringLiteral("outputData2Source");
    case kArg1:
        return QStringLiteral("arg1");
    case kArg2:
        return QStringLiteral("arg2");
    case kPrioritizeRealtime:
        return QStringLiteral("prioritizeRealtime");
    case kInputChannel:
        return QStringLiteral("inputChannel");
    case kWorkWithAnyChannel:
        return QStringLiteral("workWithAnyChannel");
    case kChannelArg:
        return QStringLiteral("channelArg");
    case kOutputChannelSource:
        return QStringLiteral("outputChannelSource");
    case kInputData1RangeLow:
        return QStringLiteral("inputData1RangeLow");
    case kInputData1RangeHigh:
        return QStringLiteral("inputData1RangeHigh");
    case kInputData2RangeLow:
        return QStringLiteral("inputData2RangeLow");
    case kInputData2RangeHigh:
        return QStringLiteral("inputData2RangeHigh");
    case kInputData1MatchMode:
        return QStringLiteral("inputData1MatchMode");
    case kInputData2MatchMode:
        return QStringLiteral("inputData2MatchMode");
    default:
        return {};
    }
}

QVariant TransformPipe::value(const pipe_t &pipe, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    const uint8_t inputType = transform_get_input_type(&pipe);
    const uint8_t outputType = transform_get_output_type(&pipe);
    switch (i) {
    case kMode:
        // The mode is stored as its option index and offered as a combo of transformModeOptions.
        return QVariant::fromValue(makeComboValue(transformModeOptions, transform_get_mode(&pipe)));
    case kInputType:
    case kOutputType:
        return QVariant::fromValue(makeComboValue(transformMessageTypeOptions, storedField(pipe, i)));
    case kOutputData1Source:
    case kOutputData2Source:
    case kOutputChannelSource:
        // All three source rows offer the same choice, labelled after the input type and with the
        // sources it cannot supply disabled.
        return QVariant::fromValue(sourceChoice(inputType, storedField(pipe, i)));
    case kArg1: {
        // A note when it becomes the note number of a note message.
        const bool asNote = isNoteType(outputType) && transform_get_output_data1_source(&pipe) == TRANSFORM_SOURCE_ARG1;
        return byteValue(transform_get_arg1(&pipe), asNote);
    }
    case kArg2: {
        const bool asNote = isNoteType(outputType) && transform_get_output_data2_source(&pipe) == TRANSFORM_SOURCE_ARG2;
        return byteValue(transform_get_arg2(&pipe), asNote);
    }
    case kChannelArg:
    case kInputChannel:
        // Channels are stored 0 to 15 and offered 1 to 16; for example, a stored 9 reads 10.
        return QVariant::fromValue(IntegerValue(storedField(pipe, i) + 1, 1, 16));
    case kPrioritizeRealtime:
    case kWorkWithAnyChannel:
        // Any non-zero stored field reads as on ("Yes").
        return QVariant::fromValue(BoolValue(storedField(pipe, i) != 0, "Yes", "No"));
    case kInputData1RangeLow:
    case kInputData1RangeHigh:
        // Only data 1 of a note input is a note number, so only its range shows note names; data 2
        // stays numeric.
        return byteValue(uint8_t(storedField(pipe, i)), isNoteType(inputType));
    case kInputData2RangeLow:
    case kInputData2RangeHigh:
        return byteValue(uint8_t(storedField(pipe, i)), false);
    case kInputData1MatchMode:
    case kInputData2MatchMode:
        return QVariant::fromValue(makeComboValue(matchModeOptions(), storedField(pipe, i)));
    default:
        return {};
    }
}

QVariant TransformPipe::displayValue(const pipe_t &pipe, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    switch (i) {
    case kMode:
        // Display texts are plain strings, so the choice rows give the selected label rather than
        // a combo value.
        return QString::fromLatin1(transformModeOptions.labelOf(transform_get_mode(&pipe)));
    case kInputType:
        return QString::fromLatin1(transformMessageTypeOptions.labelOf(transform_get_input_type(&pipe)));
    case kOutputType:
        // In drop mode the output type reads N/A, whatever type is stored.
        if (transform_get_mode(&pipe) == TRANSFORM_MODE_DROP)
            return QStringLiteral("N/A");
        return QString::fromLatin1(transformMessageTypeOptions.labelOf(transform_get_output_type(&pipe)));
    case kOutputData1Source:
    case kOutputData2Source:
    case kOutputChannelSource:
        // The three-bit field may hold 6 or 7, which name no source.
        return fieldLabels(transform_get_input_type(&pipe)).value(storedField(pipe, i));
    case kPrioritizeRealtime: {
        const uint8_t outputType = transform_get_output_type(&pipe);
        // Only output types numbered from TRANSFORM_TYPE_START to TRANSFORM_TYPE_STOP show the
        // flag; every other type reads N/A.
        if (outputType >= TRANSFORM_TYPE_START && outputType <= TRANSFORM_TYPE_STOP)
            return value(pipe, param);
        return QStringLiteral("N/A");
    }
    case kInputChannel:
        // With "any channel" set, the stored channel number is not shown and the row reads N/A.
        if (transform_get_work_with_any_channel(&pipe))
            return QStringLiteral("N/A");
        return QString::number(transform_get_input_channel(&pipe) + 1);
    default:
        return value(pipe, param);
    }
}

ParamEdit TransformPipe::setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const
{
    const int32_t i = param->paramIndex();
    int32_t stored = 0;
    bool relayout = false;
    switch (i) {
    case kInputType:
    case kOutputType:
    case kOutputData1Source:
    case kOutputData2Source:
        // Type and data source edits rename other rows or change how the arguments display, so
        // they ask for a relayout. The other choice rows only change their own value.
        relayout = true;
        [[fallthrough]];
    case kMode:
    case kOutputChannelSource:
    case kInputData1MatchMode:
    case kInputData2MatchMode:
        // Choice rows store the selected index; ComboValue has already turned any negative index
        // into -1.
        stored = ComboValue::fromVariant(value).selected;
        break;
    case kArg1:
    case kArg2:
    case kInputData1RangeLow:
    case kInputData1RangeHigh:
    case kInputData2RangeLow:
    case kInputData2RangeHigh:
        // Byte rows take the number as the value type holds it; IntegerValue and NoteValue clamped
        // it when they were built.
        stored = numberOf(value);
        break;
    case kPrioritizeRealtime:
    case kWorkWithAnyChannel:
        stored = boolFromVariant(value) ? 1 : 0;
        break;
    case kInputChannel:
        // Wraps rather than overflows for a value no editor offers.
        stored = int32_t(int64_t(IntegerValue::fromVariant(value).value) - 1);
        break;
    case kChannelArg: {
        const IntegerValue channel = IntegerValue::fromVariant(value);
        // Subtracts the value's own minimum, which is 1 for the 1 to 16 range that value() offers;
        // for example, channel 5 stores 4.
        stored = int32_t(int64_t(channel.value) - channel.minimum);
        break;
    }
    default:
        return ParamEdit::none();
    }
    // storedField reads the same field that value() showed, so sending back an unchanged value
    // gives no edit.
    if (stored == storedField(pipe, i))
        return ParamEdit::none();
    ParamEdit edit(i, stored);
    edit.relayout = relayout;
    return edit;
}

PipeParamDependencies TransformPipe::paramDependencies(const pipe_t &pipe, const IParam *param) const
{
    // Starts from the base dependencies and adds only what these rows read.
    PipeParamDependencies dependencies = BasePipe::paramDependencies(pipe, param);
    switch (param->paramIndex()) {
    case kInputType:
    case kOutputType:
        // A type change renames rows and changes value types across the pipe.
        dependencies.invalidatesLayout = true;
        break;
    case kOutputData1Source:
    case kOutputData2Source:
        dependencies.invalidatesLayout = true;
        // A source row's choice is built from the input type and its name from the output type, so
        // both are prerequisites.
        dependencies.addPrerequisite(kInputType);
        dependencies.addPrerequisite(kOutputType);
        break;
    case kOutputChannelSource:
        // Same prerequisites as the data sources, but renaming by output type alone does not ask
        // for a layout change here.
        dependencies.addPrerequisite(kInputType);
        dependencies.addPrerequisite(kOutputType);
        break;
    case kArg1:
        // Argument 1 shows as a note only when the output is a note type taking data 1 from Arg 1,
        // so it depends on both rows.
        dependencies.addPrerequisite(kOutputType);
        dependencies.addPrerequisite(kOutputData1Source);
        break;
    case kArg2:
        dependencies.addPrerequisite(kOutputType);
        dependencies.addPrerequisite(kOutputData2Source);
        break;
    case kInputData1RangeLow:
    case kInputData1RangeHigh:
    case kInputData2RangeLow:
    case kInputData2RangeHigh:
    case kInputData1MatchMode:
    case kInputData2MatchMode:
        // Range and match mode rows are named after the input type, and the data 1 range is
        // displayed after it.
        dependencies.addPrerequisite(kInputType);
        break;
    default:
        break;
    }
    return dependencies;
}
