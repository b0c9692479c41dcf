// Signed chained requests against the fake Seerix service: admission and the chain bookkeeping,
// nonce challenges, refused admission headers, repeated admissions, recovery of a leftover
// operation, the service's revocation and expiry answers, held-back execution status; and the
// credential renewal through the fake editor route.

#include "seerixfixture.h"

#include "support/seerixservice/fakeeditorrenew.h"

#include "account/base64url.h"
#include "account/strictjson.h"
#include "localapi/shared/discoveryfile.h"
#include "seerix/stdio-bridge/exchangestop.h"
#include "support/nonregularfiles.h"
#include "support/stalelistener.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <thread>

namespace file_seerixclient_test {

using namespace ztaccount;
using mcp_stdio_http::UpstreamResponse;
using seerix_fixture::SeerixAccount;
using account_fixture::kNow;
using zttest::FakeSeerixService;
using Fault = FakeSeerixService::Fault;
using Kind = FakeSeerixService::FaultKind;

// Every refused admission reports this text. Its wording sends the caller back to retry, so the
// pending record left behind gets recovered by the next request.
const char kAdmissionUnavailable[] = "Seerix admission could not be completed. Retry to recover the pending request.";

// Starts the fake service and a client bound to it before each test. It also adds shortcuts that
// read the stored chain state back through a fresh load.
class SeerixRequests : public SeerixAccount
{
protected:
    void SetUp() override
    {
        SeerixAccount::SetUp();
        // startService binds the fake service to the fixture's token, key thumbprint, installation
        // and bootstrap chain, and points the client's endpoint at it. Every test in this fixture
        // needs both.
        startService();
    }

    // Each call reloads the context from storage, so it shows what the last request saved, not the
    // fixture's cached context. The position is a JSON number, hence the double-to-integer
    // conversion.
    qint64 storedPosition() { return qint64(load().state.value(QStringLiteral("position")).toDouble()); }
    QString storedChain() { return load().state.value(QStringLiteral("chain")).toString(); }

