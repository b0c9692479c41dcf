#pragma once

// The tools that connect the editor to a hub, and the device check that runs before every preset
// edit.
//
// In this build zentrel-mcp does not connect devices: the two connect tools answer a tool error
// ("connect_unavailable") without calling the editor, and the check before an edit lets every edit
// proceed, without a warning, whatever the editor is connected to.
//
// Main thread only.

#include "mcp/jsonvalues.h"
#include "mcp/mcpserverstate.h"

#include <string>

namespace mcp_stdio_http {

// What the check before an edit decided.
struct EnsureDeviceOutcome
{
    // Send the edit; otherwise `result` is the tool's answer.
    bool proceed = true;
    bool isError = false;
    Json result = Json::object();
    // Appended to the editor's answer when the edit proceeds; empty for none.
    std::string warning;
};

EnsureDeviceOutcome ensureDeviceForEdit(const std::string &tool, const Json &arguments, McpServerState &state);

// The complete tool results of "zentrel_connect_assessment" and "zentrel_connect".
Json connectAssessmentTool(const Json &arguments, McpServerState &state);
Json connectTool(const Json &arguments, McpServerState &state);

} // namespace mcp_stdio_http
