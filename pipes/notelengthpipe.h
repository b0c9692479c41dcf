#pragma once

// The editor pipe of the Note Length kind (type 32): the length (a clock division with sync on,
// milliseconds with sync off), gate, trigger, sync and the decay that only the Note Off trigger
// uses. Switching sync makes the engine set the length to 24 clocks or 250 ms. GUI thread only.

#include "pipes/basepipe.h"

class NoteLengthPipe : public BasePipe, public BaseParamHandler
{
public:
    NoteLengthPipe();

    // Length follows sync, decay follows trigger; trigger and sync change the layout.
    PipeParamDependencies paramDependencies(const pipe_t &pipe, const IParam *param) const override;

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    // Each gives no change when it equals the stored value. Length: a division's clock count with
    // sync on, the milliseconds with sync off (a value of the other form gives no change); gate:
    // (percent x 255 + 127) / 200.
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;
    // Length: the division text or "250 ms"; gate "100%"; trigger its label; decay "60000 ms".
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const override;
    QVariant value(const pipe_t &pipe, const IParam *param) const override;
    // Decay only with the Note Off trigger.
    bool isAvailable(const pipe_t &pipe, const IParam *param) const override;
};
