// What arrives with a catalog update: the server's Last-Modified value, a release sidecar beside a
// stored catalog, and the downloaded body itself. The first input byte splits the rest; each part
// goes through its reader (parseHttpDate, catalogReleaseDate, installCatalogUpdate into a private
// folder). Nothing may crash or read out of bounds, and a body the installer keeps must be stored
// under its own hash with a sidecar that proves it.

#include "catalog/catalogupdateinstaller.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_catalogrelease";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;
    if (size == 0 || !dir.isValid())
        return 0;

    const QByteArray input(reinterpret_cast<const char *>(data + 1), int(size - 1));
    const int split = std::min<int>(data[0], input.size());
    const QByteArray header = input.left(split);
    const QByteArray rest = input.mid(split);

    (void)parseHttpDate(header);

    // The rest as a sidecar beside a catalog whose bytes are the header part.
    const QString catalog = dir.filePath(QStringLiteral("release.db"));
    writeFile(catalog, header);
    writeFile(catalog + QStringLiteral(".json"), rest);
    (void)catalogReleaseDate(catalog);

    // The rest as a downloaded body (given the SQLite header when it starts with another 'S').
    const QByteArray sqliteHeader("SQLite format 3\0", 16);
    QByteArray body = rest;
    if (body.startsWith('S') && !body.startsWith(sqliteHeader))
        body.prepend(sqliteHeader);
    const QString folder = dir.filePath(QStringLiteral("downloads"));
    QString error;
    const QString stored =
        installCatalogUpdate(body, QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC), folder, &error);
    if (!stored.isEmpty()) {
        const QString hash =
            QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
        if (QFileInfo(stored).fileName() != hash + QStringLiteral(".db") || !catalogReleaseDate(stored).isValid()) {
            std::fprintf(stderr, "catalogrelease: a kept body is not proven by its sidecar\n");
            abort();
        }
    } else if (error.isEmpty()) {
        std::fprintf(stderr, "catalogrelease: a refused body without a reason\n");
        abort();
    }
    for (const QString &file : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        if (file.startsWith(QLatin1String("download-"))) {
            std::fprintf(stderr, "catalogrelease: the download file remained\n");
            abort();
        }
    }
    QDir(folder).removeRecursively();
    return 0;
}
