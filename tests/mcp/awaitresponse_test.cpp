// Server-to-client requests and the wait for their answer: answers to other ids (or to the same
// id as another type) are dropped, the client's own requests are served at once from inside the
// wait, and the wait ends with the matching answer or with the end of input.

#include "mcp/jsonrpc.h"
#include "mcp/mcpserver.h"
#include "mcptestsupport.h"

#include <gtest/gtest.h>

namespace awaitresponse_test {

using mcp_stdio_http::Json;
using mcp_stdio_http::McpServerState;
using mcp_test::ScopedStateDir;
using mcp_test::ScopedStreams;

// Each test gets its own state directory and a fresh server state.
class AwaitResponse : public ::testing::Test
{
protected:
    ScopedStateDir stateDir;
    McpServerState state;
};

TEST_F(AwaitResponse, ServesRequestsWhileWaitingAndEndsWithTheMatchingAnswer)
{
    // The input mixes lines the wait must drop or serve. The answer with string id "1" and the one
    // with id 2 are dropped. The ping with id 9 is answered, the notification gets no answer, and
    // the unparsable line gets a parse error with a null id. Numeric id 1 ends the wait, and the
    // ping with id 10 stays unread.
    ScopedStreams streams(R"({"jsonrpc":"2.0","id":"1","result":{"action":"decline"}})" "\n"
                          R"({"jsonrpc":"2.0","id":9,"method":"ping"})" "\n"
                          R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n"
                          "not json\n"
                          R"({"jsonrpc":"2.0","id":2,"result":{"action":"cancel"}})" "\n"
                          R"({"jsonrpc":"2.0","id":1,"result":{"action":"accept","content":{"selection":"x"}}})" "\n"
                          R"({"jsonrpc":"2.0","id":10,"method":"ping"})" "\n");
    // The request is written first, which is why it leads the output below.
    mcp_stdio_http::sendRequest(1, "elicitation/create", Json{{"mode", "form"}});
    Json result;
    Json error;
    ASSERT_TRUE(mcp_stdio_http::awaitClientResponse(Json(1), state, result, error));
    EXPECT_EQ(result, Json::parse(R"({"action":"accept","content":{"selection":"x"}})"));
    EXPECT_EQ(error, Json::object());

    // The line after the answer is left to the read loop.
    mcp_stdio_http::serveMessages(state);
    // The answers appear in the order their requests were read during the wait, followed by the
    // answer the read loop gave afterwards.
    EXPECT_EQ(streams.output(),
              R"({"id":1,"jsonrpc":"2.0","method":"elicitation/create","params":{"mode":"form"}})" "\n"
              R"({"id":9,"jsonrpc":"2.0","result":{}})" "\n"
              R"({"error":{"code":-32700,"data":null,"message":"Invalid JSON payload."},"id":null,"jsonrpc":"2.0"})" "\n"
              R"({"id":10,"jsonrpc":"2.0","result":{}})" "\n");
}

TEST_F(AwaitResponse, AnAnswerWithoutAResultObjectEndsTheWaitWithFailure)
{
    struct Case
    {
        const char *name;
        const char *answer;
        const char *error;
    };
    // The result must be an object; anything else fails the wait. The error is copied only when it
    // is an object and is otherwise left as an empty object.
    const Case cases[] = {
        {"an error object", R"({"jsonrpc":"2.0","id":3,"error":{"code":-1,"message":"No."}})", R"({"code":-1,"message":"No."})"},
        {"a result that is no object, and an error", R"({"jsonrpc":"2.0","id":3,"result":5,"error":{"code":2}})", R"({"code":2})"},
        {"neither", R"({"jsonrpc":"2.0","id":3})", "{}"},
        {"an error that is no object", R"({"jsonrpc":"2.0","id":3,"error":"No."})", "{}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedStreams streams(std::string(c.answer) + "\n");
        // Both start as arrays, to show that a failed wait overwrites both with objects.
        Json result = Json::array();
        Json error = Json::array();
        EXPECT_FALSE(mcp_stdio_http::awaitClientResponse(Json(3), state, result, error));
        EXPECT_EQ(result, Json::object());
        EXPECT_EQ(error, Json::parse(c.error));
        // A failed answer writes nothing back to the client.
        EXPECT_EQ(streams.output(), "");
    }
}

TEST_F(AwaitResponse, TheEndOfInputEndsTheWaitWithFailure)
{
    // The answer with string id "4" and the one with id 5 are both dropped, the last without a
    // final line feed. The input then ends with no match.
    ScopedStreams streams(R"({"jsonrpc":"2.0","id":"4","result":{}})" "\n" R"({"jsonrpc":"2.0","id":5,"result":{}})");
    Json result;
    Json error;
    EXPECT_FALSE(mcp_stdio_http::awaitClientResponse(Json(4), state, result, error));
    EXPECT_EQ(result, Json::object());
    EXPECT_EQ(error, Json::object());
    // Reaching the end of input leaves standard input marked as no longer good.
    EXPECT_FALSE(mcp_stdio_http::stdinGood());
}

} // namespace awaitresponse_test
