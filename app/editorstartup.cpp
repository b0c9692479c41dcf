#include "app/editorstartup.h"

#include "app/appresources.h"
#include "app/applicationpaths.h"
#include "app/editorapp.h"
#include "app/messagehandler.h"
#include "app/myproxystyle.h"
#include "app/zentrel_editor.h"

#include "catalog/catalogparameterpicker.h"
#include "catalog/currentcatalog.h"
#include "catalog/pickerpreload.h"
#include "document/presetschema.h"
#include "pipecore/pipetypetable.h"
#include "pipes/iparametercatalog.h"
#include "pipes/valuetypes.h"
#include "uicommon/afterwindowshown.h"

#include <QFile>
#include <QFontDatabase>
#include <QTimer>

#include <cstdio>
#include <thread>

namespace {

// The embedded UI font. Widgets that want it ask for its typeface by name and fall back to the
// default font when none is embedded.
const QString kUiFontPath = QStringLiteral(":/zentrel_editor/Resources/CircularXXTT-Book.ttf");

int failStartup(const QString &error)
{
    const QByteArray text = error.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
    return kStartupFailureStatus;
}

} // namespace

int runEditor(int &argc, char **argv, const EditorStartupHooks &hooks)
{
    installMessageHandler();
    initPipeTypeTable();
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    registerValueConverters();
    registerAppResources();

    EditorApp app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Zentrel Editor"));
    QCoreApplication::setOrganizationName(QStringLiteral("Varnek"));

    QString catalogPath;
    QString error;
    if (!parseNrpnDbOption(QCoreApplication::arguments(), &catalogPath, &error))
        return failStartup(error);
    if (!catalogPath.isEmpty() && !loadParameterCatalog(catalogPath, &error))
        return failStartup(error);

    // The preset schema is compiled on a worker once the window is shown: the window's first
    // document only notes that it is wanted, and a JSON check that comes before the worker is
    // done waits for it. Joined when the editor ends.
    promisePresetSchemaWarmUp();
    std::jthread schemaWarmUp;

    // What the window does not need to be shown (the schema, the help page, the patch browser's
    // client, the current catalog unless the window reads it first) waits until the first turn of
    // the event loop after it is.
    holdWorkUntilWindowShown();
    runAfterWindowShown(&app, [&schemaWarmUp] { schemaWarmUp = std::jthread([] { presetSchemaAvailable(); }); });

    installParameterCatalogBuilder();
    runAfterWindowShown(&app, [] { parameterCatalog(); });
    QTimer::singleShot(1000, &app, [] { preloadPickerEntries(parameterCatalog()); });
    installParameterPicker();

    QCoreApplication::setApplicationVersion(QString::fromLatin1(kApplicationVersion));
    if (hooks.applicationReady)
        hooks.applicationReady();

    if (QFile::exists(kUiFontPath))
        QFontDatabase::addApplicationFont(kUiFontPath);
    QApplication::setStyle(new MyProxyStyle);

    zentrel_editor window;
    app.setMainWindow(&window);
    window.show();
    window.trackWindowDpi();
    QTimer::singleShot(1, &app, &EditorApp::_runUpdateCheck);
    if (hooks.windowShown)
        hooks.windowShown(window);
    // Queued after the window's first paint, which the event loop handles first.
    QTimer::singleShot(0, &app, [] { releaseWindowShownWork(); });

    return QApplication::exec();
}
