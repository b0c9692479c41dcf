#pragma once

// zentrel-mcp's client of the running editor: finding it through the discovery file, checking its
// health route, and one operation per loopback route with the check of the answer's shape. Every
// operation reads the discovery file again, checks health again and makes a new HTTP client, so a
// restarted editor (new port, new token) is picked up by the next call and a vanished one is
// reported at once. Nothing is retried; no exception leaves an operation.
//
// An editor failure is never a JSON-RPC error: the result carries an error object for the AI
// client ({"ok": false, "editorAvailable": ..., "error": ...}) and the error text.
//
// No shared state: the main thread and the poller thread call these at the same time.

#include "localapi/shared/discoveryfile.h"
#include "localapi/shared/pipeaddress.h"
#include "mcp/jsonvalues.h"

#include <cstdint>
#include <set>
#include <string>

namespace mcp_stdio_http {

// The outcome of one operation.
struct EditorCallResult
{
    // An editor was found, was healthy and the route was called.
    bool handled = false;
    // The call succeeded (for most routes: the answer's "ok").
    bool ok = false;
    // The record that was used; empty until one was found.
    EditorDiscoveryRecord editor;
    // The payload for the AI client: the editor's answer, a rebuilt answer or an error object.
    Json json = Json::object();
    // Empty on success.
    std::string error;
};

// The texts of the client.
inline constexpr const char *kNoEditorText = "No running Zentrel Editor detected.";
inline constexpr const char *kEditorNotReachableMessage =
    "Zentrel Editor discovery file exists, but the advertised editor is not reachable.";
inline constexpr const char *kEditorNotReachableError = "Advertised Zentrel Editor is not reachable.";
inline constexpr const char *kInvalidDevicesText = "Editor returned invalid available devices payload.";
inline constexpr const char *kInvalidCurrentPresetText = "Editor returned invalid current preset payload.";
inline constexpr const char *kInvalidPortNamesText = "Editor returned invalid port names payload.";
inline constexpr const char *kInvalidAssessmentText = "Editor returned invalid connect assessment payload.";
inline constexpr const char *kInvalidRegistrationText = "Editor returned invalid MCP session registration payload.";
inline constexpr const char *kSubscriptionRejectedText = "Editor rejected MCP session subscription update.";
inline constexpr const char *kInvalidChangesText = "Editor returned invalid MCP session resource changes payload.";

// The advertised editor: the discovery file read, the record valid and its base URL exactly
// "http://127.0.0.1:<port>". A record naming any other place counts as no editor, so the token and
// the AI's edits never leave this machine.
bool readAdvertisedEditor(EditorDiscoveryRecord &record);
// "ownerId|baseUrl|updatedAtMs|pid", or "" for an invalid record: one running editor instance.
std::string editorInstanceKey(const EditorDiscoveryRecord &record);

// {"ok": false, "editorAvailable": false, "error": message, "message": message}.
Json editorUnavailableObject(const std::string &message);
// {"ok": false, "editorAvailable": true, "error": error, "discovery": discoveryDetails(record)}.
Json editorErrorObject(const EditorDiscoveryRecord &record, const std::string &error);
// {"baseUrl", "pid" (a number), "updatedAtMs" (decimal digits in a string)}.
Json discoveryDetails(const EditorDiscoveryRecord &record);

// The compact JSON text of an address, as the pipe routes take it: [[0,1]] for row 0, column 1.
std::string pipeAddressText(const PipeAddress &address);

// GET "/healthz" without the token: status 200 with a JSON object body.
bool isEditorHealthy(const EditorDiscoveryRecord &record);

// The route operations. Those without a record find the editor themselves.
EditorCallResult fetchEditorStatus();
EditorCallResult fetchAvailableDevices();
EditorCallResult fetchCurrentPreset();
EditorCallResult fetchDocumentSnapshot(bool withPortOptions);
EditorCallResult fetchPortNames();
EditorCallResult fetchPipeMappings(const PipeAddress &address);
EditorCallResult fetchPipePortOptions(const PipeAddress &address);
EditorCallResult fetchProbeSlots();
// "slot", "sinceSeq" and "maxGroups" of the tool's arguments become query items.
EditorCallResult fetchProbeEvents(const Json &arguments);
// The tools' POSTs send the body they are given.
EditorCallResult postConnectAssessment(const Json &body);
EditorCallResult postConnect(const Json &body);
EditorCallResult postApplyPresetPatch(const Json &body);
EditorCallResult postSetPortNames(const Json &body);
EditorCallResult postProbeSlot(const Json &body);

// The change-feed session operations, on the record their caller found.
EditorCallResult registerEditorSession(const EditorDiscoveryRecord &record);
EditorCallResult pushSubscriptions(const EditorDiscoveryRecord &record, const std::string &sessionId,
                                   const std::set<std::string> &uris);
EditorCallResult pollResourceChanges(const EditorDiscoveryRecord &record, const std::string &sessionId,
                                     std::uint64_t sinceSeq, std::int64_t timeoutMs);
// Nothing for an empty session id; the outcome is not looked at.
void deleteEditorSession(const EditorDiscoveryRecord &record, const std::string &sessionId);

} // namespace mcp_stdio_http
