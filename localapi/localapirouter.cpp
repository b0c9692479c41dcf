/*
 * Answers loopback requests by looking up the exact method and path in a fixed table, refusing
 * unknown routes and bad tokens before any body is read, and then dispatching to one function per
 * route. Most routes hand their work to the handlers' thread through runHop, which posts a queued
 * call that shares a Hop record with the waiting worker. The worker waits on a deadline for the
 * window to take the work up, and while the work runs it also watches the client's connection.
 * readRoute, writeRoute and the route functions turn a HopResult into a status and a JSON body.
 * beginStop abandons every pending hop, and after each hop the editor status is taken anew so the
 * status route never has to hop.
 */
#include "localapi/localapirouter.h"

#include "localapi/localapiaccount.h"
#include "localapi/localapihandlers.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include "loopbackhttp/guardedhttpserver.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

// One hand-over to the hop target's thread. The queued call and the waiting worker share it; the
// worker's stack is never touched from the GUI thread, so a worker that stopped waiting leaves
// nothing behind that the call could write to.
struct LocalApiRouter::Hop
{
    // The Hop is destroyed when its last shared owner lets go: the worker, the pending set, or the
    // queued call. The eventfd therefore stays open as long as a late queued call might still
    // signal it.
    ~Hop()
    {
        if (wake >= 0)
            ::close(wake);
    }
    // With the mutex held: the worker wakes, from its condition variable or its watch of the client.
    void signal()
    {
        finished.notify_all();
        // Writing 1 to the eventfd makes it readable, which wakes a worker blocked on that
        // descriptor rather than on the condition variable. The write's result is discarded.
        if (wake >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(wake, &one, sizeof one);
        }
    }

    std::mutex mutex;
    std::condition_variable finished;
    bool started = false; // the window has taken the work up
    bool done = false;
    // Set by beginStop or by a worker that stopped waiting. The queued call checks it only before
    // it sets started, so it spares the work only when it is set first.
    bool abandoned = false;
    HopResult result;
    int wake = -1; // an eventfd while the worker watches its client
};

namespace {

// These texts are compared by value with the handlers' error text in probeEvents and pipeRoute to
// choose between 400 and 503. Each is built once, on first use.
const QString &probeSlotOutOfRange()
{
    static const QString text = QStringLiteral("Probe slot is out of range.");
    return text;
}

const QString &noPipelineModel()
{
    static const QString text = QStringLiteral("No pipeline model is available.");
    return text;
}

const QString &sinceSeqMessage()
{
    static const QString text = QStringLiteral("sinceSeq query parameter must be a non-negative integer.");
    return text;
}

// Every input check of a route answers this way: 400 with the apiErrorObject shape, before any hop
// is made.
ApiResponse badRequest(const QString &message)
{
    return jsonResponse(apiErrorObject(message), 400);
}

} // namespace

// findRoute scans this table in order and needs an exact match on both method and path. The same
// path may therefore appear twice, as "/api/v1/probe-slots" does with GET and POST.
const std::vector<LocalApiRouter::RouteEntry> &LocalApiRouter::routeTable()
{
    static const std::vector<RouteEntry> table = {
        {"GET", "/healthz", Route::Health},
        {"POST", "/api/v1/account/seerix/renew", Route::RenewSeerix},
        {"GET", "/api/v1/status", Route::Status},
        {"GET", "/api/v1/probe-slots", Route::ListProbeSlots},
        {"POST", "/api/v1/probe-slots", Route::SetProbeSlot},
        {"GET", "/api/v1/probe-events", Route::ProbeEvents},
        {"GET", "/api/v1/current-preset", Route::CurrentPreset},
        {"GET", "/api/v1/mcp-resource-changes", Route::ResourceChanges},
        {"POST", "/api/v1/mcp-sessions/register", Route::RegisterSession},
        {"POST", "/api/v1/mcp-sessions/subscriptions", Route::SessionSubscriptions},
        {"GET", "/api/v1/mcp-sessions/resource-changes", Route::SessionChanges},
        {"POST", "/api/v1/mcp-sessions/delete", Route::DeleteSession},
        {"GET", "/api/v1/port-names", Route::PortNames},
        {"GET", "/api/v1/available-devices", Route::AvailableDevices},
        {"POST", "/api/v1/apply-preset-patch", Route::ApplyPresetPatch},
        {"POST", "/api/v1/connect-assessment", Route::ConnectAssessment},
        {"POST", "/api/v1/connect", Route::Connect},
        {"POST", "/api/v1/set-port-names", Route::SetPortNames},
        {"GET", "/api/v1/document-snapshot", Route::DocumentSnapshot},
        {"GET", "/api/v1/document-snapshot-with-port-options", Route::DocumentSnapshotWithPortOptions},
        {"GET", "/api/v1/pipe-port-options", Route::PipePortOptions},
        {"GET", "/api/v1/pipe-mappings", Route::PipeMappings},
    };
    return table;
}

