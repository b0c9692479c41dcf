#pragma once

// The editor pipe of the Chance kind (type 22): granularity, chance and timed chance in percent,
// the gate period (a clock division when synced, milliseconds otherwise), sync and use velocity.
// Switching sync makes the engine set the period to 24 clocks or 1563 units (500.16 ms). Every
// edit is written, also one equal to the stored value. GUI thread only.

#include "pipes/basepipe.h"

class ChancePipe : public BasePipe, public BaseParamHandler
{
public:
    ChancePipe();

    // The period follows sync, which changes the layout.
    PipeParamDependencies paramDependencies(const pipe_t &pipe, const IParam *param) const override;

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    // Period: a chosen division's clock count, else milliseconds / 1000 x 3125 rounded in single
    // precision.
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;
    // Period: the division text, or "500.16 ms" with up to 6 significant digits.
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const override;
    QVariant value(const pipe_t &pipe, const IParam *param) const override;
};
