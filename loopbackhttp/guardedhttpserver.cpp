#include "loopbackhttp/guardedhttpserver.h"

#include "loopbackhttp/requesthead.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Set while a request is served when its connection must end after the answer.
thread_local bool t_endConnection = false;
// While a request is served: its body is beyond the bound, and its connection's socket.
thread_local bool t_bodyBeyondBound = false;
thread_local int t_servedSocket = -1;

// The watcher's answers to a head it gives up on; the connection ends with them.
constexpr char kHeadTooLarge[] =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
constexpr char kHeadTimedOut[] = "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
// The interim answer to a client that waits before it sends its body.
constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";

// Accepted sockets not yet taken by the watcher, at most.
constexpr size_t kAcceptedWaiting = 64;
// Bytes the watcher reads at once (a head never more than the room its bound leaves).
constexpr size_t kWatcherChunk = 16384;
// Above this an answer's bytes are not held but sent as they come.
constexpr size_t kHeldBytes = 64 * 1024;

int millisecondsOf(time_t sec, time_t usec)
{
    return int(sec * 1000 + usec / 1000);
}

bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// The methods whose body cpp-httplib reads.
bool methodTakesBody(const std::string &method)
{
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE" || method == "PRI";
}

} // namespace

// One connection: its socket as the library reads requests from it and writes answers to it (with
// the library's write time-out), the bytes received and not yet read by the library, and where it
// stands in the watcher. Owned by the watcher while it waits, by one worker while served. The
// library reads only what the watcher received: a read past it fails at once.
//
// What the library writes is held until the answer is complete (flush) or until the connection is
// read from again (the interim "100 Continue" before a body): the library writes an answer's head
// and its body separately, and as two small segments the body would wait for the client's delayed
// acknowledgement of the head (tens of milliseconds on a kept-alive connection). Only a body too
// large to hold goes out at once, in the same system call as what was held before it.
class GuardedHttpServer::Connection final : public httplib::Stream
{
public:
    // Waiting for a head, for the body after it, for a worker (Ready), or draining.
    enum class Phase { Head, Body, Ready, Drain };

    Connection(socket_t sock, int writeTimeoutMs, size_t requests)
        : requestsLeft(requests), m_sock(sock), m_writeTimeoutMs(writeTimeoutMs)
    {
    }
    ~Connection() override
    {
        if (m_sock != INVALID_SOCKET)
            closeSocket();
    }

    bool is_readable() const override { return m_begin < m_in.size(); }
    bool is_writable() const override { return m_writeFailed ? false : waitFor(POLLOUT, m_writeTimeoutMs); }

    ssize_t read(char *ptr, size_t size) override
    {
        if (m_begin == m_in.size()) {
            // Past what the watcher received: the request is not complete as the watcher saw it.
            flush();
            return -1;
        }
        const size_t count = std::min(size, m_in.size() - m_begin);
        std::memcpy(ptr, m_in.data() + m_begin, count);
        m_begin += count;
        return ssize_t(count);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        if (m_writeFailed)
            return -1;
        if (m_held.size() + size <= kHeldBytes) {
            m_held.append(ptr, size);
            return ssize_t(size);
        }
        return sendAll(ptr, size) ? ssize_t(size) : -1;
    }

    // Sends what is held; false once a write failed (the connection is then of no further use).
    bool flush() const { return m_held.empty() ? !m_writeFailed : sendAll(nullptr, 0); }

    void get_remote_ip_and_port(std::string &ip, int &port) const override { address(true, ip, port); }
    void get_local_ip_and_port(std::string &ip, int &port) const override { address(false, ip, port); }
    socket_t socket() const override { return m_sock; }

