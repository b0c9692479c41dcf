// The catalogue methods in process: the lists of resources, templates and tools with their exact
// texts, the URI checks and their errors, the built-in documents, and the tool calls against the
// fake editor (what each sends, what it answers) or without any editor.

#include "fakeeditor.h"
#include "mcp/dispatch.h"
#include "mcp/mcpserver.h"
#include "mcp/resources.h"
#include "mcp/toolcalls.h"
#include "mcp/tools.h"
#include "mcptestsupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace catalogue_test {

using namespace mcp_stdio_http;
using mcp_test::CapturedChannel;
using mcp_test::FakeAnswer;
using mcp_test::FakeEditor;
using mcp_test::LoggedRequest;
using mcp_test::ScopedPollerTimings;
using mcp_test::ScopedStateDir;
using mcp_test::ScopedTimeouts;
using namespace std::chrono_literals;

// The text every live read and forwarding tool gives when no editor is advertised, with its keys
// in alphabetical order.
const char kNoEditor[] =
    R"({"editorAvailable":false,"error":"No running Zentrel Editor detected.","message":"No running Zentrel Editor detected.","ok":false})";

// Messages are dispatched one at a time in process, and the answers are read back from the
// captured channel.
class Catalogue : public ::testing::Test
{
protected:
    // Stops whatever a test may have started, such as the resource poller.
    void TearDown() override { shutdownServer(state); }

    // The one answer to a request.
    Json request(const std::string &method, const Json &params)
    {
        // Each request must write exactly one line. Any other count fails the test and gives a
        // null value, so the test goes on to its later checks.
        const std::size_t before = channel.lines().size();
        // The id is always 1, since only one request is ever in progress.
        dispatchMessage(Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}}, state);
        const std::vector<std::string> lines = channel.lines();
        if (lines.size() != before + 1) {
            ADD_FAILURE() << method << " wrote " << lines.size() - before << " lines";
            return Json();
        }
        return Json::parse(lines.back());
    }
    Json result(const std::string &method, const Json &params = Json::object())
    {
        // A request answered with an error fails here and gives a null result.
        const Json answer = request(method, params);
        EXPECT_TRUE(answer.contains("result")) << answer.dump();
        return answer.value("result", Json());
    }
    Json tool(const std::string &name, const Json &arguments = Json::object())
    {
        return result("tools/call", Json{{"name", name}, {"arguments", arguments}});
    }

    // No editor is advertised unless a test does so.
    ScopedStateDir stateDir;
    ScopedTimeouts timeouts;
    ScopedPollerTimings pollerTimings{50ms, 500};
    CapturedChannel channel;
    McpServerState state;
};

class CatalogueWithEditor : public Catalogue
{
protected:
    // The fake editor's record is advertised before each test, so tools and live reads reach it.
    void SetUp() override { stateDir.advertise(editor.record()); }

    // The requests other than the health checks; without the status reads of the device check
    // before an edit, unless asked for.
    std::vector<LoggedRequest> routeRequests(bool withStatus = true) const
    {
        std::vector<LoggedRequest> routes;
        for (const LoggedRequest &sent : editor.requests()) {
            // Health checks are always left out; status reads are left out only when asked,
            // because the device check before an edit adds them.
            if (sent.path != "/healthz" && (withStatus || sent.path != "/api/v1/status"))
                routes.push_back(sent);
        }
        return routes;
    }

    FakeEditor editor;
};

