#pragma once

// The editor pipe of the CC LFO source (type 14), and the base of the modifier's (type 15): the
// controller, resolution, rate (hertz when free running, a clock division when synced), phase,
// depth, waveform, duty cycle and the run flags. A parameter without effect under the record's
// waveform (phase with Noise, duty cycle except with PWM and Sample & Hold) shows "N/A" and takes
// no writes; isParamActive says which. GUI thread only.

#include "pipes/basepipe.h"

class LFOSourcePipe : public BasePipe, public BaseParamHandler
{
public:
    // With `buildList` clear no parameter besides bypass is added (the modifier builds its own).
    explicit LFOSourcePipe(bool buildList);

    // Whether the parameter has an effect with the record's waveform (and, in the modifier, mode).
    virtual bool isParamActive(const pipe_t &pipe, const IParam *param) const;

    // Phase and duty cycle follow the waveform, which changes the layout.
    PipeParamDependencies paramDependencies(const pipe_t &pipe, const IParam *param) const override;

    // Outside the source's list (also 10-14): "Unknown" and an empty key.
    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    // An inactive parameter gives no change. Rate: the clock count of the chosen division when
    // synced, hertz x 1024 when free running (a value of the other form gives no change); phase:
    // degrees in 1/256 cycle; duty cycle: percent of 255. Manual retrigger: {15: 0} as a preview
    // write that also restarts the preview curve; 14-bit restarts the curve too.
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;
    // "N/A" for an inactive parameter; rate "1 Hz" or its division text; phase "90.0°"; duty cycle
    // "15.69%"; the choices their labels.
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const override;
    QVariant value(const pipe_t &pipe, const IParam *param) const override;
};
