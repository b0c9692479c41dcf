// The built zentrel-mcp on the editor's own loopback server: the window as the editor builds it
// (offscreen, over the simulated hub's serial back-end, no hub attached), its server advertised in
// a private state folder, and the program driven through pipes as an AI client drives it. This
// thread is the window's GUI thread: while it waits for the program's lines it serves the event
// loop, through which the server's routes reach the window.
//
// A document edit, in the window or through "zentrel_preset_patch", posts its notices through the
// window; the poller re-reads the subscribed resources and announces only the content that changed,
// once. Switching the loopback interface off and on again announces each subscribed resource once
// each time. With a simulated hub on a port, "zentrel_connect" asks the user for the hub and for
// the replacement of the offline document, then connects the window. The patch examples of the
// built-in document apply, one after another, to a shipped example preset through the route.

#include "mcpprocess.h"

#include "app/editorseams.h"
#include "app/resourcechangelog.h"
#include "app/zentrel_editor.h"
#include "device/serialapi.h"
#include "device/zentrelsync.h"
#include "document/pipelinemodel.h"
#include "localapi/localapiaccount.h"
#include "localapi/windowapihandlers.h"
#include "localapi/zentrellocalapiserver.h"
#include "mcp/resources.h"
#include "pipecore/records_basic.h"
#include "scripteddialogs.h"
#include "simhub/simhubserialbackend.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>

namespace realeditor_test {

using Json = nlohmann::json;
using mcp_test::McpProcess;
using namespace std::chrono_literals;

// The window with the program's loopback server, its settings emptied and its discovery file in a
// folder of the test's own.
struct EditorRig
{
    QTemporaryDir home;
    QByteArray previousStateDir = qgetenv("ZENTREL_MCP_STATE_DIR");
    EditorSeams previousSeams;
    std::unique_ptr<SerialAPI> serial;
    std::unique_ptr<zentrel_editor> window;

