// Canonical base64url, SHA-256, random tokens and identifier syntax, and Ed25519 with raw keys,
// checked against the published vectors (RFC 4648, RFC 7636, RFC 8032, RFC 8037) as well as
// against their own round trips.

#include "account/base64url.h"
#include "account/keymaterial.h"
#include "account/strictjson.h"

#include <QSet>

#include <gtest/gtest.h>

namespace file_keymaterial_test {

using namespace ztaccount;

// Turns a test vector's hex text into bytes. An empty text gives an empty array.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

TEST(Base64Url, EncodesTheRfc4648VectorsWithoutFill)
{
    struct Case
    {
        const char *bytes;
        const char *text;
    };
    // Each group of three bytes gives four characters, and the remainder gives two or three
    // characters with no '=' padding. For example, "fo" becomes "Zm8".
    const Case cases[] = {
        {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base64UrlEncode(QByteArray(c.bytes)), QLatin1String(c.text));
        EXPECT_EQ(base64UrlDecodeStrict(QLatin1String(c.text)), QByteArray(c.bytes));
    }
    // The URL-safe alphabet.
    EXPECT_EQ(base64UrlEncode(hex("fbff")), QStringLiteral("-_8"));
    EXPECT_EQ(base64UrlDecodeStrict(QStringLiteral("-_8")), hex("fbff"));
}

TEST(Base64Url, StrictDecodingRefusesEveryNonCanonicalText)
{
    // "AA" is canonical because its spare bits are zero. "AB", which sets those bits, is refused
    // below.
    EXPECT_EQ(base64UrlDecodeStrict(QStringLiteral("AA")), QByteArray(1, '\0'));
    const char *const refused[] = {
        "AB",        // bits beyond the encoded byte
        "AA==",      // fill
        "Zg=",       // partial fill
        "A",         // one lone character
        "",          // nothing
        "Zm9v YmFy", // white space
        "Zm9v\nYmFy",
        "+/8",       // the standard alphabet
        "Zm9v.",
        "Zm8=Zm8",
        "\xC3\xA9\xC3\xA9", // outside Latin-1's ASCII part
    };
    // An empty result is the refusal, which is also why the empty text counts as refused here.
    for (const char *text : refused) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(base64UrlDecodeStrict(QString::fromUtf8(text)).isEmpty());
    }
    // U+0100 has no Latin-1 form, so it cannot be read as a base64url character.
    EXPECT_TRUE(base64UrlDecodeStrict(QStringLiteral("Zm9\u0100")).isEmpty()) << "a character beyond Latin-1";
}

