// The window's preset files and the unsaved-changes question: New, Open, Open Example, Save and
// Save As through the scripted dialog seam, load failures, the title and the modified mark.

#include "windowrig.h"

#include "app/presetfiles.h"
#include "app/zentrel_editorclass.h"
#include "document/pipelinemodel.h"
#include "pipecore/records_arpeggiator.h"
#include "pipecore/records_basic.h"
#include "support/scripteddialogs.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextCursor>
#include <QTemporaryDir>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <memory>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace app_test::file_window_files_test {
namespace {

const QString kJsonFilter = QStringLiteral("JSON Presets (*.json)");
const QString kPipelinesFilter = QStringLiteral("Zentrel Pipelines (*.ztp)");

void addInputPipe(zentrel_editor &window)
{
    pipe_t input = {};
    input_init(&input, 0);
    window.document()->addPipe(input, QModelIndex(), false);
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

struct FilesRig : WindowRig
{
    FilesRig() { EXPECT_TRUE(dir.isValid()); }
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    // New, one Input, then Save under `name` (the provisional name asks for one).
    void saveNewInputDocument(const char *name)
    {
        ASSERT_TRUE(window->newDocument());
        addInputPipe(*window);
        dialogs.answerFile(path(name));
        window->saveDocument();
    }

    QTemporaryDir dir;
    ScriptedDialogs dialogs;
};

// The loopback interface names the window's document by its revision: a document that takes the
// place of another (New, Open) goes on above the old one's, so that no number names two documents.
TEST(WindowFiles, ADocumentThatReplacesAnotherContinuesItsRevision)
{
    FilesRig rig;
    zentrel_editor &window = *rig.window;
    addInputPipe(window);
    const size_t edited = window.document()->revision();
    EXPECT_GT(edited, 0u);
    rig.dialogs.answerCustomButton(1); // discard
    ASSERT_TRUE(window.newDocument());
    const size_t fresh = window.document()->revision();
    EXPECT_GT(fresh, edited);

    ASSERT_TRUE(writeBytes(rig.path("empty.json"), QByteArrayLiteral(R"({"rows":[],"version":1})")));
    ASSERT_TRUE(window.openFile(rig.path("empty.json")));
    EXPECT_GT(window.document()->revision(), fresh);
}

// New makes a document nobody has changed: never modified, whatever the old document held, so a
// save, New and quit asks nothing.
TEST(WindowFiles, NewIsUnmodifiedWhateverTheDocumentBeforeHeld)
{
    FilesRig rig;
    zentrel_editor &window = *rig.window;
    ASSERT_TRUE(window.newDocument());
    EXPECT_FALSE(window.isWindowModified());
    EXPECT_EQ(window.savedVersionMark(), 0);
    EXPECT_TRUE(window.isFileNameProvisional());

    addInputPipe(window);
    EXPECT_TRUE(window.isWindowModified());
    // No hub, so the question offers a file; discarding goes on.
    rig.dialogs.answerCustomButton(1);
    ASSERT_TRUE(window.newDocument());
    EXPECT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
    EXPECT_EQ(window.savedVersionMark(), 0);
    EXPECT_FALSE(window.isWindowModified());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Zentrel Editor - New Pipeline[*]"));

    // A saved preset, then New, then quit: nothing to ask.
    rig.dialogs.clear();
    addInputPipe(window);
    rig.dialogs.answerFile(rig.path("saved.ztp"));
    window.saveDocument();
    ASSERT_FALSE(window.isWindowModified());
    ASSERT_TRUE(window.newDocument());
    EXPECT_FALSE(window.isWindowModified());
    window.show();
    EXPECT_TRUE(window.close());
    EXPECT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::MessageBox), 0);
}

TEST(WindowFiles, EditingAndUndoingBackToTheSavedVersionClearsTheMark)
{
    FilesRig rig;
    zentrel_editor &window = *rig.window;
    ASSERT_TRUE(window.newDocument());
    addInputPipe(window);
    EXPECT_TRUE(window.isWindowModified());
    window.undoStack()->undo();
    EXPECT_FALSE(window.isWindowModified());
}

