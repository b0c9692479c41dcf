// The mapping edits through the real document: adding, removing, replacing and clearing
// mappings, each one undo step whose undo puts every record back where it was, and the names of
// mapping modes and triggers.

#include "editrig.h"

#include "support/document/documentchecker.h"

#include "document/mappingnames.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {


// Builds the param_info_t that remap expects. An index of 0 describes a mapping that is not
// stored, as the remap targets below are.
MidiMappings::param_info_t info(uint8_t key, const mapping_t &record, uint16_t index = 0)
{
    MidiMappings::param_info_t result;
    result.key = key;
    result.mapping = record;
    result.index = index;
    return result;
}

// Row 0: Input 1 -> Transpose 2 -> Transpose 3; pipe 9 is in no row.
StoreFixture mappingFixture()
{
    StoreFixture store;
    store.addRow(0, 0, {1, 2, 3});
    // Pipe 9 gets a record but is placed in no row, so the map and remap refusals can use it.
    store.setTranspose(9, 4);
    return store;
}

// The index of the pipe's mapping under the key with that parameter; 0 when there is none.
uint16_t indexOf(const EditRig &rig, pipe_id_t id, uint8_t key, uint8_t param)
{
    // Scans the pipe's mappings in order and returns the index of the first one matching both key
    // and parameter.
    for (const MidiMappings::param_info_t &i : rig.document->mappings().paramInfos(id)) {
        if (i.key == key && mapping_get_param(&i.mapping) == param)
            return i.index;
    }
    return 0;
}

TEST(MappingEdits, MapAddsOnceAndReportsTheMapping)
{
    const StoreFixture store = mappingFixture();
    EditRig rig(&store);
    DocumentChecker checker(rig.document.get());
    QSignalSpy latest(rig.document.get(), &PipelineModel::latestMapping);
    const StoreImage before = rig.image();
    const mapping_t record = recordFor(1, 5);

    // map takes the pipe id, the key and the record as its two words. It returns the new record's
    // index, or 0 when nothing was added.
    const uint16_t index = rig.document->map(2, 30, mapping_word0(&record), mapping_word1(&record));
    ASSERT_NE(index, 0);
    EXPECT_EQ(indexOf(rig, 2, 30, 1), index);
    EXPECT_EQ(rig.stack.count(), 1);
    // One accepted map is one edit, so the version moves from 0 to 1.
    EXPECT_EQ(rig.document->version(), 1u);
    ASSERT_EQ(latest.count(), 1);
    EXPECT_EQ(latest.at(0).at(0).value<uint8_t>(), 30);
    // The reported mapping differs from the one passed in: it has pipe 2 written into it.
    EXPECT_EQ(latest.at(0).at(1).value<ParamMapping>(), ParamMapping::fromRecord(recordFor(1, 5, 2)))
        << "the target pipe is written in";

    // The same mapping again: nothing, not even an undo step.
    EXPECT_EQ(rig.document->map(2, 30, mapping_word0(&record), mapping_word1(&record)), 0);
    EXPECT_EQ(rig.stack.count(), 1);
    EXPECT_EQ(latest.count(), 1);
    // The same record under another key, or for another pipe, is another mapping.
    EXPECT_NE(rig.document->map(2, 31, mapping_word0(&record), mapping_word1(&record)), 0);
    EXPECT_NE(rig.document->map(3, 30, mapping_word0(&record), mapping_word1(&record)), 0);
    // Three steps: the first map, key 31 and pipe 3. The refused duplicate added no step.
    EXPECT_EQ(rig.stack.count(), 3);

    rig.stack.undo();
    rig.stack.undo();
    rig.stack.undo();
    // Three undos bring back the store exactly as it was before the first map.
    EXPECT_TRUE(sameStores(rig.image(), before));
}

TEST(MappingEdits, MapRefusals)
{
    const StoreFixture store = mappingFixture();
    EditRig rig(&store);
    const mapping_t record = recordFor(1);
    const uint32_t w0 = mapping_word0(&record);
    const uint32_t w1 = mapping_word1(&record);

    EXPECT_EQ(rig.document->map(9, 30, w0, w1), 0) << "a pipe in no row";
    EXPECT_EQ(rig.document->map(0, 30, w0, w1), 0) << "no pipe";
    rig.document->setAllowedEdits(PipelineModel::kAllEdits & ~PipelineModel::EDIT_PARAMETERS);
    EXPECT_EQ(rig.document->map(2, 30, w0, w1), 0) << "parameter edits not allowed";
    EXPECT_EQ(rig.stack.count(), 0);
    EXPECT_TRUE(rig.document->mappings().isEmpty());

    // A full table is found only by the command: an empty step, and 0.
    rig.document->setAllowedEdits(PipelineModel::kAllEdits);
    // 63 records fill the empty table, the same total the MapCommand test reaches.
    for (uint8_t key = 0; key < 63; ++key)
        rig.document->mappings().addMapping(nullptr, 3, key, recordFor(0));
    const StoreImage full = rig.image();
    // The document cannot see that the table is full, so it still pushes a step. The command
    // inside that step takes no record, and the call returns 0.
    EXPECT_EQ(rig.document->map(2, 100, w0, w1), 0);
    EXPECT_EQ(rig.stack.count(), 1);
    // Undoing that empty step changes nothing in the full store.
    rig.stack.undo();
    EXPECT_TRUE(sameStores(rig.image(), full));
}

