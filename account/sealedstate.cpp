/*
 * Seals and opens byte strings with AES-256-GCM through OpenSSL, as blobs laid out as nonce, then
 * tag, then ciphertext. It also builds the associated data that ties a context's blob to its
 * installation, generation and key name. sealAesGcm and openAesGcm each make their own cipher
 * context, which the unique_ptr deleter frees on every return, and they share no state.
 */
#include "account/sealedstate.h"

#include "account/keymaterial.h"
#include "account/seerixcontext.h"

#include <openssl/evp.h>

#include <memory>

namespace ztaccount {

namespace {

// AES-256 needs exactly 32 key bytes, so both functions refuse any other length before OpenSSL is
// called.
constexpr int kKeyBytes = 32;

struct CipherContextDeleter
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// OpenSSL takes unsigned char pointers, and the offset lets a call write into the middle of a
// blob, such as just after the 28-byte header.
unsigned char *writable(QByteArray &bytes, int offset = 0)
{
    return reinterpret_cast<unsigned char *>(bytes.data()) + offset;
}

const unsigned char *readable(const QByteArray &bytes, int offset = 0)
{
    return reinterpret_cast<const unsigned char *>(bytes.constData()) + offset;
}

} // namespace

QByteArray sealAesGcm(const QByteArray &plaintext, const QByteArray &key, const QByteArray &associatedData)
{
    if (key.size() != kKeyBytes)
        return QByteArray();
    const QByteArray nonce = randomBytes(kSealNonceBytes);
    if (nonce.size() != kSealNonceBytes)
        return QByteArray();
    const CipherContext context(EVP_CIPHER_CTX_new());
    if (!context)
        return QByteArray();
    // Nonce, tag and ciphertext share one allocation, so a 10-byte plaintext gives a blob of 12 +
    // 16 + 10 = 38 bytes.
    QByteArray blob(kSealOverheadBytes + plaintext.size(), Qt::Uninitialized);
    int length = 0;
    // The default nonce length of GCM is the 12 bytes used here.
    bool ok = EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, readable(key), readable(nonce)) == 1;
    // Associated data goes in with a null output buffer, so it is authenticated but not encrypted;
    // empty associated data is skipped.
    if (ok && !associatedData.isEmpty())
        ok = EVP_EncryptUpdate(context.get(), nullptr, &length, readable(associatedData), associatedData.size()) == 1;
    if (ok && !plaintext.isEmpty()) {
        ok = EVP_EncryptUpdate(context.get(), writable(blob, kSealOverheadBytes), &length, readable(plaintext),
                 plaintext.size())
                == 1
            && length == plaintext.size();
    }
    if (ok)
        ok = EVP_EncryptFinal_ex(context.get(), writable(blob, kSealOverheadBytes + plaintext.size()), &length) == 1
            && length == 0;
    // The tag lands at bytes 12 to 27, after the nonce's place. The nonce itself is copied in
    // last, once every step has passed.
    if (ok)
        ok = EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kSealTagBytes, writable(blob, kSealNonceBytes)) == 1;
    if (!ok)
        return QByteArray();
    std::copy(nonce.constBegin(), nonce.constEnd(), blob.begin());
    return blob;
}

bool openAesGcm(const QByteArray &blob, const QByteArray &key, const QByteArray &associatedData,
    QByteArray &plaintext)
{
    plaintext.clear();
    // 28 bytes is the smallest valid blob, the seal of an empty plaintext.
    if (key.size() != kKeyBytes || blob.size() < kSealOverheadBytes)
        return false;
    const CipherContext context(EVP_CIPHER_CTX_new());
    if (!context)
        return false;
    const int ciphertextLength = blob.size() - kSealOverheadBytes;
    QByteArray opened(ciphertextLength, Qt::Uninitialized);
    // The tag is copied because the tag control call takes a writable pointer.
    QByteArray tag = blob.mid(kSealNonceBytes, kSealTagBytes);
    int length = 0;
    // The nonce is read from the blob's first 12 bytes.
    bool ok = EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, readable(key), readable(blob)) == 1;
    if (ok && !associatedData.isEmpty())
        ok = EVP_DecryptUpdate(context.get(), nullptr, &length, readable(associatedData), associatedData.size()) == 1;
    if (ok && ciphertextLength > 0) {
        ok = EVP_DecryptUpdate(context.get(), writable(opened), &length, readable(blob, kSealOverheadBytes),
                 ciphertextLength)
                == 1
            && length == ciphertextLength;
    }
    if (ok)
        ok = EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kSealTagBytes, writable(tag)) == 1;
    // The tag is checked here; nothing is handed out before it passed.
    if (ok)
        ok = EVP_DecryptFinal_ex(context.get(), writable(opened, ciphertextLength), &length) == 1 && length == 0;
    if (!ok)
        return false;
    plaintext = opened;
    return true;
}

QByteArray seerixAad(const SeerixContext &context)
{
    // With generation 5 the text is "seerix/" + installation + "/5/" + keyRef, so a change to any
    // of the three makes the open fail.
    return QStringLiteral("seerix/%1/%2/%3")
        .arg(context.installation, QString::number(context.generation), context.keyRef)
        .toUtf8();
}

} // namespace ztaccount
