// Installing a downloaded catalog release: the checks on the bytes, the stored file named by its
// hash, its release sidecar, a damaged stored release, and the readers of release dates.

#include "printers.h"
#include "catalogfixture.h"

#include "catalog/catalogupdateinstaller.h"
#include "catalog/parametercatalog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Expected for any download that fails the size or SQLite header check, before any attempt to open
// it as a catalog.
const QString kNotSqlite = QStringLiteral("The downloaded file is not a supported SQLite database.");

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // An open failure marks the test failed and gives empty bytes, so the comparison that follows
    // fails as well.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // An ASSERT in a void helper returns only from the helper, so the calling test carries on
    // after a failed open.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

QString sha256(const QByteArray &bytes)
{
    // Lower-case hex, the form the installer uses for the stored file's name and its sidecar.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QDateTime utc(int year, int month, int day, int hour = 10)
{
    // Hour 10 by default, which matches the "T10:00:00Z" expected in sidecars.
    return QDateTime(QDate(year, month, day), QTime(hour, 0), Qt::UTC);
}

class CatalogUpdateInstallerTest : public ::testing::Test
{
protected:
    QByteArray sampleBytes(const std::string &extraSql = {})
    {
        // The source file is written in the fixture's own folder, not in `directory`, so
        // filesInDirectory sees only what the installer leaves.
        return readAll(fixture.writeSample(QStringLiteral("source.db"), extraSql));
    }
    QStringList filesInDirectory() const
    {
        // Hidden files are included, so a leftover file whose name starts with a dot would show
        // too. Names come sorted.
        return QDir(directory.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    CatalogFixture fixture;
    QTemporaryDir directory;
};

TEST_F(CatalogUpdateInstallerTest, ACatalogIsStoredUnderItsHashWithItsSidecar)
{
    const QByteArray bytes = sampleBytes();
    // Preset to show that a successful install clears it.
    QString error = QStringLiteral("stale");
    const QString stored = installCatalogUpdate(bytes, utc(2024, 5, 1), directory.path(), &error);
    EXPECT_EQ(error, QString());
    const QString hash = sha256(bytes);
    EXPECT_EQ(stored, QDir(directory.path()).absoluteFilePath(hash + QStringLiteral(".db")));
    EXPECT_EQ(readAll(stored), bytes);
    // The sidecar is indented JSON with released_at in UTC ISO form ending in Z and sha256 equal
    // to the file's name, followed by a newline.
    EXPECT_EQ(readAll(stored + QStringLiteral(".json")),
              QByteArray("{\n    \"released_at\": \"2024-05-01T10:00:00Z\",\n    \"sha256\": \"") + hash.toLatin1() +
                  "\"\n}\n");
    EXPECT_EQ(catalogReleaseDate(stored), utc(2024, 5, 1));
    // Exactly these two files: no download file stays behind.
    EXPECT_EQ(filesInDirectory(), (QStringList{hash + QStringLiteral(".db"), hash + QStringLiteral(".db.json")}));
    EXPECT_EQ(ParameterCatalog(stored).errorString(), QString());
}

TEST_F(CatalogUpdateInstallerTest, ARefusedDownloadLeavesNoFileBehind)
{
    // 67108865 bytes is 64 MiB plus one, with a valid 16-byte SQLite header so that only its size
    // can refuse it. `largest` is the same header and zeros at exactly 64 MiB.
    QByteArray tooLong(67108865, '\0');
    tooLong.replace(0, 16, QByteArray("SQLite format 3\0", 16));
    QByteArray largest = tooLong.left(67108864);
    const struct Case
    {
        const char *name;
        QByteArray data;
        QDateTime releasedAt;
        QString error;
    } cases[] = {
        {"no release date", sampleBytes(), QDateTime(),
         QStringLiteral("The server did not provide a valid database release date.")},
        {"15 bytes", QByteArray("SQLite format 3"), utc(2024, 5, 1), kNotSqlite},
        {"one byte over 64 MiB", tooLong, utc(2024, 5, 1), kNotSqlite},
        {"an HTML error page", QByteArray("<!DOCTYPE html><html><body>502 Bad Gateway</body></html>"), utc(2024, 5, 1),
         kNotSqlite},
        // Exactly 64 MiB passes the size test and fails the test open instead.
        {"64 MiB of header and zeros", largest, utc(2024, 5, 1),
         QStringLiteral("Parameter catalog has an invalid schema, ID range, or data.")},
        {"an SQLite file without the catalog tables", readAll(fixture.write(QStringLiteral("plain.db"), "CREATE TABLE t(x);")),
         utc(2024, 5, 1), QStringLiteral("Parameter catalog has an invalid schema, ID range, or data.")},
        {"only RPN rows",
         sampleBytes("DELETE FROM search_index; DELETE FROM enum_values; DELETE FROM bindings WHERE type<>'RPN';"),
         utc(2024, 5, 1), QStringLiteral("The database contains no usable CC or NRPN definitions.")},
    };
    // Each refusal answers an empty path and leaves the folder empty, whichever check failed.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_EQ(installCatalogUpdate(c.data, c.releasedAt, directory.path(), &error), QString());
        // The RPN-only case opens as a catalog and is still refused, because an install also needs
        // CC or NRPN rows.
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(filesInDirectory(), QStringList()) << "the download file is removed";
    }
}

TEST_F(CatalogUpdateInstallerTest, TheSameBytesTwiceKeepOneFileAndTakeTheNewerDate)
{
    const QByteArray bytes = sampleBytes();
    // Called without an error pointer.
    const QString first = installCatalogUpdate(bytes, utc(2024, 3, 1), directory.path());
    ASSERT_FALSE(first.isEmpty());
    QString error;
    const QString second = installCatalogUpdate(bytes, utc(2024, 5, 1), directory.path(), &error);
    EXPECT_EQ(error, QString());
    EXPECT_EQ(second, first);
    // The same bytes give the same hash name, so the second install reuses the file. Only its
    // sidecar takes the new date.
    EXPECT_EQ(filesInDirectory().size(), 2);
    EXPECT_EQ(catalogReleaseDate(second), utc(2024, 5, 1));
    // A name starting with "download-" would be a download file left by the installer; none may
    // remain.
    for (const QString &name : filesInDirectory())
        EXPECT_FALSE(name.startsWith(QLatin1String("download-"))) << name.toStdString();
}

TEST_F(CatalogUpdateInstallerTest, AWriteAheadLogCatalogLeavesOnlyTheStoredFiles)
{
    const QByteArray bytes = sampleBytes("PRAGMA journal_mode=WAL;");
    // Bytes 18 and 19 of an SQLite header give the file format versions, and 2 means write-ahead
    // log. The install must still leave no -wal or -shm file beside the stored one.
    ASSERT_EQ(bytes.at(18), 2) << "the fixture is in write-ahead-log mode";
    QString error;
    const QString stored = installCatalogUpdate(bytes, utc(2024, 5, 1), directory.path(), &error);
    EXPECT_EQ(error, QString());
    const QString hash = sha256(bytes);
    EXPECT_EQ(filesInDirectory(), (QStringList{hash + QStringLiteral(".db"), hash + QStringLiteral(".db.json")}));
}

TEST_F(CatalogUpdateInstallerTest, AnAlteredStoredReleaseIsDamagedAndHasNoDate)
{
    const QByteArray bytes = sampleBytes();
    const QString stored = installCatalogUpdate(bytes, utc(2024, 5, 1), directory.path());
    ASSERT_FALSE(stored.isEmpty());
    QByteArray altered = bytes;
    // Flipping the lowest bit of the last byte changes the hash, so the sidecar no longer proves
    // the file.
    altered[altered.size() - 1] = char(altered.at(altered.size() - 1) ^ 0x01);
    writeAll(stored, altered);

    EXPECT_FALSE(catalogReleaseDate(stored).isValid());
    QString error;
    // The same bytes would take the damaged file's name. The installer refuses instead of
    // overwriting it.
    EXPECT_EQ(installCatalogUpdate(bytes, utc(2024, 6, 1), directory.path(), &error), QString());
    EXPECT_EQ(error, QStringLiteral("An existing database update is damaged. Remove it and try again."));
    EXPECT_EQ(readAll(stored), altered) << "the damaged file is left to the user";
}

TEST_F(CatalogUpdateInstallerTest, AReleaseDateNeedsAShortSidecarWithTheFilesExactHash)
{
    // Written directly, without the installer, so each case changes only the sidecar.
    const QString catalog = directory.filePath(QStringLiteral("catalog.db"));
    const QByteArray bytes = sampleBytes();
    writeAll(catalog, bytes);
    const QString hash = sha256(bytes);
    const QString sidecar = catalog + QStringLiteral(".json");
    // Compact one-line JSON, unlike the installer's indented form; both forms are read.
    const auto sidecarText = [](const QString &date, const QString &hash) {
        return QStringLiteral("{\"released_at\": \"%1\", \"sha256\": \"%2\"}").arg(date, hash).toUtf8();
    };

    const struct Case
    {
        const char *name;
        QByteArray sidecar; // empty: no sidecar file
        QDateTime expected; // invalid: no date
    } cases[] = {
        {"a valid sidecar", sidecarText(QStringLiteral("2024-05-01T10:00:00Z"), hash), utc(2024, 5, 1)},
        {"an offset is taken to UTC", sidecarText(QStringLiteral("2024-05-01T12:00:00+02:00"), hash), utc(2024, 5, 1)},
        {"no sidecar", QByteArray(), QDateTime()},
        {"5000 bytes", sidecarText(QStringLiteral("2024-05-01T10:00:00Z"), hash) + QByteArray(5000, ' '), QDateTime()},
        {"4096 bytes are still read", sidecarText(QStringLiteral("2024-05-01T10:00:00Z"), hash).leftJustified(4096, ' '),
         utc(2024, 5, 1)},
        {"upper-case digits", sidecarText(QStringLiteral("2024-05-01T10:00:00Z"), hash.toUpper()), QDateTime()},
        {"another file's hash", sidecarText(QStringLiteral("2024-05-01T10:00:00Z"), sha256("other")), QDateTime()},
        {"no date", sidecarText(QStringLiteral("May 2024"), hash), QDateTime()},
        {"not JSON", QByteArray("released_at=2024-05-01"), QDateTime()},
    };
    // The +02:00 case reads 12:00 as 10:00 UTC. A sidecar padded to 4096 bytes is still read, but
    // one with 5000 extra spaces is refused. Upper-case hex is refused, so the hash must match in
    // lower case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removed before each case so that no case inherits the sidecar of the one before.
        QFile::remove(sidecar);
        if (!c.sidecar.isEmpty())
            writeAll(sidecar, c.sidecar);
        const QDateTime date = catalogReleaseDate(catalog);
        // Validity is compared first; only valid dates go on to the value and time-spec checks.
        EXPECT_EQ(date.isValid(), c.expected.isValid());
        if (c.expected.isValid()) {
            EXPECT_EQ(date, c.expected);
            EXPECT_EQ(date.timeSpec(), Qt::UTC);
        }
    }
    writeAll(sidecar, sidecarText(QStringLiteral("2024-05-01T10:00:00Z"), hash));
    // A path with no file has no date, even though a valid sidecar for catalog.db sits in the same
    // folder.
    EXPECT_FALSE(catalogReleaseDate(directory.filePath(QStringLiteral("missing.db"))).isValid());
}

TEST(ParseHttpDate, ReadsTheHttpFormOnly)
{
    const struct Case
    {
        const char *text;
        QDateTime expected; // invalid: refused
    } cases[] = {
        {"Wed, 01 May 2024 10:00:00 GMT", QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC)},
        {"Sun, 31 Mar 2024 02:30:00 GMT", QDateTime(QDate(2024, 3, 31), QTime(2, 30), Qt::UTC)},
        {"2024-05-01T10:00:00Z", QDateTime()},
        {"Wed, 01 May 2024 10:00:00 UTC", QDateTime()},
        {"Wed, 01 May 2024 10:00:00", QDateTime()},
        {"Wed, 01 Mai 2024 10:00:00 GMT", QDateTime()},
        {"", QDateTime()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QDateTime date = parseHttpDate(QByteArray(c.text));
        EXPECT_EQ(date.isValid(), c.expected.isValid());
        if (c.expected.isValid()) {
            EXPECT_EQ(date, c.expected);
            EXPECT_EQ(date.timeSpec(), Qt::UTC);
        }
    }
}

TEST(CatalogDownloadDir, SitsInTheApplicationsLocalDataFolder)
{
    QStandardPaths::setTestModeEnabled(true);
    // Read while test mode is on. The catalog folder is ccnrpn inside the application's local data
    // folder.
    const QString testLocation = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    const QString directory = catalogDownloadDir();
    QStandardPaths::setTestModeEnabled(false);
    EXPECT_EQ(directory, testLocation + QStringLiteral("/ccnrpn"));
    // With test mode off, the answer follows the normal folder, so the path is worked out on each
    // call.
    EXPECT_EQ(catalogDownloadDir(),
              QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/ccnrpn"));
}

TEST_F(CatalogUpdateInstallerTest, TheDownloadFolderIsCreatedWithItsParents)
{
    // Neither a nor b exists yet, so the installer must create the whole chain.
    const QString folder = directory.filePath(QStringLiteral("a/b/ccnrpn"));
    const QString stored = installCatalogUpdate(sampleBytes(), utc(2024, 5, 1), folder);
    EXPECT_TRUE(stored.startsWith(QDir(folder).absolutePath() + QLatin1Char('/'))) << stored.toStdString();
    // A file where the folder should be cannot become one.
    writeAll(directory.filePath(QStringLiteral("blocked")), "x");
    QString error;
    EXPECT_EQ(installCatalogUpdate(sampleBytes(), utc(2024, 5, 1), directory.filePath(QStringLiteral("blocked/ccnrpn")),
                                   &error),
              QString());
    EXPECT_EQ(error, QStringLiteral("Cannot create the database update folder."));
}

} // namespace
