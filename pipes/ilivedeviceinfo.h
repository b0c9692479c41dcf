#pragma once

// Live facts of the connected hub, as the properties panel, the pipe descriptions and the views
// need them. The main window implements it over the hub mirror. GUI thread only.

#include "pipecore/pipe.h"
#include "pipes/microtuning.h"

#include <cstdint>

class ILiveDeviceInfo
{
public:
    virtual ~ILiveDeviceInfo() = default;

    // The hub's microtuning slot count; 8 when no hub is connected.
    virtual uint8_t microtuningCount() const = 0;
    // A slot's entry, owned by the implementer and valid until the next call that changes the
    // hub's slots. Null for an index at or above the hub's count; without a hub, a placeholder
    // entry for every index.
    virtual const Microtuning *microtuning(uint8_t index) const = 0;
    // The value the hub holds for one parameter of one pipe; 0 when no hub is connected or the
    // parameter index is above 68.
    virtual int32_t liveValue(pipe_id_t pipe, uint32_t paramIndex) const = 0;
};
