// The window's document routes through WindowApiHandlers, on the window the app tests build: the
// snapshot and its room figures, the selection, the preset JSON, and the patch as the window
// answers it (its snapshot, its undo, the description editor, a connect in progress).

#include "app/hubwindowrig.h"

#include "app/apijson.h"

#include "localapi/documentroutes.h"
#include "localapi/windowapihandlers.h"

#include "document/pipelinemodel.h"
#include "pipecore/records_basic.h"
#include "scripteddialogs.h"
#include "simhub/simclock.h"
#include "views/pipelineview.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPlainTextEdit>
#include <QUndoStack>

namespace windowapidocument_test {

using app_test::WindowRig;

QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::string text(const QJsonValue &v)
{
    return v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact).toStdString()
                       : QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).toStdString();
}

QJsonObject body(const char *text)
{
    QByteArray bytes(text);
    bytes.replace('\'', '"');
    return QJsonDocument::fromJson(bytes).object();
}

// Derives from WindowRig and adds route handlers bound to the rig's window. Base members are built
// before this member, so `window` already exists when `handlers` takes its pointer.
struct DocumentRig : WindowRig
{
    WindowApiHandlers handlers{window.get()};

    PipelineModel &document() { return *window->document(); }
    // Sets `error` to a non-empty value before the call, so the check below proves that a
    // successful snapshot clears the error rather than leaving it as it was.
    QJsonObject snapshot(bool withPortOptions = false)
    {
        QString error = QStringLiteral("stale");
        const QJsonObject answer = handlers.apiDocumentSnapshot(&error, withPortOptions);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return answer;
    }
    // Input (MIDI A) -> Transpose -> Output (USB A) in row 0.
    void addPipeline()
    {
        // The records start zeroed, and each `*_init` call fills one pipe. The first `addPipe`
        // gets an invalid index and starts row 0; the next two are placed after columns 1 and 2 of
        // that row. Each ASSERT leaves this void helper at the first failure.
        pipe_t input = {}, transpose = {}, output = {};
        input_init(&input, 0);
        transpose_init(&transpose, 0);
        output_init(&output, 4);
        ASSERT_TRUE(document().addPipe(input, QModelIndex(), false).isValid());
        ASSERT_TRUE(document().addPipe(transpose, document().index(0, 1), false).isValid());
        ASSERT_TRUE(document().addPipe(output, document().index(0, 2), false).isValid());
    }
};

// Compact QJsonObject output sorts its keys, so the whole answer can be compared as one string. An
// empty document already uses one pipe and one comment byte: available pipes are 255 = 256 - 1,
// the remaining raw comment storage is 1023 = 1024 - 1, and room for one comment is 1020 = 1023 -
// 3.
TEST(WindowApiDocument, TheSnapshotOfANewDocument)
{
    DocumentRig rig;
    EXPECT_EQ(compact(rig.snapshot()).toStdString(),
              std::string(R"({"availableMappingCount":511,"availablePipeCount":255,"commentCount":0,)"
                         R"("commentStorageBytesRemainingRaw":1023,"commentStorageBytesTotal":1024,)"
                         R"("commentStorageBytesUsed":1,"description":"","descriptionUtf8BytesRemaining":1024,)"
                         R"("descriptionUtf8BytesTotal":1024,"descriptionUtf8BytesUsed":0,"filename":"",)"
                         R"("hasMappings":false,"maxMappingCount":511,"maxPipeCount":256,"ok":true,)"
                         R"("portNameUtf8BytesTotal":32,"revision":0,"rowCount":0,"rows":[],"selectedItem":null,)"
                         R"("singleCommentUtf8BytesRemaining":1020,"usedMappingCount":0,"usedPipeCount":1})"));
}

