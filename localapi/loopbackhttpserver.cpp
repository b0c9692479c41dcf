#include "localapi/loopbackhttpserver.h"

#include "localapi/apimessage.h"
#include "localapi/localapirouter.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Set while a request is served when its connection must end after the answer: the request was
// answered before its body was read (or its body was given up on), so what follows on the
// connection is no request.
thread_local bool t_endConnection = false;

// One connection's socket as the library reads requests from it and writes answers to it, with
// the library's read and write time-outs, and a read buffer kept for the whole connection.
//
// What the library writes is held until the answer is complete (flush) or until the connection is
// read from again (the interim "100 Continue" before a body): the library writes an answer's head
// and its body separately, and as two small segments the body would wait for the client's delayed
// acknowledgement of the head (tens of milliseconds on a kept-alive connection). No answer of the
// loopback interface streams, so holding an answer costs nothing; only a body too large to hold
// goes out at once, in the same system call as what was held before it.
class ConnectionStream final : public httplib::Stream
{
public:
    ConnectionStream(socket_t sock, int readTimeoutMs, int writeTimeoutMs)
        : m_sock(sock), m_readTimeoutMs(readTimeoutMs), m_writeTimeoutMs(writeTimeoutMs)
    {
    }

    bool is_readable() const override
    {
        return m_begin < m_end || (flush() && waitFor(POLLIN, m_readTimeoutMs));
    }
    bool is_writable() const override { return m_writeFailed ? false : waitFor(POLLOUT, m_writeTimeoutMs); }

    ssize_t read(char *ptr, size_t size) override
    {
        if (m_begin == m_end) {
            if (!flush() || !waitFor(POLLIN, m_readTimeoutMs))
                return -1;
            ssize_t n = 0;
            do {
                n = ::recv(m_sock, m_buffer.data(), m_buffer.size(), 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0)
                return n < 0 ? -1 : 0;
            m_begin = 0;
            m_end = size_t(n);
        }
        const size_t count = std::min(size, m_end - m_begin);
        std::memcpy(ptr, m_buffer.data() + m_begin, count);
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

    // Whether the next request has begun (or the peer closed, or the wait was interrupted) within
    // timeoutMs.
    bool waitForRequest(int timeoutMs) const { return m_begin < m_end || (flush() && waitFor(POLLIN, timeoutMs)); }

private:
    // Above this an answer's bytes are not copied but sent as they come.
    static constexpr size_t kHeldBytes = 64 * 1024;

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
    int m_readTimeoutMs;
    int m_writeTimeoutMs;
    std::array<char, 4096> m_buffer{};
    size_t m_begin = 0;
    size_t m_end = 0;
    // Held by the const waits of the library's interface as well.
    mutable std::string m_held;
    mutable bool m_writeFailed = false;
};

int timeoutMs(time_t sec, time_t usec)
{
    return int(sec * 1000 + usec / 1000);
}

// The method, path, headers and query of a request; the body is the caller's.
ApiRequest requestHead(const httplib::Request &request)
{
    ApiRequest head;
    head.method = QByteArray::fromStdString(request.method);
    head.path = QByteArray::fromStdString(request.path);
    head.headers.reserve(request.headers.size());
    for (const auto &[name, value] : request.headers)
        head.headers.emplace_back(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    head.query.reserve(request.params.size());
    for (const auto &[name, value] : request.params)
        head.query.emplace_back(QString::fromStdString(name), QString::fromStdString(value));
    return head;
}

void setHeader(httplib::Response &response, const QByteArray &name, const QByteArray &value)
{
    response.headers.erase(name.toStdString());
    response.set_header(name.toStdString(), value.toStdString());
}

void writeResponse(const ApiResponse &answer, httplib::Response &response)
{
    response.status = answer.status;
    for (const auto &[name, value] : answer.headers)
        setHeader(response, name, value);
    if (!answer.body.isEmpty())
        response.set_content(answer.body.constData(), size_t(answer.body.size()), answer.contentType.constData());
}

// The answer is the connection's last.
void endConnection(httplib::Response &response)
{
    t_endConnection = true;
    setHeader(response, QByteArrayLiteral("Connection"), QByteArrayLiteral("close"));
}

void addHeadersForEveryAnswer(const ApiRequest &request, httplib::Response &response)
{
    for (const auto &[name, value] : LocalApiRouter::headersForEveryAnswer(request.path))
        setHeader(response, name, value);
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer(LocalApiRouter &router, qint64 maxBodyBytes, int workerThreads, int drainMs,
                                       RequestLogger logger)
    : m_router(router), m_maxBodyBytes(maxBodyBytes), m_drainMs(drainMs)
{
    const size_t threads = size_t(std::max(1, workerThreads));
    new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    set_payload_max_length(size_t(maxBodyBytes));

    // Both run before the body is read: the first for a client that waits for "100 Continue",
    // the second for every request.
    set_expect_100_continue_handler([this](const httplib::Request &req, httplib::Response &res) {
        const ApiRequest head = requestHead(req);
        addHeadersForEveryAnswer(head, res);
        if (std::optional<ApiResponse> early = m_router.checkBeforeBody(head)) {
            writeResponse(*early, res);
            endConnection(res);
            return early->status;
        }
        const std::string length = req.get_header_value("Content-Length");
        if (!length.empty() && std::strtoull(length.c_str(), nullptr, 10) > quint64(m_maxBodyBytes)) {
            res.status = 413;
            endConnection(res);
            return 413;
        }
        return 100;
    });
    set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        const ApiRequest head = requestHead(req);
        addHeadersForEveryAnswer(head, res);
        if (std::optional<ApiResponse> early = m_router.checkBeforeBody(head)) {
            writeResponse(*early, res);
            endConnection(res);
            return HandlerResponse::Handled;
        }
        // No GET route takes a body and the library does not read one: the connection ends with
        // the answer, so that the body is never taken for the next request.
        if (req.method == "GET"
            && (req.has_header("Transfer-Encoding")
                || std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) > 0))
            endConnection(res);
        return HandlerResponse::Unhandled;
    });

    // The route layer has its own table; the library only hands every request over.
    Get(".*", [this](const httplib::Request &req, httplib::Response &res) {
        answerFromRouter(req, res, QByteArray::fromStdString(req.body));
    });
    // POST without a body.
    Post(".*", [this](const httplib::Request &req, httplib::Response &res) {
        answerFromRouter(req, res, QByteArray::fromStdString(req.body));
    });
    // POST with a body, read here up to the limit.
    Post(".*", [this](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
        // An HTTP/1.1 request with neither a length nor chunks has no body; the library would
        // read until the client closes.
        if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
            answerFromRouter(req, res, QByteArray());
            return;
        }
        if (req.is_multipart_form_data()) {
            // Not JSON: the route answers as for an empty body, and the unread parts end the
            // connection.
            answerFromRouter(req, res, QByteArray());
            endConnection(res);
            return;
        }
        // A declared length above the limit the library refuses (413) and skips; a body in chunks
        // is read to its end as well, but what lies beyond the limit is dropped, not kept.
        QByteArray body;
        bool tooLarge = false;
        const bool complete = reader([&](const char *data, size_t length) {
            if (tooLarge || qint64(body.size()) + qint64(length) > m_maxBodyBytes) {
                tooLarge = true;
                body.clear();
                return true;
            }
            body.append(data, int(length));
            return true;
        });
        if (!complete || tooLarge) {
            if (!complete)
                endConnection(res);
            res.status = tooLarge || res.status == 413 ? 413 : 400;
            return;
        }
        answerFromRouter(req, res, body);
    });