// The undo history keeps the last kUndoLimit steps (an edit, one macro of several commands, is one
// step) and lets older ones go; a saved version that fell off can no longer be reached by undoing,
// so the document stays modified.
TEST(WindowFiles, TheUndoHistoryKeepsItsLastThousandSteps)
{
    FilesRig rig;
    zentrel_editor &window = *rig.window;
    ASSERT_TRUE(window.newDocument());
    PipelineModel &document = *window.document();
    const int edits = zentrel_editor::kUndoLimit + 5;
    PortNameSet names;
    for (int i = 1; i <= edits; ++i) {
        names[0] = QString::number(i);
        document.setPortNames(PipelineModel::PRESET_NAMES, names, true);
    }
    QUndoStack &stack = *window.undoStack();
    EXPECT_EQ(stack.count(), zentrel_editor::kUndoLimit);
    EXPECT_EQ(document.version(), size_t(edits));

    stack.undo();
    EXPECT_EQ(document.portName(PipelineModel::PRESET_NAMES, 0, 0), QString::number(edits - 1));
    while (stack.canUndo())
        stack.undo();
    EXPECT_EQ(document.portName(PipelineModel::PRESET_NAMES, 0, 0), QStringLiteral("5"));
    EXPECT_EQ(document.version(), 5u);
    EXPECT_TRUE(window.isWindowModified()) << "the new document's state is out of reach";
    while (stack.canRedo())
        stack.redo();
    EXPECT_EQ(document.portName(PipelineModel::PRESET_NAMES, 0, 0), QString::number(edits));
}

// The saved version is a position on the undo stack: a new edit made after undoing below it
// takes its number without being what was saved, so the document stays modified (and closing
// asks) until it is saved again.
TEST(WindowFiles, AnEditAfterUndoingBelowTheSavedVersionStaysModified)
{
    FilesRig rig;
    zentrel_editor &window = *rig.window;
    rig.saveNewInputDocument("saved.ztp");
    ASSERT_FALSE(window.isWindowModified());
    const size_t saved = window.document()->version();

    window.undoStack()->undo();
    EXPECT_TRUE(window.isWindowModified());
    pipe_t output = {};
    output_init(&output, 4);
    ASSERT_TRUE(window.document()->addPipe(output, QModelIndex(), false).isValid());
    ASSERT_EQ(window.document()->version(), saved);
    EXPECT_TRUE(window.isWindowModified()) << "an Output is not the saved Input";

    rig.dialogs.answerButton(QMessageBox::Cancel);
    EXPECT_FALSE(window.close());
    EXPECT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);

    window.saveDocument();
    EXPECT_FALSE(window.isWindowModified());
    addInputPipe(window);
    window.undoStack()->undo();
    EXPECT_FALSE(window.isWindowModified()) << "undoing back to the saved version still clears the mark";
}

TEST(WindowFiles, SaveOnAProvisionalNameAsksAndCancellingKeepsTheFlag)
{
    FilesRig rig;
    zentrel_editor &window = *rig.window;
    ASSERT_TRUE(window.newDocument());
    addInputPipe(window);
    window.saveDocument();
    ASSERT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::SaveFile), 1);
    EXPECT_EQ(rig.dialogs.last(ScriptedDialogs::Kind::SaveFile).caption, QStringLiteral("Save As"));
    EXPECT_EQ(rig.dialogs.last(ScriptedDialogs::Kind::SaveFile).selectedFilter, kPipelinesFilter);
    EXPECT_TRUE(window.isFileNameProvisional());
    EXPECT_TRUE(window.isWindowModified());
}

TEST(WindowFiles, SaveAsPicksTheFormFromTheFilterAndTheName)
{
    FilesRig rig;
    zentrel_editor &window = *rig.window;
    ASSERT_TRUE(window.newDocument());
    addInputPipe(window);

    rig.dialogs.answerFile(rig.path("p"), kJsonFilter);
    window.saveAsDocument();
    EXPECT_EQ(window.fileName(), rig.path("p.json"));
    EXPECT_TRUE(fileBytes(rig.path("p.json")).trimmed().startsWith('{'));
    EXPECT_FALSE(window.isWindowModified());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Zentrel Editor - p.json[*]"));

    rig.dialogs.answerFile(rig.path("q.JSON"), kPipelinesFilter);
    window.saveAsDocument();
    EXPECT_EQ(window.fileName(), rig.path("q.JSON"));
    EXPECT_TRUE(fileBytes(rig.path("q.JSON")).trimmed().startsWith('{'));

    // An upper-case JSON suffix opens as JSON.
    ASSERT_TRUE(window.openFile(rig.path("q.JSON")));
    EXPECT_FALSE(window.document()->isEmpty());
    EXPECT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::MessageBox), 0);
}

