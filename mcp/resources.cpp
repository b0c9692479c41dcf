/*
 * Describes the nine fixed resources and the two pipe templates in static tables, and answers the
 * list, check and read steps from those tables. A fixed URI is matched by exact string comparison
 * against the table. A template URI is recognised by parsing it with QUrl and comparing its scheme
 * and host; it is parsed further into a pipe address only when it is validated or fetched.
 * fetchResource picks a built-in document or an editor client call by URI, and readResource wraps
 * that document as JSON text. Nothing is cached: every read rebuilds or refetches.
 */
#include "mcp/resources.h"

#include "mcp/editorclient.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace mcp_stdio_http {

namespace {

const char kScheme[] = "zentrel-mcp";
const char kJsonMimeType[] = "application/json";

struct ResourceEntry
{
    const char *uri;
    const char *name;
    const char *description;
    // Read only by isSubscribableUri and never put in the listed descriptor, so a client learns it
    // only by trying to subscribe.
    bool subscribable;
};

// The order here is the order resources/list reports. A URI added here is at once known, listed
// and readable, but fetchResource also needs a branch for it, or reading it returns the current
// preset.
const ResourceEntry kResources[] = {
    {kStatusUri, "Zentrel status", "Current connectivity and editor status.", true},
    {kDocumentSnapshotUri, "Zentrel document snapshot",
     "Current editor document snapshot with revision and reusable raw nested-array pipe addresses for tools and "
     "resource templates.",
     true},
    {kDocumentSnapshotWithPortOptionsUri, "Zentrel document snapshot with port options",
     "Current editor document snapshot enriched with live input/output port option data and the same reusable raw "
     "nested-array pipe addresses. Read this for the latest connected device-backed document state.",
     true},
    {kCurrentPresetUri, "Zentrel current preset",
     "Current preset exported from the active Zentrel Editor instance, with the matching top-level revision.", true},
    {kPortNamesUri, "Zentrel port names",
     "Current preset, default, and effective port-name views, plus precedence metadata, a portSummaryTable for "
     "DIN-5, USB, and virtual ports, and the UTF-8 byte limit.",
     true},
    {kAvailableDevicesUri, "Zentrel available devices",
     "Detected Zentrel devices available for connection, including the current device when connected. Each read "
     "triggers a fresh device scan. This resource supports subscriptions, and the proxy emits updates after "
     "connect-assessment/connect-triggered rescans when the scanned contents change.",
     true},
    {kEmptyPresetUri, "Zentrel empty preset", "Minimal preset JSON example showing the smallest valid preset shape.",
     false},
    // The double space stands in the name clients have always been shown.
    {kPatchExamplesUri, "Zentrel  preset patch examples",
     "Task-oriented RFC6902 patch snippets for comment rows, pipes, parameters, mappings, description, port-name "
     "overrides, row moves, pipe moves, and test operations. These examples contain patch arrays only, not full "
     "tool-call argument objects.",
     false},
    {kProbeFilterMaskGuideUri, "Zentrel probe filter mask guide",
     "Documentation for incoming/outgoing probe filter masks and channel masks used when setting probe slots.", false},
};

struct TemplateEntry
{
    const char *uriTemplate;
    const char *name;
    const char *description;
};

// These entries are only listed. Which template URIs are accepted is decided by the hosts in the
// TemplateForm values below, so editing a uriTemplate here does not change what is recognised.
const TemplateEntry kTemplates[] = {
    {"zentrel-mcp://pipe-port-options/{address}", "Zentrel pipe port options",
     "Live port option data for one pipe. Fill {address} with the URI-encoded compact JSON address from the document "
     "snapshot, for example zentrel-mcp://pipe-port-options/%5B%5B0%2C0%5D%5D."},
    {"zentrel-mcp://pipe-mappings/{address}", "Zentrel pipe mappings",
     "Live mapping data for one pipe. Fill {address} with the URI-encoded compact JSON address from the document "
     "snapshot, for example zentrel-mcp://pipe-mappings/%5B%5B0%2C0%5D%5D."},
};

// The two template forms and their texts.
struct TemplateForm
{
    // Compared with the fully decoded host of the parsed URL.
    const char *host;
    const char *queryText;
    const char *segmentText;
};

const TemplateForm kPipeMappingsForm = {
    "pipe-mappings",
    "Pipe mappings resource requires the concrete URI form zentrel-mcp://pipe-mappings/<uri-encoded-address>.",
    "Pipe mappings resource requires exactly one URI-encoded address path segment.",
};

const TemplateForm kPipePortOptionsForm = {
    "pipe-port-options",
    "Pipe port options resource requires the concrete URI form "
    "zentrel-mcp://pipe-port-options/<uri-encoded-address>.",
    "Pipe port options resource requires exactly one URI-encoded address path segment.",
};

// A linear, exact, case-sensitive comparison over the table. The returned pointer points into the
// static table, and template URIs, which are not in it, give nullptr.
const ResourceEntry *findResource(const std::string &uri)
{
    for (const ResourceEntry &entry : kResources) {
        if (uri == entry.uri)
            return &entry;
    }
    return nullptr;
}

QUrl tolerantUrl(const std::string &uri)
{
    // TolerantMode lets QUrl correct some malformed input instead of rejecting it. The result can
    // still be invalid, which isTemplateForm checks.
    return QUrl(QString::fromStdString(uri), QUrl::TolerantMode);
}

bool isTemplateForm(const QUrl &url, const TemplateForm &form)
{
    // Only validity, scheme and host are checked. A URI with this host and a bad or missing path
    // still counts as this form, and parseTemplateUri rejects it later.
    return url.isValid() && url.scheme() == QLatin1String(kScheme) &&
           url.host(QUrl::FullyDecoded) == QLatin1String(form.host);
}

bool isTemplateForm(const std::string &uri, const TemplateForm &form)
{
    return isTemplateForm(tolerantUrl(uri), form);
}

bool parseTemplateUri(const std::string &uri, const TemplateForm &form, PipeAddress &address, std::string &error)
{
    address.clear();
    error.clear();
    const QUrl url = tolerantUrl(uri);
    if (!isTemplateForm(url, form)) {
        error = kUnknownResourceUriText;
        return false;
    }
    // The checks run in a fixed order (form, query, path shape, address JSON), and the first
    // failure picks the message. A URI with the right host and a good segment but with "?x=1"
    // still gets queryText.
    if (url.hasQuery()) {
        error = form.queryText;
        return false;
    }
    const QString path = url.path(QUrl::FullyDecoded);
    // The decoded path must be a slash followed by at least one character and no further slash.
    // "/" and an empty path fail on length, and "/a/b" fails on the second slash. Because the path
    // is fully decoded, a %2F inside the segment also counts as a slash here.
    if (!path.startsWith(QLatin1Char('/')) || path.size() < 2 || path.indexOf(QLatin1Char('/'), 1) >= 0) {
        error = form.segmentText;
        return false;
    }
    // The address was percent-encoded as a whole before it became the segment.
    const QString segment = QUrl::fromPercentEncoding(path.mid(1).toUtf8());
    QString message;
    // The parser sees the segment after a second percent-decoding: %255B0%252C0%255D becomes
    // %5B0%2C0%5D after the path decoding and [0,0] after the second one. The parser's message is
    // copied into error whatever the outcome.
    const bool parsed = parsePipeAddressJson(segment, &address, &message);
    error = message.toStdString();
    return parsed;
}

} // namespace

