#pragma once

// The editor pipe of the Delay kind (type 31): delay time and note length (clock divisions when
// synced, milliseconds otherwise), repetitions, feedback (0-200%), dry/wet (0-100%), the infinite,
// sync, fixed length and overdub switches, and the pitch shift per repetition. Switching sync
// makes the engine set the times to 24 clocks, or to 781 and 312 units (250 ms and 100 ms). GUI
// thread only.

#include "pipes/basepipe.h"

class DelayPipe : public BasePipe, public BaseParamHandler
{
public:
    DelayPipe();

    // The two times follow sync, which changes the layout.
    PipeParamDependencies paramDependencies(const pipe_t &pipe, const IParam *param) const override;

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    // Each gives no change when it equals the stored value. Times: a division's clock count when
    // synced, milliseconds x 3.125 truncated otherwise (a value of the other form gives no change);
    // feedback (percent x 255 + 127) / 200; dry/wet (percent x 255 + 50) / 100.
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const override;
    QVariant value(const pipe_t &pipe, const IParam *param) const override;
};
