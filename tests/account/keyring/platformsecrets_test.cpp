// The platform keyring against a real Secret Service: gnome-keyring on a session bus of its own,
// started by run-with-keyring.sh in a private HOME. Binary keys with zero bytes, a second process,
// absent entries, a locked collection (locked through the service's Lock method, unlocked again
// with the test keyring's password), names that never reach the bus, a process without a session
// bus, and a keyring that stops answering.

// GLib's D-Bus headers before any Qt header (Qt's "signals" keyword macro).
#include <gio/gio.h>

#include "account/accountconfig.h"
#include "account/accountlog.h"
#include "account/accounttimings.h"
#include "account/keymaterial.h"
#include "account/secretstore.h"

#include "support/accountlogcapture.h"
#include "support/childrun.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <thread>

#ifndef ZT_KEYRING_PROBE
#error "ZT_KEYRING_PROBE must name the built zt-keyring-probe"
#endif

// libsecret 0.20.5 keeps a few bytes of each prompt object it makes when an unlock is asked for and
// the prompt cannot be shown; that is no finding of the keyring code. GLib is built without frame
// pointers, so allocations are traced by the slow unwinder, which reaches libsecret's frame.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:_secret_prompt_instance\n";
}

extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

namespace keyring_test {

using namespace ztaccount;
using test_support::ChildRun;
using test_support::runChild;

const char kSecretsName[] = "org.freedesktop.secrets";
const char kServicePath[] = "/org/freedesktop/secrets";

QString keyringRoot()
{
    return qEnvironmentVariable("ZT_TEST_KEYRING_ROOT");
}

// The test's own connection to the private session bus (GLib's shared one; not owned).
GDBusConnection *sessionBus()
{
    static GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return bus;
}

// One method call on the bus; null (and the error's text in `failure`) when it failed.
GVariant *callBus(const char *destination, const char *path, const char *interface, const char *method,
    GVariant *parameters, QString *failure = nullptr)
{
    GError *error = nullptr;
    GVariant *reply = g_dbus_connection_call_sync(sessionBus(), destination, path, interface, method, parameters,
        nullptr, G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &error);
    if (error) {
        if (failure)
            *failure = QString::fromUtf8(error->message);
        g_error_free(error);
    }
    return reply;
}

bool secretServiceOnBus()
{
    GVariant *reply = callBus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", kSecretsName));
    if (!reply)
        return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

// The object path of the default collection.
QByteArray defaultCollection()
{
    GVariant *reply = callBus(kSecretsName, kServicePath, "org.freedesktop.Secret.Service", "ReadAlias",
        g_variant_new("(s)", "default"));
    if (!reply)
        return QByteArray();
    const gchar *path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    const QByteArray result(path);
    g_variant_unref(reply);
    return result;
}

bool lockDefaultCollection()
{
    const QByteArray collection = defaultCollection();
    const gchar *paths[] = {collection.constData(), nullptr};
    GVariant *reply = callBus(kSecretsName, kServicePath, "org.freedesktop.Secret.Service", "Lock",
        g_variant_new("(^ao)", paths));
    if (!reply)
        return false;
    g_variant_unref(reply);
    return true;
}

// Unlocks the default collection with the test keyring's password, without a prompt, through
// gnome-keyring's own interface and a plain (unencrypted) transfer session.
bool unlockDefaultCollection(QString *failure)
{
    GVariant *session = callBus(kSecretsName, kServicePath, "org.freedesktop.Secret.Service", "OpenSession",
        g_variant_new("(sv)", "plain", g_variant_new_string("")), failure);
    if (!session)
        return false;
    GVariant *output = nullptr;
    const gchar *sessionPath = nullptr;
    g_variant_get(session, "(v&o)", &output, &sessionPath);
    g_variant_unref(output);
    const QByteArray password = qgetenv("ZT_TEST_KEYRING_PASSWORD");
    const QByteArray collection = defaultCollection();
    GVariant *secret = g_variant_new("(o@ay@ays)", sessionPath,
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.constData(), gsize(password.size()), 1), "text/plain");
    GVariant *reply = callBus(kSecretsName, kServicePath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
        "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", collection.constData(), secret), failure);
    g_variant_unref(session);
    if (!reply)
        return false;
    g_variant_unref(reply);
    return true;
}

