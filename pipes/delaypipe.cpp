/*
 * Maps the Delay record's ten fields to editor parameters: two times, repetitions, feedback and
 * dry/wet scaled from bytes, four flag bits and a signed pitch shift. value() gives the editable
 * values, displayValue() their text, and setValue() converts an edit back, returning no edit when
 * the stored value would not change. Both times switch form with the sync bit: clock counts from
 * kClockDivisions when it is set, and engine units shown as milliseconds otherwise. For that
 * reason paramDependencies makes both times follow sync.
 */
#include "pipes/delaypipe.h"

#include "pipecore/records_delay.h"
#include "pipes/clockdivisions.h"
#include "pipes/tempodivision.h"
#include "pipes/kindvalues.h"
#include "pipes/valuetypes.h"

#include <algorithm>
#include <cmath>

namespace {

// Consecutive ordinals; the constructor registers every index from kDelayTime to kPitchShift.
enum : int32_t {
    kDelayTime = 1,
    kNoteLength = 2,
    kRepetitions = 3,
    kFeedback = 4,
    kDryWet = 5,
    kInfinite = 6,
    kSync = 7,
    kFixedLength = 8,
    kOverdub = 9,
    kPitchShift = 10,
};

const KindParamText kTexts[] = {
    {kDelayTime, QT_TRANSLATE_NOOP("DelayPipe", "Delay Time"), "delayTime"},
    {kNoteLength, QT_TRANSLATE_NOOP("DelayPipe", "Note Length"), "noteLength"},
    {kRepetitions, QT_TRANSLATE_NOOP("DelayPipe", "Repetitions"), "repetitions"},
    {kFeedback, QT_TRANSLATE_NOOP("DelayPipe", "Feedback"), "feedback"},
    {kDryWet, QT_TRANSLATE_NOOP("DelayPipe", "Dry/Wet"), "dryWet"},
    {kInfinite, QT_TRANSLATE_NOOP("DelayPipe", "Infinite"), "infinite"},
    {kSync, QT_TRANSLATE_NOOP("DelayPipe", "Sync"), "sync"},
    {kFixedLength, QT_TRANSLATE_NOOP("DelayPipe", "Fixed Length"), "fixedLength"},
    {kOverdub, QT_TRANSLATE_NOOP("DelayPipe", "Overdub"), "overdub"},
    {kPitchShift, QT_TRANSLATE_NOOP("DelayPipe", "Pitch Shift"), "pitchShift"},
};

// Unsynchronised times count engine units of 0.32 ms.
constexpr float kUnitsPerMillisecond = 3.125f;
// Upper bound of the millisecond editor for both times.
constexpr double kMaxMilliseconds = 62500;

bool synced(const pipe_t &pipe)
{
    return pipe_get_bit8_1(&pipe);
}

// The stored field of a time parameter.
uint16_t storedTime(const pipe_t &pipe, int32_t index)
{
    // Delay time is in word 0 and note length in word 4; any other index also reads word 4.
    return index == kDelayTime ? pipe_get_word0(&pipe) : pipe_get_word4(&pipe);
}

bool storedFlag(const pipe_t &pipe, int32_t index)
{
    switch (index) {
    case kInfinite:
        return pipe_get_bit8_0(&pipe);
    case kSync:
        return pipe_get_bit8_1(&pipe);
    case kFixedLength:
        return pipe_get_bit8_2(&pipe);
    default:
        // Every other index, overdub included, reads bit 3.
        return pipe_get_bit8_3(&pipe);
    }
}

int32_t pitchShift(const pipe_t &pipe)
{
    // Held to the editor's range of -64 to 63.
    return std::clamp<int32_t>(delay_get_pitch_shift(&pipe), -64, 63);
}

ParamEdit changed(int32_t index, int32_t value, int32_t stored)
{
    // Returns no edit for an unchanged value, so entering the stored value again writes nothing.
    return value == stored ? ParamEdit::none() : ParamEdit(index, value);
}

} // namespace

DelayPipe::DelayPipe()
{
    for (int32_t index = kDelayTime; index <= kPitchShift; ++index)
        addParam(index, 0, index, this);
}

PipeParamDependencies DelayPipe::paramDependencies(const pipe_t &pipe, const IParam *param) const
{
    PipeParamDependencies dependencies = BasePipe::paramDependencies(pipe, param);
    if (param->paramIndex() == kDelayTime || param->paramIndex() == kNoteLength)
        dependencies.addPrerequisite(kSync);
    else if (param->paramIndex() == kSync)
        dependencies.invalidatesLayout = true;
    return dependencies;
}

QString DelayPipe::name(const pipe_t &, const IParam *param) const
{
    return kindParamName("DelayPipe", findKindParamText(kTexts, param->ordinal()));
}

QString DelayPipe::key(const pipe_t &, const IParam *param) const
{
    return kindParamKey(findKindParamText(kTexts, param->ordinal()));
}

