#pragma once

// The keyring: where the account's long-lived secrets live (the vault keys that seal the account
// database's blobs, the installation's Ed25519 private key, the Seerix context keys), never in a
// file. `SecretStore` is the account's small door to it; the platform's implementation, made by
// createPlatformSecretStore, stores each entry in the desktop's Secret Service (libsecret) as a
// binary secret, so that the editor and zentrel-seerix read each other's entries.
//
// Every failure gives the one message kSecretStoreMessage; the only distinction a caller sees is an
// entry that is really absent on `read` (notFound), which the account database turns into its
// "unrecoverable" condition. A locked keyring is never reported as absent. Entry names are checked
// before the keyring is reached: "vault-", "installation-" or "seerix-vault-" followed by 43
// base64url characters and nothing else.
//
// A store object is made per account command, loopback request or bridge process, and its calls
// may come from any thread (each call is independent).

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace ztaccount {

// The message of every keyring failure (with a typographic apostrophe, U+2019).
QString secretStoreUnavailableMessage();

// Whether the calls of one store object may ask the user to unlock a locked keyring. Only steps that
// a user's action or the editor's start begins allow it; polls, the Seerix step and the loopback
// routes read without asking, so that a locked keyring does not raise a prompt every few seconds.
enum class KeyringPrompt {
    Never,
    Allowed,
};

class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // On success `bytes` holds the secret and `error` is empty. On failure `bytes` is unchanged,
    // `error` holds the message, and `notFound` (when given) is true exactly when no entry of that
    // name exists (a locked one counts as found).
    virtual bool read(const QString &name, QByteArray &bytes, QString &error, bool *notFound = nullptr) = 0;
    // Creates or replaces the entry.
    virtual bool write(const QString &name, const QByteArray &bytes, QString &error) = 0;
    // Deletes the entry; an entry that does not exist counts as removed, a locked one fails.
    virtual bool remove(const QString &name, QString &error) = 0;
};

// "vault-", "installation-" or "seerix-vault-" followed by exactly 43 characters of A-Z, a-z, 0-9,
// "-" and "_". The names come from database columns that any local process of the user can write.
bool isValidSecretEntryName(const QString &name);

// A new keyring object: the Secret Service back-end, or what the installed factory makes.
std::unique_ptr<SecretStore> createPlatformSecretStore(KeyringPrompt prompt = KeyringPrompt::Never);

// Test hook: while a factory is installed, createPlatformSecretStore answers what it returns (the
// tests' in-memory keyring). An empty function removes it. The shipped programs never call it;
// install before the account code runs.
using SecretStoreFactory = std::function<std::unique_ptr<SecretStore>(KeyringPrompt prompt)>;
void setSecretStoreFactory(SecretStoreFactory factory);

} // namespace ztaccount
