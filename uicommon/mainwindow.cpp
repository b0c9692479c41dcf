#include "uicommon/mainwindow.h"

namespace {

QMainWindow *g_mainWindow = nullptr;

} // namespace

QMainWindow *mainWindow()
{
    return g_mainWindow;
}

void setMainWindow(QMainWindow *window)
{
    g_mainWindow = window;
}
