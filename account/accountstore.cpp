/*
 * Keeps the account in a private SQLite database whose secret parts are sealed with AES-GCM under
 * a vault key held in the keyring. `open` checks the directory and the three database files,
 * creates and restricts account.db, connects in WAL mode and migrates; the other public methods
 * call it first, except `commitSnapshot`, which fails as busy on a store that is not open.
 * `readSnapshot` reads the context row, pending operations and logout outbox in one transaction
 * and unseals each one. Each blob's associated data names the vault and the row. `commitSnapshot`
 * seals them back and writes them only while the row still holds the generation and revision that
 * were read. `bumpGeneration`, `ensureVault` and `resetAccount` build on these, the last only when
 * `readSnapshot` reports the secrets lost.
 */
#include "account/accountstore.h"

#include "account/accountlock.h"
#include "account/accountlog.h"
#include "account/accounttimings.h"
#include "account/keymaterial.h"
#include "account/operationerror.h"
#include "account/sealedstate.h"
#include "account/secretstore.h"
#include "account/seerixstorage.h"
#include "account/sqlitebinding.h"
#include "account/strictjson.h"

#include "catalog/privatefiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace ztaccount {

namespace {

constexpr char kDatabaseFile[] = "account.db";
// The database and its WAL and shared-memory companions; open checks all three and uses index 0 as
// the database path.
constexpr const char *kDatabaseFiles[] = {"account.db", "account.db-wal", "account.db-shm"};
// State keys that become their own pending_operations rows; the names must match that table's
// CHECK constraint, or the insert is refused.
constexpr char kPendingAuth[] = "pendingAuth";
constexpr char kPendingLogin[] = "pendingLogin";
// State key of the array of logout operations, kept as logout_outbox rows keyed by requestId.
constexpr char kLogoutOutbox[] = "logoutOutbox";

QString unsafeStorageMessage()
{
    return QStringLiteral("Account storage is unavailable or unsafe.");
}
QString newerSchemaMessage()
{
    return QStringLiteral("Account database belongs to a newer Editor. Please update.");
}
QString unreadableSnapshotMessage()
{
    return QStringLiteral("Cannot read account snapshot.");
}
QString lostSecretsMessage()
{
    return QStringLiteral("Account secrets cannot be unlocked. Restore the keyring or sign in as a new installation.");
}
QString staleCommitMessage()
{
    return QStringLiteral("Account changed in another process; stale result discarded.");
}

// Error record with code storage_error that each LogScope in this file reports against; its
// message is left empty.
OperationError storageRecord()
{
    OperationError record;
    record.code = QStringLiteral("storage_error");
    return record;
}

// Migrations by target version; each is run whole and ends with its user_version and COMMIT.
constexpr const char *kMigrations[] = {
    nullptr,
    "BEGIN IMMEDIATE; CREATE TABLE IF NOT EXISTS account_context(id INTEGER PRIMARY KEY CHECK(id=1), generation "
    "INTEGER NOT NULL, revision INTEGER NOT NULL, vault TEXT NOT NULL, signer TEXT NOT NULL, encrypted_state BLOB NOT "
    "NULL); INSERT OR IGNORE INTO account_context VALUES(1,0,0,'','',X''); PRAGMA user_version=1; COMMIT;",
    "BEGIN IMMEDIATE; CREATE TABLE IF NOT EXISTS pending_operations(kind TEXT PRIMARY KEY CHECK(kind='pendingAuth' OR "
    "kind='pendingLogin'), encrypted_state BLOB NOT NULL); CREATE TABLE IF NOT EXISTS logout_outbox(request_id TEXT "
    "PRIMARY KEY, operation TEXT NOT NULL CHECK(operation='revoke_installation'), encrypted_state BLOB NOT NULL); "
    "PRAGMA user_version=2; COMMIT;",
    "BEGIN IMMEDIATE; CREATE TABLE seerix_context(id INTEGER PRIMARY KEY CHECK(id=1),generation INTEGER NOT "
    "NULL,revision INTEGER NOT NULL,installation TEXT NOT NULL,signer TEXT NOT NULL,key_ref TEXT NOT NULL,"
    "encrypted_state BLOB NOT NULL); CREATE TABLE seerix_notice(id INTEGER PRIMARY KEY CHECK(id=1),generation INTEGER "
    "NOT NULL); CREATE TABLE seerix_secret_cleanup(key_ref TEXT PRIMARY KEY); PRAGMA user_version=3; COMMIT;",
    "BEGIN IMMEDIATE; CREATE TABLE IF NOT EXISTS seerix_availability(id INTEGER PRIMARY KEY CHECK(id=1),generation "
    "INTEGER NOT NULL,status TEXT NOT NULL); PRAGMA user_version=4; COMMIT;",
};
// Index i brings the schema to version i, so there is one entry per version plus the empty slot 0;
// a new version without its migration does not compile.
static_assert(sizeof kMigrations / sizeof kMigrations[0] == kAccountSchemaVersion + 1);

// Within this process, account.db is created and connected one at a time: closing any descriptor
// of a file releases every POSIX lock this process holds on it, so the descriptor of a file just
// made must be gone before another connection of this process can lock it.
std::mutex g_connectMutex;

// What lstat reports for a path, without following a final symbolic link.
enum class PathKind {
    Missing,
    Regular,
    Directory,
    Other, // a symbolic link, a device, a socket, ...
    Unknown,
};

// lstat reports a symbolic link as Other rather than as its target; any failure other than ENOENT,
// such as EACCES, is Unknown, which open treats as unusable.
PathKind inspectPath(const QByteArray &path)
{
    struct stat status;
    if (lstat(path.constData(), &status) != 0)
        return errno == ENOENT ? PathKind::Missing : PathKind::Unknown;
    if (S_ISREG(status.st_mode))
        return PathKind::Regular;
    if (S_ISDIR(status.st_mode))
        return PathKind::Directory;
    return PathKind::Other;
}

// The first column of a one-row query as an integer; false when there is no row.
bool queryInteger(sqlite3 *db, const char *sql, qint64 &value)
{
    SqliteStatement statement(db, sql);
    if (statement.step() != SQLITE_ROW)
        return false;
    value = sqlite3_column_int64(statement.get(), 0);
    return true;
}

// Text of the first column of the first row, or a null string when there is no row or the step
// fails.
QString queryText(sqlite3 *db, const char *sql)
{
    SqliteStatement statement(db, sql);
    if (statement.step() != SQLITE_ROW)
        return QString();
    return sqliteColumnText(statement.get(), 0);
}

// Rolls back only while a transaction is open (autocommit off), so it can follow a failed BEGIN or
// a finished COMMIT without effect; its result is ignored.
void rollback(sqlite3 *db)
{
    if (db && !sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// The associated data must match the one used when sealing, so a blob moved to another row or
// vault fails to open; the plaintext must also be a strict JSON object.
bool openSealedObject(const QByteArray &blob, const QByteArray &key, const QString &associatedData, QJsonObject &object)
{
    QByteArray plaintext;
    return openAesGcm(blob, key, associatedData.toUtf8(), plaintext) && parseStrictJsonObject(plaintext, object);
}

} // namespace

// Example: for generation 7 the state must hold "generation": "7" as text; the number 7 or the
// text "07" does not count.
bool isBoundState(const AccountSnapshot &snapshot)
{
    const QJsonValue installation = snapshot.state.value(QStringLiteral("installation_id"));
    const QJsonValue generation = snapshot.state.value(QStringLiteral("generation"));
    return installation.isString() && !installation.toString().isEmpty() && generation.isString()
        && generation.toString() == QString::number(snapshot.generation);
}

AccountStore::AccountStore(const AccountConfig &config)
    : m_config(config)
{
}

AccountStore::~AccountStore()
{
    closeConnection();
}

// m_ready drops together with the handle, so the next open reconnects and repeats every check.
void AccountStore::closeConnection()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_ready = false;
}

sqlite3 *AccountStore::takeConnection()
{
    sqlite3 *db = m_db;
    m_db = nullptr;
    // Clearing m_ready makes a later open on this store start over with a new connection.
    m_ready = false;
    return db;
}

bool AccountStore::exec(const char *sql)
{
    // Without a connection the call reports SQLITE_MISUSE, which is logged like any other SQLite
    // failure.
    const int result = m_db ? sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) : SQLITE_MISUSE;
    if (result == SQLITE_OK)
        return true;
    LogFields fields;
    fields.sqliteCode = result;
    logEvent(LogArea::Storage, LogPhase::Failed, LogReason::StorageUnavailable, fields, true);
    return false;
}

