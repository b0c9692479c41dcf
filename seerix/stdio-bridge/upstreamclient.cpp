/*
 * Carries one JSON-RPC line upstream as an HTTP POST and turns the reply into an UpstreamResponse.
 * UpstreamClient::forward makes a new plain or TLS client for each call and hands it to
 * forwardUpstream, which builds the headers (base, then MCP, then the caller's extras replacing
 * same-named ones), arms cancellation and the watchdog, and sends. The HTTP client drives an
 * UpstreamReply through acceptHeaders and acceptBody: event-stream bodies go through the
 * SseParser, other bodies are buffered, and each message then passes deliverUpstreamMessage, which
 * checks it against the request's id. outcome picks the result from the flags gathered on the way,
 * in a fixed order of precedence.
 */
#include "seerix/stdio-bridge/upstreamclient.h"

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <stdexcept>

namespace mcp_stdio_http {

namespace {

using Json = nlohmann::json;

constexpr const char *kDefaultProtocolVersion = "2025-11-25";
constexpr const char *kHeaderNamedProtocolVersion = "2026-07-28";
constexpr std::string_view kEncodedPrefix = "=?base64?";

// substr clamps to the text's length, so a text shorter than the prefix simply compares unequal
// and needs no bounds check.
bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// Only 'A' to 'Z' are folded; every other byte, including non-ASCII, must match exactly, so no
// locale takes part.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Each full group of three bytes becomes four characters; a tail of one or two bytes is padded
// with '='. Example "Ma": v = 0x4D6100, six-bit groups 19, 22, 4 give "TWE", then "=".
std::string base64Standard(std::string_view bytes)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // ceil(n / 3) * 4 is the exact output length, so the string never reallocates.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size rather than i < size - 2 so that an empty or short input cannot
    // underflow.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8)
                           | static_cast<unsigned char>(bytes[i + 2]);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2)
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// The member of "params" that names what a method acts on, for the Mcp-Name header.
const char *namedMemberOf(const std::string &method)
{
    if (method == "tools/call" || method == "prompts/get")
        return "name";
    if (method == "resources/read")
        return "uri";
    if (method == "tasks/get" || method == "tasks/update" || method == "tasks/cancel")
        return "taskId";
    return nullptr;
}

// Returns nullptr for any non-object, so callers can chain lookups on arbitrary JSON; the pointer
// lives only as long as `object`.
const Json *objectMemberOf(const Json &object, const char *name)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

bool isSuccessStatus(int status)
{
    return status >= 200 && status <= 299;
}

HeaderList headerListOf(const httplib::Headers &headers)
{
    return HeaderList(headers.begin(), headers.end());
}

// Negative values are clamped to zero. Example: 2500 gives 2 seconds and 500000 microseconds.
void splitMilliseconds(std::int32_t milliseconds, time_t &seconds, time_t &microseconds)
{
    const std::int64_t ms = milliseconds < 0 ? 0 : milliseconds;
    seconds = static_cast<time_t>(ms / 1000);
    microseconds = static_cast<time_t>((ms % 1000) * 1000);
}

// Ends an exchange: clears the token's abort hook (waiting for one that runs) and stops and joins
// the watchdog, so that nothing stops the client any more. Runs again harmlessly on destruction.
struct ExchangeEnd
{
    ExchangeEnd(const std::shared_ptr<Cancellation> &token, Watchdog &deadlines)
        : cancellation(token), watchdog(deadlines)
    {
    }
    ExchangeEnd(const ExchangeEnd &) = delete;
    ExchangeEnd &operator=(const ExchangeEnd &) = delete;
    ~ExchangeEnd() { finish(); }

    void finish() const
    {
        if (cancellation)
            cancellation->clearAbortHook();
        finishWatchdog(watchdog);
    }

    // Both members are references, so the token and the watchdog must outlive this object;
    // forwardUpstream declares it after the watchdog, so it is destroyed first.
    const std::shared_ptr<Cancellation> &cancellation;
    Watchdog &watchdog;
};

} // namespace

