#pragma once

// The route layer of the loopback interface: the route table, the token check, the inputs each
// route reads, the hop to the GUI thread that runs the window's handlers, the account routes,
// and the MCP sessions with the server's change log and long polls. It knows no sockets but the
// one a request names to be watched while it waits (ApiRequest::clientSocket): ZentrelLocalApiServer
// feeds it from the HTTP library, tests and the fuzz target call it in process.
//
// A request goes through checkBeforeBody before its body is read (an unknown method and path give
// 404 with an empty body, a refused token 401 {"error": "Unauthorized.", "ok": false}, with one
// diagnostics event to the account) and then through dispatch with its body. handle does both.
//
// Threads: checkBeforeBody and dispatch run on any number of worker threads at once; the handlers
// run on the hop target's thread (the GUI thread) through a queued call whose completion the
// worker awaits. A request made on that thread itself runs its handler directly.
// notifyResourceChanged, publishEditorStatus, setAuthToken, beginStop and reset are the owner's, on
// the GUI thread; setAuthToken and reset only while no worker serves a request. One mutex guards the
// sessions, the change log, the counters and the editor's status; it is never held while a handler
// or an account call runs.
//
// The status route stays on its worker: it answers the account's state with the editor's members
// as the handlers last gave them (apiEditorStatus), taken on the GUI thread after every hop and at
// every "zentrel-mcp://status" notice, so that it answers while the GUI thread is busy.
//
// Waiting for the window: a hop waits at most limits.windowWaitMs for the window to take it up and
// then answers 503 {"error": "The editor's window is busy; the request was not run."}; a hop whose
// client has closed its connection is given up at once. Either way its queued call does nothing
// when it runs. A hop the window has begun is awaited to its end, unless the client goes.
//
// Stopping: beginStop answers every waiting hop 503 {"error": "Loopback interface is stopping."}
// and wakes every long poll, which answers the same; hops asked for afterwards fail at once, and
// the queued calls of abandoned hops do nothing when they run. reset (after the workers are gone)
// forgets the sessions and the change log and serves again.

#include "localapi/apimessage.h"
#include "localapi/localapiclock.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

class ILocalApiAccount;
class ILocalApiHandlers;

// One entry of the server's change log.
struct LoggedChange
{
    quint64 seq = 0;
    QString uri;
};

struct McpSession
{
    QString sessionId;
    QSet<QString> subscribed; // empty: every URI
    qint64 lastSeenMs = 0;    // wall clock, ms since the epoch
    bool longPollActive = false;
};

class LocalApiRouter
{
public:
    // The routes in table order.
    enum class Route {
        Health,
        RenewSeerix,
        Status,
        ListProbeSlots,
        SetProbeSlot,
        ProbeEvents,
        CurrentPreset,
        ResourceChanges,
        RegisterSession,
        SessionSubscriptions,
        SessionChanges,
        DeleteSession,
        PortNames,
        AvailableDevices,
        ApplyPresetPatch,
        ConnectAssessment,
        Connect,
        SetPortNames,
        DocumentSnapshot,
        DocumentSnapshotWithPortOptions,
        PipePortOptions,
        PipeMappings,
    };
    struct RouteEntry
    {
        const char *method;
        const char *path;
        Route route;
    };
    static const std::vector<RouteEntry> &routeTable();
    // The route of exactly this method and path (HEAD names none).
    static std::optional<Route> findRoute(const QByteArray &method, const QByteArray &path);
    // The routes answered by workers of their own, as they never wait: "/healthz" and the status.
    static bool isQuickRoute(const QByteArray &method, const QByteArray &path);

    // Neither is owned; both outlive the router. The clock may be null (the system clock).
    LocalApiRouter(ILocalApiHandlers *handlers, ILocalApiAccount *account, std::shared_ptr<LocalApiClock> clock,
                   LocalApiLimits limits);
    ~LocalApiRouter();
    LocalApiRouter(const LocalApiRouter &) = delete;
    LocalApiRouter &operator=(const LocalApiRouter &) = delete;

    // The token of the current run; empty refuses every request but "/healthz".
    void setAuthToken(const QByteArray &token);