TEST(MappingEdits, UnmapRemovesOneRecordAndUndoPutsItBackInItsPlace)
{
    StoreFixture store = mappingFixture();
    // Three records chained under one key; the middle one goes.
    store.mappings.addMapping(nullptr, 2, 40, recordFor(1));
    // The middle record of the chain under key 40 belongs to pipe 3. Its index is kept so unmap
    // can name it.
    const uint16_t middle = store.mappings.addMapping(nullptr, 3, 40, recordFor(1));
    store.mappings.addMapping(nullptr, 2, 40, recordFor(0));
    EditRig rig(&store);
    DocumentChecker checker(rig.document.get());
    const StoreImage before = rig.image();

    // unmap takes the key and the record index. Only pipe 3's record goes, and pipe 2 keeps its
    // two.
    rig.document->unmap(40, middle);
    EXPECT_EQ(rig.stack.count(), 1);
    EXPECT_FALSE(rig.document->mappings().hasMappingsForPipe(3));
    EXPECT_EQ(rig.document->mappings().paramInfos(2).size(), 2u);
    const StoreImage after = rig.image();
    rig.stack.undo();
    EXPECT_TRUE(sameStores(rig.image(), before)) << "the record is back in the middle of its chain";
    rig.stack.redo();
    EXPECT_TRUE(sameStores(rig.image(), after));

    // A free record, an index past the table and parameter edits not allowed change nothing.
    rig.document->unmap(40, middle);
    // 5000 lies past the table, so nothing is found and nothing is pushed.
    rig.document->unmap(40, 5000);
    rig.document->setAllowedEdits(PipelineModel::kAllEdits & ~PipelineModel::EDIT_PARAMETERS);
    // Pipe 2's record with parameter 1 under key 40 exists, but parameter edits are off.
    rig.document->unmap(40, indexOf(rig, 2, 40, 1));
    // Only the first unmap's step remains, since the redo above re-applied it.
    EXPECT_EQ(rig.stack.count(), 1);
    EXPECT_TRUE(sameStores(rig.image(), after));
}

