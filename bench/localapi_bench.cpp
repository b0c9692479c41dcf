// The loopback interface's cost per request, with a new connection per request as zentrel-mcp
// makes them: GET "/api/v1/mcp-resource-changes" (token check, one hop to the GUI thread, compact
// JSON) beside a bare cpp-httplib route answering {"ok":true}, in the same run. Goal: p50 of the
// route at most twice the bare route's. And the feed's cost with a long history: a poll after
// 100,000 logged notices at most twice one after 10, for the session's long poll (the server's
// log) and for the window's log behind "/api/v1/mcp-resource-changes".
//
// Measured on the 8-core development machine under a load of about 10 (three runs each): the bare
// route p50 100-175 us, the change-feed route 140-220 us (1.2-1.5x); after 100,000 notices the
// session poll p50 130-175 us against 120-195 us after 10, and the feed route 165-240 us against
// 140-220 us, equal within the noise (the server keeps 4096 notices and both logs are searched
// from the given number on).
//
// Counters: p50_us and p90_us per request. The GUI thread is a thread of its own here, running an
// event loop as the editor's does, with stand-in handlers over a real ResourceChangeLog.
//
// BM_StatusUnderHostileConnectionsRatio: GET "/api/v1/status" with the token (a new connection per
// request) on a server that another local user without the token holds 16 slow connections to (a
// request line, then a header line every 2 s) and 600 idle ones (connected, nothing sent), each
// opened again 500 ms after the server closed it; side by side, in the same rounds, the same request
// on a quiet server of the same process. Goal: the median on the held server at most twice the
// quiet one's (ratio). The process's descriptor limit is raised to hold the connections.
// Measured (Release, on the 8-core machine shared with other builds, load about 31; 400 pairs, four
// runs): held 198-465 us against quiet 139-270 us, ratio 1.36-1.72. The server holds at most 128 of
// the 616 connections at a time; the others it closed as they came, the longest waiting first.
// With the argument 1 (measured for 12 s at least) the held server also gets the requests of an
// authorised client gone wrong,
// while its window is busy (its thread blocked for the whole run): 8 connections that send a patch's
// head announcing 1 MiB and then a byte of it every 2 s (each answered 408 at its deadline and opened
// again), and 8 that ask for the current preset, give up after 1 s, close and ask again. Before the
// bodies were read apart from the workers and the window's requests had a deadline and were dropped
// with their clients, either group alone held every worker and the status was not answered at all.
// Measured after (Release, one pinned core, machine load 2.5-4, six runs): without the mix ratio
// 1.47-1.55, with it 1.47-1.52 (held 177-265 us against quiet 121-176 us), "window_waiting" 8.

#include "benchmedian.h"

#include "localapi/zentrellocalapiserver.h"
#include "tests/support/localapi/localapifakes.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QThread>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// An editor-like server: its handlers' hop target lives on a thread with an event loop.
class LoopbackRig
{
public:
    explicit LoopbackRig(int notices)
    {
        qputenv("ZENTREL_MCP_STATE_DIR", m_stateFolder.path().toLocal8Bit());
        auto handlers = std::make_unique<localapi_fakes::FakeApiHandlers>();
        m_handlers = handlers.get();
        const QStringList &uris = ResourceChangeLog::documentResourceUris();
        m_server = std::make_unique<ZentrelLocalApiServer>(std::move(handlers), nullptr);
        for (int i = 0; i < notices; ++i) {
            const QString &uri = uris[i % uris.size()];
            m_server->notifyResourceChanged(m_handlers->changes.post(uri), uri);
        }
        m_gui.start();
        m_handlers->hopTarget()->moveToThread(&m_gui);
        m_server->start();
        m_port = QUrl(m_server->baseUrl()).port();
        m_token = m_server->authToken().toStdString();
    }
    ~LoopbackRig()
    {
        releaseWindow();
        m_server->stop();
        // The target goes with the handlers, which the server owns: back to this thread first.
        QObject *target = m_handlers->hopTarget();
        QThread *home = QThread::currentThread();
        QMetaObject::invokeMethod(target, [target, home] { target->moveToThread(home); }, Qt::BlockingQueuedConnection);
        m_gui.quit();
        m_gui.wait();
    }

