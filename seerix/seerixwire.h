#pragma once

// The pure parts of the Seerix exchanges: which messages are public, the tokens and headers of the
// service's answers, the key of a recomputed tool call, and the answers the bridge makes itself
// (a refusal, or a local JSON-RPC reply that tells the AI client what to do). No storage, no
// network; any thread.
//
// Replies made here are compact JSON with object members in ascending order of their names.

#include "seerix/stdio-bridge/forwarding.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <string>

namespace ztseerix {

// The protocol's public methods, forwarded without credentials: "initialize", "ping",
// "tools/list", "resources/list", "resources/templates/list", "prompts/list",
// "notifications/initialized", and a "tools/call" of the service's own help tool. Every other
// message (other tool calls too) is account-bound. Names are compared case-sensitively.
bool classifyMethod(const QJsonObject &request);

// A refusal: `ok` false, no messages, the two texts set; everything else of `out` as it was.
void errorResponse(mcp_stdio_http::UpstreamResponse &out, const std::string &message, const std::string &category);

// The local answer to `request`. The two texts are always set; without an "id" (a notification)
// that is all, a refusal. With one, `ok` is true and `messages` hold one reply with that id: a tool
// result with "isError" true and the message as its text for "tools/call", else a JSON-RPC error
// -32001 with the message and "data" {"category": category}.
void toolErrorResult(mcp_stdio_http::UpstreamResponse &out, const QJsonObject &request, const std::string &message,
                     const std::string &category);

// A "tools/call" with an "id" of one of the thirteen read-only tools of the preset MCP server,
// whose result the service may let the bridge compute again under a new operation. `body` is the
// request as sent (strict JSON; anything else is false).
bool isRecomputeTool(const QByteArray &body);

// The operation id of a recompute: base64url of SHA-256("seerix-recompute:" + installation + ":" +
// operationId), 43 characters, the same for every recompute of one operation.
QString recomputeKey(const QString &installation, const QString &operationId);

// A chain token or nonce as the service must send it: 43 characters that decode as base64url to
// exactly 32 bytes and encode back to the same text.
bool isCanonicalToken(const QString &text);
bool isCanonicalToken(const std::string &text);

// The value of the one header named `name` (ASCII case ignored); empty when there is none or more
// than one, so a doubled header counts as missing.
std::string singleHeaderValue(const mcp_stdio_http::HeaderList &headers, const std::string &name);

} // namespace ztseerix
