// The window against simulated hubs behind its injected port layer: choosing and connecting a hub,
// the status and error boxes, the hub's own preset switch, and the preset-slot commands. A second
// hub, unplugging and forced failures come from the simulator's control channel; time-outs from
// deviceTimeouts(), shortened here.

#include "hubwindowrig.h"

#include "app/presetslotchooser.h"
#include "app/zentrelselectdialog.h"
#include "device/devicekeys.h"
#include "device/devicetimeouts.h"
#include "device/hubcompacket.h"
#include "document/pipelinemodel.h"
#include "scripteddialogs.h"
#include "simhub/simclock.h"
#include "simhub/simhubcontrol.h"
#include "simhub/simhubstate.h"
#include "uicommon/lcdescriptionbrowser.h"
#include "views/pipelineview.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace app_test {
namespace {

using Kind = ScriptedDialogs::Kind;

// Request, ping and monitor time-outs are cut to tens of milliseconds, and probe polling runs
// every 5 ms. This lets the silence and forced-failure cases finish quickly.
DeviceTimeouts fastTimeouts()
{
    DeviceTimeouts t;
    t.requestMs = 60;
    t.slowRequestMs = 120;
    t.pingMs = 30;
    t.monitorValueMs = 30;
    t.monitorDataMs = 30;
    t.probeAnswerMs = 0;
    t.probeReplyMs = 200;
    t.probePollMs = 5;
    return t;
}

// Builds a simulated hub configuration from a serial number and a preset slot count, eight unless
// given. All other fields keep the configuration's defaults.
SimHubConfig hubConfig(const char *serial, uint8_t presetCount = 8)
{
    SimHubConfig config;
    config.serial = serial;
    config.presetCount = presetCount;
    return config;
}

// The window over a port layer with simulated hubs, with the settings cleared and, when given, an
// update check of the test's own.
struct HubRig : BasicHubWindowRig<zentrel_editor>
{
    // Answers the dialogs and message boxes the window opens, as scripted, and records each one.
    // Tests read the counts, the last entry and the order shown.
    ScriptedDialogs dialogs;

    // The base is built with the window not yet open. Settings are cleared and the update-check
    // seam is replaced before openWindow, so the window starts with the cleared settings and the
    // test's factory.
    explicit HubRig(const std::vector<SimHubConfig> &configs,
                    const std::function<void(SimHub &)> &prepare = nullptr,
                    std::function<std::unique_ptr<IUpdateCheck>(zentrel_editor *)> makeUpdateCheck = nullptr)
        : BasicHubWindowRig(configs, fastTimeouts(), OpenWindow::Later, prepare)
    {
        clearSettings();
        if (makeUpdateCheck) {
            // ScopedSeams puts the set it replaced back, whatever is installed meanwhile.
            EditorSeams changed = editorSeams();
            // Only the update-check factory is replaced; every other seam is copied over unchanged
            // from the current set.
            changed.makeUpdateCheck = std::move(makeUpdateCheck);
            setEditorSeams(std::move(changed));
        }
        openWindow();
    }
    // The window goes while the scripted dialogs still answer for it.
    ~HubRig() { window.reset(); }

    zentrel_editor &w() { return *window; }
    const Ui::zentrel_editorClass &form() { return window->form(); }

    // Passes a JSON command to the control handler of the simulated hub on port `which`, through
    // the port's hub access, and returns its JSON reply. For example, {"cmd":"value","key":12}
    // reads a value back.
    nlohmann::json control(size_t which, const nlohmann::json &command)
    {
        return ports[which]->withHub([&](SimHub &h) { return SimHubControl(h).handle(command); });
    }
    // The requests of these opcodes the hub received since its log was last cleared.
    int requestsOf(size_t which, std::initializer_list<HubCom::Opcode> opcodes)
    {
        // Counts log entries whose first request byte equals a listed opcode, skipping empty
        // requests. An opcode listed twice would count its requests twice.
        return ports[which]->withHub([&](SimHub &h) {
            int count = 0;
            for (const SimLogEntry &entry : h.requestLog()) {
                for (HubCom::Opcode opcode : opcodes)
                    count += !entry.request.empty() && entry.request[0] == uint8_t(opcode) ? 1 : 0;
            }
            return count;
        });
    }
    void clearLog(size_t which)
    {
        ports[which]->withHub([](SimHub &h) { h.clearLog(); });
    }

    // Connects through the window's command; the one hub is taken without the dialog.
    void connect()
    {
        // With a single hub, the connect action connects without the chooser. A failed ASSERT
        // leaves only this helper, so the calling test keeps running after a failed connect.
        form().actionConnect->trigger();
        ASSERT_EQ(window->hubMirror().status(), ZentrelSync::STATUS_IN_SYNC);
    }
    // Joins each message box's title and text as "title / text", in the order shown, and leaves
    // out exec'd dialogs. Tests compare against these strings and print them on failure.
    QStringList messageTexts() const
    {
        QStringList texts;
        for (const ScriptedDialogs::Shown &shown : dialogs.shown()) {
            if (shown.kind == Kind::MessageBox)
                texts << shown.message.title + QStringLiteral(" / ") + shown.message.text;
        }
        return texts;
    }
};

// A preset with pipes, read from an example file into a staging document, inserted at the end.
int insertExample(zentrel_editor &w)
{
    // The staging model gets its own local undo stack and the window's comment capacity before the
    // example file is read into it.
    QUndoStack stack;
    std::unique_ptr<PipelineModel> staging(w.createStagingModel(&stack));
    staging->setCommentCapacity(zentrel_editor::kCommentCapacity);
    QString error;
    const QString path = QString::fromUtf8(ZT_APP_EXAMPLES_DIR) + QStringLiteral("/transpose-octave.json");
    // On a read failure, the test is failed and -1000 is returned. That value can never equal the
    // 0 that callers assert.
    if (!w.readPresetFile(staging.get(), path, &error)) {
        ADD_FAILURE() << error.toStdString();
        return -1000;
    }
    // Inserts at the pipe-slot count with no parent index, which is the end of the list. The
    // result is insertPreset's own, and callers expect 0.
    return w.document()->insertPreset(PipelineModel::kPipeSlots, QModelIndex(), staging.get());
}

void runMonitorPass(zentrel_editor &w)
{
    // Runs the mirror's "monitor" slot directly and synchronously. A preset switch made through
    // the control channel is therefore noticed before the test's next check.
    QMetaObject::invokeMethod(&w.hubMirror(), "monitor", Qt::DirectConnection);
}

// ---- selection and connection --------------------------------------------------------------------

TEST(WindowDevice, OneHubConnectsWithoutTheDialogAndDownloadsTheActivePreset)
{
    HubRig rig({hubConfig("ZT-0000001")});
    rig.form().actionConnect->trigger();
    zentrel_editor &w = rig.w();

    // No exec'd dialog was opened: with only one hub found, the chooser is skipped.
    EXPECT_EQ(rig.dialogs.count(Kind::Exec), 0);
    EXPECT_EQ(rig.dialogs.count(Kind::MessageBox), 0) << rig.messageTexts().join('\n').toStdString();
    EXPECT_EQ(w.hubMirror().status(), ZentrelSync::STATUS_IN_SYNC);
    // A provisional file name is the device word followed by a date and time stamp in the form
    // "dddd.dd.dd dd.dd.dd". Saving has not fixed it yet.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Zentrel \\d{4}\\.\\d\\d\\.\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d$"))
                    .match(w.fileName())
                    .hasMatch())
        << w.fileName().toStdString();
    EXPECT_TRUE(w.isFileNameProvisional());
    EXPECT_FALSE(w.isWindowModified());
    EXPECT_EQ(w.currentDevice().serialNumber, HubSerialNumber::fromString("ZT-0000001"));
    EXPECT_EQ(w.lastSyncError(), 0);
    // The document's sync object is the mirror itself, so edits to the document are passed on to
    // the hub.
    EXPECT_EQ(w.document()->sync(), static_cast<ISync *>(&w.hubMirror()));

