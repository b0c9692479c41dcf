/*
 * Routes each incoming JSON-RPC message and answers the session handshake. dispatchMessage first
 * hands client replies to a waiting call, then rejects ids that would not round-trip and drops
 * notifications. Finally it serves "initialize" and "ping" itself and passes every other method to
 * the catalogue. "initialize" settles the protocol version and then records the client's
 * elicitation support, resetting the per-session state (offline mode, request counter) that the
 * tool calls rely on. Because rememberClientCapabilities reads the agreed version, the version
 * must be stored before it is called.
 */
#include "mcp/dispatch.h"

#include "mcp/callrunner.h"
#include "mcp/catalogue.h"
#include "mcp/jsonrpc.h"
#include "seerix/stdio-bridge/jsonrpcid.h"

namespace mcp_stdio_http {

namespace {

const char kVersion20250618[] = "2025-06-18";
const char kVersion20251125[] = "2025-11-25";

// The maker's logo, on the same site as the preset schema.
const char kLogoSvgUrl[] = "https://www.varnek.example/assets/zentrel-logo.svg";
const char kLogoPngUrl[] = "https://www.varnek.example/assets/zentrel-logo.png";

// A version text as the protocol writes them: "YYYY-MM-DD".
bool isWellFormedProtocolVersion(const std::string &version)
{
    // Checks only the shape: ten characters, with hyphens at positions 4 and 7 and digits
    // elsewhere. For example, "1234-56-78" passes and "1234/56/78" fails at index 4.
    if (version.size() != 10)
        return false;
    for (std::size_t i = 0; i < version.size(); ++i) {
        const bool hyphen = i == 4 || i == 7;
        if (hyphen ? version[i] != '-' : (version[i] < '0' || version[i] > '9'))
            return false;
    }
    return true;
}

void handleInitialize(const Json &id, const Json &params, McpServerState &state)
{
    const std::string requested = stringMember(params, "protocolVersion");
    if (!isWellFormedProtocolVersion(requested)) {
        // The state stays as it was.
        sendError(id, -32602, "Unsupported protocol version", unsupportedProtocolData(requested));
        return;
    }
    // A version this server does not speak is answered with the newest one it does; the client
    // decides whether it goes on with that.
    state.protocolVersion = isSupportedProtocolVersion(requested) ? requested : kVersion20251125;
    // Must follow the version assignment above, because the elicitation rule depends on the agreed
    // version.
    rememberClientCapabilities(params, state);
    sendResult(id, initializeResult(state.protocolVersion));
}

} // namespace

void dispatchMessage(const Json &message, McpServerState &state)
{
    const bool hasId = hasMember(message, "id");
    const Json id = memberOrNull(message, "id");
    const std::string method = stringMember(message, "method");
    const Json params = objectMember(message, "params");

    // An answer of the client to a request a call of this server waits for.
    if (method.empty() && hasId && state.calls && state.calls->deliverAnswer(message))
        return;
    // Answers are written from the parsed id: only one that comes back exactly is taken.
    if (hasId && !isExactRequestId(id)) {
        // The id cannot be echoed faithfully, so the error goes out with a null id.
        sendError(nullptr, -32600, kInvalidRequestText, nullptr);
        return;
    }
    if (method.empty()) {
        // An id-less message without a method is silently ignored, since nothing can be answered.
        if (hasId)
            sendError(id, -32600, "Missing method.", nullptr);
        return;
    }
    // A notification: "notifications/initialized" and "notifications/elicitation/complete" are
    // expected and need nothing; any other is dropped as well.
    if (!hasId)
        return;

    if (method == "initialize") {
        handleInitialize(id, params, state);
    } else if (method == "ping") {
        sendResult(id, Json::object());
    } else if (!handleCatalogueRequest(method, id, params, state)) {
        sendError(id, -32601, "Unsupported method '" + method + "'.", nullptr);
    }
}

bool isSupportedProtocolVersion(const std::string &version)
{
    return version == kVersion20250618 || version == kVersion20251125;
}

void rememberClientCapabilities(const Json &params, McpServerState &state)
{
    // All three are reset on every "initialize", so a re-initialized session starts online,
    // without form prompts until declared, and with request ids from 1 again.
    state.formElicitation = false;
    state.workOffline = false;
    state.nextRequestId = 1;
    const Json capabilities = objectMember(params, "capabilities");
    const auto elicitation = capabilities.find("elicitation");
    // A missing "elicitation" member, or one that is no object, leaves form elicitation off.
    if (elicitation == capabilities.end() || !elicitation->is_object())
        return;
    // The first version knew only form elicitation; later ones name the modes, and an empty
    // object still means form.
    if (state.protocolVersion == kVersion20250618)
        state.formElicitation = true;
    else
        state.formElicitation = elicitation->empty() || elicitation->contains("form");
}

Json initializeResult(const std::string &agreedVersion)
{
    const Json icons = Json::array({
        Json{{"src", kLogoSvgUrl}, {"mimeType", "image/svg+xml"}, {"sizes", Json::array({"any"})}},
        Json{{"src", kLogoPngUrl}, {"mimeType", "image/png"}},
    });
    // Advertises resource subscriptions and fixed lists of resources and tools, and embeds the
    // usage instructions that the client passes to the model.
    return Json{
        {"protocolVersion", agreedVersion},
        {"capabilities",
         {{"resources", {{"listChanged", false}, {"subscribe", true}}}, {"tools", {{"listChanged", false}}}}},
        {"serverInfo",
         {{"name", "zentrel-mcp-proxy"}, {"title", "Zentrel MCP Proxy"}, {"version", "0.1.0"}, {"icons", icons}}},
        {"instructions", serverInstructions()},
    };
}

Json unsupportedProtocolData(const std::string &requested)
{
    // Sent as the error data of a rejected "initialize", listing both accepted versions next to
    // the one that was asked for.
    return Json{{"supported", Json::array({kVersion20250618, kVersion20251125})}, {"requested", requested}};
}

std::string serverInstructions()
{
    return "Use the device already connected to the Zentrel Editor for preset edits unless the user asks to "
           "switch devices. Read the current preset and its revision directly; a connection assessment or "
           "device discovery is not needed before an edit. Port names take precedence in the order "
           "built_in -> default -> preset. Resources without arguments: zentrel-mcp://status, "
           "zentrel-mcp://document-snapshot, zentrel-mcp://document-snapshot-with-port-options, "
           "zentrel-mcp://current-preset, zentrel-mcp://port-names, zentrel-mcp://available-devices, "
           "zentrel-mcp://empty-preset, zentrel-mcp://apply-preset-patch-examples and "
           "zentrel-mcp://probe-filter-mask-guide. zentrel-mcp://port-names holds presetPortNames, "
           "defaultPortNames, the read-only effectivePortNames and a portSummaryTable, which lists the hub's "
           "4 DIN-5 inputs, 4 DIN-5 outputs, 4 USB inputs, 4 USB outputs and 8 virtual ports in each direction "
           "for internal routing. zentrel-mcp://empty-preset is a minimal document to start from. Enabling the "
           "matching zentrel-seerix server adds reference material, reusable preset examples, validation and "
           "simulation: its tool zentrel_list_examples with kind \"preset\" yields \"passthrough-midi-a\", "
           "\"midi-usb-interface\" and \"reference-preset\" (the last demonstrates rows, pipes, parameters, "
           "mappings, port names and descriptions); basic inspection and editing work without Seerix. Reading "
           "zentrel-mcp://available-devices triggers a fresh device scan; the resource supports subscriptions and "
           "is rechecked after zentrel_connect_assessment and zentrel_connect, so subscribers hear of changes. "
           "zentrel-mcp://status gives the latest connection status, and "
           "zentrel-mcp://document-snapshot-with-port-options the latest device-backed document with live port "
           "options. zentrel_preset_patch performs every preset JSON mutation (comment rows, which are preset "
           "rows and not JSON comments; inserting, removing or moving rows and pipes; parameters; mappings; the "
           "description, which the editor renders as Markdown; preset port-name overrides; and RFC 6902 \"test\" "
           "operations to check expectations first): read the current preset and revision, then send one atomic "
           "RFC 6902 patch array with expectedRevision. Task examples are in "
           "zentrel-mcp://apply-preset-patch-examples. Default port names are edited only with "
           "zentrel_set_default_port_names, which needs an active device session, leaves omitted slots unchanged "
           "and clears an override given null or an empty string. Pipe snapshots already include the MIDI "
           "mappings of pipe parameters; zentrel-mcp://pipe-mappings/{address} or zentrel_read_pipe_mappings "
           "inspect one pipe, and mapping edits go through the preset patch. The {address} segment of the two "
           "template URIs is the URI-encoded compact JSON form of the address. Read "
           "zentrel-mcp://probe-filter-mask-guide before building incomingMask and outgoingMask values. When the "
           "editor is disconnected, offline-capable mutation tools may ask the user to choose a detected device "
           "or to work offline for the current MCP session.";
}

std::string jsonMimeType()
{
    return "application/json";
}

} // namespace mcp_stdio_http
