#pragma once

// The account's clock for tests: installed while it lives (the previous one comes back when it
// goes), it answers the times it was set to, for both the monotonic and the wall clock, which move
// together only when the test says so. Real waits (lock waits, polls) do not use it.

#include "account/accountclock.h"

class ManualAccountClock : public ztaccount::IAccountClock
{
public:
    explicit ManualAccountClock(qint64 wallMs = 1'700'000'000'000, qint64 steadyMs = 5'000'000)
        : m_previous(ztaccount::setAccountClock(this)), m_wall(wallMs), m_steady(steadyMs)
    {
    }
    ~ManualAccountClock() override { ztaccount::setAccountClock(m_previous); }

    ManualAccountClock(const ManualAccountClock &) = delete;
    ManualAccountClock &operator=(const ManualAccountClock &) = delete;

    qint64 steadyMs() const override { return m_steady; }
    qint64 wallMs() const override { return m_wall; }

    // Moves both clocks on.
    void advance(qint64 ms)
    {
        m_steady += ms;
        m_wall += ms;
    }
    // Sets the wall clock to whole seconds since the epoch; the monotonic one stays.
    void setNowSeconds(qint64 seconds) { m_wall = seconds * 1000; }

private:
    ztaccount::IAccountClock *m_previous = nullptr;
    qint64 m_wall;
    qint64 m_steady;
};