pid_t keyringDaemonPid()
{
    GVariant *reply = callBus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", kSecretsName));
    if (!reply)
        return -1;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return pid_t(pid);
}

class KeyringEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_FALSE(keyringRoot().isEmpty()) << "run this program through run-with-keyring.sh";
        ASSERT_NE(sessionBus(), nullptr);
        // The daemon forks and then claims its name; a generous bound for a loaded machine.
        for (int i = 0; i < 3000 && !secretServiceOnBus(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(secretServiceOnBus()) << "gnome-keyring did not come up on the private bus";
        ASSERT_FALSE(defaultCollection().isEmpty());
    }
};

const ::testing::Environment *const kEnvironment = ::testing::AddGlobalTestEnvironment(new KeyringEnvironment);

QByteArray keyWithZeros()
{
    QByteArray key = randomBytes(32);
    for (int i : {0, 1, 7, 16, 31})
        key[i] = '\0';
    return key;
}

// The environment of a child process: the test's own, with `overrides` ("NAME=value") replacing
// or adding entries and the names in `removed` left out.
QStringList childEnvironment(const QStringList &overrides, const QStringList &removed = {})
{
    QStringList result;
    for (char **entry = environ; *entry; ++entry) {
        const QString text = QString::fromLocal8Bit(*entry);
        const QString name = text.section(QLatin1Char('='), 0, 0);
        bool replaced = removed.contains(name);
        for (const QString &override : overrides)
            replaced = replaced || override.section(QLatin1Char('='), 0, 0) == name;
        if (!replaced)
            result.append(text);
    }
    return result + overrides;
}

ChildRun runProbe(const QStringList &arguments, const QStringList &environment)
{
    return runChild(QStringLiteral(ZT_KEYRING_PROBE), arguments, environment);
}

// The account log records of a process's standard error ({"zt_account": {...}} lines).
std::vector<QJsonObject> logEvents(const QByteArray &stderrBytes)
{
    std::vector<QJsonObject> events;
    for (const QByteArray &line : stderrBytes.split('\n')) {
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject() && document.object().contains(QStringLiteral("zt_account")))
            events.push_back(document.object().value(QStringLiteral("zt_account")).toObject());
    }
    return events;
}

QStringList keyringFailureReasons(const std::vector<QJsonObject> &events)
{
    QStringList reasons;
    for (const QJsonObject &event : events) {
        if (event.value(QStringLiteral("event")).toString() == QLatin1String("keyring.failed"))
            reasons.append(event.value(QStringLiteral("reason")).toString());
    }
    return reasons;
}

// Files under `root` whose bytes contain `needle`.
QStringList filesHolding(const QString &root, const QByteArray &needle)
{
    QStringList holders;
    QDirIterator files(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            holders.append(file.fileName());
    }
    return holders;
}

class RealKeyring : public ::testing::Test
{
protected:
    std::unique_ptr<SecretStore> quiet = createPlatformSecretStore(KeyringPrompt::Never);
    std::unique_ptr<SecretStore> prompting = createPlatformSecretStore(KeyringPrompt::Allowed);
};