    // Nothing secret in what the caller sees.
    void expectNoSecrets(const UpstreamResponse &answer)
    {
        // Joins the error text, the body and the first message: together these are what the MCP
        // caller gets to see.
        const std::string seen = answer.errorMessage + answer.body
            + (answer.messages.empty() ? std::string() : answer.messages.front());
        // Checks the bearer token, the service's current nonce and chain token, and the bootstrap
        // chain token. Any of them found in the caller-visible text fails the test.
        for (const std::string &secret : {token.toStdString(), service->nonce(), service->chain(), chain.toStdString()})
            EXPECT_EQ(seen.find(secret), std::string::npos);
    }
};

// A first admission from position 0 goes like this. The client fetches a nonce and sends the
// signed request on the bootstrap chain token. On admission it stores the service's new chain
// token and position 1, and moves the pending record into the admissions map under its operation
// id.
TEST_F(SeerixRequests, AnAdmittedRequestAdvancesTheChainAndKeepsItsRecord)
{
    // The revision counts saves of the Seerix context. Its difference after the request is how
    // many writes the request made.
    const qint64 revisionBefore = load().revision;
    bool admitted = false;
    QJsonObject pending;
    // With no operation id given, the client makes one. The pending record it saved before sending
    // is copied out, so it can be compared with what ends up stored.
    const UpstreamResponse answer = run(toolCall(7), &admitted, QString(), &pending);
    ASSERT_TRUE(answer.ok) << answer.errorMessage << " " << answer.category;
    EXPECT_TRUE(admitted);
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_NE(answer.messages.front().find("\"id\":7"), std::string::npos);

    const SeerixContext after = load();
    const QString operation = pending.value(QStringLiteral("operation")).toString();
    // The chain moved from the fixture's position 0 to 1, and the stored chain token is now the
    // one the service issued.
    EXPECT_EQ(after.state.value(QStringLiteral("position")).toInt(), 1);
    EXPECT_EQ(after.state.value(QStringLiteral("chain")).toString().toStdString(), service->chain());
    // Once admitted, the pending entry is gone and the same record sits under admissions, keyed by
    // its operation id.
    EXPECT_FALSE(after.state.contains(QStringLiteral("pending")));
    EXPECT_EQ(after.state.value(QStringLiteral("admissions")).toObject().value(operation).toObject(), pending);
    // The pending record names the chain token it was sent on, the bootstrap one, and the position
    // it expects, here 1.
    EXPECT_EQ(pending.value(QStringLiteral("predecessor")).toString(), chain);
    EXPECT_EQ(pending.value(QStringLiteral("position")).toInt(), 1);
    // The digest is the base64url SHA-256 of the exact request body. A later recovery can send it
    // in place of the body.
    EXPECT_EQ(pending.value(QStringLiteral("digest")).toString(),
        base64UrlEncode(sha256(toolCall(7))));
    // The pending record, the nonce and the admission: three saves, of which two belong to the
    // request itself (the nonce is fetched once per context).
    EXPECT_EQ(after.revision, revisionBefore + 3);

    const auto log = service->log();
    // The service saw exactly two calls: the nonce fetch and the admission.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].verdict, "nonce");
    EXPECT_EQ(log[1].verdict, "admitted");
    // The admission carries the predecessor chain token in a header, which the service checks
    // against its bound chain.
    EXPECT_EQ(log[1].headers.find("Zentrel-Chain-Token")->second, chain.toStdString());
    EXPECT_EQ(log[1].claims.value("operation_id", ""), operation.toStdString());
    // An ordinary admission has no original_body_hash claim. In the cancellation tests that claim
    // appears on a control request.
    EXPECT_FALSE(log[1].claims.contains("original_body_hash"));

    // The next one reuses the nonce: two saves.
    const qint64 revision = after.revision;
    // The second request reuses the stored nonce. It adds one service call and two saves, and
    // moves the position to 2.
    ASSERT_TRUE(run(toolCall(8)).ok);
    EXPECT_EQ(load().revision, revision + 2);
    EXPECT_EQ(storedPosition(), 2);
    EXPECT_EQ(service->log().size(), 3u);
}

// Nonce challenges from the fake service are handled this way. Two in a row are absorbed by
// retries. Three end the attempt as admission_unavailable: the chain stays put and the pending
// record stays for a later recovery.
TEST_F(SeerixRequests, NonceChallengesAreRetriedAndTheThirdEndsTheAttempt)
{
    // A first request sets up a stored nonce and chain, so the challenges hit a request that would
    // otherwise reuse that nonce.
    ASSERT_TRUE(run(toolCall(1)).ok);
    service->queueFault(Fault{Kind::Challenge});
    service->queueFault(Fault{Kind::Challenge});
    const UpstreamResponse retried = run(toolCall(2));
    ASSERT_TRUE(retried.ok) << retried.category;
    EXPECT_EQ(storedPosition(), 2);
    // After the two challenges, the stored nonce equals the service's current one, so the client
    // saved the nonce the last challenge handed out.
    EXPECT_EQ(load().state.value(QStringLiteral("nonce")).toString().toStdString(), service->nonce());

    // One challenge more than the two the previous request survived.
    for (int i = 0; i < 3; ++i)
        service->queueFault(Fault{Kind::Challenge});
    const QString chainBefore = storedChain();
    // Starts true, so the check below shows the client actually cleared it.
    bool admitted = true;
    const UpstreamResponse refused = run(toolCall(3), &admitted);
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(admitted);
    EXPECT_EQ(refused.errorMessage, kAdmissionUnavailable);
    EXPECT_EQ(refused.category, "admission_unavailable");
    // The chain token is untouched and the pending record is kept, so the next request will
    // recover this operation first.
    EXPECT_EQ(storedChain(), chainBefore);
    EXPECT_TRUE(load().state.contains(QStringLiteral("pending")));
    expectNoSecrets(refused);
}

// The fake service sends bad admission headers, and the client must refuse each reply without
// writing an admission. The positions tried are zero, negative, a very large value, non-numeric, 2
// where 1 is due, and a signed "+1". The last two faults are a doubled and a non-canonical next
// chain token.
TEST_F(SeerixRequests, BadAdmissionHeadersAreRejectedWithoutAdvancingTheChain)
{
    const std::vector<Fault> faults{Fault{Kind::Position, "0"}, {Kind::Position, "-1"},
        {Kind::Position, "9007199254740992"}, {Kind::Position, "x"}, {Kind::Position, "2"}, {Kind::Position, "+1"},
        {Kind::DoubledNext}, {Kind::NonCanonicalNext}};
    for (const Fault &fault : faults) {
        // The label carries the text and the numeric kind, because the two chain-token faults have
        // empty text.
        SCOPED_TRACE(fault.text + " kind " + std::to_string(int(fault.kind)));
        const SeerixContext before = load();
        service->queueFault(fault);
        // Starts true, so the check shows the client set it to false.
        bool admitted = true;
        const UpstreamResponse answer = run(toolCall(4), &admitted);
        EXPECT_FALSE(answer.ok);
        EXPECT_FALSE(admitted);
        EXPECT_EQ(answer.category, "header_rejected");
        const SeerixContext after = load();
        EXPECT_EQ(after.state.value(QStringLiteral("chain")), before.state.value(QStringLiteral("chain")));
        // Stays 0, since no case is ever admitted and the fixture started the chain at position 0.
        EXPECT_EQ(after.state.value(QStringLiteral("position")).toInt(), 0);
        EXPECT_FALSE(after.state.contains(QStringLiteral("admissions")));
        expectNoSecrets(answer);
        // The leftover operation is recovered by the next request; drop it for the next case.
        SeerixContext cleared = after;
        // Writing back the context without its pending entry gives each case a clean start. A
        // leftover would otherwise be recovered first and change the service log and state.
        cleared.state.remove(QStringLiteral("pending"));
        AccountStorage access = storage();
        QString error;
        ASSERT_TRUE(saveSeerixRecoveryState(access, cleared, error));
    }
}

// The same operation is sent again under its operation id, and the service answers "repeated". The
// client accepts it but never lowers the stored position or replaces the stored chain token.
// admitIntoState itself refuses a stored position offered with another token.
TEST_F(SeerixRequests, RepeatedAdmissionsAreAcceptedWithoutMovingTheChainBack)
{
    QJsonObject first;
    // The first admission's pending record supplies the operation id that the repeats reuse.
    ASSERT_TRUE(run(toolCall(1), nullptr, QString(), &first).ok);
    const QString operation = first.value(QStringLiteral("operation")).toString();
    const QString chainAfterFirst = storedChain();

    // The same operation again: the service repeats position 1 with the same token.
    bool admitted = false;
    // Passing the operation id makes this the same operation, not a new one, so the service
    // repeats position 1.
    UpstreamResponse again = run(toolCall(1), &admitted, operation);
    ASSERT_TRUE(again.ok) << again.category;
    EXPECT_TRUE(admitted);
    EXPECT_EQ(service->log().back().verdict, "repeated");
    EXPECT_EQ(storedPosition(), 1);
    EXPECT_EQ(storedChain(), chainAfterFirst);

    // After a later admission the repeat's position is below the stored one: accepted, state kept.
    ASSERT_TRUE(run(toolCall(2)).ok);
    const QString chainAfterSecond = storedChain();
    // The repeat of position 1 now arrives after position 2 is stored. It is still accepted, but
    // nothing stored moves back.
    again = run(toolCall(1), &admitted, operation);
    ASSERT_TRUE(again.ok) << again.category;
    EXPECT_EQ(storedPosition(), 2);
    EXPECT_EQ(storedChain(), chainAfterSecond);

    // The same position with another token is refused.
    QJsonObject state = load().state;
    const QJsonObject record = state.value(QStringLiteral("admissions")).toObject().value(operation).toObject();
    // Offers position 2, the stored one, with a random token that differs from the stored chain
    // token. admitIntoState returns false, and the copy must still equal storage, so the refusal
    // wrote nothing into it.
    EXPECT_FALSE(ztseerix::admitIntoState(state, operation, record, randomToken(), 2));
    EXPECT_EQ(state, load().state);
}

// A request that fails with 401 leaves its pending record stored. The next request first recovers
// it with an empty body, the metadata recovery header, the digest and the operation id. Then it
// sends its own admission.
TEST_F(SeerixRequests, ALeftoverPendingOperationIsRecoveredFirst)
{
    // The 401 makes the first request fail after its pending record was saved.
    service->queueFault(Fault{Kind::Unauthorized});
    QJsonObject leftover;
    const UpstreamResponse failed = run(toolCall(1), nullptr, QString(), &leftover);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(load().state.value(QStringLiteral("pending")).toObject(), leftover);

    // The recovery takes position 1 and the new request position 2, which is why two admissions
    // and position 2 are expected.
    const UpstreamResponse answer = run(toolCall(2));
    ASSERT_TRUE(answer.ok) << answer.category << " " << answer.errorMessage;
    const auto log = service->log();
    ASSERT_GE(log.size(), 2u);
    // The recovery is the second-to-last entry, because the last one is the new request's own
    // admission.
    const auto &recovery = log[log.size() - 2];
    EXPECT_EQ(recovery.verdict, "recovered");
    EXPECT_EQ(recovery.body, "{}");
    EXPECT_EQ(recovery.headers.find("Zentrel-Recovery")->second, "metadata");
    EXPECT_EQ(recovery.headers.find("Zentrel-Request-Digest")->second,
        leftover.value(QStringLiteral("digest")).toString().toStdString());
    EXPECT_EQ(recovery.headers.find("Zentrel-Operation-Id")->second,
        leftover.value(QStringLiteral("operation")).toString().toStdString());
    EXPECT_EQ(log.back().verdict, "admitted");
    EXPECT_EQ(storedPosition(), 2);
    EXPECT_EQ(load().state.value(QStringLiteral("admissions")).toObject().size(), 2);
}

// admitIntoState keeps at most kMaxAdmissions records. Adding one at the cap drops the record with
// the lowest position.
TEST_F(SeerixRequests, AtTheCapTheLowestAdmissionGoes)
{
    QJsonObject state = load().state;
    QJsonObject admissions;
    // Keys are zero-padded to three digits (op001, op002, ...). Positions (i*7)%300+1 fall in
    // 1..300; for example i=1 gives 8 and i=2 gives 15.
    for (int i = 1; i <= ztseerix::kMaxAdmissions; ++i) {
        admissions.insert(QStringLiteral("op%1").arg(i, 3, 10, QLatin1Char('0')),
            QJsonObject{{QStringLiteral("position"), (i * 7) % 300 + 1}});
    }
    state.insert(QStringLiteral("admissions"), admissions);
    // A stored position of 400 lies above every seeded record, and the new record comes one past
    // it, at 401.
    state.insert(QStringLiteral("position"), 400);
    const QJsonObject record{{QStringLiteral("position"), 401}};
    ASSERT_TRUE(ztseerix::admitIntoState(state, QStringLiteral("new"), record, randomToken(), 401));
    const QJsonObject kept = state.value(QStringLiteral("admissions")).toObject();
    EXPECT_EQ(kept.size(), ztseerix::kMaxAdmissions);
    EXPECT_TRUE(kept.contains(QStringLiteral("new")));
    // Starts above the highest possible seeded position, 300, so the minimum comes from the kept
    // records.
    int lowest = 1000;
    for (const QJsonValue &value : kept)
        lowest = std::min(lowest, value.toObject().value(QStringLiteral("position")).toInt());
    EXPECT_GT(lowest, 1); // position 1 (of "op043") went
    EXPECT_FALSE(kept.contains(QStringLiteral("op043")));
}

// One revocation case: the reason the fake service sends, the message the caller must get, and
// whether a notice row is kept.
struct RevokedCase
{
    std::string reason;
    std::string message;
    bool notice;
};

// Runs the revocation test once per RevokedCase given below.
class SeerixRevoked : public SeerixRequests, public ::testing::WithParamInterface<RevokedCase>
{
};

// A revocation answer discards the Seerix context and raises the account generation by one. A
// notice is stored, and marked as shown by this client, only when the case expects one.
TEST_P(SeerixRevoked, TheInstallationIsDiscarded)
{
    const RevokedCase &each = GetParam();
    const qint64 generation = load().generation;
    service->queueFault(Fault{Kind::Revoked, each.reason});
    const UpstreamResponse answer = run(toolCall(9));
    // The revocation comes back as ok with one message that carries the text, not as a transport
    // failure.
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.category, "installation_revoked");
    EXPECT_EQ(answer.errorMessage, each.message);
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_NE(answer.messages.front().find(each.message), std::string::npos);
    // A generation one higher makes any context loaded before it stale.
    EXPECT_EQ(query("SELECT generation FROM account_context"), QString::number(generation + 1));
    EXPECT_EQ(count("seerix_context"), 0);
    EXPECT_EQ(count("seerix_notice"), each.notice ? 1 : 0);
    EXPECT_EQ(client->noticeShown(), each.notice);
    QString error;
    // A notice can be consumed only when one was stored, so emptiness mirrors the case's flag.
    EXPECT_EQ(consumeSeerixNotice(config, error, false).isEmpty(), !each.notice);
}