    // `ports`: simulated hubs the window can find; none by default.
    explicit EditorRig(std::vector<std::shared_ptr<SimHubPort>> ports = {})
    {
        auto backend = std::make_unique<SimHubSerialBackend>();
        for (std::shared_ptr<SimHubPort> &port : ports)
            backend->add(std::move(port));
        serial = std::make_unique<SerialAPI>(std::move(backend));
        qputenv("ZENTREL_MCP_STATE_DIR", QFile::encodeName(stateDir()));
        QSettings().clear();
        qApp->setProperty("editorUiTestMode", true);
        EditorSeams seams;
        seams.makeApiServer = [](zentrel_editor *window) -> LocalApiServer * {
            return new ZentrelLocalApiServer(std::make_unique<WindowApiHandlers>(window),
                                             std::make_unique<NoLocalApiAccount>(), ZentrelLocalApiServer::Options(),
                                             window);
        };
        previousSeams = setEditorSeams(std::move(seams));
        window = std::make_unique<zentrel_editor>(nullptr, serial.get());
    }
    ~EditorRig()
    {
        if (window && window->hubMirror().status() != ZentrelSync::STATUS_DISCONNECTED)
            window->disconnectDevice(false);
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

// One request to a loopback route of the rig's server, answered on this (the window's) thread, as
// an authorised client sends it; the answer's JSON.
Json route(EditorRig &rig, const char *method, const char *path, const Json &body, int *status)
{
    ApiRequest request;
    request.method = method;
    request.path = path;
    request.headers.emplace_back(QByteArrayLiteral("X-Zentrel-Auth"), rig.server()->authToken().toUtf8());
    if (!body.is_null())
        request.body = QByteArray::fromStdString(body.dump());
    const ApiResponse response = rig.server()->router().handle(request);
    *status = response.status;
    return Json::parse(response.body.toStdString(), nullptr, false);
}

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

// Reads lines until the answer of `id` has come; the notifications read on the way go to `notices`.
Json answerOf(McpClient &client, int id, std::vector<Json> &notices)
{
    while (true) {
        const Json message = client.next();
        if (message.is_null())
            return message;
        if (!message.contains("id")) {
            notices.push_back(message);
            continue;
        }
        if (message["id"] == id)
            return message;
        ADD_FAILURE() << "an answer not asked for: " << message.dump();
    }
}

// Reads until `notices` holds `count` notifications, waits until the poller is back in its poll
// (the poll that reported the change had ended before the first of them was written), then pings:
// any further notification would come before the ping's answer.
void settleAfterNotices(McpClient &client, EditorRig &rig, std::vector<Json> &notices, std::size_t count, int pingId)
{
    while (notices.size() < count) {
        const Json message = client.next();
        if (message.is_null())
            return;
        EXPECT_FALSE(message.contains("id")) << message.dump();
        notices.push_back(message);
    }
    ASSERT_TRUE(McpClient::serveUntil([&] { return rig.pollingSession(); }));
    client.request(pingId, "ping");
    EXPECT_EQ(answerOf(client, pingId, notices)["result"], Json::object());
}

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

    // A document edit: the window posts its ten notices, the poll returns them, the poller re-reads
    // both resources and polls again. The snapshot changed, and so did the status, whose
    // "unsavedChanges" now says the document was edited; each is announced once.
    const quint64 seqBefore = rig.window->resourceChanges().latestSequence();
    pipe_t input = {};
    input_init(&input, 0);
    ASSERT_TRUE(rig.window->document()->addPipe(input, QModelIndex(), false).isValid());
    EXPECT_GE(rig.window->resourceChanges().latestSequence(), seqBefore + 10);
    std::vector<Json> edited;
    settleAfterNotices(client, rig, edited, 2, 5);
    EXPECT_EQ(notifiedUris(edited),
              (std::vector<std::string>{"zentrel-mcp://document-snapshot", "zentrel-mcp://status"}));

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

TEST(RealEditor, APatchAnnouncesTheSubscribedSnapshotOnce)
{
    EditorRig rig;
    ASSERT_TRUE(rig.server() && rig.server()->isListening());
    McpClient client(rig);
    client.request(1, "initialize", {{"protocolVersion", "2025-11-25"}, {"capabilities", Json::object()}});
    ASSERT_TRUE(client.next().contains("result"));

    // A pipeline row for the comment row to follow, then the revision the patch expects, as a
    // client reads it first.
    pipe_t input = {};
    input_init(&input, 0);
    ASSERT_TRUE(rig.window->document()->addPipe(input, QModelIndex(), false).isValid());
    client.request(2, "resources/read", {{"uri", "zentrel-mcp://current-preset"}});
    const Json preset = Json::parse(client.next()["result"]["contents"][0]["text"].get<std::string>());
    ASSERT_EQ(preset["ok"], true) << preset.dump();
    const Json revision = preset["revision"];
    ASSERT_TRUE(revision.is_number_integer()) << preset.dump();

    client.request(3, "resources/subscribe", {{"uri", "zentrel-mcp://document-snapshot"}});
    EXPECT_EQ(client.next()["result"], Json::object());
    ASSERT_TRUE(McpClient::serveUntil([&] { return rig.pollingSession(); }));

    // The patch: one undoable step in the window, whose ten notices make one announcement.
    const Json patch = Json::parse(R"([{"op":"add","path":"/rows/-","value":{"rowType":"comment","comment":"Added by zentrel-mcp"}},
                                       {"op":"replace","path":"/description","value":"Patched through zentrel-mcp"}])");
    client.request(4, "tools/call",
                   {{"name", "zentrel_preset_patch"}, {"arguments", {{"expectedRevision", revision}, {"patch", patch}}}});
    std::vector<Json> notices;
    const Json answer = answerOf(client, 4, notices);
    ASSERT_EQ(answer["result"]["isError"], false) << answer.dump();
    const Json &applied = answer["result"]["structuredContent"];
    EXPECT_EQ(applied["ok"], true);
    EXPECT_EQ(applied["operation"], "apply_preset_patch");
    EXPECT_EQ(applied["wouldChange"], true);
    EXPECT_EQ(applied["revision"], revision.get<int>() + 1);
    EXPECT_EQ(applied["documentSnapshot"]["description"], "Patched through zentrel-mcp");
    EXPECT_EQ(rig.window->document()->revision(), std::size_t(revision.get<int>() + 1));

    settleAfterNotices(client, rig, notices, 1, 5);
    EXPECT_EQ(notifiedUris(notices), std::vector<std::string>{"zentrel-mcp://document-snapshot"});

    // A stale revision is refused by the editor, as a tool result: no step, no notice, no
    // announcement.
    const quint64 seqAfter = rig.window->resourceChanges().latestSequence();
    client.request(6, "tools/call",
                   {{"name", "zentrel_preset_patch"}, {"arguments", {{"expectedRevision", revision}, {"patch", patch}}}});
    notices.clear();
    const Json refused = answerOf(client, 6, notices);
    EXPECT_EQ(refused["result"]["isError"], true);
    EXPECT_EQ(refused["result"]["structuredContent"]["error"], "Revision mismatch.") << refused.dump();
    client.request(7, "ping");
    answerOf(client, 7, notices);
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(rig.window->resourceChanges().latestSequence(), seqAfter);
    EXPECT_EQ(rig.window->document()->revision(), std::size_t(revision.get<int>() + 1));

    client.process().closeInput();
    ASSERT_TRUE(McpClient::serveUntil([&] { return client.process().exited(); }));
    EXPECT_EQ(client.process().exitStatus(), 0) << client.process().errorOutput();
}

TEST(RealEditor, ConnectAsksForTheHubAndTheReplacementThenConnects)
{
    SimHubConfig config;
    config.deviceName = "Stage";
    auto port = std::make_shared<SimHubPort>("/sim/hub0", std::make_shared<SimHub>(config));
    ScriptedDialogs dialogs;
    EditorRig rig({port});
    ASSERT_TRUE(rig.server() && rig.server()->isListening());

    // An offline document that differs from the hub's preset.
    pipe_t input = {};
    input_init(&input, 0);
    ASSERT_TRUE(rig.window->document()->addPipe(input, QModelIndex(), false).isValid());

    McpClient client(rig);
    client.request(1, "initialize",
                   {{"protocolVersion", "2025-11-25"}, {"capabilities", {{"elicitation", {{"form", Json::object()}}}}}});
    ASSERT_TRUE(client.next().contains("result"));
    client.request(2, "resources/subscribe", {{"uri", "zentrel-mcp://available-devices"}});
    EXPECT_EQ(client.next()["result"], Json::object());
    ASSERT_TRUE(McpClient::serveUntil([&] { return rig.pollingSession(); }));

    client.request(3, "tools/call", {{"name", "zentrel_connect"}, {"arguments", Json::object()}});
    std::vector<Json> notices;
    const auto nextPrompt = [&] {
        while (true) {
            const Json message = client.next();
            if (message.is_null() || message.value("method", "") == "elicitation/create")
                return message;
            EXPECT_FALSE(message.contains("id")) << message.dump();
            notices.push_back(message);
        }
    };
    Json choice;
    const std::string title = "Stage (ZT-0000001, HW 1.00, FW 1.16.8, firmware)";
    [&] {
        const Json prompt = nextPrompt();
        ASSERT_EQ(prompt["id"], 1) << prompt.dump();
        choice = prompt["params"]["requestedSchema"]["properties"]["selection"]["oneOf"];
    }();
    EXPECT_EQ(choice, Json::parse(R"([{"const":"serial:ZT-0000001","title":")" + title +
                                  R"("},{"const":"cancel","title":"Cancel"}])"));
    client.send({{"jsonrpc", "2.0"}, {"id", 1}, {"result", {{"action", "accept"}, {"content", {{"selection", "serial:ZT-0000001"}}}}}});

