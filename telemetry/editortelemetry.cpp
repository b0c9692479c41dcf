#include "telemetry/editortelemetry.h"

#include "telemetry/encryption.h"
#include "telemetry/telemetrystream.h"
#include "telemetry/telemetrytasks.h"

#include "catalog/privatefiles.h"

#include <QDateTime>

#include <sqlite3.h>

namespace {

constexpr qint64 kTelemetryUnusedKeySeconds = 3600; // keys without events older than this are purged

constexpr const char *kCreateKeys =
    "CREATE TABLE IF NOT EXISTS keys (id INTEGER PRIMARY KEY AUTOINCREMENT, key BLOB UNIQUE, ts INTEGER)";
constexpr const char *kCreateEvents =
    "CREATE TABLE IF NOT EXISTS telemetry (id INTEGER PRIMARY KEY, key_id INTEGER, event BLOB)";
constexpr const char *kInsertEvent = "INSERT INTO telemetry (key_id, event) VALUES (?, ?)";
constexpr const char *kInsertKey = "INSERT INTO keys (key, ts) VALUES (?, ?)";
constexpr const char *kSelectEvents =
    "SELECT telemetry.id, key, event FROM telemetry INNER JOIN keys ON keys.id = telemetry.key_id "
    "ORDER BY key_id ASC, telemetry.id ASC LIMIT ?";
constexpr const char *kDeleteEvent = "DELETE FROM telemetry WHERE rowid = ?";
constexpr const char *kTouchKey = "UPDATE keys SET ts = ? WHERE id = ?";
constexpr const char *kPurgeKeys =
    "DELETE FROM keys WHERE ts <= ? AND id IN (SELECT keys.id FROM keys LEFT JOIN telemetry ON "
    "telemetry.key_id = keys.id WHERE telemetry.key_id IS NULL)";
constexpr const char *kPurgeEvents =
    "DELETE FROM telemetry WHERE id IN (SELECT telemetry.id FROM telemetry LEFT JOIN keys ON "
    "telemetry.key_id = keys.id WHERE keys.id IS NULL)";

bool prepareTelemetryStatement(sqlite3 *connection, const char *sql, sqlite3_stmt **statement)
{
    return sqlite3_prepare_v2(connection, sql, -1, statement, nullptr) == SQLITE_OK;
}

void finalizeTelemetryStatement(sqlite3_stmt *&statement)
{
    sqlite3_finalize(statement);
    statement = nullptr;
}

void closeTelemetryConnection(sqlite3 *&connection)
{
    sqlite3_close_v2(connection);
    connection = nullptr;
}

} // namespace

EditorTelemetry::EditorTelemetry(TelemetryEndpoint endpoint, const QByteArray &publicKey)
    : EditorTelemetry(std::move(endpoint),
                      std::make_unique<Encryption>(publicKey.isEmpty() ? builtInTelemetryPublicKey() : publicKey))
{
}

EditorTelemetry::EditorTelemetry(TelemetryEndpoint endpoint, std::unique_ptr<IEncryptionAPI> encryption)
    : m_encryption(std::move(encryption)), m_endpoint(std::move(endpoint))
{
    m_sendTimer.setSingleShot(true);
}

EditorTelemetry::~EditorTelemetry()
{
    if (m_submitTask)
        disconnect(m_submitTask, nullptr, this, nullptr);
    m_sendTimer.stop();
    m_writeQueue.waitForIdle();
    if (m_submitTask) {
        // One last upload with the sending flag as it stands, after any that is under way. The
        // queue frees the task once that run has left its pool thread.
        m_sendQueue.waitForIdle();
        m_submitTask->setSendingEnabled(m_sendingEnabled);
        m_submitTask->setDeleteWhenFinished(true);
        m_sendQueue.start(m_submitTask);
        m_submitTask = nullptr;
        m_sendQueue.waitForIdle();
    }
    // What was recorded during the waits is stored before the connections close.
    m_writeQueue.waitForIdle();
    purge();
    m_encryption.reset();
    closeDatabase();
}

