// The picker's entries built from fixture catalogs, and the list model that filters them.

#include "printers.h"
#include "catalogfixture.h"
#include "gatedcatalog.h"

#include "catalog/parametercatalog.h"
#include "catalog/parameterpickermodel.h"
#include "catalog/pickerentries.h"
#include "catalog/pickerpreload.h"

#include "support/modelchecker.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_pickerentries_test {

namespace {

// Beside the sample: Cutoff of Nordwerk's Lead 4 (no "poly" anywhere), an alias "PolyWave" for
// Acme's Wave 1, a 14-bit CC 1/33 and a 7-bit LSB CC 33 on Lead 4, and Élan's Vox with an NRPN
// binding only.
const char *const kExtraSql = R"sql(
INSERT INTO product_aliases VALUES(1,'PolyWave');
INSERT INTO parameters VALUES(20,5,'Cutoff','Filter',NULL,NULL),(21,5,'Mod Wheel','Control',NULL,NULL),
  (22,5,'Breath','Control',NULL,NULL),(23,7,'Formant','Voice',NULL,NULL);
INSERT INTO bindings VALUES
  (20,20,'CC',74,NULL,'7_msb',NULL,0,127,64,NULL,'any',0,0,0,'0-based',NULL,NULL,NULL,NULL),
  (21,21,'CC',1,33,'14',NULL,0,16383,0,NULL,'any',0,0,0,'0-based',NULL,NULL,NULL,NULL),
  (22,22,'CC',NULL,33,'7_lsb',NULL,0,127,0,NULL,'any',0,0,0,'0-based',NULL,NULL,NULL,NULL),
  (23,23,'NRPN',3,4,'14',NULL,0,16383,0,NULL,'any',0,0,0,'0-based',NULL,NULL,NULL,NULL);
)sql";

// Joins name and product with "@", so the same parameter on two products stays apart in the
// compared lists.
QStringList namesOf(const QVector<PickerEntry> &entries)
{
    QStringList names;
    for (const PickerEntry &entry : entries)
        names.append(entry.name + QLatin1Char('@') + entry.product);
    return names;
}

// Reads the visible rows in their order, in the same "name@product" form, to compare against
// expected lists.
QStringList visibleNames(const ParameterPickerModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.append(model.entry(row)->name + QLatin1Char('@') + model.entry(row)->product);
    return names;
}

// Returns the first entry that matches both name and product; a miss records a non-fatal failure
// and returns null.
const PickerEntry *find(const QVector<PickerEntry> &entries, const QString &name, const QString &product)
{
    for (const PickerEntry &entry : entries) {
        if (entry.name == name && entry.product == product)
            return &entry;
    }
    ADD_FAILURE() << "no entry " << name.toStdString() << " of " << product.toStdString();
    return nullptr;
}

class PickerEntriesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        catalog = std::make_unique<ParameterCatalog>(fixture.writeSample(QStringLiteral("ccnrpn.db"), kExtraSql));
        ASSERT_EQ(catalog->errorString(), QString());
        // Builds both sets, all and CC-only, at once on the test thread, without going through the
        // preload.
        data = buildPickerData(*catalog);
    }
    // Prepared before the model is made, so that it adopts at once.
    void prepare()
    {
        preloadPickerEntries(catalog.get());
        pickerPreloadState(catalog.get())->future.waitForFinished();
    }

    CatalogFixture fixture;
    std::unique_ptr<ParameterCatalog> catalog;
    PickerData data;
};