Json resourcesListResult()
{
    Json resources = Json::array();
    for (const ResourceEntry &entry : kResources) {
        resources.push_back(Json{{"uri", entry.uri},
                                 {"name", entry.name},
                                 {"description", entry.description},
                                 {"mimeType", kJsonMimeType}});
    }
    return Json{{"resources", resources}};
}

Json resourceTemplatesListResult()
{
    Json templates = Json::array();
    for (const TemplateEntry &entry : kTemplates) {
        templates.push_back(Json{{"uriTemplate", entry.uriTemplate},
                                 {"name", entry.name},
                                 {"description", entry.description},
                                 {"mimeType", kJsonMimeType}});
    }
    return Json{{"resourceTemplates", templates}};
}

bool isKnownResourceUri(const std::string &uri)
{
    // A template URI counts as known on its host alone, even when its address would not parse;
    // validateResourceUri is the separate step that checks the address.
    return findResource(uri) != nullptr || isPipeMappingsUri(uri) || isPipePortOptionsUri(uri);
}

bool isSubscribableUri(const std::string &uri)
{
    const ResourceEntry *entry = findResource(uri);
    return entry != nullptr && entry->subscribable;
}

bool validateResourceUri(const std::string &uri, std::string &error)
{
    error.clear();
    // The parsed address is discarded; only the outcome and the message matter. Fixed URIs and
    // unknown URIs both return true, so callers check isKnownResourceUri first.
    PipeAddress address;
    if (isPipeMappingsUri(uri))
        return parsePipeMappingsUri(uri, address, error);
    if (isPipePortOptionsUri(uri))
        return parsePipePortOptionsUri(uri, address, error);
    return true;
}

