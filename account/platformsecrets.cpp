// The keyring on the desktop's Secret Service, through libsecret.
//
// Items: schema "com.varnek.ZentrelEditor" with the one attribute "target" = "Varnek/Zentrel
// Editor/" + the entry name, the same text as label, the secret stored as binary (content type
// "application/octet-stream"; the text calls of libsecret stop at the first zero byte, and keys
// hold zeros), in the default collection.
//
// libsecret's lookup and clear calls answer a locked collection exactly as an absent item (NULL or
// FALSE and no error). Here every read and removal searches instead: an entry is "not found" only
// when no item matches, an item that stays locked fails the read with notFound false, and removing a
// locked item fails. Only a store made with KeyringPrompt::Allowed unlocks (which may show the
// keyring's own prompt); the others never do, and their writes go straight to the collection, which
// refuses them while it is locked.
//
// Every call carries a GCancellable that the process's watchdog thread cancels when the call's
// time from AccountTimings has passed (long enough to answer the unlock prompt where one may be
// shown).

// libsecret's headers come before any Qt header: GLib's D-Bus headers name a member "signals",
// which Qt's keyword macro would rewrite. This file is compiled outside the unity batches for that.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include "account/accountlog.h"
#include "account/accounttimings.h"
#include "account/operationerror.h"
#include "account/secretstore.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ztaccount {

