// Inserting and appending presets in the window: drops of preset files, the insert preview run
// through the dialog seam, the result boxes, and the cases that discard an accepted preview (a
// replaced document, a hub lost meanwhile); appending a hub slot against the simulated hub.

#include "hubwindowrig.h"

#include "app/presetfiles.h"
#include "app/zentrel_editorclass.h"
#include "device/devicetimeouts.h"
#include "document/dummysync.h"
#include "document/pipelinemodel.h"
#include "pipecore/records_basic.h"
#include "simhub/simhubserialbackend.h"
#include "simhub/simhubstate.h"
#include "support/scripteddialogs.h"
#include "views/insertpreview.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QLabel>
#include <QTabWidget>
#include "uicommon/lcdescriptionbrowser.h"
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QUrl>

#include <gtest/gtest.h>

namespace app_test {
namespace {

pipe_t inputPipe(port_t port)
{
    pipe_t pipe = {};
    input_init(&pipe, port);
    return pipe;
}

pipe_t transposePipe()
{
    pipe_t pipe = {};
    transpose_init(&pipe, 2);
    return pipe;
}

// Adds a row: an Input on port 0 and `transposes` Transposes behind it.
void addRow(PipelineModel &document, int transposes)
{
    // The row index is read before the Input is added, so it is rowCount() - 1 as found on entry;
    // the Transposes then go in through index(row, 1), index(row, 2), … of that same row, one
    // column further each time.
    const int row = document.rowCount() - 1;
    document.addPipe(inputPipe(0), QModelIndex(), false);
    for (int i = 0; i < transposes; ++i)
        document.addPipe(transposePipe(), document.index(row, i + 1), false);
}

// A preset file with one row of `pipes` pipes (binary, or JSON for a ".json" name in any case).
bool writePreset(const QString &path, int pipes)
{
    // A throwaway document with its own undo stack and DummySync writes the file, so nothing
    // touches a window. addRow gets `pipes - 1` because it always adds the Input itself: for
    // `pipes` 3 that is one Input and two Transposes.
    QUndoStack stack;
    DummySync sync;
    PipelineModel document(nullptr, &stack, 256, 512, nullptr, nullptr, &sync, nullptr);
    addRow(document, pipes - 1);
    QString error;
    QStringList warnings;
    // The error text and warnings are dropped; only a PresetSaveResult::Saved result counts as
    // success.
    const bool ok = savePresetFile(document, path, nullptr, nullptr, &error, &warnings) == PresetSaveResult::Saved;
    // Locals are destroyed in reverse order, so the document would otherwise go before the stack;
    // clearing first deletes the recorded commands while the document they were pushed for still
    // exists.
    stack.clear();
    return ok;
}

QMimeData *urlData(const QList<QUrl> &urls)
{
    // The caller owns the returned object; every caller here wraps it in a std::unique_ptr.
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}

// Drags `data` onto the window and drops it there (Qt delivers a drop to the widget that took the
// drag's entry); whether the window took the drop.
bool drop(zentrel_editor &window, const QMimeData *data, Qt::KeyboardModifiers modifiers)
{
    // Both events offer copy or move at the same point with the left button and the given
    // modifiers. A refused entry returns false at once and no drop event is sent at all.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(&window, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent event(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(&window, &event);
    return event.isAccepted();
}

struct InsertRig : WindowRig
{
    // Each test starts from a fresh document made through newDocument. EXPECT is used here rather
    // than ASSERT, so a failed step is reported without leaving the constructor early.
    InsertRig()
    {
        EXPECT_TRUE(dir.isValid());
        EXPECT_TRUE(window->newDocument());
    }
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    int rows() const { return window->document()->tableModel().rowCount(); }
    // On a fresh document pipeCount() is one more than the pipes added: the tests expect 0 right
    // after newDocument and 3 after opening a three-pipe preset.
    int pipes() const { return int(window->document()->pipeCount()) - 1; }

