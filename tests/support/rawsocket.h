#pragma once

// A client connection to a server on 127.0.0.1 over a plain POSIX socket, for tests that send a
// server exactly the bytes they mean (a head cut short, a flood of header lines, many idle
// connections) and look at what comes back. Every wait is bounded. One thread at a time.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>

namespace zttest {

class RawSocket
{
public:
    explicit RawSocket(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        // A connection never made counts as closed: nothing waits on it.
        m_closed = m_fd < 0;
    }
    ~RawSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawSocket(const RawSocket &) = delete;
    RawSocket &operator=(const RawSocket &) = delete;

    bool connected() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }

    // All of `bytes`; false when the server no longer takes them (closed or reset) within the bound.
    bool send(std::string_view bytes, int boundMs = 20000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        while (!bytes.empty()) {
            if (!waitFor(POLLOUT, deadline))
                return false;
            const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                return false;
            bytes.remove_prefix(size_t(n));
        }
        return true;
    }

    // What arrives until `end` is among it, the server closes, or the bound passes.
    std::string readUntil(std::string_view end, int boundMs = 20000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        while (m_received.find(end) == std::string::npos && !m_closed && waitFor(POLLIN, deadline))
            receive();
        return m_received;
    }
    // Everything until the server closes the connection; false when it does not within the bound.
    bool readUntilClosed(std::string *received, int boundMs = 20000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        while (!m_closed && waitFor(POLLIN, deadline))
            receive();
        *received = m_received;
        return m_closed;
    }
    // Whether the server has closed the connection by now, without waiting (what it sent is kept).
    bool closedByServer()
    {
        pollfd fd{m_fd, POLLIN, 0};
        while (!m_closed && ::poll(&fd, 1, 0) > 0)
            receive();
        return m_closed;
    }
    // Tells the server that nothing more comes.
    void finishSending() { ::shutdown(m_fd, SHUT_WR); }

private:
    bool waitFor(short events, std::chrono::steady_clock::time_point deadline) const
    {
        if (m_fd < 0)
            return false;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd fd{m_fd, events, 0};
            const int ready = ::poll(&fd, 1, int(left.count()));
            if (ready > 0)
                return true;
            if (ready == 0 || errno != EINTR)
                return false;
        }
    }
    void receive()
    {
        char bytes[16384];
        const ssize_t n = ::recv(m_fd, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n > 0)
            m_received.append(bytes, size_t(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            m_closed = true;
    }

    int m_fd = -1;
    std::string m_received;
    bool m_closed = false;
};

} // namespace zttest