bool EditorTelemetry::exec(sqlite3 *connection, const char *sql)
{
    return sqlite3_exec(connection, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool EditorTelemetry::openDatabase(bool sendingEnabled, const QByteArray &path, const QUuid &installationId,
                                   const QUuid &sessionId)
{
    if (m_maintenance || !m_encryption)
        return false;
    m_sendingEnabled = sendingEnabled;
    m_installationId = installationId;
    m_sessionId = sessionId;

    // The database and its log files are the user's alone: made private before SQLite opens the
    // database (its -wal and -shm files take the database's mode), restricted when an earlier editor
    // left them readable by others. A link in the database's place is refused.
    if (!createPrivateFile(path) || !restrictDatabaseFiles(path))
        return false;

    const int busyMs = int(telemetryTimings().busyTimeout.count());
    // In WAL mode a commit then only appends to the log, without waiting for the disk; a power cut
    // may lose the newest events, never the database.
    const auto open = [&](sqlite3 **connection, int flags) {
        if (sqlite3_open_v2(path.constData(), connection, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            return false;
        sqlite3_busy_timeout(*connection, busyMs);
        return exec(*connection, "PRAGMA synchronous=NORMAL");
    };
    bool ok = open(&m_maintenance, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
        && exec(m_maintenance, "PRAGMA journal_mode=WAL") && open(&m_writer, SQLITE_OPEN_READWRITE)
        && open(&m_sender, SQLITE_OPEN_READWRITE);
    // Without consent nothing collected before stays.
    if (ok && !sendingEnabled)
        ok = exec(m_maintenance, "DROP TABLE IF EXISTS keys") && exec(m_maintenance, "DROP TABLE IF EXISTS telemetry");
    sqlite3_stmt *insertKey = nullptr;
    ok = ok && exec(m_maintenance, kCreateKeys) && exec(m_maintenance, kCreateEvents)
        && prepareTelemetryStatement(m_writer, kInsertEvent, &m_insertEvent) && prepareTelemetryStatement(m_writer, kInsertKey, &insertKey)
        && prepareTelemetryStatement(m_sender, kSelectEvents, &m_selectEvents) && prepareTelemetryStatement(m_sender, kDeleteEvent, &m_deleteEvent)
        && prepareTelemetryStatement(m_sender, kTouchKey, &m_touchKey) && prepareTelemetryStatement(m_maintenance, kPurgeKeys, &m_purgeKeys)
        && prepareTelemetryStatement(m_maintenance, kPurgeEvents, &m_purgeEvents);
    if (ok)
        purge();

    // This run's key, sealed; without one (no random bytes, an unusable public key) nothing is
    // stored.
    const QByteArray sealedKey = ok ? m_encryption->sealKey() : QByteArray();
    if (!sealedKey.isEmpty()) {
        sqlite3_bind_blob(insertKey, 1, sealedKey.constData(), sealedKey.size(), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insertKey, 2, QDateTime::currentSecsSinceEpoch());
        if (sqlite3_step(insertKey) == SQLITE_DONE)
            m_currentKeyId = sqlite3_last_insert_rowid(m_writer);
    }
    finalizeTelemetryStatement(insertKey);
    if (!ok || m_currentKeyId == 0) {
        closeDatabase();
        return false;
    }
    m_maxEventBytes = TelemetryStreamPacker::maxEventBytes(sealedKey.size());

    sqlite3_bind_int64(m_touchKey, 2, m_currentKeyId);
    m_submitTask = new SubmitEventsTask(m_sender, m_selectEvents, m_deleteEvent, m_touchKey, m_sendingEnabled,
                                        m_endpoint);
    m_submitTask->setDeleteWhenFinished(false);
    connect(m_submitTask, &IAsyncTask::finished, this, &EditorTelemetry::sendingFinished);
    connect(&m_sendTimer, &QTimer::timeout, this, &EditorTelemetry::triggerSending);
    m_initialized = true;
    triggerSending();
    return true;
}

void EditorTelemetry::record(TelemetryEvent event)
{
    if (!m_writer)
        return;
    event.installationId = m_installationId;
    event.sessionId = m_sessionId;
    m_writeQueue.start(new WriteEvent(m_writer, m_insertEvent, m_currentKeyId, m_encryption.get(), std::move(event),
                                      m_maxEventBytes));
}

void EditorTelemetry::triggerSending()
{
    if (!m_submitTask)
        return;
    m_submitTask->setSendingEnabled(m_sendingEnabled);
    m_sendQueue.start(m_submitTask);
}

void EditorTelemetry::sendingFinished(IAsyncTask *task)
{
    if (task != m_submitTask)
        return;
    if (m_submitTask->result() < 0) {
        // 3, 9, 27, 81, 243 s, then 243 s for good.
        if (m_backoffSeconds == 0)
            m_backoffSeconds = 3;
        else if (m_backoffSeconds < 243)
            m_backoffSeconds *= 3;
    } else {
        m_backoffSeconds = 0;
    }
    const TelemetryTimings timings = telemetryTimings();
    m_sendTimer.start(timings.period + m_backoffSeconds * timings.backoffUnit);
}

void EditorTelemetry::setSendingEnabled(bool enabled)
{
    // The waits below run the event loop, where the user may switch again: the latest switch is
    // what the store reports at once and keeps, and an earlier one that ends later changes nothing.
    const quint64 call = ++m_sendingSwitches;
    m_sendingEnabled = enabled;
    m_sendTimer.stop();
    m_backoffSeconds = 0;
    // What was recorded up to now, the event of this switch included, goes out first, also when
    // sending is being switched off.
    m_writeQueue.waitForIdle();
    if (m_submitTask) {
        m_submitTask->setSendingEnabled(true);
        m_sendQueue.start(m_submitTask);
    }
    m_sendQueue.waitForIdle();
    if (call == m_sendingSwitches)
        m_backoffSeconds = 0;
}

void EditorTelemetry::waitUntilIdle()
{
    while (!m_writeQueue.isIdle() || !m_sendQueue.isIdle()) {
        m_writeQueue.waitForIdle();
        m_sendQueue.waitForIdle();
    }
}

void EditorTelemetry::purge()
{
    if (!m_maintenance || !m_purgeKeys || !m_purgeEvents)
        return;
    if (!exec(m_maintenance, "BEGIN TRANSACTION"))
        return;
    sqlite3_bind_int64(m_purgeKeys, 1, QDateTime::currentSecsSinceEpoch() - kTelemetryUnusedKeySeconds);
    sqlite3_step(m_purgeKeys);
    sqlite3_reset(m_purgeKeys);
    sqlite3_step(m_purgeEvents);
    sqlite3_reset(m_purgeEvents);
    if (!exec(m_maintenance, "COMMIT"))
        exec(m_maintenance, "ROLLBACK");
}

void EditorTelemetry::closeDatabase()
{
    finalizeTelemetryStatement(m_insertEvent);
    finalizeTelemetryStatement(m_selectEvents);
    finalizeTelemetryStatement(m_deleteEvent);
    finalizeTelemetryStatement(m_touchKey);
    finalizeTelemetryStatement(m_purgeKeys);
    finalizeTelemetryStatement(m_purgeEvents);
    closeTelemetryConnection(m_sender);
    closeTelemetryConnection(m_writer);
    closeTelemetryConnection(m_maintenance);
    m_currentKeyId = 0;
    m_initialized = false;
}