    const Ui::zentrel_editorClass &f = rig.form();
    EXPECT_EQ(f.actionConnect->text(), QStringLiteral("Dis&connect"));
    EXPECT_TRUE(f.actionDeviceStore->isEnabled());
    EXPECT_TRUE(w.statusLabel()->text().startsWith(
        QStringLiteral("Zentrel ZT-0000001 1.16.8 is in sync, active preset 1. (")));
    EXPECT_EQ(w.toolBarLabel()->text(), QStringLiteral("Current Preset: 1"));
    const TelemetryEvent *connect = rig.log.lastEvent("connect");
    ASSERT_NE(connect, nullptr);

    // The same command disconnects; nothing is modified, so nothing is asked.
    f.actionConnect->trigger();
    // Disconnecting clears the current device. The store action is hidden, not just disabled,
    // while no hub is connected.
    EXPECT_EQ(w.hubMirror().status(), ZentrelSync::STATUS_DISCONNECTED);
    EXPECT_TRUE(w.currentDevice().description.isEmpty());
    EXPECT_EQ(f.actionConnect->text(), QStringLiteral("&Connect"));
    EXPECT_FALSE(f.actionDeviceStore->isVisible());
    EXPECT_TRUE(w.statusLabel()->text().startsWith(QStringLiteral("Zentrel is not connected. (")));
    EXPECT_EQ(rig.dialogs.count(Kind::MessageBox), 0);
}

TEST(WindowDevice, TwoHubsOneUnpluggedGreysOutAndComesBack)
{
    HubRig rig({hubConfig("ZT-0000001"), hubConfig("ZT-0000002")});
    QString chosenName;
    // This scripted answer runs while the chooser is exec'd. The second hub is unplugged and
    // plugged back in between two direct calls to the dialog's refresh slot.
    rig.dialogs.answerExec([&](QDialog *d) {
        auto *dialog = qobject_cast<ZentrelSelectDialog *>(d);
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return int(QDialog::Rejected);
        QListWidget *list = dialog->list();
        EXPECT_EQ(list->count(), 2);
        EXPECT_EQ(dialog->statusLabel()->text(), QStringLiteral("Select the Zentrel to connect to:"));
        // OK stays disabled until a row is selected. The dialog schedules refreshes of its own,
        // but these checks call refresh directly.
        EXPECT_FALSE(dialog->okButton()->isEnabled());
        EXPECT_TRUE(dialog->isRefreshScheduled());
        const QString second = list->item(1)->text();
        EXPECT_TRUE(second.contains(QStringLiteral("ZT-0000002"))) << second.toStdString();

        list->item(1)->setSelected(true);
        EXPECT_TRUE(dialog->okButton()->isEnabled());

        // Unplugged while the dialog is open: greyed out and deselected, still listed.
        rig.control(1, {{"cmd", "unplug"}});
        // Refresh is invoked directly, so the list shows the unplugged state without waiting for
        // the scheduled refresh.
        QMetaObject::invokeMethod(dialog, "refresh", Qt::DirectConnection);
        EXPECT_EQ(list->count(), 2);
        EXPECT_FALSE(list->item(1)->flags() & Qt::ItemIsEnabled);
        EXPECT_FALSE(list->item(1)->isSelected());
        EXPECT_FALSE(dialog->okButton()->isEnabled());

        // Plugged in again: the same row is enabled again.
        rig.control(1, {{"cmd", "replug"}});
        QMetaObject::invokeMethod(dialog, "refresh", Qt::DirectConnection);
        EXPECT_EQ(list->count(), 2);
        EXPECT_TRUE(list->item(1)->flags() & Qt::ItemIsEnabled);
        // nameForRow gives the row's text as UTF-8 bytes after the replug. A row beyond the list
        // yields an empty name.
        EXPECT_EQ(dialog->nameForRow(1), second.toUtf8());
        EXPECT_TRUE(dialog->nameForRow(5).isEmpty());

        // A double click chooses.
        dialog->show();
        // The dialog is shown so that mouse events reach its viewport. The click selects the first
        // row, the double click accepts, and the dialog's result becomes exec's return value.
        QListWidgetItem *first = list->item(0);
        chosenName = first->text();
        const QPoint at = list->visualItemRect(first).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        return dialog->result();
    });
    rig.form().actionConnect->trigger();

    EXPECT_EQ(rig.dialogs.count(Kind::Exec), 1);
    EXPECT_EQ(rig.w().currentDevice().description, chosenName);
    EXPECT_EQ(rig.w().hubMirror().status(), ZentrelSync::STATUS_IN_SYNC);
    EXPECT_EQ(rig.w().hubMirror().serialNumber(), HubSerialNumber::fromString("ZT-0000001"));
    EXPECT_EQ(rig.dialogs.count(Kind::MessageBox), 0) << rig.messageTexts().join('\n').toStdString();
    // The other hub's port was closed with the dialog; the chosen one is the mirror's.
    int open = 0;
    // Only one port may stay open: the chosen hub's port, which is held by the mirror.
    for (const CommPortRef &port : rig.serial->portIds())
        open += port.isOpen() ? 1 : 0;
    EXPECT_EQ(open, 1);
    EXPECT_TRUE(rig.w().currentDevice().inputPort.isOpen());
}

