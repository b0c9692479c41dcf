/*
 * Keeps the single Seerix context row of the account database together with its keyring key.
 * loadSeerixContext reads row 1 of the current account generation, fetches the key named in
 * key_ref and opens the sealed state with associated data rebuilt from the row.
 * bootstrapSeerixContext takes the loaded context or a new one, applies the bootstrap's chain,
 * clear flag and credential, and seals the result. storeSeerixContext writes a context only if its
 * stored revision has not moved. The remaining functions serve a notice row and a queue of keyring
 * names to delete, and each opens its own SeerixDatabase over AccountStore's checked connection.
 */
#include "account/seerixstorage.h"

#include "account/accountclock.h"
#include "account/accountconfig.h"
#include "account/accountstore.h"
#include "account/keymaterial.h"
#include "account/sealedstate.h"
#include "account/secretstore.h"
#include "account/sqlitebinding.h"
#include "account/strictjson.h"

#include <QStringList>

#include <sqlite3.h>

#include <cmath>

namespace ztaccount {

namespace {

constexpr char kSeerixKeyPrefix[] = "seerix-vault-";

QString seerixUnavailableMessage()
{
    return QStringLiteral("Seerix account storage is unavailable. Open Zentrel Editor and sign in.");
}

// True only for finite, integral numbers: 1700000000 passes, while 12.5, infinity and strings
// fail.
bool isWholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return std::isfinite(number) && std::floor(number) == number;
}

// The credential member of a Seerix bootstrap, checked against the state it updates at `now`.
bool isAcceptableCredential(const QJsonObject &bootstrap, const QJsonObject &state, qint64 now)
{
    const QJsonValue revision = bootstrap.value(QStringLiteral("credentialRevision"));
    const QJsonValue expiresAt = bootstrap.value(QStringLiteral("expiresAt"));
    // The revision may equal the stored one but not fall below it, with a missing stored revision
    // counting as 0. Expiry must be strictly after now and at most
    // kMaxSeerixCredentialLifetimeSeconds ahead.
    return isValidTokenSyntax(bootstrap.value(QStringLiteral("token")).toString(), QStringLiteral("zts_"))
        && bootstrap.value(QStringLiteral("tokenType")) == QLatin1String("DPoP")
        && bootstrap.value(QStringLiteral("audience")) == QLatin1String("urn:varnek:zentrel:seerix")
        && isSafeJsonInteger(revision)
        && revision.toDouble() >= state.value(QStringLiteral("credentialRevision")).toDouble(0)
        && isWholeNumber(expiresAt) && expiresAt.toDouble() > double(now)
        && expiresAt.toDouble() <= double(now + kMaxSeerixCredentialLifetimeSeconds);
}

// Removes a Seerix key made for a context that was not handed out.
class NewKeyGuard
{
public:
    explicit NewKeyGuard(SecretStore &secrets)
        : m_secrets(secrets)
    {
    }
    // Any return between watch and release deletes the freshly written key, so a failed bootstrap
    // leaves no stray keyring entry. A failed removal is ignored.
    ~NewKeyGuard()
    {
        if (!m_name.isEmpty()) {
            QString ignored;
            m_secrets.remove(m_name, ignored);
        }
    }
    NewKeyGuard(const NewKeyGuard &) = delete;
    NewKeyGuard &operator=(const NewKeyGuard &) = delete;

    void watch(const QString &name) { m_name = name; }
    void release() { m_name.clear(); }

private:
    SecretStore &m_secrets;
    QString m_name;
};

} // namespace

SeerixDatabase::SeerixDatabase(const AccountConfig &config, QString &error)
{
    // The account store checks the files and migrates; its connection, which carries the settings
    // a second one would be given (read-write, full mutex, the busy time-out, synchronous FULL,
    // foreign keys), is then taken over rather than opened again.
    AccountStore store(config);
    if (!store.open(error))
        return;
    m_db = store.takeConnection();
}

SeerixDatabase::~SeerixDatabase()
{
    if (m_db)
        sqlite3_close_v2(m_db);
}

