/*
 * Maps the Note Repeater's five parameters between the pipe record and editor values. setValue
 * turns an editor value into a ParamEdit, or into no change when the converted number equals the
 * stored one. value gives the typed editor value, and displayValue gives its text; for quantize,
 * displayValue falls back to value. The note length field holds either a clock count or engine
 * units, depending on the quantize flag, so every method reads that flag before it reads the
 * length. The constructor adds the list in index order unless it is called with buildList false.
 */
#include "pipes/noterepeaterpipe.h"

#include "pipecore/records_arpeggiator.h"
#include "pipes/clockdivisions.h"
#include "pipes/tempodivision.h"
#include "pipes/kindvalues.h"
#include "pipes/valuetypes.h"

#include <algorithm>

namespace {

// Each index serves as the parameter index, the ordinal and the ParamEdit index.
enum : int32_t { kTimeDivision = 1, kNoteLength = 2, kQuantize = 3, kSwing = 4, kAccent = 5 };

// findKindParamText looks these up by ordinal to give each parameter its translatable name and its
// key.
const KindParamText kTexts[] = {
    {kTimeDivision, QT_TRANSLATE_NOOP("NoteRepeaterPipe", "Time Division"), "timeDivision"},
    {kNoteLength, QT_TRANSLATE_NOOP("NoteRepeaterPipe", "Note Length"), "noteLength"},
    {kQuantize, QT_TRANSLATE_NOOP("NoteRepeaterPipe", "Quantize Note Ends"), "quantizeNoteEnds"},
    {kSwing, QT_TRANSLATE_NOOP("NoteRepeaterPipe", "Swing"), "swing"},
    {kAccent, QT_TRANSLATE_NOOP("NoteRepeaterPipe", "Accent"), "accent"},
};

// A free note length counts engine units of 0.32 ms.
constexpr double kUnitsPerMillisecond = 3.125;

// Converts stored units to milliseconds; for example, 312 units / 3.125 = 99.84 ms, which
// displayValue shows as "100 ms".
double noteLengthMilliseconds(const pipe_t &pipe)
{
    return note_repeater_get_note_length(&pipe) / kUnitsPerMillisecond;
}

// The edit is made only when the converted value differs from what the record holds.
ParamEdit changed(int32_t index, int32_t value, int32_t stored)
{
    return value == stored ? ParamEdit::none() : ParamEdit(index, value);
}

} // namespace

NoteRepeaterPipe::NoteRepeaterPipe() : NoteRepeaterPipe(true) {}

// With buildList false nothing is added, so the list is left to the calling constructor.
NoteRepeaterPipe::NoteRepeaterPipe(bool buildList)
{
    if (!buildList)
        return;
    // The same number is passed as the index and the ordinal, with no flags.
    for (int32_t index : {kTimeDivision, kNoteLength, kQuantize, kSwing, kAccent})
        addParam(index, 0, index, this);
}

// Note length names quantize as a prerequisite because its form follows that flag, and changing
// quantize swaps note length between a choice and a real number, hence the layout change.
PipeParamDependencies NoteRepeaterPipe::paramDependencies(const pipe_t &pipe, const IParam *param) const
{
    PipeParamDependencies dependencies = BasePipe::paramDependencies(pipe, param);
    if (param->paramIndex() == kNoteLength)
        dependencies.addPrerequisite(kQuantize);
    else if (param->paramIndex() == kQuantize)
        dependencies.invalidatesLayout = true;
    return dependencies;
}

QString NoteRepeaterPipe::name(const pipe_t &, const IParam *param) const
{
    return kindParamName("NoteRepeaterPipe", findKindParamText(kTexts, param->ordinal()));
}

QString NoteRepeaterPipe::key(const pipe_t &, const IParam *param) const
{
    return kindParamKey(findKindParamText(kTexts, param->ordinal()));
}

