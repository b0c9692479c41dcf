#pragma once

// The device side of zentrel-mcp's tools. The editor runs either connected to a hub or offline
// with a document that exists only in the editor; these handlers let an AI client look at that
// ("zentrel_connect_assessment", which changes nothing), connect a detected hub
// ("zentrel_connect", asking the user when a choice or the replacement of the offline document is
// involved), and make sure an edit does not silently go to the offline document while a hub is
// waiting to be connected (ensureDeviceForEdit, run before every "zentrel_preset_patch").
//
// The user is asked only through a client that declared form elicitation (deviceprompts.h); a
// destructive replacement is never confirmed on the user's behalf, except when the AI model
// passes "confirmReplace" true itself. Nothing is retried, and a second connect request is sent
// only after the user chose "continue".
//
// Runs inside a tool call, on the call's thread (callrunner.h). `workOffline` of the state is
// written here and cleared only by a new "initialize".

#include "mcp/jsonvalues.h"
#include "mcp/mcpserverstate.h"

#include <string>

namespace mcp_stdio_http {

// What ensureDeviceForEdit decided. With `proceed` the edit is sent and a non-empty `warning` is
// appended to the editor's answer; without it `result` is the tool result's payload and `isError`
// its flag.
struct EnsureDeviceOutcome
{
    bool proceed = true;
    bool isError = false;
    Json result = Json::object();
    std::string warning;
};

// The end of connectWithConfirmation: `result` is the payload to answer with.
struct ConnectAttempt
{
    bool connected = false;
    bool isError = true;
    Json result = Json::object();
};

// The body of POST "/api/v1/connect": "serial" when it is non-empty, else "name" when that is
// non-empty (never both); "confirmDisconnect" and "confirmReplace" only when true.
Json connectRequestBody(const std::string &serial, const std::string &name, bool confirmDisconnect,
                        bool confirmReplace);
// The answer to a step the user declined: {"ok": false, "tool", "state", "canceled": true,
// "message", "details" (only when not empty)}; it is no error.
Json canceledResult(const std::string &tool, const std::string &state, const std::string &message,
                    const Json &details);
// The editor's connect "state" says the hub is in use: "applied", "equivalent_applied" or
// "already_connected".
bool isConnectedOutcome(const std::string &state);

// The two tools' complete tool results.
Json connectAssessmentTool(const Json &arguments, McpServerState &state);
Json connectTool(const Json &arguments, McpServerState &state);

// Connects the device named by `serial` (or `name`) without replacing the offline document, and,
// when the editor says the device preset would replace it, asks the user and connects again with
// the replacement confirmed.
ConnectAttempt connectWithConfirmation(const std::string &tool, const std::string &serial, const std::string &name,
                                       bool confirmDisconnect, McpServerState &state);

// The check before an edit of `tool`: proceed when the editor is connected, cannot be asked, has
// no device to offer or the session works offline; otherwise the user picks a device (which is
// then connected) or works offline. The arguments are not read.
EnsureDeviceOutcome ensureDeviceForEdit(const std::string &tool, const Json &arguments, McpServerState &state);

} // namespace mcp_stdio_http
