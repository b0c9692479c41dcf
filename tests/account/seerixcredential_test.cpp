// The Seerix credential against the fake account service over real sockets: the first credential
// with its chain (from the reply or the one the sign-in left), the due time, the bridge's renewal
// gates (another revision, time left, force), the back-off and its deferral, refusals that keep or
// drop the operation id, a revoked installation, a lost context, and a busy account.

#include "account/accountclient.h"

#include "account/accountlock.h"
#include "account/accountstore.h"
#include "account/keymaterial.h"
#include "account/operationerror.h"
#include "account/seerixstorage.h"

#include "account/accountfixture.h"
#include "support/account/fakeaccount.h"
#include "support/accountserviceconfig.h"

#include <gtest/gtest.h>

namespace file_seerixcredential_test {

using namespace ztaccount;
using account_fixture::kNow;
using account_fixture::LockHolder;
using zttest::FakeAccountFault;
using zttest::FakeAccountService;

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

// Each test starts with a bound, signed-in account whose installation the fake service knows, and
// talks to the fake over real sockets.
class SeerixCredentialTest : public account_fixture::AccountDirectory
{
protected:
    // The access token lives an hour from kNow and a refresh token is stored, so the account
    // counts as signed in; clearing the requests at the end leaves each test counting only its
    // own.
    void SetUp() override
    {
        AccountDirectory::SetUp();
        ASSERT_TRUE(fake.isRunning());
        fake.setNowSeconds(kNow);
        useAccountService(config, q(fake.issuerUrl()), q(fake.serviceUrl()));
        config.seerixEndpoint = QStringLiteral("https://seerix.varnek.example/zentrel/seerix/v1.17.0/mcp");
        account = boundAccount();
        installationId = q(fake.registerInstallation(jkt.toStdString()));
        QJsonObject &state = account.state;
        state.insert(QStringLiteral("installation_id"), installationId);
        state.insert(QStringLiteral("sub"), QStringLiteral("user-1"));
        state.insert(QStringLiteral("sid"), QStringLiteral("session-1"));
        state.insert(QStringLiteral("access_token"), q(fake.mintAccessToken("user-1", "session-1", kNow + 3600)));
        state.insert(QStringLiteral("access_exp"), double(kNow + 3600));
        state.insert(QStringLiteral("refresh_token"), q(fake.issueRefreshToken("user-1", "session-1")));
        commit(account);
        fake.clearRequests();
    }

    // The ASSERT returns from this helper only; the calling test goes on after a failed commit.
    void commit(AccountSnapshot &snapshot)
    {
        AccountStore store(config);
        QString error;
        ASSERT_TRUE(store.open(error) && store.commitSnapshot(snapshot, secrets, error)) << error.toStdString();
    }

    // Not gtest's SetUp: runs the Seerix set-up once through a fresh client, as an account command
    // would.
    bool setUp(OperationError &error) { return AccountClient(config, &secrets).setUpSeerix(error); }
    // Asks as the bridge does, with this installation and the stored generation, so only the
    // revision and force vary between calls.
    bool renew(const QString &revision, bool force, OperationError &error)
    {
        return AccountClient(config, &secrets)
            .renewSeerixCredential(installationId, QString::number(read().generation), revision, force, error);
    }

    // Loads the Seerix context from the account; on failure the test is marked failed and an empty
    // context comes back.
    SeerixContext context()
    {
        SeerixContext loaded;
        QString error;
        EXPECT_TRUE(loadSeerixContext(config, secrets, loaded, error)) << error.toStdString();
        return loaded;
    }

    std::string credentialsRoute() const
    {
        return std::string(FakeAccountService::kServicePath) + "v1/installations/" + installationId.toStdString()
            + "/seerix-credentials";
    }

    // Makes the next single request to the credentials route fail with the given status and code;
    // an empty retryAfter sends no Retry-After.
    void fail(int status, const std::string &code, const std::string &retryAfter = "")
    {
        FakeAccountFault fault;
        fault.path = credentialsRoute();
        fault.status = status;
        fault.error = code;
        fault.retryAfter = retryAfter;
        fault.times = 1;
        fake.addFault(fault);
    }

    // The operationId in the body of the newest credentials request, searched from the end; empty
    // when none was made.
    std::string lastOperationId() const
    {
        const auto requests = fake.requests();
        for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
            if (it->path == credentialsRoute())
                return nlohmann::json::parse(it->body)["operationId"];
        }
        return std::string();
    }

    FakeAccountService fake;
    AccountSnapshot account;
};