    // The bytes received that the library has not read.
    size_t pending() const { return m_in.size() - m_begin; }
    // Once the head is complete: the head, and the bytes received after it.
    std::string_view head() const { return std::string_view(m_in).substr(m_begin, headLength); }
    std::string_view afterHead() const { return std::string_view(m_in).substr(m_begin + headLength); }
    void append(const char *bytes, size_t size) { m_in.append(bytes, size); }
    // Whether the pending bytes begin with a complete head (its length in headLength).
    bool headComplete()
    {
        headLength = m_scanner.scan(std::string_view(m_in).substr(m_begin));
        return headLength > 0;
    }
    // Drops the bytes the library has read; the scan of the next head starts afresh.
    void compact()
    {
        m_in.erase(0, m_begin);
        m_begin = 0;
        m_in.shrink_to_fit();
        m_scanner.reset();
        headLength = 0;
    }
    void forgetInput()
    {
        m_in.clear();
        compact();
    }
    // The complete head without the header lines of these names.
    void dropHeaderLines(const std::vector<std::string> &names)
    {
        const std::string head = withoutHeaderLines(std::string_view(m_in).substr(m_begin, headLength), names);
        if (head.size() == headLength)
            return;
        m_in.replace(m_begin, headLength, head);
        headLength = head.size();
    }
    void closeSocket()
    {
        ::shutdown(m_sock, SHUT_RDWR);
        ::close(m_sock);
        m_sock = INVALID_SOCKET;
    }

    // The watcher's: what the connection waits for, and until when.
    Phase phase = Phase::Head;
    Clock::time_point since;    // when it last began to wait (the oldest is shed first)
    Clock::time_point deadline; // of the wait: idle, head or drain
    Clock::time_point began;    // the first byte of the request
    int64_t discarded = 0;      // while draining
    size_t requestsLeft;
    size_t headLength = 0;
    // The request's body as the watcher reads it, and what the workers are told of it.
    RequestBodyFraming framing;
    ChunkedBodyScanner chunks;
    int64_t heldBody = 0; // body bytes counted against the server's bound on held bodies
    bool quick = false;
    bool beyondBound = false;

private:
    // What is held, then `size` bytes at `ptr`, in as few system calls as the socket takes them.
    bool sendAll(const char *ptr, size_t size) const
    {
        if (m_writeFailed)
            return false;
        size_t heldSent = 0;
        size_t sent = 0;
        while (heldSent < m_held.size() || sent < size) {
            if (!waitFor(POLLOUT, m_writeTimeoutMs))
                return failWrite();
            iovec parts[2];
            int count = 0;
            if (heldSent < m_held.size())
                parts[count++] = iovec{const_cast<char *>(m_held.data()) + heldSent, m_held.size() - heldSent};
            if (sent < size)
                parts[count++] = iovec{const_cast<char *>(ptr) + sent, size - sent};
            msghdr message{};
            message.msg_iov = parts;
            message.msg_iovlen = size_t(count);
            ssize_t n = 0;
            do {
                n = ::sendmsg(m_sock, &message, MSG_NOSIGNAL);
            } while (n < 0 && errno == EINTR);
            if (n <= 0)
                return failWrite();
            const size_t fromHeld = std::min(size_t(n), m_held.size() - heldSent);
            heldSent += fromHeld;
            sent += size_t(n) - fromHeld;
        }
        m_held.clear();
        return true;
    }

    bool failWrite() const
    {
        m_writeFailed = true;
        m_held.clear();
        return false;
    }

    bool waitFor(short events, int timeoutMs) const
    {
        pollfd fd{m_sock, events, 0};
        int ready = 0;
        do {
            ready = ::poll(&fd, 1, timeoutMs);
        } while (ready < 0 && errno == EINTR);
        return ready > 0;
    }

    void address(bool remote, std::string &ip, int &port) const
    {
        sockaddr_storage storage{};
        socklen_t length = sizeof(storage);
        auto *addr = reinterpret_cast<sockaddr *>(&storage);
        const int result = remote ? ::getpeername(m_sock, addr, &length) : ::getsockname(m_sock, addr, &length);
        if (result != 0)
            return;
        char text[INET6_ADDRSTRLEN] = {};
        if (storage.ss_family == AF_INET) {
            const auto *in = reinterpret_cast<const sockaddr_in *>(&storage);
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
            port = ntohs(in->sin_port);
        } else if (storage.ss_family == AF_INET6) {
            const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&storage);
            ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text));
            port = ntohs(in6->sin6_port);
        }
        ip = text;
    }

    socket_t m_sock;
    int m_writeTimeoutMs;
    std::string m_in;
    size_t m_begin = 0;
    RequestHeadScanner m_scanner;
    // Held by the const waits of the library's interface as well.
    mutable std::string m_held;
    mutable bool m_writeFailed = false;
};

struct GuardedHttpServer::Impl
{
    using ConnectionPtr = std::shared_ptr<Connection>;

    Impl(GuardedHttpServer &s, GuardedHttpLimits l) : server(s), limits(std::move(l)) {}

