// The installation's requests against the fake account service over real sockets, whose own
// verifier checks every proof: the activity report and the registration's proof, a refused
// challenge, an unreadable key, the login completion, the logout outbox with its back-off, and the
// check-in's bookkeeping; and the small state routines beside them.

#include "account/accountclient.h"

#include "account/accountstore.h"
#include "account/installationstate.h"
#include "account/operationerror.h"

#include "account/accountfixture.h"
#include "support/account/fakeaccount.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace file_installationrequests_test {

using namespace ztaccount;
using account_fixture::kNow;
using nlohmann::json;
using zttest::FakeAccountFault;
using zttest::FakeAccountService;

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

// Parses with exceptions turned off, so a malformed body yields a discarded value that fails the
// comparison instead of throwing out of the test.
json parsed(const std::string &body)
{
    return json::parse(body, nullptr, false);
}

class InstallationTest : public account_fixture::AccountDirectory
{
protected:
    // The fake must be running before the config points at it. Its clock is set to kNow so that
    // the tokens it mints and the challenges it times agree with the test's fixed time.
    void SetUp() override
    {
        AccountDirectory::SetUp();
        ASSERT_TRUE(fake.isRunning());
        fake.setNowSeconds(kNow);
        config.authIssuer = q(fake.issuerUrl());
        config.hubUrl = q(fake.serviceUrl());
        config.hubResource = config.hubUrl;
        // The activity report sends this version as its body, as the first test checks.
        config.editorVersion = QStringLiteral("1.17.0");
    }

    // A signed-in account whose installation the fake knows under the key's thumbprint.
    AccountSnapshot signedIn()
    {
        AccountSnapshot snapshot = boundAccount();
        // The fake files the installation under jkt, the installation key's thumbprint, so that
        // its verifier can look up the public key that checks each later proof.
        installationId = q(fake.registerInstallation(jkt.toStdString()));
        snapshot.state.insert(QStringLiteral("installation_id"), installationId);
        snapshot.state.insert(QStringLiteral("sub"), QStringLiteral("user-1"));
        snapshot.state.insert(QStringLiteral("sid"), QStringLiteral("session-1"));
        // The token stays valid for an hour past kNow, which covers every request a test makes.
        snapshot.state.insert(QStringLiteral("access_token"), q(fake.mintAccessToken("user-1", "session-1", kNow + 3600)));
        // Committing stores this snapshot, so later reads of the store start from this state.
        commit(snapshot);
        return snapshot;
    }

    // Each commit opens a fresh store. Because ASSERT_TRUE sits in a helper, a failed open or
    // commit ends only this helper, with the store's message attached, and the calling test goes
    // on.
    void commit(AccountSnapshot &snapshot)
    {
        AccountStore store(config);
        QString error;
        ASSERT_TRUE(store.open(error) && store.commitSnapshot(snapshot, secrets, error)) << error.toStdString();
    }

    AccountClient client() { return AccountClient(config, &secrets); }

    // Drops the leading slash and prefixes the fake's service path, so "/v1/logout" becomes
    // kServicePath followed by "v1/logout". The fake records request paths in this form.
    std::string route(const QString &path) const
    {
        return std::string(FakeAccountService::kServicePath) + path.mid(1).toStdString();
    }

    // One fake service per test, so its recorded requests and faults start empty in each test.
    FakeAccountService fake;
};

TEST_F(InstallationTest, ActivityReportPassesTheServicesProofCheck)
{
    // A report costs two requests. The first is a challenge with an empty JSON body and no proof
    // header. The second is the activity post, which carries the proof that the fake's verifier
    // must accept.
    AccountSnapshot snapshot = signedIn();
    AccountStore store(config);
    OperationError error;
    ASSERT_TRUE(client().reportActivity(store, snapshot, error)) << error.message.toStdString() << " / "
                                                                 << fake.lastProofError();
    EXPECT_EQ(fake.lastProofError(), "");
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, route(QStringLiteral("/v1/installations/") + installationId + "/challenge"));
    EXPECT_EQ(requests[0].body, "{}");
    EXPECT_EQ(requests[0].header("Zentrel-Installation-Proof"), "");
    EXPECT_EQ(requests[1].path, route(QStringLiteral("/v1/installations/") + installationId + "/activity"));
    EXPECT_EQ(requests[1].body, R"({"editorVersion":"1.17.0"})");

    // Reading back from the store shows that the report's outcome was committed: the activity
    // time, the installation name and its revision.
    const AccountSnapshot stored = read();
    EXPECT_EQ(stored.state.value(QStringLiteral("lastActivity")).toDouble(), double(kNow));
    EXPECT_EQ(stored.state.value(QStringLiteral("installationName")).toString(), QStringLiteral("Studio Mac"));
    EXPECT_EQ(stored.state.value(QStringLiteral("nameRevision")).toDouble(), 1.0);

    // A nonce serves one proof only: the same request with the same proof is refused.
    httplib::Client replay("127.0.0.1", fake.servicePort());
    // The second request's exact target, headers and body are resent through a bare client, so no
    // fresh challenge is fetched. The 401 shows that the nonce was used up by the first delivery.
    const auto again = replay.Post(requests[1].target.c_str(), requests[1].headers, requests[1].body, "application/json");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 401);
}

