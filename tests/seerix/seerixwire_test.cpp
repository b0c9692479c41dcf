// The pure parts of the Seerix exchanges: public methods, the local answers and their exact texts,
// the tools that may be recomputed and their key, canonical tokens and single header values.

#include "seerix/seerixwire.h"

#include "account/base64url.h"
#include "account/keymaterial.h"
#include "account/strictjson.h"

#include <gtest/gtest.h>

namespace bridge_test {
namespace file_seerixwire {

using mcp_stdio_http::HeaderList;
using mcp_stdio_http::UpstreamResponse;

// Parses strictly. A parse failure is recorded against the given text, but the object is still
// returned so that the case runs on.
QJsonObject request(const char *json)
{
    QJsonObject object;
    EXPECT_TRUE(ztaccount::parseStrictJsonObject(QByteArray(json), object)) << json;
    return object;
}

// Only the exact lowercase listed methods, the initialized notification, and a tools/call whose
// params name is the string zentrel_seerix_access_help count as public. Other case, array values,
// a name outside params and any other notification are not public.
TEST(SeerixWire, PublicMethods)
{
    const std::pair<const char *, bool> cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize"})", true},
        {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", true},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", true},
        {R"({"jsonrpc":"2.0","id":1,"method":"resources/list"})", true},
        {R"({"jsonrpc":"2.0","id":1,"method":"resources/templates/list"})", true},
        {R"({"jsonrpc":"2.0","id":1,"method":"prompts/list"})", true},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", true},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"zentrel_seerix_access_help"}})", true},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"zentrel_list_pipes"}})", false},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"Zentrel_seerix_access_help"}})", false},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":["zentrel_seerix_access_help"]}})", false},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","name":"zentrel_seerix_access_help"})", false},
        {R"({"jsonrpc":"2.0","id":1,"method":"prompts/get","params":{"name":"zentrel_seerix_access_help"}})", false},
        {R"({"jsonrpc":"2.0","id":1,"method":"resources/read"})", false},
        {R"({"jsonrpc":"2.0","id":1,"method":"Ping"})", false},
        {R"({"jsonrpc":"2.0","method":"notifications/cancelled"})", false},
        {R"({"jsonrpc":"2.0","id":1,"method":["ping"]})", false},
        {R"({"jsonrpc":"2.0","id":1})", false},
    };
    for (const auto &[json, isPublic] : cases) {
        SCOPED_TRACE(json);
        EXPECT_EQ(ztseerix::classifyMethod(request(json)), isPublic);
    }
}

TEST(SeerixWire, LocalAnswers)
{
    struct Case
    {
        const char *name;
        const char *request;
        bool ok;
        std::vector<std::string> messages;
    };
    const char *message = "Open Zentrel Editor and sign in to use Zentrel Seerix.";
    const Case cases[] = {
        {"a tool call gets a tool result", R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"x"}})", true,
         {R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"Open Zentrel Editor and sign in to use Zentrel )"
          R"(Seerix.","type":"text"}],"isError":true}})"}},
        {"another request gets an error", R"({"jsonrpc":"2.0","id":"a","method":"resources/read"})", true,
         {R"({"error":{"code":-32001,"data":{"category":"authorization_required"},"message":"Open Zentrel Editor and )"
          R"(sign in to use Zentrel Seerix."},"id":"a","jsonrpc":"2.0"})"}},
        {"a notification gets nothing", R"({"jsonrpc":"2.0","method":"notifications/roots/list_changed"})", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UpstreamResponse out;
        // The leftover message shows that toolErrorResult replaces the messages instead of
        // appending to them.
        out.messages = {"left over"};
        // A tool call gets a successful tool result with isError set. Any other request with an id
        // gets a JSON-RPC error -32001 whose data holds the category. A notification gets ok false
        // and no message. Each answer echoes the request id as given, including the string "a",
        // and writes its keys in sorted order.
        ztseerix::toolErrorResult(out, request(c.request), message, "authorization_required");
        EXPECT_EQ(out.ok, c.ok);
        EXPECT_EQ(out.messages, c.messages);
        EXPECT_EQ(out.errorMessage, message);
        EXPECT_EQ(out.category, "authorization_required");
        EXPECT_FALSE(out.httpStatus.has_value());
    }

    // A refusal turns even a success into a failure and drops its messages. No answer line is
    // produced for it.
    UpstreamResponse refusal = UpstreamResponse::success({"x"});
    ztseerix::errorResponse(refusal, "Invalid MCP request.", "invalid_request");
    EXPECT_FALSE(refusal.ok);
    EXPECT_TRUE(refusal.messages.empty());
    EXPECT_EQ(refusal.errorMessage, "Invalid MCP request.");
    EXPECT_EQ(refusal.category, "invalid_request");
}

