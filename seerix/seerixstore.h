#pragma once

// The bridge's own operations on the Seerix rows of the account database (the editor's side and
// the shared formats are account/seerixstorage.h): saving the sealed chain state, checking that
// the stored binding is still the request's, reading the availability status, discarding a
// context that the service revoked, and signing a proof of possession with the installation key.
//
// Every operation reports failure by its result (and an error text where it has one) and never
// throws; each opens its own connection and closes it when done. Any thread, one storage object
// per request.

#include "account/accountconfig.h"
#include "account/sealedstate.h"
#include "account/secretstore.h"
#include "account/seerixcontext.h"
#include "account/seerixstorage.h"
#include "account/strictjson.h"

#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace ztaccount {

// What one bridge request uses of the account: the configuration and one keyring object.
struct AccountStorage
{
    AccountConfig config = AccountConfig(AccountConfig::Empty{});
    std::unique_ptr<SecretStore> secrets;
};

// The largest compact JSON state that is sealed: the loader takes sealed blobs of at most
// kMaxSeerixBlobBytes (sealing adds its nonce and tag) and reads the opened state with the strict
// JSON reader, which takes at most kMaxStrictJsonBytes; a larger state would be stored and never
// load again.
inline constexpr int kMaxSeerixStateBytes = std::min(kMaxSeerixBlobBytes - kSealOverheadBytes, kMaxStrictJsonBytes);

enum class SeerixAvailability {
    None,    // no status row for the current account generation
    Pending, // a status row other than "lost"
    Lost,    // status "lost"
};

// One SQL text (several statements allowed, no parameters) run to completion.
bool execSql(sqlite3 *connection, const char *text);
// Binds `text` as UTF-8 to parameter `index` (an empty text as '').
bool bindSqlUtf8(sqlite3_stmt *statement, int index, const QString &text);

// Seals the context's state under its key and stores it, guarded by the context's generation and
// revision; on success the context's revision is raised by one. Failures: the keyring's message,
// "Seerix recovery state is too large.", or "Seerix account context changed; stale state
// discarded." when another process wrote first (the stored state then stays as it wrote it).
bool saveSeerixRecoveryState(AccountStorage &storage, SeerixContext &context, QString &error);

// True while the stored context of the current account generation has the context's generation
// and installation.
bool checkSeerixBinding(AccountStorage &storage, const SeerixContext &context);

SeerixAvailability readSeerixAvailability(AccountStorage &storage);

// The service revoked the installation: raises the account generation by one (only while the
// account and the stored context are still the context's), queues the context's key for removal,
// drops the context, leaves a notice for the next sign-in when `notice` is set; after the commit
// removes the installation key and drains the removal queue. False (nothing changed) when another
// process changed the account first.
bool discardSeerixContext(AccountStorage &storage, const SeerixContext &context, bool notice, QString &error);

// The compact JWS (EdDSA) of `claims` under {"alg":"EdDSA","typ":"dpop+jwt","jwk": the public
// key}, signed with the installation key named by the context's signer. Fails unless the stored
// binding is still the context's, the key is 32 bytes and its thumbprint is the state's "jkt".
bool signDpopProof(AccountStorage &storage, const SeerixContext &context, const QJsonObject &claims, QString &proof,
    QString &error);

} // namespace ztaccount
