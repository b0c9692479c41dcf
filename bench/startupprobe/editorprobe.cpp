// The editor's start-up as the start-up benchmark measures it: the program's own start-up
// (runEditor), which prints "shown" on standard output and quits on the first turn of the event
// loop after the main window was shown. The patch browser's panel and the account menu are
// installed as the program's main installs them (the panel does no work until it is shown; the
// menu starts its first account step on the first turn), and so are the launcher's message filter
// and the account's diagnostics log.

#include "account/accountconfig.h"
#include "account/accountlog.h"
#include "account/ui/accountui.h"
#include "account/ui/browserlauncher.h"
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
    seams.makeAccountMenu = makeAccountMenu;
    setEditorSeams(std::move(seams));
    EditorStartupHooks hooks;
    hooks.applicationReady = [] {
        ztbrowser::installMessageFilter();
        ztaccount::startLogSession(ztaccount::AccountConfig());
    };
    hooks.windowShown = [](zentrel_editor &) {
        QTimer::singleShot(0, qApp, [] {
            std::fputs("shown\n", stdout);
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    };
    return runEditor(argc, argv, hooks);
}
