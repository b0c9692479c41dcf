// The stdio loop in process: validation and its exact replies, line ends, the in-flight table,
// the queue limits, cancellation and shutdown, with forward functions written by the tests.

#include "loopharness.h"

#include <set>
#include <sstream>
#include <stdexcept>

namespace bridge_test {
namespace file_stdioloop {

using mcp_stdio_http::BridgeOptions;
using mcp_stdio_http::ForwardOptions;
using mcp_stdio_http::MessageInfo;
using mcp_stdio_http::UpstreamResponse;

const std::string kParseError = R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";
const std::string kInvalidRequest =
    R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})";

// Answers every request with an id at once: {"id":..,"jsonrpc":"2.0","result":{}}.
UpstreamResponse answerAtOnce(const std::string &line, const ForwardOptions &options)
{
    // json::parse throws on a line that is not JSON, but malformed lines are answered by the loop
    // and never reach a forward function.
    const json message = json::parse(line);
    // Notifications carry no id and get no reply; the id is copied unchanged, so number and string
    // ids stay distinct.
    if (message.contains("id"))
        options.onMessage(json{{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", json::object()}}.dump());
    // messages is left empty, so the reply reaches the output only through onMessage.
    return UpstreamResponse::success({});
}

struct RunResult
{
    // Exit status returned by runStdioLoop.
    int status = -1;
    std::string output;
};

// The whole input at once, from a string stream.
RunResult runOver(const std::string &input, BridgeOptions options)
{
    // The string stream reaches end of input after its last byte, and that is what ends the run.
    std::istringstream in(input);
    std::ostringstream out;
    RunResult result;
    result.status = mcp_stdio_http::runStdioLoop(in, out, options);
    result.output = out.str();
    return result;
}

// Only forward is set; every other field, upstreamUrl included, keeps its default.
BridgeOptions withForward(mcp_stdio_http::ForwardFunction forward)
{
    BridgeOptions options;
    options.forward = std::move(forward);
    return options;
}

// An unparsable line, a JSON array and a request whose params is an array each get one fixed error
// reply with a null id and are never forwarded. Malformed lines alone leave the exit status at 0.
TEST(StdioLoop, MalformedLinesGetTheirExactRepliesAndTheRunEndsWithZero)
{
    int forwardCalls = 0;
    const RunResult result = runOver("{\n[]\n{\"jsonrpc\":\"2.0\",\"method\":\"m\",\"params\":[]}\n",
                                     withForward([&](const std::string &line, const ForwardOptions &options) {
                                         ++forwardCalls;
                                         return answerAtOnce(line, options);
                                     }));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, kParseError + "\n" + kInvalidRequest + "\n" + kInvalidRequest + "\n");
    EXPECT_EQ(forwardCalls, 0);
}

// parseMessageInfo classifies one line as valid, parse error or invalid request and, for a valid
// line with an id, gives idKey, the id's JSON text, so 1 and "1" give different keys. Only string
// and number ids are accepted; a null, boolean, array or object id, params other than an object, a
// response, a batch, or a non-string method or version make the request invalid. Surrounding
// spaces are allowed, but trailing text and a byte that is not UTF-8 are parse errors. An escaped
// id is keyed by its UTF-8 text, not by the escape.
TEST(StdioLoop, ValidationRules)
{
    struct Case
    {
        const char *line;
        std::int32_t kind;
        bool hasId;
        const char *idKey;
    };
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","method":"m"})", MessageInfo::kValid, false, ""},
        {R"(  {"jsonrpc":"2.0","method":"m","params":{}}  )", MessageInfo::kValid, false, ""},
        {R"({"jsonrpc":"2.0","method":"m","id":1})", MessageInfo::kValid, true, "1"},
        {R"({"jsonrpc":"2.0","method":"m","id":"1"})", MessageInfo::kValid, true, "\"1\""},
        {R"({"jsonrpc":"2.0","method":"m","id":-2.5})", MessageInfo::kValid, true, "-2.5"},
        {R"({"jsonrpc":"2.0","method":"m","id":"\u00e9"})", MessageInfo::kValid, true, "\"\xc3\xa9\""},
        {"{", MessageInfo::kParseError, false, ""},
        {"", MessageInfo::kParseError, false, ""},
        {R"({"jsonrpc":"2.0","method":"m"} x)", MessageInfo::kParseError, false, ""},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"\xff\"}", MessageInfo::kParseError, false, ""},
        {"{}", MessageInfo::kInvalidRequest, false, ""},
        {"[]", MessageInfo::kInvalidRequest, false, ""},
        {R"([{"jsonrpc":"2.0","method":"m"}])", MessageInfo::kInvalidRequest, false, ""},
        {"7", MessageInfo::kInvalidRequest, false, ""},
        {R"({"jsonrpc":2.0,"method":"m"})", MessageInfo::kInvalidRequest, false, ""},
        {R"({"jsonrpc":"1.0","method":"m"})", MessageInfo::kInvalidRequest, false, ""},
        {R"({"jsonrpc":"2.0","method":3})", MessageInfo::kInvalidRequest, false, ""},
        {R"({"jsonrpc":"2.0","id":1,"result":{}})", MessageInfo::kInvalidRequest, false, ""},
        {R"({"jsonrpc":"2.0","method":"m","params":[]})", MessageInfo::kInvalidRequest, false, ""},
        {R"({"jsonrpc":"2.0","method":"m","params":null})", MessageInfo::kInvalidRequest, false, ""},
        {R"({"jsonrpc":"2.0","method":"m","id":null})", MessageInfo::kInvalidRequest, false, ""},
        {R"({"jsonrpc":"2.0","method":"m","id":true})", MessageInfo::kInvalidRequest, false, ""},
        {R"({"jsonrpc":"2.0","method":"m","id":[1]})", MessageInfo::kInvalidRequest, false, ""},
        {R"({"jsonrpc":"2.0","method":"m","id":{}})", MessageInfo::kInvalidRequest, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const MessageInfo info = mcp_stdio_http::parseMessageInfo(c.line);
        EXPECT_EQ(info.kind, c.kind);
        EXPECT_EQ(info.hasId, c.hasId);
        EXPECT_EQ(info.idKey, c.idKey);
    }
}

