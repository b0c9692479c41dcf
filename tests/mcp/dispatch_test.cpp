// The read loop and dispatch in process, over string streams: line framing, the envelopes and
// their exact bytes, the errors of the method table, and "initialize" with the client capability
// test.

#include "mcp/dispatch.h"
#include "mcp/jsonrpc.h"
#include "mcp/mcpserver.h"
#include "mcp/resources.h"
#include "mcp/tools.h"
#include "mcptestsupport.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace dispatch_test {

using mcp_stdio_http::Json;
using mcp_stdio_http::McpServerState;
using mcp_test::ScopedStateDir;
using mcp_test::ScopedStreams;

// The exact line written for input that is not a single JSON object or does not parse. The keys
// come out in alphabetical order (error, id, jsonrpc), so these byte comparisons also fix the
// serializer's key order. The id is null because no id could be read.
const std::string kInvalidPayload =
    R"({"error":{"code":-32700,"data":null,"message":"Invalid JSON payload."},"id":null,"jsonrpc":"2.0"})";
// The exact line written when the line is a JSON object but its id is of a kind JSON-RPC does not
// allow, or it has no usable id and no method. The id is null rather than the id that was sent.
const std::string kInvalidRequest =
    R"({"error":{"code":-32600,"data":null,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})";

// Everything the read loop writes for `input`, with a fresh state or the given one.
std::string serve(const std::string &input, McpServerState &state)
{
    // serveMessages reads from the input that ScopedStreams provides and writes to what output()
    // collects. It returns once the input is used up, so the string returned below holds every
    // answer.
    ScopedStreams streams(input);
    mcp_stdio_http::serveMessages(state);
    return streams.output();
}

// Uses a default state for cases where only the written bytes matter.
std::string serve(const std::string &input)
{
    McpServerState state;
    return serve(input, state);
}

// Builds depth opening brackets followed by as many closing ones, so nested(2) gives "[[]]".
// Inside the cases' {"params":{"x":…}} wrapper the whole line is two levels deeper: nested(510)
// makes 512 levels and is served, while nested(511) makes 513 and is refused.
std::string nested(int depth)
{
    return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']');
}

// Each TEST_F builds a fresh fixture, so the state directory is set up again for every test and
// dropped after it.
class Dispatch : public ::testing::Test
{
protected:
    // No test may find an editor on the machine.
    ScopedStateDir stateDir;
};

TEST_F(Dispatch, FramesLinesAndAnswersEachWithOneExactLine)
{
    struct Case
    {
        const char *name;
        std::string input;
        std::string output;
    };
    // A message with no id gets no answer, as with {} and the bare CR lines. Every answer ends in
    // exactly one "\n", even when the input's last line had none. The last case puts 1000 '[' and
    // an escaped quote inside a string id. The depth bound must skip string contents and escapes,
    // and the id must be echoed byte for byte.
    const Case cases[] = {
        {"a bare array", "[1]\n", kInvalidPayload + "\n"},
        {"a batch is one error, not one answer per element", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])" "\n",
         kInvalidPayload + "\n"},
        {"a line of spaces", "   \n", kInvalidPayload + "\n"},
        {"a bare value", "\"ping\"\n", kInvalidPayload + "\n"},
        {"not JSON", "{\"id\":1,\n", kInvalidPayload + "\n"},
        {"invalid UTF-8 in a string", "{\"id\":1,\"method\":\"p\xff\"}\n", kInvalidPayload + "\n"},
        {"an empty object gets no answer", "{}\n", ""},
        {"empty lines and a lone carriage return are skipped", "\n\r\n\n", ""},
        {"carriage return and line feed read like a line feed", R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\r\n",
         R"({"id":1,"jsonrpc":"2.0","result":{}})" "\n"},
        {"a last line without a line feed", R"({"id":2,"method":"ping"})", R"({"id":2,"jsonrpc":"2.0","result":{}})" "\n"},
        {"a string id stays a string", R"({"id":"1","method":"ping"})" "\n", R"({"id":"1","jsonrpc":"2.0","result":{}})" "\n"},
        {"nesting at the bound is served", "{\"id\":1,\"method\":\"ping\",\"params\":{\"x\":" + nested(510) + "}}\n",
         R"({"id":1,"jsonrpc":"2.0","result":{}})" "\n"},
        {"nesting beyond the bound is refused", "{\"id\":1,\"method\":\"ping\",\"params\":{\"x\":" + nested(511) + "}}\n",
         kInvalidPayload + "\n"},
        {"deep nesting anywhere is refused", "{\"params\":" + nested(100000) + ",\"id\":1,\"method\":\"ping\"}\n",
         kInvalidPayload + "\n"},
        {"brackets inside strings do not count",
         "{\"id\":\"" + std::string(1000, '[') + "\\\"\",\"method\":\"ping\"}\n",
         "{\"id\":\"" + std::string(1000, '[') + "\\\"\",\"jsonrpc\":\"2.0\",\"result\":{}}\n"},
    };
    for (const Case &c : cases) {
        // SCOPED_TRACE adds the case name to any failure, and EXPECT_EQ lets the loop go on to the
        // remaining cases.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(serve(c.input), c.output);
    }
}

