// Preset files while the window holds a hub, against the in-process simulated hub: an opened file
// takes the hub's default port names and is sent to the hub, a failed upload leaves the hub and
// keeps the file, a file save leaves the hub's preset-modified flag alone, and leaving the hub
// records the hub that was left.

#include "hubwindowrig.h"

#include "app/presetfiles.h"
#include "device/devicetimeouts.h"
#include "device/hubcompacket.h"
#include "document/pipelinemodel.h"
#include "pipecore/records_basic.h"
#include "simhub/simhubserialbackend.h"
#include "support/scripteddialogs.h"
#include "views/pipelineview.h"

#include <QDir>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>
#include <QTemporaryDir>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <map>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace app_test::file_window_hubfiles_test {
namespace {

// Converts text to the UTF-8 bytes that the simulated hub keeps port names in. An empty string
// gives no bytes, so an unnamed port compares equal to an empty name.
SimBytes utf8Bytes(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return SimBytes(utf8.begin(), utf8.end());
}

// A window over one simulated hub (active preset 5), the scripted dialogs and a folder for files.
struct HubFilesRig : BasicHubWindowRig<RecordingWindow>
{
    // The window is opened later, after the hub's active preset is switched to 5. The window
    // therefore meets a hub whose active preset is already 5, as the slot tests assume.
    HubFilesRig() : BasicHubWindowRig(SimHubConfig(), shortRequestTimeouts(), OpenWindow::Later)
    {
        port->withHub([](SimHub &h) { return h.switchPreset(5); });
        openWindow();
        // A temporary folder that could not be made only marks the test failed; construction goes
        // on, and later file writes into it fail.
        EXPECT_TRUE(dir.isValid());
    }
    // The window goes before the scripted dialogs and the folder.
    ~HubFilesRig() { window.reset(); }

    // Joins the name onto the temporary folder exactly as given. No extension is added here; the
    // window's save appends ".ztp" itself, so "p" is saved as "p.ztp".
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    // The hub's own default port names, by index (0-15 inputs, 16-31 outputs).
    void setHubDefaultNames(const std::map<int, QString> &names)
    {
        // withHub hands back the callback's result, as hubValue and hubState rely on, so this
        // callback returns true to give it one.
        port->withHub([&](SimHub &h) {
            // Reads the whole state, changes only the listed indices and loads it back. Every
            // other name and the active preset keep their current values.
            SimHubState state = h.state();
            for (const auto &[index, name] : names)
                state.defaultPortNames[size_t(index)] = utf8Bytes(name);
            h.loadState(state);
            return true;
        });
    }

    // Connects the mirror as the connect command would, with the window's record of the hub, and
    // marks the document as mirroring the hub's active preset.
    bool connectInSync()
    {
        // These are output arguments that connectDevice fills; the tests never look at them.
        version_info_t hardware, firmware;
        uint32_t mode = 0;
        // The same reference, port 1 of the window's serial API, serves as both the input and the
        // output side.
        const CommPortRef ref(window->commApi(), 1);
        // A failed connect returns false instead of asserting, so each caller wraps the call in
        // ASSERT_TRUE and stops there.
        if (window->hubMirror().connectDevice(hardware, firmware, mode, 0, ref, ref) != ZentrelSync::CONNECT_OK)
            return false;
        // The window's record of the device carries the hub's serial number. Leaving the hub
        // reports that serial, hashed, in the "disconnect" event the tests read.
        ZentrelFinder::Zentrel device;
        device.description = QStringLiteral("Zentrel (simulated)");
        device.serialNumber = window->hubMirror().serialNumber();
        device.inputPort = device.outputPort = ref;
        window->setCurrentDevice(device);
        // In-sync status is what makes opening a file upload it to the hub. Without it the upload
        // tests would see no transfer.
        window->hubMirror().setStatus(ZentrelSync::STATUS_IN_SYNC);
        return true;
    }

