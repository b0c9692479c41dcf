// Export Everything and Import Everything in the window against a simulated hub: the refusals by
// status, the file written and read (the window reloaded from the restored hub), a failed export that keeps the earlier backup, a corrupted
// file or one beyond the preset limits that leaves the hub and the document alone, and the restore's
// error mask in the warning.

#include "hubwindowrig.h"

#include "document/pipelinemodel.h"
#include "scripteddialogs.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace app_test::file_window_backup_test {
namespace {

// Returns an empty array when the file can't be opened, so a missing file compares as empty.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An ASSERT here returns only from this helper: the test that called it goes on after the failure
// is recorded.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Expects exactly one message box and returns the message of the last one shown.
MessageBoxRequest onlyBox(const ScriptedDialogs &boxes)
{
    EXPECT_EQ(boxes.count(ScriptedDialogs::Kind::MessageBox), 1);
    return boxes.last(ScriptedDialogs::Kind::MessageBox).message;
}

TEST(WindowBackup, RefusedByStatus)
{
    HubWindowRig rig;
    // Status numbers follow the case names: 0 offline, 1 not in sync, 2 syncing, 4 bootloader.
    struct Case { const char *name; bool exporting; int status; const char *title; const char *text; };
    const Case cases[] = {
        {"export offline", true, 0, "Export", "Export can only be done while connected to Zentrel."},
        {"export bootloader", true, 4, "Export", "Restart Zentrel to exit bootloader mode first."},
        {"import offline", false, 0, "Import", "Import can only be done while connected to Zentrel."},
        {"import bootloader", false, 4, "Import", "Restart Zentrel to exit bootloader mode first."},
        {"import not in sync", false, 1, "Import",
         "Zentrel and the Editor are not in sync, please reconnect and try again."},
        {"import syncing", false, 2, "Import",
         "Zentrel and the Editor are not in sync, please reconnect and try again."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDialogs boxes;
        // The rig is shared across cases: status 0 disconnects, and any other status connects only
        // when no link is open.
        if (c.status == 0) {
            rig.sync().disconnectDevice();
        } else if (!rig.sync().isConnected()) {
            ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
        }
        // Forces the status after the link is up, so the refusal depends on it alone.
        rig.sync().setStatus(ZentrelSync::Status(c.status));
        // Clearing the log makes writes() count only this case.
        rig.clearLog();
        if (c.exporting)
            rig.window->exportAll();
        else
            rig.window->importAll();
        const MessageBoxRequest box = onlyBox(boxes);
        EXPECT_EQ(box.icon, QMessageBox::Information);
        EXPECT_EQ(box.title, QString::fromLatin1(c.title));
        EXPECT_EQ(box.text, QString::fromLatin1(c.text));
        // Each refusal comes before any file dialog and without any write to the hub.
        EXPECT_EQ(boxes.count(ScriptedDialogs::Kind::SaveFile) + boxes.count(ScriptedDialogs::Kind::OpenFile), 0);
        EXPECT_EQ(rig.writes(), 0);
        // Bootloader cases drop the link, so the next case that needs a status of its own connects
        // anew.
        if (c.status == 4)
            rig.sync().disconnectDevice();
    }
}

TEST(WindowBackup, ExportThenImportRoundTrip)
{
    SimHubConfig config;
    // The name is checked in the exported image and again on the hub after the import restores it.
    config.deviceName = "Stage";
    HubWindowRig rig(config);
    ASSERT_EQ(rig.connectInSync(), ZentrelSync::CONNECT_OK);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hub.ztd"));

    ScriptedDialogs boxes;
    // Answers the next file dialog with this path.
    boxes.answerFile(path);
    rig.window->exportAll();
    EXPECT_EQ(boxes.count(ScriptedDialogs::Kind::MessageBox), 0);
    EXPECT_EQ(boxes.last(ScriptedDialogs::Kind::SaveFile).filter, QStringLiteral("Zentrel Data (*.ztd)"));
    const QByteArray written = fileBytes(path);
    // Decoding the written bytes must give a valid image with every preset of the simulated hub.
    const ZentrelMemory image = decodeMemoryFile(written);
    ASSERT_EQ(image.valid, 1);
    EXPECT_EQ(image.presets.size(), size_t(config.presetCount));
    EXPECT_EQ(image.deviceName, QStringLiteral("Stage"));
    // Only the chosen file remains in the folder, so the export leaves no side file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("hub.ztd")});

    // The hub changes after the backup; the import puts the backed-up name back.
    QString defaults[DeviceRecord::PORT_NAME_COUNT];
    // Renames the hub directly through the sync, outside the window.
    ASSERT_TRUE(rig.sync().writeDeviceInfo(QString(), QStringLiteral("Changed"), 0x16D00C9C, defaults));
    // Reads the simulated hub's stored name bytes as UTF-8.
    const auto hubName = [&rig] {
        return rig.port->withHub([](SimHub &h) {
            const SimBytes &name = h.state().deviceName;
            return QString::fromUtf8(reinterpret_cast<const char *>(name.data()), int(name.size()));
        });
    };
    ASSERT_EQ(hubName(), QStringLiteral("Changed"));

    boxes.clear();
    // Marks the document modified so that the import has something to discard; afterwards neither
    // flag is set.
    rig.window->setDocumentModified(true);
    rig.clearLog();
    // The guarded pointer becomes null once the old document is deleted, which proves the window
    // replaced it.
    const QPointer<PipelineModel> before = rig.window->document();
    ASSERT_FALSE(before.isNull());
    QSignalSpy names(rig.window.get(), &zentrel_editor::filenameChanged);
    // The scripted answers are used in order: Yes to the confirmation, then the path for the open
    // dialog.
    boxes.answerButton(QMessageBox::Yes);
    boxes.answerFile(path);
    rig.window->importAll();
    ASSERT_GE(boxes.count(ScriptedDialogs::Kind::MessageBox), 1);
    // The first box shown is the confirmation.
    const MessageBoxRequest question = boxes.shown().front().message;
    EXPECT_EQ(question.title, QStringLiteral("Import Everything"));
    EXPECT_EQ(question.text, QStringLiteral("This action will interrupt processing and overwrite all memory contents "
                                            "of Zentrel.\n\nAny unexported modifications will be discarded.\n\n"
                                            "Do you want to continue?"));
    EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(boxes.count(ScriptedDialogs::Kind::MessageBox), 1) << "no warning after a clean restore";
    EXPECT_EQ(rig.window->restores, 1);
    EXPECT_GT(rig.writes(), 0);
    EXPECT_FALSE(rig.window->isDocumentModified());
    EXPECT_FALSE(rig.window->isDeviceModified());
    EXPECT_GT(rig.sync().monitorInterval(), 0) << "monitoring runs again";
    EXPECT_EQ(hubName(), QStringLiteral("Stage"));
    // The window was reloaded from the restored hub: a new document read from its active preset,
    // named as a download names it.
    EXPECT_TRUE(before.isNull());
    ASSERT_NE(rig.window->document(), nullptr);
    ASSERT_FALSE(names.isEmpty());
    EXPECT_TRUE(names.last().at(0).toString().startsWith(QStringLiteral("Zentrel "))) << names.last().at(0).toString().toStdString();
    rig.sync().disconnectDevice();
}

TEST(WindowBackup, FailedExportKeepsTheEarlierFile)
{
    HubWindowRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.ztd"));
    writeFile(path, "earlier backup");
    // The hub stops answering: the export loses it half way.
    rig.port->withHub([](SimHub &h) { h.goSilent(uint64_t(1) << 40); });

    ScriptedDialogs boxes;
    boxes.answerFile(path);
    rig.window->exportAll();
    // The lost link is reported as it happens, then the export's failure.
    ASSERT_EQ(boxes.count(ScriptedDialogs::Kind::MessageBox), 2);
    QStringList titles;
    // Collects the titles of message boxes only, in the order they were shown.
    for (const ScriptedDialogs::Shown &shown : boxes.shown()) {
        if (shown.kind == ScriptedDialogs::Kind::MessageBox)
            titles << shown.message.title;
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Sync Timeout"), QStringLiteral("Error")}));
    const MessageBoxRequest box = boxes.last(ScriptedDialogs::Kind::MessageBox).message;
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.title, QStringLiteral("Error"));
    EXPECT_EQ(box.text, QStringLiteral("Failed exporting to %1!").arg(QDir::toNativeSeparators(path)));
    // The failed export wrote neither into the earlier file nor anywhere else in the folder.
    EXPECT_EQ(fileBytes(path), QByteArray("earlier backup"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("old.ztd")});
}

TEST(WindowBackup, UnwritableFileIsReported)
{
    HubWindowRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    QTemporaryDir dir;
    // The subfolder does not exist, so the file can't be opened for writing.
    const QString path = dir.filePath(QStringLiteral("missing/hub.ztd"));
    ScriptedDialogs boxes;
    boxes.answerFile(path);
    rig.window->exportAll();
    EXPECT_EQ(onlyBox(boxes).text,
              QStringLiteral("File %1 couldn't be opened for writing!").arg(QDir::toNativeSeparators(path)));
    rig.sync().disconnectDevice();
}

TEST(WindowBackup, ImportRefusals)
{
    HubWindowRig rig;
    ASSERT_EQ(rig.connectInSync(), ZentrelSync::CONNECT_OK);
    QTemporaryDir dir;
    const QString corrupt = dir.filePath(QStringLiteral("bad.ztd"));
    // Arbitrary bytes that don't decode as a backup.
    writeFile(corrupt, "VNKD not really a backup");
    const QString missing = dir.filePath(QStringLiteral("none.ztd"));
    // A whole backup of this hub but for a description beyond the limit the hub and the document keep.
    const QString longText = dir.filePath(QStringLiteral("long.ztd"));
    {
        // A real export of this hub, so only the description breaks it: 3000 'd' characters are
        // 3000 UTF-8 bytes, above the 1024 limit.
        ZentrelMemory image = rig.sync().exportMemory();
        ASSERT_EQ(image.valid, 1);
        ASSERT_GE(image.presets.size(), 1u);
        // Only the last preset is changed, and the expected message numbers it presets.size();
        // with eight presets, for example, it reads "Preset 8".
        image.presets.back().description = QString(3000, QLatin1Char('d'));
        const QByteArray bytes = encodeMemoryFile(image);
        // Encoding still succeeds, so the limit is enforced only when the file is imported.
        ASSERT_FALSE(bytes.isEmpty());
        writeFile(longText, bytes);
    }

    {
        SCOPED_TRACE("answered No");
        ScriptedDialogs boxes;
        // Answering No ends the import before any file dialog opens.
        boxes.answerButton(QMessageBox::No);
        rig.window->importAll();
        EXPECT_EQ(boxes.count(ScriptedDialogs::Kind::OpenFile), 0);
    }
    struct Case { const char *name; QString path; QString text; };
    const Case cases[] = {
        {"corrupted", corrupt, QStringLiteral("File %1 seems to be corrupted!").arg(QDir::toNativeSeparators(corrupt))},
        {"unreadable", missing,
         QStringLiteral("File %1 couldn't be opened for reading!").arg(QDir::toNativeSeparators(missing))},
        {"description beyond the limit", longText,
         QStringLiteral("File %1 can't be imported: Preset %2: Description exceeds the UTF-8 byte limit of 1024 "
                        "bytes (3000 used).")
             .arg(QDir::toNativeSeparators(longText))
             .arg(rig.sync().exportMemory().presets.size())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDialogs boxes;
        rig.clearLog();
        const QPointer<PipelineModel> document = rig.window->document();
        ASSERT_FALSE(document.isNull());
        const bool modified = rig.window->isDocumentModified();
        boxes.answerButton(QMessageBox::Yes);
        boxes.answerFile(c.path);
        rig.window->importAll();
        EXPECT_EQ(rig.window->document(), document.data()) << "the open document stays";
        EXPECT_EQ(rig.window->isDocumentModified(), modified);
        // Two boxes appear: the confirmation and then the error.
        ASSERT_EQ(boxes.count(ScriptedDialogs::Kind::MessageBox), 2);
        const MessageBoxRequest box = boxes.last(ScriptedDialogs::Kind::MessageBox).message;
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.title, QStringLiteral("Error"));
        EXPECT_EQ(box.text, c.text) << box.text.toStdString();
        // A refused file causes no write and no restore.
        EXPECT_EQ(rig.writes(), 0) << "the hub is not touched";
        EXPECT_EQ(rig.window->restores, 0);
    }
    rig.sync().disconnectDevice();
}

TEST(WindowBackup, RestoreMaskInLowerCaseHex)
{
    HubWindowRig rig;
    ASSERT_EQ(rig.connectInSync(), ZentrelSync::CONNECT_OK);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hub.ztd"));
    {
        ScriptedDialogs boxes;
        boxes.answerFile(path);
        rig.window->exportAll();
        ASSERT_EQ(boxes.count(ScriptedDialogs::Kind::MessageBox), 0);
    }
    // The rig's restore reports this mask, and the warning prints it in lower-case hex with no
    // prefix: 0x1c becomes "1c".
    rig.window->restoreResult = 0x1c;
    ScriptedDialogs boxes;
    boxes.answerButton(QMessageBox::Yes);
    boxes.answerFile(path);
    rig.window->importAll();
    ASSERT_EQ(boxes.count(ScriptedDialogs::Kind::MessageBox), 2);
    const MessageBoxRequest box = boxes.last(ScriptedDialogs::Kind::MessageBox).message;
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.title, QStringLiteral("Error"));
    EXPECT_EQ(box.text, QStringLiteral("There were issues importing the data, error code: 1c"));
    rig.sync().disconnectDevice();
}

} // namespace
} // namespace app_test::file_window_backup_test
