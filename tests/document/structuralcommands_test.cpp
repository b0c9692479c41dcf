/*
 * Exercises the document's structural edits (adding, removing and moving single pipes and whole
 * pipelines) through an EditRig built on a StoreFixture. Each test checks the row table, the
 * mappings, the comments and the hub's annotations after a command, and again after undo or redo.
 * Most tests take a StoreImage before editing and compare it with sameStores after undo, so each
 * command's undo must restore slots, links and mapping records exactly. Commands pushed straight
 * onto the stack are wrapped in beginEdit and endEdit by the test itself, while addPipe,
 * removePipe and movePipe are called on the document with no such wrapping.
 */
#include "editrig.h"

#include "support/document/documentchecker.h"

#include "document/mappingcommands.h"
#include "document/structuralcommands.h"

#include "pipecore/records_lfo.h"

#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

namespace {




// A mapping of `key` onto parameter `param` of the pipe at the cell, as its own undo step.
uint8_t typeAt(const EditRig &rig, std::pair<int, int> cell)
{
    // Looks the cell's pipe id up in the rig, then reads the type from the document's own copy of
    // the record, not from the fixture, because the document works on a copy of the fixture's
    // stores.
    const pipe_t pipe = rig.document->pipeAt(rig.idAt(cell.first, cell.second));
    return pipe_get_type(&pipe);
}

// Pushes the MapCommand on the row table between beginEdit and endEdit on the same cell. The
// mapping is then one step of its own on the undo stack, which the tests that count steps or take
// a start image after it rely on.
void mapCell(EditRig &rig, const QModelIndex &cell, uint8_t key, uint8_t param)
{
    mapping_t record = mapping_free();
    mapping_set_param(&record, param);
    rig.document->beginEdit(cell);
    rig.stack.push(new MapCommand(&rig.document->tableModel(), cell, key, record, 0));
    rig.document->endEdit(cell);
}

TEST(StructuralCommands, AddingPipesAtTheEmptyRowAndIntoRows)
{
    StoreFixture store;
    store.addRow(0, 0, {1, 2, 3});
    EditRig rig(&store);
    DocumentChecker checker(rig.document.get());
    QSignalSpy selected(rig.document.get(), &PipelineModel::pipeSelectionChanged);
    const StoreImage start = rig.image();

    // A source with no index becomes the last pipeline and is selected.
    const QModelIndex target = rig.document->addPipe(inputRecord(4), {}, false);
    // With one pipeline, row 1 is the empty row behind it, so a source given no index starts the
    // second pipeline there.
    EXPECT_EQ(target, rig.cell(1, 0));
    EXPECT_EQ(rig.document->tableModel().pipelineCount(), 2);
    EXPECT_EQ(typeAt(rig, {1, 0}), PIPE_TYPE_INPUT);
    // The selection signal fires once and carries the new source's cell as its argument.
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).value<QModelIndex>(), rig.cell(1, 0));
    // Undo must restore the stores exactly. The document still has two rows, the pipeline and the
    // empty row behind it.
    rig.stack.undo();
    EXPECT_TRUE(sameStores(rig.image(), start));
    EXPECT_EQ(rig.document->rowCount(), 2);

    // A pipe that needs a row, with no index: nothing goes in, but the edit is recorded.
    rig.document->addPipe(transposeRecord(3), {}, false);
    // The stores are unchanged, yet the test expects version 1 here, and the undo that follows
    // takes off the step that was recorded.
    EXPECT_EQ(rig.document->version(), 1u);
    EXPECT_TRUE(sameStores(rig.image(), start));
    rig.stack.undo();

    // A CC LFO dropped into a row becomes an LFO Modifier there; on the empty row it starts a pipeline.
    pipe_t lfo;
    lfo_init(&lfo);
    rig.document->addPipe(lfo, rig.cell(0, 2), false);
    // Column 2 of row 0 lies between the two Transposes, so the row grows from three pipes (source
    // included) to four.
    EXPECT_EQ(typeAt(rig, {0, 2}), PIPE_TYPE_LFO_MODIFIER);
    EXPECT_EQ(rig.document->tableModel().rowPipeCount(0), 4);
    rig.document->addPipe(lfo, rig.cell(1, 0), false);
    EXPECT_EQ(rig.document->tableModel().pipelineCount(), 2);
    EXPECT_EQ(typeAt(rig, {1, 0}), PIPE_TYPE_LFO_SOURCE);
    // Two undos take off the two LFO insertions in reverse order, ending at the start image.
    rig.stack.undo();
    rig.stack.undo();
    EXPECT_TRUE(sameStores(rig.image(), start));
    // Across all these steps, the rig's listener must have seen no change arriving outside a
    // batch.
    EXPECT_EQ(rig.listener.changesOutsideBatches, 0);
}

