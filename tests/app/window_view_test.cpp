// The View menu and the window's display follow-up: DPI tracking and zoom, the note display, the
// tooltips switch, the help pages and the web pages opened through the URL opener, and the
// telemetry hooks.

#include "windowrig.h"

#include "recordingurlopener.h"
#include "scripteddialogs.h"

#include "document/pipelinemodel.h"
#include "pipecore/records_basic.h"
#include "uicommon/displayflags.h"
#include "uicommon/helpbrowser.h"
#include "uicommon/uiscale.h"
#include "views/pipeslist.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLayout>
#include <QListWidget>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QToolBar>
#include <QTreeView>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>

namespace app_test {
namespace {

// A window at zoom 100 % with a DPI of the test's choice for "no widget"; the process-wide
// display values are put back afterwards.
class WindowView : public ::testing::Test
{
protected:
    void SetUp() override { clearSettings(); }
    void TearDown() override
    {
        // The zoom goes back through the window while it still exists; the provider, the scale
        // factor of 1/96 (96 DPI at 100 % giving 1.0, as in ScaleOfDpiAndZoom), the note style and
        // the tooltips switch are process-wide and are put back after the window is gone.
        rig->window->zoom(100);
        rig.reset();
        setDpiProvider({});
        setUiScaleFactor(1.0 / 96.0);
        setNoteNamingStyle(2);
        setTooltipsEnabled(true);
        clearSettings();
    }
    // Optional, so a test can destroy the rig and build it again; a test that resets it must
    // emplace it again before TearDown, which uses it.
    std::optional<WindowRig> rig{std::in_place};
    zentrel_editor &w() { return *rig->window; }
    Ui::zentrel_editorClass &f() { return rig->window->form(); }
};

TEST_F(WindowView, ScaleOfDpiAndZoom)
{
    const struct
    {
        double dpi;
        uint32_t zoom;
        double scale;
    } cases[] = {{96, 100, 1.0}, {144, 50, 0.75}, {120, 100, 1.25}, {96, 150, 1.5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " DPI at " << c.zoom << " %");
        // The provider is set before zoom, because zoom reads it and passes its DPI to setDpi.
        setDpiProvider([dpi = c.dpi] { return dpi; });
        w().zoom(c.zoom);
        EXPECT_DOUBLE_EQ(effectiveDpi(nullptr), c.scale);
        EXPECT_DOUBLE_EQ(w().dpi(), c.dpi) << "zoom hands the provider's DPI to setDpi";
    }
}

TEST_F(WindowView, ZoomTicksOneActionAndEmitsOneDpiChange)
{
    QSignalSpy spy(&w(), &zentrel_editor::dpiChanged);
    const std::pair<uint32_t, QAction *> zooms[] = {
        {50, f().action50},   {75, f().action75},   {100, f().action100}, {125, f().action125},
        {150, f().action150}, {175, f().action175}, {200, f().action200},
    };
    for (const auto &[percentage, action] : zooms) {
        SCOPED_TRACE(percentage);
        spy.clear();
        action->trigger();
        // Each of the seven actions gives exactly one dpiChanged and leaves only itself ticked.
        EXPECT_EQ(spy.count(), 1);
        EXPECT_EQ(w().zoomPercentage(), percentage);
        for (const auto &other : zooms)
            EXPECT_EQ(other.second->isChecked(), other.second == action);
    }

    // The zoom in force again: the same action stays ticked and setDpi runs again.
    spy.clear();
    f().action200->trigger();
    EXPECT_TRUE(f().action200->isChecked());
    EXPECT_EQ(spy.count(), 1);

    // A percentage the menu does not offer.
    uint32_t odd = 110;
    // zoomAction takes the percentage by reference and rewrites 110 to 100 while it returns
    // action100.
    EXPECT_EQ(w().zoomAction(odd), f().action100);
    EXPECT_EQ(odd, 100u);
    // zoom with the same odd value settles on 100 and moves the tick off action200.
    w().zoom(110);
    EXPECT_EQ(w().zoomPercentage(), 100u);
    EXPECT_TRUE(f().action100->isChecked());
    EXPECT_FALSE(f().action200->isChecked());
}

TEST_F(WindowView, EachSetDpiEmitsOnce)
{
    QSignalSpy spy(&w(), &zentrel_editor::dpiChanged);
    w().setDpi(120);
    w().setDpi(120);
    // setDpi emits even when the value is unchanged: two equal calls give two signals, both
    // carrying 120.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_DOUBLE_EQ(spy.at(0).at(0).toDouble(), 120.0);
    EXPECT_DOUBLE_EQ(w().dpi(), 120.0);
}

TEST_F(WindowView, ToolBarIconsDocksAndPaletteFollowTheScale)
{
    for (uint32_t zoom : {50u, 100u, 200u}) {
        SCOPED_TRACE(zoom);
        w().zoom(zoom);
        // The scale depends on the screen's DPI here, as no provider is set; with s = 2.0, for
        // example, the icons are 206 by 64.
        const double s = effectiveDpi(&w());
        EXPECT_EQ(f().toolBar->iconSize(), QSize(int(103 * s), int(32 * s))) << "no hub";

        const QStyle *style = QApplication::style();
        // Scroll bar extent + 64 × s + 4 + the left and right layout margins, truncated to int.
        EXPECT_EQ(f().pipesDockWidget->minimumWidth(),
                  int(double(style->pixelMetric(QStyle::PM_ScrollBarExtent)) + 64 * s + 4 +
                      style->pixelMetric(QStyle::PM_LayoutLeftMargin) +
                      style->pixelMetric(QStyle::PM_LayoutRightMargin)));
        // Each dock's layout has only a top margin, two pixels less than the style's dock
        // separator extent.
        const int top = w().style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent) - 2;
        for (QLayout *layout : {static_cast<QLayout *>(f().verticalLayoutPipes), static_cast<QLayout *>(f().verticalLayoutProperties),
                                static_cast<QLayout *>(f().verticalLayoutDescription), static_cast<QLayout *>(f().verticalLayoutHelp),
                                static_cast<QLayout *>(f().verticalLayoutLoomcrate),
                                static_cast<QLayout *>(f().verticalLayoutEventMonitor)})
            EXPECT_EQ(layout->contentsMargins(), QMargins(0, top, 0, 0));

        ASSERT_FALSE(w().paletteLists().empty());
        PipesList *list = w().paletteLists().front();
        ASSERT_GT(list->count(), 0);
        EXPECT_EQ(list->item(0)->sizeHint(), scaleSize(QSize(64, 80), effectiveDpi(list)));
    }

