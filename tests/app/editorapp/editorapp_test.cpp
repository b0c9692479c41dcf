// The application object: registering the main window (the process-wide window and the DPI the
// display scale asks for), the first-turn update check, the style, and what it does when the QDrag
// of a finished drag is deleted.

#include "../windowrig.h"

#include "app/editorapp.h"
#include "app/myproxystyle.h"
#include "uicommon/mainwindow.h"
#include "uicommon/uiscale.h"
#include "views/pipelineview.h"

#include <QCursor>
#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QStyleFactory>

#include <gtest/gtest.h>

namespace app_test {
namespace {

// Casts the running application object to EditorApp, which holds only because this program's main
// creates an EditorApp as the application.
EditorApp &editorApp()
{
    return *static_cast<EditorApp *>(QCoreApplication::instance());
}

// Both the free ::mainWindow() and the member accessor must name the registered window, and
// widgetLogicalDpi(nullptr) must follow that window's DPI. The screen's DPI is read first so the
// fallback can be compared once the window is gone.
TEST(EditorApp, RegisteringTheWindowMakesItTheMainWindowAndDpiSource)
{
    const double screenDpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
    {
        // The rig lives in an inner scope and the test never unregisters the window, so the null
        // results after the scope show that destroying the window alone clears the registration.
        WindowRig rig;
        editorApp().setMainWindow(rig.window.get());
        EXPECT_EQ(::mainWindow(), rig.window.get());
        EXPECT_EQ(editorApp().mainWindow(), rig.window.get());
        EXPECT_DOUBLE_EQ(widgetLogicalDpi(nullptr), rig.window->dpi());
    }
    // The window is gone: nothing points at it, and the DPI is the screen's again.
    EXPECT_EQ(::mainWindow(), nullptr);
    EXPECT_EQ(editorApp().mainWindow(), nullptr);
    EXPECT_DOUBLE_EQ(widgetLogicalDpi(nullptr), screenDpi);
}

TEST(EditorApp, FirstTurnUpdateCheckRunsOnTheRegisteredWindow)
{
    // Expects no window to be registered at this point, so the call must return without touching
    // any log.
    editorApp()._runUpdateCheck(); // no window: nothing happens
    WindowRig rig;
    editorApp().setMainWindow(rig.window.get());
    editorApp()._runUpdateCheck();
    // Once a window is registered, a single call records exactly one update check and one
    // what's-new entry in the rig's log.
    EXPECT_EQ(rig.log.updateChecks, std::vector<bool>{true});
    EXPECT_EQ(rig.log.whatsNew, (std::vector<std::pair<int, bool>>{{1, false}}));
}

// The proxy style answers five metrics with fixed values. Any other metric, sampled here with the
// scroll bar extent, must match a fresh instance of the base style made by name through
// QStyleFactory.
TEST(EditorApp, ProxyStyleMetrics)
{
    MyProxyStyle style;
    struct Case
    {
        QStyle::PixelMetric metric;
        int value;
    };
    const Case cases[] = {
        {QStyle::PM_ToolBarFrameWidth, 1}, {QStyle::PM_ToolBarItemSpacing, 0}, {QStyle::PM_ToolBarItemMargin, 2},
        {QStyle::PM_FocusFrameVMargin, -1}, {QStyle::PM_FocusFrameHMargin, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(style.pixelMetric(c.metric), c.value) << int(c.metric);
    std::unique_ptr<QStyle> plain(QStyleFactory::create(style.baseStyle()->objectName()));
    // QStyleFactory::create returns null for a name it does not know, so the comparison below
    // would dereference null without this assertion.
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(style.pixelMetric(QStyle::PM_ScrollBarExtent), plain->pixelMetric(QStyle::PM_ScrollBarExtent));
}

// With a drop target the hook is never called. A widget target becomes the focus; a target that is
// only a QObject gives no focus.
TEST(EditorApp, DragEndActionWithATarget)
{
    QWidget target;
    const DragEndAction onWidget = dragEndAction(&target, nullptr, nullptr);
    EXPECT_EQ(onWidget.focus, &target);
    EXPECT_FALSE(onWidget.callHook);

    QObject notAWidget;
    const DragEndAction onObject = dragEndAction(&notAWidget, nullptr, nullptr);
    EXPECT_EQ(onObject.focus, nullptr);
    EXPECT_FALSE(onObject.callHook);
}

TEST(EditorApp, DragEndActionWithoutATargetOutsideEveryView)
{
    QWidget mainView;
    QWidget elsewhere;
    // The cast gives the initializer list one element type, QWidget *, for both the null and the
    // real widget.
    for (QWidget *underCursor : {static_cast<QWidget *>(nullptr), &elsewhere}) {
        const DragEndAction action = dragEndAction(nullptr, underCursor, &mainView);
        EXPECT_EQ(action.focus, nullptr);
        EXPECT_TRUE(action.callHook);
        EXPECT_FALSE(action.overView);
    }
    // enclosingPipelineView gives null both for null and for a widget with no PipelineView above
    // it.
    EXPECT_EQ(enclosingPipelineView(nullptr), nullptr);
    EXPECT_EQ(enclosingPipelineView(&elsewhere), nullptr);
}

} // namespace
} // namespace app_test

namespace app_test {
namespace {

// The window with the drag-end hook recorded.
class DragRecordingWindow : public zentrel_editor
{
public:
    using zentrel_editor::zentrel_editor;
    // One recorded hook call: the drag it was given and whether the cursor was over the main view.
    struct Call
    {
        QDrag *drag;
        bool overView;
    };
    void dragEndedWithoutTarget(QDrag *drag, Qt::KeyboardModifiers, bool overView) override
    {
        calls.push_back({drag, overView});
    }
    std::vector<Call> calls;
};

// The views and the child are parented to window, which deletes them. Only the main view, its
// viewport and widgets inside that viewport count as over the view; another PipelineView or the
// bare parent does not.
TEST(EditorApp, DragEndActionOverPipelineViews)
{
    QWidget window;
    auto *mainView = new PipelineView(&window);
    auto *otherView = new PipelineView(&window);
    auto *child = new QWidget(mainView->viewport());
    struct Case
    {
        const char *name;
        QWidget *underCursor;
        bool overView;
    };
    const Case cases[] = {
        {"the main view", mainView, true},
        {"its viewport", mainView->viewport(), true},
        {"a widget inside it", child, true},
        {"another pipeline view", otherView->viewport(), false},
        {"beside the views", &window, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DragEndAction action = dragEndAction(nullptr, c.underCursor, mainView);
        EXPECT_TRUE(action.callHook);
        EXPECT_EQ(action.overView, c.overView);
        EXPECT_EQ(action.focus, nullptr);
    }
    // Walks up from the child through the viewport to the main view.
    EXPECT_EQ(enclosingPipelineView(child), mainView);
}

// Drives a real deferred delete of a QDrag while a window is registered, and checks that the
// application calls the window's hook with that drag.
TEST(EditorApp, PipesDroppedOutsideEveryWindowCallTheDragEndHook)
{
    SeamLog log;
    ScopedSeams seams(log);
    auto serial = simulatedSerial();
    DragRecordingWindow window(nullptr, serial.get());
    window.show();
    editorApp().setMainWindow(&window);

    // Puts the cursor far off every screen; the assertion confirms nothing lies under it before
    // relying on that.
    QCursor::setPos(-20000, -20000);
    ASSERT_EQ(QApplication::widgetAt(QCursor::pos()), nullptr);
    QWidget source;
    QPointer<QDrag> drag = new QDrag(&source);
    // A raw copy of the address is kept because the QPointer turns null once the drag is deleted;
    // it is only compared, never dereferenced.
    QDrag *deleted = drag;
    drag->setMimeData(new QMimeData);
    drag->deleteLater();
    // Delivers the pending DeferredDelete events at once, without an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(drag.isNull());
    ASSERT_EQ(window.calls.size(), 1u);
    EXPECT_EQ(window.calls[0].drag, deleted) << "the hook sees the drag before it goes";
    EXPECT_FALSE(window.calls[0].overView);

    // Over the main window's own view the hook hears so.
    const QWidget *viewport = window.form().pipelineView->viewport();
    QCursor::setPos(viewport->mapToGlobal(viewport->rect().center()));
    // The second half runs only when a widget is really found under the cursor, for example when
    // the cursor could be moved and the window is on screen.
    if (QApplication::widgetAt(QCursor::pos()) != nullptr) {
        drag = new QDrag(&source);
        drag->setMimeData(new QMimeData);
        drag->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(window.calls.size(), 2u);
        EXPECT_TRUE(window.calls[1].overView);
    }
    // The window is a local, so it is unregistered before it goes out of scope.
    editorApp().setMainWindow(nullptr);
}

// Deleting an object that is not a QDrag must still delete it, and must not reach the hook.
TEST(EditorApp, OtherDeferredDeletesAreLeftAlone)
{
    SeamLog log;
    ScopedSeams seams(log);
    auto serial = simulatedSerial();
    DragRecordingWindow window(nullptr, serial.get());
    editorApp().setMainWindow(&window);
    QPointer<QObject> object = new QObject;
    object->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(object.isNull());
    EXPECT_TRUE(window.calls.empty());
    editorApp().setMainWindow(nullptr);
}

} // namespace
} // namespace app_test
