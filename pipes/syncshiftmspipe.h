#pragma once

// The editor pipe of the Sync Delay Ms kind (type 33): "Delay by" in milliseconds, 0-1000 in steps
// of one engine unit (0.32 ms). The record keeps 13 bits of engine units. GUI thread only.

#include "pipes/basepipe.h"

class SyncShiftMsPipe : public BasePipe, public BaseParamHandler
{
public:
    SyncShiftMsPipe();

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    // Milliseconds x 3.125 rounded to the nearest unit (16 bits); no change when that is stored.
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;
    // "49.92 ms".
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const override;
    QVariant value(const pipe_t &pipe, const IParam *param) const override;
};
