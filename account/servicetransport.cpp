/*
 * Carries each ServiceExchange over cpp-httplib and answers a ServiceReply, with a process-wide
 * hook for replacing the transport. HttpServiceTransport builds a new client for every call, with
 * certificate verification for https. It applies the exchange's timeouts, collects the body under
 * a size cap, and maps httplib errors onto LogReason. serviceTransport() answers the installed
 * transport, or the built-in one while none is installed; setServiceTransport swaps the pointer
 * atomically.
 */
#include "account/servicetransport.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <strings.h>

namespace ztaccount {

namespace {

LogReason reasonOf(httplib::Error error)
{
    switch (error) {
    // A connect failure and a connect timeout both log as ConnectionFailure; any error not listed
    // logs as OtherFailure.
    case httplib::Error::Connection:
    case httplib::Error::ConnectionTimeout:
        return LogReason::ConnectionFailure;
    case httplib::Error::Read:
        return LogReason::ReadFailure;
    case httplib::Error::Write:
        return LogReason::WriteFailure;
    case httplib::Error::Canceled:
        return LogReason::Cancelled;
    case httplib::Error::SSLConnection:
        return LogReason::TlsConnectionFailure;
    case httplib::Error::SSLServerVerification:
        return LogReason::TlsVerificationFailure;
    case httplib::Error::SSLLoadingCerts:
        return LogReason::TlsTrustLoadingFailure;
    default:
        return LogReason::OtherFailure;
    }
}

// cpp-httplib, one client and one connection per request.
class HttpServiceTransport final : public IServiceTransport
{
public:
    ServiceReply exchange(const ServiceExchange &exchange) override
    {
        ServiceReply reply;
        std::unique_ptr<httplib::ClientImpl> client;
        if (exchange.scheme == "https") {
            auto tls = std::make_unique<httplib::SSLClient>(exchange.host, exchange.port);
            tls->enable_server_certificate_verification(true);
            // With an empty caFile the library's default trust stays in force.
            if (!exchange.caFile.isEmpty())
                tls->set_ca_cert_path(exchange.caFile.toStdString());
            client = std::move(tls);
        } else {
            client = std::make_unique<httplib::ClientImpl>(exchange.host, exchange.port);
        }
        // A client that reports itself invalid sends nothing, and the reply carries a
        // trust-loading failure.
        if (!client->is_valid()) {
            reply.failure = LogReason::TlsTrustLoadingFailure;
            return reply;
        }
        // With redirects off, a 3xx comes back as the reply itself.
        client->set_follow_location(false);
        client->set_url_encode(false); // the target is already percent-encoded
        // Keep-alive off: the connection is used for this one request only.
        client->set_keep_alive(false);
        client->set_connection_timeout(std::chrono::milliseconds(exchange.connectTimeoutMs));
        client->set_read_timeout(std::chrono::milliseconds(exchange.readTimeoutMs));
        client->set_write_timeout(std::chrono::milliseconds(exchange.writeTimeoutMs));

        httplib::Request request;
        request.method = exchange.method;
        request.path = exchange.target;
        for (const auto &[name, value] : exchange.headers)
            request.headers.emplace(name, value);
        request.body = exchange.body;
        // Runs once per received chunk. The first chunk that would take the body past
        // kMaxServiceBodyBytes sets bodyTooLarge, is not kept, and its false result aborts the
        // read.
        request.content_receiver = [&reply](const char *data, size_t length, uint64_t, uint64_t) {
            if (size_t(reply.body.size()) + length > size_t(kMaxServiceBodyBytes)) {
                reply.bodyTooLarge = true;
                return false;
            }
            reply.body.append(data, int(length));
            return true;
        };
        httplib::Response response;
        httplib::Error error = httplib::Error::Success;
        const bool sent = client->send(request, response, error);
        // An aborted read makes send fail even though the status and headers arrived. When the cap
        // tripped and a status is known, the reply still counts as received, with the partial
        // body, so the caller can reject it.
        if (reply.bodyTooLarge && response.status > 0) {
            reply.received = true;
            reply.status = response.status;
        } else if (!sent) {
            // Any other failure drops a partial body and carries only the mapped reason.
            reply.body.clear();
            reply.failure = reasonOf(error);
            return reply;
        } else {
            reply.received = true;
            reply.status = response.status;
        }
        // Headers are copied in the response's order, which header() searches front to back.
        reply.headers.assign(response.headers.begin(), response.headers.end());
        return reply;
    }
};

HttpServiceTransport g_httpTransport;
// Null means the built-in transport is in use.
std::atomic<IServiceTransport *> g_transport{nullptr};

} // namespace

const std::string *ServiceReply::header(const char *name) const
{
    // Linear, case-insensitive search; the first match wins.
    for (const auto &[key, value] : headers) {
        if (strcasecmp(key.c_str(), name) == 0)
            return &value;
    }
    return nullptr;
}

IServiceTransport *setServiceTransport(IServiceTransport *transport)
{
    // Answers the previous pointer; null means the built-in transport was active.
    return g_transport.exchange(transport);
}

IServiceTransport &serviceTransport()
{
    // Loaded on each call, so an installation affects every request that starts after it.
    IServiceTransport *transport = g_transport.load();
    return transport ? *transport : g_httpTransport;
}

} // namespace ztaccount
