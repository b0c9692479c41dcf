// The usage events' names and property keys, the hashed serial, and the in-memory telemetry the
// window uses until the telemetry library is installed.

#include "app/editortelemetry.h"
#include "app/telemetryevent.h"

#include "document/loomcraterecords.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace {

// Returns the event's property keys sorted, so that NamesAndKeys compares key sets without
// depending on the order in which either side lists them.
QStringList keys(const TelemetryEvent &event)
{
    QStringList k = event.properties.keys();
    k.sort();
    return k;
}

// Takes the list by value and sorts that copy, so the expected key lists in the cases can be
// written in any order.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

TEST(TelemetryEvent, NamesAndKeys)
{
    const HubSerialNumber serial = HubSerialNumber::fromString("ZT-0000001");
    const version_info_t hw(1, 10, 0), sw(1, 16, 8);
    loomcrate::PatchExtended patch;
    patch.id = 42;
    patch.title = "Title";
    patch.link = "https://example.invalid/p/42";
    PortNameStatistics stats;
    QStringList statisticKeys;
    // Nine statistic suffixes. Each one is combined with a side letter to form a key, such as
    // "ppo" or "dmax".
    for (const char *suffix : {"po", "pi", "pc", "vo", "vi", "vc", "min", "max", "avg"})
        statisticKeys << QString::fromLatin1(suffix);
    // prefixed("p") yields the nine keys "ppo", "ppi" through "pavg"; prefixed("d") yields "dpo"
    // through "davg".
    const auto prefixed = [&](const char *side) {
        QStringList out;
        for (const QString &k : statisticKeys)
            out << QString::fromLatin1(side) + k;
        return out;
    };

    struct Case
    {
        TelemetryEvent event;
        const char *name;
        QStringList keys;
    };
    // Each case pairs a factory call with its event name and its exact key set, so an extra or a
    // missing property fails. Empty action and trigger strings give acTrig no keys at all.
    // mergeNames carries both the p and d sets, while portNameEdit carries only the d set when its
    // first argument is 1 and only the p set when it is 0. updateCheckSettingChange shares the
    // name "setting_change" but uses key "u".
    const Case cases[] = {
        {TelemetryEvent::launch("Windows", "1.17.0", true, false), "launch",
         {"p", "v", "t", "u", "bca", "cca", "ba", "pt", "pv", "kt", "kv", "osvt", "osv1", "osv2", "osv3"}},
        {TelemetryEvent::exit({}, 0), "exit", {"ais", "aiv"}},
        {TelemetryEvent::onInitialized({}, 0, true), "on_initialized", {"ais", "aiv", "aie"}},
        {TelemetryEvent::acClosed({}, 1, false), "ac_closed", {"ais", "aiv", "aie"}},
        {TelemetryEvent::acTrig("install", "codex"), "ac_trig", {"aia", "ait"}},
        {TelemetryEvent::acTrig("", ""), "ac_trig", {}},
        {TelemetryEvent::connect(serial, 0, 2, false, hw, sw), "connect", {"sn", "r", "m", "p", "hw", "sw"}},
        {TelemetryEvent::disconnect(serial), "disconnect", {"sn"}},
        {TelemetryEvent::syncError(serial, 5, false, true, "lost"), "sync_error", {"sn", "r", "s", "f", "e"}},
        {TelemetryEvent::fwUpStart(1, serial, hw, sw, "offline", "fw.vfw"), "fw_up_start",
         {"t", "sn", "hw", "sw", "ov", "fn"}},
        {TelemetryEvent::fwUpDone(1, serial, hw, sw, 3, 0, "done", 0), "fw_up_done",
         {"t", "sn", "hw", "sw", "st", "er", "lt", "lc"}},
        {TelemetryEvent::insertPreview(0, 1, 2, 3, 4, 5), "insert_preview", {"s", "r", "mst", "mat", "snamt", "snait"}},
        {TelemetryEvent::lcPatchShown(patch, true), "lc_patch_shown", {"i", "t", "u", "d"}},
        {TelemetryEvent::lcPatchImported(patch, false, 0), "lc_patch_imported", {"i", "t", "u", "d", "r"}},
        {TelemetryEvent::mergeNames(1, stats, stats, -2), "merge_names",
         QStringList({"s", "r"}) + prefixed("p") + prefixed("d")},
        {TelemetryEvent::portNameEdit(1, 1, stats), "port_name_edit", QStringList({"s", "r"}) + prefixed("d")},
        {TelemetryEvent::portNameEdit(0, 1, stats), "port_name_edit", QStringList({"s", "r"}) + prefixed("p")},
        {TelemetryEvent::settingChange(true), "setting_change", {"t"}},
        {TelemetryEvent::updateCheckSettingChange(false), "setting_change", {"u"}},
        {TelemetryEvent::msgShown(3, true), "msg_shown", {"v", "f"}},
        {TelemetryEvent::laReq("GET", "/api", 200), "la_req", {"mt", "ep", "sc"}},
        {TelemetryEvent::laReqSum(10, {}), "la_req_sum", {"ms", "rows"}},
    };
    // SCOPED_TRACE names the failing case. The checks on id, installationId and timestamp hold for
    // every factory, whatever its properties.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.event.name, QLatin1String(c.name));
        EXPECT_EQ(keys(c.event), sorted(c.keys));
        EXPECT_FALSE(c.event.id.isNull());
        // Factories leave the installation ID null; InMemoryTelemetry stamps it when it records
        // the event, as the last test shows.
        EXPECT_TRUE(c.event.installationId.isNull());
        EXPECT_EQ(c.event.timestamp.timeSpec(), Qt::UTC);
    }
}

