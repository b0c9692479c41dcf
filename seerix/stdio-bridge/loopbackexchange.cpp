#include "seerix/stdio-bridge/loopbackexchange.h"

#include <httplib.h>

#include <algorithm>
#include <cstdint>
#include <functional>

namespace mcp_stdio_http {

namespace {

// What the answer of one exchange may still take from its connection: up to the head's bound
// until the client has read the head, then up to that and the body's bound in all (the body's
// framing, chunk-size lines and trailers, counts too). In the head it also follows the lines as
// cpp-httplib reads them (a status line; after an interim "100" one, one more line and the next
// status line; then header lines), so that a status line past its own bound is never handed on.
// On the sending thread only.
class AnswerBudget
{
public:
    explicit AnswerBudget(const LoopbackAnswerBounds &bounds) : m_bounds(bounds) {}

    void headRead() { m_headRead = true; }
    std::size_t room() const
    {
        const std::size_t limit = m_headRead ? m_bounds.headBytes + m_bounds.bodyBytes : m_bounds.headBytes;
        return limit > m_taken ? limit - m_taken : 0;
    }
    // The bytes read; false (and nothing taken) when they are past a status line's bound.
    bool take(const char *bytes, std::size_t size)
    {
        if (!m_headRead) {
            for (std::size_t i = 0; i < size; ++i) {
                if (!follow(bytes[i])) {
                    m_exceeded = true;
                    return false;
                }
            }
        }
        m_taken += size;
        return true;
    }
    void exceed() { m_exceeded = true; }
    std::size_t taken() const { return m_taken; }
    bool exceeded() const { return m_exceeded; }

private:
    enum class Line { Status, AfterInterim, Header };

    // One byte of the head; false past a status line's bound.
    bool follow(char byte)
    {
        if (m_line == Line::Status) {
            if (++m_lineBytes > m_bounds.statusLineBytes)
                return false;
            if (m_statusStart.size() < kStatusStart)
                m_statusStart.push_back(byte);
        }
        if (byte != '\n')
            return true;
        if (m_line == Line::Status)
            m_line = isInterim(m_statusStart) ? Line::AfterInterim : Line::Header;
        else if (m_line == Line::AfterInterim)
            m_line = Line::Status;
        m_lineBytes = 0;
        m_statusStart.clear();
        return true;
    }

    // "HTTP/1.0 100" or "HTTP/1.1 100", then a space or the line's end: cpp-httplib skips such an
    // answer and reads the next status line after one more line.
    static constexpr std::size_t kStatusStart = 13;
    static bool isInterim(const std::string &start)
    {
        return start.size() == kStatusStart && (start.compare(0, 12, "HTTP/1.0 100") == 0 || start.compare(0, 12, "HTTP/1.1 100") == 0)
               && (start[12] == ' ' || start[12] == '\r');
    }

    const LoopbackAnswerBounds m_bounds;
    bool m_headRead = false;
    bool m_exceeded = false;
    std::size_t m_taken = 0;
    Line m_line = Line::Status;
    std::size_t m_lineBytes = 0;
    std::string m_statusStart;
};

// The client's connection as the library reads the answer from it: never more than the budget's
// room at once, and a read that would need more fails (the library then gives the exchange up).
// Writes pass unchanged.
class BoundedStream final : public httplib::Stream
{
public:
    BoundedStream(httplib::Stream &connection, AnswerBudget &budget) : m_connection(connection), m_budget(budget) {}

    bool is_readable() const override { return m_connection.is_readable(); }
    bool is_writable() const override { return m_connection.is_writable(); }

    ssize_t read(char *ptr, size_t size) override
    {
        const std::size_t room = m_budget.room();
        if (room == 0) {
            m_budget.exceed();
            return -1;
        }
        const ssize_t read = m_connection.read(ptr, std::min(size, room));
        if (read > 0 && !m_budget.take(ptr, std::size_t(read)))
            return -1;
        return read;
    }
    using httplib::Stream::write;
    ssize_t write(const char *ptr, size_t size) override { return m_connection.write(ptr, size); }

    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        m_connection.get_remote_ip_and_port(ip, port);
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override { m_connection.get_local_ip_and_port(ip, port); }
    socket_t socket() const override { return m_connection.socket(); }

private:
    httplib::Stream &m_connection;
    AnswerBudget &m_budget;
};

// cpp-httplib's plain client whose connection is read through the budget. The library runs every
// exchange through its private virtual process_socket, which here does what the library's own does
// (a socket stream with the client's read and write time-outs) with that stream wrapped. Without
// keep-alive each exchange has a connection of its own.
class BoundedClient final : public httplib::ClientImpl
{
public:
    BoundedClient(int port, AnswerBudget &budget) : httplib::ClientImpl("127.0.0.1", port), m_budget(budget) {}

private:
    bool process_socket(const Socket &socket, std::function<bool(httplib::Stream &)> callback) override
    {
        return httplib::detail::process_client_socket(socket.sock, read_timeout_sec_, read_timeout_usec_,
                                                      write_timeout_sec_, write_timeout_usec_,
                                                      [this, &callback](httplib::Stream &connection) {
                                                          BoundedStream bounded(connection, m_budget);
                                                          return callback(bounded);
                                                      });
    }

    AnswerBudget &m_budget;
};

} // namespace

LoopbackAnswer exchangeWithLoopback(int port, httplib::Request request, const LoopbackTimeouts &timeouts,
                                    const LoopbackAnswerBounds &bounds)
{
    AnswerBudget budget(bounds);
    BoundedClient client(port, budget);
    client.set_connection_timeout(timeouts.connection);
    client.set_read_timeout(timeouts.deadline);
    client.set_write_timeout(timeouts.write);
    ExchangeStopper stopper(client);
    Watchdog watchdog;
    startWatchdog(watchdog, stopper, timeouts.deadline, timeouts.deadline);

    // The library calls the response handler once the head is read, before any of the body.
    request.response_handler = [&budget](const httplib::Response &) {
        budget.headRead();
        return true;
    };
    bool bodyTooLarge = false;
    std::string body;
    request.content_receiver = [&body, &bodyTooLarge, &bounds](const char *bytes, std::size_t size, std::uint64_t,
                                                               std::uint64_t) {
        if (size > bounds.bodyBytes - body.size()) {
            bodyTooLarge = true;
            return false;
        }
        body.append(bytes, size);
        return true;
    };
    httplib::Response response;
    httplib::Error error = httplib::Error::Success;
    const bool completed = client.send(request, response, error);
    const bool expired = finishWatchdog(watchdog);
    stopper.releaseSockets();

    LoopbackAnswer answer;
    answer.bytesRead = budget.taken();
    if (!completed || budget.exceeded()) {
        // Reported as cpp-httplib reports a receiver that refused more, and as it reports a read
        // that timed out, whatever the budget or the stop made the library see (an answer the
        // budget cut short is never taken as complete).
        answer.transportError = bodyTooLarge || budget.exceeded() ? int(httplib::Error::Canceled)
                                : expired                         ? int(httplib::Error::Read)
                                                                  : int(error);
        return answer;
    }
    answer.transportOk = true;
    answer.status = response.status;
    answer.body = std::move(body);
    return answer;
}

} // namespace mcp_stdio_http
