/*
 * Implements the stopper and the watchdog. The stopper's socket-options hook keeps a close-on-exec
 * duplicate of each socket the client makes, and stop() shuts that duplicate down before asking
 * the client to stop. The watchdog thread sleeps on its condition variable until the current
 * deadline and then calls stop() once. markWatchdogStarted switches the deadline, and
 * finishWatchdog or the destructor ends and joins the thread.
 */
#include "seerix/stdio-bridge/exchangestop.h"

#include <httplib.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mcp_stdio_http {

// The callback keeps `this`, so the client must open no socket after the stopper is gone.
ExchangeStopper::ExchangeStopper(httplib::ClientImpl &client) : m_client(client)
{
    client.set_socket_options([this](socket_t socket) { adopt(socket); });
}

void ExchangeStopper::adopt(int socket)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // When the client makes another socket, the previous duplicate is closed first, so at most one
    // is held.
    if (m_duplicate >= 0)
        ::close(m_duplicate);
    // Close-on-exec, so that a child process started meanwhile does not hold the connection.
    m_duplicate = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    // A socket made after stop() is shut down at once, so a late connect fails too.
    if (m_stopped)
        ::shutdown(socket, SHUT_RDWR);
}

void ExchangeStopper::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
        // shutdown acts on the socket itself, not on the descriptor, so shutting the duplicate
        // down also breaks the client's own descriptor.
        if (m_duplicate >= 0)
            ::shutdown(m_duplicate, SHUT_RDWR);
    }
    // Outside the mutex: the client holds its socket mutex while it calls adopt().
    m_client.stop();
}

void ExchangeStopper::releaseSockets()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_duplicate >= 0)
        ::close(m_duplicate);
    // Reset to -1, so a second call, such as the destructor's, closes nothing.
    m_duplicate = -1;
}

void runWatchdog(Watchdog &watchdog)
{
    std::unique_lock<std::mutex> lock(watchdog.mutex);
    while (!watchdog.done) {
        // Recomputed on each wake because markWatchdogStarted switches the phase, and both
        // deadlines count from start. Example: 5000 and 60000 ms give start + 5 s before the
        // headers arrive and start + 60 s after; headers marked at 70 s fire the watchdog at once.
        const auto deadline = watchdog.start + (watchdog.started ? watchdog.totalTimeout : watchdog.headersTimeout);
        if (std::chrono::steady_clock::now() >= deadline) {
            watchdog.fired = true;
            // Unlocked before stop(), which takes the stopper's lock and the client's; fired is
            // already set for finishWatchdog to read.
            lock.unlock();
            watchdog.stopper->stop();
            return;
        }
        // Early or spurious wakeups loop back and recompute the deadline.
        watchdog.wakeup.wait_until(lock, deadline);
    }
}

void startWatchdog(Watchdog &watchdog, ExchangeStopper &stopper, std::chrono::milliseconds headersTimeout,
                   std::chrono::milliseconds totalTimeout)
{
    watchdog.headersTimeout = headersTimeout;
    watchdog.totalTimeout = totalTimeout;
    watchdog.stopper = &stopper;
    watchdog.start = std::chrono::steady_clock::now();
    // All fields are set before the thread starts, which makes them visible to it. The thread
    // holds a reference, so the watchdog must outlive it; the joining destructor ensures this.
    watchdog.thread = std::thread([&watchdog] { runWatchdog(watchdog); });
}

void markWatchdogStarted(Watchdog &watchdog)
{
    std::lock_guard<std::mutex> lock(watchdog.mutex);
    watchdog.started = true;
    // Wakes the thread so that it waits for the total deadline instead.
    watchdog.wakeup.notify_all();
}

Watchdog::~Watchdog()
{
    finishWatchdog(*this);
}

bool finishWatchdog(Watchdog &watchdog)
{
    // The thread is not joinable when it was never started or has already been joined, so a second
    // call only reads fired.
    if (watchdog.thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(watchdog.mutex);
            // done is set under the mutex and then notified, so the waiting thread cannot miss it.
            watchdog.done = true;
            watchdog.wakeup.notify_all();
        }
        watchdog.thread.join();
    }
    std::lock_guard<std::mutex> lock(watchdog.mutex);
    return watchdog.fired;
}

} // namespace mcp_stdio_http
