// zentrel-mcp's prompts to the user from outside: a tool that may ask ("zentrel_connect" with or
// without a device named, or "zentrel_preset_patch" before which the device check runs) against
// an editor whose status, device list and connect answers come from the input, with the client's
// lines (answers to the prompts, errors, answers to other ids, requests in between, or the end of
// input) from the input too. Every tool result is {"content", "isError", "structuredContent"}, its
// content one text block of the structured content's compact JSON, with one of the known payloads,
// and a connect that replaces the offline document is sent only after the client answered a
// confirmation prompt with the selection "continue" exactly.
//
// Input: byte 0: bit 0 the client declares form elicitation, bits 1-2 pick the tool call. The
// rest is lines: "#<body>" is the status answer, "%<body>" the device list, "@<digit><body>" the
// next connect answer (the digit picks the HTTP status); any other line is the client's.

#include "localapi/shared/discoveryfile.h"
#include "mcp/editorhttp.h"
#include "mcp/jsonrpc.h"
#include "mcp/mcpserver.h"
#include "mcp/resourcepoller.h"
#include "tests/mcp/scriptedinput.h"

#include <httplib.h>

#include <QDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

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

char g_folder[] = "/tmp/fuzz_mcpelicitation.XXXXXX";

struct Answer
{
    int status = 200;
    std::string body;
};

struct Editor
{
    std::string status;
    std::string devices;
    std::deque<Answer> connects;
    std::vector<std::string> connectBodies;
    int patches = 0;
};

std::mutex g_mutex;
Editor g_editor;
httplib::Server *g_server = nullptr;

const int kStatuses[] = {200, 400, 404, 409, 502, 503};

const char kDefaultStatus[] =
    R"({"connected":false,"connectInProgress":false,"currentDevice":null,"unsavedChanges":{"requiresConfirmation":true}})";
const char kDefaultDevices[] =
    R"({"ok":true,"connected":false,"currentDevice":null,"deviceCount":2,"devices":[{"name":"Hub","serial":"S1"},{"name":"Desk"}]})";

// The codes of the tool errors the connect tools and the prompts answer with.
const std::set<std::string> kPromptCodes = {
    "elicitation_request_failed", "invalid_elicitation_response", "device_selection_cancelled",
    "connect_confirmation_required", "device_selection_required", "no_devices_available",
};

void removeFolder()
{
    QDir(QString::fromLocal8Bit(g_folder)).removeRecursively();
}

void serve(const httplib::Request &request, httplib::Response &response)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    response.status = 200;
    std::string body = R"({"ok":true})";
    if (request.path == "/api/v1/status") {
        body = g_editor.status;
    } else if (request.path == "/api/v1/available-devices") {
        body = g_editor.devices;
    } else if (request.path == "/api/v1/connect") {
        g_editor.connectBodies.push_back(request.body);
        if (!g_editor.connects.empty()) {
            response.status = g_editor.connects.front().status;
            body = g_editor.connects.front().body;
            g_editor.connects.pop_front();
        } else {
            response.status = 502;
            body = R"({"ok":false,"state":"connect_error","error":"No hub."})";
        }
    } else if (request.path == "/api/v1/apply-preset-patch") {
        ++g_editor.patches;
        body = R"({"ok":true,"revision":1,"wouldChange":false})";
    }
    response.set_content(body, "application/json");
}

// The client's line is an answer accepting the selection "continue", exactly.
bool isContinue(const std::string &line)
{
    Json message;
    if (!parseJsonObjectText(line, message) || hasMember(message, "method"))
        return false;
    const Json result = memberOrNull(message, "result");
    return stringMember(result, "action") == "accept" &&
           memberOrNull(objectMember(result, "content"), "selection") == Json("continue");
}

Json toolCall(int pick)
{
    Json params;
    switch (pick) {
    case 0: params = {{"name", "zentrel_connect"}, {"arguments", Json::object()}}; break;
    case 1: params = {{"name", "zentrel_connect"}, {"arguments", {{"serial", "S1"}}}}; break;
    case 2: params = {{"name", "zentrel_connect"}, {"arguments", {{"name", "Desk"}}}}; break;
    default:
        params = {{"name", "zentrel_preset_patch"}, {"arguments", {{"expectedRevision", 0}, {"patch", Json::array()}}}};
        break;
    }
    return Json{{"jsonrpc", "2.0"}, {"id", "call"}, {"method", "tools/call"}, {"params", params}};
}