    uint32_t hubValue(uint16_t key)
    {
        // A key the hub does not hold reads as all ones rather than 0. A missing flag therefore
        // fails both the 0 and the 1 checks instead of passing as cleared.
        return port->withHub([key](SimHub &h) { return h.value(key).value_or(0xFFFFFFFF); });
    }
    SimHubState hubState()
    {
        // Returns a copy, so later changes on the hub do not show in a state taken earlier.
        return port->withHub([](SimHub &h) { return h.state(); });
    }

    // The message boxes shown with this text.
    int boxesWithText(const QString &text) const
    {
        // Each match adds the bool as 0 or 1. Only message boxes count, and only when their text
        // is equal in full.
        int count = 0;
        for (const ScriptedDialogs::Shown &shown : dialogs.shown())
            count += shown.kind == ScriptedDialogs::Kind::MessageBox && shown.message.text == text;
        return count;
    }

    // Members are destroyed in reverse order, folder first, then the scripted dialogs. Both
    // outlive the window, which the destructor resets before either.
    ScriptedDialogs dialogs;
    QTemporaryDir dir;
};

// A binary preset file of one input pipe with the given port names.
bool writePresetFile(zentrel_editor &window, const QString &path, const PortNameSet &presetNames,
                     const PortNameSet &defaultNames)
{
    // The stack is declared before the model, so the staging model is destroyed while the stack it
    // was given still exists.
    QUndoStack stack;
    std::unique_ptr<PipelineModel> model(window.createStagingModel(&stack));
    // Zeroed first, so every field input_init leaves untouched is defined.
    pipe_t input = {};
    input_init(&input, 0);
    model->addPipe(input, QModelIndex(), false);
    model->setPortNames(PipelineModel::PRESET_NAMES, presetNames, false);
    model->setPortNames(PipelineModel::DEFAULT_NAMES, defaultNames, false);
    QString error;
    QStringList warnings;
    // The error text and warnings are collected but ignored; only a Saved result counts as
    // success.
    return savePresetFile(*model, path, &window, &window, &error, &warnings) == PresetSaveResult::Saved;
}

// Preset JSON with a comment row, one pipeline and the preset name "Piano" for MIDI A.
const char kCommentedPreset[] = R"({
    "description": "A commented preset",
    "portNames": {"inputs": {"MIDI A": "Piano"}},
    "rows": [
        {"comment": "Keys to USB B", "rowType": "comment"},
        {"pipes": [
            {"parameters": {"bypass": false, "source": "MIDI A"}, "type": "Input"},
            {"parameters": {"bypass": false, "destination": "USB B"}, "type": "Output"}
         ], "rowType": "pipeline"}
    ],
    "version": 1
})";

// Succeeds only if the file opens and every byte is written, so a short write also returns false.
// kCommentedPreset becomes a QByteArray up to its terminating NUL.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