bool loadSeerixContext(const AccountConfig &config, SecretStore &secrets, SeerixContext &context, QString &error)
{
    // The error is preset so that any failure before the keyring read reports storage as
    // unavailable. An absent row, and a blob that does not open once the key is read, return false
    // with an empty error.
    error = seerixUnavailableMessage();
    QString databaseError;
    SeerixDatabase database(config, databaseError);
    if (!database.isOpen())
        return false;
    // The join keeps only a row of the current account generation, so a row from an older
    // generation reads as absent.
    SqliteStatement select(database.connection(),
        "SELECT o.generation,o.revision,o.installation,o.signer,o.key_ref,o.encrypted_state FROM seerix_context o "
        "JOIN account_context a ON a.id=1 AND a.generation=o.generation WHERE o.id=1");
    const int result = select.step();
    if (result == SQLITE_DONE) {
        error.clear();
        return false;
    }
    if (result != SQLITE_ROW)
        return false;
    SeerixContext loaded;
    loaded.generation = sqlite3_column_int64(select.get(), 0);
    loaded.revision = sqlite3_column_int64(select.get(), 1);
    loaded.installation = sqliteColumnText(select.get(), 2);
    loaded.signer = sqliteColumnText(select.get(), 3);
    loaded.keyRef = sqliteColumnText(select.get(), 4);
    const int blobSize = sqlite3_column_bytes(select.get(), 5);
    // The size is checked before the blob is copied; an empty or oversized blob counts as
    // unavailable.
    if (blobSize < 1 || blobSize > kMaxSeerixBlobBytes)
        return false;
    const QByteArray blob = sqliteColumnBlob(select.get(), 5);

    QByteArray key;
    if (!secrets.read(loaded.keyRef, key, error))
        return false;
    // From here on a context that does not open is "none usable" (the read cleared the error).
    QByteArray plaintext;
    // The associated data comes from the row's installation, generation and key_ref columns, so a
    // blob moved to a row with other values fails to open.
    if (!openAesGcm(blob, key, seerixAad(loaded), plaintext) || !parseStrictJsonObject(plaintext, loaded.state)
        || !isValidTokenSyntax(loaded.installation, QStringLiteral("zti_"))
        || loaded.state.value(QStringLiteral("jkt")).toString().size() != 43)
        return false;
    context = loaded;
    error.clear();
    return true;
}

bool storeSeerixContext(sqlite3 *connection, const SeerixContext &context, const QByteArray &sealedBlob)
{
    // The insert runs only while account_context holds this generation, and a new row starts at
    // revision 1. An existing row is updated only if it has the same generation and still carries
    // context.revision, and its revision then rises by one.
    SqliteStatement upsert(connection,
        "INSERT INTO seerix_context(id,generation,revision,installation,signer,key_ref,encrypted_state) "
        "SELECT 1,?,1,?,?,?,? WHERE EXISTS(SELECT 1 FROM account_context WHERE id=1 AND generation=?) "
        "ON CONFLICT(id) DO UPDATE SET generation=excluded.generation,revision=seerix_context.revision+1,"
        "installation=excluded.installation,signer=excluded.signer,key_ref=excluded.key_ref,"
        "encrypted_state=excluded.encrypted_state "
        "WHERE seerix_context.generation=excluded.generation AND seerix_context.revision=?");
    sqlite3_stmt *statement = upsert.get();
    // Success means exactly one changed row. A context at revision 3 against a stored 3 becomes 4.
    // If another writer already made it 4, or a revision-0 context meets an existing row, nothing
    // changes and false is returned.
    return upsert.isPrepared() && bindSqlInt64(statement, 1, context.generation)
        && bindSqlText(statement, 2, context.installation) && bindSqlText(statement, 3, context.signer)
        && bindSqlText(statement, 4, context.keyRef) && bindSqlBlob(statement, 5, sealedBlob)
        && bindSqlInt64(statement, 6, context.generation) && bindSqlInt64(statement, 7, context.revision)
        && runSqlStatement(upsert) && sqlite3_changes(connection) == 1;
}