    QTemporaryDir dir;
    // The scripted seam answers the message boxes, file questions and preview windows the window
    // would show, and records each request for the checks.
    ScriptedDialogs dialogs;
};

// The preview's OK, pressed while the window runs.
void pressOk(QWidget *window)
{
    // The ASSERT leaves only this helper when the window is not a preview; the test itself goes
    // on.
    auto *preview = qobject_cast<InsertPreview *>(window);
    ASSERT_NE(preview, nullptr);
    preview->form().btnOk->click();
}

TEST(WindowInsert, OnlyOneLocalPresetFileIsTakenFromADrop)
{
    InsertRig rig;
    struct Case
    {
        const char *name;
        QList<QUrl> urls;
        bool taken;
    };
    // Only a single local file ending in ".ztp" or ".json" counts, with any letter case; two
    // files, a remote URL, a text file or no URL at all are refused.
    const Case cases[] = {
        {"two files",
         {QUrl::fromLocalFile(rig.path("a.ztp")), QUrl::fromLocalFile(rig.path("b.ztp"))},
         false},
        {"remote URL", {QUrl(QStringLiteral("https://example.invalid/p.ztp"))}, false},
        {"text file", {QUrl::fromLocalFile(rig.path("notes.txt"))}, false},
        {"no URL", {}, false},
        {"pipelines file", {QUrl::fromLocalFile(rig.path("p.ztp"))}, true},
        {"JSON in capitals", {QUrl::fromLocalFile(rig.path("p.JSON"))}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QMimeData> data(urlData(c.urls));
        QString path;
        // The static check also hands back the local path of the file it took.
        EXPECT_EQ(zentrel_editor::droppedPresetFile(data.get(), &path), c.taken);
        if (c.taken) {
            EXPECT_EQ(path, c.urls.first().toLocalFile());
        }
        // A bare drag-enter event is sent straight to the window to check that its answer matches
        // droppedPresetFile and that it proposes a copy.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(rig.window.get(), &enter);
        EXPECT_EQ(enter.isAccepted(), c.taken);
        if (c.taken) {
            EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        }
    }
    // Nothing was opened: the refused drops open nothing either.
    std::unique_ptr<QMimeData> text(urlData({QUrl::fromLocalFile(rig.path("notes.txt"))}));
    // The text file is refused at entry, so the drop helper never sends the drop and no dialog of
    // any kind is shown.
    EXPECT_FALSE(drop(*rig.window, text.get(), Qt::NoModifier));
    EXPECT_EQ(rig.dialogs.shown().size(), 0);
}

TEST(WindowInsert, ADropWithoutCtrlReplacesTheDocumentAfterTheQuestion)
{
    InsertRig rig;
    ASSERT_TRUE(writePreset(rig.path("three.ztp"), 3));
    // One added row marks the window modified, which is what makes the drop ask about unsaved
    // changes before replacing anything.
    addRow(*rig.window->document(), 0);
    ASSERT_TRUE(rig.window->isWindowModified());
    PipelineModel *before = rig.window->document();

    std::unique_ptr<QMimeData> data(urlData({QUrl::fromLocalFile(rig.path("three.ztp"))}));
    rig.dialogs.answerCustomButton(2); // cancel
    // The drop still reports itself as taken even though the question was cancelled; only the
    // document stays the same object.
    EXPECT_TRUE(drop(*rig.window, data.get(), Qt::NoModifier));
    EXPECT_EQ(rig.window->document(), before);
    ASSERT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
    EXPECT_EQ(rig.dialogs.last(ScriptedDialogs::Kind::MessageBox).message.title, QStringLiteral("Unsaved Changes"));

    rig.dialogs.answerCustomButton(1); // discard
    EXPECT_TRUE(drop(*rig.window, data.get(), Qt::NoModifier));
    EXPECT_EQ(rig.pipes(), 3);
    EXPECT_EQ(rig.window->fileName(), rig.path("three.ztp"));
    // Replacing the document opens the file directly, with no insert preview window.
    EXPECT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::Window), 0);
}

TEST(WindowInsert, ADropWithCtrlAppendsThroughThePreview)
{
    for (const char *name : {"two.ztp", "two.JSON"}) {
        SCOPED_TRACE(name);
        InsertRig rig;
        ASSERT_TRUE(writePreset(rig.path(name), 2));
        // The window holds one row of an Input and a Transpose, 2 pipes; with the 2-pipe preset
        // appended this gives 2 rows and 4 pipes.
        addRow(*rig.window->document(), 1);
        std::unique_ptr<QMimeData> data(urlData({QUrl::fromLocalFile(rig.path(name))}));
        QString title;
        QString ok;
        // The answer runs while the preview is shown, so the window still reports it as the
        // current insert preview at that moment.
        rig.dialogs.answerWindow([&](QWidget *window) {
            auto *preview = qobject_cast<InsertPreview *>(window);
            ASSERT_NE(preview, nullptr);
            EXPECT_EQ(rig.window->insertPreview(), preview);
            title = preview->windowTitle();
            ok = preview->form().btnOk->text();
            EXPECT_TRUE(preview->form().btnOk->isEnabled());
            preview->form().btnOk->click();
        });
        // Ctrl turns the drop into an append through the preview instead of a replacement.
        EXPECT_TRUE(drop(*rig.window, data.get(), Qt::ControlModifier));
        EXPECT_EQ(title, QStringLiteral("Append two..."));
        EXPECT_EQ(ok, QStringLiteral("Append"));
        EXPECT_EQ(rig.rows(), 2);
        EXPECT_EQ(rig.pipes(), 4);
        EXPECT_EQ(rig.window->insertPreview(), nullptr);
        const TelemetryEvent *event = rig.log.lastEvent("insert_preview");
        ASSERT_NE(event, nullptr);
        // In these tests "s" is 0 for a dropped or chosen file, 1 for the current preset or a hub
        // slot and 2 for a downloaded patch; "r" is 1 after an accepted insert, 0 after a
        // cancelled or discarded one and -1 for an unreadable file.
        EXPECT_EQ(event->properties.value(QStringLiteral("s")).toInt(), 0);
        EXPECT_EQ(event->properties.value(QStringLiteral("r")).toInt(), 1);
        // One undo step takes the insertion back.
        rig.window->undoStack()->undo();
        // From 4 pipes one undo step gets back to 2, so the whole append was recorded as a single
        // command.
        EXPECT_EQ(rig.pipes(), 2);
    }
}

TEST(WindowInsert, InsertingAtARowIsWordedInsert)
{
    InsertRig rig;
    ASSERT_TRUE(writePreset(rig.path("one.ztp"), 1));
    addRow(*rig.window->document(), 1);
    addRow(*rig.window->document(), 1);
    QString title;
    rig.dialogs.answerWindow([&](QWidget *window) {
        title = window->windowTitle();
        pressOk(window);
    });
    // A valid target index makes the preview speak of inserting; an invalid one, as in the drop,
    // makes it an append.
    EXPECT_TRUE(rig.window->insertFileAt(rig.path("one.ztp"), rig.window->document()->index(0, 0)));
    EXPECT_EQ(title, QStringLiteral("Insert one..."));
    EXPECT_EQ(rig.rows(), 3);
    // The one-pipe preset lands as row 0, ahead of the two rows of 2 pipes each, giving 3 rows.
    EXPECT_EQ(rig.window->document()->tableModel().rowPipeCount(0), 1);
}

TEST(WindowInsert, CancellingThePreviewInsertsNothing)
{
    InsertRig rig;
    ASSERT_TRUE(writePreset(rig.path("two.ztp"), 2));
    // Closing the preview window counts as cancelling it: insertFileAt returns false and the event
    // records "r" 0.
    rig.dialogs.answerWindow([](QWidget *window) { window->close(); });
    EXPECT_FALSE(rig.window->insertFileAt(rig.path("two.ztp"), QModelIndex()));
    EXPECT_EQ(rig.pipes(), 0);
    const TelemetryEvent *event = rig.log.lastEvent("insert_preview");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->properties.value(QStringLiteral("r")).toInt(), 0);
}