    // Connected but not in sync: the narrow icons.
    w().hubMirror().setStatus(ZentrelSync::STATUS_CONNECTED);
    w().zoom(150);
    const double s = effectiveDpi(&w());
    EXPECT_EQ(f().toolBar->iconSize(), QSize(int(32 * s), int(32 * s)));
    w().hubMirror().setStatus(ZentrelSync::STATUS_DISCONNECTED);
}

TEST_F(WindowView, TheWindowFollowsOnlyTheScreenItIsOn)
{
    w().show();
    QApplication::processEvents();
    QScreen *screen = w().windowHandle()->screen();
    ASSERT_NE(screen, nullptr);
    QSignalSpy spy(&w(), &zentrel_editor::dpiChanged);
    // Starts following the screen: one dpiChanged carrying that screen's logical DPI.
    w().trackWindowDpi();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_DOUBLE_EQ(w().dpi(), screen->logicalDotsPerInch());

    // Emitting the screen's signal directly drives the window's follow-up, which stores 144 and
    // emits once more.
    emit screen->logicalDotsPerInchChanged(144);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_DOUBLE_EQ(w().dpi(), 144.0);

    // Following the same screen again keeps one connection.
    w().onScreenChanged(screen);
    spy.clear();
    emit screen->logicalDotsPerInchChanged(120);
    EXPECT_EQ(spy.count(), 1);

    // Once the window has left the screen, its DPI changes no longer reach the window.
    w().onScreenChanged(nullptr);
    spy.clear();
    emit screen->logicalDotsPerInchChanged(192);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_DOUBLE_EQ(w().dpi(), 120.0);
}

TEST_F(WindowView, NoteValueDisplay)
{
    // Registered so QSignalSpy can record layoutChanged, whose arguments use these types.
    qRegisterMetaType<QList<QPersistentModelIndex>>();
    qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>();
    QSignalSpy layout(w().propertiesModel(), &QAbstractItemModel::layoutChanged);
    QSignalSpy changed(&w(), &zentrel_editor::noteDisplayChanged);
    const struct
    {
        int style;
        QAction *action;
    } cases[] = {
        {0, f().actionNoteNumber}, {1, f().actionMiddleC_C5}, {2, f().actionMiddleC_C4},
        {3, f().actionMiddleC_C3}, {7, f().actionMiddleC_C4}, {-1, f().actionMiddleC_C4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.style);
        layout.clear();
        changed.clear();
        w().setNoteValueDisplay(c.style);
        EXPECT_EQ(noteNamingStyle(), c.style);
        for (QAction *a : {f().actionNoteNumber, f().actionMiddleC_C5, f().actionMiddleC_C4, f().actionMiddleC_C3})
            EXPECT_EQ(a->isChecked(), a == c.action);
        // Each call gives one layoutChanged from the properties model and one noteDisplayChanged
        // carrying the style.
        EXPECT_EQ(layout.count(), 1) << "the properties model redraws";
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed.at(0).at(0).toInt(), c.style);
    }
    w().setNoteValueDisplay(7);
    // The close writes 7 to "mainwindow/note_style" unchanged.
    w().close();
    EXPECT_EQ(QSettings().value(QStringLiteral("mainwindow/note_style")).toUInt(), 7u);

