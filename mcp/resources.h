#pragma once

// The resources of zentrel-mcp: nine fixed URIs under "zentrel-mcp://" and two templates that
// name one pipe, what each one reads (a loopback route of the editor through the editor client,
// or one of three documents built here), the URI checks of the resource methods and tools, and
// the result objects of those methods.
//
// Six resources follow the running editor and may be subscribed (status, the two document
// snapshots, the current preset, the port names and the available devices); the three built-in
// documents and the template URIs may not. An editor failure is never an error of a read: the
// editor client's error object becomes the document.
//
// No state; any thread (the main thread reads, the change poller re-reads).

#include "localapi/shared/pipeaddress.h"
#include "mcp/jsonvalues.h"

#include <string>

namespace mcp_stdio_http {

// The fixed URIs.
inline constexpr const char *kStatusUri = "zentrel-mcp://status";
inline constexpr const char *kDocumentSnapshotUri = "zentrel-mcp://document-snapshot";
inline constexpr const char *kDocumentSnapshotWithPortOptionsUri = "zentrel-mcp://document-snapshot-with-port-options";
inline constexpr const char *kCurrentPresetUri = "zentrel-mcp://current-preset";
inline constexpr const char *kPortNamesUri = "zentrel-mcp://port-names";
inline constexpr const char *kAvailableDevicesUri = "zentrel-mcp://available-devices";
inline constexpr const char *kEmptyPresetUri = "zentrel-mcp://empty-preset";
inline constexpr const char *kPatchExamplesUri = "zentrel-mcp://apply-preset-patch-examples";
inline constexpr const char *kProbeFilterMaskGuideUri = "zentrel-mcp://probe-filter-mask-guide";

// The texts of the URI checks.
inline constexpr const char *kUnknownResourceUriText = "Unknown resource URI.";
inline constexpr const char *kNotSubscribableText = "Resource URI does not support subscriptions.";

// The "$schema" of the empty preset: the identifier the editor writes into every preset it exports
// (a test that links the editor's document library holds the two equal).
inline constexpr const char *kEmptyPresetSchemaUrl = "https://www.varnek.example/schemas/zentrel-preset-v1.schema.json";

// {"resources": [the nine descriptors {uri, name, description, mimeType}]} in their fixed order.
Json resourcesListResult();
// {"resourceTemplates": [the two descriptors {uriTemplate, name, description, mimeType}]}.
Json resourceTemplatesListResult();

// The nine fixed URIs (exact, case-sensitive) and every URI of the two template forms.
bool isKnownResourceUri(const std::string &uri);
// The six fixed URIs that follow the editor.
bool isSubscribableUri(const std::string &uri);
// A template URI must name one pipe (the parser's message in `error`); every other URI passes.
// `error` is emptied first.
bool validateResourceUri(const std::string &uri, std::string &error);

// The URI parses as a URL in tolerant mode, is valid, has the scheme "zentrel-mcp" and the fully
// decoded host "pipe-mappings" (or "pipe-port-options"). Nothing else is looked at here.
bool isPipeMappingsUri(const std::string &uri);
bool isPipePortOptionsUri(const std::string &uri);
// The pipe a template URI names: no query, exactly one path segment, and that segment (percent-
// decoded once more) the compact JSON of an address. The address is emptied and the error cleared
// first; the first failing step sets the error.
bool parsePipeMappingsUri(const std::string &uri, PipeAddress &address, std::string &error);
bool parsePipePortOptionsUri(const std::string &uri, PipeAddress &address, std::string &error);

// The document of a URI the caller has found known: a built-in document, the editor's answer, or
// the editor client's error object. Any other URI reads the current preset.
Json fetchResource(const std::string &uri);
// {"contents": [{"uri", "mimeType": "application/json", "text": compact JSON of fetchResource}]}.
Json readResource(const std::string &uri);
// {"uri", "subscribed"}: the structured content of the two subscription tools.
Json subscriptionResult(const std::string &uri, bool subscribed);

// The built-in documents, rebuilt at every call.
Json emptyPresetDocument();
Json patchExamplesDocument();
Json probeFilterMaskGuideDocument();

} // namespace mcp_stdio_http