TEST_F(RealKeyring, BinaryKeysWithZeroBytesRoundTripBetweenProcesses)
{
    const QString name = QStringLiteral("vault-") + randomToken();
    const QByteArray key = keyWithZeros();
    QString error = QStringLiteral("stale");
    ASSERT_TRUE(quiet->write(name, key, error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());

    QByteArray read;
    bool notFound = true;
    ASSERT_TRUE(quiet->read(name, read, error, &notFound));
    EXPECT_EQ(read, key);
    EXPECT_FALSE(notFound);
    EXPECT_TRUE(error.isEmpty());

    // A second process reads it under the same name.
    const ChildRun other = runProbe({QStringLiteral("read"), name}, childEnvironment({}));
    ASSERT_EQ(other.exitCode, 0) << other.out.constData() << other.err.constData();
    ASSERT_EQ(other.lines().size(), 1);
    EXPECT_TRUE(other.lines().first().startsWith("ok " + key.toHex() + " ")) << other.out.constData();

    // ... and what a second process writes, this one reads.
    const QString written = QStringLiteral("seerix-vault-") + randomToken();
    const QByteArray otherKey = keyWithZeros();
    const ChildRun writer =
        runProbe({QStringLiteral("write"), written, QString::fromLatin1(otherKey.toHex())}, childEnvironment({}));
    ASSERT_EQ(writer.exitCode, 0) << writer.out.constData() << writer.err.constData();
    ASSERT_TRUE(prompting->read(written, read, error));
    EXPECT_EQ(read, otherKey);

    // The desktop's own tool finds the item under its target, labelled with it, with those bytes.
    const QString target = QStringLiteral("Varnek/Zentrel Editor/") + name;
    const ChildRun search = runChild(QStringLiteral("/usr/bin/secret-tool"),
        {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("target"), target}, childEnvironment({}));
    ASSERT_EQ(search.exitCode, 0) << search.err.constData();
    const QByteArray listing = search.out + search.err;
    EXPECT_TRUE(listing.contains("attribute.target = " + target.toUtf8())) << listing.constData();
    EXPECT_TRUE(listing.contains("label = " + target.toUtf8())) << listing.constData();
    EXPECT_TRUE(listing.contains("schema = com.varnek.ZentrelEditor")) << listing.constData();
    const ChildRun lookup = runChild(QStringLiteral("/usr/bin/secret-tool"),
        {QStringLiteral("lookup"), QStringLiteral("target"), target}, childEnvironment({}));
    ASSERT_EQ(lookup.exitCode, 0) << lookup.err.constData();
    EXPECT_EQ(lookup.out, key);

    // Writing again replaces the entry; no file of the private HOME holds either key in the clear.
    const QByteArray replacement = keyWithZeros();
    ASSERT_TRUE(quiet->write(name, replacement, error));
    ASSERT_TRUE(quiet->read(name, read, error));
    EXPECT_EQ(read, replacement);
    EXPECT_EQ(filesHolding(keyringRoot(), key), QStringList());
    EXPECT_EQ(filesHolding(keyringRoot(), replacement), QStringList());
}

TEST_F(RealKeyring, AnEntryNeverWrittenIsNotFoundAndItsRemovalSucceeds)
{
    for (SecretStore *store : {quiet.get(), prompting.get()}) {
        const QString name = QStringLiteral("installation-") + randomToken();
        QByteArray bytes("unchanged");
        QString error;
        bool notFound = false;
        EXPECT_FALSE(store->read(name, bytes, error, &notFound));
        EXPECT_TRUE(notFound);
        EXPECT_EQ(error, secretStoreUnavailableMessage());
        EXPECT_EQ(bytes, QByteArray("unchanged"));

        error = QStringLiteral("stale");
        EXPECT_TRUE(store->remove(name, error));
        EXPECT_TRUE(error.isEmpty());

        // A written and removed entry is absent again.
        ASSERT_TRUE(store->write(name, keyWithZeros(), error));
        ASSERT_TRUE(store->remove(name, error));
        EXPECT_FALSE(store->read(name, bytes, error, &notFound));
        EXPECT_TRUE(notFound);
    }
}

// Unlocks the collection again when it goes, whatever the test did.
class CollectionLock
{
public:
    CollectionLock() { m_locked = lockDefaultCollection(); }
    ~CollectionLock() { unlock(); }
    bool locked() const { return m_locked; }
    bool unlock()
    {
        QString failure;
        if (m_locked && !unlockDefaultCollection(&failure)) {
            ADD_FAILURE() << "the test keyring could not be unlocked: " << failure.toStdString();
            return false;
        }
        m_locked = false;
        return true;
    }

private:
    bool m_locked = false;
};

TEST_F(RealKeyring, ALockedCollectionIsNeitherAbsentNorRemoved)
{
    const QString name = QStringLiteral("vault-") + randomToken();
    const QByteArray key = keyWithZeros();
    QString error;
    ASSERT_TRUE(quiet->write(name, key, error));

    AccountLogCapture capture;
    capture.start();
    {
        CollectionLock lock;
        ASSERT_TRUE(lock.locked());
        // The prompting store asks the keyring to unlock; no prompt can show here, so it stays locked.
        for (SecretStore *store : {quiet.get(), prompting.get()}) {
            QByteArray bytes("unchanged");
            bool notFound = true;
            EXPECT_FALSE(store->read(name, bytes, error, &notFound));
            EXPECT_FALSE(notFound);
            EXPECT_EQ(error, secretStoreUnavailableMessage());
            EXPECT_EQ(bytes, QByteArray("unchanged"));

            EXPECT_FALSE(store->remove(name, error));
            EXPECT_EQ(error, secretStoreUnavailableMessage());

            EXPECT_FALSE(store->write(QStringLiteral("vault-") + randomToken(), key, error));
            EXPECT_EQ(error, secretStoreUnavailableMessage());
        }
        // An absent entry is still told apart in a locked collection.
        bool notFound = false;
        QByteArray bytes;
        EXPECT_FALSE(quiet->read(QStringLiteral("vault-") + randomToken(), bytes, error, &notFound));
        EXPECT_TRUE(notFound);
        ASSERT_TRUE(lock.unlock());
    }
    const QStringList reasons = keyringFailureReasons(capture.events());
    ASSERT_FALSE(reasons.isEmpty());
    EXPECT_EQ(reasons.count(QStringLiteral("keyring_unavailable")), reasons.size()) << reasons.join(' ').toStdString();

    // Nothing was removed while it was locked.
    QByteArray bytes;
    ASSERT_TRUE(quiet->read(name, bytes, error)) << error.toStdString();
    EXPECT_EQ(bytes, key);
}

// A Unix socket that listens like a session bus but never answers, to see whether a process
// tries to reach it.
class SilentBus
{
public:
    explicit SilentBus(const QString &path)
        : m_path(path)
    {
        m_socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = QFile::encodeName(path);
        if (m_socket < 0 || encoded.size() >= int(sizeof address.sun_path))
            return;
        memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
        m_listening = bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
            && listen(m_socket, 8) == 0;
    }
    ~SilentBus()
    {
        if (m_socket >= 0)
            close(m_socket);
    }
    bool listening() const { return m_listening; }
    QString address() const { return QStringLiteral("unix:path=") + m_path; }
    // Whether a connection is waiting to be accepted.
    bool contacted() const
    {
        pollfd wait{m_socket, POLLIN, 0};
        return poll(&wait, 1, 0) == 1;
    }

private:
    QString m_path;
    int m_socket = -1;
    bool m_listening = false;
};

TEST_F(RealKeyring, NamesOutsideTheAccountsNeverReachTheBus)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    SilentBus bus(folder.filePath(QStringLiteral("bus")));
    ASSERT_TRUE(bus.listening());
    const QStringList environment = childEnvironment({QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + bus.address()});

    const QString names[] = {
        QString(),
        QStringLiteral("vault-x"),
        QStringLiteral("../x"),
        QStringLiteral("vault-") + randomToken() + QLatin1Char('A'),
    };
    QStringList arguments{QStringLiteral("--log")};
    for (const QString &name : names)
        arguments << QStringLiteral("read") << name << QStringLiteral("remove") << name << QStringLiteral("write")
                  << name << QStringLiteral("00ff");
    const ChildRun refused = runProbe(arguments, environment);
    EXPECT_EQ(refused.exitCode, 1);
    ASSERT_EQ(refused.lines().size(), 12) << refused.out.constData();
    for (const QByteArray &line : refused.lines()) {
        EXPECT_TRUE(line.startsWith("fail notfound=0 ")) << line.constData();
        EXPECT_TRUE(line.endsWith(secretStoreUnavailableMessage().toUtf8())) << line.constData();
    }
    EXPECT_FALSE(bus.contacted());
    EXPECT_EQ(keyringFailureReasons(logEvents(refused.err)), QStringList{QStringLiteral("keyring_unavailable")});

    // A valid name does go to the bus; one that never answers is given up after the call's time.
    const ChildRun waited = runProbe({QStringLiteral("--log"), QStringLiteral("--timeout-ms"), QStringLiteral("300"),
                                         QStringLiteral("read"), QStringLiteral("vault-") + randomToken()},
        environment);
    EXPECT_EQ(waited.exitCode, 1) << waited.out.constData() << waited.err.constData();
    EXPECT_TRUE(bus.contacted());
    EXPECT_EQ(keyringFailureReasons(logEvents(waited.err)), QStringList{QStringLiteral("keyring_timeout")});
}