// The sync-error reason keeps a notice. An empty reason falls back to the signed-out message with
// no notice.
INSTANTIATE_TEST_SUITE_P(Reasons, SeerixRevoked,
    ::testing::Values(RevokedCase{"mcp_sync_error", "MCP Sync error occurred. Please sign in again in Zentrel Editor.", true},
        RevokedCase{"", "This installation was signed out. Please sign in again in Zentrel Editor.", false}));

// The service's recovery-expired answer becomes its own category, with a message that sends the
// user to sign out and back in.
TEST_F(SeerixRequests, AnExpiredRecoveryIsReportedAsSuch)
{
    service->queueFault(Fault{Kind::RecoveryExpired});
    const UpstreamResponse answer = run(toolCall(3));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.category, "recovery_expired");
    EXPECT_EQ(answer.errorMessage, "Seerix recovery expired. Open Zentrel Editor, sign out and sign in again.");
}

// When the service sends an execution status with replacement allowed, runSeerixRequest does not
// pass the message to the receiver. It holds the message in the answer with replacementAllowed
// true.
TEST_F(SeerixRequests, AnExecutionStatusIsHeldBackAndAppended)
{
    service->queueFault(Fault{Kind::ExecutionStatus, "", 0, true});
    std::vector<std::string> passed;
    mcp_stdio_http::ForwardOptions options;
    options.onMessage = [&passed](const std::string &message) {
        passed.push_back(message);
        return true;
    };
    UpstreamResponse out;
    bool admitted = false;
    // Called directly instead of through run, so a receiver can be supplied. The empty operation
    // id makes the client create one.
    client->runSeerixRequest(out, toolCall(5), QString(), QString(), false, options, admitted, load(), nullptr);
    EXPECT_TRUE(admitted);
    // The receiver was never called, even though it would have accepted the message.
    EXPECT_TRUE(passed.empty());
    ASSERT_EQ(out.messages.size(), 1u);
    QJsonObject held;
    ASSERT_TRUE(parseStrictJsonObject(QByteArray::fromStdString(out.messages.front()), held));
    EXPECT_EQ(held.value(QStringLiteral("error")).toObject().value(QStringLiteral("data")).toObject().value(
                  QStringLiteral("replacementAllowed")),
        QJsonValue(true));

    // An admitted reply without any message (here to a notification) is unavailable.
    service->queueFault(Fault{Kind::NoReply});
    // A notification has no id, so no reply is expected. With the NoReply fault, an admitted
    // exchange that yields no message at all is reported as execution_unavailable.
    const UpstreamResponse empty = run(R"({"jsonrpc":"2.0","method":"notifications/roots/list_changed"})");
    EXPECT_EQ(empty.category, "execution_unavailable");
    EXPECT_EQ(empty.errorMessage, "Seerix response is unavailable.");
}