    // The menu's entries set their style.
    f().actionMiddleC_C5->trigger();
    EXPECT_EQ(noteNamingStyle(), 1);
}

TEST_F(WindowView, TheTooltipsSwitch)
{
    ASSERT_TRUE(tooltipsEnabled());
    ASSERT_TRUE(f().actionShowTooltips->isChecked());

    // The shown tip is asked to go; Qt lets it fade on a timer of its own, so only the switch's
    // own state is checked here.
    f().actionShowTooltips->trigger();
    EXPECT_FALSE(tooltipsEnabled());
    EXPECT_FALSE(f().actionShowTooltips->isChecked());

    // The slot flips the same switch as the action, turning the tooltips back on and ticking the
    // action again.
    w().toggleShowTooltips();
    EXPECT_TRUE(tooltipsEnabled());
    EXPECT_TRUE(f().actionShowTooltips->isChecked());
}

TEST_F(WindowView, HelpPages)
{
    QSignalSpy sources(f().helpBrowser, &QTextBrowser::sourceChanged);
    // Focusing the event monitor loads its help page; a second focus gives no new sourceChanged.
    w().onEventMonitorFocused();
    EXPECT_EQ(f().helpBrowser->source(), contextHelpUrl(HELP_PAGE_MIDI_MONITOR));
    EXPECT_EQ(sources.count(), 1);
    w().onEventMonitorFocused();
    EXPECT_EQ(sources.count(), 1) << "an equal page is not loaded again";

    // Focus from the patch browser, even with an invalid index, loads the inserting page.
    w().onLoomcrateBrowserFocused(QModelIndex());
    EXPECT_EQ(f().helpBrowser->source(), contextHelpUrl(HELP_PAGE_INSERTING_FROM_LOOMCRATE));
    EXPECT_EQ(sources.count(), 2);
}

TEST_F(WindowView, WebPagesGoThroughTheUrlOpener)
{
    RecordingUrlOpener opener;
    // Sharing saves first: the document has no file yet, so the save dialog asks and is cancelled.
    ScriptedDialogs scripted;
    f().actionDocumentation->trigger();
    f().actionSendFeedback->trigger();
    f().actionShareOnLoomcrate->trigger();
    ASSERT_EQ(opener.opened().size(), 3);
    // The documentation and feedback actions open their fixed addresses, and sharing opens an
    // address whose path is "/upload-a-patch/", after the one cancelled save dialog; each address
    // must pass isWebUrl.
    EXPECT_EQ(opener.opened()[0], QUrl(QString::fromLatin1(zentrel_editor::kDocumentationUrl)));
    EXPECT_EQ(opener.opened()[1], QUrl(QString::fromLatin1(zentrel_editor::kFeedbackUrl)));
    EXPECT_EQ(opener.opened()[2].path(), QStringLiteral("/upload-a-patch/"));
    for (const QUrl &url : opener.opened())
        EXPECT_TRUE(isWebUrl(url));
    EXPECT_EQ(scripted.count(ScriptedDialogs::Kind::SaveFile), 1);
}