TEST(WindowInsert, AReplacedDocumentDiscardsTheAcceptedPreview)
{
    InsertRig rig;
    ASSERT_TRUE(writePreset(rig.path("two.ztp"), 2));
    bool closedByReplacement = false;
    rig.dialogs.answerWindow([&](QWidget *window) {
        // The guard notices if the preview is deleted rather than only hidden.
        QPointer<QWidget> guard(window);
        // A new document replaces the old one (no changes, so no question); the preview closes.
        ASSERT_TRUE(rig.window->newDocument());
        closedByReplacement = guard && !guard->isVisible();
        // OK is pressed after the replacement, and the insert still does not go into the new
        // document.
        pressOk(window);
    });
    EXPECT_FALSE(rig.window->insertFileAt(rig.path("two.ztp"), QModelIndex()));
    EXPECT_TRUE(closedByReplacement);
    EXPECT_EQ(rig.pipes(), 0);
}

TEST(WindowInsert, ResultBoxes)
{
    InsertRig rig;
    struct Case
    {
        int code;
        QMessageBox::Icon icon;
        const char *title;
        const char *text;
    };
    // reportInsertResult maps codes 1 to 3 to these boxes and returns code - 3: for example code 1
    // returns -2 and code 3 returns 0.
    const Case cases[] = {
        {1, QMessageBox::Warning, "Warning",
         "The pipelines couldn't be inserted as the number of pipes in a preset can't go beyond 255."},
        {2, QMessageBox::Warning, "Warning",
         "The pipelines were inserted, but not all mapped parameters could be imported, as their count reached the "
         "limit of 511 in a preset."},
        {3, QMessageBox::Critical, "Error", "Inserting pipelines is not allowed by policy."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        rig.dialogs.clear();
        EXPECT_EQ(rig.window->reportInsertResult(c.code), c.code - 3);
        ASSERT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
        const MessageBoxRequest box = rig.dialogs.last(ScriptedDialogs::Kind::MessageBox).message;
        EXPECT_EQ(box.icon, c.icon);
        EXPECT_EQ(box.title, QString::fromLatin1(c.title));
        EXPECT_EQ(box.text, QString::fromLatin1(c.text));
        EXPECT_EQ(box.parent, rig.window.get());
    }
    // Codes 0 and 4 show no box at all; their return values are not checked here.
    for (int code : {0, 4}) {
        rig.dialogs.clear();
        rig.window->reportInsertResult(code);
        EXPECT_EQ(rig.dialogs.shown().size(), 0);
    }
}

TEST(WindowInsert, UnreadableFilesAreReportedAndInsertNothing)
{
    InsertRig rig;
    // The return value for a missing file is not checked; only the box naming the path with native
    // separators is.
    rig.window->insertFileAt(rig.path("missing.ztp"), QModelIndex());
    ASSERT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
    EXPECT_EQ(rig.dialogs.last(ScriptedDialogs::Kind::MessageBox).message.text,
              QStringLiteral("File %1 couldn't be opened for reading!")
                  .arg(QDir::toNativeSeparators(rig.path("missing.ztp"))));

    QFile damaged(rig.path("damaged.ztp"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("not a preset");
    damaged.close();
    rig.dialogs.clear();
    // A file that opens but does not parse returns false without showing the preview, and the
    // event records "r" -1.
    EXPECT_FALSE(rig.window->insertFileAt(rig.path("damaged.ztp"), QModelIndex()));
    EXPECT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::Window), 0);
    EXPECT_EQ(rig.pipes(), 0);
    const TelemetryEvent *event = rig.log.lastEvent("insert_preview");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->properties.value(QStringLiteral("r")).toInt(), -1);
}