bool AccountStore::open(QString &error)
{
    const OperationError record = storageRecord();
    LogScope scope(LogArea::Storage, &record, true);
    // Preset so every early false return carries the unsafe-storage message; only the newer-schema
    // case replaces it.
    error = unsafeStorageMessage();
    if (m_ready) {
        error.clear();
        scope.setSucceeded();
        return true;
    }
    // A connection left by an earlier failed attempt is dropped before checking again.
    closeConnection();

    // An empty directory setting is refused rather than resolved against the working directory.
    if (m_config.accountDir.isEmpty())
        return false;
    const QDir directory(m_config.accountDir);
    const QByteArray directoryPath = QFile::encodeName(m_config.accountDir);
    switch (inspectPath(directoryPath)) {
    case PathKind::Directory:
    case PathKind::Missing:
        // The user's alone, also a folder an earlier editor left readable by others.
        if (!makePrivateFolder(m_config.accountDir) || inspectPath(directoryPath) != PathKind::Directory)
            return false;
        break;
    default:
        return false; // a symbolic link, a file, or what cannot be looked at
    }
    QByteArray paths[3];
    // Each of account.db, -wal and -shm may be absent or a regular file; a link or any other kind
    // stops open before anything is created or opened.
    for (int i = 0; i < 3; ++i) {
        paths[i] = QFile::encodeName(directory.filePath(QLatin1String(kDatabaseFiles[i])));
        const PathKind kind = inspectPath(paths[i]);
        if (kind != PathKind::Missing && kind != PathKind::Regular)
            return false;
    }
    const QByteArray &databasePath = paths[0];

    {
        std::lock_guard<std::mutex> lock(g_connectMutex);
        // Made private from its first moment; SQLite gives its -wal and -shm files the same mode.
        if (inspectPath(databasePath) == PathKind::Missing && !createPrivateFile(databasePath))
            return false;
        // restrictToOwner also runs on a database that already existed, so permissions that had
        // been widened are narrowed again.
        if (!restrictToOwner(databasePath))
            return false;
        // NOFOLLOW refuses a symbolic link at the path, and without SQLITE_OPEN_CREATE the file
        // made above must already exist.
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW;
        if (sqlite3_open_v2(databasePath.constData(), &m_db, flags, nullptr) != SQLITE_OK) {
            // sqlite3_open_v2 can leave a handle behind even when it fails; closeConnection
            // releases it.
            closeConnection();
            return false;
        }
    }
    // A statement waits for another connection's lock up to this many milliseconds (5000 by
    // default) before failing as busy.
    sqlite3_busy_timeout(m_db, int(accountTimings().databaseBusyTimeoutMs));

    qint64 version = 0;
    if (!queryInteger(m_db, "PRAGMA user_version", version))
        return false;
    // A version above kAccountSchemaVersion (4) comes from a newer schema; the store refuses it
    // rather than write tables it does not know.
    if (version > kAccountSchemaVersion) {
        logEvent(LogArea::Storage, LogPhase::Rejected, LogReason::UnsupportedSchema);
        error = newerSchemaMessage();
        return false;
    }
    if (!exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;"))
        return false;
    // Setting journal_mode can leave the database in another mode without an error, so the mode is
    // read back and anything but wal fails.
    if (queryText(m_db, "PRAGMA journal_mode") != QLatin1String("wal"))
        return false;
    // version was read before WAL was set; migrate copes with another process having raised it
    // meanwhile.
    if (!migrate(int(version)))
        return false;

    // File modes are restricted last, after the migration's writes.
    if (!restrictDatabaseFiles(databasePath))
        return false;
    // m_ready is set only here, so a failure anywhere above leaves the next open to redo every
    // check.
    m_ready = true;
    error.clear();
    scope.setSucceeded();
    return true;
}

bool AccountStore::migrate(int version)
{
    // From 0: versions 1 and 2; from 1: version 2; from 0, 1 or 2: then 3 and 4; from 3: 4.
    for (int target = version + 1; target <= kAccountSchemaVersion; ++target) {
        // A failed migration may have lost a race, so the version is read again instead of failing
        // at once.
        if (exec(kMigrations[target]))
            continue;
        rollback(m_db);
        // Another process (an editor or zentrel-seerix starting at the same moment) may have run
        // this migration between our reading the version and our transaction; then it is done.
        qint64 now = 0;
        // Example: starting at 1, migration 2 fails because another process has already reached 3;
        // now is 3, the loop's increment makes target 4, and only migration 4 runs. A version
        // still below target, or above 4, fails.
        if (!queryInteger(m_db, "PRAGMA user_version", now) || now < target || now > kAccountSchemaVersion)
            return false;
        target = int(now);
    }
    return true;
}

bool AccountStore::readRows(AccountSnapshot &snapshot, QByteArray &stateBlob, QMap<QString, QByteArray> &pending,
    QMap<QString, QByteArray> &outbox)
{
    // One deferred read transaction, so the context row, pending rows and outbox rows all come
    // from the same point in the database.
    if (!m_db || !exec("BEGIN"))
        return false;
    bool complete = false;
    {
        SqliteStatement row(m_db,
            "SELECT generation,revision,vault,signer,encrypted_state FROM account_context WHERE id=1");
        SqliteStatement pendingRows(m_db, "SELECT kind,encrypted_state FROM pending_operations");
        SqliteStatement outboxRows(m_db, "SELECT request_id,encrypted_state FROM logout_outbox");
        // The context row must exist and be the only one; otherwise complete stays false and the
        // other two statements are never stepped.
        if (row.step() == SQLITE_ROW) {
            snapshot.generation = sqlite3_column_int64(row.get(), 0);
            snapshot.revision = sqlite3_column_int64(row.get(), 1);
            snapshot.vault = sqliteColumnText(row.get(), 2);
            snapshot.signer = sqliteColumnText(row.get(), 3);
            stateBlob = sqliteColumnBlob(row.get(), 4);
            complete = row.step() == SQLITE_DONE;
        }
        // result starts as SQLITE_DONE so an empty table counts as complete; any step result other
        // than ROW or DONE clears complete.
        int result = SQLITE_DONE;
        while (complete && (result = pendingRows.step()) == SQLITE_ROW)
            pending.insert(sqliteColumnText(pendingRows.get(), 0), sqliteColumnBlob(pendingRows.get(), 1));
        complete = complete && result == SQLITE_DONE;
        while (complete && (result = outboxRows.step()) == SQLITE_ROW)
            outbox.insert(sqliteColumnText(outboxRows.get(), 0), sqliteColumnBlob(outboxRows.get(), 1));
        complete = complete && result == SQLITE_DONE;
    }
    // The statements' scope has ended by the time COMMIT runs; any incomplete read is rolled back.
    if (complete && exec("COMMIT"))
        return true;
    rollback(m_db);
    return false;
}

bool AccountStore::readSnapshot(AccountSnapshot &snapshot, SecretStore &secrets, QString &error, bool *unrecoverable)
{
    const OperationError record = storageRecord();
    LogScope scope(LogArea::Storage, &record, true);
    // Starts false and is set only on the lost-secret paths, so a plain storage failure never
    // leads a caller to reset.
    if (unrecoverable)
        *unrecoverable = false;
    if (!open(error))
        return false;

    AccountSnapshot read;
    QByteArray stateBlob;
    QMap<QString, QByteArray> pending;
    QMap<QString, QByteArray> outbox;
    if (!readRows(read, stateBlob, pending, outbox)) {
        error = unreadableSnapshotMessage();
        return false;
    }
    // Counters and names are copied and the state cleared before unsealing, so a failure below
    // still leaves the row's generation and revision in the snapshot; resetAccount guards its
    // update with them.
    snapshot.generation = read.generation;
    snapshot.revision = read.revision;
    snapshot.vault = read.vault;
    snapshot.signer = read.signer;
    snapshot.state = QJsonObject();
    // An account without a vault has nothing sealed and comes back with an empty state.
    if (snapshot.vault.isEmpty()) {
        error.clear();
        scope.setSucceeded();
        return true;
    }

    QByteArray key;
    // The header states that secrets.read may itself set *unrecoverable when the vault entry is
    // absent from the keyring.
    if (!secrets.read(snapshot.vault, key, error, unrecoverable))
        return false;
    const auto lost = [&](const QString &message) {
        if (unrecoverable)
            *unrecoverable = true;
        error = message;
        return false;
    };
    QJsonObject state;
    // The main blob's associated data is the vault name alone; a message already in error is kept,
    // otherwise the lost-secrets message is used.
    if (!openSealedObject(stateBlob, key, snapshot.vault, state)) {
        if (unrecoverable)
            *unrecoverable = true;
        if (error.isEmpty())
            error = lostSecretsMessage();
        return false;
    }
    snapshot.state = state;

    // A caller ready for lost secrets reads a bound state without a row that no longer opens.
    const bool tolerant = unrecoverable && isBoundState(snapshot);
    bool dropped = false;
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        QJsonObject operation;
        // Pending rows are sealed with associated data vault/kind, for example
        // vault-abc/pendingLogin, and return under their kind as state keys.
        if (openSealedObject(it.value(), key, snapshot.vault + QLatin1Char('/') + it.key(), operation))
            state.insert(it.key(), operation);
        else if (tolerant)
            dropped = true;
        else
            return lost(QStringLiteral("Pending account operation cannot be decrypted."));
    }
    // The outbox key appears in the state only when rows exist; each row's associated data is
    // vault/logout/requestId, and the array follows QMap's order by requestId.
    if (!outbox.isEmpty()) {
        QJsonArray operations;
        for (auto it = outbox.cbegin(); it != outbox.cend(); ++it) {
            QJsonObject operation;
            if (openSealedObject(it.value(), key, snapshot.vault + QStringLiteral("/logout/") + it.key(), operation))
                operations.append(operation);
            else if (tolerant)
                dropped = true;
            else
                return lost(QStringLiteral("Logout outbox cannot be decrypted."));
        }
        state.insert(QLatin1String(kLogoutOutbox), operations);
    }
    snapshot.state = state;

    // Rows that did not open are removed at once by committing the state without them, since a
    // commit replaces all pending and outbox rows; if that commit fails, the whole read fails.
    if (dropped) {
        const bool committed = commitSnapshot(snapshot, secrets, error);
        scope.setSucceeded(committed);
        return committed;
    }
    error.clear();
    scope.setSucceeded();
    return true;
}