ParamEdit DelayPipe::setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const
{
    const int32_t index = param->ordinal();
    switch (index) {
    case kDelayTime:
    case kNoteLength: {
        const bool sync = synced(pipe);
        // The value's form must match the current sync state: a combo while unsynced, or a real
        // value while synced, is dropped.
        if (value.canConvert<ComboValue>() != sync)
            return ParamEdit::none();
        int32_t time = 0;
        if (sync) {
            uint16_t clocks = 0;
            if (!clockAtChoice(kClockDivisions, ComboValue::fromVariant(value), &clocks))
                return ParamEdit::none();
            time = clocks;
        } else {
            // Example: 250 ms x 3.125 = 781.25, truncated to 781 units.
            time = paramValueTruncated(RealValue::fromVariant(value).value * kUnitsPerMillisecond);
        }
        // Compares with the raw stored word, so a synced choice equal to the stored count writes
        // nothing.
        return changed(index, time, storedTime(pipe, index));
    }
    case kRepetitions:
        return changed(index, IntegerValue::fromVariant(value).value, pipe_get_sbyte3(&pipe));
    case kFeedback: {
        const int64_t percent = IntegerValue::fromVariant(value).value;
        // Feedback stores 0-255 for 0-200%; for example, 100% gives (25500 + 127) / 200 = 128.
        return changed(index, int32_t((percent * 255 + 127) / 200), pipe_get_sbyte6(&pipe));
    }
    case kDryWet: {
        const int64_t percent = IntegerValue::fromVariant(value).value;
        // For example, 50% gives (12750 + 50) / 100 = 128.
        return changed(index, int32_t((percent * 255 + 50) / 100), pipe_get_sbyte7(&pipe));
    }
    case kInfinite:
    case kSync:
    case kFixedLength:
    case kOverdub:
        // Flags compare as 0 or 1 against the stored bit.
        return changed(index, boolFromVariant(value) ? 1 : 0, storedFlag(pipe, index) ? 1 : 0);
    case kPitchShift:
        return changed(index, IntegerValue::fromVariant(value).value, delay_get_pitch_shift(&pipe));
    default:
        return ParamEdit::none();
    }
}

QVariant DelayPipe::displayValue(const pipe_t &pipe, const IParam *param) const
{
    const int32_t index = param->ordinal();
    switch (index) {
    case kDelayTime:
    case kNoteLength: {
        const uint16_t time = storedTime(pipe, index);
        if (synced(pipe))
            return tempoDivisionText(time);
        // Shown with no decimals, so 781 units (249.92 ms) reads as "250 ms".
        return QStringLiteral("%1 ms").arg(QString::number(float(time) / kUnitsPerMillisecond, 'f', 0));
    }
    case kRepetitions:
        return QString::number(pipe_get_sbyte3(&pipe));
    case kFeedback:
        // Example: 128 x 200 / 255 = 100.39, shown as "100%".
        return percentText(int32_t(std::lround(pipe_get_sbyte6(&pipe) * 200.0 / 255.0)));
    case kDryWet:
        return percentText(int32_t(std::lround(pipe_get_sbyte7(&pipe) * 100.0 / 255.0)));
    case kPitchShift:
        return signedNumberText(pitchShift(pipe));
    default:
        return value(pipe, param);
    }
}

QVariant DelayPipe::value(const pipe_t &pipe, const IParam *param) const
{
    const int32_t index = param->ordinal();
    switch (index) {
    case kDelayTime:
    case kNoteLength: {
        const uint16_t time = storedTime(pipe, index);
        if (synced(pipe))
            return QVariant::fromValue(clockChoice(kClockDivisions, time));
        // Note length starts at 1 ms and delay time at 0.
        const double minimum = index == kDelayTime ? 0 : 1;
        // Converted in single precision, as in displayValue, then held inside the editor range.
        const double ms = std::clamp(double(float(time) / kUnitsPerMillisecond), minimum, kMaxMilliseconds);
        return QVariant::fromValue(RealValue(ms, minimum, kMaxMilliseconds, 1, 0));
    }
    case kRepetitions:
        return QVariant::fromValue(IntegerValue(pipe_get_sbyte3(&pipe), 0, 255));
    case kFeedback:
        // Example: a stored 128 gives (25600 + 127) / 255 = 100.
        return QVariant::fromValue(IntegerValue((pipe_get_sbyte6(&pipe) * 200 + 127) / 255, 0, 200));
    case kDryWet:
        // Example: a stored 128 gives (12800 + 127) / 255 = 50.
        return QVariant::fromValue(IntegerValue((pipe_get_sbyte7(&pipe) * 100 + 127) / 255, 0, 100));
    case kInfinite:
    case kSync:
    case kFixedLength:
    case kOverdub:
        return QVariant::fromValue(BoolValue(storedFlag(pipe, index), "Yes", "No"));
    case kPitchShift:
        return QVariant::fromValue(IntegerValue(pitchShift(pipe), -64, 63));
    default:
        return {};
    }
}