TEST(KeyMaterial, Sha256MatchesTheKnownDigestsAndThePkceExample)
{
    EXPECT_EQ(sha256(QByteArray()).toHex(), QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(sha256("abc").toHex(), QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // RFC 7636, appendix B: the S256 challenge of the example verifier.
    const unsigned char octets[] = {116, 24, 223, 180, 151, 153, 224, 37, 79, 250, 96, 125, 216, 173, 187, 186, 22,
        212, 37, 77, 105, 214, 191, 240, 91, 88, 5, 88, 83, 132, 141, 121};
    const QByteArray verifierOctets(reinterpret_cast<const char *>(octets), int(sizeof octets));
    // The example's verifier is the unpadded base64url text of its octets. The challenge is the
    // hash of that text's ASCII bytes, not of the octets.
    const QString verifier = base64UrlEncode(verifierOctets);
    EXPECT_EQ(verifier, QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"));
    EXPECT_EQ(base64UrlEncode(sha256(verifier.toLatin1())), QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST(KeyMaterial, Ed25519SignsAndVerifiesTheRfc8032Vectors)
{
    struct Case
    {
        const char *name;
        const char *secret;
        const char *publicKey;
        const char *message;
        const char *signature;
    };
    const Case cases[] = {
        {"test 1", "9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f",
            "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
            "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"test 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
            "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
            "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
        {"test 3", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
            "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
            "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray secret = hex(c.secret), message = hex(c.message), signature = hex(c.signature);
        // Ed25519 signing is deterministic, so the exact vector signature must come out.
        EXPECT_EQ(signEd25519(message, secret), signature) << "signatures are deterministic";
        // The public key is derived from the 32-byte secret alone, and the JWK's x member must
        // decode to the vector's public key.
        const QJsonObject jwk = ed25519PublicJwk(secret);
        EXPECT_EQ(base64UrlDecodeStrict(jwk.value(QStringLiteral("x")).toString()), hex(c.publicKey));
        EXPECT_TRUE(verifyEd25519(message, signature, jwk));

        QByteArray flipped = signature;
        // A single flipped bit in the signature, or one extra byte in the message, must each fail
        // verification.
        flipped[5] = char(flipped[5] ^ 0x01);
        EXPECT_FALSE(verifyEd25519(message, flipped, jwk));
        EXPECT_FALSE(verifyEd25519(message + "x", signature, jwk));
    }
}

TEST(KeyMaterial, PublicJwkAndThumbprintMatchRfc8037)
{
    // RFC 8037, appendix A: the key of RFC 8032's first test.
    const QByteArray secret = base64UrlDecodeStrict(QStringLiteral("nWHpie_2HxA0iMn8kzhmeDTCpLt3RoaEzRlyMlhzx1H"));
    // A raw Ed25519 private key is exactly 32 bytes.
    ASSERT_EQ(secret.size(), 32);
    const QJsonObject jwk = ed25519PublicJwk(secret);
    EXPECT_EQ(jwk,
        (QJsonObject{{QStringLiteral("kty"), QStringLiteral("OKP")}, {QStringLiteral("crv"), QStringLiteral("Ed25519")},
            {QStringLiteral("x"), QStringLiteral("11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo")}}));
    EXPECT_EQ(ed25519PublicJwk(secret), jwk) << "stable";
    EXPECT_EQ(jwkThumbprint(jwk), QStringLiteral("kPrK_qmxVWaYVA9wwBF6Iuo3vVzz7TxHCTwXBygrS4k"));
    // 43 characters is the unpadded base64url length of a 32-byte SHA-256 digest.
    EXPECT_EQ(jwkThumbprint(jwk).size(), 43);
    // Other members take no part in the thumbprint.
    QJsonObject withExtras = jwk;
    withExtras.insert(QStringLiteral("kid"), QStringLiteral("k1"));
    withExtras.insert(QStringLiteral("use"), QStringLiteral("sig"));
    // Extra members such as kid and use do not change the thumbprint.
    EXPECT_EQ(jwkThumbprint(withExtras), jwkThumbprint(jwk));

    // Appendix A.4: the compact JWS of "Example of Ed25519 signing".
    const QString signingInput = QStringLiteral("eyJhbGciOiJFZERTQSJ9.RXhhbXBsZSBvZiBFZDI1NTE5IHNpZ25pbmc");
    // The JWS signing input is signed as its own ASCII bytes.
    EXPECT_EQ(base64UrlEncode(signEd25519(signingInput.toLatin1(), secret)),
        QStringLiteral("hgyY0il_MGCjP0JzlnLWG1PPOt7-09PGcvMg3AIbQR6dWbhijcNR4ki4iylGjg5BhVsPt9g7sVvpAr_MuM0KAg"));
}

TEST(KeyMaterial, KeysOfAnyOtherLengthAndUnfitJwksAreRefused)
{
    const QByteArray secret = hex("9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f");
    // Any length other than 32 is refused at every entry point: loading fails, the signature is
    // empty and the JWK is empty.
    for (int length : {0, 31, 33, 64}) {
        SCOPED_TRACE(length);
        const QByteArray key(length, 'k');
        EXPECT_FALSE(loadEd25519PrivateKey(key));
        EXPECT_TRUE(signEd25519("m", key).isEmpty());
        EXPECT_TRUE(ed25519PublicJwk(key).isEmpty());
    }
    EXPECT_TRUE(loadEd25519PrivateKey(secret));

    const QByteArray signature = signEd25519("m", secret);
    const QJsonObject jwk = ed25519PublicJwk(secret);
    ASSERT_TRUE(verifyEd25519("m", signature, jwk));
    const QString x = jwk.value(QStringLiteral("x")).toString();
    struct Case
    {
        const char *name;
        const char *member;
        QJsonValue value; // Undefined removes the member
    };
    // Each case changes a single member of a JWK that verifies correctly, so each refusal traces
    // back to that one change.
    const Case cases[] = {
        {"private part", "d", QStringLiteral("nWHpie_2HxA0iMn8kzhmeDTCpLt3RoaEzRlyMlhzx1H")},
        {"other key type", "kty", QStringLiteral("EC")},
        {"other curve", "crv", QStringLiteral("Ed448")},
        {"no key type", "kty", QJsonValue::Undefined},
        {"no x", "x", QJsonValue::Undefined},
        {"x as a number", "x", 1},
        {"x with fill", "x", x + QStringLiteral("=")},
        {"x of 31 bytes", "x", base64UrlEncode(base64UrlDecodeStrict(x).left(31))},
        {"x in the standard alphabet", "x", QString(x).replace(QLatin1Char('_'), QLatin1Char('/'))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject changed = jwk;
        if (c.value.isUndefined())
            changed.remove(QLatin1String(c.member));
        else
            changed.insert(QLatin1String(c.member), c.value);
        EXPECT_FALSE(verifyEd25519("m", signature, changed));
    }
    // A signature must be exactly 64 bytes, so 63 bytes or 65 bytes are refused.
    EXPECT_FALSE(verifyEd25519("m", signature.left(63), jwk));
    EXPECT_FALSE(verifyEd25519("m", signature + 'x', jwk));
}

TEST(KeyMaterial, RandomTokensAreFortyThreeUrlSafeCharactersAndDiffer)
{
    QSet<QString> seen;
    for (int i = 0; i < 32; ++i) {
        // Each token is 32 random bytes encoded as 43 unpadded characters, with no prefix.
        const QString token = randomToken();
        EXPECT_EQ(token.size(), 43);
        EXPECT_FALSE(token.contains(QLatin1Char('=')));
        EXPECT_EQ(base64UrlDecodeStrict(token).size(), 32);
        EXPECT_TRUE(isValidTokenSyntax(token, QString()));
        seen.insert(token);
    }
    // Every one of the 32 draws is distinct.
    EXPECT_EQ(seen.size(), 32);
    EXPECT_EQ(randomBytes(12).size(), 12);
    EXPECT_EQ(randomBytes(0).size(), 0);
    EXPECT_NE(randomBytes(32), randomBytes(32));
}

TEST(KeyMaterial, TokenSyntaxIsThePrefixAndFortyThreeCharacters)
{
    const QString body(43, QLatin1Char('a'));
    const QString zti = QStringLiteral("zti_");
    struct Case
    {
        const char *name;
        QString text;
        QString prefix;
        bool valid;
    };
    const Case cases[] = {
        {"installation id", zti + QStringLiteral("Az09-_") + QString(37, QLatin1Char('x')), zti, true},
        {"42 characters", zti + QString(42, QLatin1Char('a')), zti, false},
        {"44 characters", zti + QString(44, QLatin1Char('a')), zti, false},
        {"plus", zti + QString(42, QLatin1Char('a')) + QLatin1Char('+'), zti, false},
        {"slash", zti + QLatin1Char('/') + QString(42, QLatin1Char('a')), zti, false},
        {"fill", zti + QString(42, QLatin1Char('a')) + QLatin1Char('='), zti, false},
        {"missing prefix", body, zti, false},
        {"other prefix", QStringLiteral("zts_") + body, zti, false},
        {"Seerix token", QStringLiteral("zts_") + body, QStringLiteral("zts_"), true},
        {"chain token without prefix", body, QString(), true},
        {"one trailing line feed", zti + body + QLatin1Char('\n'), zti, true},
        {"two trailing line feeds", zti + body + QStringLiteral("\n\n"), zti, false},
        {"trailing carriage return", zti + body + QLatin1Char('\r'), zti, false},
        {"leading line feed", QLatin1Char('\n') + zti + body, zti, false},
        {"non-ASCII letter", zti + QString(42, QLatin1Char('a')) + QChar(0x00e9), zti, false},
        {"empty", QString(), zti, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidTokenSyntax(c.text, c.prefix), c.valid);
    }
}

} // namespace file_keymaterial_test