TEST_F(InstallationTest, RefusedActivityInvalidatesTheAccount)
{
    // 401 and 403 carry installation_revoked, while 429 carries throttled with a Retry-After of 30
    // seconds. In every case the status and code reach the OperationError.
    for (const int status : {401, 403, 429}) {
        SCOPED_TRACE(status);
        // Each round signs in afresh, so each status starts from a newly committed account.
        AccountSnapshot snapshot = signedIn();
        FakeAccountFault fault;
        fault.path = route(QStringLiteral("/v1/installations/") + installationId + "/activity");
        fault.status = status;
        fault.error = status == 429 ? "throttled" : "installation_revoked";
        fault.retryAfter = status == 429 ? "30" : "";
        fake.addFault(fault);
        AccountStore store(config);
        OperationError error;
        EXPECT_FALSE(client().reportActivity(store, snapshot, error));
        EXPECT_EQ(error.httpStatus, status);
        EXPECT_EQ(error.code, QString::fromStdString(fault.error));
        AccountStore reader(config);
        AccountSnapshot after;
        QString message;
        ASSERT_TRUE(reader.readSnapshot(after, secrets, message));
        // The generation changes, which invalidates the account, exactly when the status is not
        // 429. A throttled report leaves the account as it was.
        EXPECT_EQ(after.generation != snapshot.generation, status != 429);
    }
}

TEST_F(InstallationTest, ProofOfTheRegistrationUsesTheAuthorizationsChallenge)
{
    // There is no installation_id yet. The proof is built from the pending login's handle, and the
    // key is checked against the public JWK handed to openAuthorization.
    AccountSnapshot snapshot = boundAccount();
    snapshot.state.insert(QStringLiteral("access_token"), q(fake.mintAccessToken("user-1", "session-1", kNow + 3600)));
    const QJsonObject publicKey = ed25519PublicJwk(installationKey);
    const json opened = fake.openAuthorization({{"state", "state-1"}, {"operationId", "op-1"}, {"name", "Studio"},
        {"publicKey", json::parse(QJsonDocument(publicKey).toJson().toStdString())}});
    const QString handle = q(opened["handle"].get<std::string>());
    snapshot.state.insert(QStringLiteral("pendingLogin"),
        QJsonObject{{QStringLiteral("handle"), handle}, {QStringLiteral("state"), QStringLiteral("state-1")},
            {QStringLiteral("operationId"), QStringLiteral("op-1")}});

    const QJsonObject body{{QStringLiteral("state"), QStringLiteral("state-1")}, {QStringLiteral("operationId"), QStringLiteral("op-1")}};
    const ServiceResponse response = client().installationProof(
        snapshot, QStringLiteral("/v1/authorizations/") + handle + QStringLiteral("/complete"), QStringLiteral("POST"), body);
    // If the status check fails, the fake's proof error is printed with it.
    EXPECT_EQ(response.status, 200) << fake.lastProofError();
    // The installation the fake creates carries the same thumbprint as the local key, which ties
    // the registration to this key.
    EXPECT_EQ(response.json.value(QStringLiteral("installation")).toObject().value(QStringLiteral("keyThumbprint")).toString(), jkt);
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, route(QStringLiteral("/v1/authorizations/") + handle + "/challenge"));
    // The authorization's challenge body carries only the state, not the operationId.
    EXPECT_EQ(requests[0].body, R"({"state":"state-1"})");
}

