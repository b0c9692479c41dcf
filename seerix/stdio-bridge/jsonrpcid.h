#pragma once

// The "id" of a JSON-RPC request read from an AI client, as the two programs over standard input
// take it (zentrel-seerix's bridge and zentrel-mcp): one rule in one place. JSON-RPC and MCP allow
// a string or a number; null, booleans, arrays and objects are refused with -32600
// "Invalid Request" and id null, since such an id cannot be echoed as the client's own.
//
// Plain functions; any thread.

#include <nlohmann/json.hpp>

namespace mcp_stdio_http {

// The message of the -32600 refusal.
inline constexpr const char *kInvalidRequestText = "Invalid Request";

// A string or a number. Enough where the client's own bytes go on (the bridge forwards the line
// and relays the answer as it came).
bool isStringOrNumberId(const nlohmann::json &id);
// A string, or an integer within 64 bits: an id that comes back exactly when an answer is written
// from its parsed value. A fraction, an exponent or a number beyond 64 bits is held as a double and
// would come back as another number (2^64 as 1.8446744073709552e+19), which the client cannot
// match to its request.
bool isExactRequestId(const nlohmann::json &id);

} // namespace mcp_stdio_http