    set_logger([logger = std::move(logger)](const httplib::Request &req, const httplib::Response &res) {
        if (logger)
            logger(QString::fromStdString(req.method), QString::fromStdString(req.path), res.status);
    });
}

void LoopbackHttpServer::answerFromRouter(const httplib::Request &request, httplib::Response &response,
                                          const QByteArray &body)
{
    ApiRequest full = requestHead(request);
    full.body = body;
    writeResponse(m_router.dispatch(full), response);
}

bool LoopbackHttpServer::track(socket_t sock)
{
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    if (m_interrupted)
        return false;
    m_connections.insert(sock);
    return true;
}

void LoopbackHttpServer::untrack(socket_t sock)
{
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    m_connections.erase(sock);
}

void LoopbackHttpServer::interruptConnections()
{
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    m_interrupted = true;
    // Every read on these sockets now ends at once; answers can still be written. A socket is
    // closed only after it left the set, so no number here names another file.
    for (socket_t sock : m_connections)
        ::shutdown(sock, SHUT_RD);
}

void LoopbackHttpServer::drainBeforeClose(socket_t sock) const
{
    ::shutdown(sock, SHUT_WR);
    std::array<char, 16384> scratch;
    qint64 discarded = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_drainMs);
    while (discarded <= m_maxBodyBytes) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd fd{sock, POLLIN, 0};
        if (::poll(&fd, 1, int(left.count())) <= 0)
            break;
        const ssize_t n = ::recv(sock, scratch.data(), scratch.size(), 0);
        if (n <= 0)
            break;
        discarded += n;
    }
}

bool LoopbackHttpServer::process_and_close_socket(socket_t sock)
{
    bool served = false;
    if (track(sock)) {
        ConnectionStream stream(sock, timeoutMs(read_timeout_sec_, read_timeout_usec_),
                                timeoutMs(write_timeout_sec_, write_timeout_usec_));
        const int keepAliveMs = int(keep_alive_timeout_sec_ * 1000);
        for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
            if (!stream.waitForRequest(keepAliveMs))
                break;
            {
                std::lock_guard<std::mutex> lock(m_connectionsMutex);
                if (m_interrupted)
                    break;
            }
            t_endConnection = false;
            bool connectionClosed = false;
            served = process_request(stream, left == 1, connectionClosed, nullptr);
            // The answer leaves in one piece, before the connection is ended or waits again.
            if (!stream.flush())
                break;
            if (t_endConnection) {
                drainBeforeClose(sock);
                break;
            }
            if (!served || connectionClosed)
                break;
        }
        untrack(sock);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}