TEST(WindowFiles, ABinarySaveOpensToTheSameDocument)
{
    FilesRig rig;
    zentrel_editor &window = *rig.window;
    rig.saveNewInputDocument("p");
    ASSERT_EQ(window.fileName(), rig.path("p.ztp"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Zentrel Editor - p.ztp[*]"));
    EXPECT_FALSE(window.isWindowModified());
    QByteArray saved;
    ASSERT_TRUE(PipelineModel::snapshot(*window.document(), saved));

    ASSERT_TRUE(window.newDocument());
    ASSERT_TRUE(window.openFile(rig.path("p.ztp")));
    QByteArray opened;
    ASSERT_TRUE(PipelineModel::snapshot(*window.document(), opened));
    EXPECT_EQ(opened, saved);
    EXPECT_FALSE(window.isWindowModified());
    EXPECT_FALSE(window.isFileNameProvisional());
    EXPECT_EQ(window.defaultDirectory(), QFileInfo(rig.path("p.ztp")).absolutePath());
}

// A division that preset JSON has no token for (7000 clocks, from a hub or a binary preset) is saved
// as the nearest one, with its warning shown once; the binary file stays as it was.
TEST(WindowFiles, SavingAsJsonWritesTheNearestDivisionAndWarnsOnce)
{
    FilesRig rig;
    zentrel_editor &window = *rig.window;
    ASSERT_TRUE(window.newDocument());
    addInputPipe(window);
    pipe_t repeater = {};
    note_repeater_init(&repeater);
    pipe_set_word0(&repeater, 7000);
    ASSERT_TRUE(window.document()->addPipe(repeater, window.document()->index(0, 1), false).isValid());
    const pipe_t stored = window.document()->pipeAt(window.document()->pipeIdAt(window.document()->index(0, 1)));
    ASSERT_EQ(pipe_get_word0(&stored), 7000);
    rig.dialogs.answerFile(rig.path("r"));
    window.saveDocument();
    ASSERT_EQ(window.fileName(), rig.path("r.ztp"));
    const QByteArray binary = fileBytes(rig.path("r.ztp"));
    ASSERT_FALSE(binary.isEmpty());

    rig.dialogs.answerCustomButton(1); // New after a modified document: discard it
    ASSERT_TRUE(window.newDocument());
    ASSERT_TRUE(window.openFile(rig.path("r.ztp")));
    rig.dialogs.clear();
    rig.dialogs.answerFile(rig.path("r.json"), kJsonFilter);
    window.saveAsDocument();

    EXPECT_EQ(window.fileName(), rig.path("r.json"));
    EXPECT_TRUE(fileBytes(rig.path("r.json")).contains("\"timeDivision\":\"16 bars\""));
    ASSERT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
    const MessageBoxRequest box = rig.dialogs.last(ScriptedDialogs::Kind::MessageBox).message;
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.text, QStringLiteral("Row 1 pipe 2: Parameter \"Time Division\" (timeDivision) is 1 / 7000 clocks, "
                                       "which JSON cannot hold; written as the nearest value \"16 bars\"."));
    EXPECT_EQ(fileBytes(rig.path("r.ztp")), binary);
    EXPECT_FALSE(window.isWindowModified());
}

// A preset file that cannot be read names the file; a damaged ".ztp" adds one line saying why, a
// damaged ".json" the import's reason after a colon.
TEST(WindowFiles, LoadFailuresNameTheFileSayWhyAndKeepTheDocument)
{
    FilesRig rig;
    zentrel_editor &window = *rig.window;
    rig.saveNewInputDocument("good.ztp");
    const QByteArray good = fileBytes(rig.path("good.ztp"));
    ASSERT_GT(good.size(), 40);
    QByteArray newer = good;
    newer[5] = char(279 & 0xFF); // version 279, big-endian after the magic
    newer[4] = char(279 >> 8);
    ASSERT_TRUE(writeBytes(rig.path("bad.ztp"), "not a preset"));
    ASSERT_TRUE(writeBytes(rig.path("empty.ztp"), QByteArray()));
    ASSERT_TRUE(writeBytes(rig.path("truncated.ztp"), good.left(good.size() - 9)));
    ASSERT_TRUE(writeBytes(rig.path("newer.ztp"), newer));
    ASSERT_TRUE(writeBytes(rig.path("bad.json"), "{ broken"));
    // A port name the hub cannot hold (40 bytes; it keeps 32).
    ASSERT_TRUE(writeBytes(rig.path("longname.json"),
                           R"({"portNames":{"inputs":{"MIDI A":")" + QByteArray(40, 'A') + R"("}},"rows":[],"version":1})"));
    {
        // A preset file whose description is beyond what the document keeps.
        QUndoStack stack;
        std::unique_ptr<PipelineModel> model(window.createStagingModel(&stack));
        model->setDescription(QString(1100, QLatin1Char('d')));
        QByteArray bytes;
        ASSERT_TRUE(PipelineModel::snapshot(*model, bytes));
        ASSERT_TRUE(writeBytes(rig.path("long.ztp"), bytes));
    }
    ASSERT_TRUE(window.newDocument());
    PipelineModel *before = window.document();

    const QString loaded = QStringLiteral("File %1 couldn't be loaded!\n");
    struct Case
    {
        const char *name;
        QString prefix;
        QString reason; // empty: any non-empty text after the prefix
    } cases[] = {
        {"missing.ztp", QStringLiteral("File %1 couldn't be opened for reading!"), QString()},
        {"bad.ztp", loaded, QStringLiteral("The file is not a Zentrel preset.")},
        {"empty.ztp", loaded, QStringLiteral("The file is too short to be a preset.")},
        {"truncated.ztp", loaded, QStringLiteral("The file is too short: it ends before the preset does.")},
        {"newer.ztp", loaded,
         QStringLiteral("The preset was saved in a newer format (version 279); this editor reads versions up to 278.")},
        {"bad.json", QStringLiteral("File %1 couldn't be loaded:\n"), QString()},
        {"long.ztp", loaded, QStringLiteral("Description exceeds the UTF-8 byte limit of 1024 bytes (1100 used).")},
        {"longname.json", QStringLiteral("File %1 couldn't be loaded:\n"),
         QStringLiteral("Port name for \"MIDI A\" exceeds the UTF-8 byte limit of 32 bytes (40 used).")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rig.dialogs.clear();
        const QString path = rig.path(c.name);
        EXPECT_FALSE(window.openFile(path));
        ASSERT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
        const MessageBoxRequest box = rig.dialogs.last(ScriptedDialogs::Kind::MessageBox).message;
        EXPECT_EQ(box.title, QStringLiteral("Error"));
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        const QString expected = c.prefix.arg(QDir::toNativeSeparators(path));
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(box.text, expected + c.reason);
        } else if (c.prefix.endsWith(QLatin1Char('\n'))) {
            EXPECT_TRUE(box.text.startsWith(expected)) << box.text.toStdString();
            EXPECT_GT(box.text.size(), expected.size());
        } else {
            EXPECT_EQ(box.text, expected);
        }
        EXPECT_EQ(window.document(), before);
        EXPECT_TRUE(window.isFileNameProvisional());
    }
}

// A JSON preset whose comments need far more than the hub's 1024 bytes says how many they need.
TEST(WindowFiles, TooManyCommentsSayHowManyBytesTheyNeed)
{
    FilesRig rig;
    zentrel_editor &window = *rig.window;
    QJsonArray rows;
    int64_t needed = 1;
    for (int i = 0; i < 20000; ++i) {
        const QString text = QStringLiteral("Comment number %1 about the rig").arg(i);
        rows.append(QJsonObject{{QStringLiteral("rowType"), QStringLiteral("comment")},
                                {QStringLiteral("comment"), text}});
        needed += text.toUtf8().size() + 3;
    }
    const QJsonObject preset{{QStringLiteral("version"), 1}, {QStringLiteral("rows"), rows}};
    ASSERT_TRUE(writeBytes(rig.path("comments.json"), QJsonDocument(preset).toJson()));

    EXPECT_FALSE(window.openFile(rig.path("comments.json")));
    ASSERT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
    const QString text = rig.dialogs.last(ScriptedDialogs::Kind::MessageBox).message.text;
    EXPECT_TRUE(text.endsWith(QStringLiteral("(%1 of 1024 bytes required).").arg(needed))) << text.toStdString();
    EXPECT_GT(needed, 500000);
}

TEST(WindowFiles, AFailedSaveAsLeavesThePreviousFile)
{
    FilesRig rig;
    zentrel_editor &window = *rig.window;
    ASSERT_TRUE(window.newDocument());
    addInputPipe(window);
    // A folder where the file should be: it cannot be opened for writing.
    ASSERT_TRUE(QDir(rig.dir.path()).mkdir(QStringLiteral("taken.ztp")));
    rig.dialogs.answerFile(rig.path("taken.ztp"));
    window.saveAsDocument();
    ASSERT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
    EXPECT_EQ(rig.dialogs.last(ScriptedDialogs::Kind::MessageBox).message.text,
              QStringLiteral("File %1 couldn't be opened for writing!")
                  .arg(QDir::toNativeSeparators(rig.path("taken.ztp"))));
    EXPECT_TRUE(window.isWindowModified());
}

TEST(WindowFiles, OpenExampleStartsInTheExamplesFolderAndKeepsTheDefaultFolder)
{
    FilesRig rig;
    zentrel_editor &window = *rig.window;
    const QString defaultDirectory = window.defaultDirectory();
    window.openExample();
    ASSERT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::OpenFile), 1);
    const ScriptedDialogs::Shown shown = rig.dialogs.last(ScriptedDialogs::Kind::OpenFile);
    EXPECT_EQ(shown.directory, window.examplesDirectory());
    EXPECT_TRUE(window.examplesDirectory().endsWith(QStringLiteral("/examples")));
    EXPECT_EQ(shown.filter, QStringLiteral("Zentrel Presets (*.ztp *.json)"));

    ASSERT_TRUE(writeBytes(rig.path("bad.ztp"), "x"));
    rig.dialogs.answerFile(rig.path("bad.ztp"));
    window.openExample();
    EXPECT_EQ(window.defaultDirectory(), defaultDirectory);
}

