/*
 * Checks that an editor pipe is chosen by the record's type id. createEditorPipe and
 * EditorPipeRegistry call the maker registered for that id and fall back to UnknownPipe when no
 * maker is registered or the maker returns null. The overload with an owner and mappings must hand
 * both to the pipe and call buildParams exactly once. Records come from typed, the fallback is
 * recognised by isUnknownPipe, and BuildingPipe supplies record-dependent parameters to observe.
 * The last test checks that the group registration functions split type ids 1-38 between them and
 * together match EditorPipeRegistry::editorKinds().
 */
#include "printers.h"
#include "testkinds.h"

#include "pipecore/records_scale.h"
#include "pipes/editorkinds.h"
#include "pipes/editorpipefactory.h"
#include "pipes/ieditorpipeowner.h"
#include "pipes/unknownpipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_editorpipefactory_test {

namespace {

// A freshly initialised record of that type; the lookup mode is written only for Note to Degree
// records, so for every other type the argument has no effect.
pipe_t typed(uint8_t type, uint8_t lookupMode = 0)
{
    pipe_t p;
    pipe_init(&p, type);
    if (type == PIPE_TYPE_NOTE_TO_DEGREE)
        note_lookup_set_type(&p, lookupMode);
    return p;
}

// The cast alone would also accept a subclass, so the shape is checked too: exactly two
// parameters, the first at paramIndex 0 and the second named "Unknown" and showing the text "pipe"
// for the record.
bool isUnknownPipe(const IModelPipe &pipe, const pipe_t &record)
{
    const auto params = pipe.params();
    return dynamic_cast<const UnknownPipe *>(&pipe) && params.size() == 2 && params[0]->paramIndex() == 0 &&
           params[1]->name(record) == QStringLiteral("Unknown") &&
           params[1]->displayValue(record).toString() == QStringLiteral("pipe");
}

// An owner that provides nothing and is never shown; it gives the factory test a known address to
// compare the pipe's owner with.
class NullOwner : public IEditorPipeOwner
{
public:
    IPipeNameProvider *pipeNameProvider() const override { return nullptr; }
    ILiveDeviceInfo *liveDeviceInfo() const override { return nullptr; }
    bool isShownInWindow() const override { return false; }
    QString catalogParameterName(const pipe_t &) const override { return {}; }
};

// A kind whose record-dependent parameters come from buildParams: one per set bit of byte 0.
class BuildingPipe : public testkinds::FlagsPipe
{
public:
    // Counts its calls and keeps the number of mappings, so the test can see that the factory
    // calls it once with the mappings it was given. For byte 0 = 0x05, bits 0 and 2 are set, so
    // parameters 20 and 22 are added and 21 is not.
    void buildParams(const pipe_t &pipe, const Mappings &mappings) override
    {
        ++builds;
        seenMappings = mappings.size();
        for (int bit = 0; bit < 8; ++bit) {
            if (pipe.bytes[0] & (1 << bit))
                addParam(20 + bit, 0, 20 + bit, this);
        }
    }
    int builds = 0;
    size_t seenMappings = 0;
};

// A plain function, so the registry can hand back its address and the test can compare it with
// &makeBuilding.
std::unique_ptr<BasePipe> makeBuilding(const pipe_t &)
{
    return std::make_unique<BuildingPipe>();
}

// Declines lookup mode 3 as the Note to Degree maker does.
std::unique_ptr<BasePipe> makeByLookupMode(const pipe_t &pipe)
{
    // Modes 0-2 give a pipe; for mode 3 the null result makes the registry fall back to
    // UnknownPipe, as the registry test checks.
    if (note_lookup_get_type(&pipe) > 2)
        return nullptr;
    return std::make_unique<testkinds::FlagsPipe>();
}

// Covers the empty slot (id 0), unregistered ids from 39 up to the highest, 63, and a registered
// kind whose maker declines the record.
TEST(EditorPipeFactory, UnusedAndUnknownTypeIdsGiveTheUnknownPipe)
{
    struct Case { const char *name; pipe_t record; };
    const Case cases[] = {
        {"empty slot", typed(0)},
        {"first undefined id", typed(39)},
        {"undefined id 45", typed(45)},
        {"highest id", typed(63)},
        {"note to degree, lookup mode 3", typed(PIPE_TYPE_NOTE_TO_DEGREE, 3)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto pipe = createEditorPipe(c.record);
        ASSERT_TRUE(pipe);
        EXPECT_TRUE(isUnknownPipe(*pipe, c.record));
    }
}

TEST(EditorPipeFactory, EveryTypeIdAnswers)
{
    for (int type = 0; type < 64; ++type) {
        SCOPED_TRACE(type);
        // Note to Degree is tried with lookup modes 0-3, so its declining mode 3 is covered as
        // well; every other id runs once with mode 0.
        for (uint8_t mode = 0; mode < (type == PIPE_TYPE_NOTE_TO_DEGREE ? 4 : 1); ++mode) {
            const pipe_t record = typed(uint8_t(type), mode);
            const auto pipe = createEditorPipe(record);
            ASSERT_TRUE(pipe);
            const auto params = pipe->params();
            ASSERT_FALSE(params.empty());
            // Every kind, the unknown pipe included, starts its parameters with the one keyed
            // "bypass".
            EXPECT_EQ(params.front()->key(record), QStringLiteral("bypass"));
            for (const IParam *param : params) {
                // Every parameter answers for the record without failing.
                (void)param->name(record);
                (void)param->value(record);
                (void)param->displayValue(record);
                (void)param->valueToolTip(record);
            }
        }
    }
}

TEST(EditorPipeFactory, TheRegistryChoosesByTypeIdAndFallsBackToUnknown)
{
    EditorPipeRegistry registry;
    registry.add(PIPE_TYPE_FILTER, makeBuilding);
    registry.add(PIPE_TYPE_NOTE_TO_DEGREE, makeByLookupMode);
    // 64 lies past the six-bit type ids, so this add is dropped and maker(64) below answers null.
    registry.add(64, makeBuilding); // no such type id: ignored

    EXPECT_EQ(registry.maker(PIPE_TYPE_FILTER), &makeBuilding);
    EXPECT_EQ(registry.maker(PIPE_TYPE_TRANSPOSE), nullptr);
    EXPECT_EQ(registry.maker(64), nullptr);

    // make uses the registered maker when there is one, and UnknownPipe when there is none or the
    // maker returns null.
    EXPECT_NE(dynamic_cast<BuildingPipe *>(registry.make(typed(PIPE_TYPE_FILTER)).get()), nullptr);
    EXPECT_NE(dynamic_cast<UnknownPipe *>(registry.make(typed(PIPE_TYPE_TRANSPOSE)).get()), nullptr);
    EXPECT_NE(dynamic_cast<testkinds::FlagsPipe *>(registry.make(typed(PIPE_TYPE_NOTE_TO_DEGREE, 2)).get()), nullptr);
    EXPECT_NE(dynamic_cast<UnknownPipe *>(registry.make(typed(PIPE_TYPE_NOTE_TO_DEGREE, 3)).get()), nullptr);

    // The type id is bits 0-5 of byte 10: bypass and broken do not change the choice.
    pipe_t flagged = typed(PIPE_TYPE_FILTER);
    pipe_set_bypass(&flagged, 1);
    pipe_set_broken(&flagged, 1);
    EXPECT_NE(dynamic_cast<BuildingPipe *>(registry.make(flagged).get()), nullptr);
}

TEST(EditorPipeFactory, TheFactorySetsTheOwnerAndBuildsOnce)
{
    EditorPipeRegistry registry;
    registry.add(PIPE_TYPE_FILTER, makeBuilding);
    NullOwner owner;
    pipe_t record = typed(PIPE_TYPE_FILTER);
    record.bytes[0] = 0x05;
    // Three default mappings; only their count is checked, through seenMappings.
    const IModelPipe::Mappings mappings(3);

    const auto pipe = createEditorPipe(registry, record, &owner, mappings);
    auto *building = dynamic_cast<BuildingPipe *>(pipe.get());
    ASSERT_NE(building, nullptr);
    EXPECT_EQ(building->owner(), &owner);
    EXPECT_EQ(building->builds, 1);
    EXPECT_EQ(building->seenMappings, 3u);
    ASSERT_NE(building->findParam(20), nullptr);
    ASSERT_NE(building->findParam(22), nullptr);
    EXPECT_EQ(building->findParam(21), nullptr);
    // The record-dependent parameters come after the fixed ones.
    EXPECT_EQ(pipe->params().back()->paramIndex(), 22);

    // The overload without owner and mappings leaves the owner null.
    const auto headless = createEditorPipe(registry, record);
    EXPECT_EQ(dynamic_cast<BasePipe *>(headless.get())->owner(), nullptr);
}

TEST(EditorPipeFactory, EveryGroupRegistersOnlyItsOwnTypeIds)
{
    struct Group { const char *name; void (*registerKinds)(EditorPipeRegistry &); std::vector<int> ids; };
    const Group groups[] = {
        {"io", registerIoEditorKinds, {1, 2, 5, 6, 16}},
        {"clocked", registerClockedEditorKinds, {13, 14, 15, 32}},
        {"sequencer", registerSequencerEditorKinds, {29, 30}},
        {"timing", registerTimingEditorKinds, {8, 9, 22, 23, 31, 33}},
        {"filters", registerFilterEditorKinds, {4, 17, 26, 27, 28}},
        {"controller", registerControllerEditorKinds, {19, 20, 24, 25, 34}},
        {"note routing", registerNoteRoutingEditorKinds, {3, 7, 10, 18, 21}},
        {"parameters", registerParameterEditorKinds, {35, 36, 37}},
        {"scales", registerScaleEditorKinds, {11, 12, 38}},
    };
    // Counts, per type id, how many groups list it; each of 1-38 must end at exactly one.
    std::vector<int> owners(64, 0);
    for (const auto &g : groups) {
        SCOPED_TRACE(g.name);
        EditorPipeRegistry registry;
        g.registerKinds(registry);
        for (int type = 0; type < 64; ++type) {
            const bool own = std::find(g.ids.begin(), g.ids.end(), type) != g.ids.end();
            owners[type] += own;
            if (!own) {
                // A group's registry must answer null for every id outside its own list, so no
                // group registers another group's kinds.
                EXPECT_EQ(registry.maker(uint8_t(type)), nullptr) << type;
            }
        }
    }
    // The groups cover the kinds 1-38 once each and leave 0 and 39-63 to the unknown pipe.
    for (int type = 0; type < 64; ++type)
        EXPECT_EQ(owners[type], type >= 1 && type <= 38 ? 1 : 0) << type;

    EditorPipeRegistry all;
    registerEditorKinds(all);
    for (int type = 0; type < 64; ++type) {
        // Registering every group into a fresh registry must give, id for id, the same maker as
        // the built-in registry.
        EXPECT_EQ(all.maker(uint8_t(type)), EditorPipeRegistry::editorKinds().maker(uint8_t(type))) << type;
        if (type == 0 || type > 38) {
            EXPECT_EQ(all.maker(uint8_t(type)), nullptr) << type;
        }
    }
}

} // namespace

} // namespace file_editorpipefactory_test
