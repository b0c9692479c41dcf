#pragma once

// The editor pipe of the Velocity Amp kind (type 6): "Amplification" in percent. The record holds
// a factor in 1/256 (256 = unchanged); the percent shown is factor x 100 / 256 rounded down, and
// an entered percent is stored rounded up, so every entered percent reads back unchanged. GUI
// thread only.

#include "pipes/basepipe.h"

class VelocityAmpPipe : public BasePipe, public BaseParamHandler
{
public:
    VelocityAmpPipe();

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    // Percent p becomes the factor (p x 256 + 99) / 100; the stored factor gives no change.
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;
    // "100%".
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const override;
    // IntegerValue 0-25599 (percent).
    QVariant value(const pipe_t &pipe, const IParam *param) const override;
};
