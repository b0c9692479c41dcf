#pragma once

// The application's registered main window, for helpers that need a parent or a DPI source before
// one is handed to them. Set by the application object when it registers its window and cleared
// when the window goes; not owned. GUI thread only.

class QMainWindow;

// The registered window or null.
QMainWindow *mainWindow();
void setMainWindow(QMainWindow *window);
