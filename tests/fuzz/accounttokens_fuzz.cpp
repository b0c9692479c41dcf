// The identity issuer's answers from the input: the discovery document, the token reply, the key
// set and the userinfo reply, each with a status, through exchangeTokens and syncProfile over the
// tests' in-memory keyring and an account database in memory, without sockets. So that the checks
// behind the signatures are reached, "$ISSUER" in a body stands for the configured issuer,
// "$ACCESS" and "$ID" for an access and an ID token signed with the fixed test key, and "$KEYS"
// for that key's JWK. Nothing may crash; tokens are stored only when the stored access token
// verifies against the key set that was served, for this account's issuer and audience; a profile
// is stored only for the stored subject.

#include "account/accountclient.h"
#include "account/accountclock.h"
#include "account/accountconfig.h"
#include "account/accountstore.h"
#include "account/accounttimings.h"
#include "account/compactjws.h"
#include "account/keymaterial.h"
#include "account/operationerror.h"
#include "account/servicetransport.h"
#include "account/strictjson.h"
#include "accountfuzzinput.h"

#include "support/manualaccountclock.h"
#include "support/memorysecretstore.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace {

using namespace ztaccount;

// Time in seconds: the clock below starts at kNow * 1000 milliseconds, and each signed token has
// iat kNow and exp kNow + 3600, so tokens stay valid at the check time of kNow.
constexpr qint64 kNow = 1'700'000'000;
const QString kIssuer = QStringLiteral("https://auth.fuzz.example");
const QString kHub = QStringLiteral("https://account.fuzz.example/zentrel/hub/");
// The same 32 bytes sign every token and give the public JWK, so a signed token verifies against a
// served key set only when that set holds the "$KEYS" key.
const QByteArray kKey(32, '\x42');

using accountfuzz::check;
using accountfuzz::Input;

// The kid here matches the kid in each token header, so a verifier can pick this key out of a
// served set.
QJsonObject keyJwk()
{
    QJsonObject jwk = ed25519PublicJwk(kKey);
    jwk.insert(QStringLiteral("kid"), QStringLiteral("fuzz-key"));
    jwk.insert(QStringLiteral("alg"), QStringLiteral("EdDSA"));
    jwk.insert(QStringLiteral("use"), QStringLiteral("sig"));
    return jwk;
}

// The claims are fixed: sub "user-1", sid "session-1" and nonce "nonce-1" match the pendingLogin
// nonce and the stored sub and sid set up in the entry point. Only the typ header, the audience
// and token_use vary.
QString token(const QString &type, const QString &audience, const QString &use)
{
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("EdDSA")}, {QStringLiteral("typ"), type},
        {QStringLiteral("kid"), QStringLiteral("fuzz-key")}};
    const QJsonObject claims{{QStringLiteral("iss"), kIssuer}, {QStringLiteral("aud"), audience},
        {QStringLiteral("sub"), QStringLiteral("user-1")}, {QStringLiteral("sid"), QStringLiteral("session-1")},
        {QStringLiteral("iat"), double(kNow)}, {QStringLiteral("exp"), double(kNow + 3600)},
        {QStringLiteral("nonce"), QStringLiteral("nonce-1")}, {QStringLiteral("name"), QStringLiteral("Ada")},
        {QStringLiteral("token_use"), use}};
    return signCompactJws(header, claims, kKey);
}

struct Answer
{
    int status = 200;
    QByteArray body;
};

class IssuerTransport final : public IServiceTransport
{
public:
    Answer discovery, tokens, keys, userinfo, other;

    // Routing is checked in order: the discovery path first, then any POST as the token endpoint,
    // then by header count. Setting received to true means every exchange looks delivered, so
    // failures can come only from the status and body the input chose.
    ServiceReply exchange(const ServiceExchange &request) override
    {
        const Answer *answer = &other;
        if (request.target == "/.well-known/openid-configuration")
            answer = &discovery;
        else if (request.method == "POST")
            answer = &tokens;
        else if (request.headers.size() > 1)
            answer = &userinfo; // the only GET with a bearer token
        else
            answer = &keys;
        ServiceReply reply;
        reply.received = true;
        reply.status = answer->status;
        reply.body = answer->body;
        return reply;
    }
};

QByteArray expand(QByteArray body)
{
    // These are built once per process because neither the tokens nor the key depend on the input.
    // The signing happens on the first call only.
    static const QByteArray access = token(QStringLiteral("at+jwt"), kHub, QStringLiteral("access")).toUtf8();
    static const QByteArray id = token(QStringLiteral("JWT"), QStringLiteral("zentrel-editor"), QStringLiteral("id")).toUtf8();
    static const QByteArray keys = QJsonDocument(keyJwk()).toJson(QJsonDocument::Compact);
    body.replace("$ISSUER", kIssuer.toUtf8());
    body.replace("$ACCESS", access);
    body.replace("$ID", id);
    body.replace("$KEYS", keys);
    return body;
}

// A status byte below 128 gives 200, so half of all byte values succeed. Otherwise it indexes the
// table modulo its 14 entries: for example, 130 % 14 = 4 picks 400.
Answer answerFrom(Input &input)
{
    static const int kStatuses[] = {200, 201, 204, 302, 400, 401, 403, 404, 410, 429, 500, 502, 503, 0};
    Answer answer;
    const uint8_t status = input.byte();
    answer.status = status < 128 ? 200 : kStatuses[status % std::size(kStatuses)];
    answer.body = expand(input.bytes());
    return answer;
}

