#pragma once

// The simulated hub's sense of time, in milliseconds from an arbitrary start. Every delay of the
// simulator (a delayed handshake, a silent spell, the engine's ticks, probe times) reads this
// clock, so tests drive time by hand with ManualSimClock and never sleep; the pty program runs on
// SteadySimClock. The hub's tick counter (3125 ticks a second) is derived from it.

#include <atomic>
#include <chrono>
#include <cstdint>

class ISimClock
{
public:
    virtual ~ISimClock() = default;
    virtual uint64_t nowMs() const = 0;
};

// Time moves only when the test says so. Thread-safe.
class ManualSimClock : public ISimClock
{
public:
    explicit ManualSimClock(uint64_t startMs = 0) : m_now(startMs) {}

    uint64_t nowMs() const override { return m_now.load(); }
    void advance(uint64_t ms) { m_now += ms; }
    void set(uint64_t ms) { m_now = ms; }

private:
    std::atomic<uint64_t> m_now;
};

// Real time since construction.
class SteadySimClock : public ISimClock
{
public:
    SteadySimClock() : m_start(std::chrono::steady_clock::now()) {}

    uint64_t nowMs() const override
    {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start)
                            .count());
    }

private:
    std::chrono::steady_clock::time_point m_start;
};

// Hub ticks (3125 a second) at a time in milliseconds.
constexpr uint64_t simTicksAt(uint64_t ms) { return ms * 3125 / 1000; }