TEST_F(Catalogue, ListsThirteenToolsInOrderWithTheirSchemas)
{
    // The order of the list is part of what is checked, not only its contents.
    const Json tools = result("tools/list")["tools"];
    const std::vector<std::string> names = {
        "zentrel_read_pipe_mappings",  "zentrel_connect_assessment",     "zentrel_connect",
        "zentrel_list_probe_slots",    "zentrel_set_probe_slot",         "zentrel_read_probe_events",
        "zentrel_preset_patch",        "zentrel_set_default_port_names", "zentrel_resources_list",
        "zentrel_resources_read",      "zentrel_resource_templates_list", "zentrel_resources_subscribe",
        "zentrel_resources_unsubscribe"};
    ASSERT_EQ(tools.size(), names.size());
    std::map<std::string, Json> byName;
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const Json &tool = tools[i];
        EXPECT_EQ(tool["name"], names[i]);
        // No title appears at the top level; a title, when present, sits inside the annotations.
        EXPECT_EQ(tool.size(), 4u) << "name, description, inputSchema, annotations only";
        EXPECT_EQ(tool["annotations"]["openWorldHint"], false);
        EXPECT_FALSE(tool.contains("title"));
        EXPECT_EQ(tool["inputSchema"]["type"], "object");
        EXPECT_EQ(tool["inputSchema"]["additionalProperties"], false);
        EXPECT_TRUE(isToolName(names[i]));
        byName[names[i]] = tool;
    }
    EXPECT_FALSE(isToolName("nope"));
    // Tool names are matched with case.
    EXPECT_FALSE(isToolName("ZENTREL_CONNECT"));

    // Tools without arguments all share one empty schema that allows no other properties.
    const Json noArguments = Json::parse(R"({"additionalProperties":false,"properties":{},"type":"object"})");
    for (const char *name : {"zentrel_list_probe_slots", "zentrel_resources_list", "zentrel_resource_templates_list"})
        EXPECT_EQ(byName[name]["inputSchema"], noArguments) << name;

    // The group count stands where the texts hold a placeholder.
    const Json &events = byName["zentrel_read_probe_events"];
    const std::string eventsText = events["description"];
    const std::string maxGroupsText = events["inputSchema"]["properties"]["maxGroups"]["description"];
    // The group count of 50 stands in both texts where a placeholder would otherwise be, and no
    // '%' is left over.
    EXPECT_NE(eventsText.find("the editor returns up to 50 groups."), std::string::npos);
    EXPECT_NE(maxGroupsText.find("If omitted, defaults to 50."), std::string::npos);
    EXPECT_EQ(eventsText.find('%'), std::string::npos);
    EXPECT_EQ(maxGroupsText.find('%'), std::string::npos);
    EXPECT_EQ(events["inputSchema"]["required"], Json::array({"slot"}));
    // sinceSeq may be a non-negative integer or a string of digits.
    EXPECT_EQ(events["inputSchema"]["properties"]["sinceSeq"],
              Json::parse(R"({"anyOf":[{"minimum":0,"type":"integer"},{"pattern":"^[0-9]+$","type":"string"}]})"));

    const Json &patch = byName["zentrel_preset_patch"];
    EXPECT_EQ(patch["annotations"], Json::parse(R"({"destructiveHint":true,"idempotentHint":false,
        "openWorldHint":false,"readOnlyHint":false,"title":"Apply Preset Patch"})"));
    EXPECT_EQ(patch["inputSchema"]["required"], Json::array({"expectedRevision", "patch"}));
    const Json &operation = patch["inputSchema"]["properties"]["patch"]["items"];
    EXPECT_EQ(operation["required"], Json::array({"op", "path"}));
    // value has no type, so any JSON value is allowed.
    EXPECT_FALSE(operation["properties"]["value"].contains("type"));
    EXPECT_EQ(operation["properties"]["op"]["enum"], Json::array({"add", "remove", "replace", "move", "copy", "test"}));
    EXPECT_EQ(patch["inputSchema"]["properties"]["expectedRevision"]["description"],
              "Current preset revision that the patch is expected to  to. Read the current preset or document "
              "snapshot first and reuse that revision value.");

    const Json &address = byName["zentrel_read_pipe_mappings"]["inputSchema"]["properties"]["address"];
    // An address is one or more pairs, each of exactly two numbers.
    EXPECT_EQ(address["minItems"], 1);
    EXPECT_EQ(address["items"]["minItems"], 2);
    EXPECT_EQ(address["items"]["maxItems"], 2);
    EXPECT_EQ(address["examples"], Json::parse("[[[0,1]]]"));
    const Json &slot = byName["zentrel_set_probe_slot"]["inputSchema"];
    EXPECT_EQ(slot["required"], Json::array({"slot", "expectedRevision"}));
    // The probe slot's address uses the same address schema, or null.
    EXPECT_EQ(slot["properties"]["address"]["anyOf"][0], address);
    EXPECT_EQ(slot["properties"]["address"]["anyOf"][1], Json::parse(R"({"type":"null"})"));
    EXPECT_EQ(slot["properties"]["filter"]["properties"].size(), 4u);
    EXPECT_EQ(byName["zentrel_set_default_port_names"]["inputSchema"]["properties"]["portNames"]["properties"]["inputs"],
              Json::parse(R"({"additionalProperties":{"anyOf":[{"type":"string"},{"type":"null"}]},"type":"object"})"));
    EXPECT_EQ(byName["zentrel_connect"]["inputSchema"]["properties"]["confirmReplace"], Json::parse(R"({"type":"boolean"})"));
    EXPECT_FALSE(byName["zentrel_connect"]["inputSchema"].contains("required"));

    // Each row gives the expected title and three hints, and toolAnnotations builds the annotation
    // object from them.
    struct Hints
    {
        const char *name;
        const char *title;
        bool readOnly, destructive, idempotent;
    };
    const Hints hints[] = {
        {"zentrel_read_pipe_mappings", "Read Pipe Mappings", true, false, true},
        {"zentrel_connect", "Connect Zentrel Editor", false, true, false},
        {"zentrel_set_probe_slot", "Configure Probe Slot", false, false, false},
        {"zentrel_set_default_port_names", "Set Default Port Names", false, true, false},
        {"zentrel_resources_subscribe", "Subscribe to MCP Resource Change notifications", false, false, true},
        {"zentrel_resources_unsubscribe", "Unsubscribe from MCP Resource Change notifications", false, false, true},
    };
    for (const Hints &h : hints) {
        SCOPED_TRACE(h.name);
        EXPECT_EQ(byName[h.name]["annotations"], toolAnnotations(h.title, h.readOnly, h.destructive, h.idempotent));
    }
    // The description is compared as exact text.
    EXPECT_EQ(byName["zentrel_resources_unsubscribe"]["description"],
              "Unsubscribe from MCP resource change notifications, for use with zentrel-mcp:// URIs. Equivalent to "
              "resources/unsubscribe method. This fallback tool is meant for AI host applications that can't access "
              "MCP resources directly.");
}