// remap returns 2 when the replacement is added as a new mapping. It returns 1 when the pipe
// already has the replacement, so only the old mapping is removed. It returns 0 when nothing
// changes, which pushes no step and emits no signal.
TEST(MappingEdits, Remap)
{
    struct Case
    {
        const char *name;
        uint8_t newKey;
        mapping_t newRecord;
        int result;
        int steps;
        bool reported;
    };
    // The pipe has key 20 -> parameter 1 (the one replaced) and key 21 -> parameter 2.
    const Case cases[] = {
        {"to a new key and parameter", 22, recordFor(0, 3, 2), 2, 1, true},
        {"to a mapping the pipe has already", 21, recordFor(2, 0, 2), 1, 1, true},
        {"to itself", 20, recordFor(1, 0, 2), 0, 0, false},
        {"to itself under another link", 20, [] {
             // A copy of the replaced mapping with only its link set to 7. The "to itself under
             // another link" case expects this to count as no change.
             mapping_t r = recordFor(1, 0, 2);
             mapping_set_link(&r, 7);
             return r;
         }(), 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture store = mappingFixture();
        // Pipe 2's mapping under key 20 with parameter 1, the one each case replaces.
        const uint16_t old = store.mappings.addMapping(nullptr, 2, 20, recordFor(1));
        store.mappings.addMapping(nullptr, 2, 21, recordFor(2));
        EditRig rig(&store);
        DocumentChecker checker(rig.document.get());
        QSignalSpy latest(rig.document.get(), &PipelineModel::latestMapping);
        const StoreImage before = rig.image();
        mapping_t stored;
        ASSERT_TRUE(rig.document->mappingAt(old, &stored));

        // The old side carries the stored record and its index. The new side has index 0 because
        // it is not stored yet.
        EXPECT_EQ(rig.document->remap(info(20, stored, old), info(c.newKey, c.newRecord)), c.result);
        EXPECT_EQ(rig.stack.count(), c.steps);
        // The old mapping must be gone exactly when remap reports a change.
        EXPECT_EQ(indexOf(rig, 2, 20, 1) == 0, c.result != 0) << "the old mapping goes";
        if (c.result != 0) {
            EXPECT_NE(indexOf(rig, 2, c.newKey, mapping_get_param(&c.newRecord)), 0);
        }
        if (c.result == 1) {
            // In the "already has it" case, pipe 2 ends with only its key 21 mapping.
            EXPECT_EQ(rig.document->mappings().paramInfos(2).size(), 1u) << "the new one is not added twice";
        }
        ASSERT_EQ(latest.count(), c.reported ? 1 : 0);
        if (c.reported) {
            EXPECT_EQ(latest.at(0).at(0).value<uint8_t>(), c.newKey);
            EXPECT_EQ(latest.at(0).at(1).value<ParamMapping>(), ParamMapping::fromRecord(c.newRecord));
        }
        // Only a pushed step is undone. Undoing it must restore the store exactly.
        if (c.steps) {
            rig.stack.undo();
            EXPECT_TRUE(sameStores(rig.image(), before));
        }
    }
}

TEST(MappingEdits, RemapRefusals)
{
    StoreFixture store = mappingFixture();
    const uint16_t placed = store.mappings.addMapping(nullptr, 2, 20, recordFor(1));
    // Pipe 9 is in no row, so this record is valid but its pipe cannot be edited.
    const uint16_t unplaced = store.mappings.addMapping(nullptr, 9, 21, recordFor(1));
    EditRig rig(&store);
    const MidiMappings::param_info_t to = info(22, recordFor(0, 0, 2));
    mapping_t record;
    // The record is readable even though its pipe is in no row, so the refusal below comes from
    // the row check.
    ASSERT_TRUE(rig.document->mappingAt(unplaced, &record));

    // Only two records are in use, so index 60 holds no mapping.
    EXPECT_EQ(rig.document->remap(info(20, recordFor(1, 0, 2), 60), to), 0) << "a free record";
    EXPECT_EQ(rig.document->remap(info(20, recordFor(1, 0, 2), 5000), to), 0) << "past the table";
    EXPECT_EQ(rig.document->remap(info(21, record, unplaced), to), 0) << "a pipe in no row";
    rig.document->setAllowedEdits(PipelineModel::kAllEdits & ~PipelineModel::EDIT_PARAMETERS);
    EXPECT_EQ(rig.document->remap(info(20, recordFor(1, 0, 2), placed), to), 0) << "not allowed";
    // None of the four refusals pushed a step.
    EXPECT_EQ(rig.stack.count(), 0);
}

TEST(MappingEdits, ClearingAllMappingsIsOneStepAndUndoneExactly)
{
    StoreFixture store = mappingFixture();
    // This rig is built while the store has no mappings, so clearing has nothing to do and pushes
    // no step.
    EditRig empty(&store);
    empty.document->clearAllMappings();
    EXPECT_EQ(empty.stack.count(), 0) << "nothing to clear";

    store.mappings.addMapping(nullptr, 2, 20, recordFor(1));
    store.mappings.addMapping(nullptr, 3, 20, recordFor(1));
    store.mappings.addMapping(nullptr, 2, 21, recordFor(2));
    // A mapping on input pipe 1 as well, so clearing covers every pipe in the row.
    store.mappings.addMapping(nullptr, 1, 20, recordFor(0));
    EditRig rig(&store);
    DocumentChecker checker(rig.document.get());
    const StoreImage before = rig.image();

    rig.document->clearAllMappings();
    EXPECT_EQ(rig.stack.count(), 1);
    EXPECT_TRUE(rig.document->mappings().isEmpty());
    rig.stack.undo();
    EXPECT_TRUE(sameStores(rig.image(), before)) << "every record in its old place";

    rig.document->setAllowedEdits(PipelineModel::kAllEdits & ~PipelineModel::EDIT_PARAMETERS);
    rig.document->clearAllMappings();
    EXPECT_EQ(rig.stack.count(), 1);
    // With parameter edits off, nothing is pushed. The stack still holds only the undone clear,
    // with its index at 0.
    EXPECT_EQ(rig.stack.index(), 0);
}

// Matching is exact. Case must match, trailing spaces are refused, and HTML entities are not
// decoded.
TEST(MappingNames, ModesAndTriggersParseExactly)
{
    struct Case
    {
        const char *text;
        int mode;    // -1: refused
        int trigger; // -1: refused
    };
    const Case cases[] = {
        {"Scale", 0, -1},       {"Toggle", 1, -1},          {"Clip", 2, -1},         {"Slice", 3, -1},
        {"CC", -1, 0},          {"Note On", -1, 1},         {"Note On & Off", -1, 2}, {"note on & off", -1, -1},
        {"NOTE ON", -1, -1},    {"scale", -1, -1},          {"Scale ", -1, -1},      {"", -1, -1},
        {"Note On &amp; Off", -1, -1}, {"cc", -1, -1},      {"Never", -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // 99 is a marker: a refused parse must leave the output untouched.
        uint8_t value = 99;
        EXPECT_EQ(parseMappingMode(QString::fromUtf8(c.text), &value), c.mode >= 0);
        EXPECT_EQ(value, c.mode >= 0 ? c.mode : 99) << "untouched when refused";
        value = 99;
        EXPECT_EQ(parseMappingTrigger(QString::fromUtf8(c.text), &value), c.trigger >= 0);
        EXPECT_EQ(value, c.trigger >= 0 ? c.trigger : 99);
    }
}

} // namespace
