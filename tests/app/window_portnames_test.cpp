// Port names from the window: importing the preset names or the default names of a preset file
// through the merge dialog, and editing either set in the port names dialog; both dialogs run
// through the scripted dialog seam.

#include "windowrig.h"

#include "document/dummysync.h"
#include "document/pipelinemodel.h"
#include "support/scripteddialogs.h"
#include "uicommon/helppages.h"
#include "uicommon/helpbrowser.h"
#include "views/mergeportnamesdialog.h"
#include "views/portnamesdialog.h"

#include <QAction>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace app_test {
namespace {

using Names = std::initializer_list<std::pair<int, const char *>>;

struct PortNamesRig : WindowRig
{
    PortNamesRig() { EXPECT_TRUE(dir.isValid()); }

    // A preset file holding only these names ([direction * 16 + port]).
    QString presetFile(const char *name, Names preset, Names defaults)
    {
        QString presetNames[32];
        QString defaultNames[32];
        for (const auto &[pnid, text] : preset)
            presetNames[pnid] = QString::fromUtf8(text);
        for (const auto &[pnid, text] : defaults)
            defaultNames[pnid] = QString::fromUtf8(text);
        QUndoStack stack;
        DummySync sync;
        PipelineModel model(nullptr, &stack, 256, 512, presetNames, defaultNames, &sync, nullptr);
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QDataStream stream(&file);
        EXPECT_TRUE(model.saveToStream(stream));
        return path;
    }
    PipelineModel &document() { return *window->document(); }
    int undoSteps() { return window->undoStack()->count(); }
    const TelemetryEvent *lastMerge() const { return log.lastEvent("merge_names"); }

    QTemporaryDir dir;
    ScriptedDialogs dialogs;
};

TEST(WindowPortNames, APresetWithoutNamesIsReportedAndChangesNothing)
{
    for (bool defaults : {false, true}) {
        PortNamesRig rig;
        rig.dialogs.answerFile(rig.presetFile("none.ztp", {}, {}));
        rig.window->importPortNames(defaults);
        EXPECT_EQ(rig.window->form().helpBrowser->source(), contextHelpUrl(HELP_PAGE_PORT_NAMING));
        ASSERT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
        const MessageBoxRequest box = rig.dialogs.last(ScriptedDialogs::Kind::MessageBox).message;
        EXPECT_EQ(box.title, QStringLiteral("Import Port Names..."));
        EXPECT_EQ(box.text, QStringLiteral("The selected preset file does not define any port names."));
        EXPECT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::Exec), 0);
        EXPECT_EQ(rig.undoSteps(), 0);
        ASSERT_NE(rig.lastMerge(), nullptr);
        EXPECT_EQ(rig.lastMerge()->properties.value(QStringLiteral("r")).toInt(), -1);
        EXPECT_EQ(rig.lastMerge()->properties.value(QStringLiteral("s")).toInt(), defaults ? 2 : 1);
    }
}

TEST(WindowPortNames, EqualNamesAreReportedAndChangeNothing)
{
    PortNamesRig rig;
    rig.document().setPortNames(PipelineModel::PRESET_NAMES, {QStringLiteral("Keys")}, false);
    rig.dialogs.answerFile(rig.presetFile("same.ztp", {{0, "Keys"}}, {}));
    rig.window->importPortNames(false);
    ASSERT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
    const MessageBoxRequest box = rig.dialogs.last(ScriptedDialogs::Kind::MessageBox).message;
    EXPECT_EQ(box.title, QStringLiteral("Import Port Names..."));
    EXPECT_EQ(box.text, QStringLiteral("The port names are already identical."));
    EXPECT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::Exec), 0);
    ASSERT_NE(rig.lastMerge(), nullptr);
    EXPECT_EQ(rig.lastMerge()->properties.value(QStringLiteral("r")).toInt(), -2);
}

