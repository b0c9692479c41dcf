#pragma once

// Dispatch of every message read from standard input: requests get exactly one answer, written
// before dispatchMessage returns; notifications get none. No method needs an "initialize" first.
//
//   "initialize"                 agrees a protocol version (the one asked for when it is supported,
//                                else the newest supported) and reads the client's capabilities
//   "ping"                       {}
//   "resources/...", "tools/..." the catalogue (catalogue.h)
//   anything else                -32601 "Unsupported method '<method>'."
//
// A message whose "id" is neither a string nor an integer within 64 bits (null, a boolean, an array,
// an object, a fraction or a larger number: it would not come back as the client sent it) gets
// -32600 "Invalid Request" with id null, whatever its method. A message without a method but with
// a valid "id" gets -32600 "Missing method.": so does an answer of the client that arrives while no
// server request is awaited.
//
// Main thread only (the reader of standard input); without a read loop also nested inside a wait
// for a client's answer (awaitClientResponse).

#include "mcp/jsonvalues.h"
#include "mcp/mcpserverstate.h"

#include <string>

namespace mcp_stdio_http {

void dispatchMessage(const Json &message, McpServerState &state);

// "2025-06-18" and "2025-11-25".
bool isSupportedProtocolVersion(const std::string &version);
// Resets formElicitation, workOffline and nextRequestId, then sets formElicitation from
// params.capabilities.elicitation: any object with "2025-06-18"; with a later version an object
// that is empty or has "form".
void rememberClientCapabilities(const Json &params, McpServerState &state);
// The result of a successful "initialize".
Json initializeResult(const std::string &agreedVersion);
// The "data" of a refused "initialize", whose "protocolVersion" is missing or no "YYYY-MM-DD" text:
// {"requested": text, "supported": [the two versions]}.
Json unsupportedProtocolData(const std::string &requested);
// The instructions for the AI client in the "initialize" result.
std::string serverInstructions();
// The MIME type of every resource content.
std::string jsonMimeType();

} // namespace mcp_stdio_http
