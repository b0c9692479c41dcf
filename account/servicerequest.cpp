/*
 * Builds and sends one blocking HTTP request to the account service or the issuer, and turns its
 * reply into a ServiceResponse. sendServiceRequest refuses a bad URL before any network use.
 * Otherwise it converts the QUrl into a ServiceExchange (target, headers, timeouts, CA file) and
 * passes it to whatever transport serviceTransport() answers at that moment. Each call is logged
 * twice under one request number: once at the start, and once with its elapsed time and outcome.
 * mapServiceError turns a non-2xx response into an OperationError, and sameOrigin and
 * serviceCaBundleFile back the URL and TLS rules.
 */
#include "account/servicerequest.h"

#include "account/accountclock.h"
#include "account/accountlog.h"
#include "account/accounttimings.h"
#include "account/operationerror.h"
#include "account/servicetransport.h"
#include "account/strictjson.h"
#include "netfailure/failuretext.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace ztaccount {

namespace {

// The directory the CA bundle search starts from.
QString programDirectory()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without an application object (a console tool's early start, a fuzz target) the running
    // program's own file says the same.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

// True for http only when the host is exactly the IPv4 loopback literal; "localhost" may resolve
// elsewhere and is refused.
bool isAllowedTransport(const QUrl &url)
{
    // An https URL passes with any non-empty host. Plain http passes only when the fully decoded
    // host equals the loopback literal, so an encoded spelling is compared in its decoded form.
    if (url.scheme() == QLatin1String("https"))
        return !url.host().isEmpty();
    return url.scheme() == QLatin1String("http") && url.host(QUrl::FullyDecoded) == QLatin1String("127.0.0.1");
}

// Retry-After as a plain decimal number of seconds; an HTTP date, a sign or anything else is 0.
qint32 retryAfterSeconds(const ServiceReply &reply)
{
    // The first Retry-After header, found regardless of letter case.
    const std::string *value = reply.header("Retry-After");
    if (!value)
        return 0;
    const QByteArray text = QByteArray::fromStdString(*value).trimmed();
    // Only digits pass after trimming. "120" and " 120 " both give 120, while "-5", "1.5" or a
    // date give 0.
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    bool ok = false;
    // A digit run too large for qint32 makes toInt fail and also answers 0.
    const qint32 seconds = text.toInt(&ok, 10);
    return ok ? seconds : 0;
}

} // namespace

QString serviceCaBundleFile()
{
    const QString directory = programDirectory();
    // Candidates are tried in this order and the first existing file wins; each path is the
    // program directory with the relative part appended.
    for (const char *relative :
        {"/ca-bundle.crt", "/../Resources/ca-bundle.crt", "/../share/doc/zentrel-editor/ca-bundle.crt"}) {
        const QString path = directory + QLatin1String(relative);
        if (QFileInfo::exists(path))
            return path;
    }
    return QString();
}

ServiceResponse sendServiceRequest(const QString &urlText, const QString &method, const QByteArray &body,
    const QString &bearerToken, const QString &installationProof, const QString &contentType, int timeoutSeconds)
{
    ServiceResponse response;
    // One number per call ties the start and end log entries together; elapsed time comes from the
    // steady clock.
    const qint64 requestNumber = nextRequestNumber();
    const qint64 startMs = steadyClockMs();
    const QUrl url(urlText, QUrl::TolerantMode);
    // A refused URL leaves the response at status 0 with no message. mapServiceError then reports
    // it with the code "unavailable" and the temporarily-unavailable sentence.
    if (!url.isValid() || !url.userInfo().isEmpty() || url.hasFragment() || !isAllowedTransport(url)) {
        logHttpExchange(url, method, requestNumber, steadyClockMs() - startMs, 0, LogReason::InvalidDiscovery, -1,
            false);
        return response;
    }
    // The start entry carries elapsed -1 and the started flag.
    logHttpExchange(url, method, requestNumber, -1, 0, LogReason::None, -1, true);
    const QString origin = serviceOrigin(url);

    ServiceExchange request;
    request.scheme = url.scheme().toStdString();
    request.host = url.host(QUrl::FullyDecoded).toStdString();
    // Without a port in the URL the scheme decides: 443 for https, 80 for http.
    request.port = url.port(request.scheme == "https" ? 443 : 80);
    request.method = method.toStdString();
    // The path and query stay percent-encoded as parsed, because the transport turns its own
    // encoding off. An empty path becomes "/", so a URL with no path and the query x=1 targets
    // "/?x=1".
    QString target = url.path(QUrl::FullyEncoded);
    if (target.isEmpty())
        target = QStringLiteral("/");
    if (url.hasQuery())
        target += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    request.target = target.toStdString();
    request.headers.emplace_back("Accept", "application/json");
    if (!bearerToken.isEmpty())
        request.headers.emplace_back("Authorization", "Bearer " + bearerToken.toStdString());
    if (!installationProof.isEmpty())
        request.headers.emplace_back("Zentrel-Installation-Proof", installationProof.toStdString());
    // Content-Type goes out only with a body, so an empty body sends none even when a type is
    // given.
    if (!body.isEmpty())
        request.headers.emplace_back("Content-Type", contentType.toStdString());
    request.body = body.toStdString();
    // Negative timeouts clamp to 0. For example, 30 s gives 30000 ms for reading and writing, and
    // the smaller of 30000 and the configured cap for connecting.
    const qint64 timeoutMs = qMax<qint64>(0, timeoutSeconds) * 1000;
    request.connectTimeoutMs = qMin(timeoutMs, accountTimings().connectTimeoutCapMs);
    request.readTimeoutMs = timeoutMs;
    request.writeTimeoutMs = timeoutMs;
    if (request.scheme == "https")
        request.caFile = serviceCaBundleFile();

    // The transport is looked up per request.
    const ServiceReply reply = serviceTransport().exchange(request);
    if (!reply.received) {
        // A transport that names no reason is logged as OtherFailure.
        const LogReason reason = reply.failure == LogReason::None ? LogReason::OtherFailure : reply.failure;
        logHttpExchange(url, method, requestNumber, steadyClockMs() - startMs, 0, reason, -1, false);
        response.message = unreachableText(QStringLiteral("the account service"), origin) +
                           QStringLiteral(". Check the service and network connection.");
        return response;
    }

    response.status = reply.status;
    response.retryAfterSeconds = retryAfterSeconds(reply);
    LogReason reason = LogReason::None;
    // An empty body is accepted and leaves json empty. An oversized or non-strict body sets the
    // status to 502 and the json to invalid_response, while the message keeps the status actually
    // received; a 200 HTML page reads "(HTTP 200)".
    if (reply.bodyTooLarge || (!reply.body.isEmpty() && !parseStrictJsonObject(reply.body, response.json))) {
        reason = LogReason::InvalidResponse;
        response.status = 502;
        response.json = QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_response")}};
        response.message = QStringLiteral("The account service at %1 returned a non-JSON or invalid response (HTTP "
                                          "%2). Check that this build uses the intended account service environment.")
                               .arg(origin)
                               .arg(reply.status);
    }
    // The end entry logs the received status, not the 502 put in its place.
    logHttpExchange(url, method, requestNumber, steadyClockMs() - startMs, reply.status, reason,
        response.retryAfterSeconds, false);
    return response;
}

bool mapServiceError(const ServiceResponse &response, OperationError &error)
{
    if (response.status >= 200 && response.status <= 299)
        return true;
    error.httpStatus = response.status;
    error.retryAfterSeconds = response.retryAfterSeconds;
    // A missing or non-string "error" member gives an empty code, which becomes "unavailable".
    error.code = response.json.value(QStringLiteral("error")).toString();
    if (error.code.isEmpty())
        error.code = QStringLiteral("unavailable");
    // A transport or body message takes precedence over any text derived from the code.
    if (!response.message.isEmpty()) {
        error.message = response.message;
    } else if (error.code == QLatin1String("unavailable") || error.code == QLatin1String("temporarily_unavailable")
        || response.status == 503) {
        // Without Retry-After the sentence asks the user to retry. With one, the shorter sentence
        // is completed by the suffix below; 30 gives "…temporarily unavailable. Retry after 30
        // seconds."
        error.message = response.retryAfterSeconds < 1
            ? QStringLiteral("The Varnek Account service is temporarily unavailable. Please try again in a moment.")
            : QStringLiteral("The Varnek Account service is temporarily unavailable");
    } else {
        // Any other code becomes the message as it stands.
        error.message = error.code;
    }
    logServiceError(error.code, response.status, response.retryAfterSeconds);
    // The retry suffix is appended to any message, including a transport message or a raw code.
    if (response.retryAfterSeconds > 0)
        error.message += QStringLiteral(". Retry after %1 seconds.").arg(response.retryAfterSeconds);
    return false;
}

bool sameOrigin(const QString &a, const QString &b)
{
    const QUrl left(a, QUrl::TolerantMode);
    const QUrl right(b, QUrl::TolerantMode);
    // An empty string is refused explicitly.
    if (!left.isValid() || !right.isValid() || a.isEmpty() || b.isEmpty())
        return false;
    if (!left.userInfo().isEmpty() || left.hasFragment())
        return false;
    return left.scheme() == right.scheme() && left.host(QUrl::FullyDecoded) == right.host(QUrl::FullyDecoded)
        && left.port() == right.port();
}

} // namespace ztaccount
