// The built zentrel-mcp on the editor's own loopback server: the window as the editor builds it
// (offscreen, over the simulated hub's serial back-end, no hub attached), its server advertised in
// a private state folder, and the program driven through pipes as an AI client drives it. This
// thread is the window's GUI thread: while it waits for the program's lines it serves the event
// loop, through which the server's routes reach the window.
//
// What runs here today: the status, subscriptions and the change feed. A document edit posts its
// notices through the window and the poller re-reads the subscribed resources without announcing
// content that did not change; switching the loopback interface off and on again announces each
// subscribed resource once each time.

#include "mcpprocess.h"

#include "app/editorseams.h"
#include "app/resourcechangelog.h"
#include "app/zentrel_editor.h"
#include "device/serialapi.h"
#include "document/pipelinemodel.h"
#include "localapi/localapiaccount.h"
#include "localapi/localapiclock.h"
#include "localapi/windowapihandlers.h"
#include "localapi/zentrellocalapiserver.h"
#include "pipecore/records_basic.h"
#include "simhub/simhubserialbackend.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

namespace realeditor_test {

using Json = nlohmann::json;
using mcp_test::McpProcess;
using namespace std::chrono_literals;

// The system clock that also counts the long polls that begin to wait for a change: a poll's
// repeated waits share one deadline.
class PollCountingClock final : public LocalApiClock
{
public:
    void waitUntil(std::condition_variable &changed, std::unique_lock<std::mutex> &lock, qint64 deadlineMs) override
    {
        if (m_lastDeadline.exchange(deadlineMs) != deadlineMs)
            ++m_pollWaits;
        LocalApiClock::waitUntil(changed, lock, deadlineMs);
    }
    int pollWaits() const { return m_pollWaits; }

private:
    std::atomic<qint64> m_lastDeadline{-1};
    std::atomic<int> m_pollWaits{0};
};

// The window with the program's loopback server (its clock counting polls), its settings emptied
// and its discovery file in a folder of the test's own.
struct EditorRig
{
    QTemporaryDir home;
    QByteArray previousStateDir = qgetenv("ZENTREL_MCP_STATE_DIR");
    EditorSeams previousSeams;
    std::shared_ptr<PollCountingClock> clock = std::make_shared<PollCountingClock>();
    std::unique_ptr<SerialAPI> serial = std::make_unique<SerialAPI>(std::make_unique<SimHubSerialBackend>());
    std::unique_ptr<zentrel_editor> window;

    EditorRig()
    {
        qputenv("ZENTREL_MCP_STATE_DIR", QFile::encodeName(stateDir()));
        QSettings().clear();
        qApp->setProperty("editorUiTestMode", true);
        EditorSeams seams;
        seams.makeApiServer = [clock = clock](zentrel_editor *window) -> LocalApiServer * {
            ZentrelLocalApiServer::Options options;
            options.clock = clock;
            return new ZentrelLocalApiServer(std::make_unique<WindowApiHandlers>(window),
                                             std::make_unique<NoLocalApiAccount>(), options, window);
        };
        previousSeams = setEditorSeams(std::move(seams));
        window = std::make_unique<zentrel_editor>(nullptr, serial.get());
    }
    ~EditorRig()
    {
        window.reset();
        setEditorSeams(std::move(previousSeams));
        qApp->setProperty("editorUiTestMode", QVariant());
        QSettings().clear();
        qputenv("ZENTREL_MCP_STATE_DIR", previousStateDir);
    }

    QString stateDir() const { return home.filePath(QStringLiteral("state")); }
    ZentrelLocalApiServer *server() const { return qobject_cast<ZentrelLocalApiServer *>(window->apiServer()); }
    // One session whose poll waits for a change.
    bool pollingSession() { return server()->router().sessionCount() == 1 && server()->router().waitingPollCount() == 1; }
};

// The program beside the rig: every wait serves the window's event loop.
class McpClient
{
public:
    explicit McpClient(EditorRig &rig)
        : m_process(rig.home.path().toStdString(), rig.stateDir().toStdString())
    {
    }

    McpProcess &process() { return m_process; }

    void send(const Json &message) { m_process.writeLine(message.dump()); }
    void request(int id, const std::string &method, const Json &params = Json::object())
    {
        send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    }

    // The next line as one JSON object (a line holding two messages, or none, fails); null when
    // none comes in time.
    Json next(std::chrono::milliseconds timeout = 30s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::optional<std::string> line = m_process.tryReadLine(10ms);
            if (line) {
                const Json message = Json::parse(*line, nullptr, false);
                EXPECT_TRUE(message.is_object()) << "not one JSON object: " << *line;
                EXPECT_EQ(message.value("jsonrpc", ""), "2.0") << *line;
                return message;
            }
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        ADD_FAILURE() << "no line from zentrel-mcp in time; stderr:\n" << m_process.errorOutput();
        return Json();
    }