TEST(WindowPortNames, APresetNameImportIsOneUndoStep)
{
    PortNamesRig rig;
    rig.dialogs.answerFile(rig.presetFile("names.ztp", {{0, "Keys"}, {17, "Synth"}}, {}));
    QString title;
    rig.dialogs.answerExec([&title](QDialog *dialog) {
        title = dialog->windowTitle();
        return int(QDialog::Accepted);
    });
    rig.window->importPortNames(false);
    EXPECT_EQ(rig.dialogs.last(ScriptedDialogs::Kind::Exec).dialogClass, QStringLiteral("MergePortNamesDialog"));
    EXPECT_EQ(title, QStringLiteral("Import Preset Port Names..."));
    EXPECT_EQ(rig.document().portName(0, 0, 0), QStringLiteral("KEYS")) << "names are kept upper case";
    EXPECT_EQ(rig.document().portName(0, 1, 1), QStringLiteral("SYNTH"));
    EXPECT_EQ(rig.undoSteps(), 1);
    ASSERT_NE(rig.lastMerge(), nullptr);
    EXPECT_EQ(rig.lastMerge()->properties.value(QStringLiteral("r")).toInt(), 1);
    rig.window->undoStack()->undo();
    EXPECT_TRUE(rig.document().portName(0, 0, 0).isEmpty());
}

TEST(WindowPortNames, ADefaultNameImportIsNoUndoStep)
{
    PortNamesRig rig;
    rig.dialogs.answerFile(rig.presetFile("defaults.ztp", {}, {{0, "Din In"}, {3, "Din D"}}));
    QString title;
    rig.dialogs.answerExec([&title](QDialog *dialog) {
        title = dialog->windowTitle();
        return int(QDialog::Accepted);
    });
    rig.window->importPortNames(true);
    EXPECT_EQ(title, QStringLiteral("Import Default Port Names..."));
    EXPECT_EQ(rig.document().portName(1, 0, 0), QStringLiteral("DIN IN"));
    EXPECT_EQ(rig.document().portName(1, 0, 3), QStringLiteral("DIN D"));
    EXPECT_TRUE(rig.document().portName(0, 0, 0).isEmpty());
    EXPECT_EQ(rig.undoSteps(), 0);
}

TEST(WindowPortNames, ACancelledMergeChangesNothing)
{
    PortNamesRig rig;
    rig.dialogs.answerFile(rig.presetFile("names.ztp", {{0, "Keys"}}, {}));
    rig.dialogs.answerExec(int(QDialog::Rejected));
    rig.window->importPortNames(false);
    EXPECT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::Exec), 1);
    EXPECT_TRUE(rig.document().portName(0, 0, 0).isEmpty());
    EXPECT_EQ(rig.undoSteps(), 0);
    ASSERT_NE(rig.lastMerge(), nullptr);
    EXPECT_EQ(rig.lastMerge()->properties.value(QStringLiteral("r")).toInt(), 0);
}

TEST(WindowPortNames, FilesThatCannotBeReadAreReported)
{
    PortNamesRig rig;
    const QString missing = rig.dir.filePath(QStringLiteral("missing.ztp"));
    rig.dialogs.answerFile(missing);
    rig.window->importPortNames(false);
    MessageBoxRequest box = rig.dialogs.last(ScriptedDialogs::Kind::MessageBox).message;
    EXPECT_EQ(box.title, QStringLiteral("Error"));
    EXPECT_EQ(box.text, QStringLiteral("File %1 couldn't be opened for reading!").arg(QDir::toNativeSeparators(missing)));

    const QString damaged = rig.dir.filePath(QStringLiteral("damaged.ztp"));
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a preset");
    file.close();
    rig.dialogs.answerFile(damaged);
    rig.window->importPortNames(false);
    box = rig.dialogs.last(ScriptedDialogs::Kind::MessageBox).message;
    EXPECT_EQ(box.text, QStringLiteral("Preset couldn't be loaded!"));
    EXPECT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::Exec), 0);

    // A cancelled file dialog asks nothing more.
    rig.dialogs.clear();
    rig.window->importPortNames(false);
    EXPECT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::MessageBox), 0);
}

