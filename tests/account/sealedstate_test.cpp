// Sealed blobs: the AES-GCM test cases opened through the blob layout (nonce, tag, ciphertext),
// fresh nonces, and every way a blob, key or associated data can fail to fit.

#include "account/sealedstate.h"

#include "account/seerixcontext.h"

#include <gtest/gtest.h>

namespace file_sealedstate_test {

using namespace ztaccount;

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Each case's blob is built as nonce, then tag, then ciphertext, so the order in which the pieces
// are joined below is the layout openAesGcm expects, and a tag that matches proves the layout is
// read correctly.
TEST(SealedState, OpensTheAesGcmTestCasesInTheBlobLayout)
{
    // The 256-bit test cases of the GCM standard (13 to 16): nonce, tag and ciphertext joined.
    const QByteArray k15 = hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    const QByteArray iv15 = hex("cafebabefacedbaddecaf888");
    const QByteArray p15 = hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6"
                               "b525b16aedf5aa0de657ba637b391aafd255");
    const QByteArray c15 = hex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056"
                               "828838c5f61e6393ba7a0abcc9f662898015ad");
    // One published case: the key, nonce and associated data given to openAesGcm, and the
    // plaintext it must produce from the ciphertext and tag.
    struct Case
    {
        const char *name;
        QByteArray key, nonce, aad, plaintext, ciphertext, tag;
    };
    // The four cases reach from an empty plaintext with only a tag, through one block and four
    // blocks, to associated data with a plaintext cut short of a whole block by left(60).
    const Case cases[] = {
        {"13: empty", QByteArray(32, '\0'), QByteArray(12, '\0'), {}, {}, {}, hex("530f8afbc74536b9a963b4f1c4cb738b")},
        {"14: one zero block", QByteArray(32, '\0'), QByteArray(12, '\0'), {}, QByteArray(16, '\0'),
            hex("cea7403d4d606b6e074ec5d3baf39d18"), hex("d0d1c8a799996bf0265b98b5d48ab919")},
        {"15: four blocks", k15, iv15, {}, p15, c15, hex("b094dac5d93471bdec1a502270e3cc6c")},
        {"16: associated data", k15, iv15, hex("feedfacedeadbeeffeedfacedeadbeefabaddad2"), p15.left(60), c15.left(60),
            hex("76fc6ece0f4e1768cddf8853bb2d551b")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from "leftover" shows that a successful open replaces the output, even with the
        // empty plaintext of case 13.
        QByteArray opened("leftover");
        EXPECT_TRUE(openAesGcm(c.nonce + c.tag + c.ciphertext, c.key, c.aad, opened));
        EXPECT_EQ(opened, c.plaintext);
        // The tag is checked: the same blob under other associated data does not open.
        EXPECT_FALSE(openAesGcm(c.nonce + c.tag + c.ciphertext, c.key, c.aad + "x", opened));
        // A failed open empties the output rather than leaving the previous plaintext in it.
        EXPECT_TRUE(opened.isEmpty());
    }
}

// Two seals of the same text under the same key and associated data must differ, and both must
// open.
TEST(SealedState, SealsWithAFreshNonceThatBothOpen)
{
    const QByteArray key(32, '\x42');
    const QByteArray aad = "vault-abc";
    const QByteArray text = R"({"installation_id":"zti_x"})";
    const QByteArray first = sealAesGcm(text, key, aad);
    const QByteArray second = sealAesGcm(text, key, aad);
    // The blob grows by 28 bytes over the plaintext: the 12-byte nonce and the 16-byte tag before
    // the ciphertext.
    ASSERT_EQ(first.size(), 28 + text.size());
    EXPECT_NE(first, second);
    // The nonce is the first 12 bytes, so two equal prefixes would mean a reused nonce.
    EXPECT_NE(first.left(12), second.left(12)) << "fresh nonces";
    for (const QByteArray &blob : {first, second}) {
        QByteArray opened;
        EXPECT_TRUE(openAesGcm(blob, key, aad, opened));
        EXPECT_EQ(opened, text);
    }

    // An empty plaintext still gives a full 28-byte blob, and opening it yields an empty result in
    // place of "leftover".
    const QByteArray empty = sealAesGcm(QByteArray(), key, aad);
    EXPECT_EQ(empty.size(), 28);
    QByteArray opened("leftover");
    EXPECT_TRUE(openAesGcm(empty, key, aad, opened));
    EXPECT_TRUE(opened.isEmpty());
    // Empty associated data is associated data too.
    const QByteArray noAad = sealAesGcm(text, key, QByteArray());
    EXPECT_TRUE(openAesGcm(noAad, key, QByteArray(), opened));
    EXPECT_FALSE(openAesGcm(noAad, key, "x", opened));
}

