#pragma once

// The editor pipe of the channel filter (type 17): "Channel 1" to "Channel 16", each a Yes/No
// switch set to drop that channel (bit c-1 of the record's word at byte 0). The sixteen switches
// are the invertable range. GUI thread only.

#include "pipes/invertablepipe.h"

class FilterChannelPipe : public InvertablePipe
{
public:
    FilterChannelPipe();

    int32_t firstInvertableParam() const override { return 1; }
    int32_t lastInvertableParam() const override { return 16; }

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    QVariant value(const pipe_t &pipe, const IParam *param) const override;
    // No change when the bit already has the value; else the one write (c, 1 or 0).
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;
};
