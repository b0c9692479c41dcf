// The window's port-name and hub routes and its status through WindowApiHandlers: without a hub,
// and over an in-process simulated hub that the window finds and connects as the interface asks
// (no box is ever shown on the way).

#include "app/hubwindowrig.h"

#include "localapi/deviceroutes.h"
#include "localapi/windowapihandlers.h"

#include "app/resourcechangelog.h"
#include "document/pipelinemodel.h"
#include "scripteddialogs.h"
#include "simhub/simclock.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QUndoStack>

namespace windowapidevices_test {

using app_test::BasicHubWindowRig;
using app_test::WindowRig;

// Compact serialization so whole answers can be compared as exact bytes; the keys come out sorted,
// as the expected strings show.
QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Swaps single quotes for double quotes so request bodies fit in plain C strings, e.g.
// "{'serial':'ZT-0000001'}" becomes {"serial":"ZT-0000001"}. Text that does not parse yields an
// empty object.
QJsonObject body(const QByteArray &text)
{
    QByteArray bytes = text;
    bytes.replace('\'', '"');
    return QJsonDocument::fromJson(bytes).object();
}

// One route's reply: the HTTP-style status code the handler writes and the JSON body it returns.
struct Answer
{
    int status = 0;
    QJsonObject json;
};

TEST(WindowApiDevices, WithoutAHub)
{
    WindowRig rig;
    ScriptedDialogs dialogs;
    WindowApiHandlers handlers(rig.window.get());
    EXPECT_EQ(compact(handlers.apiAvailableDevices()),
              QByteArray(R"({"connected":false,"currentDevice":null,"deviceCount":0,"devices":[],"ok":true})"));

    Answer a;
    // With no hub the serial is not found (404). The next two calls use the same serial but get
    // 400, so argument types are checked before the device lookup.
    a.json = handlers.apiConnect(body("{'serial':'ZT-0000001'}"), &a.status);
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(compact(a.json), QByteArray(R"({"error":"Requested Zentrel device was not found.","ok":false})"));
    a.json = handlers.apiConnect(body("{'serial':'ZT-0000001','confirmReplace':'yes'}"), &a.status);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(compact(a.json), QByteArray(R"({"error":"confirmReplace must be a boolean when provided.","ok":false})"));
    a.json = handlers.apiConnect(body("{'serial':'ZT-0000001','confirmDisconnect':1}"), &a.status);
    EXPECT_EQ(a.json.value("error"), QJsonValue("confirmDisconnect must be a boolean when provided."));
    a.json = handlers.apiConnectAssessment(body("{'name':'Stage'}"), &a.status);
    EXPECT_EQ(a.status, 404);

    // The port names of a fresh document.
    QString error;
    // A fresh document already names input "MIDI A" as "FROM A" and has six rows in its port
    // summary table.
    const QJsonObject names = handlers.apiPortNames(&error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(names.value("connected"), QJsonValue(false));
    EXPECT_EQ(names.value("effectivePortNames").toObject().value("inputs").toObject().value("MIDI A"),
              QJsonValue("FROM A"));
    EXPECT_EQ(names.value("portSummaryTable").toArray().size(), 6);

    // The default destination needs a device session, so without a hub it is refused with 409 and
    // nothing is written.
    a.json = handlers.apiSetPortNames(
        body("{'expectedRevision':0,'destination':'default','portNames':{'inputs':{'MIDI A':'Keys'}}}"), &a.status);
    EXPECT_EQ(a.status, 409);
    EXPECT_EQ(a.json.value("error"),
              QJsonValue("Default port names can only be changed while a Zentrel device session is active."));

    // A preset name: one step, the snapshot, and the five resources announced, also unchanged.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const qint64 before = rig.window->resourceChanges().latestSequence();
        // Round 0 sends revision 0, which matches the fresh document. Round 1 sends revision 1,
        // the revision after the first write, with the same names.
        a.json = handlers.apiSetPortNames(
            body("{'expectedRevision':" + QByteArray::number(round == 0 ? 0 : 1) +
                 ",'destination':'preset','portNames':{'inputs':{'MIDI A':'Keys'}}}"),
            &a.status);
        ASSERT_EQ(a.status, 200) << compact(a.json).toStdString();
        EXPECT_EQ(a.json.value("revision"), QJsonValue(1));
        EXPECT_EQ(a.json.value("portNames").toObject(), body("{'inputs':{'MIDI A':'Keys'}}"));
        EXPECT_EQ(a.json.value("documentSnapshot").toObject().value("revision"), QJsonValue(1));
        // Still one undo step in round 1: the identical write adds no step, yet it is answered
        // with a snapshot and announced.
        EXPECT_EQ(rig.window->undoStack()->count(), 1);
        const QJsonArray announced =
            resourceChangesJson(rig.window->resourceChanges(), quint64(before)).value("changedResources").toArray();
        QStringList uris;
        for (const QJsonValue &uri : announced)
            uris << uri.toString();
        // Each document resource URI must appear among the announced ones; other URIs may appear
        // as well.
        for (const QString &uri : ResourceChangeLog::documentResourceUris())
            EXPECT_TRUE(uris.contains(uri)) << uri.toStdString();
    }

    const QJsonObject status = handlers.apiEditorStatus();
    EXPECT_EQ(status.value("connected"), QJsonValue(false));
    EXPECT_EQ(status.value("connectInProgress"), QJsonValue(false));
    EXPECT_TRUE(status.value("currentDevice").isNull());
    EXPECT_EQ(status.value("syncStatus"), QJsonValue(0));
    EXPECT_EQ(status.value("syncStatusName"), QJsonValue("not_connected"));
    // Not connected: the connect's flags; the document was changed above.
    EXPECT_EQ(status.value("unsavedChanges").toObject(), apiDocumentState(true, false));
    // No message box may be shown on any of these routes.
    EXPECT_EQ(dialogs.count(ScriptedDialogs::Kind::MessageBox), 0);
}

// A hub named "Stage" with the default serial and firmware (ZT-0000001, 1.16.8).
SimHubConfig stageHub()
{
    SimHubConfig config;
    config.deviceName = "Stage";
    return config;
}

// A window with a simulated hub, short request timeouts and the window opened at once. The
// handlers use the base's window, which is built before these members.
struct HubRig : BasicHubWindowRig<zentrel_editor>
{
    explicit HubRig(const SimHubConfig &config = stageHub())
        : BasicHubWindowRig(config, app_test::shortRequestTimeouts(), app_test::OpenWindow::Now)
    {
    }
    ScriptedDialogs dialogs;
    WindowApiHandlers handlers{window.get()};

