/*
 * Implements the connect-assessment and connect tools and the device check before edits, built on
 * editor HTTP calls and client prompts. Arguments first pass a table of type rules. The editor's
 * status and device list are then fetched, and with no device named the user may pick one through
 * form elicitation. connectWithConfirmation posts a connect. On confirmation_required it asks the
 * user, then posts again with confirmReplace. Reaching the editor rechecks the devices resource
 * for subscribers, and ensureDeviceForEdit may set the session's workOffline flag.
 */
#include "mcp/connecttools.h"

#include "mcp/deviceprompts.h"
#include "mcp/editorclient.h"
#include "mcp/resourcepoller.h"
#include "mcp/resources.h"
#include "mcp/textformat.h"
#include "mcp/toolcalls.h"
#include "mcp/tools.h"

namespace mcp_stdio_http {

namespace {

// Shared by connectTool, where WorkOffline also lands here, and ensureDeviceForEdit, for Invalid
// only.
const char kInvalidSelectionText[] = "The client returned an invalid device-selection response.";

// One argument rule: the member, when present (null counts), must have the type.
struct ArgumentRule
{
    const char *member;
    // Null fails both type tests, so a member present as null is refused.
    bool (*accepts)(const Json &value);
    const char *message;
    // Machine-readable code placed in the tool error beside the message.
    const char *errorCode;
};

bool isString(const Json &value)
{
    return value.is_string();
}

bool isBoolean(const Json &value)
{
    return value.is_boolean();
}

// Only types are checked; empty or whitespace strings pass and are trimmed by the tools.
const ArgumentRule kSerialRule = {"serial", isString, "serial must be a string when provided.", "invalid_serial"};
const ArgumentRule kNameRule = {"name", isString, "name must be a string when provided.", "invalid_name"};
const ArgumentRule kConfirmDisconnectRule = {"confirmDisconnect", isBoolean,
                                             "confirmDisconnect must be a boolean when provided.",
                                             "invalid_confirm_disconnect"};
const ArgumentRule kConfirmReplaceRule = {"confirmReplace", isBoolean,
                                          "confirmReplace must be a boolean when provided.", "invalid_confirm_replace"};

// The first rule the arguments break, as the tool's error result; false when all pass.
bool argumentError(const char *tool, const Json &arguments, std::initializer_list<ArgumentRule> rules, Json &error)
{
    for (const ArgumentRule &rule : rules) {
        // Rules run in list order and only the first failure is reported. Example: {"serial": 5,
        // "name": 6} gives invalid_serial.
        if (hasMember(arguments, rule.member) && !rule.accepts(arguments.at(rule.member))) {
            // A tool result flagged as an error, not a JSON-RPC error, so the client sees it as
            // the tool's outcome.
            error = toolResult(toolErrorObject(tool, rule.message, rule.errorCode, Json::object()), true);
            return true;
        }
    }
    return false;
}

// The editor's answers rechecked against the device list, so subscribers hear of a new scan.
void recheckAvailableDevices(McpServerState &state)
{
    notifyIfResourceChanged(state, kAvailableDevicesUri);
}

// The assessment's view of the editor before any assessment was asked for.
Json assessmentBase(const Json &editor)
{
    const bool connected = isTrueMember(editor, "connected");
    const bool inProgress = isTrueMember(editor, "connectInProgress");
    const Json device = objectMember(editor, "currentDevice");
    const Json unsavedChanges = objectMember(editor, "unsavedChanges");
    // The device is shown only while connected; otherwise currentDevice is null even if the editor
    // sent one.
    const Json currentDevice = connected ? device : Json(nullptr);
    // The connection fields appear both at top level and again under editorConnection.
    Json base = {
        {"ok", true},
        {"editorAvailable", true},
        {"assessmentRequested", false},
        {"connected", connected},
        {"connectInProgress", inProgress},
        {"currentDevice", currentDevice},
        {"unsavedChanges", unsavedChanges},
        {"availableDevicesRefreshResourceUri", kAvailableDevicesUri},
        {"editorConnection",
         {{"connected", connected},
          {"connectInProgress", inProgress},
          {"currentDevice", currentDevice},
          {"unsavedChanges", unsavedChanges},
          {"statusResourceUri", kStatusUri},
          {"connectTool", kToolConnect}}},
    };
    if (connected) {
        base["message"] = formatText("Zentrel Editor is currently connected to %1.", {deviceLabel(device)});
        base["guidance"] = connectedGuidance();
    } else {
        base["message"] = "Zentrel Editor is not currently connected to a device.";
        base["guidance"] =
            formatText("%1 Then call zentrel_connect with the target serial or name to connect.", {availableDevicesHint()});
    }
    return base;
}

// The editor's assessment merged into the base answer.
void mergeAssessment(Json &base, const Json &assessment)
{
    // ok comes from the assessment alone and replaces the base's true.
    const bool ok = isTrueMember(assessment, "ok");
    const Json device = objectMember(assessment, "device");
    const std::string stateName = stringMember(assessment, "state");
    base["ok"] = ok;
    base["assessmentRequested"] = true;
    base["assessment"] = assessment;
    base["device"] = device;
    base["state"] = stateName;
    // Only keys the assessment has are copied, so absent ones never appear as null.
    for (const char *key : {"requiresConfirmation", "applied", "equivalent", "error", "errorCode"}) {
        if (hasMember(assessment, key))
            base[key] = assessment.at(key);
    }
    const std::string prefix = stringMember(base, "message");
    const std::string error = stringMember(assessment, "error");
    // Example: ok with state "ready" appends "Assessment for <label> returned state 'ready'."; not
    // ok with error "timeout" appends "Assessment failed: timeout"; ok with no state and no error
    // keeps the base message.
    if (ok && !stateName.empty())
        base["message"] = formatText("%1 Assessment for %2 returned state '%3'.", {prefix, deviceLabel(device), stateName});
    else if (!error.empty())
        base["message"] = formatText("%1 Assessment failed: %2", {prefix, error});
}

// A POST "/api/v1/connect" whose outcome the device list may show; subscribers hear of it when
// an editor was reached.
EditorCallResult connectAndRecheck(const Json &body, McpServerState &state)
{
    const EditorCallResult call = postConnect(body);
    // handled, not ok, gates the recheck, so a refused connect that reached an editor still
    // rechecks.
    if (call.handled)
        recheckAvailableDevices(state);
    return call;
}

// The connect tool's answer when the editor already has a hub.
Json alreadyConnectedResult(const Json &currentDevice)
{
    return Json{
        {"ok", true},
        {"tool", kToolConnect},
        {"state", "already_connected"},
        {"connected", true},
        {"currentDevice", currentDevice.empty() ? Json(nullptr) : currentDevice},
        {"message", formatText("Zentrel Editor is already connected to %1. No connect action was performed.",
                               {deviceLabel(currentDevice)})},
        {"warnings", Json::array({"Zentrel Editor is already connected. No connect action was performed."})},
        {"guidance", connectedGuidance()},
        {"availableDevicesResourceUri", kAvailableDevicesUri},
        {"statusResourceUri", kStatusUri},
        {"documentSnapshotWithPortOptionsResourceUri", kDocumentSnapshotWithPortOptionsUri},
    };
}

Json attemptResult(const ConnectAttempt &attempt)
{
    return toolResult(attempt.result, attempt.isError);
}

} // namespace

Json connectRequestBody(const std::string &serial, const std::string &name, bool confirmDisconnect,
                        bool confirmReplace)
{
    Json body = Json::object();
    // serial wins over name; with both empty no device is named. Flags are added only when true,
    // so false is never sent.
    if (!serial.empty())
        body["serial"] = serial;
    else if (!name.empty())
        body["name"] = name;
    if (confirmDisconnect)
        body["confirmDisconnect"] = true;
    if (confirmReplace)
        body["confirmReplace"] = true;
    return body;
}

Json canceledResult(const std::string &tool, const std::string &state, const std::string &message,
                    const Json &details)
{
    Json result = {{"ok", false}, {"tool", tool}, {"state", state}, {"canceled", true}, {"message", message}};
    // details is attached only when it is a non-empty object.
    if (details.is_object() && !details.empty())
        result["details"] = details;
    return result;
}

bool isConnectedOutcome(const std::string &state)
{
    return state == "applied" || state == "equivalent_applied" || state == "already_connected";
}

Json connectAssessmentTool(const Json &arguments, McpServerState &state)
{
    Json error;
    // The whole arguments object is forwarded to the editor below, so all four members are
    // type-checked.
    if (argumentError(kToolConnectAssessment, arguments,
                      {kSerialRule, kNameRule, kConfirmDisconnectRule, kConfirmReplaceRule}, error))
        return error;

    const EditorCallResult status = fetchEditorStatus();
    // A status failure returns the editor's JSON as the error result before anything is assessed.
    if (!status.ok)
        return toolResult(status.json, true);
    Json answer = assessmentBase(objectMember(status.json, "editor"));

    const std::string serial = trimmedText(stringMember(arguments, "serial"));
    const std::string name = trimmedText(stringMember(arguments, "name"));
    // Whitespace-only serial and name count as absent after trimming.
    if (serial.empty() && name.empty()) {
        // Nothing to assess: a fresh scan of the devices instead.
        const EditorCallResult devices = fetchAvailableDevices();
        // The list is attached only when the scan said ok, yet the recheck runs whenever the
        // editor was reached; this path is never an error result.
        if (isTrueMember(devices.json, "ok")) {
            answer["availableDevicesRefreshed"] = true;
            answer["availableDevices"] = devices.json;
        }
        if (devices.handled)
            recheckAvailableDevices(state);
        return toolResult(answer, false);
    }

    const EditorCallResult assessment = postConnectAssessment(arguments);
    if (assessment.handled)
        recheckAvailableDevices(state);
    mergeAssessment(answer, assessment.json);
    // The untrimmed arguments go to the editor; the error flag follows assessment.ok, not the
    // merged ok.
    return toolResult(answer, !assessment.ok);
}

Json connectTool(const Json &arguments, McpServerState &state)
{
    Json error;
    // Only the two flags are type-checked here.
    if (argumentError(kToolConnect, arguments, {kConfirmDisconnectRule, kConfirmReplaceRule}, error))
        return error;
    const bool confirmDisconnect = isTrueMember(arguments, "confirmDisconnect");
    const bool confirmReplace = isTrueMember(arguments, "confirmReplace");
    // Presence, not value, decides: {"serial": "A1", "confirmReplace": false} skips the prompt and
    // posts once with no confirmations.
    const bool explicitFlags = hasMember(arguments, "confirmDisconnect") || hasMember(arguments, "confirmReplace");
    const std::string serial = trimmedText(stringMember(arguments, "serial"));
    const std::string name = trimmedText(stringMember(arguments, "name"));

    if (!serial.empty() || !name.empty()) {
        if (explicitFlags) {
            // The model decided both steps itself: one request, no prompt.
            const EditorCallResult call = postConnect(connectRequestBody(serial, name, confirmDisconnect, confirmReplace));
            // Posted as is, with no device-list recheck, unlike the prompted path.
            return toolResult(call.json, !call.ok);
        }
        // A named device may take the place of the one in use; replacing the offline document is
        // the user's decision.
        return attemptResult(connectWithConfirmation(kToolConnect, serial, name, true, state));
    }

    const EditorCallResult list = fetchAvailableDevices();
    if (!list.ok)
        return toolResult(list.json, true);
    // Rechecked only after a successful list.
    recheckAvailableDevices(state);
    // A missing or non-array devices member counts as an empty list.
    const Json devices = hasMember(list.json, "devices") && list.json.at("devices").is_array()
                             ? list.json.at("devices")
                             : Json::array();
    // An editor already connected is reported as success before the empty-list check.
    if (isTrueMember(list.json, "connected"))
        return toolResult(alreadyConnectedResult(objectMember(list.json, "currentDevice")), false);
    if (devices.empty())
        return toolResult(toolErrorObject(kToolConnect, "No detected Zentrel devices are available to connect.",
                                          "no_devices_available", Json{{"availableDevices", devices}}),
                          true);
    // Without form elicitation the model must name the device, so the list is returned with the
    // error.
    if (!state.formElicitation)
        return toolResult(toolErrorObject(kToolConnect,
                                          "This client does not support form elicitation for device selection. Pass "
                                          "serial or name to zentrel_connect.",
                                          "device_selection_required", Json{{"availableDevices", devices}}),
                          true);

    DeviceSelection selection;
    if (!elicitConnectDeviceSelection(devices, state, selection, error))
        return toolResult(error, true);
    switch (selection.outcome) {
    case DeviceSelection::Outcome::Cancelled:
        // A cancel is reported without the error flag.
        return toolResult(canceledResult(kToolConnect, "connect_cancelled", "Connect was canceled before selecting a device.",
                                         Json::object()),
                          false);
    case DeviceSelection::Outcome::Selected:
        return attemptResult(connectWithConfirmation(kToolConnect, selection.serial, selection.name, true, state));
    case DeviceSelection::Outcome::WorkOffline:
    // WorkOffline means nothing for an explicit connect, so it falls to the invalid-selection
    // error.
    case DeviceSelection::Outcome::Invalid: break;
    }
    return toolResult(toolErrorObject(kToolConnect, kInvalidSelectionText, "invalid_elicitation_response", Json::object()),
                      true);
}

ConnectAttempt connectWithConfirmation(const std::string &tool, const std::string &serial, const std::string &name,
                                       bool confirmDisconnect, McpServerState &state)
{
    ConnectAttempt attempt;
    // The first post never confirms replacement; confirmDisconnect is true from the connect tool
    // and false from the edit path.
    const EditorCallResult first = connectAndRecheck(connectRequestBody(serial, name, confirmDisconnect, false), state);
    // A failed post returns the editor's JSON unchanged as the result.
    if (!first.ok) {
        attempt.result = first.json;
        return attempt;
    }
    const std::string outcome = stringMember(first.json, "state");
    if (isConnectedOutcome(outcome)) {
        attempt.connected = true;
        attempt.isError = false;
        attempt.result = first.json;
        return attempt;
    }
    // Any other state becomes a tool error whose code is that state string; an empty state becomes
    // connect_failed.
    if (outcome != "confirmation_required") {
        attempt.result = toolErrorObject(tool, "Connect did not complete successfully.",
                                         outcome.empty() ? std::string("connect_failed") : outcome,
                                         Json{{"connect", first.json}});
        return attempt;
    }

    // The hub's preset would replace the offline document: only the user may allow that.
    if (!state.formElicitation) {
        attempt.result = toolErrorObject(tool,
                                         "This client cannot complete the destructive connect confirmation prompt "
                                         "required to replace the current offline document.",
                                         "connect_confirmation_required", Json{{"connect", first.json}});
        return attempt;
    }
    bool confirmed = false;
    Json error;
    // false means the prompt itself failed; confirmed carries the user's choice.
    if (!elicitReplaceConfirmation(tool, first.json, state, confirmed, error)) {
        attempt.result = error;
        return attempt;
    }
    if (!confirmed) {
        // A declined replacement is a cancel, not an error.
        attempt.isError = false;
        attempt.result = canceledResult(tool, "connect_cancelled",
                                        "Connect was canceled before replacing the current offline document.",
                                        Json{{"connect", first.json}});
        return attempt;
    }

    // The same request again, now with confirmReplace true.
    const EditorCallResult second = connectAndRecheck(connectRequestBody(serial, name, confirmDisconnect, true), state);
    if (!second.ok) {
        attempt.result = second.json;
        return attempt;
    }
    const std::string secondOutcome = stringMember(second.json, "state");
    if (isConnectedOutcome(secondOutcome)) {
        attempt.connected = true;
        attempt.isError = false;
        attempt.result = second.json;
        return attempt;
    }
    // A second post that still does not connect is an error coded with its state, or
    // connect_failed when empty.
    attempt.result = toolErrorObject(tool, "Connect did not complete successfully after destructive confirmation.",
                                     secondOutcome.empty() ? std::string("connect_failed") : secondOutcome,
                                     Json{{"connect", second.json}});
    return attempt;
}

EnsureDeviceOutcome ensureDeviceForEdit(const std::string &tool, const Json & /*arguments*/, McpServerState &state)
{
    // Paths that return outcome unchanged apart from a warning let the edit go ahead; stop marks
    // it not to proceed and carries a result.
    EnsureDeviceOutcome outcome;
    // An editor that cannot tell its status: the edit itself reports the problem.
    const EditorCallResult status = fetchEditorStatus();
    if (!status.handled || !status.ok)
        return outcome;
    // Nothing to do when the editor is already connected.
    if (isTrueMember(objectMember(status.json, "editor"), "connected"))
        return outcome;

    const EditorCallResult list = fetchAvailableDevices();
    if (!list.ok) {
        outcome.warning = "Zentrel Editor is disconnected and device discovery is unavailable. Continuing offline.";
        return outcome;
    }
    const Json devices = list.json.at("devices");
    if (devices.empty()) {
        outcome.warning = "Zentrel Editor is disconnected and no devices are available. Continuing offline.";
        return outcome;
    }
    // A session that chose to work offline earlier is not prompted again.
    if (state.workOffline) {
        outcome.warning =
            "Zentrel Editor is disconnected. Continuing offline because this MCP session is marked stay-offline.";
        return outcome;
    }
    if (!state.formElicitation) {
        outcome.warning =
            "Zentrel Editor is disconnected and this client does not support form elicitation. Continuing offline.";
        return outcome;
    }

    const auto stop = [&outcome](const Json &result, bool isError) {
        outcome.proceed = false;
        outcome.isError = isError;
        outcome.result = result;
        return outcome;
    };
    DeviceSelection selection;
    Json error;
    if (!elicitDeviceSelection(tool, devices, state, selection, error))
        return stop(error, true);
    switch (selection.outcome) {
    case DeviceSelection::Outcome::Cancelled:
        return stop(toolErrorObject(tool, "Device selection was canceled.", "device_selection_cancelled", Json::object()),
                    true);
    case DeviceSelection::Outcome::WorkOffline:
        // Remembered on the session, so later edits skip the prompt through the check above.
        state.workOffline = true;
        outcome.warning = "Zentrel Editor is disconnected. Continuing offline for this MCP session.";
        return outcome;
    case DeviceSelection::Outcome::Selected: {
        // Passes false for confirmDisconnect, where the connect tool passes true.
        const ConnectAttempt attempt = connectWithConfirmation(tool, selection.serial, selection.name, false, state);
        // A connect lets the edit proceed with no warning; otherwise the edit stops with the
        // attempt's result and error flag.
        if (attempt.connected)
            return outcome;
        return stop(attempt.result, attempt.isError);
    }
    case DeviceSelection::Outcome::Invalid: break;
    }
    return stop(toolErrorObject(tool, kInvalidSelectionText, "invalid_elicitation_response", Json::object()), true);
}

} // namespace mcp_stdio_http
