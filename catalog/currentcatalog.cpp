/*
 * Decides which file backs the current catalog. g_explicitPath, set only by a successful
 * loadParameterCatalog, wins. Otherwise selectCatalogPath ranks the shipped file and the dated
 * downloads, and test-opens them in that order. installParameterCatalogBuilder makes every catalog
 * build ask parameterCatalogPath afresh, and parseNrpnDbOption extracts a command-line path.
 */
#include "catalog/currentcatalog.h"

#include "catalog/catalogupdateinstaller.h"
#include "catalog/parametercatalog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace {

// The file loaded explicitly (command line or after an update); empty for none.
QString g_explicitPath;

struct CatalogCandidate
{
    QString path;
    QDateTime releasedAt; // invalid when the file has no valid release sidecar
    bool isDefault = false;
};

// True when a is to be tried before b.
bool triedBefore(const CatalogCandidate &a, const CatalogCandidate &b)
{
    const bool aValid = a.releasedAt.isValid();
    const bool bValid = b.releasedAt.isValid();
    // Ties, meaning equal dates or both undated, put the default file first. Otherwise a dated
    // candidate precedes an undated one, and the newer date wins; a dated download therefore beats
    // an undated default file.
    if (aValid == bValid && (!aValid || a.releasedAt == b.releasedAt))
        return a.isDefault && !b.isDefault;
    if (aValid != bValid)
        return aValid;
    return a.releasedAt > b.releasedAt;
}

} // namespace

QString defaultCatalogPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/ccnrpn.db");
}

QString parameterCatalogPath()
{
    if (!g_explicitPath.isEmpty())
        return g_explicitPath;
    return selectCatalogPath(defaultCatalogPath(), catalogDownloadDir());
}

QString selectCatalogPath(const QString &defaultPath, const QString &downloadDirectory)
{
    std::vector<CatalogCandidate> candidates;
    // The default file is always a candidate, dated or not; a download is kept only when its
    // sidecar proves it.
    candidates.push_back({defaultPath, catalogReleaseDate(defaultPath), true});
    if (!downloadDirectory.isEmpty()) {
        const QFileInfoList files =
            QDir(downloadDirectory).entryInfoList({QStringLiteral("*.db")}, QDir::Files | QDir::NoDotAndDotDot);
        for (const QFileInfo &file : files) {
            const QString path = file.absoluteFilePath();
            const QDateTime releasedAt = catalogReleaseDate(path);
            if (releasedAt.isValid())
                candidates.push_back({path, releasedAt, false});
        }
    }
    // stable_sort keeps the directory listing order among downloads that compare equal.
    std::stable_sort(candidates.begin(), candidates.end(), triedBefore);
    for (const CatalogCandidate &candidate : candidates) {
        // Each candidate is opened only to test it and is closed at once; the chosen file is
        // opened again by whoever uses the path.
        if (ParameterCatalog(candidate.path).errorString().isEmpty())
            return candidate.path;
    }
    return defaultPath;
}

bool loadParameterCatalog(const QString &path, QString *error)
{
    // The stored explicit path is made absolute, so it no longer depends on the working directory
    // at later calls.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    auto catalog = std::make_unique<ParameterCatalog>(absolute);
    const QString catalogError = catalog->errorString();
    if (!catalogError.isEmpty()) {
        if (error) {
            *error = QCoreApplication::translate("ParameterCatalog", "Cannot load parameter database %1: %2")
                         .arg(absolute, catalogError);
        }
        return false;
    }
    // The path is recorded only after a successful open, so a failed load leaves the path and the
    // current catalog as they were.
    g_explicitPath = absolute;
    setParameterCatalog(std::move(catalog));
    return true;
}

QString explicitCatalogPath()
{
    return g_explicitPath;
}

void clearExplicitCatalogPath()
{
    g_explicitPath.clear();
}

bool parseNrpnDbOption(const QStringList &arguments, QString *path, QString *error)
{
    path->clear();
    error->clear();
    const QString option = QStringLiteral("--nrpndb");
    const QString joined = QStringLiteral("--nrpndb=");
    bool seen = false;
    QString value;
    // Index 0 is the program, so the scan starts at 1.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--"))
            break;
        const bool separate = argument == option;
        // Every other argument, including the values of other options, is skipped.
        if (!separate && !argument.startsWith(joined))
            continue;
        if (seen) {
            *error = QCoreApplication::translate("ParameterCatalog", "--nrpndb may only be specified once.");
            return false;
        }
        seen = true;
        if (separate) {
            // A following argument that starts with "--" counts as a missing value, so "--nrpndb
            // --foo" is an error rather than the path "--foo".
            if (i + 1 >= arguments.size() || arguments.at(i + 1).startsWith(QLatin1String("--"))) {
                *error = QCoreApplication::translate("ParameterCatalog", "--nrpndb requires a database path.");
                return false;
            }
            // Advancing i consumes the value, so it is not scanned again as an option.
            value = arguments.at(++i);
        } else {
            value = argument.mid(joined.size());
        }
        if (value.isEmpty()) {
            *error = QCoreApplication::translate("ParameterCatalog", "--nrpndb requires a non-empty database path.");
            return false;
        }
    }
    *path = value;
    return true;
}

void installParameterCatalogBuilder()
{
    setParameterCatalogBuilder([]() -> std::unique_ptr<IParameterCatalog> {
        // The path is read at each build, so a later explicit load or a new download is picked up
        // the next time the catalog is built.
        return std::make_unique<ParameterCatalog>(parameterCatalogPath());
    });
}
