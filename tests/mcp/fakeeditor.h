#pragma once

// A stand-in for the editor's loopback interface: an HTTP server on 127.0.0.1 on a free port that
// answers each route from a script and logs every request (method, path, raw query, decoded
// parameters, token header, body, arrival time). "/healthz" answers 200 {"ok":true} unless
// scripted; any other unscripted route answers 404 {"ok":false,"error":"Not found."}.
//
// The change feed is served as the editor serves it unless a test scripts its routes: a test posts
// change notices (numbered from 1), clients register sessions, set their subscription sets and
// long-poll for the URIs changed after a sequence number; a poll returns as soon as a notice is
// posted, or when its "timeoutMs" (at most 60000) has passed. One poll per session at a time (409),
// unknown sessions 404; when the fake editor ends, waiting polls answer 503 as a stopping editor does.
//
// The server runs on its own threads; the script, the feed and the log may be used from any thread.

#include "localapi/shared/discoveryfile.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}

namespace mcp_test {

using namespace std::chrono_literals;

struct FakeAnswer
{
    int status = 200;
    std::string body = "{}";
    std::string contentType = "application/json";
    // Held answers are sent only after releaseHeld() (or when the fake editor ends).
    bool held = false;
    // A slow editor: the answer is sent this long after the request came in.
    std::chrono::milliseconds delay{0};
};

struct LoggedRequest
{
    std::string method;
    std::string path;
    // The raw text after "?" in the request target, and whether there was a "?".
    std::string query;
    bool hasQuery = false;
    std::multimap<std::string, std::string> params;
    bool hasAuth = false;
    std::string auth;
    std::string body;
    // When the request came in.
    std::chrono::steady_clock::time_point at;
};

class FakeEditor
{
public:
    static constexpr const char *kToken = "test-token-0123456789";

    FakeEditor();
    ~FakeEditor();
    FakeEditor(const FakeEditor &) = delete;
    FakeEditor &operator=(const FakeEditor &) = delete;

    int port() const { return m_port; }
    std::string baseUrl() const;
    // A valid record of this editor: its base URL, kToken and the given owner id.
    EditorDiscoveryRecord record(const std::string &ownerId = "owner-1") const;

    // Every later request of `method` to `path` gets this answer (also on a feed route).
    void answer(const std::string &method, const std::string &path, const FakeAnswer &answer);
    // Each later request of `method` to `path` gets the next of these answers; the last one stays.
    void answerInTurn(const std::string &method, const std::string &path, const std::vector<FakeAnswer> &answers);
    // The route answers as it did before it was scripted.
    void forget(const std::string &method, const std::string &path);
    void releaseHeld();

    std::vector<LoggedRequest> requests() const;
    std::vector<LoggedRequest> requests(const std::string &method, const std::string &path) const;

    // The change feed. A notice gets the next sequence number and wakes the waiting polls.
    void postChange(const std::string &uri);
    std::uint64_t latestSeq() const;
    // The ids of the sessions that exist now, and one session's subscription set.
    std::vector<std::string> sessions() const;
    std::set<std::string> subscriptionsOf(const std::string &sessionId) const;
    // Polls that wait for a change now.
    int waitingPolls() const;

    // Checks `condition` until it holds, at most `timeout`; whether it held.
    static bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds timeout = 30s);

private:
    struct Session
    {
        std::set<std::string> subscribed;
        bool polling = false;
    };

    void serve(const httplib::Request &request, httplib::Response &response);
    // The feed routes; false for any other route.
    bool serveFeed(const httplib::Request &request, std::unique_lock<std::mutex> &lock, int &status,
                   std::string &body);
    // The URIs of the notices after sinceSeq that the set follows (an empty set follows all), each
    // once, in the order of their first notice.
    std::vector<std::string> changedSince(std::uint64_t sinceSeq, const std::set<std::string> &subscribed) const;

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::condition_variable m_changed;
    bool m_releaseHeld = false;
    bool m_stopping = false;
    std::map<std::pair<std::string, std::string>, FakeAnswer> m_answers;
    std::map<std::pair<std::string, std::string>, std::vector<FakeAnswer>> m_turns;
    std::vector<LoggedRequest> m_log;
    std::vector<std::pair<std::uint64_t, std::string>> m_notices;
    std::map<std::string, Session> m_sessions;
    int m_nextSession = 1;
    int m_waitingPolls = 0;
};

} // namespace mcp_test