TEST_F(Catalogue, ListsNineResourcesAndTwoTemplates)
{
    const Json resources = result("resources/list")["resources"];
    // The order of these nine resources is checked one by one.
    ASSERT_EQ(resources.size(), 9u);
    const std::vector<std::string> uris = {
        "zentrel-mcp://status",        "zentrel-mcp://document-snapshot",
        "zentrel-mcp://document-snapshot-with-port-options", "zentrel-mcp://current-preset",
        "zentrel-mcp://port-names",    "zentrel-mcp://available-devices",
        "zentrel-mcp://empty-preset",  "zentrel-mcp://apply-preset-patch-examples",
        "zentrel-mcp://probe-filter-mask-guide"};
    for (std::size_t i = 0; i < uris.size(); ++i) {
        SCOPED_TRACE(uris[i]);
        EXPECT_EQ(resources[i]["uri"], uris[i]);
        EXPECT_EQ(resources[i]["mimeType"], "application/json");
        // Each resource has four members.
        EXPECT_EQ(resources[i].size(), 4u);
        EXPECT_TRUE(isKnownResourceUri(uris[i]));
        // Only the first six, status through available-devices, can be subscribed. The last three
        // are built-in documents.
        EXPECT_EQ(isSubscribableUri(uris[i]), i < 6);
    }
    EXPECT_EQ(resources[7]["name"], "Zentrel  preset patch examples");
    EXPECT_EQ(resources[0]["description"], "Current connectivity and editor status.");

    const Json templates = result("resources/templates/list")["resourceTemplates"];
    ASSERT_EQ(templates.size(), 2u);
    EXPECT_EQ(templates[0]["uriTemplate"], "zentrel-mcp://pipe-port-options/{address}");
    EXPECT_EQ(templates[0]["name"], "Zentrel pipe port options");
    EXPECT_EQ(templates[1]["uriTemplate"], "zentrel-mcp://pipe-mappings/{address}");
    EXPECT_EQ(templates[1]["mimeType"], "application/json");
    // The template description includes a concrete example URI with its address percent-encoded.
    EXPECT_NE(templates[1]["description"].get<std::string>().find("zentrel-mcp://pipe-mappings/%5B%5B0%2C0%5D%5D."),
              std::string::npos);

    // The fallback tools answer the same lists.
    EXPECT_EQ(tool("zentrel_resources_list"), toolResult(resourcesListResult(), false));
    // The fallback tools wrap the same list results as a tool result that is not an error.
    EXPECT_EQ(tool("zentrel_resource_templates_list"), toolResult(resourceTemplatesListResult(), false));
}

TEST_F(Catalogue, ReadsTheBuiltInDocumentsAsCompactText)
{
    const Json read = result("resources/read", Json{{"uri", "zentrel-mcp://empty-preset"}});
    ASSERT_EQ(read["contents"].size(), 1u);
    const Json &content = read["contents"][0];
    // One content entry with uri, mimeType and text, and no other member.
    EXPECT_EQ(content.size(), 3u);
    EXPECT_EQ(content["uri"], "zentrel-mcp://empty-preset");
    EXPECT_EQ(content["mimeType"], "application/json");
    const std::string text = content["text"];
    EXPECT_EQ(text, R"({"$schema":"https://www.varnek.example/schemas/zentrel-preset-v1.schema.json",)"
                    R"("description":"","rows":[],"version":1})");
    // No space anywhere, so the text is compact JSON.
    EXPECT_EQ(text.find(' '), std::string::npos);

    const Json guide = Json::parse(
        result("resources/read", Json{{"uri", "zentrel-mcp://probe-filter-mask-guide"}})["contents"][0]["text"].get<std::string>());
    // Each maskValue is 1 shifted left by its bit and written as a string. Bit 17 gives 131072,
    // and channel bit 15 gives 32768 for channel 16, one above its bit.
    ASSERT_EQ(guide["typeBits"].size(), 18u);
    EXPECT_EQ(guide["typeBits"][17], Json::parse(R"({"apiName":"reset","bit":17,"description":"MIDI Reset realtime messages.",
        "maskValue":"131072","name":"FILTER_RESET"})"));
    EXPECT_EQ(guide["typeBits"][0]["maskValue"], "1");
    ASSERT_EQ(guide["channelBits"].size(), 16u);
    EXPECT_EQ(guide["channelBits"][15], Json::parse(R"({"bit":15,"channel":16,"maskValue":"32768","name":"FILTER_CH16"})"));
    EXPECT_EQ(guide["bitOperation"], "mask & (1u << bit)");
    ASSERT_EQ(guide["examples"].size(), 3u);
    EXPECT_EQ(guide["examples"][1]["filter"],
              Json::parse(R"({"incomingChannelMask":0,"incomingMask":0,"outgoingChannelMask":0,"outgoingMask":4096})"));

    // Through the fallback tool, the document sits under structuredContent rather than at the top
    // level of the result.
    const Json examples = Json::parse(
        tool("zentrel_resources_read", Json{{"uri", "zentrel-mcp://apply-preset-patch-examples"}})["structuredContent"]
            ["contents"][0]["text"].get<std::string>());
    EXPECT_EQ(examples["toolToCall"], "zentrel_preset_patch");
    const std::string howToUse = examples["howToUse"];
    EXPECT_NE(howToUse.find(R"(shaped as {"expectedRevision": <revision>, "patch": <example patch array>}. Patch paths)"),
              std::string::npos);
    ASSERT_EQ(examples["examples"].size(), 15u);
    EXPECT_EQ(examples["examples"][1], Json::parse(R"({"title":"Add comment row","notes":"Comment rows use rowType = comment.",
        "patch":[{"op":"add","path":"/rows/1","value":{"comment":"Row comment added through  patch","rowType":"comment"}}]})"));
    EXPECT_EQ(examples["examples"][5]["patch"], Json::parse(R"([{"from":"/rows/1/pipes/2","op":"move","path":"/rows/1/pipes/1"}])"));
    EXPECT_EQ(examples["examples"][8]["title"], "Add mapping");
    EXPECT_EQ(examples["examples"][8]["patch"][0]["value"][0]["range"], Json::parse("[0,127]"));
    // notes is optional and left out of the first example.
    EXPECT_FALSE(examples["examples"][0].contains("notes"));
    EXPECT_EQ(examples["examples"][14]["patch"].size(), 2u);
    EXPECT_EQ(examples["examples"][14]["patch"][0]["op"], "test");
    // Every operation carries a value or a source exactly as its kind needs.
    for (const Json &entry : examples["examples"]) {
        for (const Json &op : entry["patch"]) {
            const std::string kind = op["op"];
            EXPECT_EQ(op.contains("value"), kind == "add" || kind == "replace" || kind == "test") << op.dump();
            EXPECT_EQ(op.contains("from"), kind == "move" || kind == "copy") << op.dump();
        }
    }
}