    GuardedHttpServer &server;
    const GuardedHttpLimits limits;
    std::atomic<int> open{0};
    std::atomic<int> waiting{0};

    // Guards what follows; never held while a request is served.
    std::mutex mutex;
    bool interrupted = false;
    bool stopping = false;
    std::set<socket_t> served; // the sockets on workers: a stop ends their reads
    std::deque<socket_t> accepted;
    std::condition_variable acceptedTaken;
    std::deque<ConnectionPtr> returned;

    // The watcher's wake-up: a byte written to wakeWrite. Closed by shutdown, under the mutex.
    int wakeRead = -1;
    int wakeWrite = -1;
    std::thread watcher;
    std::unique_ptr<httplib::ThreadPool> workers;
    std::unique_ptr<httplib::ThreadPool> quickWorkers; // null without quick threads
    GuardedHttpServer::RequestSorter sorter;
    int64_t heldBodyBytes = 0; // the watcher's: what the connections reading a body hold

    // The wake-up pipe, made with the server (so that it is there before the accept loop runs and
    // counts among the descriptors a started server holds) and again for a later accept loop.
    void openWakePipe()
    {
        int pipeEnds[2] = {-1, -1};
        if (wakeRead < 0 && ::pipe2(pipeEnds, O_NONBLOCK | O_CLOEXEC) == 0) {
            wakeRead = pipeEnds[0];
            wakeWrite = pipeEnds[1];
        }
    }

    void start()
    {
        openWakePipe();
        workers = std::make_unique<httplib::ThreadPool>(size_t(std::max(1, limits.workerThreads)));
        if (limits.quickThreads > 0)
            quickWorkers = std::make_unique<httplib::ThreadPool>(size_t(limits.quickThreads));
        watcher = std::thread([this] { watch(); });
    }

    // When the accept loop has ended: no connection waits any more, the workers finish what they
    // serve, and the watcher ends.
    void shutdown()
    {
        interrupt();
        if (workers)
            workers->shutdown();
        if (quickWorkers)
            quickWorkers->shutdown();
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake();
        if (watcher.joinable())
            watcher.join();
        std::lock_guard<std::mutex> lock(mutex);
        for (socket_t sock : accepted) {
            ::shutdown(sock, SHUT_RDWR);
            ::close(sock);
        }
        accepted.clear();
        returned.clear();
        for (int *end : {&wakeRead, &wakeWrite}) {
            if (*end >= 0)
                ::close(*end);
            *end = -1;
        }
    }

    void interrupt()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            interrupted = true;
            acceptedTaken.notify_all();
            // Every read on these sockets now ends at once; answers can still be written. A socket
            // is closed only after it left the set, so no number here names another file.
            for (socket_t sock : served)
                ::shutdown(sock, SHUT_RD);
        }
        wake();
    }

    // Never called with the mutex held. Under it, so that the pipe is never written once shutdown
    // has closed it (its number may name another file by then).
    void wake()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (wakeWrite >= 0) {
            const char byte = 0;
            [[maybe_unused]] const ssize_t ignored = ::write(wakeWrite, &byte, 1);
        }
    }

    // On the listener thread. Accepted sockets wait here for the watcher, at most kAcceptedWaiting
    // of them: beyond, the listener waits, and new connections wait in the system's backlog, where
    // they take none of the process's descriptors.
    void adopt(socket_t sock)
    {
        {
            std::unique_lock<std::mutex> lock(mutex);
            acceptedTaken.wait(lock, [this] { return accepted.size() < kAcceptedWaiting || interrupted || stopping; });
            if (!interrupted && !stopping) {
                accepted.push_back(sock);
                sock = INVALID_SOCKET;
            }
        }
        if (sock != INVALID_SOCKET) {
            ::shutdown(sock, SHUT_RDWR);
            ::close(sock);
        }
        wake();
    }

    void close(Connection &connection)
    {
        releaseBody(connection);
        connection.closeSocket();
        --open;
    }

    // The watcher's: the connection's body no longer counts against the bound on held bodies.
    void releaseBody(Connection &connection)
    {
        if (connection.heldBody == 0)
            return; // the only case on a worker's thread
        heldBodyBytes -= connection.heldBody;
        connection.heldBody = 0;
    }

    // A worker is done with the connection for now: it waits for its next request, or drains.
    void giveBack(ConnectionPtr connection)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!interrupted)
                returned.push_back(std::move(connection));
        }
        if (connection)
            close(*connection);
        else
            wake();
    }

    bool interruptedNow()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return interrupted;
    }

    void watch();
    void admit(std::vector<ConnectionPtr> &waitingConnections, socket_t sock, Clock::time_point now);
    // Reads what arrived; false when the connection is to be closed.
    bool receive(Connection &connection, Clock::time_point now, char *scratch);
    // Moves the connection on with what it has received: a complete head is sorted and its body
    // awaited, a complete request handed to a worker. False when it has left the watcher (handed
    // over, or closed because the server stops).
    bool advance(const ConnectionPtr &connection);
    // Sorts a complete head and sets the connection up for its body (Body), or for a worker (Ready)
    // when it has none to wait for.
    void beginBody(Connection &connection);
    // Whether the body is all there (or beyond the bound); else the request's deadline is set.
    bool bodyComplete(Connection &connection);
    void refuse(Connection &connection, const char *answer, Clock::time_point now);
    void serve(const ConnectionPtr &connection);
};

