// The real panel in the editor's window (the app tests' window rig, the panel installed through the
// window's seam over the fake service): the dock lists the fake's patches once shown, an activated
// patch opens the insert preview on its patch page and OK inserts its pipes, a card dropped on a
// pipeline cell is inserted there, and the telemetry stand-in sees the patch shown, then imported.

#include "browserrig.h"

#include "app/windowrig.h"
#include "app/zentrel_editorclass.h"
#include "document/dummysync.h"
#include "document/loomcratefilemimedata.h"
#include "document/pipelinemodel.h"
#include "loomcrate/browser/loomcratelistview.h"
#include "loomcrate/browser/loomcratepanel.h"
#include "pipecore/records_basic.h"
#include "support/scripteddialogs.h"
#include "uicommon/lcdescriptionbrowser.h"
#include "views/insertpreview.h"

#include <QDockWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QUndoStack>

using namespace browser_test;

namespace {

// A preset of one row: an Input on port 0 and `transposes` Transposes behind it.
QByteArray presetBytes(int transposes)
{
    QUndoStack stack;
    DummySync sync;
    PipelineModel document(nullptr, &stack, 256, 512, nullptr, nullptr, &sync, nullptr);
    pipe_t input = {};
    input_init(&input, 0);
    document.addPipe(input, QModelIndex(), false);
    for (int i = 0; i < transposes; ++i) {
        pipe_t transpose = {};
        transpose_init(&transpose, 2);
        document.addPipe(transpose, document.index(0, i + 1), false);
    }
    QByteArray bytes;
    EXPECT_TRUE(PipelineModel::snapshot(document, bytes));
    stack.clear();
    return bytes;
}

// The window of the app tests with the real panel in its Loomcrate dock. The window is built in
// test mode (no telemetry store of its own); the panel's model reads that mode once, when it is
// made, so it is made without it and reaches the fake.
struct PanelWindowRig
{
    ShortTimings timings;
    zttest::FakeLoomcrate fake;
    app_test::SeamLog log;
    app_test::ScopedSeams seams{log};
    ScriptedDialogs dialogs;
    std::unique_ptr<SerialAPI> serial = app_test::simulatedSerial();
    EditorSeams previous;
    LoomcratePanel *panel = nullptr;
    std::unique_ptr<zentrel_editor> window;

    PanelWindowRig()
    {
        std::vector<zttest::FakePatch> patches = fake.patches();
        for (zttest::FakePatch &patch : patches)
            patch.file = presetBytes(2).toStdString();
        fake.setPatches(patches);

        EditorSeams withPanel = editorSeams();
        withPanel.makePatchBrowser = [this](QWidget *parent) -> LoomcrateBrowser * {
            const QVariant mode = qApp->property("editorUiTestMode");
            qApp->setProperty("editorUiTestMode", QVariant());
            panel = new LoomcratePanel(QString::fromStdString(fake.baseUrl()), parent);
            qApp->setProperty("editorUiTestMode", mode);
            return panel;
        };
        previous = setEditorSeams(std::move(withPanel));
        qApp->setProperty("editorUiTestMode", true);
        window = std::make_unique<zentrel_editor>(nullptr, serial.get());
        EXPECT_TRUE(window->newDocument());
    }
    ~PanelWindowRig()
    {
        fake.releaseHeld();
        window.reset();
        qApp->setProperty("editorUiTestMode", QVariant());
        setEditorSeams(std::move(previous));
    }

    int pipes() const { return int(window->document()->pipeCount()) - 1; }
    // The window and its Loomcrate dock shown; the first page listed.
    bool showDock()
    {
        window->show();
        QDockWidget *dock = window->form().loomcrateBrowserWidget;
        dock->show();
        dock->raise();
        return waitUntil([&] { return panel->model()->state() == LoomcrateModel::STATE_IDLING; });
    }
    // The telemetry stand-in's events of the patch browser, in order.
    std::vector<std::string> patchEvents() const
    {
        std::vector<std::string> names;
        for (const std::string &name : log.eventNames()) {
            if (name.rfind("lc_", 0) == 0)
                names.push_back(name);
        }
        return names;
    }
};

} // namespace

TEST(LoomcrateWindow, TheDockListsThePatchesOnceShown)
{
    PanelWindowRig rig;
    ASSERT_NE(rig.panel, nullptr);
    EXPECT_EQ(rig.window->form().loomcrateBrowser, rig.panel);
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.fake.requestCount(), 0) << "nothing before the dock shows";
    ASSERT_TRUE(rig.showDock());
    EXPECT_GE(rig.panel->model()->rowCount(), 5);
    EXPECT_EQ(rig.panel->model()->index(0, 0).data(LoomcrateModel::ROLE_TYPE).toInt(), int(LoomcrateModel::TYPE_ITEM));
}

