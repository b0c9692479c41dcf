#pragma once

// A local HTTP server for fuzz targets of clients: on 127.0.0.1, port chosen by the system, it
// reads each request (its head and as much body as its Content-Length says) and writes the answer
// last set as the whole answer, byte for byte, then closes. One connection at a time, on a thread
// of its own that lives as long as the process.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace zttest {

class AnswerServer
{
public:
    AnswerServer()
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(m_socket, 8) != 0
            || getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            std::abort();
        m_port = ntohs(address.sin_port);
        std::thread([this] { serve(); }).detach();
    }

    int port() const { return m_port; }
    void setAnswer(std::string answer)
    {
        std::lock_guard lock(m_mutex);
        m_answer = std::move(answer);
    }

private:
    void serve()
    {
        for (;;) {
            const int connection = accept(m_socket, nullptr, nullptr);
            if (connection < 0)
                continue;
            timeval timeout{1, 0};
            setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            readRequest(connection);
            std::string answer;
            {
                std::lock_guard lock(m_mutex);
                answer = m_answer;
            }
            size_t sent = 0;
            while (sent < answer.size()) {
                const ssize_t n = send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += size_t(n);
            }
            shutdown(connection, SHUT_RDWR);
            close(connection);
        }
    }

    // The request's head and as much body as its Content-Length says.
    static void readRequest(int connection)
    {
        std::string request;
        char buffer[4096];
        size_t headEnd = std::string::npos;
        size_t total = std::string::npos;
        while (total == std::string::npos || request.size() < total) {
            const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.append(buffer, size_t(n));
            if (headEnd == std::string::npos && (headEnd = request.find("\r\n\r\n")) != std::string::npos) {
                const size_t field = request.find("Content-Length: ");
                const size_t length = field < headEnd ? std::strtoul(request.c_str() + field + 16, nullptr, 10) : 0;
                total = headEnd + 4 + length;
            }
        }
    }

    int m_socket = -1;
    int m_port = 0;
    std::mutex m_mutex;
    std::string m_answer;
};

} // namespace zttest
