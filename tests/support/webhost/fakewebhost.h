#pragma once

// A stand-in for the web hosts the editor downloads from (the version and news document, firmware
// images, catalog releases): cpp-httplib on 127.0.0.1 at a free port, plain http or https with a
// server certificate of the test CA for 127.0.0.1 and "localhost". Each path answers from its own
// script of answers, taken in order; a path without a script answers 404. Every request is logged
// before it is answered. Scripts may change while the host runs.
//
// Held and paused answers wait for release(), which the destructor also calls, so that a test that
// fails early never leaves a server thread blocked.

#include "testca.h"

#include <httplib.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zttest {

struct WebAnswer
{
    int status = 200;
    std::string body;                  // sent with its Content-Length, unless patternLength is set
    uint64_t patternLength = 0;        // instead of body: that many bytes of webPatternBytes
    bool chunked = false;              // no Content-Length: chunked transfer coding
    bool gzip = false;                 // body sent gzip-compressed, "Content-Encoding: gzip"
    std::vector<std::pair<std::string, std::string>> headers; // "Location", "Last-Modified", ...
    bool holdBeforeAnswer = false;     // nothing is sent before release()
    int64_t pauseAfterBytes = -1;      // that many body bytes are sent, the rest after release()
    int times = -1;                    // requests answered so before the next scripted answer; -1: all
};

struct WebRequest
{
    std::string target; // path and query as received
    std::string path;
    httplib::Headers headers;
    bool hasHeader(const std::string &name) const { return headers.count(name) > 0; }
    std::string header(const std::string &name) const;
};

// Byte i of a generated body: a pattern that no shifted copy of itself matches.
char webPatternByte(uint64_t index);
std::string webPatternBytes(uint64_t offset, uint64_t length);

class FakeWebHost
{
public:
    enum class Transport { Plain, Tls };

    // Tls needs the authority that issues the host's certificate.
    explicit FakeWebHost(Transport transport = Transport::Plain, TestCertificateAuthority *authority = nullptr);
    ~FakeWebHost();
    FakeWebHost(const FakeWebHost &) = delete;
    FakeWebHost &operator=(const FakeWebHost &) = delete;

    bool isRunning() const { return m_thread && m_thread->port() > 0; }
    int port() const { return m_thread ? m_thread->port() : 0; }
    // "http://127.0.0.1:<port><path>" (https for a TLS host); `host` replaces 127.0.0.1.
    std::string url(const std::string &path, const std::string &host = "127.0.0.1") const;

    // Appends an answer to the path's script.
    void answer(const std::string &path, const WebAnswer &answer);
    void clearScripts();
    // Lets held and paused answers go on, now and from now on.
    void release();

    std::vector<WebRequest> requests() const;
    int requestCount(const std::string &path) const;
    int requestCount() const;
    // Waits until `count` requests have arrived (true) or the bound has passed (false).
    bool waitForRequests(int count, int boundMs = 20000) const;

private:
    // A scripted answer, shared with the requests it answers (bodies are not copied).
    struct Scripted
    {
        std::shared_ptr<const WebAnswer> answer;
        int remaining; // -1: all
    };

    void handle(const httplib::Request &request, httplib::Response &response);
    std::shared_ptr<const WebAnswer> take(const std::string &path);
    void waitForRelease();

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::map<std::string, std::vector<Scripted>> m_scripts;
    std::vector<WebRequest> m_requests;
    bool m_released = false;

    std::unique_ptr<httplib::Server> m_server;
    std::unique_ptr<ServerThread> m_thread;
};

} // namespace zttest