// readMessageLine splits on LF only and strips one CR before it, so "\rc\r\r" becomes "\rc\r". A
// line that is empty after stripping is reported as EmptyLine, and a last line with no line end is
// still a Line before EndOfInput.
TEST(StdioLoop, ReadingLines)
{
    using Status = mcp_stdio_http::LineReadResult::Status;
    std::istringstream input("a\r\nb\n\r\n\rc\r\r\nlast");
    struct Expected
    {
        Status status;
        const char *line;
    };
    const Expected expected[] = {{Status::Line, "a"},   {Status::Line, "b"},      {Status::EmptyLine, ""},
                                 {Status::Line, "\rc\r"}, {Status::Line, "last"}, {Status::EndOfInput, ""}};
    for (const Expected &e : expected) {
        const auto read = mcp_stdio_http::readMessageLine(input);
        EXPECT_EQ(read.status, e.status);
        EXPECT_EQ(read.line, e.line);
        // reason is empty for every status but EmptyLine.
        EXPECT_EQ(read.reason, e.status == Status::EmptyLine ? "empty stdin message line" : "");
    }
}

// Replies end with LF alone whatever the input used, and a last request with no line end is still
// answered.
TEST(StdioLoop, CarriageReturnLineFeedInputIsAnsweredWithLineFeedsAndALastLineCounts)
{
    const RunResult result =
        runOver(requestLine("1", "ping") + "\r\n" + requestLine("2", "ping"), withForward(answerAtOnce));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output.find('\r'), std::string::npos);
    std::istringstream lines(result.output);
    std::vector<json> replies;
    for (std::string line; std::getline(lines, line);)
        replies.push_back(json::parse(line));
    ASSERT_EQ(replies.size(), 2u);
    // The two replies may arrive in either order, so their ids are compared as a set.
    std::set<json> ids = {replies[0]["id"], replies[1]["id"]};
    EXPECT_EQ(ids, (std::set<json>{1, 2}));
    EXPECT_EQ(result.output.back(), '\n');
}

