// The editor's start-up as the start-up benchmark measures it: the program's own start-up
// (runEditor), which prints "shown" on standard output and quits on the first turn of the event
// loop after the main window was shown.

#include "app/editorstartup.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    EditorStartupHooks hooks;
    hooks.windowShown = [](zentrel_editor &) {
        QTimer::singleShot(0, qApp, [] {
            std::fputs("shown\n", stdout);
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    };
    return runEditor(argc, argv, hooks);
}