// Rows of a store in which every virtual bus from 10 to 15 except `free` feeds bus 8, so that a
// row starting on bus 8 may end on bus 9 and on `free` only. The row under test is row 0: an Input
// on port 8 with a Transpose.
StoreFixture routedStore(port_t free)
{
    StoreFixture store;
    store.addRow(8, 0, {1, 2});
    // Each bus row takes two ids, its Input at `id` and an Output to bus 8 at `id + 1`, so the ids
    // run 10, 11, 12, … Order indexes count up from 1, behind row 0's 0.
    pipe_id_t id = 10;
    uint8_t order = 1;
    for (port_t port = 10; port <= 15; ++port) {
        // With `free` 0 nothing in the range 10 to 15 is skipped, so every bus there feeds bus 8
        // and only bus 9 stays open for row 0.
        if (port == free)
            continue;
        // The Output is set before addRow, which only turns empty slots behind the source into
        // Transposes, so this pipe stays an Output.
        store.setOutput(pipe_id_t(id + 1), 8);
        store.addRow(port, order++, {id, pipe_id_t(id + 1)});
        id = pipe_id_t(id + 2);
    }
    return store;
}

TEST(StructuralCommands, AnOutputTakesAnAllowedPortOnlyWithFixPort)
{
    struct Case
    {
        const char *name;
        port_t free; // 0: only port 9 is allowed
        bool fixPort;
        port_t port;
        bool broken;
    };
    // An Output on port 10 at the end of row 0 would close a loop back to bus 8. Without fixPort
    // it keeps port 10 and gets its broken flag. With fixPort it moves to 9 when every bus from 10
    // to 15 is taken, or to 11 when bus 11 has no row into 8.
    const Case cases[] = {
        {"kept and marked broken", 0, false, 10, true},
        {"moved to the last candidate", 0, true, 9, false},
        {"moved to the first allowed one", 11, true, 11, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const StoreFixture store = routedStore(c.free);
        EditRig rig(&store);
        DocumentChecker checker(rig.document.get());
        // Cell (0, 2) is the first free column behind row 0's Input and Transpose.
        rig.document->addPipe(outputRecord(10), rig.cell(0, 2), c.fixPort);
        const pipe_t added = rig.document->pipeAt(rig.idAt(0, 2));
        ASSERT_EQ(pipe_get_type(&added), PIPE_TYPE_OUTPUT);
        EXPECT_EQ(io_get_port(&added), c.port);
        EXPECT_EQ(pipe_get_broken(&added), c.broken);
    }
}

TEST(StructuralCommands, RemovingAHeadReKeysTheCommentsBehindItAndTellsTheHub)
{
    StoreFixture store;
    store.addRow(0, 0, {1});
    store.addRow(1, 1, {2});
    // Key 0x0100 puts the comment in the gap after the first pipeline. Once that pipeline is gone,
    // the same gap is the one in front of the remaining pipeline, keyed 0x0000.
    const Annotations comments{{0x0100, QStringLiteral("after the first")}};
    EditRig rig(&store, comments);
    DocumentChecker checker(rig.document.get());
    const StoreImage start = rig.image();

    // Removing the source at column 0 takes the whole first pipeline with it.
    rig.document->removePipe(rig.cell(0, 0));
    EXPECT_EQ(rig.document->tableModel().pipelineCount(), 1);
    const Annotations moved{{0x0000, QStringLiteral("after the first")}};
    EXPECT_EQ(rig.document->comments(), moved) << "in the gap in front of the next pipeline";
    EXPECT_EQ(rig.sync.hubAnnotations, moved);
    // The re-keyed comment now forms row 0, in front of the remaining pipeline.
    EXPECT_EQ(rig.document->tableModel().rowKind(0), MidiPipelineTableModel::ROW_COMMENT);

    // Clearing the recorded hub calls lets the count below see only what the undo writes.
    rig.sync.clearCalls();
    rig.stack.undo();
    EXPECT_TRUE(sameStores(rig.image(), start));
    EXPECT_EQ(rig.sync.hubAnnotations, comments);
    // Undo writes the old annotations back to the hub once.
    EXPECT_EQ(rig.sync.count(QStringLiteral("writeAnnotations")), 1);
    rig.stack.redo();
    EXPECT_EQ(rig.sync.hubAnnotations, moved);
}

TEST(StructuralCommands, UndoingANewRowThatReKeyedTheCommentsTellsTheHub)
{
    StoreFixture store;
    store.addRow(0, 0, {1});
    store.addRow(1, 1, {2});
    const Annotations comments{{0x0100, QStringLiteral("between")}};
    EditRig rig(&store, comments);
    DocumentChecker checker(rig.document.get());

    // The new pipeline goes in at row 1, in front of the comment, which joins its gap.
    rig.document->addPipe(inputRecord(5), rig.cell(1, 0), false);
    EXPECT_EQ(rig.document->tableModel().rowKind(1), MidiPipelineTableModel::ROW_PIPELINE);
    EXPECT_EQ(rig.document->tableModel().commentText(2), QStringLiteral("between"));
    EXPECT_EQ(rig.sync.hubAnnotations, rig.document->comments());
    // The comment now follows the new pipeline, so its key differs from the starting 0x0100. The
    // hub got the re-keyed set as well.
    EXPECT_NE(rig.document->comments(), comments);

    rig.stack.undo();
    // Undo must give back both the document's comments and the hub's annotations with the original
    // key.
    EXPECT_EQ(rig.document->comments(), comments);
    EXPECT_EQ(rig.sync.hubAnnotations, comments);
}

TEST(StructuralCommands, PersistentIndexesFollowTheirPipes)
{
    StoreFixture store;
    store.addRow(0, 0, {1, 2, 3, 4});
    EditRig rig(&store);
    DocumentChecker checker(rig.document.get());
    // The persistent indexes are taken before the edit. The model must move them as pipes shift
    // left and invalidate the one whose pipe goes away.
    QPersistentModelIndex cells[4];
    for (int column = 0; column < 4; ++column)
        cells[column] = rig.cell(0, column);

    rig.document->removePipe(rig.cell(0, 2));
    EXPECT_EQ(cells[0], rig.cell(0, 0));
    EXPECT_EQ(cells[1], rig.cell(0, 1));
    EXPECT_FALSE(cells[2].isValid()) << "the removed pipe's cell";
    EXPECT_EQ(cells[3], rig.cell(0, 2));
    // Pipe 4 slides from column 3 into column 2 and keeps its id.
    EXPECT_EQ(rig.idAt(0, 2), 4);

    // Undo puts pipe 3 back at column 2, so the index that followed pipe 4 moves back to column 3.
    rig.stack.undo();
    EXPECT_EQ(cells[3], rig.cell(0, 3));
    EXPECT_EQ(rig.idAt(0, 2), 3);
    EXPECT_EQ(rig.idAt(0, 3), 4);
}

TEST(StructuralCommands, MovingAPipeInsideItsRowTakesItsMappingsAlong)
{
    StoreFixture store;
    store.addRow(0, 0, {1, 2, 3, 4, 5});
    EditRig rig(&store);
    DocumentChecker checker(rig.document.get());
    // Maps key 20 onto parameter 1 of pipe 2 as a step of its own, so the mapping is in the start
    // image and the move's undo stops before it.
    mapCell(rig, rig.cell(0, 1), 20, 1);
    const StoreImage start = rig.image();
    QPersistentModelIndex cells[5];
    for (int column = 0; column < 5; ++column)
        cells[column] = rig.cell(0, column);

    // Dropped on the cell of column 4, counted after the pipe is taken out: column 3.
    rig.document->movePipe(rig.cell(0, 1), rig.cell(0, 4));
    // The moved pipe may get a new slot, so its id is read back from column 3 rather than assumed
    // to still be 2.
    const pipe_id_t moved = rig.idAt(0, 3);
    const pipe_t movedRecord = rig.document->pipeAt(moved);
    // The fixture's record of pipe 2 is untouched, because the document works on a copy, so it
    // serves as the reference for the moved record's first 11 bytes.
    EXPECT_TRUE(std::equal(movedRecord.bytes, movedRecord.bytes + 11, store.pipeRecords[2].bytes)) << "all but the link";
    EXPECT_EQ(rig.idAt(0, 1), 3);
    EXPECT_EQ(rig.idAt(0, 2), 4);
    EXPECT_EQ(rig.idAt(0, 4), 5);
    // The mapping must follow the moved id, with exactly one entry on key 20.
    const std::vector<MidiMappings::param_info_t> infos = rig.document->mappings().paramInfos(moved);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].key, 20);
    // Slot 2 may still hold mappings only if the moved pipe kept slot 2.
    EXPECT_FALSE(rig.document->mappings().hasMappingsForPipe(2) && moved != 2);
    // The index from column 1 followed its pipe to column 3, those from columns 2 and 3 shifted
    // one to the left, and column 4's stayed.
    EXPECT_EQ(cells[1], rig.cell(0, 3));
    EXPECT_EQ(cells[2], rig.cell(0, 1));
    EXPECT_EQ(cells[3], rig.cell(0, 2));
    EXPECT_EQ(cells[4], rig.cell(0, 4));

    rig.stack.undo();
    EXPECT_TRUE(sameStores(rig.image(), start)) << "slot, links and mapping record as before";
    EXPECT_EQ(cells[1], rig.cell(0, 1));
    EXPECT_EQ(cells[2], rig.cell(0, 2));
}

