#include "catalog/currentcatalog.h"

#include "catalog/parametercatalog.h"

#include <QCoreApplication>

QString defaultCatalogPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/ccnrpn.db");
}

QString parameterCatalogPath()
{
    return defaultCatalogPath();
}

void installParameterCatalogBuilder()
{
    setParameterCatalogBuilder([]() -> std::unique_ptr<IParameterCatalog> {
        return std::make_unique<ParameterCatalog>(parameterCatalogPath());
    });
}
