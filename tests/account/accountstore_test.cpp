// The account database: its file checks and schema, the guarded commit under optimistic
// concurrency (also between two processes), secrets that are lost against a keyring that is only
// locked, the tolerant read of a bound state, moving to a new generation and the reset.

#include "account/accountstore.h"

#include "account/sealedstate.h"
#include "account/secretstore.h"
#include "account/strictjson.h"

#include "accountfixture.h"
#include "support/accountlogcapture.h"

#include "support/childrun.h"

#include <QFileInfo>
#include <QJsonArray>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

namespace file_accountstore_test {

using namespace ztaccount;
using account_fixture::AccountDirectory;

// Each test builds an AccountStore on the fixture's config and drives it through open,
// readSnapshot, commitSnapshot, bumpGeneration, resetAccount or ensureVault, passing the fixture's
// in-memory secrets as the keyring. It then checks the outcome in the database file itself,
// through the fixture's query, row, count and change helpers, and in structured log events caught
// by AccountLogCapture. The fixture's vaultedAccount and boundAccount calls seed an account before
// a test starts. Errors are compared as exact strings, so these constants must match the store's
// messages word for word.
const QString kUnsafe = QStringLiteral("Account storage is unavailable or unsafe.");
// The commit error when the row's revision has moved past the snapshot's.
const QString kStale = QStringLiteral("Account changed in another process; stale result discarded.");

// Uses lstat, so a link reports its own mode and not its target's; the mask 07777 drops the
// file-type bits. A failed lstat gives 0, which never equals 0600 or 0700, so a missing path fails
// any mode check.
mode_t modeOf(const QString &path)
{
    struct stat status;
    return lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// An empty subclass that only groups the file-check tests under one name.
class AccountStoreFile : public AccountDirectory
{
};

TEST_F(AccountStoreFile, AFreshDirectoryGetsTheSchemaAndAnEmptyRow)
{
    // Whatever the process's mask, the file is never more than the owner's.
    const mode_t savedMask = umask(0);
    AccountStore store(config);
    // Preset to a non-empty value, so the isEmpty check below proves a successful open clears the
    // error.
    QString error = QStringLiteral("stale");
    const bool opened = store.open(error);
    // The mask is restored before any ASSERT can return, so a failure does not leave later tests
    // running with mask 0.
    umask(savedMask);
    ASSERT_TRUE(opened) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());

    EXPECT_EQ(modeOf(databasePath()), mode_t(0600));
    // Every folder level the store made is the user's alone.
    for (const QString &level : {config.accountDir, QFileInfo(config.accountDir).path(),
                                 QFileInfo(QFileInfo(config.accountDir).path()).path()})
        EXPECT_EQ(modeOf(level), mode_t(0700)) << level.toStdString();
    // The WAL and shared-memory files may not exist yet at this point, so each is checked only if
    // present.
    for (const char *file : {"account.db-wal", "account.db-shm"}) {
        const QString path = QDir(config.accountDir).filePath(QLatin1String(file));
        if (QFile::exists(path)) {
            EXPECT_EQ(modeOf(path), mode_t(0600)) << file;
        }
    }
    // Version 4 is the schema this store writes; the next test shows that 5 is refused as newer.
    EXPECT_EQ(query("PRAGMA user_version"), QStringLiteral("4"));
    EXPECT_EQ(query("PRAGMA journal_mode"), QStringLiteral("wal"));
    // One row, id 1, with generation and revision at 0 and an empty vault and signer.
    EXPECT_EQ(row("SELECT id,generation,revision,vault,signer,encrypted_state FROM account_context"),
        QStringLiteral("1|0|0|||blob0"));
    EXPECT_EQ(query("SELECT count(*) FROM sqlite_master WHERE type='table'"), QStringLiteral("7"));

    // A second open of the same store returns at once; another store opens the existing file.
    EXPECT_TRUE(store.open(error));
    AccountStore other(config);
    EXPECT_TRUE(other.open(error)) << error.toStdString();
    AccountSnapshot snapshot;
    // An empty row with no vault reads successfully as an empty state at generation 0.
    ASSERT_TRUE(other.readSnapshot(snapshot, secrets, error));
    EXPECT_EQ(snapshot.generation, 0);
    EXPECT_EQ(snapshot.revision, 0);
    EXPECT_TRUE(snapshot.vault.isEmpty());
    EXPECT_TRUE(snapshot.state.isEmpty());
}

// An account folder that an earlier editor made readable by others (0755) is the user's alone once
// the store opens it.
TEST_F(AccountStoreFile, AnExistingAccountFolderBecomesPrivate)
{
    ASSERT_TRUE(QDir().mkpath(config.accountDir));
    // Widened before the store first runs, so the 0700 below must come from open narrowing it.
    ASSERT_EQ(chmod(QFile::encodeName(config.accountDir).constData(), 0755), 0);
    AccountStore store(config);
    QString error;
    ASSERT_TRUE(store.open(error)) << error.toStdString();
    EXPECT_EQ(modeOf(config.accountDir), mode_t(0700));
}

TEST_F(AccountStoreFile, ADatabaseOfANewerEditorIsRefusedAndLeftAlone)
{
    ASSERT_TRUE(QDir().mkpath(config.accountDir));
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(databasePath()).constData(), &db), SQLITE_OK);
    // The schema version is set one above the store's 4, with a foreign table, so any write by the
    // store would change the file's bytes.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE future(x); INSERT INTO future VALUES(42); PRAGMA user_version=5;",
                  nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    const QByteArray before = databaseBytes();

    AccountLogCapture capture;
    capture.start();
    {
        AccountStore store(config);
        QString error;
        // After the refused open, readSnapshot and bumpGeneration must fail as well, so no path
        // writes to the newer file.
        EXPECT_FALSE(store.open(error));
        EXPECT_EQ(error, QStringLiteral("Account database belongs to a newer Editor. Please update."));
        AccountSnapshot snapshot;
        EXPECT_FALSE(store.readSnapshot(snapshot, secrets, error));
        EXPECT_FALSE(store.bumpGeneration(error, -1));
        EXPECT_EQ(databaseBytes(), before);
    }
    // Checked again after the store is destroyed, so closing it did not touch the file either.
    EXPECT_EQ(databaseBytes(), before);
    // No -wal file appeared, so the store never switched the refused file to WAL mode.
    EXPECT_FALSE(QFile::exists(databasePath() + QStringLiteral("-wal")));
    bool rejected = false;
    // Scans every captured event, so the order of events does not matter; one match is enough.
    for (const QJsonObject &event : capture.events())
        rejected = rejected
            || (event.value(QStringLiteral("event")) == QLatin1String("storage.rejected")
                && event.value(QStringLiteral("reason")) == QLatin1String("unsupported_schema"));
    EXPECT_TRUE(rejected);
}

