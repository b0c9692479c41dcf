/*
 * Each call opens a new store named by the application's organisation and application names.
 */
#include "uicommon/settings.h"

#include <QCoreApplication>

std::shared_ptr<QSettings> makeSettings()
{
    return std::make_shared<QSettings>(QCoreApplication::organizationName(), QCoreApplication::applicationName());
}
