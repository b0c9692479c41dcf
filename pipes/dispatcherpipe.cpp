/*
 * Maps the Dispatcher record to nineteen editor parameters: sixteen channel switches taken from
 * the bits of word 0, the algorithm combo, the surplus channel and the chord grace period. value()
 * gives the editable values, displayValue() their text, and setValue() turns an edit into a
 * ParamEdit keyed by paramIndex. Unchanged edits give no ParamEdit.
 */
#include "pipes/dispatcherpipe.h"

#include "pipecore/records_dispatcher.h"
#include "pipes/optionlists.h"
#include "pipes/valuetypes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

enum : int32_t {
    kFirstChannel = 1,
    kLastChannel = 16,
    kAlgorithm = 17,
    kSurplusCh = 18,
    kChordGracePeriod = 19,
};

constexpr double kMinGraceMs = 1;
constexpr double kMaxGraceMs = 20000;

// Indices 1-16 are the channel switches; each maps to bit index - 1.
bool isChannel(int32_t paramIndex)
{
    return paramIndex >= kFirstChannel && paramIndex <= kLastChannel;
}

// The stored grace period in milliseconds, in single precision as the hub's editor shows it.
float graceMs(const pipe_t &pipe)
{
    return float(pipe_get_word4(&pipe)) / float(DispatcherPipe::kUnitsPerMs);
}

} // namespace

DispatcherPipe::DispatcherPipe()
{
    for (int32_t i = kFirstChannel; i <= kChordGracePeriod; ++i)
        addParam(i, 0, i, this);
}

QString DispatcherPipe::name(const pipe_t &, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    if (isChannel(i))
        return QStringLiteral("Use Ch %1").arg(i);
    switch (i) {
    case kAlgorithm:
        return QStringLiteral("Algorithm");
    case kSurplusCh:
        return QStringLiteral("Surplus Ch");
    case kChordGracePeriod:
        return QStringLiteral("Chord Grace Period");
    default:
        return QStringLiteral("Unknown");
    }
}

QString DispatcherPipe::key(const pipe_t &, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    if (isChannel(i))
        return QStringLiteral("useCh%1").arg(i);
    switch (i) {
    case kAlgorithm:
        return QStringLiteral("algorithm");
    case kSurplusCh:
        return QStringLiteral("surplusCh");
    case kChordGracePeriod:
        return QStringLiteral("chordGracePeriod");
    default:
        return {};
    }
}

QVariant DispatcherPipe::value(const pipe_t &pipe, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    if (isChannel(i))
        return QVariant::fromValue(BoolValue((pipe_get_word0(&pipe) >> (i - 1)) & 1u, "Yes", "No"));
    switch (i) {
    case kAlgorithm:
        return QVariant::fromValue(makeComboValue(dispatcherAlgorithmOptions, dispatcher_get_algorithm(&pipe)));
    case kSurplusCh: {
        const int8_t surplus = dispatcher_get_surplus_ch(&pipe);
        // A negative stored value is the reuse-oldest mode and edits as 0. Otherwise stored 0-15
        // become 1-16, capped at 16.
        return QVariant::fromValue(IntegerValue(surplus < 0 ? 0 : std::min(surplus + 1, 16), 0, 16));
    }
    case kChordGracePeriod: {
        // Clamped to 1-20000 ms for the editor, while displayValue shows the unclamped period.
        const double ms = std::clamp<double>(graceMs(pipe), kMinGraceMs, kMaxGraceMs);
        return QVariant::fromValue(RealValue(ms, kMinGraceMs, kMaxGraceMs, 1, 0));
    }
    default:
        return {};
    }
}

QVariant DispatcherPipe::displayValue(const pipe_t &pipe, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    if (isChannel(i))
        return value(pipe, param);
    switch (i) {
    case kAlgorithm:
        return QString::fromLatin1(dispatcherAlgorithmOptions.labelOf(dispatcher_get_algorithm(&pipe)));
    case kSurplusCh: {
        const int8_t surplus = dispatcher_get_surplus_ch(&pipe);
        return surplus < 0 ? QStringLiteral("Reuse oldest") : QString::number(surplus + 1);
    }
    case kChordGracePeriod:
        // No decimals; the formatting rounds the float millisecond value.
        return QStringLiteral("%1 ms").arg(double(graceMs(pipe)), 0, 'f', 0);
    default:
        return {};
    }
}

ParamEdit DispatcherPipe::setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const
{
    const int32_t i = param->paramIndex();
    // Comparing with value() filters out unchanged edits for every index up to kSurplusCh. The
    // grace period is checked against its stored word further down instead.
    if (i >= kFirstChannel && i <= kSurplusCh && value == this->value(pipe, param))
        return ParamEdit::none();
    if (isChannel(i))
        return ParamEdit(i, boolFromVariant(value) ? 1 : 0);
    switch (i) {
    case kAlgorithm:
        // Stores the index of the selected combo option.
        return ParamEdit(kAlgorithm, ComboValue::fromVariant(value).selected);
    case kSurplusCh:
        // Wraps rather than overflows for a value no editor offers.
        return ParamEdit(kSurplusCh, int32_t(int64_t(IntegerValue::fromVariant(value).value) - 1));
    case kChordGracePeriod: {
        const double units = RealValue::fromVariant(value).value * kUnitsPerMs;
        // A value that is no number has no stored form; one past the int range stores its end
        // (the engine clamps to 1-65535 anyway).
        if (std::isnan(units))
            return ParamEdit::none();
        // Truncation drops the fraction, so 1.9 units store as 1.
        const int32_t stored = int32_t(std::clamp<double>(std::trunc(units), std::numeric_limits<int32_t>::min(),
                                                          std::numeric_limits<int32_t>::max()));
        // Equal to the stored word gives no edit; this is the grace period's own change check.
        if (stored == pipe_get_word4(&pipe))
            return ParamEdit::none();
        return ParamEdit(kChordGracePeriod, stored);
    }
    default:
        return ParamEdit::none();
    }
}
