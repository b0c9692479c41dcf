/*
 * Serves scripted HTTP answers for testing a client of an MCP endpoint. Each request is logged
 * first and then answered by the handler scripted for its exact path, or with 404 when there is
 * none. A reply goes out in one of three ways: a status with no body, a plain body, or a chunked
 * stream with pauses between chunks. The script map, the request log and the stopping flag share
 * one mutex and one condition variable. The destructor sets the flag, which wakes every pause so
 * that held or delayed answers end before the server thread goes.
 */
#include "stdiobridge/fakemcpendpoint.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace zttest {

std::string FakeMcpRequest::header(const std::string &name) const
{
    // The match follows the comparison of httplib::Headers itself; an absent name gives an empty
    // string.
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

FakeMcpReply FakeMcpReply::json(std::string body, int status)
{
    FakeMcpReply reply;
    reply.status = status;
    // A single chunk with no delay, so handle sends it as a plain body rather than a stream.
    reply.chunks.push_back({std::move(body), 0});
    return reply;
}

FakeMcpReply FakeMcpReply::eventStream(std::vector<FakeMcpChunk> chunks, int status)
{
    FakeMcpReply reply;
    reply.status = status;
    reply.contentType = "text/event-stream";
    reply.chunks = std::move(chunks);
    return reply;
}

FakeMcpReply FakeMcpReply::silence()
{
    FakeMcpReply reply;
    reply.silent = true;
    return reply;
}

FakeMcpReply FakeMcpReply::empty(int status)
{
    FakeMcpReply reply;
    reply.status = status;
    // With no chunks and no content type, handle sends the status alone, with neither a body nor a
    // Content-Type header.
    reply.contentType.clear();
    return reply;
}

FakeMcpEndpoint::FakeMcpEndpoint(Transport transport, TestCertificateAuthority *authority,
                                 const std::vector<std::string> &alternativeNames)
{
    // Without an authority, or when the TLS server cannot be made, the constructor returns with no
    // server and no thread: isRunning is then false and baseUrl is empty.
    if (transport == Transport::Tls) {
        if (!authority)
            return;
        m_server = makeTlsServer(authority->issueServerCertificate("mcp-endpoint", alternativeNames));
        if (!m_server)
            return;
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    // Room for many held answers at once, whatever the machine's core count.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(24); };
    // The same handler serves POST, GET and DELETE on every path, so routing by path happens only
    // in handle, against m_scripts.
    const auto handler = [this](const httplib::Request &request, httplib::Response &response) {
        handle(request, response);
    };
    m_server->Post(".*", handler);
    m_server->Get(".*", handler);
    m_server->Delete(".*", handler);
    // The thread starts only after the routes are registered.
    m_thread = std::make_unique<ServerThread>(*m_server);
}

FakeMcpEndpoint::~FakeMcpEndpoint()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The flag is set under the lock and then announced, so each handler waiting in pause sees
        // it and returns before the thread is reset.
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.reset();
}

std::string FakeMcpEndpoint::baseUrl() const
{
    return m_thread ? m_thread->baseUrl() : std::string();
}

void FakeMcpEndpoint::script(const std::string &path, FakeMcpHandler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A later script for the same path replaces the earlier one, even while the server runs.
    m_scripts[path] = std::move(handler);
}

void FakeMcpEndpoint::script(const std::string &path, FakeMcpReply reply)
{
    // The reply is copied into the handler, so each request to the path gets the same answer.
    script(path, [reply](const FakeMcpRequest &) { return reply; });
}

std::vector<FakeMcpRequest> FakeMcpEndpoint::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

bool FakeMcpEndpoint::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Counts every logged request, 404s included, and returns at once when enough have already
    // arrived.
    return m_changed.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

std::string FakeMcpEndpoint::idOf(const FakeMcpRequest &request)
{
    // Parsing without exceptions turns bad JSON into a non-object, so it gives "null". Otherwise
    // the id is dumped as JSON text: 7 becomes "7" and "a" becomes "\"a\"".
    const nlohmann::json message = nlohmann::json::parse(request.body, nullptr, false);
    if (!message.is_object() || !message.contains("id"))
        return "null";
    return message["id"].dump();
}

bool FakeMcpEndpoint::pause(int delayMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A negative delay waits until the endpoint stops; there is no time limit. The predicate makes
    // the wake-ups from new requests go back to waiting.
    if (delayMs < 0)
        m_changed.wait(lock, [this] { return m_stopping; });
    else
        m_changed.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return m_stopping; });
    return !m_stopping;
}

void FakeMcpEndpoint::handle(const httplib::Request &request, httplib::Response &response)
{
    FakeMcpRequest logged{request.method, request.path, request.headers, request.body};
    FakeMcpHandler handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The request is logged before the lookup, so requests to unscripted paths also show up in
        // requests() and waitForRequests.
        m_requests.push_back(logged);
        const auto it = m_scripts.find(request.path);
        if (it != m_scripts.end())
            handler = it->second;
    }
    m_changed.notify_all();
    if (!handler) {
        response.status = 404;
        return;
    }
    // The handler is copied under the lock but runs outside it, so it can call script() or
    // requests() without deadlocking.
    FakeMcpReply reply = handler(logged);
    if (reply.silent) {
        // Silence holds this pool thread until destruction, then gives 503.
        pause(-1);
        response.status = 503;
        return;
    }
    response.status = reply.status;
    for (const auto &[name, value] : reply.headers)
        response.set_header(name, value);
    if (reply.chunks.empty()) {
        if (!reply.contentType.empty())
            response.set_header("Content-Type", reply.contentType);
        return;
    }
    if (reply.chunks.size() == 1 && reply.chunks.front().delayMs == 0) {
        response.body = reply.chunks.front().bytes;
        if (!reply.contentType.empty())
            response.set_header("Content-Type", reply.contentType);
        return;
    }
    // The chunks move into a shared_ptr because the provider lambda is stored and runs after
    // handle has returned.
    auto chunks = std::make_shared<std::vector<FakeMcpChunk>>(std::move(reply.chunks));
    response.set_chunked_content_provider(reply.contentType.empty() ? std::string("application/octet-stream")
                                                                    : reply.contentType,
                                          [this, chunks](std::size_t, httplib::DataSink &sink) {
                                              // All chunks go out in one provider call. For
                                              // example, {"data: a\n\n", 0} and then {"data:
                                              // b\n\n", 500} sends a, waits 500 ms, sends b and
                                              // finishes. Returning false aborts the stream when
                                              // the endpoint stops or the client stops reading.
                                              for (const FakeMcpChunk &chunk : *chunks) {
                                                  if (chunk.delayMs > 0 && !pause(chunk.delayMs))
                                                      return false;
                                                  if (!chunk.bytes.empty()
                                                      && !sink.write(chunk.bytes.data(), chunk.bytes.size()))
                                                      return false;
                                              }
                                              sink.done();
                                              return true;
                                          });
}

} // namespace zttest
