// The change feed of the loopback interface: change notices, the server's change log, the MCP
// sessions with their subscriptions and the long poll (part of LocalApiRouter).

#include "localapi/localapirouter.h"

#include "localapi/localapihandlers.h"

#include "app/resourcechangelog.h"

#include <QJsonArray>
#include <QUuid>

#include <algorithm>

namespace {

// The shared 404 text for a session id that no longer exists, whether it was deleted, pruned or
// evicted.
const QString &unknownSession()
{
    static const QString text = QStringLiteral("Unknown MCP session.");
    return text;
}

ApiResponse feedError(const QString &message, int status)
{
    return jsonResponse(apiErrorObject(message), status);
}

} // namespace

// Records a change notice from the window and wakes every waiting long poll. It raises the latest
// sequence, appends the notice to the bounded log, and remembers the uri for polls that fall
// behind the log. An empty uri is ignored entirely: it neither raises the sequence nor wakes
// anyone.
void LocalApiRouter::notifyResourceChanged(quint64 seq, const QString &uri)
{
    if (uri.isEmpty())
        return;
    // Before the poll wakes: a client that reads the status on this notice sees the new one.
    if (uri == ResourceChangeLog::statusUri())
        publishEditorStatus();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Notices may arrive out of order; the latest number only ever rises.
        m_latestSeq = std::max(m_latestSeq, seq);
        // A notice not above the last one breaks the rising order, and nothing here sets the flag
        // back, so from then on collectChangedResources walks the whole log.
        if (!m_changes.empty() && seq <= m_changes.back().seq)
            m_changesInOrder = false;
        m_changes.push_back(LoggedChange{seq, uri});
        // The window posts a handful of fixed uris, so this list stays as short.
        if (!m_namedUris.contains(uri))
            m_namedUris.push_back(uri);
        // At least one notice is kept, even when the limit is 0 or negative.
        const size_t keep = size_t(std::max(1, m_limits.maxLoggedChanges));
        while (m_changes.size() > keep) {
            // Holds the highest number ever dropped. With a limit of 3 and notices 1 to 4, notice
            // 1 goes and m_droppedThrough becomes 1, so a poll since 0 gets every named uri.
            m_droppedThrough = std::max(m_droppedThrough, m_changes.front().seq);
            m_changes.pop_front();
        }
    }
    // Notified after the mutex is released, so woken polls can take it at once.
    m_changed.notify_all();
}

quint64 LocalApiRouter::latestSeq() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_latestSeq;
}

int LocalApiRouter::sessionCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_sessions.size());
}

int LocalApiRouter::loggedChangeCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_changes.size());
}

int LocalApiRouter::waitingPollCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waitingPolls;
}

// Must be called with m_mutex held. Returns each uri once, in the order of its first notice after
// sinceSeq. An empty subscribed set means every uri.
QJsonArray LocalApiRouter::collectChangedResources(quint64 sinceSeq, const QSet<QString> &subscribed) const
{
    // A notice after sinceSeq is no longer kept: whatever it named may have changed.
    if (sinceSeq < m_droppedThrough) {
        QJsonArray every;
        for (const QString &uri : m_namedUris) {
            if (subscribed.isEmpty() || subscribed.contains(uri))
                every.append(uri);
        }
        return every;
    }
    // In a log of rising numbers the walk starts at the first entry after sinceSeq, so a poll for
    // recent changes costs the same however long the log is.
    auto first = m_changes.begin();
    if (m_changesInOrder) {
        // upper_bound finds the first notice above sinceSeq: with numbers 3, 5, 8 and sinceSeq 5,
        // the walk starts at 8.
        first = std::upper_bound(m_changes.begin(), m_changes.end(), sinceSeq,
                                 [](quint64 seq, const LoggedChange &change) { return seq < change.seq; });
    }
    QJsonArray result;
    QSet<QString> taken;
    for (auto it = first; it != m_changes.end(); ++it) {
        // When the log is out of order, the walk starts at the front, so this check drops notices
        // at or below sinceSeq.
        if (it->seq <= sinceSeq || taken.contains(it->uri))
            continue;
        if (!subscribed.isEmpty() && !subscribed.contains(it->uri))
            continue;
        taken.insert(it->uri);
        result.append(it->uri);
    }
    return result;
}

// Must be called with m_mutex held. Drops sessions idle longer than sessionIdleMs, but never one
// whose poll is running, so a poll that outlasts the idle time keeps its session.
void LocalApiRouter::pruneSessions(qint64 nowMs)
{
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        const McpSession &session = it.value();
        if (!session.longPollActive && nowMs - session.lastSeenMs > m_limits.sessionIdleMs)
            it = m_sessions.erase(it);
        else
            ++it;
    }
}