TEST(WindowApiDocument, RoomFiguresFollowTheDocument)
{
    DocumentRig rig;
    rig.addPipeline();
    // The comment goes in at row 0 and pushes the pipeline down to row 1. That is why the snapshot
    // shows two rows and every pipe address names row 1.
    rig.document().addComment(rig.document().index(0, 0), QStringLiteral("Keys"), false);
    // 1100 bytes: 550 two-byte characters; the figures never go negative.
    rig.document().setDescription(QString(550, QChar(0x00E9)));
    const QJsonObject s = rig.snapshot();
    EXPECT_EQ(s.value("descriptionUtf8BytesUsed"), QJsonValue(1100));
    EXPECT_EQ(s.value("descriptionUtf8BytesRemaining"), QJsonValue(0));
    // Used pipes are 4, the three added plus the one an empty document already counts, so 252 =
    // 256 - 4 remain.
    EXPECT_EQ(s.value("usedPipeCount"), QJsonValue(4));
    EXPECT_EQ(s.value("availablePipeCount"), QJsonValue(252));
    EXPECT_EQ(s.value("commentCount"), QJsonValue(1));
    EXPECT_EQ(s.value("rowCount"), QJsonValue(2));
    const qint64 left = rig.document().commentBytesLeft();
    EXPECT_EQ(s.value("commentStorageBytesRemainingRaw"), QJsonValue(left));
    // The used and remaining comment bytes always add up to the 1024 total. Room for one more
    // comment is three bytes less than the raw remainder, as in the new document (1023 gives
    // 1020).
    EXPECT_EQ(s.value("commentStorageBytesUsed"), QJsonValue(1024 - left));
    EXPECT_EQ(s.value("singleCommentUtf8BytesRemaining"), QJsonValue(left - 3));
    EXPECT_EQ(s.value("filename"), QJsonValue("")) << "a new document has no file yet";

    const QJsonArray rows = s.value("rows").toArray();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(compact(rows.at(0).toObject()), QByteArray(R"({"comment":"Keys","row":0,"rowType":"comment"})"));
    const QJsonObject pipeline = rows.at(1).toObject();
    EXPECT_EQ(pipeline.value("rowType"), QJsonValue("pipeline"));
    EXPECT_EQ(pipeline.value("columnCount"), QJsonValue(3));
    const QJsonArray pipes = pipeline.value("pipes").toArray();
    ASSERT_EQ(pipes.size(), 3);
    for (int c = 0; c < 3; ++c) {
        const QJsonObject pipe = pipes.at(c).toObject();
        EXPECT_EQ(pipe.value("address").toArray(), pipeAddressJson(1, c));
        EXPECT_EQ(pipe.value("broken"), QJsonValue(false)) << c;
        EXPECT_FALSE(pipe.contains("portOptions"));
    }

    // With port options: only the Input and the Output select a port.
    const QJsonArray withOptions = rig.snapshot(true).value("rows").toArray().at(1).toObject().value("pipes").toArray();
    EXPECT_TRUE(withOptions.at(0).toObject().contains("portOptions"));
    EXPECT_FALSE(withOptions.at(1).toObject().contains("portOptions"));
    EXPECT_TRUE(withOptions.at(2).toObject().contains("portOptions"));
    // The Transpose entry is the same with and without port options, so the flag only adds
    // `portOptions` to the pipes that select a port and changes nothing else.
    QJsonObject withoutOptions = withOptions.at(1).toObject();
    EXPECT_EQ(withoutOptions, pipes.at(1).toObject());
}

TEST(WindowApiDocument, TheSelectionIsAnAddress)
{
    DocumentRig rig;
    rig.addPipeline();
    rig.document().addComment(rig.document().index(0, 0), QStringLiteral("Keys"), false);
    PipelineView *view = rig.window->form().pipelineView;
    // The view takes the selection once the document's change is through (a queued step).
    QCoreApplication::processEvents();

    // Each selection is read back through a fresh snapshot. The comment row and the pipe both come
    // back as [row, column] addresses, and no selection gives null.
    view->selectSourceIndex(rig.document().index(0, 0));
    EXPECT_EQ(text(rig.snapshot().value("selectedItem")), "[[0,0]]") << "a comment row";
    view->selectSourceIndex(rig.document().index(1, 2));
    EXPECT_EQ(text(rig.snapshot().value("selectedItem")), "[[1,2]]") << "a pipe";
    view->selectSourceIndex(QModelIndex());
    EXPECT_EQ(text(rig.snapshot().value("selectedItem")), "[null]");

    // `selectedItemJson` is also called directly, for row 2, which lies past the comment row and
    // the pipeline row.
    EXPECT_TRUE(selectedItemJson(rig.document().index(2, 0)).isNull()) << "the empty row after the last";
}

