#pragma once

// The methods of the resource and tool catalogue: "resources/list", "resources/templates/list",
// "resources/read", "resources/subscribe", "resources/unsubscribe", "tools/list" and "tools/call"
// (resources.h, tools.h, toolcalls.h, resourcepoller.h).
//
// Refusals are JSON-RPC errors -32602 with data null: "Unknown resource URI." (any URI other than
// the nine fixed ones, exactly as written, and the two template forms), "Resource URI does not
// support subscriptions." (subscribe or unsubscribe of a built-in document or a template URI), a
// template URI's parse message, "Unknown tool." (checked before the arguments) and "Tool arguments
// must be a JSON object." (arguments present and no object, null included; absent ones are {}).
// Failures of the editor or of a tool are never errors here: they are in the content.
//
// "resources/subscribe" and "resources/unsubscribe" answer MCP's empty result {}; the fallback
// tools answer {"uri", "subscribed"}.
//
// Called on the main thread, which checks the request and answers the lists and the refusals; a
// read, a subscription change and a tool call, which ask the editor, then run beside it
// (runEditorCall, callrunner.h) and write their answer when they end.

#include "mcp/jsonvalues.h"
#include "mcp/mcpserverstate.h"

#include <string>

namespace mcp_stdio_http {

// Answers a catalogue request (a message with an "id") and returns true; false for a method that
// is not one of the catalogue's, which is then not answered here.
bool handleCatalogueRequest(const std::string &method, const Json &id, const Json &params, McpServerState &state);

} // namespace mcp_stdio_http