// The pipeline's context menu reads a preset file by its name, as File > Open and Append from
// File do: preset JSON and the binary stream alike; a damaged file is named with its reason.
TEST(WindowInsert, InsertFromFileInTheContextMenuReadsBothForms)
{
    InsertRig rig;
    // The menu action is sent for cell (0, 0), so the document first needs a row there.
    addRow(*rig.window->document(), 0);
    for (const char *name : {"three.json", "three.ztp"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(writePreset(rig.path(name), 3));
        rig.dialogs.clear();
        const int before = rig.pipes();
        rig.dialogs.answerFile(rig.path(name));
        // The file question is answered first, then the preview; each form inserts the same 3
        // pipes at that cell, so the preview is titled Insert.
        rig.dialogs.answerWindow(pressOk);
        rig.window->document()->onMenuAction(rig.window.get(), 0, 0, MENU_ACTION_INSERT_FROM_FILE);
        EXPECT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::MessageBox), 0);
        ASSERT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::Window), 1);
        EXPECT_EQ(rig.dialogs.last(ScriptedDialogs::Kind::Window).dialogTitle, QStringLiteral("Insert three..."));
        EXPECT_EQ(rig.pipes(), before + 3);
    }

    QFile damaged(rig.path("damaged.json"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // The JSON is cut off after its first member, so it can be opened but not parsed.
    damaged.write("{ \"version\": 1, ");
    damaged.close();
    rig.dialogs.clear();
    const int before = rig.pipes();
    rig.dialogs.answerFile(rig.path("damaged.json"));
    rig.window->document()->onMenuAction(rig.window.get(), 0, 0, MENU_ACTION_INSERT_FROM_FILE);
    EXPECT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::Window), 0);
    ASSERT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
    const QString expected =
        QStringLiteral("File %1 couldn't be loaded:\n").arg(QDir::toNativeSeparators(rig.path("damaged.json")));
    // Only the prefix is fixed; the parser's reason follows the line break and is not compared.
    EXPECT_TRUE(rig.dialogs.last(ScriptedDialogs::Kind::MessageBox).message.text.startsWith(expected));
    EXPECT_EQ(rig.pipes(), before);
}