TEST_F(Dispatch, IdsAreStringsOrIntegersThatComeBackExactly)
{
    // Anything else would come back as another value than the client sent (a float for 2^64), or
    // is no id JSON-RPC allows: refused with id null, and the method does not run.
    struct Case
    {
        const char *id;
        bool served;
    };
    const Case cases[] = {
        {"7", true},
        {"-7", true},
        {"0", true},
        {"18446744073709551615", true},
        {"-9223372036854775808", true},
        {R"("")", true},
        {R"("é \" \\ \u0000")", true},
        {"18446744073709551616", false},
        {"-9223372036854775809", false},
        {"1.5", false},
        {"1.0", false},
        {"1e2", false},
        {"true", false},
        {"false", false},
        {"null", false},
        {"[]", false},
        {"[1]", false},
        {"{}", false},
        {R"({"id":1})", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        // The id text is spliced into the request and the expected answer unchanged, so a served
        // id must be echoed in the same spelling.
        const std::string output = serve(std::string(R"({"jsonrpc":"2.0","id":)") + c.id + R"(,"method":"ping"})" "\n");
        const std::string answer = std::string(R"({"id":)") + c.id + R"(,"jsonrpc":"2.0","result":{}})" "\n";
        EXPECT_EQ(output, c.served ? answer : kInvalidRequest + "\n");
        // A method that would change the state does not run either.
        McpServerState state;
        const std::string initialize = std::string(R"({"jsonrpc":"2.0","id":)") + c.id +
                                       R"(,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})" "\n";
        serve(initialize, state);
        EXPECT_EQ(state.protocolVersion, c.served ? "2025-11-25" : "");
    }
    // Notifications carry no id and stay unanswered.
    EXPECT_EQ(serve(R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n"), "");
}

TEST_F(Dispatch, RefusesWhatIsNoRequestAndMethodsItDoesNotServe)
{
    struct Case
    {
        const char *name;
        const char *input;
        std::string output; // "" for no answer
    };
    // Builds the exact success line from the same result function the server uses, so these cases
    // check the envelope and routing rather than the list contents.
    const auto answer = [](int id, const Json &result) {
        return R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","result":)" + mcp_stdio_http::compactJson(result) + "}";
    };
    // A valid id without a method string is answered "Missing method." with that id. A null or
    // boolean id falls back to kInvalidRequest with id null. A client result while no request is
    // pending counts as a missing method. Any message without an id, even an unknown or
    // request-only method, gets no answer. tools/list works before initialize, and an unknown tool
    // is refused before its null arguments are looked at.
    const Case cases[] = {
        {"an id without a method", R"({"jsonrpc":"2.0","id":7})",
         R"({"error":{"code":-32600,"data":null,"message":"Missing method."},"id":7,"jsonrpc":"2.0"})"},
        {"a null id without a method", R"({"id":null})", kInvalidRequest},
        {"an id of the wrong kind without a method", R"({"id":true})", kInvalidRequest},
        {"a method that is no string", R"({"id":"x","method":5})",
         R"({"error":{"code":-32600,"data":null,"message":"Missing method."},"id":"x","jsonrpc":"2.0"})"},
        {"an empty method", R"({"id":1,"method":""})",
         R"({"error":{"code":-32600,"data":null,"message":"Missing method."},"id":1,"jsonrpc":"2.0"})"},
        {"a client answer while nothing is awaited", R"({"jsonrpc":"2.0","id":5,"result":{}})",
         R"({"error":{"code":-32600,"data":null,"message":"Missing method."},"id":5,"jsonrpc":"2.0"})"},
        {"an unknown method", R"({"jsonrpc":"2.0","id":1,"method":"foo/bar"})",
         R"({"error":{"code":-32601,"data":null,"message":"Unsupported method 'foo/bar'."},"id":1,"jsonrpc":"2.0"})"},
        {"prompts are not served", R"({"id":2,"method":"prompts/list"})",
         R"({"error":{"code":-32601,"data":null,"message":"Unsupported method 'prompts/list'."},"id":2,"jsonrpc":"2.0"})"},
        {"logging is not served", R"({"id":3,"method":"logging/setLevel","params":{"level":"debug"}})",
         R"({"error":{"code":-32601,"data":null,"message":"Unsupported method 'logging/setLevel'."},"id":3,"jsonrpc":"2.0"})"},
        {"the expected notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
        {"any other notification", R"({"jsonrpc":"2.0","method":"foo/bar","params":{}})", ""},
        {"a request method sent as a notification", R"({"jsonrpc":"2.0","method":"ping"})", ""},
        {"a message with neither", R"({"jsonrpc":"2.0","result":{}})", ""},
        {"tools/list before initialize", R"({"id":4,"method":"tools/list"})", answer(4, mcp_stdio_http::toolsListResult())},
        {"resources/list", R"({"id":5,"method":"resources/list"})", answer(5, mcp_stdio_http::resourcesListResult())},
        {"resources/templates/list", R"({"id":6,"method":"resources/templates/list"})",
         answer(6, mcp_stdio_http::resourceTemplatesListResult())},
        {"resources/read of a URI not served", R"({"id":7,"method":"resources/read","params":{"uri":"zentrel-mcp://status/"}})",
         R"({"error":{"code":-32602,"data":null,"message":"Unknown resource URI."},"id":7,"jsonrpc":"2.0"})"},
        {"resources/subscribe of a URI not served",
         R"({"id":8,"method":"resources/subscribe","params":{"uri":"zentrel-mcp://nothing"}})",
         R"({"error":{"code":-32602,"data":null,"message":"Unknown resource URI."},"id":8,"jsonrpc":"2.0"})"},
        {"an unknown tool is refused before its arguments", R"({"id":9,"method":"tools/call","params":{"name":"nope","arguments":null}})",
         R"({"error":{"code":-32602,"data":null,"message":"Unknown tool."},"id":9,"jsonrpc":"2.0"})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty expected output means nothing is written at all, not even a newline.
        const std::string expected = c.output.empty() ? std::string() : c.output + "\n";
        EXPECT_EQ(serve(std::string(c.input) + "\n"), expected);
    }
}

TEST_F(Dispatch, AnUnsupportedVersionIsAnsweredWithTheNewestAndTheClientDecides)
{
    struct Case
    {
        const char *requested;
        const char *agreed;
    };
    // The two versions that are served, 2025-06-18 and 2025-11-25, are agreed as asked. Any other
    // well-formed date, older, newer or impossible like 1999-99-99, gets the newest.
    const Case cases[] = {
        {"2025-06-18", "2025-06-18"},
        {"2025-11-25", "2025-11-25"},
        {"2025-03-26", "2025-11-25"},
        {"2024-11-05", "2025-11-25"},
        {"2026-07-28", "2025-11-25"},
        {"1999-99-99", "2025-11-25"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.requested);
        McpServerState state;
        // Stale values from an earlier session show that a successful initialize resets
        // workOffline to false and nextRequestId to 1, whatever they were.
        state.protocolVersion = "2025-06-18";
        state.workOffline = true;
        state.nextRequestId = 5;
        // An empty elicitation object turns formElicitation on under both versions.
        const Json request = {{"jsonrpc", "2.0"},
                              {"id", 1},
                              {"method", "initialize"},
                              {"params", {{"protocolVersion", c.requested}, {"capabilities", {{"elicitation", Json::object()}}}}}};
        ScopedStreams streams(request.dump() + "\n");
        mcp_stdio_http::serveMessages(state);
        const std::vector<Json> messages = streams.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].value("result", Json()), mcp_stdio_http::initializeResult(c.agreed)) << messages[0];
        EXPECT_EQ(state.protocolVersion, c.agreed);
        EXPECT_TRUE(state.formElicitation);
        EXPECT_FALSE(state.workOffline);
        EXPECT_EQ(state.nextRequestId, 1);
    }
}

// Only strings shaped like a date are negotiated. A missing, empty or non-string version is
// refused with "requested" set to "", so id 2 and id 4 both report "". A trailing space or a wrong
// digit grouping is refused with the string as sent. Each refusal is -32602 and lists the
// supported versions.
TEST_F(Dispatch, RefusesAMissingOrMalformedVersionAndKeepsTheState)
{
    McpServerState state;
    state.protocolVersion = "2025-06-18";
    state.formElicitation = true;
    state.workOffline = true;
    state.nextRequestId = 5;

    const std::string output = serve(
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"latest","capabilities":{}}})" "\n"
        R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{}})" "\n"
        R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{"protocolVersion":""}})" "\n"
        R"({"jsonrpc":"2.0","id":4,"method":"initialize","params":{"protocolVersion":20251125}})" "\n"
        R"({"jsonrpc":"2.0","id":5,"method":"initialize","params":{"protocolVersion":"2025-11-25 "}})" "\n"
        R"({"jsonrpc":"2.0","id":6,"method":"initialize","params":{"protocolVersion":"2025-1-125"}})" "\n",
        state);
    const auto refusal = [](int id, const char *requested) {
        return R"({"error":{"code":-32602,"data":{"requested":")" + std::string(requested) +
               R"(","supported":["2025-06-18","2025-11-25"]},"message":"Unsupported protocol version"},"id":)" +
               std::to_string(id) + R"(,"jsonrpc":"2.0"})" "\n";
    };
    // Each of the six requests gets its own line, in order, and none of them touches the state
    // checked below.
    EXPECT_EQ(output, refusal(1, "latest") + refusal(2, "") + refusal(3, "") + refusal(4, "") +
                          refusal(5, "2025-11-25 ") + refusal(6, "2025-1-125"));
    EXPECT_EQ(state.protocolVersion, "2025-06-18");
    EXPECT_TRUE(state.formElicitation);
    EXPECT_TRUE(state.workOffline);
    EXPECT_EQ(state.nextRequestId, 5);
}

