// zentrel-e2e-editor: the editor of zentrel-editor (its libraries, its seams, runEditor) for the
// end-to-end run of the service flows, with the outside services moved to the fakes of
// zentrel-e2e-services. Built with the tests, never installed; the shipped editor has no such
// switch.
//
// The run drives the editor with keys and, for the patch browser's cards, the mouse, and cannot see
// inside the Loomcrate dock: the program writes a line on standard output whenever the patch
// browser's model changes its state, once the panel has shown or hidden its search row and list
// for it, and whenever the screen position of the first card's author term (its centre) or of the
// pipeline view's centre changes (looked at every 100 ms):
//   loomcrate state <number of LoomcrateModel::State> rows <rows of the model>
//   loomcrate author <patch id of the first card> <x> <y>
//   pipeline view <x> <y>
//
// ZT_E2E_SERVICES names the JSON file zentrel-e2e-services printed: the patch-sharing service's
// origin ("loomcrate"), the version document's and the catalog release's addresses
// ("versionDocument", "catalogRelease") and the test CA ("caBundle"), which every HTTPS request of
// the window and of the patch browser trusts instead of ca-bundle.crt beside the program. Without
// a complete file the program ends with status 2 before any window exists, so that it never
// reaches the build's placeholder hosts. Everything else is the shipped program's: the news key,
// the built-in news document, telemetry.

#include "app/applicationpaths.h"
#include "account/accountconfig.h"
#include "account/accountlog.h"
#include "account/ui/accountui.h"
#include "account/ui/browserlauncher.h"
#include "app/editorseams.h"
#include "app/editorstartup.h"
#include "app/serviceaddresses.h"
#include "localapi/localapiaitools.h"
#include "localapi/windowapihandlers.h"
#include "loomcrate/browser/loomcrateitemdelegate.h"
#include "loomcrate/browser/loomcratelistview.h"
#include "loomcrate/browser/loomcratepanel.h"
#include "telemetry/editortelemetry.h"
#include "telemetry/updatecheck.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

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

namespace {

struct FakeServices
{
    QString loomcrate;
    QString versionDocument;
    QString catalogRelease;
    QString caBundle;
};

bool readFakeServices(FakeServices *services)
{
    const char *path = std::getenv("ZT_E2E_SERVICES");
    if (!path || !*path)
        return false;
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    services->loomcrate = object.value(QStringLiteral("loomcrate")).toString();
    services->versionDocument = object.value(QStringLiteral("versionDocument")).toString();
    services->catalogRelease = object.value(QStringLiteral("catalogRelease")).toString();
    services->caBundle = object.value(QStringLiteral("caBundle")).toString();
    return !services->loomcrate.isEmpty() && !services->versionDocument.isEmpty() &&
           !services->catalogRelease.isEmpty() && QFile::exists(services->caBundle);
}

// The panel trusts the test CA whatever bundle the window hands it (the window hands it the one
// beside the program while it is built, before any hook could run), and reports its model's states.
class FakeServicePanel final : public LoomcratePanel
{
public:
    FakeServicePanel(const QString &serviceAddress, const QByteArray &caBundle, QWidget *parent)
        : LoomcratePanel(serviceAddress, parent), m_caBundle(caBundle)
    {
        LoomcratePanel::setCaBundlePath(m_caBundle);
        // After the panel's own handler, which this connection follows.
        connect(model(), &LoomcrateModel::stateChanged, this, [this](LoomcrateModel::State state) {
            std::printf("loomcrate state %d rows %d\n", int(state), model()->rowCount());
            std::fflush(stdout);
        });
        auto *positions = new QTimer(this);
        connect(positions, &QTimer::timeout, this, &FakeServicePanel::reportPositions);
        positions->start(100);
    }
    void setCaBundlePath(const QByteArray &) override { LoomcratePanel::setCaBundlePath(m_caBundle); }

private:
    // The first card's author term and the pipeline view's centre on the screen, when they moved.
    void reportPositions()
    {
        auto *list = findChild<LoomcrateListView *>();
        auto *delegate = list ? qobject_cast<LoomcrateItemDelegate *>(list->itemDelegate()) : nullptr;
        const QModelIndex first = model()->index(0, 0);
        if (delegate && list->isVisible() && first.data(LoomcrateModel::ROLE_TYPE).toInt() == LoomcrateModel::TYPE_ITEM) {
            QStyleOptionViewItem option;
            option.initFrom(list->viewport());
            option.rect = list->visualRect(first);
            option.widget = list;
            const LoomcrateItemDelegate::ItemLayout &layout = delegate->layoutFor(option, first);
            if (layout.tokens.size() > 1 && list->viewport()->rect().contains(option.rect.topLeft())) {
                const QPoint at = list->viewport()->mapToGlobal(option.rect.topLeft() +
                                                                layout.tokens[1].rect.center().toPoint());
                const int id = first.data(LoomcrateModel::ROLE_PATCH).value<loomcrate::Patch>().id;
                report(m_author, QStringLiteral("loomcrate author %1 %2 %3").arg(id).arg(at.x()).arg(at.y()));
            }
        }
        if (QWidget *view = window()->findChild<QWidget *>(QStringLiteral("pipelineView")); view && view->isVisible()) {
            const QPoint at = view->mapToGlobal(view->rect().center());
            report(m_view, QStringLiteral("pipeline view %1 %2").arg(at.x()).arg(at.y()));
        }
    }
    static void report(QString &last, const QString &line)
    {
        if (line == last)
            return;
        last = line;
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    }

    QByteArray m_caBundle;
    QString m_author;
    QString m_view;
};

} // namespace

int main(int argc, char **argv)
{
    FakeServices services;
    if (!readFakeServices(&services)) {
        std::fputs("zentrel-e2e-editor: ZT_E2E_SERVICES names no complete services file\n", stderr);
        return kStartupFailureStatus;
    }

    EditorSeams seams = editorSeams();
    seams.makeAiTools = [](zentrel_editor *) { return std::make_unique<LocalApiAiTools>(); };
    // The loopback interface with the account behind its status and Seerix routes.
    seams.makeApiServer = makeEditorApiServer;
    seams.makeAccountMenu = makeAccountMenu;
    seams.makePatchBrowser = [services](QWidget *parent) -> LoomcrateBrowser * {
        return new FakeServicePanel(services.loomcrate, services.caBundle.toUtf8(), parent);
    };
    seams.makeTelemetry = [](zentrel_editor *) -> std::unique_ptr<IEditorTelemetry> {
        return std::make_unique<EditorTelemetry>(TelemetryEndpoint{defaultServiceAddresses().telemetry, QString()});
    };
    seams.makeUpdateCheck = [services](zentrel_editor *window) -> std::unique_ptr<IUpdateCheck> {
        UpdateCheckOptions options = defaultUpdateCheckOptions();
        options.versionDocument = services.versionDocument;
        options.catalogRelease = services.catalogRelease;
        return std::make_unique<UpdateCheck>(window, options);
    };
    setEditorSeams(std::move(seams));

    // The window sets the program's bundle while it is built; the downloads it starts later (the
    // update check, the catalog) take the test CA.
    EditorStartupHooks hooks;
    hooks.applicationReady = [] {
        ztbrowser::installMessageFilter();
        ztaccount::startLogSession(ztaccount::AccountConfig());
    };
    hooks.windowShown = [services](zentrel_editor &) { setCaBundlePath(services.caBundle); };
    return runEditor(argc, argv, hooks);
}