ParsedUrl parseUpstreamUrl(const std::string &url)
{
    ParsedUrl parsed;
    std::string_view rest(url);
    if (startsWith(rest, "https://")) {
        parsed.scheme = "https";
        parsed.port = 443;
        rest.remove_prefix(8);
    } else if (startsWith(rest, "http://")) {
        parsed.scheme = "http";
        parsed.port = 80;
        rest.remove_prefix(7);
    } else {
        throw std::runtime_error("upstream URL must start with http:// or https://");
    }
    const std::size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    // Without a '/', the whole remainder is the authority and the path becomes "/".
    parsed.path = slash == std::string_view::npos ? std::string("/") : std::string(rest.substr(slash));
    // The last colon separates the port, so everything before it becomes the host.
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
        parsed.host = std::string(authority.substr(0, colon));
        parsed.port = std::stoi(std::string(authority.substr(colon + 1)));
    } else {
        parsed.host = std::string(authority);
    }
    if (parsed.host.empty())
        throw std::runtime_error("upstream URL host is empty");
    return parsed;
}

// A value that already begins with the prefix is encoded again, so a receiver never mistakes a
// plain value for an encoded one. A tab (0x09) or any non-ASCII byte also forces encoding.
std::string encodeHeaderValue(const std::string &value)
{
    bool plain = !startsWith(value, kEncodedPrefix);
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) {
            plain = false;
            break;
        }
    }
    if (plain)
        return value;
    return std::string(kEncodedPrefix) + base64Standard(value) + "?=";
}

bool isValidJson(std::string_view text)
{
    return Json::accept(text);
}

UpstreamSettings UpstreamSettings::from(const BridgeOptions &options)
{
    UpstreamSettings settings;
    settings.upstreamUrl = options.upstreamUrl;
    settings.clientName = options.clientName;
    settings.bearerToken = options.bearerToken;
    settings.connectTimeoutMs = options.connectTimeoutMs;
    settings.readTimeoutMs = options.readTimeoutMs;
    settings.writeTimeoutMs = options.writeTimeoutMs;
    settings.caCertPath = options.caCertPath;
    return settings;
}

HeaderList baseRequestHeaders(const UpstreamSettings &settings)
{
    HeaderList headers = {
        {"Content-Type", "application/json"},
        {"Accept", "application/json, text/event-stream"},
        {"User-Agent", settings.clientName + "/1.0"},
    };
    // An empty token sends no Authorization header at all.
    if (!settings.bearerToken.empty())
        headers.emplace_back("Authorization", "Bearer " + settings.bearerToken);
    return headers;
}

// Each level of params._meta is looked up with objectMemberOf; a missing level or a version that
// is not a string falls back to the default. Example: method "resources/read" with params
// {"uri":"x","_meta":{...version "2026-07-28"}} adds all three headers, Mcp-Name "x".
void addMcpHeaders(HeaderList &headers, const Json &message)
{
    const Json *params = objectMemberOf(message, "params");
    const Json *meta = params ? objectMemberOf(*params, "_meta") : nullptr;
    const Json *version = meta ? objectMemberOf(*meta, "io.modelcontextprotocol/protocolVersion") : nullptr;
    const std::string protocolVersion = version && version->is_string() ? version->get<std::string>()
                                                                        : std::string(kDefaultProtocolVersion);
    headers.emplace_back("MCP-Protocol-Version", encodeHeaderValue(protocolVersion));
    if (protocolVersion != kHeaderNamedProtocolVersion)
        return;
    const Json *method = objectMemberOf(message, "method");
    if (!method || !method->is_string())
        return;
    const auto &methodName = method->get_ref<const std::string &>();
    headers.emplace_back("Mcp-Method", encodeHeaderValue(methodName));
    const char *member = namedMemberOf(methodName);
    // The named member must be a string; a numeric taskId, for instance, adds no Mcp-Name.
    const Json *named = member && params ? objectMemberOf(*params, member) : nullptr;
    if (named && named->is_string())
        headers.emplace_back("Mcp-Name", encodeHeaderValue(named->get_ref<const std::string &>()));
}

// Erasing first lets a caller's extra header replace a base or MCP header whatever its case,
// leaving exactly one copy at the end.
void replaceHeader(HeaderList &headers, const std::string &name, const std::string &value)
{
    std::erase_if(headers, [&name](const auto &header) { return equalsIgnoringAsciiCase(header.first, name); });
    headers.emplace_back(name, value);
}

void applyClientSettings(httplib::ClientImpl &client, const UpstreamSettings &settings)
{
    time_t seconds = 0;
    time_t microseconds = 0;
    splitMilliseconds(settings.connectTimeoutMs, seconds, microseconds);
    client.set_connection_timeout(seconds, microseconds);
    splitMilliseconds(settings.readTimeoutMs, seconds, microseconds);
    client.set_read_timeout(seconds, microseconds);
    splitMilliseconds(settings.writeTimeoutMs, seconds, microseconds);
    client.set_write_timeout(seconds, microseconds);
    client.set_keep_alive(true);
    // A redirect therefore comes back as a status outside 200-299 and ends as http_error.
    client.set_follow_location(false);
    // The request line and its body go out in two writes; without this the second one can wait
    // for the first one's acknowledgement.
    client.set_tcp_nodelay(true);
}

