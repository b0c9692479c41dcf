/*
 * Holds the process-wide timing table behind a mutex; each reader gets a copy, which a later
 * install does not change.
 */
#include "account/accounttimings.h"

#include <mutex>

namespace ztaccount {

namespace {

std::mutex g_timingsMutex;
AccountTimings g_timings;

} // namespace

AccountTimings accountTimings()
{
    std::lock_guard<std::mutex> lock(g_timingsMutex);
    return g_timings;
}

void setAccountTimings(const AccountTimings &timings)
{
    std::lock_guard<std::mutex> lock(g_timingsMutex);
    g_timings = timings;
}

} // namespace ztaccount
