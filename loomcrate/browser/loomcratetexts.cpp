/*
 * Builds the browser's texts from one shared failure sentence, the network hint and an optional
 * cause. The HTML form escapes the cause; the plain form uses it as given.
 */
#include "loomcrate/browser/loomcratetexts.h"

#include "netfailure/failuretext.h"

namespace {

QString failureSentence(int code)
{
    return QStringLiteral("Nothing could be loaded from Loomcrate (code %1)").arg(code);
}

const QString kNetworkHint = QStringLiteral("Please double-check whether the network is up.");

} // namespace

QString loomcrateLoadingText(char spinner)
{
    return QStringLiteral("Loading presets from Loomcrate ") + QLatin1Char(spinner);
}

QString loomcrateFailureText(const TransportFailure &failure)
{
    return failureText(QStringLiteral("Loomcrate"), failure);
}

QString loomcrateErrorHtml(int code, const QString &cause)
{
    // Escaped so the cause shows as written. An empty cause adds no paragraph at all.
    const QString because = cause.isEmpty() ? QString() : QStringLiteral("<p>%1</p>").arg(cause.toHtmlEscaped());
    return QStringLiteral("<p>%1</p>%2<p>%3</p><p><a href=\"%4\">Retry?</a></p>")
        .arg(failureSentence(code), because, kNetworkHint, QLatin1String(kRetryLink));
}

QString loomcrateErrorPlainText(int code, const QString &cause)
{
    // The trailing space separates cause and hint. For example, code 3 with cause "X." gives
    // "Nothing could be loaded from Loomcrate (code 3). X. Please double-check whether the network
    // is up. Click to retry."
    const QString because = cause.isEmpty() ? QString() : cause + QLatin1Char(' ');
    return QStringLiteral("%1. %2%3 Click to retry.").arg(failureSentence(code), because, kNetworkHint);
}
