#pragma once

// Whatever listens on the port of an editor that died: its discovery record stays behind, and
// another program has taken the port. A raw listener on 127.0.0.1 that answers "/healthz" as an
// editor does (unless it is told to answer it like every other path) and every other request with a
// 200 answer that either trickles, one byte per interval, or floods as fast as the client reads:
// 256 MiB of white space as the body, or 256 MiB of header lines before a small body. Or, for tests
// of a client's bounds, it answers every request with exactly the bytes it was given. It counts the
// bytes it wrote and notices when the client gives up on an answer (a write fails because the client
// closed the connection). Used by the tests of zentrel-mcp's editor client and of zentrel-seerix's
// renewal through the editor.
//
// Every connection is served on a thread of its own; the destructor stops them and joins them.

#include "localapi/shared/discoveryfile.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <fstream>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace zttest {

class StaleListener
{
public:
    enum class Answer { Trickle, Flood, HeaderFlood, Fixed };

    // The trickled answer: a valid editor answer in full, read whole only by a client that waits
    // for kTrickleBytes intervals.
    static constexpr std::size_t kTrickleBodyBytes = 200;
    // The floods: the body's bytes, or the header lines' bytes (each line a few KiB, well within
    // what a client takes for one line).
    static constexpr std::size_t kFloodBodyBytes = std::size_t(256) * 1024 * 1024;
    static constexpr std::size_t kFloodHeadBytes = kFloodBodyBytes;

    explicit StaleListener(Answer answer, bool healthy = true,
                           std::chrono::milliseconds interval = std::chrono::milliseconds(20))
        : m_answer(answer), m_healthy(healthy), m_interval(interval)
    {
        listenOnLoopback();
    }

    // Answers every request, "/healthz" too, with exactly `bytes`, then closes.
    explicit StaleListener(std::string bytes)
        : m_answer(Answer::Fixed), m_healthy(false), m_interval(0), m_fixed(std::move(bytes))
    {
        listenOnLoopback();
    }

    // The most that the socket buffers of the two ends can hold between the bytes this listener
    // wrote and those the client took: the system's largest send and receive buffers of TCP. What
    // a client keeps is bounded by B when bytesWritten() stays within B plus this.
    static std::size_t kernelBufferBytes() { return largestBuffer("tcp_wmem") + largestBuffer("tcp_rmem"); }

    ~StaleListener()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
            for (const int connection : m_connections)
                ::shutdown(connection, SHUT_RDWR);
        }
        m_changed.notify_all();
        m_acceptor.join();
        for (std::thread &thread : m_threads)
            thread.join();
        ::close(m_socket);
    }

    StaleListener(const StaleListener &) = delete;
    StaleListener &operator=(const StaleListener &) = delete;

    int port() const { return m_port; }
    EditorDiscoveryRecord record() const
    {
        EditorDiscoveryRecord record;
        record.ownerId = QStringLiteral("owner-of-a-dead-editor");
        record.authToken = QStringLiteral("token-of-a-dead-editor");
        record.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(m_port);
        record.pid = 4242;
        return record;
    }

    // The bytes written in answers other than a healthy "/healthz".
    std::size_t bytesWritten() const { return m_written.load(); }
    // Answers of that kind the client stopped reading before they were complete.
    int abandoned() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_abandoned;
    }
    bool waitForAbandoned(int count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_abandoned >= count; });
    }

