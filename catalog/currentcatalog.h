#pragma once

// Which catalog file the process-wide current catalog (parameterCatalog(), pipes/iparametercatalog.h)
// is opened from: the file named on the command line (--nrpndb) or loaded after an update, else
// the newest valid downloaded release, else the file shipped beside the program. GUI thread only.

#include <QString>
#include <QStringList>

// "ccnrpn.db" in the program's own directory: the catalog shipped with the editor.
QString defaultCatalogPath();

// The catalog file in use: the one loaded explicitly (loadParameterCatalog) when there is one,
// else selectCatalogPath(defaultCatalogPath(), catalogDownloadDir()).
QString parameterCatalogPath();

// The first of these that opens without error: the default file and every download whose release
// sidecar proves it (catalogReleaseDate), newest release first, the default file first among equal
// dates and before every file without a date. The default path when none opens. Each candidate is
// opened (and closed) in turn.
QString selectCatalogPath(const QString &defaultPath, const QString &downloadDirectory);

// Opens `path` (made absolute against the working directory) and, when it opens without error,
// makes it the current catalog (the previous one is deleted, with its picker preload state) and
// the explicitly chosen file. Otherwise false, with "Cannot load parameter database %1: %2" in
// *error; the current catalog and the chosen file stay.
bool loadParameterCatalog(const QString &path, QString *error = nullptr);

// The explicitly chosen file, empty when none was loaded; clearing it lets parameterCatalogPath()
// choose again (tests).
QString explicitCatalogPath();
void clearExplicitCatalogPath();

// Reads "--nrpndb <path>" or "--nrpndb=<path>" from the application's argument list (the first
// argument is the program; "--" ends the options). True with *path empty when the option is absent;
// false with the error text for a missing or empty value or a second occurrence.
bool parseNrpnDbOption(const QStringList &arguments, QString *path, QString *error);

// Makes parameterCatalog() build a ParameterCatalog on parameterCatalogPath() when no catalog is
// current. The program calls it once at start-up; a catalog that fails to open still becomes
// current (it knows the standard RPN names and tells its error).
void installParameterCatalogBuilder();