    // Headers that every answer of the request's route carries, whoever writes it (the HTTP
    // library's 413 included): "Cache-Control: no-store" for the renewal.
    static ApiHeaders headersForEveryAnswer(const QByteArray &path);
    // The answer when the request ends before its body: 404 (no such method and path) or 401.
    // Reads the method, path and headers only.
    std::optional<ApiResponse> checkBeforeBody(const ApiRequest &request);
    // Whether checkBeforeBody answers the request, without its diagnostics event. Any thread, also
    // the HTTP server's watcher, which reads no body of a request answered before it.
    bool answeredBeforeBody(const ApiRequest &request) const;
    // The answer of a request that passed checkBeforeBody.
    ApiResponse dispatch(const ApiRequest &request);
    ApiResponse handle(const ApiRequest &request);

    // A change notice: logged (the newest limits.maxLoggedChanges are kept; a poll from before them
    // hears of every URI logged) and every long poll woken; the status notice also takes the editor's status anew. An empty uri is ignored.
    void notifyResourceChanged(quint64 seq, const QString &uri);
    // Takes the editor's members of the status answer from the handlers (on their thread).
    void publishEditorStatus();
    QJsonObject editorStatus() const;
    void beginStop();
    void reset();

    // What the router holds now, for observers.
    quint64 latestSeq() const;
    int sessionCount() const;
    int loggedChangeCount() const;
    int waitingPollCount() const;
    int pendingHopCount() const;
    // Request bodies parsed as JSON so far.
    quint64 bodiesParsed() const { return m_bodiesParsed.load(); }

private:
    struct Hop;
    struct HopResult
    {
        QJsonObject body;
        QString error;
        int status = 200;
    };
    using HopWork = std::function<HopResult(ILocalApiHandlers &handlers)>;

    // Runs the work on the hop target's thread and waits for it. Nothing, with the answer in
    // `failure`, when the router stops, when the window has not taken the work up within
    // limits.windowWaitMs, or when the request's client has gone (request.clientSocket); the queued
    // call then does nothing when it runs (unless it had begun).
    std::optional<HopResult> runHop(HopWork work, const ApiRequest &request, ApiResponse *failure);
    bool parseBody(const ApiRequest &request, QJsonObject *body, QString *error);

    ApiResponse stoppingResponse() const;
    ApiResponse readRoute(HopWork work, const ApiRequest &request);
    ApiResponse writeRoute(const ApiRequest &request,
                           std::function<QJsonObject(ILocalApiHandlers &, const QJsonObject &, int *)> handler);
    ApiResponse status();
    ApiResponse renewSeerix(const ApiRequest &request);
    ApiResponse probeEvents(const ApiRequest &request);
    ApiResponse resourceChanges(const ApiRequest &request);
    ApiResponse pipeRoute(const ApiRequest &request, bool mappings);
    ApiResponse registerSession(const ApiRequest &request);
    ApiResponse sessionSubscriptions(const ApiRequest &request);
    ApiResponse sessionChanges(const ApiRequest &request);
    ApiResponse deleteSession(const ApiRequest &request);

    // The caller holds the mutex. The URIs of the log after sinceSeq, each once at its first
    // entry, in log order, only those of `subscribed` unless it is empty. When a notice after
    // sinceSeq is no longer kept, every URI the log has named (in the order of its first notice),
    // only those of `subscribed` unless it is empty.
    QJsonArray collectChangedResources(quint64 sinceSeq, const QSet<QString> &subscribed) const;
    // Forgets the sessions idle for more than the limit, unless their poll runs.
    void pruneSessions(qint64 nowMs);
    // Below limits.maxSessions, by ending the sessions idle the longest (never one whose poll
    // runs); false when only polling sessions are left. The caller holds the mutex.
    bool makeRoomForSession();

    ILocalApiHandlers *m_handlers;
    ILocalApiAccount *m_account;
    std::shared_ptr<LocalApiClock> m_clock;
    const LocalApiLimits m_limits;
    QByteArray m_authToken;
    std::atomic<quint64> m_bodiesParsed{0};

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QHash<QString, McpSession> m_sessions;
    quint64 m_latestSeq = 0;
    std::deque<LoggedChange> m_changes;
    bool m_changesInOrder = true; // every entry's seq above the one before
    quint64 m_droppedThrough = 0;  // the highest seq no longer kept; 0 while all are
    QStringList m_namedUris;       // every URI logged, once, in the order of its first notice
    int m_waitingPolls = 0;
    bool m_stopping = false;
    std::set<std::shared_ptr<Hop>> m_pendingHops;
    QJsonObject m_editorStatus; // the handlers' latest apiEditorStatus
};
