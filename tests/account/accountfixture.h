#pragma once

// An account directory for the account database's tests: a private temporary folder, a
// configuration that points into it, the in-memory keyring, shortened lock and busy waits, a fixed
// wall clock, and a second, plain SQLite connection through which a test looks at (or damages) the
// file behind the store's back.

#include "account/accountclock.h"
#include "account/accountconfig.h"
#include "account/accountstore.h"
#include "account/accounttimings.h"
#include "account/keymaterial.h"

#include "catalog/sqlitehelpers.h"
#include "support/manualaccountclock.h"
#include "support/memorysecretstore.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace account_fixture {

inline constexpr qint64 kNow = 1'700'000'000;

class AccountDirectory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temporary.isValid());
        config.accountDir = m_temporary.filePath(QStringLiteral("Varnek/Zentrel Editor/account"));
        m_savedTimings = ztaccount::accountTimings();
        ztaccount::AccountTimings timings = m_savedTimings;
        timings.seerixLockWaitMs = 300;
        timings.databaseBusyTimeoutMs = 5000;
        ztaccount::setAccountTimings(timings);
    }
    void TearDown() override { ztaccount::setAccountTimings(m_savedTimings); }

    QString databasePath() const { return QDir(config.accountDir).filePath(QStringLiteral("account.db")); }

    QByteArray databaseBytes() const
    {
        QFile file(databasePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A plain connection to account.db (no checks, no migration); closed by the caller.
    sqlite3 *peek() const
    {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(databasePath()).constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
            != SQLITE_OK) {
            sqlite3_close(db);
            return nullptr;
        }
        sqlite3_busy_timeout(db, 5000);
        return db;
    }

    // The text of one value (the first column of the first row), "<none>" without a row; blobs
    // as X'hex'.
    QString query(const char *sql) const
    {
        sqlite3 *db = peek();
        QString result = QStringLiteral("<none>");
        {
            SqliteStatement statement(db, sql);
            if (statement.step() == SQLITE_ROW) {
                if (sqlite3_column_type(statement.get(), 0) == SQLITE_BLOB) {
                    result = QStringLiteral("X'%1'").arg(QString::fromLatin1(
                        QByteArray(static_cast<const char *>(sqlite3_column_blob(statement.get(), 0)),
                            sqlite3_column_bytes(statement.get(), 0))
                            .toHex()));
                } else {
                    result = sqliteColumnText(statement.get(), 0);
                }
            }
        }
        sqlite3_close(db);
        return result;
    }

    // Runs statements on the plain connection; true when they all ran.
    bool change(const char *sql) const
    {
        sqlite3 *db = peek();
        const bool ran = sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ran;
    }

    // One row's columns joined with "|", as the shell would show them (blobs by length).
    QString row(const char *sql) const
    {
        sqlite3 *db = peek();
        QStringList columns;
        {
            SqliteStatement statement(db, sql);
            if (statement.step() == SQLITE_ROW) {
                for (int i = 0; i < sqlite3_column_count(statement.get()); ++i) {
                    if (sqlite3_column_type(statement.get(), i) == SQLITE_BLOB)
                        columns << QStringLiteral("blob%1").arg(sqlite3_column_bytes(statement.get(), i));
                    else
                        columns << sqliteColumnText(statement.get(), i);
                }
            }
        }
        sqlite3_close(db);
        return columns.join(QLatin1Char('|'));
    }

    int count(const char *table) const
    {
        return query(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table)).toUtf8().constData()).toInt();
    }

    // An account with a vault, committed once (revision 1).
    ztaccount::AccountSnapshot vaultedAccount()
    {
        ztaccount::AccountStore store(config);
        ztaccount::AccountSnapshot snapshot;
        QString error;
        EXPECT_TRUE(store.readSnapshot(snapshot, secrets, error)) << error.toStdString();
        EXPECT_TRUE(store.ensureVault(snapshot, secrets, error)) << error.toStdString();
        return snapshot;
    }

    // A signed-in account: a vault, an installation key, and a state bound to the generation.
    ztaccount::AccountSnapshot boundAccount()
    {
        ztaccount::AccountSnapshot snapshot = vaultedAccount();
        ztaccount::AccountStore store(config);
        QString error;
        EXPECT_TRUE(store.readSnapshot(snapshot, secrets, error)) << error.toStdString();
        installationKey = ztaccount::randomBytes(32);
        snapshot.signer = QStringLiteral("installation-") + ztaccount::randomToken();
        secrets.setEntry(snapshot.signer, installationKey);
        installationId = QStringLiteral("zti_") + ztaccount::randomToken();
        jkt = ztaccount::jwkThumbprint(ztaccount::ed25519PublicJwk(installationKey));
        snapshot.state.insert(QStringLiteral("installation_id"), installationId);
        snapshot.state.insert(QStringLiteral("generation"), QString::number(snapshot.generation));
        snapshot.state.insert(QStringLiteral("jkt"), jkt);
        EXPECT_TRUE(store.commitSnapshot(snapshot, secrets, error)) << error.toStdString();
        return snapshot;
    }

    // A snapshot read through a store of its own, which must succeed.
    ztaccount::AccountSnapshot read()
    {
        ztaccount::AccountStore store(config);
        ztaccount::AccountSnapshot snapshot;
        QString error;
        EXPECT_TRUE(store.readSnapshot(snapshot, secrets, error)) << error.toStdString();
        return snapshot;
    }

    ztaccount::AccountConfig config = ztaccount::AccountConfig(ztaccount::AccountConfig::Empty{});
    MemorySecretStore secrets;
    ManualAccountClock clock{kNow * 1000};
    QByteArray installationKey;
    QString installationId;
    QString jkt;

private:
    QTemporaryDir m_temporary;
    ztaccount::AccountTimings m_savedTimings;
};

// zt-account-lockholder (ZT_ACCOUNT_LOCKHOLDER, made for the account tests) as another process,
// holding a lock file until it is told to let go.
#ifdef ZT_ACCOUNT_LOCKHOLDER
class LockHolder
{
public:
    LockHolder(const QString &directory, const char *file)
    {
        int in[2];
        int out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            const QByteArray dir = QFile::encodeName(directory);
            execl(ZT_ACCOUNT_LOCKHOLDER, ZT_ACCOUNT_LOCKHOLDER, dir.constData(), file, static_cast<char *>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_input = in[1];
        pollfd wait{out[0], POLLIN, 0};
        char answer[16] = {};
        // A generous bound: the holder only creates one file.
        if (poll(&wait, 1, 30000) == 1 && read(out[0], answer, sizeof answer - 1) > 0)
            m_holding = QByteArray(answer).startsWith("locked");
        close(out[0]);
    }
    ~LockHolder() { release(); }
    bool holding() const { return m_holding; }
    void release()
    {
        if (m_input >= 0)
            close(m_input);
        m_input = -1;
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    bool m_holding = false;
};

#endif

} // namespace account_fixture