// Must be called with m_mutex held. Evicts idle sessions, least recently seen first, until fewer
// than maxSessions (at least 1) remain. Returns false, leaving the map full, when every remaining
// session has a poll running.
bool LocalApiRouter::makeRoomForSession()
{
    const int cap = std::max(1, m_limits.maxSessions);
    while (m_sessions.size() >= cap) {
        auto oldest = m_sessions.end();
        for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
            if (!it->longPollActive && (oldest == m_sessions.end() || it->lastSeenMs < oldest->lastSeenMs))
                oldest = it;
        }
        if (oldest == m_sessions.end())
            return false; // every session's poll runs
        m_sessions.erase(oldest);
    }
    return true;
}

// Creates a session that starts from the window's current changes. The body of
// apiResourceChanges(0) is returned with ok and the new sessionId.
ApiResponse LocalApiRouter::registerSession(const ApiRequest &request)
{
    const QString sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const qint64 now = m_clock->wallMs();
    // The window's log is read before the mutex is taken: no worker waits for the GUI thread while
    // holding it.
    ApiResponse failure;
    const std::optional<HopResult> snapshot = runHop(
        [](ILocalApiHandlers &h) {
            HopResult r;
            r.body = h.apiResourceChanges(0);
            return r;
        },
        request, &failure);
    if (!snapshot)
        return failure;
    quint64 latest = 0;
    jsonInt64(snapshot->body.value(QStringLiteral("latestSeq")), &latest);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pruneSessions(now);
        // Expired sessions go first, so a live idle session is evicted only when the cap is still
        // reached.
        if (!makeRoomForSession())
            return feedError(QStringLiteral("Too many MCP sessions."), 503);
        // The session starts with no subscriptions, which collectChangedResources reads as every
        // uri.
        m_sessions.insert(sessionId, McpSession{sessionId, {}, now, false});
        // max keeps the router's number when the window's snapshot lags behind notices already
        // posted.
        m_latestSeq = std::max(m_latestSeq, latest);
    }
    QJsonObject answer = snapshot->body;
    answer.insert(QStringLiteral("ok"), true);
    answer.insert(QStringLiteral("sessionId"), sessionId);
    return jsonResponse(answer, 200);
}

// Replaces a session's subscriptions wholesale and counts as a use of the session. An empty array
// is accepted and means every uri.
ApiResponse LocalApiRouter::sessionSubscriptions(const ApiRequest &request)
{
    QJsonObject body;
    QString error;
    if (!parseBody(request, &body, &error))
        return feedError(error, 400);
    const QString sessionId = sessionIdFromBody(body);
    if (sessionId.isEmpty())
        return feedError(QStringLiteral("sessionId must be a non-empty string."), 400);
    const QJsonValue urisValue = body.value(QStringLiteral("subscribedUris"));
    if (!urisValue.isArray())
        return feedError(QStringLiteral("subscribedUris must be an array."), 400);
    const QJsonArray uris = urisValue.toArray();
    QSet<QString> subscribed;
    // The list is checked before the lock is taken. One bad entry refuses the whole list, and the
    // old subscriptions stay.
    for (const QJsonValue &uri : uris) {
        if (!uri.isString() || uri.toString().trimmed().isEmpty())
            return feedError(QStringLiteral("subscribedUris entries must be non-empty strings."), 400);
        // Kept as sent: a URI with blanks around it never matches a notice.
        subscribed.insert(uri.toString());
    }
    {
        const qint64 now = m_clock->wallMs();
        std::lock_guard<std::mutex> lock(m_mutex);
        pruneSessions(now);
        auto it = m_sessions.find(sessionId);
        if (it == m_sessions.end())
            return feedError(unknownSession(), 404);
        it->subscribed = subscribed;
        it->lastSeenMs = now;
    }
    return jsonResponse(QJsonObject{{QStringLiteral("ok"), true},
                                    {QStringLiteral("sessionId"), sessionId},
                                    {QStringLiteral("subscribedUris"), uris}},
                        200);
}

