/*
 * Routes both account clocks through one process-wide pointer: while a clock is installed every
 * read goes to it, otherwise to std::chrono's steady and system clocks.
 */
#include "account/accountclock.h"

#include <atomic>
#include <chrono>

namespace ztaccount {

namespace {

// Null means the system clocks; the acquire loads pair with the exchange's release, so an
// installed clock is seen fully built.
std::atomic<IAccountClock *> g_clock{nullptr};

} // namespace

qint64 steadyClockMs()
{
    if (const IAccountClock *clock = g_clock.load(std::memory_order_acquire))
        return clock->steadyMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 wallClockMs()
{
    if (const IAccountClock *clock = g_clock.load(std::memory_order_acquire))
        return clock->wallMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

qint64 nowSeconds()
{
    // Integer division truncates, so 1999 ms gives 1 s.
    return wallClockMs() / 1000;
}

IAccountClock *setAccountClock(IAccountClock *clock)
{
    // The previous clock is returned so a test can put it back.
    return g_clock.exchange(clock, std::memory_order_acq_rel);
}

} // namespace ztaccount