TEST(WindowHubFiles, OpeningInSyncMovesDifferingDefaultNamesIntoEmptyPresetNamesThenUploads)
{
    HubFilesRig rig;
    // The hub's own defaults: inputs 0 and 1, and output 16, the first output index.
    rig.setHubDefaultNames({{0, QStringLiteral("Keys")}, {1, QStringLiteral("Pads")}, {16, QStringLiteral("Synth")}});

    PortNameSet presetNames, defaultNames;
    defaultNames[0] = QStringLiteral("Piano"); // differs from the hub's, no preset name: moves
    presetNames[1] = QStringLiteral("Drums");  // a preset name of its own: the default is dropped
    defaultNames[1] = QStringLiteral("Kit");
    defaultNames[16] = QStringLiteral("Synth"); // the hub's own name: nothing moves
    defaultNames[17] = QStringLiteral("Out B"); // the hub has none: moves
    const QString file = rig.path("names.ztp");
    ASSERT_TRUE(writePresetFile(*rig.window, file, presetNames, defaultNames));

    // The rig's hub has active preset 5, and connecting with in-sync status makes the coming open
    // upload the file.
    ASSERT_TRUE(rig.connectInSync());
    // The flag is raised before opening so the test can see the upload lower it to 0.
    rig.window->hubMirror().setPresetModified(true);
    ASSERT_EQ(rig.hubValue(DeviceKey::PresetModified), 1u);
    // The hub's active preset starts empty, so a non-empty one afterwards can only come from the
    // upload.
    ASSERT_TRUE(rig.hubState().active.isEmpty());

    ASSERT_TRUE(rig.window->openFile(file));
    // Moving names between the two sets happens without asking; not one message box appears.
    EXPECT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::MessageBox), 0);

    // Worked through: 0 "Piano" moved up, 1 kept "Drums" and dropped "Kit", 16 "Synth" equal to
    // the hub and left, 17 "Out B" moved up. The document's defaults become the hub's three names.
    PortNameSet expectedPreset;
    expectedPreset[0] = QStringLiteral("Piano");
    expectedPreset[1] = QStringLiteral("Drums");
    expectedPreset[17] = QStringLiteral("Out B");
    PortNameSet hubDefaults;
    hubDefaults[0] = QStringLiteral("Keys");
    hubDefaults[1] = QStringLiteral("Pads");
    hubDefaults[16] = QStringLiteral("Synth");
    PipelineModel *document = rig.window->document();
    EXPECT_EQ(document->portNames(PipelineModel::PRESET_NAMES), expectedPreset);
    EXPECT_EQ(document->portNames(PipelineModel::DEFAULT_NAMES), hubDefaults);

    // The hub holds the file's pipes and its preset names now, and its preset is not modified.
    const SimHubState state = rig.hubState();
    EXPECT_FALSE(state.active.isEmpty());
    EXPECT_EQ(state.active.usedPipeSlots(), document->pipes().usedSlotCount());
    // All 32 ports are compared, so ports the file leaves unnamed must be empty on the hub too.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(state.active.portNames[size_t(i)], utf8Bytes(expectedPreset[size_t(i)])) << "port name " << i;
    EXPECT_EQ(rig.window->hubMirror().status(), ZentrelSync::STATUS_IN_SYNC);
    // A completed upload leaves the hub's preset unmodified, both on the hub and in the mirror.
    // The window is not marked modified either.
    EXPECT_EQ(rig.hubValue(DeviceKey::PresetModified), 0u);
    EXPECT_FALSE(rig.window->hubMirror().isPresetModified());
    EXPECT_FALSE(rig.window->isWindowModified());
    EXPECT_EQ(rig.window->fileName(), file);
}

