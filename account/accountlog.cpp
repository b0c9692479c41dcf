/*
 * Writes the account's diagnostics log as one-line JSON records, each wrapped in a "zt_account"
 * member, to an installed sink or else to standard error. Logging stays off until startLogSession
 * finds ZT_ACCOUNT_LOG set to "1". That call registers the service URLs against which every logged
 * URL is reduced to a known route or "{redacted}". One process-wide LogState under a single mutex
 * holds the start time, the services, the repeat table and the sink. A thread-local context
 * carries the current area, operation, parent and installation id; LogScope saves it in begin and
 * restores it in end, so scopes nest. Events can be suppressed within a repeat window, and their
 * count goes into the next record written.
 */
#include "account/accountlog.h"

#include "account/accountclock.h"
#include "account/accountconfig.h"
#include "account/base64url.h"
#include "account/accounttimings.h"
#include "account/operationerror.h"
#include "account/platform.h"

#include <QDateTime>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <map>
#include <new>
#include <optional>
#include <mutex>
#include <tuple>
#include <vector>

namespace ztaccount {

namespace detail {
// Stored with release ordering only after startLogSession has registered the services.
std::atomic<bool> g_logEnabled{false};
} // namespace detail

namespace {

// A registered base URL and the name logged for it: "auth", "hub" or "account".
struct Service
{
    QUrl url;
    QString name;
};

struct RepeatEntry
{
    qint64 lastWrittenMs = -1; // -1: never written
    // Records dropped for this key since the last one written.
    qint64 suppressed = 0;
};

using RepeatKey = std::tuple<int, int, int>;

// Everything below is guarded by the log mutex, except the two counters (atomic).
struct LogState
{
    std::mutex mutex;
    qint64 startMs = 0;
    std::vector<Service> services;
    // Keyed by (area, phase, reason); entries are removed only by resetLogSession, so there is at
    // most one per key combination.
    std::map<RepeatKey, RepeatEntry> repeats;
    // Empty means standard error.
    LogSink sink;
    // Atomic so operation and request numbers can be drawn without taking the mutex.
    std::atomic<qint64> operationCounter{0};
    std::atomic<qint64> requestCounter{0};
};

LogState &state()
{
    static LogState s;
    return s;
}

// The defaults, Session area with operation and parent 0, mean "outside any scope"; 0 values are
// left out of records.
struct ThreadContext
{
    LogArea area = LogArea::Session;
    qint64 operation = 0;
    qint64 parent = 0;
    QString installationId;
};

// Each thread has its own context, so a scope on one thread never changes the operation logged by
// another.
thread_local ThreadContext t_context;

void writeToStandardError(const QByteArray &line)
{
    // Best effort: a failed write is ignored.
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    // Flushed at once, so each record is on stderr as soon as it is written.
    std::fflush(stderr);
}

// Writes one record; the log mutex is held.
void writeRecordLocked(const QJsonObject &event)
{
    QJsonObject record;
    record.insert(QStringLiteral("zt_account"), event);
    // Compact JSON has no line breaks, so the appended newline ends exactly one record.
    QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact);
    line.append('\n');
    LogState &s = state();
    // The sink runs with the log mutex held, so it must not call back into the log; std::mutex is
    // not recursive.
    if (s.sink)
        s.sink(line);
    else
        writeToStandardError(line);
}

// The members every record has; the log mutex is held.
QJsonObject commonMembersLocked(const QString &eventName)
{
    QJsonObject event;
    event.insert(QStringLiteral("schema"), 1);
    event.insert(QStringLiteral("event"), eventName);
    event.insert(QStringLiteral("elapsed_ms"), double(steadyClockMs() - state().startMs));
    const ThreadContext &context = t_context;
    if (context.operation != 0)
        event.insert(QStringLiteral("operation"), double(context.operation));
    if (context.parent != 0)
        event.insert(QStringLiteral("parent_operation"), double(context.parent));
    if (!context.installationId.isEmpty())
        event.insert(QStringLiteral("installation_id"), context.installationId);
    return event;
}

QString eventName(LogArea area, LogPhase phase)
{
    return QLatin1String(logAreaName(area)) + QLatin1Char('.') + QLatin1String(logPhaseName(phase));
}

void insertReason(QJsonObject &event, LogReason reason)
{
    if (reason != LogReason::None)
        event.insert(QStringLiteral("reason"), QLatin1String(logReasonName(reason)));
}

void insertFields(QJsonObject &event, const LogFields &fields)
{
    // A negative value means unset and is left out; 0 is written.
    const auto fromZero = [&event](const char *name, qint64 value) {
        if (value >= 0)
            event.insert(QLatin1String(name), double(value));
    };
    // Values outside 100..599 are left out, so 0 ("no response") never appears.
    const auto status = [&event](const char *name, qint64 value) {
        if (value >= 100 && value <= 599)
            event.insert(QLatin1String(name), double(value));
    };
    fromZero("count", fields.count);
    fromZero("duration_ms", fields.durationMs);
    fromZero("retry_in_s", fields.retryInS);
    status("http_status", fields.httpStatus);
    status("client_status", fields.clientStatus);
    if (fields.port >= 1 && fields.port <= 65535)
        event.insert(QStringLiteral("port"), double(fields.port));
    fromZero("sqlite_code", fields.sqliteCode);
    // Three states: negative is unset, 0 writes false, anything else writes true.
    if (fields.changed >= 0)
        event.insert(QStringLiteral("changed"), fields.changed != 0);
}

// "^[0-9]+\.[0-9]+\.[0-9]+\z"
bool isPlainVersion(const QString &text)
{
    // "1.2.3" passes; "1.2", "1..3" and "1.2.3-beta" fail. Only the ASCII digits 0-9 count.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return false;
    for (const QString &part : parts) {
        if (part.isEmpty())
            return false;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
    }
    return true;
}

// "^zti_[A-Za-z0-9_-]{43}\z": no trailing line break.
bool isLoggableInstallationId(const QString &id)
{
    // 47 characters: the four-character "zti_" and 43 more, each checked by isBase64UrlCharacter.
    if (id.size() != 4 + 43 || !id.startsWith(QLatin1String("zti_")))
        return false;
    for (int i = 4; i < id.size(); ++i) {
        if (!isBase64UrlCharacter(id.at(i)))
            return false;
    }
    return true;
}

bool isRegistrableServiceUrl(const QUrl &url)
{
    // Bases with user info, a query or a fragment are refused, so no service base can carry
    // credentials into a record.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return false;
    const QString scheme = url.scheme();
    return scheme == QLatin1String("https")
        || (scheme == QLatin1String("http") && url.host(QUrl::FullyDecoded) == QLatin1String("127.0.0.1"));
}

QString withoutTrailingSlash(QString path)
{
    // Only one slash is removed, so "/" becomes "" and matches every path.
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The route of a known path below a service, identifiers replaced; empty when unknown. `rest` is
// the fully decoded path after the service's base.
std::optional<QString> knownRoute(const QString &rest)
{
    // These paths are logged as they are.
    static const char *const kFixed[] = {
        "", "/", "/.well-known/openid-configuration", "/.well-known/jwks.json", "/jwks", "/token",
        "/userinfo", "/authorize", "/v1/authorizations", "/v1/logout",
    };
    for (const char *fixed : kFixed) {
        if (rest == QLatin1String(fixed))
            return rest;
    }
    // "/v1/<collection>/<one segment>/<route>": split gives "", "v1", collection, id, route.
    const QStringList segments = rest.split(QLatin1Char('/'));
    // "/v1/installations/zti_x/activity" splits into five parts and becomes
    // "/v1/installations/{installation}/activity". A sixth segment or an empty id gives nullopt.
    if (segments.size() != 5 || !segments.at(0).isEmpty() || segments.at(1) != QLatin1String("v1")
        || segments.at(3).isEmpty())
        return std::nullopt;
    const QString &route = segments.at(4);
    if (segments.at(2) == QLatin1String("authorizations")) {
        static const char *const kRoutes[] = {"challenge", "complete", "browser", "cancel"};
        for (const char *name : kRoutes) {
            if (route == QLatin1String(name))
                return QStringLiteral("/v1/authorizations/{authorization}/") + route;
        }
    } else if (segments.at(2) == QLatin1String("installations")) {
        static const char *const kRoutes[] = {"challenge", "activity", "seerix-credentials", "logout",
            "login-completion"};
        for (const char *name : kRoutes) {
            if (route == QLatin1String(name))
                return QStringLiteral("/v1/installations/{installation}/") + route;
        }
    }
    // An unknown collection or route gives nullopt, and the caller logs "{redacted}".
    return std::nullopt;
}

QJsonObject redactedEndpoint()
{
    // No "service" member: the URL matched no registered service.
    return QJsonObject{{QStringLiteral("endpoint"), QStringLiteral("{redacted}")}};
}

QJsonObject describeEndpointLocked(const QUrl &url)
{
    // An invalid URL, or one with user info, is redacted before any service is compared.
    if (!url.isValid() || !url.userInfo().isEmpty())
        return redactedEndpoint();
    const QString host = url.host(QUrl::FullyDecoded);
    const QString path = url.path(QUrl::FullyDecoded);
    // Services are sorted longest path first in startLogSession, so the most specific base on a
    // shared origin wins.
    for (const Service &service : state().services) {
        if (url.scheme() != service.url.scheme() || host != service.url.host(QUrl::FullyDecoded)
            || url.port() != service.url.port())
            continue;
        const QString base = withoutTrailingSlash(service.url.path(QUrl::FullyDecoded));
        // A non-empty base matches only at a segment boundary: base "/zentrel/hub" matches
        // "/zentrel/hub/v1/x" but not "/zentrel/hubx".
        if (!base.isEmpty() && path != base && !path.startsWith(base + QLatin1Char('/')))
            continue;
        const QString rest = path.mid(base.size());
        // An "auth" match whose rest begins with "/v1/" is passed over. Such a URL is attributed
        // to a later service on the same origin, or else redacted.
        if (service.name == QLatin1String("auth") && rest.startsWith(QLatin1String("/v1/")))
            continue;
        QJsonObject described;
        described.insert(QStringLiteral("service"), service.name);
        const std::optional<QString> route = knownRoute(rest);
        // The service is still named, but the unknown path is hidden.
        if (!route) {
            described.insert(QStringLiteral("endpoint"), QStringLiteral("{redacted}"));
            return described;
        }
        // Everything but the placeholders is written fully encoded; the routes themselves are ASCII
        // that needs no encoding.
        QUrl basePath;
        basePath.setPath(base, QUrl::DecodedMode);
        const QString origin = service.url.toString(QUrl::FormattingOptions(QUrl::RemoveUserInfo) | QUrl::RemovePath
            | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::FullyEncoded);
        described.insert(QStringLiteral("endpoint"), origin + basePath.path(QUrl::FullyEncoded) + *route);
        return described;
    }
    return redactedEndpoint();
}

// logEvent with the log mutex held.
void logEventLocked(LogArea area, LogPhase phase, LogReason reason, const LogFields &fields, bool suppressRepeats)
{
    LogState &s = state();
    qint64 repeated = 0;
    // Within logRepeatWindowMs of the last written record for the same key, a record is dropped
    // and counted. If three are dropped, the first one after the window carries "repeated": 3.
    if (suppressRepeats) {
        const qint64 now = steadyClockMs();
        // operator[] creates an entry with lastWrittenMs -1, so the first record for a key is
        // always written.
        RepeatEntry &entry = s.repeats[RepeatKey(int(area), int(phase), int(reason))];
        if (entry.lastWrittenMs >= 0 && now - entry.lastWrittenMs < accountTimings().logRepeatWindowMs) {
            ++entry.suppressed;
            return;
        }
        repeated = entry.suppressed;
        // The window runs from the last written record, not the last dropped one, so a steady
        // stream yields one record per window.
        entry.lastWrittenMs = now;
        entry.suppressed = 0;
    }
    QJsonObject event = commonMembersLocked(eventName(area, phase));
    insertReason(event, reason);
    if (repeated != 0)
        event.insert(QStringLiteral("repeated"), double(repeated));
    insertFields(event, fields);
    writeRecordLocked(event);
}

} // namespace

namespace detail {

void logEventOn(LogArea area, LogPhase phase, LogReason reason, const LogFields &fields, bool suppressRepeats)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    logEventLocked(area, phase, reason, fields, suppressRepeats);
}

} // namespace detail