// An empty line ends the run with status 1 before anything is forwarded, even the valid request
// after it. The three inputs are CR LF, LF alone and a lone CR at end of input, and no output is
// written for any of them.
TEST(StdioLoop, AnEmptyLineEndsTheRunWithOne)
{
    for (const std::string &input : {"\r\n" + requestLine("1") + "\n", "\n" + requestLine("1") + "\n", std::string("\r")}) {
        SCOPED_TRACE(testing::PrintToString(input));
        std::vector<std::string> forwarded;
        // Forward calls may run on threads other than the loop's, so the vector is guarded.
        std::mutex mutex;
        const RunResult result = runOver(input,
                                         withForward([&](const std::string &line, const ForwardOptions &options) {
                                             std::lock_guard<std::mutex> lock(mutex);
                                             forwarded.push_back(line);
                                             return answerAtOnce(line, options);
                                         }));
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, "");
        EXPECT_TRUE(forwarded.empty());
    }
}

// A request whose id is still in the in-flight table gets a request_busy error carrying that id
// and is not forwarded. The busy reply comes out while the first call is still held, and once the
// first response has been written the id is accepted again.
TEST(StdioLoop, AnIdInFlightIsRefusedUntilItsResponseHasGoneOut)
{
    HeldForward held;
    LoopRun run(withForward(held.function()));
    run.writeLine(requestLine("7"));
    ASSERT_TRUE(held.waitForCalls(1));
    run.writeLine(requestLine("7"));
    ASSERT_TRUE(run.waitForLines(1));
    EXPECT_EQ(run.lines()[0], R"({"error":{"code":-32603,"data":{"category":"request_busy"},)"
                              R"("message":"request cannot be accepted"},"id":7,"jsonrpc":"2.0"})");
    held.releaseAll();
    ASSERT_TRUE(run.waitForLines(2));
    EXPECT_EQ(json::parse(run.lines()[1])["id"], 7);
    // Accepted this time: a result comes back, so the id left the table when its response went
    // out.
    run.writeLine(requestLine("7"));
    ASSERT_TRUE(run.waitForLines(3));
    EXPECT_EQ(json::parse(run.lines()[2])["result"]["method"], "tools/list");
    EXPECT_EQ(run.finish(), 0);
    // Two forward calls in all; the refused duplicate never reached the forward function.
    EXPECT_EQ(held.lines().size(), 2u);
}

// The id's JSON text keys the table, so 1 and "1" run side by side and a cancellation reaches only
// the one it names.
TEST(StdioLoop, NumberAndStringIdsAreDifferentRequests)
{
    HeldForward held;
    LoopRun run(withForward(held.function()));
    run.writeLine(requestLine("1", "tools/call", localCancelParams()));
    run.writeLine(requestLine("\"1\"", "tools/call", localCancelParams()));
    ASSERT_TRUE(held.waitForCalls(2));
    // Both calls are held, so nothing has been written yet.
    EXPECT_TRUE(run.lines().empty());

    // Reaches the request whose id is the string only.
    run.writeLine(cancelLine("\"1\""));
    // The cancelled request is answered at once with a cancelled error, while its forward call is
    // still held.
    ASSERT_TRUE(run.waitForLines(1));
    EXPECT_EQ(run.lines()[0], errorLine("\"1\"", "request cancelled", "cancelled"));

    // Releasing the held calls lets the request with the number id finish with its result.
    held.releaseAll();
    ASSERT_TRUE(run.waitForLines(2));
    const json answer = json::parse(run.lines()[1]);
    EXPECT_EQ(answer["id"], 1);
    EXPECT_TRUE(answer.contains("result"));
    EXPECT_EQ(run.finish(), 0);
}

