#pragma once

// A stand-in for the editor's loopback interface: an HTTP server on 127.0.0.1 on a free port that
// answers each route from a script and logs every request (method, path, raw query, decoded
// parameters, token header, body). "/healthz" answers 200 {"ok":true} unless scripted; any other
// unscripted route answers 404 {"ok":false,"error":"Not found."}.
//
// The server runs on its own threads; the script and the log may be used from any thread.

#include "localapi/shared/discoveryfile.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace mcp_test {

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

    // Every later request of `method` to `path` gets this answer.
    void answer(const std::string &method, const std::string &path, const FakeAnswer &answer);
    void releaseHeld();

    std::vector<LoggedRequest> requests() const;
    std::vector<LoggedRequest> requests(const std::string &method, const std::string &path) const;

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_releaseHeld = false;
    std::map<std::pair<std::string, std::string>, FakeAnswer> m_answers;
    std::vector<LoggedRequest> m_log;
};

} // namespace mcp_test
