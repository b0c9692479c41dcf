#pragma once

// cpp-httplib's server with the connection handling that servers reachable by every local user
// need and the library lacks: the library gives each connection a worker thread from its first
// byte to its close, waits for a request's head and body with no deadline but the one of each
// read, and keeps any number of header lines. Here:
// - connections wait for a request apart from the workers: one watcher thread reads the bytes of
//   every waiting connection as they come, and only a connection whose request (head and body) is
//   complete is handed to a worker, so slow or idle clients never hold a worker from the others;
// - a head (request line, header lines, blank line) is bounded: beyond maxHeadBytes the server
//   answers 431 and ends the connection, having kept no more than the bound; a head not complete
//   headDeadlineMs after its first byte is answered 408 and ends the connection; a connection that
//   sends nothing for idleMs (from its accept, or after its last answer) is closed;
// - the body is read by the watcher as well, before a worker gets the request (the watcher answers
//   "100 Continue" itself then), up to maxBodyBytes; a body declared larger, or found larger as its
//   chunks come, is handed over unread (bodyBeyondBound) for the handlers to refuse. The whole
//   request is due headDeadlineMs after its first byte plus its body's bytes at
//   bodyMinBytesPerSecond (in chunks: the bytes received so far); a late one is answered 408 and its
//   connection ends. The bodies held at once are bounded by maxHeldBodyBytes in all; beyond it, the
//   watcher reads no more of them until room is made. The sorter (setRequestSorter) may say, from the
//   head, that a request is answered before its body (a refusal): then it is handed over at once;
// - workers never read from the socket: the library reads the request from what the watcher
//   received, and a read beyond it fails at once, so no client holds a worker by sending slowly;
// - requests the sorter calls quick are served by quickThreads workers of their own, so that they
//   never wait behind requests that wait for something else (a long poll, another thread);
// - the open connections are bounded: at maxConnections a newly accepted one closes the connection
//   that has waited longest for a request (the oldest idle or slow one), or is itself closed at once
//   when every open connection is being served; the accept loop never runs ahead of the watcher by
//   more than 64 sockets (further connections wait in the system's backlog), so the descriptors the
//   server holds stay bounded as well;
// - after an answer that ends its connection (endConnectionAfterAnswer, and the 431 and 408 above)
//   what the client still sends is discarded until it stops, at most drainMs and maxDrainBytes, so
//   that the close does not reset the connection before the client has read the answer;
// - header lines named in ignoredHeaders are taken out of the head before the library reads it;
// - the bytes after a request are read as the next request of the connection (the library would
//   drop them with its per-request read buffer); at most the library's keep-alive count per
//   connection;
// - an answer leaves in one piece: what the library writes is held until the answer is complete, or
//   until the connection is read from again (the interim "100 Continue");
// - interruptConnections ends every wait for input at once.
//
// Threads: the owner constructs, binds and stops on its thread; listen_after_bind runs on a listener
// thread, which starts the watcher and the workers and, once the accept loop ends, interrupts the
// connections and joins them. Handlers run on the workers, one request per worker at a time.

#include "loopbackhttp/requesthead.h"

#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct GuardedHttpLimits
{
    size_t maxHeadBytes = 64 * 1024;
    int headDeadlineMs = 5000;
    int idleMs = 5000;
    // Open connections: waiting for a request, waiting for a worker and being served.
    int maxConnections = 128;
    int workerThreads = 8;
    int drainMs = 2000;
    int64_t maxDrainBytes = 4 * 1024 * 1024;
    std::vector<std::string> ignoredHeaders;
    int64_t maxBodyBytes = 64 * 1024;
    int64_t bodyMinBytesPerSecond = 256 * 1024;
    int64_t maxHeldBodyBytes = 32 * 1024 * 1024;
    int quickThreads = 0;
};

// What the watcher makes of a complete head (GuardedHttpServer::setRequestSorter).
struct GuardedRequestPlan
{
    bool quick = false;      // served by the quick workers (when there are any)
    bool bodyFirst = true;   // false: answered before its body, which is not read
};

class GuardedHttpServer : public httplib::Server
{
public:
    explicit GuardedHttpServer(GuardedHttpLimits limits = GuardedHttpLimits());
    ~GuardedHttpServer() override;
    GuardedHttpServer(const GuardedHttpServer &) = delete;
    GuardedHttpServer &operator=(const GuardedHttpServer &) = delete;

    // As the library's (which are not virtual: call them on this type), with the accept backlog
    // raised to the system's maximum.
    int bind_to_any_port(const std::string &host, int socket_flags = 0);
    bool bind_to_port(const std::string &host, int port, int socket_flags = 0);

    // Called on the watcher's thread with every complete head: it must be quick and wait for
    // nothing. Without one, every request goes to the workers with its body read. Before listening.
    using RequestSorter = std::function<GuardedRequestPlan(const RequestHeadFields &head)>;
    void setRequestSorter(RequestSorter sorter);

    // Ends every connection's wait for a request or for more of one; connections that start
    // afterwards are closed at once. Answers being written are still sent. Any thread.
    void interruptConnections();

    // For observers: the open connections, and those of them waiting for a request head (or
    // draining) in the watcher. Any thread.
    int openConnections() const;
    int waitingConnections() const;

    // Called by a handler on its worker: the answer being produced is the connection's last (it
    // says "Connection: close"), and what the client sends after the request is discarded before
    // the close.
    static void endConnectionAfterAnswer(httplib::Response &response);
    // Called by a handler on its worker: the request's body is beyond maxBodyBytes (as declared, or
    // as its chunks came); it was not read and cannot be.
    static bool bodyBeyondBound();
    // The socket of the connection whose request the calling worker serves, to notice that the
    // client has gone while the answer waits (waitForWakeOrPeerGone); -1 on any other thread.
    static int servedSocket();

private:
    // Overrides the library's per-connection loop (a private virtual of httplib::Server): the
    // accepted socket joins the watcher.
    bool process_and_close_socket(socket_t sock) override;

    void raiseBacklog();

    struct Impl;
    class Connection;
    class ListenerQueue;
    // One request of a connection whose head is complete in its buffer.
    bool serveRequest(Connection &connection, bool last, bool &connectionClosed);

    std::unique_ptr<Impl> d;
};

// How a wait for another thread's work ended (waitForWakeOrPeerGone).
enum class PeerWait { Woken, PeerGone, TimedOut };
// Waits until `wakeFd` is readable, the peer of `socket` has closed the connection or shut down its
// sending side (bytes it sends are not read and do not end the wait), or timeoutMs passes (-1: no
// bound). socket -1: only the wake and the time. Any thread.
PeerWait waitForWakeOrPeerGone(int socket, int wakeFd, int timeoutMs);
