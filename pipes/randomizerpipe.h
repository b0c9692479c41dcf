#pragma once

// The editor pipe of the Randomizer kind (type 23): what is randomized (velocity, pitch in cents,
// semitones or octaves, a controller's value), the positive and negative reach, the controller
// (only in CC value mode) and the steps per octave (only in octave mode). GUI thread only.

#include "pipes/basepipe.h"

class RandomizerPipe : public BasePipe, public BaseParamHandler
{
public:
    RandomizerPipe();

    // CC and steps per octave follow the mode, which changes the layout.
    PipeParamDependencies paramDependencies(const pipe_t &pipe, const IParam *param) const override;

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    // Mode, positive, negative (its magnitude) and CC give no change when equal to the stored
    // value; CC writes nothing outside CC value mode; steps per octave is always written.
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;
    // Positive "+5", negative "-5"; CC and steps per octave "N/A" outside their mode.
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const override;
    QVariant value(const pipe_t &pipe, const IParam *param) const override;
    bool isAvailable(const pipe_t &pipe, const IParam *param) const override;
};
