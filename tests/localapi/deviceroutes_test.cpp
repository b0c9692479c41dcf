// The device routes' plain parts: a hub as the answers show it, the choice of the connect target by
// serial or name, the list answer, the assessment's states and the texts of a failed connect.

#include "localapi/deviceroutes.h"

#include "pipecore/versioninfo.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <vector>

namespace deviceroutes_test {

// Writes the object as compact JSON text. QJsonObject keeps its keys sorted, so every expected
// text in these tests lists its members in alphabetical order.
QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Lets the cases write JSON with single quotes. Every apostrophe becomes a double quote, so a
// case's text cannot hold a literal apostrophe. Text that does not parse as a JSON object gives an
// empty object.
QJsonObject body(const char *text)
{
    QByteArray bytes(text);
    bytes.replace('\'', '"');
    return QJsonDocument::fromJson(bytes).object();
}

// Builds a hub record with firmware 1.16.8, a fixed hardware word and mode 2. The model defaults
// to 1. The first test shows these values as "zentrel", "firmware", "1.16.8" and "2.0a".
ZentrelFinder::Zentrel hub(const char *name, const char *serial, uint32_t model = 1)
{
    ZentrelFinder::Zentrel device;
    device.name = QString::fromUtf8(name);
    device.description = device.name + QStringLiteral(" v1.16.8 ") + QString::fromLatin1(serial);
    // Text that is not in serial form, such as "not a serial" or "none", gives a serial that the
    // answers show as an empty string. The list test relies on this to match hubs by name.
    device.serialNumber = HubSerialNumber::fromString(serial);
    device.firmwareVersion = version_info_t(1, 16, 8).toWord();
    device.hardwareVersion = version_info_t(2, 0x0a, 0).toWord();
    device.model = model;
    device.mode = 2;
    return device;
}

TEST(DeviceRoutes, AHubAsTheAnswersShowIt)
{
    const ZentrelFinder::Zentrel stage = hub("Stage", "ZT-0000001");
    // The second argument alone sets "connected". The numeric model and mode come out as the names
    // "zentrel" and "firmware".
    EXPECT_EQ(compact(deviceJson(stage, true)),
              QByteArray(R"({"connected":true,"deviceType":"zentrel","firmwareVersion":"1.16.8",)"
                         R"("hardwareVersion":"2.0a","mode":"firmware","name":"Stage","serial":"ZT-0000001"})"));

    // The firmware word's three low bytes 1, 2, 3 (from high to low) read 1.3.2.
    ZentrelFinder::Zentrel odd = hub("", "not a serial", 7);
    odd.firmwareVersion = 0x00010203;
    // Mode 9 and model 7 are outside the named values, so both show as "unknown".
    odd.mode = 9;
    const QJsonObject json = deviceJson(odd, false);
    EXPECT_EQ(json.value("firmwareVersion"), QJsonValue("1.3.2"));
    // The serial did not parse, so the answer carries an empty string rather than the raw text.
    EXPECT_EQ(json.value("serial"), QJsonValue(""));
    EXPECT_EQ(json.value("deviceType"), QJsonValue("unknown"));
    EXPECT_EQ(json.value("mode"), QJsonValue("unknown"));

    // The same number is read both as a model and as a mode. The two maps differ: 2 is
    // "zentrel_mini" as a type but "firmware" as a mode. Values 0 and 3 are "unknown" in both.
    const struct
    {
        int value;
        const char *type;
        const char *mode;
    } names[] = {{0, "unknown", "unknown"}, {1, "zentrel", "bootloader"}, {2, "zentrel_mini", "firmware"},
                 {3, "unknown", "unknown"}};
    for (const auto &n : names) {
        EXPECT_EQ(deviceTypeName(n.value), QString::fromLatin1(n.type)) << n.value;
        EXPECT_EQ(deviceModeName(n.value), QString::fromLatin1(n.mode)) << n.value;
    }
}

TEST(DeviceRoutes, TheTargetByNameOrSerial)
{
    // The two "Twin" hubs share a name, which lets a case reach the 409 answer for a name that is
    // not unique.
    const std::vector<ZentrelFinder::Zentrel> devices = {hub("Stage", "ZT-0000001"), hub("Studio", "ZT-0000002"),
                                                         hub("Twin", "ZT-0000003"), hub("Twin", "ZT-0000004")};
    const struct
    {
        const char *name;
        const char *body;
        int status;
        const char *serial; // the chosen target's, or the error text
    } cases[] = {
        {"serial", "{'serial':'ZT-0000002'}", 200, "ZT-0000002"},
        {"serial trimmed, and it wins over the name", "{'serial':'  ZT-0000002 ','name':'Stage'}", 200, "ZT-0000002"},
        {"serial read leniently", "{'serial':'zt-0000002'}", 200, "ZT-0000002"},
        {"name", "{'name':' Stage '}", 200, "ZT-0000001"},
        {"serial not a string", "{'serial':5}", 400, "serial must be a string when provided."},
        {"name not a string", "{'name':null}", 400, "name must be a string when provided."},
        {"invalid serial even with a good name", "{'serial':'Stage','name':'Stage'}", 400,
         "serial must be a valid Zentrel serial string."},
        {"a serial beyond Latin-1", "{'serial':'ZT-000000\u20ac'}", 400, "serial must be a valid Zentrel serial string."},
        {"unknown serial", "{'serial':'ZT-0000009'}", 404, "Requested Zentrel device was not found."},
        {"neither", "{'serial':'  ','name':''}", 400,
         "serial or name must be provided to identify the target Zentrel device."},
        {"name in another case", "{'name':'stage'}", 404, "Requested Zentrel device was not found."},
        {"a shared name", "{'name':'Twin'}", 409, "Multiple Zentrel devices share the requested name. Use serial instead."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The target starts as a hub with a valid serial and the error starts as "stale". This way
        // a failed selection must reset the target, and a successful one must clear the error.
        ZentrelFinder::Zentrel target = devices[0];
        QString error = QStringLiteral("stale");
        int status = 0;
        const bool ok = selectConnectTarget(devices, body(c.body), &target, &error, &status);
        EXPECT_EQ(status, c.status);
        // In every case, success and a 200 status go together.
        EXPECT_EQ(ok, c.status == 200);
        if (ok) {
            EXPECT_TRUE(error.isEmpty());
            EXPECT_STREQ(target.serialNumber.text(), c.serial);
        } else {
            EXPECT_EQ(error, QString::fromUtf8(c.serial));
            EXPECT_FALSE(target.serialNumber.isValid()) << "the target is reset";
        }
    }
    // Without any hub.
    ZentrelFinder::Zentrel target;
    QString error;
    int status = 0;
    // With no hubs at all, even a well-formed serial finds nothing and the call answers 404.
    EXPECT_FALSE(selectConnectTarget({}, body("{'serial':'ZT-0000001'}"), &target, &error, &status));
    EXPECT_EQ(status, 404);
}

TEST(DeviceRoutes, TheListMarksTheCurrentHub)
{
    // With no list and no current hub, "currentDevice" is JSON null and "connected" is false, yet
    // "ok" is still true.
    EXPECT_EQ(compact(availableDevicesJson({}, nullptr)),
              QByteArray(R"({"connected":false,"currentDevice":null,"deviceCount":0,"devices":[],"ok":true})"));

    const std::vector<ZentrelFinder::Zentrel> devices = {hub("Stage", "ZT-0000001"), hub("Studio", "ZT-0000002")};
    // The current record as connected: its name may have changed since; the listed one is shown.
    ZentrelFinder::Zentrel current = hub("Old name", "ZT-0000002");
    const QJsonObject list = availableDevicesJson(devices, &current);
    EXPECT_EQ(list.value("connected"), QJsonValue(true));
    EXPECT_EQ(list.value("deviceCount"), QJsonValue(2));
    // The current hub is matched by serial, so the answer shows the listed "Studio" record rather
    // than the "Old name" one that was passed in.
    EXPECT_EQ(list.value("currentDevice").toObject(), deviceJson(devices[1], true));
    EXPECT_EQ(list.value("devices").toArray().at(0).toObject().value("connected"), QJsonValue(false));
    EXPECT_EQ(list.value("devices").toArray().at(1).toObject().value("connected"), QJsonValue(true));

    // A current hub no longer listed is shown as it was; one without a serial matches by name.
    ZentrelFinder::Zentrel gone = hub("Gone", "ZT-0000007");
    // A current hub missing from the list is reported exactly as it was passed, with "connected"
    // true.
    EXPECT_EQ(availableDevicesJson(devices, &gone).value("currentDevice").toObject(), deviceJson(gone, true));
    ZentrelFinder::Zentrel unnamedSerial = hub("Stage", "none");
    // "none" gives no valid serial, so the match falls back to the name "Stage".
    EXPECT_TRUE(isSameDevice(unnamedSerial, devices[0]));
    // Two hubs with neither a serial nor a name do not count as the same device; an empty name
    // does not match.
    EXPECT_FALSE(isSameDevice(hub("", "none"), hub("", "none")));
}

TEST(DeviceRoutes, TheAssessmentsStates)
{
    const ZentrelFinder::Zentrel target = hub("Stage", "ZT-0000001");
    const ZentrelFinder::Zentrel other = hub("Studio", "ZT-0000002");
    // The order of these cases shows which state wins. A running connect gives "busy" even with a
    // modified document. A different connected hub gives "disconnect_required" even when a store
    // to the device is pending.
    const struct
    {
        const char *name;
        const ZentrelFinder::Zentrel *current;
        bool inProgress;
        bool saveToFile;
        bool storeToDevice;
        const char *state;
    } cases[] = {
        {"nothing to keep", nullptr, false, false, false, "ready"},
        {"a modified document", nullptr, false, true, false, "confirmation_required"},
        {"a connect running", &target, true, true, false, "busy"},
        {"the same hub", &target, false, false, false, "already_connected"},
        {"another hub", &other, false, false, true, "disconnect_required"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject answer = connectAssessmentJson(target, c.current, c.inProgress, c.saveToFile, c.storeToDevice);
        EXPECT_EQ(answer.value("state"), QJsonValue(c.state));
        EXPECT_EQ(answer.value("ok"), QJsonValue(true));
        // "connected" follows only whether a current hub was passed, whatever the state.
        EXPECT_EQ(answer.value("connected"), QJsonValue(c.current != nullptr));
        // "requiresConfirmation" is true only in the "confirmation_required" state, even though
        // other states here carry unsaved changes.
        EXPECT_EQ(answer.value("requiresConfirmation"), QJsonValue(QByteArray(c.state) == "confirmation_required"));
        EXPECT_FALSE(answer.contains("error"));
        // The "unsavedChanges" member is the same object that apiDocumentState builds from the two
        // flags.
        EXPECT_EQ(answer.value("unsavedChanges").toObject(), apiDocumentState(c.saveToFile, c.storeToDevice));
    }
    // A pending store to the device alone sets "deviceModified", "storeToDeviceRequired" and
    // "requiresConfirmation". The two file-related members stay false.
    EXPECT_EQ(compact(apiDocumentState(false, true)),
              QByteArray(R"({"deviceModified":true,"requiresConfirmation":true,"saveToFileRequired":false,)"
                         R"("storeToDeviceRequired":true,"windowModified":false})"));
    // A non-empty error code makes "ok" false. A null current hub makes "currentDevice" JSON null.
    const QJsonObject failed =
        connectStateJson(QStringLiteral("download_error"), target, nullptr, false, false, false,
                         QStringLiteral("Failed."), QStringLiteral("download_failed"), false);
    EXPECT_EQ(failed.value("ok"), QJsonValue(false));
    EXPECT_EQ(failed.value("errorCode"), QJsonValue("download_failed"));
    EXPECT_EQ(failed.value("currentDevice"), QJsonValue(QJsonValue::Null));
    // The final argument appears in the answer as "applied".
    EXPECT_EQ(connectStateJson(QStringLiteral("equivalent_applied"), target, &target, false, false, false, QString(),
                               QString(), true)
                  .value("applied"),
              QJsonValue(true));
}

TEST(DeviceRoutes, TheTextsOfAFailedConnect)
{
    // Code 0 maps to the code "ok", but its message is still the generic failure text. Only 2 and
    // 3 have texts of their own. Every other code, negative or past the named ones, maps to
    // "connect_error", with the second argument (17) shown as the error number.
    const struct
    {
        int code;
        const char *errorCode;
        const char *message;
    } cases[] = {
        {0, "ok", "Connecting to Zentrel failed! Error: 17"},
        {2, "incompatible_api_level", "The Editor is incompatible with the Firmware running on the device."},
        {3, "incompatible_hw_version", "The Editor is incompatible with the Hardware version of the device."},
        {-1, "connect_error", "Connecting to Zentrel failed! Error: 17"},
        {5, "connect_error", "Connecting to Zentrel failed! Error: 17"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(connectErrorCode(c.code), QString::fromLatin1(c.errorCode)) << c.code;
        EXPECT_EQ(connectErrorMessage(c.code, 17), QString::fromLatin1(c.message)) << c.code;
    }
    const char *statusNames[] = {"not_connected", "connected", "syncing", "in_sync", "firmware_upgrade"};
    // Only statuses 0 to 4 are checked, one name each, taken in order from the list above.
    for (int status = 0; status < 5; ++status)
        EXPECT_EQ(syncStatusName(status), QString::fromLatin1(statusNames[status]));
}

} // namespace deviceroutes_test
