#pragma once

// Stand-ins for what the loopback server reaches outside itself: the window's handlers, the
// account and the clock. Header-only, so that the tests, the fuzz target and the benchmarks share
// them without a library of their own.
//
// FakeApiHandlers answer from values a test sets beforehand and keep every call; their hop
// target is an object of the thread that made them (the test's GUI thread). FakeApiAccount does
// the same for the account. ManualApiClock moves only when a test advances it, and wakes the long
// polls waiting on it then, so that sessions age and polls time out without real waiting.

#include "app/resourcechangelog.h"
#include "localapi/localapiaccount.h"
#include "localapi/localapiclock.h"
#include "localapi/localapihandlers.h"
#include "localapi/windowapihandlers.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace localapi_fakes {

// One handler call as the fake saw it.
struct HandlerCall
{
    HandlerCall(QString handler = QString()) : name(std::move(handler)) {}

    QString name; // the handler's name, "apiProbeEvents" ...
    QJsonObject body;
    int slot = -1;
    quint64 sinceSeq = 0;
    int maxGroups = -1;
    int row = -1;
    int column = -1;
    bool withPortOptions = false;
};

class FakeApiHandlers final : public ILocalApiHandlers
{
public:
    // What the handlers answer: reading handlers `answer` or `readError`, writing handlers `answer`
    // with `writeStatus`. Set them before requests are made.
    QJsonObject answer{{QStringLiteral("ok"), true}};
    QString readError;
    int writeStatus = 200;
    // Runs inside every handler call, on the hop target's thread.
    std::function<void()> duringCall;
    // The window's change log, read by apiResourceChanges; post to it on the hop target's thread.
    ResourceChangeLog changes;

    QObject *hopTarget() const override { return &m_target; }

    std::vector<HandlerCall> calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    int callCount() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(m_calls.size());
    }

    QJsonObject apiListProbeSlots(QString *error) override { return read({QStringLiteral("apiListProbeSlots")}, error); }
    QJsonObject apiSetProbeSlot(const QJsonObject &body, int *status) override
    {
        return write(QStringLiteral("apiSetProbeSlot"), body, status);
    }
    QJsonObject apiProbeEvents(int slot, quint64 sinceSeq, int maxGroups, QString *error) override
    {
        HandlerCall call{QStringLiteral("apiProbeEvents")};
        call.slot = slot;
        call.sinceSeq = sinceSeq;
        call.maxGroups = maxGroups;
        return read(call, error);
    }
    QJsonObject apiCurrentPreset(QString *error) override { return read({QStringLiteral("apiCurrentPreset")}, error); }
    QJsonObject apiResourceChanges(quint64 sinceSeq) override
    {
        HandlerCall call{QStringLiteral("apiResourceChanges")};
        call.sinceSeq = sinceSeq;
        record(call);
        return resourceChangesJson(changes, sinceSeq);
    }
    QJsonObject apiPortNames(QString *error) override { return read({QStringLiteral("apiPortNames")}, error); }
    QJsonObject apiAvailableDevices() override
    {
        record({QStringLiteral("apiAvailableDevices")});
        return answer;
    }
    QJsonObject apiApplyPresetPatch(const QJsonObject &body, int *status) override
    {
        return write(QStringLiteral("apiApplyPresetPatch"), body, status);
    }
    QJsonObject apiConnectAssessment(const QJsonObject &body, int *status) override
    {
        return write(QStringLiteral("apiConnectAssessment"), body, status);
    }
    QJsonObject apiConnect(const QJsonObject &body, int *status) override
    {
        return write(QStringLiteral("apiConnect"), body, status);
    }
    QJsonObject apiSetPortNames(const QJsonObject &body, int *status) override
    {
        return write(QStringLiteral("apiSetPortNames"), body, status);
    }
    QJsonObject apiDocumentSnapshot(QString *error, bool withPortOptions) override
    {
        HandlerCall call{QStringLiteral("apiDocumentSnapshot")};
        call.withPortOptions = withPortOptions;
        return read(call, error);
    }
    QJsonObject apiPipePortOptions(int row, int column, QString *error) override
    {
        HandlerCall call{QStringLiteral("apiPipePortOptions")};
        call.row = row;
        call.column = column;
        return read(call, error);
    }
    QJsonObject apiPipeMappings(int row, int column, QString *error) override
    {
        HandlerCall call{QStringLiteral("apiPipeMappings")};
        call.row = row;
        call.column = column;
        return read(call, error);
    }

