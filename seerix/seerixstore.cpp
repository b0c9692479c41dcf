/*
 * Carries out the bridge's writes and checks on the Seerix rows, each through its own
 * SeerixDatabase connection opened from the storage's configuration. Saving and discarding run
 * inside BEGIN IMMEDIATE transactions that roll back on any failed step, so a half-done change is
 * never committed. checkSeerixBinding guards signDpopProof, and discardSeerixContext touches the
 * keyring only after its commit. The database's own error texts are not passed on: callers see the
 * stale-state text or a key message instead.
 */
#include "seerix/seerixstore.h"

#include "account/compactjws.h"
#include "account/keymaterial.h"
#include "account/sqlitebinding.h"
#include "account/strictjson.h"

#include <sqlite3.h>

namespace ztaccount {

namespace {

// The one text for every database-side failure, so a caller cannot tell a lost race from a
// connection that did not open.
const QString kStaleState = QStringLiteral("Seerix account context changed; stale state discarded.");

} // namespace

// A null connection returns false without calling SQLite. No callback or error pointer is passed,
// so a failing statement leaves no text.
bool execSql(sqlite3 *connection, const char *text)
{
    return connection && sqlite3_exec(connection, text, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool bindSqlUtf8(sqlite3_stmt *statement, int index, const QString &text)
{
    return bindSqlText(statement, index, text);
}

bool saveSeerixRecoveryState(AccountStorage &storage, SeerixContext &context, QString &error)
{
    QByteArray key;
    // The sealing key is read first; a missing keyring or a failed read returns with the keyring's
    // message already in `error`.
    if (!storage.secrets || !storage.secrets->read(context.keyRef, key, error))
        return false;
    const QByteArray plaintext = compactJson(context.state);
    // Checked on the plaintext before sealing, against the bound that kMaxSeerixStateBytes
    // explains.
    if (plaintext.size() > kMaxSeerixStateBytes) {
        error = QStringLiteral("Seerix recovery state is too large.");
        return false;
    }
    // AES-GCM authenticates the additional data taken from seerixAad(context), so the blob only
    // opens again with the same value.
    const QByteArray sealed = sealAesGcm(plaintext, key, seerixAad(context));
    if (sealed.isEmpty()) {
        error = kStaleState;
        return false;
    }
    QString databaseError;
    SeerixDatabase database(storage.config, databaseError);
    sqlite3 *db = database.connection();
    // BEGIN IMMEDIATE takes the write lock before any statement runs, so no other process writes
    // between the start of the transaction and COMMIT.
    if (db && execSql(db, "BEGIN IMMEDIATE")) {
        if (storeSeerixContext(db, context, sealed) && execSql(db, "COMMIT")) {
            // The revision is raised only after COMMIT succeeds, so after a failed save the
            // context keeps the revision it had.
            context.revision += 1;
            error.clear();
            return true;
        }
        // A failed store or commit is rolled back; a failed BEGIN needs no rollback.
        execSql(db, "ROLLBACK");
    }
    error = kStaleState;
    return false;
}

// A row is found only when the stored context and the account row share a generation equal to
// context.generation and the stored installation is context.installation. Once
// discardSeerixContext raises the generation or deletes the row, this is false.
bool checkSeerixBinding(AccountStorage &storage, const SeerixContext &context)
{
    QString databaseError;
    SeerixDatabase database(storage.config, databaseError);
    if (!database.isOpen())
        return false;
    SqliteStatement select(database.connection(),
        "SELECT 1 FROM seerix_context o JOIN account_context a ON a.generation=o.generation WHERE o.id=1 AND a.id=1 "
        "AND o.generation=? AND o.installation=?");
    return select.isPrepared() && bindSqlInt64(select.get(), 1, context.generation)
        && bindSqlUtf8(select.get(), 2, context.installation) && select.step() == SQLITE_ROW;
}

// The join on generation ignores a status row left from an earlier account generation, which then
// reads as None, like a missing row or a failed open or prepare; any status text other than "lost"
// is Pending.
SeerixAvailability readSeerixAvailability(AccountStorage &storage)
{
    QString databaseError;
    SeerixDatabase database(storage.config, databaseError);
    if (!database.isOpen())
        return SeerixAvailability::None;
    SqliteStatement select(database.connection(),
        "SELECT status FROM seerix_availability o JOIN account_context a ON a.id=o.id AND a.generation=o.generation "
        "WHERE o.id=1");
    if (!select.isPrepared() || select.step() != SQLITE_ROW)
        return SeerixAvailability::None;
    return sqliteColumnText(select.get(), 0) == QLatin1String("lost") ? SeerixAvailability::Lost
                                                                      : SeerixAvailability::Pending;
}

bool discardSeerixContext(AccountStorage &storage, const SeerixContext &context, bool notice, QString &error)
{
    QString databaseError;
    bool committed = false;
    {
        SeerixDatabase database(storage.config, databaseError);
        sqlite3 *db = database.connection();
        // A failed open or BEGIN returns before anything has changed.
        if (!db || !execSql(db, "BEGIN IMMEDIATE")) {
            error = kStaleState;
            return false;
        }
        bool ok = false;
        {
            // The generation is bound twice: the account must still be at it, and a stored context
            // must carry both it and the installation. sqlite3_changes == 1 then proves the guard
            // held. Example: context generation 4 with the account at 4 moves the account to 5;
            // with the account already at 5 no row changes, ok is false and the transaction rolls
            // back.
            SqliteStatement update(db,
                "UPDATE account_context SET generation=generation+1,revision=revision+1 WHERE id=1 AND generation=? "
                "AND EXISTS(SELECT 1 FROM seerix_context WHERE installation=? AND generation=?)");
            ok = update.isPrepared() && bindSqlInt64(update.get(), 1, context.generation)
                && bindSqlUtf8(update.get(), 2, context.installation)
                && bindSqlInt64(update.get(), 3, context.generation) && runSqlStatement(update)
                && sqlite3_changes(db) == 1;
        }
        // The key reference is queued before its row is deleted, in the same transaction, so the
        // reference survives the delete; OR IGNORE keeps an already queued reference from failing
        // the step.
        ok = ok
            && execSql(db, "INSERT OR IGNORE INTO seerix_secret_cleanup SELECT key_ref FROM seerix_context; "
                           "DELETE FROM seerix_context;");
        if (ok && notice) {
            SqliteStatement insert(db, "INSERT OR REPLACE INTO seerix_notice(id,generation) VALUES(1,?)");
            // context.generation + 1 is the generation the update just set, so the notice belongs
            // to the new account state (4 gives a notice for 5).
            ok = insert.isPrepared() && bindSqlInt64(insert.get(), 1, context.generation + 1)
                && runSqlStatement(insert);
        }
        committed = ok && execSql(db, "COMMIT");
        if (!committed)
            execSql(db, "ROLLBACK");
    }
    // The inner braces have already closed the statements and the connection, so the keyring work
    // below runs without the database held.
    if (!committed) {
        error = kStaleState;
        return false;
    }
    QString ignored;
    // Key removal is best effort: its errors go to `ignored`, and the result stays true once the
    // commit is done. A signer name that fails isValidSecretEntryName is never passed to the
    // keyring.
    if (storage.secrets) {
        if (isValidSecretEntryName(context.signer))
            storage.secrets->remove(context.signer, ignored);
        drainSeerixSecretCleanup(storage.config, *storage.secrets);
    }
    error.clear();
    return true;
}

bool signDpopProof(AccountStorage &storage, const SeerixContext &context, const QJsonObject &claims, QString &proof,
    QString &error)
{
    // Cleared first, so every failure returns an empty proof.
    proof.clear();
    // The binding is checked before the key is read, so a revoked or replaced context never signs.
    if (!checkSeerixBinding(storage, context)) {
        error = kStaleState;
        return false;
    }
    QByteArray key;
    if (!storage.secrets || !storage.secrets->read(context.signer, key, error))
        return false;
    // An Ed25519 private key seed is 32 bytes; any other size is refused before the public key is
    // derived.
    if (key.size() != 32) {
        error = QStringLiteral("Seerix installation key is unavailable.");
        return false;
    }
    const QJsonObject jwk = ed25519PublicJwk(key);
    // The public key derived from the stored key must hash to the state's "jkt", so a proof only
    // uses the key the service bound. All three key failures share one message.
    if (jwk.isEmpty() || jwkThumbprint(jwk) != context.state.value(QStringLiteral("jkt")).toString()) {
        error = QStringLiteral("Seerix installation key is unavailable.");
        return false;
    }
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("EdDSA")},
        {QStringLiteral("typ"), QStringLiteral("dpop+jwt")}, {QStringLiteral("jwk"), jwk}};
    proof = signCompactJws(header, claims, key);
    if (proof.isEmpty()) {
        error = QStringLiteral("Seerix installation key is unavailable.");
        return false;
    }
    return true;
}

} // namespace ztaccount
