// The process-wide current catalog as the catalog library sets it up.

#include "printers.h"
#include "catalogfixture.h"

#include "catalog/catalogupdateinstaller.h"
#include "catalog/currentcatalog.h"
#include "catalog/parametercatalog.h"
#include "catalog/pickerpreload.h"

#include "pipecore/records_cc.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// The current catalog, its builder and the explicit path are process-wide. Each test therefore
// starts from an empty download folder, and TearDown resets all three.
class CurrentCatalogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Downloads are looked for in the test-mode data folder, which starts empty.
        QStandardPaths::setTestModeEnabled(true);
        QDir(catalogDownloadDir()).removeRecursively();
    }
    void TearDown() override
    {
        // Removed before test mode is turned off, so this deletes the test-mode folder and not the
        // real one.
        QDir(catalogDownloadDir()).removeRecursively();
        QStandardPaths::setTestModeEnabled(false);
        // Clears the explicit path, the builder and the current catalog, so the next test starts
        // with none of them.
        clearExplicitCatalogPath();
        setParameterCatalogBuilder(nullptr);
        setParameterCatalog(nullptr);
    }
};

TEST_F(CurrentCatalogTest, TheDefaultFileSitsBesideTheProgram)
{
    // With no explicit path and no downloads, the path in use is the default file beside the
    // program.
    EXPECT_EQ(defaultCatalogPath(), QCoreApplication::applicationDirPath() + QStringLiteral("/ccnrpn.db"));
    EXPECT_EQ(parameterCatalogPath(), defaultCatalogPath());
}

