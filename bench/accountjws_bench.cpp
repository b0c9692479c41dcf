// The account's readers of untrusted text. verifyAccessToken of a 1 KiB access token against a
// three-key set is measured beside its floor, a bare EVP_DigestVerify of the same signature plus a
// QJsonDocument parse of the header and claims (goal: at most 1.5x). parseStrictJsonObject of a
// 1 MiB object is measured beside RapidJSON's plain DOM parse of the same bytes (goal: at most 2x),
// for two shapes of object: many small members (every value a QJsonValue of its own, where Qt's
// parser, which builds the object, dominates) and a few long strings. The *Ratio benchmarks time
// both sides in one run and report their ratio.

#include "account/base64url.h"
#include "account/compactjws.h"
#include "account/keymaterial.h"
#include "account/strictjson.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <rapidjson/document.h>

#include <chrono>
#include <functional>

namespace {

using namespace ztaccount;

const QByteArray kSigner = QByteArray::fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
const QString kIssuer = QStringLiteral("https://auth.bench.example");
const QString kAudience = QStringLiteral("https://acct.bench.example/zentrel/hub/");
constexpr qint64 kNow = 1700000000;

struct TokenFixture
{
    QString token;
    QJsonObject keys;

    TokenFixture()
    {
        QJsonArray keyList;
        const QByteArray seeds[] = {QByteArray(32, '\x01'), kSigner, QByteArray(32, '\x03')};
        for (int i = 0; i < 3; ++i) {
            QJsonObject jwk = ed25519PublicJwk(seeds[i]);
            jwk.insert(QStringLiteral("kid"), QStringLiteral("key-%1").arg(i));
            jwk.insert(QStringLiteral("use"), QStringLiteral("sig"));
            keyList.append(jwk);
        }
        keys.insert(QStringLiteral("keys"), keyList);
        const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("EdDSA")},
            {QStringLiteral("kid"), QStringLiteral("key-1")}, {QStringLiteral("typ"), QStringLiteral("at+jwt")}};
        QJsonObject claims{{QStringLiteral("aud"), kAudience}, {QStringLiteral("iss"), kIssuer},
            {QStringLiteral("sub"), QStringLiteral("user-1")}, {QStringLiteral("sid"), QStringLiteral("session-1")},
            {QStringLiteral("iat"), double(kNow)}, {QStringLiteral("exp"), double(kNow + 900)},
            {QStringLiteral("scope"), QString()}};
        // Padded to 1 KiB of token text.
        const int unpadded = signCompactJws(header, claims, kSigner).size();
        claims.insert(QStringLiteral("scope"), QString((1024 - unpadded) / 4 * 3, QLatin1Char('s')));
        token = signCompactJws(header, claims, kSigner);
    }
};

const TokenFixture &tokenFixture()
{
    static const TokenFixture fixture;
    return fixture;
}

bool verifyToken(const TokenFixture &fixture)
{
    QJsonObject claims;
    QString error;
    return verifyAccessToken(fixture.token, fixture.keys, kIssuer, kAudience, QString(), kNow, claims, error);
}

// The floor: the signature check with the key made from its raw bytes, and Qt's parse of the two
// decoded parts.
bool bareVerify(const TokenFixture &fixture)
{
    const QStringList parts = fixture.token.split(QLatin1Char('.'));
    const QByteArray publicKey = QByteArray::fromBase64(
        fixture.keys.value(QStringLiteral("keys")).toArray().at(1).toObject().value(QStringLiteral("x")).toString().toLatin1(),
        QByteArray::Base64UrlEncoding);
    const QByteArray signature = QByteArray::fromBase64(parts[2].toLatin1(), QByteArray::Base64UrlEncoding);
    const QByteArray input = parts[0].toLatin1() + '.' + parts[1].toLatin1();
    EVP_PKEY *key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
        reinterpret_cast<const unsigned char *>(publicKey.constData()), size_t(publicKey.size()));
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    const bool verified = EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1
        && EVP_DigestVerify(context, reinterpret_cast<const unsigned char *>(signature.constData()),
               size_t(signature.size()), reinterpret_cast<const unsigned char *>(input.constData()), size_t(input.size()))
            == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    const QJsonDocument header = QJsonDocument::fromJson(QByteArray::fromBase64(parts[0].toLatin1(), QByteArray::Base64UrlEncoding));
    const QJsonDocument claims = QJsonDocument::fromJson(QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding));
    return verified && header.isObject() && claims.isObject();
}

