#pragma once

// The tools of zentrel-mcp as "tools/list" describes them: thirteen tools in a fixed order, each
// with its name, the description written for the AI model, hints and the JSON Schema of its
// arguments. The list does not depend on the editor and is built afresh for every request.
//
// Plain functions; any thread.

#include "mcp/jsonvalues.h"

#include <string>

namespace mcp_stdio_http {

// The tool names, in list order.
inline constexpr const char *kToolReadPipeMappings = "zentrel_read_pipe_mappings";
inline constexpr const char *kToolConnectAssessment = "zentrel_connect_assessment";
inline constexpr const char *kToolConnect = "zentrel_connect";
inline constexpr const char *kToolListProbeSlots = "zentrel_list_probe_slots";
inline constexpr const char *kToolSetProbeSlot = "zentrel_set_probe_slot";
inline constexpr const char *kToolReadProbeEvents = "zentrel_read_probe_events";
inline constexpr const char *kToolPresetPatch = "zentrel_preset_patch";
inline constexpr const char *kToolSetDefaultPortNames = "zentrel_set_default_port_names";
inline constexpr const char *kToolResourcesList = "zentrel_resources_list";
inline constexpr const char *kToolResourcesRead = "zentrel_resources_read";
inline constexpr const char *kToolResourceTemplatesList = "zentrel_resource_templates_list";
inline constexpr const char *kToolResourcesSubscribe = "zentrel_resources_subscribe";
inline constexpr const char *kToolResourcesUnsubscribe = "zentrel_resources_unsubscribe";

// One of the thirteen names (exact comparison).
bool isToolName(const std::string &name);

// {"tools": [the thirteen descriptors]}.
Json toolsListResult();
// {name, description, inputSchema, annotations}; an empty input schema becomes
// {"type": "object", "additionalProperties": false, "properties": {}}.
Json toolDescriptor(const std::string &name, const std::string &description, const Json &inputSchema,
                    const Json &annotations);
// {title, readOnlyHint, destructiveHint, idempotentHint, openWorldHint (always false)}.
Json toolAnnotations(const std::string &title, bool readOnly, bool destructive, bool idempotent);

// The number of event groups the editor returns when "maxGroups" is left out.
inline constexpr int kDefaultProbeEventGroups = 50;

} // namespace mcp_stdio_http
