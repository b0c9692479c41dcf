#include "catalog/standardrpnlist.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

// Registers the catalog library's resources. Q_INIT_RESOURCE must be used outside any namespace.
static void initCatalogResources()
{
    Q_INIT_RESOURCE(catalog);
}

namespace {

// Catalogs are built on the GUI thread and on the picker's worker thread; register once.
void ensureCatalogResources()
{
    static std::once_flag once;
    std::call_once(once, initCatalogResources);
}

} // namespace

QString standardRpnListPath()
{
    return QStringLiteral(":/zentrel_editor/Resources/standard-rpn.json");
}

bool readStandardRpnBindings(QJsonArray *bindings)
{
    *bindings = QJsonArray();
    ensureCatalogResources();
    QFile file(standardRpnListPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return false;
    *bindings = document.object().value(QLatin1String("bindings")).toArray();
    return true;
}
