#pragma once

// The HTTP side of the loopback interface: the guarded cpp-httplib server (GuardedHttpServer, which
// bounds request heads and bodies, connections and the time a request may take, and keeps slow and
// idle clients away from the workers) on 127.0.0.1, feeding the route layer (LocalApiRouter), with
// what the library leaves open closed here:
// - the watcher sorts every head with the route layer: "/healthz" and the status go to workers of
//   their own (they never wait, so nothing that waits for the window or a change holds them up),
//   and the body of a request refused before it is not read; a request's socket goes with it to
//   the route layer, which drops a request that waits for the window once its client has gone;
// - the route layer looks at the method, path and token before a byte of the body is read (the
//   pre-routing handler, and the "Expect: 100-continue" answer, so a client that waits for it
//   never sends a refused body); a request that ends there also ends its connection ("Connection:
//   close"), so its body is never taken for a request: what the client still sends is discarded
//   until it stops (bounded in time and bytes), so that the close does not reset the connection
//   before the client has read the answer;
// - bodies above the limit are refused with 413 and never kept whole, also when they come in
//   chunks (the watcher stops at the limit and the handler answers without reading on);
// - HEAD is not answered by the GET handlers (the route table has no HEAD);
// - "Range" is ignored: every answer is whole (the library would cut it into any number of parts);
// - a body the library does not read (on a GET) ends the connection, so that it is never taken
//   for the next request.
//
// Threads: the owner constructs, binds and stops on its thread; listen_after_bind runs on a listener
// thread; the handlers on the workers.

#include "loopbackhttp/guardedhttpserver.h"

#include <QByteArray>
#include <QString>

#include <functional>

class LocalApiRouter;

class LoopbackHttpServer final : public GuardedHttpServer
{
public:
    // (method, path, status) of every answer, after it was written.
    using RequestLogger = std::function<void(const QString &method, const QString &path, int status)>;

    // limits.maxBodyBytes is maxBodyBytes and limits.maxDrainBytes twice that; "Range" is added to
    // limits.ignoredHeaders.
    LoopbackHttpServer(LocalApiRouter &router, qint64 maxBodyBytes, GuardedHttpLimits limits, RequestLogger logger);

private:
    void answerFromRouter(const httplib::Request &request, httplib::Response &response, const QByteArray &body);

    LocalApiRouter &m_router;
    const qint64 m_maxBodyBytes;
};
