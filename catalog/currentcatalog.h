#pragma once

// Which catalog file the process-wide current catalog (parameterCatalog(), pipes/iparametercatalog.h)
// is opened from, and the builder that opens it on first use. GUI thread only.

#include <QString>

// "ccnrpn.db" in the program's own directory: the catalog shipped with the editor.
QString defaultCatalogPath();

// The catalog file in use: the file shipped with the editor.
QString parameterCatalogPath();

// Makes parameterCatalog() build a ParameterCatalog on parameterCatalogPath() when no catalog is
// current. The program calls it once at start-up; a catalog that fails to open still becomes
// current (it knows the standard RPN names and tells its error).
void installParameterCatalogBuilder();