TEST_F(AccountStoreFile, LinksAndOddFilesInTheAccountDirectoryAreRefused)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString outside = elsewhere.filePath(QStringLiteral("outside"));
    // Each case names itself and prepares the freshly made account directory, returning whether
    // that setup succeeded.
    struct Case
    {
        const char *name;
        std::function<bool(const QString &directory)> arrange;
    };
    const Case cases[] = {
        {"wal is a directory",
            [](const QString &d) { return QDir(d).mkdir(QStringLiteral("account.db-wal")); }},
        {"wal is a link",
            [&](const QString &d) { return QFile::link(outside, QDir(d).filePath(QStringLiteral("account.db-wal"))); }},
        {"shm is a dangling link",
            [](const QString &d) {
                return QFile::link(QStringLiteral("/nonexistent/shm"), QDir(d).filePath(QStringLiteral("account.db-shm")));
            }},
        {"database is a link",
            [&](const QString &d) { return QFile::link(outside, QDir(d).filePath(QStringLiteral("account.db"))); }},
        {"database is a dangling link",
            [&](const QString &d) {
                return QFile::link(outside + QStringLiteral(".missing"), QDir(d).filePath(QStringLiteral("account.db")));
            }},
        {"database is a pipe",
            [](const QString &d) {
                return mkfifo(QFile::encodeName(QDir(d).filePath(QStringLiteral("account.db"))).constData(), 0600) == 0;
            }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The outside file is rewritten each round, so a case that wrote through a link shows up
        // as changed content below.
        QFile::remove(outside);
        {
            QFile target(outside);
            ASSERT_TRUE(target.open(QIODevice::WriteOnly));
            target.write("not a database");
        }
        // A fresh directory per case keeps one arrangement from leaking into the next.
        QDir(config.accountDir).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(config.accountDir));
        ASSERT_TRUE(c.arrange(config.accountDir));
        AccountStore store(config);
        QString error;
        EXPECT_FALSE(store.open(error));
        EXPECT_EQ(error, kUnsafe);
        QFile target(outside);
        ASSERT_TRUE(target.open(QIODevice::ReadOnly));
        EXPECT_EQ(target.readAll(), QByteArray("not a database"));
        // For the dangling link, the store must not create the missing target by writing through
        // it.
        EXPECT_FALSE(QFile::exists(outside + QStringLiteral(".missing")));
    }

    // The account directory itself as a link to a real directory.
    QDir(config.accountDir).removeRecursively();
    // The account directory is itself a link to a real, writable directory, which the store must
    // still refuse.
    ASSERT_TRUE(QFile::link(elsewhere.path(), config.accountDir));
    AccountStore store(config);
    QString error;
    EXPECT_FALSE(store.open(error));
    EXPECT_EQ(error, kUnsafe);
    // Nothing was created inside the directory the link points to.
    EXPECT_FALSE(QFile::exists(elsewhere.filePath(QStringLiteral("account.db"))));
}

