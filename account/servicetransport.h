#pragma once

// The one HTTP exchange under sendServiceRequest (servicerequest.h): what goes out, what came back,
// and the interface that carries it. The process's transport is cpp-httplib's (one client per
// request, no redirects, server certificate and host name verified); fuzz targets install one that
// answers from memory. Any thread; a transport object serves concurrent calls.

#include "account/logvocabulary.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace ztaccount {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ServiceExchange
{
    std::string scheme; // "https", or "http" for 127.0.0.1
    std::string host;   // fully decoded, without brackets
    int port = 0;
    std::string method;
    std::string target; // path and query, percent-encoded, sent as it stands
    HeaderList headers;
    std::string body;
    qint64 connectTimeoutMs = 0;
    qint64 readTimeoutMs = 0;
    qint64 writeTimeoutMs = 0;
    QString caFile; // https: the certificate authority file; empty for the TLS library's default trust
};

struct ServiceReply
{
    bool received = false; // a status line and headers arrived
    int status = 0;
    HeaderList headers;
    QByteArray body;
    bool bodyTooLarge = false;          // reading stopped beyond kMaxServiceBodyBytes
    LogReason failure = LogReason::None; // when nothing was received

    // The first header of that name (letter case ignored), or null.
    const std::string *header(const char *name) const;
};

// A reply body longer than this is not read to its end; the strict reader refuses it anyway.
inline constexpr int kMaxServiceBodyBytes = 1048576;

class IServiceTransport
{
public:
    virtual ~IServiceTransport() = default;
    virtual ServiceReply exchange(const ServiceExchange &request) = 0;
};

// The transport of every request from now on: `transport` (not owned; it must outlive its
// installation), or cpp-httplib's again for null. Answers the one installed before (null for the
// default), for restoring it. Install before requests run.
IServiceTransport *setServiceTransport(IServiceTransport *transport);
IServiceTransport &serviceTransport();

} // namespace ztaccount