TEST_F(Dispatch, InitializeAgreesTheVersionAndDescribesTheServer)
{
    McpServerState state;
    state.workOffline = true;
    state.nextRequestId = 9;
    // Stale session values checked below, to show which ones initialize leaves in place.
    state.subscribedUris = {"zentrel-mcp://status"};
    state.sessionId = "session-1";

    ScopedStreams streams(R"({"jsonrpc":"2.0","id":"init","method":"initialize","params":{"protocolVersion":"2025-11-25"}})" "\n");
    mcp_stdio_http::serveMessages(state);
    const std::vector<Json> messages = streams.messages();
    ASSERT_EQ(messages.size(), 1u);
    const Json &answer = messages[0];
    EXPECT_EQ(answer["id"], "init");
    const Json &result = answer["result"];
    EXPECT_EQ(result["protocolVersion"], "2025-11-25");
    // Only resources and tools are advertised, which matches prompts/list and logging/setLevel
    // being refused as unsupported. Resource subscription is advertised, but list-change notices
    // are not.
    EXPECT_EQ(result["capabilities"],
              Json::parse(R"({"resources":{"listChanged":false,"subscribe":true},"tools":{"listChanged":false}})"));
    const Json &info = result["serverInfo"];
    EXPECT_EQ(info["name"], "zentrel-mcp-proxy");
    EXPECT_EQ(info["title"], "Zentrel MCP Proxy");
    EXPECT_EQ(info["version"], "0.1.0");
    // Two icons are expected: the SVG with sizes ["any"] and the PNG with no sizes member.
    ASSERT_EQ(info["icons"].size(), 2u);
    EXPECT_EQ(info["icons"][0]["mimeType"], "image/svg+xml");
    EXPECT_EQ(info["icons"][0]["sizes"], Json::array({"any"}));
    EXPECT_EQ(info["icons"][1]["mimeType"], "image/png");
    EXPECT_FALSE(info["icons"][1].contains("sizes"));
    EXPECT_EQ(result["instructions"], mcp_stdio_http::serverInstructions());
    const std::string instructions = result["instructions"];
    // The instructions must name the default layering order, the mask guide resource, the patch
    // and port-name tools, expectedRevision and the offline mode.
    for (const char *part : {"built_in -> default -> preset", "zentrel-mcp://probe-filter-mask-guide", "zentrel_preset_patch",
                             "zentrel_set_default_port_names", "expectedRevision", "work offline"})
        EXPECT_NE(instructions.find(part), std::string::npos) << part;

    EXPECT_EQ(state.protocolVersion, "2025-11-25");
    EXPECT_FALSE(state.workOffline);
    EXPECT_EQ(state.nextRequestId, 1);
    // Subscriptions and the editor session survive a new initialize.
    EXPECT_EQ(state.subscribedUris, std::set<std::string>{"zentrel-mcp://status"});
    EXPECT_EQ(state.sessionId, "session-1");
}

