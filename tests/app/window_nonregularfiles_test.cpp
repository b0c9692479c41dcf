// Every reader of a path the user chose refuses a named pipe, a socket or a device before opening
// it, with the reason, and changes nothing: Open, Append from File, a file dropped with Ctrl, the
// row menu's Insert from File, the port-name import, the backup import and the firmware file. A
// reader that opened the pipe would wait in open for a writer; the pipe watch releases it and
// counts that as the failure it is.

#include "hubwindowrig.h"

#include "app/firmwarefile.h"
#include "app/zentrel_editorclass.h"
#include "document/ipipelinemenuhandler.h"
#include "document/pipelinemodel.h"
#include "support/scripteddialogs.h"
#include "support/nonregularfiles.h"

#include <QAction>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace app_test::file_window_nonregularfiles_test {
namespace {

const QString kPipeReason = QStringLiteral("It is a named pipe, not a regular file.");

QString refusal(const QString &path, const QString &reason)
{
    return QStringLiteral("File %1 couldn't be opened for reading:\n%2").arg(QDir::toNativeSeparators(path), reason);
}

// The one box a reader showed: its title, icon and text.
void expectOneRefusal(const ScriptedDialogs &dialogs, const QString &text)
{
    ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
    const MessageBoxRequest box = dialogs.last(ScriptedDialogs::Kind::MessageBox).message;
    EXPECT_EQ(box.title, QStringLiteral("Error"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.text, text);
}

TEST(WindowSpecialFiles, TheWindowsPresetReadersRefuseAPipeASocketAndADevice)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SpecialFiles special(dir.path());
    ASSERT_TRUE(special.ok());
    PipeWatch watch(special.fifo);
    WindowRig rig;
    zentrel_editor &window = *rig.window;
    ScriptedDialogs dialogs;
    ASSERT_TRUE(window.newDocument());
    PipelineModel *document = window.document();
    const size_t version = document->version();

    struct Reader
    {
        const char *name;
        bool asksForAFile; // through the file dialog; else the path is given
        std::function<void(const QString &)> read;
    };
    IModelDataProvider *provider = &window;
    const Reader readers[] = {
        {"Open", true, [&](const QString &) { window.form().actionOpen->trigger(); }},
        {"Open a path", false, [&](const QString &path) { window.openFile(path); }},
        {"Append from File", true, [&](const QString &) { window.appendFromFile(); }},
        {"a file dropped with Ctrl", false,
         [&](const QString &path) { provider->openFileAt(QModelIndex(), path, Qt::ControlModifier); }},
        {"the row menu's Insert from File", true,
         [&](const QString &) { window.document()->onMenuAction(provider, 0, 0, MENU_ACTION_INSERT_FROM_FILE); }},
        {"the preset port-name import", true, [&](const QString &) { window.importPortNames(false); }},
        {"the default port-name import", true, [&](const QString &) { window.importPortNames(true); }},
    };
    struct Special
    {
        QString path;
        QString reason;
    };
    const Special specials[] = {
        {special.fifo, kPipeReason},
        {special.fifoLink, kPipeReason},
        {special.socket, QStringLiteral("It is a socket, not a regular file.")},
        {special.device, QStringLiteral("It is a device, not a regular file.")},
    };
    for (const Reader &reader : readers) {
        for (const Special &file : specials) {
            SCOPED_TRACE(testing::Message() << reader.name << " " << file.path.toStdString());
            dialogs.clear();
            if (reader.asksForAFile)
                dialogs.answerFile(file.path);
            reader.read(file.path);
            expectOneRefusal(dialogs, refusal(file.path, file.reason));
            EXPECT_EQ(window.document(), document);
            EXPECT_EQ(document->version(), version);
            EXPECT_TRUE(document->isEmpty());
        }
    }
    EXPECT_EQ(watch.releases(), 0) << "a reader waited in open on the named pipe";
}

TEST(WindowSpecialFiles, TheFirmwareFileAndTheBackupImportRefuseANamedPipe)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SpecialFiles special(dir.path());
    ASSERT_TRUE(special.ok());
    PipeWatch watch(special.fifo);
    ScriptedDialogs dialogs;

    EXPECT_TRUE(readFirmwareFile(nullptr, special.fifo).isEmpty());
    expectOneRefusal(dialogs, refusal(special.fifo, kPipeReason));

    HubWindowRig rig;
    ASSERT_EQ(rig.connectInSync(), ZentrelSync::CONNECT_OK);
    dialogs.clear();
    rig.clearLog();
    dialogs.answerButton(QMessageBox::Yes); // "Do you want to continue?"
    dialogs.answerFile(special.fifo);
    rig.window->importAll();
    ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::MessageBox), 2);
    const MessageBoxRequest box = dialogs.last(ScriptedDialogs::Kind::MessageBox).message;
    EXPECT_EQ(box.text, refusal(special.fifo, kPipeReason));
    EXPECT_EQ(rig.writes(), 0) << "nothing went to the hub";
    EXPECT_EQ(rig.sync().status(), ZentrelSync::STATUS_IN_SYNC);
    EXPECT_EQ(watch.releases(), 0) << "a reader waited in open on the named pipe";
}

} // namespace
} // namespace app_test::file_window_nonregularfiles_test