// Every single-bit change of the blob, a wrong length of blob or key, another key and other
// associated data must each fail to open.
TEST(SealedState, AnyChangeOrMisfitFailsToOpen)
{
    const QByteArray key(32, '\x07');
    const QByteArray aad = "vault-abc/pendingLogin";
    const QByteArray blob = sealAesGcm("secret state", key, aad);
    // 40 bytes are the 28 of nonce and tag plus the 12 characters of "secret state".
    ASSERT_EQ(blob.size(), 40);
    QByteArray opened;
    for (int byte = 0; byte < blob.size(); ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            // Each flip works on a copy, so the untouched blob still opens at the end.
            QByteArray flipped = blob;
            flipped[byte] = char(flipped[byte] ^ (1 << bit));
            EXPECT_FALSE(openAesGcm(flipped, key, aad, opened)) << "byte " << byte << " bit " << bit;
        }
    }
    // 27 bytes cannot even hold nonce and tag; 28 bytes hold them but drop the ciphertext the tag
    // was computed over.
    EXPECT_FALSE(openAesGcm(blob.left(27), key, aad, opened));
    EXPECT_FALSE(openAesGcm(blob.left(28), key, aad, opened));
    EXPECT_FALSE(openAesGcm(blob + 'x', key, aad, opened));
    // A key of 31 or 33 bytes is refused, not padded or cut to 32.
    EXPECT_FALSE(openAesGcm(blob, key.left(31), aad, opened));
    EXPECT_FALSE(openAesGcm(blob, key + 'k', aad, opened));
    EXPECT_FALSE(openAesGcm(blob, QByteArray(32, '\x08'), aad, opened));
    EXPECT_FALSE(openAesGcm(blob, key, "vault-abc/pendingAuth", opened));
    // The output is still empty after the last failed open, though nothing was ever opened into it
    // here.
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(openAesGcm(blob, key, aad, opened));

    // Sealing with a key of the wrong length, or none, returns an empty blob rather than a sealed
    // one.
    EXPECT_TRUE(sealAesGcm("x", key.left(31), aad).isEmpty());
    EXPECT_TRUE(sealAesGcm("x", QByteArray(), aad).isEmpty());
}

// The associated data for Seerix joins "seerix", the installation, the generation and the key name
// with slashes, so a blob opens only under the same three values.
TEST(SealedState, SeerixAssociatedDataBindsInstallationGenerationAndKeyName)
{
    SeerixContext context;
    context.installation = QStringLiteral("zti_") + QString(43, QLatin1Char('A'));
    context.generation = 7;
    context.keyRef = QStringLiteral("seerix-vault-k1");
    const QByteArray aad = seerixAad(context);
    // For generation 7 and key "seerix-vault-k1" this gives "seerix/zti_AAA…A/7/seerix-vault-k1".
    EXPECT_EQ(aad, "seerix/zti_" + QByteArray(43, 'A') + "/7/seerix-vault-k1");

    SeerixContext otherInstallation = context;
    otherInstallation.installation = QStringLiteral("zti_") + QString(43, QLatin1Char('B'));
    SeerixContext otherGeneration = context;
    otherGeneration.generation = 8;
    SeerixContext otherKey = context;
    otherKey.keyRef = QStringLiteral("seerix-vault-k2");
    // State and row revision change as the context is used, so they must leave the associated data
    // untouched or stored blobs would stop opening.
    SeerixContext otherState = context;
    otherState.state.insert(QStringLiteral("position"), 3);
    otherState.revision = 4;
    EXPECT_NE(seerixAad(otherInstallation), aad);
    EXPECT_NE(seerixAad(otherGeneration), aad);
    EXPECT_NE(seerixAad(otherKey), aad);
    EXPECT_EQ(seerixAad(otherState), aad) << "the sealed state and the row revision take no part";

    const QByteArray key(32, '\x11');
    const QByteArray blob = sealAesGcm("{}", key, aad);
    QByteArray opened;
    EXPECT_TRUE(openAesGcm(blob, key, seerixAad(context), opened));
    // Moving the generation from 7 to 8 is enough to make the old blob fail to open.
    EXPECT_FALSE(openAesGcm(blob, key, seerixAad(otherGeneration), opened)) << "a blob of another generation";
}

} // namespace file_sealedstate_test
