#pragma once

// How AI tools use the loopback interface, for the usage telemetry, without anything of the preset:
// answered requests are counted by method, route and status over periods, and some are reported
// at once. Paths are reduced to a fixed set of route names; no body, query value, session id or
// token is kept.
//
// Reported at once (the write-request sink): every successful write request (a POST that edits
// the preset, connects a hub, leases a probe slot or registers a session) and the first failed
// request of each method, route and status in a period. Everything else is only counted and
// handed to the summary sink when the period ends, at most 128 distinct keys per period (further
// keys add to one overflow row). Successful change polls are neither counted nor reported.
//
// Both sinks are called on the caller's thread after the lock is released. The owner (the loopback
// server) calls recordRequest from its worker threads and everything else from the GUI thread; it
// runs the periods with its own timer, since nothing here keeps time but the injected clock.

#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtGlobal>

#include <functional>
#include <map>
#include <mutex>

class ApiRequestStats
{
public:
    // The counters' key; ordered by method, then route, then status (texts by UTF-16 code units),
    // which is also the order of the summary rows.
    struct RouteKey
    {
        int status = 0;
        QString route;
        QString method;

        bool operator<(const RouteKey &other) const;
    };

    // (normalised method, route, status, the window token current when it was counted)
    using WriteRequestSink = std::function<void(const QString &method, const QString &route, int status,
                                                quint64 windowToken)>;
    // (ms since the period started, the summary rows in key order); never called with no rows.
    using SummarySink = std::function<void(qint64 elapsedMs, const QVariantList &rows)>;
    // Milliseconds of a monotonic clock.
    using Clock = std::function<qint64()>;

    static constexpr int kMaxKeysPerPeriod = 128;

    // Without a clock, steadyClockMs. Inactive until setActive(true).
    ApiRequestStats(WriteRequestSink writeRequestSink, SummarySink summarySink, Clock clock = {});

    // One answered request; paths outside "/api/v1/" are ignored. Any thread.
    void recordRequest(const QString &method, const QString &path, int status);
    // Ends the current period and hands its rows to the summary sink; with `stop`, counting ends too.
    // Does nothing while inactive.
    void takeSummary(bool stop);
    void stop();
    // Switching on or off discards the running period's counts without a summary, starts a new
    // one and makes every earlier window token stale; the same value again changes nothing.
    void setActive(bool on);
    // Whether a report made with this token still belongs to the running window, that is, counting
    // is on and has not been switched since.
    bool isCurrentWindow(quint64 token) const;

    static bool isWriteRoute(const QString &method, const QString &route);
    // The nine HTTP method names unchanged (exactly, case-sensitive); anything else "OTHER".
    static QString normalizedMethod(const QString &method);
    // The routes counted under their own name; any other path under "/api/v1/" counts as
    // "/api/v1/_other".
    static const QSet<QString> &knownRoute();
    // {"mt": method, "ep": route, "sc": status, "n": count}.
    static QVariantMap summaryRow(const RouteKey &key, quint64 count);

private:
    WriteRequestSink writeRequestSink;
    SummarySink summarySink;
    Clock clock;

    mutable std::mutex mutex;
    bool running = false;
    quint64 windowToken = 0;
    qint64 periodStartMs = 0;
    std::map<RouteKey, quint64> counts;
    quint64 overflow = 0;
};
