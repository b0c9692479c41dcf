#include "app/applicationpaths.h"

#include <QCoreApplication>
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
    // Never the current directory: whoever chose the start folder would choose the editor's trust.
    const QString besideProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/ca-bundle.crt");
    if (QFileInfo::exists(besideProgram))
        return besideProgram;
    return QString();
}
