#pragma once

// The contract between the bridge's standard-input front (the stdio loop, stdioloop.h) and what
// answers its messages: the built-in upstream forwarder (upstreamclient.h) or a client of another
// service. They meet through a forward function, a cancel function and three plain types:
// per-request ForwardOptions, the UpstreamResponse that sums an exchange up, and a Cancellation
// token shared by everybody who may stop a running request. BridgeOptions configures both the loop
// and every upstream client.
//
// Failures are values: an UpstreamResponse with `ok` false, a sentence and a snake_case category.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mcp_stdio_http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A stop signal for one request. Always made with std::make_shared and shared by the loop's
// in-flight table, the queued job, the running exchange's ForwardOptions and the cancel function;
// never copied. Any thread may cancel; the abort hook runs on the cancelling thread while the token
// mutex is held, so a hook must not call back into the same token.
class Cancellation
{
public:
    Cancellation() = default;
    Cancellation(const Cancellation &) = delete;
    Cancellation &operator=(const Cancellation &) = delete;

    // Sets the flag (never reset) and runs the abort hook when one is installed; a second call runs
    // the hook again.
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }
    // Replaces the hook; runs it at once when the token is already cancelled, so a hook installed
    // after cancel() still runs.
    void setAbortHook(std::function<void()> hook);
    // Empties the hook. Once this has returned no hook runs any more, so what it stopped may go.
    void clearAbortHook();

private:
    std::atomic<bool> m_cancelled{false};
    std::mutex m_mutex;
    std::function<void()> m_abortHook;
};

// What one forward call produced.
struct UpstreamResponse
{
    bool ok = false;
    // JSON-RPC message texts collected instead of being handed to ForwardOptions::onMessage.
    std::vector<std::string> messages;
    // The whole 2xx body when rawBody was asked for; the body of an HTTP error reply.
    std::string body;
    std::string errorMessage;
    std::string category;
    // Set for an HTTP error and for a raw-body success.
    std::optional<std::int32_t> httpStatus;

    // ok false, the two texts set, everything else empty.
    static UpstreamResponse failure(std::string errorMessage, std::string category);
    // ok true with these messages.
    static UpstreamResponse success(std::vector<std::string> messages);
};

// Per-request options that the caller of a forward function hands it. The stdio loop sets only
// onMessage and cancellation.
struct ForwardOptions
{
    // A 2xx reply is returned as it is in `body` (with httpStatus), without JSON or event-stream
    // processing.
    bool rawBody = false;
    // Above 0 the deadline watchdog runs: the exchange is aborted unless accepted 2xx reply headers
    // arrive within this many milliseconds of its start...
    std::int32_t headersTimeoutMs = 0;
    // ...and, once they have arrived, when this many milliseconds have passed since its start
    // (0 then stops it at once: a caller that switches the watchdog on sets both).
    std::int32_t totalTimeoutMs = 0;
    // Request headers that replace every header of the same name (names compared without regard to
    // ASCII case), in list order.
    HeaderList extraHeaders;
    // Sees the status and headers of the reply before its body; false rejects the reply.
    std::function<bool(int status, const HeaderList &headers)> onResponseHeaders;
    // Receives each JSON-RPC message of the reply as it arrives; false aborts the exchange.
    std::function<bool(const std::string &message)> onMessage;
    std::shared_ptr<Cancellation> cancellation;
};

// Answers one JSON-RPC message line (exactly as read, without its line end). Called on the loop's
// worker threads, up to nine at once. It delivers the reply's messages through the options'
// onMessage as they arrive or returns them in `messages`; each must be one complete JSON value.
// It may throw: the loop takes that as "upstream request failed" / "transport_error".
using ForwardFunction = std::function<UpstreamResponse(const std::string &line, const ForwardOptions &options)>;

// Handles a "notifications/cancelled" line on the loop's reading thread, with the token of the
// in-flight request its "requestId" names, or an empty pointer when none is in flight.
using CancelFunction = std::function<void(const std::string &line, const std::shared_ptr<Cancellation> &token)>;

// One record configures the stdio loop and every upstream client; the defaults are the constructor's.
struct BridgeOptions
{
    // The MCP endpoint of the upstream client. It must parse even where it is never contacted: the
    // stdio loop builds its default client from it at start.
    std::string upstreamUrl = "http://127.0.0.1:1/mcp";
    // Sent as the User-Agent, followed by "/1.0".
    std::string clientName = "mcp-stdio-http";
    // When not empty, sent as "Authorization: Bearer <token>".
    std::string bearerToken;
    std::int32_t connectTimeoutMs = 10000;
    std::int32_t readTimeoutMs = 30000;
    std::int32_t writeTimeoutMs = 30000;
    // CA bundle file for https; empty: the system's trusted root certificates. Certificate and host
    // checks are always on.
    std::string caCertPath;
    // Empty: the stdio loop forwards to upstreamUrl itself.
    ForwardFunction forward;
    // Empty: the loop's own handling of "notifications/cancelled".
    CancelFunction cancel;
    // At the end of input, cancel every in-flight and queued request.
    bool cancelInFlightOnEof = false;
};

} // namespace mcp_stdio_http
