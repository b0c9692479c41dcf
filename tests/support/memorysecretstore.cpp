/*
 * Keeps keyring entries in a map guarded by one mutex and sends every call, whether made on the
 * store itself (never prompting) or on a handle with its own prompt mode, through readAs, writeAs
 * or removeAs. Each of those takes the mutex, checks the entry name, asks reachableLocked whether
 * the keyring answers, applies the locked and not-found switches, and ends in finishLocked, which
 * logs the call and sets the error text. The switches and the direct entry accessors take the same
 * mutex but log nothing.
 */
#include "support/memorysecretstore.h"

using ztaccount::KeyringPrompt;

namespace {

// Holds only a reference to its store and a prompt mode, so it must be destroyed before the
// MemorySecretStore it came from.
class MemorySecretHandle : public ztaccount::SecretStore
{
public:
    MemorySecretHandle(MemorySecretStore &store, KeyringPrompt prompt)
        : m_store(store)
        , m_prompt(prompt)
    {
    }
    bool read(const QString &name, QByteArray &bytes, QString &error, bool *notFound) override
    {
        return m_store.readAs(m_prompt, name, bytes, error, notFound);
    }
    bool write(const QString &name, const QByteArray &bytes, QString &error) override
    {
        return m_store.writeAs(m_prompt, name, bytes, error);
    }
    bool remove(const QString &name, QString &error) override { return m_store.removeAs(m_prompt, name, error); }

private:
    MemorySecretStore &m_store;
    KeyringPrompt m_prompt;
};

} // namespace

// Clears the factory only if install ran, so a store that was never installed leaves any other
// factory in place.
MemorySecretStore::~MemorySecretStore()
{
    if (m_installed)
        ztaccount::setSecretStoreFactory({});
}

// Direct calls carry Never, so they never trigger the unlock in reachableLocked.
bool MemorySecretStore::read(const QString &name, QByteArray &bytes, QString &error, bool *notFound)
{
    return readAs(KeyringPrompt::Never, name, bytes, error, notFound);
}

bool MemorySecretStore::write(const QString &name, const QByteArray &bytes, QString &error)
{
    return writeAs(KeyringPrompt::Never, name, bytes, error);
}

bool MemorySecretStore::remove(const QString &name, QString &error)
{
    return removeAs(KeyringPrompt::Never, name, error);
}

// Each call makes a new handle; several handles with different modes may share the same entries.
std::unique_ptr<ztaccount::SecretStore> MemorySecretStore::handle(KeyringPrompt prompt)
{
    return std::make_unique<MemorySecretHandle>(*this, prompt);
}

void MemorySecretStore::install()
{
    m_installed = true;
    // The factory captures this, which is why the destructor must clear it.
    ztaccount::setSecretStoreFactory([this](KeyringPrompt prompt) { return handle(prompt); });
}

bool MemorySecretStore::readAs(KeyringPrompt prompt, const QString &name, QByteArray &bytes, QString &error, bool *notFound)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Reset first, so a failure caused by the name or an unreachable keyring reports notFound
    // false.
    if (notFound)
        *notFound = false;
    bool succeeded = false;
    if (ztaccount::isValidSecretEntryName(name) && reachableLocked(prompt)) {
        // Checked before the lock: an absent entry, or any entry while setNotFound is on, reads as
        // not found even on a locked keyring.
        const bool present = m_entries.contains(name) && !m_notFound;
        if (!present) {
            if (notFound)
                *notFound = true;
        } else if (!m_locked) {
            bytes = m_entries.value(name);
            succeeded = true;
        }
    }
    // Every call is logged, whether or not it succeeded.
    return finishLocked("read", name, prompt, succeeded, error);
}

bool MemorySecretStore::writeAs(KeyringPrompt prompt, const QString &name, const QByteArray &bytes, QString &error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    bool succeeded = false;
    if (ztaccount::isValidSecretEntryName(name) && reachableLocked(prompt) && !m_locked) {
        m_entries.insert(name, bytes);
        succeeded = true;
    }
    return finishLocked("write", name, prompt, succeeded, error);
}

bool MemorySecretStore::removeAs(KeyringPrompt prompt, const QString &name, QString &error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    bool succeeded = false;
    // Removing an absent name succeeds even when locked. Example: on a locked store, remove("k")
    // succeeds if "k" is absent and fails if it is present.
    if (ztaccount::isValidSecretEntryName(name) && reachableLocked(prompt)) {
        if (!m_entries.contains(name)) {
            succeeded = true;
        } else if (!m_locked) {
            m_entries.remove(name);
            succeeded = true;
        }
    }
    return finishLocked("remove", name, prompt, succeeded, error);
}

// The caller holds m_mutex. The unlock is permanent: after setLocked(true) and
// setUnlockOnPrompt(true), a read through handle(Never) fails, a read through handle(Allowed)
// unlocks and succeeds, and a later read() succeeds too.
bool MemorySecretStore::reachableLocked(KeyringPrompt prompt)
{
    if (m_unavailable)
        return false;
    if (m_locked && m_unlockOnPrompt && prompt == KeyringPrompt::Allowed)
        m_locked = false;
    return true;
}

bool MemorySecretStore::finishLocked(const char *operation, const QString &name, KeyringPrompt prompt,
    bool succeeded, QString &error)
{
    // Any failure, including a read that finds nothing, gets the same unavailable message; callers
    // tell them apart by notFound.
    m_calls.push_back({QLatin1String(operation), name, prompt, succeeded});
    if (succeeded)
        error.clear();
    else
        error = ztaccount::secretStoreUnavailableMessage();
    return succeeded;
}

void MemorySecretStore::setUnavailable(bool unavailable)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unavailable = unavailable;
}

void MemorySecretStore::setLocked(bool locked)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_locked = locked;
}

void MemorySecretStore::setUnlockOnPrompt(bool unlock)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unlockOnPrompt = unlock;
}

bool MemorySecretStore::isLocked() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_locked;
}

void MemorySecretStore::setNotFound(bool notFound)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_notFound = notFound;
}

// Skips the name check, the lock and the log, so a test can seed entries the calls themselves
// would refuse.
void MemorySecretStore::setEntry(const QString &name, const QByteArray &bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.insert(name, bytes);
}

void MemorySecretStore::eraseEntry(const QString &name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.remove(name);
}

bool MemorySecretStore::contains(const QString &name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.contains(name);
}

QByteArray MemorySecretStore::entry(const QString &name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.value(name);
}

QStringList MemorySecretStore::names() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.keys();
}

// Returns a copy, so callers can iterate over it without holding the mutex.
std::vector<MemorySecretStore::Call> MemorySecretStore::calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

// Works on the snapshot from calls(); a logged write of "k" through a prompting handle prints
// "write k prompt" with prompt modes and "write k" without.
QStringList MemorySecretStore::callLines(bool withPrompt) const
{
    QStringList lines;
    for (const Call &call : calls()) {
        QString line = call.operation + QLatin1Char(' ') + call.name;
        if (withPrompt)
            line += call.prompt == KeyringPrompt::Allowed ? QLatin1String(" prompt") : QLatin1String(" quiet");
        lines.append(line);
    }
    return lines;
}

// Entries and switches stay as they are.
void MemorySecretStore::clearCalls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}