// The fixture's credential expires at exactly kNow + 3600, so a clock at that second already
// treats it as unusable, and nothing reaches the service. A context whose installation differs
// from the stored one is then discarded as stale.
TEST_F(SeerixRequests, AnExpiredOrMissingCredentialIsNotSent)
{
    clock.setNowSeconds(kNow + 3600);
    const UpstreamResponse answer = run(toolCall(1));
    EXPECT_EQ(answer.category, "authorization_required");
    EXPECT_EQ(answer.errorMessage, "Open Zentrel Editor to update your Varnek Account status.");
    EXPECT_TRUE(service->log().empty());

    // Another generation: stale.
    clock.setNowSeconds(kNow);
    SeerixContext other = load();
    // A random installation id cannot match the stored account, so the context counts as belonging
    // to another generation.
    other.installation = QStringLiteral("zti_") + randomToken();
    UpstreamResponse out;
    bool admitted = false;
    client->runSeerixRequest(out, toolCall(1), QString(), QString(), false, {}, admitted, other, nullptr);
    EXPECT_EQ(out.category, "stale_context");
    EXPECT_EQ(out.errorMessage, "Account changed; stale Seerix request discarded.");
}

// --- Renewal through the editor -------------------------------------------------------------

class SeerixRenewal : public SeerixAccount
{
protected:
    // Renewal tests start no Seerix service. They use the fake editor's renewal route, found
    // through its discovery record, and a client built without a renew override or CA path.
    void SetUp() override
    {
        SeerixAccount::SetUp();
        editor = std::make_unique<zttest::FakeEditorRenew>(config, secrets);
        ASSERT_TRUE(editor->isRunning());
        // The editor's next renewal hands out a fresh token that is valid until kNow + 7200.
        editor->setNextToken(QStringLiteral("zts_") + randomToken(), kNow + 7200);
        ASSERT_TRUE(editor->writeDiscovery());
        client = std::make_unique<ztseerix::Client>(config, [this] { return secrets.handle(KeyringPrompt::Never); });
    }
    void TearDown() override
    {
        // The editor is stopped before the base teardown runs.
        editor.reset();
        SeerixAccount::TearDown();
    }

