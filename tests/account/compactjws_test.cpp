// Compact JWS: signing, and the checks of verifyAccessToken on tokens made here, each case one
// change to an otherwise valid access or ID token.

#include "account/compactjws.h"

#include "account/base64url.h"
#include "account/keymaterial.h"
#include "account/strictjson.h"

#include "support/manualaccountclock.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

namespace file_compactjws_test {

using namespace ztaccount;

// Fixed 32-byte keys keep every signature reproducible. kKey signs every token here, and kOtherKey
// is published under other kids.
const QByteArray kKey = QByteArray::fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
const QByteArray kOtherKey = QByteArray::fromHex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb");
const QString kIssuer = QStringLiteral("https://auth.test.example");
const QString kHub = QStringLiteral("https://acct.test.example/zentrel/hub/");
const QString kEditor = QStringLiteral("zentrel-editor");
// Fixed seconds used as "now". Each check passes it in or sets the manual clock, so the wall clock
// never matters.
constexpr qint64 kNow = 1'699'999'000;

QJsonObject jwkOf(const QByteArray &key, const QString &kid)
{
    // The public JWK of a private key, with the given kid added.
    QJsonObject jwk = ed25519PublicJwk(key);
    jwk.insert(QStringLiteral("kid"), kid);
    return jwk;
}

QJsonObject keySet(std::initializer_list<QJsonObject> keys)
{
    QJsonArray array;
    for (const QJsonObject &key : keys)
        array.append(key);
    return QJsonObject{{QStringLiteral("keys"), array}};
}

// Three keys, as the identity service publishes them, one of them the signer's ("k2").
QJsonObject threeKeys()
{
    // The signer's key sits in the middle, so lookup must go by kid, not by position. setSignerKey
    // edits index 1 for this reason.
    return keySet({jwkOf(kOtherKey, QStringLiteral("k1")), jwkOf(kKey, QStringLiteral("k2")),
        jwkOf(QByteArray(32, '\x33'), QStringLiteral("k3"))});
}

QJsonObject accessHeader()
{
    // Header of a valid access token: EdDSA, the signer's kid k2, and typ at+jwt.
    return QJsonObject{{QStringLiteral("alg"), QStringLiteral("EdDSA")}, {QStringLiteral("kid"), QStringLiteral("k2")},
        {QStringLiteral("typ"), QStringLiteral("at+jwt")}};
}

QJsonObject accessClaims(const QString &audience = kHub)
{
    // Claims valid from kNow for 300 s. Times are doubles because QJsonValue holds numbers as
    // doubles.
    return QJsonObject{{QStringLiteral("aud"), audience}, {QStringLiteral("iss"), kIssuer},
        {QStringLiteral("sub"), QStringLiteral("user-1")}, {QStringLiteral("sid"), QStringLiteral("session-1")},
        {QStringLiteral("iat"), double(kNow)}, {QStringLiteral("exp"), double(kNow + 300)}};
}

// A token over texts as given (so that numbers keep their written form).
QString rawToken(const QByteArray &header, const QByteArray &claims, const QByteArray &key = kKey)
{
    // Signs the base64url of header, a dot and claims, exactly as given. This lets tests write
    // JSON such as 17e8 or a repeated key, which QJsonObject could not express.
    const QString input = base64UrlEncode(header) + QLatin1Char('.') + base64UrlEncode(claims);
    return input + QLatin1Char('.') + base64UrlEncode(signEd25519(input.toLatin1(), key));
}

struct Verified
{
    bool ok;
    QString error;
    QJsonObject claims;
};

Verified verify(const QString &token, const QJsonObject &keys = threeKeys(), const QString &audience = kHub,
    const QString &expectedType = QString(), qint64 now = kNow)
{
    // Starts with "unset" and a stale claims object, so the tests see verifyAccessToken overwrite
    // both. An accepted token leaves the error empty.
    Verified result{false, QStringLiteral("unset"), QJsonObject{{QStringLiteral("stale"), 1}}};
    result.ok = verifyAccessToken(token, keys, kIssuer, audience, expectedType, now, result.claims, result.error);
    return result;
}

TEST(CompactJws, SignsTheCompactFormOfHeaderAndClaims)
{
    const QString token = signCompactJws(accessHeader(), accessClaims(), kKey);
    const QStringList parts = token.split(QLatin1Char('.'));
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(base64UrlDecodeStrict(parts[0]), compactJson(accessHeader()));
    EXPECT_EQ(base64UrlDecodeStrict(parts[1]), compactJson(accessClaims()));
    EXPECT_TRUE(verifyEd25519((parts[0] + QLatin1Char('.') + parts[1]).toLatin1(), base64UrlDecodeStrict(parts[2]),
        ed25519PublicJwk(kKey)));
    // A 31-byte key yields an empty token instead of a signature.
    EXPECT_TRUE(signCompactJws(accessHeader(), accessClaims(), kKey.left(31)).isEmpty());

    const Verified verified = verify(token);
    EXPECT_TRUE(verified.ok) << verified.error.toStdString();
    EXPECT_TRUE(verified.error.isEmpty());
    EXPECT_EQ(verified.claims, accessClaims());
}

TEST(CompactJws, EachCheckOfTheTokenRefusesItsFault)
{
    using Edit = std::function<void(QJsonObject &header, QJsonObject &claims, QJsonObject &keys)>;
    const auto setHeader = [](const char *name, const QJsonValue &value) {
        return Edit([=](QJsonObject &header, QJsonObject &, QJsonObject &) { header.insert(QLatin1String(name), value); });
    };
    // An undefined value removes the claim, so a case can test its absence.
    const auto setClaim = [](const char *name, const QJsonValue &value) {
        return Edit([=](QJsonObject &, QJsonObject &claims, QJsonObject &) {
            if (value.isUndefined())
                claims.remove(QLatin1String(name));
            else
                claims.insert(QLatin1String(name), value);
        });
    };
    // Changes one field of the signer's published key, k2, at index 1 of threeKeys.
    const auto setSignerKey = [](const char *name, const QJsonValue &value) {
        return Edit([=](QJsonObject &, QJsonObject &, QJsonObject &keys) {
            QJsonArray array = keys.value(QStringLiteral("keys")).toArray();
            QJsonObject key = array.at(1).toObject();
            key.insert(QLatin1String(name), value);
            array.replace(1, key);
            keys.insert(QStringLiteral("keys"), array);
        });
    };
    struct Case
    {
        const char *name;
        Edit edit;
        const char *error; // nullptr: accepted
        QString audience = kHub;
        QString expectedType = QString();
    };
    const QJsonValue undefined(QJsonValue::Undefined);
    // Time cases: iat and nbf may be up to 120 s ahead, so kNow+120 passes and kNow+121 fails as
    // token_expired. exp must lie after now and after iat. Times must be non-negative whole
    // numbers below 2^53. The header may not carry crit, jku, jwk or x5u, alg must be EdDSA, and
    // kid must be a non-empty text naming exactly one key. The key must have no d, and any alg or
    // use it gives must be EdDSA or sig.
    const Case cases[] = {
        {"valid access token", setHeader("x-other", 1), nullptr},
        {"iat 120 s ahead", setClaim("iat", double(kNow + 120)), nullptr},
        {"iat 121 s ahead", setClaim("iat", double(kNow + 121)), "token_expired"},
        {"exp now", setClaim("exp", double(kNow)), "token_expired"},
        {"exp a second ahead", setClaim("exp", double(kNow + 1)), nullptr},
        {"iat not before exp", setClaim("iat", double(kNow + 300)), "token_expired"},
        {"nbf 121 s ahead", setClaim("nbf", double(kNow + 121)), "token_expired"},
        {"nbf 120 s ahead", setClaim("nbf", double(kNow + 120)), nullptr},
        {"nbf as text", setClaim("nbf", QStringLiteral("1")), "invalid_token"},
        {"exp as text", setClaim("exp", QStringLiteral("1700000000")), "invalid_token"},
        {"exp with a fraction", setClaim("exp", 1700000000.5), "invalid_token"},
        {"negative iat", setClaim("iat", -1), "invalid_token"},
        {"iat beyond 2^53", setClaim("iat", 9007199254740992.0), "invalid_token"},
        {"no iat", setClaim("iat", undefined), "invalid_token"},
        {"empty crit", setHeader("crit", QJsonArray()), "invalid_token"},
        {"jku", setHeader("jku", QStringLiteral("https://elsewhere.example/keys")), "invalid_token"},
        {"jwk", setHeader("jwk", ed25519PublicJwk(kKey)), "invalid_token"},
        {"x5u", setHeader("x5u", QStringLiteral("https://elsewhere.example/cert")), "invalid_token"},
        {"alg none", setHeader("alg", QStringLiteral("none")), "invalid_token"},
        {"alg Ed25519", setHeader("alg", QStringLiteral("Ed25519")), "invalid_token"},
        {"empty kid", setHeader("kid", QString()), "invalid_token"},
        {"numeric kid", setHeader("kid", 2), "invalid_token"},
        {"unknown kid", setHeader("kid", QStringLiteral("k9")), "invalid_token"},
        {"key with d", setSignerKey("d", QStringLiteral("nWGxne_9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A")), "invalid_token"},
        {"key for another algorithm", setSignerKey("alg", QStringLiteral("ES256")), "invalid_token"},
        {"key for EdDSA", setSignerKey("alg", QStringLiteral("EdDSA")), nullptr},
        {"key for encryption", setSignerKey("use", QStringLiteral("enc")), "invalid_token"},
        {"key for signing", setSignerKey("use", QStringLiteral("sig")), nullptr},
        {"two keys with the kid",
            Edit([](QJsonObject &, QJsonObject &, QJsonObject &keys) {
                keys = keySet({jwkOf(kKey, QStringLiteral("k2")), jwkOf(kKey, QStringLiteral("k2"))});
            }),
            "invalid_token"},
        {"signed by another key",
            Edit([](QJsonObject &, QJsonObject &, QJsonObject &keys) {
                keys = keySet({jwkOf(kOtherKey, QStringLiteral("k2"))});
            }),
            "invalid_token"},
        {"typ JWT on an access token", setHeader("typ", QStringLiteral("JWT")), nullptr},
        {"typ absent", setHeader("typ", undefined), "invalid_token"},
        {"typ other", setHeader("typ", QStringLiteral("dpop+jwt")), "invalid_token"},
        {"token_use access", setClaim("token_use", QStringLiteral("access")), nullptr},
        {"token_use id on an access token", setClaim("token_use", QStringLiteral("id")), "invalid_token"},
        {"ID token", setHeader("typ", QStringLiteral("JWT")), nullptr, kEditor},
        {"ID token typ at+jwt", setHeader("typ", QStringLiteral("at+jwt")), "invalid_token", kEditor},
        {"ID token token_use access",
            Edit([](QJsonObject &header, QJsonObject &claims, QJsonObject &) {
                header.insert(QStringLiteral("typ"), QStringLiteral("JWT"));
                claims.insert(QStringLiteral("token_use"), QStringLiteral("access"));
            }),
            "invalid_token", kEditor},
        {"expected type matches", setHeader("typ", QStringLiteral("custom")), nullptr, kHub, QStringLiteral("custom")},
        {"expected type differs", setHeader("typ", QStringLiteral("at+jwt")), "invalid_token", kHub, QStringLiteral("custom")},
        {"audience in an array", setClaim("aud", QJsonArray{QStringLiteral("other"), kHub}), nullptr},
        {"audience elsewhere", setClaim("aud", QStringLiteral("https://other.example/")), "invalid_token"},
        {"audience array without it", setClaim("aud", QJsonArray{QStringLiteral("other")}), "invalid_token"},
        {"other issuer", setClaim("iss", QStringLiteral("https://evil.example")), "invalid_token"},
        {"no sub", setClaim("sub", undefined), "invalid_token"},
        {"empty sid", setClaim("sid", QString()), "invalid_token"},
        {"numeric sid", setClaim("sid", 5), "invalid_token"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The claims are built for the case's audience, so aud matches what verify is told to
        // expect.
        QJsonObject header = accessHeader(), claims = accessClaims(c.audience), keys = threeKeys();
        c.edit(header, claims, keys);
        // Always signed with kKey. Case edits to the key set decide whether the signature checks
        // out.
        const Verified verified = verify(signCompactJws(header, claims, kKey), keys, c.audience, c.expectedType);
        EXPECT_EQ(verified.ok, c.error == nullptr);
        EXPECT_EQ(verified.error, c.error ? QLatin1String(c.error) : QString());
        // The parsed claims come back even for a refused token, once the split and the parse have
        // succeeded.
        EXPECT_EQ(verified.claims, claims) << "the claims are handed out whatever a later check says";
    }
}

TEST(CompactJws, TimesAreWholeNumbersAsWritten)
{
    const QByteArray header = compactJson(accessHeader());
    const QByteArray claims =
        R"({"aud":"https://acct.test.example/zentrel/hub/","iat":1699999000,"iss":"https://auth.test.example","sid":"s","sub":"u",)";
    // 1.7e9 and 17e8 are whole numbers written with exponents, so they count like 1700000000.
    EXPECT_TRUE(verify(rawToken(header, claims + R"("exp":1.7e9})")).ok);
    EXPECT_TRUE(verify(rawToken(header, claims + R"("exp":1700000000})")).ok);
    EXPECT_TRUE(verify(rawToken(header, claims + R"("exp":17e8})")).ok);
    const Verified text = verify(rawToken(header, claims + R"("exp":"1700000000"})"));
    EXPECT_FALSE(text.ok);
    EXPECT_EQ(text.error, QStringLiteral("invalid_token"));
    const Verified fraction = verify(rawToken(header, claims + R"("exp":1700000000.5})"));
    EXPECT_FALSE(fraction.ok);
    EXPECT_EQ(fraction.error, QStringLiteral("invalid_token"));
    // A claim given twice is no claim: the strict reader refuses the whole token.
    const Verified twice = verify(rawToken(header, claims + R"("exp":1700000000,"exp":1})"));
    EXPECT_FALSE(twice.ok);
    EXPECT_TRUE(twice.claims.isEmpty());
}

TEST(CompactJws, FormAndSizeAreCheckedBeforeAnything)
{
    const QString token = signCompactJws(accessHeader(), accessClaims(), kKey);
    const QStringList parts = token.split(QLatin1Char('.'));

    // Two dots and an empty third part: split and parsed, refused at the signature.
    const Verified noSignature = verify(parts[0] + QLatin1Char('.') + parts[1] + QLatin1Char('.'));
    EXPECT_FALSE(noSignature.ok);
    EXPECT_EQ(noSignature.error, QStringLiteral("invalid_token"));
    EXPECT_EQ(noSignature.claims, accessClaims()) << "it got past the split and the parse";

    // Two parts, four parts, empty text, three empty parts, and a '=' pad in the header part.
    for (const QString &malformed : {parts[0] + QLatin1Char('.') + parts[1], token + QStringLiteral(".x"),
             QString(), QStringLiteral(".."), parts[0] + QStringLiteral("=.") + parts[1] + QLatin1Char('.') + parts[2]}) {
        SCOPED_TRACE(malformed.toStdString());
        const Verified verified = verify(malformed);
        EXPECT_FALSE(verified.ok);
        EXPECT_EQ(verified.error, QStringLiteral("invalid_token"));
    }

    // A token of 32768 characters is read; one more is refused before any parse, whatever it holds.
    QJsonObject padded = accessClaims();
    padded.insert(QStringLiteral("pad"), QString());
    const int unpadded = signCompactJws(accessHeader(), padded, kKey).size();
    // Four characters of base64url hold three bytes of padding.
    padded.insert(QStringLiteral("pad"), QString((32768 - unpadded) / 4 * 3, QLatin1Char('p')));
    QString longest = signCompactJws(accessHeader(), padded, kKey);
    ASSERT_LE(longest.size(), 32768);
    ASSERT_GT(longest.size(), 32760);
    EXPECT_TRUE(verify(longest).ok);
    // Pads with 'A' to exactly 32769 characters. The checks show it is refused before any parse,
    // whatever it holds.
    const QString tooLong = longest + QString(32769 - longest.size(), QLatin1Char('A'));
    ASSERT_EQ(tooLong.size(), 32769);
    const Verified refused = verify(tooLong);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, QStringLiteral("invalid_token"));
    EXPECT_TRUE(refused.claims.isEmpty()) << "nothing was parsed";
}

TEST(CompactJws, NowComesFromTheAccountClockWhenNotGiven)
{
    ManualAccountClock clock;
    const QString token = signCompactJws(accessHeader(), accessClaims(), kKey);
    QJsonObject claims;
    QString error;
    // 299 s after kNow is before exp. At 300 s, now equals exp and the token has expired. At
    // kNow-121, iat lies 121 s ahead, which is also token_expired.
    clock.setNowSeconds(kNow + 299);
    EXPECT_TRUE(verifyAccessToken(token, threeKeys(), kIssuer, kHub, QString(), claims, error));
    clock.setNowSeconds(kNow + 300);
    EXPECT_FALSE(verifyAccessToken(token, threeKeys(), kIssuer, kHub, QString(), claims, error));
    EXPECT_EQ(error, QStringLiteral("token_expired"));
    clock.setNowSeconds(kNow - 121);
    EXPECT_FALSE(verifyAccessToken(token, threeKeys(), kIssuer, kHub, QString(), claims, error));
    EXPECT_EQ(error, QStringLiteral("token_expired"));
}

} // namespace file_compactjws_test
