// The catalog's binding lists: the picker's compact list, the installer's full rows, the derived
// members, the standard RPN list, and the texts of a failed query.

#include "printers.h"
#include "catalogfixture.h"

#include "catalog/parametercatalog.h"

#include <QJsonObject>

#include <gtest/gtest.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_catalogbindings_test {

namespace {

// Error text a catalog reports when its file cannot be opened; the missing-file checks below
// compare against it.
const QString kUnavailable = QStringLiteral("Parameter catalog is unavailable.");

// Lists each row's "id" in array order. A row whose id is absent or not a number gives -1, so a
// malformed row shows up in the compared list instead of vanishing from it.
QList<int> idsOf(const QJsonArray &rows)
{
    QList<int> ids;
    for (const QJsonValue &row : rows)
        ids.append(row.toObject().value(QLatin1String("id")).toInt(-1));
    return ids;
}

// Returns the first row with the given id. When none matches, it records a non-fatal failure and
// returns an empty object, so the value checks that follow fail one by one instead of the test
// stopping.
QJsonObject rowWithId(const QJsonArray &rows, int id)
{
    for (const QJsonValue &row : rows) {
        if (row.toObject().value(QLatin1String("id")).toInt(-1) == id)
            return row.toObject();
    }
    ADD_FAILURE() << "no row " << id;
    return {};
}

// The picker's rows as a view over a plain table, with one column given by an expression.
std::string pickerViewWith(const std::string &minValueExpression)
{
    // Replaces the fixture's parameter_picker view, so the DROP must come first. Every row gets
    // the literal names 'Acme' and 'Wave 1' and NULL for description, notes, usage and source.
    // Only min_value comes from the given SQL expression, which may refer to b and p.
    return "DROP VIEW parameter_picker;"
           "CREATE VIEW parameter_picker AS SELECT b.id AS id, b.parameter_id AS parameter_id,"
           " p.product_id AS product_id, 'Acme' AS manufacturer_name, 'Wave 1' AS product_name,"
           " p.section AS section, p.parameter_name AS parameter_name, NULL AS parameter_description,"
           " NULL AS parameter_notes, b.orientation AS orientation, b.type AS type, b.msb AS msb, b.lsb AS lsb,"
           " b.resolution AS resolution, " +
           minValueExpression +
           " AS min_value, b.max_value AS max_value, b.default_value AS default_value,"
           " b.channel AS channel, b.update_on AS update_on, b.always_emit_select AS always_emit_select,"
           " b.always_emit_both_values AS always_emit_both_values, b.always_emit_end AS always_emit_end,"
           " NULL AS usage_raw, NULL AS usage_status, NULL AS source_path, NULL AS source_line"
           " FROM bindings b JOIN parameters p ON p.id=b.parameter_id;";
}

// Each test gets a fresh fixture and therefore a new temporary folder, so files written by one
// test never reach another.
class CatalogBindingsTest : public ::testing::Test
{
protected:
    CatalogFixture fixture;
};

TEST_F(CatalogBindingsTest, TheCompactCCListIsOrderedAndCarriesThePickersMembers)
{
    const ParameterCatalog catalog(fixture.writeSample(QStringLiteral("ccnrpn.db")));
    ASSERT_EQ(catalog.errorString(), QString());
    // Preset so that the check below proves a successful call clears the error text rather than
    // leaving it as it was.
    QString error = QStringLiteral("stale");
    const QJsonArray rows = catalog.bindings(QStringLiteral("CC"), &error);
    // In the sample, CC bindings 1 (Cutoff), 3 (Resonance) and 4 (Osc Wave) belong to Acme Wave 1.
    // Bindings 9 (Pan Fine) and 6 (Volume) belong to Nordwerk Lead 4 in section Mixer, where "Pan
    // Fine" sorts first. Binding 5 is RPN and binding 7 is NRPN, so neither is listed.
    EXPECT_EQ(error, QString());
    // By manufacturer, product, section, parameter name, id.
    EXPECT_EQ(idsOf(rows), (QList<int>{1, 3, 4, 9, 6}));

    const QJsonObject cutoff = rowWithId(rows, 1);
    // Both lists are sorted so the comparison ignores key order. The compact row has no
    // description, notes, orientation, usage or source columns; only the full rows carry those.
    QStringList keys = cutoff.keys();
    keys.sort();
    QStringList expectedKeys{"id",
                             "parameter_id",
                             "product_id",
                             "manufacturer_name",
                             "product_name",
                             "section",
                             "parameter_name",
                             "type",
                             "msb",
                             "lsb",
                             "resolution",
                             "min_value",
                             "max_value",
                             "default_value",
                             "channel",
                             "update_on",
                             "always_emit_select",
                             "always_emit_both_values",
                             "always_emit_end",
                             "search_text",
                             "product_aliases",
                             "zentrel_resolution",
                             "zentrel_min",
                             "zentrel_max",
                             "zentrel_default",
                             "origin"};
    expectedKeys.sort();
    EXPECT_EQ(keys, expectedKeys);

    // For a 7_msb binding the derived values are the raw ones times 128: max 127 gives 16256 and
    // default 64 gives 8192, with zentrel_resolution 0. search_text comes from the sample's
    // search_index row 1, and product_aliases from product 1's single alias.
    const QJsonObject expectedCutoff{
        {"id", 1},
        {"parameter_id", 1},
        {"product_id", 1},
        {"manufacturer_name", "Acme"},
        {"product_name", "Wave 1"},
        {"section", "Filter"},
        {"parameter_name", "Cutoff"},
        {"type", "CC"},
        {"msb", 74},
        {"lsb", QJsonValue::Null},
        {"resolution", "7_msb"},
        {"min_value", 0},
        {"max_value", 127},
        {"default_value", 64},
        {"channel", QJsonValue::Null},
        {"update_on", "any"},
        {"always_emit_select", 0},
        {"always_emit_both_values", 0},
        {"always_emit_end", 0},
        {"search_text", "brightness lowpass"},
        {"product_aliases", "Wave One"},
        {"zentrel_resolution", 0},
        {"zentrel_min", 0},
        {"zentrel_max", 16256},
        {"zentrel_default", 8192},
        {"origin", "database"},
    };
    EXPECT_EQ(cutoff, expectedCutoff);

    // Binding 6 has resolution '14', so zentrel_resolution is 2 and its values pass through
    // unscaled. The sample has no search_index row for it, so search_text is null, and the alias
    // text with its slash comes back as stored.
    const QJsonObject volume = rowWithId(rows, 6);
    EXPECT_EQ(volume.value("zentrel_resolution"), 2);
    EXPECT_EQ(volume.value("zentrel_max"), 16383);
    EXPECT_EQ(volume.value("zentrel_default"), 12800);
    EXPECT_EQ(volume.value("channel"), 10);
    EXPECT_EQ(volume.value("update_on"), "lsb");
    EXPECT_EQ(volume.value("always_emit_end"), 1);
    EXPECT_EQ(volume.value("search_text"), QJsonValue(QJsonValue::Null));
    EXPECT_EQ(volume.value("product_aliases"), "Nord/Lead Four");

    // A 7_lsb binding gets zentrel_resolution 1 and keeps its values as they are; only 7_msb
    // scales.
    const QJsonObject panFine = rowWithId(rows, 9);
    EXPECT_EQ(panFine.value("zentrel_resolution"), 1);
    EXPECT_EQ(panFine.value("zentrel_max"), 127);
    EXPECT_EQ(panFine.value("zentrel_default"), 64);

    // NRPN lists Cutoff's binding 2 (Acme) before binding 7 of Lead 4 (Nordwerk). Binding 7 is
    // 7_msb with maximum 3, scaled to 384. Binding 2, at resolution '14', keeps its default of
    // 8192.
    const QJsonArray nrpn = catalog.bindings(QStringLiteral("NRPN"), &error);
    EXPECT_EQ(idsOf(nrpn), (QList<int>{2, 7}));
    EXPECT_EQ(rowWithId(nrpn, 2).value("always_emit_select"), 1);
    EXPECT_EQ(rowWithId(nrpn, 2).value("zentrel_default"), 8192);
    EXPECT_EQ(rowWithId(nrpn, 7).value("zentrel_max"), 384);
}

TEST_F(CatalogBindingsTest, FullRowsCarryEveryColumnOfOneProductOrAll)
{
    // The second alias for product 1 shows how several aliases share one field in the full rows.
    const ParameterCatalog catalog(fixture.writeSample(QStringLiteral("ccnrpn.db"),
                                                       "INSERT INTO product_aliases VALUES(1,'W1');"));
    ASSERT_EQ(catalog.errorString(), QString());
    QString error;
    const QJsonArray one = catalog.bindings(QStringLiteral("CC"), 5, &error);
    EXPECT_EQ(error, QString());
    // Product 5 gives only its own CC rows, in the compact list's order. Product 0 gives every
    // product's rows. Product 7, which has no parameters, gives an empty list and no error.
    EXPECT_EQ(idsOf(one), (QList<int>{9, 6}));
    EXPECT_EQ(idsOf(catalog.bindings(QStringLiteral("CC"), 0, &error)), (QList<int>{1, 3, 4, 9, 6}));
    EXPECT_TRUE(catalog.bindings(QStringLiteral("CC"), 7, &error).isEmpty());
    EXPECT_EQ(error, QString());

    // The full row of binding 1 adds the columns the compact list leaves out, and joins product
    // 1's two aliases with a line feed.
    const QJsonObject cutoff = rowWithId(catalog.bindings(QStringLiteral("CC"), 1, &error), 1);
    EXPECT_EQ(cutoff.value("parameter_description"), "Filter cutoff");
    EXPECT_EQ(cutoff.value("parameter_notes"), "Brightness");
    EXPECT_EQ(cutoff.value("usage_raw"), "CC74");
    EXPECT_EQ(cutoff.value("source_path"), "acme/wave1.md");
    EXPECT_EQ(cutoff.value("source_line"), 10);
    EXPECT_EQ(cutoff.value("orientation"), "0-based");
    EXPECT_EQ(cutoff.value("product_aliases"), "Wave One\nW1");
    EXPECT_EQ(cutoff.value("zentrel_max"), 16256);
    EXPECT_EQ(cutoff.value("origin"), "database");
}

TEST_F(CatalogBindingsTest, DerivedRangesReadOnlyWholeNumbers)
{
    struct Case
    {
        const char *name;
        const char *resolution;
        const char *minValue;
        // A QJsonValue so that a case can expect null as well as a number.
        QJsonValue zentrelMin;
    };
    // Only 7_msb multiplies by 128: 5 gives 640, 2.0 gives 256 and -1 gives -128. Every other
    // resolution text, known or not, keeps 5. A value that is not a whole number within int reads
    // as 0; this includes 4294967296, which is 2^32. NULL stays null.
    const Case cases[] = {
        {"7-bit MSB scales", "7_msb", "5", 640},
        {"14 bits keeps", "14", "5", 5},
        {"7-bit LSB keeps", "7_lsb", "5", 5},
        {"unknown resolution text is 14 bits", "fourteen", "5", 5},
        {"whole real number", "7_msb", "2.0", 256},
        {"fraction reads as 0", "7_msb", "2.5", 0},
        {"text reads as 0", "7_msb", "'twelve'", 0},
        {"blob reads as 0", "7_msb", "x'01'", 0},
        {"null stays null", "7_msb", "NULL", QJsonValue::Null},
        {"negative scales", "7_msb", "-1", -128},
        {"beyond int reads as 0", "7_msb", "4294967296", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rewrites derived.db from scratch, since write removes the file first, and
        // changes only binding 1. The min_value text is spliced in as SQL, so 'twelve' arrives as
        // a string and x'01' as a blob.
        const ParameterCatalog catalog(fixture.writeSample(
            QStringLiteral("derived.db"), std::string("UPDATE bindings SET resolution='") + c.resolution +
                                              "', min_value=" + c.minValue + " WHERE id=1;"));
        ASSERT_EQ(catalog.errorString(), QString());
        QString error;
        // The full rows of product 1 are read, and binding 1 is picked by id wherever it falls in
        // the list.
        const QJsonObject row = rowWithId(catalog.bindings(QStringLiteral("CC"), 1, &error), 1);
        EXPECT_EQ(row.value("zentrel_min"), c.zentrelMin);
    }

}

TEST_F(CatalogBindingsTest, RegisteredParametersComeFromTheStandardListForEveryProduct)
{
    const ParameterCatalog catalog(fixture.writeSample(QStringLiteral("ccnrpn.db")));
    ASSERT_EQ(catalog.errorString(), QString());
    // Preset to show that the RPN call clears it.
    QString error = QStringLiteral("stale");
    const QJsonArray product0 = catalog.bindings(QStringLiteral("RPN"), &error);
    EXPECT_EQ(error, QString());
    // The RPN list does not depend on the file. Product 0, the unknown id 42 and product 12, which
    // has its own RPN binding 5, all get the same 16 entries.
    ASSERT_EQ(product0.size(), 16);
    EXPECT_EQ(catalog.bindings(QStringLiteral("RPN"), 42, &error), product0);
    // The product's own RPN row is not listed: registered parameters are the standard ones.
    EXPECT_EQ(catalog.bindings(QStringLiteral("RPN"), 12, &error), product0);
    EXPECT_EQ(product0.first().toObject().value("origin"), "standard_rpn");

    // Without a catalog file the list is still there, with the catalog's error.
    const ParameterCatalog missing(fixture.path(QStringLiteral("missing.db")));
    // Cleared before each call so that each check sees only the text that call set. The RPN call
    // returns its list and still reports the catalog's error.
    error.clear();
    EXPECT_EQ(missing.bindings(QStringLiteral("RPN"), &error), product0);
    EXPECT_EQ(error, kUnavailable);
    error.clear();
    // CC and NRPN rows come only from the file, so both overloads answer empty with the same
    // error.
    EXPECT_TRUE(missing.bindings(QStringLiteral("CC"), &error).isEmpty());
    EXPECT_EQ(error, kUnavailable);
    error.clear();
    EXPECT_TRUE(missing.bindings(QStringLiteral("NRPN"), 5, &error).isEmpty());
    EXPECT_EQ(error, kUnavailable);
}

TEST_F(CatalogBindingsTest, AnUnknownProtocolIsRefused)
{
    const ParameterCatalog catalog(fixture.writeSample(QStringLiteral("ccnrpn.db")));
    // An empty path gives a catalog with no file. Both catalogs report the protocol error rather
    // than kUnavailable, so the protocol is checked before the file is used.
    const ParameterCatalog missing{QString()};
    // Protocol names match exactly: lower case, the empty string and a trailing space are all
    // refused.
    for (const QString &protocol : {QStringLiteral("SYSEX"), QStringLiteral("cc"), QString(), QStringLiteral("RPN ")}) {
        SCOPED_TRACE(protocol.toStdString());
        for (const ParameterCatalog *c : {&catalog, &missing}) {
            QString error;
            EXPECT_TRUE(c->bindings(protocol, &error).isEmpty());
            EXPECT_EQ(error, QStringLiteral("Unknown parameter protocol."));
            error.clear();
            EXPECT_TRUE(c->bindings(protocol, 1, &error).isEmpty());
            EXPECT_EQ(error, QStringLiteral("Unknown parameter protocol."));
        }
    }
    // The error text is optional.
    EXPECT_TRUE(catalog.bindings(QStringLiteral("SYSEX"), nullptr).isEmpty());
    // Leaving out the error pointer changes nothing about the rows: the sample's five CC rows
    // still come.
    EXPECT_EQ(catalog.bindings(QStringLiteral("CC"), nullptr).size(), 5);
}

TEST_F(CatalogBindingsTest, AQueryThatFailsHalfWayReturnsNoRows)
{
    // One CC row's minimum overflows when SQLite computes it.
    const ParameterCatalog catalog(fixture.writeSample(
        QStringLiteral("ccnrpn.db"),
        pickerViewWith("CASE WHEN b.id=4 THEN abs(-9223372036854775807-1) ELSE b.min_value END")));
    ASSERT_EQ(catalog.errorString(), QString());
    QString error;
    // abs of the smallest 64-bit integer makes SQLite raise an integer overflow, but only on
    // binding 4. Binding 4 is the third CC row in order, so two rows are already read when the
    // step fails. The whole result is still discarded, and the finish error is reported.
    EXPECT_TRUE(catalog.bindings(QStringLiteral("CC"), &error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("Cannot finish parameter catalog query."));
    // Rows that do not reach the bad one still come.
    error.clear();
    EXPECT_EQ(catalog.bindings(QStringLiteral("NRPN"), &error).size(), 2);
    EXPECT_EQ(error, QString());
}

} // namespace

} // namespace file_catalogbindings_test
