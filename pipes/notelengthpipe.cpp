/*
 * Presents the Note Length record: the length in word 0 (milliseconds, or the clocks of a tempo
 * division when synced), the gate as a byte at 4 shown as 0-200 percent, the trigger and sync
 * choices, and the decay in word 6. Every method switches on the ordinal, which the constructor
 * makes equal to the paramIndex. Sync decides how length reads and trigger decides whether decay
 * exists, so both ask for a relayout and each is a prerequisite of the parameter it governs. A
 * write equal to the stored value gives no edit.
 */
#include "pipes/notelengthpipe.h"

#include "pipecore/records_notelength.h"
#include "pipes/clockdivisions.h"
#include "pipes/tempodivision.h"
#include "pipes/kindvalues.h"
#include "pipes/optionlists.h"
#include "pipes/valuetypes.h"

#include <algorithm>
#include <cmath>

namespace {

enum : int32_t { kLength = 1, kGate = 2, kTrigger = 3, kSync = 4, kDecay = 5 };

// The names are marked for translation in the NoteLengthPipe context; the keys are fixed.
const KindParamText kTexts[] = {
    {kLength, QT_TRANSLATE_NOOP("NoteLengthPipe", "Length"), "length"},
    {kGate, QT_TRANSLATE_NOOP("NoteLengthPipe", "Gate"), "gate"},
    {kTrigger, QT_TRANSLATE_NOOP("NoteLengthPipe", "Trigger"), "trigger"},
    {kSync, QT_TRANSLATE_NOOP("NoteLengthPipe", "Sync"), "sync"},
    {kDecay, QT_TRANSLATE_NOOP("NoteLengthPipe", "Decay"), "decay"},
};

// Upper bound of the free-running length and of the decay, in milliseconds.
constexpr int32_t kMaxMilliseconds = 60000;

QString millisecondsText(int32_t ms)
{
    return QStringLiteral("%1 ms").arg(ms);
}

// Gives no edit when the new value equals the stored one.
ParamEdit changed(int32_t index, int32_t value, int32_t stored)
{
    return value == stored ? ParamEdit::none() : ParamEdit(index, value);
}

} // namespace

NoteLengthPipe::NoteLengthPipe()
{
    // Ordinal and paramIndex are the same number, so a switch on either one picks the same case.
    for (int32_t index : {kLength, kGate, kTrigger, kSync, kDecay})
        addParam(index, 0, index, this);
}

PipeParamDependencies NoteLengthPipe::paramDependencies(const pipe_t &pipe, const IParam *param) const
{
    PipeParamDependencies dependencies = BasePipe::paramDependencies(pipe, param);
    switch (param->paramIndex()) {
    case kLength:
        dependencies.addPrerequisite(kSync);
        break;
    case kDecay:
        dependencies.addPrerequisite(kTrigger);
        break;
    case kTrigger:
    case kSync:
        dependencies.invalidatesLayout = true;
        break;
    default:
        break;
    }
    return dependencies;
}

QString NoteLengthPipe::name(const pipe_t &, const IParam *param) const
{
    return kindParamName("NoteLengthPipe", findKindParamText(kTexts, param->ordinal()));
}

QString NoteLengthPipe::key(const pipe_t &, const IParam *param) const
{
    return kindParamKey(findKindParamText(kTexts, param->ordinal()));
}

ParamEdit NoteLengthPipe::setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const
{
    switch (param->ordinal()) {
    case kLength: {
        const bool sync = note_length_get_sync(&pipe);
        const bool isChoice = value.canConvert<ComboValue>();
        int32_t length = 0;
        // The value must match the record's sync state, a choice while synced and an integer while
        // free running; a mismatch gives no edit.
        if (sync && isChoice) {
            uint16_t clocks = 0;
            // A choice that yields no clock count gives no edit.
            if (!clockAtChoice(kClockDivisions, ComboValue::fromVariant(value), &clocks))
                return ParamEdit::none();
            length = clocks;
        } else if (!sync && value.canConvert<IntegerValue>()) {
            length = IntegerValue::fromVariant(value).value;
        } else {
            return ParamEdit::none();
        }
        return changed(kLength, length, pipe_get_word0(&pipe));
    }
    case kGate: {
        const int64_t percent = IntegerValue::fromVariant(value).value;
        // Percent 0-200 is scaled to a byte and rounded: 100% gives (25500 + 127) / 200 = 128, and
        // 200% gives 255.
        return changed(kGate, int32_t((percent * 255 + 127) / 200), pipe_get_sbyte4(&pipe));
    }
    case kTrigger:
        return changed(kTrigger, ComboValue::fromVariant(value).selected, note_length_get_trigger(&pipe));
    case kSync:
        return changed(kSync, boolFromVariant(value) ? 1 : 0, note_length_get_sync(&pipe) ? 1 : 0);
    case kDecay:
        return changed(kDecay, IntegerValue::fromVariant(value).value, pipe_get_word6(&pipe));
    default:
        return ParamEdit::none();
    }
}

QVariant NoteLengthPipe::displayValue(const pipe_t &pipe, const IParam *param) const
{
    switch (param->ordinal()) {
    case kLength:
        // When synced, the stored clock count shows as its division text.
        if (note_length_get_sync(&pipe))
            return tempoDivisionText(pipe_get_word0(&pipe));
        return millisecondsText(pipe_get_word0(&pipe));
    case kGate:
        // A stored 128 shows as lround(100.39) = 100%.
        return percentText(int32_t(std::lround(pipe_get_sbyte4(&pipe) * 200.0 / 255.0)));
    case kTrigger:
        return QString::fromLatin1(noteLengthTriggerOptions.labelOf(note_length_get_trigger(&pipe)));
    case kDecay:
        return millisecondsText(pipe_get_word6(&pipe));
    default:
        return value(pipe, param);
    }
}

QVariant NoteLengthPipe::value(const pipe_t &pipe, const IParam *param) const
{
    switch (param->ordinal()) {
    case kLength: {
        const uint16_t length = pipe_get_word0(&pipe);
        if (note_length_get_sync(&pipe))
            return QVariant::fromValue(clockChoice(kClockDivisions, length));
        // A stored 0 reads as 1 ms.
        return QVariant::fromValue(IntegerValue(std::clamp<int32_t>(length, 1, kMaxMilliseconds), 1, kMaxMilliseconds));
    }
    case kGate:
        // Rounds back the same way: 128 gives (25600 + 127) / 255 = 100.
        return QVariant::fromValue(IntegerValue((pipe_get_sbyte4(&pipe) * 200 + 127) / 255, 0, 200));
    case kTrigger:
        return QVariant::fromValue(makeComboValue(noteLengthTriggerOptions, note_length_get_trigger(&pipe)));
    case kSync:
        return QVariant::fromValue(BoolValue(note_length_get_sync(&pipe), "Yes", "No"));
    case kDecay:
        return QVariant::fromValue(IntegerValue(std::clamp<int32_t>(pipe_get_word6(&pipe), 1, kMaxMilliseconds), 1,
                                                kMaxMilliseconds));
    default:
        return {};
    }
}

bool NoteLengthPipe::isAvailable(const pipe_t &pipe, const IParam *param) const
{
    // Decay exists only when the trigger is Note Off; every other parameter is available whatever
    // the record holds.
    return param->ordinal() != kDecay || note_length_get_trigger(&pipe) == NOTE_LENGTH_TRIGGER_NOTE_OFF;
}
