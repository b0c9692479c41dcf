#include "catalog/catalogupdateinstaller.h"

#include "catalog/parametercatalog.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

// The most a download may hold: bounds the memory and the time spent hashing and test-opening it.
constexpr qint64 kMaxDownloadBytes = 64 * 1024 * 1024;
constexpr qint64 kMaxSidecarBytes = 4096;
// "SQLite format 3" and its terminating zero: the first 16 bytes of every SQLite database file.
const QByteArray kSqliteHeader("SQLite format 3\0", 16);

QString tr(const char *text)
{
    return QCoreApplication::translate("CatalogUpdateInstaller", text);
}

QString sha256Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// The lower-case hex SHA-256 of a whole file, read in pieces; empty when it cannot be read.
QString fileSha256Hex(QFile &file)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

bool writeAtomically(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(data) != data.size())
        return false;
    return file.commit();
}

QString sidecarPath(const QString &catalogPath)
{
    return catalogPath + QStringLiteral(".json");
}

} // namespace

QString installCatalogUpdate(const QByteArray &data, const QDateTime &releasedAt, const QString &directory,
                             QString *error)
{
    QString ignored;
    QString &message = error ? *error : ignored;
    message.clear();
    const auto fail = [&message](const QString &text) {
        message = text;
        return QString();
    };

    if (!releasedAt.isValid())
        return fail(tr("The server did not provide a valid database release date."));
    if (data.size() < kSqliteHeader.size() || data.size() > kMaxDownloadBytes || !data.startsWith(kSqliteHeader))
        return fail(tr("The downloaded file is not a supported SQLite database."));
    const QDir dir(directory);
    if (!dir.mkpath(QStringLiteral(".")))
        return fail(tr("Cannot create the database update folder."));

    // The download as a file of its own, so that it can be opened as a catalog before it is kept;
    // removed with this object, whatever happens below.
    QTemporaryFile download(dir.filePath(QStringLiteral("download-XXXXXX")));
    if (!download.open() || download.write(data) != data.size() || !download.flush())
        return fail(tr("Cannot write the downloaded database."));
    download.close();

    // SQLite opens a catalog in write-ahead-log mode with "-wal" and "-shm" files beside it, even
    // read-only; the download's own go with it.
    struct SideFiles
    {
        QString base;
        ~SideFiles()
        {
            for (const char *suffix : {"-wal", "-shm", "-journal"})
                QFile::remove(base + QLatin1String(suffix));
        }
    } sideFiles{download.fileName()};

    {
        // A private catalog on the download, closed before the bytes are stored.
        const ParameterCatalog test(download.fileName());
        if (!test.errorString().isEmpty())
            return fail(test.errorString());
        QString queryError;
        const QJsonArray cc = test.bindings(QStringLiteral("CC"), 0, &queryError);
        if (!queryError.isEmpty())
            return fail(queryError);
        const QJsonArray nrpn = test.bindings(QStringLiteral("NRPN"), 0, &queryError);
        if (!queryError.isEmpty())
            return fail(queryError);
        if (cc.isEmpty() && nrpn.isEmpty())
            return fail(tr("The database contains no usable CC or NRPN definitions."));
    }

    const QString hash = sha256Hex(data);
    const QString target = QFileInfo(dir.filePath(hash + QStringLiteral(".db"))).absoluteFilePath();
    if (QFileInfo::exists(target)) {
        QFile existing(target);
        if (!existing.open(QIODevice::ReadOnly) || fileSha256Hex(existing) != hash)
            return fail(tr("An existing database update is damaged. Remove it and try again."));
    } else if (!writeAtomically(target, data)) {
        return fail(tr("Cannot save the database update."));
    }

    QJsonObject sidecar;
    sidecar.insert(QStringLiteral("released_at"), releasedAt.toUTC().toString(Qt::ISODate));
    sidecar.insert(QStringLiteral("sha256"), hash);
    // QJsonObject keeps its members in key order: "released_at", then "sha256".
    if (!writeAtomically(sidecarPath(target), QJsonDocument(sidecar).toJson(QJsonDocument::Indented)))
        return fail(tr("Cannot save the database release date."));
    return target;
}

QString catalogDownloadDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/ccnrpn");
}

QDateTime catalogReleaseDate(const QString &path)
{
    QFile sidecarFile(sidecarPath(path));
    if (!sidecarFile.open(QIODevice::ReadOnly))
        return {};
    // One byte more than allowed tells a sidecar that is too long, without reading all of it.
    const QByteArray text = sidecarFile.read(kMaxSidecarBytes + 1);
    if (text.size() > kMaxSidecarBytes)
        return {};
    QFile catalogFile(path);
    if (!catalogFile.open(QIODevice::ReadOnly))
        return {};

    const QJsonObject sidecar = QJsonDocument::fromJson(text).object();
    const QDateTime releasedAt =
        QDateTime::fromString(sidecar.value(QLatin1String("released_at")).toString(), Qt::ISODate);
    if (!releasedAt.isValid())
        return {};
    const QString hash = fileSha256Hex(catalogFile);
    if (hash.isEmpty() || hash != sidecar.value(QLatin1String("sha256")).toString())
        return {};
    return releasedAt.toUTC();
}

QDateTime parseHttpDate(const QByteArray &value)
{
    // Date and time are read apart and joined as UTC: read as one local date-time, an hour that
    // the local clock skips (a daylight-saving change) would not exist.
    const QString text = QString::fromLatin1(value);
    const QString zone = QStringLiteral(" GMT");
    if (!text.endsWith(zone))
        return {};
    const QString dateTime = text.chopped(zone.size());
    const int space = dateTime.lastIndexOf(QLatin1Char(' '));
    if (space < 0)
        return {};
    const QLocale c = QLocale::c();
    const QDate date = c.toDate(dateTime.left(space), QStringLiteral("ddd, dd MMM yyyy"));
    const QTime time = c.toTime(dateTime.mid(space + 1), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}
