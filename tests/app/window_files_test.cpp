// The window's preset files and the unsaved-changes question: New, Open, Open Example, Save and
// Save As through the scripted dialog seam, load failures, the title and the modified mark.

#include "windowrig.h"

#include "app/presetfiles.h"
#include "app/zentrel_editorclass.h"
#include "document/pipelinemodel.h"
#include "pipecore/records_basic.h"
#include "support/scripteddialogs.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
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

    QTemporaryDir dir;
    ScriptedDialogs dialogs;
};

TEST(WindowFiles, NewAfterAnEmptyDocumentIsUnmodifiedAfterANonEmptyOneModified)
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
    EXPECT_EQ(window.savedVersionMark(), -1);
    EXPECT_TRUE(window.isWindowModified());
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
    ASSERT_TRUE(window.newDocument());
    addInputPipe(window);
    rig.dialogs.answerFile(rig.path("p"));
    window.saveDocument();
    ASSERT_EQ(window.fileName(), rig.path("p.ztp"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Zentrel Editor - p.ztp[*]"));
    EXPECT_FALSE(window.isWindowModified());
    QByteArray saved;
    ASSERT_TRUE(PipelineModel::snapshot(*window.document(), saved));

    ASSERT_TRUE(window.newDocument());
    // New after a non-empty document leaves it modified: discard it.
    rig.dialogs.answerCustomButton(1);
    ASSERT_TRUE(window.openFile(rig.path("p.ztp")));
    QByteArray opened;
    ASSERT_TRUE(PipelineModel::snapshot(*window.document(), opened));
    EXPECT_EQ(opened, saved);
    EXPECT_FALSE(window.isWindowModified());
    EXPECT_FALSE(window.isFileNameProvisional());
    EXPECT_EQ(window.defaultDirectory(), QFileInfo(rig.path("p.ztp")).absolutePath());
}

TEST(WindowFiles, LoadFailuresNameTheFileAndKeepTheDocument)
{
    FilesRig rig;
    zentrel_editor &window = *rig.window;
    ASSERT_TRUE(window.newDocument());
    ASSERT_TRUE(writeBytes(rig.path("bad.ztp"), "not a preset"));
    ASSERT_TRUE(writeBytes(rig.path("bad.json"), "{ broken"));
    {
        // A preset file whose description is beyond what the document keeps.
        QUndoStack stack;
        std::unique_ptr<PipelineModel> model(window.createStagingModel(&stack));
        model->setDescription(QString(1100, QLatin1Char('d')));
        QByteArray bytes;
        ASSERT_TRUE(PipelineModel::snapshot(*model, bytes));
        ASSERT_TRUE(writeBytes(rig.path("long.ztp"), bytes));
    }
    PipelineModel *before = window.document();

    struct Case
    {
        const char *name;
        QString prefix;
    } cases[] = {
        {"missing.ztp", QStringLiteral("File %1 couldn't be opened for reading!")},
        {"bad.ztp", QStringLiteral("File %1 couldn't be loaded!")},
        {"bad.json", QStringLiteral("File %1 couldn't be loaded:\n")},
        {"long.ztp", QStringLiteral("File %1 couldn't be loaded:\nDescription exceeds the UTF-8 byte limit of 1024 "
                                    "bytes (1100 used).")},
    };
    for (const Case &c : cases) {
        rig.dialogs.clear();
        const QString path = rig.path(c.name);
        EXPECT_FALSE(window.openFile(path)) << c.name;
        ASSERT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::MessageBox), 1) << c.name;
        const MessageBoxRequest box = rig.dialogs.last(ScriptedDialogs::Kind::MessageBox).message;
        EXPECT_EQ(box.title, QStringLiteral("Error"));
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        const QString expected = c.prefix.arg(QDir::toNativeSeparators(path));
        if (c.prefix.endsWith(QLatin1Char('\n'))) {
            EXPECT_TRUE(box.text.startsWith(expected)) << box.text.toStdString();
            EXPECT_GT(box.text.size(), expected.size());
        } else {
            EXPECT_EQ(box.text, expected);
        }
        EXPECT_EQ(window.document(), before) << c.name;
        EXPECT_TRUE(window.isFileNameProvisional());
    }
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
