#pragma once

// Stopping one HTTP exchange of a cpp-httplib client from another thread, and the deadline
// watchdog that does so when an exchange takes too long, however slowly its peer trickles bytes
// (the client's own time-outs only bound each wait for the next bytes). Shared by the bridge's
// upstream forwarder and zentrel-mcp's client of the editor.
//
// cpp-httplib's stop() only shuts the socket down once a request is under way and waits while a
// connection or TLS handshake is being made, so the stopper also keeps a duplicate of each socket
// the client creates (the client's socket-options callback hands it over before it connects) and
// shuts that down: a connect, handshake, write or read on it then fails at once. The duplicate is
// closed only when the exchange ends, so its number is never reused while it may be shut down.
//
// One exchange per stopper and watchdog; stop() may be called from any thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace httplib {
class ClientImpl;
}

namespace mcp_stdio_http {

// The largest answer body an exchange keeps: the bridge's plain replies and events, and the
// editor's answers to zentrel-mcp.
inline constexpr std::size_t kMaxReplyBodyBytes = 16 * 1024 * 1024;
// The largest answer head (status line, header lines, blank line) that an exchange with a peer on
// this machine reads: the same bound as the loopback server's on a request head.
inline constexpr std::size_t kMaxReplyHeadBytes = 64 * 1024;
// The longest status line ("HTTP/1.1 200 OK" and its line end) such an exchange reads: cpp-httplib
// matches a status line with a regular expression whose matching takes stack in proportion to it.
inline constexpr std::size_t kMaxReplyStatusLineBytes = 1024;

class ExchangeStopper
{
public:
    // Installs itself as the client's socket-options callback.
    explicit ExchangeStopper(httplib::ClientImpl &client);
    ExchangeStopper(const ExchangeStopper &) = delete;
    ExchangeStopper &operator=(const ExchangeStopper &) = delete;
    ~ExchangeStopper() { releaseSockets(); }

    // On the sending thread, inside the client, for a socket not yet connected.
    void adopt(int socket);
    // Any thread: the exchange fails at its next step, or at once.
    void stop();
    // Closes the duplicate; once the exchange has ended.
    void releaseSockets();

private:
    httplib::ClientImpl &m_client;
    std::mutex m_mutex;
    bool m_stopped = false;
    int m_duplicate = -1;
};

// The deadline watchdog of one exchange: startWatchdog runs it on a thread of its own, which
// stops the exchange headersTimeout after the start until markWatchdogStarted (accepted reply
// headers), totalTimeout after the start from then on. finishWatchdog ends and joins it, and so
// does the destructor when an exchange is left another way (an exception).
struct Watchdog
{
    Watchdog() = default;
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;
    ~Watchdog();

    std::mutex mutex;
    std::condition_variable wakeup;
    std::chrono::steady_clock::time_point start;
    std::chrono::milliseconds headersTimeout{0};
    std::chrono::milliseconds totalTimeout{0};
    bool started = false;
    bool done = false;
    // The deadline passed and the exchange was stopped.
    bool fired = false;
    ExchangeStopper *stopper = nullptr;
    std::thread thread;
};

// The thread's body; ends without action once done.
void runWatchdog(Watchdog &watchdog);
// Sets the deadlines from now and starts the thread.
void startWatchdog(Watchdog &watchdog, ExchangeStopper &stopper, std::chrono::milliseconds headersTimeout,
                   std::chrono::milliseconds totalTimeout);
void markWatchdogStarted(Watchdog &watchdog);
// Ends and joins the thread (nothing stops the client once this has returned); whether the
// deadline had passed and stopped the exchange. Runs again harmlessly.
bool finishWatchdog(Watchdog &watchdog);

} // namespace mcp_stdio_http