    Answer connect(const char *text)
    {
        Answer a;
        a.json = handlers.apiConnect(body(text), &a.status);
        return a;
    }
    // Counts both message boxes and executed dialogs, so a zero means nothing modal appeared
    // during a connect.
    int boxes() const
    {
        return dialogs.count(ScriptedDialogs::Kind::MessageBox) + dialogs.count(ScriptedDialogs::Kind::Exec);
    }
};

TEST(WindowApiDevices, TheHubIsListedAsItIdentifiesItself)
{
    HubRig rig;
    const QJsonObject list = rig.handlers.apiAvailableDevices();
    ASSERT_EQ(list.value("deviceCount"), QJsonValue(1)) << compact(list).toStdString();
    EXPECT_EQ(compact(list.value("devices").toArray().at(0).toObject()),
              QByteArray(R"({"connected":false,"deviceType":"zentrel","firmwareVersion":"1.16.8",)"
                         R"("hardwareVersion":"1.00","mode":"firmware","name":"Stage","serial":"ZT-0000001"})"));
    Answer a;
    // Looking a hub up by its plain name "Stage" finds it ready to connect.
    a.json = rig.handlers.apiConnectAssessment(body("{'name':'Stage'}"), &a.status);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.json.value("state"), QJsonValue("ready"));
    // The description text of the record is no name.
    a.json = rig.handlers.apiConnectAssessment(body("{'name':'Stage v1.16.8 ZT-0000001'}"), &a.status);
    EXPECT_EQ(a.status, 404);
}