TEST(WindowDevice, CancelledDialogConnectsNothing)
{
    HubRig rig({hubConfig("ZT-0000001"), hubConfig("ZT-0000002")});
    rig.dialogs.answerExec([](QDialog *dialog) {
        // reject sets the result code the same way the Cancel button would, and that code is
        // returned from exec.
        dialog->reject(); // as the Cancel button does
        return dialog->result();
    });
    rig.form().actionConnect->trigger();
    EXPECT_EQ(rig.dialogs.count(Kind::Exec), 1);
    EXPECT_EQ(rig.w().hubMirror().status(), ZentrelSync::STATUS_DISCONNECTED);
    EXPECT_TRUE(rig.w().currentDevice().description.isEmpty());
    // Every port the scan probed is closed again.
    for (const CommPortRef &port : rig.serial->portIds())
        EXPECT_FALSE(port.isOpen()) << port.portId;
}

TEST(WindowDevice, FailedConnectionShowsTheMirrorsCodeAndNoBoxDuringTheAttempt)
{
    // The connect sequence's read of the button message fails on every try; the probe of the
    // scan never reads it.
    HubRig rig({hubConfig("ZT-0000001")}, [](SimHub &hub) {
        // The button-message read answers with status 5 on its tries. The same 5 appears in the
        // error box and in lastSyncError.
        hub.failRequests(uint8_t(HubCom::Opcode::GetData), 5, 3, DeviceKey::ButtonCustomMessage);
    });
    rig.form().actionConnect->trigger();
    zentrel_editor &w = rig.w();

    ASSERT_EQ(rig.dialogs.count(Kind::MessageBox), 1) << rig.messageTexts().join('\n').toStdString();
    const MessageBoxRequest box = rig.dialogs.last(Kind::MessageBox).message;
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.title, QStringLiteral("Error"));
    EXPECT_EQ(box.text, QStringLiteral("Connecting to Zentrel failed! Error: 5"));
    EXPECT_EQ(w.lastSyncError(), 5);
    EXPECT_TRUE(w.currentDevice().description.isEmpty());
    // The attempt is over by the time the box is counted: no connect is pending, and no box
    // appeared while it ran.
    EXPECT_FALSE(w.isConnecting());
    EXPECT_EQ(w.hubMirror().status(), ZentrelSync::STATUS_DISCONNECTED);
    const TelemetryEvent *error = rig.log.lastEvent("sync_error");
    ASSERT_NE(error, nullptr);
}

// ---- errors --------------------------------------------------------------------------------------

