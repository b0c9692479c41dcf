// The look-ups that whole-preset export and import make for every pipe at once, held to the
// one-pipe look-ups they replace, and the block-wise store comparison of StoreDelta held to a
// record-by-record round trip: healthy stores, damaged chains, changes on block edges.

#include "storefixture.h"

#include "document/midipipelinetablemodel.h"
#include "document/storedelta.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <utility>

namespace {

// A table model bound to a fixture store, so the whole-table look-ups can be held against the
// per-pipe ones on the same data.
struct Rig
{
    StoreFixture store;
    MidiPipelineTableModel table;

    // The table sees later changes to these stores: the delta test edits the store after init and
    // still finds a difference through the table.
    void init() { table.init(&store.pipes, &store.mappings, nullptr); }

    void expectFindPipesAgrees()
    {
        // One entry per pipe id 0–255, holding that pipe's row and column, or (-1, -1) where
        // findPipe finds nothing.
        std::array<std::pair<int, int>, 256> cells;
        table.findPipes(&cells);
        for (int id = 0; id < 256; ++id) {
            SCOPED_TRACE(id);
            uint16_t row = 0;
            uint16_t column = 0;
            if (table.findPipe(pipe_id_t(id), &row, &column)) {
                EXPECT_EQ(cells[size_t(id)], std::make_pair(int(row), int(column)));
            } else {
                EXPECT_EQ(cells[size_t(id)], std::make_pair(-1, -1));
            }
        }
    }

    void expectParamInfosAgree()
    {
        const auto all = store.mappings.paramInfosOfAll();
        for (int id = 0; id < 256; ++id) {
            SCOPED_TRACE(id);
            EXPECT_EQ(all[size_t(id)], store.mappings.paramInfos(pipe_id_t(id)));
        }
    }
};

TEST(LookUpsAtOnce, FindPipesAnswersAsFindPipeForEveryId)
{
    struct Case { const char *name; void (*damage)(StoreFixture &); };
    // Each damage rewrites one next link after init; for example "two rows share a tail" points
    // pipe 5 of row 1 at pipe 2 of row 0.
    const Case cases[] = {
        {"healthy", [](StoreFixture &) {}},
        {"chain loops back to its middle", [](StoreFixture &s) { pipe_set_next(&s.pipeRecords[3], 2); }},
        {"pipe links to itself", [](StoreFixture &s) { pipe_set_next(&s.pipeRecords[2], 2); }},
        {"two rows share a tail", [](StoreFixture &s) { pipe_set_next(&s.pipeRecords[5], 2); }},
        {"link beyond the store", [](StoreFixture &s) { pipe_set_next(&s.pipeRecords[3], 250); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.store.pipes.setCount(64);
        rig.store.addRow(0, 0, {1, 2, 3});
        rig.store.addRow(1, 2, {4, 5, 6, 7});
        // An id that has a record but that no row reaches.
        rig.store.setTranspose(9, 4); // in the store, in no chain
        rig.init();
        rig.table.setComments({{0x0100, QStringLiteral("between")}});
        c.damage(rig.store);
        // Rebuilding after the damage lets the rows follow the broken links before both look-ups
        // run.
        rig.table.rebuildRows();
        rig.expectFindPipesAgrees();
    }
}

TEST(LookUpsAtOnce, ParamInfosOfAllAnswersAsParamInfosForEveryId)
{
    Rig rig;
    rig.store.addRow(0, 0, {1, 2, 3});
    rig.init();
    std::mt19937 random(5);
    for (int i = 0; i < 40; ++i) {
        // Ids 1–3 only, so the mappings crowd onto three pipes and their chains grow long.
        const pipe_id_t pipe = pipe_id_t(1 + random() % 3);
        rig.store.mappings.addMapping(nullptr, pipe, uint8_t(random() % 6),
                                      recordFor(uint8_t(random() % 4), uint8_t(random() % 16), pipe));
    }
    // Makes sure enough of the 40 adds landed for the comparison to mean something.
    ASSERT_GT(rig.store.mappings.usedCount(), 20);
    rig.expectParamInfosAgree();

    // A chain that loops and one that runs past the table.
    mapping_set_link(&rig.store.mappingRecords[3], 2);
    mapping_set_link(&rig.store.mappingRecords[2], 3);
    mapping_set_link(&rig.store.mappingRecords[5], 900);
    rig.expectParamInfosAgree();
}

TEST(LookUpsAtOnce, StoreDeltasTakeBackChangesOnAndAcrossBlockEdges)
{
    // The values sit around 32 and 64 and at both ends, so changes fall on and beside block edges.
    const int pipeSlots[] = {1, 31, 32, 33, 63, 64, 255};
    const int mappingIndexes[] = {0, 1, 31, 32, 63};
    const int keys[] = {0, 31, 32, 127};
    Rig rig;
    rig.store.addRow(0, 0, {1, 2});
    rig.init();
    const StoreImage before = StoreImage::capture(rig.table);

    // For example, slot 33 gets a transpose of 33 % 12 = 9.
    for (int id : pipeSlots)
        rig.store.setTranspose(pipe_id_t(id), int8_t(id % 12));
    for (int index : mappingIndexes)
        rig.store.mappingRecords[index] = recordFor(uint8_t(index % 7), uint8_t(index % 16), 1);
    for (int key : keys)
        rig.store.keyHeads[key] = uint16_t(key % 60 + 1);

    const StoreDelta delta = StoreDelta::between(before, rig.table);
    ASSERT_FALSE(delta.isEmpty());
    delta.revert(rig.table, nullptr);
    const StoreImage after = StoreImage::capture(rig.table);
    ASSERT_EQ(after.pipes.size(), before.pipes.size());
    for (size_t id = 0; id < before.pipes.size(); ++id)
        EXPECT_EQ(after.pipes[id], before.pipes[id]) << id;
    EXPECT_EQ(after.mappings, before.mappings);
    for (int key = 0; key < MAPPING_KEY_COUNT; ++key)
        EXPECT_EQ(after.keyHeads[key], before.keyHeads[key]) << key;
    // A second delta from the same image is empty, so revert restored every byte the comparison
    // reads.
    EXPECT_TRUE(StoreDelta::between(before, rig.table).isEmpty());
}

} // namespace
