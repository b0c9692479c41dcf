// zentrel-editor: the Zentrel hub's preset editor.

#include "account/accountconfig.h"
#include "account/accountlog.h"
#include "account/ui/accountui.h"
#include "account/ui/browserlauncher.h"
#include "app/editorseams.h"
#include "app/editorstartup.h"
#include "app/serviceaddresses.h"
#include "localapi/localapiaitools.h"
#include "localapi/windowapihandlers.h"
#include "loomcrate/browser/loomcratepanel.h"
#include "telemetry/editortelemetry.h"
#include "telemetry/updatecheck.h"

#include <memory>

// In builds with LeakSanitizer (make test, make run): Qt 5.15's offscreen platform never frees the
// screen it adds, and on X11 (also under Xvfb) the D-Bus library that Qt's platform support uses
// leaves a buffer unfreed at exit; either would turn the exit status of every run into a leak
// report. Only what those libraries allocated is passed over; the editor's own leaks are still
// reported.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n"
           "leak:libdbus-1.so\n";
}

extern "C" const char *__lsan_default_options()
{
    return "print_suppressions=0";
}

int main(int argc, char **argv)
{
    EditorSeams seams = editorSeams();
    seams.makeAiTools = [](zentrel_editor *) { return std::make_unique<LocalApiAiTools>(); };
    // The loopback interface with the account behind its status and Seerix routes.
    seams.makeApiServer = makeEditorApiServer;
    seams.makeAccountMenu = makeAccountMenu;
    seams.makePatchBrowser = [](QWidget *parent) -> LoomcrateBrowser * {
        return new LoomcratePanel(defaultServiceAddresses().loomcrate, parent);
    };
    // The collector's built-in address; its certificate is checked against the system's trust store.
    seams.makeTelemetry = [](zentrel_editor *) -> std::unique_ptr<IEditorTelemetry> {
        return std::make_unique<EditorTelemetry>(TelemetryEndpoint{defaultServiceAddresses().telemetry, QString()});
    };
    seams.makeUpdateCheck = [](zentrel_editor *window) -> std::unique_ptr<IUpdateCheck> {
        return std::make_unique<UpdateCheck>(window, defaultUpdateCheckOptions());
    };
    setEditorSeams(std::move(seams));

    EditorStartupHooks hooks;
    // After the editor's own message handler (runEditor's first step), so the launcher's filter
    // forwards to it; the log once the version is known.
    hooks.applicationReady = [] {
        ztbrowser::installMessageFilter();
        ztaccount::startLogSession(ztaccount::AccountConfig());
    };
    return runEditor(argc, argv, hooks);
}