bool AccountStore::commitSnapshot(AccountSnapshot &snapshot, SecretStore &secrets, QString &error)
{
    const OperationError record = storageRecord();
    LogScope scope(LogArea::Storage, &record, true);

    // A Seerix bootstrap is validated, and a new context made, under the admission lock, which is
    // held until the commit has ended.
    std::unique_ptr<AccountLock> seerixLock;
    SeerixContext context;
    QByteArray contextBlob;
    bool withContext = false;
    QString newKey;
    // Only a snapshot carrying a Seerix bootstrap takes seerix.lock; the unique_ptr keeps it held
    // until this function returns, after commitLocked.
    if (!snapshot.seerixBootstrap.isEmpty()) {
        seerixLock = makeAccountLock(m_config, kSeerixLockFile);
        if (!acquireSeerixLock(*seerixLock)) {
            error = QStringLiteral("Seerix admission is busy. Retry.");
            return false;
        }
        if (!bootstrapSeerixContext(*this, secrets, snapshot, context, contextBlob, error))
            return false;
        withContext = true;
        // A revision-0 context uses the key its bootstrap made, so its name is kept to remove that
        // key again if the commit fails.
        if (context.revision == 0)
            newKey = context.keyRef;
    }

    const bool committed = commitLocked(snapshot, secrets, error, withContext ? &context : nullptr, contextBlob);
    if (!committed && !newKey.isEmpty()) {
        QString ignored;
        // A failed removal is ignored; error keeps the commit's own message.
        secrets.remove(newKey, ignored);
    }
    scope.setSucceeded(committed);
    return committed;
}

