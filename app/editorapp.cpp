/*
 * Extends the application object with main-window awareness and end-of-drag handling.
 * setMainWindow stores the window in a QPointer, registers it as the process-wide main window and
 * installs a DPI provider. notify looks at every event before passing it on, and acts only on the
 * deferred deletion of a QDrag. For that event, dragEndAction decides whether a widget drop target
 * gets the focus or the window's dragEndedWithoutTarget hook is called. Once the window is
 * destroyed, the drag handling and the update check do nothing and the DPI falls back to the
 * screen's.
 */
#include "app/editorapp.h"

#include "app/zentrel_editor.h"
#include "uicommon/arrowicon.h"
#include "uicommon/mainwindow.h"
#include "uicommon/uiscale.h"

#include <QCursor>
#include <QDrag>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

EditorApp::EditorApp(int &argc, char **argv) : QApplication(argc, argv)
{
    // Built once here, so that its users find it ready.
    arrowIcon();
}

EditorApp::~EditorApp()
{
    // Empties the provider installed by setMainWindow, so it is not called after the application
    // object is gone.
    setDpiProvider({});
}

void EditorApp::setMainWindow(zentrel_editor *window)
{
    m_mainWindow = window;
    ::setMainWindow(window);
    // The lambda captures a QPointer, so it notices a deleted window and then answers the primary
    // screen's logical DPI, or 96 when there is no screen.
    setDpiProvider([window = QPointer<zentrel_editor>(window)]() -> double {
        if (window)
            return window->dpi();
        const QScreen *screen = QGuiApplication::primaryScreen();
        return screen ? screen->logicalDotsPerInch() : 96.0;
    });
}

bool EditorApp::notify(QObject *receiver, QEvent *event)
{
    // Only a QDrag's deferred deletion is examined, and only while the window is alive; every
    // event still reaches QApplication::notify below.
    if (event->type() == QEvent::DeferredDelete && receiver && receiver->inherits("QDrag") && m_mainWindow) {
        if (QWidget *view = m_mainWindow->pipelineViewWidget()) {
            auto *drag = static_cast<QDrag *>(receiver);
            // The widget under the cursor is looked up when the deletion is delivered, not when
            // the drop happened.
            const DragEndAction action = dragEndAction(drag->target(), QApplication::widgetAt(QCursor::pos()), view);
            if (action.focus)
                action.focus->setFocus(Qt::OtherFocusReason);
            // The drag carries no modifiers, so they are read live from the keyboard.
            if (action.callHook)
                m_mainWindow->dragEndedWithoutTarget(drag, QGuiApplication::queryKeyboardModifiers(),
                                                     action.overView);
        }
    }
    return QApplication::notify(receiver, event);
}

void EditorApp::_runUpdateCheck()
{
    if (m_mainWindow)
        m_mainWindow->runStartupUpdateCheck();
}

QWidget *enclosingPipelineView(QWidget *widget)
{
    // Starts at the widget itself and climbs through its parents; a null widget gives null.
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->inherits("PipelineView"))
            return w;
    }
    return nullptr;
}

DragEndAction dragEndAction(QObject *target, QWidget *underCursor, const QWidget *mainView)
{
    DragEndAction action;
    // A target that is not a widget yields an action that does nothing: no focus and no hook.
    if (target) {
        if (target->isWidgetType())
            action.focus = static_cast<QWidget *>(target);
        return action;
    }
    action.callHook = true;
    const QWidget *view = enclosingPipelineView(underCursor);
    // Compares the nearest pipeline view only, so the cursor over another PipelineView nested
    // inside the main view gives false.
    action.overView = view && view == mainView;
    return action;
}