TEST(WindowApiDevices, AConnectAsksBeforeReplacingADifferentDocument)
{
    HubRig rig;
    Answer edited;
    // Editing the description offline makes the document modified, so a connect would have to
    // replace unsaved work.
    edited.json = rig.handlers.apiApplyPresetPatch(
        body("{'expectedRevision':0,'patch':[{'op':'replace','path':'/description','value':'Offline work'}]}"),
        &edited.status);
    ASSERT_EQ(edited.status, 200) << compact(edited.json).toStdString();
    // The version is kept to show that an unconfirmed connect leaves the document alone and that
    // the confirmed one adds exactly one revision.
    const size_t offlineVersion = rig.window->document()->version();
    ASSERT_TRUE(rig.window->isWindowModified());

    Answer assessed;
    // The assessment reports the need for confirmation without connecting.
    assessed.json = rig.handlers.apiConnectAssessment(body("{'serial':'ZT-0000001'}"), &assessed.status);
    EXPECT_EQ(assessed.json.value("state"), QJsonValue("confirmation_required"));

    // Without confirmReplace the connect still answers 200 but stops at confirmation: description,
    // version and the disconnected link are all unchanged.
    const Answer first = rig.connect("{'serial':'ZT-0000001'}");
    EXPECT_EQ(first.status, 200) << compact(first.json).toStdString();
    EXPECT_EQ(first.json.value("state"), QJsonValue("confirmation_required"));
    EXPECT_EQ(first.json.value("requiresConfirmation"), QJsonValue(true));
    EXPECT_EQ(first.json.value("unsavedChanges").toObject(), apiDocumentState(true, false));
    EXPECT_EQ(rig.window->document()->description(), QStringLiteral("Offline work"));
    EXPECT_EQ(rig.window->document()->version(), offlineVersion);
    EXPECT_EQ(rig.window->hubMirror().status(), ZentrelSync::STATUS_DISCONNECTED);

    // With confirmReplace true the hub's preset replaces the document: the description becomes
    // empty, the revision becomes the kept version plus one, and the file name and toolbar label
    // follow the hub.
    const Answer applied = rig.connect("{'serial':'ZT-0000001','confirmReplace':true}");
    ASSERT_EQ(applied.status, 200) << compact(applied.json).toStdString();
    EXPECT_EQ(applied.json.value("state"), QJsonValue("applied"));
    EXPECT_EQ(applied.json.value("applied"), QJsonValue(true));
    EXPECT_EQ(applied.json.value("connected"), QJsonValue(true));
    EXPECT_EQ(applied.json.value("revision"), QJsonValue(qint64(offlineVersion + 1)));
    EXPECT_EQ(applied.json.value("documentSnapshot").toObject().value("description"), QJsonValue(""));
    EXPECT_EQ(rig.window->document()->description(), QString());
    EXPECT_TRUE(rig.window->fileName().startsWith(QLatin1String("Zentrel 20"))) << rig.window->fileName().toStdString();
    EXPECT_EQ(rig.window->toolBarLabel()->text(), QStringLiteral("Current Preset: 1"));
    EXPECT_FALSE(rig.window->isDocumentModified());
    // The hub took the replacement as an edit of its active preset: the window says so.
    EXPECT_EQ(rig.window->isDeviceModified(), rig.window->hubMirror().isPresetModified());
    EXPECT_EQ(rig.window->hubMirror().status(), ZentrelSync::STATUS_IN_SYNC);

    // A second connect, here by name, reports already_connected instead of reconnecting.
    const Answer again = rig.connect("{'name':'Stage'}");
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.json.value("state"), QJsonValue("already_connected"));

    // The status as the loopback interface publishes it.
    const QJsonObject status = rig.handlers.apiEditorStatus();
    EXPECT_EQ(status.value("connected"), QJsonValue(true));
    // The numeric status and its name must agree: 3 goes with "in_sync", as the test expects.
    EXPECT_EQ(status.value("syncStatus"), QJsonValue(3));
    EXPECT_EQ(status.value("syncStatusName"), QJsonValue("in_sync"));
    EXPECT_EQ(status.value("currentDevice").toObject().value("serial"), QJsonValue("ZT-0000001"));
    EXPECT_EQ(status.value("currentDevice").toObject().value("connected"), QJsonValue(true));

    // Default names while in sync: no undo step, read back as default names.
    const int steps = rig.window->undoStack()->count();
    Answer names;
    names.json = rig.handlers.apiSetPortNames(
        body("{'expectedRevision':" + QByteArray::number(qint64(rig.window->document()->version())) +
             ",'destination':'default','portNames':{'outputs':{'USB A':'Synth'}}}"),
        &names.status);
    ASSERT_EQ(names.status, 200) << compact(names.json).toStdString();
    EXPECT_EQ(rig.window->undoStack()->count(), steps);
    QString error;
    EXPECT_EQ(rig.handlers.apiPortNames(&error).value("defaultPortNames").toObject().value("outputs").toObject().value(
                  "USB A"),
              QJsonValue("Synth"));
    EXPECT_EQ(rig.boxes(), 0);
    rig.window->disconnectDevice(false);
}

