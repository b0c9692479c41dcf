/*
 * An in-process loopback HTTP server for tests that logs every GET and POST, then answers it from
 * a queue of scripted answers, a fixed scripted answer, a built-in health check or a simulated MCP
 * session feed, tried in that order. The feed keeps sessions with subscription sets and a list of
 * sequence-numbered change notices; postChange appends a notice and wakes any long poll waiting on
 * m_changed. All shared state is guarded by m_mutex. The accept loop runs on its own thread,
 * started in the constructor and joined in the destructor, while tests inspect the log and feed
 * state through the accessors.
 */
#include "fakeeditor.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>

namespace mcp_test {

namespace {

using Json = nlohmann::json;

std::string errorBody(const std::string &message)
{
    return Json{{"ok", false}, {"error", message}}.dump();
}

std::string trimmed(const std::string &text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    // Example: "  ab \n" gives first = 2 and last = 3, so substr(2, 2) yields "ab".
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A query value of decimal digits as a number; false for anything else.
bool digits(const std::string &text, std::uint64_t &value)
{
    // At most 19 digits keeps every accepted value below the uint64 maximum, so stoull cannot
    // throw out_of_range here.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoull(text);
    return true;
}

std::string sessionIdOf(const Json &body)
{
    const auto it = body.find("sessionId");
    // A missing or non-string sessionId yields an empty id, which every caller rejects with 400.
    return it != body.end() && it->is_string() ? trimmed(it->get<std::string>()) : std::string();
}

} // namespace

FakeEditor::FakeEditor()
    : m_server(std::make_unique<httplib::Server>())
{
    auto handler = [this](const httplib::Request &request, httplib::Response &response) { serve(request, response); };
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    // Bound and listening from here on: clients may connect before the accept loop runs.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    // Without a port no test can reach the server, so construction aborts the process.
    if (m_port <= 0)
        std::abort();
    // listen_after_bind blocks on this thread until stop() is called in the destructor.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
}

FakeEditor::~FakeEditor()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock so a long poll's wait predicate is certain to see it once m_changed
        // is notified.
        m_stopping = true;
    }
    m_changed.notify_all();
    // Wakes handlers parked on held answers so their threads can finish before the server stops.
    releaseHeld();
    // stop() only ends a loop that has started.
    for (int i = 0; i < 10000 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_server->stop();
    m_thread.join();
}

void FakeEditor::serve(const httplib::Request &request, httplib::Response &response)
{
    LoggedRequest logged;
    logged.at = std::chrono::steady_clock::now();
    logged.method = request.method;
    logged.path = request.path;
    // The raw query text after '?' is kept, and hasQuery tells "path?" with an empty query apart
    // from no '?' at all.
    const std::size_t mark = request.target.find('?');
    logged.hasQuery = mark != std::string::npos;
    if (logged.hasQuery)
        logged.query = request.target.substr(mark + 1);
    for (const auto &[key, value] : request.params)
        logged.params.emplace(key, value);
    // hasAuth is recorded separately because a missing header and a header with an empty value
    // give the same auth string.
    logged.hasAuth = request.has_header("X-Zentrel-Auth");
    logged.auth = request.get_header_value("X-Zentrel-Auth");
    logged.body = request.body;

    FakeAnswer answer;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Logged before an answer is chosen, so unknown paths, held requests and failed feed calls
        // all appear in the log.
        m_log.push_back(logged);
        const auto turn = m_turns.find({request.method, request.path});
        const auto it = m_answers.find({request.method, request.path});
        // Each request takes the front of the queued sequence, and the last entry is never
        // removed, so it repeats. Example: answers A, B serve A, then B, B, B. An empty sequence
        // falls through to the fixed answer.
        if (turn != m_turns.end() && !turn->second.empty()) {
            answer = turn->second.front();
            if (turn->second.size() > 1)
                turn->second.erase(turn->second.begin());
        } else if (it != m_answers.end()) {
            answer = it->second;
        } else if (request.path == "/healthz") {
            answer.body = R"({"ok":true})";
        } else if (!serveFeed(request, lock, answer.status, answer.body)) {
            answer.status = 404;
            answer.body = R"({"error":"Not found.","ok":false})";
        }
        // wait_for releases the lock while waiting, for up to 60 s. While m_releaseHeld remains
        // set, any later held answer returns at once.
        if (answer.held)
            m_released.wait_for(lock, std::chrono::seconds(60), [this] { return m_releaseHeld; });
    }
    // The delay runs after the lock is dropped, so a slow answer does not stall other requests or
    // the test thread.
    if (answer.delay.count() > 0)
        std::this_thread::sleep_for(answer.delay);
    response.status = answer.status;
    response.set_content(answer.body, answer.contentType.c_str());
}