// The expected due time is 300 s before an end 86400 s after kNow.
TEST_F(SeerixCredentialTest, FirstCredentialMakesTheContextAndIsDueBeforeItExpires)
{
    OperationError error;
    ASSERT_TRUE(setUp(error)) << error.message.toStdString() << " / " << fake.lastProofError();
    const SeerixContext made = context();
    EXPECT_EQ(made.installation, installationId);
    EXPECT_TRUE(made.state.value(QStringLiteral("token")).toString().startsWith(QLatin1String("zts_")));
    EXPECT_EQ(made.state.value(QStringLiteral("credentialRevision")).toDouble(), 1.0);
    const AccountSnapshot stored = read();
    EXPECT_EQ(stored.state.value(QStringLiteral("seerixRevision")).toDouble(), 1.0);
    EXPECT_EQ(stored.state.value(QStringLiteral("seerixDue")).toDouble(), double(kNow + 86400 - 300));
    // After a success the pending operation, the retry time and the failure count are all gone
    // from the account state.
    for (const char *gone : {"pendingSeerix", "seerixRetryAt", "seerixFailures"})
        EXPECT_FALSE(stored.state.contains(QLatin1String(gone))) << gone;

    // Not due yet: nothing is asked.
    fake.clearRequests();
    EXPECT_TRUE(setUp(error));
    EXPECT_TRUE(fake.requests().empty());

    // A credential that lives 30 s is due in 60 s.
    fake.setSeerixCredentialLifetime(30);
    // With a 30 s lifetime, 300 s before the end would already be past, yet the expected due time
    // is kNow + 60, a minute away.
    EXPECT_TRUE(renew(QStringLiteral("1"), true, error)) << error.message.toStdString();
    EXPECT_EQ(read().state.value(QStringLiteral("seerixDue")).toDouble(), double(kNow + 60));
    EXPECT_EQ(context().state.value(QStringLiteral("credentialRevision")).toDouble(), 2.0);
}

TEST_F(SeerixCredentialTest, BridgeRenewalGates)
{
    OperationError error;
    ASSERT_TRUE(setUp(error)) << error.message.toStdString();
    fake.clearRequests();
    // Another revision than the stored one: the bridge reads the newer one, nothing is asked.
    EXPECT_TRUE(renew(QStringLiteral("7"), true, error));
    // More than 300 s left and no force: nothing is asked.
    EXPECT_TRUE(renew(QStringLiteral("1"), false, error));
    EXPECT_EQ(fake.requestCount(credentialsRoute()), 0);
    // Forced: renewed.
    EXPECT_TRUE(renew(QStringLiteral("1"), true, error)) << error.message.toStdString();
    EXPECT_EQ(fake.requestCount(credentialsRoute()), 1);
    EXPECT_EQ(context().state.value(QStringLiteral("credentialRevision")).toDouble(), 2.0);
    // A request for another generation or installation is stale.
    EXPECT_FALSE(AccountClient(config, &secrets)
                     .renewSeerixCredential(installationId, QString::number(read().generation + 1), QStringLiteral("2"),
                         true, error));
    EXPECT_EQ(error.code, QStringLiteral("stale_context"));
    EXPECT_EQ(error.message, QStringLiteral("The signed-in account has changed."));
    EXPECT_EQ(error.httpStatus, 409);
}

TEST_F(SeerixCredentialTest, FailuresBackOffAndTheBridgeIsDeferred)
{
    OperationError error;
    ASSERT_TRUE(setUp(error)) << error.message.toStdString();
    // Two failed renewals in a row: 60 s, then 120 s of back-off, with one operation id.
    fail(500, "server_error");
    EXPECT_FALSE(renew(QStringLiteral("1"), true, error));
    const std::string first = lastOperationId();
    AccountSnapshot stored = read();
    EXPECT_EQ(stored.state.value(QStringLiteral("seerixFailures")).toDouble(), 1.0);
    EXPECT_EQ(stored.state.value(QStringLiteral("seerixRetryAt")).toDouble(), double(kNow + 60));
    // The account clock and the fake's clock are both moved past the first window, at kNow + 60.
    clock.setNowSeconds(kNow + 61);
    fake.setNowSeconds(kNow + 61);
    fail(500, "server_error");
    EXPECT_FALSE(renew(QStringLiteral("1"), true, error));
    // The retry reuses the operation id of the first attempt, since a 500 keeps the pending
    // operation.
    EXPECT_EQ(lastOperationId(), first);
    stored = read();
    EXPECT_EQ(stored.state.value(QStringLiteral("seerixFailures")).toDouble(), 2.0);
    EXPECT_EQ(stored.state.value(QStringLiteral("seerixRetryAt")).toDouble(), double(kNow + 61 + 120));

    // Inside the window the bridge is told when to come back, and nothing is asked.
    clock.setNowSeconds(kNow + 81);
    fake.clearRequests();
    EXPECT_FALSE(renew(QStringLiteral("1"), true, error));
    EXPECT_EQ(error.code, QStringLiteral("renewal_deferred"));
    EXPECT_EQ(error.message, QStringLiteral("Zentrel Seerix will retry shortly."));
    EXPECT_EQ(error.httpStatus, 429);
    EXPECT_EQ(error.retryAfterSeconds, 100);
    EXPECT_TRUE(fake.requests().empty());
    // The account's own step waits quietly.
    OperationError quiet;
    // Called without installation and generation, as the account's own step, the deferral counts
    // as success and sends nothing.
    EXPECT_TRUE(AccountClient(config, &secrets).renewSeerixCredential(QString(), QString(), QString(), true, quiet));
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(SeerixCredentialTest, RefusalsKeepOrDropTheOperation)
{
    struct Case
    {
        int status;
        const char *code;
        bool keeps;
    };
    // A 500 or a 429 keeps the pending operation for a retry; 409, 403 and 410 drop it.
    const Case cases[] = {{500, "server_error", true}, {409, "conflict", false}, {403, "forbidden", false},
        {410, "gone", false}, {429, "throttled", true}};
    qint64 now = kNow;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        // 4000 s past the previous case clears any back-off, including the 7200 s of the 429,
        // which comes last.
        now += 4000; // past any back-off
        clock.setNowSeconds(now);
        fake.setNowSeconds(now);
        // When the previous case kept its operation, this case's request must carry the same id.
        const QString before = read().state.value(QStringLiteral("pendingSeerix")).toString();
        fail(c.status, c.code, c.status == 429 ? "7200" : "");
        OperationError error;
        EXPECT_FALSE(setUp(error));
        EXPECT_EQ(error.code, QLatin1String(c.code));
        EXPECT_EQ(error.httpStatus, c.status);
        const AccountSnapshot stored = read();
        EXPECT_EQ(stored.state.contains(QStringLiteral("pendingSeerix")), c.keeps);
        if (!before.isEmpty()) {
            EXPECT_EQ(q(lastOperationId()), before);
        }
        if (c.status == 429) {
            // A Retry-After of 7200 sets the retry time to exactly that many seconds after now.
            EXPECT_EQ(stored.state.value(QStringLiteral("seerixRetryAt")).toDouble(), double(now + 7200));
        }
    }
}