TEST(LoomcrateWindow, AnActivatedPatchIsPreviewedOnItsPageAndInserted)
{
    PanelWindowRig rig;
    ASSERT_TRUE(rig.showDock());
    const int before = rig.pipes();
    QString title;
    int tabs = 0;
    QString page;
    rig.dialogs.answerWindow([&](QWidget *window) {
        auto *preview = qobject_cast<InsertPreview *>(window);
        ASSERT_NE(preview, nullptr);
        title = preview->windowTitle();
        tabs = preview->form().tabWidget->count();
        page = preview->form().loomcrate->html();
        preview->form().btnOk->click();
    });
    const QModelIndex first = rig.panel->model()->index(0, 0);
    const auto patch = first.data(LoomcrateModel::ROLE_PATCH).value<loomcrate::Patch>();
    emit rig.panel->listView()->activated(first);
    ASSERT_TRUE(waitUntil([&] { return rig.pipes() == before + 3; }));
    EXPECT_TRUE(rig.panel->isEnabled());
    EXPECT_EQ(title, QStringLiteral("Append %1...").arg(QString::fromStdString(patch.title).toUpper()));
    EXPECT_EQ(tabs, 2) << "the preset and the patch's page";
    EXPECT_TRUE(page.contains(QStringLiteral("The whole description of"))) << page.toStdString();
    EXPECT_EQ(rig.patchEvents(), (std::vector<std::string>{"lc_patch_shown", "lc_patch_imported"}));
}

TEST(LoomcrateWindow, ACardDroppedOnAPipelineCellIsInsertedThere)
{
    PanelWindowRig rig;
    ASSERT_TRUE(rig.showDock());
    PipelineModel &document = *rig.window->document();
    pipe_t input = {};
    input_init(&input, 1);
    document.addPipe(input, QModelIndex(), false);
    const int before = rig.pipes();
    ASSERT_EQ(before, 1);
    rig.dialogs.answerWindow([](QWidget *window) {
        auto *preview = qobject_cast<InsertPreview *>(window);
        ASSERT_NE(preview, nullptr);
        preview->form().btnOk->click();
    });
    std::unique_ptr<LoomcrateFileMimeData> data(
        rig.panel->model()->createDragData(QPersistentModelIndex(rig.panel->model()->index(1, 0))));
    ASSERT_NE(data, nullptr);
    // The drop reads the file, waiting for it while the window's events go on.
    EXPECT_TRUE(document.dropMimeData(data.get(), Qt::CopyAction, -1, -1, document.index(0, 1)));
    ASSERT_TRUE(waitUntil([&] { return rig.pipes() > before; }));
    EXPECT_EQ(rig.pipes(), before + 3);
    EXPECT_EQ(rig.patchEvents(), (std::vector<std::string>{"lc_patch_shown", "lc_patch_imported"}));
}

// A patch whose download fails, activated (Enter, a double click) or dropped, is reported: the box
// names the error code, the preset and why (the service's address and its answer); the document is
// unchanged.
TEST(LoomcrateWindow, APatchThatCannotBeDownloadedIsReportedWithTheReason)
{
    PanelWindowRig rig;
    ASSERT_TRUE(rig.showDock());
    rig.fake.addFault(fault("/media/files/", 503));
    const int before = rig.pipes();
    const QModelIndex first = rig.panel->model()->index(0, 0);
    const auto patch = first.data(LoomcrateModel::ROLE_PATCH).value<loomcrate::Patch>();
    const QString reason = QStringLiteral("Loomcrate at %1 answered with HTTP status 503.")
                               .arg(QString::fromStdString(rig.fake.baseUrl()));
    const QString details = QStringLiteral("Preset: %1\n%2").arg(QString::fromStdString(patch.title), reason);

    emit rig.panel->listView()->activated(first);
    ASSERT_TRUE(waitUntil([&] { return rig.dialogs.count(ScriptedDialogs::Kind::MessageBox) == 1; }));
    MessageBoxRequest box = rig.dialogs.last(ScriptedDialogs::Kind::MessageBox).message;
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.text, QStringLiteral("Downloading the preset failed with error -6!"));
    EXPECT_EQ(box.informativeText, details);
    EXPECT_EQ(box.textFormat, Qt::PlainText);
    EXPECT_TRUE(rig.panel->isEnabled());

    std::unique_ptr<LoomcrateFileMimeData> data(rig.panel->model()->createDragData(QPersistentModelIndex(first)));
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(rig.window->document()->dropMimeData(data.get(), Qt::CopyAction, -1, -1, QModelIndex()));
    ASSERT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::MessageBox), 2);
    box = rig.dialogs.last(ScriptedDialogs::Kind::MessageBox).message;
    EXPECT_EQ(box.text, QStringLiteral("Downloading the preset failed with error -6!"));
    EXPECT_EQ(box.informativeText, details);
    EXPECT_EQ(rig.pipes(), before);
    EXPECT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::Window), 0);
}
