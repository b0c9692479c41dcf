// The editor's windows on a small screen, 1280 x 800 (set through the screen-area seam: the
// offscreen platform's own screen is fixed): the main window's first start leaves the pipeline
// view room for six pipes and shrinking it takes from the docks first; the main window, the port
// names dialog, the insert preview and any other window or dialog are sized down and moved so
// that they lie on the screen when they are shown.

#include "windowrig.h"

#include "app/zentrel_editorclass.h"
#include "document/pipelinemodel.h"
#include "pipecore/records_basic.h"
#include "support/scopedscreenarea.h"
#include "support/scripteddialogs.h"
#include "uicommon/screenfit.h"
#include "views/insertpreview.h"
#include "views/pipelineview.h"
#include "views/portnamesdialog.h"

#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QHeaderView>
#include <QMainWindow>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace app_test::file_window_screen_test {
namespace {

const QRect kScreen(0, 0, 1280, 800);

// The width six pipes take in the pipeline view.
int sixPipes(const PipelineView *view)
{
    return 6 * view->header()->defaultSectionSize();
}

void settle()
{
    // The window narrows its docks in passes queued after the layout.
    for (int i = 0; i < 8; ++i)
        QApplication::processEvents();
}

std::string rectText(const QRect &r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

class WindowScreen : public ::testing::Test
{
protected:
    void SetUp() override { clearSettings(); }
    void TearDown() override { clearSettings(); }
    ScopedScreenArea screen{kScreen};
};

TEST_F(WindowScreen, TheFirstStartLeavesRoomForSixPipesAndShrinkingTakesFromTheDocksFirst)
{
    WindowRig rig;
    zentrel_editor &window = *rig.window;
    window.show();
    settle();
    EXPECT_TRUE(kScreen.contains(window.frameGeometry())) << rectText(window.frameGeometry());
    const PipelineView *view = window.form().pipelineView;
    EXPECT_GE(view->viewport()->width(), sixPipes(view)) << "window " << rectText(window.geometry());

    // Narrower by less than the docks can give: the view keeps its six pipes.
    const QList<QDockWidget *> docks = {window.form().pipesDockWidget, window.form().propertiesDockWidget,
                                        window.form().descriptionDockWidget};
    int docksWidth = 0;
    int slack = 0;
    for (const QDockWidget *dock : docks) {
        docksWidth += dock->width();
        slack += dock->width() - std::max(dock->minimumWidth(), dock->minimumSizeHint().width());
    }
    ASSERT_GE(slack, 40);
    window.resize(window.width() - (slack - 10), window.height());
    settle();
    EXPECT_GE(view->viewport()->width(), sixPipes(view)) << "window " << rectText(window.geometry());
    int narrowed = 0;
    for (const QDockWidget *dock : docks)
        narrowed += dock->width();
    EXPECT_LE(narrowed, docksWidth - (slack - 10));
}

TEST_F(WindowScreen, AStoredLayoutFromALargerScreenIsFittedToThisOne)
{
    {
        QSettings settings;
        settings.setValue(QStringLiteral("initialRunComplete"), true);
        settings.setValue(QStringLiteral("mainwindow/pos"), QPoint(300, 200));
        settings.setValue(QStringLiteral("mainwindow/size"), QSize(1900, 1100));
    }
    WindowRig rig;
    rig.window->show();
    settle();
    EXPECT_TRUE(kScreen.contains(rig.window->frameGeometry())) << rectText(rig.window->frameGeometry());
}

// Windows and dialogs as the editor opens them, whatever their forms or earlier settings ask for.
TEST_F(WindowScreen, DialogsAndWindowsAreShownOnTheScreen)
{
    WindowRig rig;
    zentrel_editor &window = *rig.window;
    window.show();
    settle();

    struct Case
    {
        const char *name;
        std::function<QWidget *()> make; // parented to the main window
    };
    const Case cases[] = {
        {"port names", [&] { return new PortNamesDialog(&window, &window, false, false, 0); }},
        {"default port names", [&] { return new PortNamesDialog(&window, &window, true, false, 0); }},
        {"a dialog larger than the screen",
         [&] {
             auto *dialog = new QDialog(&window);
             dialog->resize(2000, 1500);
             return dialog;
         }},
        {"a window placed off the screen",
         [&] {
             auto *other = new QMainWindow(&window, Qt::Window);
             other->setGeometry(900, 700, 1258, 700);
             return other;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> shown(c.make());
        shown->show();
        settle();
        EXPECT_TRUE(kScreen.contains(shown->frameGeometry())) << rectText(shown->frameGeometry());
        EXPECT_GE(shown->width(), shown->minimumSizeHint().width());
        shown->close();
    }
}

TEST_F(WindowScreen, TheInsertPreviewIsShownOnTheScreen)
{
    WindowRig rig;
    zentrel_editor &window = *rig.window;
    // The main window as a larger screen left it; the preview takes 80 % of it, centred on it.
    window.setGeometry(129, 0, 1573, 1000);
    pipe_t input = {};
    input_init(&input, 0);
    window.document()->addPipe(input, QModelIndex(), false);

    ScriptedDialogs dialogs;
    QRect previewFrame;
    dialogs.answerWindow([&](QWidget *preview) {
        settle();
        previewFrame = preview->frameGeometry();
        preview->close();
    });
    window.appendFromCurrentPreset();
    ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::Window), 1);
    EXPECT_TRUE(kScreen.contains(previewFrame)) << rectText(previewFrame);
}

} // namespace
} // namespace app_test::file_window_screen_test
