#include "telemetry/telemetrytasks.h"

#include "telemetry/encryption.h"
#include "telemetry/telemetrystream.h"

#include "zentrelversion.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <sqlite3.h>

#include <chrono>

namespace {

QString telemetryIdText(const QUuid &id)
{
    return QString::fromLatin1(
        id.toRfc4122().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

QByteArray telemetryEventJson(const TelemetryEvent &event)
{
    QJsonObject object;
    object.insert(QStringLiteral("_"),
                  event.timestamp.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'")));
    object.insert(QStringLiteral("i"), telemetryIdText(event.id));
    object.insert(QStringLiteral("u"), event.name);
    object.insert(QStringLiteral("v"), 1);
    object.insert(QStringLiteral("w"), QString::fromLatin1(kApplicationVersion));
    object.insert(QStringLiteral("x"), telemetryIdText(event.sessionId));
    object.insert(QStringLiteral("y"), telemetryIdText(event.installationId));
    object.insert(QStringLiteral("z"), QJsonObject::fromVariantMap(event.properties));
    // Qt writes an object's keys in ascending order.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// ---- WriteEvent -----------------------------------------------------------------------------------

WriteEvent::WriteEvent(sqlite3 *writer, sqlite3_stmt *insert, int64_t keyId, IEncryptionAPI *encryption,
                       TelemetryEvent event, int maxEventBytes)
    : m_writer(writer), m_insert(insert), m_keyId(keyId), m_encryption(encryption), m_event(std::move(event)),
      m_maxEventBytes(maxEventBytes)
{
}

void WriteEvent::execute()
{
    QByteArray data = telemetryEventJson(m_event);
    // An event that cannot be encrypted is dropped, and so is one too large for any upload body:
    // it would stay at the head of every batch.
    if (!m_encryption->encrypt(data) || data.isEmpty() || data.size() > m_maxEventBytes)
        return;
    sqlite3_bind_int64(m_insert, 1, m_keyId);
    sqlite3_bind_blob(m_insert, 2, data.constData(), data.size(), SQLITE_TRANSIENT);
    m_stored = sqlite3_step(m_insert) == SQLITE_DONE;
    sqlite3_reset(m_insert);
    sqlite3_clear_bindings(m_insert);
}

// ---- SubmitEventsTask -----------------------------------------------------------------------------

SubmitEventsTask::SubmitEventsTask(sqlite3 *sender, sqlite3_stmt *select, sqlite3_stmt *remove, sqlite3_stmt *touch,
                                   bool sendingEnabled, TelemetryEndpoint endpoint)
    : m_sender(sender), m_select(select), m_remove(remove), m_touch(touch), m_sendingEnabled(sendingEnabled),
      m_endpoint(std::move(endpoint))
{
}

void SubmitEventsTask::execute()
{
    m_sentCount.store(0);
    // The run's key stays fresh while the program runs, so that no purge takes it.
    sqlite3_bind_int64(m_touch, 1, QDateTime::currentSecsSinceEpoch());
    sqlite3_step(m_touch);
    sqlite3_reset(m_touch);
    m_result.store(m_sendingEnabled.load() ? upload() : 0);
}

bool SubmitEventsTask::exec(const char *sql)
{
    return sqlite3_exec(m_sender, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

int SubmitEventsTask::upload()
{
    int rc = sqlite3_exec(m_sender, "BEGIN TRANSACTION", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return -rc;
    TelemetryStreamPacker packer;
    sqlite3_bind_int(m_select, 1, kBatchEvents);
    while ((rc = sqlite3_step(m_select)) == SQLITE_ROW) {
        const auto *key = static_cast<const char *>(sqlite3_column_blob(m_select, 1));
        const int keyLength = sqlite3_column_bytes(m_select, 1);
        const auto *event = static_cast<const char *>(sqlite3_column_blob(m_select, 2));
        const int eventLength = sqlite3_column_bytes(m_select, 2);
        packer.add(sqlite3_column_int64(m_select, 0), QByteArray::fromRawData(key, key ? keyLength : 0),
                   QByteArray::fromRawData(event, event ? eventLength : 0));
    }
    sqlite3_reset(m_select);
    // Only this job deletes events, so the packed rows need no read transaction while the body is
    // posted: ending it here lets the deletes below start from the newest state, which the writer
    // may have changed meanwhile (a transaction that had read before that could not write).
    exec("ROLLBACK");
    const int packed = rc == SQLITE_DONE ? packer.size() : -rc;
    if (packed < 1 || packed >= TelemetryStreamPacker::kBufferBytes)
        return packed;

    const int posted = postTelemetryBody(m_endpoint, packer.body());
    if (posted != 0)
        return posted;
    const int deleted = deletePacked(packer.packedIds());
    if (deleted == 0)
        m_sentCount.store(int(packer.packedIds().size()));
    return deleted;
}

int SubmitEventsTask::deletePacked(const std::vector<int64_t> &ids)
{
    // Waits for the writer's lock (the connection's busy time-out), then holds it to the commit.
    int rc = sqlite3_exec(m_sender, "BEGIN IMMEDIATE TRANSACTION", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return -rc;
    for (const int64_t id : ids) {
        sqlite3_bind_int64(m_remove, 1, id);
        rc = sqlite3_step(m_remove);
        sqlite3_reset(m_remove);
        if (rc != SQLITE_DONE) {
            exec("ROLLBACK");
            return -rc;
        }
    }
    // A commit that answers busy is tried again for at most the busy time-out; then the deletes are
    // rolled back and the events go again with a later upload (their ids let the collector drop a
    // repeat).
    const auto deadline = std::chrono::steady_clock::now() + telemetryTimings().busyTimeout;
    while ((rc = sqlite3_exec(m_sender, "COMMIT", nullptr, nullptr, nullptr)) == SQLITE_BUSY
           && std::chrono::steady_clock::now() < deadline)
        QThread::msleep(20);
    if (rc == SQLITE_OK)
        return 0;
    exec("ROLLBACK");
    return -rc;
}