// The accept loop's queue: an accepted socket joins the watcher at once (the library's job is
// process_and_close_socket, which hands it over); its creation starts the watcher and the workers,
// its shutdown at the loop's end stops them.
class GuardedHttpServer::ListenerQueue final : public httplib::TaskQueue
{
public:
    explicit ListenerQueue(Impl &impl) : m_impl(impl) { m_impl.start(); }
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override { m_impl.shutdown(); }

private:
    Impl &m_impl;
};

void GuardedHttpServer::Impl::watch()
{
    using std::chrono::milliseconds;
    std::vector<ConnectionPtr> connections; // waiting for a head or a body, or draining
    std::vector<ConnectionPtr> kept;
    std::vector<pollfd> fds;
    std::vector<char> scratch(kWatcherChunk);
    for (;;) {
        std::deque<socket_t> newSockets;
        std::deque<ConnectionPtr> back;
        bool stop = false;
        bool cut = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            newSockets.swap(accepted);
            back.swap(returned);
            stop = stopping;
            cut = interrupted;
            acceptedTaken.notify_all();
        }
        Clock::time_point now = Clock::now();
        if (cut || stop) {
            for (const ConnectionPtr &connection : connections)
                close(*connection);
            connections.clear();
            for (const ConnectionPtr &connection : back)
                close(*connection);
            back.clear();
            for (socket_t sock : newSockets) {
                ::shutdown(sock, SHUT_RDWR);
                ::close(sock);
            }
            newSockets.clear();
            waiting = 0;
            if (stop)
                return;
        }
        for (ConnectionPtr &connection : back) {
            connection->since = now;
            if (connection->phase == Connection::Phase::Drain) {
                connection->forgetInput();
                connection->discarded = 0;
                connection->deadline = now + milliseconds(limits.drainMs);
            } else {
                connection->phase = Connection::Phase::Head;
                connection->began = now;
                connection->deadline = now + milliseconds(connection->pending() > 0 ? limits.headDeadlineMs : limits.idleMs);
                // A request that came with the one before may be complete already.
                if (!connection->headComplete() && connection->pending() >= limits.maxHeadBytes)
                    refuse(*connection, kHeadTooLarge, now);
                else if (!advance(connection))
                    continue;
            }
            connections.push_back(std::move(connection));
        }
        for (socket_t sock : newSockets)
            admit(connections, sock, now);
        waiting = int(connections.size());

        fds.clear();
        fds.push_back(pollfd{wakeRead, POLLIN, 0});
        Clock::time_point nearest = Clock::time_point::max();
        for (const ConnectionPtr &connection : connections) {
            // Bodies wait to be read while the ones held fill their bound.
            const bool read = connection->phase != Connection::Phase::Body || heldBodyBytes < limits.maxHeldBodyBytes;
            fds.push_back(pollfd{connection->socket(), short(read ? POLLIN : 0), 0});
            nearest = std::min(nearest, connection->deadline);
        }
        int timeoutMs = -1;
        if (nearest != Clock::time_point::max())
            timeoutMs = int(std::clamp<int64_t>(std::chrono::ceil<milliseconds>(nearest - now).count(), 0, 60000));
        if (wakeRead < 0) // no wake-up pipe: look for new work often
            timeoutMs = timeoutMs < 0 ? 20 : std::min(timeoutMs, 20);
        if (::poll(fds.data(), nfds_t(fds.size()), timeoutMs) < 0 && errno != EINTR)
            std::this_thread::sleep_for(milliseconds(1));
        if (fds[0].revents != 0) {
            char bytes[256];
            while (::read(wakeRead, bytes, sizeof bytes) > 0) {
            }
        }

        now = Clock::now();
        kept.clear();
        for (size_t i = 0; i < connections.size(); ++i) {
            ConnectionPtr &connection = connections[i];
            bool keep = fds[i + 1].revents == 0 || receive(*connection, now, scratch.data());
            if (keep && connection->phase != Connection::Phase::Drain && !advance(connection))
                continue;
            if (keep && now >= connection->deadline) {
                // An idle connection ends silently; a request begun but not complete gets an answer.
                keep = connection->phase == Connection::Phase::Body
                       || (connection->phase == Connection::Phase::Head && connection->pending() > 0);
                if (keep)
                    refuse(*connection, kHeadTimedOut, now);
            }
            if (keep)
                kept.push_back(std::move(connection));
            else
                close(*connection);
        }
        connections.swap(kept);
        waiting = int(connections.size());
    }
}

