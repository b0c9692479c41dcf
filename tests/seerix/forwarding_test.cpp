// The forwarding contract's plain parts: the cancellation token, response values, URL parsing,
// header values and the request headers an exchange sends.

#include "seerix/stdio-bridge/upstreamclient.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace bridge_test {
namespace file_forwarding {

using mcp_stdio_http::Cancellation;
using mcp_stdio_http::HeaderList;
using mcp_stdio_http::UpstreamResponse;
using nlohmann::json;

TEST(Cancellation, HooksRunWhenTheTokenIsOrBecomesCancelled)
{
    auto token = std::make_shared<Cancellation>();
    int runs = 0;
    // Each cancel runs the installed hook again, so two calls count 2; after clearAbortHook,
    // cancel only keeps the flag set.
    token->setAbortHook([&] { ++runs; });
    EXPECT_EQ(runs, 0);
    token->cancel();
    EXPECT_TRUE(token->isCancelled());
    EXPECT_EQ(runs, 1);
    token->cancel();
    EXPECT_EQ(runs, 2);
    token->clearAbortHook();
    token->cancel();
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(token->isCancelled());

    // Without a hook only the flag is set; a hook installed later runs at once.
    auto early = std::make_shared<Cancellation>();
    early->cancel();
    EXPECT_TRUE(early->isCancelled());
    int lateRuns = 0;
    // The token was already cancelled, so installing a hook runs it at once.
    early->setAbortHook([&] { ++lateRuns; });
    EXPECT_EQ(lateRuns, 1);
}

TEST(UpstreamResponse, TheThreeWaysToMakeOne)
{
    // A default response is not ok, with empty category and no HTTP status; failure fills only the
    // message and category, and success sets ok with the messages.
    const UpstreamResponse plain;
    EXPECT_FALSE(plain.ok);
    EXPECT_EQ(plain.category, "");
    EXPECT_FALSE(plain.httpStatus.has_value());

    const UpstreamResponse failure = UpstreamResponse::failure("went wrong", "transport_error");
    EXPECT_FALSE(failure.ok);
    EXPECT_EQ(failure.errorMessage, "went wrong");
    EXPECT_EQ(failure.category, "transport_error");
    EXPECT_FALSE(failure.httpStatus.has_value());
    EXPECT_TRUE(failure.messages.empty());
    EXPECT_EQ(failure.body, "");

    const UpstreamResponse success = UpstreamResponse::success({"a", "b"});
    EXPECT_TRUE(success.ok);
    EXPECT_EQ(success.messages, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(success.category, "");
}

TEST(UpstreamUrl, Parsing)
{
    struct Case
    {
        const char *url;
        const char *scheme;
        const char *host;
        int port;
        const char *path;
    };
    // A missing port defaults by scheme to 80 or 443, and a missing path becomes "/". The query
    // stays part of the path. The port is taken after the last colon, so "a:b:81" yields host a:b.
    const Case cases[] = {
        {"http://127.0.0.1:1/mcp", "http", "127.0.0.1", 1, "/mcp"},
        {"https://example.test", "https", "example.test", 443, "/"},
        {"http://h", "http", "h", 80, "/"},
        {"http://h:8080/a/b?x=1&y=2", "http", "h", 8080, "/a/b?x=1&y=2"},
        {"https://h:99999/", "https", "h", 99999, "/"},
        {"http://a:b:81/x", "http", "a:b", 81, "/x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        const auto parsed = mcp_stdio_http::parseUpstreamUrl(c.url);
        EXPECT_EQ(parsed.scheme, c.scheme);
        EXPECT_EQ(parsed.host, c.host);
        EXPECT_EQ(parsed.port, c.port);
        EXPECT_EQ(parsed.path, c.path);
    }

    const std::pair<const char *, const char *> errors[] = {
        {"HTTP://h", "upstream URL must start with http:// or https://"},
        {"ftp://h/x", "upstream URL must start with http:// or https://"},
        {"", "upstream URL must start with http:// or https://"},
        {"http:///x", "upstream URL host is empty"},
        {"https://", "upstream URL host is empty"},
        {"http://:80/x", "upstream URL host is empty"},
    };
    for (const auto &[url, message] : errors) {
        SCOPED_TRACE(url);
        try {
            mcp_stdio_http::parseUpstreamUrl(url);
            ADD_FAILURE() << "parsed";
        } catch (const std::runtime_error &error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
    // An empty or non-numeric port raises std::invalid_argument, which is not a runtime_error and
    // so would escape the catch above.
    for (const char *url : {"http://h:/x", "http://h:port/x"}) {
        SCOPED_TRACE(url);
        EXPECT_THROW(mcp_stdio_http::parseUpstreamUrl(url), std::invalid_argument);
    }
}

TEST(UpstreamHeaders, ValueEncoding)
{
    // Printable ASCII, including spaces and ~, passes unchanged. Any control byte, DEL or
    // non-ASCII byte makes the whole value base64-wrapped, so CR LF cannot end the header line. A
    // value already shaped like a complete wrapper is wrapped again, while a bare "=?base64"
    // prefix without the closing part passes as is.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"tools/call", "tools/call"},
        {" ~ printable ~ ", " ~ printable ~ "},
        {"\xc3\xa9", "=?base64?w6k=?="},
        {"ab\r\nX-Injected: 1", "=?base64?YWINClgtSW5qZWN0ZWQ6IDE=?="},
        {"tab\there", "=?base64?dGFiCWhlcmU=?="},
        {"=?base64?abc?=", "=?base64?PT9iYXNlNjQ/YWJjPz0=?="},
        {"=?base64", "=?base64"},
        {"\x7f", "=?base64?fw==?="},
    };
    for (const auto &[value, encoded] : cases) {
        SCOPED_TRACE(testing::PrintToString(value));
        EXPECT_EQ(mcp_stdio_http::encodeHeaderValue(value), encoded);
    }
}

TEST(UpstreamHeaders, McpHeadersFollowTheProtocolVersion)
{
    // Places the newer protocol version under params._meta for the rows that append it.
    const std::string meta = R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"})";
    struct Case
    {
        const char *name;
        std::string message;
        HeaderList expected;
    };
    // The version header comes from params._meta and falls back to 2025-11-25 when missing or not
    // a string. Only the 2026-07-28 rows add Mcp-Method. Mcp-Name comes from name, uri or taskId
    // depending on the method, is encoded like any header value, and is left out when not a string
    // or for methods such as tools/list.
    const Case cases[] = {
        {"no _meta", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x"}})",
         {{"MCP-Protocol-Version", "2025-11-25"}}},
        {"another version", R"({"jsonrpc":"2.0","method":"m","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2025-06-18"}}})",
         {{"MCP-Protocol-Version", "2025-06-18"}}},
        {"a version that is no string",
         R"({"jsonrpc":"2.0","method":"m","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":3}}})",
         {{"MCP-Protocol-Version", "2025-11-25"}}},
        {"a tool call", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"é",)" + meta + "}}",
         {{"MCP-Protocol-Version", "2026-07-28"}, {"Mcp-Method", "tools/call"}, {"Mcp-Name", "=?base64?w6k=?="}}},
        {"a prompt", R"({"jsonrpc":"2.0","id":1,"method":"prompts/get","params":{"name":"p",)" + meta + "}}",
         {{"MCP-Protocol-Version", "2026-07-28"}, {"Mcp-Method", "prompts/get"}, {"Mcp-Name", "p"}}},
        {"a resource", R"({"jsonrpc":"2.0","id":1,"method":"resources/read","params":{"uri":"a://b",)" + meta + "}}",
         {{"MCP-Protocol-Version", "2026-07-28"}, {"Mcp-Method", "resources/read"}, {"Mcp-Name", "a://b"}}},
        {"a task", R"({"jsonrpc":"2.0","id":1,"method":"tasks/cancel","params":{"taskId":"t1",)" + meta + "}}",
         {{"MCP-Protocol-Version", "2026-07-28"}, {"Mcp-Method", "tasks/cancel"}, {"Mcp-Name", "t1"}}},
        {"a name that is no string", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":5,)" + meta + "}}",
         {{"MCP-Protocol-Version", "2026-07-28"}, {"Mcp-Method", "tools/call"}}},
        {"a method without a named member", R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"name":"x",)" + meta + "}}",
         {{"MCP-Protocol-Version", "2026-07-28"}, {"Mcp-Method", "tools/list"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HeaderList headers;
        mcp_stdio_http::addMcpHeaders(headers, json::parse(c.message));
        EXPECT_EQ(headers, c.expected);
    }
}

TEST(UpstreamHeaders, BaseHeadersAndReplacements)
{
    mcp_stdio_http::BridgeOptions options;
    auto settings = mcp_stdio_http::UpstreamSettings::from(options);
    // Default options give three headers and no Authorization.
    EXPECT_EQ(mcp_stdio_http::baseRequestHeaders(settings),
              (HeaderList{{"Content-Type", "application/json"},
                          {"Accept", "application/json, text/event-stream"},
                          {"User-Agent", "mcp-stdio-http/1.0"}}));
    // A bearer token appends Authorization last, and clientName replaces the product in User-Agent
    // while keeping the /1.0 suffix.
    settings.bearerToken = "tok";
    settings.clientName = "Client";
    HeaderList headers = mcp_stdio_http::baseRequestHeaders(settings);
    EXPECT_EQ(headers.back(), (std::pair<std::string, std::string>{"Authorization", "Bearer tok"}));
    // replaceHeader matches names regardless of case, drops the old entry and appends the new one
    // at the end under the spelling given; an unknown name is simply appended.
    mcp_stdio_http::replaceHeader(headers, "content-type", "text/plain");
    mcp_stdio_http::replaceHeader(headers, "X-New", "1");
    EXPECT_EQ(headers, (HeaderList{{"Accept", "application/json, text/event-stream"},
                                   {"User-Agent", "Client/1.0"},
                                   {"Authorization", "Bearer tok"},
                                   {"content-type", "text/plain"},
                                   {"X-New", "1"}}));
}

} // namespace file_forwarding
} // namespace bridge_test
