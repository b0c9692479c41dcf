// The account database as the account commands and zentrel-seerix use it.
//
// - One readSnapshot plus commitSnapshot of a typical signed-in state (tokens, profile, an
//   installation binding; keys from an in-memory keyring) beside its floor, a bare BEGIN IMMEDIATE /
//   UPDATE / COMMIT of a blob of the same size under the same pragmas (goal: at most 1.5x). Both
//   commit with synchronous=FULL, so the disk's flush is in both.
// - loadSeerixContext, which the bridge runs for every request (file checks, a connection, the
//   context row joined with the account row, the key, opening and parsing the state) beside a bare
//   open of the file and a SELECT of the row (goal: at most 2x).
// The *Ratio benchmarks time both sides alternately in one run and report their ratio. The files
// are in a folder under the working directory, on the disk the user's data would be on.

#include "account/accountconfig.h"
#include "account/accountstore.h"
#include "account/keymaterial.h"
#include "account/secretstore.h"
#include "account/seerixstorage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <memory>

namespace {

using namespace ztaccount;

// The keyring in memory: the measured work is the database's.
class BenchSecrets : public SecretStore
{
public:
    // Looks the name up in the map; a missing name sets *notFound when the caller asked for it,
    // fills error with the store's unavailable message and returns false, so a missing entry reads
    // the same as a keyring that cannot answer.
    bool read(const QString &name, QByteArray &bytes, QString &error, bool *notFound) override
    {
        const bool present = m_entries.contains(name);
        if (notFound)
            *notFound = !present;
        if (!present) {
            error = secretStoreUnavailableMessage();
            return false;
        }
        bytes = m_entries.value(name);
        error.clear();
        return true;
    }
    // Overwrites any earlier bytes under the same name and always reports success.
    bool write(const QString &name, const QByteArray &bytes, QString &error) override
    {
        m_entries.insert(name, bytes);
        error.clear();
        return true;
    }
    // Removing a name that is not there still returns true.
    bool remove(const QString &name, QString &error) override
    {
        m_entries.remove(name);
        error.clear();
        return true;
    }

private:
    QMap<QString, QByteArray> m_entries;
};

// The prefix followed by a fresh randomToken(), e.g. "zti_" then the token.
QString prefixedToken(const char *prefix)
{
    return QLatin1String(prefix) + randomToken();
}

// A signed-in account with a Seerix context, and beside it the floor's own database file with one
// row of the state blob's size.
struct AccountFixture
{
    // Under the working directory so the database sits on the disk the user's data would be on;
    // the temporary folder is removed when the fixture goes.
    QTemporaryDir folder{QDir::current().filePath(QStringLiteral("accountstore-bench-XXXXXX"))};
    AccountConfig config = AccountConfig(AccountConfig::Empty{});
    BenchSecrets secrets;
    // Held by pointer so the destructor can close the store before the bare connection.
    std::unique_ptr<AccountStore> store;
    AccountSnapshot snapshot;
    // Length of encrypted_state as committed; bareCommit writes blobs of exactly this size. It
    // stays 0 if the query finds no row, and then ready stays false.
    int stateBlobBytes = 0;
    // The floor's connection, to its own file bare.db, not to account.db.
    sqlite3 *bare = nullptr;
    // Set only by the last step of the constructor; every early return leaves it false and the
    // benchmarks skip.
    bool ready = false;