TEST(StructuralCommands, APipeMoveToNoPlaceForAPipeIsRefusedBeforeTheBracket)
{
    StoreFixture store;
    store.addRow(0, 0, {1, 2, 3});
    store.setOutput(6, 3);
    store.addRow(1, 1, {5, 6});
    store.addRow(2, 2, {7, 8});
    EditRig rig(&store, {{0x0100, QStringLiteral("between")}});
    DocumentChecker checker(rig.document.get());
    // Rows: 0 [1 2 3], 1 comment, 2 [5 Output], 3 [7 8].
    mapCell(rig, rig.cell(0, 2), 9, 0);
    const StoreImage start = rig.image();
    // A refused move pushes no command at all, so the stack's count must stay at this value after
    // each case.
    const int steps = rig.stack.count();

    struct Case
    {
        const char *name;
        QModelIndex from;
        QModelIndex to;
    };
    // Column 0 is a source's place, and column 2 of row 2 lies behind its Output. Column 3 of row
    // 0 is past the last pipe, and from row 3, the last row, a move with no target has no other
    // row to go to.
    const Case cases[] = {
        {"onto a comment row", rig.cell(0, 2), rig.cell(1, 1)},
        {"onto column 0", rig.cell(0, 2), rig.cell(2, 0)},
        {"behind an Output", rig.cell(0, 2), rig.cell(2, 2)},
        {"onto itself", rig.cell(0, 2), rig.cell(0, 2)},
        {"from an empty cell", rig.cell(0, 3), rig.cell(2, 1)},
        {"a last-row pipe with no target", rig.cell(3, 1), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rig.document->movePipe(c.from, c.to);
        EXPECT_EQ(rig.stack.count(), steps);
        EXPECT_TRUE(sameStores(rig.image(), start));
    }

    // With no target the pipe goes to its column in the last row, clamped to that row's length.
    rig.document->movePipe(rig.cell(0, 2), {});
    EXPECT_EQ(rig.document->tableModel().rowPipeCount(0), 2);
    EXPECT_EQ(rig.document->tableModel().rowPipeCount(3), 3);
    EXPECT_EQ(rig.idAt(3, 1), 8);
    EXPECT_EQ(typeAt(rig, {3, 2}), PIPE_TYPE_TRANSPOSE);
    // The mapping went along to the pipe's new place.
    EXPECT_TRUE(rig.document->mappings().hasMappingsForPipe(rig.idAt(3, 2)));
    rig.stack.undo();
    EXPECT_TRUE(sameStores(rig.image(), start));
}

TEST(StructuralCommands, ACommandWhoseTargetRefusesThePipeKeepsIt)
{
    StoreFixture store;
    store.addRow(0, 0, {1, 2});
    store.setOutput(6, 3);
    store.addRow(1, 1, {5, 6});
    EditRig rig(&store);
    DocumentChecker checker(rig.document.get());
    mapCell(rig, rig.cell(0, 1), 9, 0);
    const StoreImage start = rig.image();

    // Straight onto the stack, past movePipe's checks: behind the Output of row 1.
    rig.document->beginEdit({});
    // This bypasses movePipe's checks, so the command's own redo has to refuse the place behind
    // row 1's Output. The pipe and its mapping stay in row 0, and undo still leads back to the
    // start image.
    rig.stack.push(new MovePipeCommand(rig.document.get(), rig.cell(0, 1), rig.cell(1, 2)));
    rig.document->endEdit({});
    EXPECT_EQ(rig.document->tableModel().rowPipeCount(0), 2);
    EXPECT_EQ(rig.document->tableModel().rowPipeCount(1), 2);
    EXPECT_TRUE(rig.document->mappings().hasMappingsForPipe(rig.idAt(0, 1)));
    rig.stack.undo();
    EXPECT_TRUE(sameStores(rig.image(), start));
}

TEST(StructuralCommands, RemovingAWholePipelineIsOneStepAndUndoGivesItBackExactly)
{
    StoreFixture store;
    store.addRow(0, 0, {1, 2, 3});
    store.addRow(1, 1, {4, 5});
    EditRig rig(&store);
    DocumentChecker checker(rig.document.get());
    // Two mappings on key 7, for pipes 2 and 3, plus a saved state for pipe 2. Removing the
    // pipeline must drop all three, and undo must bring all three back.
    mapCell(rig, rig.cell(0, 1), 7, 0);
    mapCell(rig, rig.cell(0, 2), 7, 1);
    rig.states.states.insert(2, QByteArrayLiteral("state of 2"));
    const StoreImage start = rig.image();
    const int steps = rig.stack.count();

    rig.document->removePipe(rig.cell(0, 0));
    // The whole pipeline goes as a single undo step.
    EXPECT_EQ(rig.stack.count(), steps + 1);
    EXPECT_EQ(rig.document->tableModel().pipelineCount(), 1);
    EXPECT_TRUE(rig.document->mappings().isEmpty());
    EXPECT_FALSE(rig.states.states.contains(2)) << "the store forgets a removed pipe";

    rig.stack.undo();
    EXPECT_TRUE(sameStores(rig.image(), start));
    EXPECT_EQ(rig.states.states.value(2), QByteArrayLiteral("state of 2"));
    // Redo removes the pipeline again.
    rig.stack.redo();
    EXPECT_EQ(rig.document->tableModel().pipelineCount(), 1);
}

TEST(StructuralCommands, UndoPutsAPipeBackInItsOwnSlotWhenALowerOneIsFree)
{
    StoreFixture store;
    store.addRow(0, 0, {1, 2, 3, 4});
    EditRig rig(&store);
    DocumentChecker checker(rig.document.get());

    // After this removal row 0 is 1, 3, 4 with slot 2 free. Removing column 2 then takes pipe 4.
    rig.document->removePipe(rig.cell(0, 1)); // slot 2 is free now
    const StoreImage beforeSecond = rig.image();
    rig.document->removePipe(rig.cell(0, 2)); // pipe 4
    rig.stack.undo();
    // Undo must put pipe 4 back in its own slot 4 rather than the lowest free one, so its id
    // matches the image taken before the second removal.
    EXPECT_EQ(rig.idAt(0, 2), 4) << "not the lower free slot 2";
    EXPECT_TRUE(sameStores(rig.image(), beforeSecond));
}

TEST(StructuralCommands, MovingAWholeRow)
{
    StoreFixture store;
    store.addRow(0, 0, {1});
    store.addRow(1, 1, {2});
    store.addRow(2, 2, {3});
    const Annotations comments{{0x0100, QStringLiteral("behind the first")}};
    EditRig rig(&store, comments);
    DocumentChecker checker(rig.document.get());
    // The spy records each rowsMoved signal. Its arguments are parent, start, end, destination
    // parent and destination row.
    QSignalSpy moved(rig.document.get(), &QAbstractItemModel::rowsMoved);
    const StoreImage start = rig.image();

    // Rows: 0 [1], 1 comment, 2 [2], 3 [3]. The first pipeline goes to row 2.
    rig.document->movePipe(rig.cell(0, 0), rig.cell(2, 0));
    ASSERT_EQ(moved.count(), 1);
    // The move is signalled as row 0 to destination 3. Qt counts the destination before the move,
    // so 3 means behind row 2.
    EXPECT_EQ(moved.at(0).at(1).toInt(), 0);
    EXPECT_EQ(moved.at(0).at(4).toInt(), 3);
    // Afterwards the comment that followed the first pipeline leads, followed by pipelines 2, 1
    // and 3. The comment was re-keyed and the hub got the new set.
    EXPECT_EQ(rig.document->tableModel().rowKind(0), MidiPipelineTableModel::ROW_COMMENT);
    EXPECT_EQ(rig.idAt(1, 0), 2);
    EXPECT_EQ(rig.idAt(2, 0), 1);
    EXPECT_EQ(rig.idAt(3, 0), 3);
    EXPECT_EQ(rig.sync.hubAnnotations, rig.document->comments());

    rig.stack.undo();
    EXPECT_TRUE(sameStores(rig.image(), start));
    EXPECT_EQ(rig.sync.hubAnnotations, comments);
    ASSERT_EQ(moved.count(), 2);
    // Undo is signalled as a move from row 2 back to row 0.
    EXPECT_EQ(moved.at(1).at(1).toInt(), 2);
    EXPECT_EQ(moved.at(1).at(4).toInt(), 0);
}

TEST(StructuralCommands, CommandsOnCellsWithoutThePipeTheyNeedChangeNothing)
{
    StoreFixture store;
    store.addRow(0, 0, {1, 2});
    // Pipe 3 becomes an Output on port 4, linked behind pipe 2, so row 0 is Input, Transpose,
    // Output, three pipes in all.
    store.setOutput(3, 4);
    pipe_set_next(&store.pipeRecords[2], 3);
    EditRig rig(&store);
    DocumentChecker checker(rig.document.get());
    const StoreImage start = rig.image();

    // Removing at an empty cell of a row leaves its last pipe alone.
    rig.document->beginEdit({});
    // Column 5 lies past the row's end, so the command finds no pipe to remove there.
    rig.stack.push(new RemovePipeCommand(rig.document.get(), rig.cell(0, 5)));
    rig.document->endEdit({});
    EXPECT_TRUE(sameStores(rig.image(), start));

    // A pipe refused behind the Output: undo does not take the Output away instead.
    rig.document->addPipe(transposeRecord(1), rig.cell(0, 3), false);
    EXPECT_TRUE(sameStores(rig.image(), start));
    EXPECT_EQ(rig.document->tableModel().rowPipeCount(0), 3) << "a refused insertion does not widen the row";
    rig.stack.undo();
    EXPECT_TRUE(sameStores(rig.image(), start));
    EXPECT_EQ(rig.document->tableModel().rowPipeCount(0), 3);
}

TEST(StructuralCommands, AHeadRemovedWithItsChainTakesTheChainsMappings)
{
    StoreFixture store;
    store.addRow(0, 0, {1, 2, 3});
    EditRig rig(&store);
    DocumentChecker checker(rig.document.get());
    mapCell(rig, rig.cell(0, 2), 4, 0);
    const StoreImage start = rig.image();

    rig.document->beginEdit({});
    // Removing the source at column 0 also frees pipes 2 and 3, so the table has no rows at all
    // afterwards.
    rig.stack.push(new RemovePipeCommand(rig.document.get(), rig.cell(0, 0)));
    rig.document->endEdit({});
    EXPECT_EQ(rig.document->tableModel().rowCount(), 0);
    EXPECT_TRUE(rig.document->mappings().isEmpty()) << "no mapping left pointing at a free slot";
    rig.stack.undo();
    EXPECT_TRUE(sameStores(rig.image(), start));
}

} // namespace
