#pragma once

// The telemetry store's two background jobs. WriteEvent encrypts one event and inserts it on the
// writer connection; SubmitEventsTask (made once and run again for every upload) touches the
// run's key and, while sending is allowed, packs up to 50 stored events, posts them and deletes
// what the collector took. Each runs on a pool thread with its own connection, which no other job
// uses meanwhile.

#include "app/telemetryevent.h"
#include "async/iasynctask.h"
#include "telemetry/telemetryupload.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class IEncryptionAPI;

// The event as the collector reads it: one compact JSON object with the keys in ascending order,
// "_" the UTC time with milliseconds, "i" the event id, "u" the name, "v" 1, "w" the version,
// "x" the session id, "y" the installation id (ids as Base64url of their 16 bytes) and "z" the
// properties.
QByteArray telemetryEventJson(const TelemetryEvent &event);

class WriteEvent final : public IAsyncTask
{
    Q_OBJECT

public:
    // maxEventBytes: the largest encrypted event that can ever be uploaded; a larger one is dropped.
    WriteEvent(sqlite3 *writer, sqlite3_stmt *insert, int64_t keyId, IEncryptionAPI *encryption,
               TelemetryEvent event, int maxEventBytes);

    // After the job: whether the event was stored.
    bool stored() const { return m_stored; }

protected:
    void execute() override;

private:
    sqlite3 *m_writer;
    sqlite3_stmt *m_insert;
    int64_t m_keyId;
    IEncryptionAPI *m_encryption;
    TelemetryEvent m_event;
    int m_maxEventBytes;
    bool m_stored = false;
};

class SubmitEventsTask final : public IAsyncTask
{
    Q_OBJECT

public:
    static constexpr int kBatchEvents = 50;

    // The statements are those of the sender connection: the select of the stored events (its
    // limit is bound here), the delete by row id and the key touch with the key id bound.
    SubmitEventsTask(sqlite3 *sender, sqlite3_stmt *select, sqlite3_stmt *remove, sqlite3_stmt *touch,
                     bool sendingEnabled, TelemetryEndpoint endpoint);

    // Set before each run (the GUI thread may set it while a run is under way).
    void setSendingEnabled(bool enabled) { m_sendingEnabled.store(enabled); }

    // After a run: 0 when nothing was pending, nothing was to be sent or the upload succeeded;
    // negative when it failed (the events stay). Read from the slot connected to finished.
    int result() const { return m_result.load(); }
    // After a run: the number of events the collector took.
    int sentCount() const { return m_sentCount.load(); }

protected:
    void execute() override;

private:
    int upload();
    bool exec(const char *sql);
    int deletePacked(const std::vector<int64_t> &ids);

    sqlite3 *m_sender;
    sqlite3_stmt *m_select;
    sqlite3_stmt *m_remove;
    sqlite3_stmt *m_touch;
    std::atomic<bool> m_sendingEnabled;
    TelemetryEndpoint m_endpoint;
    std::atomic<int> m_result{0};
    std::atomic<int> m_sentCount{0};
};
