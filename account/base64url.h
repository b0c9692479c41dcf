#pragma once

// Canonical base64url: the URL-safe alphabet without "=" fill. Pure functions; any thread.

#include <QByteArray>
#include <QString>

namespace ztaccount {

// A character of the URL-safe alphabet: A-Z, a-z, 0-9, "-" and "_".
inline bool isBase64UrlCharacter(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('_');
}

QString base64UrlEncode(const QByteArray &bytes);

// The bytes only when `text` is exactly what base64UrlEncode writes for them: no "=", nothing
// outside the alphabet, no set bits beyond the last encoded byte, not one lone character. Empty
// otherwise (and for the empty text, which callers treat as a failure too).
QByteArray base64UrlDecodeStrict(const QString &text);

} // namespace ztaccount
