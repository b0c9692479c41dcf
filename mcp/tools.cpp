/*
 * Builds the tools/list answer: for each of the thirteen tools, a descriptor holding its name,
 * description, input schema and annotations. Small builders return reusable JSON Schema pieces
 * (pipe address, masks, patch operation), and objectSchema closes every object to unlisted
 * members. The descriptions are fixed texts; two of them get the default probe group count filled
 * in. isToolName recognises the same thirteen names, so adding a tool means adding it there, in
 * toolsListResult and in callTool.
 */
#include "mcp/tools.h"

namespace mcp_stdio_http {

namespace {

// "%1" in a description or schema text filled with the default group count.
std::string withGroupCount(std::string text)
{
    // Only the first "%1" is replaced, with the count written in decimal; a text without the
    // marker comes back unchanged.
    const std::string count = std::to_string(kDefaultProbeEventGroups);
    const std::size_t at = text.find("%1");
    if (at != std::string::npos)
        text.replace(at, 2, count);
    return text;
}

Json nonNegativeInteger()
{
    // Shared by coordinates, slot numbers, revisions and masks. Each call returns a fresh object,
    // so a caller may add a description to its own copy.
    return Json{{"type", "integer"}, {"minimum", 0}};
}

Json withDescription(Json schema, const char *description)
{
    // The schema is taken by value, so the builder's result is not altered; any existing
    // description is overwritten.
    schema["description"] = description;
    return schema;
}

Json pipeAddressSchema()
{
    const Json segment = {{"description", "One address segment as [row, column]."},
                          {"type", "array"},
                          {"minItems", 2},
                          {"maxItems", 2},
                          {"items", nonNegativeInteger()},
                          {"examples", Json::array({Json::array({0, 1})})}};
    // An address is at least one segment, and each segment is exactly two non-negative integers.
    // [[0,1]] is valid, [] fails minItems, and [[0]] fails the segment's minItems.
    return Json{{"title", "Pipe address"},
                {"description",
                 "Reuse the address value exactly as returned by zentrel-mcp://document-snapshot or "
                 "zentrel-mcp://document-snapshot-with-port-options. Format: raw nested coordinate arrays such as "
                 "[[0,1]]."},
                {"type", "array"},
                {"minItems", 1},
                {"items", segment},
                {"examples", Json::array({Json::array({Json::array({0, 1})})})}};
}

Json nullableAddress()
{
    // Null is allowed beside an address so that the probe slot tool can clear a slot.
    return Json{{"anyOf", Json::array({pipeAddressSchema(), Json{{"type", "null"}}})}};
}

Json sequenceNumber()
{
    // A sequence number may come as a non-negative integer or as a string of digits, such as 42 or
    // "42". The pattern needs at least one digit, so "" and "-1" do not match.
    return Json{{"anyOf", Json::array({nonNegativeInteger(), Json{{"type", "string"}, {"pattern", "^[0-9]+$"}}})}};
}

Json portNameMap()
{
    // Unlike objectSchema, this allows any member name; each value must be a string or null.
    return Json{{"type", "object"},
                {"additionalProperties", {{"anyOf", Json::array({Json{{"type", "string"}}, Json{{"type", "null"}}})}}}};
}

Json probeFilter()
{
    Json properties = Json::object();
    // No required list is set, so all four masks are optional, and any other member is outside the
    // schema.
    for (const char *mask : {"incomingMask", "outgoingMask", "incomingChannelMask", "outgoingChannelMask"})
        properties[mask] = nonNegativeInteger();
    return Json{{"type", "object"}, {"additionalProperties", false}, {"properties", properties}};
}

Json patchOperation()
{
    // from is optional as well, even for move and copy. An operation with any member besides op,
    // path, from and value is outside the schema.
    return Json{
        {"type", "object"},
        {"additionalProperties", false},
        // "value" is used by add, replace and test but not required by the schema.
        {"required", Json::array({"op", "path"})},
        {"properties",
         {{"op",
           {{"description", "RFC6902 operation name. Supported operations are add, remove, replace, move, copy, and test."},
            {"type", "string"},
            {"enum", Json::array({"add", "remove", "replace", "move", "copy", "test"})}}},
          {"path",
           {{"description", "JSON Pointer path inside the preset JSON, for example /description or /rows/0/pipes/1."},
            {"type", "string"}}},
          {"from", {{"description", "Source JSON Pointer path used by move and copy operations."}, {"type", "string"}}},
          {"value",
           {{"description", "Operation value used by add, replace, and test. The value type must match the target "
                            "location in the preset JSON."}}}}},
    };
}

// An object schema that allows no other members; `required` may be empty.
Json objectSchema(Json properties, std::initializer_list<const char *> required = {})
{
    // properties is moved in. required is written only when non-empty, so connectSchema's output
    // has no required member at all.
    Json schema = {{"type", "object"}, {"additionalProperties", false}, {"properties", std::move(properties)}};
    if (required.size() > 0) {
        Json names = Json::array();
        for (const char *name : required)
            names.push_back(name);
        schema["required"] = names;
    }
    return schema;
}

Json resourceUriSchema()
{
    // The shared argument shape of the read, subscribe and unsubscribe fallbacks: exactly one
    // member, the string uri.
    return objectSchema(Json{{"uri", {{"type", "string"}}}}, {"uri"});
}

Json connectSchema()
{
    // Used by both connect tools. Every member is optional, matching calls with or without serial
    // or name.
    return objectSchema(Json{{"serial", {{"type", "string"}}},
                             {"name", {{"type", "string"}}},
                             {"confirmDisconnect", {{"type", "boolean"}}},
                             {"confirmReplace", {{"type", "boolean"}}}});
}

const char kReadPipeMappingsText[] =
    "Read MIDI mapping data for one pipe from the active Zentrel Editor instance. These mappings define MIDI control of "
    "that pipe's parameters. Reuse the raw nested-array address value from the document snapshot resources.";

const char kConnectAssessmentText[] =
    "Use when choosing a device to connect to or switching devices. For an edit, use the current preset directly. For "
    "connection status alone, read zentrel-mcp://status. If serial or name is provided, also assess whether connecting "
    "to that detected device would require confirmation or a disconnect, without performing the connect. The proxy "
    "rechecks subscribed zentrel-mcp://available-devices after this tool because the assessment path triggers a fresh "
    "device scan.";

const char kConnectText[] =
    "Connect the active Zentrel Editor instance to a detected device, optionally prompting for device selection and "
    "destructive replacement confirmation. If called without serial or name while the editor is already connected, "
    "this tool reports already_connected and points callers to fresh device-scan and status resources instead of "
    "performing a connect. The proxy rechecks subscribed zentrel-mcp://available-devices after this tool because the "
    "connect path triggers a fresh device scan.";

const char kListProbeSlotsText[] =
    "List probe slot state from the active Zentrel Editor instance, including slot 0 as a read-only view of the "
    "editor-selected probe target. Each slot reports active so callers can detect when a helper slot has timed out "
    "after three minutes without being renewed. Renew a helper slot by repeating zentrel_set_probe_slot for the same "
    "slot, or clear it early with zentrel_set_probe_slot and address = null.";

const char kSetProbeSlotText[] =
    "Configure one helper probe slot on the active Zentrel Editor instance. Reuse the raw nested-array address value "
    "from the document snapshot resources. Consult zentrel-mcp://probe-filter-mask-guide before setting incomingMask "
    "or outgoingMask. Helper slots automatically time out after three minutes unless you renew the lease by repeating "
    "zentrel_set_probe_slot for the same slot. Clear helper slots early with address = null when you are no longer "
    "reading them so probe resources are not wasted.";

// This text holds the %1 marker that withGroupCount fills at list time, as does kMaxGroupsText;
// every other text is sent as written.
const char kReadProbeEventsText[] =
    "Read grouped probe events for one slot from the active Zentrel Editor instance, using absolute device ticks and "
    "sequence-based incremental reads. Responses include active to show whether the slot is still actively probing. "
    "If maxGroups is omitted, the editor returns up to %1 groups. Continue with sinceSeq = resumeAfterSeq while "
    "hasMore is true. If hasMore is false, you have reached the latest retained snapshot currently available for that "
    "slot, but newer probe events can still arrive in real time after the response. Helper slots automatically time "
    "out after three minutes unless you renew the lease by repeating zentrel_set_probe_slot for the same slot; clear "
    "them early with zentrel_set_probe_slot and address = null.";

const char kMaxGroupsText[] =
    "Maximum number of committed event groups to return. If omitted, defaults to %1. Responses include active to show "
    "whether the slot is still actively probing.";

const char kPresetPatchText[] =
    "Edit the current Editor preset on its already-connected device by default. Apply one atomic RFC6902 JSON Patch "
    "array to the active preset JSON. RFC6902 JSON Patch here means one array of operation objects using op and path, "
    "plus value for add/replace/test and from for move/copy. Row and pipe values can be copied from "
    "zentrel-mcp://current-preset or the plain document snapshot; snapshot coordinates and broken state are ignored on "
    "import. See zentrel-mcp://apply-preset-patch-examples for operation examples. Use this tool for preset edits such "
    "as comment rows, row and pipe insertion or removal, pipe parameter changes, mappings, description, and preset "
    "port-name overrides. The whole array is applied atomically: either all operations succeed and the preset "
    "updates, or the call fails and the preset remains unchanged. The preset description field is rendered as "
    "Markdown by Zentrel Editor, so write Markdown syntax when editing /description. Comment rows here are Zentrel "
    "document rows, not JSON comments.";

// "expected to  to": the words models have always been given.
const char kExpectedRevisionText[] =
    "Current preset revision that the patch is expected to  to. Read the current preset or document snapshot first "
    "and reuse that revision value.";

const char kPatchArrayText[] =
    "RFC6902 JSON Patch operation array. The whole sequence is applied atomically: either every operation succeeds and "
    "the preset updates, or the entire patch is rejected and the preset remains unchanged.";

const char kSetDefaultPortNamesText[] =
    "Set default port-name overrides only. Omitted slots stay unchanged; pass null or an empty string to clear an "
    "override. Use zentrel_preset_patch for preset port-name changes.";

// The five fallback texts describe tools that callTool answers through the same steps as the
// resource methods.
const char kResourcesListText[] =
    "List MCP resources, for use with zentrel-mcp:// URIs. Equivalent to resources/list method, no optional cursor "
    "support. This fallback tool is meant for AI host applications that can't access MCP resources directly.";

const char kResourcesReadText[] =
    "Read an MCP resource, for use with zentrel-mcp:// URIs. Equivalent to resources/read method. This fallback tool "
    "is meant for AI host applications that can't access MCP resources directly.";

const char kResourceTemplatesListText[] =
    "List MCP template resources, for use with zentrel-mcp:// URIs. Equivalent to resources/templates/list method. "
    "This fallback tool is meant for AI host applications that can't access MCP resources directly.";

const char kResourcesSubscribeText[] =
    "Subscribe to an MCP resource change notifications, for use with zentrel-mcp:// URIs. Equivalent to "
    "resources/subscribe method. This fallback tool is meant for AI host applications that can't access MCP "
    "resources directly. Notifications are sent using notifications/resources/updated";

const char kResourcesUnsubscribeText[] =
    "Unsubscribe from MCP resource change notifications, for use with zentrel-mcp:// URIs. Equivalent to "
    "resources/unsubscribe method. This fallback tool is meant for AI host applications that can't access MCP "
    "resources directly.";

} // namespace

bool isToolName(const std::string &name)
{
    // The same thirteen names, in the same order, that toolsListResult lists; a linear search with
    // exact comparison.
    for (const char *tool : {kToolReadPipeMappings, kToolConnectAssessment, kToolConnect, kToolListProbeSlots,
                             kToolSetProbeSlot, kToolReadProbeEvents, kToolPresetPatch, kToolSetDefaultPortNames,
                             kToolResourcesList, kToolResourcesRead, kToolResourceTemplatesList,
                             kToolResourcesSubscribe, kToolResourcesUnsubscribe}) {
        if (name == tool)
            return true;
    }
    return false;
}

Json toolDescriptor(const std::string &name, const std::string &description, const Json &inputSchema,
                    const Json &annotations)
{
    // An empty object schema becomes the closed empty object
    // {"type":"object","additionalProperties":false,"properties":{}}, so the three tools given
    // Json::object() accept only an empty argument object. A non-object or non-empty schema passes
    // through unchanged.
    Json schema = inputSchema;
    if (schema.is_object() && schema.empty())
        schema = objectSchema(Json::object());
    return Json{{"name", name}, {"description", description}, {"inputSchema", schema}, {"annotations", annotations}};
}

Json toolAnnotations(const std::string &title, bool readOnly, bool destructive, bool idempotent)
{
    // openWorldHint is always false; the other three hints come straight from the caller's flags.
    return Json{{"title", title},
                {"readOnlyHint", readOnly},
                {"destructiveHint", destructive},
                {"idempotentHint", idempotent},
                {"openWorldHint", false}};
}

Json toolsListResult()
{
    const bool R = true;
    const bool D = true;
    const bool I = true;
    Json tools = Json::array();
    // The order of these pushes is the order clients see in tools/list.
    tools.push_back(toolDescriptor(kToolReadPipeMappings, kReadPipeMappingsText,
                                   objectSchema(Json{{"address", pipeAddressSchema()}}, {"address"}),
                                   toolAnnotations("Read Pipe Mappings", R, false, I)));
    tools.push_back(toolDescriptor(kToolConnectAssessment, kConnectAssessmentText, connectSchema(),
                                   toolAnnotations("Assess Zentrel Connection", R, false, I)));
    // Connect is marked destructive and not idempotent, while the assessment, which takes the same
    // arguments, is read-only and idempotent.
    tools.push_back(toolDescriptor(kToolConnect, kConnectText, connectSchema(),
                                   toolAnnotations("Connect Zentrel Editor", false, D, false)));
    tools.push_back(toolDescriptor(kToolListProbeSlots, kListProbeSlotsText, Json::object(),
                                   toolAnnotations("List Probe Slots", R, false, I)));
    // slot and expectedRevision are required. address may be null to clear the slot, and filter
    // may be left out.
    tools.push_back(toolDescriptor(
        kToolSetProbeSlot, kSetProbeSlotText,
        objectSchema(
            Json{{"slot", withDescription(nonNegativeInteger(), "Helper probe slot index to manage. Slot 0 is "
                                                                 "editor-owned and read-only through this tool.")},
                 {"expectedRevision", nonNegativeInteger()},
                 {"address",
                  withDescription(nullableAddress(),
                                  "Pipe address as the raw nested coordinate array returned by the document snapshot "
                                  "resources. Use null to clear the helper slot immediately. Repeating "
                                  "zentrel_set_probe_slot for the same slot renews its three-minute lease.")},
                 {"filter", probeFilter()}},
            {"slot", "expectedRevision"}),
        toolAnnotations("Configure Probe Slot", false, false, false)));
    // Both the tool text and the maxGroups text get the default group count. maxGroups has a
    // minimum of 1, while slot and sequence numbers allow 0.
    tools.push_back(toolDescriptor(
        kToolReadProbeEvents, withGroupCount(kReadProbeEventsText),
        objectSchema(Json{{"slot", nonNegativeInteger()},
                          {"sinceSeq", sequenceNumber()},
                          {"maxGroups",
                           {{"type", "integer"}, {"minimum", 1}, {"description", withGroupCount(kMaxGroupsText)}}}},
                     {"slot"}),
        toolAnnotations("Read Probe Events", R, false, I)));
    // Marked destructive and not idempotent. expectedRevision and patch are both required, and
    // each patch item follows patchOperation.
    tools.push_back(toolDescriptor(
        kToolPresetPatch, kPresetPatchText,
        objectSchema(Json{{"expectedRevision", withDescription(nonNegativeInteger(), kExpectedRevisionText)},
                          {"patch", {{"description", kPatchArrayText}, {"type", "array"}, {"items", patchOperation()}}}},
                     {"expectedRevision", "patch"}),
        toolAnnotations("Apply Preset Patch", false, D, false)));
    // portNames is itself closed to every member except inputs and outputs, and each of those is a
    // free-form name map.
    tools.push_back(toolDescriptor(
        kToolSetDefaultPortNames, kSetDefaultPortNamesText,
        objectSchema(Json{{"expectedRevision", nonNegativeInteger()},
                          {"portNames", objectSchema(Json{{"inputs", portNameMap()}, {"outputs", portNameMap()}})}},
                     {"expectedRevision", "portNames"}),
        toolAnnotations("Set Default Port Names", false, D, false)));
    tools.push_back(toolDescriptor(kToolResourcesList, kResourcesListText, Json::object(),
                                   toolAnnotations("List MCP Resources", R, false, I)));
    tools.push_back(toolDescriptor(kToolResourcesRead, kResourcesReadText, resourceUriSchema(),
                                   toolAnnotations("Read MCP Resource", R, false, I)));
    tools.push_back(toolDescriptor(kToolResourceTemplatesList, kResourceTemplatesListText, Json::object(),
                                   toolAnnotations("List MCP Template Resources", R, false, I)));
    // Subscribe and unsubscribe are marked idempotent but not read-only, since they change the
    // server's subscription set.
    tools.push_back(toolDescriptor(kToolResourcesSubscribe, kResourcesSubscribeText, resourceUriSchema(),
                                   toolAnnotations("Subscribe to MCP Resource Change notifications", false, false, I)));
    tools.push_back(toolDescriptor(kToolResourcesUnsubscribe, kResourcesUnsubscribeText, resourceUriSchema(),
                                   toolAnnotations("Unsubscribe from MCP Resource Change notifications", false, false,
                                                   I)));
    // All descriptors go under "tools" with no cursor, so the whole list comes in one answer.
    return Json{{"tools", tools}};
}

} // namespace mcp_stdio_http