TEST(WindowHubFiles, AFailedUploadDisconnectsWithItsTextAndKeepsTheDocumentOpen)
{
    // Every expected message ends with this sentence.
    const QString tail =
        QStringLiteral(" The device has been disconnected, but the loaded preset remains open in the editor.");
    struct Case
    {
        const char *name;
        std::function<void(SimHub &)> fault;
        QString text;
    };
    const Case cases[] = {
        {"the hub rejects the preset",
         [](SimHub &h) {
             // The rewriter sees each request with the answer the hub built and may replace the
             // answer. Here only the read of the pipeline verdict is answered with 3, which is the
             // "error 3" the text expects.
             h.setAnswerRewriter([](const SimBytes &request, SimBytes &answer) {
                 // Requests shorter than a header are left alone, before anything is read from
                 // them.
                 if (request.size() < HubCom::HEADER_SIZE)
                     return;
                 HubCom::PacketReader in(request.data(), request.size());
                 // The opcode sits in the masked bits of the first byte, and the key is the first
                 // 16-bit field the reader returns.
                 if ((request[0] & HubCom::OPCODE_MASK) == uint8_t(HubCom::Opcode::GetValue)
                     && in.u16() == DeviceKey::PipelineVerdict) {
                     // The reply reuses request[1] and carries the verdict key with the value 3.
                     const HubCom::PacketWriter verdict = HubCom::PacketWriter(HubCom::Opcode::GetValue, request[1], true)
                                                              .u16(DeviceKey::PipelineVerdict)
                                                              .u32(3);
                     answer.assign(verdict.data(), verdict.data() + verdict.size());
                 }
             });
         },
         QStringLiteral("Uploading the loaded preset to Zentrel failed with error 3.") + tail},
        {"the write batch cannot be opened",
         [](SimHub &h) {
             // Refuses the SetValue of the transfer state, which is the step the window reports as
             // UPLOAD_OPEN_FAILED.
             h.failRequests(uint8_t(HubCom::Opcode::SetValue), SIM_STATUS_BAD_ARGUMENT, 100, DeviceKey::TransferState);
         },
         QStringLiteral("Uploading the loaded preset to Zentrel failed with error %1.")
                 .arg(int(ZentrelSync::UPLOAD_OPEN_FAILED))
             + tail},
        {"a preset port name cannot be written",
         [](SimHub &h) {
             // Refuses writes of the preset port names. The file names only input 0 ("Piano" for
             // MIDI A), which the message reports as input port 1.
             h.failRequests(uint8_t(HubCom::Opcode::SetIndexedData), SIM_STATUS_BAD_ARGUMENT, 100,
                            DeviceKey::PresetPortNames);
         },
         QStringLiteral("Uploading loaded preset port names to Zentrel failed on input port 1.") + tail},
        // The comments reach the hub once when the document is installed and again in the upload;
        // the second write fails.
        {"the comments cannot be written",
         [](SimHub &h) {
             // The counter lives in the mutable lambda and starts at 0. Because of short-circuit
             // evaluation, ++writes runs only for annotation writes, so the first one passes and
             // every later one is refused.
             h.setAnswerRewriter([writes = 0](const SimBytes &request, SimBytes &answer) mutable {
                 if (request.size() < HubCom::HEADER_SIZE)
                     return;
                 HubCom::PacketReader in(request.data(), request.size());
                 if ((request[0] & HubCom::OPCODE_MASK) != uint8_t(HubCom::Opcode::SetIndexedData)
                     || in.u16() != DeviceKey::Annotations || ++writes == 1)
                     return;
                 // The refusal is a Status reply that carries BAD_ARGUMENT and a zero byte, again
                 // reusing request[1].
                 const HubCom::PacketWriter refusal =
                     HubCom::PacketWriter(HubCom::Opcode::Status, request[1], true).u8(SIM_STATUS_BAD_ARGUMENT).u8(0);
                 answer.assign(refusal.data(), refusal.data() + refusal.size());
             });
         },
         QStringLiteral("Uploading loaded preset annotations to Zentrel failed.") + tail},
    };
    // Each case builds a fresh rig, so one case's fault never reaches the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HubFilesRig rig;
        const QString file = rig.path("commented.json");
        ASSERT_TRUE(writeBytes(file, kCommentedPreset));
        ASSERT_TRUE(rig.connectInSync());
        // The serial is taken while connected, because the failed upload clears the window's
        // record of the device.
        const HubSerialNumber serial = rig.window->hubMirror().serialNumber();
        // The fault goes in after connecting, so the connect itself is not affected.
        rig.port->withHub([&](SimHub &h) {
            c.fault(h);
            return true;
        });

        // Opening still returns true; the failure shows only as the box and the disconnect.
        EXPECT_TRUE(rig.window->openFile(file));
        EXPECT_EQ(rig.boxesWithText(c.text), 1);
        // A box must also carry the "Error!" title and the critical icon, not just the matching
        // text.
        bool titled = false;
        for (const ScriptedDialogs::Shown &shown : rig.dialogs.shown())
            titled = titled || (shown.message.text == c.text && shown.message.title == QStringLiteral("Error!")
                                && shown.message.icon == QMessageBox::Critical);
        EXPECT_TRUE(titled);

        EXPECT_EQ(rig.window->hubMirror().status(), ZentrelSync::STATUS_DISCONNECTED);
        EXPECT_TRUE(rig.window->currentDevice().description.isEmpty());
        // The disconnect forced by the failure is recorded with the hashed serial of the hub that
        // was left.
        const TelemetryEvent *event = rig.log.lastEvent("disconnect");
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->properties.value(QStringLiteral("sn")).toString(), hashedSerial(serial));

        // The file stays open as it was read.
        PipelineModel *document = rig.window->document();
        EXPECT_EQ(rig.window->fileName(), file);
        // The description, preset name and comment row all come from kCommentedPreset. Not one is
        // dropped or marked modified by the failed upload.
        EXPECT_FALSE(document->isEmpty());
        EXPECT_EQ(document->description(), QStringLiteral("A commented preset"));
        EXPECT_EQ(document->portNames(PipelineModel::PRESET_NAMES)[0], QStringLiteral("Piano"));
        EXPECT_FALSE(document->comments().empty());
        EXPECT_FALSE(rig.window->isWindowModified());
    }
}