ParamEdit NoteRepeaterPipe::setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const
{
    switch (param->ordinal()) {
    // A choice that is not in kClockDivisions gives no change; otherwise its clock count is
    // compared with word 0.
    case kTimeDivision: {
        uint16_t clocks = 0;
        if (!clockAtChoice(kClockDivisions, ComboValue::fromVariant(value), &clocks))
            return ParamEdit::none();
        return changed(kTimeDivision, clocks, pipe_get_word0(&pipe));
    }
    case kNoteLength: {
        const bool quantized = note_repeater_get_quantize_note_ends(&pipe);
        // A ComboValue is expected when quantized and a real otherwise; a value of the other form
        // is ignored.
        if (value.canConvert<ComboValue>() != quantized)
            return ParamEdit::none();
        int32_t length = 0;
        if (quantized) {
            uint16_t clocks = 0;
            if (!clockAtChoice(kClockDivisions, ComboValue::fromVariant(value), &clocks))
                return ParamEdit::none();
            length = clocks;
        } else {
            // Milliseconds become units: 100 ms × 3.125 = 312.5, truncated to 312.
            length = paramValueTruncated(RealValue::fromVariant(value).value * kUnitsPerMillisecond);
        }
        return changed(kNoteLength, length, note_repeater_get_note_length(&pipe));
    }
    case kQuantize:
        // Both sides are compared as 0 or 1, so any truthy value counts as on.
        return changed(kQuantize, boolFromVariant(value) ? 1 : 0, note_repeater_get_quantize_note_ends(&pipe) ? 1 : 0);
    case kSwing: {
        const int64_t percent = IntegerValue::fromVariant(value).value;
        // 50% maps to 0 and 90% to 255; 70% gives 20 × 255 / 40 = 127 after integer division.
        return changed(kSwing, int32_t((percent - 50) * 255 / 40), pipe_get_sbyte3(&pipe));
    }
    case kAccent: {
        const int64_t percent = IntegerValue::fromVariant(value).value;
        // 200% maps to 255; 100% gives 25500 / 200 = 127 after integer division.
        return changed(kAccent, int32_t(percent * 255 / 200), pipe_get_sbyte4(&pipe));
    }
    default:
        return ParamEdit::none();
    }
}

QVariant NoteRepeaterPipe::displayValue(const pipe_t &pipe, const IParam *param) const
{
    switch (param->ordinal()) {
    case kTimeDivision:
        return tempoDivisionText(pipe_get_word0(&pipe));
    case kNoteLength:
        if (note_repeater_get_quantize_note_ends(&pipe))
            return tempoDivisionText(note_repeater_get_note_length(&pipe));
        return QStringLiteral("%1 ms").arg(QString::number(noteLengthMilliseconds(pipe), 'f', 0));
    case kSwing:
        // For stored 127 this shows 127 / 255 × 40 + 50 = 69.9, rounded to "70%".
        return QStringLiteral("%1%").arg(QString::number(pipe_get_sbyte3(&pipe) / 255.0 * 40.0 + 50.0, 'f', 0));
    case kAccent:
        // For stored 127 this shows 127 / 127.5 × 100 = 99.6, rounded to "100%".
        return QStringLiteral("%1%").arg(QString::number(pipe_get_sbyte4(&pipe) / 127.5 * 100.0, 'f', 0));
    default:
        // Quantize and unknown ordinals use the editor value itself.
        return value(pipe, param);
    }
}

QVariant NoteRepeaterPipe::value(const pipe_t &pipe, const IParam *param) const
{
    switch (param->ordinal()) {
    case kTimeDivision:
        return QVariant::fromValue(clockChoice(kClockDivisions, pipe_get_word0(&pipe)));
    case kNoteLength:
        if (note_repeater_get_quantize_note_ends(&pipe))
            return QVariant::fromValue(clockChoice(kClockDivisions, note_repeater_get_note_length(&pipe)));
        // The milliseconds are clamped to 1–12500 so the value stays within the editor's range.
        return QVariant::fromValue(RealValue(std::clamp(noteLengthMilliseconds(pipe), 1.0, 12500.0), 1, 12500, 1, 0));
    case kQuantize:
        return QVariant::fromValue(BoolValue(note_repeater_get_quantize_note_ends(&pipe), "Yes", "No"));
    case kSwing:
        // The + 254 rounds up: stored 127 gives (5080 + 254) / 255 = 20, plus 50 = 70, so 70%
        // survives a round trip through setValue.
        return QVariant::fromValue(IntegerValue((pipe_get_sbyte3(&pipe) * 40 + 254) / 255 + 50, 50, 90));
    case kAccent:
        // The + 127 rounds to nearest: stored 127 gives 25527 / 255 = 100, matching the 100% that
        // setValue stored.
        return QVariant::fromValue(IntegerValue((pipe_get_sbyte4(&pipe) * 200 + 127) / 255, 0, 200));
    default:
        return {};
    }
}