namespace {

constexpr char kTargetPrefix[] = "Varnek/Zentrel Editor/";
constexpr char kContentType[] = "application/octet-stream";
constexpr char kTargetAttribute[] = "target";
// The default collection through its alias, as libsecret's own store addresses it.
constexpr char kDefaultCollectionPath[] = "/org/freedesktop/secrets/aliases/default";

const SecretSchema kSchema = {
    "com.varnek.ZentrelEditor",
    SECRET_SCHEMA_NONE,
    {
        {kTargetAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

struct GErrorDeleter
{
    void operator()(GError *error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GObjectDeleter
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
using ServicePtr = std::unique_ptr<SecretService, GObjectDeleter>;

struct StrvDeleter
{
    void operator()(gchar **strv) const { g_strfreev(strv); }
};
using StrvPtr = std::unique_ptr<gchar *, StrvDeleter>;

struct SecretValueDeleter
{
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueDeleter>;

struct HashTableDeleter
{
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableDeleter>;

std::vector<std::string> pathList(gchar **paths)
{
    std::vector<std::string> list;
    for (gchar **path = paths; path && *path; ++path)
        list.emplace_back(*path);
    return list;
}

// The process's one watchdog thread: it cancels each registered call whose time is up. A call
// registers and unregisters under its mutex and never waits for the thread, so a call costs no
// thread of its own. Made on first use and never destroyed (its thread runs until the process
// ends).
class KeyringWatchdog
{
public:
    static KeyringWatchdog &instance()
    {
        static KeyringWatchdog *watchdog = new KeyringWatchdog;
        return *watchdog;
    }

    quint64 arm(GCancellable *cancellable, std::chrono::steady_clock::time_point deadline, std::atomic<bool> *timedOut)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const quint64 id = ++m_lastId;
        m_calls.emplace(id, Call{GCancellablePtr(G_CANCELLABLE(g_object_ref(cancellable))), deadline, timedOut});
        m_wake.notify_one();
        return id;
    }
    void disarm(quint64 id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.erase(id);
    }

private:
    using GCancellablePtr = std::unique_ptr<GCancellable, GObjectDeleter>;
    struct Call
    {
        GCancellablePtr cancellable;
        std::chrono::steady_clock::time_point deadline;
        std::atomic<bool> *timedOut; // the caller's; valid while the call is registered
    };

    KeyringWatchdog()
    {
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (m_calls.empty()) {
                m_wake.wait(lock);
                continue;
            }
            // A copy: the call may go while the mutex is released in the wait.
            std::chrono::steady_clock::time_point earliest = m_calls.begin()->second.deadline;
            for (const auto &entry : m_calls)
                earliest = std::min(earliest, entry.second.deadline);
            if (m_wake.wait_until(lock, earliest) == std::cv_status::no_timeout)
                continue;
            const auto now = std::chrono::steady_clock::now();
            for (auto it = m_calls.begin(); it != m_calls.end();) {
                if (it->second.deadline <= now) {
                    it->second.timedOut->store(true);
                    g_cancellable_cancel(it->second.cancellable.get());
                    it = m_calls.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<quint64, Call> m_calls;
    quint64 m_lastId = 0;
};

// The cancellable of one call, cancelled by the watchdog when the call's time is up.
class CallDeadline
{
public:
    explicit CallDeadline(qint64 limitMs)
        : m_cancellable(g_cancellable_new())
    {
        m_id = KeyringWatchdog::instance().arm(
            m_cancellable, std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs), &m_timedOut);
    }
    ~CallDeadline()
    {
        KeyringWatchdog::instance().disarm(m_id);
        g_object_unref(m_cancellable);
    }
    CallDeadline(const CallDeadline &) = delete;
    CallDeadline &operator=(const CallDeadline &) = delete;

    GCancellable *cancellable() const { return m_cancellable; }
    bool timedOut() const { return m_timedOut.load(); }

private:
    GCancellable *m_cancellable;
    std::atomic<bool> m_timedOut{false};
    quint64 m_id = 0;
};

enum class Failure {
    None,
    Unavailable,    // the keyring answered, but not as asked (locked, refused, broken)
    ApiUnavailable, // no session bus, or no Secret Service on it
    Timeout,        // the call's time ran out
};

LogReason reasonOf(Failure failure)
{
    switch (failure) {
    case Failure::ApiUnavailable:
        return LogReason::KeyringApiUnavailable;
    case Failure::Timeout:
        return LogReason::KeyringTimeout;
    default:
        return LogReason::KeyringUnavailable;
    }
}

// One call's conversation with the Secret Service.
class KeyringCall
{
public:
    KeyringCall(KeyringPrompt prompt, const QByteArray &target)
        : m_prompt(prompt)
        , m_target(target)
        , m_deadline(prompt == KeyringPrompt::Allowed ? accountTimings().keyringPromptTimeoutMs
                                                      : accountTimings().keyringCallTimeoutMs)
    {
    }
    ~KeyringCall()
    {
        // A service that failed us is not kept for the next call: a keyring that was restarted
        // meanwhile is then reached afresh.
        if (m_failure != Failure::None && m_sawError)
            secret_service_disconnect();
    }

    Failure failure() const { return m_failure; }

    bool read(QByteArray &bytes, bool &notFound)
    {
        std::vector<std::string> unlocked;
        std::vector<std::string> locked;
        if (!connect() || !search(unlocked, locked))
            return false;
        if (unlocked.empty() && locked.empty()) {
            notFound = true;
            return fail(Failure::Unavailable);
        }
        if (unlocked.empty() && !unlock(locked, unlocked))
            return false;
        GError *error = nullptr;
        SecretValuePtr value(secret_service_get_secret_for_dbus_path_sync(
            m_service.get(), unlocked.front().c_str(), m_deadline.cancellable(), &error));
        if (!value)
            return failWith(error); // a NULL value without an error: the item was locked meanwhile
        gsize length = 0;
        const gchar *secret = secret_value_get(value.get(), &length);
        bytes = QByteArray(secret, int(length));
        return true;
    }

    bool write(const QByteArray &bytes)
    {
        if (!connect())
            return false;
        SecretValuePtr value(secret_value_new(bytes.constData(), bytes.size(), kContentType));
        HashTablePtr attributes(attributeTable());
        GError *error = nullptr;
        if (m_prompt == KeyringPrompt::Allowed) {
            // libsecret's own store: unlocks (or creates) the default collection when it has to.
            if (!secret_service_store_sync(m_service.get(), &kSchema, attributes.get(), SECRET_COLLECTION_DEFAULT,
                    m_target.constData(), value.get(), m_deadline.cancellable(), &error))
                return failWith(error);
            return true;
        }
        // Straight to the default collection, which refuses an item while it is locked.
        HashTablePtr properties(
            g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, reinterpret_cast<GDestroyNotify>(g_variant_unref)));
        g_hash_table_insert(properties.get(), const_cast<gchar *>("org.freedesktop.Secret.Item.Label"),
            g_variant_ref_sink(g_variant_new_string(m_target.constData())));
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
        g_variant_builder_add(&builder, "{ss}", kTargetAttribute, m_target.constData());
        g_variant_builder_add(&builder, "{ss}", "xdg:schema", kSchema.name);
        g_hash_table_insert(properties.get(), const_cast<gchar *>("org.freedesktop.Secret.Item.Attributes"),
            g_variant_ref_sink(g_variant_builder_end(&builder)));
        gchar *path = secret_service_create_item_dbus_path_sync(m_service.get(), kDefaultCollectionPath,
            properties.get(), value.get(), SECRET_ITEM_CREATE_REPLACE, m_deadline.cancellable(), &error);
        if (!path)
            return failWith(error);
        g_free(path);
        return true;
    }

    bool remove()
    {
        std::vector<std::string> unlocked;
        std::vector<std::string> locked;
        if (!connect() || !search(unlocked, locked))
            return false;
        if (!locked.empty() && !unlock(locked, unlocked))
            return false;
        for (const std::string &path : unlocked) {
            GError *error = nullptr;
            if (!secret_service_delete_item_dbus_path_sync(m_service.get(), path.c_str(), m_deadline.cancellable(), &error))
                return failWith(error);
        }
        return true;
    }

private:
    HashTablePtr attributeTable() const
    {
        return HashTablePtr(secret_attributes_build(&kSchema, kTargetAttribute, m_target.constData(), nullptr));
    }

    bool connect()
    {
        GError *error = nullptr;
        m_service.reset(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, m_deadline.cancellable(), &error));
        if (m_service)
            return true;
        // Without a session bus or a Secret Service on it nothing else can be tried.
        ErrorPtr owned(error);
        m_sawError = error != nullptr;
        return fail(isTimeout(error) ? Failure::Timeout : Failure::ApiUnavailable);
    }

    bool search(std::vector<std::string> &unlocked, std::vector<std::string> &locked)
    {
        HashTablePtr attributes(attributeTable());
        gchar **unlockedPaths = nullptr;
        gchar **lockedPaths = nullptr;
        GError *error = nullptr;
        const bool searched = secret_service_search_for_dbus_paths_sync(m_service.get(), &kSchema,
            attributes.get(), m_deadline.cancellable(), &unlockedPaths, &lockedPaths, &error);
        StrvPtr ownedUnlocked(unlockedPaths);
        StrvPtr ownedLocked(lockedPaths);
        if (!searched)
            return failWith(error);
        unlocked = pathList(unlockedPaths);
        locked = pathList(lockedPaths);
        return true;
    }

    // Unlocks `locked` when this store may prompt, adding what was unlocked to `unlocked`; fails
    // when nothing of it may be or was unlocked.
    bool unlock(std::vector<std::string> &locked, std::vector<std::string> &unlocked)
    {
        if (m_prompt != KeyringPrompt::Allowed)
            return fail(Failure::Unavailable);
        std::vector<const gchar *> paths;
        for (const std::string &path : locked)
            paths.push_back(path.c_str());
        paths.push_back(nullptr);
        gchar **unlockedPaths = nullptr;
        GError *error = nullptr;
        secret_service_unlock_dbus_paths_sync(
            m_service.get(), paths.data(), m_deadline.cancellable(), &unlockedPaths, &error);
        StrvPtr owned(unlockedPaths);
        if (error)
            return failWith(error);
        const std::vector<std::string> nowUnlocked = pathList(unlockedPaths);
        const std::set<std::string> opened(nowUnlocked.begin(), nowUnlocked.end());
        for (const std::string &path : locked) {
            if (!opened.count(path))
                return fail(Failure::Unavailable); // the prompt was dismissed or failed
        }
        unlocked.insert(unlocked.end(), locked.begin(), locked.end());
        locked.clear();
        return true;
    }

    bool isTimeout(const GError *error) const
    {
        if (m_deadline.timedOut())
            return true;
        return error
            && (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)
                || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT)
                || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT)
                || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY));
    }

    static bool isServiceGone(const GError *error)
    {
        if (!error)
            return false;
        if (error->domain == G_DBUS_ERROR) {
            switch (error->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_DISCONNECTED:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_FORK_FAILED:
            case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
            case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
            case G_DBUS_ERROR_SPAWN_FAILED:
            case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
            case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
            case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
            case G_DBUS_ERROR_SPAWN_FILE_INVALID:
            case G_DBUS_ERROR_SPAWN_NO_MEMORY:
                return true;
            default:
                return false;
            }
        }
        return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED);
    }

    // Takes `error` (which may be null) and classifies the failure.
    bool failWith(GError *error)
    {
        ErrorPtr owned(error);
        m_sawError = m_sawError || error != nullptr;
        if (isTimeout(error))
            return fail(Failure::Timeout);
        return fail(isServiceGone(error) ? Failure::ApiUnavailable : Failure::Unavailable);
    }

    bool fail(Failure failure)
    {
        m_failure = failure;
        return false;
    }

    KeyringPrompt m_prompt;
    QByteArray m_target;
    CallDeadline m_deadline;
    ServicePtr m_service;
    Failure m_failure = Failure::None;
    bool m_sawError = false;
};

enum class Operation {
    Read,
    Write,
    Remove,
};

class PlatformSecrets : public SecretStore
{
public:
    explicit PlatformSecrets(KeyringPrompt prompt)
        : m_prompt(prompt)
    {
    }

    bool read(const QString &name, QByteArray &bytes, QString &error, bool *notFound) override
    {
        return access(name, &bytes, nullptr, Operation::Read, error, notFound);
    }
    bool write(const QString &name, const QByteArray &bytes, QString &error) override
    {
        return access(name, nullptr, &bytes, Operation::Write, error, nullptr);
    }
    bool remove(const QString &name, QString &error) override
    {
        return access(name, nullptr, nullptr, Operation::Remove, error, nullptr);
    }

private:
    bool access(const QString &name, QByteArray *out, const QByteArray *in, Operation operation, QString &error,
        bool *notFound)
    {
        if (notFound)
            *notFound = false;
        OperationError record;
        record.code = QStringLiteral("secret_store_unavailable");
        LogScope scope(LogArea::Keyring, &record, true);
        error = secretStoreUnavailableMessage();
        // A name that is not one of the account's never reaches the keyring.
        if (!isValidSecretEntryName(name))
            return false;

        KeyringCall call(m_prompt, (QLatin1String(kTargetPrefix) + name).toUtf8());
        bool succeeded = false;
        bool absent = false;
        QByteArray bytes;
        switch (operation) {
        case Operation::Read:
            succeeded = call.read(bytes, absent);
            break;
        case Operation::Write:
            succeeded = call.write(*in);
            break;
        case Operation::Remove:
            succeeded = call.remove();
            break;
        }
        if (!succeeded) {
            if (notFound)
                *notFound = absent;
            scope.setFailureReason(reasonOf(call.failure()));
            return false;
        }
        if (out)
            *out = bytes;
        error.clear();
        scope.setSucceeded();
        return true;
    }

    KeyringPrompt m_prompt;
};

} // namespace

namespace detail {

std::unique_ptr<SecretStore> makePlatformSecrets(KeyringPrompt prompt)
{
    return std::make_unique<PlatformSecrets>(prompt);
}

} // namespace detail

} // namespace ztaccount
