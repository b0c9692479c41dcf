// The account database is a file that any local process of the user can write, and zentrel-seerix
// writes it too. Its rows come from the input: plain columns, raw blobs, and blobs sealed under the
// test vault (or the test Seerix key) over plaintext from the input, so that the readers get past
// the cipher to the strict JSON and the checks behind it. Each file then goes through readSnapshot
// without and with the unrecoverable flag, loadSeerixContext, and a commit that carries a Seerix
// bootstrap object from the input. Nothing may crash, a call that fails must leave every byte of the
// file as it was, and a failed bootstrap leaves no new key in the keyring.

#include "account/accountconfig.h"
#include "account/accountstore.h"
#include "account/accounttimings.h"
#include "account/sealedstate.h"
#include "account/seerixstorage.h"

#include "catalog/sqlitehelpers.h"
#include "support/manualaccountclock.h"
#include "support/memorysecretstore.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace ztaccount;

// Names under which the test keys sit in the in-memory keyring; each is also the "valid" choice
// that textFrom can return, and the vault name's UTF-8 is the associated data of the sealed state
// row.
const QString kVault = QStringLiteral("vault-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
const QString kSigner = QStringLiteral("installation-BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB");
const QString kSeerixKey = QStringLiteral("seerix-vault-CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC");
const QString kInstallation = QStringLiteral("zti_DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD");
// The keys that the rows' blobs are sealed under, and that the keyring holds only when the input's
// bytes let it.
const QByteArray kVaultKey(32, '\x11');
const QByteArray kSeerixKeyBytes(32, '\x22');

void check(bool ok)
{
    if (!ok)
        abort();
}

class Input
{
public:
    Input(const uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    uint8_t byte() { return m_offset < m_size ? m_data[m_offset++] : 0; }
    // A kind byte below 200 gives a small count from 0 to 7 (kind 13 gives 5); any other reads the
    // next eight bytes big-endian, so any qint64, negatives included, can be reached. Bytes past
    // the end read as 0.
    qint64 number()
    {
        const uint8_t kind = byte();
        if (kind < 200)
            return kind % 8;
        qint64 value = 0;
        for (int i = 0; i < 8; ++i)
            value = (value << 8) | byte();
        return value;
    }
    // A length-prefixed slice (up to 255 bytes, or 4095 with a second length byte).
    QByteArray bytes()
    {
        // A length byte of 255 adds sixteen times the next byte: 255 then 3 gives 255 + 48 = 303.
        // The length is then cut to what is left of the input, so a slice never reads past the
        // end.
        size_t length = byte();
        if (length == 255)
            length += size_t(byte()) * 16;
        length = std::min(length, m_size - m_offset);
        const QByteArray slice(reinterpret_cast<const char *>(m_data + m_offset), int(length));
        m_offset += length;
        return slice;
    }
    QByteArray rest()
    {
        // Takes every byte not yet read and leaves the input at its end.
        const QByteArray slice(reinterpret_cast<const char *>(m_data + m_offset), int(m_size - m_offset));
        m_offset = m_size;
        return slice;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_offset = 0;
};

// In memory where the system offers it: every commit flushes the file.
QString workspaceTemplate()
{
    if (QDir(QStringLiteral("/dev/shm")).exists())
        return QStringLiteral("/dev/shm/zt-accountstore-fuzz-XXXXXX");
    return QDir::temp().filePath(QStringLiteral("zt-accountstore-fuzz-XXXXXX"));
}

struct Workspace
{
    // The folder is declared before config so that the constructor can take paths from it.
    QTemporaryDir folder{workspaceTemplate()};
    AccountConfig config = AccountConfig(AccountConfig::Empty{});
    QByteArray emptyDatabase;

    // Built once per process. It sets the process-wide timings so that a Seerix lock never waits
    // and a busy database gives up quickly, lets the store create the database, then keeps its
    // bytes for each run to start from.
    Workspace()
    {
        config.accountDir = folder.filePath(QStringLiteral("account"));
        AccountTimings timings = accountTimings();
        timings.seerixLockWaitMs = 0;
        timings.databaseBusyTimeoutMs = 100;
        setAccountTimings(timings);
        QString error;
        {
            AccountStore store(config);
            check(store.open(error));
        }
        // Every row written afterwards lands in the main file (no -wal stays behind).
        QFile file(databasePath());
        check(file.open(QIODevice::ReadOnly));
        emptyDatabase = file.readAll();
    }
    QString databasePath() const { return QDir(config.accountDir).filePath(QStringLiteral("account.db")); }
    QByteArray databaseBytes() const
    {
        QFile file(databasePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

Workspace &workspace()
{
    // A function-local static, so the folder and the recorded empty database outlive every run.
    static Workspace w;
    return w;
}

QString textFrom(Input &input, const QString &valid)
{
    // Values 2 and 3 both read text from the input, so half the choices carry fuzzed text, a
    // quarter the valid name and a quarter an empty one.
    switch (input.byte() % 4) {
    case 0:
        return valid;
    case 1:
        return QString();
    default:
        return QString::fromUtf8(input.bytes());
    }
}

// A blob: raw bytes, or input plaintext sealed under `key` for `associatedData` (or for a text
// from the input, which then opens nowhere).
QByteArray blobFrom(Input &input, const QByteArray &key, const QByteArray &associatedData)
{
    // The plaintext slice is read before any associated-data slice, so the input's byte order is
    // fixed: with how 2 the blob is sealed for fuzzed associated data and the readers cannot open
    // it.
    const uint8_t how = input.byte() % 3;
    const QByteArray bytes = input.bytes();
    if (how == 0)
        return bytes;
    return sealAesGcm(bytes, key, how == 1 ? associatedData : input.bytes());
}

void bindBytes(sqlite3_stmt *statement, int index, const QByteArray &bytes)
{
    // A null pointer would bind SQL NULL instead of an empty blob, hence the empty literal;
    // SQLITE_TRANSIENT makes SQLite copy the bytes before the temporary array is freed.
    sqlite3_bind_blob(statement, index, bytes.isEmpty() ? "" : bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
}

void bindText(sqlite3_stmt *statement, int index, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // The UTF-8 array is local, so SQLITE_TRANSIENT is needed for SQLite to copy it before return.
    sqlite3_bind_text(statement, index, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
}

void writeRows(Input &input, sqlite3 *db)
{
    // The generation is read once and reused when a later byte says so, so that the Seerix context
    // and notice can match the account's generation.
    const qint64 generation = input.number();
    const QString vault = textFrom(input, kVault);
    {
        // Changes the row with id 1 in the empty database copied in for this run.
        SqliteStatement update(db, "UPDATE account_context SET generation=?,revision=?,vault=?,signer=?,"
                                   "encrypted_state=? WHERE id=1");
        sqlite3_bind_int64(update.get(), 1, generation);
        sqlite3_bind_int64(update.get(), 2, input.number());
        bindText(update.get(), 3, vault);
        bindText(update.get(), 4, textFrom(input, kSigner));
        // Sealed for the vault text actually written, so a fuzzed vault name with how 1 still
        // gives a blob that opens under that name.
        bindBytes(update.get(), 5, blobFrom(input, kVaultKey, vault.toUtf8()));
        update.step();
    }
    // Zero to two rows; INSERT OR REPLACE lets a second row of the same kind overwrite the first.
    for (int rows = input.byte() % 3; rows > 0; --rows) {
        const QString kind = input.byte() % 2 ? QStringLiteral("pendingAuth") : QStringLiteral("pendingLogin");
        SqliteStatement insert(db, "INSERT OR REPLACE INTO pending_operations VALUES(?,?)");
        bindText(insert.get(), 1, kind);
        bindBytes(insert.get(), 2, blobFrom(input, kVaultKey, (vault + QLatin1Char('/') + kind).toUtf8()));
        insert.step();
    }
    for (int rows = input.byte() % 3; rows > 0; --rows) {
        const QString request = QString::fromUtf8(input.bytes());
        // Each outbox row's blob is bound to the vault and its request text through the associated
        // data.
        SqliteStatement insert(db, "INSERT OR REPLACE INTO logout_outbox VALUES(?,'revoke_installation',?)");
        bindText(insert.get(), 1, request);
        bindBytes(insert.get(), 2, blobFrom(input, kVaultKey, (vault + QStringLiteral("/logout/") + request).toUtf8()));
        insert.step();
    }
    if (input.byte() % 2) {
        SeerixContext context;
        context.generation = input.byte() % 2 ? generation : input.number();
        context.revision = input.number();
        context.installation = textFrom(input, kInstallation);
        context.signer = textFrom(input, kSigner);
        context.keyRef = textFrom(input, kSeerixKey);
        SqliteStatement insert(db, "INSERT INTO seerix_context VALUES(1,?,?,?,?,?,?)");
        sqlite3_bind_int64(insert.get(), 1, context.generation);
        sqlite3_bind_int64(insert.get(), 2, context.revision);
        bindText(insert.get(), 3, context.installation);
        bindText(insert.get(), 4, context.signer);
        bindText(insert.get(), 5, context.keyRef);
        // The associated data is derived from the context's own fields, so a blob sealed with how
        // 1 opens only for this exact context.
        bindBytes(insert.get(), 6, blobFrom(input, kSeerixKeyBytes, seerixAad(context)));
        insert.step();
    }
    if (input.byte() % 2) {
        SqliteStatement insert(db, "INSERT INTO seerix_notice VALUES(1,?)");
        sqlite3_bind_int64(insert.get(), 1, input.byte() % 2 ? generation : input.number());
        insert.step();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Workspace &w = workspace();
    static ManualAccountClock clock(1'700'000'000'000);
    Input input(data, size);

    // Removing the folder also drops any journal files of the previous run before the empty
    // database is copied back.
    QDir(w.config.accountDir).removeRecursively();
    check(QDir().mkpath(w.config.accountDir));
    {
        QFile file(w.databasePath());
        check(file.open(QIODevice::WriteOnly));
        check(file.write(w.emptyDatabase) == w.emptyDatabase.size());
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    {
        // Rows are written with raw SQLite, not through the store, so nothing checks them on the
        // way in.
        sqlite3 *db = nullptr;
        check(sqlite3_open_v2(QFile::encodeName(w.databasePath()).constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
            == SQLITE_OK);
        writeRows(input, db);
        sqlite3_close(db);
    }

    MemorySecretStore secrets;
    // Each key is present for three byte values in four; a missing key drives the readers down
    // their failure paths.
    if (input.byte() % 4 != 0)
        secrets.setEntry(kVault, kVaultKey);
    if (input.byte() % 4 != 0)
        secrets.setEntry(kSeerixKey, kSeerixKeyBytes);
    // Whatever is left of the input is the bootstrap JSON.
    const QByteArray bootstrapText = input.rest();

    QByteArray before = w.databaseBytes();
    // On failure the file must match the last baseline; either way the baseline then moves to the
    // current bytes, so each step is judged against the one before.
    const auto unchangedUnless = [&](bool succeeded) {
        const QByteArray now = w.databaseBytes();
        if (!succeeded)
            check(now == before);
        before = now;
    };

    AccountSnapshot snapshot;
    QString error;
    {
        AccountStore store(w.config);
        unchangedUnless(store.readSnapshot(snapshot, secrets, error));
    }
    bool unrecoverable = false;
    bool readable = false;
    {
        AccountStore store(w.config);
        readable = store.readSnapshot(snapshot, secrets, error, &unrecoverable);
        // A snapshot that reads cannot also be flagged unrecoverable.
        check(!(readable && unrecoverable));
    }
    unchangedUnless(readable);
    {
        SeerixContext context;
        const bool loaded = loadSeerixContext(w.config, secrets, context, error);
        check(!loaded || error.isEmpty());
        // Loading the Seerix context must never change the file, whether it loaded or not.
        unchangedUnless(false);
    }
    if (readable) {
        const QJsonDocument document = QJsonDocument::fromJson(bootstrapText);
        // Text that is not a JSON object gives an empty bootstrap, which becomes {"clearToken":
        // true}, so the commit always carries a bootstrap.
        snapshot.seerixBootstrap = document.isObject() ? document.object() : QJsonObject();
        if (snapshot.seerixBootstrap.isEmpty())
            snapshot.seerixBootstrap.insert(QStringLiteral("clearToken"), true);
        const QStringList keysBefore = secrets.names();
        AccountStore store(w.config);
        AccountSnapshot fresh;
        if (store.readSnapshot(fresh, secrets, error)) {
            fresh.seerixBootstrap = snapshot.seerixBootstrap;
            // The successful read may have changed the file, so the baseline is taken again right
            // before the commit.
            before = w.databaseBytes();
            const bool committed = store.commitSnapshot(fresh, secrets, error);
            unchangedUnless(committed);
            // A failed commit must leave the keyring with the same entries, in the same order, as
            // before it.
            if (!committed)
                check(secrets.names() == keysBefore);
        }
    }
    return 0;
}
