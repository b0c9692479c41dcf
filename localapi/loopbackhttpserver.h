#pragma once

// The HTTP side of the loopback interface: cpp-httplib's server on 127.0.0.1 feeding the route
// layer (LocalApiRouter), with what the library leaves open closed here:
// - the route layer looks at the method, path and token before a byte of the body is read (the
//   pre-routing handler, and the "Expect: 100-continue" answer, so a client that waits for it
//   never sends a refused body); a request that ends there also ends its connection ("Connection:
//   close"), so its body is never taken for a request: what the client still sends is discarded
//   until it stops (bounded in time and bytes), so that the close does not reset the connection
//   before the client has read the answer;
// - bodies above the limit are refused with 413 and never kept whole, also when they come in
//   chunks (the library itself caps only bodies of a declared length);
// - HEAD is not answered by the GET handlers (the route table has no HEAD);
// - the bytes after a request are read as the next request of the connection (the library would
//   drop them with its per-request read buffer), but a body the library does not read (on a GET)
//   ends the connection instead;
// - each connection is served by a loop of this class, so that interruptConnections ends every
//   wait for input at once: an idle keep-alive connection or a slow client cannot hold a stop.
//
// The worker pool serves one connection per thread. Threads: the owner constructs, binds and
// stops on its thread; listen_after_bind runs on a listener thread; the rest on the pool.

#include <httplib.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>
#include <set>

class LocalApiRouter;

class LoopbackHttpServer final : public httplib::Server
{
public:
    // (method, path, status) of every answer, after it was written.
    using RequestLogger = std::function<void(const QString &method, const QString &path, int status)>;

    LoopbackHttpServer(LocalApiRouter &router, qint64 maxBodyBytes, int workerThreads, int drainMs,
                       RequestLogger logger);

    // Ends every connection's wait for a request or for more of one; connections that start
    // afterwards are closed at once. Answers being written are still sent. Call after stop().
    void interruptConnections();

private:
    // Overrides the library's per-connection loop (a private virtual of httplib::Server).
    bool process_and_close_socket(socket_t sock) override;

    // After an answer that ended the connection: the end of our side, then what the client still
    // sends, discarded, until it closes (or drainMs or maxBodyBytes are used up, or a stop comes).
    void drainBeforeClose(socket_t sock) const;
    bool track(socket_t sock);
    void untrack(socket_t sock);

    void answerFromRouter(const httplib::Request &request, httplib::Response &response, const QByteArray &body);

    LocalApiRouter &m_router;
    const qint64 m_maxBodyBytes;
    const int m_drainMs;

    std::mutex m_connectionsMutex;
    std::set<socket_t> m_connections;
    bool m_interrupted = false;
};