bool bootstrapSeerixContext(AccountStore &store, SecretStore &secrets, const AccountSnapshot &snapshot,
    SeerixContext &context, QByteArray &sealedBlob, QString &error)
{
    const QJsonObject &bootstrap = snapshot.seerixBootstrap;
    SeerixContext current;
    // The load's error is not used here: a context that does not load is treated below as absent,
    // but only if no row exists.
    const bool loaded = loadSeerixContext(store.config(), secrets, current, error);

    const QString installation = snapshot.state.value(QStringLiteral("installation_id")).toString();
    const QString jkt = snapshot.state.value(QStringLiteral("jkt")).toString();
    if (!isValidTokenSyntax(installation, QStringLiteral("zti_")) || jkt.size() != 43) {
        error = QStringLiteral("Invalid Seerix installation binding.");
        return false;
    }

    SeerixContext made;
    if (loaded) {
        // An existing context is reused only if it is bound to the same generation, installation,
        // signer and key thumbprint. It keeps its revision, so storing it updates the row.
        if (current.generation != snapshot.generation || current.installation != installation
            || current.signer != snapshot.signer || current.state.value(QStringLiteral("jkt")).toString() != jkt) {
            error = QStringLiteral("Seerix context binding changed.");
            return false;
        }
        made = current;
    } else {
        SeerixDatabase database(store.config(), error);
        if (!database.isOpen())
            return false;
        SqliteStatement exists(database.connection(), "SELECT 1 FROM seerix_context WHERE id=1");
        // A new context is made only when there is no row at all. An unreadable row is never
        // replaced, and a failed lookup also refuses.
        if (exists.step() != SQLITE_DONE) {
            // A row that is there but did not load (or could not be looked for).
            error = QStringLiteral("Seerix storage could not be opened safely.");
            return false;
        }
        if (!bootstrap.contains(QStringLiteral("chainToken"))) {
            error = QStringLiteral("Open Zentrel Editor and sign out, then sign in to set up Zentrel Seerix.");
            return false;
        }
        made.generation = snapshot.generation;
        made.revision = 0;
        made.installation = installation;
        made.signer = snapshot.signer;
        made.keyRef = QLatin1String(kSeerixKeyPrefix) + randomToken();
        made.state = QJsonObject{{QStringLiteral("jkt"), jkt}, {QStringLiteral("position"), 0},
            {QStringLiteral("credentialRevision"), 0}};
    }

    if (bootstrap.contains(QStringLiteral("chainToken"))) {
        const QString chain = bootstrap.value(QStringLiteral("chainToken")).toString();
        const QJsonValue position = bootstrap.value(QStringLiteral("chainPosition"));
        // The chain must belong to this installation and key thumbprint and start at position 0. A
        // chain already in the state is kept, not replaced.
        if (bootstrap.value(QStringLiteral("installationId")).toString() != installation
            || bootstrap.value(QStringLiteral("keyThumbprint")).toString() != jkt
            || !isValidTokenSyntax(chain, QString()) || !position.isDouble() || position.toDouble() != 0) {
            error = QStringLiteral("Invalid Seerix chain bootstrap.");
            return false;
        }
        if (!made.state.contains(QStringLiteral("chain")))
            made.state.insert(QStringLiteral("chain"), chain);
    }
    if (bootstrap.value(QStringLiteral("clearToken")) == QJsonValue(true)) {
        made.state.remove(QStringLiteral("token"));
        made.state.remove(QStringLiteral("expiresAt"));
    }
    if (bootstrap.contains(QStringLiteral("token"))) {
        // The credential is checked against made.state, so its revision may not fall below the one
        // already stored.
        if (!isAcceptableCredential(bootstrap, made.state, nowSeconds())) {
            error = QStringLiteral("Invalid Seerix credential response.");
            return false;
        }
        made.state.insert(QStringLiteral("token"), bootstrap.value(QStringLiteral("token")));
        made.state.insert(QStringLiteral("expiresAt"), bootstrap.value(QStringLiteral("expiresAt")));
        made.state.insert(QStringLiteral("credentialRevision"), bootstrap.value(QStringLiteral("credentialRevision")));
    }

    NewKeyGuard newKey(secrets);
    // Only a new context (revision 0) gets a new 32-byte key, and the guard removes it again on
    // any later failure.
    if (made.revision == 0) {
        const QByteArray key = randomBytes(32);
        if (key.size() != 32) {
            error = secretStoreUnavailableMessage();
            return false;
        }
        if (!secrets.write(made.keyRef, key, error))
            return false;
        newKey.watch(made.keyRef);
    }
    QByteArray key;
    // The key is read back even when it was just written, so the seal uses what the keyring
    // returns.
    if (!secrets.read(made.keyRef, key, error))
        return false;
    const QByteArray plaintext = compactJson(made.state);
    const QByteArray blob = sealAesGcm(plaintext, key, seerixAad(made));
    if (blob.isEmpty()) {
        error = secretStoreUnavailableMessage();
        return false;
    }
    // A state that the loader would refuse (or could not read back) is never sealed: the context
    // would be lost for good.
    if (blob.size() > kMaxSeerixBlobBytes || plaintext.size() > kMaxStrictJsonBytes) {
        error = QStringLiteral("Seerix recovery state is too large.");
        return false;
    }
    // The new key is kept only once the sealed state has passed every check.
    newKey.release();
    context = made;
    sealedBlob = blob;
    error.clear();
    return true;
}

