#pragma once

// The editor's usage telemetry: events encrypted one by one into a local SQLite database and
// uploaded in sealed batches to the collector about every 30 s while the user allows sending.
//
// Three connections to the database (WAL journal, busy time-outs): the maintenance one (schema,
// purge; GUI thread only, while no job uses it), the writer (WriteEvent jobs, one at a time on
// their queue) and the sender (the one SubmitEventsTask, one run at a time on its queue). On the
// GUI thread only record's hand-off, the timer and the waits run; SQL, encryption and HTTP run in
// the jobs on the global thread pool.
//
// Consent: opening with sending off drops every stored key and event; switching sending off first
// delivers what was stored up to then (the event recording the switch included) and then sends
// nothing. Nothing is logged. GUI thread only.

#include "app/editortelemetry.h"
#include "async/asynctaskmanager.h"
#include "telemetry/telemetryupload.h"

#include <QObject>
#include <QTimer>
#include <QUuid>

#include <cstdint>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;
class IAsyncTask;
class IEncryptionAPI;
class SubmitEventsTask;

class EditorTelemetry final : public QObject, public IEditorTelemetry
{
    Q_OBJECT

public:
    // The collector's endpoint and its public key (PKCS#1 RSAPublicKey DER); by default the
    // built-in key. The run's encryption key is made here.
    explicit EditorTelemetry(TelemetryEndpoint endpoint, const QByteArray &publicKey = {});
    // With an encryption of the caller's (tests).
    EditorTelemetry(TelemetryEndpoint endpoint, std::unique_ptr<IEncryptionAPI> encryption);
    // Waits for the writes and one last upload (with the current sending flag), purges and closes.
    ~EditorTelemetry() override;

    bool openDatabase(bool sendingEnabled, const QByteArray &path, const QUuid &installationId,
                      const QUuid &sessionId) override;
    void record(TelemetryEvent event) override;
    bool isInitialized() const override { return m_initialized; }
    bool isSendingEnabled() const override { return m_sendingEnabled; }
    // Reports the new value at once, uploads what was recorded up to now (waiting for the writes and
    // the upload with the event loop running) and keeps the value; a switch made during those
    // waits is the one that holds.
    void setSendingEnabled(bool enabled) override;

    // What the timer waits before the next upload: the period plus the back-off; 0 while it is
    // not armed.
    int nextIntervalMs() const { return m_sendTimer.isActive() ? m_sendTimer.interval() : 0; }
    int backoffSeconds() const { return m_backoffSeconds; }
    // Waits (processing events) until no write and no upload is queued or running.
    void waitUntilIdle();

public slots:
    void triggerSending();

private slots:
    void sendingFinished(IAsyncTask *task);

private:
    void closeDatabase();
    void purge();
    bool exec(sqlite3 *connection, const char *sql);

    bool m_sendingEnabled = true;
    bool m_initialized = false;
    sqlite3 *m_maintenance = nullptr;
    sqlite3 *m_writer = nullptr;
    sqlite3 *m_sender = nullptr;
    sqlite3_stmt *m_insertEvent = nullptr;
    sqlite3_stmt *m_selectEvents = nullptr;
    sqlite3_stmt *m_deleteEvent = nullptr;
    sqlite3_stmt *m_touchKey = nullptr;
    sqlite3_stmt *m_purgeKeys = nullptr;
    sqlite3_stmt *m_purgeEvents = nullptr;
    int64_t m_currentKeyId = 0;
    int m_maxEventBytes = 0;
    std::unique_ptr<IEncryptionAPI> m_encryption;
    TelemetryEndpoint m_endpoint;
    QUuid m_installationId;
    QUuid m_sessionId;
    QTimer m_sendTimer;
    SubmitEventsTask *m_submitTask = nullptr; // owned; run again for every upload
    AsyncTaskManager m_writeQueue;
    AsyncTaskManager m_sendQueue;
    int m_backoffSeconds = 0;
    quint64 m_sendingSwitches = 0; // calls of setSendingEnabled so far
};