// The parser's callback sends each event's data through deliverUpstreamMessage and records a
// refusal, so acceptBody can tell a refused message from an oversized event. m_options is a
// reference, so the options must outlive the reply.
UpstreamReply::UpstreamReply(const Json &request, const ForwardOptions &options)
    : m_options(options),
      m_parser([this](const std::string &data) {
          const bool accepted = deliverUpstreamMessage(data);
          if (!accepted)
              m_callbackRefused = true;
          return accepted;
      })
{
    if (const Json *id = objectMemberOf(request, "id"); id && !id->is_null()) {
        // The id is kept as JSON and compared by value, so a response with id "1" does not match a
        // request with id 1.
        m_requestId = *id;
        m_expectsResponse = true;
    }
}

// m_status is recorded before onResponseHeaders is asked, so a rejection still has a status. The
// started hook runs only for 2xx headers that were accepted.
bool UpstreamReply::acceptHeaders(int status, const HeaderList &headers)
{
    m_headersSeen = true;
    m_status = status;
    for (const auto &[name, value] : headers) {
        if (equalsIgnoringAsciiCase(name, "Content-Type") && value.find("text/event-stream") != std::string::npos)
            m_eventStream = true;
    }
    if (m_options.onResponseHeaders && !m_options.onResponseHeaders(status, headers)) {
        m_rejected = true;
        return false;
    }
    if (isSuccessStatus(status) && m_startedHook)
        m_startedHook();
    return true;
}

// Only an accepted 2xx event stream without rawBody is parsed as it arrives; every other body,
// including error bodies for http_error, is buffered.
bool UpstreamReply::acceptBody(const char *bytes, std::size_t size)
{
    if (!m_options.rawBody && isSuccessStatus(m_status) && m_eventStream) {
        // Reset for each chunk so that a refusal is attributed to the chunk that caused it.
        m_callbackRefused = false;
        if (m_parser.feed(bytes, size))
            return true;
        // Not refused by a message: an event beyond the size limit.
        if (!m_callbackRefused)
            m_invalid = true;
        return false;
    }
    // Written as a subtraction so the check cannot overflow; m_body never grows past the limit
    // because it only grows after this check.
    if (size > kMaxUpstreamBodyBytes - m_body.size()) {
        m_invalid = true;
        return false;
    }
    m_body.append(bytes, size);
    return true;
}

bool UpstreamReply::deliverUpstreamMessage(const std::string &text)
{
    // Parsing without exceptions yields a discarded value, which objectMemberOf treats as a
    // non-object, so bad JSON ends in the invalid branch.
    const Json message = Json::parse(text, nullptr, false);
    const Json *jsonrpc = objectMemberOf(message, "jsonrpc");
    if (message.is_discarded() || !jsonrpc || *jsonrpc != "2.0") {
        m_invalid = true;
        return false;
    }
    const Json *id = objectMemberOf(message, "id");
    // A message counts as the response only when the request had an id and the message has an id
    // plus result or error; notifications and server requests pass without an id check.
    const bool isResponse = m_expectsResponse && id && (message.contains("result") || message.contains("error"));
    if (isResponse) {
        if (m_gotResponse || *id != m_requestId) {
            m_invalid = true;
            return false;
        }
        m_gotResponse = true;
    }
    // With onMessage set, messages stream out as they arrive and nothing is collected.
    if (m_options.onMessage)
        return m_options.onMessage(text);
    m_collected.push_back(text);
    return true;
}

UpstreamResponse UpstreamReply::outcome(bool completed)
{
    // Precedence: rejection, then transport failure, then HTTP status, then rawBody, then parsing.
    // Example: a 500 with a JSON body yields http_error with httpStatus 500 and that body.
    if (m_rejected)
        return UpstreamResponse::failure("upstream headers rejected", "header_rejected");
    if (!completed)
        return UpstreamResponse::failure("upstream transport failed", m_invalid ? "invalid_response" : "transport_error");
    if (!isSuccessStatus(m_status)) {
        UpstreamResponse response = UpstreamResponse::failure("upstream server returned an HTTP error", "http_error");
        response.httpStatus = m_status;
        response.body = std::move(m_body);
        return response;
    }
    if (m_options.rawBody) {
        UpstreamResponse response = UpstreamResponse::success({});
        response.httpStatus = m_status;
        response.body = std::move(m_body);
        return response;
    }
    if (m_eventStream) {
        // finish flushes a last event that had no closing blank line; it can still deliver a
        // message.
        if (!m_parser.finish())
            return UpstreamResponse::failure("invalid SSE response", "sse_parse_error");
    } else if (!m_body.empty() && !deliverUpstreamMessage(m_body)) {
        return UpstreamResponse::failure("invalid JSON response", "invalid_response");
    }
    if (m_expectsResponse && !m_gotResponse)
        return UpstreamResponse::failure("upstream response ended before a result", "response_incomplete");
    return UpstreamResponse::success(std::move(m_collected));
}

