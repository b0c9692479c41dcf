/*
 * Provides the operations that call the running editor's loopback routes and turn each outcome
 * into an EditorCallResult for the AI client. Most operations follow one path: findHealthyEditor
 * reads the discovery record and checks its health, callGet or callPost sends the request through
 * editorGet or editorPost, and finishChecked or finishWithAnswerOk decides "ok" and the payload.
 * The session operations skip discovery and work on the record their caller found. The functions
 * here keep no state of their own between calls; the only values they share are the time-outs from
 * editorTimeouts.
 */
#include "mcp/editorclient.h"

#include "mcp/editorhttp.h"

#include <QByteArray>
#include <QJsonDocument>

#include <utility>
#include <vector>

namespace mcp_stdio_http {

namespace {

using Milliseconds = std::chrono::milliseconds;

// Steps shared by the operations that find the editor themselves: the discovery record, then its
// health. Without a healthy editor the result carries the unavailable object, and the error text
// unless the operation treats an absent editor as a normal answer (the status).
bool findHealthyEditor(EditorCallResult &result, bool withErrorText = true)
{
    // Each call reads the discovery file anew, so a restarted editor is picked up here.
    EditorDiscoveryRecord record;
    if (!readAdvertisedEditor(record)) {
        // No record, or one that is not on the loopback address, leaves `handled` false and
        // `editor` empty.
        result.json = editorUnavailableObject(kNoEditorText);
        if (withErrorText)
            result.error = kNoEditorText;
        return false;
    }
    // A record that reads well but does not answer /healthz is reported with its own message, kept
    // apart from "no editor".
    if (!isEditorHealthy(record)) {
        result.json = editorUnavailableObject(kEditorNotReachableMessage);
        if (withErrorText)
            result.error = kEditorNotReachableError;
        return false;
    }
    // The record is stored before any route is called, because callGet, callPost and the error
    // objects all take their address, token and discovery details from result.editor.
    result.editor = record;
    result.handled = true;
    return true;
}

// What a failed call hands to the AI client: the error object, or for the tools' POSTs the
// editor's own answer when it has members (a refusal such as a revision mismatch with all its
// fields).
enum class OnFailure { ErrorObject, EditorAnswer };

// Always returns false, so that callers can end with `return failCall(...)`; `handled` stays true,
// since the editor was found.
bool failCall(EditorCallResult &result, const Json &answer, const std::string &error, OnFailure onFailure)
{
    result.ok = false;
    result.error = error;
    // For a transport failure, or a 200 whose body is empty, checkEditorPostResponse leaves
    // `answer` an empty object, so the error object is used even under EditorAnswer.
    if (onFailure == OnFailure::EditorAnswer && answer.is_object() && !answer.empty())
        result.json = answer;
    else
        result.json = editorErrorObject(result.editor, error);
    return false;
}

bool callGet(EditorCallResult &result, const std::string &path, Milliseconds readTimeout, Json &answer)
{
    std::string error;
    // Every route GET sends the token; only the health check goes without it.
    if (editorGet(result.editor, path, true, answer, error, readTimeout))
        return true;
    return failCall(result, answer, error, OnFailure::ErrorObject);
}

bool callPost(EditorCallResult &result, const std::string &path, const Json &body, Milliseconds readTimeout,
              OnFailure onFailure, Json &answer)
{
    std::string error;
    if (editorPost(result.editor, path, body, answer, error, readTimeout))
        return true;
    return failCall(result, answer, error, onFailure);
}

// A shape check's verdict: the answer itself on success, else the error object with `message`.
void finishChecked(EditorCallResult &result, Json answer, bool passes, const char *message)
{
    // On a failed check the editor's answer is dropped entirely, and only the message and the
    // discovery details reach the client.
    if (!passes) {
        result.ok = false;
        result.error = message;
        result.json = editorErrorObject(result.editor, message);
        return;
    }
    result.ok = true;
    result.json = std::move(answer);
}

// The routes whose result is the editor's answer and its "ok".
void finishWithAnswerOk(EditorCallResult &result, Json answer)
{
    // A missing or non-boolean "ok" counts as false, but the answer is still handed on whole.
    result.ok = isTrueMember(answer, "ok");
    result.json = std::move(answer);
}

bool isArrayMember(const Json &object, const char *key)
{
    return hasMember(object, key) && object.at(key).is_array();
}

bool isObjectMember(const Json &object, const char *key)
{
    return hasMember(object, key) && object.at(key).is_object();
}

bool isBooleanMember(const Json &object, const char *key)
{
    return hasMember(object, key) && object.at(key).is_boolean();
}

bool isInt64Member(const Json &object, const char *key)
{
    // Only whether the member converts matters; the converted value itself is thrown away.
    std::uint64_t ignored = 0;
    return hasMember(object, key) && jsonInt64(object.at(key), ignored);
}

std::string trimmed(const std::string &text)
{
    const char *blanks = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    // The length runs from the first to the last non-blank character inclusive: " ab \n" gives
    // first 1 and last 2, so substr(1, 2) is "ab". A text made only of blanks gives "".
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Every key and value percent-encoded but for letters, digits and "-._~": the editor's query
// parser takes "+" for a space, so nothing is left for it to read otherwise.
std::string encodedQuery(const std::vector<std::pair<std::string, std::string>> &items)
{
    std::string query;
    // An empty list gives an empty query, so the path then ends in a bare "?".
    for (const auto &[key, value] : items) {
        if (!query.empty())
            query.push_back('&');
        query += QByteArray::fromStdString(key).toPercentEncoding().toStdString();
        query.push_back('=');
        // For example, a value of "a b+c" becomes "a%20b%2Bc", so the editor can no longer read
        // the "+" as a space.
        query += QByteArray::fromStdString(value).toPercentEncoding().toStdString();
    }
    return query;
}

// A probe-events argument as query text: a string as it stands, a whole non-negative number in
// decimal; anything else gives none.
bool queryText(const Json &arguments, const char *key, std::string &text)
{
    if (!hasMember(arguments, key))
        return false;
    // A boolean, an object, an array or null is not turned into text, so the item is left out of
    // the query.
    const Json &value = arguments.at(key);
    if (value.is_string()) {
        text = value.get<std::string>();
        return true;
    }
    std::uint64_t number = 0;
    // Only a number that jsonInt64 accepts into a std::uint64_t is used; 42 becomes "42".
    if (value.is_number() && jsonInt64(value, number)) {
        text = std::to_string(number);
        return true;
    }
    return false;
}

EditorCallResult fetchAnswer(const std::string &path, Milliseconds readTimeout)
{
    EditorCallResult result;
    // Serves the GET routes that pass on the editor's answer as it is, with no shape check.
    if (!findHealthyEditor(result))
        return result;
    Json answer;
    if (callGet(result, path, readTimeout, answer))
        finishWithAnswerOk(result, std::move(answer));
    return result;
}

EditorCallResult postToolBody(const char *path, const Json &body, Milliseconds readTimeout)
{
    EditorCallResult result;
    if (!findHealthyEditor(result))
        return result;
    Json answer;
    // A refused POST hands on the editor's own answer (with all its fields) whenever it is a
    // non-empty object.
    if (callPost(result, path, body, readTimeout, OnFailure::EditorAnswer, answer))
        finishWithAnswerOk(result, std::move(answer));
    return result;
}

// The session operations start on their caller's record.
EditorCallResult sessionResult(const EditorDiscoveryRecord &record)
{
    EditorCallResult result;
    // No discovery read and no health check here: the caller has already found the record and owns
    // the session on it.
    result.handled = true;
    result.editor = record;
    return result;
}

} // namespace

bool readAdvertisedEditor(EditorDiscoveryRecord &record)
{
    // The record is reset first, so a failed read never leaves the fields of an earlier call
    // behind.
    record = EditorDiscoveryRecord();
    QString refusal;
    const bool read = readDiscoveryFile(&record, &refusal);
    // The refusal is reported whether or not the read succeeded.
    reportDiscoveryRefusal("zentrel-mcp", refusal);
    if (!read)
        return false;
    // A record that was read but is not on the loopback address returns false, although `record`
    // still holds its fields.
    return isLoopbackBaseUrl(record.baseUrl);
}

std::string editorInstanceKey(const EditorDiscoveryRecord &record)
{
    // Because all four fields are in the key, a restart on the same port still yields a new key
    // through its pid or its updatedAtMs.
    if (!record.isValid())
        return {};
    return record.ownerId.toStdString() + "|" + record.baseUrl.toStdString() + "|" +
           std::to_string(record.updatedAtMs) + "|" + std::to_string(record.pid);
}

Json editorUnavailableObject(const std::string &message)
{
    return Json{{"ok", false}, {"editorAvailable", false}, {"error", message}, {"message", message}};
}

Json editorErrorObject(const EditorDiscoveryRecord &record, const std::string &error)
{
    return Json{{"ok", false}, {"editorAvailable", true}, {"error", error}, {"discovery", discoveryDetails(record)}};
}

Json discoveryDetails(const EditorDiscoveryRecord &record)
{
    return Json{{"baseUrl", record.baseUrl.toStdString()},
                {"pid", record.pid},
                {"updatedAtMs", std::to_string(record.updatedAtMs)}};
}

std::string pipeAddressText(const PipeAddress &address)
{
    return QJsonDocument(pipeAddressToJson(address)).toJson(QJsonDocument::Compact).toStdString();
}

bool isEditorHealthy(const EditorDiscoveryRecord &record)
{
    Json json;
    std::string error;
    // The health answer's body is thrown away; only the 200 status and a JSON-object body count.
    // The read uses the long time-out.
    return editorGet(record, "/healthz", false, json, error, editorTimeouts().longRead);
}

EditorCallResult fetchEditorStatus()
{
    EditorCallResult result;
    // An absent editor is a status like any other, not a failure.
    if (!findHealthyEditor(result, false))
        return result;
    Json answer;
    if (!callGet(result, "/api/v1/status", editorTimeouts().longRead, answer))
        return result;
    // The status answer is wrapped under "editor" without a shape check, and the result is "ok"
    // whatever the editor's own "ok" says.
    result.ok = true;
    result.json = Json{{"ok", true},
                       {"editorAvailable", true},
                       {"editor", std::move(answer)},
                       {"discovery", discoveryDetails(result.editor)}};
    return result;
}

EditorCallResult fetchAvailableDevices()
{
    EditorCallResult result;
    if (!findHealthyEditor(result))
        return result;
    Json answer;
    if (!callGet(result, "/api/v1/available-devices", editorTimeouts().longRead, answer))
        return result;
    // "deviceCount" may be any JSON number, a fraction included; only its type is checked.
    const bool passes = isTrueMember(answer, "ok") && isArrayMember(answer, "devices") && hasMember(answer, "deviceCount") &&
                        answer.at("deviceCount").is_number();
    finishChecked(result, std::move(answer), passes, kInvalidDevicesText);
    return result;
}

EditorCallResult fetchCurrentPreset()
{
    EditorCallResult result;
    if (!findHealthyEditor(result))
        return result;
    Json answer;
    if (!callGet(result, "/api/v1/current-preset", editorTimeouts().longRead, answer))
        return result;
    // A "revision" of null is present.
    const bool passes = isTrueMember(answer, "ok") && isObjectMember(answer, "preset") && hasMember(answer, "revision");
    // The answer is copied here, not moved, because the rebuilt result below still reads
    // "revision" and "preset" from it.
    finishChecked(result, answer, passes, kInvalidCurrentPresetText);
    if (result.ok) {
        // The editor's warnings are not handed on.
        result.json = Json{{"ok", true},
                           {"editorAvailable", true},
                           {"revision", answer.at("revision")},
                           {"preset", answer.at("preset")},
                           {"discovery", discoveryDetails(result.editor)}};
    }
    return result;
}

EditorCallResult fetchDocumentSnapshot(bool withPortOptions)
{
    EditorCallResult result;
    if (!findHealthyEditor(result))
        return result;
    Json answer;
    const char *path =
        withPortOptions ? "/api/v1/document-snapshot-with-port-options" : "/api/v1/document-snapshot";
    if (!callGet(result, path, editorTimeouts().longRead, answer))
        return result;
    // The snapshot gets no shape check, and the result is "ok" whatever the answer contains.
    result.ok = true;
    result.json = std::move(answer);
    return result;
}

EditorCallResult fetchPortNames()
{
    EditorCallResult result;
    if (!findHealthyEditor(result))
        return result;
    Json answer;
    if (!callGet(result, "/api/v1/port-names", editorTimeouts().longRead, answer))
        return result;
    const bool passes = isTrueMember(answer, "ok") && isObjectMember(answer, "presetPortNames") &&
                        isObjectMember(answer, "defaultPortNames") && isObjectMember(answer, "effectivePortNames") &&
                        isArrayMember(answer, "portNameOverrideOrder") && hasMember(answer, "revision") &&
                        hasMember(answer, "portNameUtf8BytesTotal");
    // The answer is copied here, not moved, because the rebuilt payload below still reads its
    // members.
    finishChecked(result, answer, passes, kInvalidPortNamesText);
    if (result.ok) {
        // "connected" is false when it is missing or not true; everything else is copied as the
        // editor sent it.
        Json rebuilt = {{"ok", true},
                        {"editorAvailable", true},
                        {"revision", answer.at("revision")},
                        {"connected", isTrueMember(answer, "connected")},
                        {"presetPortNames", answer.at("presetPortNames")},
                        {"defaultPortNames", answer.at("defaultPortNames")},
                        {"effectivePortNames", answer.at("effectivePortNames")},
                        {"portNameOverrideOrder", answer.at("portNameOverrideOrder")},
                        {"portNameUtf8BytesTotal", answer.at("portNameUtf8BytesTotal")},
                        {"discovery", discoveryDetails(result.editor)}};
        // The summary table is optional and is handed on only when it is an array.
        if (isArrayMember(answer, "portSummaryTable"))
            rebuilt["portSummaryTable"] = answer.at("portSummaryTable");
        result.json = std::move(rebuilt);
    }
    return result;
}

EditorCallResult fetchPipeMappings(const PipeAddress &address)
{
    // For row 0, column 1, the address text [[0,1]] travels as "address=%5B%5B0%2C1%5D%5D".
    return fetchAnswer("/api/v1/pipe-mappings?" + encodedQuery({{"address", pipeAddressText(address)}}),
                       editorTimeouts().longRead);
}

EditorCallResult fetchPipePortOptions(const PipeAddress &address)
{
    return fetchAnswer("/api/v1/pipe-port-options?" + encodedQuery({{"address", pipeAddressText(address)}}),
                       editorTimeouts().longRead);
}

EditorCallResult fetchProbeSlots()
{
    return fetchAnswer("/api/v1/probe-slots", editorTimeouts().shortRead);
}

EditorCallResult fetchProbeEvents(const Json &arguments)
{
    std::vector<std::pair<std::string, std::string>> items;
    // The items keep this order, so {"maxGroups": 5, "slot": "a"} gives "slot=a&maxGroups=5". A
    // missing or unusable argument is just left out.
    for (const char *key : {"slot", "sinceSeq", "maxGroups"}) {
        std::string text;
        if (queryText(arguments, key, text))
            items.emplace_back(key, text);
    }
    return fetchAnswer("/api/v1/probe-events?" + encodedQuery(items), editorTimeouts().shortRead);
}

EditorCallResult postConnectAssessment(const Json &body)
{
    EditorCallResult result;
    if (!findHealthyEditor(result))
        return result;
    Json answer;
    if (!callPost(result, "/api/v1/connect-assessment", body, editorTimeouts().shortRead, OnFailure::EditorAnswer,
                  answer))
        return result;
    // Every one of the six members must be a boolean; the editor's "false" for "ok" still passes.
    bool passes = true;
    for (const char *key : {"ok", "connected", "connectInProgress", "requiresConfirmation", "applied", "equivalent"})
        passes = passes && isBooleanMember(answer, key);
    passes = passes && isObjectMember(answer, "device") && hasMember(answer, "currentDevice") &&
             (answer.at("currentDevice").is_null() || answer.at("currentDevice").is_object()) &&
             isObjectMember(answer, "unsavedChanges") && hasMember(answer, "state") && answer.at("state").is_string();
    // Whatever its "ok" says: a refused assessment is an answer too.
    finishChecked(result, std::move(answer), passes, kInvalidAssessmentText);
    return result;
}

EditorCallResult postConnect(const Json &body)
{
    // Connecting scans the ports, hand-shakes and downloads the hub's whole preset before the
    // editor answers: the long read time-out, so that a connect the editor completes is not
    // reported as failed.
    return postToolBody("/api/v1/connect", body, editorTimeouts().longRead);
}

EditorCallResult postApplyPresetPatch(const Json &body)
{
    // Patches, port names and probe slots all use the short time-out.
    return postToolBody("/api/v1/apply-preset-patch", body, editorTimeouts().shortRead);
}

EditorCallResult postSetPortNames(const Json &body)
{
    return postToolBody("/api/v1/set-port-names", body, editorTimeouts().shortRead);
}

EditorCallResult postProbeSlot(const Json &body)
{
    return postToolBody("/api/v1/probe-slots", body, editorTimeouts().shortRead);
}

EditorCallResult registerEditorSession(const EditorDiscoveryRecord &record)
{
    EditorCallResult result = sessionResult(record);
    Json answer;
    // Registration sends an empty JSON object; a refusal becomes the error object, not the
    // editor's answer.
    if (!callPost(result, "/api/v1/mcp-sessions/register", Json::object(), editorTimeouts().shortRead,
                  OnFailure::ErrorObject, answer))
        return result;
    // A session id made only of blanks fails the check, since trimming leaves it empty.
    const bool passes = isTrueMember(answer, "ok") && !trimmed(stringMember(answer, "sessionId")).empty() &&
                        isInt64Member(answer, "latestSeq");
    finishChecked(result, std::move(answer), passes, kInvalidRegistrationText);
    return result;
}

EditorCallResult pushSubscriptions(const EditorDiscoveryRecord &record, const std::string &sessionId,
                                   const std::set<std::string> &uris)
{
    EditorCallResult result = sessionResult(record);
    // The URIs travel as a JSON array in the set's sorted order, with no duplicates.
    const Json body = {{"sessionId", sessionId}, {"subscribedUris", Json(uris)}};
    Json answer;
    if (!callPost(result, "/api/v1/mcp-sessions/subscriptions", body, editorTimeouts().shortRead,
                  OnFailure::ErrorObject, answer))
        return result;
    const bool passes = isTrueMember(answer, "ok");
    finishChecked(result, std::move(answer), passes, kSubscriptionRejectedText);
    return result;
}

EditorCallResult pollResourceChanges(const EditorDiscoveryRecord &record, const std::string &sessionId,
                                     std::uint64_t sinceSeq, std::int64_t timeoutMs)
{
    EditorCallResult result = sessionResult(record);
    // The exchange is bounded by the long time-out, whatever timeoutMs asks of the editor.
    const std::string path = "/api/v1/mcp-sessions/resource-changes?" +
                             encodedQuery({{"sessionId", sessionId},
                                           {"sinceSeq", std::to_string(sinceSeq)},
                                           {"timeoutMs", std::to_string(timeoutMs)}});
    Json answer;
    if (!callGet(result, path, editorTimeouts().longRead, answer))
        return result;
    const bool passes =
        isTrueMember(answer, "ok") && isArrayMember(answer, "changedResources") && isInt64Member(answer, "latestSeq");
    finishChecked(result, std::move(answer), passes, kInvalidChangesText);
    return result;
}

void deleteEditorSession(const EditorDiscoveryRecord &record, const std::string &sessionId)
{
    // An empty id means there is no session to end, so nothing is sent.
    if (sessionId.empty())
        return;
    Json answer;
    std::string error;
    // The route is called directly, with no health check, and its answer and error are thrown
    // away.
    editorPost(record, "/api/v1/mcp-sessions/delete", Json{{"sessionId", sessionId}}, answer, error,
               editorTimeouts().shortRead);
}

} // namespace mcp_stdio_http
