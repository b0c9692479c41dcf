#pragma once

// The event monitor's sense of time: the wall clock with which its BPM meter ages the Clock
// messages it has seen, and the periods of its timers. The process has one current clock: by
// default the system's; tests install a manual one (tests/support/manualmonitorclock.h), under
// which time moves only when the test says so and every timer period is 0 ms, so a test drives the
// read-out by processing events and never waits. GUI thread only.

#include <QtGlobal>

class IMonitorClock
{
public:
    virtual ~IMonitorClock() = default;

    // Wall-clock milliseconds since the epoch.
    virtual qint64 nowMs() const = 0;
    // The period to give a timer that is meant to run every `ms` milliseconds.
    virtual int timerInterval(int ms) const = 0;
};

// The current clock; the system's unless another is installed.
IMonitorClock &monitorClock();
// Makes `clock` (not owned; it must outlive its installation) current, or the system's again for
// null. Answers the one installed before (null when that was the system's), for restoring it.
IMonitorClock *setMonitorClock(IMonitorClock *clock);
