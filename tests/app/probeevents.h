#pragma once

// Monitor events for the probe-slot tests, built in code.

#include "pipecore/eventrecord.h"

#include <cstdint>

namespace app_test {

// A plain event that entered the hub at `ticks`.
inline event_t inputEvent(uint32_t ticks)
{
    event_t e{};
    e.ticks = ticks;
    e.type = EVENT_TYPE_EVENT;
    e.direction = EVENT_DIRECTION_INPUT;
    return e;
}

} // namespace app_test
