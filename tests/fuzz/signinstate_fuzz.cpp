// A stored sign-in from the input, sealed into an account database in a temporary folder: the
// pending login (its "authFlow" given apart), "pendingAuth", "access_token", the logout outbox, and
// whether the installation key in the tests' in-memory keyring is the pending login's, another one
// or missing; then the services' answers from the input, in the order the requests come, over an
// in-process transport, through signIn. The browser callback cancels the attempt once it has the
// page (the wait is real). So that later steps are reached, "$ISSUER" and "$HUB" in a body stand
// for the configured issuer and account service, "$ACCESS" and "$ID" for an access and an ID token
// signed with the fixed test key, "$KEYS" for that key's JWK and "$JKT" for the installation key's
// thumbprint.
//
// Nothing may crash; no request leaves for another origin than the issuer's or the account
// service's; the browser is only ever sent to a page on the account service's origin.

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
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <vector>

namespace {

using namespace ztaccount;

constexpr qint64 kNow = 1'700'000'000;
const QString kIssuer = QStringLiteral("https://auth.fuzz.example");
const QString kHub = QStringLiteral("https://account.fuzz.example/zentrel/hub/");
const QString kSigner = QStringLiteral("installation-BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB");
const QByteArray kIssuerKey(32, '\x42');
const QByteArray kInstallationKey(32, '\x17');

using accountfuzz::check;
using accountfuzz::Input;

QString token(const QString &type, const QString &audience, const QString &use)
{
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("EdDSA")}, {QStringLiteral("typ"), type},
        {QStringLiteral("kid"), QStringLiteral("fuzz-key")}};
    const QJsonObject claims{{QStringLiteral("iss"), kIssuer}, {QStringLiteral("aud"), audience},
        {QStringLiteral("sub"), QStringLiteral("user-1")}, {QStringLiteral("sid"), QStringLiteral("session-1")},
        {QStringLiteral("iat"), double(kNow)}, {QStringLiteral("exp"), double(kNow + 3600)},
        {QStringLiteral("nonce"), QStringLiteral("nonce-1")}, {QStringLiteral("token_use"), use}};
    return signCompactJws(header, claims, kIssuerKey);
}

QByteArray expand(QByteArray body)
{
    static const QByteArray access = token(QStringLiteral("at+jwt"), kHub, QStringLiteral("access")).toUtf8();
    static const QByteArray id =
        token(QStringLiteral("JWT"), QStringLiteral("zentrel-editor"), QStringLiteral("id")).toUtf8();
    static const QByteArray keys = [] {
        QJsonObject jwk = ed25519PublicJwk(kIssuerKey);
        jwk.insert(QStringLiteral("kid"), QStringLiteral("fuzz-key"));
        jwk.insert(QStringLiteral("alg"), QStringLiteral("EdDSA"));
        return QJsonDocument(jwk).toJson(QJsonDocument::Compact);
    }();
    static const QByteArray jkt = jwkThumbprint(ed25519PublicJwk(kInstallationKey)).toUtf8();
    body.replace("$ISSUER", kIssuer.toUtf8());
    body.replace("$HUB", kHub.toUtf8());
    body.replace("$ACCESS", access);
    body.replace("$ID", id);
    body.replace("$KEYS", keys);
    body.replace("$JKT", jkt);
    return body;
}

struct Answer
{
    int status = 0;
    QByteArray body;
};

// Answers the requests in turn from the input's answers (a transport failure once they run out);
// every request must go to one of the two configured origins.
class FuzzTransport final : public IServiceTransport
{
public:
    std::vector<Answer> answers;

    ServiceReply exchange(const ServiceExchange &request) override
    {
        const bool issuer = request.host == "auth.fuzz.example";
        const bool service = request.host == "account.fuzz.example";
        check(request.scheme == "https" && (issuer || service) && request.port == 443);
        check(!service || request.target.rfind("/zentrel/hub/", 0) == 0);
        std::lock_guard<std::mutex> lock(m_mutex);
        ServiceReply reply;
        if (m_next >= answers.size())
            return reply;
        const Answer &answer = answers[m_next++];
        reply.received = answer.status != 0;
        reply.status = answer.status;
        reply.body = answer.body;
        return reply;
    }

private:
    std::mutex m_mutex;
    size_t m_next = 0;
};

