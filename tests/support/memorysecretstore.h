#pragma once

// The account's keyring for tests: entries in memory, switches for a keyring that is unavailable,
// locked or answers "not found", and a log of every call with the prompt mode of the store object
// that made it. It checks entry names and answers with the platform keyring's message, as the real
// one does.
//
// Used directly as a SecretStore (calls that never prompt), or through the objects that `handle`
// makes; `install` makes createPlatformSecretStore answer such handles until the MemorySecretStore
// goes. Any thread.

#include "account/secretstore.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

class MemorySecretStore : public ztaccount::SecretStore
{
public:
    struct Call
    {
        QString operation; // "read", "write" or "remove"
        QString name;
        ztaccount::KeyringPrompt prompt;
        bool succeeded;
    };

    MemorySecretStore() = default;
    ~MemorySecretStore() override;
    MemorySecretStore(const MemorySecretStore &) = delete;
    MemorySecretStore &operator=(const MemorySecretStore &) = delete;

    bool read(const QString &name, QByteArray &bytes, QString &error, bool *notFound = nullptr) override;
    bool write(const QString &name, const QByteArray &bytes, QString &error) override;
    bool remove(const QString &name, QString &error) override;

    // A store object over these entries whose calls carry `prompt`.
    std::unique_ptr<ztaccount::SecretStore> handle(ztaccount::KeyringPrompt prompt);
    // createPlatformSecretStore answers handles of this keyring while it lives.
    void install();

    // Every call fails, as without a Secret Service.
    void setUnavailable(bool unavailable);
    // A read of a present entry fails with notFound false, a write fails, a removal of a present
    // entry fails; an absent entry is still reported absent. A call of a store that may prompt
    // unlocks first when setUnlockOnPrompt is on (the user answered the prompt).
    void setLocked(bool locked);
    void setUnlockOnPrompt(bool unlock);
    bool isLocked() const;
    // Reads answer "not found" whatever is stored.
    void setNotFound(bool notFound);

    // The entries, set and read directly (no call is logged).
    void setEntry(const QString &name, const QByteArray &bytes);
    void eraseEntry(const QString &name);
    bool contains(const QString &name) const;
    QByteArray entry(const QString &name) const;
    QStringList names() const;

    std::vector<Call> calls() const;
    // The calls as "read vault-..." lines, for short comparisons; with prompt modes when asked.
    QStringList callLines(bool withPrompt = false) const;
    void clearCalls();

    // For the handles: one call with the handle's prompt mode.
    bool readAs(ztaccount::KeyringPrompt prompt, const QString &name, QByteArray &bytes, QString &error, bool *notFound);
    bool writeAs(ztaccount::KeyringPrompt prompt, const QString &name, const QByteArray &bytes, QString &error);
    bool removeAs(ztaccount::KeyringPrompt prompt, const QString &name, QString &error);

private:
    // Under the mutex: whether the keyring may be used at all, unlocking it for a prompting call.
    bool reachableLocked(ztaccount::KeyringPrompt prompt);
    bool finishLocked(const char *operation, const QString &name, ztaccount::KeyringPrompt prompt, bool succeeded,
        QString &error);

    mutable std::mutex m_mutex;
    QMap<QString, QByteArray> m_entries;
    std::vector<Call> m_calls;
    bool m_unavailable = false;
    bool m_locked = false;
    bool m_unlockOnPrompt = false;
    bool m_notFound = false;
    bool m_installed = false;
};