    std::unique_ptr<zttest::FakeEditorRenew> editor;
};

TEST_F(SeerixRenewal, ARenewalPostsTheBindingAndTakesTheNewCredential)
{
    SeerixContext given = load();
    // Forced, so the editor is asked even though the credential still has an hour left.
    ASSERT_TRUE(client->renewCredentials(given, true));
    ASSERT_EQ(editor->requests(), 1);
    const QJsonObject body = editor->bodies().front();
    // The binding sends the installation, the generation as a string and the bootstrap's
    // credentialRevision 3 as a string, plus the force flag.
    EXPECT_EQ(body,
        (QJsonObject{{QStringLiteral("installation"), installationId},
            {QStringLiteral("generation"), QString::number(given.generation)},
            {QStringLiteral("credentialRevision"), QStringLiteral("3")}, {QStringLiteral("force"), true}}));
    // The revision goes from 3 to 4, and the expiry becomes the one the editor handed out.
    EXPECT_EQ(given.state.value(QStringLiteral("credentialRevision")).toInt(), 4);
    EXPECT_EQ(given.state.value(QStringLiteral("expiresAt")).toDouble(), double(kNow + 7200));
    // The caller's context is updated in place to the revision now in storage, so it can be used
    // for later saves.
    EXPECT_EQ(given.revision, load().revision);

    // Not forced and still valid for more than 300 s: reused without asking.
    SeerixContext again = load();
    // About 7200 s are left, above the 300 s limit, so no request is made.
    ASSERT_TRUE(client->renewCredentials(again, false));
    EXPECT_EQ(editor->requests(), 1);
    // Another process renewed meanwhile (the given context is older): reused even when forced.
    SeerixContext older = context;
    // The fixture's cached context still holds revision 3 while storage holds 4. The newer stored
    // credential is taken without asking, even though force is set.
    ASSERT_TRUE(client->renewCredentials(older, true));
    EXPECT_EQ(editor->requests(), 1);
    EXPECT_EQ(older.state.value(QStringLiteral("credentialRevision")).toInt(), 4);

    // A refusal leaves the context unchanged.
    editor->setBusy(true);
    SeerixContext busy = load();
    const SeerixContext before = busy;
    EXPECT_FALSE(client->renewCredentials(busy, true));
    EXPECT_EQ(busy.state, before.state);
    EXPECT_EQ(busy.revision, before.revision);
}