TEST_F(Catalogue, RefusesUrisAndToolCallsWithTheirErrors)
{
    struct Case
    {
        const char *name;
        const char *method;
        Json params;
        const char *message;
    };
    // Every refusal is a JSON-RPC error with code -32602 and null data, never a result. An unknown
    // tool name is refused even when its arguments are also wrong, and a missing name counts as
    // unknown.
    const Case cases[] = {
        {"a built-in document cannot be subscribed", "resources/subscribe", {{"uri", "zentrel-mcp://empty-preset"}},
         "Resource URI does not support subscriptions."},
        {"nor unsubscribed through the method", "resources/unsubscribe", {{"uri", "zentrel-mcp://empty-preset"}},
         "Resource URI does not support subscriptions."},
        {"a template URI cannot be subscribed", "resources/subscribe",
         {{"uri", "zentrel-mcp://pipe-mappings/%5B%5B0%2C0%5D%5D"}}, "Resource URI does not support subscriptions."},
        {"a trailing slash", "resources/read", {{"uri", "zentrel-mcp://status/"}}, "Unknown resource URI."},
        {"capitals", "resources/read", {{"uri", "ZENTREL-MCP://status"}}, "Unknown resource URI."},
        {"capitals, subscribed", "resources/subscribe", {{"uri", "ZENTREL-MCP://status"}}, "Unknown resource URI."},
        {"an unlisted URI of the scheme", "resources/subscribe", {{"uri", "zentrel-mcp://nothing"}}, "Unknown resource URI."},
        {"no URI", "resources/read", Json::object(), "Unknown resource URI."},
        {"a URI that is no string", "resources/read", {{"uri", 5}}, "Unknown resource URI."},
        {"a template URI with a query", "resources/read", {{"uri", "zentrel-mcp://pipe-mappings/%5B%5B0%2C0%5D%5D?x=1"}},
         "Pipe mappings resource requires the concrete URI form zentrel-mcp://pipe-mappings/<uri-encoded-address>."},
        {"a template URI of two segments", "resources/read", {{"uri", "zentrel-mcp://pipe-port-options/a/b"}},
         "Pipe port options resource requires exactly one URI-encoded address path segment."},
        {"a template URI whose segment is no address", "resources/read", {{"uri", "zentrel-mcp://pipe-mappings/x"}},
         "Pipe address must contain a JSON array of coordinate pairs."},
        {"arguments null", "tools/call", {{"name", "zentrel_resources_list"}, {"arguments", nullptr}},
         "Tool arguments must be a JSON object."},
        {"arguments an array", "tools/call", {{"name", "zentrel_resources_list"}, {"arguments", Json::array()}},
         "Tool arguments must be a JSON object."},
        {"an unknown tool is refused before its arguments", "tools/call", {{"name", "nope"}, {"arguments", nullptr}},
         "Unknown tool."},
        {"no tool name", "tools/call", Json::object(), "Unknown tool."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Json answer = request(c.method, c.params);
        EXPECT_EQ(answer["error"], Json({{"code", -32602}, {"message", c.message}, {"data", nullptr}})) << answer.dump();
        EXPECT_FALSE(answer.contains("result"));
    }
    // None of them subscribed anything or started the poller.
    EXPECT_TRUE(state.subscribedUris.empty());
    // A refused subscription must not start the poller.
    EXPECT_FALSE(state.pollerRunning);
    // Without "arguments" the tool runs with none.
    EXPECT_EQ(result("tools/call", Json{{"name", "zentrel_resources_list"}})["isError"], false);
}

TEST_F(Catalogue, RecognisesAndParsesTemplateUris)
{
    struct Case
    {
        const char *uri;
        bool mappings;
        bool portOptions;
        std::optional<PipeAddress> address; // nothing: the parse fails with `error`
        const char *error;
    };
    // Raw brackets are accepted as well as encoded ones. An encoded slash inside the segment
    // counts as a second segment. An empty address and a negative row are refused with their own
    // texts. A query is refused. A near-miss host, another scheme and the empty string are simply
    // unknown.
    const Case cases[] = {
        {"zentrel-mcp://pipe-mappings/%5B%5B0%2C0%5D%5D", true, false, PipeAddress{{0, 0}}, ""},
        {"zentrel-mcp://pipe-port-options/%5B%5B2%2C3%5D%2C%5B1%2C0%5D%5D", false, true, PipeAddress{{2, 3}, {1, 0}}, ""},
        {"zentrel-mcp://pipe-mappings/[[4,5]]", true, false, PipeAddress{{4, 5}}, ""},
        // The segment is decoded once more, as the address was encoded as a whole.
        {"zentrel-mcp://pipe-mappings/%255B%255B1%252C2%255D%255D", true, false, PipeAddress{{1, 2}}, ""},
        // Scheme and host are compared as a URL has them, in small letters.
        {"ZENTREL-MCP://Pipe-Mappings/%5B%5B0%2C0%5D%5D", true, false, PipeAddress{{0, 0}}, ""},
        {"zentrel-mcp://pipe-mappings", true, false, std::nullopt,
         "Pipe mappings resource requires exactly one URI-encoded address path segment."},
        {"zentrel-mcp://pipe-mappings/", true, false, std::nullopt,
         "Pipe mappings resource requires exactly one URI-encoded address path segment."},
        {"zentrel-mcp://pipe-mappings/%5B%5B0%2C0%5D%5D%2Fx", true, false, std::nullopt,
         "Pipe mappings resource requires exactly one URI-encoded address path segment."},
        {"zentrel-mcp://pipe-mappings/%5B%5D", true, false, std::nullopt, "Pipe address must contain at least one segment."},
        {"zentrel-mcp://pipe-mappings/%5B%5B-1%2C0%5D%5D", true, false, std::nullopt,
         "Pipe address row at segment 0 must be a non-negative integer."},
        {"zentrel-mcp://pipe-port-options/?a", false, true, std::nullopt,
         "Pipe port options resource requires the concrete URI form zentrel-mcp://pipe-port-options/<uri-encoded-address>."},
        {"zentrel-mcp://pipe-mapping/%5B%5B0%2C0%5D%5D", false, false, std::nullopt, "Unknown resource URI."},
        {"other://pipe-mappings/%5B%5B0%2C0%5D%5D", false, false, std::nullopt, "Unknown resource URI."},
        {"", false, false, std::nullopt, "Unknown resource URI."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(isPipeMappingsUri(c.uri), c.mappings);
        EXPECT_EQ(isPipePortOptionsUri(c.uri), c.portOptions);
        EXPECT_EQ(isKnownResourceUri(c.uri), c.mappings || c.portOptions);
        EXPECT_FALSE(isSubscribableUri(c.uri));
        // These start with stale values to show that a successful parse overwrites both, leaving
        // the error empty.
        PipeAddress address = {{9, 9}};
        std::string error = "stale";
        // Only port-options cases go to their own parser. All others, unknown URIs included, go to
        // the mappings parser, which then answers "Unknown resource URI.".
        const bool parsed = c.portOptions ? parsePipePortOptionsUri(c.uri, address, error)
                                          : parsePipeMappingsUri(c.uri, address, error);
        EXPECT_EQ(parsed, c.address.has_value());
        EXPECT_EQ(error, c.error);
        if (c.address) {
            EXPECT_EQ(address, *c.address);
        }
        std::string validation = "stale";
        // Validation judges only template URIs. Any other URI, known or not, passes with an empty
        // error, as the expected formula shows for "".
        EXPECT_EQ(validateResourceUri(c.uri, validation), parsed || (!c.mappings && !c.portOptions));
        EXPECT_EQ(validation, c.mappings || c.portOptions ? c.error : "");
    }
}

TEST_F(Catalogue, WithoutAnEditorEveryToolAnswersAResult)
{
    // A read of a live resource is a result whose text is the unavailable object.
    EXPECT_EQ(result("resources/read", Json{{"uri", "zentrel-mcp://current-preset"}})["contents"][0]["text"], kNoEditor);
    const Json read = tool("zentrel_resources_read", Json{{"uri", "zentrel-mcp://status"}});
    // Through the fallback tool the same read is not an error either.
    EXPECT_EQ(read["isError"], false);
    EXPECT_EQ(read["structuredContent"]["contents"][0]["text"], kNoEditor);

    const Json noEditor = Json::parse(kNoEditor);
    struct Case
    {
        const char *name;
        Json arguments;
    };
    // These tools give the unavailable object as an error result. A missing expectedRevision on
    // set_probe_slot, or no arguments at all for port names, makes no difference to that answer.
    const Case forwarding[] = {
        {"zentrel_read_pipe_mappings", {{"address", Json::parse("[[0,1]]")}}},
        {"zentrel_list_probe_slots", Json::object()},
        {"zentrel_set_probe_slot", {{"slot", 1}}},
        {"zentrel_read_probe_events", {{"slot", 1}}},
        {"zentrel_preset_patch", {{"expectedRevision", 1}, {"patch", Json::array()}}},
        {"zentrel_set_default_port_names", Json::object()},
    };
    for (const Case &c : forwarding) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tool(c.name, c.arguments), toolResult(noEditor, true));
    }
}

