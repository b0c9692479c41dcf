#pragma once

// The upstream forwarder: carries one JSON-RPC message to an MCP endpoint over HTTP or HTTPS and
// brings back what it answers. The message line is POSTed as the body; the reply may be one JSON
// body or an event stream; every message of it is checked against the request's id and handed on
// as it arrives; deadlines and cancellation stop the exchange; the outcome is an UpstreamResponse
// whose category says what went wrong:
//
//   header_rejected     onResponseHeaders refused the reply
//   transport_error     no reply completed: connection, TLS, time-out, watchdog, cancellation or a
//                       refusing onMessage while the exchange ran
//   invalid_response    an unacceptable upstream message (not a JSON-RPC object, a response to
//                       another id, a second response) or a body or event over 16 MiB; also a
//                       plain body that is not one acceptable message
//   http_error          a status outside 200-299 (httpStatus and body set)
//   sse_parse_error     the event stream's last event could not be delivered
//   response_incomplete the reply ended without the response to a request with an id
//   cancelled           the token was cancelled before anything was sent
//
// Every call makes its own HTTP client (no connection is reused), so UpstreamClient::forward runs
// on any number of threads at once. Certificate and host checks are always on for https.

#include "seerix/stdio-bridge/exchangestop.h"
#include "seerix/stdio-bridge/forwarding.h"
#include "seerix/stdio-bridge/sseparser.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace httplib {
class ClientImpl;
}

namespace mcp_stdio_http {

// The largest plain reply body that an exchange keeps.
inline constexpr std::size_t kMaxUpstreamBodyBytes = kMaxReplyBodyBytes;

struct ParsedUrl
{
    std::string scheme; // "http" or "https"
    std::string host;
    int port = 0;
    std::string path = "/"; // a query stays part of it
};

// Throws std::runtime_error "upstream URL must start with http:// or https://" (the prefixes are
// matched in lower case) or "upstream URL host is empty"; a port that is not a number throws the
// number conversion's error.
ParsedUrl parseUpstreamUrl(const std::string &url);

// A header value as sent: unchanged when every byte is printable ASCII (space to '~') and it does
// not begin with "=?base64?", else "=?base64?" + standard base64 of its bytes + "?=". Empty stays
// empty.
std::string encodeHeaderValue(const std::string &value);

bool isValidJson(std::string_view text);

// The request settings an upstream client copies from its BridgeOptions.
struct UpstreamSettings
{
    std::string upstreamUrl;
    std::string clientName;
    std::string bearerToken;
    std::int32_t connectTimeoutMs = 0;
    std::int32_t readTimeoutMs = 0;
    std::int32_t writeTimeoutMs = 0;
    std::string caCertPath;

    static UpstreamSettings from(const BridgeOptions &options);
};

// Content-Type, Accept, User-Agent and, with a token, Authorization.
HeaderList baseRequestHeaders(const UpstreamSettings &settings);
// MCP-Protocol-Version (from params._meta, else "2025-11-25") and, for protocol "2026-07-28",
// Mcp-Method and Mcp-Name; the values encoded with encodeHeaderValue.
void addMcpHeaders(HeaderList &headers, const nlohmann::json &message);
// Removes every header of that name (ASCII case ignored), then adds the pair.
void replaceHeader(HeaderList &headers, const std::string &name, const std::string &value);

// Connection, read and write time-outs, keep-alive requested, redirects not followed.
void applyClientSettings(httplib::ClientImpl &client, const UpstreamSettings &settings);

// The reply side of one exchange, without a socket: forwardUpstream feeds it the reply's headers
// and body chunks as they arrive and asks it for the outcome. One thread at a time.
class UpstreamReply
{
public:
    // `request` is the parsed request line; an "id" that is not null makes a response expected.
    UpstreamReply(const nlohmann::json &request, const ForwardOptions &options);
    UpstreamReply(const UpstreamReply &) = delete;
    UpstreamReply &operator=(const UpstreamReply &) = delete;

    // Called once accepted 2xx headers have arrived (the watchdog's started mark).
    void setStartedHook(std::function<void()> hook) { m_startedHook = std::move(hook); }

    // The reply's status and headers; false aborts the transfer (onResponseHeaders refused it).
    bool acceptHeaders(int status, const HeaderList &headers);
    bool headersSeen() const { return m_headersSeen; }
    // One chunk of the body; false aborts the transfer.
    bool acceptBody(const char *bytes, std::size_t size);
    // Delivers one message of the reply (an event's data or a whole plain body); false when it is
    // unacceptable (the invalid mark is set) or onMessage refused it.
    bool deliverUpstreamMessage(const std::string &text);
    // The outcome once the transfer has ended; `completed` is false when no reply was completed.
    UpstreamResponse outcome(bool completed);

private:
    const ForwardOptions &m_options;
    nlohmann::json m_requestId;
    bool m_expectsResponse = false;
    bool m_gotResponse = false;
    bool m_headersSeen = false;
    int m_status = 0;
    bool m_eventStream = false;
    bool m_rejected = false;
    bool m_invalid = false;
    bool m_callbackRefused = false;
    std::string m_body;
    std::vector<std::string> m_collected;
    std::function<void()> m_startedHook;
    SseParser m_parser;
};

// One exchange on `client` (plain or TLS): POSTs `line` to `path` and sums up the reply. Throws
// when `line` is not JSON; every other failure is returned.
UpstreamResponse forwardUpstream(httplib::ClientImpl &client, const std::string &path, const std::string &line,
                                 const ForwardOptions &options, const UpstreamSettings &settings);

class UpstreamClient
{
public:
    // Throws as parseUpstreamUrl does.
    explicit UpstreamClient(const BridgeOptions &options);

    const ParsedUrl &url() const { return m_url; }

    // A new HTTP client for the URL's host and port (TLS for https, with certificate checks and
    // caCertPath as CA bundle when set), one exchange, and the client discarded.
    UpstreamResponse forward(const std::string &line, const ForwardOptions &options) const;

private:
    UpstreamSettings m_settings;
    ParsedUrl m_url;
};

} // namespace mcp_stdio_http
