// The event catalogue as it leaves the machine: every factory's name, property keys and the JSON
// type of each value in the stored event, and the values with a rule of their own (empty "ac_trig",
// the hashed serial, release times as UTC text only when known, "wn_started"'s empty "v").

#include "telemetry/telemetrytasks.h"

#include "app/telemetryevent.h"
#include "document/loomcraterecords.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace telemetry_test {
namespace {

// "s" string, "n" number, "b" bool, "o" object, "a" array.
const char *typeOf(const QJsonValue &value)
{
    // Maps a JSON value's type to the one-letter codes the expected tables use; null and undefined
    // values come out as "?", which no table lists, so a property stored as null makes its case
    // fail.
    switch (value.type()) {
    case QJsonValue::String:
        return "s";
    case QJsonValue::Double:
        return "n";
    case QJsonValue::Bool:
        return "b";
    case QJsonValue::Object:
        return "o";
    case QJsonValue::Array:
        return "a";
    default:
        return "?";
    }
}

// Serialises the event as it is stored and returns the object under "z", where its properties
// stand; if "z" is missing or not an object, the result is an empty object.
QJsonObject storedProperties(const TelemetryEvent &event)
{
    return QJsonDocument::fromJson(telemetryEventJson(event)).object().value(QStringLiteral("z")).toObject();
}

// A std::map keeps its keys sorted, so comparing two of these ignores the order in which the JSON
// object listed its members.
std::map<std::string, std::string> typesOf(const QJsonObject &object)
{
    std::map<std::string, std::string> types;
    for (auto it = object.begin(); it != object.end(); ++it)
        types[it.key().toStdString()] = typeOf(it.value());
    return types;
}

// A statistics block is nine numeric members that share one side prefix; for example "p" gives
// "ppo", "ppi", "ppc", "pvo", "pvi", "pvc", "pmin", "pmax" and "pavg".
std::map<std::string, std::string> statistics(const char *side)
{
    std::map<std::string, std::string> types;
    for (const char *suffix : {"po", "pi", "pc", "vo", "vi", "vc", "min", "max", "avg"})
        types[std::string(side) + suffix] = "n";
    return types;
}

// std::map::insert skips keys that are already present, so on a duplicate key the entry from a
// wins.
std::map<std::string, std::string> joined(std::map<std::string, std::string> a, const std::map<std::string, std::string> &b)
{
    a.insert(b.begin(), b.end());
    return a;
}

TEST(EventCatalogue, EveryFactoryWithItsKeysAndValueTypes)
{
    const HubSerialNumber serial = HubSerialNumber::fromString("ZT-0000001");
    const version_info_t hw(1, 10, 0), sw(1, 16, 8);
    loomcrate::PatchExtended patch;
    patch.id = 42;
    patch.title = "Title";
    patch.link = "https://loomcrate.example/p/42";
    const QVariantMap states{{QStringLiteral("codex"), QStringLiteral("outdated")}};
    // Given in UTC, so its text form needs no conversion when it is written as "cr" or "dr".
    const QDateTime released(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    PortNameStatistics names;
    // Above 2^31, so a value stored as a signed 32-bit number would show up wrong.
    names.max = 4000000000u;

    struct Case
    {
        TelemetryEvent event;
        const char *name;
        std::map<std::string, std::string> types;
    };
    // Members shared by the device events connect, fw_up_start and fw_up_done.
    const std::map<std::string, std::string> device{{"sn", "s"}, {"hw", "s"}, {"sw", "s"}};
    // Each case pairs a factory call with the event name it must carry and every property key with
    // its JSON type. An empty map means "z" must be empty, as for ac_trig with no action or
    // target, and wn_closed. portNameEdit with 1 first gives the "d" block and with 0 the "p"
    // block. setting_change comes from two factories, each with its own single key. A null
    // QDateTime drops "cr" and "dr".
    const Case cases[] = {
        {TelemetryEvent::launch("Windows", "1.17.0", true, false), "launch",
         {{"p", "s"}, {"v", "s"}, {"t", "b"}, {"u", "b"}, {"bca", "s"}, {"cca", "s"}, {"ba", "s"}, {"pt", "s"},
          {"pv", "s"}, {"kt", "s"}, {"kv", "s"}, {"osvt", "n"}, {"osv1", "n"}, {"osv2", "n"}, {"osv3", "n"}}},
        {TelemetryEvent::onInitialized(states, 1, true), "on_initialized", {{"ais", "o"}, {"aiv", "n"}, {"aie", "b"}}},
        {TelemetryEvent::exit(states, 1), "exit", {{"ais", "o"}, {"aiv", "n"}}},
        {TelemetryEvent::acTrig("install", "codex"), "ac_trig", {{"aia", "s"}, {"ait", "s"}}},
        {TelemetryEvent::acTrig("", ""), "ac_trig", {}},
        {TelemetryEvent::acClosed(states, 0, false), "ac_closed", {{"ais", "o"}, {"aiv", "n"}, {"aie", "b"}}},
        {TelemetryEvent::connect(serial, 0, 2, true, hw, sw), "connect",
         joined(device, {{"r", "n"}, {"m", "n"}, {"p", "n"}})},
        {TelemetryEvent::disconnect(serial), "disconnect", {{"sn", "s"}}},
        {TelemetryEvent::syncError(serial, 5, true, false, "lost"), "sync_error",
         {{"sn", "s"}, {"r", "n"}, {"e", "s"}, {"s", "n"}, {"f", "b"}}},
        {TelemetryEvent::fwUpStart(0, serial, hw, sw, "1.17.1", "https://x.example/fw.vfw"), "fw_up_start",
         joined(device, {{"t", "n"}, {"ov", "s"}, {"fn", "s"}})},
        {TelemetryEvent::fwUpDone(0, serial, hw, sw, 3, 0, "done", 0), "fw_up_done",
         joined(device, {{"t", "n"}, {"st", "n"}, {"er", "n"}, {"lt", "s"}, {"lc", "n"}})},
        {TelemetryEvent::insertPreview(1, -1, 0, 0, 0, 0), "insert_preview",
         {{"s", "n"}, {"r", "n"}, {"mst", "n"}, {"mat", "n"}, {"snamt", "n"}, {"snait", "n"}}},
        {TelemetryEvent::mergeNames(1, names, names, -2), "merge_names",
         joined(joined({{"s", "n"}, {"r", "n"}}, statistics("p")), statistics("d"))},
        {TelemetryEvent::portNameEdit(1, 1, names), "port_name_edit", joined({{"s", "n"}, {"r", "n"}}, statistics("d"))},
        {TelemetryEvent::portNameEdit(0, 1, names), "port_name_edit", joined({{"s", "n"}, {"r", "n"}}, statistics("p"))},
        {TelemetryEvent::laReq("GET", "/api/v1/status", 200), "la_req", {{"mt", "s"}, {"ep", "s"}, {"sc", "n"}}},
        {TelemetryEvent::laReqSum(300000, {QVariantMap{{"route", "status"}}}), "la_req_sum", {{"ms", "n"}, {"rows", "a"}}},
        {TelemetryEvent::lcPatchShown(patch, true), "lc_patch_shown", {{"i", "n"}, {"t", "s"}, {"u", "s"}, {"d", "b"}}},
        {TelemetryEvent::lcPatchImported(patch, false, 0), "lc_patch_imported",
         {{"i", "n"}, {"t", "s"}, {"u", "s"}, {"d", "b"}, {"r", "n"}}},
        {TelemetryEvent::msgShown(3, true), "msg_shown", {{"v", "n"}, {"f", "b"}}},
        {TelemetryEvent::wnShown(5, "1.18.0", "1.5.0", true, true, false), "wn_shown",
         {{"s", "n"}, {"ev", "s"}, {"fv", "s"}, {"eu", "b"}, {"fu", "b"}, {"fr", "b"}}},
        {TelemetryEvent::wnStarted(4), "wn_started", {{"s", "n"}, {"v", "s"}}},
        {TelemetryEvent::wnClosed(), "wn_closed", {}},
        {TelemetryEvent::settingChange(false), "setting_change", {{"t", "b"}}},
        {TelemetryEvent::updateCheckSettingChange(true), "setting_change", {{"u", "b"}}},
        {TelemetryEvent::ccnrpnUpStart("attempt", released), "ccnrpn_up_start", {{"a", "s"}, {"cr", "s"}}},
        {TelemetryEvent::ccnrpnUpStart("attempt", QDateTime()), "ccnrpn_up_start", {{"a", "s"}}},
        {TelemetryEvent::ccnrpnUpDone("attempt", "updated", 1234, 0, released, released), "ccnrpn_up_done",
         {{"a", "s"}, {"r", "s"}, {"ms", "n"}, {"er", "n"}, {"cr", "s"}, {"dr", "s"}}},
        {TelemetryEvent::ccnrpnUpDone("attempt", "canceled", 5, 0, QDateTime(), QDateTime()), "ccnrpn_up_done",
         {{"a", "s"}, {"r", "s"}, {"ms", "n"}, {"er", "n"}}},
    };
    // The name must match both the event's field and the stored "u" member, and the key set must
    // match exactly, so an extra or a missing property fails just as a wrong type does.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.event.name, QLatin1String(c.name));
        const QJsonObject stored = QJsonDocument::fromJson(telemetryEventJson(c.event)).object();
        EXPECT_EQ(stored.value(QStringLiteral("u")).toString(), QLatin1String(c.name));
        EXPECT_EQ(typesOf(stored.value(QStringLiteral("z")).toObject()), c.types);
    }
}

TEST(EventCatalogue, ValuesWithRulesOfTheirOwn)
{
    // Null QStrings must give an empty property object; the text search relies on the compact
    // form, with no blank between "z": and {}.
    EXPECT_NE(telemetryEventJson(TelemetryEvent::acTrig(QString(), QString())).indexOf("\"z\":{}"), -1);

    const QString hashed = storedProperties(TelemetryEvent::disconnect(HubSerialNumber::fromString("ZT-0000001")))
                               .value(QStringLiteral("sn"))
                               .toString();
    // SHA-256 gives 32 bytes; base64url without '=' padding writes them as ceil(32 * 4 / 3) = 43
    // characters, and the plain serial is never stored.
    EXPECT_EQ(hashed.size(), 43);
    EXPECT_EQ(hashed.toLatin1(), QCryptographicHash::hash("ZT-0000001", QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));

    // wn_started always carries "v", as an empty string rather than null or absent.
    EXPECT_EQ(storedProperties(TelemetryEvent::wnStarted(5)).value(QStringLiteral("v")), QJsonValue(QString()));

    // A release time in another zone is written as the same instant in UTC.
    const QDateTime local(QDate(2024, 5, 1), QTime(14, 30), QTimeZone(7200));
    // 14:30 at an offset of 7200 seconds (+02:00) is 12:30 UTC, which both "cr" and "dr" must show
    // with a trailing Z.
    const QJsonObject done = storedProperties(
        TelemetryEvent::ccnrpnUpDone(QStringLiteral("a"), QStringLiteral("up_to_date"), 4294967296LL, 7, local, local));
    EXPECT_EQ(done.value(QStringLiteral("cr")).toString(), QStringLiteral("2024-05-01T12:30:00Z"));
    EXPECT_EQ(done.value(QStringLiteral("dr")).toString(), QStringLiteral("2024-05-01T12:30:00Z"));
    // 4294967296 is 2^32, one past the 32-bit range, and must come back as the exact same JSON
    // number.
    EXPECT_EQ(done.value(QStringLiteral("ms")).toDouble(), 4294967296.0);
    EXPECT_EQ(done.value(QStringLiteral("er")).toInt(), 7);

    // Unsigned statistics above 2^31 stay the same number.
    PortNameStatistics names;
    names.max = 4000000000u;
    // portNameEdit with side 0 writes the "p" block, so the 4000000000 maximum lands in "pmax"
    // unchanged.
    EXPECT_EQ(storedProperties(TelemetryEvent::portNameEdit(0, 1, names)).value(QStringLiteral("pmax")).toDouble(),
              4000000000.0);
}

} // namespace
} // namespace telemetry_test