void startLogSession(const AccountConfig &config)
{
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A second call does nothing; the first call's services and start time stay.
    if (isLogEnabled())
        return;
    // Any value but exactly "1", including an unset variable, leaves logging off.
    if (qgetenv("ZT_ACCOUNT_LOG") != "1")
        return;
    s.startMs = steadyClockMs();
    s.services.clear();
    // Only these three URLs are registered; the other configuration members are described through
    // them.
    const std::pair<const char *, const QString *> candidates[] = {
        {"auth", &config.authIssuer},
        {"hub", &config.hubUrl},
        {"account", &config.accountPageUrl},
    };
    for (const auto &[name, text] : candidates) {
        const QUrl url(*text);
        // An unusable URL is silently left out, so every URL on it logs as redacted.
        if (isRegistrableServiceUrl(url))
            s.services.push_back(Service{url, QLatin1String(name)});
    }
    // Stable, so bases of equal path length keep the auth, hub, account order.
    std::stable_sort(s.services.begin(), s.services.end(), [](const Service &a, const Service &b) {
        return a.url.path(QUrl::FullyDecoded).size() > b.url.path(QUrl::FullyDecoded).size();
    });
    detail::g_logEnabled.store(true, std::memory_order_release);

    QJsonObject event = commonMembersLocked(QStringLiteral("session.started"));
    event.insert(QStringLiteral("started_utc"),
        QDateTime::fromMSecsSinceEpoch(wallClockMs(), Qt::UTC).toString(Qt::ISODateWithMs));
    event.insert(QStringLiteral("client_id"), QStringLiteral("zentrel-editor"));
    event.insert(QStringLiteral("auth_issuer"),
        describeEndpointLocked(QUrl(config.authIssuer)).value(QStringLiteral("endpoint")));
    event.insert(QStringLiteral("hub_resource"),
        describeEndpointLocked(QUrl(config.hubResource)).value(QStringLiteral("endpoint")));
    // Left out when the version is not three dot-separated numbers.
    if (isPlainVersion(config.editorVersion))
        event.insert(QStringLiteral("editor_version"), config.editorVersion);
    event.insert(QStringLiteral("os_family"), QLatin1String(kOsFamily));
    writeRecordLocked(event);
}