UpstreamResponse forwardUpstream(httplib::ClientImpl &client, const std::string &path, const std::string &line,
                                 const ForwardOptions &options, const UpstreamSettings &settings)
{
    // Parsing first means a line that is not JSON throws before any header or connection work.
    const Json message = Json::parse(line);

    applyClientSettings(client, settings);
    HeaderList headers = baseRequestHeaders(settings);
    addMcpHeaders(headers, message);
    for (const auto &[name, value] : options.extraHeaders)
        replaceHeader(headers, name, value);

    UpstreamReply reply(message, options);
    ExchangeStopper stopper(client);

    Watchdog watchdog;
    // Whatever way the exchange ends (also by an exception), the hook goes and the watchdog is
    // joined before the client and the stopper do.
    const ExchangeEnd end(options.cancellation, watchdog);

    const std::shared_ptr<Cancellation> &cancellation = options.cancellation;
    // The hook is installed before the cancelled check, so a cancellation that arrives after the
    // check can still stop the exchange through the stopper.
    if (cancellation) {
        cancellation->setAbortHook([&stopper] { stopper.stop(); });
        if (cancellation->isCancelled())
            return UpstreamResponse::failure("request cancelled", "cancelled");
    }

    // The watchdog runs only with a positive headers time-out; a total time-out that is not
    // positive is passed as zero.
    if (options.headersTimeoutMs > 0) {
        reply.setStartedHook([&watchdog] { markWatchdogStarted(watchdog); });
        startWatchdog(watchdog, stopper, std::chrono::milliseconds(options.headersTimeoutMs),
                      std::chrono::milliseconds(options.totalTimeoutMs > 0 ? options.totalTimeoutMs : 0));
    }

    httplib::Request request;
    request.method = "POST";
    request.path = path;
    for (const auto &[name, value] : headers)
        request.headers.emplace(name, value);
    request.body = line;
    request.response_handler = [&reply](const httplib::Response &response) {
        return reply.acceptHeaders(response.status, headerListOf(response.headers));
    };
    request.content_receiver = [&reply](const char *bytes, std::size_t size, std::uint64_t, std::uint64_t) {
        return reply.acceptBody(bytes, size);
    };
    httplib::Response response;
    httplib::Error error = httplib::Error::Success;
    // send returns false on connection or TLS failure, on a time-out, and when a handler or the
    // stopper aborted the transfer.
    bool completed = client.send(request, response, error);
    // The client calls no response handler for a reply without a body (204).
    if (completed && !reply.headersSeen())
        reply.acceptHeaders(response.status, headerListOf(response.headers));

    // Finishing before the sockets are released and the outcome is built ensures nothing can stop
    // the client while outcome may still deliver messages through onMessage.
    end.finish();
    stopper.releaseSockets();
    return reply.outcome(completed);
}

// The URL is parsed once here, so a bad URL throws when the client is constructed rather than on
// each call.
UpstreamClient::UpstreamClient(const BridgeOptions &options)
    : m_settings(UpstreamSettings::from(options)), m_url(parseUpstreamUrl(options.upstreamUrl))
{
}

UpstreamResponse UpstreamClient::forward(const std::string &line, const ForwardOptions &options) const
{
    // Certificate verification is always enabled for https; a CA path is set only when one was
    // configured.
    if (m_url.scheme == "https") {
        httplib::SSLClient client(m_url.host, m_url.port);
        client.enable_server_certificate_verification(true);
        if (!m_settings.caCertPath.empty())
            client.set_ca_cert_path(m_settings.caCertPath);
        return forwardUpstream(client, m_url.path, line, options, m_settings);
    }
    httplib::ClientImpl client(m_url.host, m_url.port);
    return forwardUpstream(client, m_url.path, line, options, m_settings);
}

} // namespace mcp_stdio_http
