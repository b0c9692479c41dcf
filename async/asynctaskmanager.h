#pragma once

// A first-in-first-out queue of IAsyncTasks that runs them one after another on the global
// thread pool: a task starts only once the previous one's completion has been handled, by its
// owner's slots first (connected before start) and then by the manager, which deletes it when its
// flag says so and starts the next. Managers are independent of one another.
//
// Everything runs on the thread that owns the manager; there is no lock. The waits do not block:
// they process that thread's events until their condition holds, so queued completions of this
// and other objects keep arriving, and callers must expect re-entrant slot calls meanwhile.

#include <QObject>

#include <deque>
#include <functional>

class IAsyncTask;

class AsyncTaskManager : public QObject
{
    Q_OBJECT

public:
    explicit AsyncTaskManager(QObject *parent = nullptr);
    // Drops the queued tasks and waits until the running one has been handled.
    ~AsyncTaskManager() override;

    // Appends the task to the queue and starts it when nothing runs.
    void start(IAsyncTask *task);
    void startNext();

    // Waits until the queue is empty and nothing runs.
    void waitForIdle();
    // wait true: waitForIdle. wait false: drops every queued task unstarted (discarded, then
    // deleted when its flag is set) and waits until the running task has been handled.
    void waitForAll(bool wait);
    // For an owner on its way out, whose widgets may be half destroyed: drops every queued task
    // unstarted and blocks until the running task's body has ended, handling only the manager's
    // own completion of it. No other event of the thread is processed, so the owner's slots for
    // that task are never called (its pending calls go with it).
    void finishWithoutEvents();

    bool isIdle() const { return m_running == nullptr && m_queue.empty(); }
    int queuedCount() const { return static_cast<int>(m_queue.size()); }
    IAsyncTask *runningTask() const { return m_running; }

private slots:
    void onTaskFinished(IAsyncTask *task);

private:
    void discardQueued();
    // Handles the thread's events until done() holds.
    static void waitUntil(const std::function<bool()> &done);

    std::deque<IAsyncTask *> m_queue;
    IAsyncTask *m_running = nullptr;
    // Counts handled completions, so that a wait can tell that the task it waited for is done
    // even when the next one has started meanwhile.
    quint64 m_handled = 0;
};