private:
    // The third figure of /proc/sys/net/ipv4/<name> ("min default max"); 64 MiB when unreadable.
    static std::size_t largestBuffer(const char *name)
    {
        std::ifstream file(std::string("/proc/sys/net/ipv4/") + name);
        std::size_t low = 0, initial = 0, largest = 0;
        if (file >> low >> initial >> largest)
            return largest;
        return std::size_t(64) * 1024 * 1024;
    }

    void listenOnLoopback()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_socket, reinterpret_cast<sockaddr *>(&address), length) == 0 && ::listen(m_socket, 16) == 0 &&
            ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }

    void acceptLoop()
    {
        for (;;) {
            pollfd waiting = {m_socket, POLLIN, 0};
            ::poll(&waiting, 1, 20);
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping)
                return;
            if (!(waiting.revents & POLLIN))
                continue;
            const int connection = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            m_connections.push_back(connection);
            m_threads.emplace_back([this, connection] { serve(connection); });
        }
    }

    // The request's path, once its head has come (its body, if any, is never read).
    static std::string requestPath(int connection)
    {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0)
                return {};
            head.append(buffer, std::size_t(got));
        }
        const std::size_t start = head.find(' ');
        const std::size_t end = start == std::string::npos ? start : head.find_first_of(" ?", start + 1);
        return end == std::string::npos ? std::string() : head.substr(start + 1, end - start - 1);
    }

    // Writes all of `bytes`; false when the client has gone (or the listener stops).
    bool send(int connection, const char *bytes, std::size_t size, bool counted)
    {
        while (size > 0) {
            const ssize_t sent = ::send(connection, bytes, size, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            if (counted)
                m_written += std::size_t(sent);
            bytes += sent;
            size -= std::size_t(sent);
        }
        return true;
    }

    // Until the client closes (a few seconds at most): a close with a request body still unread
    // would reset the connection, and the client could lose the answer before it read it.
    static void drain(int connection)
    {
        ::shutdown(connection, SHUT_WR);
        char buffer[4096];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd readable = {connection, POLLIN, 0};
            if (::poll(&readable, 1, 100) < 0 || ((readable.revents & POLLIN) && ::recv(connection, buffer, sizeof buffer, 0) <= 0))
                return;
        }
    }

    // Waits one interval; false once the listener stops.
    bool pause()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return !m_changed.wait_for(lock, m_interval, [this] { return m_stopping; });
    }

    void serve(int connection)
    {
        const std::string path = requestPath(connection);
        bool complete = true;
        if (m_answer == Answer::Fixed) {
            if (!path.empty())
                complete = send(connection, m_fixed.data(), m_fixed.size(), true);
            drain(connection);
        } else if (m_answer == Answer::HeaderFlood && !path.empty() && !(path == "/healthz" && m_healthy)) {
            const std::string status = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
            complete = send(connection, status.data(), status.size(), true);
            const std::string line = "X-Filler: " + std::string(4096, 'a') + "\r\n";
            for (std::size_t at = 0; complete && at < kFloodHeadBytes; at += line.size())
                complete = send(connection, line.data(), line.size(), true);
            const std::string end = "Content-Length: 11\r\nConnection: close\r\n\r\n" R"({"ok":true})";
            complete = complete && send(connection, end.data(), end.size(), true);
        } else if (path == "/healthz" && m_healthy) {
            const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\nConnection: close\r\n\r\n"
                R"({"ok":true})";
            send(connection, answer.data(), answer.size(), false);
        } else if (!path.empty()) {
            const std::size_t length = m_answer == Answer::Trickle ? kTrickleBodyBytes : kFloodBodyBytes;
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                     std::to_string(length) + "\r\nConnection: close\r\n\r\n";
            if (m_answer == Answer::Trickle) {
                std::string answer = head + R"({"ok":true,"slots":[]})";
                answer.resize(head.size() + length, ' ');
                for (std::size_t at = 0; complete && at < answer.size(); ++at)
                    complete = send(connection, &answer[at], 1, true) && pause();
            } else {
                complete = send(connection, head.data(), head.size(), true);
                const std::string chunk(65536, ' ');
                for (std::size_t at = 0; complete && at < length; at += chunk.size())
                    complete = send(connection, chunk.data(), chunk.size(), true);
            }
        }
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (!complete && !m_stopping)
                ++m_abandoned;
            m_connections.remove(connection);
        }
        m_changed.notify_all();
        ::close(connection);
    }

    const Answer m_answer;
    const bool m_healthy;
    const std::chrono::milliseconds m_interval;
    const std::string m_fixed;
    int m_socket = -1;
    int m_port = 0;
    std::atomic<std::size_t> m_written{0};

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_stopping = false;
    int m_abandoned = 0;
    std::list<int> m_connections;
    std::list<std::thread> m_threads;
    std::thread m_acceptor;
};

} // namespace zttest