void checkPayload(const std::string &tool, const Json &payload, bool isError)
{
    check(payload.is_object());
    const std::string code = stringMember(payload, "errorCode");
    if (kPromptCodes.count(code)) {
        check(isError);
        check(payload.at("ok") == Json(false));
        check(stringMember(payload, "tool") == tool);
        check(!stringMember(payload, "error").empty());
    }
    if (hasMember(payload, "canceled")) {
        check(!isError);
        check(payload.at("canceled") == Json(true) && payload.at("ok") == Json(false));
        check(stringMember(payload, "tool") == tool);
        check(stringMember(payload, "state") == "connect_cancelled");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    check(mkdtemp(g_folder) != nullptr);
    std::atexit(removeFolder);
    qputenv("ZENTREL_MCP_STATE_DIR", QByteArray(g_folder) + "/state");

    g_server = new httplib::Server;
    g_server->Get(".*", serve);
    g_server->Post(".*", serve);
    const int port = g_server->bind_to_any_port("127.0.0.1");
    check(port > 0);
    std::thread([] { g_server->listen_after_bind(); }).detach();

    EditorDiscoveryRecord record;
    record.ownerId = "owner";
    record.authToken = "token";
    record.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    record.pid = 1;
    check(writeDiscoveryFile(record));

    EditorTimeouts timeouts;
    timeouts.shortRead = std::chrono::milliseconds(2000);
    timeouts.longRead = std::chrono::milliseconds(2000);
    setEditorTimeouts(timeouts);
    setResourcePollerTimings({std::chrono::milliseconds(1000), 0});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool form = data[0] & 1;
    const int pick = (data[0] >> 1) & 3;
    const Json call = toolCall(pick);
    const std::string tool = call["params"]["name"];

    Editor editor;
    editor.status = kDefaultStatus;
    editor.devices = kDefaultDevices;
    std::vector<std::string> clientLines = {
        compactJson(Json{{"jsonrpc", "2.0"},
                         {"id", "init"},
                         {"method", "initialize"},
                         {"params",
                          {{"protocolVersion", "2025-11-25"},
                           {"capabilities", form ? Json{{"elicitation", {{"form", Json::object()}}}} : Json::object()}}}}),
        compactJson(call)};
    int continues = 0;
    std::istringstream lines(std::string(reinterpret_cast<const char *>(data) + 1, size - 1));
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == '#') {
            editor.status = line.substr(1);
        } else if (!line.empty() && line[0] == '%') {
            editor.devices = line.substr(1);
        } else if (line.size() >= 2 && line[0] == '@') {
            editor.connects.push_back({kStatuses[std::size_t(line[1]) % (sizeof kStatuses / sizeof kStatuses[0])], line.substr(2)});
        } else {
            continues += isContinue(line) ? 1 : 0;
            clientLines.push_back(line);
        }
    }
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_editor = editor;
    }

    // The client's lines reach the read loop as a client sends them: an answer only once a prompt
    // waits for one.
    mcp_test::LineBuffer outputLines;
    std::ostream output(&outputLines);
    {
        McpServerState state;
        mcp_test::ScriptedInput client(clientLines, state, outputLines);
        std::istream input(&client);
        setJsonRpcStreams(&input, &output);
        serveMessages(state);
        shutdownServer(state);
        setJsonRpcStreams(nullptr, nullptr);
    }

    // Exactly one answer to the call, a tool result; prompts numbered from 1 in order.
    int answers = 0;
    int prompts = 0;
    int confirmations = 0;
    for (const std::string &line : outputLines.lines()) {
        Json message;
        check(parseJsonObjectText(line, message));
        if (stringMember(message, "method") == "elicitation/create") {
            check(memberOrNull(message, "id") == Json(++prompts));
            const std::string text = stringMember(objectMember(message, "params"), "message");
            confirmations += text.rfind("Connecting to ", 0) == 0 ? 1 : 0;
            continue;
        }
        if (memberOrNull(message, "id") != Json("call"))
            continue;
        ++answers;
        const Json result = memberOrNull(message, "result");
        check(result.is_object() && result.size() == 3);
        check(result.contains("isError") && result.at("isError").is_boolean() && result.contains("structuredContent"));
        check(result.contains("content") &&
              result.at("content") ==
                  Json::array({{{"type", "text"}, {"text", compactJson(result.at("structuredContent"))}}}));
        checkPayload(tool, result.at("structuredContent"), result.at("isError").get<bool>());
    }
    check(answers == 1);
    check(form || prompts == 0);

    // A connect with the replacement confirmed only after the user's "continue".
    const std::lock_guard<std::mutex> lock(g_mutex);
    int replacing = 0;
    for (const std::string &body : g_editor.connectBodies) {
        Json sent;
        check(parseJsonObjectText(body, sent));
        replacing += isTrueMember(sent, "confirmReplace") ? 1 : 0;
        check(!hasMember(sent, "serial") || !hasMember(sent, "name"));
    }
    check(replacing <= 1);
    check(replacing <= continues);
    check(replacing <= confirmations);
    check(g_editor.connectBodies.size() <= std::size_t(1 + replacing));
    return 0;
}