TEST(WindowApiDevices, AnEquivalentDocumentIsTakenWithoutAsking)
{
    HubRig rig;
    // The serial is matched after trimming its spaces, and the unmatched name "Nobody" does not
    // stop the connect. The device reports its own name "Stage".
    const Answer a = rig.connect("{'serial':' ZT-0000001 ','name':'Nobody'}");
    ASSERT_EQ(a.status, 200) << compact(a.json).toStdString();
    // A fresh document equal to the hub's is taken without confirmation and reported as
    // "equivalent_applied".
    EXPECT_EQ(a.json.value("state"), QJsonValue("equivalent_applied"));
    EXPECT_EQ(a.json.value("equivalent"), QJsonValue(true));
    EXPECT_EQ(a.json.value("currentDevice").toObject().value("name"), QJsonValue("Stage"));
    EXPECT_EQ(rig.boxes(), 0);
    rig.window->disconnectDevice(false);
}

TEST(WindowApiDevices, AFirmwareTheEditorRefusesIsAConnectError)
{
    SimHubConfig config = stageHub();
    // Raising the simulated compatibility level makes the editor refuse the firmware, so the
    // connect fails.
    config.compatibilityLevel = 5;
    HubRig rig(config);
    const Answer a = rig.connect("{'serial':'ZT-0000001'}");
    // The refusal is 502 with an error code and message, yet it still reports the firmware version
    // and mode while no device is current.
    EXPECT_EQ(a.status, 502);
    EXPECT_EQ(a.json.value("state"), QJsonValue("connect_error"));
    EXPECT_EQ(a.json.value("errorCode"), QJsonValue("incompatible_api_level"));
    EXPECT_EQ(a.json.value("error"), QJsonValue("The Editor is incompatible with the Firmware running on the device."));
    EXPECT_EQ(a.json.value("firmwareVersion"), QJsonValue("1.16.8"));
    EXPECT_EQ(a.json.value("mode"), QJsonValue("firmware"));
    EXPECT_TRUE(a.json.value("currentDevice").isNull());
    EXPECT_EQ(rig.boxes(), 0);
    EXPECT_EQ(rig.window->hubMirror().status(), ZentrelSync::STATUS_DISCONNECTED);
}

