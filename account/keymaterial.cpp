/*
 * Implements the key-material routines on OpenSSL's EVP calls. Each function checks lengths both
 * before the library call and on what it writes back, and turns any failure into an empty result
 * or false, so callers only need to test for emptiness. signEd25519 and ed25519PublicJwk rebuild
 * the key from the raw seed on every call and free it on return through the unique_ptr deleters.
 * The JWK built by ed25519PublicJwk has the shape that verifyEd25519 accepts and jwkThumbprint
 * hashes.
 */
#include "account/keymaterial.h"

#include "account/base64url.h"
#include "account/strictjson.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace ztaccount {

namespace {

// A raw Ed25519 seed and a raw public point are both 32 bytes.
constexpr int kEd25519KeyBytes = 32;
// Every signature that is produced or accepted must be exactly this length.
constexpr int kEd25519SignatureBytes = 64;

// Frees the digest context on every early return in signing and verification.
struct MdContextDeleter
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
using MdContext = std::unique_ptr<EVP_MD_CTX, MdContextDeleter>;

// OpenSSL takes unsigned byte pointers. The view points into the array and is valid only while
// that array lives.
const unsigned char *bytesOf(const QByteArray &bytes)
{
    return reinterpret_cast<const unsigned char *>(bytes.constData());
}

} // namespace

void EvpKeyDeleter::operator()(EVP_PKEY *key) const
{
    EVP_PKEY_free(key);
}

QByteArray randomBytes(int count)
{
    // A negative count is refused. A count of zero returns an empty array without calling the
    // generator, which looks the same as a failure, so callers compare the size they asked for.
    if (count < 0)
        return QByteArray();
    QByteArray bytes(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1)
        return QByteArray();
    return bytes;
}

QString randomToken()
{
    const QByteArray bytes = randomBytes(32);
    // A failed generator yields an empty array, which this size check catches.
    if (bytes.size() != 32)
        return QString();
    return base64UrlEncode(bytes);
}

// With prefix "ab_", a 46-character text passes when its last 43 characters are base64url. A
// 47-character text passes only if it ends in a line feed, which brings the length back to 43. The
// loop checks just the 43 characters after the prefix, so it never tests the line feed itself.
bool isValidTokenSyntax(const QString &text, const QString &prefix)
{
    if (!text.startsWith(prefix))
        return false;
    qsizetype length = text.size() - prefix.size();
    if (text.endsWith(QLatin1Char('\n')))
        --length;
    if (length != 43)
        return false;
    for (qsizetype i = prefix.size(); i < prefix.size() + 43; ++i) {
        if (!isBase64UrlCharacter(text.at(i)))
            return false;
    }
    return true;
}

QByteArray sha256(const QByteArray &bytes)
{
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    // EVP_Digest reports the written length, and anything other than 32 is treated as a failure.
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), reinterpret_cast<unsigned char *>(digest.data()), &length,
            EVP_sha256(), nullptr)
            != 1
        || length != 32)
        return QByteArray();
    return digest;
}

EvpKey loadEd25519PrivateKey(const QByteArray &privateKey)
{
    // Any other length returns a null key without calling OpenSSL. OpenSSL's own failure is also a
    // null key.
    if (privateKey.size() != kEd25519KeyBytes)
        return EvpKey();
    return EvpKey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytesOf(privateKey), kEd25519KeyBytes));
}

QByteArray signEd25519(const QByteArray &message, const QByteArray &privateKey)
{
    const EvpKey key = loadEd25519PrivateKey(privateKey);
    const MdContext context(EVP_MD_CTX_new());
    // Ed25519 takes no digest, so the digest argument is null and signing is one-shot
    // EVP_DigestSign rather than update and final.
    if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return QByteArray();
    QByteArray signature(kEd25519SignatureBytes, Qt::Uninitialized);
    // The length goes in as the buffer's capacity and comes back as the number of bytes written.
    // Anything but 64 is refused.
    size_t length = size_t(signature.size());
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &length, bytesOf(message),
            size_t(message.size()))
            != 1
        || length != size_t(kEd25519SignatureBytes))
        return QByteArray();
    return signature;
}

bool verifyEd25519(const QByteArray &message, const QByteArray &signature, const QJsonObject &jwk)
{
    // Only a public key gets through. A JWK holding "d", any other kty or crv, or a non-string
    // value for either is refused before any OpenSSL call. A signature that is not 64 bytes is
    // refused the same way.
    if (jwk.value(QStringLiteral("kty")) != QJsonValue(QStringLiteral("OKP"))
        || jwk.value(QStringLiteral("crv")) != QJsonValue(QStringLiteral("Ed25519"))
        || jwk.contains(QStringLiteral("d")) || signature.size() != kEd25519SignatureBytes)
        return false;
    const QJsonValue x = jwk.value(QStringLiteral("x"));
    if (!x.isString())
        return false;
    const QByteArray publicKey = base64UrlDecodeStrict(x.toString());
    // Any decoded length other than 32 is refused.
    if (publicKey.size() != kEd25519KeyBytes)
        return false;
    const EvpKey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytesOf(publicKey), kEd25519KeyBytes));
    const MdContext context(EVP_MD_CTX_new());
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only a return of 1 means the signature is valid. Both 0 and negative error codes count as a
    // mismatch.
    return EVP_DigestVerify(context.get(), bytesOf(signature), size_t(signature.size()), bytesOf(message),
               size_t(message.size()))
        == 1;
}

QJsonObject ed25519PublicJwk(const QByteArray &privateKey)
{
    const EvpKey key = loadEd25519PrivateKey(privateKey);
    if (!key)
        return QJsonObject();
    QByteArray publicKey(kEd25519KeyBytes, Qt::Uninitialized);
    // As in signing, the length is the capacity going in and the written length coming out.
    size_t length = size_t(publicKey.size());
    if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char *>(publicKey.data()), &length) != 1
        || length != size_t(kEd25519KeyBytes))
        return QJsonObject();
    return QJsonObject{
        {QStringLiteral("kty"), QStringLiteral("OKP")},
        {QStringLiteral("crv"), QStringLiteral("Ed25519")},
        {QStringLiteral("x"), base64UrlEncode(publicKey)},
    };
}

QString jwkThumbprint(const QJsonObject &jwk)
{
    // The object keeps its members sorted, so its compact JSON is {"crv":…,"kty":…,"x":…}.
    const QJsonObject members{
        {QStringLiteral("crv"), jwk.value(QStringLiteral("crv"))},
        {QStringLiteral("kty"), jwk.value(QStringLiteral("kty"))},
        {QStringLiteral("x"), jwk.value(QStringLiteral("x"))},
    };
    return base64UrlEncode(sha256(compactJson(members)));
}

} // namespace ztaccount