// Eight requests run at once and sixty-four more wait. With every slot taken, the seventy-third
// request is refused with request_busy and the notification is dropped instead of being forwarded.
TEST(StdioLoop, EightRunAndSixtyFourWaitThenRequestsAreRefusedAndNotificationsDropped)
{
    HeldForward held;
    LoopRun run(withForward(held.function()));
    for (int id = 1; id <= 8; ++id)
        run.writeLine(requestLine(std::to_string(id)));
    ASSERT_TRUE(held.waitForCalls(8));
    // Ids 9 to 72 fill the sixty-four waiting slots.
    for (int id = 9; id <= 72; ++id)
        run.writeLine(requestLine(std::to_string(id)));
    run.writeLine(notificationLine("notifications/progress"));
    run.writeLine(requestLine("73"));
    ASSERT_TRUE(run.waitForLines(1));
    EXPECT_EQ(run.lines()[0], errorLine("73", "request cannot be accepted", "request_busy"));
    // The ninth waits: still only eight calls.
    EXPECT_EQ(held.lines().size(), 8u);

    held.releaseAll();
    // 72 results plus the busy error make 73 lines.
    ASSERT_TRUE(run.waitForLines(73));
    EXPECT_EQ(run.finish(), 0);
    std::set<int> answered;
    for (const std::string &line : run.lines()) {
        const json reply = json::parse(line);
        if (reply.contains("result"))
            answered.insert(reply["id"].get<int>());
    }
    // Every accepted request is answered once the queue drains, and 73 never is.
    EXPECT_EQ(answered.size(), 72u);
    EXPECT_EQ(answered.count(73), 0u);
    // The dropped notification never reaches the forward function.
    for (const std::string &line : held.lines())
        EXPECT_EQ(line.find("notifications/progress"), std::string::npos);
}

TEST(StdioLoop, CancellationsWithoutACancelFunction)
{
    HeldForward held;
    LoopRun run(withForward(held.function()));
    // Unknown id: nothing happens.
    run.writeLine(cancelLine("99"));
    // A request without the local protocol version: the notification travels upstream through the
    // cancel-forward worker and the request keeps running.
    run.writeLine(requestLine("5"));
    // The notification is forwarded as the second call, with a token of its own. Neither token is
    // cancelled, because without a cancel function the loop only relays the notification.
    ASSERT_TRUE(held.waitForCalls(1));
    run.writeLine(cancelLine("5"));
    ASSERT_TRUE(held.waitForCalls(2));
    const auto lines = held.lines();
    EXPECT_EQ(lines[1], cancelLine("5"));
    const auto tokens = held.tokens();
    EXPECT_FALSE(tokens[0]->isCancelled());
    EXPECT_FALSE(tokens[1]->isCancelled());
    EXPECT_NE(tokens[0], tokens[1]);
    EXPECT_TRUE(run.lines().empty());
    held.releaseAll();
    ASSERT_TRUE(run.waitForLines(1));
    EXPECT_EQ(run.finish(), 0);
    // Only the request's result is written; the cancellation itself gets no reply.
    EXPECT_EQ(run.lines().size(), 1u);
    EXPECT_EQ(held.lines().size(), 2u);
}

// With options.cancel set, every cancellation notification goes to it instead of upstream. For a
// running id it receives that request's token, and for the unknown id 4 and the notification
// without a named request it receives a null token.
TEST(StdioLoop, ACancelFunctionGetsEveryCancellationWithTheRequestsToken)
{
    HeldForward held;
    std::mutex mutex;
    std::condition_variable called;
    std::vector<std::pair<std::string, std::shared_ptr<mcp_stdio_http::Cancellation>>> cancels;
    BridgeOptions options = withForward(held.function());
    // Called from the loop while the test waits, so the list is changed and the waiter woken under
    // the mutex.
    options.cancel = [&](const std::string &line, const std::shared_ptr<mcp_stdio_http::Cancellation> &token) {
        std::lock_guard<std::mutex> lock(mutex);
        cancels.emplace_back(line, token);
        called.notify_all();
    };
    LoopRun run(options);
    run.writeLine(requestLine("3", "tools/call", localCancelParams()));
    ASSERT_TRUE(held.waitForCalls(1));
    run.writeLine(cancelLine("3"));
    run.writeLine(cancelLine("4"));
    run.writeLine(notificationLine("notifications/cancelled"));
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Bounded wait for all three calls, so a missing call fails the test instead of hanging
        // it.
        ASSERT_TRUE(called.wait_for(lock, kWaitBound, [&] { return cancels.size() == 3; }));
    }
    held.releaseAll();
    ASSERT_TRUE(run.waitForLines(1));
    EXPECT_EQ(run.finish(), 0);
    ASSERT_EQ(cancels.size(), 3u);
    EXPECT_EQ(cancels[0].first, cancelLine("3"));
    EXPECT_EQ(cancels[0].second, held.tokens()[0]);
    // The loop leaves the token to the cancel function.
    EXPECT_FALSE(held.tokens()[0]->isCancelled());
    EXPECT_EQ(cancels[1].second, nullptr);
    EXPECT_EQ(cancels[2].second, nullptr);
    // Only the request was forwarded; no cancellation went upstream.
    EXPECT_EQ(held.lines().size(), 1u);
}

