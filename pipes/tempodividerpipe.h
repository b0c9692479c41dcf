#pragma once

// The editor pipe of the Tempo Divider kind (type 8): "Divide by", 1-65535 clock messages per
// passed clock (a stored 0 reads as 1). GUI thread only.

#include "pipes/basepipe.h"

class TempoDividerPipe : public BasePipe, public BaseParamHandler
{
public:
    TempoDividerPipe();

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    // The integer; no change when it equals the stored field as a 16-bit value.
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const override;
    QVariant value(const pipe_t &pipe, const IParam *param) const override;
};