TEST_F(InstallationTest, RefusedChallengeIsTheResult)
{
    AccountSnapshot snapshot = signedIn();
    FakeAccountFault fault;
    fault.path = route(QStringLiteral("/v1/installations/") + installationId + "/challenge");
    fault.status = 401;
    fault.error = "challenge_expired";
    fake.addFault(fault);
    // The path names the activity endpoint, yet with the challenge refused, installationProof
    // returns the challenge's own response and sends nothing further.
    const ServiceResponse response = client().installationProof(snapshot,
        QStringLiteral("/v1/installations/") + installationId + QStringLiteral("/activity"), QStringLiteral("POST"), {});
    EXPECT_EQ(response.status, 401);
    EXPECT_EQ(response.json.value(QStringLiteral("error")).toString(), QStringLiteral("challenge_expired"));
    OperationError error;
    // mapServiceError reports failure and takes its code from the response's error member.
    EXPECT_FALSE(mapServiceError(response, error));
    EXPECT_EQ(error.code, QStringLiteral("challenge_expired"));
    EXPECT_EQ(fake.requests().size(), 1u);
}

TEST_F(InstallationTest, UnreadableKeyStopsBeforeTheRequest)
{
    AccountSnapshot snapshot = signedIn();
    // Removing the signer's secret leaves the challenge fetchable but the signing key unreadable.
    secrets.eraseEntry(snapshot.signer);
    const ServiceResponse response = client().installationProof(snapshot,
        QStringLiteral("/v1/installations/") + installationId + QStringLiteral("/activity"), QStringLiteral("POST"), {});
    // Status 0 marks a request that never left the client. The message is the store-unavailable
    // text, and it maps to the code "unavailable".
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.message, secretStoreUnavailableMessage());
    OperationError error;
    EXPECT_FALSE(mapServiceError(response, error));
    EXPECT_EQ(error.code, QStringLiteral("unavailable"));
    EXPECT_EQ(fake.requests().size(), 1u); // the challenge only
}