private:
    void record(const HandlerCall &call)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back(call);
        }
        if (duringCall)
            duringCall();
    }
    QJsonObject read(const HandlerCall &call, QString *error)
    {
        record(call);
        *error = readError;
        return readError.isEmpty() ? answer : QJsonObject();
    }
    QJsonObject write(const QString &name, const QJsonObject &body, int *status)
    {
        HandlerCall call{name};
        call.body = body;
        record(call);
        *status = writeStatus;
        return answer;
    }

    mutable QObject m_target;
    mutable std::mutex m_mutex;
    std::vector<HandlerCall> m_calls;
};

class FakeApiAccount final : public ILocalApiAccount
{
public:
    // What the account answers; set before requests are made.
    LocalApiAccountState accountState{false, QStringLiteral("account_unavailable")};
    LocalApiRenewalAnswer renewal = LocalApiRenewalAnswer::failure(QStringLiteral("account_unavailable"), 503);

    LocalApiAccountState state() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_stateCalls;
        return accountState;
    }
    LocalApiRenewalAnswer renewSeerix(const QByteArray &body) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_renewalBodies.push_back(body);
        return renewal;
    }
    void logEvent(const LocalApiDiagnosticEvent &event) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }

    int stateCalls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stateCalls;
    }
    std::vector<QByteArray> renewalBodies() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_renewalBodies;
    }
    std::vector<LocalApiDiagnosticEvent> events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    int m_stateCalls = 0;
    std::vector<QByteArray> m_renewalBodies;
    std::vector<LocalApiDiagnosticEvent> m_events;
};

// Both clocks start at fixed values and move together, only through advance().
class ManualApiClock final : public LocalApiClock
{
public:
    qint64 wallMs() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_wallMs;
    }
    qint64 steadyMs() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_steadyMs;
    }
    void waitUntil(std::condition_variable &changed, std::unique_lock<std::mutex> &lock, qint64 deadlineMs) override
    {
        const Waiter waiter{&changed, lock.mutex()};
        {
            std::lock_guard<std::mutex> own(m_mutex);
            m_deadlines.push_back(deadlineMs);
            // Checked together with the registration, so an advance cannot slip in between.
            if (m_steadyMs >= deadlineMs)
                return;
            m_waiters.push_back(waiter);
        }
        changed.wait(lock);
        std::lock_guard<std::mutex> own(m_mutex);
        auto it = std::find(m_waiters.begin(), m_waiters.end(), waiter);
        if (it != m_waiters.end())
            m_waiters.erase(it);
    }

    // Moves both clocks and wakes every wait, which then looks at its deadline again.
    void advance(qint64 ms)
    {
        std::vector<Waiter> waiters;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_wallMs += ms;
            m_steadyMs += ms;
            waiters = m_waiters;
        }
        for (const Waiter &waiter : waiters) {
            // A registered waiter holds its mutex until it sleeps: taking it here means the
            // notification cannot be missed.
            { std::lock_guard<std::mutex> lock(*waiter.mutex); }
            waiter.changed->notify_all();
        }
    }

    // The deadlines asked for so far, in order.
    std::vector<qint64> deadlines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_deadlines;
    }

private:
    struct Waiter
    {
        std::condition_variable *changed;
        std::mutex *mutex;
        bool operator==(const Waiter &other) const = default;
    };

    mutable std::mutex m_mutex;
    qint64 m_wallMs = 1700000000000;
    qint64 m_steadyMs = 1000000;
    std::vector<Waiter> m_waiters;
    std::vector<qint64> m_deadlines;
};

} // namespace localapi_fakes