TEST(WindowDevice, SyncErrorBoxes)
{
    // Describes one lost-link case: whether the hub preset was marked modified first, whether the
    // hub falls silent or refuses, and the box it must produce.
    struct Case
    {
        const char *name;
        bool modified;
        bool silent; // a time-out instead of a refusal
        QMessageBox::Icon icon;
        const char *title;
        const char *text;
    };
    const Case cases[] = {
        {"refusal, hub preset modified", true, false, QMessageBox::Critical, "Sync Error",
         "Lost connection to Zentrel! Sync error 5. Save your pipeline before reconnecting!"},
        {"refusal", false, false, QMessageBox::Critical, "Sync Error", "Lost connection to Zentrel! Sync error 5."},
        {"time-out", false, true, QMessageBox::Information, "Sync Timeout",
         "The connection to Zentrel device timed out!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds a fresh rig, because the error drops the connection.
        HubRig rig({hubConfig("ZT-0000001")});
        rig.connect();
        zentrel_editor &w = rig.w();
        if (c.modified) {
            // Marking the device modified makes the mirror report its preset as modified. That
            // adds the "Save your pipeline" sentence to the refusal text.
            w.setDeviceModified(true);
            ASSERT_TRUE(w.hubMirror().isPresetModified());
        }
        // Silence makes the request time out, which gives sync error -1 and an information box.
        // "fail" instead answers opcode 3 for key 27 with status 5 three times, which gives a
        // critical box with error 5.
        if (c.silent)
            rig.control(0, {{"cmd", "silence"}, {"ms", 1000000}});
        else
            rig.control(0, {{"cmd", "fail"}, {"opcode", 3}, {"status", 5}, {"times", 3}, {"key", 27}});
        // Refreshing the current preset is the request that meets the silence or the failure, so
        // it returns false.
        EXPECT_FALSE(w.hubMirror().refreshValue(DeviceKey::CurrentPreset));

        ASSERT_EQ(rig.dialogs.count(Kind::MessageBox), 1) << rig.messageTexts().join('\n').toStdString();
        const MessageBoxRequest box = rig.dialogs.last(Kind::MessageBox).message;
        EXPECT_EQ(box.icon, c.icon);
        EXPECT_EQ(box.title, QString::fromUtf8(c.title));
        EXPECT_EQ(box.text, QString::fromUtf8(c.text));
        EXPECT_EQ(w.lastSyncError(), c.silent ? -1 : 5);
        // The connect action reads "&Connect" again because the link was dropped after the error.
        EXPECT_EQ(rig.form().actionConnect->text(), QStringLiteral("&Connect"));
        const TelemetryEvent *event = rig.log.lastEvent("sync_error");
        ASSERT_NE(event, nullptr);
    }
}

// Every way the document is replaced draws the description's view again, an empty description too:
// offline an example with one, then a hub whose active preset has none, then the hub switching to
// a preset with one and back.
TEST(WindowDevice, TheDescriptionViewFollowsEveryReplacedDocument)
{
    HubRig rig({hubConfig("ZT-0000001")}, [](SimHub &hub) {
        // Before the window sees the hub, slot index 2 is given a description, while the active
        // preset keeps none.
        SimHubState state = hub.state();
        const QByteArray text = QByteArrayLiteral("Notes of slot three");
        state.presets.at(2).description.assign(text.begin(), text.end());
        hub.loadState(state);
    });
    zentrel_editor &w = rig.w();
    const auto shown = [&w] { return w.form().view->toPlainText().trimmed(); };
    const auto edited = [&w] { return w.form().edit->toPlainText(); };

    // Offline, the example file's description is drawn in the view.
    ASSERT_TRUE(w.openFile(QString::fromUtf8(ZT_APP_EXAMPLES_DIR) + QStringLiteral("/transpose-octave.json")));
    EXPECT_TRUE(shown().startsWith(QStringLiteral("Transpose Up an Octave"))) << shown().toStdString();

    rig.connect();
    // The downloaded active preset has no description. The editor and the view must both be
    // emptied, not left showing the example's text.
    EXPECT_TRUE(w.document()->description().isEmpty());
    EXPECT_EQ(edited(), QString());
    EXPECT_EQ(shown(), QString());

    // After the switch to index 2 and a monitor pass, the reloaded document brings slot 2's notes
    // into both the editor and the view.
    rig.control(0, {{"cmd", "switchPreset"}, {"slot", 2}});
    runMonitorPass(w);
    EXPECT_EQ(edited(), QStringLiteral("Notes of slot three"));
    EXPECT_EQ(shown(), QStringLiteral("Notes of slot three"));
    // Switching back to index 0 must clear the view again, even though the new description is
    // empty.
    rig.control(0, {{"cmd", "switchPreset"}, {"slot", 0}});
    runMonitorPass(w);
    EXPECT_EQ(edited(), QString());
    EXPECT_EQ(shown(), QString());
    EXPECT_EQ(rig.dialogs.count(Kind::MessageBox), 0) << rig.messageTexts().join('\n').toStdString();
}

// A hub named with what looks like a placeholder keeps its name in the status line.
TEST(WindowDevice, AHubNameWithAPlaceholderReadsBackInTheStatusLine)
{
    SimHubConfig config = hubConfig("ZT-0000001");
    // "%1" in the name must appear unchanged. If the name were substituted into a format string,
    // the placeholder would be lost.
    config.deviceName = "Rig %1";
    HubRig rig({config});
    rig.connect();
    EXPECT_TRUE(rig.w().statusLabel()->text().startsWith(QStringLiteral("Rig %1 1.16.8 is in sync, active preset 1. (")))
        << rig.w().statusLabel()->text().toStdString();
}

TEST(WindowDevice, HubPresetSwitchWithoutEditsReloads)
{
    HubRig rig({hubConfig("ZT-0000001")});
    rig.connect();
    zentrel_editor &w = rig.w();
    const PipelineModel *before = w.document();
    // With no edits, the switch needs no question. The monitor pass replaces the document, and the
    // toolbar shows index 2 as preset 3.
    rig.control(0, {{"cmd", "switchPreset"}, {"slot", 2}});
    runMonitorPass(w);

    EXPECT_EQ(rig.dialogs.count(Kind::MessageBox), 0) << rig.messageTexts().join('\n').toStdString();
    EXPECT_NE(w.document(), before);
    EXPECT_EQ(w.hubMirror().status(), ZentrelSync::STATUS_IN_SYNC);
    EXPECT_EQ(w.toolBarLabel()->text(), QStringLiteral("Current Preset: 3"));
    EXPECT_FALSE(w.isWindowModified());
}

TEST(WindowDevice, DeclinedHubPresetSwitchKeepsTheDocumentAndWritesNothingMore)
{
    HubRig rig({hubConfig("ZT-0000001")});
    rig.connect();
    zentrel_editor &w = rig.w();
    // The inserted example makes the window modified. Because the window is in sync, the edit is
    // uploaded as it is made.
    ASSERT_EQ(insertExample(w), 0);
    ASSERT_TRUE(w.isWindowModified());
    PipelineModel *document = w.document();
    const size_t version = document->version();

    // In sync, the edit reached the hub.
    EXPECT_GT(rig.requestsOf(0, {HubCom::Opcode::SetPipe}), 0);
    rig.control(0, {{"cmd", "switchPreset"}, {"slot", 2}});
    // The log is cleared after the switch, so the counts below cover only the monitor pass and the
    // second insert.
    rig.clearLog(0);
    // No scripted answer: the box is closed, which declines.
    runMonitorPass(w);

    ASSERT_EQ(rig.dialogs.count(Kind::MessageBox), 1);
    EXPECT_EQ(rig.dialogs.last(Kind::MessageBox).message.text,
              QStringLiteral("Preset got changed externally and there are unsaved changes in the pipeline, do you "
                             "want to save it?"));
    EXPECT_EQ(w.document(), document);
    EXPECT_EQ(document->version(), version);
    EXPECT_TRUE(w.isWindowModified());
    EXPECT_EQ(w.hubMirror().status(), ZentrelSync::STATUS_CONNECTED);
    // No pipe or mapping reads were made: the hub's new preset was not downloaded.
    EXPECT_EQ(rig.requestsOf(0, {HubCom::Opcode::GetPipe, HubCom::Opcode::GetMapping}), 0);
    EXPECT_TRUE(w.statusLabel()->text().contains(QStringLiteral("is connected, not in sync.")));

    // Edits of the old document no longer reach the hub's new active preset.
    ASSERT_EQ(insertExample(w), 0);
    // The second insert still changes the document's version, but none of the write opcodes below
    // are sent while the mirror is only connected.
    EXPECT_GT(document->version(), version);
    EXPECT_EQ(rig.requestsOf(0, {HubCom::Opcode::SetPipe, HubCom::Opcode::SetPipelineHead,
                                 HubCom::Opcode::SetPipelineOrder, HubCom::Opcode::ClearStore,
                                 HubCom::Opcode::SetMapping, HubCom::Opcode::SetKeyHead, HubCom::Opcode::SetParam}),
              0);
}

// ---- preset slots --------------------------------------------------------------------------------

TEST(WindowDevice, ChooserOnAFiveSlotHub)
{
    HubRig rig({hubConfig("ZT-0000001", 5)});
    rig.connect();
    zentrel_editor &w = rig.w();
    const Ui::zentrel_editorClass &f = rig.form();
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        // On a five-slot hub, the store and load actions for slots 6 to 8 are disabled.
        EXPECT_EQ(f.actionStorePreset[i]->isEnabled(), i < 5);
        EXPECT_EQ(f.actionLoadPreset[i]->isEnabled(), i < 5);
    }

    // The chooser lists the current preset, then eight slot entries, of which only the first five
    // are enabled. choose refuses slot 7 and accepts the current-preset entry.
    rig.dialogs.answerExec([](QDialog *d) {
        auto *chooser = qobject_cast<PresetSlotChooser *>(d);
        EXPECT_NE(chooser, nullptr);
        if (!chooser)
            return int(QDialog::Rejected);
        const std::vector<PresetSlotEntry> &entries = chooser->entries();
        EXPECT_EQ(entries.size(), 9u);
        EXPECT_EQ(entries[0].text, QStringLiteral("Load &Current Preset (1)"));
        for (size_t i = 1; i < entries.size(); ++i)
            EXPECT_EQ(entries[i].enabled, i <= 5) << i;
        EXPECT_FALSE(chooser->choose(7)); // "Load Preset &7": the hub has no such slot
        EXPECT_TRUE(chooser->choose(0));
        return int(QDialog::Accepted);
    });
    const PipelineModel *before = w.document();
    f.actionDeviceLoad->trigger();
    EXPECT_EQ(rig.dialogs.count(Kind::Exec), 1);
    EXPECT_EQ(rig.dialogs.count(Kind::MessageBox), 0) << rig.messageTexts().join('\n').toStdString();
    EXPECT_NE(w.document(), before); // loaded again and downloaded
    EXPECT_EQ(w.hubMirror().status(), ZentrelSync::STATUS_IN_SYNC);
    EXPECT_FALSE(w.isWindowModified());

    // A chooser closed without a choice loads nothing.
    rig.clearLog(0);
    f.actionDeviceLoad->trigger();
    // After the log was cleared, no Command request was sent, so no slot was loaded.
    EXPECT_EQ(rig.requestsOf(0, {HubCom::Opcode::Command}), 0);
}