void BM_VerifyAccessToken1KiB(benchmark::State &state)
{
    const TokenFixture &fixture = tokenFixture();
    if (!verifyToken(fixture)) {
        state.SkipWithError("the token does not verify");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(verifyToken(fixture));
}
BENCHMARK(BM_VerifyAccessToken1KiB)->Unit(benchmark::kMicrosecond);

void BM_BareEd25519VerifyAndQtParse1KiB(benchmark::State &state)
{
    const TokenFixture &fixture = tokenFixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(bareVerify(fixture));
}
BENCHMARK(BM_BareEd25519VerifyAndQtParse1KiB)->Unit(benchmark::kMicrosecond);

// Runs `a` and `b` alternately `rounds` times each per iteration and reports both means and a / b.
void reportRatio(benchmark::State &state, int rounds, const std::function<void()> &a, const std::function<void()> &b)
{
    double aNs = 0, bNs = 0;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            a();
            const auto t1 = std::chrono::steady_clock::now();
            b();
            const auto t2 = std::chrono::steady_clock::now();
            aNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
            bNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        }
    }
    const double runs = double(state.iterations()) * rounds;
    state.counters["account_us"] = aNs / runs / 1000;
    state.counters["floor_us"] = bNs / runs / 1000;
    state.counters["ratio"] = bNs > 0 ? aNs / bNs : 0;
}

void BM_VerifyAccessTokenRatio(benchmark::State &state)
{
    const TokenFixture &fixture = tokenFixture();
    reportRatio(state, 200, [&] { benchmark::DoNotOptimize(verifyToken(fixture)); },
        [&] { benchmark::DoNotOptimize(bareVerify(fixture)); });
}
BENCHMARK(BM_VerifyAccessTokenRatio)->Iterations(10)->Unit(benchmark::kMillisecond);

// A 1 MiB object of many small members: an object per item with a text, a number, a short array
// and a nested object.
QByteArray manyMembers()
{
    QByteArray text = "{";
    for (int i = 0; text.size() < kMaxStrictJsonBytes - 200; ++i) {
        if (i > 0)
            text += ',';
        text += "\"item" + QByteArray::number(i) + "\":{\"name\":\"entry number " + QByteArray::number(i)
            + "\",\"value\":" + QByteArray::number(i * 37) + ",\"tags\":[\"a\",\"b\",true,null,1.5],\"nested\":{\"k\":\"v\"}}";
    }
    return text + "}";
}

// A 1 MiB object of 64 long texts.
QByteArray longTexts()
{
    QByteArray text = "{";
    for (int i = 0; i < 64; ++i) {
        if (i > 0)
            text += ',';
        text += "\"text" + QByteArray::number(i) + "\":\"" + QByteArray(16000, char('a' + i % 26)) + "\"";
    }
    return text + "}";
}

bool strictParse(const QByteArray &text)
{
    QJsonObject object;
    return parseStrictJsonObject(text, object);
}

bool domParse(const QByteArray &text)
{
    rapidjson::Document document;
    document.Parse(text.constData(), size_t(text.size()));
    return !document.HasParseError() && document.IsObject();
}

void BM_StrictJson1MiB(benchmark::State &state)
{
    const QByteArray text = state.range(0) == 0 ? manyMembers() : longTexts();
    if (!strictParse(text)) {
        state.SkipWithError("the object is refused");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(strictParse(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}
BENCHMARK(BM_StrictJson1MiB)->Arg(0)->Arg(1)->ArgName("longTexts")->Unit(benchmark::kMillisecond);

void BM_RapidJsonDom1MiB(benchmark::State &state)
{
    const QByteArray text = state.range(0) == 0 ? manyMembers() : longTexts();
    for (auto _ : state)
        benchmark::DoNotOptimize(domParse(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}
BENCHMARK(BM_RapidJsonDom1MiB)->Arg(0)->Arg(1)->ArgName("longTexts")->Unit(benchmark::kMillisecond);

void BM_StrictJson1MiBRatio(benchmark::State &state)
{
    const QByteArray text = state.range(0) == 0 ? manyMembers() : longTexts();
    reportRatio(state, 5, [&] { benchmark::DoNotOptimize(strictParse(text)); },
        [&] { benchmark::DoNotOptimize(domParse(text)); });
}
BENCHMARK(BM_StrictJson1MiBRatio)->Arg(0)->Arg(1)->ArgName("longTexts")->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
