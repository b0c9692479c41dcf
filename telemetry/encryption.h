#pragma once

// The encryption of the usage events. One AES-128 key per program run, made from the
// cryptographic random generator when the object is built: each event is encrypted with it in
// CBC mode with PKCS#7 padding under a fresh random 16-byte IV (the IV, then the cipher text), and
// the key itself leaves the object only sealed with RSA-OAEP (SHA-256 as OAEP and MGF1 digest)
// under the collector's public key, so that only the collector can read the events.
//
// One thread at a time (the telemetry writer's jobs use it one after another).

#include <QByteArray>

#include <functional>

class IEncryptionAPI
{
public:
    virtual ~IEncryptionAPI() = default;

    // The run's key sealed under the public key (256 bytes for a 2048-bit key); empty on failure.
    virtual QByteArray sealKey() = 0;
    // Replaces the bytes by the IV and their cipher text; false (bytes unchanged) on failure.
    virtual bool encrypt(QByteArray &data) = 0;
};

// Fills the buffer with cryptographically random bytes; false when it cannot.
using RandomBytesSource = std::function<bool(unsigned char *buffer, int length)>;

class Encryption final : public IEncryptionAPI
{
public:
    static constexpr int kKeyBytes = 16; // AES-128
    static constexpr int kBlockBytes = 16;

    // publicKey: an RSA public key as PKCS#1 RSAPublicKey DER. Without random bytes for the key
    // the object holds none, and sealKey and encrypt fail.
    explicit Encryption(const QByteArray &publicKey, RandomBytesSource random = {});
    ~Encryption() override;
    Encryption(const Encryption &) = delete;
    Encryption &operator=(const Encryption &) = delete;

    QByteArray sealKey() override;
    bool encrypt(QByteArray &data) override;

    bool hasKey() const { return m_hasKey; }

    // The encrypted size of `plainLength` bytes: IV, whole blocks and the padding block.
    static int encryptedSize(int plainLength) { return kBlockBytes + (plainLength / kBlockBytes + 1) * kBlockBytes; }

private:
    struct Context;

    QByteArray m_publicKey;
    RandomBytesSource m_random;
    unsigned char m_key[kKeyBytes] = {};
    bool m_hasKey = false;
    Context *m_context = nullptr;
};

// The editor's own telemetry public key (RSA-2048, PKCS#1 RSAPublicKey DER, 270 bytes), built in.
QByteArray builtInTelemetryPublicKey();