TEST_F(PickerEntriesTest, OneEntryPerParameterWithItsBindingsAndLabel)
{
    const PickerEntries &all = *data.all;
    EXPECT_EQ(all.error, QString());
    const PickerEntry *cutoff = find(all.databaseEntries, QStringLiteral("Cutoff"), QStringLiteral("Wave 1"));
    ASSERT_NE(cutoff, nullptr);
    EXPECT_EQ(cutoff->bindings.size(), 2);
    EXPECT_EQ(cutoff->label, QStringLiteral("CC 74   |   NRPN MSB 1, LSB 8 (#136)"));
    EXPECT_EQ(entryProtocols(*cutoff), (QStringList{"CC", "NRPN"}));
    EXPECT_EQ(cutoff->manufacturer, QStringLiteral("Acme"));
    EXPECT_EQ(cutoff->section, QStringLiteral("Filter"));
    // The product's aliases are joined by newlines, in the form the search text includes them.
    EXPECT_EQ(cutoff->aliases, QStringLiteral("Wave One\nPolyWave"));
    EXPECT_EQ(cutoff->productId, 1);
    EXPECT_FALSE(cutoff->standard);
    // The sort key is the lowercased name, manufacturer, product and section, separated by the
    // \x1f unit separator.
    EXPECT_EQ(cutoff->sortKey, QStringLiteral("cutoff\x1f" "acme\x1f" "wave 1\x1f" "filter"));
    // Names, aliases, the search words of both bindings with their protocols, and the label.
    EXPECT_EQ(cutoff->searchText, QStringLiteral("cutoff acme wave 1 filter wave one\npolywave brightness lowpass cc "
                                                 "brightness fine nrpn cc 74   |   nrpn msb 1, lsb 8 (#136)"));

    // A 14-bit CC shows both numbers, while a 7-bit LSB binding without an MSB shows only CC 33.
    EXPECT_EQ(find(all.databaseEntries, QStringLiteral("Mod Wheel"), QStringLiteral("Lead 4"))->label,
              QStringLiteral("CC MSB 1, LSB 33"));
    EXPECT_EQ(find(all.databaseEntries, QStringLiteral("Breath"), QStringLiteral("Lead 4"))->label,
              QStringLiteral("CC 33"));
}

TEST_F(PickerEntriesTest, EntriesAreSortedByNameThenProductAndSplitByProtocol)
{
    const PickerEntries &all = *data.all;
    // Entries are ordered by sort key, so the manufacturer decides between the two Cutoffs: "acme"
    // sorts before "nordwerk", putting Wave 1 before Lead 4.
    EXPECT_EQ(namesOf(all.databaseEntries),
              (QStringList{"Breath@Lead 4", "Cutoff@Wave 1", "Cutoff@Lead 4", "Filter Mode@Lead 4", "Formant@Vox",
                           "Mod Wheel@Lead 4", "Osc Wave@Wave 1", "Pan Fine@Lead 4", "Resonance@Wave 1",
                           "Volume@Lead 4"}));
    // The standard list is fixed at 16 entries, each with product 0 and only the RPN protocol.
    ASSERT_EQ(all.rpnEntries.size(), 16);
    for (const PickerEntry &entry : all.rpnEntries) {
        EXPECT_TRUE(entry.standard);
        EXPECT_EQ(entry.productId, 0);
        EXPECT_EQ(entryProtocols(entry), QStringList{"RPN"});
    }
    const PickerEntry *bend = find(all.rpnEntries, QStringLiteral("Pitch bend sensitivity"), QStringLiteral("Standard RPN"));
    ASSERT_NE(bend, nullptr);
    EXPECT_EQ(bend->label, QStringLiteral("RPN MSB 0, LSB 0 (#0)"));
    EXPECT_EQ(find(all.rpnEntries, QStringLiteral("Roll angle"), QStringLiteral("Standard RPN"))->label,
              QStringLiteral("RPN MSB 61, LSB 8 (#7816)"));

    QStringList devices;
    for (const PickerDevice &device : all.devices)
        devices.append(QStringLiteral("%1 %2").arg(device.productId).arg(device.label));
    EXPECT_EQ(devices, (QStringList{"1 Acme / Wave 1", "5 Nordwerk / Lead 4", "7 Élan / Vox"}));
    // A device's search key is its lowercased label followed by its aliases, so typing an alias
    // can find the device.
    EXPECT_EQ(all.devices.front().searchKey, QStringLiteral("acme / wave 1 wave one\npolywave"));
}