// An example opened with Open Example is no file of the user's: its name shows in the title, but
// Save asks where to put it, in the default folder, and the example itself stays as it was.
TEST(WindowFiles, AnExampleIsSavedUnderANameTheUserChooses)
{
    FilesRig rig;
    zentrel_editor &window = *rig.window;
    const QString defaultDirectory = window.defaultDirectory();
    const QString example = QString::fromUtf8(ZT_APP_EXAMPLES_DIR) + QStringLiteral("/transpose-octave.json");
    const QByteArray original = fileBytes(example);
    ASSERT_FALSE(original.isEmpty());

    rig.dialogs.answerFile(example);
    window.openExample();
    ASSERT_FALSE(window.document()->isEmpty());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Zentrel Editor - transpose-octave.json[*]"));
    EXPECT_TRUE(window.isFileNameProvisional());
    EXPECT_FALSE(window.isWindowModified());
    EXPECT_EQ(window.defaultDirectory(), defaultDirectory);

    addInputPipe(window);
    ASSERT_TRUE(window.isWindowModified());
    window.saveDocument(); // cancelled
    ASSERT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::SaveFile), 1);
    EXPECT_EQ(rig.dialogs.last(ScriptedDialogs::Kind::SaveFile).directory,
              defaultDirectory + QStringLiteral("/transpose-octave.json"));
    EXPECT_EQ(fileBytes(example), original);
    EXPECT_TRUE(window.isWindowModified());

    rig.dialogs.answerFile(rig.path("mine.json"));
    window.saveDocument();
    EXPECT_EQ(window.fileName(), rig.path("mine.json"));
    EXPECT_FALSE(window.isWindowModified());
    EXPECT_EQ(fileBytes(example), original);
    EXPECT_EQ(window.defaultDirectory(), rig.dir.path());

    // Opening from the examples' folder any other way does not make it the default folder either.
    ASSERT_TRUE(window.openFile(example));
    EXPECT_EQ(window.defaultDirectory(), rig.dir.path());
}

