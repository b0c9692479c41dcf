#pragma once

// The account's key material: random bytes and tokens, the syntax of issued identifiers, SHA-256,
// the installation's Ed25519 key (a raw 32-byte seed) with its public JWK and thumbprint, and
// Ed25519 signatures. Over OpenSSL 3's EVP interface; no cryptography of its own. Pure functions
// apart from the random generator; any thread; every refusal is an empty result or false.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <openssl/types.h>

#include <memory>

namespace ztaccount {

struct EvpKeyDeleter
{
    void operator()(EVP_PKEY *key) const;
};
using EvpKey = std::unique_ptr<EVP_PKEY, EvpKeyDeleter>;

// `count` bytes from the TLS library's cryptographic generator; empty when it fails.
QByteArray randomBytes(int count);
// base64url of 32 random bytes: 43 characters of A-Z, a-z, 0-9, "-" and "_"; empty on failure.
QString randomToken();
// `prefix` followed by exactly 43 base64url characters, optionally followed by one line feed (the
// end anchor of the identifier syntax accepts one; paths that carry such an id encode it).
bool isValidTokenSyntax(const QString &text, const QString &prefix);

// 32 bytes; empty on failure.
QByteArray sha256(const QByteArray &bytes);

// The Ed25519 key of a 32-byte private seed; none for any other length.
EvpKey loadEd25519PrivateKey(const QByteArray &privateKey);
// Pure Ed25519 (no pre-hash, no context): 64 bytes, or empty when the key does not load.
QByteArray signEd25519(const QByteArray &message, const QByteArray &privateKey);
// True when `jwk` is {"kty":"OKP","crv":"Ed25519","x":<32 bytes in canonical base64url>} without
// "d", the signature is 64 bytes and it verifies over `message`.
bool verifyEd25519(const QByteArray &message, const QByteArray &signature, const QJsonObject &jwk);
// {"kty":"OKP","crv":"Ed25519","x":...} of a 32-byte private seed; empty for a key that does not load.
QJsonObject ed25519PublicJwk(const QByteArray &privateKey);
// base64url of the SHA-256 of the compact JSON of the JWK's "crv", "kty" and "x": 43 characters.
QString jwkThumbprint(const QJsonObject &jwk);

} // namespace ztaccount