    int port() const { return m_port; }
    httplib::Headers token() const { return {{"X-Zentrel-Auth", m_token}}; }
    const std::string &tokenText() const { return m_token; }
    int windowRequestsWaiting() { return m_server->router().pendingHopCount(); }
    // The window's thread works without pause (blocked) until releaseWindow.
    void holdWindow()
    {
        if (m_windowHeld.exchange(true))
            return;
        QMetaObject::invokeMethod(
            m_handlers->hopTarget(),
            [this] {
                while (m_windowHeld)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            },
            Qt::QueuedConnection);
    }
    void releaseWindow() { m_windowHeld = false; }
    quint64 latest() const { return quint64(m_handlers->changes.latestSequence()); }
    std::string registerSession()
    {
        httplib::Client client("127.0.0.1", m_port);
        auto result = client.Post("/api/v1/mcp-sessions/register", token(), "", "application/json");
        return QJsonDocument::fromJson(QByteArray::fromStdString(result ? result->body : std::string()))
            .object()
            .value("sessionId")
            .toString()
            .toStdString();
    }

private:
    QTemporaryDir m_stateFolder;
    std::atomic<bool> m_windowHeld{false};
    QThread m_gui;
    localapi_fakes::FakeApiHandlers *m_handlers = nullptr;
    std::unique_ptr<ZentrelLocalApiServer> m_server;
    int m_port = 0;
    std::string m_token;
};

