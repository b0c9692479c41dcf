// The editor's account behind the real loopback server, over real sockets, against the fake
// account service: the renewal route's refusals (token, size, members, types), its answers for each
// outcome of the renewal with "Cache-Control: no-store" on every one, a busy account, and the
// status route's account.

#include "httpclient.h"

#include "localapi/editorapiaccount.h"
#include "localapi/zentrellocalapiserver.h"
#include "tests/support/localapi/localapifakes.h"

#include "account/accountclient.h"
#include "account/accountconfig.h"
#include "account/accountlock.h"
#include "account/accountstore.h"
#include "account/keymaterial.h"
#include "account/operationerror.h"

#include "support/account/fakeaccount.h"
#include "support/manualaccountclock.h"
#include "support/memorysecretstore.h"
#include "support/accountserviceconfig.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrl>

namespace editorapiaccount_test {

using namespace localapi_test;
using localapi_fakes::FakeApiHandlers;
using zttest::FakeAccountFault;

// One fixed time in seconds, shared by the fake service and the manual clock, so token expiries
// and renewal deferrals are predictable.
constexpr qint64 kNow = 1'700'000'000;

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

// Points ZENTREL_MCP_STATE_DIR at the given folder while the object lives. The destructor writes
// back the value read at construction.
class ScopedStateDir
{
public:
    explicit ScopedStateDir(const QString &path) : m_previous(qgetenv("ZENTREL_MCP_STATE_DIR"))
    {
        qputenv("ZENTREL_MCP_STATE_DIR", path.toLocal8Bit());
    }
    ~ScopedStateDir() { qputenv("ZENTREL_MCP_STATE_DIR", m_previous); }

private:
    QByteArray m_previous;
};

// Members are built in declaration order, so the state folder exists before ScopedStateDir reads
// its path. The fake service exists before SetUp asks it for URLs.
class RenewRoute : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fake.isRunning());
        fake.setNowSeconds(kNow);
        // Points the configuration at the fake's issuer and service URLs.
        useAccountService(config, q(fake.issuerUrl()), q(fake.serviceUrl()));
        config.accountDir = accountFolder.filePath(QStringLiteral("account"));
        config.seerixEndpoint = QStringLiteral("https://seerix.varnek.example/zentrel/seerix/v1/mcp");
        const ztaccount::AccountConfig installed = config;
        // The factory returns a copy taken at this point. Changes made to `config` afterwards are
        // not seen by callers of the factory.
        ztaccount::setAccountConfigFactory([installed] { return installed; });
        secrets.install();
        // A real server over real sockets, with fake API handlers but the real editor account
        // behind its account routes.
        server = std::make_unique<ZentrelLocalApiServer>(std::make_unique<FakeApiHandlers>(),
            std::make_unique<EditorApiAccount>(), ZentrelLocalApiServer::Options());
        ASSERT_TRUE(server->start());
    }
    void TearDown() override
    {
        // The server is destroyed before the configuration factory is removed.
        server.reset();
        ztaccount::setAccountConfigFactory(nullptr);
    }

    // A signed-in account with its first Seerix credential.
    void signedInWithSeerix()
    {
        ztaccount::AccountStore store(config);
        ztaccount::AccountSnapshot snapshot;
        QString message;
        // The snapshot must be read and its vault ensured before any secret or state is written
        // into it.
        ASSERT_TRUE(store.readSnapshot(snapshot, secrets, message) && store.ensureVault(snapshot, secrets, message));
        // A random 32-byte key becomes the installation's Ed25519 signing key. It is stored under
        // a fresh signer name. Its public key's JWK thumbprint registers the installation with the
        // fake service.
        const QByteArray key = ztaccount::randomBytes(32);
        snapshot.signer = QStringLiteral("installation-") + ztaccount::randomToken();
        secrets.setEntry(snapshot.signer, key);
        const QString jkt = ztaccount::jwkThumbprint(ztaccount::ed25519PublicJwk(key));
        installation = q(fake.registerInstallation(jkt.toStdString()));
        // The signed-in state holds the installation, the subject and session, and an access token
        // that expires one hour after kNow.
        snapshot.state = QJsonObject{{QStringLiteral("generation"), QString::number(snapshot.generation)},
            {QStringLiteral("jkt"), jkt}, {QStringLiteral("installation_id"), installation},
            {QStringLiteral("sub"), QStringLiteral("user-1")}, {QStringLiteral("sid"), QStringLiteral("session-1")},
            {QStringLiteral("access_token"), q(fake.mintAccessToken("user-1", "session-1", kNow + 3600))},
            {QStringLiteral("access_exp"), double(kNow + 3600)}};
        ASSERT_TRUE(store.commitSnapshot(snapshot, secrets, message)) << message.toStdString();
        // Kept as text, because the request bodies send the generation as a string.
        generation = QString::number(snapshot.generation);
        ztaccount::OperationError error;
        // Obtains the first Seerix credential through the real account client.
        ASSERT_TRUE(ztaccount::AccountClient(config, &secrets).setUpSeerix(error)) << error.message.toStdString();
        // Forgets the sign-in traffic, so that request counts in the tests start from zero.
        fake.clearRequests();
    }

    // Builds the four members the renewal route accepts. The refusal cases add to or alter this
    // text.
    std::string body(const QString &revision, bool force) const
    {
        return QJsonDocument(QJsonObject{{QStringLiteral("installation"), installation},
                                 {QStringLiteral("generation"), generation},
                                 {QStringLiteral("credentialRevision"), revision}, {QStringLiteral("force"), force}})
            .toJson(QJsonDocument::Compact)
            .toStdString();
    }

    // A null token sends the server's own token. Any other string, even an empty one, is sent as
    // it is.
    HttpAnswer renew(const std::string &text, const QString &token = QString())
    {
        const int port = QUrl(server->baseUrl()).port();
        return sendServing(port, "POST", "/api/v1/account/seerix/renew",
            tokenHeader(token.isNull() ? server->authToken() : token), text);
    }

    // The fake's path for this installation's Seerix credentials. The tests count and fault
    // requests on it.
    std::string credentialsRoute() const
    {
        return std::string(zttest::FakeAccountService::kServicePath) + "v1/installations/" + installation.toStdString()
            + "/seerix-credentials";
    }

    QTemporaryDir stateFolder;
    ScopedStateDir stateDir{stateFolder.path()};
    QTemporaryDir accountFolder;
    // Starts at kNow, in milliseconds.
    ManualAccountClock clock{kNow * 1000};
    MemorySecretStore secrets;
    zttest::FakeAccountService fake;
    ztaccount::AccountConfig config = ztaccount::AccountConfig(ztaccount::AccountConfig::Empty{});
    std::unique_ptr<ZentrelLocalApiServer> server;
    // Placeholders until signedInWithSeerix stores the registered installation and the committed
    // generation.
    QString installation = QStringLiteral("zti_x");
    QString generation = QStringLiteral("1");
};