QString workspaceTemplate()
{
    // The shared-memory directory is preferred when it exists, which keeps the account files off
    // disk. QTemporaryDir replaces the XXXXXX with random characters.
    if (QDir(QStringLiteral("/dev/shm")).exists())
        return QStringLiteral("/dev/shm/zt-accounttokens-fuzz-XXXXXX");
    return QDir::temp().filePath(QStringLiteral("zt-accounttokens-fuzz-XXXXXX"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The clock is static, so one instance holding the same fixed time serves every run.
    static ManualAccountClock clock(kNow * 1000);
    Input input(data, size);
    IssuerTransport transport;
    transport.discovery = answerFrom(input);
    transport.tokens = answerFrom(input);
    transport.keys = answerFrom(input);
    transport.userinfo = answerFrom(input);
    // Bit 0 of this byte picks a first sign-in through exchangeTokens (odd) or a refresh of stored
    // tokens (even).
    const uint8_t mode = input.byte();

    // QTemporaryDir removes its folder on destruction, so every run starts from an empty account
    // directory.
    QTemporaryDir folder(workspaceTemplate());
    AccountConfig config(AccountConfig::Empty{});
    config.authIssuer = kIssuer;
    config.hubUrl = kHub;
    config.hubResource = kHub;
    config.accountDir = folder.filePath(QStringLiteral("account"));
    MemorySecretStore secrets;
    AccountSnapshot snapshot;
    {
        // Each AccountStore sits in its own block, so it is destroyed before the next one is built
        // over the same directory. This first one reads the empty snapshot and creates its vault.
        AccountStore store(config);
        QString error;
        check(store.readSnapshot(snapshot, secrets, error) && store.ensureVault(snapshot, secrets, error));
    }
    snapshot.state.insert(QStringLiteral("generation"), QString::number(snapshot.generation));
    snapshot.state.insert(QStringLiteral("pendingLogin"), QJsonObject{{QStringLiteral("nonce"), QStringLiteral("nonce-1")}});
    // With an odd mode, an authorization-code grant is pending. With an even mode, the account is
    // signed in with access_exp equal to the clock's now and "old" tokens, which are not signed
    // tokens.
    if (mode & 1) {
        snapshot.state.insert(QStringLiteral("pendingAuth"),
            QJsonObject{{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                {QStringLiteral("client_id"), QStringLiteral("zentrel-editor")},
                {QStringLiteral("code"), QStringLiteral("code")}, {QStringLiteral("request_id"), QStringLiteral("r")}});
    } else {
        snapshot.state.insert(QStringLiteral("sub"), QStringLiteral("user-1"));
        snapshot.state.insert(QStringLiteral("sid"), QStringLiteral("session-1"));
        snapshot.state.insert(QStringLiteral("refresh_token"), QStringLiteral("old"));
        snapshot.state.insert(QStringLiteral("access_token"), QStringLiteral("old"));
        snapshot.state.insert(QStringLiteral("access_exp"), double(kNow));
    }
    {
        AccountStore store(config);
        QString error;
        // The prepared state is committed so the client works from what is stored, not only from
        // the in-memory snapshot.
        check(store.open(error) && store.commitSnapshot(snapshot, secrets, error));
    }

    // The global transport points at this run's local object. It is put back at the end so it does
    // not outlive this run.
    IServiceTransport *previous = setServiceTransport(&transport);
    AccountClient client(config, &secrets);
    {
        AccountStore store(config);
        OperationError error;
        // The token before the call is kept so a failure can be checked to leave the stored access
        // token unchanged.
        const QString before = snapshot.state.value(QStringLiteral("access_token")).toString();
        const bool fresh = (mode & 1) ? client.exchangeTokens(store, snapshot, error)
                                      : client.refreshAccess(store, snapshot, error);
        const QString stored = snapshot.state.value(QStringLiteral("access_token")).toString();
        if (fresh) {
            QJsonObject servedKeys, claims;
            QString tokenError;
            // Success is judged against the key body actually served, after expansion, not against
            // the test key. A pending grant must also be consumed.
            check(parseStrictJsonObject(transport.keys.body, servedKeys));
            check(verifyAccessToken(stored, servedKeys, kIssuer, kHub, QString(), kNow, claims, tokenError));
            check(!snapshot.state.contains(QStringLiteral("pendingAuth")));
        } else {
            check(!error.code.isEmpty() && !error.message.isEmpty());
            check(stored == before);
        }
    }
    {
        AccountStore store(config);
        OperationError error;
        // The subject is read before syncProfile, so a stored profile must name the subject held
        // beforehand. The isString check rules out success when no subject was stored.
        const QJsonValue sub = snapshot.state.value(QStringLiteral("sub"));
        if (client.syncProfile(store, snapshot, error)) {
            QJsonObject profile;
            check(parseStrictJsonObject(transport.userinfo.body, profile));
            check(profile.value(QStringLiteral("sub")) == sub && sub.isString());
            const QJsonValue name = snapshot.state.value(QStringLiteral("name"));
            // A name may be missing, but if present it must be a string.
            check(name.isUndefined() || name.isString());
        } else {
            check(!error.code.isEmpty() && !error.message.isEmpty());
        }
    }
    setServiceTransport(previous);
    return 0;
}
