#pragma once

// The editor pipe of the Arpeggiator kind (type 30): the Note Repeater's parameters plus pattern
// type, octave range (-7..+7), repetitions, the retrigger flags and steps per octave. "Retrigger
// Repetitions" (10) is answered but not listed. GUI thread only.

#include "pipes/noterepeaterpipe.h"

class ArpeggiatorPipe : public NoteRepeaterPipe
{
public:
    ArpeggiatorPipe();

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    // Each gives no change when it equals the stored value, except steps per octave, which is
    // always written. Octave range: the range + 8, the engine's encoding.
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const override;
    QVariant value(const pipe_t &pipe, const IParam *param) const override;
};
