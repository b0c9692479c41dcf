#include "app/applicationpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString &bundlePath()
{
    static QString path;
    return path;
}

} // namespace

QString caBundlePath()
{
    return bundlePath();
}

void setCaBundlePath(const QString &path)
{
    bundlePath() = path;
}

QString defaultCaBundlePath()
{
    const QString besideProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/ca-bundle.crt");
    if (QFileInfo::exists(besideProgram))
        return besideProgram;
    return QDir::currentPath() + QStringLiteral("/ca-bundle.crt");
}
