/*
 * Tests the seams between the pipe editor and what it is handed: the process-wide parameter
 * catalog with its lazy builder and empty fallback, enum definitions, the hub link status values,
 * microtunings, and the IPipeDocument surface. OneProductCatalog knows only product id 5 and names
 * CC records, and can count its live instances through an int it is given. CurrentCatalogTest
 * clears the builder and the current catalog after each test, so no catalog carries into the next.
 * OneRowDocument is a one-cell item model backed by a four-slot pipe store. It lets
 * QAbstractItemModelTester run over the interface and lets spies watch its signals.
 */
#include "printers.h"

#include "pipes/hublinkstatus.h"
#include "pipes/iparametercatalog.h"
#include "pipes/ipipedocument.h"
#include "pipes/microtuning.h"
#include "pipes/pipemetatypes.h"
#include "pipes/valuetypes.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A catalog that knows one product and names CC records; counts its instances.
class OneProductCatalog : public IParameterCatalog
{
public:
    // With a counter, construction increments it and destruction decrements it, so a test can see
    // how many catalogs are alive; with nullptr nothing is counted.
    explicit OneProductCatalog(int *alive = nullptr) : m_alive(alive)
    {
        if (m_alive)
            ++*m_alive;
    }
    ~OneProductCatalog() override
    {
        if (m_alive)
            --*m_alive;
    }

    // Only id 5 is known. For any other id, out is left untouched and false is returned.
    bool productName(uint16_t id, CatalogProduct *out) const override
    {
        if (id != 5)
            return false;
        *out = {QStringLiteral("Maker"), QStringLiteral("Synth")};
        return true;
    }
    // Matches on the product name alone, without comparing the maker, and writes id only on a
    // match.
    bool findProduct(const CatalogProduct &product, uint16_t *id) const override
    {
        if (product.name != QStringLiteral("Synth"))
            return false;
        *id = 5;
        return true;
    }
    QString errorString() const override { return {}; }
    // Names CC records Cutoff and returns an empty string for every other type.
    QString parameterName(const pipe_t &pipe) const override
    {
        return pipe_get_type(&pipe) == PIPE_TYPE_CC ? QStringLiteral("Cutoff") : QString();
    }

private:
    int *m_alive;
};

class CurrentCatalogTest : public ::testing::Test
{
protected:
    // Runs after each test so that a builder lambda capturing a test's locals by reference does
    // not outlive them, and so the next test starts with no catalog.
    void TearDown() override
    {
        setParameterCatalogBuilder(nullptr);
        setParameterCatalog(nullptr);
    }
};

TEST_F(CurrentCatalogTest, WithoutACatalogAnEmptyOneAnswers)
{
    setParameterCatalog(nullptr);
    EXPECT_FALSE(hasParameterCatalog());
    // parameterCatalog still returns a catalog here. With neither a catalog nor a builder it hands
    // out an empty catalog that fails every lookup but is not made current.
    IParameterCatalog *catalog = parameterCatalog();
    ASSERT_NE(catalog, nullptr);
    EXPECT_FALSE(hasParameterCatalog()) << "the empty catalog is not made current";
    EXPECT_EQ(catalog->errorString(), QStringLiteral("Parameter catalog is unavailable."));
    CatalogProduct product;
    EXPECT_FALSE(catalog->productName(1, &product));
    // id starts at 77 to show that a failed findProduct leaves it unchanged.
    uint16_t id = 77;
    EXPECT_FALSE(catalog->findProduct({QStringLiteral("Maker"), QStringLiteral("Synth")}, &id));
    EXPECT_EQ(id, 77);
    pipe_t cc;
    pipe_init(&cc, PIPE_TYPE_CC);
    EXPECT_TRUE(catalog->parameterName(cc).isEmpty());
    EXPECT_EQ(catalog->enumDefinition(cc), nullptr);
    EXPECT_FALSE(catalog->factory());
    // error starts non-empty to show that bindings clears it instead of leaving stale text.
    QString error = QStringLiteral("stale");
    EXPECT_TRUE(catalog->bindings(QStringLiteral("CC"), &error).isEmpty());
    EXPECT_TRUE(error.isEmpty());
}

