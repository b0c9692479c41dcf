#pragma once

// The body of "tools/call": callTool maps a tool name to its handler and returns the result that
// dispatch sends. Most tools hand their arguments to one loopback route of the editor and pass the
// answer back unchanged; five are fallbacks that offer the resource methods as tools.
//
// A tool never fails at the JSON-RPC level: every problem, an absent editor or a rejected argument
// included, is a normal result whose "isError" is true.
//
// Runs on the thread of the call (callrunner.h), several at once while the read loop runs; the
// state is shared only through its atomic fields and the subscription steps.

#include "mcp/editorclient.h"
#include "mcp/jsonvalues.h"
#include "mcp/mcpserverstate.h"

#include <string>

namespace mcp_stdio_http {

// {"content": [{"type": "text", "text": the compact JSON of payload}], "structuredContent": payload,
// "isError": isError}: clients that read only the content blocks see the same data, an error's
// message included.
Json toolResult(const Json &structuredContent, bool isError);
// {"ok": false, "error": message}: the answer of the argument and URI checks.
Json simpleErrorObject(const std::string &message);
// {"ok": false, "tool", "error", "errorCode" (only when not empty), "details" (only when not empty)}.
Json toolErrorObject(const std::string &tool, const std::string &error, const std::string &errorCode,
                     const Json &details);
// Appends a non-empty text to the result's "warnings" array (a missing or non-array member counts
// as empty), after the warnings already there.
void appendWarning(Json &result, const std::string &warning);

// The edits that may run while no device is connected: "zentrel_preset_patch" posts its arguments
// to the editor; any other name is refused with "Unknown offline-capable tool.".
EditorCallResult runOfflineCapableTool(const std::string &name, const Json &arguments);

// The result of tools/call for one of the thirteen tools; the arguments are an object.
Json callTool(const std::string &name, const Json &arguments, McpServerState &state);

} // namespace mcp_stdio_http