// A linear scan that compares the path first. A lowercase method, or HEAD, matches no entry and
// ends in 404.
std::optional<LocalApiRouter::Route> LocalApiRouter::findRoute(const QByteArray &method, const QByteArray &path)
{
    for (const RouteEntry &entry : routeTable()) {
        if (path == entry.path && method == entry.method)
            return entry.route;
    }
    return std::nullopt;
}

bool LocalApiRouter::isQuickRoute(const QByteArray &method, const QByteArray &path)
{
    const std::optional<Route> route = findRoute(method, path);
    // Only these two routes are answered without a hop: health is a constant, and status reads the
    // cached editor status under the mutex.
    return route && (*route == Route::Health || *route == Route::Status);
}

LocalApiRouter::LocalApiRouter(ILocalApiHandlers *handlers, ILocalApiAccount *account,
                               std::shared_ptr<LocalApiClock> clock, LocalApiLimits limits)
    : m_handlers(handlers)
    , m_account(account)
    , m_clock(clock ? std::move(clock) : LocalApiClock::system())
    , m_limits(limits)
{
}

LocalApiRouter::~LocalApiRouter() = default;

void LocalApiRouter::setAuthToken(const QByteArray &token)
{
    m_authToken = token;
}

ApiHeaders LocalApiRouter::headersForEveryAnswer(const QByteArray &path)
{
    // The renewal's answers speak of credentials: no cache may keep one.
    if (path == "/api/v1/account/seerix/renew")
        return {{QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store")}};
    return {};
}

// For an unknown route, 404 is returned without any diagnostics event. For a known route with a
// refused token, one event is logged and 401 is returned. That 401 carries the route's fixed
// headers, so a refused renewal also gets "Cache-Control: no-store".
std::optional<ApiResponse> LocalApiRouter::checkBeforeBody(const ApiRequest &request)
{
    if (!answeredBeforeBody(request))
        return std::nullopt;
    if (!findRoute(request.method, request.path))
        return emptyResponse(404);
    if (m_account)
        m_account->logEvent(LocalApiDiagnosticEvent::rejectedToken());
    ApiResponse refused = jsonResponse(apiErrorObject(QStringLiteral("Unauthorized.")), 401);
    for (const auto &[name, value] : headersForEveryAnswer(request.path))
        refused.setHeader(name, value);
    return refused;
}

// Unknown routes count as answered here, so no body is read for them. Health never needs a token;
// every other route needs the header to match m_authToken.
bool LocalApiRouter::answeredBeforeBody(const ApiRequest &request) const
{
    const std::optional<Route> route = findRoute(request.method, request.path);
    if (!route)
        return true;
    return *route != Route::Health && !tokenMatches(request.header(QByteArrayLiteral("X-Zentrel-Auth")), m_authToken);
}

ApiResponse LocalApiRouter::handle(const ApiRequest &request)
{
    if (std::optional<ApiResponse> early = checkBeforeBody(request))
        return *early;
    return dispatch(request);
}

// The route is looked up again here because dispatch may be called without handle. An unknown
// route gives 404 without the per-route headers.
ApiResponse LocalApiRouter::dispatch(const ApiRequest &request)
{
    const std::optional<Route> route = findRoute(request.method, request.path);
    if (!route)
        return emptyResponse(404);

    using H = ILocalApiHandlers;
    ApiResponse response;
    switch (*route) {
    case Route::Health:
        response = jsonResponse(QJsonObject{{QStringLiteral("ok"), true}}, 200);
        break;
    case Route::RenewSeerix:
        response = renewSeerix(request);
        break;
    case Route::Status:
        response = status();
        break;
    case Route::ListProbeSlots:
        response = readRoute(
            [](H &h) {
                HopResult r;
                r.body = h.apiListProbeSlots(&r.error);
                return r;
            },
            request);
        break;
    case Route::SetProbeSlot:
        response = writeRoute(request, [](H &h, const QJsonObject &b, int *s) { return h.apiSetProbeSlot(b, s); });
        break;
    case Route::ProbeEvents:
        response = probeEvents(request);
        break;
    case Route::CurrentPreset:
        response = readRoute(
            [](H &h) {
                HopResult r;
                r.body = h.apiCurrentPreset(&r.error);
                return r;
            },
            request);
        break;
    case Route::ResourceChanges:
        response = resourceChanges(request);
        break;
    case Route::RegisterSession:
        response = registerSession(request);
        break;
    case Route::SessionSubscriptions:
        response = sessionSubscriptions(request);
        break;
    case Route::SessionChanges:
        response = sessionChanges(request);
        break;
    case Route::DeleteSession:
        response = deleteSession(request);
        break;
    case Route::PortNames:
        response = readRoute(
            [](H &h) {
                HopResult r;
                r.body = h.apiPortNames(&r.error);
                return r;
            },
            request);
        break;
    // This handler never fails, so only runHop's own failure is checked; the result's error text
    // is never looked at.
    case Route::AvailableDevices: {
        ApiResponse failure;
        const std::optional<HopResult> result = runHop(
            [](H &h) {
                HopResult r;
                r.body = h.apiAvailableDevices();
                return r;
            },
            request, &failure);
        response = result ? jsonResponse(result->body, 200) : failure;
        break;
    }
    case Route::ApplyPresetPatch:
        response = writeRoute(request, [](H &h, const QJsonObject &b, int *s) { return h.apiApplyPresetPatch(b, s); });
        break;
    case Route::ConnectAssessment:
        response = writeRoute(request, [](H &h, const QJsonObject &b, int *s) { return h.apiConnectAssessment(b, s); });
        break;
    case Route::Connect:
        response = writeRoute(request, [](H &h, const QJsonObject &b, int *s) { return h.apiConnect(b, s); });
        break;
    case Route::SetPortNames:
        response = writeRoute(request, [](H &h, const QJsonObject &b, int *s) { return h.apiSetPortNames(b, s); });
        break;
    case Route::DocumentSnapshot:
    // Both snapshot routes share one handler, and the route alone decides the flag.
    case Route::DocumentSnapshotWithPortOptions: {
        const bool withPortOptions = *route == Route::DocumentSnapshotWithPortOptions;
        response = readRoute(
            [withPortOptions](H &h) {
                HopResult r;
                r.body = h.apiDocumentSnapshot(&r.error, withPortOptions);
                return r;
            },
            request);
        break;
    }
    case Route::PipePortOptions:
        response = pipeRoute(request, false);
        break;
    case Route::PipeMappings:
        response = pipeRoute(request, true);
        break;
    }
    // Added after the switch so that every answer of the route carries these headers, whichever
    // branch produced it.
    for (const auto &[name, value] : headersForEveryAnswer(request.path))
        response.setHeader(name, value);
    return response;
}

bool LocalApiRouter::parseBody(const ApiRequest &request, QJsonObject *body, QString *error)
{
    // Counts every parse attempt, including the ones that fail.
    ++m_bodiesParsed;
    return parseJsonBody(request, body, error);
}

std::optional<LocalApiRouter::HopResult> LocalApiRouter::runHop(HopWork work, const ApiRequest &request,
                                                                 ApiResponse *failure)
{
    *failure = stoppingResponse();
    QObject *target = m_handlers ? m_handlers->hopTarget() : nullptr;
    if (!target)
        return std::nullopt;
    // On the handlers' own thread the work runs synchronously. Neither the window-wait limit nor
    // the client watch applies there, but the stopping flag is still honoured.
    if (QThread::currentThread() == target->thread()) {
        // Already on the handlers' thread: a queued call would wait for this very thread.
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping)
                return std::nullopt;
        }
        HopResult result = work(*m_handlers);
        publishEditorStatus();
        return result;
    }

    auto hop = std::make_shared<Hop>();
    const int client = request.clientSocket;
    // An eventfd is made only when the request names a client socket. If eventfd fails, wake stays
    // -1 and the worker falls back to the condition variable alone.
    if (client >= 0)
        hop->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The check and the insertion happen under one lock, so beginStop either finds this hop in
        // the pending set or this call finds m_stopping set.
        if (m_stopping)
            return std::nullopt;
        m_pendingHops.insert(hop);
    }
    // The lambda holds the Hop by shared_ptr, so the record outlives a worker that has already
    // returned. The lambda never touches the worker's stack.
    QMetaObject::invokeMethod(
        target,
        [this, hop, work = std::move(work)] {
            {
                // Abandoned by beginStop, which runs on this same thread (once past this check the
                // router and the handlers are still there), or by a worker that stopped waiting.
                std::lock_guard<std::mutex> lock(hop->mutex);
                if (hop->abandoned)
                    return;
                hop->started = true;
            }
            // The handler runs without the hop mutex held, so a worker can still mark the hop
            // abandoned meanwhile. The work still finishes, and its result then goes unread.
            HopResult result = work(*m_handlers);
            // Before the worker answers: a client that reads the status next sees what this hop did.
            publishEditorStatus();
            std::lock_guard<std::mutex> lock(hop->mutex);
            hop->result = std::move(result);
            hop->done = true;
            hop->signal();
        },
        Qt::QueuedConnection);

    using Clock = std::chrono::steady_clock;
    // The deadline bounds only the wait for the window to take the work up, not the work itself; a
    // negative limit counts as 0. For example, with windowWaitMs 2000, an unstarted hop is given
    // up 2 s after it was posted.
    const Clock::time_point takenUpBy = Clock::now() + std::chrono::milliseconds(std::max(0, m_limits.windowWaitMs));
    std::optional<HopResult> result;
    {
        std::unique_lock<std::mutex> lock(hop->mutex);
        for (;;) {
            // done is checked before abandoned, so a result that arrives together with a stop is
            // still returned.
            if (hop->done) {
                result = std::move(hop->result);
                break;
            }
            if (hop->abandoned)
                break; // by beginStop
            const Clock::time_point now = Clock::now();
            if (!hop->started && now >= takenUpBy) {
                hop->abandoned = true;
                *failure = jsonResponse(
                    apiErrorObject(QStringLiteral("The editor's window is busy; the request was not run.")), 503);
                break;
            }
            // Without an eventfd, the worker waits on the condition variable: until the deadline
            // before the work starts, and without a limit once it has started. The loop then
            // checks again.
            if (hop->wake < 0) {
                if (hop->started)
                    hop->finished.wait(lock);
                else
                    hop->finished.wait_until(lock, takenUpBy);
                continue;
            }
            // Once the work has started, -1 waits without a limit. Before that, the remaining time
            // is rounded up, so 0.4 ms left gives 1 ms rather than a zero-timeout spin.
            const int waitMs =
                hop->started ? -1 : int(std::chrono::ceil<std::chrono::milliseconds>(takenUpBy - now).count());
            // Unlocked so that the queued call can take the hop mutex and signal while the worker
            // is blocked in the wait.
            lock.unlock();
            const PeerWait waited = waitForWakeOrPeerGone(client, hop->wake, waitMs);
            if (waited == PeerWait::Woken) {
                // Reading resets the eventfd counter, so the next wait blocks until a new signal
                // arrives.
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t read = ::read(hop->wake, &count, sizeof count);
            }
            lock.lock();
            // A lost client matters only while the result is missing. If the work has started, it
            // still runs on the window and its result is dropped.
            if (waited == PeerWait::PeerGone && !hop->done) {
                // Nobody reads the answer: the window is spared the work if it has not begun it.
                hop->abandoned = true;
                *failure =
                    jsonResponse(apiErrorObject(QStringLiteral("The client has gone; the request was not run.")), 503);
                break;
            }
        }
    }
    // Taken after the hop mutex is released; the two locks are never held together here, nor in
    // beginStop.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pendingHops.erase(hop);
    return result;
}