// Exactly these thirteen names count as recomputable. Only a tools/call that has an id and an
// exact-case name qualifies, and a body with a duplicate key or broken JSON is refused.
TEST(SeerixWire, RecomputedToolsAndTheirKey)
{
    for (const char *tool :
         {"zentrel_resources_list", "zentrel_resources_read", "zentrel_resource_templates_list", "zentrel_search_reference",
          "zentrel_list_pipes", "zentrel_get_pipe", "zentrel_list_examples", "zentrel_list_mappable_targets",
          "zentrel_minimize_preset", "zentrel_scaffold_pipeline", "zentrel_validate_preset", "zentrel_describe_layout",
          "zentrel_simulate_preset"}) {
        SCOPED_TRACE(tool);
        const QByteArray body =
            QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")") + tool + "\"}}";
        EXPECT_TRUE(ztseerix::isRecomputeTool(body));
    }
    const std::pair<const char *, const char *> refused[] = {
        {"another tool", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"zentrel_apply_patch"}})"},
        {"another case", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"Zentrel_list_pipes"}})"},
        {"not a tool call", R"({"jsonrpc":"2.0","id":1,"method":"resources/read","params":{"name":"zentrel_list_pipes"}})"},
        {"no id", R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"zentrel_list_pipes"}})"},
        {"a duplicate key", R"({"jsonrpc":"2.0","id":1,"id":2,"method":"tools/call","params":{"name":"zentrel_list_pipes"}})"},
        {"no JSON", "{"},
    };
    for (const auto &[name, body] : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ztseerix::isRecomputeTool(QByteArray(body)));
    }

    // Pins the key for one input pair: 43 characters, the same length as a random token. The next
    // check shows that changing only the second argument changes the key.
    EXPECT_EQ(ztseerix::recomputeKey(QStringLiteral("zti_A"), QStringLiteral("B")),
              QStringLiteral("1ZQmDUWyejoaM-uhlkQ4DJunSiQpcjdnrNB-DyCnJRo"));
    EXPECT_NE(ztseerix::recomputeKey(QStringLiteral("zti_A"), QStringLiteral("C")),
              ztseerix::recomputeKey(QStringLiteral("zti_A"), QStringLiteral("B")));
}

TEST(SeerixWire, CanonicalTokens)
{
    const QString random = ztaccount::randomToken();
    ASSERT_EQ(random.size(), 43);
    const std::string zeros(43, 'A');
    // The all-'A' case passes and 'B' fails because 'E' is the value 4 (binary 000100), whose two
    // low bits are clear, while 'B' is the value 1. The é case is 43 bytes but 42 characters, and
    // '+' and '=' are outside the unpadded URL alphabet.
    const std::pair<std::string, bool> cases[] = {
        {random.toStdString(), true},
        {zeros, true},
        {std::string(42, 'A') + "E", true},
        // The last character carries 4 bits of the 32 bytes; its 2 low bits must be clear.
        {std::string(42, 'A') + "B", false},
        {std::string(42, 'A'), false},
        {std::string(44, 'A'), false},
        {std::string(42, 'A') + "=", false},
        {std::string(42, 'A') + "+", false},
        {std::string(41, 'A') + "\xc3\xa9", false},
        {"", false},
    };
    for (const auto &[text, canonical] : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(ztseerix::isCanonicalToken(text), canonical);
        // The same text is checked through the QString overload, and both forms must give the same
        // verdict.
        EXPECT_EQ(ztseerix::isCanonicalToken(QString::fromUtf8(text.data(), static_cast<int>(text.size()))), canonical);
    }
}

// Names match without regard to case. A name that appears twice gives an empty value even when
// both values are equal. An absent name also gives an empty value, so neither case can be told
// apart from a header that is present once with an empty value.
TEST(SeerixWire, SingleHeaderValues)
{
    const HeaderList headers = {{"zentrel-chain-next", "n1"}, {"Zentrel-Chain-Position", "3"},
                                {"Zentrel-Chain-Position", "3"}, {"DPoP-Nonce", ""}, {"X", "a"}};
    const std::pair<const char *, const char *> cases[] = {
        {"Zentrel-Chain-Next", "n1"},
        {"ZENTREL-CHAIN-NEXT", "n1"},
        {"Zentrel-Chain-Position", ""},
        {"DPoP-Nonce", ""},
        {"Zentrel-Operation-Id", ""},
        {"x", "a"},
    };
    for (const auto &[name, value] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ztseerix::singleHeaderValue(headers, name), value);
    }
}

} // namespace file_seerixwire
} // namespace bridge_test
