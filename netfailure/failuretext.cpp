/*
 * Builds the failure sentences the user reads: serviceOrigin formats an address, causeText words
 * each transport cause, and failureText joins the service, the origin carried in the failure and
 * the cause into one sentence, with an HTTP status answer worded on its own.
 */
#include "netfailure/failuretext.h"

#include <QUrl>

namespace {

// A time-out as the user reads it: whole seconds, or milliseconds below one second (tests shorten
// the time-outs that much).
QString durationText(std::chrono::milliseconds waited)
{
    // Below one second the count is shown as is ("999 ms"); above, seconds round to nearest: 1499
    // gives "1 s", 1500 gives "2 s".
    if (waited.count() < 1000)
        return QStringLiteral("%1 ms").arg(waited.count());
    return QStringLiteral("%1 s").arg((waited.count() + 500) / 1000);
}

QString causeText(const TransportFailure &failure)
{
    switch (failure.kind) {
    case TransportFailure::HostNotFound: return QStringLiteral("the host was not found");
    case TransportFailure::Refused: return QStringLiteral("the connection was refused");
    case TransportFailure::NoAnswer: return QStringLiteral("no answer within %1").arg(durationText(failure.waited));
    case TransportFailure::ConnectionLost:
        return QStringLiteral("the connection was closed before the answer was complete");
    case TransportFailure::CertificateRefused: return QStringLiteral("its certificate was refused");
    case TransportFailure::SecureConnection: return QStringLiteral("the secure connection could not be set up");
    case TransportFailure::TrustUnreadable: return QStringLiteral("the certificate authorities could not be loaded");
    // No cause to name: HttpStatus gets its own sentence in failureText, None gives no text, and
    // Other ends the sentence without a cause.
    case TransportFailure::None:
    case TransportFailure::HttpStatus:
    case TransportFailure::Other: break;
    }
    return QString();
}

} // namespace

QString serviceOrigin(const QUrl &url)
{
    const QString host = url.host(QUrl::FullyEncoded);
    QString origin = url.scheme() + QStringLiteral("://") +
                     (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host);
    // port() answers -1 when the address names no port, so only an explicit port is appended.
    if (url.port() != -1)
        origin += QLatin1Char(':') + QString::number(url.port());
    return origin;
}

QString unreachableText(const QString &service, const QString &origin)
{
    return QStringLiteral("Could not reach %1 at %2").arg(service, origin);
}

QString failureText(const QString &service, const TransportFailure &failure)
{
    const QString origin = QString::fromStdString(failure.origin);
    if (failure.kind == TransportFailure::None)
        return QString();
    if (failure.kind == TransportFailure::HttpStatus) {
        QString sentence = QStringLiteral("%1 at %2 answered with HTTP status %3.").arg(service, origin).arg(failure.status);
        // Capitalised here because the service name leads the sentence and may begin in lower
        // case.
        sentence[0] = sentence[0].toUpper();
        return sentence;
    }
    const QString cause = causeText(failure);
    return unreachableText(service, origin) + (cause.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + cause + QLatin1Char('.'));
}
