#pragma once

// The editor pipe of the Harmonizer (type 10): eight intervals in semitones ("1st interval" to "8th
// interval", shown with a sign: "+4", "-3", "+0"), whether the root note plays, the inversion and
// the steps per octave. GUI thread only.

#include "pipes/basepipe.h"

class HarmonizerPipe : public BasePipe, public BaseParamHandler
{
public:
    HarmonizerPipe();

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    QVariant value(const pipe_t &pipe, const IParam *param) const override;
    // Intervals: the signed number; the rest: their value's own text.
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const override;
    // An interval: a write only when it differs from the stored one. The root note switch, the
    // inversion and the steps: always a write.
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;
};
