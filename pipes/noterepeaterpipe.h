#pragma once

// The editor pipe of the Note Repeater kind (type 29), and the base of the Arpeggiator's: time
// division (a clock division), note length (a clock division when note ends are quantized, else
// milliseconds), quantize note ends, swing (50-90%) and accent (0-200%). Switching quantize makes
// the engine set the note length to 12 clocks or 312 units (100 ms). GUI thread only.

#include "pipes/basepipe.h"

class NoteRepeaterPipe : public BasePipe, public BaseParamHandler
{
public:
    NoteRepeaterPipe();

    // Note length follows quantize note ends, which changes the layout.
    PipeParamDependencies paramDependencies(const pipe_t &pipe, const IParam *param) const override;

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    // Each gives no change when it equals the stored value. Note length: a division's clock count
    // when quantized, milliseconds x 3.125 truncated otherwise (a value of the other form gives no
    // change); swing: (percent - 50) x 255 / 40; accent: percent x 255 / 200.
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const override;
    QVariant value(const pipe_t &pipe, const IParam *param) const override;

protected:
    // For the Arpeggiator, whose list continues the repeater's.
    explicit NoteRepeaterPipe(bool buildList);
};