// An installation the service reports revoked invalidates the account, which moves it to the next
// generation.
TEST_F(SeerixCredentialTest, RevokedInstallationInvalidatesTheAccount)
{
    fail(403, "installation_revoked");
    OperationError error;
    EXPECT_FALSE(setUp(error));
    EXPECT_EQ(error.code, QStringLiteral("installation_revoked"));
    EXPECT_EQ(read().generation, account.generation + 1);
}

TEST_F(SeerixCredentialTest, ChainBootstrapWithoutOneInTheReply)
{
    fake.setSeerixBootstrap(false);
    // Right after a sign-in: the bootstrap the registration left is used once.
    AccountSnapshot stored = read();
    // Stands in for what a sign-in left when the reply brings no chain: installation, key
    // thumbprint, a chain token and position 0.
    stored.state.insert(QStringLiteral("legacySeerixBootstrap"),
        QJsonObject{{QStringLiteral("installationId"), installationId}, {QStringLiteral("keyThumbprint"), jkt},
            {QStringLiteral("chainToken"), randomToken()}, {QStringLiteral("chainPosition"), 0}});
    commit(stored);
    OperationError error;
    ASSERT_TRUE(setUp(error)) << error.message.toStdString();
    // The bootstrap is used once and then removed, and the context now holds a chain.
    EXPECT_FALSE(read().state.contains(QStringLiteral("legacySeerixBootstrap")));
    EXPECT_FALSE(context().state.value(QStringLiteral("chain")).toString().isEmpty());

    // The context gone and no bootstrap anywhere: only a new sign-in helps.
    ASSERT_TRUE(change("DELETE FROM seerix_context"));
    OperationError lost;
    EXPECT_FALSE(AccountClient(config, &secrets).renewSeerixCredential(QString(), QString(), QString(), true, lost));
    EXPECT_EQ(lost.code, QStringLiteral("seerix_setup_lost"));
    EXPECT_EQ(lost.message, QStringLiteral("Sign out and sign in again in Zentrel Editor to set up Zentrel Seerix."));
    // The lost set-up is remembered in the account state, which is what keeps later calls from
    // asking.
    EXPECT_TRUE(read().state.value(QStringLiteral("seerixSetupLost")).toBool());
    // From then on nothing is asked.
    fake.clearRequests();
    // Once the set-up is marked lost, the account's own step succeeds without sending any request.
    EXPECT_TRUE(AccountClient(config, &secrets).renewSeerixCredential(QString(), QString(), QString(), true, lost));
    EXPECT_TRUE(fake.requests().empty());
}

// Another holder of the login lock makes the renewal fail as busy with 409 before any request goes
// out.
TEST_F(SeerixCredentialTest, BusyAccount)
{
    LockHolder other(config.accountDir, kLoginLockFile);
    ASSERT_TRUE(other.holding());
    OperationError error;
    EXPECT_FALSE(renew(QStringLiteral("1"), true, error));
    EXPECT_EQ(error.code, QStringLiteral("account_busy"));
    EXPECT_EQ(error.httpStatus, 409);
    EXPECT_TRUE(fake.requests().empty());
}

} // namespace file_seerixcredential_test
