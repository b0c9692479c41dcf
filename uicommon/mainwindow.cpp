/*
 * Keeps the registered main window in one file-local pointer, null until set.
 */
#include "uicommon/mainwindow.h"

namespace {

QWidget *g_mainWindow = nullptr;

} // namespace

QWidget *mainWindow()
{
    return g_mainWindow;
}

void setMainWindow(QWidget *window)
{
    g_mainWindow = window;
}
