#include "uicommon/helppages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString g_documentationDirectory; // empty: the default

const char *const kContextPages[] = {
    "index", "insert-preview", "inserting-from-loomcrate", "midi-monitor",
    "port-naming", "midi-mappings", "ai-tools", "account",
};

} // namespace

QString defaultDocumentationDirectory()
{
    const QString besideProgram = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("doc"));
    if (QFileInfo(besideProgram).isDir())
        return QDir::cleanPath(besideProgram);
    return QDir::cleanPath(QDir::current().absoluteFilePath(QStringLiteral("doc")));
}

QString documentationDirectory()
{
    return g_documentationDirectory.isEmpty() ? defaultDocumentationDirectory() : g_documentationDirectory;
}

void setDocumentationDirectory(const QString &directory)
{
    g_documentationDirectory = directory.isEmpty() ? QString() : QDir::cleanPath(QDir(directory).absolutePath());
}

QUrl helpPageUrl(const QString &name)
{
    // Built from the local path rather than parsed from text, so that spaces, "#", "%" and the
    // like in the folder's path stay part of the path.
    return QUrl::fromLocalFile(documentationDirectory() + QLatin1Char('/') + name + QStringLiteral(".html"));
}

QUrl contextHelpUrl(int page)
{
    const int count = int(sizeof(kContextPages) / sizeof(kContextPages[0]));
    if (page < 0 || page >= count)
        page = HELP_PAGE_INDEX;
    return helpPageUrl(QString::fromLatin1(kContextPages[page]));
}
