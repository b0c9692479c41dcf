#pragma once

// Where the loopback server takes its time from, and the limits it keeps, in one place: the
// wall clock that dates MCP sessions, the monotonic clock that long polls measure their deadlines
// on, and the wait of a long poll for a change. Tests give the server a clock of their own, so
// that sessions age and polls time out without anyone waiting for real time.

#include <QtGlobal>

#include <condition_variable>
#include <memory>
#include <mutex>

class LocalApiClock
{
public:
    virtual ~LocalApiClock() = default;

    // Milliseconds since the Unix epoch: the last use of an MCP session.
    virtual qint64 wallMs() const;
    // Milliseconds of a monotonic clock (steadyClockMs): the deadlines of long polls.
    virtual qint64 steadyMs() const;
    // Waits on `changed` (the caller holds `lock`, which is released while waiting) until it is
    // notified or steadyMs() reaches deadlineMs; spurious returns are allowed, so the caller checks
    // its condition and the deadline again. Any worker thread.
    virtual void waitUntil(std::condition_variable &changed, std::unique_lock<std::mutex> &lock,
                           qint64 deadlineMs);

    // The process-wide real clock.
    static std::shared_ptr<LocalApiClock> system();
};

// The limits of the loopback server. The defaults are the editor's; tests keep them and replace
// the clock instead.
struct LocalApiLimits
{
    // An idle MCP session is forgotten after this long without use.
    qint64 sessionIdleMs = 60000;
    // At most this many MCP sessions live at once (one per zentrel-mcp that subscribes); a
    // registration beyond it ends the session idle the longest.
    int maxSessions = 64;
    // The wait of a long poll without "timeoutMs", and the most it may ask for.
    int defaultPollMs = 30000;
    int maxPollMs = 60000;
    // The server's change log keeps the newest notices only.
    int maxLoggedChanges = 4096;
    // Request bodies above this are refused with 413 and never kept whole.
    qint64 maxBodyBytes = 4 * 1024 * 1024;
    // A connection whose request was answered before its body was read is closed once the client
    // has stopped sending, after at most this long and twice maxBodyBytes of unread data
    // (discarded; a body refused with 413 that is not much larger goes whole): closing with data
    // unread would reset the connection and could take the answer with it.
    int refusedConnectionDrainMs = 2000;
    // The HTTP worker pool: one request per worker; long polls may occupy all but the last
    // `workersKeptFromPolls` of them.
    int workerThreads = defaultWorkerThreads();
    int workersKeptFromPolls = 2;
    // A request's head (request line, header lines and the blank line) above this many bytes is
    // answered 431, and one not complete this long after its first byte 408; both end the
    // connection. Connections wait for a head apart from the workers.
    int maxHeadBytes = 64 * 1024;
    int headDeadlineMs = 5000;
    // A connection that sends nothing of a request for this long (from its accept, or after its
    // last answer) is closed.
    int idleConnectionMs = 5000;
    // Open connections at most; at the bound a new one closes the one that has waited longest for
    // a request. Well below the editor's descriptors (1024 by default).
    int maxConnections = 128;
    // A whole request, head and body, is due headDeadlineMs after its first byte plus its body's
    // bytes at this rate (a body in chunks: the bytes received so far); one that is late is answered
    // 408 and its connection ends. Bodies are read apart from the workers, as heads are.
    qint64 bodyMinBytesPerSecond = 256 * 1024;
    // A request for the window (a route that reads or changes the document, the hub link or the
    // window's state) waits at most this long for the window to take it up, then answers 503; one
    // whose client has gone is dropped at once. What the window has taken up is answered when done.
    int windowWaitMs = 15000;
    // Workers of their own for "/healthz" and the status, which never wait for the window or a
    // change: they answer however many requests wait on the other workers.
    int quickWorkerThreads = 2;
    // Request bodies held by the connections still sending them, in all; past it, further bodies are
    // read only as room is made (one worker's worth of bodies each for the pool before).
    qint64 maxHeldBodyBytes = 32 * 1024 * 1024;

    // max(8, hardware threads - 1).
    static int defaultWorkerThreads();
    // How many long polls may wait at once.
    int maxWaitingPolls() const;
};
