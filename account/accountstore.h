#pragma once

// The account database: "account.db" in the account directory, shared by the editor's account
// commands (several threads, possibly several editors) and zentrel-seerix. Everything secret in it
// is sealed under keys that live in the keyring; the file holds key names, two counters and sealed
// blobs.
//
// `generation` counts account identities (it moves at sign-out, revocation, reset and when the
// bridge discards a revoked Seerix context; whatever belongs to an older one is dead), `revision`
// counts writes. A commit succeeds only while the row still has the generation and revision its
// writer read: whoever loses reads again and decides again.
//
// One store per command, on one thread; it keeps one SQLite connection (read-write, full mutex,
// WAL, synchronous FULL, the busy time-out of AccountTimings) from `open` until it is destroyed.
// Every value is bound, never spliced into a statement.

#include "account/accountconfig.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

struct sqlite3;

namespace ztaccount {

class SecretStore;
struct SeerixContext;

inline constexpr int kAccountSchemaVersion = 4;

// What a command reads, edits and commits.
struct AccountSnapshot
{
    qint64 generation = 0;
    qint64 revision = 0;      // advanced in memory by each successful commit
    QString vault;            // keyring name of the account's vault key ("vault-" + token), or empty
    QString signer;           // keyring name of the installation key ("installation-" + token), or empty
    QJsonObject state;        // the decrypted account state
    QJsonObject seerixBootstrap; // a Seerix credential with its chain bootstrap for the next commit, or empty
};

// True when the state's "installation_id" is a non-empty text and its "generation" is the decimal
// text of the snapshot's generation.
bool isBoundState(const AccountSnapshot &snapshot);

class AccountStore
{
public:
    explicit AccountStore(const AccountConfig &config);
    ~AccountStore();
    AccountStore(const AccountStore &) = delete;
    AccountStore &operator=(const AccountStore &) = delete;

    // Checks the directory and the three database files, makes what is missing ("account.db" with
    // owner-only permissions from its first moment), connects and migrates. Once it succeeded,
    // later calls return at once.
    bool open(QString &error);
    // Runs one or several statements without results; a failure is logged (storage.failed).
    bool exec(const char *sql);

    // Reads the row, the pending operations and the logout outbox in one read transaction and opens
    // them with the vault key. With `unrecoverable` given, it is set when the secrets are lost (the
    // vault entry is really absent from the keyring, or a blob does not open), and a bound state
    // whose pending or outbox row does not open is read without that row, which is then dropped by
    // an immediate commit.
    bool readSnapshot(AccountSnapshot &snapshot, SecretStore &secrets, QString &error, bool *unrecoverable = nullptr);
    // The guarded write of a snapshot read through this store; a Seerix bootstrap rides along under
    // "seerix.lock". On success the bootstrap is emptied and the revision advanced by one.
    bool commitSnapshot(AccountSnapshot &snapshot, SecretStore &secrets, QString &error);
    // Moves to a new generation (and revision) when the row holds `expectedGeneration`, or whatever
    // it holds for a negative value; the Seerix context goes, its key name queued for removal.
    bool bumpGeneration(QString &error, qint64 expectedGeneration);
    // Gives an empty account its vault: a new key in the keyring, then a commit.
    bool ensureVault(AccountSnapshot &snapshot, SecretStore &secrets, QString &error);
    // Reads the snapshot; only when its secrets are lost, empties the account at a new generation,
    // removes the old keys and reads it again.
    bool resetAccount(AccountSnapshot &snapshot, SecretStore &secrets, QString &error);

    const AccountConfig &config() const { return m_config; }
    // The open connection (null before `open` succeeded); for the Seerix rows' statements.
    sqlite3 *connection() const { return m_db; }
    // Takes the open connection away from the store (null when none); the caller closes it.
    sqlite3 *takeConnection();

private:
    bool migrate(int version);
    bool readRows(AccountSnapshot &snapshot, QByteArray &stateBlob, QMap<QString, QByteArray> &pending,
        QMap<QString, QByteArray> &outbox);
    bool commitLocked(AccountSnapshot &snapshot, SecretStore &secrets, QString &error, const SeerixContext *context,
        const QByteArray &contextBlob);
    void closeConnection();

    AccountConfig m_config;
    sqlite3 *m_db = nullptr;
    bool m_ready = false;
};

} // namespace ztaccount
