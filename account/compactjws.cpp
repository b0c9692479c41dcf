/*
 * Signs and verifies compact JWS tokens with Ed25519. Signing joins the base64url text of the
 * compact header and claims with "." and appends the signature over exactly that text.
 * Verification runs the reverse path: it decodes each part strictly, checks the header, picks the
 * one key of the service's key set that carries the token's "kid", and checks the signature before
 * it trusts any claim. Only then does it check type, audience, issuer, subject, session and times.
 * The second verifyAccessToken only supplies the clock, so callers can pass a fixed time to the
 * first.
 */
#include "account/compactjws.h"

#include "account/accountclock.h"
#include "account/base64url.h"
#include "account/keymaterial.h"
#include "account/strictjson.h"

#include <QJsonArray>
#include <QStringList>

namespace ztaccount {

namespace {

// When the caller's audience equals this value, verification switches to the ID-token rules: "typ"
// must be "JWT" and any "token_use" must be "id".
const QString kIdentityAudience = QStringLiteral("zentrel-editor");

bool isNonEmptyString(const QJsonValue &value)
{
    return value.isString() && !value.toString().isEmpty();
}

// "aud" may be a single string or an array. An array matches when any of its string entries equals
// the audience, and non-string entries are skipped. Any other type, including an absent "aud",
// never matches.
bool audienceMatches(const QJsonValue &aud, const QString &audience)
{
    if (aud.isString())
        return aud.toString() == audience;
    if (aud.isArray()) {
        for (const QJsonValue &entry : aud.toArray()) {
            if (entry.isString() && entry.toString() == audience)
                return true;
        }
    }
    return false;
}

// The one key of the set whose "kid" is `kid`; an empty object when there is none or more than one.
QJsonObject keyWithId(const QJsonObject &keySet, const QString &kid)
{
    QJsonObject found;
    int matches = 0;
    for (const QJsonValue &entry : keySet.value(QStringLiteral("keys")).toArray()) {
        if (!entry.isObject())
            continue;
        const QJsonObject key = entry.toObject();
        const QJsonValue keyId = key.value(QStringLiteral("kid"));
        if (keyId.isString() && keyId.toString() == kid) {
            found = key;
            ++matches;
        }
    }
    // A "kid" shared by two keys is refused rather than resolved, so the signature is only ever
    // checked against a single candidate. Entries that are not objects, or whose "kid" is not a
    // string, are ignored.
    return matches == 1 ? found : QJsonObject();
}

} // namespace

QString signCompactJws(const QJsonObject &header, const QJsonObject &claims, const QByteArray &privateKey)
{
    const QString signingInput = base64UrlEncode(compactJson(header)) + QLatin1Char('.') + base64UrlEncode(compactJson(claims));
    // The signing input is base64url text joined by ".", so it is pure ASCII and toLatin1 loses
    // nothing.
    const QByteArray signature = signEd25519(signingInput.toLatin1(), privateKey);
    if (signature.isEmpty())
        return QString();
    return signingInput + QLatin1Char('.') + base64UrlEncode(signature);
}

bool verifyAccessToken(const QString &token, const QJsonObject &keySet, const QString &issuer,
    const QString &audience, const QString &expectedType, qint64 now, QJsonObject &claims, QString &error)
{
    // Both outputs are reset first, so every early return leaves "invalid_token" as the error.
    // Only the time check further down replaces it with "token_expired".
    claims = QJsonObject();
    error = QStringLiteral("invalid_token");
    // The size bounds the work done on untrusted text before anything is decoded.
    if (token.size() > kMaxTokenCharacters)
        return false;
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return false;

    QJsonObject header;
    const bool headerParsed = parseStrictJsonObject(base64UrlDecodeStrict(parts.at(0)), header);
    const bool claimsParsed = parseStrictJsonObject(base64UrlDecodeStrict(parts.at(1)), claims);
    if (!headerParsed || !claimsParsed)
        return false;

    // QJsonValue comparison also compares types, so a non-string "alg" fails here just like a
    // wrong name.
    if (header.value(QStringLiteral("alg")) != QJsonValue(QStringLiteral("EdDSA")))
        return false;
    const QJsonValue kid = header.value(QStringLiteral("kid"));
    if (!isNonEmptyString(kid))
        return false;
    if (!expectedType.isEmpty() && header.value(QStringLiteral("typ")) != QJsonValue(expectedType))
        return false;
    // These members would point at other keys or demand unknown processing, so any of them refuses
    // the token. The key can therefore only come from the given key set.
    for (const char *forbidden : {"crit", "jku", "jwk", "x5u"}) {
        if (header.contains(QLatin1String(forbidden)))
            return false;
    }

    const QJsonObject key = keyWithId(keySet, kid.toString());
    if (key.isEmpty())
        return false;
    // Restrictions on the key apply only when the key states them, so a key without "alg" or "use"
    // is accepted.
    if (key.contains(QStringLiteral("alg")) && key.value(QStringLiteral("alg")) != QJsonValue(QStringLiteral("EdDSA")))
        return false;
    if (key.contains(QStringLiteral("use")) && key.value(QStringLiteral("use")) != QJsonValue(QStringLiteral("sig")))
        return false;

    // The first two parts decoded, so they are base64url text: ASCII.
    const QByteArray signingInput = parts.at(0).toLatin1() + '.' + parts.at(1).toLatin1();
    if (!verifyEd25519(signingInput, base64UrlDecodeStrict(parts.at(2)), key))
        return false;

    const bool forEditor = audience == kIdentityAudience;
    // With no expected type and a foreign audience, "JWT" and "at+jwt" both pass. With the editor
    // audience only "JWT" passes, so an "at+jwt" token fails there.
    if (expectedType.isEmpty()) {
        const QJsonValue typ = header.value(QStringLiteral("typ"));
        const bool plainJwt = typ == QJsonValue(QStringLiteral("JWT"));
        if (forEditor ? !plainJwt : !(plainJwt || typ == QJsonValue(QStringLiteral("at+jwt"))))
            return false;
        // "token_use" is optional and is only checked when no type was expected. When present it
        // must be "id" for the editor audience and "access" for any other.
        if (claims.contains(QStringLiteral("token_use"))
            && claims.value(QStringLiteral("token_use")) != QJsonValue(forEditor ? QStringLiteral("id") : QStringLiteral("access")))
            return false;
    }

    if (!audienceMatches(claims.value(QStringLiteral("aud")), audience))
        return false;
    if (claims.value(QStringLiteral("iss")) != QJsonValue(issuer))
        return false;
    if (!isNonEmptyString(claims.value(QStringLiteral("sub"))) || !isNonEmptyString(claims.value(QStringLiteral("sid"))))
        return false;

    const QJsonValue iatValue = claims.value(QStringLiteral("iat"));
    const QJsonValue expValue = claims.value(QStringLiteral("exp"));
    const bool hasNbf = claims.contains(QStringLiteral("nbf"));
    // Without "nbf", "iat" stands in for it, so the not-before test falls back on the issue time.
    const QJsonValue nbfValue = hasNbf ? claims.value(QStringLiteral("nbf")) : iatValue;
    if (!isSafeJsonInteger(iatValue) || !isSafeJsonInteger(expValue) || !isSafeJsonInteger(nbfValue))
        return false;
    // Whole numbers up to 2^53 - 1: exact in both double and qint64.
    const qint64 iat = qint64(iatValue.toDouble());
    const qint64 exp = qint64(expValue.toDouble());
    const qint64 nbf = qint64(nbfValue.toDouble());
    // Take now = 1000 and 120 s of leeway. An "iat" of 1120 passes, but 1121 fails. An "exp" of
    // 1000 fails because now >= exp. An "iat" equal to "exp" also fails.
    if (iat > now + kTokenLeewaySeconds || nbf > now + kTokenLeewaySeconds || now >= exp || iat >= exp) {
        error = QStringLiteral("token_expired");
        return false;
    }

    error.clear();
    return true;
}

bool verifyAccessToken(const QString &token, const QJsonObject &keySet, const QString &issuer,
    const QString &audience, const QString &expectedType, QJsonObject &claims, QString &error)
{
    return verifyAccessToken(token, keySet, issuer, audience, expectedType, nowSeconds(), claims, error);
}

} // namespace ztaccount
