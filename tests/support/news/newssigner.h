#pragma once

// An RSA-2048 news key pair made at test time, which signs news documents as the maker's signing
// script does (telemetry/newsdocument.h has the layout): the verifier under test is handed
// publicKey(). Made with OpenSSL 3; any thread after construction.

#include <memory>
#include <string>

namespace zttest {

class NewsSigningKey
{
public:
    enum class Padding {
        PssDigestSalt, // RSA-PSS with a 32-byte salt (the signing script's)
        PssMaxSalt,    // RSA-PSS with the longest salt the key allows
        Pkcs1,         // PKCS#1 v1.5, which the news verifier must refuse
    };

    NewsSigningKey();
    ~NewsSigningKey();
    NewsSigningKey(const NewsSigningKey &) = delete;
    NewsSigningKey &operator=(const NewsSigningKey &) = delete;

    bool isValid() const { return m_key != nullptr; }
    // PKCS#1 RSAPublicKey DER (270 bytes).
    std::string publicKey() const;

    // The SHA-256 signature of the message (256 bytes; empty on failure).
    std::string sign(const std::string &message, Padding padding = Padding::PssDigestSalt) const;
    // The published form of an unsigned document: its first byte, "signature": "<base64>", ", ", its
    // other bytes, then `lastByte`. The document signed is `unsignedText` as it is.
    std::string signDocument(const std::string &unsignedText, char lastByte = '\n',
                             Padding padding = Padding::PssDigestSalt) const;

private:
    struct Key;
    std::unique_ptr<Key> m_key;
};

// One key per process, made on first use (key generation takes a while).
const NewsSigningKey &processNewsKey();

} // namespace zttest
