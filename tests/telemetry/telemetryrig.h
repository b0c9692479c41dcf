#pragma once

// The telemetry store as its tests build it: a temporary database, the fake collector over TLS
// with a server certificate of a test CA (the store trusts that CA only), and the test's key pair
// in place of the built-in public key, so that tests open what the store sends. Also a direct
// SQLite reader of the database and a guard for the store's times.

#include "telemetry/editortelemetry.h"
#include "telemetry/telemetryupload.h"

#include "telemetrycollector/fakecollector.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>
#include <QUuid>

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace telemetry_test {

// Sets the store's times for the life of the guard.
class ScopedTimings
{
public:
    explicit ScopedTimings(const TelemetryTimings &timings) : m_previous(telemetryTimings())
    {
        setTelemetryTimings(timings);
    }
    ~ScopedTimings() { setTelemetryTimings(m_previous); }
    ScopedTimings(const ScopedTimings &) = delete;
    ScopedTimings &operator=(const ScopedTimings &) = delete;

private:
    TelemetryTimings m_previous;
};

inline QByteArray testPublicKey()
{
    const std::string &der = zttest::TelemetryTestKey::shared().publicKeyDer();
    return QByteArray(der.data(), int(der.size()));
}

// Reads the database as the sqlite3 tool would, on a connection of its own.
class DatabaseReader
{
public:
    explicit DatabaseReader(const QByteArray &path)
    {
        if (sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
        } else {
            sqlite3_busy_timeout(m_db, 5000);
        }
    }
    ~DatabaseReader() { sqlite3_close(m_db); }
    DatabaseReader(const DatabaseReader &) = delete;
    DatabaseReader &operator=(const DatabaseReader &) = delete;

    // The first column of every row; -1 in place of the rows when the statement fails.
    std::vector<long long> column(const char *sql) const
    {
        std::vector<long long> values;
        sqlite3_stmt *statement = nullptr;
        if (!m_db || sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
            return {-1};
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
            values.push_back(sqlite3_column_int64(statement, 0));
        sqlite3_finalize(statement);
        return rc == SQLITE_DONE ? values : std::vector<long long>{-1};
    }
    // The first column of every row as text (blobs in hex).
    std::vector<std::string> texts(const char *sql) const
    {
        std::vector<std::string> values;
        sqlite3_stmt *statement = nullptr;
        if (!m_db || sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
            return {"(failed)"};
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
            values.emplace_back(text ? text : "");
        }
        sqlite3_finalize(statement);
        return values;
    }
    long long count(const char *table) const
    {
        const std::vector<long long> values = column(("SELECT COUNT(*) FROM " + std::string(table)).c_str());
        return values.size() == 1 ? values[0] : -1;
    }
    bool exec(const std::string &sql) const
    {
        return m_db && sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }

private:
    sqlite3 *m_db = nullptr;
};

// Processes events until the condition holds; false after the bound.
inline bool waitFor(const std::function<bool()> &condition, int boundMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > boundMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

struct StoreRig
{
    zttest::TestCertificateAuthority authority;
    zttest::FakeTelemetryCollector collector{zttest::FakeTelemetryCollector::Transport::Tls, &authority,
                                             &zttest::TelemetryTestKey::shared()};
    QTemporaryDir directory;
    QByteArray path = directory.filePath(QStringLiteral("EditorTelemetry.db")).toUtf8();
    QUuid installationId = QUuid::createUuid();
    QUuid sessionId = QUuid::createUuid();

    TelemetryEndpoint endpoint() const
    {
        return {QString::fromStdString(collector.baseUrl()), QString::fromStdString(authority.caCertificatePath())};
    }
    std::unique_ptr<EditorTelemetry> make() const
    {
        return std::make_unique<EditorTelemetry>(endpoint(), testPublicKey());
    }
    // Made and opened; the open's own upload has ended.
    std::unique_ptr<EditorTelemetry> open(bool sendingEnabled = true) const
    {
        std::unique_ptr<EditorTelemetry> telemetry = make();
        if (!telemetry->openDatabase(sendingEnabled, path, installationId, sessionId))
            return nullptr;
        telemetry->waitUntilIdle();
        return telemetry;
    }
    // An upload of what was recorded before it (the writes run on a queue of their own), and its
    // end.
    static void upload(EditorTelemetry &telemetry)
    {
        telemetry.waitUntilIdle();
        telemetry.triggerSending();
        telemetry.waitUntilIdle();
    }
};

} // namespace telemetry_test
