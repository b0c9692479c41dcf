#include "loomcrate/browser/loomcratetexts.h"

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

QString loomcrateErrorHtml(int code)
{
    return QStringLiteral("<p>%1</p><p>%2</p><p><a href=\"%3\">Retry?</a></p>")
        .arg(failureSentence(code), kNetworkHint, QLatin1String(kRetryLink));
}

QString loomcrateErrorPlainText(int code)
{
    return QStringLiteral("%1. %2 Click to retry.").arg(failureSentence(code), kNetworkHint);
}