TEST_F(Catalogue, TheFallbackResourceToolsCheckTheirUris)
{
    struct Case
    {
        const char *tool;
        Json arguments;
        Json structured;
        bool isError;
    };
    // The fallback tools report bad URIs as an error result with ok false, not as JSON-RPC errors.
    // Unsubscribing accepts a built-in document and a template URI without an address. Only an
    // unknown URI is refused.
    const Case cases[] = {
        {"zentrel_resources_read", {{"uri", "zentrel-mcp://pipe-mappings"}},
         {{"ok", false}, {"error", "Pipe mappings resource requires exactly one URI-encoded address path segment."}}, true},
        {"zentrel_resources_read", {{"uri", "zentrel-mcp://status/"}}, {{"ok", false}, {"error", "Unknown resource URI."}}, true},
        {"zentrel_resources_read", {{"uri", 7}}, {{"ok", false}, {"error", "Unknown resource URI."}}, true},
        {"zentrel_resources_subscribe", {{"uri", "zentrel-mcp://empty-preset"}},
         {{"ok", false}, {"error", "Resource URI does not support subscriptions."}}, true},
        {"zentrel_resources_subscribe", Json::object(), {{"ok", false}, {"error", "Unknown resource URI."}}, true},
        // Unsubscribing accepts every known URI, also one that can never be subscribed.
        {"zentrel_resources_unsubscribe", {{"uri", "zentrel-mcp://empty-preset"}},
         {{"subscribed", false}, {"uri", "zentrel-mcp://empty-preset"}}, false},
        {"zentrel_resources_unsubscribe", {{"uri", "zentrel-mcp://pipe-mappings"}},
         {{"subscribed", false}, {"uri", "zentrel-mcp://pipe-mappings"}}, false},
        {"zentrel_resources_unsubscribe", {{"uri", "zentrel-mcp://status"}},
         {{"subscribed", false}, {"uri", "zentrel-mcp://status"}}, false},
        {"zentrel_resources_unsubscribe", {{"uri", "zentrel-mcp://else"}}, {{"ok", false}, {"error", "Unknown resource URI."}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tool + std::string(" ") + c.arguments.dump());
        EXPECT_EQ(tool(c.tool, c.arguments), toolResult(c.structured, c.isError));
    }
    // The one text block holds the structured content as compact JSON, with its quotes escaped and
    // keys in alphabetical order.
    EXPECT_EQ(tool("zentrel_resources_unsubscribe", Json{{"uri", "zentrel-mcp://empty-preset"}}).dump(),
              R"({"content":[{"text":"{\"subscribed\":false,\"uri\":\"zentrel-mcp://empty-preset\"}","type":"text"}],)"
              R"("isError":false,"structuredContent":{"subscribed":false,"uri":"zentrel-mcp://empty-preset"}})");
    // None of these tool calls starts the poller.
    EXPECT_FALSE(state.pollerRunning);
}