// Only the plain loopback form of the editor address is used. Each variant fails and none reaches
// the editor: localhost by name, https, a query, user info, a fragment, port 0, no port, and a
// trailing slash.
TEST_F(SeerixRenewal, AnAddressOtherThanPlainLoopbackMakesNoConnection)
{
    // Takes the live editor's port, so every variant names a working listener and only the
    // address's form differs.
    const std::string port = std::to_string(QUrl(QString::fromStdString(editor->baseUrl())).port());
    const std::vector<std::string> addresses{"http://localhost:" + port, "https://127.0.0.1:" + port,
        "http://127.0.0.1:" + port + "/?a=1", "http://user@127.0.0.1:" + port, "http://127.0.0.1:" + port + "#f",
        "http://127.0.0.1:0", "http://127.0.0.1", "http://127.0.0.1:" + port + "/"};
    for (const std::string &address : addresses) {
        SCOPED_TRACE(address);
        ASSERT_TRUE(editor->writeDiscovery(QString::fromStdString(address)));
        SeerixContext given = load();
        EXPECT_FALSE(client->renewCredentials(given, true));
    }
    EXPECT_EQ(editor->requests(), 0);
}

TEST_F(SeerixRenewal, ADiscoveryFileThatIsANamedPipeIsNoEditor)
{
    // A reader that opened the pipe would wait there until somebody wrote to it; the watch would
    // let it go and count it.
    const QString file = discoveryFilePath();
    ASSERT_TRUE(QFile::remove(file));
    // A FIFO replaces the discovery file, readable only by its owner.
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    PipeWatch watch(file);
    SeerixContext given = load();
    EXPECT_FALSE(client->renewCredentials(given, true));
    // Zero releases means the client never blocked reading the pipe.
    EXPECT_EQ(watch.releases(), 0);
    EXPECT_EQ(editor->requests(), 0);
}