TEST(WindowDevice, FailedLoadEndsClean)
{
    HubRig rig({hubConfig("ZT-0000001")});
    rig.connect();
    zentrel_editor &w = rig.w();
    // Every Command request answers with status 5, so loading slot index 3 fails.
    rig.control(0, {{"cmd", "fail"}, {"opcode", int(HubCom::Opcode::Command)}, {"status", 5}, {"times", 3}});
    rig.form().actionLoadPreset[3]->trigger();
    const QStringList texts = rig.messageTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Error! / Loading failed!"))) << texts.join('\n').toStdString();
    // After the failed load, none of the three modified flags is set.
    EXPECT_FALSE(w.isWindowModified());
    EXPECT_FALSE(w.isDeviceModified());
    EXPECT_FALSE(w.isDocumentModified());
}

TEST(WindowDevice, FailedUploadIsReported)
{
    HubRig rig({hubConfig("ZT-0000001")});
    rig.connect();
    zentrel_editor &w = rig.w();
    ASSERT_EQ(insertExample(w), 0);
    // Pipe writes answer with status 5. The upload's box begins with a fixed text and ends with
    // "!", and the error number between them is not pinned.
    rig.control(0, {{"cmd", "fail"}, {"opcode", int(HubCom::Opcode::SetPipe)}, {"status", 5}, {"times", 3}});
    const PipelineModel *document = w.document();
    rig.form().actionUpload->trigger();
    const QStringList texts = rig.messageTexts();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_TRUE(texts.last().startsWith(QStringLiteral("Error! / Upload failed with error "))) << texts.join('\n').toStdString();
    EXPECT_TRUE(texts.last().endsWith(QLatin1Char('!')));
    EXPECT_EQ(w.document(), document); // nothing else changes in the window
}