// The set is copied under m_mutex, then each hop is locked and signalled one at a time, so m_mutex
// is never held while a hop mutex is taken. Waking m_changed ends the long polls.
void LocalApiRouter::beginStop()
{
    std::set<std::shared_ptr<Hop>> hops;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        hops = m_pendingHops;
    }
    for (const std::shared_ptr<Hop> &hop : hops) {
        std::lock_guard<std::mutex> lock(hop->mutex);
        hop->abandoned = true;
        hop->signal();
    }
    m_changed.notify_all();
}

// Also clears the pending hops and the stopping flag. It is meant for when no worker waits any
// more, since a cleared hop can no longer be reached by beginStop.
void LocalApiRouter::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sessions.clear();
    m_changes.clear();
    m_changesInOrder = true;
    m_droppedThrough = 0;
    m_namedUris.clear();
    m_latestSeq = 0;
    m_waitingPolls = 0;
    m_pendingHops.clear();
    m_stopping = false;
}

int LocalApiRouter::pendingHopCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_pendingHops.size());
}

ApiResponse LocalApiRouter::stoppingResponse() const
{
    return jsonResponse(apiErrorObject(QStringLiteral("Loopback interface is stopping.")), 503);
}

// A non-empty error text always gives 503 here. For example, if apiCurrentPreset sets an error,
// the answer is {"error": text, "ok": false} with 503.
ApiResponse LocalApiRouter::readRoute(HopWork work, const ApiRequest &request)
{
    ApiResponse failure;
    const std::optional<HopResult> result = runHop(std::move(work), request, &failure);
    if (!result)
        return failure;
    if (!result->error.isEmpty())
        return jsonResponse(apiErrorObject(result->error), 503);
    return jsonResponse(result->body, 200);
}