bool GuardedHttpServer::Impl::advance(const ConnectionPtr &connection)
{
    if (connection->phase == Connection::Phase::Head) {
        if (!connection->headComplete())
            return true;
        beginBody(*connection);
    }
    if (connection->phase == Connection::Phase::Body) {
        if (!bodyComplete(*connection))
            return true;
        releaseBody(*connection);
        connection->phase = Connection::Phase::Ready;
    }
    if (connection->phase != Connection::Phase::Ready)
        return true;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!interrupted) {
            httplib::ThreadPool &lane = connection->quick && quickWorkers ? *quickWorkers : *workers;
            lane.enqueue([this, connection] { serve(connection); });
            return false;
        }
    }
    close(*connection);
    return false;
}

void GuardedHttpServer::Impl::beginBody(Connection &connection)
{
    connection.phase = Connection::Phase::Ready;
    connection.quick = false;
    connection.beyondBound = false;
    RequestHeadFields fields;
    GuardedRequestPlan plan;
    if (!parseRequestHead(connection.head(), &fields))
        return; // the library answers 400
    if (sorter)
        plan = sorter(fields);
    connection.quick = plan.quick;
    connection.framing = requestBodyFraming(fields);
    if (!plan.bodyFirst || !methodTakesBody(fields.method) || connection.framing.kind == RequestBodyFraming::Kind::None
        || (connection.framing.kind == RequestBodyFraming::Kind::Length && connection.framing.length == 0))
        return;
    if (connection.framing.kind == RequestBodyFraming::Kind::Length
        && connection.framing.length > uint64_t(std::max<int64_t>(0, limits.maxBodyBytes))) {
        connection.beyondBound = true;
        return;
    }
    connection.phase = Connection::Phase::Body;
    connection.chunks = ChunkedBodyScanner();
    const std::string *expect = fields.header("Expect");
    if (expect && *expect == "100-continue") {
        // The client waits for this before it sends the body; the library must not send another.
        connection.dropHeaderLines({"Expect"});
        [[maybe_unused]] const ssize_t sent =
            ::send(connection.socket(), kContinue, sizeof kContinue - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    connection.heldBody = int64_t(connection.afterHead().size());
    heldBodyBytes += connection.heldBody;
}

bool GuardedHttpServer::Impl::bodyComplete(Connection &connection)
{
    const std::string_view body = connection.afterHead();
    uint64_t due = 0; // the bytes the deadline allows time for
    if (connection.framing.kind == RequestBodyFraming::Kind::Length) {
        if (body.size() >= connection.framing.length)
            return true;
        due = connection.framing.length;
    } else {
        const ChunkedBodyScanner::State state = connection.chunks.scan(body);
        // A malformed body is handed over as it is: the library refuses it.
        if (state != ChunkedBodyScanner::State::More)
            return true;
        const int64_t bound = std::max<int64_t>(0, limits.maxBodyBytes);
        if (connection.chunks.dataBytes() > uint64_t(bound) || body.size() > uint64_t(bound + bound / 4 + 1024)) {
            connection.beyondBound = true;
            return true;
        }
        due = body.size();
    }
    const int64_t rate = std::max<int64_t>(1, limits.bodyMinBytesPerSecond);
    const int64_t bodyMs = int64_t(std::min<uint64_t>(due, uint64_t(1) << 40) * 1000 / uint64_t(rate));
    connection.deadline = connection.began + std::chrono::milliseconds(limits.headDeadlineMs + bodyMs);
    return false;
}

void GuardedHttpServer::Impl::admit(std::vector<ConnectionPtr> &waitingConnections, socket_t sock, Clock::time_point now)
{
    if (open.load() >= std::max(1, limits.maxConnections)) {
        const auto oldest = std::min_element(waitingConnections.begin(), waitingConnections.end(),
                                             [](const ConnectionPtr &a, const ConnectionPtr &b) { return a->since < b->since; });
        if (oldest == waitingConnections.end()) {
            // Every open connection is being served: this one cannot wait.
            ::shutdown(sock, SHUT_RDWR);
            ::close(sock);
            return;
        }
        close(**oldest);
        waitingConnections.erase(oldest);
    }
    ++open;
    auto connection = std::make_shared<Connection>(
        sock, millisecondsOf(server.write_timeout_sec_, server.write_timeout_usec_), server.keep_alive_max_count_);
    connection->since = now;
    connection->began = now;
    connection->deadline = now + std::chrono::milliseconds(limits.idleMs);
    waitingConnections.push_back(std::move(connection));
}

bool GuardedHttpServer::Impl::receive(Connection &connection, Clock::time_point now, char *scratch)
{
    if (connection.phase == Connection::Phase::Drain) {
        const ssize_t n = ::recv(connection.socket(), scratch, kWatcherChunk, MSG_DONTWAIT);
        if (n < 0)
            return wouldBlock(errno);
        connection.discarded += n;
        return n > 0 && connection.discarded <= limits.maxDrainBytes;
    }
    size_t room = 0;
    if (connection.phase == Connection::Phase::Body) {
        // No more than the body still needs (what follows is the next request's), nor than the
        // bound on held bodies leaves.
        const size_t have = connection.afterHead().size();
        if (connection.framing.kind == RequestBodyFraming::Kind::Length)
            room = size_t(connection.framing.length - std::min<uint64_t>(connection.framing.length, have));
        else
            room = kWatcherChunk;
        room = size_t(std::min<int64_t>(int64_t(room), std::max<int64_t>(0, limits.maxHeldBodyBytes - heldBodyBytes)));
        if (room == 0)
            return true;
    } else {
        // Never more than the bound is kept: what lies beyond it is not read.
        room = limits.maxHeadBytes - std::min(limits.maxHeadBytes, connection.pending());
        if (room == 0) {
            refuse(connection, kHeadTooLarge, now);
            return true;
        }
    }
    const ssize_t n = ::recv(connection.socket(), scratch, std::min(room, kWatcherChunk), MSG_DONTWAIT);
    if (n < 0)
        return wouldBlock(errno);
    if (n == 0)
        return false; // the client closed before its request was complete
    if (connection.phase == Connection::Phase::Body) {
        connection.append(scratch, size_t(n));
        connection.heldBody += n;
        heldBodyBytes += n;
        return true;
    }
    if (connection.pending() == 0) {
        connection.began = now;
        connection.deadline = now + std::chrono::milliseconds(limits.headDeadlineMs);
    }
    connection.append(scratch, size_t(n));
    if (!connection.headComplete() && connection.pending() >= limits.maxHeadBytes)
        refuse(connection, kHeadTooLarge, now);
    return true;
}

void GuardedHttpServer::Impl::refuse(Connection &connection, const char *answer, Clock::time_point now)
{
    // A few bytes into an empty send buffer; a client that cannot take them gets none.
    [[maybe_unused]] const ssize_t sent = ::send(connection.socket(), answer, std::strlen(answer), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(connection.socket(), SHUT_WR);
    releaseBody(connection);
    connection.phase = Connection::Phase::Drain;
    connection.forgetInput();
    connection.discarded = 0;
    connection.deadline = now + std::chrono::milliseconds(limits.drainMs);
}

void GuardedHttpServer::Impl::serve(const ConnectionPtr &connection)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!interrupted)
            served.insert(connection->socket());
    }
    // One request; the watcher sorts the next one of the connection, which may be for another lane.
    enum class End { Close, Wait, Drain };
    End end = End::Close;
    if (!interruptedNow()) {
        if (!limits.ignoredHeaders.empty())
            connection->dropHeaderLines(limits.ignoredHeaders);
        t_endConnection = false;
        t_bodyBeyondBound = connection->beyondBound;
        t_servedSocket = connection->socket();
        bool closedByClient = false;
        const bool answered = server.serveRequest(*connection, connection->requestsLeft <= 1, closedByClient);
        t_servedSocket = -1;
        t_bodyBeyondBound = false;
        if (connection->requestsLeft > 0)
            --connection->requestsLeft;
        // The answer leaves in one piece, before the connection ends or waits again.
        if (!connection->flush())
            end = End::Close;
        else if (t_endConnection || connection->beyondBound)
            end = End::Drain; // what the client still sends of its body is discarded
        else if (answered && !closedByClient && connection->requestsLeft > 0)
            end = End::Wait;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        served.erase(connection->socket());
    }
    if (end == End::Close) {
        close(*connection);
        return;
    }
    if (end == End::Drain) {
        ::shutdown(connection->socket(), SHUT_WR);
        connection->phase = Connection::Phase::Drain;
    } else {
        connection->compact();
        connection->phase = Connection::Phase::Head;
    }
    connection->beyondBound = false;
    connection->quick = false;
    giveBack(connection);
}