bool isPipeMappingsUri(const std::string &uri)
{
    return isTemplateForm(uri, kPipeMappingsForm);
}

bool isPipePortOptionsUri(const std::string &uri)
{
    return isTemplateForm(uri, kPipePortOptionsForm);
}

bool parsePipeMappingsUri(const std::string &uri, PipeAddress &address, std::string &error)
{
    return parseTemplateUri(uri, kPipeMappingsForm, address, error);
}

bool parsePipePortOptionsUri(const std::string &uri, PipeAddress &address, std::string &error)
{
    return parseTemplateUri(uri, kPipePortOptionsForm, address, error);
}

Json fetchResource(const std::string &uri)
{
    // Built-in documents come first and need no editor. Each editor-backed branch makes one editor
    // client call and returns its json member whether or not the call succeeded.
    if (uri == kEmptyPresetUri)
        return emptyPresetDocument();
    if (uri == kPatchExamplesUri)
        return patchExamplesDocument();
    if (uri == kProbeFilterMaskGuideUri)
        return probeFilterMaskGuideDocument();
    if (uri == kAvailableDevicesUri)
        return fetchAvailableDevices().json;
    if (uri == kDocumentSnapshotWithPortOptionsUri)
        return fetchDocumentSnapshot(true).json;
    if (uri == kPortNamesUri)
        return fetchPortNames().json;
    PipeAddress address;
    std::string error;
    // A template URI whose address does not parse still yields a document, {"ok": false, "error",
    // "uri"}, rather than a failed read.
    if (isPipeMappingsUri(uri)) {
        if (!parsePipeMappingsUri(uri, address, error))
            return Json{{"ok", false}, {"error", error}, {"uri", uri}};
        return fetchPipeMappings(address).json;
    }
    if (isPipePortOptionsUri(uri)) {
        if (!parsePipePortOptionsUri(uri, address, error))
            return Json{{"ok", false}, {"error", error}, {"uri", uri}};
        return fetchPipePortOptions(address).json;
    }
    if (uri == kStatusUri)
        return fetchEditorStatus().json;
    if (uri == kDocumentSnapshotUri)
        return fetchDocumentSnapshot(false).json;
    // Reached by the current preset URI and by any URI that no branch above matched.
    return fetchCurrentPreset().json;
}

Json readResource(const std::string &uri)
{
    // The document travels as a compact JSON string in "text", so the client has to parse it
    // again.
    const Json content = {{"uri", uri}, {"mimeType", kJsonMimeType}, {"text", compactJson(fetchResource(uri))}};
    return Json{{"contents", Json::array({content})}};
}

Json subscriptionResult(const std::string &uri, bool subscribed)
{
    return Json{{"uri", uri}, {"subscribed", subscribed}};
}

} // namespace mcp_stdio_http
