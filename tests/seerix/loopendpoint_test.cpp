// The stdio loop with its own forwarder against the fake MCP endpoint: streamed replies in order,
// one line per upstream message, cancellation on the reading thread while a request is being sent,
// and shutdown with running and queued exchanges.

#include "loopharness.h"

#include "stdiobridge/fakemcpendpoint.h"

#include <set>

namespace bridge_test {
namespace file_loopendpoint {

using zttest::FakeMcpEndpoint;
using zttest::FakeMcpReply;
using zttest::FakeMcpRequest;

// Only the upstream URL is set, to the endpoint's /mcp path; every other option keeps its default,
// so each test changes just the fields it is about.
mcp_stdio_http::BridgeOptions optionsFor(const FakeMcpEndpoint &endpoint)
{
    mcp_stdio_http::BridgeOptions options;
    options.upstreamUrl = endpoint.url("/mcp");
    return options;
}

// The id is spliced in as the raw JSON text FakeMcpEndpoint::idOf gives, so a string id keeps its
// quotes; `result` is spliced in unchanged and must itself be JSON text.
std::string resultFor(const FakeMcpRequest &request, const std::string &result = "{}")
{
    return R"({"jsonrpc":"2.0","id":)" + FakeMcpEndpoint::idOf(request) + R"(,"result":)" + result + "}";
}

class LoopEndpoint : public testing::Test
{
protected:
    // A failed ASSERT in SetUp skips the test body, so no case runs against an endpoint that did
    // not start.
    void SetUp() override { ASSERT_TRUE(endpoint.isRunning()); }

    FakeMcpEndpoint endpoint;
};

TEST_F(LoopEndpoint, ProgressThenResponseComeOutInOrder)
{
    // The comment-only event must yield no line, the progress notification goes first, and the
    // result follows with a delay of 20, so the order on stdout follows the order of the events.
    endpoint.script("/mcp", [](const FakeMcpRequest &request) {
        return FakeMcpReply::eventStream({
            {": opening comment\n\n", 0},
            {R"(data: {"jsonrpc":"2.0","method":"notifications/progress","params":{"progress":1}})" "\n\n", 0},
            {"event: message\ndata: " + resultFor(request, R"({"done":true})") + "\n\n", 20},
        });
    });
    LoopRun run(optionsFor(endpoint));
    run.writeLine(requestLine("1", "tools/call"));
    // Waiting for both lines before finish() closes the input keeps the check apart from whatever
    // closing the input does to an exchange still running.
    ASSERT_TRUE(run.waitForLines(2));
    EXPECT_EQ(run.finish(), 0);
    const auto lines = run.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(json::parse(lines[0])["method"], "notifications/progress");
    // The result line is compared byte for byte, while the notification is only checked by its
    // method.
    EXPECT_EQ(lines[1], R"({"jsonrpc":"2.0","id":1,"result":{"done":true}})");
}

TEST_F(LoopEndpoint, APrettyPrintedReplyAndAnEventOfTwoDataLinesAreOneLineEach)
{
    // One reply is JSON broken over CRLF and LF line ends; the other is one event whose data is
    // split over two `data:` lines. Each must still come out as a single stdout line.
    endpoint.script("/pretty", [](const FakeMcpRequest &request) {
        return FakeMcpReply::json("{\r\n  \"jsonrpc\": \"2.0\",\n  \"id\": " + FakeMcpEndpoint::idOf(request)
                                  + ",\n  \"result\": {\n    \"text\": \"x y\"\n  }\n}\n");
    });
    endpoint.script("/split", [](const FakeMcpRequest &request) {
        return FakeMcpReply::eventStream(
            {{"data: {\"jsonrpc\":\"2.0\",\"id\":" + FakeMcpEndpoint::idOf(request) + ",\ndata: \"result\":{}}\n\n", 0}});
    });
    for (const char *path : {"/pretty", "/split"}) {
        SCOPED_TRACE(path);
        mcp_stdio_http::BridgeOptions options;
        options.upstreamUrl = endpoint.url(path);
        // Each path gets a run of its own, so nothing left from one run can reach the other.
        LoopRun run(options);
        run.writeLine(requestLine("\"p\""));
        EXPECT_EQ(run.finish(), 0);
        const auto lines = run.lines();
        ASSERT_EQ(lines.size(), 1u);
        const json reply = json::parse(lines[0]);
        EXPECT_EQ(reply["id"], "p");
        EXPECT_TRUE(reply.contains("result"));
    }
}

TEST_F(LoopEndpoint, AnHttpErrorAndANotificationThroughTheLoop)
{
    endpoint.script("/mcp", [](const FakeMcpRequest &request) {
        // idOf gives "null" for a message without an id, which is how the notification is told
        // apart from the request.
        if (FakeMcpEndpoint::idOf(request) == "null")
            return FakeMcpReply::empty(202);
        return FakeMcpReply::json(R"({"error":"no session"})", 400);
    });
    LoopRun run(optionsFor(endpoint));
    run.writeLine(notificationLine("notifications/initialized"));
    run.writeLine(requestLine("2"));
    EXPECT_EQ(run.finish(), 0);
    // The 202 for the notification adds no line; the 400 for request 2 becomes a -32603 error that
    // carries category http_error and the status.
    EXPECT_EQ(run.lines(), std::vector<std::string>{R"({"error":{"code":-32603,"data":{"category":"http_error",)"
                                                    R"("httpStatus":400},"message":"upstream server returned an )"
                                                    R"(HTTP error"},"id":2,"jsonrpc":"2.0"})"});
    EXPECT_EQ(endpoint.requests().size(), 2u);
}