GuardedHttpServer::GuardedHttpServer(GuardedHttpLimits limits) : d(std::make_unique<Impl>(*this, std::move(limits)))
{
    d->openWakePipe();
    new_task_queue = [this] { return new ListenerQueue(*d); };
}

int GuardedHttpServer::bind_to_any_port(const std::string &host, int socket_flags)
{
    const int port = httplib::Server::bind_to_any_port(host, socket_flags);
    if (port > 0)
        raiseBacklog();
    return port;
}

bool GuardedHttpServer::bind_to_port(const std::string &host, int port, int socket_flags)
{
    const bool bound = httplib::Server::bind_to_port(host, port, socket_flags);
    if (bound)
        raiseBacklog();
    return bound;
}

void GuardedHttpServer::raiseBacklog()
{
    // The library listens with a backlog of 5: a burst of connections beyond it waits for the
    // client's SYN to be sent again (a second and more). Accepting costs the accept loop next to
    // nothing here, and the bound on open connections applies to what it accepts.
    ::listen(svr_sock_, SOMAXCONN);
}

GuardedHttpServer::~GuardedHttpServer()
{
    // The owner stops the accept loop first; this only makes sure no thread outlives the server.
    if (d->watcher.joinable())
        d->shutdown();
    // A server that never listened still has its wake-up pipe.
    for (int *end : {&d->wakeRead, &d->wakeWrite}) {
        if (*end >= 0)
            ::close(*end);
        *end = -1;
    }
}

