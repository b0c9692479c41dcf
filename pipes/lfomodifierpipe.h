#pragma once

// The editor pipe of the CC LFO modifier (type 15): the source's parameters (manual retrigger not
// live-only here) plus mode, retrigger, sync to BPM and the two system-common flags. With Sample &
// Hold in a modulation mode the depth reads as a percentage of the incoming value (0-200); with
// Sample & Hold free running it has no effect. GUI thread only.

#include "pipes/lfosourcepipe.h"

class LFOModifierPipe : public LFOSourcePipe
{
public:
    LFOModifierPipe();

    // The source's rule; depth also has none with Sample & Hold free running.
    bool isParamActive(const pipe_t &pipe, const IParam *param) const override;
    // Rate follows sync to BPM; depth follows waveform and mode; mode and sync change the layout.
    PipeParamDependencies paramDependencies(const pipe_t &pipe, const IParam *param) const override;

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    // Percentage depth: nearest(percent x 1.275), no change when that is the stored depth. Mode,
    // retrigger and the flags: their value. Everything else as the source.
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const override;
    QVariant value(const pipe_t &pipe, const IParam *param) const override;
};