ApiResponse LocalApiRouter::writeRoute(const ApiRequest &request,
                                       std::function<QJsonObject(ILocalApiHandlers &, const QJsonObject &, int *)> handler)
{
    QJsonObject body;
    QString error;
    // The body is parsed on the worker before any hop, so malformed JSON answers 400 without
    // reaching the window.
    if (!parseBody(request, &body, &error))
        return badRequest(error);
    ApiResponse failure;
    const std::optional<HopResult> result = runHop(
        [body, handler = std::move(handler)](ILocalApiHandlers &h) {
            HopResult r;
            // The status starts at HopResult's 200, so a handler that leaves it untouched answers
            // 200.
            r.body = handler(h, body, &r.status);
            return r;
        },
        request, &failure);
    if (!result)
        return failure;
    return jsonResponse(result->body, result->status);
}

void LocalApiRouter::publishEditorStatus()
{
    // The handlers are called without the router mutex held; only storing the result takes the
    // mutex.
    if (!m_handlers)
        return;
    const QJsonObject status = m_handlers->apiEditorStatus();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_editorStatus = status;
}

QJsonObject LocalApiRouter::editorStatus() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_editorStatus;
}

ApiResponse LocalApiRouter::status()
{
    // Without an account, a default NoLocalApiAccount supplies the state. The three keys inserted
    // here replace any keys of the same name from the editor status.
    const LocalApiAccountState state = m_account ? m_account->state() : NoLocalApiAccount().state();
    QJsonObject answer = editorStatus();
    answer.insert(QStringLiteral("ok"), true);
    answer.insert(QStringLiteral("signedIn"), state.signedIn);
    answer.insert(QStringLiteral("authorizationError"), state.authorizationError);
    return jsonResponse(answer, 200);
}

