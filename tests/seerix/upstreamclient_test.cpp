// The upstream forwarder against the fake MCP endpoint (and raw sockets where no server may
// answer): outcomes of every kind of reply, the headers sent, deadlines, cancellation, TLS with
// the test CA and the size limits.

#include "seerix/stdio-bridge/upstreamclient.h"

#include "stdiobridge/fakemcpendpoint.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace bridge_test {
namespace file_upstreamclient {

using namespace std::chrono_literals;
using mcp_stdio_http::BridgeOptions;
using mcp_stdio_http::Cancellation;
using mcp_stdio_http::ForwardOptions;
using mcp_stdio_http::UpstreamResponse;
using nlohmann::json;
using zttest::FakeMcpChunk;
using zttest::FakeMcpEndpoint;
using zttest::FakeMcpReply;
using zttest::FakeMcpRequest;

// Tests UpstreamClient::forward against a FakeMcpEndpoint whose replies are scripted per path, and
// against RawListener where a peer must take connections but never answer. The fixture points
// BridgeOptions.upstreamUrl at a path on the endpoint and builds a new client for each call. Each
// call's UpstreamResponse is checked for ok, error message and category, HTTP status, raw body and
// collected messages. Event-stream replies are built with event, and the requests the endpoint
// records show the headers and body sent. The TLS test builds its own CA and endpoints instead of
// the fixture's.
const std::string kRequest = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo"}})";
const std::string kNotification = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
const std::string kResponse = R"({"jsonrpc":"2.0","id":1,"result":{"content":[]}})";
const std::string kProgress = R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progress":1}})";

// One complete event: a data line and the blank line that dispatches it. data must contain no line
// break, or it stops being a single data line.
std::string event(const std::string &data)
{
    return "data: " + data + "\n\n";
}

// A listening socket on 127.0.0.1 that never accepts. With its queue filled, a further connect
// hangs as if the host did not answer.
class RawListener
{
public:
    // Binds port 0 on loopback so the kernel picks a free port, then reads it back through
    // getsockname; on failure the port stays 0.
    RawListener()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // A backlog of 0 keeps the queue tiny; the connecting test relies on one filler being
        // enough to make the next connect hang.
        if (::bind(m_socket, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(m_socket, 0) != 0
            || ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            ADD_FAILURE() << "listener";
            return;
        }
        m_port = ntohs(address.sin_port);
    }
    ~RawListener()
    {
        for (int filler : m_fillers)
            ::close(filler);
        ::close(m_socket);
    }
    int port() const { return m_port; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/mcp"; }

    // A connection waits in the queue (the kernel completes it without accept).
    bool hasPendingConnection() const
    {
        // A zero time-out makes poll a check that does not block: readable means a completed
        // connection is waiting for accept.
        pollfd entry{m_socket, POLLIN, 0};
        return ::poll(&entry, 1, 0) > 0;
    }
    // The filler's connect completes without accept and stays in the queue; fillers stay open
    // until the destructor, so the queue stays full.
    void fillQueue()
    {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(m_port));
        if (::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0)
            ADD_FAILURE() << "filler connect";
        m_fillers.push_back(filler);
    }

private:
    int m_socket = -1;
    int m_port = 0;
    std::vector<int> m_fillers;
};

// Waits until a connection to the port is being made (SYN_SENT in /proc/net/tcp).
bool waitForConnectionAttempt(int port)
{
    // The peer column in /proc/net/tcp's own format for the listener's port, which is printed as
    // four upper-case hex digits; the text fits in 16 bytes.
    char remote[16];
    std::snprintf(remote, sizeof(remote), "0100007F:%04X", port);
    // Reads the table every 5 ms for up to 30 s; false means no attempt was seen in that time.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream table("/proc/net/tcp");
        std::string line;
        // Skips the table's header line.
        std::getline(table, line);
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, peer, state;
            fields >> slot >> local >> peer >> state;
            // Only the peer and state columns are compared, so any local socket connecting to that
            // port matches.
            if (peer == remote && state == "02")
                return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

class UpstreamClientTest : public testing::Test
{
protected:
    // Every test here needs the fake endpoint, so a failed start ends the test at once.
    void SetUp() override { ASSERT_TRUE(endpoint.isRunning()); }

    // bridge is taken by value, so setting upstreamUrl leaves the caller's options unchanged.
    UpstreamResponse forward(const std::string &path, const std::string &line, const ForwardOptions &options = {},
                             BridgeOptions bridge = {})
    {
        bridge.upstreamUrl = endpoint.url(path);
        return mcp_stdio_http::UpstreamClient(bridge).forward(line, options);
    }

    FakeMcpEndpoint endpoint;
};

// Events go to onMessage as they arrive and messages stays empty; without onMessage the same
// events are collected into messages in order.
TEST_F(UpstreamClientTest, ProgressThenResponseAreDeliveredInOrderAsTheyArrive)
{
    // The response chunk is sent with a delay of 30 after the progress chunk.
    endpoint.script("/mcp", FakeMcpReply::eventStream({{event(kProgress), 0}, {event(kResponse), 30}}));
    std::vector<std::string> streamed;
    ForwardOptions options;
    options.onMessage = [&](const std::string &message) {
        streamed.push_back(message);
        return true;
    };
    const UpstreamResponse response = forward("/mcp", kRequest, options);
    EXPECT_TRUE(response.ok) << response.errorMessage;
    EXPECT_EQ(streamed, (std::vector<std::string>{kProgress, kResponse}));
    EXPECT_TRUE(response.messages.empty());

    // Without onMessage they are collected.
    const UpstreamResponse collected = forward("/mcp", kRequest);
    EXPECT_TRUE(collected.ok);
    EXPECT_EQ(collected.messages, (std::vector<std::string>{kProgress, kResponse}));
}

// Each case scripts one reply on /case and checks every field of the outcome. A request must get
// exactly one JSON-RPC response with its own id; another id, a second response, an object without
// jsonrpc, only notifications, an array or an empty 200 fails with the category shown. The
// statuses 500 and 302 are http_error, with the body kept and the redirect not followed. A
// notification accepts an empty 200, a 202, a 204 or any JSON-RPC events.
TEST_F(UpstreamClientTest, OutcomesOfReplies)
{
    struct Case
    {
        const char *name;
        std::string line;
        FakeMcpReply reply;
        bool ok;
        const char *errorMessage;
        const char *category;
        std::optional<int> httpStatus;
        std::string body;
        std::size_t messages;
    };
    // Wraps each event in a chunk sent with no delay.
    const auto stream = [](std::vector<std::string> events) {
        std::vector<FakeMcpChunk> chunks;
        for (std::string &text : events)
            chunks.push_back({std::move(text), 0});
        return FakeMcpReply::eventStream(std::move(chunks));
    };
    FakeMcpReply errorStream = stream({event(kResponse)});
    // An event stream with status 500 still fails; its text is kept in body and no message is
    // taken from it.
    errorStream.status = 500;
    FakeMcpReply redirect = FakeMcpReply::empty(302);
    // A Location header points elsewhere, and the case expects the 302 to be reported instead of
    // followed.
    redirect.headers.emplace("Location", "http://127.0.0.1:1/elsewhere");
    // A last event without its blank line is completed at end of stream, but one for another id is
    // reported as sse_parse_error instead of invalid_response. A plain JSON body whose id is the
    // string "1" does not match the request's number id 1.
    const Case cases[] = {
        {"a plain response", kRequest, FakeMcpReply::json(kResponse), true, "", "", {}, "", 1},
        {"a response to another id", kRequest, stream({event(R"({"jsonrpc":"2.0","id":2,"result":{}})")}), false,
         "upstream transport failed", "invalid_response", {}, "", 0},
        {"a second response", kRequest, stream({event(kResponse), event(kResponse)}), false,
         "upstream transport failed", "invalid_response", {}, "", 0},
        {"an event that is no JSON-RPC object", kRequest, stream({event(R"({"id":1,"result":{}})")}), false,
         "upstream transport failed", "invalid_response", {}, "", 0},
        {"500 with a text body", kRequest, [] {
             FakeMcpReply reply = FakeMcpReply::json("server broke", 500);
             reply.contentType = "text/plain";
             return reply;
         }(),
         false, "upstream server returned an HTTP error", "http_error", 500, "server broke", 0},
        {"500 with an event stream", kRequest, errorStream, false, "upstream server returned an HTTP error",
         "http_error", 500, event(kResponse), 0},
        {"a redirect is not followed", kRequest, redirect, false, "upstream server returned an HTTP error",
         "http_error", 302, "", 0},
        {"an empty 200 to a request", kRequest, FakeMcpReply::empty(200), false,
         "upstream response ended before a result", "response_incomplete", {}, "", 0},
        {"an empty 200 to a notification", kNotification, FakeMcpReply::empty(200), true, "", "", {}, "", 0},
        {"202 to a notification", kNotification, FakeMcpReply::empty(202), true, "", "", {}, "", 0},
        {"204 to a notification", kNotification, FakeMcpReply::empty(204), true, "", "", {}, "", 0},
        {"a JSON array", kRequest, FakeMcpReply::json("[" + kResponse + "]"), false, "invalid JSON response",
         "invalid_response", {}, "", 0},
        {"a plain response to another id", kRequest, FakeMcpReply::json(R"({"jsonrpc":"2.0","id":"1","result":{}})"),
         false, "invalid JSON response", "invalid_response", {}, "", 0},
        {"only a notification for a request", kRequest, stream({event(kProgress)}), false,
         "upstream response ended before a result", "response_incomplete", {}, "", 0},
        {"a last event without its blank line", kRequest, stream({event(kProgress), "data: " + kResponse}), true, "",
         "", {}, "", 2},
        {"a last event for another id", kRequest, stream({"data: " + std::string(R"({"jsonrpc":"2.0","id":9,"result":{}})")}),
         false, "invalid SSE response", "sse_parse_error", {}, "", 0},
        {"a notification's reply may hold anything of JSON-RPC", kNotification, stream({event(kResponse)}), true, "",
         "", {}, "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        endpoint.script("/case", c.reply);
        const UpstreamResponse response = forward("/case", c.line);
        EXPECT_EQ(response.ok, c.ok);
        EXPECT_EQ(response.errorMessage, c.errorMessage);
        EXPECT_EQ(response.category, c.category);
        EXPECT_EQ(response.httpStatus, c.httpStatus);
        EXPECT_EQ(response.body, c.body);
        EXPECT_EQ(response.messages.size(), c.messages);
    }
}

// With rawBody the body comes back as text with no JSON checks, and onResponseHeaders sees the
// status and every header. Returning false from it fails the exchange with header_rejected.
TEST_F(UpstreamClientTest, RawBodyAndRejectedHeaders)
{
    endpoint.script("/raw", [](const FakeMcpRequest &) {
        FakeMcpReply reply = FakeMcpReply::json("not json at all");
        reply.headers.emplace("X-Echo", "v");
        return reply;
    });
    ForwardOptions raw;
    raw.rawBody = true;
    std::vector<std::pair<int, std::string>> seen;
    raw.onResponseHeaders = [&](int status, const mcp_stdio_http::HeaderList &headers) {
        for (const auto &[name, value] : headers) {
            if (name == "X-Echo")
                seen.emplace_back(status, value);
        }
        return true;
    };
    const UpstreamResponse response = forward("/raw", kRequest, raw);
    EXPECT_TRUE(response.ok);
    EXPECT_EQ(response.httpStatus, 200);
    EXPECT_EQ(response.body, "not json at all");
    EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{200, "v"}}));