TEST(ToolResults, WarningsAndErrorObjects)
{
    struct Case
    {
        const char *name;
        Json before;
        std::string warning;
        Json after;
    };
    // An empty warning adds nothing. A new warning goes after the editor's own warnings. A
    // warnings member that is not an array is replaced by a new array.
    const Case cases[] = {
        {"an empty warning changes nothing", {{"ok", true}}, "", {{"ok", true}}},
        {"the first warning", {{"ok", true}}, "w", {{"ok", true}, {"warnings", {"w"}}}},
        {"after the editor's own", {{"warnings", {"editor"}}}, "w", {{"warnings", {"editor", "w"}}}},
        {"a warnings member that is no array", {{"warnings", "x"}}, "w", {{"warnings", {"w"}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json result = c.before;
        appendWarning(result, c.warning);
        EXPECT_EQ(result, c.after);
    }
    // errorCode and details are left out when the code is empty and the details are an empty
    // object.
    EXPECT_EQ(toolErrorObject("t", "e", "", Json::object()), Json::parse(R"({"error":"e","ok":false,"tool":"t"})"));
    EXPECT_EQ(toolErrorObject("t", "e", "code", Json{{"a", 1}}),
              Json::parse(R"({"details":{"a":1},"error":"e","errorCode":"code","ok":false,"tool":"t"})"));
    // zentrel_connect is not offline-capable, so it is not handled and gets an error object with
    // the unknown_tool code.
    const EditorCallResult unknown = runOfflineCapableTool("zentrel_connect", Json::object());
    EXPECT_FALSE(unknown.handled);
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.error, "Unknown offline-capable tool.");
    EXPECT_EQ(unknown.json, toolErrorObject("zentrel_connect", "Unknown offline-capable tool.", "unknown_tool", Json::object()));
}

TEST(ToolResults, TheStructuredContentIsAlsoTheOneTextBlock)
{
    // Clients that show the model only "content" see the same data, an error's text included.
    struct Case
    {
        const char *payload;
        bool isError;
    };
    // A non-ASCII letter, a quote, a backslash and a newline must come back unchanged after a
    // round trip through the text block.
    const Case cases[] = {
        {R"({"ok":true,"slots":[{"slot":0,"text":"é \" \\ \n"}]})", false},
        {kNoEditor, true},
        {"{}", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.payload);
        const Json payload = Json::parse(c.payload);
        const Json result = toolResult(payload, c.isError);
        // content, structuredContent and isError, and nothing else.
        EXPECT_EQ(result.size(), 3u);
        EXPECT_EQ(result["structuredContent"], payload);
        EXPECT_EQ(result["isError"], c.isError);
        ASSERT_TRUE(result["content"].is_array());
        ASSERT_EQ(result["content"].size(), 1u);
        const Json &block = result["content"][0];
        EXPECT_EQ(block.size(), 2u);
        EXPECT_EQ(block["type"], "text");
        ASSERT_TRUE(block["text"].is_string());
        EXPECT_EQ(block["text"], compactJson(payload));
        EXPECT_EQ(Json::parse(block["text"].get<std::string>()), payload);
    }
}

