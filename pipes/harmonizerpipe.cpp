/*
 * Edits the Harmonizer through eleven parameters registered in index order: eight intervals, the
 * root-note switch, the inversion and the steps per octave. An interval is read by fetching the
 * whole interval array and picking one slot, while the other three come from their own record
 * getters. Interval names and keys are built from ordinalWord, and intervals are the only values
 * given their own display text.
 */
#include "pipes/harmonizerpipe.h"

#include "pipecore/records_harmonizer.h"
#include "pipes/ordinalwords.h"
#include "pipes/valuetypes.h"

#include <algorithm>

namespace {

enum : int32_t {
    kFirstInterval = 1,
    kLastInterval = 8,
    kPlayRootNote = 9,
    kInversion = 10,
    kStepsPerOctave = 11,
};

bool isInterval(int32_t paramIndex)
{
    return paramIndex >= kFirstInterval && paramIndex <= kLastInterval;
}

int8_t storedInterval(const pipe_t &pipe, int32_t paramIndex)
{
    // The getter fills the whole array; index 1 maps to slot 0 and index 8 to slot 7.
    int8_t intervals[HARMONIZER_MAX_INTERVALS];
    harmonizer_get_intervals(&pipe, intervals);
    return intervals[paramIndex - kFirstInterval];
}

} // namespace

HarmonizerPipe::HarmonizerPipe()
{
    for (int32_t i = kFirstInterval; i <= kStepsPerOctave; ++i)
        addParam(i, 0, i, this);
}

QString HarmonizerPipe::name(const pipe_t &, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    if (isInterval(i))
        return QStringLiteral("%1 interval").arg(ordinalWord(i));
    switch (i) {
    case kPlayRootNote:
        return QStringLiteral("Play Root Note?");
    case kInversion:
        return QStringLiteral("Inversion");
    case kStepsPerOctave:
        return QStringLiteral("Steps per Octave");
    default:
        // Unknown indices are named "Unknown", while key returns an empty string for them.
        return QStringLiteral("Unknown");
    }
}

QString HarmonizerPipe::key(const pipe_t &, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    if (isInterval(i))
        return QStringLiteral("%1Interval").arg(ordinalWord(i));
    switch (i) {
    case kPlayRootNote:
        return QStringLiteral("playRootNote");
    case kInversion:
        return QStringLiteral("inversion");
    case kStepsPerOctave:
        return QStringLiteral("stepsPerOctave");
    default:
        return {};
    }
}

QVariant HarmonizerPipe::value(const pipe_t &pipe, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    // Intervals range from -127 to 127, the inversion from -16 to 16 and the steps per octave from
    // 1 to 16.
    if (isInterval(i))
        return QVariant::fromValue(IntegerValue(storedInterval(pipe, i), -127, 127));
    switch (i) {
    case kPlayRootNote:
        return QVariant::fromValue(BoolValue(harmonizer_get_play_root_note(&pipe), "Yes", "No"));
    case kInversion:
        return QVariant::fromValue(IntegerValue(harmonizer_get_inversion(&pipe), -16, 16));
    case kStepsPerOctave:
        return QVariant::fromValue(IntegerValue(pipe_get_nibble9_plus1(&pipe), 1, 16));
    default:
        return {};
    }
}

QVariant HarmonizerPipe::displayValue(const pipe_t &pipe, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    if (!isInterval(i))
        return value(pipe, param);
    const int32_t interval = IntegerValue::fromVariant(value(pipe, param)).value;
    // A "+" is added only for zero and positive values, since negatives already carry their sign:
    // 4 shows "+4", 0 shows "+0" and -3 shows "-3".
    return QStringLiteral("%1%2").arg(interval >= 0 ? QStringLiteral("+") : QString()).arg(interval);
}

ParamEdit HarmonizerPipe::setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const
{
    const int32_t i = param->paramIndex();
    if (isInterval(i)) {
        const int32_t interval = IntegerValue::fromVariant(value).value;
        // An interval equal to its stored slot produces no edit.
        if (interval == storedInterval(pipe, i))
            return ParamEdit::none();
        return ParamEdit(i, interval);
    }
    switch (i) {
    case kPlayRootNote:
        // Unlike the intervals, these three are written even when the value equals the stored one.
        return ParamEdit(i, boolFromVariant(value) ? 1 : 0);
    case kInversion:
    case kStepsPerOctave:
        return ParamEdit(i, IntegerValue::fromVariant(value).value);
    default:
        return ParamEdit::none();
    }
}
