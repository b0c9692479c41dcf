// Every window and dialog the editor opens, with the libraries that add them (AI tools, What's New,
// the account, the patch browser), on two small screens set through the screen-area seam (the
// offscreen platform's own screen is fixed): 1280 x 800, and 1920 x 1080 at scale 2, which leaves
// 960 x 540 of Qt's device-independent pixels. Each window's frame must lie within the available
// area once it is shown, with the contents it has when a user meets it. The main window's pipeline
// view keeps the larger share of the height against the patch browser's dock.
//
// The program runs twice (its CMakeLists): once as every test program does, and once with Qt's own
// scale factor at 2, so that the second screen is also met as Qt scales it. The measures are taken
// with the font the test rig sets and compared as relations, never as pixel counts.

#include "app/windowrig.h"
#include "app/zentrel_editorclass.h"

#include "account/ui/accountui.h"
#include "catalog/currentcatalog.h"
#include "document/pipelinemodel.h"
#include "document/portselectiondialog.h"
#include "localapi/localapiaitools.h"
#include "localapi/manualinstructionsdialog.h"
#include "localapi/mcpconfigdialog.h"
#include "loomcrate/browser/loomcratepanel.h"
#include "pipecore/records_basic.h"
#include "pipes/iparametercatalog.h"
#include "support/scopedscreenarea.h"
#include "support/scripteddialogs.h"
#include "telemetry/updatecheck.h"
#include "telemetry/whatsnewdialog.h"
#include "uicommon/bprogressdialog.h"
#include "uicommon/screenfit.h"
#include "uicommon/sizedprogressdialog.h"
#include "views/mergeportnamesdialog.h"
#include "views/microtuningsdialog.h"
#include "views/pipelineview.h"
#include "views/portnamesdialog.h"
#include "app/mappingdialog.h"
#include "app/thebuttonconfigdialog.h"
#include "app/usboverridesdialog.h"
#include "catalog/parameterpicker.h"

#include <QApplication>
#include <QDockWidget>
#include <QFile>
#include <QInputDialog>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace app_test::file_windowsonscreen_test {
namespace {

// The bound of a wait for the AI-tools dialog's check (a shell script, on a loaded machine).
constexpr int kWaitMs = 60000;

struct Screen
{
    const char *name;
    QSize pixels;
    int scale;

