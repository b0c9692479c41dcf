#pragma once

// The editor pipe of the CC table (type 34): "Channel" and "Mode", the eight slots' controller
// numbers ("1st CC Id" to "8th CC Id", paramIndex 1-8) and their live values (paramIndex 9-16,
// live only, read from the connected hub). A live value is named and keyed after its slot's
// current controller number ("CC 74 Value", "CC74Value"); a slot whose controller an earlier slot
// already has adds its ordinal word to the key ("CC74Value3rd"), so that every mapping target has
// a key of its own. Live value edits are preview writes: they send the controller value without
// an undo step. GUI thread only.

#include "pipes/basepipe.h"

#include <array>

class CCBankPipe : public BasePipe, public BaseParamHandler
{
public:
    enum : int32_t {
        kFirstSlot = 1,
        kLastSlot = 8,
        kFirstLiveValue = 9,
        kLastLiveValue = 16,
        kChannel = 17,
        kMode = 18,
    };

    CCBankPipe();

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    QVariant value(const pipe_t &pipe, const IParam *param) const override;
    // A slot's controller: no change when equal. A live value: always a preview write. Channel:
    // always the write of the number less 1. Mode: always the write of the selected index.
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;

    // The live value parameter of slot 0-7 (owned by the pipe), or null.
    LiveParam *liveParam(int slot) const;

private:
    std::array<LiveParam *, 8> m_live = {};
};