// The bare library: one route, its own listener.
class BareServer
{
public:
    BareServer()
    {
        m_server.Get("/bare", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(R"({"ok":true})", "application/json");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_listener = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    ~BareServer()
    {
        m_server.stop();
        m_listener.join();
    }
    int port() const { return m_port; }

private:
    httplib::Server m_server;
    std::thread m_listener;
    int m_port = 0;
};

// Runs one request per iteration on a new connection and reports its percentiles.
template <class Request>
void measure(benchmark::State &state, Request &&request)
{
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int status = request();
        const auto end = std::chrono::steady_clock::now();
        if (status != 200) {
            state.SkipWithError("request failed");
            return;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["p50_us"] = micros[micros.size() / 2];
        state.counters["p90_us"] = micros[micros.size() * 9 / 10];
    }
}

int get(int port, const std::string &path, const httplib::Headers &headers = {})
{
    httplib::Client client("127.0.0.1", port);
    auto result = client.Get(path.c_str(), headers);
    return result ? result->status : -1;
}

void BM_BareRoute(benchmark::State &state)
{
    BareServer bare;
    measure(state, [&] { return get(bare.port(), "/bare"); });
}
BENCHMARK(BM_BareRoute)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ResourceChangesRoute(benchmark::State &state)
{
    LoopbackRig rig(int(state.range(0)));
    const std::string path = "/api/v1/mcp-resource-changes?sinceSeq=" + std::to_string(rig.latest() - 1);
    measure(state, [&] { return get(rig.port(), path, rig.token()); });
}
BENCHMARK(BM_ResourceChangesRoute)->Arg(10)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SessionPoll(benchmark::State &state)
{
    LoopbackRig rig(int(state.range(0)));
    const std::string path = "/api/v1/mcp-sessions/resource-changes?sessionId=" + rig.registerSession() +
                             "&timeoutMs=0&sinceSeq=" + std::to_string(rig.latest() - 1);
    measure(state, [&] { return get(rig.port(), path, rig.token()); });
}
BENCHMARK(BM_SessionPoll)->Arg(10)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Connections to a server, held on a thread of their own until the object goes: another local
// user's `idle` connected and silent and `slow` sending a request line and then a header line every
// 2 s; with the token, `slowBodies` sending a patch's head announcing 1 MiB and then a byte of the
// body every 2 s, and `windowReads` asking for the current preset and closing 1 s later. A
// connection the server closed is opened again 500 ms later.
class HostileConnections
{
public:
    struct Mix
    {
        int idle = 0;
        int slow = 0;
        int slowBodies = 0;
        int windowReads = 0;
        std::string token;
    };
    HostileConnections(int port, Mix mix) : m_port(port), m_token(std::move(mix.token))
    {
        const auto add = [this](int count, Kind kind) {
            for (int i = 0; i < count; ++i)
                m_held.push_back(Held{-1, kind, Clock::now(), Clock::now()});
        };
        add(mix.idle, Kind::Idle);
        add(mix.slow, Kind::SlowHead);
        add(mix.slowBodies, Kind::SlowBody);
        add(mix.windowReads, Kind::WindowRead);
        m_thread = std::thread([this] { run(); });
    }
    ~HostileConnections()
    {
        m_stop = true;
        m_thread.join();
        for (const Held &held : m_held) {
            if (held.fd >= 0)
                ::close(held.fd);
        }
    }
    // Whether every connection has been opened at least once.
    bool allOpened() const { return m_opened.load() >= int(m_held.size()); }

private:
    using Clock = std::chrono::steady_clock;
    enum class Kind { Idle, SlowHead, SlowBody, WindowRead };
    struct Held
    {
        int fd;
        Kind kind;
        Clock::time_point nextOpen;
        Clock::time_point nextLine; // of a slow one; a window read's close
    };

    int connectTo() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(m_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
            return fd;
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    static void sendText(int fd, const char *text)
    {
        [[maybe_unused]] const ssize_t sent = ::send(fd, text, std::strlen(text), MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    void run()
    {
        std::vector<pollfd> fds;
        std::vector<size_t> which;
        while (!m_stop) {
            const Clock::time_point now = Clock::now();
            fds.clear();
            which.clear();
            for (size_t i = 0; i < m_held.size(); ++i) {
                Held &held = m_held[i];
                if (held.fd < 0 && now >= held.nextOpen) {
                    held.fd = connectTo();
                    held.nextOpen = now + std::chrono::milliseconds(500);
                    if (held.fd >= 0) {
                        ++m_opened;
                        held.nextLine = now + std::chrono::seconds(held.kind == Kind::WindowRead ? 1 : 2);
                        const std::string auth = "Host: 127.0.0.1\r\nX-Zentrel-Auth: " + m_token + "\r\n";
                        if (held.kind == Kind::SlowHead)
                            sendText(held.fd, "GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n");
                        else if (held.kind == Kind::SlowBody)
                            sendText(held.fd, ("POST /api/v1/apply-preset-patch HTTP/1.1\r\n" + auth +
                                               "Content-Length: 1048576\r\n\r\n{")
                                                  .c_str());
                        else if (held.kind == Kind::WindowRead)
                            sendText(held.fd, ("GET /api/v1/current-preset HTTP/1.1\r\n" + auth + "\r\n").c_str());
                    }
                }
                if (held.fd >= 0 && held.kind == Kind::WindowRead && now >= held.nextLine) {
                    // The client gives up.
                    ::close(held.fd);
                    held.fd = -1;
                    held.nextOpen = now + std::chrono::milliseconds(500);
                    continue;
                }
                const bool slow = held.kind == Kind::SlowHead || held.kind == Kind::SlowBody;
                if (held.fd >= 0 && slow && now >= held.nextLine) {
                    sendText(held.fd, held.kind == Kind::SlowHead ? "X-Slow: 1\r\n" : " ");
                    held.nextLine = now + std::chrono::seconds(2);
                }
                if (held.fd >= 0) {
                    fds.push_back(pollfd{held.fd, POLLIN, 0});
                    which.push_back(i);
                }
            }
            if (::poll(fds.data(), nfds_t(fds.size()), 20) <= 0)
                continue;
            for (size_t k = 0; k < fds.size(); ++k) {
                if (fds[k].revents == 0)
                    continue;
                char bytes[512];
                const ssize_t n = ::recv(fds[k].fd, bytes, sizeof bytes, MSG_DONTWAIT);
                if (n > 0)
                    continue; // an answer (408) before the close
                Held &held = m_held[which[k]];
                ::close(held.fd);
                held.fd = -1;
                held.nextOpen = Clock::now() + std::chrono::milliseconds(500);
            }
        }
    }

    const int m_port;
    const std::string m_token;
    std::vector<Held> m_held;
    std::atomic<int> m_opened{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Room for the held connections (both ends of each are in this process) and the servers'.
bool raiseDescriptorLimit(rlim_t wanted)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur >= wanted)
        return true;
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= wanted;
}

void BM_StatusUnderHostileConnectionsRatio(benchmark::State &state)
{
    constexpr int kIdle = 600;
    constexpr int kSlow = 16;
    constexpr int kWarmUp = 20;
    constexpr int kRounds = 400;
    if (!raiseDescriptorLimit(4096)) {
        state.SkipWithError("the descriptor limit cannot hold the connections");
        return;
    }
    LoopbackRig quiet(0);
    LoopbackRig held(0);
    HostileConnections::Mix mix;
    mix.idle = kIdle;
    mix.slow = kSlow;
    if (state.range(0) == 1) {
        held.holdWindow();
        mix.slowBodies = 8;
        mix.windowReads = 8;
        mix.token = held.tokenText();
    }
    HostileConnections hostile(held.port(), mix);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!hostile.allOpened() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!hostile.allOpened()) {
        state.SkipWithError("the connections could not all be opened");
        return;
    }
    std::vector<double> quietUs;
    std::vector<double> heldUs;
    int mostWaiting = 0;
    bool ok = true;
    const auto timed = [&ok](std::vector<double> &micros, LoopbackRig &rig) {
        const auto start = std::chrono::steady_clock::now();
        ok = ok && get(rig.port(), "/api/v1/status", rig.token()) == 200;
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    };
    for (auto _ : state) {
        for (int round = 0; round < kWarmUp && ok; ++round)
            ok = get(quiet.port(), "/api/v1/status", quiet.token()) == 200
                 && get(held.port(), "/api/v1/status", held.token()) == 200;
        // With the mix, for long enough that the window's clients give up and ask again and the slow
        // bodies meet their deadline (9 s for 1 MiB) and come again.
        const auto measuredUntil =
            std::chrono::steady_clock::now() + std::chrono::seconds(state.range(0) == 1 ? 12 : 0);
        for (int round = 0; (round < kRounds || std::chrono::steady_clock::now() < measuredUntil) && ok; ++round) {
            // Alternate which one goes first, so that neither always follows the other.
            timed(round % 2 == 0 ? quietUs : heldUs, round % 2 == 0 ? quiet : held);
            timed(round % 2 == 0 ? heldUs : quietUs, round % 2 == 0 ? held : quiet);
            if (round % 100 == 0)
                mostWaiting = std::max(mostWaiting, held.windowRequestsWaiting());
        }
        state.SetIterationTime(medianOf(heldUs) / 1e6);
    }
    // The most requests seen waiting for the window at once (with the mix: every worker).
    state.counters["window_waiting"] = mostWaiting;
    if (!ok) {
        state.SkipWithError("a status request failed");
        return;
    }
    state.counters["held_status_us"] = medianOf(heldUs);
    state.counters["quiet_status_us"] = medianOf(quietUs);
    state.counters["ratio"] = medianOf(quietUs) > 0 ? medianOf(heldUs) / medianOf(quietUs) : 0;
}
BENCHMARK(BM_StatusUnderHostileConnectionsRatio)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
