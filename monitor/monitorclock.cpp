/*
 * Keeps the process's current monitor clock: the installed one when set, else a static clock
 * reading Qt's wall clock.
 */
#include "monitor/monitorclock.h"

#include <QDateTime>

namespace {

class SystemMonitorClock final : public IMonitorClock
{
public:
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    // Real time needs no scaling.
    int timerInterval(int ms) const override { return ms; }
};

SystemMonitorClock systemClock;
IMonitorClock *current = nullptr;

} // namespace

IMonitorClock &monitorClock() { return current ? *current : systemClock; }

IMonitorClock *setMonitorClock(IMonitorClock *clock)
{
    IMonitorClock *previous = current;
    current = clock;
    return previous;
}
