// The operations of a signed-in account against the fake account service over real sockets:
// the start-up and periodic step with its skips, follow-ups and invalidations, the follow-up
// scheduling, the sign-out, the rename, and the status with its lock probe and key order.

#include "account/accountclient.h"

#include "account/accountlock.h"
#include "account/accountstore.h"
#include "account/keymaterial.h"
#include "account/operationerror.h"

#include "account/accountfixture.h"
#include "support/account/fakeaccount.h"
#include "support/accountserviceconfig.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace file_accountoperations_test {

using namespace ztaccount;
using account_fixture::kNow;
using account_fixture::LockHolder;
using nlohmann::json;
using zttest::FakeAccountFault;
using zttest::FakeAccountService;

// Shorthand that turns the fake's std::string values (URLs, ids, tokens) into QString for the
// config and the stored state.
QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

// Each case runs on the fixture's account directory, with a running fake whose clock is at kNow,
// one user "user-1" named "Ada", and a config that points at the fake's issuer and service URLs.
class OperationsTest : public account_fixture::AccountDirectory
{
protected:
    void SetUp() override
    {
        AccountDirectory::SetUp();
        // Asserting here ends the case before any operation runs against a fake that did not
        // start.
        ASSERT_TRUE(fake.isRunning());
        fake.setNowSeconds(kNow);
        fake.setUser("user-1", std::string("Ada"));
        useAccountService(config, q(fake.issuerUrl()), q(fake.serviceUrl()));
        config.editorVersion = QStringLiteral("1.17.0");
    }

    // A signed-in account that the fake knows, its access token fresh for an hour.
    AccountSnapshot signedIn(const std::function<void(QJsonObject &)> &edit = nullptr)
    {
        // The fixture's bound account supplies the generation, jkt and signer that the state below
        // is built around.
        AccountSnapshot snapshot = boundAccount();
        // Registering under jkt gives the fake an installation whose routes the client can call;
        // its id is kept for installationRoute and the state.
        installationId = q(fake.registerInstallation(jkt.toStdString()));
        // Nothing of an earlier case of a table stays.
        snapshot.state = QJsonObject{{QStringLiteral("generation"), QString::number(snapshot.generation)},
            {QStringLiteral("jkt"), jkt}};
        QJsonObject &state = snapshot.state;
        state.insert(QStringLiteral("installation_id"), installationId);
        state.insert(QStringLiteral("sub"), QStringLiteral("user-1"));
        state.insert(QStringLiteral("sid"), QStringLiteral("session-1"));
        // The token and access_exp both end at kNow + 3600, so a step at kNow needs no /token call
        // unless a case lowers access_exp.
        state.insert(QStringLiteral("access_token"), q(fake.mintAccessToken("user-1", "session-1", kNow + 3600)));
        state.insert(QStringLiteral("access_exp"), double(kNow + 3600));
        state.insert(QStringLiteral("refresh_token"), q(fake.issueRefreshToken("user-1", "session-1")));
        // The credential that sign-out sends to the fake for revocation, and that the outbox keeps
        // when delivery fails.
        state.insert(QStringLiteral("logoutCredential"), QStringLiteral("lc-installation"));
        state.insert(QStringLiteral("name"), QStringLiteral("Ada"));
        // The edit runs after every default, so a case can add keys or overwrite any of them.
        if (edit)
            edit(state);
        AccountStore store(config);
        QString error;
        // EXPECT rather than ASSERT because gtest's ASSERT needs a void function; a failed open or
        // commit is reported with the store's message.
        EXPECT_TRUE(store.open(error) && store.commitSnapshot(snapshot, secrets, error)) << error.toStdString();
        // Dropping the fake's request log here means later request counts cover only what the
        // client sends.
        fake.clearRequests();
        return snapshot;
    }

    // A new client per call, sharing the config and the fixture's keyring by pointer, so anything
    // carried between operations must go through the store or the keyring.
    AccountClient client() { return AccountClient(config, &secrets); }

    // startup true runs the start-up step, false the periodic one.
    bool tick(bool startup, OperationError &error) { return client().tick(startup, error); }