TEST(WindowApiDocument, APipeThatCannotBeExportedFailsBothSnapshots)
{
    DocumentRig rig;
    rig.addPipeline();
    const pipe_id_t id = rig.document().pipeIdAt(rig.document().index(0, 1));
    pipe_t pipe = rig.document().pipeAt(id);
    // The top two bits of byte 10 are kept and the low six bits are replaced.
    pipe.bytes[10] = uint8_t((pipe.bytes[10] & 0xC0) | 39); // a kind no pipe class knows
    // Writes the altered record back, so both exports below meet it.
    rig.document().onPipeChanged(id, pipe);
    // Both snapshot variants and the current preset fail the same way: an empty object and the
    // same error text. No partial answer is returned.
    for (bool withPortOptions : {false, true}) {
        QString error;
        EXPECT_TRUE(rig.handlers.apiDocumentSnapshot(&error, withPortOptions).isEmpty());
        EXPECT_EQ(error, QStringLiteral("Unsupported pipe type for JSON export: Unknown"));
    }
    QString error;
    EXPECT_TRUE(rig.handlers.apiCurrentPreset(&error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("Unsupported pipe type for JSON export: Unknown"));
}

TEST(WindowApiDocument, TheCurrentPresetAndTheSnapshotShareTheRevision)
{
    DocumentRig rig;
    rig.addPipeline();
    QString error;
    const QJsonObject preset = rig.handlers.apiCurrentPreset(&error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(preset.value("ok"), QJsonValue(true));
    // Revision 3 is what the test expects after the three `addPipe` calls on a new document at
    // revision 0.
    EXPECT_EQ(preset.value("revision"), QJsonValue(3));
    EXPECT_EQ(rig.snapshot().value("revision"), preset.value("revision"));
    // The preset holds one row, the pipeline row built by `addPipeline`.
    EXPECT_EQ(preset.value("preset").toObject().value("rows").toArray().size(), 1);
    EXPECT_FALSE(preset.contains("warnings"));
}

TEST(WindowApiDocument, APatchChangesTheWindowsDocumentAndUndoTakesItBack)
{
    DocumentRig rig;
    QPlainTextEdit *edit = rig.window->form().edit;
    int status = 0;
    // `expectedRevision` 0 matches the new document, so the patch is accepted and the revision
    // becomes 1.
    const QJsonObject answer = rig.handlers.apiApplyPresetPatch(
        body("{'expectedRevision':0,'patch':[{'op':'replace','path':'/description','value':'Live set'}]}"), &status);
    ASSERT_EQ(status, 200) << compact(answer).toStdString();
    EXPECT_EQ(answer.value("revision"), QJsonValue(1));
    EXPECT_EQ(answer.value("wouldChange"), QJsonValue(true));
    EXPECT_EQ(answer.value("operation"), QJsonValue("apply_preset_patch"));
    const QJsonObject snapshot = answer.value("documentSnapshot").toObject();
    EXPECT_EQ(snapshot.value("description"), QJsonValue("Live set"));
    EXPECT_EQ(snapshot.value("revision"), QJsonValue(1));
    EXPECT_FALSE(answer.contains("warnings"));
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("Live set"));
    EXPECT_TRUE(rig.window->isWindowModified());

    // After the undo, `version` is back to 0 because the content is the original again. The
    // revision goes on to 2: the patch made 1 and the undo made 2.
    rig.window->undoStack()->undo();
    EXPECT_EQ(rig.document().version(), 0u);
    EXPECT_EQ(rig.document().revision(), 2u) << "the undo has a revision of its own";
    EXPECT_EQ(rig.document().description(), QString());
    EXPECT_EQ(edit->toPlainText(), QString());

    // The same text as the document has: no step, and still the snapshot.
    const QJsonObject same = rig.handlers.apiApplyPresetPatch(
        body("{'expectedRevision':2,'patch':[{'op':'replace','path':'/description','value':''}]}"), &status);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(same.value("wouldChange"), QJsonValue(false));
    EXPECT_TRUE(same.contains("documentSnapshot"));
    // The undo left the stack index at 0. Any pushed step would have raised it to 1, so 0 shows
    // that no step was recorded.
    EXPECT_EQ(rig.window->undoStack()->index(), 0);

    // A refusal carries no snapshot.
    const QJsonObject stale =
        rig.handlers.apiApplyPresetPatch(body("{'expectedRevision':4,'patch':[]}"), &status);
    EXPECT_EQ(status, 409);
    EXPECT_FALSE(stale.contains("documentSnapshot"));
}

// An AI client's patch names the revision it read; an undo in the window and another edit must not
// give that number to a different document. Here: the Transpose's semitones set by a patch, undone
// with Edit > Undo, the Transpose removed in the window; the stale patch that bypasses the pipe at
// [0, 1] would now bypass the Output standing there.
TEST(WindowApiDocument, ARevisionNeverNamesTwoDocuments)
{
    DocumentRig rig;
    rig.addPipeline();
    std::vector<qint64> revisions;
    // Reads the revision through the current-preset route, or -1 if the key is missing. Each read
    // is kept in `revisions` for the check at the end that reads only ever rise.
    const auto revision = [&] {
        QString error;
        const qint64 read = qint64(rig.handlers.apiCurrentPreset(&error).value("revision").toDouble(-1));
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        revisions.push_back(read);
        return read;
    };
    // Builds the request by joining text. `operations` must already be a valid JSON array, or
    // `fromJson` gives an empty object.
    const auto patch = [&](qint64 expected, const char *operations, int *status) {
        const QByteArray text = "{\"expectedRevision\":" + QByteArray::number(expected) + ",\"patch\":" + operations + "}";
        return rig.handlers.apiApplyPresetPatch(QJsonDocument::fromJson(text).object(), status);
    };

    int status = 0;
    // `revision()` runs as an argument, so its read comes before the patch is applied.
    const QJsonObject set =
        patch(revision(), R"([{"op":"replace","path":"/rows/0/pipes/1/parameters/semitones","value":12}])", &status);
    ASSERT_EQ(status, 200) << compact(set).toStdString();
    const qint64 read = revision();
    EXPECT_EQ(qint64(set.value("revision").toDouble(-1)), read);

    rig.window->undoAction()->trigger();
    EXPECT_GT(revision(), read) << "an undo is a change of its own";
    // Removing the Transpose moves the Output into column 1, which the stale patch below
    // addresses.
    rig.document().removePipe(rig.document().index(0, 1));
    ASSERT_EQ(rig.document().tableModel().rowPipeCount(0), 2);
    const qint64 now = revision();
    EXPECT_GT(now, read);

    // Uses `read`, the revision after the patch, which both the undo and the removal have since
    // replaced.
    const QJsonObject stale = patch(read, R"([{"op":"replace","path":"/rows/0/pipes/1/parameters/bypass","value":true}])",
                                    &status);
    EXPECT_EQ(status, 409) << compact(stale).toStdString();
    EXPECT_EQ(stale.value("error"), QJsonValue("Revision mismatch."));
    // The refusal reports the current revision, `now`, so a client can read again. The document's
    // revision does not move on a refusal.
    EXPECT_EQ(qint64(stale.value("revision").toDouble(-1)), now);
    EXPECT_EQ(rig.document().revision(), size_t(now));
    const pipe_t output = rig.document().pipeAt(rig.document().pipeIdAt(rig.document().index(0, 1)));
    EXPECT_EQ(pipe_get_type(&output), PIPE_TYPE_OUTPUT);
    EXPECT_FALSE(pipe_get_bypass(&output)) << "the Output must not be bypassed";

    // The removal undone and redone: the same content as before, under a new number each time.
    rig.window->undoAction()->trigger();
    revision();
    rig.window->redoAction()->trigger();
    revision();
    // Every read above followed a change.
    for (size_t i = 1; i < revisions.size(); ++i)
        EXPECT_GT(revisions[i], revisions[i - 1]) << "read " << i;
}

// The description editor changes the document outside the undo history: a new revision, announced
// to the change feed like an edit.
TEST(WindowApiDocument, TheDescriptionEditorGivesANewRevisionAndAnnouncesIt)
{
    DocumentRig rig;
    const size_t before = rig.document().revision();
    // Counts the notices first, so the assertion below sees only those posted by the typing.
    const size_t notices = rig.log.notices.size();
    rig.window->form().edit->setPlainText(QStringLiteral("Typed by hand"));
    EXPECT_EQ(rig.document().description(), QStringLiteral("Typed by hand"));
    EXPECT_GT(rig.document().revision(), before);
    ASSERT_GT(rig.log.notices.size(), notices);
    EXPECT_EQ(rig.log.notices.back().second, QStringLiteral("zentrel-mcp://port-names"));
    int status = 0;
    // The typing moved the revision past 0, so a patch that names 0 is refused as stale.
    rig.handlers.apiApplyPresetPatch(body("{'expectedRevision':0,'patch':[]}"), &status);
    EXPECT_EQ(status, 409);
}

// While the window asks the user about unsaved changes (here on File > Exit) no route edits the
// document: the answer (Discard, Save) is about the document the user sees. Once the question is
// answered, edits go through again.
TEST(WindowApiDocument, EditsWhileTheUserIsAskedAreBusy)
{
    // A hub to connect to is there, not connected.
    app_test::BasicHubWindowRig<zentrel_editor> rig(SimHubConfig(), app_test::shortRequestTimeouts(),
                                                    app_test::OpenWindow::Now);
    // Answers the window's message boxes in place of a user, using the handlers set below.
    ScriptedDialogs dialogs;
    WindowApiHandlers handlers(rig.window.get());
    PipelineModel &document = *rig.window->document();
    pipe_t input = {};
    input_init(&input, 0);
    ASSERT_TRUE(document.addPipe(input, QModelIndex(), false).isValid());
    // Both request bodies name this current revision, so only the busy state can refuse them.
    const qint64 revision = qint64(document.revision());
    std::vector<ZentrelFinder::Zentrel> devices;
    rig.window->listAvailableDevices(&devices);
    ASSERT_EQ(devices.size(), 1u);
    const QString hubName = devices[0].name;
    const QByteArray patch = "{\"expectedRevision\":" + QByteArray::number(revision) +
                             R"(,"patch":[{"op":"replace","path":"/description","value":"Unseen"}]})";
    const QByteArray names = "{\"expectedRevision\":" + QByteArray::number(revision) +
                             R"(,"destination":"preset","portNames":{"inputs":{"MIDI A":"Unseen"}}})";
    const QByteArray busy =
        R"({"error":"The editor is asking the user about unsaved changes.","errorCode":"busy","ok":false})";
    // Records each route's status and answer as seen from inside the dialog.
    struct Seen
    {
        int status = 0;
        QJsonObject answer;
    } patched, named, connected;
    // Returns a dialog handler that checks the question text, calls the patch, port-name and
    // connect routes while the dialog is open, and then presses `button`. `button` is captured by
    // value because the handler runs after `askAndAnswer` has returned; everything else is
    // captured by reference.
    const auto askAndAnswer = [&](int button) {
        return [&, button](const MessageBoxRequest &request) {
            EXPECT_EQ(request.text, QStringLiteral("Do you want to save the pipeline?"));
            patched.answer = handlers.apiApplyPresetPatch(QJsonDocument::fromJson(patch).object(), &patched.status);
            named.answer = handlers.apiSetPortNames(QJsonDocument::fromJson(names).object(), &named.status);
            connected.answer = handlers.apiConnect(
                QJsonObject{{QStringLiteral("name"), hubName}, {QStringLiteral("confirmReplace"), true}},
                &connected.status);
            MessageBoxAnswer answer;
            answer.customButton = button;
            return answer;
        };
    };

    dialogs.answerMessage(askAndAnswer(2)); // Cancel: the window stays
    EXPECT_FALSE(rig.window->close());
    // The patch and port-name routes both give exactly the busy answer.
    for (const Seen *seen : {&patched, &named}) {
        EXPECT_EQ(seen->status, 409);
        EXPECT_EQ(compact(seen->answer), busy);
    }
    // Only the connect route's error code is checked, not its whole answer.
    EXPECT_EQ(connected.status, 409);
    EXPECT_EQ(connected.answer.value("errorCode"), QJsonValue("busy"));
    EXPECT_EQ(document.description(), QString());
    EXPECT_EQ(document.portName(PipelineModel::PRESET_NAMES, 0, 0), QString());
    // The refused routes left the description, the port name and the revision unchanged.
    EXPECT_EQ(document.revision(), size_t(revision));

    // The question answered, the same patch goes through.
    int status = 0;
    // The revision was not moved by the refused calls, so the same body still names the current
    // revision and is accepted.
    handlers.apiApplyPresetPatch(QJsonDocument::fromJson(patch).object(), &status);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(document.description(), QStringLiteral("Unseen"));

    // Discard drops only what the user saw.
    patched = {};
    dialogs.answerMessage(askAndAnswer(1));
    EXPECT_TRUE(rig.window->close());
    EXPECT_EQ(patched.status, 409);
}

// A patch that reaches the window while it connects a hub is refused: the connect goes on to
// compare or replace the document. Here it comes from the link's status notice, inside the connect.
TEST(WindowApiDocument, APatchDuringAConnectIsBusy)
{
    app_test::BasicHubWindowRig<zentrel_editor> rig(SimHubConfig(), app_test::shortRequestTimeouts(),
                                                    app_test::OpenWindow::Now);
    ScriptedDialogs dialogs;
    WindowApiHandlers handlers(rig.window.get());
    std::vector<ZentrelFinder::Zentrel> devices;
    rig.window->listAvailableDevices(&devices);
    ASSERT_EQ(devices.size(), 1u);
    bool ran = false;
    QJsonObject answer;
    int status = 0;
    // With the window as context, the lambda runs on the first `STATUS_CONNECTED` notice only;
    // `ran` blocks any later ones. The patch is sent from inside `connectToDevice`, while
    // `isConnecting` is true.
    const QMetaObject::Connection watch = QObject::connect(
        &rig.window->hubMirror(), &ZentrelSync::statusChanged, rig.window.get(), [&](ZentrelSync::Status linkStatus) {
                         if (ran || linkStatus != ZentrelSync::STATUS_CONNECTED)
                             return;
                         ran = true;
                         EXPECT_TRUE(rig.window->isConnecting());
                         answer = handlers.apiApplyPresetPatch(
                             body("{'expectedRevision':0,'patch':[{'op':'replace','path':'/description','value':'x'}]}"),
                             &status);
                     });
    version_info_t hardware, firmware;
    int mode = 0;
    // The hardware, firmware and mode arguments are outputs and are not checked here.
    EXPECT_EQ(rig.window->connectToDevice(devices[0], false, false, hardware, firmware, mode), 0);
    // Cut before the lambda's captured locals go out of use, and before `disconnectDevice` sends
    // more status changes.
    QObject::disconnect(watch);
    ASSERT_TRUE(ran);
    EXPECT_EQ(status, 409);
    EXPECT_EQ(compact(answer),
              QByteArray(R"({"error":"A connect operation is already in progress.","errorCode":"busy","ok":false})"));
    // An empty description and a version of 0 show that the refused patch left no trace in the
    // document.
    EXPECT_EQ(rig.window->document()->description(), QString());
    EXPECT_EQ(rig.window->document()->version(), 0u);
    // Disconnects the hub before the rig is destroyed.
    rig.window->disconnectDevice(false);
}

} // namespace windowapidocument_test
