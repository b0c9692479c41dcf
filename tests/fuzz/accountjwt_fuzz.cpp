// Access and ID tokens come from the identity service, and its key set too. Whatever the token and
// the key set, verification never crashes and succeeds only for a token that the test key signed
// (its signature checks against that key), valid for the fixed issuer, audience and time.
//
// Input: the token text; after the first line feed, if there is one, the key set's JSON, else the
// set holds the test key alone (kid "k1").

#include "account/base64url.h"
#include "account/compactjws.h"
#include "account/keymaterial.h"
#include "account/strictjson.h"

#include <QJsonArray>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The seed of the first Ed25519 test vector.
const QByteArray kTestKey =
    QByteArray::fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
const QString kIssuer = QStringLiteral("https://auth.fuzz.example");
const QString kAudience = QStringLiteral("https://acct.fuzz.example/zentrel/hub/");
constexpr qint64 kNow = 1700000000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QJsonObject testJwk = ztaccount::ed25519PublicJwk(kTestKey);
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const int split = input.indexOf('\n');
    const QString token = QString::fromUtf8(split < 0 ? input : input.left(split));
    QJsonObject keySet;
    if (split < 0) {
        QJsonObject key = testJwk;
        key.insert(QStringLiteral("kid"), QStringLiteral("k1"));
        keySet.insert(QStringLiteral("keys"), QJsonArray{key});
    } else if (!ztaccount::parseStrictJsonObject(input.mid(split + 1), keySet)) {
        return 0;
    }
    for (const QString &audience : {kAudience, QStringLiteral("zentrel-editor")}) {
        QJsonObject claims;
        QString error;
        const bool ok = ztaccount::verifyAccessToken(token, keySet, kIssuer, audience, QString(), kNow, claims, error);
        if (ok != error.isEmpty())
            abort();
        if (!ok) {
            if (error != QLatin1String("invalid_token") && error != QLatin1String("token_expired"))
                abort();
            continue;
        }
        const QStringList parts = token.split(QLatin1Char('.'));
        if (parts.size() != 3
            || !ztaccount::verifyEd25519((parts[0] + QLatin1Char('.') + parts[1]).toLatin1(),
                ztaccount::base64UrlDecodeStrict(parts[2]), testJwk))
            abort(); // accepted a token the test key did not sign
    }
    return 0;
}