TEST_F(LoopEndpoint, ACancellationOnTheReadingThreadStopsARequestBeingSent)
{
    // The endpoint never answers, so the request stays in flight until something cancels it.
    endpoint.script("/mcp", FakeMcpReply::silence());
    LoopRun run(optionsFor(endpoint));
    run.writeLine(requestLine("\"slow\"", "tools/call", localCancelParams()));
    // The cancel is written only once the endpoint holds the request, so it always meets an
    // exchange still being sent.
    ASSERT_TRUE(endpoint.waitForRequests(1));
    run.writeLine(cancelLine("\"slow\""));
    ASSERT_TRUE(run.waitForLines(1));
    EXPECT_EQ(run.lines()[0], errorLine("\"slow\"", "upstream transport failed", "transport_error"));
    // The notification itself stayed here.
    EXPECT_EQ(endpoint.requests().size(), 1u);
    EXPECT_EQ(run.finish(), 0);
}

TEST_F(LoopEndpoint, ShutdownCancelsRunningAndQueuedExchanges)
{
    endpoint.script("/mcp", FakeMcpReply::silence());
    mcp_stdio_http::BridgeOptions options = optionsFor(endpoint);
    // With this set, closing the input cancels the exchanges still in flight.
    options.cancelInFlightOnEof = true;
    LoopRun run(options);
    for (int id = 1; id <= 8; ++id)
        run.writeLine(requestLine(std::to_string(id)));
    // Ids 1 to 8 are all in flight at the endpoint before 9 to 11 are written; the final count of
    // 8 shows those three were never sent.
    ASSERT_TRUE(endpoint.waitForRequests(8));
    for (int id = 9; id <= 11; ++id)
        run.writeLine(requestLine(std::to_string(id)));
    EXPECT_EQ(run.finish(), 0);

    std::set<int> aborted;
    std::set<int> cancelled;
    for (const std::string &line : run.lines()) {
        const json reply = json::parse(line);
        const std::string category = reply["error"]["data"]["category"];
        (category == "cancelled" ? cancelled : aborted).insert(reply["id"].get<int>());
    }
    EXPECT_EQ(aborted, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(cancelled, (std::set<int>{9, 10, 11}));
    EXPECT_EQ(endpoint.requests().size(), 8u);
}

} // namespace file_loopendpoint
} // namespace bridge_test