void LogScope::begin(LogArea area, const OperationError *error, bool quiet, qint64 parentOperation)
{
    ThreadContext &context = t_context;
    m_area = area;
    m_failureReason = LogReason::None;
    m_error = error;
    m_quiet = quiet;
    m_finished = false;
    m_savedArea = context.area;
    m_savedOperation = context.operation;
    m_savedParent = context.parent;
    // Placement-constructed into raw storage and destroyed in end, so each begin must be followed
    // by exactly one end.
    new (m_savedInstallation) QString(context.installationId);
    // Operation numbers start at 1; 0 means no operation.
    m_operation = state().operationCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    // The parent is the given operation, or else the enclosing scope's (0 at top level).
    context.parent = parentOperation != 0 ? parentOperation : context.operation;
    context.area = m_area;
    context.operation = m_operation;
    m_startMs = steadyClockMs();
    // Quiet scopes write no started record.
    if (!m_quiet)
        detail::logEventOn(m_area, LogPhase::Started, LogReason::None, LogFields(), false);
}

void LogScope::end()
{
    // Nothing is written when writeSkipped already wrote the scope's record, or when a quiet scope
    // succeeded. Quiet failures are written, with repeats suppressed.
    if (!m_finished && !(m_quiet && m_succeeded)) {
        LogFields fields;
        fields.durationMs = steadyClockMs() - m_startMs;
        LogReason reason = LogReason::None;
        // A failure's reason comes from, in order: the explicit failure reason, the attached
        // error's code, or OtherFailure. A success has none.
        if (!m_succeeded && m_failureReason != LogReason::None)
            reason = m_failureReason;
        else if (!m_succeeded)
            reason = m_error ? reasonForErrorCode(m_error->code) : LogReason::OtherFailure;
        detail::logEventOn(m_area, m_succeeded ? LogPhase::Succeeded : LogPhase::Failed, reason, fields, m_quiet);
    }
    // std::launder because the QString was created by placement new in byte storage.
    QString *savedInstallation = std::launder(reinterpret_cast<QString *>(m_savedInstallation));
    ThreadContext &context = t_context;
    context.area = m_savedArea;
    context.operation = m_savedOperation;
    context.parent = m_savedParent;
    // Restoring the saved id means an installation applied inside the scope does not outlive it.
    context.installationId = std::move(*savedInstallation);
    savedInstallation->~QString();
}

