#pragma once

// The process's main window, the parent of message boxes that belong to no other window (the
// document's warnings, for one). The application registers it once it exists and clears it before
// it goes; null until then, and in tests. Not owned. GUI thread only.

class QWidget;

QWidget *mainWindow();
void setMainWindow(QWidget *window);