TEST(WindowInsert, AppendFromFileAsksForTheFile)
{
    InsertRig rig;
    ASSERT_TRUE(writePreset(rig.path("two.ztp"), 2));
    rig.dialogs.answerFile(rig.path("two.ztp"));
    rig.dialogs.answerWindow(pressOk);
    // The menu action asks the seam for a file name and then runs the same preview, worded Append.
    rig.window->form().actionAppendFromFile->trigger();
    EXPECT_EQ(rig.pipes(), 2);
    EXPECT_EQ(rig.dialogs.last(ScriptedDialogs::Kind::Window).dialogTitle, QStringLiteral("Append two..."));
}

TEST(WindowInsert, AppendingTheCurrentPresetGoesThroughTheStream)
{
    InsertRig rig;
    // The current preset holds 3 pipes (an Input and two Transposes); appending it to itself
    // doubles them to 6.
    addRow(*rig.window->document(), 2);
    rig.dialogs.answerWindow(pressOk);
    rig.window->appendFromCurrentPreset();
    EXPECT_EQ(rig.pipes(), 6);
    EXPECT_EQ(rig.dialogs.last(ScriptedDialogs::Kind::Window).dialogTitle,
              QStringLiteral("Append Current Preset..."));
    const TelemetryEvent *event = rig.log.lastEvent("insert_preview");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->properties.value(QStringLiteral("s")).toInt(), 1);
}

TEST(WindowInsert, ADownloadedPatchIsAppendedUnderItsTitle)
{
    InsertRig rig;
    addRow(*rig.window->document(), 0);
    QByteArray bytes;
    // The patch bytes are a snapshot of the window's own one-Input document, so the append takes
    // the window from 1 to 2 pipes.
    ASSERT_TRUE(PipelineModel::snapshot(*rig.window->document(), bytes));
    loomcrate::PatchExtended patch;
    patch.id = 7;
    patch.title = "Warm pad";
    patch.link = "https://patches.example/7";
    // The title shows upper-cased in the preview's window title. The content shows up
    // HTML-escaped, and its "%2" stays literal in the page.
    patch.content = "A pad %2 <b>";
    QString title;
    int tabs = 0;
    QString page;
    rig.dialogs.answerWindow([&](QWidget *window) {
        auto *preview = qobject_cast<InsertPreview *>(window);
        title = preview->windowTitle();
        // A patch preview carries two tabs, one of them the page built from the patch content.
        tabs = preview->form().tabWidget->count();
        page = preview->form().loomcrate->html();
        pressOk(window);
    });
    rig.window->onLoomcratePatchDownloaded(patch, QImage(), QPixmap(), 0, loomcrate::File(), bytes);
    EXPECT_EQ(title, QStringLiteral("Append WARM PAD..."));
    EXPECT_EQ(tabs, 2);
    EXPECT_TRUE(page.contains(QStringLiteral("<p>A pad %2 &lt;b&gt;</p>")));
    EXPECT_EQ(rig.pipes(), 2);
    EXPECT_NE(rig.log.lastEvent("lc_patch_shown"), nullptr);
    EXPECT_NE(rig.log.lastEvent("lc_patch_imported"), nullptr);
    const TelemetryEvent *event = rig.log.lastEvent("insert_preview");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->properties.value(QStringLiteral("s")).toInt(), 2);

    // A failed download is reported with the preset's title (the browser here knows no cause),
    // and nothing is previewed; damaged bytes are reported too.
    rig.dialogs.clear();
    // A nonzero error code shows one box with the code and the patch title, and no preview.
    rig.window->onLoomcratePatchDownloaded(patch, QImage(), QPixmap(), -3, loomcrate::File(), bytes);
    ASSERT_EQ(rig.dialogs.shown().size(), 1);
    EXPECT_EQ(rig.dialogs.last(ScriptedDialogs::Kind::MessageBox).message.text,
              QStringLiteral("Downloading the preset failed with error -3!"));
    EXPECT_EQ(rig.dialogs.last(ScriptedDialogs::Kind::MessageBox).message.informativeText,
              QStringLiteral("Preset: Warm pad"));
    rig.dialogs.clear();
    // Bytes that cannot be loaded are reported too, and the pipe count stays at 2.
    rig.window->onLoomcratePatchDownloaded(patch, QImage(), QPixmap(), 0, loomcrate::File(), QByteArray("junk"));
    ASSERT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
    EXPECT_EQ(rig.dialogs.last(ScriptedDialogs::Kind::MessageBox).message.text,
              QStringLiteral("Preset couldn't be loaded!"));
    EXPECT_EQ(rig.pipes(), 2);
}