void LogScope::applyInstallation(const QString &id)
{
    // An id of any other shape is ignored, and the previous one stays.
    if (isLoggableInstallationId(id))
        t_context.installationId = id;
}

void LogScope::writeSkipped(LogReason reason, qint64 retrySeconds)
{
    // Marks the scope finished, so end writes no second record.
    m_finished = true;
    LogFields fields;
    fields.retryInS = retrySeconds;
    detail::logEventOn(m_area, LogPhase::Skipped, reason, fields, true);
}

void setOperationError(OperationError &error, const QString &code, const QString &message)
{
    error.code = code;
    error.message = message;
    // Logged in the current thread's area, Session when outside any scope, with repeats
    // suppressed.
    if (isLogEnabled())
        detail::logEventOn(t_context.area, LogPhase::Failed, reasonForErrorCode(code), LogFields(), true);
}

void logServiceError(const QString &code, int httpStatus, int retryAfterSeconds)
{
    if (!isLogEnabled())
        return;
    LogFields fields;
    fields.clientStatus = httpStatus;
    if (retryAfterSeconds > 0)
        fields.retryInS = retryAfterSeconds;
    // 429 is always logged as throttled, whatever the error code.
    const LogReason reason = httpStatus == 429 ? LogReason::Throttled : reasonForErrorCode(code);
    const LogArea area = t_context.area;
    // Repeats are suppressed only in the LocalProof and Session areas.
    const bool suppress = area == LogArea::LocalProof || area == LogArea::Session;
    detail::logEventOn(area, LogPhase::Rejected, reason, fields, suppress);
}