TEST(WindowFiles, AStoredDefaultFolderThatIsTheExamplesFolderIsNotTaken)
{
    clearSettings();
    {
        QSettings settings;
        settings.setValue(QStringLiteral("defaultDir"), QString::fromUtf8(ZT_APP_EXAMPLES_DIR));
    }
    FilesRig rig;
    EXPECT_EQ(rig.window->defaultDirectory(),
              QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).absolutePath());
    clearSettings();
}

TEST(WindowFiles, EveryExamplePresetOpens)
{
    FilesRig rig;
    zentrel_editor &window = *rig.window;
    const QDir examples(QString::fromUtf8(ZT_APP_EXAMPLES_DIR));
    const QStringList names = examples.entryList(QDir::Files);
    ASSERT_GE(names.size(), 2);
    for (const QString &name : names) {
        rig.dialogs.clear();
        EXPECT_TRUE(window.openFile(examples.filePath(name))) << name.toStdString();
        EXPECT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::MessageBox), 0) << name.toStdString();
        EXPECT_FALSE(window.document()->isEmpty()) << name.toStdString();
        EXPECT_FALSE(window.document()->description().isEmpty()) << name.toStdString();
    }
}

TEST(WindowFiles, EscapeInTheQuestionOnCloseKeepsTheWindowOpen)
{
    FilesRig rig;
    zentrel_editor &window = *rig.window;
    ASSERT_TRUE(window.newDocument());
    addInputPipe(window);
    window.show();
    // No scripted answer: the box is closed without a click.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
    const MessageBoxRequest box = rig.dialogs.last(ScriptedDialogs::Kind::MessageBox).message;
    EXPECT_EQ(box.title, QStringLiteral("Unsaved Changes"));
    ASSERT_EQ(box.customButtons.size(), 3);
    EXPECT_EQ(box.customButtons[0].text, QStringLiteral("Save to &File"));
    EXPECT_EQ(box.defaultCustomButton, 0);

    rig.dialogs.answerCustomButton(1); // discard
    EXPECT_TRUE(window.close());
}