class AccountCommit : public AccountDirectory
{
};

TEST_F(AccountCommit, OfTwoSnapshotsOfOneRevisionOnlyTheFirstIsWritten)
{
    vaultedAccount();
    AccountStore first(config);
    AccountStore second(config);
    AccountSnapshot a;
    AccountSnapshot b;
    QString error;
    ASSERT_TRUE(first.readSnapshot(a, secrets, error));
    ASSERT_TRUE(second.readSnapshot(b, secrets, error));
    // Both stores read the same revision, so both commits are guarded by the same value.
    ASSERT_EQ(a.revision, b.revision);
    const qint64 revision = a.revision;

    a.state.insert(QStringLiteral("displayName"), QStringLiteral("first"));
    ASSERT_TRUE(first.commitSnapshot(a, secrets, error)) << error.toStdString();
    // A successful commit advances the snapshot's revision in memory to match the row.
    EXPECT_EQ(a.revision, revision + 1);
    const QByteArray afterFirst = query("SELECT encrypted_state FROM account_context").toUtf8();

    AccountLogCapture capture;
    capture.start();
    b.state.insert(QStringLiteral("displayName"), QStringLiteral("second"));
    // The second commit still carries the old revision, which no longer matches the row, so it is
    // refused.
    EXPECT_FALSE(second.commitSnapshot(b, secrets, error));
    EXPECT_EQ(error, kStale);
    // A refused commit leaves the snapshot's revision as it was.
    EXPECT_EQ(b.revision, revision);
    // The row keeps the first commit's revision and its sealed state byte for byte.
    EXPECT_EQ(query("SELECT revision FROM account_context"), QString::number(revision + 1));
    EXPECT_EQ(query("SELECT encrypted_state FROM account_context").toUtf8(), afterFirst);
    bool rejected = false;
    for (const QJsonObject &event : capture.events())
        rejected = rejected
            || (event.value(QStringLiteral("event")) == QLatin1String("publication.rejected")
                && event.value(QStringLiteral("reason")) == QLatin1String("stale_context"));
    EXPECT_TRUE(rejected);

    // The first object's revision moved on with its commit, so it commits again.
    a.state.insert(QStringLiteral("displayName"), QStringLiteral("first again"));
    ASSERT_TRUE(first.commitSnapshot(a, secrets, error)) << error.toStdString();
    EXPECT_EQ(read().state.value(QStringLiteral("displayName")).toString(), QStringLiteral("first again"));
    EXPECT_EQ(read().revision, revision + 2);
}

