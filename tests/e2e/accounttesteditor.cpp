// zentrel-e2e-account-editor: the editor of zentrel-editor (its libraries, its seams, runEditor) for
// the end-to-end run of the sign-in (e2e_account.py), with the account's services moved to the fake
// zentrel-fakeaccount. Built with the tests, never installed; the shipped editor has no such switch
// and talks only to its built-in hosts.
//
//   zentrel-e2e-account-editor --account-issuer http://127.0.0.1:P1
//                              --account-service http://127.0.0.1:P2/zentrel/hub/ [editor options]
//
// Both addresses are required: without them the program ends with status 2 before any window
// exists, so that it never reaches the build's placeholder hosts. The account's configuration is the
// built-in one with the identity issuer, the account service (and with it the account page, the
// token audience and the key set) and the Seerix endpoint on the fake's origins; the account folder
// stays where the shipped editor keeps it. The loopback interface, the AI tools and the account menu
// are the shipped program's; telemetry stays in memory, and the patch browser and the update check
// are the window's inert defaults, so that the run reaches no host but the fake.
//
// The run drives the editor with keys and cannot tell two windows of one title apart (the sign-in
// progress and the account's message box are both "Varnek Account"), so the program writes a line
// on standard output whenever a top-level window other than a menu is shown or hidden:
//   window shown <class name> <X window id> <title>
//   window hidden <class name> <X window id> <title>

#include "account/accountconfig.h"
#include "account/accountlog.h"
#include "account/ui/accountui.h"
#include "account/ui/browserlauncher.h"
#include "app/editorseams.h"
#include "app/editorstartup.h"
#include "localapi/localapiaitools.h"
#include "localapi/windowapihandlers.h"

#include <QApplication>
#include <QEvent>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct FakeAccountAddresses
{
    QString issuer;
    QString service;
};

// Takes "--account-issuer URL" and "--account-service URL" (or "--name=URL") out of argv, leaving the
// editor's own options. False when one is missing, repeated or not an http URL of 127.0.0.1.
bool takeAddresses(int &argc, char **argv, FakeAccountAddresses *addresses)
{
    std::vector<char *> kept;
    bool ok = true;
    for (int i = 0; i < argc; ++i) {
        QString *target = nullptr;
        const char *value = nullptr;
        for (auto [name, field] : {std::pair{"--account-issuer", &addresses->issuer},
                 std::pair{"--account-service", &addresses->service}}) {
            const size_t length = std::strlen(name);
            if (std::strcmp(argv[i], name) == 0) {
                target = field;
                value = i + 1 < argc ? argv[++i] : "";
            } else if (std::strncmp(argv[i], name, length) == 0 && argv[i][length] == '=') {
                target = field;
                value = argv[i] + length + 1;
            }
        }
        if (!target) {
            kept.push_back(argv[i]);
            continue;
        }
        const QUrl url(QString::fromLocal8Bit(value), QUrl::StrictMode);
        ok = ok && target->isEmpty() && url.isValid() && url.scheme() == QLatin1String("http")
            && url.host() == QLatin1String("127.0.0.1") && url.port() > 0;
        *target = url.toString();
    }
    for (size_t i = 0; i < kept.size(); ++i)
        argv[i] = kept[i];
    argc = int(kept.size());
    argv[argc] = nullptr;
    return ok && !addresses->issuer.isEmpty() && !addresses->service.isEmpty();
}

ztaccount::AccountConfig fakeAccountConfig(const FakeAccountAddresses &addresses)
{
    ztaccount::AccountConfig config = ztaccount::AccountConfig::builtIn();
    const QUrl service(addresses.service);
    const QString serviceOrigin = service.adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toString();
    config.authIssuer = addresses.issuer;
    config.hubUrl = addresses.service;
    config.hubResource = addresses.service;
    config.hubApiBase = addresses.service;
    config.accountPageUrl = serviceOrigin + QStringLiteral("/account/");
    config.jwksUrl = config.serviceUrl(QStringLiteral("/.well-known/jwks.json"));
    config.seerixEndpoint = serviceOrigin + QStringLiteral("/zentrel/seerix/v%1/mcp").arg(config.editorVersion);
    return config;
}

// Reports top-level windows (not menus, tool tips or other pop-ups) as they are shown and hidden.
class WindowReporter final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show && event->type() != QEvent::Hide)
            return false;
        const auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || !widget->isWindow() || widget->windowType() == Qt::Popup
            || widget->windowType() == Qt::ToolTip || widget->windowType() == Qt::SplashScreen)
            return false;
        std::printf("window %s %s %llu %s\n", event->type() == QEvent::Show ? "shown" : "hidden",
            widget->metaObject()->className(), static_cast<unsigned long long>(widget->effectiveWinId()),
            widget->windowTitle().toUtf8().constData());
        std::fflush(stdout);
        return false;
    }
};

} // namespace

// As in zentrel-editor: Qt's platform libraries' allocations at exit are not this program's leaks.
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
    FakeAccountAddresses addresses;
    if (!takeAddresses(argc, argv, &addresses)) {
        std::fputs("zentrel-e2e-account-editor: --account-issuer and --account-service each need one "
                   "http://127.0.0.1:<port> address\n",
            stderr);
        return kStartupFailureStatus;
    }
    const ztaccount::AccountConfig config = fakeAccountConfig(addresses);
    ztaccount::setAccountConfigFactory([config] { return config; });

    EditorSeams seams = editorSeams();
    seams.makeAiTools = [](zentrel_editor *) { return std::make_unique<LocalApiAiTools>(); };
    seams.makeApiServer = makeEditorApiServer;
    seams.makeAccountMenu = makeAccountMenu;
    setEditorSeams(std::move(seams));

    EditorStartupHooks hooks;
    // As zentrel-editor: the launcher's message filter over the editor's handler, then the log.
    hooks.applicationReady = [] {
        ztbrowser::installMessageFilter();
        ztaccount::startLogSession(ztaccount::AccountConfig());
    };
    hooks.windowShown = [](zentrel_editor &) { qApp->installEventFilter(new WindowReporter(qApp)); };
    return runEditor(argc, argv, hooks);
}
