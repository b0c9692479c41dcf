/*
 * Keeps one process-wide flag and a queue of work guarded by each caller's context. While the flag
 * is set, runAfterWindowShown queues work. releaseWindowShownWork clears the flag before it drains
 * the queue, so work passed during the drain runs immediately.
 */
#include "uicommon/afterwindowshown.h"

#include <QPointer>

#include <utility>
#include <vector>

namespace {

struct HeldWork
{
    QPointer<QObject> context;
    std::function<void()> work;
};

bool g_held = false;
std::vector<HeldWork> g_waiting;

} // namespace

void holdWorkUntilWindowShown()
{
    g_held = true;
}

void releaseWindowShownWork()
{
    g_held = false;
    // Work that runs here may pass more work, which runs at once now.
    std::vector<HeldWork> waiting = std::exchange(g_waiting, {});
    for (HeldWork &held : waiting) {
        // A context destroyed while the work was held leaves a null QPointer, so that work is
        // dropped without running.
        if (held.context)
            held.work();
    }
}

bool windowShownWorkHeld()
{
    return g_held;
}

void runAfterWindowShown(QObject *context, std::function<void()> work)
{
    if (!g_held) {
        work();
        return;
    }
    g_waiting.push_back(HeldWork{QPointer<QObject>(context), std::move(work)});
}
