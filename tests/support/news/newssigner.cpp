/*
 * Holds an RSA key generated once and signs SHA-256 digests with it using PSS or PKCS#1 padding,
 * then splices the base64 signature into the document text. When key generation fails, every
 * method returns an empty string.
 */
#include "news/newssigner.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace zttest {

struct NewsSigningKey::Key
{
    EVP_PKEY *pkey = nullptr;
    // EVP_PKEY_free accepts null, so a Key whose generation failed is destroyed without harm.
    ~Key() { EVP_PKEY_free(pkey); }
};

NewsSigningKey::NewsSigningKey()
{
    auto key = std::make_unique<Key>();
    key->pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048));
    // On failure m_key stays null, so isValid answers false.
    if (key->pkey)
        m_key = std::move(key);
}

NewsSigningKey::~NewsSigningKey() = default;

std::string NewsSigningKey::publicKey() const
{
    if (!m_key)
        return {};
    unsigned char *der = nullptr;
    // With der null, OpenSSL allocates the buffer itself; it is freed below once it has been
    // copied.
    const int length = i2d_PublicKey(m_key->pkey, &der);
    if (length <= 0)
        return {};
    std::string bytes(reinterpret_cast<const char *>(der), size_t(length));
    OPENSSL_free(der);
    return bytes;
}

std::string NewsSigningKey::sign(const std::string &message, Padding padding) const
{
    if (!m_key)
        return {};
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    EVP_PKEY_CTX *operation = nullptr;
    std::string signature;
    // The key context set up here belongs to the digest context and is freed with it.
    bool ready = context && EVP_DigestSignInit(context, &operation, EVP_sha256(), nullptr, m_key->pkey) == 1;
    if (ready && padding != Padding::Pkcs1) {
        ready = EVP_PKEY_CTX_set_rsa_padding(operation, RSA_PKCS1_PSS_PADDING) == 1 &&
                EVP_PKEY_CTX_set_rsa_pss_saltlen(
                    operation, padding == Padding::PssMaxSalt ? RSA_PSS_SALTLEN_MAX : RSA_PSS_SALTLEN_DIGEST) == 1 &&
                EVP_PKEY_CTX_set_rsa_mgf1_md(operation, EVP_sha256()) == 1;
    }
    size_t length = 0;
    // The first call, with no buffer, only asks for the largest signature size; the second call
    // writes the signature and may shorten it.
    if (ready && EVP_DigestSign(context, nullptr, &length, reinterpret_cast<const unsigned char *>(message.data()),
                                message.size()) == 1) {
        signature.resize(length);
        if (EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
                           reinterpret_cast<const unsigned char *>(message.data()), message.size()) == 1)
            signature.resize(length);
        else
            signature.clear();
    }
    EVP_MD_CTX_free(context);
    return signature;
}

std::string NewsSigningKey::signDocument(const std::string &unsignedText, char lastByte, Padding padding) const
{
    const std::string signature = sign(unsignedText, padding);
    // Base64 takes 4 characters for every 3 bytes, rounded up: a 256-byte signature needs 4*86 =
    // 344 characters.
    std::string text(4 * ((signature.size() + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(text.data()),
                                        reinterpret_cast<const unsigned char *>(signature.data()), int(signature.size()));
    text.resize(size_t(written > 0 ? written : 0));
    // An empty unsignedText yields just the signature field followed by lastByte.
    std::string document = unsignedText.substr(0, 1) + "\"signature\": \"" + text + "\", ";
    if (unsignedText.size() > 1)
        document += unsignedText.substr(1);
    document += lastByte;
    return document;
}

const NewsSigningKey &processNewsKey()
{
    // Generated on the first call; C++ makes that initialization happen only once, even across
    // threads.
    static const NewsSigningKey key;
    return key;
}

} // namespace zttest
