// The window's side: the change feed answered from the window's own log, and the editor's window
// with its real loopback server (as the program installs it), reached over HTTP.

#include "httpclient.h"

#include "app/editorseams.h"
#include "app/localapiserver.h"
#include "app/resourcechangelog.h"
#include "app/zentrel_editor.h"
#include "device/serialapi.h"
#include "document/pipelinemodel.h"
#include "localapi/shared/discoveryfile.h"
#include "localapi/windowapihandlers.h"
#include "localapi/zentrellocalapiserver.h"
#include "pipecore/records_basic.h"
#include "simhub/simhubserialbackend.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace windowapihandlers_test {

using namespace localapi_test;

// Collects the `changedResources` strings in their order. A missing key gives an empty list.
QStringList urisOf(const QJsonObject &answer)
{
    QStringList list;
    for (const QJsonValue &value : answer.value("changedResources").toArray())
        list << value.toString();
    return list;
}

TEST(WindowApiHandlers, ResourceChangesListEachUriOnceAfterTheGivenNumber)
{
    ResourceChangeLog log;
    // Sequence numbers are sent as strings, since values such as 18446744073709551615 below cannot
    // be held exactly by a JSON double.
    EXPECT_EQ(QJsonDocument(resourceChangesJson(log, 0)).toJson(QJsonDocument::Compact),
              QByteArray(R"({"changedResources":[],"latestSeq":"0","ok":true,"sinceSeq":"0"})"));
    // The five posts get sequences 1 to 5. Each URI is listed once, in the order of its first post
    // after `since`. From 0, the posts are 1, 2, 1, 3, 2, giving 1, 2, 3; from 1, they are 2, 1,
    // 3, 2, giving 2, 1, 3; from 4, only the post of URI 2 remains.
    for (const char *uri : {"a://1", "a://2", "a://1", "a://3", "a://2"})
        log.post(QString::fromLatin1(uri));
    const struct
    {
        quint64 since;
        QStringList expected;
    } cases[] = {
        {0, {"a://1", "a://2", "a://3"}},
        {1, {"a://2", "a://1", "a://3"}},
        {4, {"a://2"}},
        {5, {}},
        {6, {}},
        {quint64(1) << 63, {}},
        {18446744073709551615ull, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.since);
        const QJsonObject answer = resourceChangesJson(log, c.since);
        EXPECT_EQ(urisOf(answer), c.expected);
        EXPECT_EQ(answer.value("sinceSeq"), QJsonValue(QString::number(c.since)));
        EXPECT_EQ(answer.value("latestSeq"), QJsonValue("5"));
        EXPECT_EQ(answer.value("ok"), QJsonValue(true));
    }
}

// The window as the editor builds it, with the program's server factory, over a serial layer
// without hubs, its settings emptied and its discovery file in a folder of the test's own.
struct EditorRig
{
    QTemporaryDir stateFolder;
    QByteArray previousStateDir = qgetenv("ZENTREL_MCP_STATE_DIR");
    EditorSeams previousSeams;
    // Declared before `window`, so it is destroyed after the window that uses it.
    std::unique_ptr<SerialAPI> serial = std::make_unique<SerialAPI>(std::make_unique<SimHubSerialBackend>());
    std::unique_ptr<zentrel_editor> window;

    // The state folder, the cleared settings, the test-mode property and the server seam are all
    // in place before the window is built, because the window uses them as it is constructed.
    EditorRig()
    {
        qputenv("ZENTREL_MCP_STATE_DIR", stateFolder.path().toLocal8Bit());
        QSettings().clear();
        qApp->setProperty("editorUiTestMode", true);
        EditorSeams seams;
        seams.makeApiServer = makeEditorApiServer;
        previousSeams = setEditorSeams(std::move(seams));
        window = std::make_unique<zentrel_editor>(nullptr, serial.get());
    }
    // Undoes the constructor in reverse order. The window goes first, which stops its server, and
    // only then are the seams, settings and environment restored.
    ~EditorRig()
    {
        window.reset();
        setEditorSeams(std::move(previousSeams));
        qApp->setProperty("editorUiTestMode", QVariant());
        QSettings().clear();
        qputenv("ZENTREL_MCP_STATE_DIR", previousStateDir);
    }

    // `qobject_cast` gives null if the window's server is not a `ZentrelLocalApiServer`.
    ZentrelLocalApiServer *server() const { return qobject_cast<ZentrelLocalApiServer *>(window->apiServer()); }
    int port() const { return QUrl(server()->baseUrl()).port(); }
    httplib::Headers token() const { return tokenHeader(server()->authToken()); }
    // Sends an authorised request, expects status 200, and parses the body. A body that is not a
    // JSON object gives an empty object.
    QJsonObject call(const std::string &method, const std::string &path)
    {
        const HttpAnswer answer = sendServing(port(), method, path, token());
        EXPECT_EQ(answer.status, 200) << path;
        return QJsonDocument::fromJson(QByteArray::fromStdString(answer.body)).object();
    }
};

