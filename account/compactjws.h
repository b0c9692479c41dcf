#pragma once

// Compact JWS with Ed25519: signing the installation's and the bridge's proofs, and verifying the
// JWT access tokens and ID tokens of the identity service against its key set. Pure functions; any
// thread; bad input never throws.

#include <QJsonObject>
#include <QString>

namespace ztaccount {

inline constexpr int kMaxTokenCharacters = 32768;
inline constexpr qint64 kTokenLeewaySeconds = 120;

// base64url(compact header) "." base64url(compact claims) "." base64url(Ed25519 signature over the
// first two parts); empty when signing fails. The members are the caller's.
QString signCompactJws(const QJsonObject &header, const QJsonObject &claims, const QByteArray &privateKey);

// Checks a JWT of the identity service: its size and form, a strict header ("alg" "EdDSA", a "kid",
// the expected "typ" when one is given, no "crit", "jku", "jwk" or "x5u"), exactly one key of the
// key set's "keys" with that "kid" (and "alg" "EdDSA", "use" "sig" where given), the signature, the
// type ("JWT" or "at+jwt" when no type is expected; "JWT" and "token_use" "id" for the audience
// "zentrel-editor", else "token_use" "access"), the audience, the issuer, non-empty "sub" and "sid",
// and the times ("iat", "exp" and "nbf" whole numbers; with 120 s leeway not issued or valid in the
// future, not expired, "iat" before "exp"). `claims` holds the token's claims once they parsed, even
// when a later check fails. On failure `error` is "token_expired" for the times, else
// "invalid_token"; on success it is empty.
bool verifyAccessToken(const QString &token, const QJsonObject &keySet, const QString &issuer,
    const QString &audience, const QString &expectedType, qint64 nowSeconds, QJsonObject &claims,
    QString &error);
// The same, with now from the account's clock (nowSeconds of accountclock.h).
bool verifyAccessToken(const QString &token, const QJsonObject &keySet, const QString &issuer,
    const QString &audience, const QString &expectedType, QJsonObject &claims, QString &error);

} // namespace ztaccount
