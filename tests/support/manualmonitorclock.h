#pragma once

// The event monitor's clock for tests: installed while it lives (the previous one comes back when
// it goes), it answers the time it was set to, and every timer period is 0 ms, so the monitor's
// timers fire on the next pass of the event loop. GUI thread.

#include "monitor/monitorclock.h"

class ManualMonitorClock : public IMonitorClock
{
public:
    explicit ManualMonitorClock(qint64 nowMs = 1'700'000'000'000)
        : m_previous(setMonitorClock(this)), m_now(nowMs)
    {
    }
    ~ManualMonitorClock() override { setMonitorClock(m_previous); }

    ManualMonitorClock(const ManualMonitorClock &) = delete;
    ManualMonitorClock &operator=(const ManualMonitorClock &) = delete;

    qint64 nowMs() const override { return m_now; }
    int timerInterval(int) const override { return 0; }

    void advance(qint64 ms) { m_now += ms; }
    void set(qint64 ms) { m_now = ms; }

private:
    IMonitorClock *m_previous = nullptr;
    qint64 m_now;
};
