// Opening a catalog file: what loads, which files are refused with which text, and the lookups of
// products, parameter names and value labels over fixture catalogs.

#include "printers.h"
#include "catalogfixture.h"

#include "catalog/parametercatalog.h"

#include "pipecore/records_cc.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <thread>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_parametercatalog_test {

namespace {

// Text for a path that opens no file at all: an empty path, a missing file or a missing folder.
// The factory of such a catalog yields the same text.
const QString kUnavailable = QStringLiteral("Parameter catalog is unavailable.");
// Text for a file that exists but fails any check while opening, from bytes that are no database
// to bad product rows, aliases or a refused view; the tests compare it exactly, so the catalog's
// wording and this string must change together.
const QString kInvalid = QStringLiteral("Parameter catalog has an invalid schema, ID range, or data.");

// A controller pipe record addressing (type, product, msb, lsb) at a range resolution.
pipe_t controllerPipe(uint8_t type, uint16_t product, uint8_t msb, uint8_t lsb, uint8_t resolution)
{
    pipe_t pipe;
    // CC pipes take cc_init; every other type takes cc_nrpn_init, whose flag is 1 only for NRPN,
    // so PIPE_TYPE_CC_RPN from rpnPipe gets 0.
    if (type == PIPE_TYPE_CC)
        cc_init(&pipe, 1);
    else
        cc_nrpn_init(&pipe, type == PIPE_TYPE_CC_NRPN ? 1 : 0, 1);
    // Both address bytes are always set, even where the resolution ignores one, so that the cases
    // can show that the unused byte does not change the lookup (LSB 33 on a 7-bit CC, MSB 99 on a
    // 7-bit LSB CC).
    pipe_set_7bit0(&pipe, msb);
    cc_set_lsb(&pipe, lsb);
    // Only CC_RES_7BIT_LSB gets 127 as its top; every other resolution gets 16256. The resolution
    // itself travels inside this range record, which is what the catalog matches the resolution of
    // a binding against.
    cc_set_range(&pipe, {0, resolution == CC_RES_7BIT_LSB ? uint16_t(127) : uint16_t(16256), resolution, 0});
    // The product id selects the product's own bindings; id 0 addresses no product, so such a pipe
    // can only reach the standard RPN names.
    cc_set_catalog_id(&pipe, product);
    return pipe;
}

// RPN shorthand defaulting to 14-bit resolution; the 7-bit LSB case passes its own resolution to
// show the standard names ignore it.
pipe_t rpnPipe(uint16_t product, uint8_t msb, uint8_t lsb, uint8_t resolution = CC_RES_14BIT)
{
    return controllerPipe(PIPE_TYPE_CC_RPN, product, msb, lsb, resolution);
}

// Reads only the name, which keeps the case tables to one column of expectations.
QString nameOf(const ParameterCatalog &catalog, const pipe_t &pipe)
{
    return catalog.parameterName(pipe);
}

// TEST_F builds a new fixture for every test, so files a test writes under a shared name such as
// ccnrpn.db never meet another test's files.
class ParameterCatalogTest : public ::testing::Test
{
protected:
    CatalogFixture fixture;
};

TEST_F(ParameterCatalogTest, AValidCatalogLoadsItsProducts)
{
    // writeSample with only a name writes the plain sample; the other tests pass extra SQL that
    // works on the sample's own tables.
    const ParameterCatalog catalog(fixture.writeSample(QStringLiteral("ccnrpn.db")));
    EXPECT_EQ(catalog.errorString(), QString());
    EXPECT_TRUE(catalog.isOpen());
    // The catalog reports an absolute path even though the fixture chose the file; the next test
    // checks this for a relative name.
    EXPECT_TRUE(QDir::isAbsolutePath(catalog.path()));

    CatalogProduct product;
    ASSERT_TRUE(catalog.productName(12, &product));
    EXPECT_EQ(product, (CatalogProduct{QStringLiteral("Acme"), QStringLiteral("Pulse")}));
    ASSERT_TRUE(catalog.productName(7, &product));
    EXPECT_EQ(product.manufacturer, QStringLiteral("Élan"));

    // Failed lookups must leave the out value as it was, so it is filled with marker text first.
    CatalogProduct untouched{QStringLiteral("keep"), QStringLiteral("me")};
    EXPECT_FALSE(catalog.productName(2, &untouched));
    // Id 0 is refused like an unknown id, not treated as a product.
    EXPECT_FALSE(catalog.productName(0, &untouched));
    EXPECT_EQ(untouched, (CatalogProduct{QStringLiteral("keep"), QStringLiteral("me")}));
}

TEST_F(ParameterCatalogTest, ARelativePathIsKeptAbsolute)
{
    const QString file = fixture.writeSample(QStringLiteral("ccnrpn.db"));
    const QString before = QDir::currentPath();
    // The current directory is switched so that the bare file name resolves, and restored before
    // the checks, so only a path made absolute during construction can match.
    QDir::setCurrent(QFileInfo(file).absolutePath());
    const ParameterCatalog catalog(QStringLiteral("ccnrpn.db"));
    QDir::setCurrent(before);
    EXPECT_EQ(catalog.errorString(), QString());
    EXPECT_EQ(catalog.path(), QFileInfo(file).absoluteFilePath());
}

TEST_F(ParameterCatalogTest, FindProductFoldsCaseAndNormalisationAndUsesAliases)
{
    const ParameterCatalog catalog(fixture.writeSample(QStringLiteral("ccnrpn.db")));
    ASSERT_EQ(catalog.errorString(), QString());

    struct Case
    {
        const char *name;
        QString manufacturer;
        QString product;
        bool found;
        uint16_t id;
    };
    // Matching folds case and Unicode normalisation but keeps spaces, and aliases resolve by their
    // own rules: a plain alias stays under its product's manufacturer, one naming a manufacturer
    // works only under that one, and one starting with a slash is a whole product name.
    const Case cases[] = {
        {"exact", "Acme", "Wave 1", true, 1},
        {"other case", "ACME", "wave 1", true, 1},
        {"decomposed accent", QStringLiteral("E\u0301lan"), "VOX", true, 7},
        {"spaces are not trimmed", "Acme ", "Wave 1", false, 0},
        {"plain alias keeps the product's manufacturer", "Acme", "Wave One", true, 1},
        {"alias naming its own manufacturer", "Nord", "Lead Four", true, 5},
        {"that alias under the product's manufacturer", "Nordwerk", "Lead Four", false, 0},
        {"alias starting with a slash is a whole name", "Acme", "/Pulse X", true, 12},
        {"unknown", "Acme", "Pulse 2", false, 0},
        {"swapped fields", "Wave 1", "Acme", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 999 matches no expected id, so a found case passes only if findProduct really wrote its
        // id; not-found cases leave id unchecked.
        uint16_t id = 999;
        EXPECT_EQ(catalog.findProduct({c.manufacturer, c.product}, &id), c.found);
        if (c.found) {
            EXPECT_EQ(id, c.id);
        }
    }
}

TEST_F(ParameterCatalogTest, AProductPairTwoProductsShareIsNotFoundEvenWithAUniqueAlias)
{
    // Product 20 takes the same manufacturer and name as product 1, and gets 'Wave 1' as an alias
    // too; the shared pair stays ambiguous and the alias does not settle it.
    const ParameterCatalog catalog(fixture.writeSample(
        QStringLiteral("ccnrpn.db"),
        "INSERT INTO products VALUES(20,1,'Wave 1'); INSERT INTO product_aliases VALUES(20,'Wave 1');"));
    ASSERT_EQ(catalog.errorString(), QString());
    uint16_t id = 0;
    EXPECT_FALSE(catalog.findProduct({QStringLiteral("Acme"), QStringLiteral("Wave 1")}, &id));
    // An alias shared by two products finds neither, a unique one finds its product.
    const ParameterCatalog aliases(fixture.writeSample(
        QStringLiteral("aliases.db"), "INSERT INTO product_aliases VALUES(12,'Wave One');"));
    // The sample's 'Wave One' alias of product 1 now also names product 12, so neither is found,
    // while the unique Nord alias still resolves to 5.
    EXPECT_FALSE(aliases.findProduct({QStringLiteral("Acme"), QStringLiteral("Wave One")}, &id));
    ASSERT_TRUE(aliases.findProduct({QStringLiteral("Nord"), QStringLiteral("Lead Four")}, &id));
    EXPECT_EQ(id, 5);
}

TEST_F(ParameterCatalogTest, ProductIdsAboveTheRecordFieldAreSkippedAndZeroIsRefused)
{
    // The bare schema with one manufacturer and no products; each variant adds the products it
    // needs.
    const std::string minimal = std::string(CatalogFixture::schemaSql()) +
                                "INSERT INTO manufacturers VALUES(1,'Acme');";
    const ParameterCatalog skipped(fixture.write(
        QStringLiteral("skip.db"),
        minimal + "INSERT INTO products VALUES(5,1,'Five'),(3000,1,'Far');"
                  "INSERT INTO product_aliases VALUES(3000,'Far Alias'),(5,'Fifth');"));
    EXPECT_EQ(skipped.errorString(), QString());
    CatalogProduct product;
    EXPECT_TRUE(skipped.productName(5, &product));
    // 3000 & 0x7FF is 952 (3000 − 2048), so product 3000 must not turn up under its truncated id
    // either.
    EXPECT_FALSE(skipped.productName(3000 & 0x7FF, &product));
    uint16_t id = 0;
    EXPECT_FALSE(skipped.findProduct({QStringLiteral("Acme"), QStringLiteral("Far")}, &id));
    // The alias of a skipped product is skipped with it and finds nothing.
    EXPECT_FALSE(skipped.findProduct({QStringLiteral("Acme"), QStringLiteral("Far Alias")}, &id));

    const ParameterCatalog edge(fixture.write(QStringLiteral("edge.db"),
                                              minimal + "INSERT INTO products VALUES(2047,1,'Last'),(2048,1,'Over');"));
    EXPECT_EQ(edge.errorString(), QString());
    EXPECT_TRUE(edge.productName(2047, &product));
}

TEST_F(ParameterCatalogTest, FilesThatCannotBeUsedGiveTheirTexts)
{
    const std::string schema = CatalogFixture::schemaSql();
    const std::string oneProduct = "INSERT INTO manufacturers VALUES(1,'Acme');"
                                   "INSERT INTO products VALUES(1,1,'Wave 1');";
    // Rebuilds products as a table without a key, so that a second row with id 1 can be inserted
    // and the catalog must catch the duplicate itself.
    const std::string rebuildProductsWithoutKey =
        "CREATE TABLE old_products AS SELECT * FROM products; DROP TABLE products;"
        "CREATE TABLE products(id INTEGER, manufacturer_id INTEGER, name TEXT);"
        "INSERT INTO products SELECT * FROM old_products; DROP TABLE old_products;";
    struct Case
    {
        const char *name;
        QString path; // empty: made from sql
        std::string sql;
        QString error;
    };
    // Cases with no SQL use their path as given. Missing paths give kUnavailable, while files that
    // exist but are no database give kInvalid. Every other case writes a schema that is valid but
    // for one change.
    const Case cases[] = {
        {"empty path", QString(), {}, kUnavailable},
        {"missing file", fixture.path(QStringLiteral("missing.db")), {}, kUnavailable},
        {"missing folder", fixture.path(QStringLiteral("no/such/ccnrpn.db")), {}, kUnavailable},
        {"text file", fixture.writeBytes(QStringLiteral("notes.db"), "This is not a database.\n"), {}, kInvalid},
        {"empty file", fixture.writeBytes(QStringLiteral("empty.db"), {}), {}, kInvalid},
        {"schema version 2", {}, schema + oneProduct + "UPDATE metadata SET value='2';", kInvalid},
        {"no schema version", {}, schema + oneProduct + "DELETE FROM metadata;", kInvalid},
        {"schema version not a number", {}, schema + oneProduct + "UPDATE metadata SET value='one';", kInvalid},
        {"user version 0", {}, schema + oneProduct + "PRAGMA user_version=0;", kInvalid},
        {"user version 2", {}, schema + oneProduct + "PRAGMA user_version=2;", kInvalid},
        {"no metadata table", {}, schema + oneProduct + "DROP TABLE metadata;", kInvalid},
        {"picker column missing", {}, schema + oneProduct +
                                          "DROP VIEW parameter_picker;"
                                          "CREATE VIEW parameter_picker AS SELECT id, parameter_id FROM bindings;",
         kInvalid},
        {"no search index", {}, schema + oneProduct + "DROP TABLE search_index;", kInvalid},
        {"foreign key violation", {}, schema + oneProduct + "INSERT INTO bindings(id,parameter_id) VALUES(1,99);",
         kInvalid},
        {"failed quick check", {}, schema + oneProduct +
                                       "CREATE TABLE extra(x); INSERT INTO extra VALUES(NULL);"
                                       "PRAGMA writable_schema=ON;"
                                       "UPDATE sqlite_schema SET sql='CREATE TABLE extra(x NOT NULL)' WHERE name='extra';"
                                       "PRAGMA writable_schema=OFF;",
         kInvalid},
        {"product id 0", {}, schema + oneProduct + "INSERT INTO products VALUES(0,1,'Zero');", kInvalid},
        {"negative product id", {}, schema + oneProduct + "INSERT INTO products VALUES(-3,1,'Minus');", kInvalid},
        {"empty product name", {}, schema + oneProduct + "INSERT INTO products VALUES(2,1,'');", kInvalid},
        {"product without name", {}, schema + oneProduct + "INSERT INTO products VALUES(2,1,NULL);", kInvalid},
        {"empty manufacturer name", {}, schema + oneProduct +
                                            "INSERT INTO manufacturers VALUES(2,'');"
                                            "INSERT INTO products VALUES(2,2,'Nameless');",
         kInvalid},
        {"duplicate product id", {}, schema + oneProduct + rebuildProductsWithoutKey +
                                         "INSERT INTO products VALUES(1,1,'Wave 1 again');",
         kInvalid},
        {"no products", {}, schema + "INSERT INTO manufacturers VALUES(1,'Acme');", kInvalid},
        {"only products beyond the field", {}, schema + "INSERT INTO manufacturers VALUES(1,'Acme');"
                                                        "INSERT INTO products VALUES(4000,1,'Far');",
         kInvalid},
        {"alias of product 0", {}, schema + oneProduct + "INSERT INTO product_aliases VALUES(0,'Zero');", kInvalid},
        {"alias of an unknown product", {}, schema + oneProduct + "INSERT INTO product_aliases VALUES(9,'Nine');",
         kInvalid},
        {"empty alias", {}, schema + oneProduct + "INSERT INTO product_aliases VALUES(1,'');", kInvalid},
        {"alias with an empty product part", {}, schema + oneProduct + "INSERT INTO product_aliases VALUES(1,'Acme/');",
         kInvalid},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each SQL case gets its own file named after the case; the names are plain ASCII, so
        // fromLatin1 is enough.
        const QString file = c.sql.empty() ? c.path : fixture.write(QString::fromLatin1(c.name) + ".db", c.sql);
        const ParameterCatalog catalog(file);
        EXPECT_EQ(catalog.errorString(), c.error);
        // Whatever the reason for refusal, the catalog is closed and no product lookup succeeds.
        EXPECT_FALSE(catalog.isOpen());
        CatalogProduct product;
        EXPECT_FALSE(catalog.productName(1, &product));
        uint16_t id = 0;
        EXPECT_FALSE(catalog.findProduct({QStringLiteral("Acme"), QStringLiteral("Wave 1")}, &id));
        // The standard RPN names never depend on the file.
        EXPECT_EQ(nameOf(catalog, rpnPipe(0, 0, 0)), QStringLiteral("Pitch bend sensitivity"));
        // The file's CC name and value labels are gone with the file, so a CC address yields no
        // name and no enum.
        EXPECT_EQ(nameOf(catalog, controllerPipe(PIPE_TYPE_CC, 1, 74, 0, CC_RES_7BIT_MSB)), QString());
        EXPECT_EQ(catalog.enumDefinition(controllerPipe(PIPE_TYPE_CC, 1, 70, 0, CC_RES_7BIT_MSB)), nullptr);
    }
}

TEST_F(ParameterCatalogTest, ViewsOfTheFileMayCallOnlyInnocuousFunctions)
{
    // Replaces the parameter_picker view with one over a plain table that has the picker's columns
    // plus one computed column; only that extra expression differs between the three files.
    const auto pickerOver = [](const std::string &extraColumn) {
        return std::string(CatalogFixture::schemaSql()) +
               "INSERT INTO manufacturers VALUES(1,'Acme'); INSERT INTO products VALUES(1,1,'Wave 1');"
               "CREATE TABLE picker_rows(id, parameter_id, product_id, manufacturer_name, product_name, section,"
               " parameter_name, parameter_description, parameter_notes, orientation, type, msb, lsb, resolution,"
               " min_value, max_value, default_value, channel, update_on, always_emit_select,"
               " always_emit_both_values, always_emit_end, usage_raw, usage_status, source_path, source_line);"
               "DROP VIEW parameter_picker;"
               "CREATE VIEW parameter_picker AS SELECT *, " +
               extraColumn + " AS extra FROM picker_rows;";
    };
    // abs is a plain scalar function; this file must open, which shows that the refusals below
    // come from the function used and not from the extra column.
    const ParameterCatalog innocuous(fixture.write(QStringLiteral("abs.db"), pickerOver("abs(-1)")));
    EXPECT_EQ(innocuous.errorString(), QString());
    // A crafted file's view may not reach past innocuous functions, here the pragma tables, nor
    // load code.
    const ParameterCatalog pragma(
        fixture.write(QStringLiteral("pragma.db"), pickerOver("(SELECT count(*) FROM pragma_table_info('products'))")));
    EXPECT_EQ(pragma.errorString(), kInvalid);
    const ParameterCatalog load(fixture.write(QStringLiteral("load.db"), pickerOver("load_extension('x')")));
    EXPECT_EQ(load.errorString(), kInvalid);
}

TEST_F(ParameterCatalogTest, OpeningNeverWritesTheFile)
{
    const QString file = fixture.writeSample(QStringLiteral("ccnrpn.db"));
    // Hashes the whole file, once before opening and once after the catalog is destroyed.
    const auto digest = [&] {
        QFile in(file);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        return QCryptographicHash::hash(in.readAll(), QCryptographicHash::Sha256);
    };
    const QByteArray before = digest();
    {
        const ParameterCatalog catalog(file);
        ASSERT_EQ(catalog.errorString(), QString());
        QString error;
        // A bindings query also runs, so reading is covered as well as opening.
        EXPECT_FALSE(catalog.bindings(QStringLiteral("CC"), 0, &error).isEmpty());
    }
    EXPECT_EQ(digest(), before);
    // No rollback journal may be left beside the file either.
    EXPECT_FALSE(QFile::exists(file + QStringLiteral("-journal")));
}

TEST_F(ParameterCatalogTest, ParameterNamesFollowTheAddressAPipeSends)
{
    const ParameterCatalog catalog(fixture.writeSample(QStringLiteral("ccnrpn.db")));
    ASSERT_EQ(catalog.errorString(), QString());
    struct Case
    {
        const char *name;
        pipe_t pipe;
        const char *expected;
    };
    // Each case varies one part of the address: type, product, resolution or a byte the resolution
    // ignores. A product's own RPN name wins over the standard one, and the null RPN 127/127 has
    // none.
    const Case cases[] = {
        {"7-bit CC ignores the LSB field", controllerPipe(PIPE_TYPE_CC, 1, 74, 33, CC_RES_7BIT_MSB), "Cutoff"},
        {"7-bit CC of another product", controllerPipe(PIPE_TYPE_CC, 5, 74, 0, CC_RES_7BIT_MSB), ""},
        {"7-bit CC without product", controllerPipe(PIPE_TYPE_CC, 0, 74, 0, CC_RES_7BIT_MSB), ""},
        {"same number at 14 bits", controllerPipe(PIPE_TYPE_CC, 1, 74, 0, CC_RES_14BIT), ""},
        {"14-bit CC needs both bytes", controllerPipe(PIPE_TYPE_CC, 5, 7, 39, CC_RES_14BIT), "Volume"},
        {"14-bit CC with another LSB", controllerPipe(PIPE_TYPE_CC, 5, 7, 40, CC_RES_14BIT), ""},
        {"7-bit LSB CC ignores the MSB field", controllerPipe(PIPE_TYPE_CC, 5, 99, 42, CC_RES_7BIT_LSB), "Pan Fine"},
        {"NRPN at any resolution", controllerPipe(PIPE_TYPE_CC_NRPN, 1, 1, 8, CC_RES_7BIT_MSB), "Cutoff"},
        {"NRPN address as RPN", controllerPipe(PIPE_TYPE_CC_RPN, 1, 1, 8, CC_RES_14BIT), ""},
        {"product's own RPN name", rpnPipe(12, 0, 0), "Bend Range"},
        {"standard name for a product without one", rpnPipe(5, 0, 0), "Pitch bend sensitivity"},
        {"standard name, product 0", rpnPipe(0, 61, 7), "Pan spread angle"},
        {"standard name at 7-bit LSB", rpnPipe(0, 61, 7, CC_RES_7BIT_LSB), "Pan spread angle"},
        {"null RPN has no name", rpnPipe(0, 127, 127), ""},
        {"unlisted RPN", rpnPipe(0, 0, 7), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nameOf(catalog, c.pipe), QString::fromUtf8(c.expected));
    }

    // An LFO source pipe with the same first 7-bit field as Cutoff is no controller, so it has
    // neither name nor labels.
    pipe_t lfo;
    pipe_init(&lfo, PIPE_TYPE_LFO_SOURCE);
    pipe_set_7bit0(&lfo, 74);
    EXPECT_EQ(catalog.parameterName(lfo), QString());
    EXPECT_EQ(catalog.enumDefinition(lfo), nullptr);
}

TEST_F(ParameterCatalogTest, AnAmbiguousAddressHasNoNameAndNoLabels)
{
    // Adds a second parameter at CC 70 of product 1, where the sample already has Osc Wave (see
    // the last test), and a second RPN 0/0 binding for product 12, which already has Bend Range.
    const ParameterCatalog catalog(fixture.writeSample(
        QStringLiteral("ccnrpn.db"),
        "INSERT INTO parameters VALUES(20,1,'Wave Shape','Oscillator',NULL,NULL);"
        "INSERT INTO bindings(id,parameter_id,type,msb,lsb,resolution,enum_id) VALUES(20,20,'CC',70,NULL,'7_msb',1);"
        "INSERT INTO parameters VALUES(21,12,'Bend Again','Global',NULL,NULL);"
        "INSERT INTO bindings(id,parameter_id,type,msb,lsb,resolution) VALUES(21,21,'RPN',0,0,'14');"));
    ASSERT_EQ(catalog.errorString(), QString());
    // Two bindings at one address give no name and no enum, rather than one chosen at random.
    const pipe_t wave = controllerPipe(PIPE_TYPE_CC, 1, 70, 0, CC_RES_7BIT_MSB);
    EXPECT_EQ(catalog.parameterName(wave), QString());
    EXPECT_EQ(catalog.enumDefinition(wave), nullptr);
    // The product's own RPN address is ambiguous: no name, not the standard one.
    EXPECT_EQ(catalog.parameterName(rpnPipe(12, 0, 0)), QString());
    // Other addresses keep theirs.
    EXPECT_EQ(catalog.parameterName(controllerPipe(PIPE_TYPE_CC, 1, 74, 0, CC_RES_7BIT_MSB)), QStringLiteral("Cutoff"));
}

TEST_F(ParameterCatalogTest, BindingRowsOutsideTheSevenBitAddressNameNothing)
{
    // Adds an NRPN binding with MSB 130 and a CC binding with MSB -1, both outside 0..127.
    const ParameterCatalog catalog(fixture.writeSample(
        QStringLiteral("ccnrpn.db"),
        "INSERT INTO parameters VALUES(20,1,'Too High','X',NULL,NULL),(21,1,'Negative','X',NULL,NULL);"
        "INSERT INTO bindings(id,parameter_id,type,msb,lsb,resolution) VALUES"
        "  (20,20,'NRPN',130,8,'14'),(21,21,'CC',-1,NULL,'7_msb');"));
    ASSERT_EQ(catalog.errorString(), QString());
    // 130 would otherwise spill into the resolution bits or alias MSB 2.
    EXPECT_EQ(catalog.parameterName(controllerPipe(PIPE_TYPE_CC_NRPN, 1, 2, 8, CC_RES_14BIT)), QString());
    // -1 & 127 is 127, so CC 127 is where a masked -1 would land.
    EXPECT_EQ(catalog.parameterName(controllerPipe(PIPE_TYPE_CC, 1, 127, 0, CC_RES_7BIT_MSB)), QString());
    // The sample's NRPN 1/8 binding is unaffected and still names Cutoff.
    EXPECT_EQ(catalog.parameterName(controllerPipe(PIPE_TYPE_CC_NRPN, 1, 1, 8, CC_RES_14BIT)), QStringLiteral("Cutoff"));
}

TEST_F(ParameterCatalogTest, ValueLabelsOfAValidEnum)
{
    const ParameterCatalog catalog(fixture.writeSample(QStringLiteral("ccnrpn.db")));
    ASSERT_EQ(catalog.errorString(), QString());

    const EnumDefinitionPtr wave = catalog.enumDefinition(controllerPipe(PIPE_TYPE_CC, 1, 70, 0, CC_RES_7BIT_MSB));
    ASSERT_NE(wave, nullptr);
    // The labels come back as listed: ascending, disjoint ranges, each with its kind.
    const EnumDefinition expected{{{0, 31, EnumValueKind::Discrete, QStringLiteral("Saw")},
                                   {32, 63, EnumValueKind::Discrete, QStringLiteral("Square")},
                                   {64, 127, EnumValueKind::Continuous, QStringLiteral("Noise")}}};
    EXPECT_EQ(*wave, expected);

    // An NRPN parameter's labels belong to the resolution they were listed with.
    const EnumDefinitionPtr mode = catalog.enumDefinition(controllerPipe(PIPE_TYPE_CC_NRPN, 5, 2, 3, CC_RES_7BIT_MSB));
    ASSERT_NE(mode, nullptr);
    // Only the count and two fields are checked: the first value is a point and the second carries
    // its label.
    ASSERT_EQ(mode->values.size(), 3u);
    EXPECT_EQ(mode->values[0].kind, EnumValueKind::Point);
    EXPECT_EQ(mode->values[1].label, QStringLiteral("High Pass"));
    EXPECT_EQ(catalog.parameterName(controllerPipe(PIPE_TYPE_CC_NRPN, 5, 2, 3, CC_RES_14BIT)),
              QStringLiteral("Filter Mode"));
    // At 14 bits the same NRPN address keeps its name but has no labels, since the enum was listed
    // for 7-bit MSB only.
    EXPECT_EQ(catalog.enumDefinition(controllerPipe(PIPE_TYPE_CC_NRPN, 5, 2, 3, CC_RES_14BIT)), nullptr);

    // A product's own RPN labels; the standard list has none.
    ASSERT_NE(catalog.enumDefinition(rpnPipe(12, 0, 0)), nullptr);
    EXPECT_EQ(catalog.enumDefinition(rpnPipe(12, 0, 0))->values[1].label, QStringLiteral("Centre"));
    // The standard RPN table carries names only, so product 0 gets no labels.
    EXPECT_EQ(catalog.enumDefinition(rpnPipe(0, 0, 0)), nullptr);
    // A named parameter without an enum.
    EXPECT_EQ(catalog.enumDefinition(controllerPipe(PIPE_TYPE_CC, 1, 74, 0, CC_RES_7BIT_MSB)), nullptr);
}

TEST_F(ParameterCatalogTest, EnumsWithBadRangesGiveNoLabels)
{
    struct Case
    {
        const char *name;
        std::string values; // rows of enum 9
        bool labelled;
    };
    // Values are checked after sorting by minimum. Ranges must not touch or overlap and must lie
    // within 0..16383 with min ≤ max. Labels must be non-empty, kinds must be discrete, continuous
    // or point, and a point must have min equal to max. One bad row voids the whole enum.
    const Case cases[] = {
        {"ascending apart", "(9,0,9,'discrete','A'),(9,11,20,'continuous','B'),(9,21,21,'point','C')", true},
        {"listed out of order", "(9,11,20,'discrete','B'),(9,0,10,'discrete','A')", true},
        {"touching ranges", "(9,0,10,'discrete','A'),(9,10,20,'discrete','B')", false},
        {"overlapping ranges", "(9,0,12,'discrete','A'),(9,10,20,'discrete','B')", false},
        {"negative minimum", "(9,-1,5,'discrete','A')", false},
        {"maximum above 14 bits", "(9,0,16384,'continuous','A')", false},
        {"largest 14-bit range", "(9,0,16383,'continuous','A')", true},
        {"minimum above maximum", "(9,5,4,'discrete','A')", false},
        {"empty label", "(9,0,5,'discrete','')", false},
        {"missing label", "(9,0,5,'discrete',NULL)", false},
        {"unknown kind", "(9,0,5,'stepped','A')", false},
        {"point over a range", "(9,0,5,'point','A')", false},
        {"one bad row spoils the enum", "(9,0,5,'discrete','A'),(9,6,7,'discrete','')", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case adds enum 9, marked valid, and points binding 1 at it; the checks below show
        // binding 1 is Cutoff at CC 74 of product 1.
        const ParameterCatalog catalog(fixture.writeSample(
            QStringLiteral("enum.db"), "INSERT INTO enums VALUES(9,'valid');"
                                       "UPDATE bindings SET enum_id=9 WHERE id=1;"
                                       "INSERT INTO enum_values VALUES " +
                                           c.values + ";"));
        ASSERT_EQ(catalog.errorString(), QString());
        const pipe_t cutoff = controllerPipe(PIPE_TYPE_CC, 1, 74, 0, CC_RES_7BIT_MSB);
        // Whether labels appear is all that is checked; a bad enum gives nullptr, never a partial
        // list.
        EXPECT_EQ(catalog.enumDefinition(cutoff) != nullptr, c.labelled);
        // A rejected enum drops only the labels; the parameter keeps its name.
        EXPECT_EQ(catalog.parameterName(cutoff), QStringLiteral("Cutoff")) << "a bad enum keeps the name";
        // The other enums are not affected.
        EXPECT_NE(catalog.enumDefinition(controllerPipe(PIPE_TYPE_CC, 1, 70, 0, CC_RES_7BIT_MSB)), nullptr);
    }
}

TEST_F(ParameterCatalogTest, EnumsThatAreNotValidOrEmptyOrMissingGiveNoLabels)
{
    // A parse status other than 'valid', an enum with no values, and a binding with no enum all
    // give no labels; nulling binding 4's enum removes CC 70's labels, so binding 4 is that
    // binding.
    const std::string cases[] = {
        "UPDATE enums SET parse_status='failed' WHERE id=1;",
        "DELETE FROM enum_values WHERE enum_id=1;",
        "UPDATE bindings SET enum_id=NULL WHERE id=4;",
    };
    for (const std::string &sql : cases) {
        SCOPED_TRACE(sql);
        const ParameterCatalog catalog(fixture.writeSample(QStringLiteral("enum.db"), sql));
        ASSERT_EQ(catalog.errorString(), QString());
        EXPECT_EQ(catalog.enumDefinition(controllerPipe(PIPE_TYPE_CC, 1, 70, 0, CC_RES_7BIT_MSB)), nullptr);
        // The NRPN Filter Mode enum is separate and keeps its labels in every case.
        EXPECT_NE(catalog.enumDefinition(controllerPipe(PIPE_TYPE_CC_NRPN, 5, 2, 3, CC_RES_7BIT_MSB)), nullptr);
    }
}

TEST_F(ParameterCatalogTest, NamesAndLabelsThatCannotBeReadAreDroppedSilently)
{
    // A parameters table without its name column: the names query cannot prepare, the catalog
    // still opens with its products and the standard RPN names.
    // (Renaming the column renames it in the view too, which keeps its own column name.)
    const ParameterCatalog catalog(fixture.writeSample(
        QStringLiteral("ccnrpn.db"), "ALTER TABLE parameters RENAME COLUMN parameter_name TO title;"));
    // A names query that fails to prepare does not refuse the file; only the checks made while
    // opening do that.
    EXPECT_EQ(catalog.errorString(), QString());
    CatalogProduct product;
    EXPECT_TRUE(catalog.productName(1, &product));
    EXPECT_EQ(catalog.parameterName(controllerPipe(PIPE_TYPE_CC, 1, 74, 0, CC_RES_7BIT_MSB)), QString());
    // The standard RPN name for 0/2 still resolves without the file's names.
    EXPECT_EQ(catalog.parameterName(rpnPipe(0, 0, 2)), QStringLiteral("Channel coarse tuning"));

    // enum_values without a kind column: no labels, names stay.
    const ParameterCatalog noLabels(fixture.writeSample(QStringLiteral("labels.db"),
                                                        "ALTER TABLE enum_values DROP COLUMN kind;"));
    EXPECT_EQ(noLabels.errorString(), QString());
    const pipe_t wave = controllerPipe(PIPE_TYPE_CC, 1, 70, 0, CC_RES_7BIT_MSB);
    EXPECT_EQ(noLabels.parameterName(wave), QStringLiteral("Osc Wave"));
    EXPECT_EQ(noLabels.enumDefinition(wave), nullptr);
}

TEST_F(ParameterCatalogTest, TheFactoryOpensAnIndependentCatalogOnAnotherThread)
{
    // Held by unique_ptr so that it can be destroyed before the factory is called again.
    auto catalog = std::make_unique<ParameterCatalog>(fixture.writeSample(QStringLiteral("ccnrpn.db")));
    ASSERT_EQ(catalog->errorString(), QString());
    const IParameterCatalog::Factory factory = catalog->factory();
    ASSERT_TRUE(factory);

    QString name;
    int rows = -1;
    // The worker captures name and rows by reference; join comes before they are read, so no check
    // races the thread.
    std::thread worker([&] {
        // The factory builds a catalog of its own on the worker, and all of the worker's lookups
        // go through that catalog.
        const std::shared_ptr<const IParameterCatalog> own = factory();
        name = own->parameterName(controllerPipe(PIPE_TYPE_CC, 1, 74, 0, CC_RES_7BIT_MSB));
        QString error;
        rows = own->bindings(QStringLiteral("CC"), &error).size();
    });
    worker.join();
    EXPECT_EQ(name, QStringLiteral("Cutoff"));
    // The sample holds five CC binding rows.
    EXPECT_EQ(rows, 5);

    // The factory outlives the catalog it came from.
    catalog.reset();
    const auto again = factory();
    EXPECT_EQ(again->errorString(), QString());

    // Braces, since parentheses around QString() would declare a function instead of a catalog.
    const ParameterCatalog missing{QString()};
    ASSERT_TRUE(missing.factory());
    // A refused catalog still has a factory, and the catalog it makes carries the same unavailable
    // text.
    EXPECT_EQ(missing.factory()()->errorString(), kUnavailable);
}

} // namespace

} // namespace file_parametercatalog_test
