#pragma once

// The editor pipe of the Transpose kind (type 5): "Semitones", a signed shift of -127 to +127
// (a stored -128 reads as -127), shown with its sign ("+7", "+0", "-12"). GUI thread only.

#include "pipes/basepipe.h"

class TransposePipe : public BasePipe, public BaseParamHandler
{
public:
    TransposePipe();

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    // The IntegerValue's number; the stored semitones give no change.
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const override;
    QVariant value(const pipe_t &pipe, const IParam *param) const override;
};