TEST_F(PickerEntriesTest, TheCcOnlySetKeepsOnlyCcBindingsAndTheirProducts)
{
    const PickerEntries &cc = *data.ccOnly;
    // Filter Mode and Formant have no CC binding and drop out of the CC-only set, and the standard
    // RPN list is empty there.
    EXPECT_EQ(namesOf(cc.databaseEntries),
              (QStringList{"Breath@Lead 4", "Cutoff@Wave 1", "Cutoff@Lead 4", "Mod Wheel@Lead 4", "Osc Wave@Wave 1",
                           "Pan Fine@Lead 4", "Resonance@Wave 1", "Volume@Lead 4"}));
    EXPECT_TRUE(cc.rpnEntries.isEmpty());
    const PickerEntry *cutoff = find(cc.databaseEntries, QStringLiteral("Cutoff"), QStringLiteral("Wave 1"));
    EXPECT_EQ(cutoff->label, QStringLiteral("CC 74"));
    EXPECT_EQ(cutoff->bindings.size(), 1);
    // With the NRPN binding removed, the label and the search text keep only the CC parts.
    EXPECT_EQ(cutoff->searchText,
              QStringLiteral("cutoff acme wave 1 filter wave one\npolywave cc 74 brightness lowpass cc"));
    QList<uint16_t> products;
    for (const PickerDevice &device : cc.devices)
        products.append(device.productId);
    EXPECT_EQ(products, (QList<uint16_t>{1, 5})) << "Vox has no CC binding";
}

TEST_F(PickerEntriesTest, AMissingCatalogGivesTheStandardListAndItsError)
{
    const ParameterCatalog missing(fixture.path(QStringLiteral("missing.db")));
    // A catalog that cannot be opened still yields the 16 standard entries, while both sets carry
    // the same error message.
    const PickerData missingData = buildPickerData(missing);
    EXPECT_TRUE(missingData.all->databaseEntries.isEmpty());
    EXPECT_EQ(missingData.all->rpnEntries.size(), 16);
    EXPECT_TRUE(missingData.all->devices.isEmpty());
    EXPECT_EQ(missingData.all->error, QStringLiteral("Parameter catalog is unavailable."));
    EXPECT_EQ(missingData.ccOnly->error, QStringLiteral("Parameter catalog is unavailable."));
}

TEST_F(PickerEntriesTest, TheModelFiltersByTokensAndDevice)
{
    prepare();
    ParameterPickerModel model(catalog.get(), false);
    ModelChecker checker(&model);
    EXPECT_FALSE(model.isLoading());

    const struct Case
    {
        const char *text;
        int device;
        QStringList expected;
    } cases[] = {
        {"Cutoff POLY", -1, {"Cutoff@Wave 1"}},
        {"cutoff", -1, {"Cutoff@Wave 1", "Cutoff@Lead 4"}},
        {"  ", -1,
         {"Breath@Lead 4", "Cutoff@Wave 1", "Cutoff@Lead 4", "Filter Mode@Lead 4", "Formant@Vox", "Mod Wheel@Lead 4",
          "Osc Wave@Wave 1", "Pan Fine@Lead 4", "Resonance@Wave 1", "Volume@Lead 4"}},
        {"", 1, {"Cutoff@Wave 1", "Osc Wave@Wave 1", "Resonance@Wave 1"}},
        {"nrpn", 5, {"Filter Mode@Lead 4"}},
        {"#136", -1, {"Cutoff@Wave 1"}},
        {"BRIGHTNESS\tfine", -1, {"Cutoff@Wave 1"}},
        {"e\u0301lan", -1, {"Formant@Vox"}}, // decomposed é finds the composed name
        {"pitch", 0, {"Pitch bend sensitivity@Standard RPN"}},
        {"pitch", -1, {}},
        {"", 42, {}},
    };
    // Tokens split on any whitespace, tabs included; all must match, ignoring case and
    // composition. Device -1 shows catalog entries only, 0 only the standard list, and an unknown
    // id shows nothing.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        model.setFilter(QString::fromUtf8(c.text), c.device);
        EXPECT_EQ(visibleNames(model), c.expected);
        // The filter text is stored exactly as given, not trimmed or lowercased.
        EXPECT_EQ(model.filterText(), QString::fromUtf8(c.text));
        EXPECT_EQ(model.deviceId(), c.device);
    }
    model.setFilter(QString(), 0);
    EXPECT_EQ(model.rowCount(), 16);
    model.setFilter(QStringLiteral("sound"), 0);
    // "sound" narrows the standard list from 16 to 9.
    EXPECT_EQ(model.rowCount(), 9);
}