ApiResponse LocalApiRouter::renewSeerix(const ApiRequest &request)
{
    // Runs on the worker with no hop. A status of 0 or below becomes 503, and Retry-After is sent
    // only for a positive number of seconds.
    const LocalApiRenewalAnswer answer =
        m_account ? m_account->renewSeerix(request.body) : NoLocalApiAccount().renewSeerix(request.body);
    ApiResponse response = jsonResponse(answer.body, answer.httpStatus > 0 ? answer.httpStatus : 503);
    if (answer.retryAfterSeconds > 0)
        response.setHeader(QByteArrayLiteral("Retry-After"), QByteArray::number(answer.retryAfterSeconds));
    return response;
}

ApiResponse LocalApiRouter::probeEvents(const ApiRequest &request)
{
    int slot = 0;
    // slot is required. sinceSeq is optional and defaults to 0.
    if (!queryNonNegativeInt(request, QStringLiteral("slot"), &slot))
        return badRequest(QStringLiteral("slot query parameter must be a non-negative integer."));
    quint64 sinceSeq = 0;
    if (request.hasQuery(QStringLiteral("sinceSeq")) && !queryUInt64(request, QStringLiteral("sinceSeq"), &sinceSeq))
        return badRequest(sinceSeqMessage());
    // maxGroups defaults to 50 when it is absent. If present, it must parse and be above zero, so
    // maxGroups=0 answers 400 "must be greater than zero".
    int maxGroups = 50;
    if (request.hasQuery(QStringLiteral("maxGroups"))) {
        if (!queryNonNegativeInt(request, QStringLiteral("maxGroups"), &maxGroups))
            return badRequest(QStringLiteral("maxGroups query parameter must be a non-negative integer."));
        if (maxGroups <= 0)
            return badRequest(QStringLiteral("maxGroups query parameter must be greater than zero."));
    }
    ApiResponse failure;
    const std::optional<HopResult> result = runHop(
        [slot, sinceSeq, maxGroups](ILocalApiHandlers &h) {
            HopResult r;
            r.body = h.apiProbeEvents(slot, sinceSeq, maxGroups, &r.error);
            return r;
        },
        request, &failure);
    if (!result)
        return failure;
    if (!result->error.isEmpty())
        return jsonResponse(apiErrorObject(result->error), result->error == probeSlotOutOfRange() ? 400 : 503);
    return jsonResponse(result->body, 200);
}

