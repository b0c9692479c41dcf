#pragma once

// Requests to a loopback server over real sockets, made on a thread of their own while the test's
// thread keeps serving its events (the GUI hops run there), one new connection per request as
// zentrel-mcp makes them.

#include "localapitestkit.h"

#include <httplib.h>

#include <future>
#include <string>

namespace localapi_test {

struct HttpAnswer
{
    int status = -1; // -1: no answer
    std::string body;
    httplib::Headers headers;

    std::string header(const char *name) const
    {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
    bool hasHeader(const char *name) const { return headers.find(name) != headers.end(); }
};

inline HttpAnswer toAnswer(const httplib::Result &result)
{
    HttpAnswer answer;
    if (result) {
        answer.status = result->status;
        answer.body = result->body;
        answer.headers = result->headers;
    }
    return answer;
}

inline httplib::Headers tokenHeader(const QString &token, const char *name = "X-Zentrel-Auth")
{
    return httplib::Headers{{name, token.toStdString()}};
}

// method "GET", "POST", "PUT" or "HEAD".
inline HttpAnswer send(int port, const std::string &method, const std::string &path, const httplib::Headers &headers,
                       const std::string &body = std::string())
{
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60, 0);
    if (method == "GET")
        return toAnswer(client.Get(path.c_str(), headers));
    if (method == "HEAD")
        return toAnswer(client.Head(path.c_str(), headers));
    if (method == "PUT")
        return toAnswer(client.Put(path.c_str(), headers, body, "application/json"));
    return toAnswer(client.Post(path.c_str(), headers, body, "application/json"));
}

template <class F>
auto inBackground(F &&request)
{
    return std::async(std::launch::async, std::forward<F>(request));
}

template <class T>
bool isReady(std::future<T> &future)
{
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Sends on a thread and serves this thread's events until the answer is there.
inline HttpAnswer sendServing(int port, const std::string &method, const std::string &path,
                              const httplib::Headers &headers, const std::string &body = std::string())
{
    auto future = inBackground([=] { return send(port, method, path, headers, body); });
    if (!waitUntil([&] { return isReady(future); }))
        return HttpAnswer();
    return future.get();
}

} // namespace localapi_test
