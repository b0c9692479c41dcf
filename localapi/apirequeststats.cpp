/*
 * Counts loopback requests per method, route and status, and reports some of them at once.
 * recordRequest cuts each path under the API prefix down to a known route name or "_other" and
 * normalises the method. Under the mutex it then either adds to the count of its (method, route,
 * status) key or marks the request for an immediate report, which goes to the write-request sink
 * outside the lock with the window token of that moment. takeSummary swaps the whole map out under
 * the lock, adds an overflow row and hands the nonzero rows to the summary sink. setActive opens
 * and closes windows and bumps the token, so isCurrentWindow can tell current reports from stale
 * ones; nothing is counted until setActive(true) has run.
 */
#include "localapi/apirequeststats.h"

#include "account/accountclock.h"

#include <utility>

namespace {

// A function-local static is built once, on first call, and C++ makes that initialisation
// thread-safe, so the worker threads can share the prefix.
const QString &apiPrefix()
{
    static const QString prefix = QStringLiteral("/api/v1/");
    return prefix;
}

// Any 2xx status is a success; 1xx, 3xx, 4xx and 5xx all take the failure path in recordRequest.
bool isSuccessStatus(int status)
{
    return status >= 200 && status <= 299;
}

// recordRequest drops successful GETs of these two routes entirely, so polling neither uses up key
// slots nor reaches either sink.
bool isChangePoll(const QString &route)
{
    return route == QLatin1String("/api/v1/mcp-resource-changes")
        || route == QLatin1String("/api/v1/mcp-sessions/resource-changes");
}

} // namespace

// Gives std::map a strict weak order: method first, then route, then status. Two keys are
// equivalent only when all three fields match.
bool ApiRequestStats::RouteKey::operator<(const RouteKey &other) const
{
    if (method != other.method)
        return method < other.method;
    if (route != other.route)
        return route < other.route;
    return status < other.status;
}

ApiRequestStats::ApiRequestStats(WriteRequestSink writeRequestSink, SummarySink summarySink, Clock clock)
    : writeRequestSink(std::move(writeRequestSink))
    , summarySink(std::move(summarySink))
    , clock(clock ? std::move(clock) : Clock(ztaccount::steadyClockMs))
{
}

void ApiRequestStats::recordRequest(const QString &method, const QString &path, int status)
{
    // The prefix test is case-sensitive, so "/API/v1/status" is ignored entirely rather than
    // counted as _other.
    if (!path.startsWith(apiPrefix()))
        return;
    // indexOf returns -1 when the character is absent and left(-1) keeps the whole string; for
    // example "/api/v1/status?x=1#f" becomes "/api/v1/status".
    QString route = path.left(path.indexOf(QLatin1Char('?')));
    route = route.left(route.indexOf(QLatin1Char('#')));
    // Unknown routes all collapse into one name, so the keys are limited to methods times known
    // routes times statuses. The set does not hold "_other" or "_overflow", so a request to
    // "/api/v1/_overflow" itself counts as _other.
    if (!knownRoute().contains(route))
        route = QStringLiteral("/api/v1/_other");
    const QString m = normalizedMethod(method);
    const bool success = isSuccessStatus(status);
    if (success && m == QLatin1String("GET") && isChangePoll(route))
        return;

    bool reportNow = false;
    quint64 token = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Checked under the lock, so a request that finishes just after setActive(false) is
        // dropped instead of landing in the next window.
        if (!running)
            return;
        // The token is read in the same critical section as the count, so the sink gets the window
        // the request was counted in even if setActive runs before the sink call.
        token = windowToken;
        const RouteKey key{status, route, m};
        auto it = counts.find(key);
        if (it == counts.end()) {
            // A new key past the cap is not stored and only adds to overflow, which takeSummary
            // turns into one _overflow row; keys that already exist keep counting after the cap is
            // reached.
            if (counts.size() >= size_t(kMaxKeysPerPeriod)) {
                ++overflow;
                return;
            }
            // The key is stored with 0 even when it is reported at once, so later failures of the
            // same key find it and are counted instead of reported.
            it = counts.emplace(key, 0).first;
            // The first failure of a key is reported and not counted.
            reportNow = !success || isWriteRoute(m, route);
        } else {
            // For a key already seen, only successful write routes report again. Example: three
            // 500s on GET status in one period give one report and a summary count of 2.
            reportNow = success && isWriteRoute(m, route);
        }
        if (!reportNow)
            ++it->second;
    }
    // The sink runs after the non-recursive mutex is released, so it may call isCurrentWindow or
    // recordRequest without deadlocking.
    if (reportNow && writeRequestSink)
        writeRequestSink(m, route, status, token);
}

