#pragma once

// The Seerix rows of the account database, on the editor's side: the Seerix context (installation
// binding, access token and request chain, sealed under a keyring key of its own), the notice that
// the bridge found the context revoked, the queue of Seerix keys to remove from the keyring, and
// the availability status. The bridge builds its own operations on the same rows and formats.
//
// Every row is read joined with account_context on the generation, so whatever belongs to an older
// generation is never used. Keyring entries are never removed inside a transaction: their names are
// queued in seerix_secret_cleanup first and removed afterwards.
//
// One thread per object; each call opens what it needs.

#include "account/seerixcontext.h"

#include <QByteArray>
#include <QString>

struct sqlite3;

namespace ztaccount {

struct AccountConfig;
struct AccountSnapshot;
class AccountStore;
class SecretStore;

// The loader's bounds of a sealed context.
inline constexpr int kMaxSeerixBlobBytes = 2097152;
// The latest expiry a credential may carry: 72 hours and 2 minutes from now.
inline constexpr qint64 kMaxSeerixCredentialLifetimeSeconds = 259320;

// A connection of its own to the account database, made after `AccountStore::open` has checked
// the files and migrated them; closed when the object goes. None (and `error` set by the checks)
// when anything failed.
class SeerixDatabase
{
public:
    SeerixDatabase(const AccountConfig &config, QString &error);
    ~SeerixDatabase();
    SeerixDatabase(const SeerixDatabase &) = delete;
    SeerixDatabase &operator=(const SeerixDatabase &) = delete;

    bool isOpen() const { return m_db != nullptr; }
    sqlite3 *connection() const { return m_db; }

private:
    sqlite3 *m_db = nullptr;
};

// The context of the account's current generation. Three outcomes: true (a context), false with an
// empty error (none, or none usable), false with a message (storage or keyring unavailable).
bool loadSeerixContext(const AccountConfig &config, SecretStore &secrets, SeerixContext &context, QString &error);

// Inserts a new context (stored with revision 1) while the account is at its generation, or
// replaces the stored one of the same generation that still has the context's revision (raising it
// by one); true when exactly one row changed. Runs inside the caller's transaction.
bool storeSeerixContext(sqlite3 *connection, const SeerixContext &context, const QByteArray &sealedBlob);

// Validates the snapshot's Seerix bootstrap against the current context (or makes a new one, with
// a new key in the keyring) and seals the resulting state. Called by the guarded commit under
// "seerix.lock"; a new context's key is removed again when anything after its making fails.
bool bootstrapSeerixContext(AccountStore &store, SecretStore &secrets, const AccountSnapshot &snapshot,
    SeerixContext &context, QByteArray &sealedBlob, QString &error);

// "MCP Sync error occurred. Please sign in again in Zentrel Editor." when the bridge left a notice
// for the current generation (removed when `consume` is set), else an empty text.
QString consumeSeerixNotice(const AccountConfig &config, QString &error, bool consume);

// Removes each queued Seerix key from the keyring and forgets the names that were removed; a name
// whose removal failed stays queued for the next drain.
void drainSeerixSecretCleanup(const AccountConfig &config, SecretStore &secrets);

} // namespace ztaccount