TEST_F(CatalogueWithEditor, ToolsSendWhatTheyAreGivenAndHandTheAnswerOn)
{
    // The answers cover both kinds of refusal. A 400 or 409 status is an error, and so is a 200
    // answer whose ok is false, as with the probe events.
    editor.answer("GET", "/api/v1/pipe-mappings", {200, R"({"mappings":[],"ok":true})"});
    editor.answer("POST", "/api/v1/set-port-names", {200, R"({"ok":true,"revision":4})"});
    editor.answer("GET", "/api/v1/probe-slots", {200, R"({"ok":true,"slots":[]})"});
    editor.answer("GET", "/api/v1/probe-events", {200, R"({"ok":false,"error":"Probe slot is inactive."})"});
    editor.answer("POST", "/api/v1/probe-slots", {400, R"({"ok":false,"error":"slot must be a non-negative integer."})"});
    editor.answer("POST", "/api/v1/apply-preset-patch",
                  {409, R"({"currentRevision":7,"error":"Revision mismatch.","ok":false})"});

    struct Case
    {
        const char *tool;
        Json arguments;
        const char *method;
        const char *path;
        const char *sent; // the body, or the raw query of a GET
        Json structured;
        bool isError;
    };
    // Port names are sent with destination "default" whatever destination is given. Arguments the
    // tool does not know, such as "ignored", are not sent. The probe-events query is built in the
    // order slot, sinceSeq, maxGroups, and the string sinceSeq "12" goes out as 12. A negative
    // slot is passed on unchecked, and the editor refuses it.
    const Case cases[] = {
        {"zentrel_read_pipe_mappings", {{"address", Json::parse("[[0,1]]")}}, "GET", "/api/v1/pipe-mappings",
         "address=%5B%5B0%2C1%5D%5D", Json::parse(R"({"mappings":[],"ok":true})"), false},
        {"zentrel_set_default_port_names", {{"destination", "preset"}, {"expectedRevision", 3}, {"portNames", {{"inputs", {{"MIDI A", "Keys"}}}}}},
         "POST", "/api/v1/set-port-names",
         R"({"destination":"default","expectedRevision":3,"portNames":{"inputs":{"MIDI A":"Keys"}}})",
         Json::parse(R"({"ok":true,"revision":4})"), false},
        {"zentrel_list_probe_slots", {{"ignored", true}}, "GET", "/api/v1/probe-slots", "",
         Json::parse(R"({"ok":true,"slots":[]})"), false},
        {"zentrel_read_probe_events", {{"slot", 2}, {"sinceSeq", "12"}, {"maxGroups", 5}}, "GET", "/api/v1/probe-events",
         "slot=2&sinceSeq=12&maxGroups=5", Json::parse(R"({"error":"Probe slot is inactive.","ok":false})"), true},
        {"zentrel_set_probe_slot", {{"slot", -1}, {"address", nullptr}}, "POST", "/api/v1/probe-slots",
         R"({"address":null,"slot":-1})", Json::parse(R"({"error":"slot must be a non-negative integer.","ok":false})"), true},
        // The editor's refusal reaches the client with all its members.
        {"zentrel_preset_patch", {{"expectedRevision", 6}, {"patch", Json::parse(R"([{"op":"remove","path":"/rows/0"}])")}},
         "POST", "/api/v1/apply-preset-patch", R"({"expectedRevision":6,"patch":[{"op":"remove","path":"/rows/0"}]})",
         Json::parse(R"({"currentRevision":7,"error":"Revision mismatch.","ok":false})"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tool);
        // Status reads from the device check are left out here, so each call adds exactly one
        // route.
        const std::size_t before = routeRequests(false).size();
        EXPECT_EQ(tool(c.tool, c.arguments), toolResult(c.structured, c.isError));
        const std::vector<LoggedRequest> routes = routeRequests(false);
        ASSERT_EQ(routes.size(), before + 1);
        const LoggedRequest &sent = routes.back();
        EXPECT_EQ(sent.method, c.method);
        EXPECT_EQ(sent.path, c.path);
        // For a GET the raw query is compared; otherwise the body is.
        EXPECT_EQ(c.method == std::string("GET") ? sent.query : sent.body, c.sent);
        // Every forwarded request carries the fake editor's token.
        EXPECT_EQ(sent.auth, FakeEditor::kToken);
    }
}

TEST_F(CatalogueWithEditor, AnAddressThatDoesNotParseIsRefusedWithoutAskingTheEditor)
{
    // The error result is compared as exact text, with the refusal's members in alphabetical
    // order.
    EXPECT_EQ(tool("zentrel_read_pipe_mappings", Json{{"address", "0,1"}}).dump(),
              R"({"content":[{"text":"{\"error\":\"Pipe address must be an array of coordinate pairs.\",\"ok\":false}","type":"text"}],)"
              R"("isError":true,"structuredContent":{"error":"Pipe address must be an array of coordinate pairs.","ok":false}})");
    struct Case
    {
        Json arguments;
        const char *error;
    };
    // Refused are a missing address, no segments, a single coordinate, a fractional column, an
    // unsigned 64-bit maximum as row, and a row given as a string. Each error names the segment by
    // its index.
    const Case cases[] = {
        {Json::object(), "Pipe address must be an array of coordinate pairs."},
        {{{"address", Json::array()}}, "Pipe address must contain at least one segment."},
        {{{"address", Json::parse("[[0]]")}}, "Pipe address segment 0 must contain exactly two coordinates."},
        {{{"address", Json::parse("[[0,1],[2,1.5]]")}}, "Pipe address column at segment 1 must be a non-negative integer."},
        {{{"address", Json::parse("[[18446744073709551615,0]]")}}, "Pipe address row at segment 0 must be a non-negative integer."},
        {{{"address", Json::parse("[[\"0\",0]]")}}, "Pipe address row at segment 0 must be a non-negative integer."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        EXPECT_EQ(tool("zentrel_read_pipe_mappings", c.arguments), toolResult(simpleErrorObject(c.error), true));
    }
    // Not even a health check reaches the editor for a refused address.
    EXPECT_TRUE(editor.requests().empty());
}

