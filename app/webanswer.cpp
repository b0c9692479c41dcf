/*
 * Reads the head of an HTTP answer for the download task: it finds headers by name, decides
 * whether a 3xx answer leads on and where, recognises a rate-limited 403, and writes the warning
 * line for a forbidden release download. Every test goes through WebAnswerHead::header(), so each
 * one sees the first header of a given name whatever its ASCII case.
 */
#include "app/webanswer.h"

#include <QDebug>

#include <algorithm>

#include <strings.h>

namespace {

// Caps each logged value, so a 300-byte header value is logged as its first 128 bytes.
constexpr int kLoggedHeaderBytes = 128;

// Returns an empty QString when the header is absent. Bytes are read as Latin-1, so every byte
// becomes exactly one character.
QString loggedHeader(const WebAnswerHead &head, std::string_view name)
{
    const std::string *value = head.header(name);
    if (!value)
        return QString();
    return QString::fromLatin1(value->data(), int(std::min<size_t>(value->size(), kLoggedHeaderBytes)));
}

bool isWebScheme(const QString &scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

const std::string *WebAnswerHead::header(std::string_view name) const
{
    for (const auto &[key, value] : headers) {
        // Lengths are compared first, so strncasecmp compares whole names: "location" matches
        // "Location" but "Locations" does not.
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0)
            return &value;
    }
    return nullptr;
}

bool isRedirectAnswer(const WebAnswerHead &head)
{
    const std::string *location = head.header("Location");
    return head.status > 300 && head.status < 400 && location && !location->empty();
}

QUrl redirectTarget(const QUrl &from, const std::string &location)
{
    const QUrl reference = QUrl::fromEncoded(QByteArray(location.data(), int(location.size())), QUrl::TolerantMode);
    // An empty Location is refused even though QUrl::fromEncoded of it would count as valid.
    if (location.empty() || !reference.isValid())
        return QUrl();
    QUrl target = from.resolved(reference);
    target.setFragment(QString());
    if (!target.isValid() || !isWebScheme(target.scheme()) || target.host().isEmpty())
        return QUrl();
    // Only https may follow https, while http may be followed to https.
    if (from.scheme() == QLatin1String("https") && target.scheme() != QLatin1String("https"))
        return QUrl();
    return target;
}

bool isRateLimitedAnswer(const WebAnswerHead &head)
{
    const std::string *remaining = head.header("X-RateLimit-Remaining");
    // Any Retry-After header, or a remaining count other than exactly "0" (such as "00" or " 0"),
    // makes this a plain 403.
    return head.status == 403 && !head.header("Retry-After") && remaining && *remaining == "0";
}

void logForbiddenReleaseAnswer(const QString &host, const WebAnswerHead &head)
{
    qWarning() << "Catalog download HTTP 403 from" << host << "request ID"
               << loggedHeader(head, "X-GitHub-Request-Id") << "storage request ID"
               << loggedHeader(head, "X-Ms-Request-Id") << "storage error" << loggedHeader(head, "X-Ms-Error-Code");
}
