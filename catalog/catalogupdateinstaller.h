#pragma once

// Installing a downloaded catalog release, and the readers of stored releases. A release is checked
// (size, SQLite header, a test open as a catalog with CC or NRPN bindings), stored under the
// SHA-256 of its bytes ("<lower-case hex>.db") in the download folder, and given a release sidecar
// ("<file>.json": {"released_at": ISO 8601 UTC, "sha256": lower-case hex}) that both dates it and
// proves the stored bytes. Installing never touches the current catalog; the caller loads the
// stored file (loadParameterCatalog). No state between calls; GUI thread (any thread would do).

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Checks and stores `data`, released at `releasedAt`, in `directory` (created when missing). The
// absolute path of the stored file, or empty with the reason in *error. The temporary download
// file is removed whatever the outcome; the same bytes installed again reuse the stored file and
// rewrite its sidecar with the new date.
QString installCatalogUpdate(const QByteArray &data, const QDateTime &releasedAt, const QString &directory,
                             QString *error = nullptr);

// Where releases are stored: the application's local data folder joined with "ccnrpn" (it may not
// exist yet).
QString catalogDownloadDir();

// The UTC release date that the sidecar of the catalog file at `path` records; invalid when the
// sidecar is missing, longer than 4096 bytes, unreadable or without a valid date, or records
// another hash than the file's.
QDateTime catalogReleaseDate(const QString &path);

// An HTTP date header value of the form "Wed, 01 May 2024 10:00:00 GMT" (English names), as UTC;
// invalid for any other form.
QDateTime parseHttpDate(const QByteArray &value);
