/*
 * Carries out tools/call. callTool compares the tool name with each tool constant in turn and
 * hands the arguments to a handler. Most handlers make one editor client call and wrap its json
 * with toolResult, setting isError from the call's ok flag. The edit tool first runs the device
 * check, and the five resource fallbacks run the same URI checks as the resource methods before
 * reading or changing subscriptions. Every outcome, failures included, comes back as a tool
 * result.
 */
#include "mcp/toolcalls.h"

#include "localapi/shared/pipeaddress.h"
#include "mcp/connecttools.h"
#include "mcp/resourcepoller.h"
#include "mcp/resources.h"
#include "mcp/tools.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace mcp_stdio_http {

namespace {

const char kUnknownToolText[] = "Unknown tool.";
const char kUnknownOfflineToolText[] = "Unknown offline-capable tool.";
const char kAddressFallbackText[] = "address must be a JSON array of coordinate pairs.";

// The value as Qt JSON, for the address parser the editor shares. Nesting is bounded by the parser
// that read the arguments (kMaxJsonNesting).
QJsonValue toQJsonValue(const Json &value)
{
    // Qt JSON holds numbers as doubles, so an integer above 2^53 may be rounded; any other Json
    // kind becomes Undefined.
    switch (value.type()) {
    case Json::value_t::null: return QJsonValue(QJsonValue::Null);
    case Json::value_t::boolean: return QJsonValue(value.get<bool>());
    case Json::value_t::number_integer: return QJsonValue(double(value.get<std::int64_t>()));
    case Json::value_t::number_unsigned: return QJsonValue(double(value.get<std::uint64_t>()));
    case Json::value_t::number_float: return QJsonValue(value.get<double>());
    case Json::value_t::string: return QJsonValue(QString::fromStdString(value.get<std::string>()));
    case Json::value_t::array: {
        QJsonArray array;
        for (const Json &element : value)
            array.append(toQJsonValue(element));
        return array;
    }
    case Json::value_t::object: {
        QJsonObject object;
        for (auto it = value.begin(); it != value.end(); ++it)
            object.insert(QString::fromStdString(it.key()), toQJsonValue(it.value()));
        return object;
    }
    default: return QJsonValue(QJsonValue::Undefined);
    }
}

// A tool that forwards one editor call.
Json forwarded(const EditorCallResult &call)
{
    return toolResult(call.json, !call.ok);
}

Json readPipeMappings(const Json &arguments)
{
    PipeAddress address;
    QString message;
    // A missing address member reaches the parser as null and fails there. When the parser gives
    // no message, the fixed fallback text is used.
    if (!parsePipeAddressValue(toQJsonValue(memberOrNull(arguments, "address")), &address, &message))
        return toolResult(simpleErrorObject(message.isEmpty() ? kAddressFallbackText : message.toStdString()), true);
    return forwarded(fetchPipeMappings(address));
}

// An edit first makes sure it goes where the user wants it: to a connected hub, or offline by
// choice. The check's warning follows the editor's own.
Json presetPatch(const Json &arguments, McpServerState &state)
{
    // The device check runs before any editor call. When it stops the edit, its own result and
    // error flag are returned and nothing is posted.
    const EnsureDeviceOutcome device = ensureDeviceForEdit(kToolPresetPatch, arguments, state);
    if (!device.proceed)
        return toolResult(device.result, device.isError);
    EditorCallResult call = runOfflineCapableTool(kToolPresetPatch, arguments);
    // appendWarning ignores an empty warning, so when the check proceeds without a warning the
    // editor's answer goes back unchanged.
    appendWarning(call.json, device.warning);
    return forwarded(call);
}

Json setDefaultPortNames(const Json &arguments)
{
    Json body = arguments;
    // Overrides any destination the caller sent, so this tool only ever writes default port names.
    body["destination"] = "default";
    return forwarded(postSetPortNames(body));
}

// The checks of the resource tools, in their order; false with the simple error's message.
enum class UriUse { Read, Subscribe, Unsubscribe };

// The URI must be known; for subscribe it must also be subscribable; for read and subscribe a
// template URI's address must parse. Unsubscribe skips the address step, so any known URI can be
// unsubscribed. Reading a pipe-mappings URI whose segment is x passes the first check and fails
// the last with the parser's message.
bool checkToolUri(const std::string &uri, UriUse use, std::string &error)
{
    if (!isKnownResourceUri(uri)) {
        error = kUnknownResourceUriText;
        return false;
    }
    if (use == UriUse::Subscribe && !isSubscribableUri(uri)) {
        error = kNotSubscribableText;
        return false;
    }
    if (use != UriUse::Unsubscribe && !validateResourceUri(uri, error))
        return false;
    return true;
}

Json resourceTool(const Json &arguments, UriUse use, McpServerState &state)
{
    const std::string uri = stringMember(arguments, "uri");
    std::string error;
    if (!checkToolUri(uri, use, error))
        return toolResult(simpleErrorObject(error), true);
    // The switch covers all three uses; the return after it is reached only for a value outside
    // them.
    switch (use) {
    case UriUse::Read: return toolResult(readResource(uri), false);
    case UriUse::Subscribe:
        subscribeResource(state, uri);
        return toolResult(subscriptionResult(uri, true), false);
    case UriUse::Unsubscribe:
        unsubscribeResource(state, uri);
        return toolResult(subscriptionResult(uri, false), false);
    }
    return toolResult(simpleErrorObject(kUnknownToolText), true);
}

} // namespace

