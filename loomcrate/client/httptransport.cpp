/*
 * Wraps cpp-httplib for the client. It holds process-wide timeouts, builds a configured connection
 * from the settings, and sends GET requests whose body is collected up to kMaxBodyBytes. Each
 * answer reports either the response's status and headers or the transport's failure. A connection
 * whose origin is invalid, or whose library client is not valid, keeps no client; each get on it
 * then answers with responded false.
 */
#include "loomcrate/client/httptransport.h"

#include "loomcrate/client/mapping.h"

#include <httplib.h>

#include <atomic>
#include <strings.h>

namespace loomcrate {

namespace {

// Atomic milliseconds, seeded from HttpTimeouts' defaults, so setHttpTimeouts may run on any
// thread. Each connection reads them once when made, so a change reaches only later connections.
std::atomic<int64_t> g_connectMs{HttpTimeouts().connect.count()};
std::atomic<int64_t> g_readMs{HttpTimeouts().read.count()};

} // namespace

HttpTimeouts httpTimeouts()
{
    return {std::chrono::milliseconds(g_connectMs.load()), std::chrono::milliseconds(g_readMs.load())};
}

void setHttpTimeouts(const HttpTimeouts &timeouts)
{
    g_connectMs.store(timeouts.connect.count());
    g_readMs.store(timeouts.read.count());
}

const std::string *HttpAnswer::header(std::string_view name) const
{
    // Names compare case-insensitively and the first match wins. The pointer stays valid as long
    // as the answer.
    for (const auto &[key, value] : headers) {
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0)
            return &value;
    }
    return nullptr;
}

HttpConnection::HttpConnection(const ConnectionSettings &settings)
    : m_origin(settings.origin.text()), m_host(settings.origin.host), m_timeouts(httpTimeouts())
{
    if (!settings.origin.isValid())
        return;
    // Made from host and port: the scheme-host-port constructor parses its text with a regular
    // expression on every connection.
    std::string host = settings.origin.host;
    // The origin keeps an IPv6 host bracketed; the socket needs it bare, so "[::1]" becomes "::1".
    if (host.size() > 2 && host.front() == '[')
        host = host.substr(1, host.size() - 2);
    std::unique_ptr<httplib::ClientImpl> client;
    if (settings.origin.scheme == "https")
        client = std::make_unique<httplib::SSLClient>(host, settings.origin.port);
    else
        client = std::make_unique<httplib::ClientImpl>(host, settings.origin.port);
    if (!client->is_valid())
        return;
    client->set_default_headers({{"User-Agent", settings.userAgent}, {"Accept-Encoding", "gzip, deflate"}});
    client->set_follow_location(true);
    client->set_decompress(true);
    // Targets are sent as built: query values are encoded by the client, and file addresses are
    // checked and encoded before they get here.
    client->set_url_encode(false);
    client->set_connection_timeout(m_timeouts.connect);
    client->set_read_timeout(m_timeouts.read);
    if (settings.origin.scheme == "https") {
        client->enable_server_certificate_verification(true);
        if (!settings.caBundlePath.empty())
            client->set_ca_cert_path(settings.caBundlePath);
    }
    m_client = std::move(client);
}

HttpConnection::~HttpConnection() = default;

HttpAnswer HttpConnection::get(const std::string &target)
{
    HttpAnswer answer;
    // Without a client the answer has responded false and no failure cause set.
    if (!m_client)
        return answer;
    const auto started = std::chrono::steady_clock::now();
    httplib::Result result = m_client->Get(target, [&answer](const char *data, size_t length) {
        // Returning false aborts the transfer. For example, a body 10 bytes under the limit that
        // receives a 20-byte chunk stops there, keeping its partial body with tooLarge set.
        if (answer.body.size() + length > kMaxBodyBytes) {
            answer.tooLarge = true;
            return false;
        }
        answer.body.append(data, length);
        return true;
    });
    // Checked before result, because the aborted transfer also makes result false, and the size
    // should be reported rather than a transport failure.
    if (answer.tooLarge)
        return answer;
    if (!result) {
        // Measured from just before the request, so it covers both connecting and reading.
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        answer.failure = transportFailure(int(result.error()), m_origin, m_host, m_timeouts.connect, m_timeouts.read,
                                          elapsed);
        return answer;
    }
    answer.responded = true;
    answer.status = result->status;
    // Copied so the answer's headers outlive the library's result.
    answer.headers.assign(result->headers.begin(), result->headers.end());
    return answer;
}

TransportFailure HttpConnection::statusFailure(int status) const
{
    return ::statusFailure(status, m_origin);
}

} // namespace loomcrate
