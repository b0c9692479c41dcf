#pragma once

// The description page of a patch from the patch-sharing service, as the insert preview shows it:
// a link to the patch, its author, terms, time, downloads and license, and its text. Every text
// of the record comes from the service and is escaped before it joins the page. GUI thread (the
// relative time reads the application's clock property).

#include <QString>
#include <QStringList>

namespace loomcrate {
struct PatchExtended;
}

QString patchDescriptionHtml(const loomcrate::PatchExtended &patch);

// Replaces %1 to %n (n at most 99) of `pattern` with values[0] to values[n - 1] in one pass, so
// that a value holding "%2" stays as it is; a number beyond the values stays as written.
QString fillPlaceholders(const QString &pattern, const QStringList &values);