TEST_F(Dispatch, FormElicitationFollowsTheVersionAndTheDeclaredModes)
{
    struct Case
    {
        const char *version;
        const char *capabilities; // nullptr: no capabilities member
        bool form;
    };
    // Under 2025-11-25, form elicitation is on only when elicitation is an object that is empty or
    // has a form member. A url-only, non-object or missing elicitation turns it off. Under
    // 2025-06-18, any elicitation object turns it on, even a url-only one.
    const Case cases[] = {
        {"2025-11-25", R"({"elicitation":{}})", true},
        {"2025-11-25", R"({"elicitation":{"form":{}}})", true},
        {"2025-11-25", R"({"elicitation":{"form":{},"url":{}}})", true},
        {"2025-11-25", R"({"elicitation":{"url":{}}})", false},
        {"2025-11-25", R"({"elicitation":true})", false},
        {"2025-11-25", R"({"roots":{}})", false},
        {"2025-11-25", R"([])", false},
        {"2025-11-25", nullptr, false},
        {"2025-06-18", R"({"elicitation":{}})", true},
        {"2025-06-18", R"({"elicitation":{"url":{}}})", true},
        {"2025-06-18", R"({"elicitation":true})", false},
        {"2025-06-18", nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + (c.capabilities ? c.capabilities : "(none)"));
        McpServerState state;
        state.formElicitation = true; // an earlier session's
        Json params = {{"protocolVersion", c.version}};
        if (c.capabilities)
            params["capabilities"] = Json::parse(c.capabilities);
        const Json request = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", params}};
        const std::string output = serve(request.dump() + "\n", state);
        // Every case is still answered with a result, so the shape of the capabilities never leads
        // to a refusal.
        EXPECT_NE(output.find("\"result\""), std::string::npos) << output;
        EXPECT_EQ(state.formElicitation, c.form);
    }
}

