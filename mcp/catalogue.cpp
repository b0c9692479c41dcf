/*
 * Dispatches the catalogue methods. The lists are answered at once. A read, subscribe, unsubscribe
 * or tool call is first checked on the calling thread, and any refusal is sent as -32602 before
 * editor work is queued. The request then goes to runEditorCall, which writes the answer when the
 * call ends.
 */
#include "mcp/catalogue.h"

#include "mcp/callrunner.h"
#include "mcp/jsonrpc.h"
#include "mcp/resourcepoller.h"
#include "mcp/resources.h"
#include "mcp/toolcalls.h"
#include "mcp/tools.h"

namespace mcp_stdio_http {

namespace {

const int kInvalidParams = -32602;

// The checks of the resource methods, in their order; false after the error was sent.
bool checkResourceUri(const Json &id, const std::string &uri, bool subscription)
{
    std::string error;
    // Order matters: an unknown URI is reported before a non-subscribable one, and the template
    // parse check runs last, leaving its message in error.
    if (!isKnownResourceUri(uri))
        error = kUnknownResourceUriText;
    else if (subscription && !isSubscribableUri(uri))
        error = kNotSubscribableText;
    else if (validateResourceUri(uri, error))
        return true;
    sendError(id, kInvalidParams, error, nullptr);
    return false;
}

void handleToolCall(const Json &id, const Json &params, McpServerState &state)
{
    const std::string name = stringMember(params, "name");
    if (!isToolName(name)) {
        sendError(id, kInvalidParams, "Unknown tool.", nullptr);
        return;
    }
    // Absent arguments become {}; a present null fails is_object and is refused.
    Json arguments = Json::object();
    if (hasMember(params, "arguments")) {
        arguments = params.at("arguments");
        if (!arguments.is_object()) {
            sendError(id, kInvalidParams, "Tool arguments must be a JSON object.", nullptr);
            return;
        }
    }
    // name and arguments are copied into the lambda because it may run on a worker after params is
    // gone; state is captured by reference and must outlive the call.
    runEditorCall(state, id, [id, name, arguments, &state] { sendResult(id, callTool(name, arguments, state)); });
}

} // namespace

bool handleCatalogueRequest(const std::string &method, const Json &id, const Json &params, McpServerState &state)
{
    if (method == "resources/list") {
        sendResult(id, resourcesListResult());
    } else if (method == "resources/templates/list") {
        sendResult(id, resourceTemplatesListResult());
    } else if (method == "resources/read") {
        const std::string uri = stringMember(params, "uri");
        if (checkResourceUri(id, uri, false))
            runEditorCall(state, id, [id, uri] { sendResult(id, readResource(uri)); });
    } else if (method == "resources/subscribe") {
        const std::string uri = stringMember(params, "uri");
        if (checkResourceUri(id, uri, true)) {
            // The empty result is sent only after the subscription change returns.
            runEditorCall(state, id, [id, uri, &state] {
                subscribeResource(state, uri);
                sendResult(id, Json::object());
            });
        }
    } else if (method == "resources/unsubscribe") {
        const std::string uri = stringMember(params, "uri");
        if (checkResourceUri(id, uri, true)) {
            runEditorCall(state, id, [id, uri, &state] {
                unsubscribeResource(state, uri);
                sendResult(id, Json::object());
            });
        }
    } else if (method == "tools/list") {
        sendResult(id, toolsListResult());
    } else if (method == "tools/call") {
        handleToolCall(id, params, state);
    } else {
        // An unknown method is left to the caller to answer.
        return false;
    }
    return true;
}

} // namespace mcp_stdio_http