TEST(WindowInsert, AStagingDocumentAndItsUndoStackGoTogether)
{
    InsertRig rig;
    QSharedPointer<PipelineModel> staging = rig.window->newInsertStagingModel();
    QPointer<QUndoStack> stack(staging->undoStack());
    ASSERT_TRUE(stack);
    // The staging document has no QObject parent, so only the shared pointers decide when it is
    // deleted.
    EXPECT_EQ(static_cast<QObject *>(staging.data())->parent(), nullptr);
    EXPECT_EQ(staging->commentCapacity(), zentrel_editor::kCommentCapacity);
    addRow(*staging, 2);
    // The undo stack records the staging document's own edits.
    EXPECT_GT(stack->count(), 0);
    // Another holder keeps both alive; the last one deletes both, the commands first.
    QSharedPointer<PipelineModel> holder = staging;
    staging.reset();
    ASSERT_TRUE(stack);
    // The stack survives the first reset; undoing every command empties the staging document
    // again.
    while (stack->canUndo())
        stack->undo();
    EXPECT_TRUE(holder->isEmpty());
    holder.reset();
    // Dropping the last holder deletes the stack as well, which the QPointer sees as null.
    EXPECT_FALSE(stack);
}

// ---- against the simulated hub ------------------------------------------------------------------

struct HubInsertRig
{
    HubInsertRig()
    {
        // A manual clock at 0 drives one simulated hub reached through a single port; the serial
        // backend is built over that port list and handed to the window.
        auto clock = std::make_shared<ManualSimClock>(0);
        hub = std::make_shared<SimHub>(SimHubConfig(), clock);
        port = std::make_shared<SimHubPort>("/sim/hub0", hub);
        serial = simulatedSerial({port});
        window = std::make_unique<zentrel_editor>(nullptr, serial.get());
    }
    // The destructor body runs before any member is destroyed, so the hub is disconnected and the
    // window deleted while the dialogs seam, serial backend and hub still exist.
    ~HubInsertRig()
    {
        window->hubMirror().disconnectDevice();
        window.reset();
    }
    bool connect()
    {
        // The version and mode results are not checked; both port arguments use the same reference
        // to port 1 of the window's comm API.
        version_info_t hardware, firmware;
        uint32_t mode = 0;
        const CommPortRef ref(window->commApi(), 1);
        return window->hubMirror().connectDevice(hardware, firmware, mode, 0, ref, ref) == ZentrelSync::CONNECT_OK;
    }
    int pipes() const { return int(window->document()->pipeCount()) - 1; }

    // Short request timeouts stay in force for the rig's whole life, since this member is
    // constructed first and destroyed last.
    ScopedDeviceTimeouts timeouts{shortRequestTimeouts()};
    SeamLog log;
    // The seams write into `log`, which is declared first and so outlives them.
    ScopedSeams seams{log};
    std::shared_ptr<SimHub> hub;
    std::shared_ptr<SimHubPort> port;
    std::unique_ptr<SerialAPI> serial;
    std::unique_ptr<zentrel_editor> window;
    ScriptedDialogs dialogs;
};

