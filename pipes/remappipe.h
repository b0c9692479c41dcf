#pragma once

// The editor pipe of the three remap kinds, told apart by a mode fixed at construction: Note Remap
// (type 3, notes 0-127 shown as note names), Channel Remap (type 7, channels shown 1-16, stored
// 0-15) and CC Remap (type 18, controller numbers 0-127). Four bounds: "In Low", "In High",
// "Out Low", "Out High" (paramIndex 1-4, record bytes 0-3). GUI thread only.

#include "pipes/basepipe.h"

class RemapPipe : public BasePipe, public BaseParamHandler
{
public:
    enum Mode : int32_t {
        Notes = 0,
        Channels = 1,
        Controllers = 2,
    };

    explicit RemapPipe(int32_t mode);

    int32_t mode() const { return m_mode; }

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    QVariant value(const pipe_t &pipe, const IParam *param) const override;
    // The new bound (a note, or an integer; a channel less 1) when it differs from the stored one.
    // No range check: the record's setter masks the value.
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;

private:
    // The stored bound of parameter 1-4 as the kind reads it.
    uint8_t storedBound(const pipe_t &pipe, int32_t paramIndex) const;

    int32_t m_mode;
};