// Returns false only for routes it does not handle. The caller's lock is held on entry and is
// released only while a long poll waits.
bool FakeEditor::serveFeed(const httplib::Request &request, std::unique_lock<std::mutex> &lock, int &status,
                           std::string &body)
{
    const std::string route = request.method + " " + request.path;
    status = 200;
    if (route == "POST /api/v1/mcp-sessions/register") {
        // Ids are "session-" plus a counter, so they are unique for the lifetime of this server.
        const std::string id = "session-" + std::to_string(m_nextSession++);
        m_sessions[id] = Session();
        // A new session has an empty subscription set, which changedSince treats as unfiltered, so
        // registration reports every URI noticed so far.
        body = Json{{"ok", true},
                    {"sessionId", id},
                    {"sinceSeq", "0"},
                    {"latestSeq", std::to_string(m_notices.empty() ? 0 : m_notices.back().first)},
                    {"changedResources", changedSince(0, {})}}
                   .dump();
        return true;
    }
    if (route == "POST /api/v1/mcp-sessions/subscriptions" || route == "POST /api/v1/mcp-sessions/delete") {
        // With exceptions disabled, bad JSON gives a discarded value, which is not an object and
        // so gets 400.
        const Json parsed = Json::parse(request.body, nullptr, false);
        if (!parsed.is_object()) {
            status = 400;
            body = errorBody("Request body must be a JSON object.");
            return true;
        }
        const std::string id = sessionIdOf(parsed);
        if (id.empty()) {
            status = 400;
            body = errorBody("sessionId must be a non-empty string.");
            return true;
        }
        const auto session = m_sessions.find(id);
        if (route == "POST /api/v1/mcp-sessions/delete") {
            if (session == m_sessions.end()) {
                status = 404;
                body = errorBody("Unknown MCP session.");
                return true;
            }
            m_sessions.erase(session);
            body = Json{{"ok", true}, {"sessionId", id}}.dump();
            return true;
        }
        // The body is validated before the session lookup, so a malformed request for an unknown
        // session gets 400 rather than 404.
        const auto uris = parsed.find("subscribedUris");
        if (uris == parsed.end() || !uris->is_array()) {
            status = 400;
            body = errorBody("subscribedUris must be an array.");
            return true;
        }
        std::set<std::string> subscribed;
        for (const Json &uri : *uris) {
            if (!uri.is_string() || trimmed(uri.get<std::string>()).empty()) {
                status = 400;
                body = errorBody("subscribedUris entries must be non-empty strings.");
                return true;
            }
            // The emptiness check trims, but the string is stored untrimmed, so padded URIs must
            // match exactly. The reply echoes the original array, duplicates included.
            subscribed.insert(uri.get<std::string>());
        }
        if (session == m_sessions.end()) {
            status = 404;
            body = errorBody("Unknown MCP session.");
            return true;
        }
        // Replaces the whole subscription set rather than merging with the old one.
        session->second.subscribed = subscribed;
        body = Json{{"ok", true}, {"sessionId", id}, {"subscribedUris", *uris}}.dump();
        return true;
    }
    if (route != "GET /api/v1/mcp-sessions/resource-changes")
        return false;

    // The long poll.
    if (!request.has_param("sessionId")) {
        status = 400;
        body = errorBody("sessionId query parameter is required.");
        return true;
    }
    const std::string id = trimmed(request.get_param_value("sessionId"));
    std::uint64_t sinceSeq = 0;
    std::uint64_t timeoutMs = 30000;
    // Omitted parameters keep the defaults of 0 and 30000. A value that is present but empty or
    // not all digits gets 400.
    if ((request.has_param("sinceSeq") && !digits(request.get_param_value("sinceSeq"), sinceSeq)) ||
        (request.has_param("timeoutMs") && !digits(request.get_param_value("timeoutMs"), timeoutMs))) {
        status = 400;
        body = errorBody("sinceSeq and timeoutMs query parameters must be non-negative integers.");
        return true;
    }
    // Capped at 60 s. A timeoutMs of 0 skips waiting and returns the current changes at once.
    timeoutMs = std::min<std::uint64_t>(timeoutMs, 60000);
    auto session = m_sessions.find(id);
    if (session == m_sessions.end()) {
        status = 404;
        body = errorBody("Unknown MCP session.");
        return true;
    }
    if (session->second.polling) {
        status = 409;
        body = errorBody("Only one outstanding long-poll request is allowed per MCP session.");
        return true;
    }
    session->second.polling = true;
    // Copied so that a subscription update during the wait does not alter this poll's filter.
    const std::set<std::string> subscribed = session->second.subscribed;
    std::vector<std::string> changed = changedSince(sinceSeq, subscribed);
    bool timedOut = false;
    if (changed.empty() && timeoutMs > 0) {
        // Any new notice wakes the wait, even one this session filters out. The recomputed list
        // can then be empty with timedOut false.
        const std::size_t observed = m_notices.size();
        ++m_waitingPolls;
        timedOut = !m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                       [&] { return m_notices.size() != observed || m_stopping; });
        --m_waitingPolls;
        if (m_stopping) {
            status = 503;
            body = errorBody("Loopback interface is stopping.");
            return true;
        }
        changed = changedSince(sinceSeq, subscribed);
    }
    // Looked up again because the lock was released during the wait, and a delete could have
    // erased the entry and invalidated the old iterator.
    session = m_sessions.find(id);
    if (session == m_sessions.end()) {
        // Deleted while it waited.
        status = 404;
        body = errorBody("Unknown MCP session.");
        return true;
    }
    session->second.polling = false;
    body = Json{{"ok", true},
                {"sessionId", id},
                {"sinceSeq", std::to_string(sinceSeq)},
                {"latestSeq", std::to_string(m_notices.empty() ? 0 : m_notices.back().first)},
                {"changedResources", changed},
                {"timedOut", timedOut}}
               .dump();
    return true;
}