TEST_F(CurrentCatalogTest, AValidDownloadIsTheFileInUse)
{
    CatalogFixture fixture;
    QFile source(fixture.writeSample(QStringLiteral("release.db")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QString stored = installCatalogUpdate(source.readAll(), QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC),
                                                catalogDownloadDir());
    ASSERT_FALSE(stored.isEmpty());
    // A download proven by its sidecar is chosen over the default, which has no sidecar.
    EXPECT_EQ(parameterCatalogPath(), stored);
}

TEST_F(CurrentCatalogTest, TheInstalledBuilderOpensTheFileInUseOnFirstUse)
{
    // Cleared first so that the builder, not an earlier catalog, supplies the current one.
    setParameterCatalog(nullptr);
    installParameterCatalogBuilder();
    // Installing the builder does not build anything: hasParameterCatalog stays false until the
    // first parameterCatalog() call.
    EXPECT_FALSE(hasParameterCatalog());
    IParameterCatalog *current = parameterCatalog();
    EXPECT_TRUE(hasParameterCatalog());
    const auto *catalog = dynamic_cast<ParameterCatalog *>(current);
    ASSERT_NE(catalog, nullptr);
    EXPECT_EQ(catalog->path(), parameterCatalogPath());
    // A second call returns the same object rather than building a new one.
    EXPECT_EQ(parameterCatalog(), current) << "built once";

    // No catalog file ships beside the test program: the catalog is current all the same, says
    // why it is empty, and still names registered parameters.
    EXPECT_EQ(current->errorString(), QStringLiteral("Parameter catalog is unavailable."));
    pipe_t rpn;
    cc_nrpn_init(&rpn, 0, 1);
    // Registered parameters are named from the standard list, with no file behind the catalog.
    EXPECT_EQ(current->parameterName(rpn), QStringLiteral("Pitch bend sensitivity"));
}

TEST_F(CurrentCatalogTest, ACatalogMadeCurrentAnswersForTheProcess)
{
    CatalogFixture fixture;
    // setParameterCatalog takes the catalog over through the unique_ptr. Product 12 of the sample
    // is "Pulse".
    setParameterCatalog(std::make_unique<ParameterCatalog>(fixture.writeSample(QStringLiteral("ccnrpn.db"))));
    CatalogProduct product;
    ASSERT_TRUE(parameterCatalog()->productName(12, &product));
    EXPECT_EQ(product.name, QStringLiteral("Pulse"));
}

// Writes `bytes` as `path` with a release sidecar dated `date` (UTC day at 10:00) that proves them.
void writeRelease(const QString &path, const QByteArray &bytes, const QDate &date)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    QFile sidecar(path + QStringLiteral(".json"));
    ASSERT_TRUE(sidecar.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Lower-case hex of the bytes written, the form the date reader requires. Qt::ISODate turns
    // the date into yyyy-MM-dd, and the time and Z are appended to it.
    const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    sidecar.write("{\"released_at\": \"" + date.toString(Qt::ISODate).toLatin1() + "T10:00:00Z\", \"sha256\": \"" +
                  hash + "\"}");
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

TEST(ParseNrpnDbOption, ReadsTheOptionOnce)
{
    const struct Case
    {
        const char *name;
        QStringList arguments; // after the program
        bool ok;
        QString path;
        QString error;
    } cases[] = {
        {"absent", {}, true, {}, {}},
        {"separate", {"--nrpndb", "a.db"}, true, "a.db", {}},
        {"joined", {"-x", "--nrpndb=b c.db", "file"}, true, "b c.db", {}},
        {"the last argument", {"--nrpndb"}, false, {}, "--nrpndb requires a database path."},
        {"before --x", {"--nrpndb", "--x"}, false, {}, "--nrpndb requires a database path."},
        {"before --", {"--nrpndb", "--"}, false, {}, "--nrpndb requires a database path."},
        {"joined and empty", {"--nrpndb="}, false, {}, "--nrpndb requires a non-empty database path."},
        {"separate and empty", {"--nrpndb", ""}, false, {}, "--nrpndb requires a non-empty database path."},
        {"twice", {"--nrpndb", "a.db", "--nrpndb=b.db"}, false, {}, "--nrpndb may only be specified once."},
        {"after --", {"--", "--nrpndb", "a.db"}, true, {}, {}},
        {"in capitals", {"--NRPNDB", "a.db", "--Nrpndb=b.db"}, true, {}, {}},
        {"a value that looks like the option", {"--nrpndb", "-nrpndb"}, true, "-nrpndb", {}},
    };
    // A value is missing when the option comes last or is followed by an argument starting with
    // "--", but a single-dash value is taken. Nothing after "--" is read, capitals are not the
    // option, and a second occurrence fails even when the first was valid.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString path = QStringLiteral("stale");
        QString error = QStringLiteral("stale");
        // The program name is put first, and only the arguments after it are scanned. path and
        // error start as "stale", so each case shows that both are set on every outcome, empty
        // where unused.
        EXPECT_EQ(parseNrpnDbOption(QStringList{QStringLiteral("zentrel-editor")} + c.arguments, &path, &error), c.ok);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(error, c.error);
    }
}

class SelectCatalogPathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The downloads folder lies inside the fixture's temporary folder, so it goes away with
        // the fixture.
        ASSERT_TRUE(QDir().mkpath(downloads()));
        // Kept as bytes so that each test can write them under any name with a sidecar of its own.
        valid = fileBytes(fixture.writeSample(QStringLiteral("valid.db")));
        // Opens as SQLite, fails as a catalog; its sidecar still proves it.
        broken = fileBytes(fixture.write(QStringLiteral("broken.db"), "CREATE TABLE t(x);"));
    }
    QString downloads() const { return fixture.path(QStringLiteral("downloads")); }
    QString download(const char *name) const { return QDir(downloads()).absoluteFilePath(QLatin1String(name)); }
    // A variant of the valid catalog with other bytes (downloads are named by their content).
    QByteArray validVariant(int n)
    {
        // The extra metadata row gives each n different bytes and so a different hash.
        return fileBytes(fixture.writeSample(QStringLiteral("variant%1.db").arg(n),
                                             "INSERT INTO metadata VALUES('build','" + std::to_string(n) + "');"));
    }

    CatalogFixture fixture;
    QByteArray valid;
    QByteArray broken;
};

TEST_F(SelectCatalogPathTest, NewestReleaseFirstThenOlderThenTheDefault)
{
    const QString defaultPath = fixture.path(QStringLiteral("default.db"));
    const QString march = download("march.db");
    const QString may = download("may.db");

    // A default without sidecar loses against every valid download.
    QFile::copy(fixture.path(QStringLiteral("valid.db")), defaultPath);
    // The default was copied from valid.db without a sidecar, so it has no date. march and may
    // both hold valid catalogs proven by their sidecars, and the later date wins.
    writeRelease(march, validVariant(1), QDate(2024, 3, 1));
    writeRelease(may, validVariant(2), QDate(2024, 5, 1));
    EXPECT_EQ(selectCatalogPath(defaultPath, downloads()), may);

    // may now holds bytes its sidecar proves but that fail as a catalog, so the next older release
    // is taken.
    writeRelease(may, broken, QDate(2024, 5, 1));
    EXPECT_EQ(selectCatalogPath(defaultPath, downloads()), march) << "05-01 does not open";

    writeRelease(march, broken, QDate(2024, 3, 1));
    EXPECT_EQ(selectCatalogPath(defaultPath, downloads()), defaultPath) << "neither download opens";

    QFile::remove(defaultPath);
    // Even with no file at the default path, the default is the answer when no download qualifies.
    EXPECT_EQ(selectCatalogPath(defaultPath, downloads()), defaultPath) << "nothing opens: the default all the same";
}

