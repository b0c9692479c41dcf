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

#include "localapi/zentrellocalapiserver.h"
#include "tests/support/localapi/localapifakes.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QThread>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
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

} // namespace