// With cancelInFlightOnEof, end of input answers all twelve requests, the eight running and the
// four waiting, with cancelled errors and no results.
TEST(StdioLoop, EndOfInputCancelsEveryRunningAndQueuedRequestWhenAsked)
{
    HeldForward held;
    BridgeOptions options = withForward(held.function());
    options.cancelInFlightOnEof = true;
    LoopRun run(options);
    for (int id = 1; id <= 8; ++id)
        run.writeLine(requestLine(std::to_string(id)));
    ASSERT_TRUE(held.waitForCalls(8));
    for (int id = 9; id <= 12; ++id)
        run.writeLine(requestLine(std::to_string(id)));
    run.writeLine(notificationLine("notifications/initialized"));
    EXPECT_EQ(run.finish(), 0);
    std::set<int> cancelled;
    for (const std::string &line : run.lines()) {
        const json reply = json::parse(line);
        // Each line must be a cancelled error for its own id; the ids are numbers, so dump gives
        // back the text requestLine was given.
        EXPECT_EQ(line, errorLine(reply["id"].dump(), "request cancelled", "cancelled"));
        cancelled.insert(reply["id"].get<int>());
    }
    EXPECT_EQ(cancelled.size(), 12u);
    // Thirteen calls show that all twelve requests and the notification still reached the forward
    // function.
    EXPECT_EQ(held.lines().size(), 13u);
}

// After a write fails, later malformed lines get no reply, valid requests are still forwarded, and
// the run ends with status 1 at end of input.
TEST(StdioLoop, OutputClosedEarlyEndsAtEndOfInputWithOne)
{
    std::atomic<int> forwarded{0};
    LoopRun run(withForward([&](const std::string &line, const ForwardOptions &options) {
        ++forwarded;
        return answerAtOnce(line, options);
    }));
    run.writeLine("{");
    ASSERT_TRUE(run.waitForLines(1));
    // Writes fail from here on; the first parse-error reply has already gone out.
    run.output().failFromNowOn();
    run.writeLine("{");
    run.writeLine(requestLine("1"));
    run.writeLine(requestLine("2"));
    EXPECT_EQ(run.finish(), 1);
    EXPECT_EQ(forwarded.load(), 2);
    // Only the reply written before the failure reached the output.
    EXPECT_EQ(run.lines().size(), 1u);
}

// Each case sends one line through a failing forward and compares the whole output. A throw or a
// failure becomes an internal-error reply with its category and any HTTP status. When the response
// has already gone out through onMessage or is among the returned messages, only that response is
// written. A failed notification writes nothing, and the exit status is 0 throughout.
TEST(StdioLoop, FailuresOfTheForwardFunction)
{
    struct Case
    {
        const char *name;
        std::string line;
        mcp_stdio_http::ForwardFunction forward;
        std::string expected; // the whole output
    };
    const std::string request = requestLine("\"r\"");
    const std::string response = R"({"id":"r","jsonrpc":"2.0","result":{}})";
    const Case cases[] = {
        {"throws", request,
         [](const std::string &, const ForwardOptions &) -> UpstreamResponse { throw std::runtime_error("x"); },
         errorLine("\"r\"", "upstream request failed", "transport_error") + "\n"},
        {"fails with an HTTP status", request,
         [](const std::string &, const ForwardOptions &) {
             // httpStatus is written into the error's data next to the category.
             UpstreamResponse failure = UpstreamResponse::failure("upstream server returned an HTTP error", "http_error");
             failure.httpStatus = 500;
             return failure;
         },
         R"({"error":{"code":-32603,"data":{"category":"http_error","httpStatus":500},)"
         R"("message":"upstream server returned an HTTP error"},"id":"r","jsonrpc":"2.0"})"
         "\n"},
        {"fails after relaying the response", request,
         [&](const std::string &, const ForwardOptions &options) {
             // The response is relayed before the failure is reported, so the failure adds no
             // reply.
             options.onMessage(response);
             return UpstreamResponse::failure("upstream transport failed", "transport_error");
         },
         response + "\n"},
        {"fails with the response among its messages", request,
         [&](const std::string &, const ForwardOptions &) {
             UpstreamResponse failure = UpstreamResponse::failure("later", "transport_error");
             failure.messages = {response};
             return failure;
         },
         response + "\n"},
        {"a notification fails silently", notificationLine("notifications/initialized"),
         [](const std::string &, const ForwardOptions &) { return UpstreamResponse::failure("x", "transport_error"); },
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult result = runOver(c.line + "\n", withForward(c.forward));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, c.expected);
    }
}

