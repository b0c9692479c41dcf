#pragma once

// The editor pipe of the Dispatcher (type 21): sixteen output channel switches ("Use Ch 1" to
// "Use Ch 16", the invertable range), the algorithm, the surplus channel (0 shown as "Reuse
// oldest": a note without a free channel takes over the oldest voice) and the chord grace period,
// stored in engine time units (3.125 per millisecond) and shown in milliseconds. GUI thread only.

#include "pipes/invertablepipe.h"

class DispatcherPipe : public InvertablePipe
{
public:
    // Engine time units per millisecond.
    static constexpr double kUnitsPerMs = 3.125;

    DispatcherPipe();

    int32_t firstInvertableParam() const override { return 1; }
    int32_t lastInvertableParam() const override { return 16; }

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    QVariant value(const pipe_t &pipe, const IParam *param) const override;
    // The algorithm's label, "Reuse oldest" or the surplus channel 1-16, "%1 ms".
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const override;
    // 1-18: no change when the value equals the current one. The surplus channel stores value - 1
    // (0 stores -1); the grace period stores milliseconds x 3.125 truncated, no change when equal.
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;
};