TEST_F(AccountCommit, PendingOperationsAndTheLogoutOutboxLiveInSealedRowsOfTheirOwn)
{
    AccountSnapshot snapshot = vaultedAccount();
    AccountStore store(config);
    QString error;
    ASSERT_TRUE(store.readSnapshot(snapshot, secrets, error));
    const QJsonObject auth{{QStringLiteral("verifier"), QStringLiteral("marker-auth")}};
    const QJsonObject login{{QStringLiteral("requestId"), QStringLiteral("marker-login")}};
    // Builds one outbox entry; the note tells apart two entries with the same request id.
    const auto revoke = [](const char *id, const char *note) {
        return QJsonObject{{QStringLiteral("requestId"), QLatin1String(id)},
            {QStringLiteral("operation"), QStringLiteral("revoke_installation")}, {QStringLiteral("note"), QLatin1String(note)}};
    };
    snapshot.state.insert(QStringLiteral("pendingAuth"), auth);
    snapshot.state.insert(QStringLiteral("pendingLogin"), login);
    snapshot.state.insert(QStringLiteral("logoutOutbox"),
        QJsonArray{revoke("r-2", "old"), revoke("r-1", "one"), revoke("r-2", "replaced")});
    snapshot.state.insert(QStringLiteral("marker"), QStringLiteral("marker-state"));
    ASSERT_TRUE(store.commitSnapshot(snapshot, secrets, error)) << error.toStdString();

    // pendingAuth and pendingLogin take one row each, while other keys such as marker stay in the
    // main state.
    EXPECT_EQ(count("pending_operations"), 2);
    EXPECT_EQ(count("logout_outbox"), 2);
    // Sealed: no plaintext reaches the file.
    sqlite3 *db = peek();
    // A full checkpoint moves the WAL pages into the main file; without it, plaintext could sit in
    // the -wal file that databaseBytes does not read.
    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_FULL, nullptr, nullptr);
    sqlite3_close(db);
    const QByteArray file = databaseBytes();
    for (const char *marker : {"marker-auth", "marker-login", "marker-state", "replaced"})
        EXPECT_FALSE(file.contains(marker)) << marker;

    const AccountSnapshot back = read();
    EXPECT_EQ(back.state.value(QStringLiteral("pendingAuth")).toObject(), auth);
    EXPECT_EQ(back.state.value(QStringLiteral("pendingLogin")).toObject(), login);
    EXPECT_EQ(back.state.value(QStringLiteral("logoutOutbox")).toArray(),
        (QJsonArray{revoke("r-1", "one"), revoke("r-2", "replaced")}));
    EXPECT_EQ(back.state.value(QStringLiteral("marker")).toString(), QStringLiteral("marker-state"));

    // Each blob is bound to its row: two outbox blobs swapped no longer open.
    ASSERT_TRUE(change("UPDATE logout_outbox SET request_id='swap' WHERE request_id='r-1';"
                       "UPDATE logout_outbox SET request_id='r-1' WHERE request_id='r-2';"
                       "UPDATE logout_outbox SET request_id='r-2' WHERE request_id='swap';"));
    AccountStore again(config);
    AccountSnapshot damaged;
    EXPECT_FALSE(again.readSnapshot(damaged, secrets, error));
    EXPECT_EQ(error, QStringLiteral("Logout outbox cannot be decrypted."));

    // An empty pending object makes no row.
    ASSERT_TRUE(change("DELETE FROM logout_outbox"));
    AccountSnapshot cleared = read();
    // An empty object counts as absent, and a removed key also leaves no row, so both pending rows
    // go away.
    cleared.state.insert(QStringLiteral("pendingAuth"), QJsonObject());
    cleared.state.remove(QStringLiteral("pendingLogin"));
    ASSERT_TRUE(again.commitSnapshot(cleared, secrets, error)) << error.toStdString();
    EXPECT_EQ(count("pending_operations"), 0);
    EXPECT_FALSE(read().state.contains(QStringLiteral("pendingAuth")));
}