void ApiRequestStats::takeSummary(bool stop)
{
    qint64 elapsedMs = 0;
    std::map<RouteKey, quint64> taken;
    quint64 takenOverflow = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!running)
            return;
        const qint64 now = clock();
        // A clock reading earlier than the period start gives an elapsed time of 0, not a negative
        // one.
        elapsedMs = now - periodStartMs > 0 ? now - periodStartMs : 0;
        periodStartMs = now;
        // The swap leaves counts empty for the new period and lets the rows be built outside the
        // lock.
        taken.swap(counts);
        takenOverflow = std::exchange(overflow, 0);
        if (stop)
            running = false;
    }
    // The overflow row has status 0 and method OTHER. Merging it into the taken map makes it sort
    // with the other rows.
    if (takenOverflow > 0)
        taken[RouteKey{0, QStringLiteral("/api/v1/_overflow"), QStringLiteral("OTHER")}] += takenOverflow;
    QVariantList rows;
    for (const auto &[key, count] : taken) {
        // Keys made only for an immediate report keep a count of 0.
        if (count != 0)
            rows.append(summaryRow(key, count));
    }
    if (!rows.isEmpty() && summarySink)
        summarySink(elapsedMs, rows);
}

void ApiRequestStats::stop()
{
    takeSummary(true);
}

void ApiRequestStats::setActive(bool on)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (on == running)
        return;
    // The token goes up on every real switch, both on and off, so a token taken before a stop and
    // restart never matches again.
    ++windowToken;
    running = on;
    counts.clear();
    overflow = 0;
    periodStartMs = clock();
}

bool ApiRequestStats::isCurrentWindow(quint64 token) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return running && token == windowToken;
}

bool ApiRequestStats::isWriteRoute(const QString &method, const QString &route)
{
    static const QSet<QString> writeRoutes = {
        QStringLiteral("/api/v1/apply-preset-patch"), QStringLiteral("/api/v1/set-port-names"),
        QStringLiteral("/api/v1/connect"),            QStringLiteral("/api/v1/probe-slots"),
        QStringLiteral("/api/v1/mcp-sessions/register"),
    };
    // Only a POST to one of these five routes is a write; a GET on probe-slots, for example, is an
    // ordinary request.
    return method == QLatin1String("POST") && writeRoutes.contains(route);
}

QString ApiRequestStats::normalizedMethod(const QString &method)
{
    static const QSet<QString> methods = {
        QStringLiteral("GET"),     QStringLiteral("HEAD"),    QStringLiteral("POST"),
        QStringLiteral("PUT"),     QStringLiteral("DELETE"),  QStringLiteral("CONNECT"),
        QStringLiteral("OPTIONS"), QStringLiteral("TRACE"),   QStringLiteral("PATCH"),
    };
    return methods.contains(method) ? method : QStringLiteral("OTHER");
}

const QSet<QString> &ApiRequestStats::knownRoute()
{
    static const QSet<QString> routes = {
        QStringLiteral("/api/v1/status"),
        QStringLiteral("/api/v1/probe-slots"),
        QStringLiteral("/api/v1/probe-events"),
        QStringLiteral("/api/v1/current-preset"),
        QStringLiteral("/api/v1/mcp-resource-changes"),
        QStringLiteral("/api/v1/mcp-sessions/register"),
        QStringLiteral("/api/v1/mcp-sessions/subscriptions"),
        QStringLiteral("/api/v1/mcp-sessions/resource-changes"),
        QStringLiteral("/api/v1/mcp-sessions/delete"),
        QStringLiteral("/api/v1/port-names"),
        QStringLiteral("/api/v1/available-devices"),
        QStringLiteral("/api/v1/apply-preset-patch"),
        QStringLiteral("/api/v1/connect-assessment"),
        QStringLiteral("/api/v1/connect"),
        QStringLiteral("/api/v1/set-port-names"),
        QStringLiteral("/api/v1/document-snapshot"),
        QStringLiteral("/api/v1/document-snapshot-with-port-options"),
        QStringLiteral("/api/v1/pipe-port-options"),
        QStringLiteral("/api/v1/pipe-mappings"),
    };
    return routes;
}

QVariantMap ApiRequestStats::summaryRow(const RouteKey &key, quint64 count)
{
    // The count is stored as a quint64 QVariant, so the full 64-bit value reaches the sink without
    // narrowing.
    return QVariantMap{
        {QStringLiteral("mt"), key.method},
        {QStringLiteral("ep"), key.route},
        {QStringLiteral("sc"), key.status},
        {QStringLiteral("n"), QVariant::fromValue<quint64>(count)},
    };
}