// Messages relayed through onMessage and messages returned by the forward are each written as one
// line, the streamed one first.
TEST(StdioLoop, ReturnedAndStreamedMessagesAreOneLineEach)
{
    const std::string pretty = "{\r\n  \"jsonrpc\": \"2.0\",\n  \"id\": 4,\n  \"result\": {\"text\": \"a b\"}\n}";
    const std::string progress = "{\"jsonrpc\":\"2.0\",\n\"method\":\"notifications/progress\"}";
    const RunResult result =
        runOver(requestLine("4") + "\n", withForward([&](const std::string &, const ForwardOptions &options) {
                    options.onMessage(progress);
                    return UpstreamResponse::success({pretty});
                }));
    std::istringstream lines(result.output);
    std::vector<std::string> written;
    for (std::string line; std::getline(lines, line);)
        written.push_back(line);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(json::parse(written[0]), json::parse(progress));
    EXPECT_EQ(json::parse(written[1]), json::parse(pretty));
    // Exact text: the CR and LF characters are removed and everything else, spaces included, is
    // kept as it was, not serialised again.
    EXPECT_EQ(written[1], R"({  "jsonrpc": "2.0",  "id": 4,  "result": {"text": "a b"}})");
}

// upstreamUrl is checked before any input is read. runStdioLoop throws runtime_error with the
// expected message, the input position stays at 0 and nothing is written. An upper-case scheme and
// an empty host are both rejected.
TEST(StdioLoop, AMalformedUpstreamUrlFailsTheRunBeforeAnythingIsRead)
{
    for (const auto &[url, message] : std::vector<std::pair<std::string, std::string>>{
             {"HTTP://h", "upstream URL must start with http:// or https://"},
             {"http:///x", "upstream URL host is empty"}}) {
        SCOPED_TRACE(url);
        BridgeOptions options = withForward(answerAtOnce);
        options.upstreamUrl = url;
        std::istringstream in(requestLine("1") + "\n");
        std::ostringstream out;
        try {
            mcp_stdio_http::runStdioLoop(in, out, options);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error &error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
        EXPECT_EQ(in.tellg(), 0);
        EXPECT_EQ(out.str(), "");
    }
}

// A nesting depth of 100000 leaves the run going: the unterminated deep array and the NUL and 0xff
// line get parse errors, the request with deep params is forwarded and answered, and the
// cancellation whose requestId is deeply nested writes nothing.
TEST(StdioLoop, DeeplyNestedAndOddLinesAreAnsweredWithoutHarm)
{
    const std::string deep(100000, '[');
    const std::string deepParams = R"({"jsonrpc":"2.0","method":"m","id":1,"params":{"a":)" + std::string(100000, '[')
                                   + std::string(100000, ']') + "}}";
    const std::string deepCancel = R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)"
                                   + std::string(100000, '[') + std::string(100000, ']') + "}}";
    const RunResult result = runOver(deep + "\n" + std::string("\x00\xff\n", 3) + deepParams + "\n" + deepCancel + "\n",
                                     withForward(answerAtOnce));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, kParseError + "\n" + kParseError + "\n" + R"({"id":1,"jsonrpc":"2.0","result":{}})" + "\n");
}

} // namespace file_stdioloop
} // namespace bridge_test