// In a shared state folder (sticky, as /tmp) the record of the editor's address may be another
// user's: the renewal's token and binding never go to the listener it names.
TEST_F(SeerixRenewal, AnotherUsersRecordInASharedFolderIsNoEditor)
{
    // A uid other than the test's own. Handing a file to it needs privilege, so the test skips
    // when chown fails.
    constexpr uid_t kOtherUser = 65534;
    const QString file = discoveryFilePath();
    // Mode 01777 makes the folder world-writable with the sticky bit, like a shared temporary
    // folder.
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(file).path()).constData(), 01777), 0);
    if (::chown(QFile::encodeName(file).constData(), kOtherUser, kOtherUser) != 0)
        GTEST_SKIP() << "giving a file to another user needs the right to";
    SeerixContext given = load();
    EXPECT_FALSE(client->renewCredentials(given, true));
    EXPECT_EQ(editor->requests(), 0);

    // This user's own record in the same folder is the editor.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(editor->writeDiscovery());
    EXPECT_TRUE(client->renewCredentials(given, true));
    EXPECT_EQ(editor->requests(), 1);
}

// An editor that died leaves its discovery record, and whatever took its port then gets the
// renewal: it holds the renewal no longer than the renewal's deadline (its read time-out, however
// slowly the answer comes) and makes it keep no more than an answer's bounds.
TEST_F(SeerixRenewal, AStaleRecordsListenerHoldsTheRenewalNoLongerThanItsDeadlineNorMakesItKeepMore)
{
    using zttest::StaleListener;
    // One stale-listener case: a label, how the listener answers, the renewal read time-out in
    // milliseconds, and the most bytes the renewal may take.
    struct Case
    {
        const char *name;
        StaleListener::Answer answer;
        qint64 readMs;
        std::size_t bound;
    };
    // The trickle case has a 600 ms read time-out. Each byte comes within it, but the whole answer
    // would take six seconds, so the renewal needs an overall deadline. The two floods have 60 s
    // time-outs, and the size bounds stop them first.
    const Case cases[] = {
        // Each byte comes well within the read time-out; the whole answer would take six seconds.
        {"an answer trickled a byte at a time", StaleListener::Answer::Trickle, 600, StaleListener::kTrickleBodyBytes},
        // Deadlines that the floods never reach: the bounds decide.
        {"a 256 MiB body", StaleListener::Answer::Flood, 60000, mcp_stdio_http::kMaxReplyBodyBytes},
        {"endless header lines", StaleListener::Answer::HeaderFlood, 60000, mcp_stdio_http::kMaxReplyHeadBytes},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the read time-out changes. The fixture's teardown restores the saved timings.
        ztseerix::SeerixTimings timings = ztseerix::seerixTimings();
        timings.renewReadMs = c.readMs;
        ztseerix::setSeerixTimings(timings);
        StaleListener listener(c.answer);
        // The discovery record names the stale listener's port, as if the editor had died and
        // another process took its place.
        ASSERT_TRUE(editor->writeDiscovery(QStringLiteral("http://127.0.0.1:%1").arg(listener.port())));
        SeerixContext given = load();
        const SeerixContext before = given;
        EXPECT_FALSE(client->renewCredentials(given, true));
        EXPECT_EQ(given.state, before.state);
        // The renewal gave the answer up before it was complete, having taken no more than the
        // bound (the rest of what the listener wrote is what the two sockets' buffers held).
        EXPECT_TRUE(listener.waitForAbandoned(1));
        // The listener may have written more than the bound by as much as the kernel's socket
        // buffers hold.
        EXPECT_LE(listener.bytesWritten(), c.bound + StaleListener::kernelBufferBytes());
    }
    EXPECT_EQ(editor->requests(), 0);
}

// Two threads force a renewal at the same time, and only one request reaches the editor. Both
// succeed: the second waits for the renewal lock and then finds the newer credential, as in the
// older-context case.
TEST_F(SeerixRenewal, ConcurrentRenewalsMakeOneRequest)
{
    std::atomic<int> renewed{0};
    std::vector<std::thread> threads;
    ztaccount::AccountTimings timings = ztaccount::accountTimings();
    // The lock wait goes from the fixture's 300 ms up to 20 s, so the second thread waits out the
    // first renewal instead of giving up.
    timings.seerixRenewLockWaitMs = 20000;
    ztaccount::setAccountTimings(timings);
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([this, &renewed] {
            // Each thread copies the context cached at setup, revision 3, so both start from the
            // older credential.
            SeerixContext given = context;
            renewed += client->renewCredentials(given, true) ? 1 : 0;
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(renewed.load(), 2);
    EXPECT_EQ(editor->requests(), 1);
}

} // namespace file_seerixclient_test
