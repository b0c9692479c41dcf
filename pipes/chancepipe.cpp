/*
 * Maps the Chance record's fields to six editor parameters and converts stored bytes into percent,
 * combo, real and boolean values and back. value() gives the editable values, displayValue() their
 * text, and setValue() turns an edited value into a ParamEdit for its ordinal. The period's form
 * depends on sync: a clock count from kClockPeriods when synced, and engine units shown as
 * milliseconds otherwise. paramDependencies ties the period to sync, so it is rebuilt when sync
 * changes.
 */
#include "pipes/chancepipe.h"

#include "pipecore/records_chance.h"
#include "pipes/clockdivisions.h"
#include "pipes/tempodivision.h"
#include "pipes/kindvalues.h"
#include "pipes/optionlists.h"
#include "pipes/valuetypes.h"

#include <algorithm>

namespace {

// Ordinals that name, key, setValue and value switch on; kTexts is looked up by these same
// numbers.
enum : int32_t { kGranularity = 1, kChance = 2, kTimedChance = 3, kPeriod = 4, kSync = 5, kUseVelocity = 6 };

const KindParamText kTexts[] = {
    {kGranularity, QT_TRANSLATE_NOOP("ChancePipe", "Granularity"), "granularity"},
    {kChance, QT_TRANSLATE_NOOP("ChancePipe", "Chance"), "chance"},
    {kTimedChance, QT_TRANSLATE_NOOP("ChancePipe", "Timed Chance"), "timedChance"},
    {kPeriod, QT_TRANSLATE_NOOP("ChancePipe", "Period"), "period"},
    {kSync, QT_TRANSLATE_NOOP("ChancePipe", "Sync"), "sync"},
    {kUseVelocity, QT_TRANSLATE_NOOP("ChancePipe", "Use Velocity"), "useVelocity"},
};

// An unsynchronised period counts engine units, 3125 per second.
constexpr double kUnitsPerSecond = 3125;

bool synced(const pipe_t &pipe)
{
    return chance_get_sync(&pipe) != 0;
}

double periodMilliseconds(const pipe_t &pipe)
{
    // Example: 1563 units / 3125 x 1000 = 500.16 ms.
    return chance_get_period(&pipe) / kUnitsPerSecond * 1000.0;
}

int32_t percentOf(uint8_t stored)
{
    // Stored bytes above 100 read as 100, which keeps the value inside the 0-100 IntegerValue
    // range.
    return std::min<int32_t>(stored, 100);
}

} // namespace

ChancePipe::ChancePipe()
{
    for (int32_t index : {kGranularity, kChance, kTimedChance, kPeriod, kSync, kUseVelocity})
        addParam(index, 0, index, this);
}

PipeParamDependencies ChancePipe::paramDependencies(const pipe_t &pipe, const IParam *param) const
{
    PipeParamDependencies dependencies = BasePipe::paramDependencies(pipe, param);
    // The period's form is read from sync, so sync is its prerequisite. Changing sync swaps the
    // period between a combo and a real editor, so the layout is redone.
    if (param->paramIndex() == kPeriod)
        dependencies.addPrerequisite(kSync);
    else if (param->paramIndex() == kSync)
        dependencies.invalidatesLayout = true;
    return dependencies;
}

QString ChancePipe::name(const pipe_t &, const IParam *param) const
{
    return kindParamName("ChancePipe", findKindParamText(kTexts, param->ordinal()));
}

QString ChancePipe::key(const pipe_t &, const IParam *param) const
{
    return kindParamKey(findKindParamText(kTexts, param->ordinal()));
}

ParamEdit ChancePipe::setValue(const pipe_t &, const IParam *param, const QVariant &value) const
{
    const int32_t index = param->ordinal();
    switch (index) {
    case kGranularity:
        return ParamEdit(index, ComboValue::fromVariant(value).selected);
    case kChance:
    case kTimedChance:
        return ParamEdit(index, IntegerValue::fromVariant(value).value);
    case kPeriod: {
        // A combo comes from the synced editor, and any other value is read as milliseconds. The
        // form of the value picks the branch, not the stored sync.
        if (value.canConvert<ComboValue>()) {
            uint16_t clocks = 0;
            if (!clockAtChoice(kClockPeriods, ComboValue::fromVariant(value), &clocks))
                return ParamEdit::none();
            return ParamEdit(kPeriod, clocks);
        }
        const float ms = float(RealValue::fromVariant(value).value);
        // Example: 500.16 ms / 1000 x 3125 = 1563.0, which rounds to 1563 units.
        return ParamEdit(kPeriod, paramValueRounded(ms / 1000.0f * float(kUnitsPerSecond)));
    }
    case kSync:
    case kUseVelocity:
        return ParamEdit(index, boolFromVariant(value) ? 1 : 0);
    default:
        return ParamEdit::none();
    }
}

QVariant ChancePipe::displayValue(const pipe_t &pipe, const IParam *param) const
{
    switch (param->ordinal()) {
    case kGranularity:
        return QString::fromLatin1(chanceGranularityOptions.labelOf(chance_get_granularity(&pipe)));
    case kChance:
        return percentText(percentOf(pipe_get_sbyte3(&pipe)));
    case kTimedChance:
        return percentText(percentOf(chance_get_timed_chance(&pipe)));
    case kPeriod:
        if (synced(pipe))
            return tempoDivisionText(chance_get_period(&pipe));
        // Uses 'g' with 6 significant digits, so 1563 units shows as "500.16 ms".
        return QStringLiteral("%1 ms").arg(QString::number(periodMilliseconds(pipe), 'g', 6));
    default:
        return value(pipe, param);
    }
}

QVariant ChancePipe::value(const pipe_t &pipe, const IParam *param) const
{
    switch (param->ordinal()) {
    case kGranularity:
        return QVariant::fromValue(makeComboValue(chanceGranularityOptions, chance_get_granularity(&pipe)));
    case kChance:
        return QVariant::fromValue(IntegerValue(percentOf(pipe_get_sbyte3(&pipe)), 0, 100));
    case kTimedChance:
        return QVariant::fromValue(IntegerValue(percentOf(chance_get_timed_chance(&pipe)), 0, 100));
    case kPeriod:
        if (synced(pipe))
            return QVariant::fromValue(clockChoice(kClockPeriods, chance_get_period(&pipe)));
        // Clamped into the editor's 0-20000 ms range. A longer stored period edits as 20000, while
        // displayValue still shows its true length.
        return QVariant::fromValue(RealValue(std::clamp(periodMilliseconds(pipe), 0.0, 20000.0), 0, 20000, 1, 2));
    case kSync:
        return QVariant::fromValue(BoolValue(synced(pipe), "On", "Off"));
    case kUseVelocity:
        return QVariant::fromValue(BoolValue(chance_get_use_velocity(&pipe) != 0, "On", "Off"));
    default:
        return {};
    }
}
