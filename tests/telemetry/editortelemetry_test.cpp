// The telemetry store against the fake collector: what one upload carries and how it is sent,
// failed uploads and their back-off, consent (opening without it, switching it off), batches of 50,
// two keys in a batch, the purge, events too large to send, events recorded while an upload is
// under way, certificate checks and the time-outs that let the store close.

#include "telemetryrig.h"

#include "telemetry/encryption.h"
#include "telemetry/telemetrystream.h"
#include "telemetry/telemetrytasks.h"

#include "zentrelversion.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <string>

namespace telemetry_test {
namespace {

// Lists the keys in the order they appear in the event's text, which ordered_json keeps as parsed,
// so the comparisons check the order the store wrote them in.
std::vector<std::string> keysOf(const nlohmann::ordered_json &object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// The id's 16 bytes in unpadded base64url make 22 characters, the length checked for "i" below.
std::string base64UrlId(const QUuid &id)
{
    return id.toRfc4122().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

// Reads "?" for an event that is not an object or has no "u", so a malformed event still shows up
// in the comparison.
std::vector<std::string> namesOf(const std::vector<zttest::CollectedEvent> &events)
{
    std::vector<std::string> names;
    for (const zttest::CollectedEvent &event : events)
        names.push_back(event.value.is_object() ? event.value.value("u", std::string("?")) : std::string("?"));
    return names;
}

TelemetryEvent numbered(int n)
{
    return TelemetryEvent::msgShown(n, false);
}

// Reads "v" inside "z", or -1 where it is missing; for events made by numbered(n), the tests
// expect it to be n.
std::vector<int> msgVersions(const std::vector<zttest::CollectedEvent> &events)
{
    std::vector<int> versions;
    for (const zttest::CollectedEvent &event : events)
        versions.push_back(event.value["z"].value("v", -1));
    return versions;
}

TEST(EditorTelemetry, OneUploadCarriesSealedEncryptedEventsAsTheCollectorExpects)
{
    StoreRig rig;
    ASSERT_TRUE(rig.collector.isRunning());
    std::unique_ptr<EditorTelemetry> telemetry = rig.open();
    ASSERT_TRUE(telemetry);
    EXPECT_TRUE(telemetry->isInitialized());
    EXPECT_TRUE(telemetry->isSendingEnabled());
    // The open's own upload found nothing to send.
    EXPECT_EQ(rig.collector.requestCount(), 0);
    // 30 seconds: the period with no back-off added.
    EXPECT_EQ(telemetry->nextIntervalMs(), 30000);

    TelemetryEvent trig = TelemetryEvent::acTrig(QString(), QString());
    const QUuid trigId = trig.id;
    telemetry->record(trig);
    telemetry->record(TelemetryEvent::disconnect(HubSerialNumber::fromString("ZT-0000001")));
    telemetry->waitUntilIdle();
    DatabaseReader db(rig.path);
    EXPECT_EQ(db.count("telemetry"), 2);
    EXPECT_EQ(rig.collector.requestCount(), 0);

    StoreRig::upload(*telemetry);
    ASSERT_EQ(rig.collector.requestCount(), 1);
    const zttest::CollectorRequest request = rig.collector.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/zentrel/telemetry/v1/");
    EXPECT_EQ(request.header("User-Agent"), "ZentrelEditor / 1.17.0 ['Varnek'] Windows");
    EXPECT_EQ(request.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(request.header("Content-Length"), std::to_string(request.body.size()));
    EXPECT_FALSE(request.hasHeader("Content-Encoding"));
    EXPECT_EQ(request.status, 200);

    // 80 00 01 00, then a sealed key of 256 bytes that opens to 16.
    ASSERT_GE(request.body.size(), 4u + 256u);
    // The high bit marks a key header and the rest is its length: 0x100 = 256.
    EXPECT_EQ(QByteArray::fromStdString(request.body.substr(0, 4)).toHex(), QByteArray("80000100"));
    const zttest::CollectedUpload &upload = request.upload;
    EXPECT_TRUE(upload.problems.empty()) << upload.problems.front();
    // One letter per item in body order: the key, then the two events.
    EXPECT_EQ(upload.layout, "kee");
    ASSERT_EQ(upload.keys.size(), 1u);
    EXPECT_EQ(upload.keys[0].size(), 16u);
    EXPECT_EQ(upload.sealedSizes[0], 256u);

    ASSERT_EQ(upload.events.size(), 2u);
    for (const zttest::CollectedEvent &event : upload.events) {
        SCOPED_TRACE(event.json);
        // The size is a 16-byte prefix plus the text padded to the next whole block, with a full
        // extra block when the text already fills whole blocks. So 40 bytes encrypt to 16 + 32 +
        // 16 = 64, and 48 bytes to 16 + 48 + 16 = 80.
        EXPECT_EQ(event.size, 16 + 16 * (event.json.size() / 16) + 16);
        ASSERT_TRUE(event.value.is_object());
        EXPECT_EQ(keysOf(event.value), (std::vector<std::string>{"_", "i", "u", "v", "w", "x", "y", "z"}));
        EXPECT_EQ(event.value["v"], 1);
        EXPECT_EQ(event.value["w"], "1.17.0");
        EXPECT_EQ(event.value["w"], kApplicationVersion);
        EXPECT_EQ(event.value["i"].get<std::string>().size(), 22u);
        EXPECT_EQ(event.value["x"], base64UrlId(rig.sessionId));
        EXPECT_EQ(event.value["y"], base64UrlId(rig.installationId));
        const std::string time = event.value["_"].get<std::string>();
        // A UTC time with milliseconds: 10 characters of date, "T" at index 10, 12 characters of
        // time, then "Z".
        EXPECT_EQ(time.size(), 24u);
        EXPECT_EQ(time[10], 'T');
        EXPECT_EQ(time.back(), 'Z');
        EXPECT_TRUE(QDateTime::fromString(QString::fromStdString(time), Qt::ISODateWithMs).isValid());
    }
    // The events in the order recorded; their texts exactly as the store wrote them.
    EXPECT_EQ(upload.events[0].json.find("\"u\":\"ac_trig\",\"v\":1,"), upload.events[0].json.find("\"u\""));
    EXPECT_NE(upload.events[0].json.find("\"z\":{}}"), std::string::npos);
    EXPECT_EQ(upload.events[0].value["i"], base64UrlId(trigId));
    EXPECT_EQ(upload.events[1].value["u"], "disconnect");
    // A fixed 43 characters appear where the 10-character serial would be.
    EXPECT_EQ(upload.events[1].value["z"]["sn"].get<std::string>().size(), 43u);
    // Nothing of the serial leaves the machine but its hash.
    EXPECT_EQ(request.body.find("ZT-0000001"), std::string::npos);
    for (const zttest::CollectedEvent &event : upload.events)
        EXPECT_EQ(event.json.find("ZT-"), std::string::npos);

    EXPECT_EQ(db.count("telemetry"), 0);
    EXPECT_EQ(telemetry->nextIntervalMs(), 30000);
}

// The events are encrypted, but the database says when the editor ran and how often: it and its
// log files are the user's alone, whatever the process's mask, also when an earlier editor left them
// readable by others.
TEST(EditorTelemetry, TheDatabaseAndItsLogFilesArePrivateToTheUser)
{
    // lstat reports the path's own mode without following a link; permission and special bits are
    // kept, and -1 means the file does not exist.
    const auto modeOf = [](const QByteArray &path) {
        struct stat status = {};
        return ::lstat(path.constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
    };
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "left readable by an earlier editor" : "made now");
        StoreRig rig;
        if (existing) {
            rig.open().reset();
            // A first open makes the database files; they are then opened, creating any that are
            // missing, and widened to 0644 before the store opens them again.
            for (const char *suffix : {"", "-wal", "-shm"}) {
                QFile file(QString::fromUtf8(rig.path + suffix));
                ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                ASSERT_EQ(::chmod((rig.path + suffix).constData(), 0644), 0);
            }
        }
        // With a mask of 0 nothing narrows the files the store creates, so any 0600 comes from the
        // store itself; the mask is restored right after the open.
        const mode_t savedMask = ::umask(0);
        std::unique_ptr<EditorTelemetry> telemetry = rig.open();
        ::umask(savedMask);
        ASSERT_TRUE(telemetry);
        telemetry->record(numbered(1));
        telemetry->waitUntilIdle();
        for (const char *suffix : {"", "-wal", "-shm"}) {
            SCOPED_TRACE(suffix);
            EXPECT_EQ(modeOf(rig.path + suffix), 0600);
        }
    }
}

TEST(EditorTelemetry, FailedUploadsKeepTheRowsAndBackOff)
{
    StoreRig rig;
    std::unique_ptr<EditorTelemetry> telemetry = rig.open();
    ASSERT_TRUE(telemetry);
    telemetry->record(numbered(1));
    telemetry->record(numbered(2));
    telemetry->waitUntilIdle();
    DatabaseReader db(rig.path);

    rig.collector.setAnswer(zttest::FakeTelemetryCollector::Answer::ServerError);
    // Each failure adds a back-off to the 30-second period, tripling from 3 seconds: 3, 9, 27, 81
    // and 243, and it stays at 243 on the sixth failure.
    const int expectedSeconds[] = {33, 39, 57, 111, 273, 273};
    int attempt = 0;
    for (int seconds : expectedSeconds) {
        SCOPED_TRACE(seconds);
        StoreRig::upload(*telemetry);
        EXPECT_EQ(rig.collector.requestCount(), ++attempt);
        EXPECT_EQ(db.count("telemetry"), 2);
        EXPECT_EQ(telemetry->nextIntervalMs(), seconds * 1000);
    }

    rig.collector.setAnswer(zttest::FakeTelemetryCollector::Answer::Ok);
    StoreRig::upload(*telemetry);
    EXPECT_EQ(db.count("telemetry"), 0);
    EXPECT_EQ(telemetry->nextIntervalMs(), 30000);
    EXPECT_EQ(telemetry->backoffSeconds(), 0);
    // The events went once with the 200, though they were posted before.
    EXPECT_EQ(msgVersions(rig.collector.acceptedEvents()), (std::vector<int>{1, 2}));
}

TEST(EditorTelemetry, TheTimerUploadsAtTheShortenedPeriod)
{
    TelemetryTimings timings;
    timings.period = std::chrono::milliseconds(20);
    timings.backoffUnit = std::chrono::milliseconds(1);
    ScopedTimings shortened(timings);
    StoreRig rig;
    std::unique_ptr<EditorTelemetry> telemetry = rig.open();
    ASSERT_TRUE(telemetry);
    EXPECT_EQ(telemetry->nextIntervalMs(), 20);
    telemetry->record(numbered(5));
    // No trigger: the timer sends it.
    EXPECT_TRUE(waitFor([&] { return rig.collector.acceptedEvents().size() == 1; }));
    rig.collector.setAnswer(zttest::FakeTelemetryCollector::Answer::ServerError);
    telemetry->record(numbered(6));
    // The first failure sets 3 and the next timer-driven failure sets 9, so reaching 9 shows the
    // timer retrying after its shortened back-off.
    EXPECT_TRUE(waitFor([&] { return telemetry->backoffSeconds() == 9; }));
}

TEST(EditorTelemetry, WithNothingStoredATickSendsNothing)
{
    StoreRig rig;
    std::unique_ptr<EditorTelemetry> telemetry = rig.open();
    ASSERT_TRUE(telemetry);
    for (int i = 0; i < 3; ++i)
        StoreRig::upload(*telemetry);
    EXPECT_EQ(rig.collector.requestCount(), 0);
    EXPECT_EQ(telemetry->nextIntervalMs(), 30000);
}

TEST(EditorTelemetry, OpeningWithoutConsentDropsEverythingStoredAndSendsNothing)
{
    StoreRig rig;
    {
        // A run whose uploads all fail leaves its key and events behind.
        rig.collector.setAnswer(zttest::FakeTelemetryCollector::Answer::ServerError);
        std::unique_ptr<EditorTelemetry> telemetry = rig.open();
        ASSERT_TRUE(telemetry);
        telemetry->record(numbered(1));
        telemetry->record(numbered(2));
    }
    DatabaseReader db(rig.path);
    EXPECT_EQ(db.count("telemetry"), 2);
    EXPECT_EQ(db.count("keys"), 1);
    // The key is read as hex so the test can show the reopened store replaced it rather than kept
    // it.
    const std::vector<std::string> oldKeys = db.texts("SELECT hex(key) FROM keys");
    rig.collector.clearRequests();
    rig.collector.setAnswer(zttest::FakeTelemetryCollector::Answer::Ok);
    {
        std::unique_ptr<EditorTelemetry> telemetry = rig.open(false);
        ASSERT_TRUE(telemetry);
        EXPECT_FALSE(telemetry->isSendingEnabled());
        // Nothing collected before stays: only this run's key is there.
        EXPECT_EQ(db.count("telemetry"), 0);
        EXPECT_EQ(db.count("keys"), 1);
        EXPECT_NE(db.texts("SELECT hex(key) FROM keys"), oldKeys);
        telemetry->record(numbered(3));
        StoreRig::upload(*telemetry);
        EXPECT_EQ(db.count("telemetry"), 1);
    }
    // Neither the ticks nor the last upload at the end sent anything.
    EXPECT_EQ(rig.collector.requestCount(), 0);
}

TEST(EditorTelemetry, SwitchingSendingOffDeliversWhatWasStoredThenNothing)
{
    StoreRig rig;
    {
        std::unique_ptr<EditorTelemetry> telemetry = rig.open();
        ASSERT_TRUE(telemetry);
        telemetry->record(numbered(1));
        telemetry->record(TelemetryEvent::settingChange(false));
        // No wait: the switch itself waits for the writes.
        telemetry->setSendingEnabled(false);
        EXPECT_FALSE(telemetry->isSendingEnabled());
        // Checked with no wait, which shows the switch had already sent both events when it
        // returned.
        EXPECT_EQ(namesOf(rig.collector.acceptedEvents()),
                  (std::vector<std::string>{"msg_shown", "setting_change"}));
        EXPECT_EQ(rig.collector.acceptedEvents().back().value["z"]["t"], false);

        telemetry->record(numbered(2));
        StoreRig::upload(*telemetry);
    }
    // Only the switch's upload was sent; event 2, recorded after it, stayed in the database.
    EXPECT_EQ(rig.collector.requestCount(), 1);
    EXPECT_EQ(DatabaseReader(rig.path).count("telemetry"), 1);

    // Switched on again, what is stored goes with the next upload.
    std::unique_ptr<EditorTelemetry> telemetry = rig.open(false);
    ASSERT_TRUE(telemetry);
    // Opening without consent dropped event 2, so only event 3 is there for the switch to send.
    telemetry->record(numbered(3));
    telemetry->setSendingEnabled(true);
    EXPECT_EQ(msgVersions(std::vector<zttest::CollectedEvent>{rig.collector.acceptedEvents().back()}),
              (std::vector<int>{3}));
}

TEST(EditorTelemetry, ASwitchMadeWhileAnotherWaitsIsTheOneThatHolds)
{
    // The switches' waits run the event loop, where the user may click again.
    for (const bool last : {false, true}) {
        SCOPED_TRACE(last);
        StoreRig rig;
        // Consent is given at open only when the last switch turns sending on, so the first switch
        // always changes the setting.
        std::unique_ptr<EditorTelemetry> telemetry = rig.open(last);
        ASSERT_TRUE(telemetry);
        telemetry->record(numbered(1));
        bool seenDuringWait = !last;
        // Posted to the event loop, which the first switch's wait runs, so this second switch
        // starts while the first is still waiting.
        QTimer::singleShot(0, telemetry.get(), [&] {
            // The first switch is reported at once.
            seenDuringWait = telemetry->isSendingEnabled();
            telemetry->record(TelemetryEvent::settingChange(last));
            telemetry->setSendingEnabled(last);
        });
        telemetry->setSendingEnabled(!last);
        EXPECT_EQ(seenDuringWait, !last);
        EXPECT_EQ(telemetry->isSendingEnabled(), last);
        // Both switches delivered what was recorded before them, the second one's event included.
        EXPECT_EQ(namesOf(rig.collector.acceptedEvents()), (std::vector<std::string>{"msg_shown", "setting_change"}));
        const int requests = rig.collector.requestCount();
        telemetry->record(numbered(2));
        telemetry->waitUntilIdle();
        StoreRig::upload(*telemetry);
        // After both switches, sending follows the last one: a new upload goes out only when that
        // switch turned sending on.
        EXPECT_EQ(rig.collector.requestCount(), last ? requests + 1 : requests);
    }
}

TEST(EditorTelemetry, BatchesOfFiftyAndA200DeletesExactlyThose)
{
    StoreRig rig;
    rig.collector.setAnswer(zttest::FakeTelemetryCollector::Answer::ServerError);
    std::unique_ptr<EditorTelemetry> telemetry = rig.open();
    ASSERT_TRUE(telemetry);
    // Uploads fail while these are recorded, so all 60 stay in the database.
    for (int i = 1; i <= 60; ++i)
        telemetry->record(numbered(i));
    telemetry->waitUntilIdle();
    DatabaseReader db(rig.path);
    ASSERT_EQ(db.count("telemetry"), 60);
    const std::vector<long long> ids = db.column("SELECT id FROM telemetry ORDER BY id");

    rig.collector.setAnswer(zttest::FakeTelemetryCollector::Answer::Ok);
    StoreRig::upload(*telemetry);
    ASSERT_EQ(rig.collector.requestCount(), 1);
    const zttest::CollectedUpload first = rig.collector.requests()[0].upload;
    EXPECT_TRUE(first.problems.empty()) << first.problems.front();
    std::vector<int> expected;
    for (int i = 1; i <= 50; ++i)
        expected.push_back(i);
    EXPECT_EQ(msgVersions(first.events), expected);
    // The 200 deleted the 50 rows that were sent, those with the lowest ids, and only those.
    EXPECT_EQ(db.column("SELECT id FROM telemetry ORDER BY id"), std::vector<long long>(ids.begin() + 50, ids.end()));

    StoreRig::upload(*telemetry);
    ASSERT_EQ(rig.collector.requestCount(), 2);
    // The ten rows left make up the second batch, and the 200 empties the table.
    EXPECT_EQ(rig.collector.requests()[1].upload.events.size(), 10u);
    EXPECT_EQ(db.count("telemetry"), 0);
}

TEST(EditorTelemetry, EventsOfTwoRunsGoInOneBatchUnderTheirOwnKeys)
{
    StoreRig rig;
    rig.collector.setAnswer(zttest::FakeTelemetryCollector::Answer::ServerError);
    {
        std::unique_ptr<EditorTelemetry> telemetry = rig.open();
        ASSERT_TRUE(telemetry);
        for (int i = 1; i <= 3; ++i)
            telemetry->record(numbered(i));
    }
    std::unique_ptr<EditorTelemetry> telemetry = rig.open();
    ASSERT_TRUE(telemetry);
    telemetry->record(numbered(4));
    telemetry->record(numbered(5));
    telemetry->waitUntilIdle();
    DatabaseReader db(rig.path);
    EXPECT_EQ(db.count("keys"), 2);
    rig.collector.clearRequests();
    rig.collector.setAnswer(zttest::FakeTelemetryCollector::Answer::Ok);

    StoreRig::upload(*telemetry);
    ASSERT_EQ(rig.collector.requestCount(), 1);
    const zttest::CollectedUpload upload = rig.collector.requests()[0].upload;
    EXPECT_TRUE(upload.problems.empty()) << upload.problems.front();
    // Each run's key header comes before its own events: the first run's key with 3 events, then
    // the second run's key with 2 events.
    EXPECT_EQ(upload.layout, "keeekee");
    ASSERT_EQ(upload.keys.size(), 2u);
    EXPECT_NE(upload.keys[0], upload.keys[1]);
    EXPECT_EQ(msgVersions(upload.events), (std::vector<int>{1, 2, 3, 4, 5}));
    // The fourth event, the second run's first, belongs to the second key.
    EXPECT_EQ(upload.events[3].keyIndex, 1u);
    EXPECT_EQ(db.count("telemetry"), 0);
    // The earlier run's key, now without events, stays until it is an hour old.
    EXPECT_EQ(db.count("keys"), 2);
}

TEST(EditorTelemetry, TheOpenPurgesOldUnusedKeysAndEventsWithoutAKey)
{
    StoreRig rig;
    {
        rig.collector.setAnswer(zttest::FakeTelemetryCollector::Answer::ServerError);
        std::unique_ptr<EditorTelemetry> telemetry = rig.open();
        ASSERT_TRUE(telemetry);
        telemetry->record(numbered(1));
    }
    DatabaseReader db(rig.path);
    // One second past the hour, so these keys count as old.
    const long long hourAndMore = QDateTime::currentSecsSinceEpoch() - 3601;
    const std::string old = std::to_string(hourAndMore);
    ASSERT_TRUE(db.exec("UPDATE keys SET ts = " + old));
    // Key 100 is old and has no event, and key 101 is recent and has none; the event below names
    // key 999, which does not exist.
    ASSERT_TRUE(db.exec("INSERT INTO keys (id, key, ts) VALUES (100, x'01', " + old + ")"));
    ASSERT_TRUE(db.exec("INSERT INTO keys (id, key, ts) VALUES (101, x'02', "
                        + std::to_string(QDateTime::currentSecsSinceEpoch()) + ")"));
    ASSERT_TRUE(db.exec("INSERT INTO telemetry (key_id, event) VALUES (999, x'00')"));
    // The first run's key is the only id below 100, and it still has its event.
    const long long earlierKey = db.column("SELECT id FROM keys WHERE id < 100").at(0);

    std::unique_ptr<EditorTelemetry> telemetry = rig.open();
    ASSERT_TRUE(telemetry);
    // Kept: the old key that still has an event, the recent one and this run's; gone: the old
    // unused key and the event whose key does not exist.
    const std::vector<long long> keys = db.column("SELECT id FROM keys ORDER BY id");
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0], earlierKey);
    EXPECT_EQ(keys[1], 101);
    // This run's key is made after the rows inserted above, so its id is greater than 101.
    EXPECT_GT(keys[2], 101);
    EXPECT_EQ(db.count("telemetry"), 1);
}

TEST(EditorTelemetry, AnEventTooLargeForAnyBodyIsNotStored)
{
    StoreRig rig;
    std::unique_ptr<EditorTelemetry> telemetry = rig.open();
    ASSERT_TRUE(telemetry);
    TelemetryEvent huge = TelemetryEvent::laReq(QStringLiteral("GET"), QString(70000, QLatin1Char('p')), 200);
    telemetry->record(huge);
    // Just small enough: its encrypted form and the key header fill the body to 65,535 bytes.
    TelemetryEvent largest = TelemetryEvent::laReq(QStringLiteral("GET"), QString(), 200);
    const int overhead = telemetryEventJson(largest).size();
    // The room one event has beside a sealed key of 256 bytes within the body's 65,535 bytes.
    const int fits = TelemetryStreamPacker::maxEventBytes(256);
    // The largest text whose encryption fits: whole blocks below the limit, minus the IV and padding.
    const int text = (fits / 16) * 16 - 16 - 1;
    largest.properties.insert(QStringLiteral("ep"), QString(text - overhead, QLatin1Char('q')));
    ASSERT_EQ(telemetryEventJson(largest).size(), text);
    telemetry->record(largest);
    telemetry->record(numbered(7));
    telemetry->waitUntilIdle();
    DatabaseReader db(rig.path);
    EXPECT_EQ(db.count("telemetry"), 2);

    StoreRig::upload(*telemetry);
    // The largest event fills a body on its own, so the event recorded after it waits for the
    // second upload.
    EXPECT_EQ(namesOf(rig.collector.acceptedEvents()), (std::vector<std::string>{"la_req"}));
    StoreRig::upload(*telemetry);
    EXPECT_EQ(namesOf(rig.collector.acceptedEvents()), (std::vector<std::string>{"la_req", "msg_shown"}));
    for (const zttest::CollectorRequest &request : rig.collector.requests())
        EXPECT_TRUE(request.upload.problems.empty()) << request.upload.problems.front();
    EXPECT_EQ(db.count("telemetry"), 0);
}

TEST(EditorTelemetry, EventsRecordedDuringAnUploadStayAndGoOnce)
{
    StoreRig rig;
    std::unique_ptr<EditorTelemetry> telemetry = rig.open();
    ASSERT_TRUE(telemetry);
    for (int i = 1; i <= 3; ++i)
        telemetry->record(numbered(i));
    telemetry->waitUntilIdle();
    DatabaseReader db(rig.path);

    // The collector keeps the upload's request open without answering it until releaseHeld is
    // called.
    rig.collector.setAnswer(zttest::FakeTelemetryCollector::Answer::Hold);
    telemetry->triggerSending();
    ASSERT_TRUE(rig.collector.waitForRequests(1));
    // The writer goes on while the upload waits for its answer.
    telemetry->record(numbered(4));
    telemetry->record(numbered(5));
    // Polled, because the writes go on independently of the held upload.
    ASSERT_TRUE(waitFor([&] { return db.count("telemetry") == 5; }));
    rig.collector.setAnswer(zttest::FakeTelemetryCollector::Answer::Ok);
    rig.collector.releaseHeld();
    telemetry->waitUntilIdle();
    // Only the three rows the upload carried were deleted; the two written during it remain.
    EXPECT_EQ(db.count("telemetry"), 2);
    EXPECT_EQ(telemetry->backoffSeconds(), 0);

    StoreRig::upload(*telemetry);
    // Each event was accepted exactly once, the ones written during the held upload included.
    EXPECT_EQ(msgVersions(rig.collector.acceptedEvents()), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(db.count("telemetry"), 0);
}

TEST(EditorTelemetry, OnlyTheCollectorsOwnCertificateIsTrusted)
{
    StoreRig rig;
    zttest::TestCertificateAuthority stranger("Another CA");
    // The collector's certificate is of the rig's CA; the store trusts another one only.
    TelemetryEndpoint endpoint = rig.endpoint();
    endpoint.caBundlePath = QString::fromStdString(stranger.caCertificatePath());
    // The store is opened by hand so it can be given the other CA's bundle.
    auto telemetry = std::make_unique<EditorTelemetry>(endpoint, testPublicKey());
    ASSERT_TRUE(telemetry->openDatabase(true, rig.path, rig.installationId, rig.sessionId));
    telemetry->waitUntilIdle();
    telemetry->record(numbered(1));
    telemetry->waitUntilIdle();
    StoreRig::upload(*telemetry);
    EXPECT_EQ(rig.collector.requestCount(), 0);
    // No request reached the collector, yet the store backs off as it does after any failed
    // upload, and it keeps the row.
    EXPECT_EQ(telemetry->backoffSeconds(), 3);
    EXPECT_EQ(DatabaseReader(rig.path).count("telemetry"), 1);
}

TEST(EditorTelemetry, WithoutRandomBytesTheOpenFailsAndNothingIsStored)
{
    StoreRig rig;
    auto telemetry = std::make_unique<EditorTelemetry>(
        rig.endpoint(), std::make_unique<Encryption>(testPublicKey(), [](unsigned char *, int) { return false; }));
    EXPECT_FALSE(telemetry->openDatabase(true, rig.path, rig.installationId, rig.sessionId));
    EXPECT_FALSE(telemetry->isInitialized());
    // record and triggerSending on a store whose open failed must write nothing and send nothing.
    telemetry->record(numbered(1));
    telemetry->triggerSending();
    telemetry->waitUntilIdle();
    telemetry.reset();
    DatabaseReader db(rig.path);
    EXPECT_EQ(db.count("keys"), 0);
    EXPECT_EQ(db.count("telemetry"), 0);
    EXPECT_EQ(rig.collector.requestCount(), 0);
}

TEST(EditorTelemetry, AnUnopenableDatabaseLeavesTheStoreUnopened)
{
    StoreRig rig;
    auto telemetry = rig.make();
    // The folder does not exist, so the database cannot be created.
    EXPECT_FALSE(telemetry->openDatabase(true, rig.directory.filePath(QStringLiteral("missing/dir/x.db")).toUtf8(),
                                         rig.installationId, rig.sessionId));
    EXPECT_FALSE(telemetry->isInitialized());
    // Calls on the unopened store still have to return; the test checks only that waitUntilIdle
    // comes back.
    telemetry->record(numbered(1));
    telemetry->waitUntilIdle();
}

TEST(EditorTelemetry, ClosingWhileTheCollectorHoldsTheUploadEndsAtTheTimeOut)
{
    TelemetryTimings timings;
    // One-second time-outs, so a held upload gives up well within the bound checked below.
    timings.connectTimeout = std::chrono::milliseconds(1000);
    timings.readTimeout = std::chrono::milliseconds(1000);
    ScopedTimings shortened(timings);
    StoreRig rig;
    std::unique_ptr<EditorTelemetry> telemetry = rig.open();
    ASSERT_TRUE(telemetry);
    rig.collector.setAnswer(zttest::FakeTelemetryCollector::Answer::Hold);
    telemetry->record(numbered(1));
    telemetry->waitUntilIdle();
    telemetry->triggerSending();
    ASSERT_TRUE(rig.collector.waitForRequests(1));
    QElapsedTimer closing;
    closing.start();
    telemetry.reset();
    // Held for up to two minutes, the uploads gave up at their read time-out.
    EXPECT_LT(closing.elapsed(), 60000);
    // The held upload was never answered, so its row stays in the database.
    EXPECT_EQ(DatabaseReader(rig.path).count("telemetry"), 1);
}

TEST(EditorTelemetry, ClosingMakesOneLastUploadWhenNoneHasJustFailed)
{
    StoreRig rig;
    std::unique_ptr<EditorTelemetry> telemetry = rig.open();
    ASSERT_TRUE(telemetry);
    // A failure long past does not keep the last upload from being made.
    rig.collector.setAnswer(zttest::FakeTelemetryCollector::Answer::ServerError);
    telemetry->record(numbered(1));
    telemetry->waitUntilIdle();
    StoreRig::upload(*telemetry);
    ASSERT_EQ(telemetry->backoffSeconds(), 3);
    rig.collector.setAnswer(zttest::FakeTelemetryCollector::Answer::Ok);
    telemetry->record(numbered(2));
    // No wait: the store waits for the write before its last upload.
    telemetry.reset();
    // The last upload carried both the row kept from the failed upload and the event recorded just
    // before closing.
    EXPECT_EQ(msgVersions(rig.collector.acceptedEvents()), (std::vector<int>{1, 2}));
    EXPECT_EQ(DatabaseReader(rig.path).count("telemetry"), 0);
}

} // namespace
} // namespace telemetry_test
