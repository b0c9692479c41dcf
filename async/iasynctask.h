#pragma once

// One background job: its body (execute) runs on a thread of the global thread pool, and its
// completion comes back to the thread that owns the task as the queued signal finished.
//
// Tasks are created without a parent on the thread that will handle their completion (the GUI
// thread). The pool never deletes a task; while the delete-when-finished flag is set (the
// default) the AsyncTaskManager that ran it deletes it once its completion has been handled, and
// an owner that still needs the task afterwards clears the flag and deletes it itself, never from
// a slot connected to finished (the manager's own slot still comes after it).
//
// The body may touch only the task's own members and objects that no other thread uses while it
// runs, and must not let an exception escape.

#include <QObject>
#include <QRunnable>

#include <atomic>

class AsyncTaskManager;

class IAsyncTask : public QObject, public QRunnable
{
    Q_OBJECT

public:
    IAsyncTask();
    ~IAsyncTask() override;

    void setDeleteWhenFinished(bool deleteWhenFinished) { m_deleteWhenFinished = deleteWhenFinished; }
    bool deleteWhenFinished() const { return m_deleteWhenFinished; }

    // Pool thread: execute, then finished with the task itself as the last step.
    void run() final;

signals:
    void finished(IAsyncTask *task);

protected:
    // The task's work, on a pool thread.
    virtual void execute() = 0;
    // The manager dropped the queued task unstarted (AsyncTaskManager::waitForAll(false)): it will
    // never run and finished never comes. Called on the owner's thread, right before the manager
    // deletes the task when its flag is set; a task whose caller waits for an answer delivers a
    // failure here. By default nothing.
    virtual void discarded() {}

private:
    friend class AsyncTaskManager;

    bool m_deleteWhenFinished = true;
    // The runs under way on pool threads: the manager frees the task only after run() has returned
    // from emitting finished there. A count, not a flag: a task that its owner starts again (the
    // telemetry's upload) may begin its next run before the previous one has left run().
    std::atomic<int> m_inRun{0};
};