QString consumeSeerixNotice(const AccountConfig &config, QString &error, bool consume)
{
    SeerixDatabase database(config, error);
    if (!database.isOpen())
        return QString();
    sqlite3 *db = database.connection();
    // BEGIN IMMEDIATE takes the write lock before the read, so no other writer can change the
    // notice between the check and the delete.
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return QString();
    bool present = false;
    {
        // A notice counts only when it belongs to the current account generation.
        SqliteStatement notice(db, "SELECT 1 FROM seerix_notice n JOIN account_context a ON a.generation=n.generation "
                                   "WHERE n.id=1 AND a.id=1");
        present = notice.step() == SQLITE_ROW;
    }
    // Only a notice that is there is deleted: the editor asks every two seconds on its GUI thread,
    // and a delete of nothing would still commit a write and flush it to disk each time.
    const char *finish = consume && present ? "DELETE FROM seerix_notice; COMMIT;" : "COMMIT;";
    // With consume false the notice is only reported. If the commit fails while a transaction is
    // still open, the transaction is rolled back so the connection does not keep the lock.
    if (sqlite3_exec(db, finish, nullptr, nullptr, nullptr) != SQLITE_OK) {
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return QString();
    }
    // The message is returned whenever a notice was present, whether or not it was deleted.
    return present ? QStringLiteral("MCP Sync error occurred. Please sign in again in Zentrel Editor.") : QString();
}

void drainSeerixSecretCleanup(const AccountConfig &config, SecretStore &secrets)
{
    QString error;
    SeerixDatabase database(config, error);
    if (!database.isOpen())
        return;
    QStringList names;
    {
        // All names are collected and the select is finalized before any row of the same table is
        // deleted.
        SqliteStatement select(database.connection(), "SELECT key_ref FROM seerix_secret_cleanup");
        while (select.step() == SQLITE_ROW)
            names.append(sqliteColumnText(select.get(), 0));
    }
    for (const QString &name : names) {
        QString removeError;
        // A failed removal keeps its row for a later drain. Because an entry that no longer exists
        // counts as removed, its row is forgotten.
        if (!secrets.remove(name, removeError))
            continue;
        SqliteStatement forget(database.connection(), "DELETE FROM seerix_secret_cleanup WHERE key_ref=?");
        if (forget.isPrepared() && bindSqlText(forget.get(), 1, name))
            forget.step();
    }
}

} // namespace ztaccount
