// The event encryption: the sealed key opens with the private half only, each event's size and IV,
// the built-in key, and no key and no encryption without random bytes or a usable public key.

#include "telemetry/encryption.h"
#include "telemetry/telemetrystream.h"

#include "telemetryrig.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <set>

namespace telemetry_test {
namespace {

// A body of one key and the given events, opened as the collector opens it.
zttest::CollectedUpload sealedBody(Encryption &encryption, const std::vector<QByteArray> &plainTexts)
{
    TelemetryStreamPacker packer;
    const QByteArray key = encryption.sealKey();
    int64_t id = 0;
    for (QByteArray text : plainTexts) {
        EXPECT_TRUE(encryption.encrypt(text));
        packer.add(++id, key, text);
    }
    return zttest::openTelemetryUpload(packer.body().toStdString(), zttest::TelemetryTestKey::shared());
}

TEST(Encryption, EventsDecryptUnderTheSealedKeyWithPaddingAndAFreshIv)
{
    Encryption encryption(testPublicKey());
    ASSERT_TRUE(encryption.hasKey());
    const QByteArray sealed = encryption.sealKey();
    EXPECT_EQ(sealed.size(), 256);
    // OAEP is randomised: sealing again gives other bytes for the same key.
    EXPECT_NE(encryption.sealKey(), sealed);

    // JSON objects of lengths around the block size, as the collector expects them.
    std::vector<QByteArray> texts{QByteArray("{}")};
    for (int length : {8, 15, 16, 17, 31, 32, 100})
        texts.push_back("{\"a\":\"" + QByteArray(length - 8, 'x') + "\"}");
    const zttest::CollectedUpload upload = sealedBody(encryption, texts);
    EXPECT_TRUE(upload.problems.empty()) << upload.problems.front();
    ASSERT_EQ(upload.keys.size(), 1u);
    EXPECT_EQ(upload.keys[0].size(), 16u);
    ASSERT_EQ(upload.events.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i].size());
        EXPECT_EQ(upload.events[i].json, texts[i].toStdString());
        EXPECT_EQ(upload.events[i].size, size_t(16 + 16 * (texts[i].size() / 16) + 16));
        EXPECT_EQ(Encryption::encryptedSize(texts[i].size()), int(upload.events[i].size));
    }

    // The same text twice: different IVs, so different bytes.
    QByteArray first("{\"same\":1}");
    QByteArray second = first;
    ASSERT_TRUE(encryption.encrypt(first));
    ASSERT_TRUE(encryption.encrypt(second));
    EXPECT_NE(first.left(16), second.left(16));
    EXPECT_NE(first, second);

    // Two runs have two keys.
    Encryption other(testPublicKey());
    EXPECT_NE(zttest::TelemetryTestKey::shared().unseal(other.sealKey().toStdString()), upload.keys[0]);
}

TEST(Encryption, NoRandomBytesNoKey)
{
    int calls = 0;
    Encryption encryption(testPublicKey(), [&calls](unsigned char *, int) {
        ++calls;
        return false;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(encryption.hasKey());
    EXPECT_TRUE(encryption.sealKey().isEmpty());
    QByteArray data("{}");
    EXPECT_FALSE(encryption.encrypt(data));
    EXPECT_EQ(data, QByteArray("{}"));
}

TEST(Encryption, NoIvNoEncryption)
{
    int calls = 0;
    // The key comes, the IV of the first event does not.
    Encryption encryption(testPublicKey(), [&calls](unsigned char *buffer, int length) {
        if (calls++ > 0)
            return false;
        std::fill(buffer, buffer + length, 0x5a);
        return true;
    });
    ASSERT_TRUE(encryption.hasKey());
    QByteArray data("{}");
    EXPECT_FALSE(encryption.encrypt(data));
    EXPECT_EQ(data, QByteArray("{}"));
}

TEST(Encryption, UnusablePublicKeysSealNothing)
{
    const QByteArray good = testPublicKey();
    const QByteArray cases[] = {QByteArray(), good.left(good.size() - 1), good + QByteArray("\0", 1),
                                QByteArray(270, '\x30')};
    for (const QByteArray &key : cases) {
        SCOPED_TRACE(key.size());
        Encryption encryption(key);
        EXPECT_TRUE(encryption.sealKey().isEmpty());
    }
}

TEST(Encryption, TheBuiltInKeyIsAn2048BitRsaPublicKey)
{
    const QByteArray key = builtInTelemetryPublicKey();
    ASSERT_EQ(key.size(), 270);
    const auto *der = reinterpret_cast<const unsigned char *>(key.constData());
    EVP_PKEY *pkey = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &der, key.size());
    ASSERT_NE(pkey, nullptr);
    EXPECT_EQ(EVP_PKEY_get_bits(pkey), 2048);
    EVP_PKEY_free(pkey);
    Encryption encryption(key);
    EXPECT_EQ(encryption.sealKey().size(), 256);
}

} // namespace
} // namespace telemetry_test