TEST(WindowHubFiles, AFileSaveLeavesTheHubsPresetModifiedFlagAndSaveAsClearsIt)
{
    HubFilesRig rig;
    RecordingWindow &window = *rig.window;
    ASSERT_TRUE(rig.connectInSync());
    ASSERT_EQ(window.hubMirror().currentPreset(), 5);

    // Adding a pipe marks the window modified. While in sync it also raises the hub's
    // preset-modified flag, as the check below shows.
    pipe_t input = {};
    input_init(&input, 0);
    window.document()->addPipe(input, QModelIndex(), false);
    ASSERT_TRUE(window.isWindowModified());
    ASSERT_EQ(rig.hubValue(DeviceKey::PresetModified), 1u);

    // The scripted save dialog answers "p", and the saved name gains ".ztp".
    rig.dialogs.answerFile(rig.path("p"));
    window.saveDocument();
    ASSERT_EQ(window.fileName(), rig.path("p.ztp"));
    EXPECT_FALSE(window.isWindowModified());
    EXPECT_TRUE(window.hubMirror().isPresetModified());
    EXPECT_EQ(rig.hubValue(DeviceKey::PresetModified), 1u);

    // A description edit saved to the same file leaves the flag too.
    window.form().edit->textCursor().insertText(QStringLiteral("Notes"));
    ASSERT_TRUE(window.isWindowModified());
    window.saveDocument();
    // The second save writes to the known file, so the count of file dialogs stays at one.
    EXPECT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::SaveFile), 1);
    EXPECT_FALSE(window.isWindowModified());
    EXPECT_FALSE(window.form().edit->document()->isModified());
    EXPECT_TRUE(window.hubMirror().isPresetModified());
    EXPECT_EQ(rig.hubValue(DeviceKey::PresetModified), 1u);

    // The hub's preset modified, the window not: closing asks to store on the 1-based slot.
    rig.dialogs.clear();
    // False means the close may not go ahead.
    EXPECT_FALSE(window.confirmUnsavedChanges(zentrel_editor::REASON_CLOSE)); // closed with Escape
    ASSERT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
    const MessageBoxRequest box = rig.dialogs.last(ScriptedDialogs::Kind::MessageBox).message;
    // The active slot is 5, counted from 0, and the text shows it from 1 as 6.
    EXPECT_EQ(box.text, QStringLiteral("Pipeline is not stored on current preset (6), do you want to store it?"));
    QStringList buttons;
    for (const MessageBoxButton &button : box.customButtons)
        buttons << button.text;
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("&Save to Current Preset 6"), QStringLiteral("&Discard"),
                                    QStringLiteral("&Cancel")}));
    // Button 0, "Save to Current Preset 6", is the default.
    EXPECT_EQ(box.defaultCustomButton, 0);
    rig.dialogs.answerCustomButton(0);
    // Answering button 0 lets the close go ahead and stores the preset.
    EXPECT_TRUE(window.confirmUnsavedChanges(zentrel_editor::REASON_CLOSE));
    // The store goes to the active slot itself (6, 0-based 5), not through the slot chooser.
    EXPECT_EQ(window.saves, (std::vector<int>{5}));

    rig.dialogs.answerFile(rig.path("q"));
    // Unlike a plain save, Save As clears the preset-modified flag in the mirror and on the hub.
    window.saveAsDocument();
    EXPECT_EQ(window.fileName(), rig.path("q.ztp"));
    EXPECT_FALSE(window.hubMirror().isPresetModified());
    EXPECT_EQ(rig.hubValue(DeviceKey::PresetModified), 0u);
}