TEST_F(CurrentCatalogTest, TheBuilderMakesTheCatalogOnFirstUseOnly)
{
    int built = 0;
    int alive = 0;
    setParameterCatalog(nullptr);
    setParameterCatalogBuilder([&] {
        ++built;
        return std::make_unique<OneProductCatalog>(&alive);
    });
    // The first call runs the builder and makes its result current. The second call returns the
    // same pointer without building again.
    IParameterCatalog *first = parameterCatalog();
    EXPECT_TRUE(hasParameterCatalog());
    EXPECT_EQ(parameterCatalog(), first);
    EXPECT_EQ(built, 1);
    CatalogProduct product;
    ASSERT_TRUE(first->productName(5, &product));
    EXPECT_EQ(product, (CatalogProduct{QStringLiteral("Maker"), QStringLiteral("Synth")}));
    uint16_t id = 0;
    EXPECT_TRUE(first->findProduct({QStringLiteral("Maker"), QStringLiteral("Synth")}, &id));
    EXPECT_EQ(id, 5);

    // A catalog set explicitly replaces the built one, which is deleted.
    setParameterCatalog(std::make_unique<OneProductCatalog>(&alive));
    // alive stays at 1: the new catalog counted up and the built one it replaced counted down.
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(built, 1);
    // Clearing makes the next use build again.
    setParameterCatalog(nullptr);
    // Clearing deletes the explicit catalog but keeps the builder, so the next parameterCatalog
    // call builds a second catalog.
    EXPECT_EQ(alive, 0);
    parameterCatalog();
    EXPECT_EQ(built, 2);
    EXPECT_EQ(alive, 1);
}

