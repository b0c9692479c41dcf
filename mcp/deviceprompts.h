#pragma once

// The questions zentrel-mcp asks the user through the AI client: which detected hub to connect
// before an edit, which hub the connect tool should connect, and whether connecting may replace
// the offline document. Each is one server-to-client request "elicitation/create" in form mode
// with a single-choice schema (one string member "selection" whose "oneOf" lists the choices);
// the answer is awaited with no time limit while the client's own requests are still served
// (awaitClientResponse, mcpserver.h). Callers ask only clients that declared form elicitation.
//
// A prompt never throws and never asks twice: a failed wait (the client answered with an error,
// gave no result object, or its input ended) becomes the tool error "elicitation_request_failed";
// an unusable answer is an invalid selection or a refusal.
//
// Runs inside a tool call, on the thread of the call (callrunner.h); the request ids come from the
// state's nextRequestId, which every call counts on.

#include "mcp/jsonvalues.h"
#include "mcp/mcpserverstate.h"

#include <string>

namespace mcp_stdio_http {

// The user's answer to a device prompt. `serial` and `name` are the chosen device's members as
// the editor listed them (not trimmed), set only for Outcome::Selected.
struct DeviceSelection
{
    enum class Outcome { Invalid, WorkOffline, Selected, Cancelled };
    Outcome outcome = Outcome::Invalid;
    std::string serial;
    std::string name;
};

// The texts of a device object of the editor's device list (members "serial", "name",
// "hardwareVersion", "firmwareVersion", "mode"; a missing one or one that is no string reads as
// empty):
// "serial:<serial>" when the trimmed serial is non-empty, else "name:<trimmed name>";
std::string deviceChoiceValue(const Json &device);
// the name (or "Zentrel") followed by the non-empty items of serial, "HW <version>",
// "FW <version>" and mode in parentheses, e.g. "Hub (S1, FW 2.1)";
std::string deviceTitle(const Json &device);
// deviceTitle, or "Zentrel" for an empty (or no) object.
std::string deviceLabel(const Json &device);

// Fixed texts of the connect tools' answers.
std::string availableDevicesHint();
std::string statusReadHint();
std::string connectedGuidance();

// The device choice before an edit: one choice per device, then "Work offline". True with the
// selection once the client answered; false with the tool error object of `tool` otherwise.
bool elicitDeviceSelection(const std::string &tool, const Json &devices, McpServerState &state,
                           DeviceSelection &selection, Json &error);
// The device choice of "zentrel_connect": one choice per device, then "Cancel".
bool elicitConnectDeviceSelection(const Json &devices, McpServerState &state, DeviceSelection &selection,
                                  Json &error);
// The confirmation before the device preset replaces the offline document; `connectAnswer` is
// the editor's "confirmation_required" answer, whose "device" names the hub. True with
// `confirmed` once the client answered (confirmed only by the choice "continue" exactly); false
// with the tool error object of `tool` otherwise.
bool elicitReplaceConfirmation(const std::string &tool, const Json &connectAnswer, McpServerState &state,
                               bool &confirmed, Json &error);

} // namespace mcp_stdio_http
