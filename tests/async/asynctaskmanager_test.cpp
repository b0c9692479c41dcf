#include "async/asynctaskmanager.h"
#include "async/iasynctask.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>
#include <QSemaphore>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

namespace {

// Entries from the pool threads and the GUI thread, in the order they happened.
class Trace
{
public:
    void add(const QString &entry)
    {
        QMutexLocker lock(&m_mutex);
        m_entries << entry;
    }
    QStringList entries() const
    {
        QMutexLocker lock(&m_mutex);
        return m_entries;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_entries;
};

class ScriptedTask : public IAsyncTask
{
public:
    ScriptedTask(QString name, Trace &trace) : m_name(std::move(name)), m_trace(trace)
    {
        connect(this, &QObject::destroyed, [trace = &m_trace, name = m_name] { trace->add("deleted " + name); });
    }

    // Runs on the pool thread before the task records its end.
    std::function<void()> body;
    std::atomic<int> executions{0};
    int discards = 0;

protected:
    void execute() override
    {
        ++executions;
        m_trace.add("run " + m_name);
        if (body)
            body();
    }
    void discarded() override
    {
        ++discards;
        m_trace.add("discarded " + m_name);
    }

private:
    QString m_name;
    Trace &m_trace;
};

// An owner's slot, connected before start as the result model and telemetry connect theirs.
void connectOwner(ScriptedTask *task, const QString &name, Trace &trace, QObject *context)
{
    QObject::connect(task, &IAsyncTask::finished, context, [&trace, name](IAsyncTask *) { trace.add("owner " + name); });
}

} // namespace

TEST(AsyncTaskManager, TasksOfOneManagerRunOneAfterTheOtherOnceBothSlotsHandledTheFirst)
{
    Trace trace;
    QObject owner;
    AsyncTaskManager manager;
    auto *first = new ScriptedTask("A", trace);
    auto *second = new ScriptedTask("B", trace);
    connectOwner(first, "A", trace, &owner);
    connectOwner(second, "B", trace, &owner);

    manager.start(first);
    manager.start(second);
    EXPECT_EQ(manager.queuedCount(), 1) << "the second waits in the queue while the first runs";
    manager.waitForIdle();

    EXPECT_EQ(trace.entries(), QStringList({"run A", "owner A", "deleted A", "run B", "owner B", "deleted B"}));
    EXPECT_TRUE(manager.isIdle());
}

TEST(AsyncTaskManager, TheDeleteFlagDecidesWhetherTheManagerFreesTheTask)
{
    Trace trace;
    QObject owner;
    AsyncTaskManager manager;
    auto *kept = new ScriptedTask("kept", trace);
    kept->setDeleteWhenFinished(false);
    auto *freed = new ScriptedTask("freed", trace);
    QPointer<ScriptedTask> keptWatch(kept);
    QPointer<ScriptedTask> freedWatch(freed);
    bool aliveInOwnerSlot = false;
    QObject::connect(freed, &IAsyncTask::finished, &owner,
                     [&](IAsyncTask *task) { aliveInOwnerSlot = freedWatch && task == freed; });

    manager.start(kept);
    manager.start(freed);
    manager.waitForIdle();

    ASSERT_FALSE(keptWatch.isNull()) << "a task whose flag is cleared stays with its owner";
    EXPECT_EQ(kept->executions.load(), 1);
    EXPECT_TRUE(aliveInOwnerSlot) << "the owner's slot still reads the task";
    EXPECT_TRUE(freedWatch.isNull()) << "deleted right after the owner's slot";
    delete kept;
}

TEST(AsyncTaskManager, WaitForAllWithoutWaitingDropsTheQueueAndReturnsOnceTheRunningTaskIsHandled)
{
    Trace trace;
    QObject owner;
    AsyncTaskManager manager;
    QSemaphore started;
    QSemaphore gate;
    auto *running = new ScriptedTask("running", trace);
    running->body = [&] {
        started.release();
        gate.acquire();
    };
    connectOwner(running, "running", trace, &owner);
    QList<QPointer<ScriptedTask>> queued;
    std::vector<ScriptedTask *> queuedTasks;
    for (const char *name : {"q1", "q2", "q3"}) {
        auto *task = new ScriptedTask(name, trace);
        connectOwner(task, name, trace, &owner);
        queued << QPointer<ScriptedTask>(task);
        queuedTasks.push_back(task);
    }
    std::vector<int> discardsSeen;
    for (ScriptedTask *task : queuedTasks)
        QObject::connect(task, &QObject::destroyed, [&discardsSeen, task] { discardsSeen.push_back(task->discards); });

    manager.start(running);
    for (ScriptedTask *task : queuedTasks)
        manager.start(task);
    started.acquire();
    // The body is still blocked when the wait begins; a timer handled inside the wait lets it end.
    QTimer::singleShot(0, [&] {
        trace.add("timer");
        gate.release();
    });
    manager.waitForAll(false);

    EXPECT_EQ(trace.entries(), QStringList({"run running", "discarded q1", "deleted q1", "discarded q2", "deleted q2",
                                            "discarded q3", "deleted q3", "timer", "owner running", "deleted running"}));
    EXPECT_EQ(discardsSeen, std::vector<int>({1, 1, 1})) << "each discarded once, before it is freed";
    for (const auto &task : queued)
        EXPECT_TRUE(task.isNull());
    EXPECT_TRUE(manager.isIdle());
    EXPECT_EQ(manager.queuedCount(), 0);
}

TEST(AsyncTaskManager, DiscardedTasksWithoutTheDeleteFlagStayWithTheirOwner)
{
    Trace trace;
    AsyncTaskManager manager;
    QSemaphore gate;
    auto *running = new ScriptedTask("running", trace);
    running->body = [&] { gate.acquire(); };
    auto *kept = new ScriptedTask("kept", trace);
    kept->setDeleteWhenFinished(false);

    manager.start(running);
    manager.start(kept);
    manager.start(kept); // queued twice, as telemetry's reused upload task may be
    gate.release();
    manager.waitForAll(false);

    EXPECT_EQ(kept->discards, 1);
    EXPECT_EQ(kept->executions.load(), 0);
    EXPECT_TRUE(manager.isIdle());
    delete kept;
}

TEST(AsyncTaskManager, WaitForIdleOnAnIdleManagerReturnsWithoutHandlingEvents)
{
    AsyncTaskManager manager;
    bool posted = false;
    QMetaObject::invokeMethod(
        &manager, [&] { posted = true; }, Qt::QueuedConnection);

    manager.waitForIdle();
    manager.waitForAll(false);

    EXPECT_FALSE(posted) << "an idle wait processes no events";
    QCoreApplication::processEvents();
    EXPECT_TRUE(posted);
}

TEST(AsyncTaskManager, CompletionsOfOtherManagersAreHandledDuringAWait)
{
    Trace trace;
    QObject owner;
    AsyncTaskManager waited;
    AsyncTaskManager other;
    QSemaphore otherDone;
    QSemaphore gate;
    auto *slow = new ScriptedTask("slow", trace);
    slow->body = [&] {
        // Ends only after the other manager's task has finished, so its completion is queued
        // while this manager is being waited for.
        otherDone.acquire();
        gate.acquire();
    };
    auto *quick = new ScriptedTask("quick", trace);
    quick->body = [&] { otherDone.release(); };
    // The two bodies run at the same time.
    QThreadPool *pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(std::max(pool->maxThreadCount(), 2));
    connectOwner(slow, "slow", trace, &owner);
    connectOwner(quick, "quick", trace, &owner);
    // The slow body goes on once the other manager has handled the quick task (and freed it): were
    // it let go by the owner's slot, it could finish before the pool thread had even posted the
    // quick task's completion to its manager.
    QObject::connect(quick, &QObject::destroyed, [&] { gate.release(); });

    waited.start(slow);
    other.start(quick);
    waited.waitForIdle();

    const QStringList entries = trace.entries();
    EXPECT_LT(entries.indexOf("owner quick"), entries.indexOf("owner slow"));
    EXPECT_TRUE(other.isIdle()) << "the other manager's completion was handled re-entrantly";
}

TEST(AsyncTaskManager, DestroyingAManagerMidTaskWaitsForItsCompletionAndWhatItsSlotQueues)
{
    Trace trace;
    QObject owner;
    auto manager = std::make_unique<AsyncTaskManager>();
    AsyncTaskManager *raw = manager.get(); // reset() clears the unique pointer before the destructor runs
    QSemaphore started;
    QSemaphore gate;
    auto *running = new ScriptedTask("running", trace);
    running->body = [&] {
        started.release();
        gate.acquire();
    };
    auto *queued = new ScriptedTask("queued", trace);
    auto *follower = new ScriptedTask("follower", trace);
    connectOwner(follower, "follower", trace, &owner);
    // The owner's slot queues another task while the destructor waits: it runs too before the
    // manager is gone.
    QObject::connect(running, &IAsyncTask::finished, &owner, [&](IAsyncTask *) {
        trace.add("owner running");
        raw->start(follower);
    });

    manager->start(running);
    manager->start(queued);
    started.acquire();
    QTimer::singleShot(0, [&] { gate.release(); });
    manager.reset();

    EXPECT_EQ(trace.entries(), QStringList({"run running", "discarded queued", "deleted queued", "owner running",
                                            "deleted running", "run follower", "owner follower", "deleted follower"}));
}

TEST(AsyncTaskManager, AWaitInTheOwnersSlotOfTheRunningTaskReturnsWithoutAnythingNewPosted)
{
    // The manager's own completion of the task is queued behind the owner's slot, which the event
    // loop has already taken in; nothing else is posted meanwhile.
    Trace trace;
    QObject owner;
    AsyncTaskManager manager;
    auto *first = new ScriptedTask("first", trace);
    auto *queued = new ScriptedTask("queued", trace);
    bool watchdog = false;
    QTimer::singleShot(20000, &owner, [&] {
        // Ends the wait were it stuck: a posted event wakes the loop.
        watchdog = true;
        QMetaObject::invokeMethod(&owner, [] {}, Qt::QueuedConnection);
    });
    QObject::connect(first, &IAsyncTask::finished, &owner, [&](IAsyncTask *) {
        trace.add("owner first");
        manager.waitForAll(false);
        trace.add("waited");
    });

    manager.start(first);
    manager.start(queued);
    manager.waitForIdle();

    EXPECT_FALSE(watchdog);
    EXPECT_EQ(trace.entries(), QStringList({"run first", "owner first", "discarded queued", "deleted queued",
                                            "deleted first", "waited"}));
}

TEST(AsyncTaskManager, FinishingWithoutEventsWaitsForTheRunningBodyAndHandlesNothingElse)
{
    Trace trace;
    QObject owner;
    auto manager = std::make_unique<AsyncTaskManager>();
    auto *running = new ScriptedTask("running", trace);
    auto *queued = new ScriptedTask("queued", trace);
    QSemaphore entered;
    QSemaphore release;
    running->body = [&] {
        entered.release();
        release.acquire();
    };
    connectOwner(running, "running", trace, &owner);
    connectOwner(queued, "queued", trace, &owner);
    manager->start(running);
    manager->start(queued);
    ASSERT_TRUE(entered.tryAcquire(1, 30000));
    bool unrelated = false;
    QMetaObject::invokeMethod(&owner, [&] { unrelated = true; }, Qt::QueuedConnection);

    // The body ends on the pool thread while the manager blocks.
    release.release();
    manager->finishWithoutEvents();

    EXPECT_TRUE(manager->isIdle());
    EXPECT_EQ(trace.entries(), QStringList({"run running", "discarded queued", "deleted queued", "deleted running"}));
    EXPECT_FALSE(unrelated) << "no other event of the thread is handled";
    manager.reset(); // idle: returns at once
    QCoreApplication::processEvents();
    EXPECT_TRUE(unrelated);
}