void logHttpExchange(const QUrl &url, const QString &method, qint64 requestNumber, qint64 durationMs,
    int httpStatus, LogReason reason, qint64 retrySeconds, bool started)
{
    if (!isLogEnabled())
        return;
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    QJsonObject event = commonMembersLocked(started ? QStringLiteral("http.started") : QStringLiteral("http.completed"));
    const QJsonObject endpoint = describeEndpointLocked(url);
    for (auto it = endpoint.begin(); it != endpoint.end(); ++it)
        event.insert(it.key(), it.value());
    static const char *const kMethods[] = {"GET", "POST", "PATCH", "DELETE"};
    // Only these four methods are written; any other is left out.
    for (const char *known : kMethods) {
        if (method == QLatin1String(known))
            event.insert(QStringLiteral("method"), method);
    }
    event.insert(QStringLiteral("request"), double(requestNumber));
    if (durationMs >= 0)
        event.insert(QStringLiteral("duration_ms"), double(durationMs));
    if (httpStatus >= 100 && httpStatus <= 599)
        event.insert(QStringLiteral("http_status"), httpStatus);
    // "failed" whenever a reason is given, even for a completed exchange with an HTTP status.
    const char *outcome = started ? "started" : reason != LogReason::None ? "failed" : "received";
    event.insert(QStringLiteral("outcome"), QLatin1String(outcome));
    insertReason(event, reason);
    if (retrySeconds > 0)
        event.insert(QStringLiteral("retry_in_s"), double(retrySeconds));
    writeRecordLocked(event);
}

qint64 nextRequestNumber()
{
    // 0 while logging is off; numbers start at 1 once it is on.
    if (!isLogEnabled())
        return 0;
    return state().requestCounter.fetch_add(1, std::memory_order_relaxed) + 1;
}

QJsonObject describeEndpoint(const QUrl &url)
{
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return describeEndpointLocked(url);
}

LogSink setLogSink(LogSink sink)
{
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The previous sink is returned so a test can restore it.
    LogSink previous = std::move(s.sink);
    s.sink = std::move(sink);
    return previous;
}

namespace testhooks {

void resetLogSession()
{
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Only the calling thread's context is reset; the sink is kept.
    detail::g_logEnabled.store(false, std::memory_order_release);
    s.startMs = 0;
    s.services.clear();
    s.repeats.clear();
    s.operationCounter.store(0);
    s.requestCounter.store(0);
    t_context = ThreadContext();
}

} // namespace testhooks

} // namespace ztaccount