// Long poll. Answers at once when changes after sinceSeq exist for the session's subscriptions;
// otherwise waits up to timeoutMs for any new notice, then collects again. sinceSeq defaults to 0
// and timeoutMs to defaultPollMs, capped at maxPollMs. A timeoutMs of 0 never waits.
ApiResponse LocalApiRouter::sessionChanges(const ApiRequest &request)
{
    if (!request.hasQuery(QStringLiteral("sessionId")))
        return feedError(QStringLiteral("sessionId query parameter is required."), 400);
    const QString sessionId = request.queryValue(QStringLiteral("sessionId")).trimmed();
    if (sessionId.isEmpty())
        return feedError(QStringLiteral("sessionId query parameter must be non-empty."), 400);
    quint64 sinceSeq = 0;
    if (request.hasQuery(QStringLiteral("sinceSeq")) && !queryUInt64(request, QStringLiteral("sinceSeq"), &sinceSeq))
        return feedError(QStringLiteral("sinceSeq query parameter must be a non-negative integer."), 400);
    int timeoutMs = m_limits.defaultPollMs;
    if (request.hasQuery(QStringLiteral("timeoutMs"))
        && !queryNonNegativeInt(request, QStringLiteral("timeoutMs"), &timeoutMs))
        return feedError(QStringLiteral("timeoutMs query parameter must be a non-negative integer."), 400);
    timeoutMs = std::min(timeoutMs, m_limits.maxPollMs);

    std::unique_lock<std::mutex> lock(m_mutex);
    pruneSessions(m_clock->wallMs());
    auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end())
        return feedError(unknownSession(), 404);
    // One poll per session at a time. The flag also keeps the session from being pruned or evicted
    // while it waits.
    if (it->longPollActive)
        return feedError(QStringLiteral("Only one outstanding long-poll request is allowed per MCP session."), 409);
    it->longPollActive = true;
    it->lastSeenMs = m_clock->wallMs();
    // Copied so the wait does not read the session, which delete may remove while the lock is
    // released.
    const QSet<QString> subscribed = it->subscribed;

    // Marks the poll over on the session, if it still exists (delete may have removed it).
    const auto endPoll = [this, &sessionId] {
        auto session = m_sessions.find(sessionId);
        if (session == m_sessions.end())
            return false;
        session->longPollActive = false;
        session->lastSeenMs = m_clock->wallMs();
        return true;
    };

    QJsonArray result = collectChangedResources(sinceSeq, subscribed);
    bool timedOut = false;
    if (result.isEmpty() && timeoutMs > 0) {
        // A waiting poll holds an HTTP worker: the last ones stay free for the other routes.
        if (m_waitingPolls >= m_limits.maxWaitingPolls()) {
            // The flag set above is cleared before refusing; otherwise every later poll of this
            // session would get 409, and the session would never be pruned.
            endPoll();
            return feedError(QStringLiteral("Too many concurrent long polls."), 503);
        }
        ++m_waitingPolls;
        // The wait ends on any new notice, even one outside the subscriptions. For example, with
        // observed 12, a notice 13 for an unsubscribed uri gives timedOut false and may still
        // leave the result empty.
        const quint64 observed = m_latestSeq;
        const qint64 deadline = m_clock->steadyMs() + timeoutMs;
        // The condition is checked again after each return, so spurious wakeups and early returns
        // from the clock only cost another pass.
        while (m_latestSeq == observed && !m_stopping && m_clock->steadyMs() < deadline)
            m_clock->waitUntil(m_changed, lock, deadline);
        --m_waitingPolls;
        if (m_stopping) {
            endPoll();
            return stoppingResponse();
        }
        timedOut = m_latestSeq == observed;
        result = collectChangedResources(sinceSeq, subscribed);
    }
    const quint64 latest = m_latestSeq;
    // A session deleted during the wait answers 404 instead of the changes.
    if (!endPoll())
        return feedError(unknownSession(), 404);
    lock.unlock();

    // Sequence numbers go out as decimal text, which keeps values above 2^53 exact where a JSON
    // double would not.
    return jsonResponse(QJsonObject{{QStringLiteral("ok"), true},
                                    {QStringLiteral("sinceSeq"), QString::number(sinceSeq)},
                                    {QStringLiteral("latestSeq"), QString::number(latest)},
                                    {QStringLiteral("changedResources"), result},
                                    {QStringLiteral("sessionId"), sessionId},
                                    {QStringLiteral("timedOut"), timedOut}},
                        200);
}

// Ends a session. A poll still waiting on it finds it gone and answers 404, and a session already
// expired is pruned first, so it answers 404 too.
ApiResponse LocalApiRouter::deleteSession(const ApiRequest &request)
{
    QJsonObject body;
    QString error;
    if (!parseBody(request, &body, &error))
        return feedError(error, 400);
    const QString sessionId = sessionIdFromBody(body);
    if (sessionId.isEmpty())
        return feedError(QStringLiteral("sessionId must be a non-empty string."), 400);
    {
        const qint64 now = m_clock->wallMs();
        std::lock_guard<std::mutex> lock(m_mutex);
        pruneSessions(now);
        if (m_sessions.remove(sessionId) == 0)
            return feedError(unknownSession(), 404);
    }
    return jsonResponse(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("sessionId"), sessionId}}, 200);
}
