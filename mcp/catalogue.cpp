#include "mcp/catalogue.h"

#include "mcp/jsonrpc.h"

namespace mcp_stdio_http {

bool handleCatalogueRequest(const std::string &method, const Json &id, const Json &params, McpServerState &state)
{
    if (method == "resources/list") {
        sendResult(id, Json{{"resources", Json::array()}});
    } else if (method == "resources/templates/list") {
        sendResult(id, Json{{"resourceTemplates", Json::array()}});
    } else if (method == "resources/read" || method == "resources/subscribe" || method == "resources/unsubscribe") {
        sendError(id, -32602, "Unknown resource URI.", nullptr);
    } else if (method == "tools/list") {
        sendResult(id, Json{{"tools", Json::array()}});
    } else if (method == "tools/call") {
        // The name is refused before the arguments are looked at.
        sendError(id, -32602, "Unknown tool.", nullptr);
    } else {
        return false;
    }
    return true;
}

} // namespace mcp_stdio_http