Json toolResult(const Json &structuredContent, bool isError)
{
    // Some clients hand the model only the content blocks: the same data goes there as text.
    const Json text = {{"type", "text"}, {"text", compactJson(structuredContent)}};
    return Json{{"content", Json::array({text})}, {"structuredContent", structuredContent}, {"isError", isError}};
}

Json simpleErrorObject(const std::string &message)
{
    return Json{{"ok", false}, {"error", message}};
}

Json toolErrorObject(const std::string &tool, const std::string &error, const std::string &errorCode,
                     const Json &details)
{
    // errorCode is added only when non-empty, and details only when it is a non-empty object.
    Json object = {{"ok", false}, {"tool", tool}, {"error", error}};
    if (!errorCode.empty())
        object["errorCode"] = errorCode;
    if (details.is_object() && !details.empty())
        object["details"] = details;
    return object;
}

void appendWarning(Json &result, const std::string &warning)
{
    if (warning.empty() || !result.is_object())
        return;
    // A non-array warnings member, a string say, is replaced by a new array holding only this
    // warning. An existing array keeps its entries, and this warning is added at the end.
    Json warnings = memberOrNull(result, "warnings");
    if (!warnings.is_array())
        warnings = Json::array();
    warnings.push_back(warning);
    result["warnings"] = std::move(warnings);
}

EditorCallResult runOfflineCapableTool(const std::string &name, const Json &arguments)
{
    // Only the preset patch is offline-capable. Any other name gets an error object with errorCode
    // "unknown_tool", and no editor call is made.
    if (name == kToolPresetPatch)
        return postApplyPresetPatch(arguments);
    EditorCallResult result;
    result.error = kUnknownOfflineToolText;
    result.json = toolErrorObject(name, kUnknownOfflineToolText, "unknown_tool", Json::object());
    return result;
}

Json callTool(const std::string &name, const Json &arguments, McpServerState &state)
{
    // Names are compared in turn. A name that matches none, an empty one included, gets the
    // "Unknown tool." error result.
    if (name == kToolReadPipeMappings)
        return readPipeMappings(arguments);
    if (name == kToolPresetPatch)
        return presetPatch(arguments, state);
    if (name == kToolConnectAssessment)
        return connectAssessmentTool(arguments, state);
    if (name == kToolConnect)
        return connectTool(arguments, state);
    if (name == kToolListProbeSlots)
        return forwarded(fetchProbeSlots());
    if (name == kToolSetProbeSlot)
        return forwarded(postProbeSlot(arguments));
    if (name == kToolReadProbeEvents)
        return forwarded(fetchProbeEvents(arguments));
    if (name == kToolSetDefaultPortNames)
        return setDefaultPortNames(arguments);
    if (name == kToolResourcesList)
        return toolResult(resourcesListResult(), false);
    if (name == kToolResourceTemplatesList)
        return toolResult(resourceTemplatesListResult(), false);
    if (name == kToolResourcesRead)
        return resourceTool(arguments, UriUse::Read, state);
    if (name == kToolResourcesSubscribe)
        return resourceTool(arguments, UriUse::Subscribe, state);
    if (name == kToolResourcesUnsubscribe)
        return resourceTool(arguments, UriUse::Unsubscribe, state);
    return toolResult(simpleErrorObject(kUnknownToolText), true);
}

} // namespace mcp_stdio_http
