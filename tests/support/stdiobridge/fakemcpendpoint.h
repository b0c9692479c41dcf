#pragma once

// A stand-in for an MCP endpoint that the stdio bridge forwards to: cpp-httplib on 127.0.0.1 at a
// free port, plain http or https with a server certificate of the test CA. Each path answers from
// a script: a status, a content type, the body as a JSON text or as an event stream sent in chosen
// chunks with delays between them, or silence (no answer until the endpoint goes). Every request
// is logged with its method, path, headers and body. Scripts may change while the server runs.

#include "testca.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zttest {

struct FakeMcpRequest
{
    std::string method;
    std::string path;
    httplib::Headers headers;
    std::string body;

    bool hasHeader(const std::string &name) const { return headers.find(name) != headers.end(); }
    // The first value of the header (names compared without regard to case), or "".
    std::string header(const std::string &name) const;
};

struct FakeMcpChunk
{
    std::string bytes;
    int delayMs = 0; // waited before this chunk is sent
};

struct FakeMcpReply
{
    int status = 200;
    std::string contentType = "application/json"; // empty: no Content-Type header
    // One chunk without a delay goes out as a body with Content-Length; anything else is streamed
    // chunk by chunk (chunked transfer encoding).
    std::vector<FakeMcpChunk> chunks;
    bool silent = false; // never answers while the endpoint lives
    httplib::Headers headers;

    static FakeMcpReply json(std::string body, int status = 200);
    // Each chunk as given (events are written out by the caller: "data: ...\n\n").
    static FakeMcpReply eventStream(std::vector<FakeMcpChunk> chunks, int status = 200);
    static FakeMcpReply silence();
    static FakeMcpReply empty(int status);
};

using FakeMcpHandler = std::function<FakeMcpReply(const FakeMcpRequest &request)>;

class FakeMcpEndpoint
{
public:
    enum class Transport { Plain, Tls };

    // Tls needs the authority that issues the server's certificate, by default for 127.0.0.1.
    explicit FakeMcpEndpoint(Transport transport = Transport::Plain, TestCertificateAuthority *authority = nullptr,
                             const std::vector<std::string> &alternativeNames = {"IP:127.0.0.1"});
    ~FakeMcpEndpoint();
    FakeMcpEndpoint(const FakeMcpEndpoint &) = delete;
    FakeMcpEndpoint &operator=(const FakeMcpEndpoint &) = delete;

    bool isRunning() const { return m_thread && m_thread->port() > 0; }
    std::string baseUrl() const;
    std::string url(const std::string &path) const { return baseUrl() + path; }

    // Unscripted paths answer 404.
    void script(const std::string &path, FakeMcpHandler handler);
    void script(const std::string &path, FakeMcpReply reply);

    std::vector<FakeMcpRequest> requests() const;
    // Waits, with a generous bound, until that many requests have arrived.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

    // The request's "id" as a JSON text ("null" without one), for handlers that echo it.
    static std::string idOf(const FakeMcpRequest &request);

private:
    void handle(const httplib::Request &request, httplib::Response &response);
    // Waits up to `delayMs`, or less when the endpoint is going; false when it is going.
    bool pause(int delayMs);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_stopping = false;
    std::map<std::string, FakeMcpHandler> m_scripts;
    std::vector<FakeMcpRequest> m_requests;

    std::unique_ptr<httplib::Server> m_server;
    std::unique_ptr<ServerThread> m_thread;
};

} // namespace zttest