TEST(WindowDisconnect, LeavingTheHubRecordsItsSerialOnlyWhenAskedAndValid)
{
    // record is the argument given to disconnectDevice. keepSerial decides whether the window's
    // record keeps the hub's serial. recorded is whether a "disconnect" event is expected.
    struct Case
    {
        const char *name;
        bool record;
        bool keepSerial;
        bool recorded;
    } cases[] = {
        {"recorded", true, true, true},
        {"not asked to record", false, true, false},
        {"a record without a serial", true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HubFilesRig rig;
        ASSERT_TRUE(rig.connectInSync());
        ZentrelFinder::Zentrel device = rig.window->currentDevice();
        ASSERT_TRUE(device.serialNumber.isValid());
        const HubSerialNumber serial = device.serialNumber;
        // Only the window's record loses its serial; the hub and the mirror keep theirs.
        if (!c.keepSerial) {
            device.serialNumber.clear();
            rig.window->setCurrentDevice(device);
        }

        rig.window->disconnectDevice(c.record);
        EXPECT_EQ(rig.window->hubMirror().status(), ZentrelSync::STATUS_DISCONNECTED);
        EXPECT_TRUE(rig.window->currentDevice().description.isEmpty());
        // Whatever the case, the window's record is cleared once the hub is left.
        EXPECT_FALSE(rig.window->currentDevice().serialNumber.isValid());
        const TelemetryEvent *event = rig.log.lastEvent("disconnect");
        // An event must exist exactly when the case expects one. When it does, it carries the
        // hashed serial taken before disconnecting.
        ASSERT_EQ(event != nullptr, c.recorded);
        if (event) {
            EXPECT_EQ(event->properties.value(QStringLiteral("sn")).toString(), hashedSerial(serial));
        }
    }
}

TEST(WindowFiles, TheExamplesFolderIsWhereTheBuildPutsTheExamples)
{
    WindowRig rig;
    // Both sides are resolved to canonical paths, so two spellings of one folder compare equal. A
    // missing folder would give two empty paths, so the next check demands JSON files in it.
    EXPECT_EQ(QDir(rig.window->examplesDirectory()).canonicalPath(),
              QDir(QString::fromUtf8(ZT_APP_EXAMPLES_DIR)).canonicalPath());
    EXPECT_FALSE(QDir(rig.window->examplesDirectory()).entryList({QStringLiteral("*.json")}, QDir::Files).isEmpty());
}

TEST(WindowComments, ThePipelineViewsCommentEditingDrivesTheStatusBarCount)
{
    WindowRig rig;
    zentrel_editor &window = *rig.window;
    window.show();
    PipelineView *view = window.form().pipelineView;
    // Only visible labels count, so a label hidden when editing ends counts as zero.
    const auto countLabels = [&window](const QString &text) {
        int count = 0;
        for (QLabel *label : window.statusBar()->findChildren<QLabel *>())
            count += label->text() == text && label->isVisible();
        return count;
    };
    emit view->commentEditingStarted();
    // 1000 of 1024 bytes used leaves 24.
    emit view->commentEdited(1000, 1024);
    EXPECT_EQ(countLabels(QStringLiteral("24 comment bytes remaining.")), 1);
    emit view->commentEdited(1024, 1024);
    EXPECT_EQ(countLabels(QStringLiteral("0 comment bytes remaining.")), 1);
    // Once editing ends, the label no longer shows, even though its text was the last one set.
    emit view->commentEditingEnded();
    EXPECT_EQ(countLabels(QStringLiteral("0 comment bytes remaining.")), 0);
}

TEST(WindowFileWarnings, ProductWarningsOfAnOpenedFileAreShown)
{
    WindowRig rig;
    // WindowRig brings no scripted dialogs, so the test makes its own before opening the file.
    ScriptedDialogs dialogs;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("product.json"));
    ASSERT_TRUE(writeBytes(file, R"({
        "rows": [{"pipes": [
            {"parameters": {"bypass": false, "source": "MIDI A"}, "type": "Input"},
            {"product": {"manufacturer": "Nobody", "name": "Nothing"}, "type": "CC"}
        ], "rowType": "pipeline"}],
        "version": 1
    })"));
    // "Row 1 pipe 2" counts from 1: the second pipe, the CC pipe with its unknown product, in the
    // first row.
    ASSERT_TRUE(rig.window->openFile(file));
    ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
    const MessageBoxRequest box = dialogs.last(ScriptedDialogs::Kind::MessageBox).message;
    EXPECT_EQ(box.title, QStringLiteral("Product association warnings"));
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("Row 1 pipe 2: unknown or ambiguous product Nobody / Nothing")))
        << box.text.toStdString();
    EXPECT_EQ(rig.window->fileName(), file);
}