bool AccountStore::commitLocked(AccountSnapshot &snapshot, SecretStore &secrets, QString &error,
    const SeerixContext *context, const QByteArray &contextBlob)
{
    QByteArray key;
    if (!secrets.read(snapshot.vault, key, error))
        return false;

    // Works on a copy: pending and outbox entries are taken out, what remains becomes the main
    // sealed blob, and snapshot.state itself is left unchanged.
    QJsonObject state = snapshot.state;
    QMap<QString, QByteArray> pendingRows;
    bool sealed = true;
    for (const char *kind : {kPendingAuth, kPendingLogin}) {
        const QJsonValue operation = state.take(QLatin1String(kind));
        // A missing, non-object or empty pending entry produces no row, so the commit deletes that
        // kind's row.
        if (operation.isObject() && !operation.toObject().isEmpty()) {
            const QByteArray blob = sealAesGcm(compactJson(operation.toObject()), key,
                (snapshot.vault + QLatin1Char('/') + QLatin1String(kind)).toUtf8());
            // An empty blob counts as a sealing failure; sealed gathers this over every row and is
            // checked once below, before any write.
            sealed = sealed && !blob.isEmpty();
            pendingRows.insert(QLatin1String(kind), blob);
        }
    }
    QMap<QString, QByteArray> outboxRows;
    if (state.contains(QLatin1String(kLogoutOutbox))) {
        const QJsonValue outbox = state.take(QLatin1String(kLogoutOutbox));
        // A non-array outbox, or any element without a non-empty requestId text and operation
        // revoke_installation, rejects the whole commit before anything is written.
        if (!outbox.isArray()) {
            error = QStringLiteral("Invalid logout operation.");
            return false;
        }
        for (const QJsonValue &element : outbox.toArray()) {
            const QJsonObject operation = element.toObject();
            const QJsonValue requestId = operation.value(QStringLiteral("requestId"));
            if (!element.isObject() || !requestId.isString() || requestId.toString().isEmpty()
                || operation.value(QStringLiteral("operation")) != QLatin1String("revoke_installation")) {
                error = QStringLiteral("Invalid logout operation.");
                return false;
            }
            const QByteArray blob = sealAesGcm(compactJson(operation), key,
                (snapshot.vault + QStringLiteral("/logout/") + requestId.toString()).toUtf8());
            sealed = sealed && !blob.isEmpty();
            // Elements sharing a requestId become one row, and the later element wins in the map.
            outboxRows.insert(requestId.toString(), blob);
        }
    }
    const QByteArray stateBlob = sealAesGcm(compactJson(state), key, snapshot.vault.toUtf8());
    if (!sealed || stateBlob.isEmpty()) {
        error = lostSecretsMessage();
        return false;
    }

    // IMMEDIATE takes the write lock at once, so a busy database fails here after the busy
    // time-out rather than partway through the update.
    if (!m_ready || !m_db || !exec("BEGIN IMMEDIATE")) {
        error = QStringLiteral("Account storage busy. Retry.");
        return false;
    }
    const bool bound = isBoundState(snapshot);
    const auto transaction = [&] {
        SqliteStatement update(m_db, "UPDATE account_context SET revision=revision+1,vault=?,signer=?,"
                                     "encrypted_state=? WHERE id=1 AND generation=? AND revision=?");
        // The generation and revision test makes the update a compare-and-swap. Example: read at
        // generation 3, revision 10; another writer commits revision 11; this update matches no
        // row, sqlite3_changes is 0 and the commit fails as stale.
        if (!update.isPrepared() || !bindSqlText(update.get(), 1, snapshot.vault)
            || !bindSqlText(update.get(), 2, snapshot.signer) || !bindSqlBlob(update.get(), 3, stateBlob)
            || !bindSqlInt64(update.get(), 4, snapshot.generation) || !bindSqlInt64(update.get(), 5, snapshot.revision)
            || !runSqlStatement(update) || sqlite3_changes(m_db) != 1)
            return false;
        // A bound state clears any Seerix notice and records availability for its generation: lost
        // when seerixSetupLost is true, registered otherwise.
        if (bound) {
            if (!exec("DELETE FROM seerix_notice;"))
                return false;
            const bool lost = snapshot.state.value(QStringLiteral("seerixSetupLost")) == QJsonValue(true);
            SqliteStatement availability(m_db, "INSERT OR REPLACE INTO seerix_availability VALUES(1,?,?)");
            if (!availability.isPrepared() || !bindSqlInt64(availability.get(), 1, snapshot.generation)
                || !bindSqlText(availability.get(), 2, lost ? QStringLiteral("lost") : QStringLiteral("registered"))
                || !runSqlStatement(availability))
                return false;
        }
        if (context && !storeSeerixContext(m_db, *context, contextBlob))
            return false;
        // Both tables are replaced wholesale by the rows sealed above.
        if (!exec("DELETE FROM pending_operations; DELETE FROM logout_outbox;"))
            return false;
        for (auto it = pendingRows.cbegin(); it != pendingRows.cend(); ++it) {
            SqliteStatement insert(m_db, "INSERT INTO pending_operations VALUES(?,?)");
            if (!insert.isPrepared() || !bindSqlText(insert.get(), 1, it.key())
                || !bindSqlBlob(insert.get(), 2, it.value()) || !runSqlStatement(insert))
                return false;
        }
        for (auto it = outboxRows.cbegin(); it != outboxRows.cend(); ++it) {
            SqliteStatement insert(m_db, "INSERT INTO logout_outbox VALUES(?,'revoke_installation',?)");
            if (!insert.isPrepared() || !bindSqlText(insert.get(), 1, it.key())
                || !bindSqlBlob(insert.get(), 2, it.value()) || !runSqlStatement(insert))
                return false;
        }
        return exec("COMMIT");
    };
    // Every failure inside the transaction, including a prepare or bind error, is rolled back and
    // reported as a stale commit.
    if (!transaction()) {
        rollback(m_db);
        logEvent(LogArea::Publication, LogPhase::Rejected, LogReason::StaleContext);
        error = staleCommitMessage();
        return false;
    }
    // Only after success is the bootstrap consumed and the in-memory revision raised to match the
    // row's, so the same snapshot can be committed again.
    snapshot.seerixBootstrap = QJsonObject();
    snapshot.revision += 1;
    error.clear();
    return true;
}

