#pragma once

// The editor's application object. Besides being the QApplication it knows the main window once
// registered (the process-wide main window of uicommon/mainwindow.h and the DPI the display scale
// asks for), runs the first-turn update check on it, and watches for the end of drags: when the
// QDrag of a finished drag is deleted, a drop target widget gets the keyboard focus, and a pipe
// drag that found no target is reported to the window's pipeline view. GUI thread only.

#include "app/zentrel_editor.h"

#include <QApplication>
#include <QPointer>

class QWidget;

class EditorApp : public QApplication
{
    Q_OBJECT

public:
    EditorApp(int &argc, char **argv);
    ~EditorApp() override;

    // Registers the window (not owned): the process-wide main window and the DPI provider, which
    // answers the window's DPI, or the primary screen's once the window is gone.
    void setMainWindow(zentrel_editor *window);
    zentrel_editor *mainWindow() const { return m_mainWindow; }

    bool notify(QObject *receiver, QEvent *event) override;

public slots:
    void _runUpdateCheck();

private:
    QPointer<zentrel_editor> m_mainWindow;
};

// What to do when a finished drag's QDrag is deleted. `target` is the drag's target (null when it
// had none), `underCursor` the widget under the mouse cursor, `mainView` the main window's
// pipeline view. A widget target gets the focus; without a target the drag-end hook is called,
// with overView set when the first pipeline view around the widget under the cursor is the main
// window's.
struct DragEndAction
{
    QWidget *focus = nullptr;
    bool callHook = false;
    bool overView = false;
};
DragEndAction dragEndAction(QObject *target, QWidget *underCursor, const QWidget *mainView);

// The widget itself or its first ancestor that is a pipeline view; null when there is none.
QWidget *enclosingPipelineView(QWidget *widget);