// Without an id, initialize is treated as a notification. Nothing is written, no version is
// agreed, and the stale values remain.
TEST_F(Dispatch, InitializeAsANotificationChangesNothing)
{
    McpServerState state;
    state.formElicitation = true;
    state.nextRequestId = 4;
    EXPECT_EQ(serve(R"({"jsonrpc":"2.0","method":"initialize","params":{"protocolVersion":"2025-11-25"}})" "\n", state), "");
    EXPECT_EQ(state.protocolVersion, "");
    EXPECT_TRUE(state.formElicitation);
    EXPECT_EQ(state.nextRequestId, 4);
}

TEST_F(Dispatch, LinesFromSeveralThreadsNeverShareALine)
{
    // ScopedStreams without input only collects what the sends below write.
    ScopedStreams streams;
    const int perThread = 300;
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
        // Thread 0 sends 300 results carrying 200-character text, and threads 1 and 2 each send
        // 300 resource-updated notifications. The writes race, so any line shared between threads
        // would fail to parse as one object.
        writers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i) {
                if (t == 0)
                    mcp_stdio_http::sendResult(i, Json{{"text", std::string(200, 'r')}});
                else
                    mcp_stdio_http::sendResourceUpdated("zentrel-mcp://status/" + std::to_string(t) + "/" + std::to_string(i));
            }
        });
    }
    for (std::thread &writer : writers)
        writer.join();
    const std::vector<std::string> lines = streams.lines();
    // 3 × 300 = 900 writes must give exactly 900 lines.
    ASSERT_EQ(lines.size(), std::size_t(3 * perThread));
    int notifications = 0;
    for (const std::string &line : lines) {
        // With exceptions off, a line that does not parse becomes a discarded value that is not an
        // object, and the assertion reports it.
        const Json message = Json::parse(line, nullptr, false);
        ASSERT_TRUE(message.is_object()) << line;
        EXPECT_EQ(message["jsonrpc"], "2.0");
        if (message.contains("method")) {
            EXPECT_EQ(message["method"], "notifications/resources/updated");
            ++notifications;
        }
    }
    // 2 × 300 = 600 notifications come from threads 1 and 2. The other 300 lines are thread 0's
    // results.
    EXPECT_EQ(notifications, 2 * perThread);
}

} // namespace dispatch_test