TEST(WindowPortNames, TheInsertPreviewsMergeHandsBackNamesAndTheSkippedPorts)
{
    PortNamesRig rig;
    QString incomingNames[32];
    incomingNames[0] = QStringLiteral("Pads");
    incomingNames[9] = QStringLiteral("Bus");
    QUndoStack stack;
    DummySync sync;
    PipelineModel source(nullptr, &stack, 256, 512, incomingNames, nullptr, &sync, nullptr);
    rig.document().setPortNames(PipelineModel::PRESET_NAMES, {QStringLiteral("Keys")}, false);

    int rows = 0;
    rig.dialogs.answerExec([&rows](QDialog *dialog) {
        auto *d = qobject_cast<MergePortNamesDialog *>(dialog);
        rows = d ? int(d->rows().size()) : -1;
        return int(QDialog::Accepted);
    });
    QString names[64];
    uint64_t mask = ~0ull;
    EXPECT_TRUE(rig.window->mergePortNames(ICommonEditorActions::IMPORT_FROM_PREVIEW, rig.window.get(),
                                           QStringLiteral("Merge"), names, &rig.document(), &source,
                                           ICommonEditorActions::MERGE_PRESET_IN_SYNC, true, false, true, &mask,
                                           false));
    EXPECT_GT(rows, 0);
    // Preset names shown: the rows start on the incoming names, and the mask says so.
    EXPECT_EQ(names[0], QStringLiteral("PADS"));
    EXPECT_EQ(names[9], QStringLiteral("BUS"));
    EXPECT_NE(mask, ~0ull) << "the dialog's mask was handed back";
    EXPECT_EQ(mask & 1u, 1u) << "input MIDI A did not keep the current name";
    EXPECT_EQ(rig.undoSteps(), 0) << "the caller applies the names";
}

TEST(WindowPortNames, EditingPresetNamesIsUndoableDefaultNamesAreNot)
{
    for (bool defaults : {false, true}) {
        PortNamesRig rig;
        rig.dialogs.answerExec([](QDialog *dialog) {
            auto *d = qobject_cast<PortNamesDialog *>(dialog);
            if (!d)
                return int(QDialog::Rejected);
            for (QLineEdit *box : d->findChildren<QLineEdit *>())
                box->setText(QStringLiteral("Keys"));
            return int(QDialog::Accepted);
        });
        if (defaults)
            rig.window->form().actionEditDefaultPortNames->trigger();
        else
            rig.window->form().actionEditPortNames->trigger();
        ASSERT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::Exec), 1);
        EXPECT_EQ(rig.window->form().helpBrowser->source(), contextHelpUrl(HELP_PAGE_PORT_NAMING));
        EXPECT_EQ(rig.document().portName(defaults ? 1 : 0, 0, 0), QStringLiteral("KEYS")) << defaults;
        EXPECT_EQ(rig.undoSteps(), defaults ? 0 : 1);
        const TelemetryEvent *event = rig.log.lastEvent("port_name_edit");
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->properties.value(QStringLiteral("s")).toInt(), defaults ? 1 : 0);
        EXPECT_EQ(event->properties.value(QStringLiteral("r")).toInt(), 1);
    }
}

TEST(WindowPortNames, ACancelledEditChangesNothingButIsRecorded)
{
    PortNamesRig rig;
    rig.dialogs.answerExec(int(QDialog::Rejected));
    rig.window->editPortNames(3, false);
    EXPECT_EQ(rig.undoSteps(), 0);
    const TelemetryEvent *event = rig.log.lastEvent("port_name_edit");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->properties.value(QStringLiteral("r")).toInt(), 0);
}

} // namespace
} // namespace app_test
