#pragma once

// The account's one blocking HTTP request, to the account service and to the identity issuer, and
// the error record an operation reports for a failed reply. Transport rules: TLS everywhere, plain
// http only to the host 127.0.0.1; no user information and no fragment in a URL; no redirects; the
// server certificate and host name always verified, against the "ca-bundle.crt" shipped with the
// program when there is one, else the system's trust. Each request opens its own connection.
//
// Runs on an account worker thread or a loopback request thread, never on the GUI thread. Nothing
// here throws; every failure ends in the response or the error record.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace ztaccount {

struct OperationError;

struct ServiceResponse
{
    qint32 status = 0;            // HTTP status; 0 when nothing was received or the request was refused
    qint32 retryAfterSeconds = 0; // Retry-After as a plain decimal number; 0 when absent or not one
    QString message;              // a sentence for the user when the transport failed or the body was unusable
    QJsonObject json;             // the reply body; empty when the body was empty
};

// Sends one request and waits for its reply. `body` goes with `contentType` when it is not empty;
// `bearerToken` and `installationProof` become their headers when not empty. Connecting waits at
// most min(timeoutSeconds, 5) s, reading and writing timeoutSeconds each. A refused URL sends
// nothing and answers status 0 with no message; a reply whose body is not a strict JSON object
// becomes status 502 {"error":"invalid_response"} with a message naming the origin and the real
// status.
ServiceResponse sendServiceRequest(const QString &url, const QString &method, const QByteArray &body,
    const QString &bearerToken, const QString &installationProof, const QString &contentType, int timeoutSeconds);

// True for a 2xx reply (the error is left alone). Otherwise fills all four fields of the error from
// the reply, writes the rejection to the diagnostics log and answers false.
bool mapServiceError(const ServiceResponse &response, OperationError &error);

// True when both URLs parse and have the same scheme, host and port (-1 when not given), and `a`
// has no user information and no fragment.
bool sameOrigin(const QString &a, const QString &b);

// The certificate authority file of https requests: the first that exists of "ca-bundle.crt",
// "../Resources/ca-bundle.crt" and "../share/doc/zentrel-editor/ca-bundle.crt" in the program's
// directory; empty when none does (the TLS library's default trust then applies).
QString serviceCaBundleFile();

} // namespace ztaccount