// Requests that reach the window while this interface's connect runs (here from the link's status
// notices, inside the connect and its read-back) find it running.
TEST(WindowApiDevices, RoutesDuringAConnectAreBusy)
{
    HubRig rig;
    Answer second;
    Answer assessed;
    Answer names;
    Answer patch;
    QJsonObject status;
    // The lambda captures the answers by reference and runs on each link status change. It acts
    // only on the first SYNCING notice (the guard checks that the second connect has no answer
    // yet), so each request is made once, inside the running connect.
    const QMetaObject::Connection watch = QObject::connect(
        &rig.window->hubMirror(), &ZentrelSync::statusChanged, rig.window.get(), [&](ZentrelSync::Status linkStatus) {
                         // The read-back: the link's connect is over, this interface's is not.
                         if (linkStatus != ZentrelSync::STATUS_SYNCING || !second.json.isEmpty())
                             return;
                         // The window's own connecting flag is already off here, so the busy
                         // answers below must come from the handlers' own record of their running
                         // connect.
                         EXPECT_FALSE(rig.window->isConnecting());
                         second.json = rig.handlers.apiConnect(body("{'serial':'ZT-0000001'}"), &second.status);
                         assessed.json =
                             rig.handlers.apiConnectAssessment(body("{'serial':'ZT-0000001'}"), &assessed.status);
                         names.json = rig.handlers.apiSetPortNames(
                             body("{'expectedRevision':0,'destination':'preset','portNames':{'inputs':{'MIDI A':'x'}}}"),
                             &names.status);
                         patch.json = rig.handlers.apiApplyPresetPatch(
                             body("{'expectedRevision':0,'patch':[{'op':'replace','path':'/description','value':'x'}]}"),
                             &patch.status);
                         status = rig.handlers.apiEditorStatus();
                     });
    const Answer first = rig.connect("{'serial':'ZT-0000001'}");
    // Disconnected right away so the status changes from later calls, such as the final
    // disconnect, no longer reach the lambda.
    QObject::disconnect(watch);
    ASSERT_FALSE(second.json.isEmpty()) << "no read-back seen";
    EXPECT_EQ(first.status, 200) << compact(first.json).toStdString();
    EXPECT_EQ(first.json.value("state"), QJsonValue("equivalent_applied"));
    EXPECT_EQ(second.status, 409);
    EXPECT_EQ(second.json.value("state"), QJsonValue("busy"));
    EXPECT_EQ(second.json.value("errorCode"), QJsonValue("busy"));
    EXPECT_EQ(second.json.value("connectInProgress"), QJsonValue(true));
    EXPECT_EQ(second.json.value("error"), QJsonValue("A connect operation is already in progress."));
    // The assessment reports busy with 200, while the connect, the port-name write and the patch
    // are refused with 409.
    EXPECT_EQ(assessed.status, 200);
    EXPECT_EQ(assessed.json.value("state"), QJsonValue("busy"));
    EXPECT_EQ(names.status, 409);
    EXPECT_EQ(names.json.value("errorCode"), QJsonValue("busy"));
    EXPECT_EQ(patch.status, 409);
    EXPECT_EQ(status.value("connectInProgress"), QJsonValue(true));
    // Neither refused write reached the document: no preset names were set and the description
    // stays empty.
    EXPECT_EQ(rig.window->document()->portNames(PipelineModel::PRESET_NAMES), PortNameSet());
    EXPECT_EQ(rig.window->document()->description(), QString());
    // Once the connect has returned, the status no longer reports one in progress.
    EXPECT_EQ(rig.handlers.apiEditorStatus().value("connectInProgress"), QJsonValue(false));
    rig.window->disconnectDevice(false);
}

// A hub in firmware-upgrade mode is connected but holds no device session.
TEST(WindowApiDevices, DefaultNamesNeedASessionNotAFirmwareUpgrade)
{
    HubRig rig;
    std::vector<ZentrelFinder::Zentrel> devices;
    // The hub is listed and connected through the window directly, not through the handlers, so
    // the link status can then be forced to firmware upgrade.
    rig.window->listAvailableDevices(&devices);
    ASSERT_EQ(devices.size(), 1u);
    version_info_t hardware, firmware;
    int mode = 0;
    // The window's connect returns 0 on success, as asserted here.
    ASSERT_EQ(rig.window->connectToDevice(devices[0], false, false, hardware, firmware, mode), 0);
    rig.window->hubMirror().setStatus(ZentrelSync::STATUS_FIRMWARE_UPGRADE);
    Answer a;
    a.json = rig.handlers.apiSetPortNames(
        body("{'expectedRevision':0,'destination':'default','portNames':{'inputs':{'MIDI A':'Keys'}}}"), &a.status);
    EXPECT_EQ(a.status, 409);
    EXPECT_EQ(a.json.value("error"),
              QJsonValue("Default port names can only be changed while a Zentrel device session is active."));
    const QJsonObject status = rig.handlers.apiEditorStatus();
    // In firmware upgrade the status is 4, "firmware_upgrade". The link is open, yet the status
    // says not connected and has no current device.
    EXPECT_EQ(status.value("syncStatus"), QJsonValue(4));
    EXPECT_EQ(status.value("syncStatusName"), QJsonValue("firmware_upgrade"));
    EXPECT_EQ(status.value("connected"), QJsonValue(false));
    EXPECT_TRUE(status.value("currentDevice").isNull());
    rig.window->disconnectDevice(false);
}

} // namespace windowapidevices_test
