#pragma once

// The editor pipe of the Sustain kind (type 16): "Pedal On" (the pedal's state) and "Mode" (all,
// chord, semi sostenuto, sostenuto). GUI thread only.

#include "pipes/basepipe.h"

class SustainPipe : public BasePipe, public BaseParamHandler
{
public:
    SustainPipe();

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    // Pedal: (1, 0 or 1); mode: (2, selected index); the stored value gives no change.
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;
    // Pedal: the BoolValue; mode: the label of the stored mode.
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const override;
    // Pedal: BoolValue "On" / "Off"; mode: ComboValue over the sustain modes.
    QVariant value(const pipe_t &pipe, const IParam *param) const override;
};
