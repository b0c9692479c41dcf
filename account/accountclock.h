#pragma once

// The account's one place for time. `steadyClockMs` is the monotonic clock of the diagnostics log
// (its start time, scope durations and repeat window) and of the loopback interface's request
// statistics; `nowSeconds` is the wall clock of every time stored in the account state. Both read
// the process's current clock: the system's, unless a test has installed its own
// (tests/support/manualaccountclock.h). Any thread.
//
// Real waits (lock waits, polls, time-outs) are not measured on this clock, so a frozen test clock
// never hangs them; their lengths come from AccountTimings (accounttimings.h), which tests shorten.

#include <QtGlobal>

namespace ztaccount {

class IAccountClock
{
public:
    virtual ~IAccountClock() = default;

    // Monotonic milliseconds from an arbitrary origin; never goes back.
    virtual qint64 steadyMs() const = 0;
    // Wall-clock milliseconds since the Unix epoch.
    virtual qint64 wallMs() const = 0;
};

// The monotonic clock in whole milliseconds; never fails and never moves with wall-clock changes.
qint64 steadyClockMs();
// Wall-clock milliseconds since the Unix epoch divided by 1000, truncated.
qint64 nowSeconds();
// Wall-clock milliseconds since the Unix epoch.
qint64 wallClockMs();

// Makes `clock` (not owned; it must outlive its installation) current, or the system's again for
// null. Answers the one installed before (null for the system's), for restoring it.
IAccountClock *setAccountClock(IAccountClock *clock);

} // namespace ztaccount
