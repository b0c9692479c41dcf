#pragma once

// The client's HTTP(S) connections over cpp-httplib, made alike for the taxonomy listings, each
// query, each full record and each download: the service's origin, the User-Agent and
// "Accept-Encoding: gzip, deflate" on every request, redirects followed, gzip and deflate bodies
// inflated by cpp-httplib, and for https the server's certificate and host name always checked
// against the CA bundle file (or, without one, the system's trust store). Time-outs come from
// httpTimeouts(). One connection is used by one thread at a time.

#include "loomcrate/client/serviceurl.h"
#include "netfailure/transportfailure.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace httplib {
class ClientImpl;
}

namespace loomcrate {

struct HttpTimeouts
{
    std::chrono::milliseconds connect{15000};
    std::chrono::milliseconds read{30000};
};

// The one place of the client's time-outs; tests shorten them. Any thread.
HttpTimeouts httpTimeouts();
void setHttpTimeouts(const HttpTimeouts &timeouts);

struct ConnectionSettings
{
    ServiceOrigin origin;
    std::string userAgent;
    std::string caBundlePath; // empty: the system's trust store
};

struct HttpAnswer
{
    bool responded = false; // a final response arrived (false for every transport or TLS failure)
    TransportFailure failure; // why no response arrived (None when one did, or nothing was sent)
    bool tooLarge = false;  // the body passed kMaxBodyBytes once inflated; the transfer was stopped
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name (compared without case), or null.
    const std::string *header(std::string_view name) const;
};

class HttpConnection
{
public:
    explicit HttpConnection(const ConnectionSettings &settings);
    ~HttpConnection();
    HttpConnection(const HttpConnection &) = delete;
    HttpConnection &operator=(const HttpConnection &) = delete;

    // GET of a request target ("/path?query"), sent as it stands; the body is kept up to
    // kMaxBodyBytes.
    HttpAnswer get(const std::string &target);

    // Why a response with this status is not taken (for the caller's own status rule).
    TransportFailure statusFailure(int status) const;

private:
    std::unique_ptr<httplib::ClientImpl> m_client; // null for an invalid origin: nothing is sent
    std::string m_origin;                          // for messages: ServiceOrigin::text()
    std::string m_host;
    HttpTimeouts m_timeouts;
};

} // namespace loomcrate