TEST_F(RenewRoute, RefusedRequests)
{
    signedInWithSeerix();
    const std::string valid = body(QStringLiteral("1"), true);
    // The padding makes the first case exactly 1025 bytes: the body without its final brace, plus
    // 1025 minus its size in spaces, plus the brace. The duplicate case appends a second "force".
    const std::pair<const char *, std::string> invalid[] = {
        {"1025 bytes", valid.substr(0, valid.size() - 1) + std::string(1025 - valid.size(), ' ') + "}"},
        {"five members", valid.substr(0, valid.size() - 1) + R"(,"extra":1})"},
        {"force a string", body(QStringLiteral("1"), true).replace(valid.find("true"), 4, "\"yes\"")},
        {"empty revision", body(QString(), true)},
        {"a member twice", valid.substr(0, valid.size() - 1) + R"(,"force":false})"},
        {"not an object", "[]"},
    };
    for (const auto &[name, text] : invalid) {
        SCOPED_TRACE(name);
        const HttpAnswer answer = renew(text);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.body, R"({"error":"invalid_request","ok":false})");
        EXPECT_EQ(answer.header("Cache-Control"), "no-store");
    }
    // The same padding to 1024 bytes is accepted, so 1024 is the largest body the route takes.
    EXPECT_EQ(renew(valid.substr(0, valid.size() - 1) + std::string(1024 - valid.size(), ' ') + "}").status, 200);
    const HttpAnswer refused = renew(valid, QStringLiteral("wrong"));
    // A wrong token is refused with 401, and that answer also carries "no-store".
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.body, R"({"error":"Unauthorized.","ok":false})");
    EXPECT_EQ(refused.header("Cache-Control"), "no-store");
}

