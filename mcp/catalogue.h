#pragma once

// The resources and tools that zentrel-mcp offers, behind the methods "resources/list",
// "resources/templates/list", "resources/read", "resources/subscribe", "resources/unsubscribe",
// "tools/list" and "tools/call".
//
// The catalogue is empty in this build: the lists are empty, every resource URI is unknown
// (-32602 "Unknown resource URI.") and every tool name is unknown (-32602 "Unknown tool.").
//
// Main thread only.

#include "mcp/jsonvalues.h"
#include "mcp/mcpserverstate.h"

#include <string>

namespace mcp_stdio_http {

// Answers a catalogue request (a message with an "id") and returns true; false for a method that
// is not one of the catalogue's, which is then not answered here.
bool handleCatalogueRequest(const std::string &method, const Json &id, const Json &params, McpServerState &state);

} // namespace mcp_stdio_http