ApiResponse LocalApiRouter::resourceChanges(const ApiRequest &request)
{
    quint64 sinceSeq = 0;
    if (request.hasQuery(QStringLiteral("sinceSeq")) && !queryUInt64(request, QStringLiteral("sinceSeq"), &sinceSeq))
        return badRequest(sinceSeqMessage());
    ApiResponse failure;
    const std::optional<HopResult> result = runHop(
        [sinceSeq](ILocalApiHandlers &h) {
            HopResult r;
            r.body = h.apiResourceChanges(sinceSeq);
            return r;
        },
        request, &failure);
    // Never checks an error text, since this handler never fails.
    return result ? jsonResponse(result->body, 200) : failure;
}

ApiResponse LocalApiRouter::pipeRoute(const ApiRequest &request, bool mappings)
{
    int row = 0;
    int column = 0;
    QString error;
    // queryPipeAddress supplies its own message, which is answered as 400.
    if (!queryPipeAddress(request, &row, &column, &error))
        return badRequest(error);
    ApiResponse failure;
    const std::optional<HopResult> result = runHop(
        [row, column, mappings](ILocalApiHandlers &h) {
            HopResult r;
            r.body = mappings ? h.apiPipeMappings(row, column, &r.error) : h.apiPipePortOptions(row, column, &r.error);
            return r;
        },
        request, &failure);
    if (!result)
        return failure;
    if (!result->error.isEmpty())
        return jsonResponse(apiErrorObject(result->error), result->error == noPipelineModel() ? 503 : 400);
    return jsonResponse(result->body, 200);
}
