// The editor's start-up as the start-up benchmark measures it: the program's own start-up
// (runEditor), which prints "shown" on standard output and quits on the first turn of the event
// loop after the main window was shown. The patch browser's panel is installed as the program's
// main installs it (it does no work until it is shown).

#include "app/editorseams.h"
#include "app/editorstartup.h"
#include "app/serviceaddresses.h"
#include "loomcrate/browser/loomcratepanel.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <utility>

int main(int argc, char **argv)
{
    EditorSeams seams = editorSeams();
    seams.makePatchBrowser = [](QWidget *parent) -> LoomcrateBrowser * {
        return new LoomcratePanel(defaultServiceAddresses().loomcrate, parent);
    };
    setEditorSeams(std::move(seams));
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