TEST(WindowApiHandlers, TheEditorServesItsChangeFeedWithAiToolsOn)
{
    EditorRig rig;
    ASSERT_TRUE(rig.window->aiToolsEnabled());
    ASSERT_NE(rig.server(), nullptr);
    ASSERT_TRUE(rig.server()->isListening());
    EditorDiscoveryRecord record;
    ASSERT_TRUE(readDiscoveryFile(&record));
    EXPECT_EQ(record.baseUrl, rig.server()->baseUrl());

    // Registering returns a session id and the current latest sequence, which serves as the
    // starting point for the polls below.
    const QJsonObject registration = rig.call("POST", "/api/v1/mcp-sessions/register");
    const QString sessionId = registration.value("sessionId").toString();
    const QString since = registration.value("latestSeq").toString();
    EXPECT_EQ(since, QString::number(rig.window->resourceChanges().latestSequence()));

    // One document edit.
    pipe_t input = {};
    input_init(&input, 0);
    ASSERT_TRUE(rig.window->document()->addPipe(input, QModelIndex(), false).isValid());
    // One added pipe is expected to post at least ten changes to the window's log.
    ASSERT_GE(rig.window->resourceChanges().latestSequence(), since.toLongLong() + 10);

    // With `timeoutMs=0` the poll answers at once; `timedOut` is false because changes are already
    // waiting.
    const QJsonObject poll = rig.call("GET", "/api/v1/mcp-sessions/resource-changes?sessionId=" + sessionId.toStdString() +
                                                 "&sinceSeq=" + since.toStdString() + "&timeoutMs=0");
    EXPECT_EQ(urisOf(poll), ResourceChangeLog::documentResourceUris());
    EXPECT_EQ(poll.value("latestSeq"), QJsonValue(QString::number(rig.window->resourceChanges().latestSequence())));
    EXPECT_EQ(poll.value("timedOut"), QJsonValue(false));

    // The sessionless feed gives the same URI list. Asking again from its `latestSeq` gives no
    // URIs and the same `latestSeq`.
    const QJsonObject feed = rig.call("GET", "/api/v1/mcp-resource-changes?sinceSeq=" + since.toStdString());
    EXPECT_EQ(urisOf(feed), ResourceChangeLog::documentResourceUris());
    const QString latest = feed.value("latestSeq").toString();
    const QJsonObject none = rig.call("GET", "/api/v1/mcp-resource-changes?sinceSeq=" + latest.toStdString());
    EXPECT_TRUE(urisOf(none).isEmpty());
    EXPECT_EQ(none.value("latestSeq"), QJsonValue(latest));

    // The editor's own server reaches the window's probe slots.
    const HttpAnswer probeSlots = sendServing(rig.port(), "GET", "/api/v1/probe-slots", rig.token());
    EXPECT_EQ(probeSlots.status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(probeSlots.body)).object().value("slots").toArray().size(),
              4);
}

TEST(WindowApiHandlers, SwitchingAiToolsOffWithdrawsTheServerAndOnAgainStartsANewRun)
{
    EditorRig rig;
    const QString file = rig.stateFolder.filePath(QStringLiteral("current-editor.json"));
    ASSERT_TRUE(QFile::exists(file));
    const QString firstToken = rig.server()->authToken();
    const int firstPort = rig.port();

    // Turning the tools off stops the server and deletes the discovery file. A request to the old
    // port then gets no answer, which `send` reports as -1.
    rig.window->setAiToolsEnabled(false);
    EXPECT_FALSE(rig.server()->isListening());
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(send(firstPort, "GET", "/healthz", {}).status, -1);

    // Turning them on again starts a new run with a new token. The discovery file holds the new
    // token, and the old token is refused with 401.
    rig.window->setAiToolsEnabled(true);
    ASSERT_TRUE(rig.server()->isListening());
    EXPECT_NE(rig.server()->authToken(), firstToken);
    EditorDiscoveryRecord record;
    ASSERT_TRUE(readDiscoveryFile(&record));
    EXPECT_EQ(record.authToken, rig.server()->authToken());
    EXPECT_EQ(send(rig.port(), "GET", "/api/v1/status", tokenHeader(firstToken)).status, 401);
    EXPECT_EQ(send(rig.port(), "GET", "/api/v1/status", rig.token()).status, 200);

    // The window's destructor stops the server: the file goes with it.
    rig.window.reset();
    EXPECT_FALSE(QFile::exists(file));
}

} // namespace windowapihandlers_test
