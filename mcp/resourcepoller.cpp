#include "mcp/resourcepoller.h"

#include "mcp/callrunner.h"
#include "mcp/editorclient.h"
#include "mcp/jsonrpc.h"
#include "mcp/resources.h"

#include <utility>

namespace mcp_stdio_http {

namespace {

ResourcePollerTimings g_timings;

// The editor the discovery file advertises, when it answers its health route.
bool findReachableEditor(EditorDiscoveryRecord &record)
{
    return readAdvertisedEditor(record) && isEditorHealthy(record);
}

// The poller's copy of the shared fields, taken and stored in one step under the mutex.
struct PollerView
{
    std::set<std::string> subs;
    std::string key;
    std::string session;
    std::set<std::string> synced;
    std::uint64_t seq = 0;
};

// Stores the view's editor fields; false (and nothing stored) once a stop was requested, so that a
// shutdown's clearing of the session is not undone.
bool storeView(McpServerState &state, const PollerView &view)
{
    const std::lock_guard<std::mutex> lock(state.mutex);
    if (state.stopRequested)
        return false;
    state.editorKey = view.key;
    state.sessionId = view.session;
    state.syncedUris = view.synced;
    state.latestSeq = view.seq;
    return true;
}

void notifyEach(McpServerState &state, const std::set<std::string> &uris)
{
    for (const std::string &uri : uris)
        notifyIfResourceChanged(state, uri);
}

// The session is lost: every subscribed resource may have changed.
void dropSession(PollerView &view, std::set<std::string> &changed)
{
    changed = view.subs;
    view.session.clear();
    view.synced.clear();
    view.seq = 0;
}

// Under state.mutex: whether the running request may change the URI's subscription, that is
// whether no later request has changed it already; if so it is the last to have done so. A URI
// that cannot be subscribed has no order to keep.
bool takesSubscriptionTurn(McpServerState &state, const std::string &uri)
{
    const std::uint64_t order = currentRequestOrder();
    if (order == 0 || !isSubscribableUri(uri))
        return true;
    std::uint64_t &last = state.subscriptionOrder[uri];
    if (order < last)
        return false;
    last = order;
    return true;
}

} // namespace

const ResourcePollerTimings &resourcePollerTimings()
{
    return g_timings;
}

void setResourcePollerTimings(const ResourcePollerTimings &timings)
{
    g_timings = timings;
}

void subscribeResource(McpServerState &state, const std::string &uri)
{
    // The content is read first and the URI joins the set together with its fingerprint: a poller
    // that re-read the URI in between would otherwise find no fingerprint and announce content the
    // client is only now subscribing to. An unsubscription the client sent later may have ended
    // during the read: it stands.
    const std::string fingerprint = resourceFingerprint(uri, fetchResource(uri));
    {
        const std::lock_guard<std::mutex> lock(state.mutex);
        if (!takesSubscriptionTurn(state, uri))
            return;
        state.subscribedUris.insert(uri);
        state.fingerprints[uri] = fingerprint;
    }
    state.wakeup.notify_all();
    startResourcePoller(state);
}

void unsubscribeResource(McpServerState &state, const std::string &uri)
{
    bool becameEmpty = false;
    std::string sessionId;
    std::string editorKey;
    {
        const std::lock_guard<std::mutex> lock(state.mutex);
        if (!takesSubscriptionTurn(state, uri))
            return;
        state.subscribedUris.erase(uri);
        state.fingerprints.erase(uri);
        // The poller sends the reduced set at its next iteration.
        state.syncedUris.clear();
        if (state.subscribedUris.empty()) {
            becameEmpty = true;
            sessionId = state.sessionId;
            editorKey = state.editorKey;
            state.sessionId.clear();
            state.editorKey.clear();
            state.latestSeq = 0;
        }
    }
    state.wakeup.notify_all();
    if (!becameEmpty || sessionId.empty())
        return;
    // Only the editor run that holds the session is asked to delete it.
    EditorDiscoveryRecord record;
    if (findReachableEditor(record) && editorInstanceKey(record) == editorKey)
        deleteEditorSession(record, sessionId);
}

void startResourcePoller(McpServerState &state)
{
    const std::lock_guard<std::mutex> lock(state.mutex);
    if (state.pollerRunning || state.stopRequested)
        return;
    state.pollerRunning = true;
    state.pollerThread = std::make_unique<std::thread>([&state] { resourcePollerLoop(state); });
}

void rememberResourceFingerprint(McpServerState &state, const std::string &uri)
{
    const std::string fingerprint = resourceFingerprint(uri, fetchResource(uri));
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.fingerprints[uri] = fingerprint;
}

void notifyIfResourceChanged(McpServerState &state, const std::string &uri)
{
    // Without a subscriber there is nobody to tell: the resource is not read (reading the devices
    // makes the editor scan its ports).
    {
        const std::lock_guard<std::mutex> lock(state.mutex);
        if (state.subscribedUris.count(uri) == 0)
            return;
    }
    const std::string fingerprint = resourceFingerprint(uri, fetchResource(uri));
    std::string previous;
    {
        const std::lock_guard<std::mutex> lock(state.mutex);
        if (state.subscribedUris.count(uri) == 0)
            return;
        const auto it = state.fingerprints.find(uri);
        if (it != state.fingerprints.end())
            previous = it->second;
        state.fingerprints[uri] = fingerprint;
    }
    if (previous != fingerprint)
        sendResourceUpdated(uri);
}

std::string resourceFingerprint(const std::string &uri, const Json &payload)
{
    if (uri != kStatusUri)
        return compactJson(payload);
    Json reduced = payload;
    Json editor = objectMember(payload, "editor");
    editor.erase("syncStatus");
    editor.erase("syncStatusName");
    if (reduced.is_object())
        reduced["editor"] = std::move(editor);
    return compactJson(reduced);
}

void resourcePollerLoop(McpServerState &state)
{
    std::unique_lock<std::mutex> lock(state.mutex);
    while (!state.stopRequested) {
        PollerView view;
        view.subs = state.subscribedUris;
        view.key = state.editorKey;
        view.session = state.sessionId;
        view.synced = state.syncedUris;
        view.seq = state.latestSeq;
        lock.unlock();

        if (view.subs.empty()) {
            // Idle: the session goes, and the thread sleeps until the next subscription.
            EditorDiscoveryRecord record;
            if (!view.session.empty() && findReachableEditor(record))
                deleteEditorSession(record, view.session);
            lock.lock();
            state.sessionId.clear();
            state.syncedUris.clear();
            state.editorKey.clear();
            state.latestSeq = 0;
            state.wakeup.wait(lock, [&state] { return state.stopRequested || !state.subscribedUris.empty(); });
            continue;
        }

        std::set<std::string> changed;
        bool sessionCallFailed = false;
        // A session this iteration registered that the shared state has not been given yet.
        std::string unstoredSession;
        EditorDiscoveryRecord record;
        std::string current;
        if (findReachableEditor(record))
            current = editorInstanceKey(record);
        if (current != view.key) {
            // An editor appeared, vanished or was replaced.
            changed = view.subs;
            view.seq = 0;
            view.session.clear();
            view.synced.clear();
        }
        view.key = current;

        bool stopped = false;
        if (!current.empty()) {
            if (view.session.empty()) {
                const EditorCallResult registration = registerEditorSession(record);
                if (registration.ok) {
                    view.session = stringMember(registration.json, "sessionId");
                    jsonInt64(memberOrNull(registration.json, "latestSeq"), view.seq);
                    unstoredSession = view.session;
                } else {
                    changed = view.subs;
                    view.seq = 0;
                    sessionCallFailed = true;
                }
            }
            if (!view.session.empty() && view.synced != view.subs) {
                if (pushSubscriptions(record, view.session, view.subs).ok) {
                    // A URI the session did not have yet was read when it was subscribed, and
                    // the editor's notices for it went unreported until now: it is read again.
                    for (const std::string &uri : view.subs) {
                        if (view.synced.count(uri) == 0)
                            changed.insert(uri);
                    }
                    view.synced = view.subs;
                } else {
                    // The refused session is not kept; the editor forgets it when it stays unused.
                    dropSession(view, changed);
                    unstoredSession.clear();
                    sessionCallFailed = true;
                }
            }
            if (!changed.empty()) {
                stopped = !storeView(state, view);
                if (!stopped) {
                    unstoredSession.clear();
                    notifyEach(state, changed);
                    changed.clear();
                }
            }
            if (!stopped && !view.session.empty()) {
                const EditorCallResult poll =
                    pollResourceChanges(record, view.session, view.seq, g_timings.editorWaitMs);
                if (poll.ok) {
                    jsonInt64(memberOrNull(poll.json, "latestSeq"), view.seq);
                    for (const Json &uri : poll.json.at("changedResources")) {
                        if (uri.is_string())
                            changed.insert(uri.get<std::string>());
                    }
                } else {
                    dropSession(view, changed);
                    unstoredSession.clear();
                    sessionCallFailed = true;
                }
            }
        }

        if (!stopped)
            stopped = !storeView(state, view);
        if (stopped) {
            // Shutdown began while this iteration ran: it deleted the session it saw, not the one
            // registered here.
            if (!unstoredSession.empty())
                deleteEditorSession(record, unstoredSession);
            lock.lock();
            break;
        }
        notifyEach(state, changed);

        lock.lock();
        if (current.empty() || sessionCallFailed) {
            // Searching, or backing off after a refusal: only a stop ends the pause early.
            state.wakeup.wait_for(lock, g_timings.retryDelay, [&state] { return state.stopRequested; });
        }
    }
    state.pollerRunning = false;
}

} // namespace mcp_stdio_http
