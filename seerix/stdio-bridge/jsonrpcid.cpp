/*
 * Both id checks: the exact one is the loose one minus any number stored as a double.
 */
#include "seerix/stdio-bridge/jsonrpcid.h"

namespace mcp_stdio_http {

bool isStringOrNumberId(const nlohmann::json &id)
{
    return id.is_string() || id.is_number();
}

bool isExactRequestId(const nlohmann::json &id)
{
    return isStringOrNumberId(id) && !id.is_number_float();
}

} // namespace mcp_stdio_http