    // The available area in device-independent pixels.
    QRect area() const { return QRect(QPoint(0, 0), pixels / scale); }
};

const Screen kScreens[] = {
    {"1280 x 800", QSize(1280, 800), 1},
    {"1920 x 1080 at scale 2", QSize(1920, 1080), 2},
};

std::string rectText(const QRect &r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

void settle()
{
    // The window narrows its docks and the fitting follows late layout in passes queued after it.
    for (int i = 0; i < 8; ++i)
        QApplication::processEvents();
}

// A configuration program answering a check with the six clients the issue's user had.
class SixClientsTool
{
public:
    SixClientsTool()
    {
        static const char kClients[] =
            R"({"operation": "check", "tools": [)"
            R"({"id": "a", "name": "ChatGPT / Codex", "website": "https://a.example/", "mcp_state": "unconfigured"},)"
            R"({"id": "b", "name": "Claude Code CLI", "website": "https://b.example/", "mcp_state": "configured"},)"
            R"({"id": "c", "name": "Claude Desktop", "website": "https://c.example/", "mcp_state": "outdated"},)"
            R"({"id": "d", "name": "Cursor", "website": "https://d.example/", "mcp_state": "unconfigured"},)"
            R"({"id": "e", "name": "Gemini CLI", "website": "https://e.example/", "mcp_state": "not_detected"},)"
            R"({"id": "f", "name": "VS Code / Copilot", "website": "https://f.example/", "mcp_state": "unconfigured"}]})";
        QFile script(path());
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QByteArray("#!/bin/sh\ncase \"$1\" in\ncheck) cat <<'ZTJSON'\n") + kClients +
                     "\nZTJSON\n;;\n*) exit 3 ;;\nesac\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QString path() const { return m_dir.path() + QStringLiteral("/fake-mcp-config"); }

private:
    QTemporaryDir m_dir;
};

// The window with the libraries' own AI tools, update check, account menu and patch browser (the
// browser's model in test mode does no network work); the dialog seam scripted.
struct ScreenRig
{
    SixClientsTool tool;
    SeamLog log;
    ScopedSeams seams{log};
    EditorSeams previous;
    ScriptedDialogs dialogs;
    std::unique_ptr<SerialAPI> serial = simulatedSerial();
    std::unique_ptr<zentrel_editor> window;

    ScreenRig()
    {
        EditorSeams real = editorSeams();
        const QString toolPath = tool.path();
        real.makeAiTools = [toolPath](zentrel_editor *) {
            return std::make_unique<LocalApiAiTools>([toolPath] { return toolPath; });
        };
        real.makeUpdateCheck = [](zentrel_editor *window) -> std::unique_ptr<IUpdateCheck> {
            return std::make_unique<UpdateCheck>(window, defaultUpdateCheckOptions());
        };
        real.makeAccountMenu = makeAccountMenu;
        real.makePatchBrowser = [](QWidget *parent) -> LoomcrateBrowser * {
            return new LoomcratePanel(QStringLiteral("https://127.0.0.1:9"), parent);
        };
        previous = setEditorSeams(std::move(real));
        qApp->setProperty("editorUiTestMode", true);
        setDocumentationDirectory(QStringLiteral(ZT_APP_HELP_PAGES_DIR));
        window = std::make_unique<zentrel_editor>(nullptr, serial.get());
        window->show();
        settle();
    }
    ~ScreenRig()
    {
        window.reset();
        qApp->setProperty("editorUiTestMode", QVariant());
        setEditorSeams(std::move(previous));
    }
};

// How a row opens its window: through the editor's own command where one opens it without a hub
// (the scripted seam hands the dialog over), else as the command would build it. `shown` is
// called with the window once it is on the screen.
using Shown = std::function<void(QWidget *window)>;
using Opener = std::function<void(ScreenRig &rig, const Shown &shown)>;

// A dialog the command runs through the seam: shown, handed over, then rejected.
void throughExec(ScreenRig &rig, const Shown &shown, const std::function<void(QDialog *)> &ready = {})
{
    rig.dialogs.answerExec([shown, ready](QDialog *dialog) {
        dialog->show();
        if (ready)
            ready(dialog);
        shown(dialog);
        return int(QDialog::Rejected);
    });
}

// A window built here: shown, handed over, closed.
void built(QWidget *window, const Shown &shown)
{
    std::unique_ptr<QWidget> owned(window);
    owned->show();
    shown(owned.get());
    owned->close();
}

QString longName(int port)
{
    return QStringLiteral("Port %1 with a long name").arg(port).left(31);
}

struct Row
{
    const char *name;
    Opener open;
};

std::vector<Row> rows()
{
    return {
        {"the main window", [](ScreenRig &rig, const Shown &shown) { shown(rig.window.get()); }},
        {"AI Tool Configuration with six clients",
         [](ScreenRig &rig, const Shown &shown) {
             throughExec(rig, shown, [](QDialog *dialog) {
                 auto *tools = qobject_cast<McpConfigDialog *>(dialog);
                 ASSERT_NE(tools, nullptr);
                 ASSERT_TRUE(QTest::qWaitFor([tools] { return !tools->isBusy(); }, kWaitMs));
             });
             rig.window->form().actionConfigureAiTools->trigger();
         }},
        {"Manual Instructions",
         [](ScreenRig &rig, const Shown &shown) {
             built(new ManualInstructionsDialog(QStringLiteral("/opt/zentrel/zentrel-mcp"), {},
                                                QStringLiteral("/opt/zentrel/zentrel-seerix"), {},
                                                {QStringLiteral("ZENTREL_MCP_STATE_DIR")}, rig.window.get()),
                   shown);
         }},
        {"What's New",
         [](ScreenRig &rig, const Shown &shown) {
             throughExec(rig, shown);
             rig.window->form().actionWhatsNew->trigger();
         }},
        {"the news message",
         [](ScreenRig &rig, const Shown &shown) {
             auto *message = new WhatsNewDialog(rig.window.get(), nullptr);
             message->showMessage(QStringLiteral("A word from Varnek"), QStringLiteral("<p>News.</p>"));
             built(message, shown);
         }},
        {"Edit Preset Port Names",
         [](ScreenRig &rig, const Shown &shown) {
             throughExec(rig, shown);
             rig.window->form().actionEditPortNames->trigger();
         }},
        {"Edit Default Port Names",
         [](ScreenRig &rig, const Shown &shown) {
             built(new PortNamesDialog(rig.window.get(), rig.window.get(), true, false, 0), shown);
         }},
        {"Merge Port Names",
         [](ScreenRig &rig, const Shown &shown) {
             QString main[MergePortNamesDialog::kNames];
             QString incoming[MergePortNamesDialog::kNames];
             for (int i = 0; i < MergePortNamesDialog::kNames; ++i) {
                 main[i] = longName(i);
                 incoming[i] = QStringLiteral("Other %1").arg(i);
             }
             const uint64_t mask = 0;
             built(new MergePortNamesDialog(rig.window.get(), &mask, true, true, main, incoming, 3, false, true, false),
                   shown);
         }},
        {"the insert preview",
         [](ScreenRig &rig, const Shown &shown) {
             pipe_t input = {};
             input_init(&input, 0);
             rig.window->document()->addPipe(input, QModelIndex(), false);
             rig.dialogs.answerWindow([shown](QWidget *preview) { shown(preview); });
             rig.window->appendFromCurrentPreset();
         }},
        {"Manage Microtunings",
         [](ScreenRig &rig, const Shown &shown) {
             built(new MicrotuningsDialog(rig.window.get(), &rig.window->hubMirror()), shown);
         }},
        {"the parameter picker",
         [](ScreenRig &rig, const Shown &shown) {
             built(new ParameterPicker(parameterCatalog(), 0, false, rig.window.get()), shown);
         }},
        {"a mapping",
         [](ScreenRig &rig, const Shown &shown) {
             MidiMappings::param_info_t record = {};
             built(new MappingDialog(rig.window.get(), record, rig.window.get(), rig.window->propertiesModel()),
                   shown);
         }},
        {"the hub's settings",
         [](ScreenRig &rig, const Shown &shown) {
             built(new TheButtonConfigDialog(rig.window.get(), 0, 0xff, {0xf0, 0x7d, 0xf7}, 32, 0x80, 0,
                                             QStringLiteral("Zentrel"), QStringLiteral("Zentrel"), 0x1209, 0x5a1e,
                                             true),
                   shown);
         }},
        {"the USB overrides",
         [](ScreenRig &rig, const Shown &shown) {
             built(new UsbOverridesDialog(rig.window.get(), 0x1209, 0x5a1e), shown);
         }},
        {"Connect (the hub list)",
         [](ScreenRig &rig, const Shown &shown) {
             throughExec(rig, shown);
             rig.window->form().actionConnect->trigger();
         }},
        {"the port choice of a dropped pipe",
         [](ScreenRig &, const Shown &shown) { built(new PortSelectionDialog(), shown); }},
        {"the account's sign-in progress",
         [](ScreenRig &rig, const Shown &shown) { built(makeSignInProgressDialog(rig.window.get()), shown); }},
        {"the account's Rename",
         [](ScreenRig &rig, const Shown &shown) {
             built(makeRenameDialog(rig.window.get(), QStringLiteral("Studio computer")), shown);
         }},
        {"the update check's progress",
         [](ScreenRig &rig, const Shown &shown) {
             built(new SizedProgressDialog(QStringLiteral("Checking for Updates..."), QStringLiteral("Cancel"), 0, 0,
                                           rig.window.get()),
                   shown);
         }},
        {"the firmware update's progress",
         [](ScreenRig &rig, const Shown &shown) {
             auto *progress = new BProgressDialog(QStringLiteral("Erasing Zentrel's memory and writing the new "
                                                                 "firmware; do not disconnect Zentrel meanwhile..."),
                                                  QString(), 0, 100, rig.window.get());
             progress->setWindowTitle(QStringLiteral("Firmware Upgrade..."));
             built(progress, shown);
         }},
    };
}

class WindowsOnScreen : public ::testing::Test
{
protected:
    void SetUp() override { clearSettings(); }
    void TearDown() override { clearSettings(); }
};

// The run that asks for Qt's scale factor gets it: the test main clears the desktop's own scaling
// and passes on only what the test entry asks for.
TEST_F(WindowsOnScreen, TheRunAtAnotherScaleIsScaled)
{
    const QByteArray asked = qgetenv("ZT_TEST_QT_SCALE_FACTOR");
    const qreal expected = asked.isEmpty() ? 1.0 : asked.toDouble();
    EXPECT_DOUBLE_EQ(qApp->devicePixelRatio(), expected);
}

TEST_F(WindowsOnScreen, EveryWindowsFrameLiesWithinTheAvailableArea)
{
    for (const Screen &screen : kScreens) {
        SCOPED_TRACE(screen.name);
        const QRect area = screen.area();
        ScopedScreenArea fitted(area);
        for (const Row &row : rows()) {
            SCOPED_TRACE(row.name);
            clearSettings();
            ScreenRig rig;
            int shownCount = 0;
            row.open(rig, [&](QWidget *window) {
                ++shownCount;
                settle();
                EXPECT_TRUE(area.contains(window->frameGeometry()))
                    << rectText(window->frameGeometry()) << " on " << rectText(area);
            });
            EXPECT_EQ(shownCount, 1);
        }
    }
}

TEST_F(WindowsOnScreen, ThePipelineViewKeepsTheLargerShareOfTheHeight)
{
    for (const Screen &screen : kScreens) {
        SCOPED_TRACE(screen.name);
        ScopedScreenArea fitted(screen.area());
        ScreenRig rig;
        const auto &form = rig.window->form();
        ASSERT_TRUE(form.loomcrateBrowserWidget->isVisible());
        EXPECT_GT(form.pipelineView->height(), form.loomcrateBrowserWidget->height());

        // A window made lower takes from the dock first.
        rig.window->resize(rig.window->width(), rig.window->minimumSizeHint().height());
        settle();
        EXPECT_GT(form.pipelineView->height(), form.loomcrateBrowserWidget->height());
    }
}

} // namespace
} // namespace app_test::file_windowsonscreen_test