TEST(TelemetryEvent, Values)
{
    const HubSerialNumber serial = HubSerialNumber::fromString("ZT-0000001");
    const TelemetryEvent connect = TelemetryEvent::connect(serial, 3, 2, true, version_info_t(1, 10, 0),
                                                           version_info_t(1, 16, 8, 1));
    // The hardware version is formatted differently from the software one: (1, 10, 0) reads
    // "1.0a", while (1, 16, 8, 1) reads "1.16.8", dropping its fourth part.
    EXPECT_EQ(connect.properties.value("hw").toString(), QStringLiteral("1.0a"));
    EXPECT_EQ(connect.properties.value("sw").toString(), QStringLiteral("1.16.8"));
    // p is stored as the integer 1 for the flag true. r keeps the value 3 as passed.
    EXPECT_EQ(connect.properties.value("p").toInt(), 1);
    EXPECT_EQ(connect.properties.value("r").toInt(), 3);

    const TelemetryEvent error = TelemetryEvent::syncError(serial, -1, true, false, QStringLiteral("gone"));
    // With the flags true and false, s is expected as the integer 1 and f as the bool false. The
    // QVariant comparison therefore checks each property's stored type as well as its value.
    EXPECT_EQ(error.properties.value("s"), QVariant(1));
    EXPECT_EQ(error.properties.value("f"), QVariant(false));

    const TelemetryEvent trig = TelemetryEvent::acTrig(QStringLiteral("manual"), QString());
    // The empty trigger is left out rather than stored as an empty string, so the whole map is
    // just {"aia": "manual"}.
    EXPECT_EQ(trig.properties, (QVariantMap{{"aia", "manual"}}));
}

TEST(TelemetryEvent, SerialIsHashedNeverSent)
{
    const HubSerialNumber serial = HubSerialNumber::fromString("ZT-0000001");
    const QString hashed = hashedSerial(serial);
    // A SHA-256 digest is 32 bytes. Base64 of 32 bytes needs 44 characters including one '=' of
    // padding, and with padding omitted that leaves 43.
    EXPECT_EQ(hashed.size(), 43);
    EXPECT_FALSE(hashed.contains(QLatin1Char('=')));
    EXPECT_FALSE(hashed.contains(QLatin1String("ZT-")));
    // The expected value is built independently with the URL-safe alphabet and no padding, and
    // compared byte for byte.
    const QByteArray expected = QCryptographicHash::hash("ZT-0000001", QCryptographicHash::Sha256)
                                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    EXPECT_EQ(hashed.toLatin1(), expected);
    EXPECT_NE(hashedSerial(HubSerialNumber::fromString("ZT-0000002")), hashed);
}

TEST(InMemoryTelemetry, KeepsEventsOnlyOnceOpenedAndStampsThem)
{
    InMemoryTelemetry telemetry;
    // Before openDatabase the telemetry is not initialized and still reports sending enabled.
    // Events recorded then are dropped.
    EXPECT_FALSE(telemetry.isInitialized());
    EXPECT_TRUE(telemetry.isSendingEnabled());
    telemetry.record(TelemetryEvent::settingChange(true));
    EXPECT_TRUE(telemetry.events().empty());

    const QUuid installation = QUuid::createUuid();
    const QUuid session = QUuid::createUuid();
    // Once opened with false as the first argument, isSendingEnabled reports false. Recorded
    // events now take the installation and session IDs passed here.
    EXPECT_TRUE(telemetry.openDatabase(false, "unused.db", installation, session));
    EXPECT_TRUE(telemetry.isInitialized());
    EXPECT_FALSE(telemetry.isSendingEnabled());
    telemetry.record(TelemetryEvent::settingChange(false));
    ASSERT_EQ(telemetry.events().size(), 1u);
    EXPECT_EQ(telemetry.events()[0].installationId, installation);
    EXPECT_EQ(telemetry.events()[0].sessionId, session);

    // After this loop there have been 1 + kMaxEvents + 5 events, and only the newest kMaxEvents
    // are kept. The setting change and messages 0 to 4 are dropped, so the front is message 5 and
    // the back is message kMaxEvents + 4.
    for (size_t i = 0; i < InMemoryTelemetry::kMaxEvents + 5; ++i)
        telemetry.record(TelemetryEvent::msgShown(int(i), false));
    EXPECT_EQ(telemetry.events().size(), InMemoryTelemetry::kMaxEvents);
    EXPECT_EQ(telemetry.events().back().properties.value("v").toInt(), int(InMemoryTelemetry::kMaxEvents + 4));
    EXPECT_EQ(telemetry.events().front().properties.value("v").toInt(), 5);
}

} // namespace
