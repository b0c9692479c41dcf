#pragma once

// The editor pipe of the Clock kind (type 13): tempo, run state, the manual transport buttons,
// measure and beat durations, and the live-only tap tempo and nudge buttons. The handler also
// answers the followed-ports bits (3-18: "Use MIDI DIN A" ... "Use Virtual H"), although no
// parameter of the list exposes them. GUI thread only.

#include "pipes/basepipe.h"

class BPMPipe : public BasePipe, public BaseParamHandler
{
public:
    // `modifier`: the record's modifier bit (set = inside a chain, clear = starts a row).
    explicit BPMPipe(bool modifier);

    bool isModifier() const { return m_modifier; }

    // Outside 1-26: "Unknown" and an empty key.
    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    // Tempo: BPM x 32. Start, Continue, Stop and Tap: {index: 1} as a preview write when pressed,
    // nothing on release. Nudges: 0 or 1 as a preview write. Every other parameter: its value.
    // Nothing is compared with the record.
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;
    // Tempo: the stored tempo with one decimal ("120.0"), not limited; beat duration: its label;
    // the buttons: their ButtonValue; the rest: the value.
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const override;
    // The buttons have no value.
    QVariant value(const pipe_t &pipe, const IParam *param) const override;

private:
    bool m_modifier;
};
