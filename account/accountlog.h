#pragma once

// The account diagnostics log: an opt-in trace of what the account code does, one JSON record per
// line ({"zt_account":{...}}) written whole to a sink (standard error unless a test captured it).
// Records name an area, a phase and a reason from the fixed vocabulary (logvocabulary.h) with
// timings, status codes and operation numbers; never a token, key, code, name, query or fragment,
// and URLs only as the redacted service routes of describeEndpoint.
//
// The editor turns it on once with startLogSession when ZT_ACCOUNT_LOG is exactly "1"; it then stays
// on until the process ends. zentrel-seerix never calls startLogSession, so there every call here
// does nothing. While the log is off every entry point returns after one atomic read and scopes take
// no operation number. Any thread: records are built and written under one mutex, the operation
// context (area, operation, parent, installation id) is per thread.

#include "account/logvocabulary.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>

namespace ztaccount {

struct AccountConfig;
struct OperationError;

// Optional numbers of one event; -1 leaves a field out. Written when in range: count, duration_ms,
// retry_in_s and sqlite_code from 0; http_status and client_status 100-599; port 1-65535; changed
// from 0, as true for any non-zero value.
struct LogFields
{
    qint64 count = -1;
    qint64 durationMs = -1;
    qint64 retryInS = -1;
    qint64 httpStatus = -1;
    qint64 clientStatus = -1;
    qint64 port = -1;
    qint64 sqliteCode = -1;
    qint64 changed = -1;
};

namespace detail {
extern std::atomic<bool> g_logEnabled;
void logEventOn(LogArea area, LogPhase phase, LogReason reason, const LogFields &fields, bool suppressRepeats);
} // namespace detail

// Called once by the editor at start-up, before any account work: turns the log on when
// ZT_ACCOUNT_LOG is exactly "1", registers the configuration's services for describeEndpoint and
// writes "session.started". Later calls do nothing.
void startLogSession(const AccountConfig &config);

// Relaxed: whoever sees the log on takes the log mutex before using anything startLogSession set up.
inline bool isLogEnabled()
{
    return detail::g_logEnabled.load(std::memory_order_relaxed);
}

// One event "<area>.<phase>". With suppressRepeats, an equal (area, phase, reason) within the repeat
// window (60000 ms) of the last one written is only counted, and the next one written carries the
// count as "repeated".
inline void logEvent(LogArea area, LogPhase phase, LogReason reason, const LogFields &fields,
    bool suppressRepeats = false)
{
    if (isLogEnabled())
        detail::logEventOn(area, phase, reason, fields, suppressRepeats);
}
// The same without fields; nothing is built while the log is off.
inline void logEvent(LogArea area, LogPhase phase, LogReason reason)
{
    if (isLogEnabled())
        detail::logEventOn(area, phase, reason, LogFields(), false);
}

// One timed operation of an area. While it lives, the thread's records carry its operation number
// (and its parent's); at its end the thread's context is restored. A scope made while the log is
// off stays inert: it costs one atomic read and its other members are never touched. Unless quiet
// it writes "started" at once; at its end "succeeded" or "failed" with "duration_ms" (the reason
// from the error record's code), except that a quiet scope that succeeded writes nothing and a
// quiet one's failures are rate-limited. Not copyable; one thread.
class LogScope
{
public:
    LogScope(LogArea area, const OperationError *error, bool quiet, qint64 parentOperation = 0)
    {
        if (isLogEnabled())
            begin(area, error, quiet, parentOperation);
    }
    ~LogScope()
    {
        if (m_operation != 0)
            end();
    }
    LogScope(const LogScope &) = delete;
    LogScope &operator=(const LogScope &) = delete;

    // Set by the code that owns the scope when the operation succeeded.
    void setSucceeded(bool succeeded = true) { m_succeeded = succeeded; }
    // A failure is then written with this reason instead of the error record's (a back-end that
    // knows more than its one error code, such as the keyring's).
    void setFailureReason(LogReason reason)
    {
        if (m_operation != 0)
            m_failureReason = reason;
    }
    // The thread's records carry `id` until the scope ends, when it is an installation id
    // ("zti_" and 43 base64url characters).
    void setInstallation(const QString &id)
    {
        if (m_operation != 0)
            applyInstallation(id);
    }
    // Ends the scope as skipped with a reason (and the retry delay unless -1); answers true.
    bool skip(LogReason reason, qint64 retrySeconds = -1)
    {
        if (m_operation != 0)
            writeSkipped(reason, retrySeconds);
        return true;
    }
    // 0 while the log is off.
    qint64 operation() const { return m_operation; }

private:
    void begin(LogArea area, const OperationError *error, bool quiet, qint64 parentOperation);
    void end();
    void applyInstallation(const QString &id);
    void writeSkipped(LogReason reason, qint64 retrySeconds);

    // Only m_operation and m_succeeded are written while the scope is inert; the rest (the thread
    // context saved at the start among them) is set up by begin() and torn down by end().
    qint64 m_operation = 0;
    bool m_succeeded = false;
    bool m_finished;
    bool m_quiet;
    LogArea m_area;
    LogReason m_failureReason;
    const OperationError *m_error;
    qint64 m_startMs;
    LogArea m_savedArea;
    qint64 m_savedOperation;
    qint64 m_savedParent;
    alignas(QString) unsigned char m_savedInstallation[sizeof(QString)];
};

// A service's refusal: phase "rejected" in the thread's current area with client_status and, when
// above 0, retry_in_s; reason "throttled" for status 429, else the code's. Repeats are only counted
// outside a scope (area "session") and in "local_proof".
void logServiceError(const QString &code, int httpStatus, int retryAfterSeconds);

// One HTTP exchange of the account's client: "http.started" (started set) or "http.completed" with
// the redacted endpoint, the method (GET, POST, PATCH, DELETE only), the request number, the
// duration (-1: none), the status (100-599), the outcome and reason, and retry_in_s when above 0.
void logHttpExchange(const QUrl &url, const QString &method, qint64 requestNumber, qint64 durationMs,
    int httpStatus, LogReason reason, qint64 retrySeconds, bool started);

// 0 while the log is off, else the next request number (the first is 1).
qint64 nextRequestNumber();

// {"endpoint": "{redacted}"} unless the URL is a known route of a registered service, then
// {"service": name, "endpoint": the service's base with that route and no query, fragment or user
// info, identifiers replaced by "{installation}" or "{authorization}"}; an unknown route of a
// registered service gives its name with "{redacted}".
QJsonObject describeEndpoint(const QUrl &url);

// Where whole lines (each ending in a line feed) go; null restores standard error. Answers the sink
// installed before. Called under the log mutex: a sink must not log.
using LogSink = std::function<void(const QByteArray &line)>;
LogSink setLogSink(LogSink sink);

namespace testhooks {
// Turns the log off and forgets its services, counters, repeat table and start time, so that a
// test can start a session again. Only for tests; no scope may be active on any thread.
void resetLogSession();
} // namespace testhooks

} // namespace ztaccount