bool AccountStore::bumpGeneration(QString &error, qint64 expectedGeneration)
{
    const OperationError record = storageRecord();
    LogScope scope(LogArea::Storage, &record, true);
    if (!open(error))
        return false;
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    // A negative expectedGeneration makes the first test true, so any generation matches. Example:
    // -1 moves 5 to 6; 4 against a row at 5 changes nothing and fails.
    SqliteStatement update(m_db, "UPDATE account_context SET generation=generation+1,revision=revision+1 "
                                 "WHERE id=1 AND (?<0 OR generation=?)");
    const bool bumped = update.isPrepared() && bindSqlInt64(update.get(), 1, expectedGeneration)
        && bindSqlInt64(update.get(), 2, expectedGeneration) && runSqlStatement(update) && sqlite3_changes(m_db) == 1
        && exec("INSERT OR IGNORE INTO seerix_secret_cleanup SELECT key_ref FROM seerix_context; "
                "DELETE FROM seerix_context; COMMIT;");
    if (!bumped) {
        rollback(m_db);
        error = QStringLiteral("Could not invalidate account state.");
        return false;
    }
    error.clear();
    scope.setSucceeded();
    return true;
}

bool AccountStore::ensureVault(AccountSnapshot &snapshot, SecretStore &secrets, QString &error)
{
    if (!open(error))
        return false;
    // A snapshot that already has a vault comes back unchanged, without a commit.
    if (!snapshot.vault.isEmpty())
        return true;
    const QString token = randomToken();
    const QByteArray key = randomBytes(32);
    // A vault key is 32 random bytes; an empty token or a key of another size is reported as an
    // unavailable secret store.
    if (token.isEmpty() || key.size() != 32) {
        error = secretStoreUnavailableMessage();
        return false;
    }
    const QString name = QStringLiteral("vault-") + token;
    if (!secrets.write(name, key, error))
        return false;
    // The name is stored nowhere before its key is in the keyring; the entry stays when the commit
    // fails.
    snapshot.vault = name;
    return commitSnapshot(snapshot, secrets, error);
}