TEST_F(AccountCommit, AnInvalidLogoutOperationWritesNothing)
{
    vaultedAccount();
    // Placed ahead of a bad entry in some cases, to show that one bad entry also keeps the valid
    // ones from being written.
    const QJsonObject valid{{QStringLiteral("requestId"), QStringLiteral("r-1")},
        {QStringLiteral("operation"), QStringLiteral("revoke_installation")}};
    struct Case
    {
        const char *name;
        QJsonValue outbox;
    };
    const Case cases[] = {
        {"no request id", QJsonArray{QJsonObject{{QStringLiteral("operation"), QStringLiteral("revoke_installation")}}}},
        {"empty request id",
            QJsonArray{valid, QJsonObject{{QStringLiteral("requestId"), QString()},
                                  {QStringLiteral("operation"), QStringLiteral("revoke_installation")}}}},
        {"numeric request id",
            QJsonArray{QJsonObject{{QStringLiteral("requestId"), 7}, {QStringLiteral("operation"), QStringLiteral("revoke_installation")}}}},
        {"other operation",
            QJsonArray{QJsonObject{{QStringLiteral("requestId"), QStringLiteral("r-2")}, {QStringLiteral("operation"), QStringLiteral("logout")}}}},
        {"no operation", QJsonArray{QJsonObject{{QStringLiteral("requestId"), QStringLiteral("r-2")}}}},
        {"not an object", QJsonArray{valid, QStringLiteral("r-3")}},
        {"not an array", QJsonValue(valid)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AccountStore store(config);
        AccountSnapshot snapshot;
        QString error;
        ASSERT_TRUE(store.readSnapshot(snapshot, secrets, error));
        // Captured before the commit, to show that a refused commit leaves both the revision and
        // the sealed state untouched.
        const QString before = row("SELECT revision,encrypted_state FROM account_context");
        snapshot.state.insert(QStringLiteral("logoutOutbox"), c.outbox);
        EXPECT_FALSE(store.commitSnapshot(snapshot, secrets, error));
        EXPECT_EQ(error, QStringLiteral("Invalid logout operation."));
        EXPECT_EQ(row("SELECT revision,encrypted_state FROM account_context"), before);
        // No outbox row at all, even in the cases that hold a valid entry beside the bad one.
        EXPECT_EQ(count("logout_outbox"), 0);
    }
}

TEST_F(AccountCommit, ABoundCommitClearsTheNoticeAndRecordsSeerixAvailability)
{
    AccountSnapshot snapshot = boundAccount();
    // The fixture's bound account starts with availability registered for its generation.
    EXPECT_EQ(row("SELECT * FROM seerix_availability"), QStringLiteral("1|%1|registered").arg(snapshot.generation));

    // A notice for the current generation, which a bound commit is expected to clear.
    ASSERT_TRUE(change(QStringLiteral("INSERT INTO seerix_notice VALUES(1,%1)").arg(snapshot.generation).toUtf8()));
    AccountStore store(config);
    QString error;
    ASSERT_TRUE(store.readSnapshot(snapshot, secrets, error));
    // With seerixSetupLost true, the commit deletes the notice and records the availability as
    // lost.
    snapshot.state.insert(QStringLiteral("seerixSetupLost"), true);
    ASSERT_TRUE(store.commitSnapshot(snapshot, secrets, error)) << error.toStdString();
    EXPECT_EQ(count("seerix_notice"), 0);
    EXPECT_EQ(row("SELECT * FROM seerix_availability"), QStringLiteral("1|%1|lost").arg(snapshot.generation));

    // An unbound state (an older generation) touches neither.
    ASSERT_TRUE(store.bumpGeneration(error, -1));
    ASSERT_TRUE(change("INSERT INTO seerix_notice VALUES(1,1)"));
    ASSERT_TRUE(store.readSnapshot(snapshot, secrets, error));
    ASSERT_FALSE(isBoundState(snapshot));
    snapshot.state.insert(QStringLiteral("seerixSetupLost"), false);
    ASSERT_TRUE(store.commitSnapshot(snapshot, secrets, error)) << error.toStdString();
    EXPECT_EQ(count("seerix_notice"), 1);
    // The availability row keeps lost although the state now says false, and the notice row stays.
    EXPECT_EQ(row("SELECT * FROM seerix_availability"), QStringLiteral("1|0|lost"));
}

TEST_F(AccountCommit, TwoProcessesCommittingInTurnLoseNoUpdate)
{
    const AccountSnapshot start = vaultedAccount();
    // The vault's name, a space, the key in hex and a newline; each child reads this on stdin so
    // that it can open the same sealed state.
    const QByteArray vaultLine = start.vault.toLatin1() + ' ' + secrets.entry(start.vault).toHex() + '\n';
    constexpr int kCommits = 200;

    // Both run at once; each reads the vault entry from its standard input.
    std::vector<std::thread> runners;
    test_support::ChildRun runs[2];
    for (int i = 0; i < 2; ++i) {
        // One thread per child so both children run at the same time; they differ only in their
        // third argument.
        runners.emplace_back([&, i] {
            runs[i] = test_support::runChild(QStringLiteral(ZT_ACCOUNT_COMMITTER),
                {config.accountDir, QString::number(kCommits), QString::number(1000 + i)},
                test_support::currentEnvironment(), 600000, vaultLine);
        });
    }
    for (std::thread &runner : runners)
        runner.join();
    for (const test_support::ChildRun &run : runs) {
        EXPECT_EQ(run.exitCode, 0) << run.out.constData() << run.err.constData();
        // Each child reports its commit and failure counts on stdout; all 200 commits must succeed
        // with no failures.
        EXPECT_TRUE(run.out.startsWith("commits=200 ")) << run.out.constData();
        EXPECT_TRUE(run.out.contains(" failures=0 ")) << run.out.constData();
    }

    const AccountSnapshot end = read();
    // Each successful commit advances the revision by one, so exactly 400 more means no commit
    // overwrote another.
    EXPECT_EQ(end.revision, start.revision + 2 * kCommits);
    int total = 0;
    // Every count- key must reach 200, and their sum must be 400, so neither child lost any of its
    // own updates.
    for (auto it = end.state.constBegin(); it != end.state.constEnd(); ++it) {
        if (it.key().startsWith(QStringLiteral("count-"))) {
            EXPECT_EQ(it.value().toInt(), kCommits) << it.key().toStdString();
            total += it.value().toInt();
        }
    }
    EXPECT_EQ(total, 2 * kCommits);
    // Runs after both children have finished and the file has been read back.
    EXPECT_EQ(query("PRAGMA integrity_check"), QStringLiteral("ok"));
}

class LostSecrets : public AccountDirectory
{
};

TEST_F(LostSecrets, AVaultKeyGoneFromTheKeyringResetsTheAccount)
{
    AccountSnapshot snapshot = boundAccount();
    const qint64 generation = snapshot.generation;
    {
        AccountStore store(config);
        QString error;
        ASSERT_TRUE(store.readSnapshot(snapshot, secrets, error));
        // Pending and outbox rows are added so the reset can be shown to clear them.
        snapshot.state.insert(QStringLiteral("pendingLogin"), QJsonObject{{QStringLiteral("x"), 1}});
        snapshot.state.insert(QStringLiteral("logoutOutbox"),
            QJsonArray{QJsonObject{{QStringLiteral("requestId"), QStringLiteral("r")},
                {QStringLiteral("operation"), QStringLiteral("revoke_installation")}}});
        ASSERT_TRUE(store.commitSnapshot(snapshot, secrets, error));
    }
    // A seerix context with its own key name, plus a notice, both at the account's generation.
    ASSERT_TRUE(change(QStringLiteral("INSERT INTO seerix_context VALUES(1,%1,1,'zti_x','sig','seerix-vault-old',X'00');"
                                      "INSERT INTO seerix_notice VALUES(1,%1);")
                           .arg(generation)
                           .toUtf8()));
    // Only the vault entry is erased; the signer is still in the keyring.
    secrets.eraseEntry(snapshot.vault);
    ASSERT_TRUE(secrets.contains(snapshot.signer));

    AccountStore store(config);
    AccountSnapshot damaged;
    QString error;
    bool unrecoverable = false;
    // The vault key is missing, not locked, so readSnapshot marks the account as unrecoverable.
    EXPECT_FALSE(store.readSnapshot(damaged, secrets, error, &unrecoverable));
    EXPECT_TRUE(unrecoverable);
    EXPECT_EQ(error, secretStoreUnavailableMessage());

    AccountSnapshot reset;
    ASSERT_TRUE(store.resetAccount(reset, secrets, error)) << error.toStdString();
    // The reset moves to the next generation and leaves an empty vault, an empty signer and an
    // empty state.
    EXPECT_EQ(reset.generation, generation + 1);
    EXPECT_TRUE(reset.vault.isEmpty());
    EXPECT_TRUE(reset.signer.isEmpty());
    EXPECT_TRUE(reset.state.isEmpty());
    EXPECT_EQ(row("SELECT generation,vault,signer,encrypted_state FROM account_context"),
        QStringLiteral("%1|||blob0").arg(generation + 1));
    // Every table tied to the old account is emptied.
    for (const char *table : {"pending_operations", "logout_outbox", "seerix_context", "seerix_notice"})
        EXPECT_EQ(count(table), 0) << table;
    // The seerix key name is queued in the cleanup table instead of being dropped.
    EXPECT_EQ(query("SELECT key_ref FROM seerix_secret_cleanup"), QStringLiteral("seerix-vault-old"));
    // The reset also removes the signer from the keyring.
    EXPECT_FALSE(secrets.contains(snapshot.signer));

    // An account with its secrets is not reset.
    AccountSnapshot fresh = vaultedAccount();
    // A newly vaulted account whose secrets open is left as it is: same generation and the same
    // vault.
    ASSERT_TRUE(store.resetAccount(fresh, secrets, error));
    EXPECT_EQ(fresh.generation, generation + 1);
    EXPECT_FALSE(fresh.vault.isEmpty());
}

TEST_F(LostSecrets, ALockedOrUnavailableKeyringIsNeverTakenForLostSecrets)
{
    const AccountSnapshot bound = boundAccount();
    const QString before = row("SELECT generation,revision,vault,signer,length(encrypted_state) FROM account_context");
    for (const char *how : {"locked", "unavailable"}) {
        SCOPED_TRACE(how);
        // Exactly one of the two states is set on each pass; the second pass turns the lock off
        // again.
        secrets.setLocked(std::string(how) == "locked");
        secrets.setUnavailable(std::string(how) == "unavailable");
        AccountStore store(config);
        AccountSnapshot snapshot;
        QString error;
        // Preset to true, so the check below proves readSnapshot clears it.
        bool unrecoverable = true;
        EXPECT_FALSE(store.readSnapshot(snapshot, secrets, error, &unrecoverable));
        EXPECT_FALSE(unrecoverable);
        EXPECT_EQ(error, secretStoreUnavailableMessage());
        // A reset is refused under the same message, since a locked or unavailable keyring does
        // not mean the secrets are lost.
        EXPECT_FALSE(store.resetAccount(snapshot, secrets, error));
        EXPECT_EQ(error, secretStoreUnavailableMessage());
        // The row's counters, its vault and signer, and the size of the sealed state are all
        // unchanged.
        EXPECT_EQ(row("SELECT generation,revision,vault,signer,length(encrypted_state) FROM account_context"), before);
        EXPECT_TRUE(secrets.contains(bound.vault));
        EXPECT_TRUE(secrets.contains(bound.signer));
    }
}

TEST_F(LostSecrets, AStateThatNoLongerOpensIsLost)
{
    const AccountSnapshot bound = boundAccount();
    // The vault entry holds another key now.
    secrets.setEntry(bound.vault, QByteArray(32, '\x07'));
    AccountStore store(config);
    AccountSnapshot snapshot;
    QString error;
    bool unrecoverable = false;
    EXPECT_FALSE(store.readSnapshot(snapshot, secrets, error, &unrecoverable));
    EXPECT_TRUE(unrecoverable);
    // Unlike the locked case, a key that exists but does not open the state counts as lost.
    EXPECT_EQ(error,
        QStringLiteral("Account secrets cannot be unlocked. Restore the keyring or sign in as a new installation."));
    EXPECT_EQ(snapshot.generation, bound.generation); // the row's counters, for the reset
    EXPECT_EQ(snapshot.vault, bound.vault);
}

TEST_F(LostSecrets, ABoundStateIsReadWithoutARowThatNoLongerOpensOnlyWhenAsked)
{
    AccountSnapshot snapshot = boundAccount();
    {
        AccountStore store(config);
        QString error;
        ASSERT_TRUE(store.readSnapshot(snapshot, secrets, error));
        snapshot.state.insert(QStringLiteral("pendingAuth"), QJsonObject{{QStringLiteral("a"), 1}});
        snapshot.state.insert(QStringLiteral("pendingLogin"), QJsonObject{{QStringLiteral("b"), 2}});
        ASSERT_TRUE(store.commitSnapshot(snapshot, secrets, error));
    }
    // One pending row damaged: its last byte flipped.
    ASSERT_TRUE(change("UPDATE pending_operations SET encrypted_state=randomblob(64) WHERE kind='pendingLogin'"));
    const qint64 revision = snapshot.revision;

    AccountStore store(config);
    AccountSnapshot strict;
    QString error;
    // Without the unrecoverable pointer, the read is strict and fails on the damaged row.
    EXPECT_FALSE(store.readSnapshot(strict, secrets, error));
    EXPECT_EQ(error, QStringLiteral("Pending account operation cannot be decrypted."));
    // A strict read that fails deletes nothing.
    EXPECT_EQ(count("pending_operations"), 2);

    AccountSnapshot tolerant;
    bool unrecoverable = true;
    // With the pointer, a bound state is read without the damaged row, and that row is dropped in
    // a commit, so the revision goes up by one.
    ASSERT_TRUE(store.readSnapshot(tolerant, secrets, error, &unrecoverable)) << error.toStdString();
    EXPECT_FALSE(unrecoverable);
    EXPECT_EQ(tolerant.revision, revision + 1);
    EXPECT_EQ(tolerant.state.value(QStringLiteral("pendingAuth")).toObject(), (QJsonObject{{QStringLiteral("a"), 1}}));
    EXPECT_FALSE(tolerant.state.contains(QStringLiteral("pendingLogin")));
    EXPECT_EQ(query("SELECT group_concat(kind) FROM pending_operations"), QStringLiteral("pendingAuth"));
    EXPECT_EQ(query("SELECT revision FROM account_context"), QString::number(revision + 1));

    // Unbound (an older generation), the flag tolerates nothing.
    ASSERT_TRUE(change("UPDATE pending_operations SET encrypted_state=X'00'"));
    ASSERT_TRUE(store.bumpGeneration(error, -1));
    AccountSnapshot unbound;
    // For an unbound state the pointer tolerates nothing: the read fails and is marked
    // unrecoverable.
    EXPECT_FALSE(store.readSnapshot(unbound, secrets, error, &unrecoverable));
    EXPECT_TRUE(unrecoverable);
    EXPECT_EQ(error, QStringLiteral("Pending account operation cannot be decrypted."));
}

class Generation : public AccountDirectory
{
};

TEST_F(Generation, MovesOnlyFromTheExpectedGenerationUnlessAnyIsAccepted)
{
    vaultedAccount();
    AccountStore store(config);
    QString error;
    // An expected value of -1 accepts any generation, so eight bumps from 0 reach 8.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(store.bumpGeneration(error, -1)) << error.toStdString();
    ASSERT_EQ(query("SELECT generation FROM account_context"), QStringLiteral("8"));
    const QString revision = query("SELECT revision FROM account_context");

    // The expected 7 does not match the actual 8, so neither the generation nor the revision
    // moves.
    EXPECT_FALSE(store.bumpGeneration(error, 7));
    EXPECT_EQ(error, QStringLiteral("Could not invalidate account state."));
    EXPECT_EQ(query("SELECT generation FROM account_context"), QStringLiteral("8"));
    EXPECT_EQ(query("SELECT revision FROM account_context"), revision);

    EXPECT_TRUE(store.bumpGeneration(error, 8));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(store.bumpGeneration(error, -1));
    // Two more bumps reach 10, and each bump also advances the revision by one.
    EXPECT_EQ(query("SELECT generation FROM account_context"), QStringLiteral("10"));
    EXPECT_EQ(query("SELECT revision FROM account_context"), QString::number(revision.toInt() + 2));

    // The sealed state stays; it is unbound now.
    const AccountSnapshot after = read();
    EXPECT_FALSE(after.vault.isEmpty());
    EXPECT_FALSE(isBoundState(after));
}

TEST_F(Generation, EnsureVaultGivesAnEmptyAccountItsKeyOnce)
{
    AccountStore store(config);
    AccountSnapshot snapshot;
    QString error;
    ASSERT_TRUE(store.readSnapshot(snapshot, secrets, error));
    // An empty account gets a vault name with the vault- prefix and a 32-byte key, and the
    // revision goes from 0 to 1.
    ASSERT_TRUE(store.ensureVault(snapshot, secrets, error)) << error.toStdString();
    EXPECT_TRUE(isValidSecretEntryName(snapshot.vault));
    EXPECT_TRUE(snapshot.vault.startsWith(QStringLiteral("vault-")));
    EXPECT_EQ(secrets.entry(snapshot.vault).size(), 32);
    EXPECT_EQ(snapshot.revision, 1);
    EXPECT_EQ(query("SELECT vault FROM account_context"), snapshot.vault);

    const QString vault = snapshot.vault;
    // A second call does nothing: same name, same revision, and only one keyring entry.
    ASSERT_TRUE(store.ensureVault(snapshot, secrets, error));
    EXPECT_EQ(snapshot.vault, vault);
    EXPECT_EQ(snapshot.revision, 1);
    EXPECT_EQ(secrets.names().size(), 1);

    // A keyring that refuses the key leaves the account without a vault.
    AccountStore other(config);
    AccountSnapshot empty;
    // The row is set back to no vault and an empty state, so ensureVault has to create a key
    // again.
    ASSERT_TRUE(change("UPDATE account_context SET vault='',encrypted_state=X''"));
    ASSERT_TRUE(other.readSnapshot(empty, secrets, error));
    secrets.setLocked(true);
    // The locked keyring refuses the key, so neither the snapshot nor the row gets a vault name.
    EXPECT_FALSE(other.ensureVault(empty, secrets, error));
    EXPECT_EQ(error, secretStoreUnavailableMessage());
    EXPECT_TRUE(empty.vault.isEmpty());
    EXPECT_EQ(query("SELECT vault FROM account_context"), QString());
}

} // namespace file_accountstore_test
