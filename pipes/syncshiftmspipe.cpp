/*
 * Converts the Sync Delay Ms delay between engine units and milliseconds for one row. Reading
 * masks the stored word with SYNC_SHIFT_MS_DELAY_MASK and divides by 3.125. Writing multiplies by
 * 3.125 and rounds, and returns an edit only when the units differ.
 */
#include "pipes/syncshiftmspipe.h"

#include "pipecore/records_tempo.h"
#include "pipes/kindvalues.h"
#include "pipes/valuetypes.h"

#include <algorithm>

namespace {

const KindParamText kText = {1, QT_TRANSLATE_NOOP("SyncShiftMsPipe", "Delay by"), "delayBy"};

// Engine units of 0.32 ms.
constexpr float kUnitsPerMillisecond = 3.125f;

uint16_t delayUnits(const pipe_t &pipe)
{
    // Bits outside the mask are ignored on reading.
    return pipe_get_word4(&pipe) & SYNC_SHIFT_MS_DELAY_MASK;
}

float delayMilliseconds(const pipe_t &pipe)
{
    return float(delayUnits(pipe)) / kUnitsPerMillisecond;
}

} // namespace

SyncShiftMsPipe::SyncShiftMsPipe()
{
    addParam(1, 0, 1, this);
}

QString SyncShiftMsPipe::name(const pipe_t &, const IParam *) const
{
    return kindParamName("SyncShiftMsPipe", &kText);
}

QString SyncShiftMsPipe::key(const pipe_t &, const IParam *) const
{
    return kindParamKey(&kText);
}

ParamEdit SyncShiftMsPipe::setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const
{
    if (param->ordinal() != 1)
        return ParamEdit::none();
    // For example 50 ms gives 156.25, rounded to 156 units, which reads back as 49.92 ms.
    const uint16_t units = uint16_t(paramValueRounded(RealValue::fromVariant(value).value * kUnitsPerMillisecond));
    return units == delayUnits(pipe) ? ParamEdit::none() : ParamEdit(1, units);
}

QVariant SyncShiftMsPipe::displayValue(const pipe_t &pipe, const IParam *param) const
{
    if (param->ordinal() != 1)
        return {};
    // Two decimals, because units of 0.32 ms need them.
    return QStringLiteral("%1 ms").arg(QString::number(delayMilliseconds(pipe), 'f', 2));
}

QVariant SyncShiftMsPipe::value(const pipe_t &pipe, const IParam *param) const
{
    if (param->ordinal() != 1)
        return {};
    // Clamped to 0-1000 for the editor only; the record itself is not changed.
    return QVariant::fromValue(RealValue(std::clamp(double(delayMilliseconds(pipe)), 0.0, 1000.0), 0, 1000, 0.32, 2));
}