TEST_F(RealKeyring, WithoutASessionBusEveryCallFailsAtOnce)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("home")));
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("run")));
    const QString home = folder.filePath(QStringLiteral("home"));
    const QStringList environment = childEnvironment(
        {QStringLiteral("HOME=") + home, QStringLiteral("XDG_RUNTIME_DIR=") + folder.filePath(QStringLiteral("run"))},
        {QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY")});

    const QString name = QStringLiteral("vault-") + randomToken();
    const QByteArray key = keyWithZeros();
    // A call time far beyond the bound below: a call that waited for it would show.
    const ChildRun run = runProbe({QStringLiteral("--log"), QStringLiteral("--timeout-ms"), QStringLiteral("600000"),
                                      QStringLiteral("write"), name, QString::fromLatin1(key.toHex()),
                                      QStringLiteral("read"), name, QStringLiteral("remove"), name},
        environment);
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.lines().size(), 3) << run.out.constData() << run.err.constData();
    for (const QByteArray &line : run.lines()) {
        EXPECT_TRUE(line.startsWith("fail notfound=0 ")) << line.constData();
        EXPECT_TRUE(line.endsWith(secretStoreUnavailableMessage().toUtf8())) << line.constData();
        const qint64 ms = line.split(' ').at(2).mid(3).toLongLong();
        EXPECT_LT(ms, 60000) << line.constData();
    }
    // Equal failures within a minute are written once and counted.
    EXPECT_EQ(keyringFailureReasons(logEvents(run.err)), QStringList{QStringLiteral("keyring_api_unavailable")});
    EXPECT_EQ(filesHolding(home, key), QStringList());
}