TEST_F(SelectCatalogPathTest, TheDefaultWinsATieAndDownloadsWithoutProofAreSkipped)
{
    const QString defaultPath = fixture.path(QStringLiteral("default.db"));
    // The default has a sidecar of its own, dated the same day as may.db. On equal dates the
    // default is kept.
    writeRelease(defaultPath, validVariant(1), QDate(2024, 5, 1));
    writeRelease(download("may.db"), validVariant(2), QDate(2024, 5, 1));
    EXPECT_EQ(selectCatalogPath(defaultPath, downloads()), defaultPath);

    // A newer download whose sidecar does not prove its bytes is passed over.
    writeRelease(download("june.db"), validVariant(3), QDate(2024, 6, 1));
    // Appending a byte after the sidecar is written breaks the sidecar's hash.
    QFile june(download("june.db"));
    ASSERT_TRUE(june.open(QIODevice::Append));
    june.write("x");
    june.close();
    EXPECT_EQ(selectCatalogPath(defaultPath, downloads()), defaultPath);

    // A newer proven one wins.
    writeRelease(download("july.db"), validVariant(4), QDate(2024, 7, 1));
    EXPECT_EQ(selectCatalogPath(defaultPath, downloads()), download("july.db"));
    // Files not named *.db are not releases.
    writeRelease(download("august.sqlite"), validVariant(5), QDate(2024, 8, 1));
    // Only *.db names count as releases, so the later august.sqlite is ignored.
    EXPECT_EQ(selectCatalogPath(defaultPath, downloads()), download("july.db"));
}

TEST_F(CurrentCatalogTest, LoadingAWrongSchemaKeepsThePreviousCatalog)
{
    CatalogFixture fixture;
    const QString good = fixture.writeSample(QStringLiteral("good.db"));
    QString error = QStringLiteral("stale");
    // A successful load makes the file current and records it as the explicit path, which
    // parameterCatalogPath then reports.
    ASSERT_TRUE(loadParameterCatalog(good, &error));
    IParameterCatalog *current = parameterCatalog();
    EXPECT_EQ(dynamic_cast<ParameterCatalog *>(current)->path(), good);
    EXPECT_EQ(explicitCatalogPath(), good);
    EXPECT_EQ(parameterCatalogPath(), good);

    // user_version 2 differs from the schema's 1, so the file opens but fails the schema check.
    const QString wrong = fixture.writeSample(QStringLiteral("wrong.db"), "PRAGMA user_version=2;");
    EXPECT_FALSE(loadParameterCatalog(wrong, &error));
    // The message names the file and adds the catalog's own error text.
    EXPECT_EQ(error, QStringLiteral("Cannot load parameter database %1: %2")
                         .arg(wrong, QStringLiteral("Parameter catalog has an invalid schema, ID range, or data.")));
    // A failed load leaves the previous catalog object and its path in place.
    EXPECT_EQ(parameterCatalog(), current);
    EXPECT_EQ(parameterCatalogPath(), good);
    // Without an error pointer the call still just returns false.
    EXPECT_FALSE(loadParameterCatalog(fixture.path(QStringLiteral("missing.db"))));
}

TEST_F(CurrentCatalogTest, ARelativePathIsLoadedAgainstTheWorkingDirectory)
{
    CatalogFixture fixture;
    fixture.writeSample(QStringLiteral("relative.db"));
    const QString previous = QDir::currentPath();
    // An empty name gives the fixture's folder itself.
    ASSERT_TRUE(QDir::setCurrent(fixture.path(QString())));
    const bool loaded = loadParameterCatalog(QStringLiteral("relative.db"));
    // Restored straight after the load, so later tests run in the original folder whatever the
    // checks find.
    QDir::setCurrent(previous);
    EXPECT_TRUE(loaded);
    // The relative name is made absolute at load time, against the working directory of that
    // moment.
    EXPECT_EQ(explicitCatalogPath(), QFileInfo(fixture.path(QStringLiteral("relative.db"))).absoluteFilePath());
}

