/*
 * Writes SQLite catalog files into the fixture's temporary folder for tests. writeSample joins the
 * shared schema text, the sample rows and a test's extra statements into one script. write then
 * runs that script with sqlite3_exec on a newly created file. A failing statement fails the
 * current test and yields an empty path. writeBytes stores raw bytes without SQLite, and path only
 * names a file in the folder without creating it.
 */
#include "catalogfixture.h"

#include "support/catalogschema.h"

#include <QFile>

#include <gtest/gtest.h>
#include <sqlite3.h>

const char *CatalogFixture::schemaSql()
{
    // The schema text is shared with support/catalogschema.h, so every fixture file carries that
    // same schema.
    return catalogSchemaSql();
}

const char *CatalogFixture::sampleSql()
{
    // Product 7 has no parameters, product 12 has only an RPN binding, and binding ids skip 8. The
    // tests name these rows by id, so changing a row changes their expected lists and orders.
    return R"sql(
INSERT INTO manufacturers VALUES(1,'Acme'),(2,'Nordwerk'),(3,'Élan');
INSERT INTO products VALUES(1,1,'Wave 1'),(5,2,'Lead 4'),(7,3,'Vox'),(12,1,'Pulse');
INSERT INTO product_aliases VALUES(1,'Wave One'),(5,'Nord/Lead Four'),(12,'/Pulse X');
INSERT INTO parameters VALUES
  (1,1,'Cutoff','Filter','Filter cutoff','Brightness'),
  (2,1,'Resonance','Filter',NULL,NULL),
  (3,1,'Osc Wave','Oscillator',NULL,NULL),
  (4,12,'Bend Range','Global',NULL,NULL),
  (5,5,'Volume','Mixer',NULL,NULL),
  (6,5,'Filter Mode','Filter',NULL,NULL),
  (7,5,'Pan Fine','Mixer',NULL,NULL);
INSERT INTO enums VALUES(1,'valid'),(2,'valid'),(3,'valid');
INSERT INTO bindings VALUES
  (1,1,'CC',74,NULL,'7_msb',NULL,0,127,64,NULL,'any',0,0,0,'0-based','CC74','ok','acme/wave1.md',10),
  (2,1,'NRPN',1,8,'14',NULL,0,16383,8192,NULL,'msb',1,1,0,'0-based',NULL,NULL,NULL,NULL),
  (3,2,'CC',71,NULL,'7_msb',NULL,0,127,0,1,'any',0,0,0,'0-based',NULL,NULL,NULL,NULL),
  (4,3,'CC',70,NULL,'7_msb',1,0,127,NULL,NULL,'any',0,0,0,'0-based',NULL,NULL,NULL,NULL),
  (5,4,'RPN',0,0,'14',3,0,16383,NULL,NULL,'any',0,0,0,'centered',NULL,NULL,NULL,NULL),
  (6,5,'CC',7,39,'14',NULL,0,16383,12800,10,'lsb',0,0,1,'0-based',NULL,NULL,NULL,NULL),
  (7,6,'NRPN',2,3,'7_msb',2,0,3,NULL,NULL,'any',0,0,0,'0-based',NULL,NULL,NULL,NULL),
  (9,7,'CC',NULL,42,'7_lsb',NULL,0,127,64,NULL,'any',0,0,0,'centered',NULL,NULL,NULL,NULL);
INSERT INTO enum_values VALUES
  (1,0,31,'discrete','Saw'),(1,32,63,'discrete','Square'),(1,64,127,'continuous','Noise'),
  (2,0,0,'point','Low Pass'),(2,1,1,'point','High Pass'),(2,2,3,'discrete','Band'),
  (3,0,8191,'continuous','Down'),(3,8192,8192,'point','Centre'),(3,8193,16383,'continuous','Up');
INSERT INTO search_index VALUES(1,'brightness lowpass'),(2,'brightness fine');
)sql";
}

QString CatalogFixture::path(const QString &name) const
{
    return m_dir.filePath(name);
}

QString CatalogFixture::write(const QString &name, const std::string &sql)
{
    const QString file = path(name);
    // Removed first so the script always runs on an empty database, even when a test reuses a
    // name, as the loop over derived.db does.
    QFile::remove(file);
    sqlite3 *db = nullptr;
    const bool opened = sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                        nullptr) == SQLITE_OK;
    char *message = nullptr;
    // sqlite3_exec stops at the first failing statement. Its message, when set, is printed and
    // freed with sqlite3_free; otherwise the handle's own error text is printed.
    const bool ran = opened && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
    EXPECT_TRUE(ran) << "fixture " << name.toStdString() << ": " << (message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    // Closed on every path, including a failed open.
    sqlite3_close(db);
    return ran ? file : QString();
}

QString CatalogFixture::writeSample(const QString &name, const std::string &extraSql)
{
    return write(name, std::string(schemaSql()) + sampleSql() + extraSql);
}

QString CatalogFixture::writeBytes(const QString &name, const QByteArray &bytes)
{
    const QString file = path(name);
    QFile out(file);
    // A failed open only marks the test failed, and the path is returned either way. The file is
    // flushed and closed when out leaves scope.
    EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
    return file;
}