// Continues a stopped process when it goes.
class StoppedProcess
{
public:
    explicit StoppedProcess(pid_t pid)
        : m_pid(pid)
    {
        m_stopped = pid > 0 && kill(pid, SIGSTOP) == 0;
    }
    ~StoppedProcess() { resume(); }
    bool stopped() const { return m_stopped; }
    void resume()
    {
        if (m_stopped)
            kill(m_pid, SIGCONT);
        m_stopped = false;
    }

private:
    pid_t m_pid;
    bool m_stopped = false;
};

TEST_F(RealKeyring, AKeyringThatStopsAnsweringIsGivenUpAfterTheCallTime)
{
    const QString name = QStringLiteral("vault-") + randomToken();
    const QByteArray key = keyWithZeros();
    QString error;
    ASSERT_TRUE(quiet->write(name, key, error));

    const AccountTimings saved = accountTimings();
    AccountTimings shortened = saved;
    shortened.keyringCallTimeoutMs = 300;
    setAccountTimings(shortened);
    AccountLogCapture capture;
    capture.start();
    {
        StoppedProcess daemon(keyringDaemonPid());
        ASSERT_TRUE(daemon.stopped());
        QByteArray bytes("unchanged");
        bool notFound = true;
        EXPECT_FALSE(quiet->read(name, bytes, error, &notFound));
        EXPECT_FALSE(notFound);
        EXPECT_EQ(error, secretStoreUnavailableMessage());
        EXPECT_EQ(bytes, QByteArray("unchanged"));
    }
    setAccountTimings(saved);
    EXPECT_EQ(keyringFailureReasons(capture.events()), QStringList{QStringLiteral("keyring_timeout")});

    // Once it answers again, so does the keyring.
    QByteArray bytes;
    ASSERT_TRUE(quiet->read(name, bytes, error)) << error.toStdString();
    EXPECT_EQ(bytes, key);
}

} // namespace keyring_test