// Lists URIs whose notice seq exceeds sinceSeq, each URI once in order of first appearance,
// restricted to subscribed URIs unless the set is empty. Example: notices (1,a), (2,b), (3,a) give
// [a,b] for sinceSeq 0 and [b,a] for sinceSeq 1.
std::vector<std::string> FakeEditor::changedSince(std::uint64_t sinceSeq, const std::set<std::string> &subscribed) const
{
    std::vector<std::string> uris;
    for (const auto &[seq, uri] : m_notices) {
        if (seq <= sinceSeq || std::find(uris.begin(), uris.end(), uri) != uris.end())
            continue;
        if (!subscribed.empty() && subscribed.count(uri) == 0)
            continue;
        uris.push_back(uri);
    }
    return uris;
}

std::string FakeEditor::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

// Points at this server's loopback address and port, with a fixed timestamp and pid so tests can
// compare records.
EditorDiscoveryRecord FakeEditor::record(const std::string &ownerId) const
{
    EditorDiscoveryRecord record;
    record.ownerId = QString::fromStdString(ownerId);
    record.authToken = QString::fromLatin1(kToken);
    record.baseUrl = QString::fromStdString(baseUrl());
    record.updatedAtMs = 1700000000123;
    record.pid = 4242;
    return record;
}

void FakeEditor::answer(const std::string &method, const std::string &path, const FakeAnswer &answer)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Overwrites any earlier fixed answer for the same method and path. A non-empty turn sequence
    // for that key still takes precedence in serve.
    m_answers[{method, path}] = answer;
}

void FakeEditor::answerInTurn(const std::string &method, const std::string &path, const std::vector<FakeAnswer> &answers)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_turns[{method, path}] = answers;
}

void FakeEditor::forget(const std::string &method, const std::string &path)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_answers.erase({method, path});
    // Clears both kinds of scripted answer, so the key falls back to the built-in routes or 404.
    m_turns.erase({method, path});
}

void FakeEditor::releaseHeld()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_releaseHeld = true;
    }
    m_released.notify_all();
}

std::vector<LoggedRequest> FakeEditor::requests() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

std::vector<LoggedRequest> FakeEditor::requests(const std::string &method, const std::string &path) const
{
    std::vector<LoggedRequest> matching;
    // requests() copies a snapshot under the lock, and filtering then runs without holding it.
    for (const LoggedRequest &request : requests()) {
        if (request.method == method && request.path == path)
            matching.push_back(request);
    }
    return matching;
}

void FakeEditor::postChange(const std::string &uri)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Sequence numbers start at 1 and rise by one per post, so a sinceSeq of 0 covers every
        // notice.
        const std::uint64_t seq = m_notices.empty() ? 1 : m_notices.back().first + 1;
        m_notices.emplace_back(seq, uri);
    }
    m_changed.notify_all();
}

std::uint64_t FakeEditor::latestSeq() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_notices.empty() ? 0 : m_notices.back().first;
}

std::vector<std::string> FakeEditor::sessions() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> ids;
    for (const auto &[id, session] : m_sessions)
        ids.push_back(id);
    return ids;
}

std::set<std::string> FakeEditor::subscriptionsOf(const std::string &sessionId) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_sessions.find(sessionId);
    return it != m_sessions.end() ? it->second.subscribed : std::set<std::string>();
}

// Counts long polls currently blocked in wait_for, so a test can wait until a poll is parked
// before posting a change.
int FakeEditor::waitingPolls() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_waitingPolls;
}

// Checks the condition every 2 ms. It is tested before the deadline, so a condition already true
// returns true even with a zero timeout.
bool FakeEditor::waitFor(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace mcp_test
