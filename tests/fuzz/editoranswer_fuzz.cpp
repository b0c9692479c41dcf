// The editor's answers reach zentrel-mcp over HTTP: whatever status and body an editor (or whatever
// listens on its port) sends, no exception leaves an operation of the editor client, the result's
// json is an object, and the error text is one of the client's own or the "error" the editor wrote.
//
// Input: byte 0 picks the operation, byte 1 the health route's answer, byte 2 the route's status;
// the rest is the route's body. A fake editor on 127.0.0.1 sends them; the same status and body also
// go through the GET and POST checks directly.

#include "localapi/shared/discoveryfile.h"
#include "mcp/editorclient.h"
#include "mcp/editorhttp.h"

#include <httplib.h>

#include <QByteArray>
#include <QDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// Qt 5.15's JSON parser does not free the container value of a member that a later member of the
// same name replaces ({"a":{},"a":1}); that is no finding of the code under test. Its frames carry
// no symbols, so the suppression names the module.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

namespace {

using namespace mcp_stdio_http;

void check(bool ok)
{
    if (!ok)
        abort();
}

char g_folder[] = "/tmp/fuzz_editoranswer.XXXXXX";

struct Script
{
    int healthStatus = 200;
    std::string healthBody = "{}";
    int status = 200;
    std::string body;
};

std::mutex g_mutex;
Script g_script;
httplib::Server *g_server = nullptr;
EditorDiscoveryRecord g_record;

const int kStatuses[] = {200, 200, 200, 200, 400, 401, 404, 409, 500, 503, 204};

void removeFolder()
{
    QDir(QString::fromLocal8Bit(g_folder)).removeRecursively();
}

// The editor's own text: the "error" of a body that is a JSON object.
std::string editorText(const std::string &body)
{
    Json object;
    return parseJsonObjectText(body, object) ? stringMember(object, "error") : std::string();
}

bool isKnownText(const std::string &error, int status, const std::string &body)
{
    static const std::set<std::string> texts = {
        "", kNoEditorText, kEditorNotReachableError, kEditorInvalidJsonText, kInvalidJsonPayloadText,
        kInvalidDevicesText, kInvalidCurrentPresetText, kInvalidPortNamesText, kInvalidAssessmentText,
        kInvalidRegistrationText, kSubscriptionRejectedText, kInvalidChangesText};
    static const std::regex transport("HTTP request failed \\([0-9]+\\)\\.");
    return texts.count(error) || error == httpStatusText(status) || error == editorText(body) ||
           std::regex_match(error, transport);
}

const std::vector<std::function<EditorCallResult(const Json &)>> &operations()
{
    static const std::vector<std::function<EditorCallResult(const Json &)>> list = {
        [](const Json &) { return fetchEditorStatus(); },
        [](const Json &) { return fetchAvailableDevices(); },
        [](const Json &) { return fetchCurrentPreset(); },
        [](const Json &) { return fetchDocumentSnapshot(false); },
        [](const Json &) { return fetchDocumentSnapshot(true); },
        [](const Json &) { return fetchPortNames(); },
        [](const Json &) { return fetchPipeMappings({{0, 1}, {2, 3}}); },
        [](const Json &) { return fetchPipePortOptions({{0, 0}}); },
        [](const Json &) { return fetchProbeSlots(); },
        [](const Json &arguments) { return fetchProbeEvents(arguments); },
        [](const Json &arguments) { return postConnectAssessment(arguments); },
        [](const Json &arguments) { return postConnect(arguments); },
        [](const Json &arguments) { return postApplyPresetPatch(arguments); },
        [](const Json &arguments) { return postSetPortNames(arguments); },
        [](const Json &arguments) { return postProbeSlot(arguments); },
        [](const Json &) { return registerEditorSession(g_record); },
        [](const Json &) { return pushSubscriptions(g_record, "s1", {"zentrel-mcp://status"}); },
        [](const Json &) { return pollResourceChanges(g_record, "s1", 3, 5000); },
    };
    return list;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    check(mkdtemp(g_folder) != nullptr);
    std::atexit(removeFolder);
    qputenv("ZENTREL_MCP_STATE_DIR", QByteArray(g_folder) + "/state");

    g_server = new httplib::Server;
    auto handler = [](const httplib::Request &request, httplib::Response &response) {
        const std::lock_guard<std::mutex> lock(g_mutex);
        const bool health = request.path == "/healthz";
        response.status = health ? g_script.healthStatus : g_script.status;
        response.set_content(health ? g_script.healthBody : g_script.body, "application/json");
    };
    g_server->Get(".*", handler);
    g_server->Post(".*", handler);
    const int port = g_server->bind_to_any_port("127.0.0.1");
    check(port > 0);
    std::thread([] { g_server->listen_after_bind(); }).detach();

    g_record.ownerId = "owner";
    g_record.authToken = "token";
    g_record.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    g_record.pid = 1;
    check(writeDiscoveryFile(g_record));

    EditorTimeouts timeouts;
    timeouts.shortRead = std::chrono::milliseconds(2000);
    timeouts.longRead = std::chrono::milliseconds(2000);
    setEditorTimeouts(timeouts);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    Script script;
    switch (data[1] % 4) {
    case 0: break;
    case 1: script.healthBody = "OK"; break;
    case 2: script.healthStatus = 503; break;
    default: script.healthBody = "[]"; break;
    }
    script.status = kStatuses[data[2] % (sizeof kStatuses / sizeof kStatuses[0])];
    script.body.assign(reinterpret_cast<const char *>(data) + 3, size - 3);

    // The checks alone.
    EditorHttpAnswer answer;
    answer.transportOk = true;
    answer.status = script.status;
    answer.body = script.body;
    for (const bool post : {false, true}) {
        Json json = Json::array();
        std::string error = "unset";
        const bool ok = post ? checkEditorPostResponse(answer, json, error) : checkEditorResponse(answer, json, error);
        check(json.is_object());
        check(ok == error.empty());
        check(isKnownText(error, script.status, script.body));
    }

    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_script = script;
    }
    // The body doubles as the tool's arguments where it is an object.
    Json arguments;
    if (!parseJsonObjectText(script.body, arguments))
        arguments = Json::object();
    const auto &list = operations();
    const EditorCallResult result = list[data[0] % list.size()](arguments);
    check(result.json.is_object());
    check(!result.ok || result.handled);
    check(!result.ok || result.error.empty());
    check(isKnownText(result.error, script.status, script.body));
    compactJson(result.json);
    return 0;
}