    // Serves the event loop until `condition` holds, at most `timeout`.
    static bool serveUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout = 30s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

private:
    McpProcess m_process;
};

std::vector<std::string> notifiedUris(const std::vector<Json> &messages)
{
    std::vector<std::string> uris;
    for (const Json &message : messages) {
        EXPECT_EQ(message.value("method", ""), "notifications/resources/updated") << message.dump();
        uris.push_back(message["params"].value("uri", ""));
    }
    std::sort(uris.begin(), uris.end());
    return uris;
}

TEST(RealEditor, SubscriptionsFollowTheEditorsChangeFeed)
{
    EditorRig rig;
    ASSERT_NE(rig.server(), nullptr);
    ASSERT_TRUE(rig.server()->isListening());
    McpClient client(rig);

    client.request(1, "initialize", {{"protocolVersion", "2025-11-25"}, {"capabilities", Json::object()}});
    EXPECT_EQ(client.next()["result"]["serverInfo"]["name"], "zentrel-mcp-proxy");
    client.send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});

    // The status as the editor answers it now.
    client.request(2, "resources/read", {{"uri", "zentrel-mcp://status"}});
    const Json read = client.next();
    const Json status = Json::parse(read["result"]["contents"][0]["text"].get<std::string>());
    EXPECT_EQ(status["ok"], true);
    EXPECT_EQ(status["editorAvailable"], true);
    EXPECT_EQ(status["editor"]["ok"], true);
    EXPECT_EQ(status["discovery"]["baseUrl"], rig.server()->baseUrl().toStdString());

    for (int id : {3, 4}) {
        client.request(id, "resources/subscribe",
                       {{"uri", id == 3 ? "zentrel-mcp://status" : "zentrel-mcp://document-snapshot"}});
        const Json answer = client.next();
        EXPECT_EQ(answer["id"], id);
        EXPECT_EQ(answer["result"], Json::object());
    }
    ASSERT_TRUE(McpClient::serveUntil([&] { return rig.pollingSession(); }));

    // A document edit: the window posts its notices, the poll returns them, the poller re-reads
    // both resources and polls again. Neither content changed, so nothing is announced: the next
    // line is the answer to the ping sent after the poller is back in its poll.
    const int waitsBefore = rig.clock->pollWaits();
    const quint64 seqBefore = rig.window->resourceChanges().latestSequence();
    pipe_t input = {};
    input_init(&input, 0);
    ASSERT_TRUE(rig.window->document()->addPipe(input, QModelIndex(), false).isValid());
    EXPECT_GE(rig.window->resourceChanges().latestSequence(), seqBefore + 10);
    ASSERT_TRUE(McpClient::serveUntil([&] { return rig.clock->pollWaits() > waitsBefore && rig.pollingSession(); }));
    client.request(5, "ping");
    EXPECT_EQ(client.next(), Json::parse(R"({"id":5,"jsonrpc":"2.0","result":{}})"));

    // The interface goes: each subscribed resource is announced once, with pings answered in
    // between on lines of their own.
    rig.window->setAiToolsEnabled(false);
    std::vector<Json> notices;
    int answered = 0;
    for (int id = 6; id < 9; ++id)
        client.request(id, "ping");
    while (notices.size() < 2 || answered < 3) {
        const Json message = client.next();
        if (message.is_null())
            break;
        if (message.contains("id"))
            ++answered;
        else
            notices.push_back(message);
    }
    EXPECT_EQ(notifiedUris(notices), (std::vector<std::string>{"zentrel-mcp://document-snapshot", "zentrel-mcp://status"}));
    client.request(9, "resources/read", {{"uri", "zentrel-mcp://status"}});
    EXPECT_EQ(client.next()["result"]["contents"][0]["text"],
              R"({"editorAvailable":false,"error":"No running Zentrel Editor detected.","message":"No running Zentrel Editor detected.","ok":false})");

    // A new run of the interface (new port, token and owner): a new session, and both resources,
    // whose content differs again, are announced once.
    rig.window->setAiToolsEnabled(true);
    ASSERT_TRUE(rig.server()->isListening());
    notices = {client.next(), client.next()};
    EXPECT_EQ(notifiedUris(notices), (std::vector<std::string>{"zentrel-mcp://document-snapshot", "zentrel-mcp://status"}));
    ASSERT_TRUE(McpClient::serveUntil([&] { return rig.pollingSession(); }));
    client.request(10, "ping");
    EXPECT_EQ(client.next()["id"], 10);

    // The end of input ends the session at the editor, then the program.
    client.process().closeInput();
    ASSERT_TRUE(McpClient::serveUntil([&] { return client.process().exited(); }));
    EXPECT_EQ(client.process().exitStatus(), 0) << client.process().errorOutput();
    EXPECT_EQ(rig.server()->router().sessionCount(), 0);
}

} // namespace realeditor_test