TEST_F(InstallationTest, LoginCompletionIsKeptUntilConfirmed)
{
    struct Case
    {
        const char *name;
        int status;       // 0: the service's own answer (204)
        qint64 expiresIn; // seconds from now
        bool kept;
        int requests;
    };
    // Only the service's own answer and a 410 drop the outcome. A forced 200 or a 503 keeps it for
    // a later try. An outcome that has already expired is dropped without any request.
    const Case cases[] = {
        {"confirmed", 0, 600, false, 2},
        {"gone", 410, 600, false, 2},
        {"200 is no confirmation", 200, 600, true, 2},
        {"service down", 503, 600, true, 2},
        {"expired", 0, -1, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AccountSnapshot snapshot = signedIn();
        // Clearing the faults and requests from the previous case keeps each case's count to its
        // own traffic.
        fake.clearFaults();
        fake.clearRequests();
        if (c.status) {
            FakeAccountFault fault;
            fault.path = route(QStringLiteral("/v1/installations/") + installationId + "/login-completion");
            fault.status = c.status;
            fake.addFault(fault);
        }
        // With expiresIn set to -1, the outcome expired one second before kNow.
        const QString expires = QDateTime::fromSecsSinceEpoch(kNow + c.expiresIn, Qt::UTC).toString(Qt::ISODate);
        snapshot.state.insert(QStringLiteral("loginOutcome"),
            QJsonObject{{QStringLiteral("flowId"), QStringLiteral("f-1")}, {QStringLiteral("expiresAt"), expires},
                {QStringLiteral("handle"), QStringLiteral("h-1")}, {QStringLiteral("operationId"), QStringLiteral("op-1")}});
        // The outcome is committed first, so the check after completeLogin reads what the client
        // left in the store.
        commit(snapshot);
        AccountStore store(config);
        client().completeLogin(store, snapshot);
        EXPECT_EQ(read().state.contains(QStringLiteral("loginOutcome")), c.kept);
        const auto requests = fake.requests();
        ASSERT_EQ(int(requests.size()), c.requests);
        if (c.requests == 2) {
            // The completion body carries flowId, handle and operationId, but not expiresAt.
            EXPECT_EQ(parsed(requests[1].body), json({{"flowId", "f-1"}, {"handle", "h-1"}, {"operationId", "op-1"}}));
            // The proof is checked only when the fake answered the request itself rather than
            // through a fault.
            if (c.status == 0)
                EXPECT_EQ(fake.lastProofError(), "");
        }
    }
}

TEST_F(InstallationTest, LogoutOutboxBacksOffAndDelivers)
{
    AccountSnapshot snapshot = boundAccount();
    const QJsonObject entry{{QStringLiteral("operation"), QStringLiteral("revoke_installation")},
        {QStringLiteral("requestId"), randomToken()}, {QStringLiteral("credential"), QStringLiteral("lc-1")},
        {QStringLiteral("createdAt"), double(kNow)}, {QStringLiteral("attempts"), 0}, {QStringLiteral("nextAttempt"), 0}};
    // An entry with an unrecognised operation is dropped on the first delivery. That is why the
    // outbox holds a single entry from then on.
    const QJsonObject foreign{{QStringLiteral("operation"), QStringLiteral("delete_everything")},
        {QStringLiteral("requestId"), randomToken()}, {QStringLiteral("credential"), QStringLiteral("lc-2")}};
    snapshot.state.insert(QStringLiteral("logoutOutbox"), QJsonArray{foreign, entry});
    FakeAccountFault fault;
    fault.path = route(QStringLiteral("/v1/logout"));
    fault.status = 500;
    fake.addFault(fault);

    // The back-off starts at 60 seconds and doubles after each failure until it reaches 1920,
    // which is 60 times 2 to the 5th, and it stays there. For example, the fourth failure gives
    // 480.
    const qint64 expected[] = {60, 120, 240, 480, 960, 1920, 1920, 1920};
    // Each round has one failing delivery, one early call that must send nothing, and then a clock
    // advance that makes the entry due again.
    for (int failure = 0; failure < 8; ++failure) {
        SCOPED_TRACE(failure + 1);
        AccountStore store(config);
        client().deliverLogoutOutbox(store, snapshot);
        const QJsonArray outbox = read().state.value(QStringLiteral("logoutOutbox")).toArray();
        ASSERT_EQ(outbox.size(), 1);
        const QJsonObject kept = outbox.at(0).toObject();
        EXPECT_EQ(kept.value(QStringLiteral("credential")).toString(), QStringLiteral("lc-1"));
        EXPECT_EQ(kept.value(QStringLiteral("attempts")).toDouble(), double(failure + 1));
        // nextAttempt is in wall seconds, so subtracting the current clock seconds leaves only the
        // back-off.
        EXPECT_EQ(kept.value(QStringLiteral("nextAttempt")).toDouble() - double(clock.wallMs() / 1000), double(expected[failure]));
        // Not yet due: nothing is sent.
        const int before = fake.requestCount(route(QStringLiteral("/v1/logout")));
        client().deliverLogoutOutbox(store, snapshot);
        EXPECT_EQ(fake.requestCount(route(QStringLiteral("/v1/logout"))), before);
        clock.advance(expected[failure] * 1000);
    }
    // Eight failed deliveries in all, one per round, since every early call sent nothing.
    EXPECT_EQ(fake.requestCount(route(QStringLiteral("/v1/logout"))), 8);
    // A 500 answer never counts as a logout.
    EXPECT_TRUE(fake.loggedOutCredentials().empty());

    fake.clearFaults();
    AccountStore store(config);
    // Once the fault is lifted, the entry is delivered, the fake records its credential, and the
    // outbox is left empty.
    client().deliverLogoutOutbox(store, snapshot);
    EXPECT_EQ(fake.loggedOutCredentials(), std::vector<std::string>{"lc-1"});
    EXPECT_TRUE(read().state.value(QStringLiteral("logoutOutbox")).toArray().isEmpty());
    // Logout requests rest on the outbox credential alone: none of them carries a bearer token or
    // an installation proof.
    for (const auto &request : fake.requests()) {
        EXPECT_EQ(request.header("Authorization"), "");
        EXPECT_EQ(request.header("Zentrel-Installation-Proof"), "");
    }
}

TEST_F(InstallationTest, SyncOutcomeBookkeeping)
{
    AccountSnapshot snapshot = signedIn();
    AccountStore store(config);
    OperationError none;
    EXPECT_TRUE(client().recordSyncOutcome(store, snapshot, true, none));
    // The spread is between -1800 and 1800 seconds and is fixed for each installation id. For
    // example, a hash whose remainder is 0 gives -1800, so the next sync falls at kNow + 84600.
    const qint64 spread = qint64(qHash(installationId, 0) % 3601) - 1800;
    AccountSnapshot stored = read();
    EXPECT_EQ(stored.state.value(QStringLiteral("nextAccountSync")).toDouble(), double(kNow + 86400 + spread));

    OperationError failed;
    failed.code = QStringLiteral("unavailable");
    failed.httpStatus = 503;
    failed.retryAfterSeconds = 7200;
    snapshot.state.insert(QStringLiteral("renewalFailures"), 2);
    // A failed sync with Retry-After 7200 schedules the next attempt 7200 seconds out, raises the
    // failure count from 2 to 3 and clears the planned account sync.
    EXPECT_FALSE(client().recordSyncOutcome(store, snapshot, false, failed));
    stored = read();
    EXPECT_EQ(stored.state.value(QStringLiteral("nextAttempt")).toDouble(), double(kNow + 7200));
    EXPECT_EQ(stored.state.value(QStringLiteral("renewalFailures")).toDouble(), 3.0);
    EXPECT_EQ(stored.state.value(QStringLiteral("nextAccountSync")).toDouble(), 0.0);

    // Without Retry-After the back-off doubles up to its sixth step.
    failed.retryAfterSeconds = 0;
    // The failure count keeps rising from 4 to 7 across these calls, so each call builds on the
    // one before it. With 60 times 2 to the power of count minus one, 4 gives 480, and the value
    // holds at 1920 from 6 on.
    for (const qint64 backOff : {480, 960, 1920, 1920}) {
        client().recordSyncOutcome(store, snapshot, false, failed);
        EXPECT_EQ(read().state.value(QStringLiteral("nextAttempt")).toDouble(), double(kNow + backOff));
    }

    // For these codes the outcome is not recorded even when success is true: the call returns
    // false and the revision does not move.
    for (const char *code : {"stale_context", "installation_revoked"}) {
        OperationError skipped;
        skipped.code = QLatin1String(code);
        const qint64 revision = snapshot.revision;
        EXPECT_FALSE(client().recordSyncOutcome(store, snapshot, true, skipped));
        EXPECT_EQ(snapshot.revision, revision);
    }

    OperationError profile;
    profile.code = QStringLiteral("unavailable");
    // A profile sync deferred with "unavailable" lands on the same time as the account's next
    // attempt.
    client().deferProfileSync(store, snapshot, profile);
    stored = read();
    EXPECT_EQ(stored.state.value(QStringLiteral("profileNextAttempt")), stored.state.value(QStringLiteral("nextAttempt")));
}

TEST(InstallationState, RecordNameAndRevision)
{
    struct Case
    {
        const char *name;
        QJsonValue name_;
        double revision;
        const char *expected;
    };
    // 119 one-byte letters followed by a two-byte é, so a byte limit cuts inside the word "étude".
    const QString longName = QString(119, QLatin1Char('a')) + QStringLiteral("\u00e9tude");
    // The stored name starts as "Kept" at revision 4. A revision that is equal or newer replaces
    // it, after trimming. An older revision, a control character, a blank name or a value that is
    // not text leaves it unchanged.
    const Case cases[] = {
        {"newer", QStringLiteral("  Studio  "), 5, "Studio"},
        {"same revision", QStringLiteral("Desk"), 4, "Desk"},
        {"older revision", QStringLiteral("Old"), 3, "Kept"},
        {"control character", QStringLiteral("Bad\u0007Name"), 6, "Kept"},
        {"blank", QStringLiteral("   "), 6, "Kept"},
        {"not text", 5, 6, "Kept"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AccountSnapshot snapshot;
        snapshot.state.insert(QStringLiteral("installationName"), QStringLiteral("Kept"));
        snapshot.state.insert(QStringLiteral("nameRevision"), 4);
        applyInstallationRecord(snapshot, QJsonObject{{QStringLiteral("installation"),
            QJsonObject{{QStringLiteral("name"), c.name_}, {QStringLiteral("nameRevision"), c.revision}}}});
        EXPECT_EQ(snapshot.state.value(QStringLiteral("installationName")).toString(), QString::fromUtf8(c.expected));
    }
    AccountSnapshot snapshot;
    // The record has no nameRevision, so the stored revision comes out as 0.
    applyInstallationRecord(snapshot, QJsonObject{{QStringLiteral("installation"), QJsonObject{{QStringLiteral("name"), longName}}}});
    // The cut drops the é whole rather than splitting it, which leaves only the 119 letters.
    EXPECT_EQ(snapshot.state.value(QStringLiteral("installationName")).toString(), QString(119, QLatin1Char('a')));
    EXPECT_EQ(snapshot.state.value(QStringLiteral("nameRevision")).toDouble(), 0.0);
}

TEST(InstallationState, TruncateUtf8AtCharacterBoundaries)
{
    // "a" takes one byte, é takes two and the emoji takes four, seven in all. A limit of 2 keeps
    // only "a", and a limit of 6 keeps "aé", because a character is never cut in half.
    const std::pair<int, const char *> cases[] = {{0, ""}, {1, "a"}, {2, "a"}, {3, "a\u00e9"}, {4, "a\u00e9"},
        {6, "a\u00e9"}, {7, "a\u00e9\U0001F600"}, {100, "a\u00e9\U0001F600"}};
    for (const auto &[bytes, expected] : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(truncateUtf8(QStringLiteral("a\u00e9\U0001F600"), bytes), QString::fromUtf8(expected));
    }
}

TEST(InstallationState, ForgetKeepsOnlyTheOutboxAndTheGeneration)
{
    // The manual clock is set to kNow in milliseconds, and the queued entry's createdAt comes out
    // as kNow seconds.
    ManualAccountClock clock(kNow * 1000);
    AccountSnapshot snapshot;
    snapshot.generation = 7;
    snapshot.state = QJsonObject{{QStringLiteral("access_token"), QStringLiteral("a")},
        {QStringLiteral("logoutCredential"), QStringLiteral("lc-1")}, {QStringLiteral("name"), QStringLiteral("Ada")},
        {QStringLiteral("logoutOutbox"), QJsonArray{QJsonObject{{QStringLiteral("credential"), QStringLiteral("lc-0")}}}}};
    forgetLocalSignIn(snapshot);
    // Every other member is dropped, including tokens and profile data. The generation is kept as
    // text, and the outbox is kept and extended. QJsonObject lists its keys in sorted order.
    EXPECT_EQ(snapshot.state.keys(), (QStringList{QStringLiteral("generation"), QStringLiteral("logoutOutbox")}));
    EXPECT_EQ(snapshot.state.value(QStringLiteral("generation")).toString(), QStringLiteral("7"));
    const QJsonArray outbox = snapshot.state.value(QStringLiteral("logoutOutbox")).toArray();
    ASSERT_EQ(outbox.size(), 2);
    // The new entry is appended after the existing lc-0 entry and is due at once, because
    // nextAttempt is 0.
    const QJsonObject added = outbox.at(1).toObject();
    EXPECT_EQ(added.value(QStringLiteral("operation")).toString(), QStringLiteral("revoke_installation"));
    EXPECT_EQ(added.value(QStringLiteral("credential")).toString(), QStringLiteral("lc-1"));
    EXPECT_TRUE(isValidTokenSyntax(added.value(QStringLiteral("requestId")).toString(), QString()));
    EXPECT_EQ(added.value(QStringLiteral("createdAt")).toDouble(), double(kNow));
    EXPECT_EQ(added.value(QStringLiteral("attempts")).toDouble(), 0.0);
    EXPECT_EQ(added.value(QStringLiteral("nextAttempt")).toDouble(), 0.0);

    AccountSnapshot pending;
    // A logout credential held only by a pending login is queued in the same way.
    pending.state.insert(QStringLiteral("pendingLogin"), QJsonObject{{QStringLiteral("logoutCredential"), QStringLiteral("lc-p")}});
    forgetLocalSignIn(pending);
    EXPECT_EQ(pending.state.value(QStringLiteral("logoutOutbox")).toArray().at(0).toObject().value(QStringLiteral("credential")).toString(),
        QStringLiteral("lc-p"));

    AccountSnapshot none;
    forgetLocalSignIn(none);
    // With no credential anywhere, nothing is queued.
    EXPECT_TRUE(none.state.value(QStringLiteral("logoutOutbox")).toArray().isEmpty());

    // followupTime is drawn at random, so fifty draws test that each one falls between kNow + 50
    // and kNow + 70.
    for (int i = 0; i < 50; ++i) {
        const qint64 at = followupTime();
        EXPECT_GE(at, kNow + 50);
        EXPECT_LE(at, kNow + 70);
    }
}

} // namespace file_installationrequests_test