// A rejected keystroke or paste puts back the accepted text, the cursor where the edit left it
// and the modified mark the accepted text had.
TEST(WindowDescriptionLimit, ARejectedKeystrokeOrPasteKeepsTextCursorAndMark)
{
    WindowRig rig;
    zentrel_editor &window = *rig.window;
    window.show();
    QPlainTextEdit *edit = window.form().edit;
    // 1022 single-byte characters, two bytes under the 1024 shown earlier as the comment limit.
    const QString stored(1022, QLatin1Char('a'));

    // Typed on: "b" is kept (1023 bytes), then "é" would make 1025.
    edit->setPlainText(stored);
    edit->document()->setModified(false);
    ASSERT_FALSE(window.isWindowModified());
    // After setPlainText the cursor is at the start, so "b" goes in front: 1023 bytes, still
    // accepted.
    QTest::keyClicks(edit, QStringLiteral("b"));
    ASSERT_TRUE(window.isWindowModified());
    const QString typed = QStringLiteral("b") + stored;
    ASSERT_EQ(window.document()->description(), typed);
    // "é" takes two bytes in UTF-8, so 1023 would become 1025, over the limit.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("\u00e9"));
    QApplication::sendEvent(edit, &press);
    EXPECT_EQ(edit->toPlainText(), typed);
    EXPECT_EQ(window.document()->description(), typed);
    // The cursor stands at 2, where inserting "é" after "b" left it, even though "é" itself is
    // taken out again.
    EXPECT_EQ(edit->textCursor().position(), 2);
    // The mark the accepted text had, modified since "b" was typed, is kept.
    EXPECT_TRUE(window.isWindowModified());
    EXPECT_TRUE(window.isDocumentModified());

    // The stored text, unchanged: a paste past the limit leaves it unmodified.
    edit->setPlainText(stored);
    edit->document()->setModified(false);
    ASSERT_FALSE(window.isWindowModified());
    // Forty bytes on top of 1022 makes 1062, over the limit, so the paste is refused.
    QApplication::clipboard()->setText(QString(40, QLatin1Char('c')));
    edit->paste();
    EXPECT_EQ(edit->toPlainText(), stored);
    EXPECT_EQ(window.document()->description(), stored);
    // The cursor stays at 40, where the paste left it, and the window keeps the unmodified mark
    // the stored text had.
    EXPECT_EQ(edit->textCursor().position(), 40);
    EXPECT_FALSE(window.isWindowModified());
}

} // namespace
} // namespace app_test::file_window_hubfiles_test
