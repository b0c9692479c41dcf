// zentrel-mcp's resource URIs and tool calls from outside: a URI through the checks and the
// template parsers, or one of the thirteen tools called with arguments from the input against an
// editor whose answers come from the input too. Every tool result is {"content": [one text block
// holding the compact JSON of the structured content], "isError": bool, "structuredContent": object},
// and nothing a tool does is a JSON-RPC error.
//
// Input: byte 0 even: the rest is a URI. Byte 0 odd: byte 1 picks the tool, byte 2 the health
// route's answer, byte 3 the routes' status; the rest up to the first line feed is the arguments
// (an object as it stands; any other JSON value, or the text as a string, under each member a tool
// reads), and the rest after it the routes' body.

#include "localapi/shared/discoveryfile.h"
#include "mcp/editorhttp.h"
#include "mcp/jsonrpc.h"
#include "mcp/mcpserver.h"
#include "mcp/resourcepoller.h"
#include "mcp/resources.h"
#include "mcp/toolcalls.h"
#include "mcp/tools.h"

#include <httplib.h>

#include <QDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

// Qt 5.15's JSON parser does not free the container value of a member that a later member of the
// same name replaces; that is no finding of the code under test.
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

char g_folder[] = "/tmp/fuzz_mcpresources.XXXXXX";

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

const int kStatuses[] = {200, 200, 200, 200, 400, 404, 409, 500, 503};

const char *const kTools[] = {
    kToolReadPipeMappings,      kToolConnectAssessment,  kToolConnect,
    kToolListProbeSlots,        kToolSetProbeSlot,       kToolReadProbeEvents,
    kToolPresetPatch,           kToolSetDefaultPortNames, kToolResourcesList,
    kToolResourcesRead,         kToolResourceTemplatesList, kToolResourcesSubscribe,
    kToolResourcesUnsubscribe,
};

void removeFolder()
{
    QDir(QString::fromLocal8Bit(g_folder)).removeRecursively();
}

bool startsWith(const std::string &text, const char *prefix)
{
    return text.rfind(prefix, 0) == 0;
}

void checkUri(const std::string &uri)
{
    const bool known = isKnownResourceUri(uri);
    const bool subscribable = isSubscribableUri(uri);
    const bool mappings = isPipeMappingsUri(uri);
    const bool portOptions = isPipePortOptionsUri(uri);
    check(!subscribable || known);
    check(!mappings || known);
    check(!portOptions || known);
    check(!(mappings && portOptions));
    check(!(subscribable && (mappings || portOptions)));

    for (const bool mappingsForm : {true, false}) {
        PipeAddress address = {{7, 7}};
        std::string error = "stale";
        const bool parsed = mappingsForm ? parsePipeMappingsUri(uri, address, error)
                                         : parsePipePortOptionsUri(uri, address, error);
        const bool form = mappingsForm ? mappings : portOptions;
        check(parsed == error.empty());
        check(!parsed || form);
        check(form || error == kUnknownResourceUriText);
        if (parsed) {
            check(!address.isEmpty());
            for (const PipeAddressSegment &segment : address)
                check(segment.row >= 0 && segment.column >= 0);
        } else {
            check(startsWith(error, "Pipe ") || error == kUnknownResourceUriText);
        }
        if (form) {
            std::string validation = "stale";
            check(validateResourceUri(uri, validation) == parsed);
            check(validation == error);
        }
    }
    if (!mappings && !portOptions) {
        std::string validation = "stale";
        check(validateResourceUri(uri, validation));
        check(validation.empty());
    }
}

Json argumentsFrom(const std::string &text)
{
    Json value;
    if (!parseJsonText(text, value))
        value = text;
    if (value.is_object())
        return value;
    Json arguments = Json::object();
    for (const char *member : {"address", "uri", "slot", "sinceSeq", "maxGroups", "destination", "serial"})
        arguments[member] = value;
    return arguments;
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
    // A change poll answers at once; the poller's pause after a refusal ends with the shutdown.
    setResourcePollerTimings({std::chrono::milliseconds(1000), 0});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        checkUri(rest);
        return 0;
    }
    if (size < 4)
        return 0;

    Script script;
    switch (data[2] % 3) {
    case 0: break;
    case 1: script.healthStatus = 503; break;
    default: script.healthBody = "[]"; break;
    }
    script.status = kStatuses[data[3] % (sizeof kStatuses / sizeof kStatuses[0])];
    const std::string payload = rest.substr(3);
    const std::size_t split = payload.find('\n');
    const std::string argumentsText = payload.substr(0, split);
    script.body = split == std::string::npos ? std::string() : payload.substr(split + 1);
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_script = script;
    }

    std::istringstream input;
    std::ostringstream output;
    setJsonRpcStreams(&input, &output);
    const char *tool = kTools[data[1] % (sizeof kTools / sizeof kTools[0])];
    McpServerState state;
    const Json result = callTool(tool, argumentsFrom(argumentsText), state);
    // The subscription steps may have started the poller: it ends, and its session with it.
    shutdownServer(state);
    setJsonRpcStreams(nullptr, nullptr);

    check(result.is_object() && result.size() == 3);
    check(result.contains("isError") && result["isError"].is_boolean());
    check(result.contains("structuredContent") && result["structuredContent"].is_object());
    check(result.contains("content") &&
          result["content"] == Json::array({{{"type", "text"}, {"text", compactJson(result["structuredContent"])}}}));
    compactJson(result);

    // Only the poller writes here, and only notifications.
    std::istringstream lines(output.str());
    std::string line;
    while (std::getline(lines, line)) {
        Json message;
        check(parseJsonObjectText(line, message));
        check(stringMember(message, "method") == "notifications/resources/updated");
        check(!message.contains("error") && !message.contains("id"));
    }
    return 0;
}