QJsonValue jsonFrom(const QByteArray &text)
{
    QJsonObject object;
    if (parseStrictJsonObject(expand(text), object))
        return object;
    if (parseStrictJsonObject("{\"a\":" + expand(text) + "}", object))
        return object.value(QStringLiteral("a"));
    return QJsonValue();
}

QString workspaceTemplate()
{
    if (QDir(QStringLiteral("/dev/shm")).exists())
        return QStringLiteral("/dev/shm/zt-signinstate-fuzz-XXXXXX");
    return QDir::temp().filePath(QStringLiteral("zt-signinstate-fuzz-XXXXXX"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ManualAccountClock clock(kNow * 1000);
    static const bool timed = [] {
        AccountTimings timings = accountTimings();
        timings.callbackRedirectGraceMs = 0;
        timings.callbackHoldMs = 0;
        setAccountTimings(timings);
        return true;
    }();
    (void)timed;

    Input input(data, size);
    const uint8_t flags = input.byte();
    QJsonObject pendingLogin = jsonFrom(input.bytes()).toObject();
    const QJsonValue authFlow = jsonFrom(input.bytes());
    const QJsonValue pendingAuth = jsonFrom(input.bytes());
    const QJsonValue outbox = jsonFrom(input.bytes());
    const QByteArray name = input.bytes();
    FuzzTransport transport;
    static const int kStatuses[] = {200, 201, 204, 400, 401, 403, 404, 409, 410, 429, 500, 503, 0};
    while (!input.atEnd() && transport.answers.size() < 24) {
        Answer answer;
        const uint8_t status = input.byte();
        answer.status = status < 128 ? 200 : kStatuses[status % std::size(kStatuses)];
        answer.body = expand(input.bytes());
        transport.answers.push_back(answer);
    }

    QTemporaryDir folder(workspaceTemplate());
    AccountConfig config(AccountConfig::Empty{});
    config.authIssuer = kIssuer;
    config.hubUrl = kHub;
    config.hubResource = kHub;
    config.hubApiBase = kHub;
    config.accountDir = folder.filePath(QStringLiteral("account"));
    MemorySecretStore secrets;
    {
        AccountStore store(config);
        AccountSnapshot snapshot;
        QString error;
        check(store.readSnapshot(snapshot, secrets, error) && store.ensureVault(snapshot, secrets, error));
        if (flags & 1) {
            snapshot.signer = kSigner;
            secrets.setEntry(kSigner, (flags & 2) ? QByteArray(32, '\x01') : kInstallationKey);
        }
        QJsonObject &state = snapshot.state;
        state.insert(QStringLiteral("generation"),
            (flags & 4) ? QStringLiteral("-1") : QString::number(snapshot.generation));
        state.insert(QStringLiteral("jkt"), jwkThumbprint(ed25519PublicJwk(kInstallationKey)));
        if (!authFlow.isUndefined())
            pendingLogin.insert(QStringLiteral("authFlow"), authFlow);
        if (!pendingLogin.isEmpty())
            state.insert(QStringLiteral("pendingLogin"), pendingLogin);
        if (pendingAuth.isObject())
            state.insert(QStringLiteral("pendingAuth"), pendingAuth);
        if (flags & 8) {
            state.insert(QStringLiteral("access_token"), QString::fromUtf8(expand("$ACCESS")));
            state.insert(QStringLiteral("access_exp"), double(kNow + 3600));
        }
        if (outbox.isArray())
            state.insert(QStringLiteral("logoutOutbox"), outbox);
        // A state the database cannot hold (a pending row that is not an object, ...) is not one
        // a sign-in can meet: the input then runs on the empty account.
        store.commitSnapshot(snapshot, secrets, error);
    }

    IServiceTransport *previous = setServiceTransport(&transport);
    std::atomic<bool> cancel{false};
    OperationError error;
    AccountClient client(config, &secrets);
    client.signIn(
        QString::fromUtf8(name), cancel, [](const QString &) {},
        [&cancel](const QString &url) {
            const QUrl page(url);
            const QUrl hub(kHub);
            check(page.isValid() && page.scheme() == hub.scheme() && page.host() == hub.host()
                && page.port() == hub.port() && page.userInfo().isEmpty() && !page.hasFragment());
            cancel = true;
        },
        error);
    setServiceTransport(previous);
    return 0;
}
