/*
 * Reads std::chrono::steady_clock and truncates its nanosecond count to whole milliseconds.
 */
#include "localapi/shared/steadyclock.h"

#include <chrono>

qint64 steadyClockMs()
{
    const auto sinceOrigin = std::chrono::steady_clock::now().time_since_epoch();
    return qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceOrigin).count() / 1000000);
}