bool AccountStore::resetAccount(AccountSnapshot &snapshot, SecretStore &secrets, QString &error)
{
    bool unrecoverable = false;
    // A snapshot that reads returns as it is; only a read that reports lost secrets goes on to the
    // reset.
    if (readSnapshot(snapshot, secrets, error, &unrecoverable))
        return true;
    if (!unrecoverable)
        return false;

    // readSnapshot kept the counters and names although unsealing failed, so the reset is guarded
    // by the generation and revision it read.
    const QString oldVault = snapshot.vault;
    const QString oldSigner = snapshot.signer;
    bool reset = exec("BEGIN IMMEDIATE");
    if (reset) {
        SqliteStatement update(m_db, "UPDATE account_context SET generation=generation+1,revision=revision+1,"
                                     "vault='',signer='',encrypted_state=X'' WHERE id=1 AND generation=? AND revision=?");
        reset = update.isPrepared() && bindSqlInt64(update.get(), 1, snapshot.generation)
            && bindSqlInt64(update.get(), 2, snapshot.revision) && runSqlStatement(update)
            && sqlite3_changes(m_db) == 1
            && exec("INSERT OR IGNORE INTO seerix_secret_cleanup SELECT key_ref FROM seerix_context;DELETE FROM "
                    "seerix_context; DELETE FROM seerix_notice; DELETE FROM pending_operations;DELETE FROM "
                    "logout_outbox; COMMIT;");
    }
    if (!reset) {
        rollback(m_db);
        error = QStringLiteral("Could not reset the saved sign-in. Please try again.");
        return false;
    }
    // Keyring entries are removed only after the reset has committed, and failed removals are
    // ignored.
    QString ignored;
    if (!oldSigner.isEmpty())
        secrets.remove(oldSigner, ignored);
    if (!oldVault.isEmpty())
        secrets.remove(oldVault, ignored);
    // The second read returns the emptied account at its new generation, with no vault and an
    // empty state.
    snapshot = AccountSnapshot();
    return readSnapshot(snapshot, secrets, error);
}

} // namespace ztaccount
