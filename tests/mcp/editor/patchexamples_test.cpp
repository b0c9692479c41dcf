// The patch examples zentrel-mcp hands to AI models apply as they stand: each one, in the order
// the document lists them, through the editor's loopback route to a shipped example preset as the
// window opened it, with the revision read just before, as a model would do it.

#include "app/editorseams.h"
#include "app/zentrel_editor.h"
#include "device/serialapi.h"
#include "document/pipelinemodel.h"
#include "localapi/localapiaccount.h"
#include "localapi/windowapihandlers.h"
#include "localapi/zentrellocalapiserver.h"
#include "mcp/resources.h"
#include "scripteddialogs.h"
#include "simhub/simhubserialbackend.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace patchexamples_test {

using Json = nlohmann::json;

// The window with its own loopback server, listening, its discovery file in a private folder.
struct WindowWithServer
{
    QTemporaryDir home;
    QByteArray previousStateDir = qgetenv("ZENTREL_MCP_STATE_DIR");
    EditorSeams previousSeams;
    std::unique_ptr<SerialAPI> serial = std::make_unique<SerialAPI>(std::make_unique<SimHubSerialBackend>());
    std::unique_ptr<zentrel_editor> window;

    WindowWithServer()
    {
        qputenv("ZENTREL_MCP_STATE_DIR", QFile::encodeName(home.filePath(QStringLiteral("state"))));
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
    ~WindowWithServer()
    {
        window.reset();
        setEditorSeams(std::move(previousSeams));
        qApp->setProperty("editorUiTestMode", QVariant());
        QSettings().clear();
        qputenv("ZENTREL_MCP_STATE_DIR", previousStateDir);
    }

    ZentrelLocalApiServer &server() const { return *qobject_cast<ZentrelLocalApiServer *>(window->apiServer()); }

    // One request to the route, answered on this (the window's) thread; the answer's JSON.
    Json route(const char *method, const char *path, const Json &body, int *status)
    {
        ApiRequest request;
        request.method = method;
        request.path = path;
        request.headers.emplace_back(QByteArrayLiteral("X-Zentrel-Auth"), server().authToken().toUtf8());
        if (!body.is_null())
            request.body = QByteArray::fromStdString(body.dump());
        const ApiResponse response = server().router().handle(request);
        *status = response.status;
        return Json::parse(response.body.toStdString(), nullptr, false);
    }
};

TEST(PatchExamples, EachAppliesInTurnToAShippedPreset)
{
    WindowWithServer rig;
    ASSERT_TRUE(rig.server().isListening());
    ScriptedDialogs dialogs;
    const QString example = QDir(QStringLiteral(ZT_EXAMPLES_DIR)).filePath(QStringLiteral("transpose-octave.json"));
    ASSERT_TRUE(rig.window->openFile(example, true)) << example.toStdString();

    const Json document = mcp_stdio_http::patchExamplesDocument();
    const Json &examples = document.at("examples");
    ASSERT_EQ(examples.size(), 15u);
    for (const Json &entry : examples) {
        const std::string title = entry.at("title");
        SCOPED_TRACE(title);
        int status = 0;
        const Json preset = rig.route("GET", "/api/v1/current-preset", Json(), &status);
        ASSERT_EQ(status, 200) << preset.dump();
        const Json request = {{"expectedRevision", preset.at("revision")}, {"patch", entry.at("patch")}};
        const Json answer = rig.route("POST", "/api/v1/apply-preset-patch", request, &status);
        EXPECT_EQ(status, 200) << answer.dump() << "\non " << preset.at("preset").dump();
        EXPECT_EQ(answer.value("ok", false), true);
        EXPECT_EQ(answer.value("wouldChange", false), true) << "every example changes something";
    }
    EXPECT_EQ(dialogs.count(ScriptedDialogs::Kind::MessageBox), 0);
}

} // namespace patchexamples_test
