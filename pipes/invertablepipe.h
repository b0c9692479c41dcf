#pragma once

// The base of the kinds with a contiguous paramIndex range of boolean parameters (message-kind
// filter, channel filter, Micro Scale, Dispatcher), with three whole-range bulk actions: "Enable
// All", "Disable All" and "Invert".

#include "pipes/basepipe.h"

class InvertablePipe : public BasePipe, public BaseParamHandler
{
public:
    // The range's first and last paramIndex; -1 when the kind has none.
    virtual int32_t firstInvertableParam() const = 0;
    virtual int32_t lastInvertableParam() const = 0;
    // Neither bound is -1.
    virtual bool hasInvertableRange() const;

    // The three actions when the range exists, else none.
    QStringList bulkActions() const override;
    // "Enable All" / "Disable All": (i, 1) / (i, 0) for every i of the range, ascending, whatever
    // the values. "Invert": (i, not value) for every i of the range that a parameter has. Any other
    // text, or no writes: no change.
    ParamEdit applyBulkAction(const pipe_t &pipe, const QString &action) const override;
};