TEST_F(RenewRoute, Answers)
{
    signedInWithSeerix();
    // Another revision, or time enough left: nothing asked of the service.
    for (const std::string &text : {body(QStringLiteral("9"), true), body(QStringLiteral("1"), false)}) {
        const HttpAnswer answer = renew(text);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, R"({"updated":true})");
        EXPECT_EQ(answer.header("Cache-Control"), "no-store");
    }
    // Neither an unknown revision nor an unforced renewal reached the service.
    EXPECT_EQ(fake.requestCount(credentialsRoute()), 0);
    // Forced: renewed.
    EXPECT_EQ(renew(body(QStringLiteral("1"), true)).status, 200);
    EXPECT_EQ(fake.requestCount(credentialsRoute()), 1);

    // Two failures, then the bridge is deferred for the seconds left.
    FakeAccountFault fault;
    // Makes the fake answer the credentials route with 500 and "server_error". The route passes
    // that code through in its answer.
    fault.path = credentialsRoute();
    fault.status = 500;
    fault.error = "server_error";
    fake.addFault(fault);
    const HttpAnswer failed = renew(body(QStringLiteral("2"), true));
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.body, R"({"error":"server_error"})");
    // Both clocks move 61 seconds ahead before the second failing attempt.
    clock.setNowSeconds(kNow + 61);
    fake.setNowSeconds(kNow + 61);
    EXPECT_EQ(renew(body(QStringLiteral("2"), true)).status, 500);
    ztaccount::AccountStore store(config);
    ztaccount::AccountSnapshot snapshot;
    QString message;
    ASSERT_TRUE(store.readSnapshot(snapshot, secrets, message));
    // The stored state counts the two consecutive failures.
    EXPECT_EQ(snapshot.state.value(QStringLiteral("seerixFailures")).toDouble(), 2.0);
    // Only the account's clock moves this time. Retry-After is the seconds left at kNow plus 71,
    // so the deferral ends at kNow plus 181.
    clock.setNowSeconds(kNow + 71);
    const HttpAnswer deferred = renew(body(QStringLiteral("2"), true));
    EXPECT_EQ(deferred.status, 429);
    EXPECT_EQ(deferred.body, R"({"error":"renewal_deferred"})");
    EXPECT_EQ(deferred.header("Retry-After"), "110");
    EXPECT_EQ(deferred.header("Cache-Control"), "no-store");

    // Another editor holds the account.
    ztaccount::AccountLock held(config.accountDir, QLatin1String(ztaccount::kLoginLockFile));
    // The login lock stays held by this separate lock object until the test ends. While it is
    // held, the route answers 409 with "account_busy".
    ASSERT_TRUE(held.tryLock());
    const HttpAnswer busy = renew(body(QStringLiteral("2"), true));
    EXPECT_EQ(busy.status, 409);
    EXPECT_EQ(busy.body, R"({"error":"account_busy"})");
}

TEST_F(RenewRoute, StatusRouteReadsTheAccount)
{
    const int port = QUrl(server->baseUrl()).port();
    // Before sign-in, the status is signed out and "authorizationError" is an empty string rather
    // than absent.
    HttpAnswer answer = sendServing(port, "GET", "/api/v1/status", tokenHeader(server->authToken()));
    ASSERT_EQ(answer.status, 200);
    QJsonObject status = QJsonDocument::fromJson(QByteArray::fromStdString(answer.body)).object();
    EXPECT_EQ(status.value(QStringLiteral("signedIn")), QJsonValue(false));
    EXPECT_EQ(status.value(QStringLiteral("authorizationError")), QJsonValue(QString()));

    signedInWithSeerix();
    answer = sendServing(port, "GET", "/api/v1/status", tokenHeader(server->authToken()));
    status = QJsonDocument::fromJson(QByteArray::fromStdString(answer.body)).object();
    EXPECT_EQ(status.value(QStringLiteral("signedIn")), QJsonValue(true));
    EXPECT_EQ(status.value(QStringLiteral("authorizationError")), QJsonValue(QString()));

    // A keyring that cannot be reached: the read's code.
    secrets.setUnavailable(true);
    answer = sendServing(port, "GET", "/api/v1/status", tokenHeader(server->authToken()));
    status = QJsonDocument::fromJson(QByteArray::fromStdString(answer.body)).object();
    EXPECT_EQ(status.value(QStringLiteral("signedIn")), QJsonValue(false));
    EXPECT_EQ(status.value(QStringLiteral("authorizationError")), QJsonValue(QStringLiteral("secret_store_unavailable")));
}

} // namespace editorapiaccount_test
