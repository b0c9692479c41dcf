#pragma once

// The editor pipe of the message-kind filter (type 4): one Yes/No switch per message kind, set to
// drop that kind. Parameter k (1-18) is bit k-1 of the record's mask, the MidiEventKind k-1. The
// switches are the invertable range. GUI thread only.

#include "pipes/invertablepipe.h"

class FilterTypePipe : public InvertablePipe
{
public:
    static constexpr int32_t kKindCount = 18;

    FilterTypePipe();

    int32_t firstInvertableParam() const override { return 1; }
    int32_t lastInvertableParam() const override { return kKindCount; }

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    QVariant value(const pipe_t &pipe, const IParam *param) const override;
    // No change when the bit already has the value; else the one write (k, 1 or 0).
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;
};