    // For example kServicePath + "v1/installations/" + id + "/activity"; it is only meaningful
    // once signedIn has set installationId.
    std::string installationRoute(const char *route) const
    {
        return std::string(FakeAccountService::kServicePath) + "v1/installations/" + installationId.toStdString() + route;
    }

    // Constructed with the test object, so it already runs when SetUp checks isRunning.
    FakeAccountService fake;
};

// With no account stored, neither step contacts the fake, both still report success, and the
// counters stay at zero.
TEST_F(OperationsTest, TickInAnEmptyDirectoryDoesNothing)
{
    OperationError error;
    EXPECT_TRUE(tick(false, error));
    EXPECT_TRUE(tick(true, error));
    EXPECT_TRUE(fake.requests().empty());
    // row joins the columns with '|', so "0|0||" is generation 0, revision 0 and empty vault and
    // signer.
    EXPECT_EQ(row("SELECT generation, revision, vault, signer FROM account_context"), QStringLiteral("0|0||"));
}

TEST_F(OperationsTest, PeriodicStepWaitsForItsTimeAndTheStartUpStepDoesNot)
{
    // A daily sync an hour off holds back only the periodic step.
    signedIn([](QJsonObject &state) { state.insert(QStringLiteral("nextAccountSync"), double(kNow + 3600)); });
    OperationError error;
    EXPECT_TRUE(tick(false, error));
    EXPECT_TRUE(fake.requests().empty());

    // The start-up step runs despite nextAccountSync: one profile read and one activity check-in.
    EXPECT_TRUE(tick(true, error)) << error.message.toStdString();
    EXPECT_EQ(fake.requestCount("/token"), 0); // the access token is fresh
    EXPECT_EQ(fake.requestCount("/userinfo"), 1);
    EXPECT_EQ(fake.requestCount(installationRoute("/activity")), 1);
    const AccountSnapshot stored = read();
    // lastActivity records the check-in time, kNow.
    EXPECT_EQ(stored.state.value(QStringLiteral("lastActivity")).toDouble(), double(kNow));
    // The next sync moves more than 80000 s past kNow, not left at kNow + 3600.
    EXPECT_GT(stored.state.value(QStringLiteral("nextAccountSync")).toDouble(), double(kNow + 80000));
}

