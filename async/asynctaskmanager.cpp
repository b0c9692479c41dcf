#include "async/asynctaskmanager.h"

#include "async/iasynctask.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

AsyncTaskManager::AsyncTaskManager(QObject *parent) : QObject(parent) {}

AsyncTaskManager::~AsyncTaskManager()
{
    // A slot called during the wait may queue more work; the manager ends only when none is left.
    while (!isIdle())
        waitForAll(false);
}

void AsyncTaskManager::start(IAsyncTask *task)
{
    if (!task)
        return;
    m_queue.push_back(task);
    startNext();
}

void AsyncTaskManager::startNext()
{
    if (m_running || m_queue.empty())
        return;
    m_running = m_queue.front();
    m_queue.pop_front();
    connect(m_running, &IAsyncTask::finished, this, &AsyncTaskManager::onTaskFinished);
    QThreadPool::globalInstance()->start(m_running, 0);
}

void AsyncTaskManager::onTaskFinished(IAsyncTask *task)
{
    if (!task || task != m_running)
        return;
    disconnect(task, &IAsyncTask::finished, this, &AsyncTaskManager::onTaskFinished);
    if (task->deleteWhenFinished()) {
        // finished is queued to this thread as soon as it is posted, possibly before the pool
        // thread has left the emission; the task is freed only after it has.
        while (task->m_inRun.load(std::memory_order_acquire) != 0)
            QThread::yieldCurrentThread();
        delete task;
    }
    m_running = nullptr;
    ++m_handled;
    startNext();
}

void AsyncTaskManager::waitForIdle()
{
    waitUntil([this] { return isIdle(); });
}

void AsyncTaskManager::waitForAll(bool wait)
{
    if (wait) {
        waitForIdle();
        return;
    }
    discardQueued();
    if (!m_running)
        return;
    const quint64 handledBefore = m_handled;
    waitUntil([this, handledBefore] { return m_handled != handledBefore; });
}

void AsyncTaskManager::finishWithoutEvents()
{
    discardQueued();
    while (m_running) {
        // The completion for the manager is a call posted to it from the pool thread.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        if (m_running)
            QThread::msleep(1);
    }
}

void AsyncTaskManager::discardQueued()
{
    std::deque<IAsyncTask *> dropped;
    dropped.swap(m_queue);
    // A task queued twice is discarded and freed once.
    std::vector<IAsyncTask *> unique;
    for (IAsyncTask *task : dropped) {
        if (std::find(unique.begin(), unique.end(), task) == unique.end() && task != m_running)
            unique.push_back(task);
    }
    for (IAsyncTask *task : unique) {
        task->discarded();
        if (task->deleteWhenFinished())
            delete task;
    }
}

void AsyncTaskManager::waitUntil(const std::function<bool()> &done)
{
    while (!done()) {
        // The events already queued for the thread first. A wait that begins inside the handling
        // of a queued event (the owner's slot of the running task, whose completion for the
        // manager is queued right behind it) would not get them otherwise: the event loop counts
        // them as seen and sleeps until something new is posted.
        QCoreApplication::sendPostedEvents();
        if (done())
            break;
        // The completion waited for arrives as a posted event, which wakes the wait; other events
        // of the thread are handled meanwhile.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}
