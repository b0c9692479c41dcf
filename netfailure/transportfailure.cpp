/*
 * Maps cpp-httplib error codes and final HTTP statuses to TransportFailure values. A connection
 * error is told apart by resolving the host once more, through a replaceable lookup function
 * guarded by a mutex; a read error is told apart by comparing the elapsed time with the read
 * time-out.
 */
#include "netfailure/transportfailure.h"

#include <mutex>
#include <utility>

#include <netdb.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace {

// cpp-httplib's httplib::Error values (the library is not included here: its users pass the value).
enum HttplibError {
    // Must match httplib::Error's numbering, since callers pass the raw value.
    kSuccess = 0,
    kConnection = 2,
    kRead = 4,
    kCanceled = 7,
    kSslConnection = 8,
    kSslLoadingCerts = 9,
    kSslServerVerification = 10,
    kConnectionTimeout = 13,
};

std::mutex g_lookupMutex;
HostLookup g_lookup;

bool systemResolves(const std::string &host)
{
    addrinfo hints = {};
    // AF_UNSPEC accepts IPv4 or IPv6 addresses; only whether any address exists matters.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (found)
        ::freeaddrinfo(found);
    return result == 0;
}

} // namespace

HostLookup setHostLookup(HostLookup lookup)
{
    std::lock_guard lock(g_lookupMutex);
    return std::exchange(g_lookup, std::move(lookup));
}

bool hostResolves(const std::string &host)
{
    // Copied under the lock and called after it, so a slow lookup holds no lock and setHostLookup
    // can run meanwhile.
    HostLookup lookup;
    {
        std::lock_guard lock(g_lookupMutex);
        lookup = g_lookup;
    }
    return lookup ? lookup(host) : systemResolves(host);
}

TransportFailure transportFailure(int error, const std::string &origin, const std::string &host,
                                  std::chrono::milliseconds connectTimeout, std::chrono::milliseconds readTimeout,
                                  std::chrono::milliseconds elapsed)
{
    TransportFailure failure;
    failure.origin = origin;
    switch (error) {
    case kSuccess:
    case kCanceled:
        failure.kind = TransportFailure::None;
        break;
    case kConnection:
        // cpp-httplib answers a name that resolves to nothing and a refused connection alike.
        failure.kind = host.empty() || hostResolves(host) ? TransportFailure::Refused : TransportFailure::HostNotFound;
        break;
    case kConnectionTimeout:
        failure.kind = TransportFailure::NoAnswer;
        failure.waited = connectTimeout;
        break;
    case kRead:
        // With a 15 s read time-out, a failure after 15.2 s is no answer within 15 s, one after 3
        // s a lost connection.
        if (elapsed >= readTimeout) {
            failure.kind = TransportFailure::NoAnswer;
            failure.waited = readTimeout;
        } else {
            failure.kind = TransportFailure::ConnectionLost;
        }
        break;
    case kSslServerVerification:
        failure.kind = TransportFailure::CertificateRefused;
        break;
    case kSslConnection:
        failure.kind = TransportFailure::SecureConnection;
        break;
    case kSslLoadingCerts:
        failure.kind = TransportFailure::TrustUnreadable;
        break;
    default:
        // Any code not listed, unknown ones among them, becomes Other.
        failure.kind = TransportFailure::Other;
        break;
    }
    return failure;
}

TransportFailure statusFailure(int status, const std::string &origin)
{
    TransportFailure failure;
    failure.kind = TransportFailure::HttpStatus;
    failure.status = status;
    failure.origin = origin;
    return failure;
}