// When no browser can be started, the user is told, with the address to open by hand as text
// that can be selected and copied.
TEST_F(WindowView, APageNoBrowserCanOpenIsReportedWithItsAddress)
{
    // The opener refuses each address but still records it, so both show up in opened().
    RecordingUrlOpener refusing(false);
    ScriptedDialogs scripted;
    struct Case
    {
        const char *name;
        QAction *action;
        QUrl url;
    };
    const Case cases[] = {
        {"Documentation", f().actionDocumentation, QUrl(QString::fromLatin1(zentrel_editor::kDocumentationUrl))},
        {"Send Feedback", f().actionSendFeedback, QUrl(QString::fromLatin1(zentrel_editor::kFeedbackUrl))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case, so each action must give exactly one message box.
        scripted.clear();
        c.action->trigger();
        ASSERT_EQ(scripted.count(ScriptedDialogs::Kind::MessageBox), 1);
        const MessageBoxRequest box = scripted.last(ScriptedDialogs::Kind::MessageBox).message;
        EXPECT_EQ(box.icon, QMessageBox::Warning);
        EXPECT_EQ(box.parent, &w());
        EXPECT_EQ(box.text, QStringLiteral("No web browser could be started. Please open this address by hand:"));
        EXPECT_EQ(box.informativeText, c.url.toString());
        // Plain text and selectable, so the address given as informative text can be copied.
        EXPECT_EQ(box.textFormat, Qt::PlainText);
        EXPECT_TRUE(box.selectableText);
    }
    EXPECT_EQ(refusing.opened().size(), 2);
}

TEST_F(WindowView, TheAboutBoxGoesThroughTheDialogSeam)
{
    ScriptedDialogs scripted;
    // The About box appears as one message box with its title and the application's version in its
    // text, parented to the window.
    f().actionAbout->trigger();
    ASSERT_EQ(scripted.count(ScriptedDialogs::Kind::MessageBox), 1);
    const MessageBoxRequest box = scripted.last(ScriptedDialogs::Kind::MessageBox).message;
    EXPECT_EQ(box.title, QStringLiteral("About Zentrel Editor"));
    EXPECT_TRUE(box.text.contains(QCoreApplication::applicationVersion()));
    EXPECT_EQ(box.parent, &w());
}

TEST_F(WindowView, ACollapsedSectionComesBackAfterAnotherPipe)
{
    PipelineModel *document = w().document();
    ASSERT_NE(document, nullptr);
    // Both pipes are added from the same input record; the asserts check that they get distinct,
    // non-zero ids.
    pipe_t input = {};
    input_init(&input, 0);
    const pipe_id_t first = document->pipeIdAt(document->addPipe(input, QModelIndex(), false));
    const pipe_id_t second = document->pipeIdAt(document->addPipe(input, QModelIndex(), false));
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    ASSERT_NE(first, second);
    PipeModel *model = w().propertiesModel();
    // Warning mode reports any breach of the model rules as a warning instead of failing the test.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Warning);
    QTreeView *tree = f().properties;
    const uint16_t capacity = 64;
    // As the selection does: the shown pipe's expansion is kept before the switch.
    const auto select = [&](pipe_id_t pipe) {
        // Must run before setPipe: it records the expansion of the pipe the model still shows,
        // model->pipeId(); after setPipe it would record the new pipe's state.
        w().propertiesExpansion().beforePipeSwitch(*tree, model->pipeId());
        model->setPipe(pipe, document, &w(), capacity);
    };

    select(first);
    ASSERT_GT(model->rowCount(), 0);
    const QModelIndex section = model->index(0, 0);
    tree->expand(section);
    tree->collapse(section);
    tree->expand(section);
    tree->collapse(section);
    const int sectionId = section.data(PipeModel::ParamIndexRole).toInt();
    // Expanding and collapsing twice leaves the section's id out of the first pipe's kept
    // expansion.
    EXPECT_FALSE(w().propertiesExpansion().sections(first).contains(sectionId));

    select(second);
    tree->expand(model->index(0, 0));
    select(first);
    // The first pipe's section comes back collapsed after a visit to the second, and the second's
    // comes back expanded.
    EXPECT_FALSE(tree->isExpanded(model->index(0, 0))) << "the collapsed section stays collapsed";
    select(second);
    EXPECT_TRUE(tree->isExpanded(model->index(0, 0)));
}

TEST_F(WindowView, TelemetryOutsideUiTestModeRecordsTheLaunchAndRequests)
{
    // The rig's window is destroyed, and this one is built directly rather than through WindowRig;
    // its telemetry must be an initialized InMemoryTelemetry whose first event is "launch", with a
    // non-null installation id.
    rig.reset();
    auto serial = simulatedSerial();
    zentrel_editor window(nullptr, serial.get());
    auto *telemetry = dynamic_cast<InMemoryTelemetry *>(&window.telemetry());
    ASSERT_NE(telemetry, nullptr);
    EXPECT_TRUE(telemetry->isInitialized());
    ASSERT_FALSE(telemetry->events().empty());
    EXPECT_EQ(telemetry->events().front().name, QStringLiteral("launch"));
    EXPECT_FALSE(telemetry->events().front().installationId.isNull());

    // A handled API request is recorded as "la_req", with method, endpoint and status under "mt",
    // "ep" and "sc".
    window.onApiRequestHandled(QStringLiteral("POST"), QStringLiteral("/api/v1/pipes"), 201);
    const TelemetryEvent &request = telemetry->events().back();
    EXPECT_EQ(request.name, QStringLiteral("la_req"));
    EXPECT_EQ(request.properties.value("mt").toString(), QStringLiteral("POST"));
    EXPECT_EQ(request.properties.value("ep").toString(), QStringLiteral("/api/v1/pipes"));
    EXPECT_EQ(request.properties.value("sc").toInt(), 201);
    // Built again so TearDown finds a window to zoom.
    rig.emplace();
}

} // namespace
} // namespace app_test