TEST_F(CurrentCatalogTest, ThePreloadSlotLivesWithTheCatalog)
{
    // The weak_ptr shows when the state is released: once the catalog holding it is destroyed at
    // the end of the block, no owner remains.
    auto state = std::make_shared<int>(3);
    std::weak_ptr<int> watch = state;
    {
        OneProductCatalog catalog;
        EXPECT_FALSE(catalog.preloadState());
        // preloadState returns a reference to a shared_ptr slot, so moving state into it leaves
        // the catalog as the only owner.
        catalog.preloadState() = std::move(state);
        EXPECT_TRUE(catalog.preloadState());
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
}

TEST(EnumDefinitions, EntriesAreFoundByRangeAndTravelInVariants)
{
    auto definition = std::make_shared<EnumDefinition>();
    // The ranges 0, 1-63 and 64-127 are inclusive. entryFor returns the entry whose range holds
    // the value, and null for values outside all of them, such as 128 and -1.
    definition->values = {
        {0, 0, EnumValueKind::Point, QStringLiteral("Off")},
        {1, 63, EnumValueKind::Discrete, QStringLiteral("Low")},
        {64, 127, EnumValueKind::Continuous, QStringLiteral("High")},
    };
    EXPECT_EQ(definition->entryFor(0)->label, QStringLiteral("Off"));
    EXPECT_EQ(definition->entryFor(63)->label, QStringLiteral("Low"));
    EXPECT_EQ(definition->entryFor(64)->kind, EnumValueKind::Continuous);
    EXPECT_EQ(definition->entryFor(128), nullptr);
    EXPECT_EQ(definition->entryFor(-1), nullptr);

    // An EnumDefinitionPtr keeps the same pointer through a QVariant round trip, and a null one
    // stays null.
    const EnumDefinitionPtr shared = definition;
    const QVariant carried = QVariant::fromValue(shared);
    EXPECT_EQ(carried.value<EnumDefinitionPtr>(), shared);
    EXPECT_EQ(QVariant::fromValue(EnumDefinitionPtr()).value<EnumDefinitionPtr>(), nullptr);
}

TEST(HubLinkStatusValues, TheLinkStatesAndTheirNumbers)
{
    EXPECT_EQ(HubLinkStatus::STATUS_DISCONNECTED, 0);
    EXPECT_EQ(HubLinkStatus::STATUS_CONNECTED, 1);
    EXPECT_EQ(HubLinkStatus::STATUS_SYNCING, 2);
    EXPECT_EQ(HubLinkStatus::STATUS_IN_SYNC, 3);
    EXPECT_EQ(HubLinkStatus::STATUS_FIRMWARE_UPGRADE, 4);
    // A class that derives from it names the same values, as the hub mirror does.
    struct Mirror : HubLinkStatus {};
    EXPECT_EQ(Mirror::STATUS_IN_SYNC, HubLinkStatus::STATUS_IN_SYNC);
    // A status named through the derived class still has the enum's own type, so a QVariant
    // holding it reads back as HubLinkStatus::Status.
    const Mirror::Status status = Mirror::STATUS_FIRMWARE_UPGRADE;
    EXPECT_EQ(QVariant::fromValue(status).value<HubLinkStatus::Status>(), HubLinkStatus::STATUS_FIRMWARE_UPGRADE);
}

TEST(Microtunings, EmptyMeansNeitherNameNorValues)
{
    // A microtuning is empty only when both its name and its values are empty; a name alone or a
    // single value makes it non-empty.
    EXPECT_TRUE(Microtuning().isEmpty());
    EXPECT_FALSE((Microtuning{QStringLiteral("(Not connected, tuning name unknown)"), {}}).isEmpty());
    EXPECT_FALSE((Microtuning{QString(), {701.955f}}).isEmpty());
}

// A document of one pipeline row holding one Transpose pipe: enough to show the surface compiles
// into a working item model and that its signals carry their arguments.
class OneRowDocument : public IPipeDocument
{
public:
    // The arrays are declared before the store, mappings and editor, so they exist when this body
    // passes them in. Slot 1 gets a Transpose pipe, the store is laid over the four slots, the
    // mappings over four records and 128 key heads, and the editor over the store.
    OneRowDocument()
    {
        pipe_init(&m_slots[1], PIPE_TYPE_TRANSPOSE);
        m_store.setStorage(m_slots, 4, nullptr, nullptr);
        m_mappings.init(&m_store, m_records, 4, m_keyHeads, nullptr);
        m_editor = MidiPipesEditor(&m_store);
    }

    // One root row of one column; valid items have no children, which QAbstractItemModelTester
    // checks.
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : 1; }
    int columnCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : 1; }
    QModelIndex index(int row, int column, const QModelIndex &parent) const override
    {
        return hasIndex(row, column, parent) ? createIndex(row, column) : QModelIndex();
    }
    QModelIndex parent(const QModelIndex &) const override { return {}; }
    // The only valid index is the single cell, so both roles answer for pipe 1; any other role
    // gives an invalid variant.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return {};
        if (role == PipeRecordRole)
            return QVariant::fromValue(m_slots[1]);
        if (role == PipeIdRole)
            return 1;
        return {};
    }

    const MidiPipes &pipes() const override { return m_store; }
    const MidiMappings &mappings() const override { return m_mappings; }
    pipe_t pipeAt(pipe_id_t id) const override { return m_store.pipe(id); }
    const MidiPipesEditor &pipeHeap() const override { return m_editor; }
    // Only pipe 1 has a cell, and every other id maps to an invalid index.
    QModelIndex indexOfPipe(pipe_id_t id) const override { return id == 1 ? index(0, 0, {}) : QModelIndex(); }
    size_t version() const override { return m_version; }
    bool isDeviceConnected() const override { return false; }
    // Forwards to the process-wide catalog.
    IParameterCatalog *parameterCatalog() const override { return ::parameterCatalog(); }
    bool mappingAt(uint16_t index, mapping_t *out) const override { return m_mappings.mapping(index, out); }
    // Only direct updates are applied; a non-direct one returns false with error cleared. Each
    // change to paramIndex 1 writes its value into byte 0 of the pipe's slot, and other indexes
    // are ignored. Then the version is bumped and versionChanged, paramChanged for the first
    // change and pipeChanged are emitted in that order. id must index one of the four slots, and
    // changes must hold at least one entry because front() is read.
    bool applyParameterUpdate(pipe_id_t id, const pipe_t *, const ParamEdit::Changes &changes, bool direct, bool,
                              QString *error) override
    {
        if (error)
            error->clear();
        if (!direct)
            return false;
        for (const ParamChange &c : changes) {
            if (c.paramIndex == 1)
                m_slots[id].bytes[0] = uint8_t(c.value);
        }
        ++m_version;
        emit versionChanged(m_version);
        emit paramChanged(indexOfPipe(id), ParamIndex(changes.front().paramIndex));
        emit pipeChanged(indexOfPipe(id));
        return true;
    }
    // The mapping calls are stubs that change nothing and return 0 where a value is needed.
    uint16_t map(pipe_id_t, uint8_t, uint32_t, uint32_t) override { return 0; }
    int remap(const MidiMappings::param_info_t &, const MidiMappings::param_info_t &) override { return 0; }
    void unmap(uint8_t, uint16_t) override {}
    // Always refuses a binding, and fills error when one is given.
    bool applyParameterBinding(pipe_id_t, const QJsonObject &, QString *error, const pipe_t *) override
    {
        if (error)
            *error = QStringLiteral("The selected parameter has an unsupported configuration.");
        return false;
    }