    AccountFixture()
    {
        config.accountDir = folder.filePath(QStringLiteral("account"));
        store = std::make_unique<AccountStore>(config);
        QString error;
        // Reads the empty folder's snapshot and then ensures the vault; either failing leaves the
        // fixture unready.
        if (!store->readSnapshot(snapshot, secrets, error) || !store->ensureVault(snapshot, secrets, error))
            return;
        // A 32-byte installation key kept in the keyring under the signer's name; jkt is the
        // thumbprint of its Ed25519 public JWK.
        const QByteArray installationKey = randomBytes(32);
        snapshot.signer = prefixedToken("installation-");
        secrets.write(snapshot.signer, installationKey, error);
        const QString jkt = jwkThumbprint(ed25519PublicJwk(installationKey));
        const QString installation = prefixedToken("zti_");
        // A typical signed-in state: tokens of 1100, 86 and 900 repeated letters give a realistic
        // blob size without real tokens.
        snapshot.state = QJsonObject{
            {QStringLiteral("installation_id"), installation},
            {QStringLiteral("generation"), QString::number(snapshot.generation)},
            {QStringLiteral("jkt"), jkt},
            {QStringLiteral("accessToken"), QString(1100, QLatin1Char('a'))},
            {QStringLiteral("accessExpiresAt"), 1700000900},
            {QStringLiteral("refreshToken"), QString(86, QLatin1Char('r'))},
            {QStringLiteral("idToken"), QString(900, QLatin1Char('i'))},
            {QStringLiteral("profile"), QJsonObject{{QStringLiteral("displayName"), QStringLiteral("A. Musician")},
                                             {QStringLiteral("email"), QStringLiteral("musician@example.org")}}},
            {QStringLiteral("computerName"), QStringLiteral("Studio (Linux)")},
            {QStringLiteral("nextSyncAt"), 1700003600},
        };
        // The bootstrap's expiresAt is an hour after the current time.
        snapshot.seerixBootstrap = QJsonObject{
            {QStringLiteral("chainToken"), randomToken()},
            {QStringLiteral("installationId"), installation},
            {QStringLiteral("keyThumbprint"), jkt},
            {QStringLiteral("chainPosition"), 0},
            {QStringLiteral("token"), prefixedToken("zts_")},
            {QStringLiteral("tokenType"), QStringLiteral("DPoP")},
            {QStringLiteral("audience"), QStringLiteral("urn:varnek:zentrel:seerix")},
            {QStringLiteral("credentialRevision"), 1},
            {QStringLiteral("expiresAt"), double(QDateTime::currentSecsSinceEpoch() + 3600)},
        };
        // The commit writes the state that the floor's blob size is then read from.
        if (!store->commitSnapshot(snapshot, secrets, error))
            return;
        {
            // Borrows the store's own connection; it is not closed here.
            sqlite3 *db = store->connection();
            sqlite3_stmt *statement = nullptr;
            sqlite3_prepare_v2(db, "SELECT length(encrypted_state) FROM account_context", -1, &statement, nullptr);
            if (sqlite3_step(statement) == SQLITE_ROW)
                stateBlobBytes = sqlite3_column_int(statement, 0);
            sqlite3_finalize(statement);
        }

        const QByteArray barePath = QFile::encodeName(folder.filePath(QStringLiteral("bare.db")));
        // FULLMUTEX, as bareLoad opens account.db with.
        if (sqlite3_open_v2(barePath.constData(), &bare, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                nullptr)
            != SQLITE_OK)
            return;
        // Waits up to 5 s on a locked database instead of failing at once.
        sqlite3_busy_timeout(bare, 5000);
        ready = stateBlobBytes > 0
            && sqlite3_exec(bare,
                   "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;"
                   "CREATE TABLE t(id INTEGER PRIMARY KEY, revision INTEGER NOT NULL, state BLOB NOT NULL);"
                   "INSERT INTO t VALUES(1,0,X'');",
                   nullptr, nullptr, nullptr)
                == SQLITE_OK;
    }
    // The store first, then the floor's connection.
    ~AccountFixture()
    {
        store.reset();
        sqlite3_close(bare);
    }
};

// A function-local static: made once, by the first benchmark to run, and shared by all six, so
// each one sees the files as the earlier ones left them.
AccountFixture &accountFixture()
{
    static AccountFixture fixture;
    return fixture;
}

// One full round trip on a fresh snapshot; nextSyncAt goes up by one each time so every commit
// writes a changed state, e.g. 1700003600 becomes 1700003601 on the first call.
bool readAndCommit(AccountFixture &fixture)
{
    QString error;
    AccountSnapshot snapshot;
    if (!fixture.store->readSnapshot(snapshot, fixture.secrets, error))
        return false;
    snapshot.state.insert(QStringLiteral("nextSyncAt"), snapshot.state.value(QStringLiteral("nextSyncAt")).toInt() + 1);
    return fixture.store->commitSnapshot(snapshot, fixture.secrets, error);
}

// The random bytes are made inside the call, so they are part of the floor's timed work.
bool bareCommit(AccountFixture &fixture)
{
    const QByteArray blob = randomBytes(fixture.stateBlobBytes);
    // Takes the write lock when the transaction begins.
    if (sqlite3_exec(fixture.bare, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    sqlite3_stmt *update = nullptr;
    sqlite3_prepare_v2(fixture.bare, "UPDATE t SET revision=revision+1,state=? WHERE id=1", -1, &update, nullptr);
    // SQLITE_TRANSIENT has SQLite copy the bytes before blob goes out of scope.
    sqlite3_bind_blob(update, 1, blob.constData(), blob.size(), SQLITE_TRANSIENT);
    const bool updated = sqlite3_step(update) == SQLITE_DONE;
    sqlite3_finalize(update);
    // COMMIT after a finished update, otherwise ROLLBACK; true only when the update ran and the
    // ending statement succeeded.
    return sqlite3_exec(fixture.bare, updated ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && updated;
}

// A fresh context each call; only success is returned.
bool loadContext(AccountFixture &fixture)
{
    SeerixContext context;
    QString error;
    return loadSeerixContext(fixture.config, fixture.secrets, context, error);
}

// A new connection to account.db per call, closed before returning; true only if row id 1 exists
// with a non-empty encrypted_state (column 5).
bool bareLoad(AccountFixture &fixture)
{
    const QByteArray path = QFile::encodeName(QDir(fixture.config.accountDir).filePath(QStringLiteral("account.db")));
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_stmt *select = nullptr;
    sqlite3_prepare_v2(db, "SELECT generation,revision,installation,signer,key_ref,encrypted_state FROM seerix_context "
                           "WHERE id=1", -1, &select, nullptr);
    const bool found = sqlite3_step(select) == SQLITE_ROW && sqlite3_column_bytes(select, 5) > 0;
    sqlite3_finalize(select);
    sqlite3_close(db);
    return found;
}

// Returns true when the benchmark must stop. It runs each of the four operations once before any
// timing, so a broken piece skips the run, and each readiness check adds one more commit to both
// files.
bool skipUnlessReady(benchmark::State &state, AccountFixture &fixture)
{
    if (fixture.ready && readAndCommit(fixture) && bareCommit(fixture) && loadContext(fixture) && bareLoad(fixture))
        return false;
    state.SkipWithError("the account fixture could not be made");
    return true;
}

// Runs the account side then the floor each iteration, summing their times apart; the counters are
// per-iteration microseconds, e.g. 300 µs against 200 µs gives a ratio of 1.5, the read-and-commit
// goal's limit. The ratio is 0 when the floor's total is 0.
void reportRatio(benchmark::State &state, const std::function<bool()> &account, const std::function<bool()> &floor)
{
    double accountNs = 0;
    double floorNs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(account());
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(floor());
        const auto t2 = std::chrono::steady_clock::now();
        accountNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        floorNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double runs = double(state.iterations());
    state.counters["account_us"] = accountNs / runs / 1000;
    state.counters["floor_us"] = floorNs / runs / 1000;
    state.counters["ratio"] = floorNs > 0 ? accountNs / floorNs : 0;
}

// The account side alone; BM_AccountBareCommit below is its floor alone.
void BM_AccountReadAndCommit(benchmark::State &state)
{
    AccountFixture &fixture = accountFixture();
    if (skipUnlessReady(state, fixture))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(readAndCommit(fixture));
}
BENCHMARK(BM_AccountReadAndCommit)->Unit(benchmark::kMicrosecond);

void BM_AccountBareCommit(benchmark::State &state)
{
    AccountFixture &fixture = accountFixture();
    if (skipUnlessReady(state, fixture))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(bareCommit(fixture));
}
BENCHMARK(BM_AccountBareCommit)->Unit(benchmark::kMicrosecond);

// Both sides alternately in one run, for the 1.5x goal.
void BM_AccountReadAndCommitRatio(benchmark::State &state)
{
    AccountFixture &fixture = accountFixture();
    if (skipUnlessReady(state, fixture))
        return;
    reportRatio(state, [&] { return readAndCommit(fixture); }, [&] { return bareCommit(fixture); });
}
BENCHMARK(BM_AccountReadAndCommitRatio)->Unit(benchmark::kMicrosecond);

void BM_LoadSeerixContext(benchmark::State &state)
{
    AccountFixture &fixture = accountFixture();
    if (skipUnlessReady(state, fixture))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(loadContext(fixture));
}
BENCHMARK(BM_LoadSeerixContext)->Unit(benchmark::kMicrosecond);

void BM_BareOpenAndSelectSeerixRow(benchmark::State &state)
{
    AccountFixture &fixture = accountFixture();
    if (skipUnlessReady(state, fixture))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(bareLoad(fixture));
}
BENCHMARK(BM_BareOpenAndSelectSeerixRow)->Unit(benchmark::kMicrosecond);

// Both sides alternately in one run, for the 2x goal.
void BM_LoadSeerixContextRatio(benchmark::State &state)
{
    AccountFixture &fixture = accountFixture();
    if (skipUnlessReady(state, fixture))
        return;
    reportRatio(state, [&] { return loadContext(fixture); }, [&] { return bareLoad(fixture); });
}
BENCHMARK(BM_LoadSeerixContextRatio)->Unit(benchmark::kMicrosecond);

} // namespace