    ForwardOptions rejecting;
    rejecting.onResponseHeaders = [](int, const mcp_stdio_http::HeaderList &) { return false; };
    const UpstreamResponse rejected = forward("/raw", kRequest, rejecting);
    EXPECT_FALSE(rejected.ok);
    EXPECT_EQ(rejected.errorMessage, "upstream headers rejected");
    EXPECT_EQ(rejected.category, "header_rejected");

    // A refusing onMessage (the stdio loop's output failed) aborts the exchange.
    endpoint.script("/mcp", FakeMcpReply::eventStream({{event(kProgress) + event(kResponse), 0}}));
    ForwardOptions refusing;
    refusing.onMessage = [](const std::string &) { return false; };
    const UpstreamResponse refused = forward("/mcp", kRequest, refusing);
    EXPECT_EQ(refused.errorMessage, "upstream transport failed");
    EXPECT_EQ(refused.category, "transport_error");
}

// The first call shows the default headers. The second shows what bearerToken, clientName, a
// protocol version in params._meta and extraHeaders change.
TEST_F(UpstreamClientTest, TheHeadersAndBodySent)
{
    endpoint.script("/mcp", FakeMcpReply::json(kResponse));
    ASSERT_TRUE(forward("/mcp", kRequest).ok);

    const std::string named =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"é","_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})";
    BridgeOptions bridge;
    bridge.bearerToken = "secret-token";
    bridge.clientName = "Tester";
    ForwardOptions extra;
    // The lower-case content-type replaces the default instead of being added next to it, as the
    // count of one below checks.
    extra.extraHeaders = {{"content-type", "application/json; charset=utf-8"}, {"X-Trace", "t1"}};
    ASSERT_TRUE(forward("/mcp", named, extra, bridge).ok);

    const auto requests = endpoint.requests();
    ASSERT_EQ(requests.size(), 2u);
    const FakeMcpRequest &plain = requests[0];
    EXPECT_EQ(plain.method, "POST");
    EXPECT_EQ(plain.body, kRequest);
    EXPECT_EQ(plain.header("Content-Type"), "application/json");
    EXPECT_EQ(plain.header("Accept"), "application/json, text/event-stream");
    EXPECT_EQ(plain.header("User-Agent"), "mcp-stdio-http/1.0");
    // Without _meta the default protocol version is sent; the second request sends the version
    // from _meta instead.
    EXPECT_EQ(plain.header("MCP-Protocol-Version"), "2025-11-25");
    EXPECT_FALSE(plain.hasHeader("Authorization"));
    // kRequest is a tools/call with a name, yet neither Mcp header is sent when _meta carries no
    // protocol version.
    EXPECT_FALSE(plain.hasHeader("Mcp-Method"));
    EXPECT_FALSE(plain.hasHeader("Mcp-Name"));

    const FakeMcpRequest &withMeta = requests[1];
    EXPECT_EQ(withMeta.body, named);
    EXPECT_EQ(withMeta.header("Authorization"), "Bearer secret-token");
    // clientName takes the place of the default name in User-Agent.
    EXPECT_EQ(withMeta.header("User-Agent"), "Tester/1.0");
    EXPECT_EQ(withMeta.header("MCP-Protocol-Version"), "2026-07-28");
    EXPECT_EQ(withMeta.header("Mcp-Method"), "tools/call");
    // A name outside ASCII is sent base64-encoded in the encoded-word form the expected value
    // shows.
    EXPECT_EQ(withMeta.header("Mcp-Name"), "=?base64?w6k=?=");
    EXPECT_EQ(withMeta.headers.count("Content-Type"), 1u);
    EXPECT_EQ(withMeta.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(withMeta.header("X-Trace"), "t1");
}

// headersTimeoutMs and totalTimeoutMs are enforced apart from readTimeoutMs. That is set to
// 120000, so only those two deadlines can end these exchanges early.
TEST_F(UpstreamClientTest, TheWatchdog)
{
    BridgeOptions bridge;
    bridge.readTimeoutMs = 120000;

    // No reply headers within 50 ms: stopped long before the read time-out.
    endpoint.script("/silent", FakeMcpReply::silence());
    ForwardOptions headers;
    headers.headersTimeoutMs = 50;
    headers.totalTimeoutMs = 60000;
    const auto start = std::chrono::steady_clock::now();
    const UpstreamResponse silent = forward("/silent", kRequest, headers, bridge);
    // 60 s is a loose upper bound; what matters is that the 120000 read time-out was not what
    // ended the call.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    EXPECT_EQ(silent.errorMessage, "upstream transport failed");
    EXPECT_EQ(silent.category, "transport_error");

    // Headers in time, but a stream that stays open past the total deadline; what arrived before
    // it was delivered.
    endpoint.script("/open", FakeMcpReply::eventStream({{event(kProgress), 0}, {event(kResponse), 600000}}));
    ForwardOptions total;
    total.headersTimeoutMs = 60000;
    total.totalTimeoutMs = 3000;
    std::atomic<int> delivered{0};
    total.onMessage = [&](const std::string &) {
        ++delivered;
        return true;
    };
    const UpstreamResponse open = forward("/open", kRequest, total, bridge);
    EXPECT_EQ(open.category, "transport_error");
    EXPECT_EQ(delivered.load(), 1);

    // A total of 0 stops the exchange as soon as accepted headers arrive.
    ForwardOptions zeroTotal;
    zeroTotal.headersTimeoutMs = 60000;
    const UpstreamResponse stopped = forward("/open", kRequest, zeroTotal, bridge);
    EXPECT_EQ(stopped.category, "transport_error");

    // A reply within both deadlines is not disturbed.
    endpoint.script("/quick", FakeMcpReply::json(kResponse));
    ForwardOptions generous;
    generous.headersTimeoutMs = 60000;
    generous.totalTimeoutMs = 60000;
    EXPECT_TRUE(forward("/quick", kRequest, generous, bridge).ok);
}

// A token that is already cancelled ends forward before any connect, so the listener sees no
// pending connection. Cancelling during the exchange gives transport_error instead of cancelled.
TEST_F(UpstreamClientTest, Cancellation)
{
    // Cancelled before the call: no connection at all.
    RawListener listener;
    auto cancelled = std::make_shared<Cancellation>();
    cancelled->cancel();
    ForwardOptions options;
    options.cancellation = cancelled;
    BridgeOptions bridge;
    bridge.upstreamUrl = listener.url();
    const UpstreamResponse early = mcp_stdio_http::UpstreamClient(bridge).forward(kRequest, options);
    EXPECT_EQ(early.errorMessage, "request cancelled");
    EXPECT_EQ(early.category, "cancelled");
    EXPECT_FALSE(listener.hasPendingConnection());

    // Cancelled while the server holds the request, from another thread.
    endpoint.script("/silent", FakeMcpReply::silence());
    auto token = std::make_shared<Cancellation>();
    ForwardOptions running;
    running.cancellation = token;
    // Cancels only after the endpoint holds the request, so the cancellation lands in the middle
    // of the exchange.
    std::thread canceller([&] {
        if (endpoint.waitForRequests(1))
            token->cancel();
    });
    BridgeOptions slow;
    slow.readTimeoutMs = 120000;
    const UpstreamResponse aborted = forward("/silent", kRequest, running, slow);
    canceller.join();
    EXPECT_EQ(aborted.errorMessage, "upstream transport failed");
    EXPECT_EQ(aborted.category, "transport_error");
}

// One filler fills the backlog, so the client's connect stays in SYN_SENT. With a connect time-out
// of 600000 only cancellation can end it; cancel must return promptly and forward must return
// transport_error.
TEST_F(UpstreamClientTest, CancellingWhileConnectingNeitherWaitsForTheConnectionNorLetsItGoOn)
{
    RawListener listener;
    listener.fillQueue();
    BridgeOptions bridge;
    bridge.upstreamUrl = listener.url();
    bridge.connectTimeoutMs = 600000;
    auto token = std::make_shared<Cancellation>();
    ForwardOptions options;
    options.cancellation = token;
    std::atomic<bool> done{false};
    UpstreamResponse response;
    std::thread sender([&] {
        response = mcp_stdio_http::UpstreamClient(bridge).forward(kRequest, options);
        done = true;
    });
    // Cancels only once the connect is seen in progress, so the connecting phase is what gets
    // cancelled.
    ASSERT_TRUE(waitForConnectionAttempt(listener.port()));
    const auto start = std::chrono::steady_clock::now();
    token->cancel();
    // Measures cancel itself: it must not block until the connection attempt ends.
    const auto cancelTook = std::chrono::steady_clock::now() - start;
    sender.join();
    EXPECT_LT(cancelTook, 60s);
    EXPECT_TRUE(done.load());
    EXPECT_EQ(response.category, "transport_error");
}

// kMaxUpstreamBodyBytes applies both to a JSON body and to the data of one event. Both replies go
// past the limit while streaming, and both end as invalid_response.
TEST_F(UpstreamClientTest, RepliesBeyondSixteenMebibytesAreInvalid)
{
    constexpr std::size_t limit = mcp_stdio_http::kMaxUpstreamBodyBytes;
    endpoint.script("/body", [](const FakeMcpRequest &) {
        // Streamed in pieces, so that the limit strikes while the body arrives.
        std::vector<FakeMcpChunk> chunks;
        // sent runs from 0 up to limit in steps of 1 MiB, so for 16 MiB this gives 17 pieces, 1
        // MiB past the limit.
        for (std::size_t sent = 0; sent <= limit; sent += 1 << 20)
            chunks.push_back({std::string(1 << 20, ' '), 0});
        FakeMcpReply reply = FakeMcpReply::eventStream(std::move(chunks));
        // An event-stream reply relabelled as JSON, so the pieces keep arriving while the client
        // treats the body as JSON.
        reply.contentType = "application/json";
        return reply;
    });
    endpoint.script("/event", [](const FakeMcpRequest &) {
        std::vector<FakeMcpChunk> chunks = {{"data: ", 0}};
        for (std::size_t sent = 0; sent <= limit; sent += 1 << 20)
            chunks.push_back({std::string(1 << 20, 'x'), 0});
        // The blank line arrives only after the data is already over the limit.
        chunks.push_back({"\n\n", 0});
        return FakeMcpReply::eventStream(std::move(chunks));
    });
    for (const char *path : {"/body", "/event"}) {
        SCOPED_TRACE(path);
        const UpstreamResponse response = forward(path, kRequest);
        EXPECT_EQ(response.errorMessage, "upstream transport failed");
        EXPECT_EQ(response.category, "invalid_response");
    }
}

// onMessage throws on the first event while the response is still 600000 away. The exception must
// come out of forward, and the exchange's cancellation hook and watchdog must be removed as it
// leaves.
TEST_F(UpstreamClientTest, AnOnMessageThatThrowsLeavesNoHookAndNoWatchdogBehind)
{
    endpoint.script("/mcp", FakeMcpReply::eventStream({{event(kProgress), 0}, {event(kResponse), 600000}}));
    auto token = std::make_shared<Cancellation>();
    ForwardOptions options;
    options.cancellation = token;
    options.headersTimeoutMs = 60000;
    options.totalTimeoutMs = 60000;
    options.onMessage = [](const std::string &) -> bool { throw std::runtime_error("sink broke"); };
    EXPECT_THROW(forward("/mcp", kRequest, options), std::runtime_error);
    // The exchange and its client are gone: a hook left on the token would stop a destroyed client
    // (a use after free), and a watchdog left running would end the process.
    token->cancel();
    // Reaching this check with the process alive is the test; isCancelled only confirms that
    // cancel ran.
    EXPECT_TRUE(token->isCancelled());
}

// A connection to port 1 on loopback is expected to fail as transport_error, and a line that is
// not JSON makes forward throw json::parse_error.
TEST_F(UpstreamClientTest, ConnectionFailuresAndALineThatIsNoJson)
{
    BridgeOptions bridge;
    bridge.upstreamUrl = "http://127.0.0.1:1/mcp";
    const UpstreamResponse refused = mcp_stdio_http::UpstreamClient(bridge).forward(kRequest, {});
    EXPECT_EQ(refused.errorMessage, "upstream transport failed");
    EXPECT_EQ(refused.category, "transport_error");

    EXPECT_THROW(mcp_stdio_http::UpstreamClient(bridge).forward("{", {}), json::parse_error);
}

// A TLS endpoint signed by a test CA is trusted only when caCertPath names that CA's certificate.
// It is refused with no caCertPath, with a missing file, or when the certificate's name does not
// match the URL's host, and in that last case no request reaches the server.
TEST(UpstreamClientTls, TheTestCaIsTrustedOnlyWhereItIsGivenAndTheHostIsChecked)
{
    zttest::TestCertificateAuthority authority;
    ASSERT_TRUE(authority.isValid()) << authority.error();
    FakeMcpEndpoint endpoint(FakeMcpEndpoint::Transport::Tls, &authority);
    ASSERT_TRUE(endpoint.isRunning());
    endpoint.script("/mcp", FakeMcpReply::eventStream({{event(kResponse), 0}}));

    BridgeOptions bridge;
    bridge.upstreamUrl = endpoint.url("/mcp");
    // The endpoint's URL uses https, so the scheme alone selects TLS.
    EXPECT_EQ(bridge.upstreamUrl.rfind("https://", 0), 0u);
    bridge.caCertPath = authority.caCertificatePath();
    const UpstreamResponse trusted = mcp_stdio_http::UpstreamClient(bridge).forward(kRequest, {});
    EXPECT_TRUE(trusted.ok) << trusted.errorMessage;
    EXPECT_EQ(trusted.messages, std::vector<std::string>{kResponse});

    // Without caCertPath the test CA is not trusted, so the exchange fails as transport_error.
    bridge.caCertPath.clear();
    EXPECT_EQ(mcp_stdio_http::UpstreamClient(bridge).forward(kRequest, {}).category, "transport_error");

    bridge.caCertPath = authority.directory() + "/missing.pem";
    EXPECT_EQ(mcp_stdio_http::UpstreamClient(bridge).forward(kRequest, {}).category, "transport_error");

    // A certificate of the trusted CA for another name.
    FakeMcpEndpoint otherName(FakeMcpEndpoint::Transport::Tls, &authority, {"DNS:elsewhere.test"});
    ASSERT_TRUE(otherName.isRunning());
    otherName.script("/mcp", FakeMcpReply::eventStream({{event(kResponse), 0}}));
    bridge.upstreamUrl = otherName.url("/mcp");
    bridge.caCertPath = authority.caCertificatePath();
    EXPECT_EQ(mcp_stdio_http::UpstreamClient(bridge).forward(kRequest, {}).category, "transport_error");
    // The handshake fails before any HTTP request is sent.
    EXPECT_TRUE(otherName.requests().empty());
}

} // namespace file_upstreamclient
} // namespace bridge_test