TEST_F(CatalogueWithEditor, ResourcesReadTheirRoutes)
{
    editor.answer("GET", "/api/v1/pipe-mappings", {200, R"({"mappings":[{"parameter":"bypass"}],"ok":true})"});
    editor.answer("GET", "/api/v1/pipe-port-options", {200, R"({"ok":true,"options":[]})"});
    editor.answer("GET", "/api/v1/document-snapshot", {200, R"({"ok":true,"revision":1,"rows":[]})"});
    editor.answer("GET", "/api/v1/document-snapshot-with-port-options", {200, R"({"ok":true,"ports":{}})"});
    editor.answer("GET", "/api/v1/available-devices", {200, R"({"deviceCount":0,"devices":[],"ok":true})"});
    editor.answer("GET", "/api/v1/status", {200, R"({"connected":false})"});

    struct Case
    {
        const char *uri;
        const char *path;
        const char *query;
        std::string text;
    };
    // The status and port-names texts repeat the advertised discovery data, with updatedAtMs as a
    // string.
    const std::string discovery = R"("discovery":{"baseUrl":")" + editor.baseUrl() + R"(","pid":4242,"updatedAtMs":"1700000000123"})";
    // Template URIs pass their address on as the query exactly as encoded. Status nests the
    // editor's answer under "editor", with editorAvailable and ok set to true. Port names has no
    // canned answer, so the editor's refusal is merged into the document itself.
    const Case cases[] = {
        {"zentrel-mcp://pipe-mappings/%5B%5B0%2C0%5D%5D", "/api/v1/pipe-mappings", "address=%5B%5B0%2C0%5D%5D",
         R"({"mappings":[{"parameter":"bypass"}],"ok":true})"},
        {"zentrel-mcp://pipe-port-options/%5B%5B3%2C1%5D%5D", "/api/v1/pipe-port-options", "address=%5B%5B3%2C1%5D%5D",
         R"({"ok":true,"options":[]})"},
        {"zentrel-mcp://document-snapshot", "/api/v1/document-snapshot", "", R"({"ok":true,"revision":1,"rows":[]})"},
        {"zentrel-mcp://document-snapshot-with-port-options", "/api/v1/document-snapshot-with-port-options", "",
         R"({"ok":true,"ports":{}})"},
        {"zentrel-mcp://available-devices", "/api/v1/available-devices", "", R"({"deviceCount":0,"devices":[],"ok":true})"},
        {"zentrel-mcp://status", "/api/v1/status", "",
         R"({)" + discovery + R"(,"editor":{"connected":false},"editorAvailable":true,"ok":true})"},
        // An editor refusal is the document, not an error of the read.
        {"zentrel-mcp://port-names", "/api/v1/port-names", "",
         R"({)" + discovery + R"(,"editorAvailable":true,"error":"Not found.","ok":false})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uri);
        // Status reads are counted here, since the status resource is itself one of the routes.
        const std::size_t before = routeRequests().size();
        const Json read = result("resources/read", Json{{"uri", c.uri}});
        EXPECT_EQ(read, (Json{{"contents", Json::array({Json{{"uri", c.uri}, {"mimeType", "application/json"}, {"text", c.text}}})}}));
        const std::vector<LoggedRequest> routes = routeRequests();
        ASSERT_EQ(routes.size(), before + 1);
        EXPECT_EQ(routes.back().path, c.path);
        EXPECT_EQ(routes.back().query, c.query);
    }
    // Each read of the devices is a rescan.
    result("resources/read", Json{{"uri", "zentrel-mcp://available-devices"}});
    // Two reads give two device requests, so nothing is cached between them.
    EXPECT_EQ(editor.requests("GET", "/api/v1/available-devices").size(), 2u);
}

} // namespace catalogue_test
