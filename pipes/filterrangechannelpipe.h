#pragma once

// The editor pipe of the channel range filter (type 28): "Drop in range" and "Ranges", the channel
// set (the record's word at byte 2, bit c = channel c+1) shown and edited as a list of channels and
// channel ranges 1-16. GUI thread only.

#include "pipes/basepipe.h"

class FilterRangeChannelPipe : public BasePipe, public BaseParamHandler
{
public:
    FilterRangeChannelPipe();

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    QVariant value(const pipe_t &pipe, const IParam *param) const override;
    // "Ranges": the range list text in numbers.
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const override;
    // "Drop in range": no change when equal, else (1, 1 or 0). "Ranges": no change when the entries
    // give the stored set, else the one write (2, set).
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;
};