TEST(WindowDevice, StoringIntoAnotherSlotAsksFirst)
{
    HubRig rig({hubConfig("ZT-0000001")});
    rig.connect();
    rig.clearLog(0);
    // The overwrite question is declined, so no Command request reaches the hub.
    rig.dialogs.answerButton(QMessageBox::No);
    rig.form().actionStorePreset[2]->trigger();
    ASSERT_EQ(rig.dialogs.count(Kind::MessageBox), 1);
    const MessageBoxRequest box = rig.dialogs.last(Kind::MessageBox).message;
    EXPECT_EQ(box.title, QStringLiteral("Overwrite?"));
    // Index 2 is shown to the user as slot 3, and the active preset as 1.
    EXPECT_EQ(box.text, QStringLiteral("Do you want to overwrite the preset in slot 3? (Current preset is 1)"));
    EXPECT_EQ(box.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(rig.requestsOf(0, {HubCom::Opcode::Command}), 0);

    rig.dialogs.answerButton(QMessageBox::Yes);
    rig.form().actionStorePreset[2]->trigger();
    EXPECT_EQ(rig.requestsOf(0, {HubCom::Opcode::Command}), 1);
    // The mirror records index 2 as the slot it stored last.
    EXPECT_EQ(rig.w().hubMirror().storedPresetSlot(), 2);
    // Only the two overwrite questions were shown; storing itself adds no box.
    EXPECT_EQ(rig.dialogs.count(Kind::MessageBox), 2) << rig.messageTexts().join('\n').toStdString();

    // The active slot is stored without a question.
    rig.form().actionStoreCurrentPreset->trigger();
    EXPECT_EQ(rig.dialogs.count(Kind::MessageBox), 2);
    EXPECT_EQ(rig.requestsOf(0, {HubCom::Opcode::Command}), 2);
}

TEST(WindowDevice, StoringAnEmptyDocumentMarksTheSlotEmpty)
{
    // The stored-slot mask 0b1 marks slot 1 alone as stored. Its append entry therefore reads
    // "(stored)", and slot 2's store entry reads "(empty)".
    HubRig rig({hubConfig("ZT-0000001")}, [](SimHub &hub) { hub.setValue(DeviceKey::StoredSlotMask, 0b1); });
    rig.connect();
    const Ui::zentrel_editorClass &f = rig.form();
    EXPECT_EQ(f.actionStorePreset[0]->text(), QStringLiteral("Preset &1"));
    EXPECT_EQ(f.actionLoadPreset[0]->text(), QStringLiteral("Preset &1"));
    EXPECT_EQ(f.actionAppendFromPreset[0]->text(), QStringLiteral("Preset &1 (stored)"));
    EXPECT_TRUE(f.actionAppendFromPreset[0]->isEnabled());
    EXPECT_EQ(f.actionStorePreset[1]->text(), QStringLiteral("Preset &2 (empty)"));

    ASSERT_TRUE(rig.w().document()->isEmpty());
    // Storing the empty document flips slot 1 to empty. The store and load entries gain "(empty)",
    // and the append entry loses "(stored)" and is disabled.
    f.actionStoreCurrentPreset->trigger();
    EXPECT_EQ(rig.dialogs.count(Kind::MessageBox), 0) << rig.messageTexts().join('\n').toStdString();
    EXPECT_EQ(f.actionStorePreset[0]->text(), QStringLiteral("Preset &1 (empty)"));
    EXPECT_EQ(f.actionLoadPreset[0]->text(), QStringLiteral("Preset &1 (empty)"));
    EXPECT_EQ(f.actionAppendFromPreset[0]->text(), QStringLiteral("Preset &1"));
    EXPECT_FALSE(f.actionAppendFromPreset[0]->isEnabled());
}

TEST(WindowDevice, HubReportingItsPresetModifiedStartsTheDocumentModified)
{
    HubRig rig({hubConfig("ZT-0000001")}, [](SimHub &hub) { hub.setValue(DeviceKey::PresetModified, 1); });
    rig.connect();
    zentrel_editor &w = rig.w();
    // A saved-version mark of -1 means no document version counts as saved.
    EXPECT_EQ(w.savedVersionMark(), -1);
    EXPECT_TRUE(w.isDeviceModified());
    EXPECT_TRUE(w.isWindowModified());
    EXPECT_TRUE(w.hubMirror().isPresetModified());
}

TEST(WindowDevice, FailedStoreKeepsTheWindowModifiedAndCloseAsksAgain)
{
    HubRig rig({hubConfig("ZT-0000001")});
    rig.connect();
    zentrel_editor &w = rig.w();
    ASSERT_EQ(insertExample(w), 0);
    ASSERT_TRUE(w.isWindowModified());
    rig.clearLog(0);
    rig.control(0, {{"cmd", "fail"}, {"opcode", int(HubCom::Opcode::Command)}, {"status", 5}, {"times", 3}});

    rig.form().actionStoreCurrentPreset->trigger();
    const QStringList texts = rig.messageTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Error! / Saving failed!"))) << texts.join('\n').toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("Error! / Saving description failed!")));
    // No SetData follows the failed Command, so neither the metadata nor the description is
    // written once the store fails.
    EXPECT_EQ(rig.requestsOf(0, {HubCom::Opcode::SetData}), 0); // no metadata written
    EXPECT_TRUE(w.isWindowModified());
    EXPECT_TRUE(w.isDeviceModified());

    // Closing asks about the unsaved document; closing the box keeps the window.
    rig.dialogs.clear();
    // The box has no scripted answer, which keeps the window open, so close returns false.
    EXPECT_FALSE(w.close());
    ASSERT_EQ(rig.dialogs.count(Kind::MessageBox), 1);
    EXPECT_EQ(rig.dialogs.last(Kind::MessageBox).message.title, QStringLiteral("Unsaved Changes"));
}

// A hub that answers the store command with an opcode the editor does not know has not said that
// it stored: the window reports the failed store and the lost link, and stays modified.
TEST(WindowDevice, AStoreAnsweredWithoutAnAcknowledgementIsReportedAsFailed)
{
    HubRig rig({hubConfig("ZT-0000001")});
    rig.connect();
    zentrel_editor &w = rig.w();
    ASSERT_EQ(insertExample(w), 0);
    rig.ports[0]->withHub([](SimHub &h) {
        // Only answers to Command whose first byte is 0x82 are rewritten. 0x9F takes that byte's
        // place, and the second byte is kept.
        h.setAnswerRewriter([](const SimBytes &request, SimBytes &answer) {
            if (request[0] == uint8_t(HubCom::Opcode::Command) && answer.size() >= 2 && answer[0] == 0x82)
                answer = SimBytes{0x9F, answer[1]};
        });
    });
    rig.form().actionStoreCurrentPreset->trigger();
    const QStringList texts = rig.messageTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Error! / Saving failed!"))) << texts.join('\n').toStdString();
    // Exactly one lost-link box appears, with sync error 255.
    EXPECT_TRUE(texts.filter(QStringLiteral("Sync Error / Lost connection to Zentrel! Sync error 255.")).size() == 1)
        << texts.join('\n').toStdString();
    EXPECT_EQ(w.hubMirror().status(), ZentrelSync::STATUS_DISCONNECTED);
    EXPECT_TRUE(w.isWindowModified());
}

// An upload cut off by a lost link leaves a preset half written on the hub. The reconnect clears
// it instead of letting it run, does not download it as the document's step, and offers the
// upload of the document: accepted, the hub holds the document and is in sync; declined, the
// document stays and the hub is connected but not in sync.
TEST(WindowDevice, AfterAnUploadCutByALostLinkTheReconnectOffersTheUpload)
{
    // Each branch builds its own rig, so the accepted run cannot affect the declined one.
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accepted" : "declined");
        HubRig rig({hubConfig("ZT-0000001")});
        rig.connect();
        zentrel_editor &w = rig.w();
        ASSERT_EQ(insertExample(w), 0);
        PipelineModel *document = w.document();
        // The document's pipe count is captured here. The reconnect must leave it unchanged.
        const size_t pipes = document->pipeHeap().usedCount();
        ASSERT_GT(pipes, 1u);

        // The link goes 30 requests into the upload.
        rig.control(0, {{"cmd", "silence"}, {"ms", 3600000}, {"after", 30}});
        rig.form().actionUpload->trigger();
        ASSERT_EQ(w.hubMirror().status(), ZentrelSync::STATUS_DISCONNECTED);
        // Key 12 is read back through the control channel. Here it must still be 1 after the cut
        // upload.
        ASSERT_EQ(rig.control(0, {{"cmd", "value"}, {"key", 12}})["value"], 1) << "a write batch is left open";
        // Silence of 0 ms restores the answers before the reconnect.
        rig.control(0, {{"cmd", "silence"}, {"ms", 0}});

        rig.dialogs.clear();
        // The reconnect first asks about the unsaved document, answered with custom button 1. It
        // then asks the incomplete-preset question, answered Yes or No for this branch.
        rig.dialogs.answerCustomButton(1); // the unsaved document: Discard
        rig.dialogs.answerButton(accept ? QMessageBox::Yes : QMessageBox::No);
        rig.clearLog(0);
        rig.form().actionConnect->trigger();

        const QStringList texts = rig.messageTexts();
        // Exactly two boxes are shown: the unsaved-document question, then the incomplete-preset
        // question.
        ASSERT_EQ(texts.size(), 2) << texts.join('\n').toStdString();
        EXPECT_EQ(texts.at(1), QStringLiteral("Incomplete Preset / The last transfer to Zentrel was interrupted, so the "
                                              "preset it left on the device was incomplete and has been cleared. Do you "
                                              "want to upload the pipeline open in the editor?"));
        // Key 12 is back at 0 once the reconnect has cleared the half-written preset.
        EXPECT_EQ(rig.control(0, {{"cmd", "value"}, {"key", 12}})["value"], 0);
        EXPECT_EQ(w.document(), document) << "the half-written preset is not downloaded";
        EXPECT_EQ(document->pipeHeap().usedCount(), pipes);
        if (accept) {
            EXPECT_EQ(w.hubMirror().status(), ZentrelSync::STATUS_IN_SYNC);
            int32_t result = -1;
            // Reading the active preset back from the hub proves the accepted upload holds as many
            // used slots as the document.
            const QSharedPointer<HeapPipes> onHub = w.hubMirror().readPreset(ZentrelSync::ACTIVE_PRESET, &result);
            ASSERT_TRUE(onHub);
            EXPECT_EQ(onHub->store().usedSlotCount(), document->pipes().usedSlotCount());
        } else {
            EXPECT_EQ(w.hubMirror().status(), ZentrelSync::STATUS_CONNECTED);
            EXPECT_TRUE(w.statusLabel()->text().contains(QStringLiteral("not in sync"))) << w.statusLabel()->text().toStdString();
            // The hub runs an empty preset rather than the half-written one.
            EXPECT_EQ(rig.requestsOf(0, {HubCom::Opcode::ClearStore}), 2);
            // Two ClearStore requests appear in the log since it was cleared before the reconnect.
            // Upload stays enabled so the user can still send the document.
            EXPECT_TRUE(rig.form().actionUpload->isEnabled());
        }
    }
}

