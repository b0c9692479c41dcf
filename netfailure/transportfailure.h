#pragma once

// Why a request to an outside service got no usable answer, as the suite's HTTP clients know it: the
// cause of a transport failure (cpp-httplib's error code, told apart further where the client alone
// cannot), or the status of a final answer the caller did not take. A plain value; the clients fill
// it on their worker threads, the windows turn it into a sentence (failuretext.h).

#include <chrono>
#include <functional>
#include <string>

struct TransportFailure
{
    enum Kind {
        None,               // no failure, or none worth a word (a cancelled request)
        HostNotFound,       // the host name resolves to no address
        Refused,            // the host is there, the connection was refused or could not be made
        NoAnswer,           // nothing came within the time-out (`waited`)
        ConnectionLost,     // the connection broke before the answer was complete
        CertificateRefused, // the server's certificate or host name did not verify
        SecureConnection,   // the TLS connection could not be set up
        TrustUnreadable,    // the certificate authorities to check against could not be loaded
        HttpStatus,         // a final answer with `status` outside what the caller takes
        Other,              // any other failure: no cause to name
    };

    Kind kind = None;
    int status = 0;                     // HttpStatus
    std::chrono::milliseconds waited{0}; // NoAnswer
    std::string origin;                 // "https://host[:port]" of the request, for the message

    bool isFailure() const { return kind != None; }
};

// The cause of cpp-httplib's error `error` (its httplib::Error value) for a request to `host`:
// a connection failure is a host not found when the host name resolves to no address (looked up
// once more through hostLookup()), else a refusal; a connection time-out is no answer within
// `connectTimeout`; a read failure is no answer within `readTimeout` when `elapsed` reached it,
// else a lost connection. 0 (success) and a cancel give None.
TransportFailure transportFailure(int error, const std::string &origin, const std::string &host,
                                  std::chrono::milliseconds connectTimeout, std::chrono::milliseconds readTimeout,
                                  std::chrono::milliseconds elapsed);
// A final answer with `status` that the caller does not take.
TransportFailure statusFailure(int status, const std::string &origin);

// Whether a host name resolves to an address. The process's lookup is the system resolver's; tests
// install one of their own (an empty function puts the system's back) and get the one replaced.
// Any thread; install before requests run.
using HostLookup = std::function<bool(const std::string &host)>;
HostLookup setHostLookup(HostLookup lookup);
bool hostResolves(const std::string &host);
