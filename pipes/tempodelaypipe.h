#pragma once

// The editor pipe of the Sync Delay kind (type 9): "Delay by" in clock messages, -24 to 32767
// (the record can hold lower values, which read as -24). GUI thread only.

#include "pipes/basepipe.h"

class TempoDelayPipe : public BasePipe, public BaseParamHandler
{
public:
    TempoDelayPipe();

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    // The integer; no change when it equals the stored field as a 16-bit value.
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const override;
    QVariant value(const pipe_t &pipe, const IParam *param) const override;
};