TEST_F(OperationsTest, BackOffsSkipThePeriodicStep)
{
    struct Case
    {
        const char *name;
        const char *key;
        // Whether the start-up step also skips the profile read under this back-off.
        bool startupSkips;
    };
    const Case cases[] = {
        {"profile back-off", "profileNextAttempt", true},
        {"service back-off", "nextAttempt", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signedIn([&c](QJsonObject &state) { state.insert(QLatin1String(c.key), double(kNow + 100)); });
        OperationError error;
        EXPECT_TRUE(tick(false, error));
        // Under either back-off the periodic step sends nothing yet returns true.
        EXPECT_TRUE(fake.requests().empty());
        // The start-up step refreshes and reads the profile first, then honours the service's.
        EXPECT_TRUE(tick(true, error));
        // profileNextAttempt holds back /userinfo even at start-up; nextAttempt does not.
        EXPECT_EQ(fake.requestCount("/userinfo"), c.startupSkips ? 0 : 1);
        // In neither case does the start-up step reach the activity check-in.
        EXPECT_EQ(fake.requestCount(installationRoute("/activity")), 0);
    }
}

TEST_F(OperationsTest, RefusedRefreshInvalidatesTheAccount)
{
    struct Case
    {
        const char *name;
        int status;
        const char *code;
        bool invalidated;
    };
    const Case cases[] = {
        {"401", 401, "invalid_token", true},
        {"invalid_grant", 400, "invalid_grant", true},
        {"invalid_client", 401, "invalid_client", true},
        {"unavailable", 503, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AccountSnapshot before = signedIn([](QJsonObject &state) {
            // An access token 30 s from expiry makes the step refresh first, so it meets the
            // /token fault.
            state.insert(QStringLiteral("access_exp"), double(kNow + 30));
        });
        FakeAccountFault fault;
        fault.path = "/token";
        fault.status = c.status;
        fault.error = c.code;
        // The fault answers one request only.
        fault.times = 1;
        fake.addFault(fault);
        OperationError error;
        // Refusal and unavailability both make the step fail.
        EXPECT_FALSE(tick(false, error));
        const AccountSnapshot after = read();
        // A refused refresh invalidates the account and raises the generation by one; a 503 keeps
        // it.
        EXPECT_EQ(after.generation, before.generation + (c.invalidated ? 1 : 0));
        if (!c.invalidated) {
            // A transient failure retries the profile 60 s on (kNow + 60) and counts one renewal
            // failure.
            EXPECT_EQ(after.state.value(QStringLiteral("profileNextAttempt")).toDouble(), double(kNow + 60));
            EXPECT_EQ(after.state.value(QStringLiteral("renewalFailures")).toDouble(), 1.0);
        }
    }
}

TEST_F(OperationsTest, FollowupsCountDown)
{
    const AccountSnapshot account = signedIn([](QJsonObject &state) {
        // The daily sync an hour off means only a due follow-up can make the periodic step run.
        state.insert(QStringLiteral("nextAccountSync"), double(kNow + 3600));
    });
    const QString generation = QString::number(account.generation);
    OperationError error;
    // The generation travels as a decimal string, the same form the state stores it in.
    ASSERT_TRUE(client().scheduleFollowup(generation, error)) << error.message.toStdString();
    const AccountSnapshot armed = read();
    const double at = armed.state.value(QStringLiteral("accountFollowupAt")).toDouble();
    // The first follow-up lands 50 to 70 s ahead, so the bounds allow for variation in that
    // window.
    EXPECT_GE(at, double(kNow + 50));
    EXPECT_LE(at, double(kNow + 70));
    EXPECT_EQ(armed.state.value(QStringLiteral("accountFollowupRemaining")).toDouble(), 10.0);
    // Armed already: a skip, nothing written.
    EXPECT_TRUE(client().scheduleFollowup(generation, error));
    // An unchanged revision shows that the second call committed nothing.
    EXPECT_EQ(read().revision, armed.revision);
    EXPECT_TRUE(fake.requests().empty());

    // Not due yet: the periodic step waits for the daily sync.
    EXPECT_TRUE(tick(false, error));
    EXPECT_TRUE(fake.requests().empty());

    // Due with 10 left: 9 left, the next one 50 to 70 s on, and a full pass past the daily wait.
    clock.setNowSeconds(qint64(at));
    fake.setNowSeconds(qint64(at));
    EXPECT_TRUE(tick(false, error)) << error.message.toStdString();
    const AccountSnapshot counted = read();
    EXPECT_EQ(counted.state.value(QStringLiteral("accountFollowupRemaining")).toDouble(), 9.0);
    const double next = counted.state.value(QStringLiteral("accountFollowupAt")).toDouble();
    EXPECT_GE(next, at + 50);
    EXPECT_LE(next, at + 70);
    // The due follow-up brings a check-in although nextAccountSync is still an hour ahead.
    EXPECT_EQ(fake.requestCount(installationRoute("/activity")), 1);

    // Due with 1 left: both keys go.
    AccountSnapshot last = read();
    // Writing 1 straight into the store reaches the last follow-up without nine more passes.
    last.state.insert(QStringLiteral("accountFollowupRemaining"), 1);
    {
        AccountStore store(config);
        QString message;
        ASSERT_TRUE(store.open(message) && store.commitSnapshot(last, secrets, message));
    }
    clock.setNowSeconds(qint64(next));
    fake.setNowSeconds(qint64(next));
    EXPECT_TRUE(tick(false, error)) << error.message.toStdString();
    // At 1 remaining the due pass removes both keys rather than leaving a count of 0.
    EXPECT_FALSE(read().state.contains(QStringLiteral("accountFollowupAt")));
    EXPECT_FALSE(read().state.contains(QStringLiteral("accountFollowupRemaining")));

    // Another account identity by now: nothing is armed.
    EXPECT_FALSE(client().scheduleFollowup(QString::number(account.generation - 1), error));
    EXPECT_EQ(error.code, QStringLiteral("stale_context"));
    EXPECT_EQ(error.message, QStringLiteral("The account changed before scheduling its check-in."));
}

TEST_F(OperationsTest, SignOutRevokesAndForgets)
{
    const AccountSnapshot account = signedIn();
    // A Seerix key queued for removal.
    const QString seerixKey = QStringLiteral("seerix-vault-") + randomToken();
    secrets.setEntry(seerixKey, randomBytes(32));
    // The cleanup row marks the 32-byte entry for removal; sign-out must delete both the entry and
    // the row.
    ASSERT_TRUE(change(QStringLiteral("INSERT INTO seerix_secret_cleanup VALUES('%1')").arg(seerixKey).toUtf8()));

    OperationError error;
    ASSERT_TRUE(client().signOut(error)) << error.message.toStdString();
    const AccountSnapshot stored = read();
    // Sign-out raises the generation, clears the signer, removes its key, and leaves an unbound
    // state whose generation matches the counters.
    EXPECT_EQ(stored.generation, account.generation + 1);
    EXPECT_TRUE(stored.signer.isEmpty());
    EXPECT_FALSE(secrets.contains(account.signer));
    EXPECT_FALSE(isBoundState(stored));
    EXPECT_TRUE(stateMatchesGeneration(stored));
    EXPECT_FALSE(stored.state.contains(QStringLiteral("access_token")));
    // The outbox is empty because the revocation was delivered.
    EXPECT_TRUE(stored.state.value(QStringLiteral("logoutOutbox")).toArray().isEmpty());
    // The fake received exactly one revocation, carrying the installation's credential.
    EXPECT_EQ(fake.loggedOutCredentials(), std::vector<std::string>{"lc-installation"});
    EXPECT_FALSE(secrets.contains(seerixKey));
    EXPECT_EQ(count("seerix_secret_cleanup"), 0);

    // The revocation that could not be delivered waits.
    signedIn();
    FakeAccountFault fault;
    fault.path = std::string(FakeAccountService::kServicePath) + "v1/logout";
    fault.status = 503;
    fake.addFault(fault);
    // Sign-out still succeeds locally when the logout route answers 503.
    ASSERT_TRUE(client().signOut(error));
    const QJsonArray outbox = read().state.value(QStringLiteral("logoutOutbox")).toArray();
    // The undelivered credential waits as the outbox's one entry.
    ASSERT_EQ(outbox.size(), 1);
    EXPECT_EQ(outbox.at(0).toObject().value(QStringLiteral("credential")).toString(), QStringLiteral("lc-installation"));
}

TEST_F(OperationsTest, Rename)
{
    const AccountSnapshot account = signedIn();
    const QString generation = QString::number(account.generation);
    OperationError error;
    // 200 characters go in and the body carries 120, so the name is cut to 120; revision 1 is the
    // one sent.
    ASSERT_TRUE(client().rename(QString(200, QLatin1Char('b')), generation, 1, error))
        << error.message.toStdString() << " / " << fake.lastProofError();
    const auto requests = fake.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().path, installationRoute("/name"));
    EXPECT_EQ(json::parse(requests.back().body), json({{"name", std::string(120, 'b')}, {"nameRevision", 1}}));
    const AccountSnapshot renamed = read();
    EXPECT_EQ(renamed.state.value(QStringLiteral("installationName")).toString(), QString(120, QLatin1Char('b')));
    // After confirmation the stored revision is 2, one above the revision sent.
    EXPECT_EQ(renamed.state.value(QStringLiteral("nameRevision")).toDouble(), 2.0);

    // A reply for another installation, or one older than the revision sent, is not a confirmation.
    const std::pair<const char *, std::string> refusals[] = {
        {"another id", R"({"installation":{"id":"zti_other","name":"Studio","nameRevision":3}})"},
        {"older revision", R"({"installation":{"id":")" + installationId.toStdString() + R"(","name":"Studio","nameRevision":1}})"},
        {"blank name", R"({"installation":{"id":")" + installationId.toStdString() + R"(","name":"  ","nameRevision":3}})"},
    };
    for (const auto &[name, body] : refusals) {
        SCOPED_TRACE(name);
        FakeAccountFault fault;
        fault.path = installationRoute("/name");
        // A 200 whose body replaces the fake's own reply, once.
        fault.status = 200;
        fault.body = body;
        fault.times = 1;
        fake.addFault(fault);
        EXPECT_FALSE(client().rename(QStringLiteral("Studio"), generation, 2, error));
        EXPECT_EQ(error.code, QStringLiteral("invalid_response"));
        EXPECT_EQ(error.message, QStringLiteral("Couldn\u2019t confirm the computer name."));
        // A refusal leaves the name from the first rename in place.
        EXPECT_EQ(read().state.value(QStringLiteral("installationName")).toString(), QString(120, QLatin1Char('b')));
    }

    // After a sign-out the generation read before it is stale: nothing is sent.
    ASSERT_TRUE(client().signOut(error));
    // Clearing the log lets the empty check below cover only the stale rename.
    fake.clearRequests();
    EXPECT_FALSE(client().rename(QStringLiteral("Studio"), generation, 2, error));
    EXPECT_EQ(error.code, QStringLiteral("stale_context"));
    EXPECT_EQ(error.message, QStringLiteral("The signed-in account has changed."));
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(OperationsTest, OperationsRefuseABusyAccount)
{
    const AccountSnapshot account = signedIn();
    const QString generation = QString::number(account.generation);
    // The login lock held as another process would hold it.
    LockHolder other(config.accountDir, kLoginLockFile);
    ASSERT_TRUE(other.holding());
    const std::pair<const char *, std::function<bool(OperationError &)>> operations[] = {
        {"tick", [this](OperationError &e) { return tick(true, e); }},
        {"rename", [&](OperationError &e) { return client().rename(QStringLiteral("X"), generation, 1, e); }},
        {"scheduleFollowup", [&](OperationError &e) { return client().scheduleFollowup(generation, e); }},
    };
    for (const auto &[name, run] : operations) {
        SCOPED_TRACE(name);
        OperationError error;
        // Each operation gives up at once with account_busy instead of waiting for the lock.
        EXPECT_FALSE(run(error));
        EXPECT_EQ(error.code, QStringLiteral("account_busy"));
    }
    EXPECT_TRUE(fake.requests().empty());
    // The unchanged revision shows that no busy operation committed anything.
    EXPECT_EQ(read().revision, account.revision);
}

TEST_F(OperationsTest, Status)
{
    OperationError error;
    QJsonObject status;
    ASSERT_TRUE(client().status(status, error));
    // The whole serialized text is compared, so key order counts as well as the values; generation
    // and revision are strings.
    EXPECT_EQ(statusJson(status), QByteArray(R"({"signedIn":false,"generation":"0","revision":"0",)"
                                             R"("signInPending":false,"serverLogoutPending":false})"));

    const AccountSnapshot account = signedIn([](QJsonObject &state) {
        state.insert(QStringLiteral("name"), QStringLiteral("   "));
        state.insert(QStringLiteral("installationName"), QString(130, QLatin1Char('c')));
        state.insert(QStringLiteral("nameRevision"), 4);
        state.insert(QStringLiteral("accountFollowupAt"), double(kNow + 60));
        // A blank name, a 130-character installation name, a follow-up at kNow + 60 and a service
        // back-off at kNow + 500.
        state.insert(QStringLiteral("nextAttempt"), double(kNow + 500));
    });
    ASSERT_TRUE(client().status(status, error));
    // Expected: the blank name replaced by a fixed display name, the installation name cut to 120,
    // no signingIn key, and accountFollowupDue at the back-off kNow + 500, not the follow-up's
    // kNow + 60.
    EXPECT_EQ(statusJson(status),
        QStringLiteral(R"({"signedIn":true,"generation":"%1","revision":"%2","signInPending":false,)"
                       R"("serverLogoutPending":false,"name":"Varnek Account","installationName":"%3",)"
                       R"("nameRevision":4,"accountFollowupDue":%4})")
            .arg(account.generation)
            .arg(account.revision)
            .arg(QString(120, QLatin1Char('c')))
            .arg(kNow + 500)
            .toUtf8());

    // A pending sign-in: "signingIn" says whether another process holds the account lock.
    AccountSnapshot pending = read();
    // The whole state is replaced: no tokens, only a pending login and one queued revocation.
    pending.state = QJsonObject{{QStringLiteral("generation"), QString::number(pending.generation)},
        {QStringLiteral("pendingLogin"), QJsonObject{{QStringLiteral("operationId"), QStringLiteral("o")}}},
        {QStringLiteral("logoutOutbox"),
            QJsonArray{QJsonObject{{QStringLiteral("operation"), QStringLiteral("revoke_installation")},
                {QStringLiteral("requestId"), randomToken()}, {QStringLiteral("credential"), QStringLiteral("c")},
                {QStringLiteral("createdAt"), double(kNow)}, {QStringLiteral("attempts"), 0},
                {QStringLiteral("nextAttempt"), 0}}}}};
    {
        AccountStore store(config);
        QString message;
        ASSERT_TRUE(store.open(message) && store.commitSnapshot(pending, secrets, message)) << message.toStdString();
    }
    ASSERT_TRUE(client().status(status, error));
    // With no other holder the lock probe succeeds, so signingIn is false.
    EXPECT_EQ(status.value(QStringLiteral("signingIn")), QJsonValue(false));
    // A queued revocation makes serverLogoutPending true.
    EXPECT_EQ(status.value(QStringLiteral("serverLogoutPending")), QJsonValue(true));
    {
        LockHolder other(config.accountDir, kLoginLockFile);
        ASSERT_TRUE(other.holding());
        ASSERT_TRUE(client().status(status, error));
        EXPECT_EQ(status.value(QStringLiteral("signingIn")), QJsonValue(true));
        // A pending sign-in has no name to report.
        EXPECT_FALSE(status.contains(QStringLiteral("name")));
    }
    // The probe let the lock go again.
    AccountLock mine(config.accountDir, QLatin1String(kLoginLockFile));
    // Once the holder's scope ends, the lock can be taken, so neither the status probe nor the
    // holder kept it.
    EXPECT_TRUE(mine.tryLock());
}

} // namespace file_accountoperations_test

namespace file_accountoperations_test {

// zt-account-operator (ZT_ACCOUNT_OPERATOR) as a second editor process: started with its keyring
// entries, it says "ready" and waits; `finish` lets it run and collects its output (standard error
// included) until it ends. Every wait is bounded generously and a program still running at the
// bound is killed, so a hang fails the test instead of stopping it.
class OperatorProcess
{
public:
    // 120 s for each wait: for "ready", and again for the end.
    static constexpr int kBoundMs = 120000;

    OperatorProcess(const QStringList &arguments, const QByteArray &entries)
    {
        std::vector<std::string> args{ZT_ACCOUNT_OPERATOR};
        for (const QString &argument : arguments)
            args.push_back(argument.toStdString());
        // argv points into the strings of args, which live until execv in the same scope.
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        // in feeds the child's standard input; out collects its standard output and standard
        // error.
        int in[2];
        int out[2];
        // With m_pid still -1, ready() stays false and finish returns at once.
        if (pipe2(in, O_CLOEXEC) != 0)
            return;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            // dup2 does not copy O_CLOEXEC, so descriptors 0, 1 and 2 survive execv while the pipe
            // originals close.
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            dup2(out[1], STDERR_FILENO);
            execv(argv[0], argv.data());
            // _exit leaves the forked copy without running this process's exit handlers and
            // destructors; 127 marks a failed exec.
            _exit(127);
        }
        // The parent closes the child's ends, so the output pipe reaches end of file once the
        // child exits.
        close(in[0]);
        close(out[1]);
        m_input = in[1];
        m_output = out[0];
        // Fork failed: finish returns early, because m_pid is not positive.
        if (m_pid < 0)
            return;
        // A child gone before it read its input must not end this process.
        signal(SIGPIPE, SIG_IGN);
        const QByteArray input = entries + '\n';
        // A short write leaves m_ready false.
        if (write(m_input, input.constData(), size_t(input.size())) != input.size())
            return;
        // readUntil also returns true at end of file, so the second check keeps a child that
        // exited before "ready" from counting as ready.
        m_ready = readUntil([this] { return m_out.contains("ready\n"); }) && m_out.contains("ready\n");
    }

    // A case that fails after construction still lets the child go, and reaps it.
    ~OperatorProcess() { finish(); }

    bool ready() const { return m_ready; }

    // Lets it start, then waits for its end: its exit status (-1 when it did not exit by itself)
    // and what it printed after "ready".
    std::pair<int, QByteArray> finish()
    {
        // Never started, or finished already: the stored result comes back, so a second call from
        // the destructor does nothing.
        if (m_pid <= 0)
            return {m_exitCode, m_out};
        if (m_input >= 0) {
            (void)!write(m_input, "go\n", 3);
            close(m_input);
            m_input = -1;
        }
        // The predicate never holds, so this reads until end of file or the bound; false means it
        // was still running.
        const bool ended = readUntil([] { return false; });
        if (!ended)
            kill(m_pid, SIGKILL);
        int status = 0;
        // Reaps the child whether it ended by itself or was killed.
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        if (m_output >= 0)
            close(m_output);
        m_output = -1;
        // The code is kept only for a normal exit that came within the bound; otherwise -1
        // remains.
        if (ended && WIFEXITED(status))
            m_exitCode = WEXITSTATUS(status);
        const qsizetype start = m_out.indexOf("ready\n");
        if (start >= 0)
            m_out.remove(0, start + 6);
        return {m_exitCode, m_out};
    }

private:
    // Reads the output until `done` holds or it closes (true), or the bound passes (false).
    template<typename Done>
    bool readUntil(Done done)
    {
        QElapsedTimer timer;
        timer.start();
        // done is checked before each read, so output already buffered can satisfy it without a
        // poll.
        while (!done()) {
            const qint64 remaining = kBoundMs - timer.elapsed();
            // m_output is negative once finish has closed it.
            if (remaining <= 0 || m_output < 0)
                return false;
            pollfd wait{m_output, POLLIN, 0};
            if (poll(&wait, 1, int(remaining)) < 0)
                return false;
            char buffer[4096];
            const ssize_t n = read(m_output, buffer, sizeof buffer);
            // 0 is end of file, with every writer closed; an error ends the read the same way.
            if (n <= 0)
                return true;
            m_out.append(buffer, int(n));
        }
        return true;
    }

    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    bool m_ready = false;
    int m_exitCode = -1;
    QByteArray m_out;
};

// Two clients on two threads and a third in another process run the periodic step, the Seerix
// renewal, the rename and the sign-out in a seeded random order against a fake service with faults;
// a further thread watches the counters. Generation and revision only grow, a Seerix context exists
// only for the current generation, the sign-out's revocation is never lost, and every failure has a
// code. The other process starts with a copy of this keyring's entries: what it writes or removes
// there (a new Seerix key, the installation key at its sign-out) this process never sees, and the
// reverse, so each side may fail to open what the other made; such failures must still have codes.
TEST_F(OperationsTest, ConcurrentOperationsKeepTheInvariants)
{
    // An endpoint for the setup and renewal operations that the workers call.
    config.seerixEndpoint = QStringLiteral("https://seerix.varnek.example/zentrel/seerix/v1/mcp");
    // Three seeds, each a full sign-in, run and check.
    for (const unsigned seed : {7u, 11u, 2026u}) {
        SCOPED_TRACE(seed);
        // A credential per seed, so a revocation delivered for an earlier seed cannot satisfy this
        // seed's check.
        const QString credential = QStringLiteral("lc-%1").arg(seed);
        const AccountSnapshot account = signedIn(
            [&credential](QJsonObject &state) { state.insert(QStringLiteral("logoutCredential"), credential); });
        const QString generation = QString::number(account.generation);
        // Two 503s on each of the three installation routes that the operations use.
        for (const char *route : {"/activity", "/seerix-credentials", "/name"}) {
            FakeAccountFault fault;
            fault.path = installationRoute(route);
            fault.status = 503;
            fault.times = 2;
            fake.addFault(fault);
        }
        // The other process, with this keyring's entries, waits at its start for the threads.
        QByteArray entries;
        // One "name hex" line per keyring entry.
        for (const QString &name : secrets.names())
            entries += name.toLatin1() + ' ' + secrets.entry(name).toHex() + '\n';
        // The arguments include kNow, a number derived from the seed (124 for seed 7), 36 steps,
        // the installation id and the generation.
        OperatorProcess other({config.accountDir, config.authIssuer, config.hubUrl, config.seerixEndpoint,
                                  QString::number(kNow), QString::number(seed * 17 + 5), QStringLiteral("36"),
                                  installationId, generation},
            entries);
        // The child waits after "ready"; finish sends "go" only after both threads start, so all
        // three run at once.
        ASSERT_TRUE(other.ready());
        std::atomic<bool> running{true};
        std::atomic<int> regressions{0};
        // Polls the counters every 2 ms and counts any drop from the previous reading.
        std::thread watcher([&] {
            qint64 lastGeneration = 0;
            qint64 lastRevision = 0;
            while (running.load()) {
                const QString counters = row("SELECT generation, revision FROM account_context");
                const QStringList parts = counters.split(QLatin1Char('|'));
                // A reading that does not split into two fields is skipped.
                if (parts.size() == 2) {
                    const qint64 g = parts[0].toLongLong();
                    const qint64 r = parts[1].toLongLong();
                    if (g < lastGeneration || r < lastRevision)
                        ++regressions;
                    lastGeneration = g;
                    lastRevision = r;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        std::mutex failuresMutex;
        QStringList uncoded;
        auto worker = [&](unsigned workerSeed) {
            std::mt19937 random(workerSeed);
            // Each worker takes 12 steps with a fresh client each time.
            for (int step = 0; step < 12; ++step) {
                AccountClient client(config, &secrets);
                OperationError error;
                bool ok = true;
                switch (random() % 6) {
                case 0: ok = client.tick(false, error); break;
                case 1: ok = client.tick(true, error); break;
                case 2: ok = client.setUpSeerix(error); break;
                case 3: ok = client.renewSeerixCredential(installationId, generation, QStringLiteral("1"), true, error); break;
                case 4: ok = client.rename(QStringLiteral("Studio %1").arg(step), generation, step, error); break;
                default:
                    // Sign-out comes in one of four default draws, about 1 step in 24; otherwise
                    // the step is a no-op that counts as success.
                    if (random() % 4 == 0)
                        ok = client.signOut(error);
                    break;
                }
                // Failures are expected under faults and contention; only those without a code are
                // collected.
                if (!ok && error.code.isEmpty()) {
                    std::lock_guard<std::mutex> lock(failuresMutex);
                    uncoded << error.message;
                }
            }
        };
        std::thread first(worker, seed);
        // The second worker gets a different stream, 218 for seed 7.
        std::thread second(worker, seed * 31 + 1);
        // finish blocks this thread while the workers run, until the child ends or is killed.
        const auto [exitCode, output] = other.finish();
        first.join();
        second.join();
        // The watcher stops only after every writer has finished, so it also checks the final
        // counters.
        running = false;
        watcher.join();

        EXPECT_EQ(regressions.load(), 0);
        EXPECT_TRUE(uncoded.isEmpty()) << uncoded.join(QLatin1Char('\n')).toStdString();
        // The other process ran every step and reported no failure without a code.
        EXPECT_EQ(exitCode, 0) << output.constData();
        EXPECT_TRUE(output.startsWith("steps=36 ")) << output.constData();
        EXPECT_TRUE(output.contains(" uncoded=0 ")) << output.constData();
        EXPECT_FALSE(output.contains("uncoded: ")) << output.constData();
        // A Seerix context only for the current generation.
        const QString contextGeneration = query("SELECT generation FROM seerix_context");
        if (contextGeneration != QStringLiteral("<none>")) {
            EXPECT_EQ(contextGeneration, query("SELECT generation FROM account_context"));
        }
        // The installation's revocation is never lost: still in the state, queued, or delivered.
        const AccountSnapshot stored = read();
        const auto delivered = fake.loggedOutCredentials();
        // A credential still in the state, never signed out, counts as not lost.
        bool queued = stored.state.value(QStringLiteral("logoutCredential")) == QJsonValue(credential);
        for (const QJsonValue &entry : stored.state.value(QStringLiteral("logoutOutbox")).toArray())
            queued = queued || entry.toObject().value(QStringLiteral("credential")) == QJsonValue(credential);
        EXPECT_TRUE(queued || std::find(delivered.begin(), delivered.end(), credential.toStdString()) != delivered.end());
        // Faults not used up are cleared before the next seed.
        fake.clearFaults();
    }
}

} // namespace file_accountoperations_test
