/*
 * Builds and sends the form prompts that ask the user to pick a detected device or to confirm
 * replacing the offline document, and turns each answer into a selection or a yes/no. Every prompt
 * goes through ask, which takes the next request id from the state, registers the expected answer,
 * sends "elicitation/create" and blocks until the client replies. The device prompts share
 * askForDevice and readDeviceAnswer. Both offer one choice per listed device, keyed by
 * deviceChoiceValue and titled by deviceTitle, followed by one extra choice that is mapped to its
 * own outcome.
 */
#include "mcp/deviceprompts.h"

#include "mcp/jsonrpc.h"
#include "mcp/mcpserver.h"
#include "mcp/textformat.h"
#include "mcp/toolcalls.h"
#include "mcp/tools.h"

#include <vector>

namespace mcp_stdio_http {

namespace {

// Used as the tool error text only when the client's error object carries no non-empty "message".
const char kDeviceSelectionFailedText[] = "The client did not complete the device-selection elicitation.";
const char kConfirmationFailedText[] = "The client did not complete the destructive connect confirmation prompt.";

// One prompt's schema: a single required string "selection" with its choices.
Json singleChoiceSchema(const std::string &title, const std::string &description, const Json &choices)
{
    // Each entry of `choices` is a {"const", "title"} pair, so the client returns the const value
    // while showing the title.
    const Json selection = {
        {"type", "string"}, {"title", title}, {"description", description}, {"oneOf", choices}};
    // With "additionalProperties" false and "selection" required, a conforming client's form has
    // exactly one field to fill.
    return Json{{"type", "object"},
                {"additionalProperties", false},
                {"properties", {{"selection", selection}}},
                {"required", Json::array({"selection"})}};
}

Json choice(const std::string &value, const std::string &title)
{
    return Json{{"const", value}, {"title", title}};
}

// Sends the prompt under the next request id and waits for the client's answer. False with the
// tool error object when the wait fails.
bool ask(const std::string &tool, const std::string &message, const Json &schema, const char *defaultFailureText,
         McpServerState &state, Json &result, Json &error)
{
    // Post-increment: after "initialize" resets the counter to 1, the first prompt uses id 1 and
    // the next uses 2.
    const qint32 id = state.nextRequestId++;
    // The id is registered before the request goes out, so the answer cannot arrive before it is
    // expected.
    expectClientResponse(Json(id), state);
    sendRequest(id, "elicitation/create",
                Json{{"mode", "form"}, {"message", message}, {"requestedSchema", schema}});
    Json clientError;
    // On success `error` is reset to an empty object, so callers never see a stale error from an
    // earlier prompt.
    if (awaitClientResponse(Json(id), state, result, clientError)) {
        error = Json::object();
        return true;
    }
    std::string text = stringMember(clientError, "message");
    if (text.empty())
        text = defaultFailureText;
    error = toolErrorObject(tool, text, "elicitation_request_failed", clientError);
    return false;
}

// Which extra choice a device prompt carries, and what choosing it means.
struct ExtraChoice
{
    const char *value;
    const char *title;
    DeviceSelection::Outcome meaning;
};

// Maps an answer to an outcome. "decline" or "cancel" gives Cancelled. Any other non-"accept"
// action, including a missing one, gives Invalid. On "accept", the trimmed selection is checked
// against the extra choice first and then against each device's choice value. The extra values
// carry no "serial:" or "name:" prefix, so they cannot collide with a device value.
DeviceSelection readDeviceAnswer(const Json &answer, const Json &devices, const ExtraChoice &extra)
{
    DeviceSelection selection;
    const std::string action = stringMember(answer, "action");
    if (action == "decline" || action == "cancel") {
        selection.outcome = DeviceSelection::Outcome::Cancelled;
        return selection;
    }
    if (action != "accept")
        return selection;
    // Only the answer is trimmed. For example, " serial:S1 " becomes "serial:S1" and matches a
    // device whose serial is "S1".
    const std::string chosen = trimmedText(stringMember(objectMember(answer, "content"), "selection"));
    if (chosen == extra.value) {
        selection.outcome = extra.meaning;
        return selection;
    }
    // A selection that matches no device, or a device list that is no array, leaves the outcome
    // Invalid.
    if (!devices.is_array())
        return selection;
    // The first device with a matching value wins, so of two devices listed with the same serial
    // only the first can be selected.
    for (const Json &device : devices) {
        if (deviceChoiceValue(device) == chosen) {
            selection.outcome = DeviceSelection::Outcome::Selected;
            // These are copied untrimmed, as the editor listed them.
            selection.serial = stringMember(device, "serial");
            selection.name = stringMember(device, "name");
            return selection;
        }
    }
    return selection;
}

bool askForDevice(const std::string &tool, const std::string &message, const std::string &description,
                  const ExtraChoice &extra, const Json &devices, McpServerState &state, DeviceSelection &selection,
                  Json &error)
{
    // Reset first, so a failed wait leaves the outcome Invalid with no serial or name.
    selection = DeviceSelection();
    Json choices = Json::array();
    // A device list that is no array still produces a prompt, offering only the extra choice.
    if (devices.is_array()) {
        for (const Json &device : devices)
            choices.push_back(choice(deviceChoiceValue(device), deviceTitle(device)));
    }
    choices.push_back(choice(extra.value, extra.title));
    Json answer;
    if (!ask(tool, message, singleChoiceSchema("Device selection", description, choices), kDeviceSelectionFailedText,
             state, answer, error))
        return false;
    selection = readDeviceAnswer(answer, devices, extra);
    return true;
}

} // namespace

// For example, serial " S1 " gives "serial:S1". No serial with name "Hub" gives "name:Hub".
// Neither gives just "name:".
std::string deviceChoiceValue(const Json &device)
{
    const std::string serial = trimmedText(stringMember(device, "serial"));
    if (!serial.empty())
        return "serial:" + serial;
    return "name:" + trimmedText(stringMember(device, "name"));
}

std::string deviceTitle(const Json &device)
{
    const std::string name = trimmedText(stringMember(device, "name"));
    const std::string serial = trimmedText(stringMember(device, "serial"));
    const std::string hardware = trimmedText(stringMember(device, "hardwareVersion"));
    const std::string firmware = trimmedText(stringMember(device, "firmwareVersion"));
    const std::string mode = trimmedText(stringMember(device, "mode"));

    // Only non-empty items are kept and joined with ", ". For example, no name and only mode
    // "live" gives the default label followed by " (live)".
    std::vector<std::string> items;
    if (!serial.empty())
        items.push_back(serial);
    if (!hardware.empty())
        items.push_back(formatText("HW %1", {hardware}));
    if (!firmware.empty())
        items.push_back(formatText("FW %1", {firmware}));
    if (!mode.empty())
        items.push_back(mode);
    std::string details;
    for (const std::string &item : items) {
        if (!details.empty())
            details += ", ";
        details += item;
    }
    const std::string label = name.empty() ? std::string("Zentrel") : name;
    if (details.empty())
        return label;
    return formatText("%1 (%2)", {label, details});
}

std::string deviceLabel(const Json &device)
{
    // A non-object or an empty object gives the default label without reading any member.
    if (!device.is_object() || device.empty())
        return "Zentrel";
    const std::string title = deviceTitle(device);
    return title.empty() ? std::string("Zentrel") : title;
}

std::string availableDevicesHint()
{
    return "Read zentrel-mcp://available-devices to trigger a fresh device scan and get the latest list of "
           "detected Zentrels.";
}

std::string statusReadHint()
{
    return "Read zentrel-mcp://status for the latest connection status, and read "
           "zentrel-mcp://document-snapshot-with-port-options for the latest connected device-backed document "
           "state.";
}

std::string connectedGuidance()
{
    return formatText("Use the currently connected device for preset edits. %1 Only when looking for another "
                      "device: %2",
                      {statusReadHint(), availableDevicesHint()});
}

bool elicitDeviceSelection(const std::string &tool, const Json &devices, McpServerState &state,
                           DeviceSelection &selection, Json &error)
{
    // Function-local statics pointing at string literals, so the ExtraChoice handed to
    // askForDevice stays valid for the whole run.
    static const ExtraChoice workOffline = {"work_offline", "Work offline", DeviceSelection::Outcome::WorkOffline};
    return askForDevice(tool,
                        "Zentrel Editor is disconnected. Choose a detected Zentrel to connect before continuing with "
                        "this change, or select Work offline to keep editing the offline document.",
                        "Choose a detected Zentrel to connect before continuing, or work offline for this MCP session.",
                        workOffline, devices, state, selection, error);
}

bool elicitConnectDeviceSelection(const Json &devices, McpServerState &state, DeviceSelection &selection,
                                  Json &error)
{
    // Choosing "Cancel" yields the same outcome as declining the prompt, so callers handle both
    // alike.
    static const ExtraChoice cancel = {"cancel", "Cancel", DeviceSelection::Outcome::Cancelled};
    return askForDevice(kToolConnect,
                        "Choose a detected Zentrel to connect, or cancel without changing the current editor state.",
                        "Choose a detected Zentrel to connect now, or cancel without changing the current editor "
                        "state.",
                        cancel, devices, state, selection, error);
}

bool elicitReplaceConfirmation(const std::string &tool, const Json &connectAnswer, McpServerState &state,
                               bool &confirmed, Json &error)
{
    // Cleared before asking, so a failed wait or any unclear answer never counts as consent.
    confirmed = false;
    // The two spaces after "Continue to" are the prompt's text as clients have always been shown it.
    const std::string message =
        formatText("Connecting to %1 would replace the current offline document. Continue to  the downloaded preset, "
                   "or cancel so the current document stays untouched and can be saved manually first.",
                   {deviceTitle(objectMember(connectAnswer, "device"))});
    const Json choices = Json::array({choice("continue", "Continue"), choice("cancel", "Cancel")});
    const Json schema = singleChoiceSchema("Connect action",
                                           "Choose Continue to replace the offline document with the device preset, "
                                           "or Cancel to keep the current document untouched.",
                                           choices);
    Json answer;
    if (!ask(tool, message, schema, kConfirmationFailedText, state, answer, error))
        return false;
    // Exactly the value offered: not its title, not with blanks around it.
    const Json content = objectMember(answer, "content");
    // Compared as a JSON value, so a non-string selection or " continue" with blanks fails. A
    // declined prompt, or one answered "cancel", still returns true with `confirmed` false.
    confirmed = stringMember(answer, "action") == "accept" && memberOrNull(content, "selection") == Json("continue");
    return true;
}

} // namespace mcp_stdio_http