TEST_F(CurrentCatalogTest, AReplacedCatalogTakesItsPreloadStateAlong)
{
    CatalogFixture fixture;
    ASSERT_TRUE(loadParameterCatalog(fixture.writeSample(QStringLiteral("first.db"))));
    preloadPickerEntries(parameterCatalog());
    std::weak_ptr<PickerPreloadState> first = pickerPreloadState(parameterCatalog());
    ASSERT_FALSE(first.expired());
    // Waited for so that the job has finished before its catalog is replaced.
    first.lock()->future.waitForFinished();

    ASSERT_TRUE(loadParameterCatalog(fixture.writeSample(QStringLiteral("second.db"))));
    // The weak pointer expiring shows that the state went away with the replaced catalog.
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(pickerPreloadState(parameterCatalog()), nullptr) << "the new catalog is prepared on request";
}

// A catalog whose factory counts the private catalogs it opens.
class CountingCatalog final : public IParameterCatalog
{
public:
    explicit CountingCatalog(QString path, bool withFactory = true)
        : m_path(std::move(path))
        , m_withFactory(withFactory)
    {
    }
    Factory factory() const override
    {
        // An empty function stands for no factory.
        if (!m_withFactory)
            return {};
        // Each call opens a new ParameterCatalog on the same path and counts it. The lambda
        // captures this, so it must not outlive the object.
        return [this]() -> std::shared_ptr<const IParameterCatalog> {
            ++opened;
            return std::make_shared<ParameterCatalog>(m_path);
        };
    }
    bool productName(uint16_t, CatalogProduct *) const override { return false; }
    bool findProduct(const CatalogProduct &, uint16_t *) const override { return false; }
    QString errorString() const override { return {}; }
    QJsonArray bindings(const QString &protocol, uint16_t productId, QString *error) const override
    {
        // Counts queries on this object itself, each answered by a fresh ParameterCatalog.
        // Overriding this overload hides the two-argument one, hence the using declaration below.
        ++queried;
        return ParameterCatalog(m_path).bindings(protocol, productId, error);
    }
    using IParameterCatalog::bindings;

    // mutable so that const members can count. atomic because the factory may be called by the
    // preload job while the test reads the counts.
    mutable std::atomic<int> opened{0};
    mutable std::atomic<int> queried{0};

private:
    QString m_path;
    bool m_withFactory;
};

TEST(PreloadPickerEntries, TwoPreloadsOfOneCatalogStartOneJob)
{
    CatalogFixture fixture;
    const CountingCatalog catalog(fixture.writeSample(QStringLiteral("ccnrpn.db")));
    preloadPickerEntries(&catalog);
    const std::shared_ptr<PickerPreloadState> state = pickerPreloadState(&catalog);
    ASSERT_NE(state, nullptr);
    // A second preload of the same catalog keeps the existing state rather than starting another
    // job.
    preloadPickerEntries(&catalog);
    EXPECT_EQ(pickerPreloadState(&catalog), state);
    state->future.waitForFinished();
    // One open and no queries: the job built its own catalog through the factory and never asked
    // this object for rows.
    EXPECT_EQ(catalog.opened.load(), 1);
    EXPECT_EQ(catalog.queried.load(), 0) << "the job reads its own catalog only";

    // Takes the data of the finished job. Its 16 RPN entries match the standard list.
    const std::optional<PickerData> data = takeFinishedPickerData(*state);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->all->rpnEntries.size(), 16);
    EXPECT_FALSE(data->all->databaseEntries.isEmpty());
}

TEST(PreloadPickerEntries, ACatalogWithoutFactoryIsPreparedAtOnce)
{
    CatalogFixture fixture;
    const CountingCatalog catalog(fixture.writeSample(QStringLiteral("ccnrpn.db")), false);
    preloadPickerEntries(&catalog);
    const std::shared_ptr<PickerPreloadState> state = pickerPreloadState(&catalog);
    ASSERT_NE(state, nullptr);
    // Without a factory the catalog is prepared at once, so the data is there when
    // preloadPickerEntries returns.
    ASSERT_TRUE(state->data.has_value());
    // The preload made one bindings query per protocol, all on this catalog.
    EXPECT_EQ(catalog.queried.load(), 3) << "CC, NRPN and RPN";
    EXPECT_FALSE(state->data->all->databaseEntries.isEmpty());
}

} // namespace