TEST_F(PickerEntriesTest, TheModelAnswersNameToolTipAndAccessibleText)
{
    prepare();
    ParameterPickerModel model(catalog.get(), false);
    ModelChecker checker(&model);
    model.setFilter(QStringLiteral("cutoff poly"), -1);
    ASSERT_EQ(model.rowCount(), 1);
    const QModelIndex index = model.index(0, 0);
    EXPECT_EQ(index.data(Qt::DisplayRole).toString(), QStringLiteral("Cutoff"));
    // The tooltip lists name, manufacturer, product, section and label on separate lines; the
    // accessible text joins them with commas and leaves out the section.
    EXPECT_EQ(index.data(Qt::ToolTipRole).toString(),
              QStringLiteral("Cutoff\nAcme\nWave 1\nFilter\nCC 74   |   NRPN MSB 1, LSB 8 (#136)"));
    EXPECT_EQ(index.data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Cutoff, Acme, Wave 1, CC 74   |   NRPN MSB 1, LSB 8 (#136)"));
    EXPECT_FALSE(index.data(Qt::EditRole).isValid());
    // The list is flat, so a row has no children; a row outside the visible range gives a null
    // entry.
    EXPECT_EQ(model.rowCount(index), 0);
    EXPECT_EQ(model.entry(1), nullptr);
    EXPECT_EQ(model.entry(-1), nullptr);
}

TEST_F(PickerEntriesTest, ACatalogNameThatLooksLikeMarkupIsAPlainToolTip)
{
    const ParameterCatalog marked(fixture.writeSample(
        QStringLiteral("marked.db"), "UPDATE parameters SET parameter_name='<img src=\"x.png\">Cutoff' WHERE id=1;"));
    preloadPickerEntries(&marked);
    pickerPreloadState(&marked)->future.waitForFinished();
    ParameterPickerModel model(&marked, false);
    model.setFilter(QStringLiteral("x.png"), -1);
    ASSERT_EQ(model.rowCount(), 1);
    const QString toolTip = model.index(0, 0).data(Qt::ToolTipRole).toString();
    EXPECT_FALSE(toolTip.contains(QLatin1String("<img"))) << toolTip.toStdString();
    // The angle bracket is escaped in the tooltip, so it shows as text instead of being read as an
    // image tag.
    EXPECT_TRUE(toolTip.contains(QLatin1String("&lt;img"))) << toolTip.toStdString();
}

TEST_F(PickerEntriesTest, ACcOnlyModelShowsTheCcSet)
{
    prepare();
    ParameterPickerModel model(catalog.get(), true);
    ModelChecker checker(&model);
    model.setFilter(QStringLiteral("lead"), -1);
    EXPECT_EQ(visibleNames(model), (QStringList{"Breath@Lead 4", "Cutoff@Lead 4", "Mod Wheel@Lead 4", "Pan Fine@Lead 4",
                                                "Volume@Lead 4"}));
    model.setFilter(QString(), 0);
    // The CC-only set has no standard entries, so device 0 shows nothing.
    EXPECT_EQ(model.rowCount(), 0) << "no RPN entries in a CC-only set";
}

TEST_F(PickerEntriesTest, AModelMadeBeforeTheJobFinishesLoadsLater)
{
    GatedCatalog gated(catalog->path());
    ParameterPickerModel model(&gated, false);
    ModelChecker checker(&model);
    QSignalSpy loaded(&model, &ParameterPickerModel::loaded);
    ASSERT_TRUE(model.isLoading());
    // The filter set while loading is stored and shows no rows until the entries arrive.
    model.setFilter(QStringLiteral("cutoff"), -1);
    EXPECT_EQ(model.rowCount(), 0);

    const std::shared_ptr<PickerPreloadState> state = pickerPreloadState(&gated);
    ASSERT_NE(state, nullptr);
    gated.open();
    state->future.waitForFinished();
    // As with the picker, the queued delivery must run before the model leaves loading and emits
    // loaded, once.
    for (int i = 0; i < 10 && model.isLoading(); ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(model.isLoading());
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(visibleNames(model), (QStringList{"Cutoff@Wave 1", "Cutoff@Lead 4"})) << "the stored filter applies";
    // The loaded data stays in the shared state, so the model made next adopts it at once, without
    // loading.
    ASSERT_TRUE(state->data.has_value()) << "kept for later models";

    ParameterPickerModel later(&gated, false);
    EXPECT_FALSE(later.isLoading());
    EXPECT_EQ(later.entries().databaseEntries.size(), 10);
}

} // namespace

} // namespace file_pickerentries_test
