/*
 * Holds one random AES key per object, made at construction and wiped on failure and in the
 * destructor. sealKey hands that key out only under RSA-OAEP, and encrypt uses it for each event.
 * Both read the same key and the m_hasKey flag. encrypt also reuses the one cipher context,
 * resetting it after every call, so calls must not overlap.
 */
#include "telemetry/encryption.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

namespace {

struct TelemetryPkeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct TelemetryPkeyContextFree
{
    void operator()(EVP_PKEY_CTX *context) const { EVP_PKEY_CTX_free(context); }
};

bool telemetrySystemRandom(unsigned char *buffer, int length)
{
    return RAND_bytes(buffer, length) == 1;
}

} // namespace

struct Encryption::Context
{
    EVP_CIPHER_CTX *cipher = EVP_CIPHER_CTX_new();
    ~Context() { EVP_CIPHER_CTX_free(cipher); }
};

Encryption::Encryption(const QByteArray &publicKey, RandomBytesSource random)
    : m_publicKey(publicKey), m_random(random ? std::move(random) : RandomBytesSource(telemetrySystemRandom)),
      m_context(new Context)
{
    // When the random source fails, the key bytes are wiped and m_hasKey stays false, so every
    // later sealKey and encrypt call fails.
    m_hasKey = m_random(m_key, kKeyBytes);
    if (!m_hasKey)
        OPENSSL_cleanse(m_key, sizeof m_key);
}

Encryption::~Encryption()
{
    OPENSSL_cleanse(m_key, sizeof m_key);
    delete m_context;
}

QByteArray Encryption::sealKey()
{
    if (!m_hasKey || m_publicKey.isEmpty())
        return {};
    const auto *der = reinterpret_cast<const unsigned char *>(m_publicKey.constData());
    const unsigned char *end = der;
    // d2i_PublicKey moves `end` past the bytes it consumed; comparing it with der + size rejects a
    // key followed by extra bytes.
    std::unique_ptr<EVP_PKEY, TelemetryPkeyFree> key(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &end, m_publicKey.size()));
    // The whole text must be the one key.
    if (!key || end != der + m_publicKey.size())
        return {};
    std::unique_ptr<EVP_PKEY_CTX, TelemetryPkeyContextFree> context(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!context || EVP_PKEY_encrypt_init(context.get()) != 1
        || EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) != 1
        || EVP_PKEY_CTX_set_rsa_oaep_md(context.get(), EVP_sha256()) != 1
        || EVP_PKEY_CTX_set_rsa_mgf1_md(context.get(), EVP_sha256()) != 1)
        return {};
    size_t length = 0;
    // The first call, with no output buffer, only asks for the sealed length (the modulus size,
    // 256 for a 2048-bit key). The second call writes the bytes and may report a shorter length,
    // hence the truncate.
    if (EVP_PKEY_encrypt(context.get(), nullptr, &length, m_key, kKeyBytes) != 1 || length == 0)
        return {};
    QByteArray sealed(int(length), Qt::Uninitialized);
    if (EVP_PKEY_encrypt(context.get(), reinterpret_cast<unsigned char *>(sealed.data()), &length, m_key,
                         kKeyBytes)
        != 1)
        return {};
    sealed.truncate(int(length));
    return sealed;
}

bool Encryption::encrypt(QByteArray &data)
{
    if (!m_hasKey || !m_context->cipher)
        return false;
    // For 20 plain bytes this is 16 + (1 + 1) * 16 = 48. For 32 bytes it is 16 + 3 * 16 = 64,
    // because a whole padding block is added.
    QByteArray out(encryptedSize(data.size()), Qt::Uninitialized);
    // The IV is drawn straight into the first block of the output, and the cipher text is written
    // after it.
    auto *iv = reinterpret_cast<unsigned char *>(out.data());
    if (!m_random(iv, kBlockBytes))
        return false;
    EVP_CIPHER_CTX *cipher = m_context->cipher;
    int written = 0;
    int last = 0;
    const bool done = EVP_EncryptInit_ex(cipher, EVP_aes_128_cbc(), nullptr, m_key, iv) == 1
        && EVP_EncryptUpdate(cipher, iv + kBlockBytes, &written,
                             reinterpret_cast<const unsigned char *>(data.constData()), data.size())
            == 1
        && EVP_EncryptFinal_ex(cipher, iv + kBlockBytes + written, &last) == 1;
    // The context is reset on success and on failure alike, so the next call starts clean. A size
    // other than the one predicted also counts as failure, and `data` is then left untouched.
    EVP_CIPHER_CTX_reset(m_context->cipher);
    if (!done || kBlockBytes + written + last != out.size())
        return false;
    data = std::move(out);
    return true;
}