TEST(WindowDescription, AnEditPastTheByteLimitIsTakenBackWhole)
{
    FilesRig rig;
    zentrel_editor &window = *rig.window;
    ASSERT_TRUE(window.newDocument());
    QPlainTextEdit *edit = window.form().edit;
    const QString accepted(1023, QLatin1Char('a'));
    edit->setPlainText(accepted);
    ASSERT_EQ(window.document()->description(), accepted);

    struct Case
    {
        const char *name;
        QString inserted;
        bool kept;
    } cases[] = {
        {"one byte reaches the limit", QStringLiteral("b"), true},
        {"a two-byte character passes it", QStringLiteral("\u00e9"), false},
        {"a long paste passes it", QString(40, QLatin1Char('c')), false},
    };
    for (const Case &c : cases) {
        edit->setPlainText(accepted);
        QTextCursor cursor = edit->textCursor();
        cursor.setPosition(10);
        edit->setTextCursor(cursor);
        const int before = edit->textCursor().position();
        edit->textCursor().insertText(c.inserted);
        if (c.kept) {
            EXPECT_EQ(window.document()->description(), edit->toPlainText()) << c.name;
            EXPECT_EQ(edit->toPlainText().toUtf8().size(), 1024) << c.name;
        } else {
            EXPECT_EQ(edit->toPlainText(), accepted) << c.name;
            EXPECT_EQ(window.document()->description(), accepted) << c.name;
            EXPECT_GE(edit->textCursor().position(), before) << c.name;
            EXPECT_LE(edit->textCursor().position(), before + c.inserted.size()) << c.name;
        }
    }
}

TEST(WindowDescription, TheStatusBarCountsTheCommentBytesLeft)
{
    FilesRig rig;
    zentrel_editor &window = *rig.window;
    window.show();
    window.onCommentEditingStarted();
    window.onCommentEdited(24, 1024);
    const QList<QLabel *> labels = window.statusBar()->findChildren<QLabel *>();
    bool found = false;
    for (QLabel *label : labels)
        found = found || (label->text() == QStringLiteral("1000 comment bytes remaining.") && label->isVisible());
    EXPECT_TRUE(found);
    window.onCommentEditingEnded();
}

} // namespace
} // namespace app_test::file_window_files_test