TEST(WindowDevice, UnsavedChangesQuestionFailsWhenTheStoreFails)
{
    HubRig rig({hubConfig("ZT-0000001")});
    rig.connect();
    zentrel_editor &w = rig.w();
    w.setDeviceModified(true);
    ASSERT_TRUE(w.hubMirror().isPresetModified());
    rig.control(0, {{"cmd", "fail"}, {"opcode", int(HubCom::Opcode::Command)}, {"status", 5}, {"times", 3}});

    // Reason "close", connected and modified: the first button stores to the current preset.
    rig.dialogs.answerCustomButton(0);
    // Choosing the store button while the store fails makes the question return false, so the
    // close would not go ahead.
    EXPECT_FALSE(w.confirmUnsavedChanges(zentrel_editor::REASON_CLOSE));
    EXPECT_TRUE(w.isWindowModified());
    ASSERT_GE(rig.dialogs.count(Kind::MessageBox), 1);
    // The first box shown is the unsaved-changes question, and its first button names the active
    // preset.
    EXPECT_EQ(rig.dialogs.shown().first().message.customButtons.value(0).text,
              QStringLiteral("&Save to Current Preset 1"));
}

} // namespace
} // namespace app_test

namespace app_test {
namespace {

TEST(WindowDevice, IncompatibleHubsAreWarnedAboutAndLeftDisconnected)
{
    struct Case
    {
        const char *name;
        SimHubConfig config;
        const char *title;
        const char *text;
    };
    // Both configurations use the same serial. One sets compatibility level 5 and the other
    // hardware version 2.0.0, and each must be refused with its own warning.
    SimHubConfig oldFirmware = hubConfig("ZT-0000001");
    oldFirmware.compatibilityLevel = 5;
    SimHubConfig newHardware = hubConfig("ZT-0000001");
    newHardware.hardwareVersion = simVersionWord(2, 0, 0);
    const Case cases[] = {
        {"firmware", oldFirmware, "Incompatible Version",
         "The Editor is incompatible with the Firmware running on the device. Check for updates at <a "
         "href=\"https://zentrel.varnek.example/\">https://zentrel.varnek.example/</a>"},
        {"hardware", newHardware, "Incompatible Hardware Version",
         "The Editor is incompatible with the Hardware version of the device. Check <a "
         "href=\"https://zentrel.varnek.example/\">https://zentrel.varnek.example/</a> for more information."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HubRig rig({c.config});
        const PipelineModel *before = rig.w().document();
        rig.form().actionConnect->trigger();
        ASSERT_EQ(rig.dialogs.count(Kind::MessageBox), 1) << rig.messageTexts().join('\n').toStdString();
        const MessageBoxRequest box = rig.dialogs.last(Kind::MessageBox).message;
        EXPECT_EQ(box.icon, QMessageBox::Warning);
        EXPECT_EQ(box.title, QString::fromUtf8(c.title));
        EXPECT_EQ(box.text, QString::fromUtf8(c.text));
        EXPECT_EQ(rig.w().hubMirror().status(), ZentrelSync::STATUS_DISCONNECTED);
        EXPECT_TRUE(rig.w().currentDevice().description.isEmpty());
        // The document pointer is unchanged, so nothing was read from the refused hub.
        EXPECT_EQ(rig.w().document(), before); // nothing downloaded
    }
}

// An update check that offers a firmware update and, when asked to, carries it out: the hub gets
// the new, compatible firmware and the update connects the mirror to it again.
class UpdatingCheck final : public IUpdateCheck
{
public:
    // port: where the rig keeps the hub's port once it exists (after the window).
    UpdatingCheck(zentrel_editor *window, const std::shared_ptr<SimHubPort> *port, bool install)
        : m_window(window), m_port(port), m_install(install)
    {
    }
    void loadStoredNews(const QByteArray &) override {}
    bool runUpdateCheck(bool) override { return false; }
    void showWhatsNew(WhatsNewScenario, bool) override {}
    void showLatestMessage() override {}
    void updateParameterDatabase() override {}
    // Of the unused interface calls, only this one answers: component 1 is reported as having an
    // update.
    bool isComponentUpdateAvailable(const QString &, int component) override { return component == 1; }
    bool reportUpdateCheckResult(const QString &version, int component, bool silent, bool required) override
    {
        // Every report is recorded. Without install, the report returns true and leaves the hub as
        // it is.
        reports.push_back({version, component, silent, required});
        if (!m_install)
            return true;
        (*m_port)->withHub([](SimHub &hub) {
            // The hub gets firmware 1.16.9 and compatibility level 6. The mirror is then connected
            // again on the window's current device ports.
            hub.setFirmwareVersion(simVersionWord(1, 16, 9));
            hub.setValue(DeviceKey::CompatibilityLevel, 6);
        });
        const ZentrelFinder::Zentrel device = m_window->currentDevice();
        // These version and mode variables are passed to connectDevice and never read afterwards.
        version_info_t hardware, firmware;
        uint32_t mode = 0;
        m_window->hubMirror().connectDevice(hardware, firmware, mode, 0, device.inputPort, device.outputPort);
        return true;
    }

    struct Report
    {
        QString version;
        int component;
        bool silent;
        bool required;
    };
    // A single list is shared by all instances, and the test clears it at the start of each pass.
    static inline std::vector<Report> reports;

private:
    zentrel_editor *m_window;
    // This points at the rig's shared pointer, which is filled in after the window exists, so it
    // is only dereferenced when a report arrives.
    const std::shared_ptr<SimHubPort> *m_port;
    bool m_install;
};

TEST(WindowDevice, FirmwareUpdatedFromTheReportIsConnectedAndDownloaded)
{
    for (const bool install : {true, false}) {
        SCOPED_TRACE(install);
        UpdatingCheck::reports.clear();
        SimHubConfig oldFirmware = hubConfig("ZT-0000001");
        oldFirmware.compatibilityLevel = 5;
        std::shared_ptr<SimHubPort> port;
        // The factory captures port by reference. port is assigned from rig.ports once the rig,
        // and with it the window, has been built.
        HubRig rig({oldFirmware}, [](SimHub &) {}, [&](zentrel_editor *window) -> std::unique_ptr<IUpdateCheck> {
            return std::make_unique<UpdatingCheck>(window, &port, install);
        });
        port = rig.ports[0];
        const PipelineModel *before = rig.w().document();
        rig.form().actionConnect->trigger();

        // One report is expected, naming the hub's current firmware for component 1, not silent
        // and required, and no message box is shown.
        ASSERT_EQ(UpdatingCheck::reports.size(), 1u);
        EXPECT_EQ(UpdatingCheck::reports[0].version, QStringLiteral("1.16.8"));
        EXPECT_EQ(UpdatingCheck::reports[0].component, 1);
        EXPECT_FALSE(UpdatingCheck::reports[0].silent);
        EXPECT_TRUE(UpdatingCheck::reports[0].required);
        EXPECT_EQ(rig.dialogs.count(Kind::MessageBox), 0) << rig.messageTexts().join('\n').toStdString();
        // With the update installed, the mirror's own reconnect downloads the preset under a
        // provisional name. Without it, the hub stays disconnected and nothing is downloaded.
        if (install) {
            EXPECT_EQ(rig.w().hubMirror().status(), ZentrelSync::STATUS_IN_SYNC);
            EXPECT_NE(rig.w().document(), before);
            EXPECT_TRUE(rig.w().fileName().startsWith(QStringLiteral("Zentrel ")));
        } else {
            EXPECT_EQ(rig.w().hubMirror().status(), ZentrelSync::STATUS_DISCONNECTED);
            EXPECT_EQ(rig.w().document(), before);
        }
    }
}

TEST(WindowDevice, FirmwareUpgradeModeLeavesOnlyDisconnectAndFlashing)
{
    SimHubConfig bootloader = hubConfig("ZT-0000001");
    bootloader.mode = 1;
    // The hub is configured in mode 1 with firmware 1.2.0, then replugged in that mode before the
    // window connects.
    bootloader.firmwareVersion = simVersionWord(1, 2, 0);
    // A hub in its bootloader lists itself as "FW_" and its serial number.
    HubRig rig({bootloader}, [](SimHub &hub) { hub.replug(true); });
    const PipelineModel *before = rig.w().document();
    rig.form().actionConnect->trigger();
    zentrel_editor &w = rig.w();
    // The connect ends in firmware upgrade mode with no box and no download.
    ASSERT_EQ(w.hubMirror().status(), ZentrelSync::STATUS_FIRMWARE_UPGRADE);
    EXPECT_EQ(rig.dialogs.count(Kind::MessageBox), 0) << rig.messageTexts().join('\n').toStdString();
    EXPECT_EQ(w.document(), before);

    const Ui::zentrel_editorClass &f = rig.form();
    EXPECT_EQ(f.actionConnect->text(), QStringLiteral("Dis&connect"));
    EXPECT_TRUE(f.actionConnect->isEnabled());
    EXPECT_TRUE(f.actionFlashFirmware->isEnabled());
    // Every listed action is disabled, leaving only connect, which now reads "Dis&connect", and
    // firmware flashing.
    for (QAction *action : {f.actionDownload, f.actionUpload, f.actionManageMicrotunings, f.actionExportEverything,
                            f.actionImportEverything, f.actionEditDefaultPortNames, f.actionDeviceImportPortNames,
                            f.actionDeviceStore, f.actionDeviceLoad, f.actionTheButton}) {
        SCOPED_TRACE(action->objectName().toStdString());
        EXPECT_FALSE(action->isEnabled());
    }
    EXPECT_FALSE(f.actionDeviceStore->isVisible());
    for (const QMenu *menu : {f.menu_Store, f.menu_Load, f.menuAppendFromPreset})
        EXPECT_FALSE(menu->isEnabled());
    EXPECT_FALSE(f.pipelineView->isEnabled());
    EXPECT_TRUE(w.statusLabel()->text().endsWith(QStringLiteral(" is in firmware upgrade mode.")))
        << w.statusLabel()->text().toStdString();
}

TEST(WindowDevice, ReadBackFailingVerificationLeavesANewPipeline)
{
    HubRig rig({hubConfig("ZT-0000001")});
    rig.connect();
    zentrel_editor &w = rig.w();
    // The hub's active preset becomes a pipeline whose second pipe names the first as its next.
    rig.ports[0]->withHub([](SimHub &hub) {
        SimHubState state = hub.state();
        // The lambda writes a pipe's type at byte 10, its next source at byte 2 and its next index
        // at byte 11 of a zeroed pipe_t.
        const auto record = [](uint8_t type, uint8_t nextSource, uint8_t next) {
            pipe_t pipe = {};
            auto *bytes = reinterpret_cast<uint8_t *>(&pipe);
            bytes[10] = type;
            bytes[2] = nextSource;
            bytes[11] = next;
            return pipe;
        };
        // Pipe 1 names pipe 3 as next and pipe 3 names pipe 1, while head 0 starts at pipe 1, so
        // the chain never ends.
        state.active.pipes[1] = record(1, 0, 3);
        state.active.pipes[3] = record(2, 0, 1);
        state.active.heads[0] = 1;
        hub.loadState(state);
    });
    rig.form().actionDownload->trigger();
    const QStringList texts = rig.messageTexts();
    ASSERT_EQ(texts.size(), 1) << texts.join('\n').toStdString();
    // The read-back itself refuses the loop (its code -4 for a chained pipe).
    EXPECT_EQ(texts[0], QStringLiteral("Error! / Downloaded pipeline verification failed! Error -4."));
    // After the failed verification, the window falls back to an empty document named "New
    // Pipeline" with the full pipe capacity.
    EXPECT_EQ(w.fileName(), QStringLiteral("New Pipeline"));
    ASSERT_NE(w.document(), nullptr);
    EXPECT_TRUE(w.document()->isEmpty());
    EXPECT_EQ(w.document()->pipeCapacity(), PipelineModel::kPipeSlots);
    // The mapping capacity is the hub's (one record is the store's own).
    EXPECT_EQ(w.document()->mappings().maxMappings(), int(w.hubMirror().maxMappingCount()) - 1);
    // The mirror stays connected but not in sync, since the hub's preset was not accepted.
    EXPECT_EQ(w.hubMirror().status(), ZentrelSync::STATUS_CONNECTED);
}

} // namespace
} // namespace app_test
