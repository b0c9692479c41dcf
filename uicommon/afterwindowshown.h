#pragma once

// Work the editor's start-up leaves until its main window has been shown. The start-up holds such
// work before it builds the window and releases it on the first turn of the event loop after the
// window is shown; outside a held start-up (a window made by a test, a later dialog) the work runs
// at once, where it is asked for. GUI thread only.

#include <QObject>

#include <functional>

// From now until releaseWindowShownWork, work passed to runAfterWindowShown waits.
void holdWorkUntilWindowShown();
// Runs the waiting work in the order it was passed; later work runs at once.
void releaseWindowShownWork();
// Whether work passed now would wait.
bool windowShownWorkHeld();
// Runs `work` at once, or while held, on release, unless `context` is gone by then.
void runAfterWindowShown(QObject *context, std::function<void()> work);
