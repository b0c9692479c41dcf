#pragma once

// Small routines over the account state that the installation requests share: the revocation
// queued when a sign-in is forgotten, the installation record merged from a service reply, the
// time of a follow-up check-in and the cut of a text to a number of UTF-8 bytes. Pure apart from
// the clock and the random generator; nothing here commits.

#include <QJsonObject>
#include <QString>

namespace ztaccount {

struct AccountSnapshot;

inline constexpr const char *kRevokeInstallation = "revoke_installation";

// Replaces the state by {"logoutOutbox", "generation"}: the outbox with a revocation of the
// installation's (or the pending sign-in's) logout credential appended when there is one. Every
// token, key reference, pending request and profile member goes; the caller clears the signer,
// commits and removes the old key.
void forgetLocalSignIn(AccountSnapshot &snapshot);

// Takes the reply's "installation" name (cut to 120 UTF-8 bytes and trimmed; refused when empty or
// holding a control character) and "nameRevision", unless the revision is older than the stored
// one.
void applyInstallationRecord(AccountSnapshot &snapshot, const QJsonObject &reply);

// 50 to 70 seconds from now, uniformly.
qint64 followupTime();

// The longest prefix of the text whose UTF-8 encoding has at most `maxBytes` bytes and does not end
// inside a character.
QString truncateUtf8(const QString &text, int maxBytes);

} // namespace ztaccount