    // The editor found the document different and asks before replacing it.
    Json confirmation;
    [&] { confirmation = nextPrompt(); }();
    EXPECT_EQ(confirmation["id"], 2);
    EXPECT_EQ(confirmation["params"]["message"],
              "Connecting to " + title +
                  " would replace the current offline document. Continue to  the downloaded preset, or cancel so the "
                  "current document stays untouched and can be saved manually first.");
    EXPECT_EQ(rig.window->hubMirror().status(), ZentrelSync::STATUS_DISCONNECTED);
    client.send({{"jsonrpc", "2.0"}, {"id", 2}, {"result", {{"action", "accept"}, {"content", {{"selection", "continue"}}}}}});

    const Json answer = answerOf(client, 3, notices);
    ASSERT_EQ(answer["result"]["isError"], false) << answer.dump();
    const Json &connected = answer["result"]["structuredContent"];
    EXPECT_EQ(connected["state"], "applied");
    EXPECT_EQ(connected["currentDevice"]["serial"], "ZT-0000001");
    EXPECT_EQ(rig.window->hubMirror().status(), ZentrelSync::STATUS_IN_SYNC);
    EXPECT_TRUE(connected.contains("revision"));

    // The device list changed once (the hub is now the connected one), and so it was announced.
    settleAfterNotices(client, rig, notices, 1, 4);
    EXPECT_EQ(notifiedUris(notices), std::vector<std::string>{"zentrel-mcp://available-devices"});
    EXPECT_EQ(dialogs.count(ScriptedDialogs::Kind::MessageBox), 0);

    client.process().closeInput();
    ASSERT_TRUE(McpClient::serveUntil([&] { return client.process().exited(); }));
    EXPECT_EQ(client.process().exitStatus(), 0) << client.process().errorOutput();
}

// The patch examples zentrel-mcp hands to AI models apply as they stand: each one, in the order the
// document lists them, through the loopback route to the shipped example "Transpose Up an Octave"
// as the window opened it, with the revision read just before, as a model would do it.
TEST(RealEditor, ThePatchExamplesApplyInTurnToAShippedPreset)
{
    EditorRig rig;
    ASSERT_TRUE(rig.server() && rig.server()->isListening());
    ScriptedDialogs dialogs;
    const QString example = QDir(QStringLiteral(ZT_EXAMPLES_DIR)).filePath(QStringLiteral("transpose-octave.json"));
    ASSERT_TRUE(rig.window->openFile(example, true)) << example.toStdString();

    const Json document = mcp_stdio_http::patchExamplesDocument();
    const Json &examples = document.at("examples");
    ASSERT_EQ(examples.size(), 15u);
    for (const Json &entry : examples) {
        SCOPED_TRACE(entry.at("title").get<std::string>());
        int status = 0;
        const Json preset = route(rig, "GET", "/api/v1/current-preset", Json(), &status);
        ASSERT_EQ(status, 200) << preset.dump();
        const Json request = {{"expectedRevision", preset.at("revision")}, {"patch", entry.at("patch")}};
        const Json answer = route(rig, "POST", "/api/v1/apply-preset-patch", request, &status);
        EXPECT_EQ(status, 200) << answer.dump() << "\non " << preset.at("preset").dump();
        EXPECT_EQ(answer.value("ok", false), true);
        EXPECT_EQ(answer.value("wouldChange", false), true) << "every example changes something";
    }
    EXPECT_EQ(dialogs.count(ScriptedDialogs::Kind::MessageBox), 0);
}

} // namespace realeditor_test