void GuardedHttpServer::interruptConnections()
{
    d->interrupt();
}

int GuardedHttpServer::openConnections() const
{
    return d->open.load();
}

int GuardedHttpServer::waitingConnections() const
{
    return d->waiting.load();
}

void GuardedHttpServer::setRequestSorter(RequestSorter sorter)
{
    d->sorter = std::move(sorter);
}

bool GuardedHttpServer::bodyBeyondBound()
{
    return t_bodyBeyondBound;
}

int GuardedHttpServer::servedSocket()
{
    return t_servedSocket;
}

void GuardedHttpServer::endConnectionAfterAnswer(httplib::Response &response)
{
    response.headers.erase("Connection");
    response.set_header("Connection", "close");
    t_endConnection = true;
}

bool GuardedHttpServer::process_and_close_socket(socket_t sock)
{
    d->adopt(sock);
    return true;
}

bool GuardedHttpServer::serveRequest(Connection &connection, bool last, bool &connectionClosed)
{
    return process_request(connection, last, connectionClosed, nullptr);
}

PeerWait waitForWakeOrPeerGone(int socket, int wakeFd, int timeoutMs)
{
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {socket, POLLRDHUP, 0}};
    const nfds_t count = socket >= 0 ? 2 : 1;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0)
            wait = int(std::max<int64_t>(
                0, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count()));
        const int ready = ::poll(fds, count, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) // nothing to wait on: look again soon, as if woken
            return PeerWait::Woken;
        if (ready == 0)
            return PeerWait::TimedOut;
        if (fds[0].revents != 0)
            return PeerWait::Woken;
        if (count == 2 && (fds[1].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
            return PeerWait::PeerGone;
    }
}
