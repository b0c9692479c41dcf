#include "mcp/connecttools.h"

#include "mcp/toolcalls.h"
#include "mcp/tools.h"

namespace mcp_stdio_http {

namespace {

const char kConnectUnavailableText[] = "Connecting a device through zentrel-mcp is not available in this build. "
                                       "Connect the device in Zentrel Editor.";

Json connectUnavailable(const char *tool)
{
    return toolResult(toolErrorObject(tool, kConnectUnavailableText, "connect_unavailable", Json::object()), true);
}

} // namespace

EnsureDeviceOutcome ensureDeviceForEdit(const std::string &, const Json &, McpServerState &)
{
    return EnsureDeviceOutcome();
}

Json connectAssessmentTool(const Json &, McpServerState &)
{
    return connectUnavailable(kToolConnectAssessment);
}

Json connectTool(const Json &, McpServerState &)
{
    return connectUnavailable(kToolConnect);
}

} // namespace mcp_stdio_http
