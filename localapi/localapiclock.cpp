/*
 * Supplies the real clock and the computed defaults of LocalApiLimits. Wall time comes from Qt and
 * steady time from the account library's steady clock. Waits use that same steady clock, so
 * deadlines stay comparable. One shared clock object serves the whole process.
 */
#include "localapi/localapiclock.h"

#include "account/accountclock.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <thread>

qint64 LocalApiClock::wallMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 LocalApiClock::steadyMs() const
{
    return ztaccount::steadyClockMs();
}

void LocalApiClock::waitUntil(std::condition_variable &changed, std::unique_lock<std::mutex> &lock,
                              qint64 deadlineMs)
{
    // steadyClockMs counts the steady clock's own milliseconds, so a deadline converts back exactly.
    const auto deadline = std::chrono::steady_clock::time_point(std::chrono::milliseconds(deadlineMs));
    changed.wait_until(lock, deadline);
}

std::shared_ptr<LocalApiClock> LocalApiClock::system()
{
    static const std::shared_ptr<LocalApiClock> clock = std::make_shared<LocalApiClock>();
    return clock;
}

int LocalApiLimits::defaultWorkerThreads()
{
    const int hardware = int(std::thread::hardware_concurrency());
    // At least eight workers, otherwise one fewer than the hardware threads: 16 threads give 15,
    // and 4 give 8. A hardware_concurrency of 0 also gives 8.
    return std::max(8, hardware - 1);
}

int LocalApiLimits::maxWaitingPolls() const
{
    // With 8 workers and 2 kept, 6 polls may wait. A pool no larger than the kept count allows no
    // polls rather than a negative number.
    return std::max(0, workerThreads - workersKeptFromPolls);
}