TEST(WindowInsertHub, AppendingAHubSlotGoesThroughTheStagingStream)
{
    HubInsertRig rig;
    // Slot 2 holds a row of an Input and a Transpose.
    ASSERT_TRUE(rig.port->withHub([](SimHub &h) {
        SimHubState state = h.state();
        SimPreset &preset = state.presets.at(2);
        preset.clearPipes();
        pipe_t input = inputPipe(0);
        pipe_set_next(&input, 2);
        preset.pipes.at(1) = input;
        preset.pipes.at(2) = transposePipe();
        preset.heads[0] = 1;
        // Only bit 2 is set (value 4), so slot 2 is the only stored preset the hub reports.
        state.values[SimKey::StoredSlotMask] = 1u << 2;
        h.loadState(state);
        return true;
    }));
    ASSERT_TRUE(rig.connect());
    ASSERT_TRUE(rig.window->hubMirror().storedPresetMask() & (1u << 2));

    QString title;
    rig.dialogs.answerWindow([&](QWidget *window) {
        title = window->windowTitle();
        pressOk(window);
    });
    rig.window->appendFromPreset(2);
    // Slot index 2 is shown to the user as Preset 3.
    EXPECT_EQ(title, QStringLiteral("Append Preset 3..."));
    EXPECT_EQ(rig.pipes(), 2);
    const TelemetryEvent *event = rig.log.lastEvent("insert_preview");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->properties.value(QStringLiteral("s")).toInt(), 1);
    EXPECT_EQ(event->properties.value(QStringLiteral("r")).toInt(), 1);

    // Slots beyond the eighth are ignored.
    rig.dialogs.clear();
    // Index 8 shows nothing at all, not even a box.
    rig.window->appendFromPreset(8);
    EXPECT_EQ(rig.dialogs.shown().size(), 0);
}

TEST(WindowInsertHub, AHubLostDuringThePreviewInsertsNothing)
{
    HubInsertRig rig;
    ASSERT_TRUE(rig.connect());
    rig.window->hubMirror().setStatus(ZentrelSync::STATUS_IN_SYNC);
    ASSERT_TRUE(rig.window->hubMirror().isInSync());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("two.ztp"));
    ASSERT_TRUE(writePreset(path, 2));

    rig.dialogs.answerWindow([&](QWidget *window) {
        // The hub is lost while the preview is open, before OK is pressed.
        rig.window->hubMirror().setStatus(ZentrelSync::STATUS_DISCONNECTED);
        pressOk(window);
        // The preview itself records the acceptance, yet the insert returns false and the event
        // records "r" 0.
        EXPECT_EQ(qobject_cast<InsertPreview *>(window)->accepted(), 1);
    });
    EXPECT_FALSE(rig.window->insertFileAt(path, QModelIndex()));
    EXPECT_EQ(rig.pipes(), 0);
    const TelemetryEvent *event = rig.log.lastEvent("insert_preview");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->properties.value(QStringLiteral("r")).toInt(), 0);
}

TEST(WindowInsertHub, BootloaderModeBlocksThePreview)
{
    HubInsertRig rig;
    ASSERT_TRUE(rig.connect());
    rig.window->hubMirror().setStatus(ZentrelSync::STATUS_FIRMWARE_UPGRADE);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("two.ztp"));
    ASSERT_TRUE(writePreset(path, 2));
    QString status;
    bool okEnabled = true;
    rig.dialogs.answerWindow([&](QWidget *window) {
        auto *preview = qobject_cast<InsertPreview *>(window);
        status = preview->form().statusText->text();
        okEnabled = preview->form().btnOk->isEnabled();
        // A disabled button ignores click(), so OK does not insert here.
        pressOk(window);
    });
    EXPECT_FALSE(rig.window->insertFileAt(path, QModelIndex()));
    EXPECT_EQ(status, QStringLiteral("Can't be inserted while Zentrel is in Bootloader mode."));
    EXPECT_FALSE(okEnabled);
    // The status is set back to connected before the rig's destructor disconnects.
    rig.window->hubMirror().setStatus(ZentrelSync::STATUS_CONNECTED);
}

} // namespace
} // namespace app_test