private:
    pipe_t m_slots[4] = {};
    mapping_t m_records[4] = {};
    uint16_t m_keyHeads[128] = {};
    MidiPipes m_store;
    MidiMappings m_mappings;
    MidiPipesEditor m_editor;
    size_t m_version = 0;
};

TEST(PipeDocumentSurface, AFakeDocumentServesThePipeModel)
{
    // Registers the value types before the spies and the tester are made, so the signal arguments
    // and the record role can travel through QVariant.
    registerValueTypes();
    OneRowDocument document;
    // Fatal mode makes any breach of the model contract the tester finds stop the test.
    QAbstractItemModelTester tester(&document, QAbstractItemModelTester::FailureReportingMode::Fatal);
    IPipeDocument *surface = &document;

    QSignalSpy versions(surface, &IPipeDocument::versionChanged);
    QSignalSpy params(surface, &IPipeDocument::paramChanged);
    QSignalSpy pipes(surface, &IPipeDocument::pipeChanged);

    const pipe_t before = surface->pipeAt(1);
    EXPECT_EQ(pipe_get_type(&before), PIPE_TYPE_TRANSPOSE);
    const QModelIndex cell = surface->indexOfPipe(1);
    ASSERT_TRUE(cell.isValid());
    EXPECT_EQ(cell.data(IPipeDocument::PipeIdRole).toInt(), 1);
    EXPECT_EQ(cell.data(IPipeDocument::PipeRecordRole).value<pipe_t>(), before);
    EXPECT_FALSE(surface->indexOfPipe(2).isValid());

    QString error = QStringLiteral("stale");
    // A direct update setting paramIndex 1 to 7 writes 7 into byte 0, moves the version from 0 to
    // 1 and emits each signal once.
    ASSERT_TRUE(surface->applyParameterUpdate(1, &before, {{1, 7}}, true, false, &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(surface->pipeAt(1).bytes[0], 7);
    EXPECT_EQ(surface->version(), 1u);
    ASSERT_EQ(versions.count(), 1);
    EXPECT_EQ(versions.at(0).at(0).value<size_t>(), 1u);
    ASSERT_EQ(params.count(), 1);
    // paramChanged carries the pipe's cell and the changed paramIndex.
    EXPECT_EQ(params.at(0).at(0).toModelIndex(), cell);
    EXPECT_EQ(params.at(0).at(1).value<ParamIndex>(), 1u);
    EXPECT_EQ(pipes.count(), 1);

    // The store reports its four slots, and none of the four mapping records is in use.
    EXPECT_EQ(surface->pipes().count(), 4);
    EXPECT_EQ(surface->mappings().usedCount(), 0);
    EXPECT_NE(surface->parameterCatalog(), nullptr);
    EXPECT_FALSE(surface->applyParameterBinding(1, {}, &error, nullptr));
    EXPECT_EQ(error, QStringLiteral("The selected parameter has an unsupported configuration."));
}

} // namespace
