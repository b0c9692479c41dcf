/*
 * Tests the undo commands for mappings, parameters and port names. Each test pushes commands onto
 * an EditRig's undo stack, then undoes and redoes them. It checks the document's mappings, its
 * pipe records and the signals it emits, often comparing whole store images taken before and
 * after. Every fixture here is one row holding pipes 1, 2 and 3, so rig.cell(0, 1) stands for pipe
 * 2 and rig.cell(0, 2) for pipe 3.
 */
#include "editrig.h"

#include "support/document/documentchecker.h"

#include "document/mappingcommands.h"
#include "document/parametercommands.h"

#include "pipecore/midipipeline.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {


// Pushes one command as its own undo step.
void pushEdit(EditRig &rig, QUndoCommand *command)
{
    // The push is bracketed by beginEdit and endEdit, so the command's redo runs inside one
    // document edit.
    rig.document->beginEdit({});
    rig.stack.push(command);
    rig.document->endEdit({});
}

StoreFixture oneRow()
{
    StoreFixture store;
    store.addRow(0, 0, {1, 2, 3});
    return store;
}

TEST(MappingCommands, MapAndUnmapWalkTheRecordBackAndForth)
{
    const StoreFixture store = oneRow();
    EditRig rig(&store);
    const StoreImage start = rig.image();

    // Maps the pipe at cell (0, 1), which is pipe 2, under key 30. The record that gets stored
    // carries that pipe, as the check on mapping_get_pipe confirms.
    auto *map = new MapCommand(&rig.document->tableModel(), rig.cell(0, 1), 30, recordFor(1), 0);
    pushEdit(rig, map);
    // A record index of 0 means no record was taken, as in the full-table case below. A nonzero
    // index proves the map used a slot.
    const uint16_t index = map->recordIndex();
    ASSERT_NE(index, 0);
    mapping_t stored;
    ASSERT_TRUE(rig.document->mappingAt(index, &stored));
    EXPECT_EQ(mapping_get_pipe(&stored), 2);
    rig.stack.undo();
    // Undo must give back the exact starting store, not just an equal set of mappings.
    EXPECT_TRUE(sameStores(rig.image(), start));
    rig.stack.redo();
    EXPECT_TRUE(rig.document->mappings().hasMappingsForPipe(2));

    // Unmapping it; undo chains it again.
    pushEdit(rig, new UnmapCommand(&rig.document->tableModel(), rig.cell(0, 1), 30, stored, index));
    EXPECT_TRUE(rig.document->mappings().isEmpty());
    rig.stack.undo();
    EXPECT_TRUE(rig.document->mappings().hasMappingsForPipe(2));
    rig.stack.redo();
    EXPECT_TRUE(rig.document->mappings().isEmpty());
}

// A mapping equal to one already chained under the key is not added again: undoing it must not
// remove the mapping that was there before.
TEST(MappingCommands, UndoingAMapThatFoundItsRecordChainedLeavesThatRecord)
{
    const StoreFixture store = oneRow();
    EditRig rig(&store);
    auto *first = new MapCommand(&rig.document->tableModel(), rig.cell(0, 1), 12, recordFor(2), 0);
    pushEdit(rig, first);
    const StoreImage mapped = rig.image();

    auto *second = new MapCommand(&rig.document->tableModel(), rig.cell(0, 1), 12, recordFor(2), 0);
    pushEdit(rig, second);
    // The second map finds the first's record and reports its index instead of taking a new one.
    EXPECT_EQ(second->recordIndex(), first->recordIndex());
    rig.stack.undo();
    EXPECT_TRUE(sameStores(rig.image(), mapped));
    EXPECT_TRUE(rig.document->mappings().hasMappingsForPipe(2));

    // With the table full a map gets no record and its undo removes nothing.
    for (uint8_t key = 0; key < 62; ++key)
        rig.document->mappings().addMapping(nullptr, 3, key, recordFor(0));
    // With the one record already chained, the 62 added records make 63. That is the same count
    // that fills the empty table in MapRefusals.
    const StoreImage full = rig.image();
    auto *refused = new MapCommand(&rig.document->tableModel(), rig.cell(0, 2), 100, recordFor(1), 0);
    pushEdit(rig, refused);
    EXPECT_EQ(refused->recordIndex(), 0);
    rig.stack.undo();
    EXPECT_TRUE(sameStores(rig.image(), full));
}

TEST(MappingCommands, ClearingAllMappingsAndBringingThemBack)
{
    const StoreFixture store = oneRow();
    EditRig rig(&store);
    DocumentChecker checker(rig.document.get());
    pushEdit(rig, new MapCommand(&rig.document->tableModel(), rig.cell(0, 1), 5, recordFor(1), 0));
    pushEdit(rig, new MapCommand(&rig.document->tableModel(), rig.cell(0, 1), 6, recordFor(2), 0));
    pushEdit(rig, new MapCommand(&rig.document->tableModel(), rig.cell(0, 2), 5, recordFor(3), 0));
    // The spy is created after the three maps, so it counts only the signals from clearing and
    // from undo.
    QSignalSpy changed(rig.document.get(), &PipelineModel::pipeChanged);

    // Collects the cell from the first argument of each pipeChanged emission, in the order they
    // were sent.
    auto reported = [&] {
        QList<QModelIndex> cells;
        for (const QList<QVariant> &call : changed)
            cells << call.at(0).value<QModelIndex>();
        return cells;
    };
    rig.stack.push(new ClearAllMappings(&rig.document->tableModel()));
    EXPECT_TRUE(rig.document->mappings().isEmpty());
    // Pipe 2 had mappings under keys 5 and 6 but is still reported once.
    EXPECT_EQ(reported(), (QList<QModelIndex>{rig.cell(0, 1), rig.cell(0, 2)})) << "once per pipe that had some";

    changed.clear();
    rig.stack.undo();
    // After undo, pipe 2 has its two mappings again and pipe 3 its one.
    EXPECT_EQ(rig.document->mappings().paramInfos(2).size(), 2u);
    EXPECT_EQ(rig.document->mappings().paramInfos(3).size(), 1u);
    EXPECT_EQ(reported(), (QList<QModelIndex>{rig.cell(0, 1), rig.cell(0, 2)}));
}

TEST(ParameterCommands, OneParameterOfAPipe)
{
    const StoreFixture store = oneRow(); // pipe 2: a Transpose by 1
    EditRig rig(&store);
    DocumentChecker checker(rig.document.get());
    QSignalSpy params(rig.document.get(), &PipelineModel::paramChanged);
    const pipe_t record = rig.document->pipeAt(2);
    const int param = 1; // the transposition
    const int old = pipeParam(record, param);

    // Sets the transposition to its old value plus 4. Exactly one paramChanged must follow, naming
    // the cell and the parameter index.
    pushEdit(rig, new SetPipeParameterCommand(rig.document.get(), rig.cell(0, 1), record, param, uint32_t(old + 4)));
    EXPECT_EQ(pipeParam(rig.document->pipeAt(2), param), old + 4);
    ASSERT_EQ(params.count(), 1);
    EXPECT_EQ(params.at(0).at(0).value<QModelIndex>(), rig.cell(0, 1));
    EXPECT_EQ(params.at(0).at(1).value<ParamIndex>(), ParamIndex(param));
    rig.stack.undo();
    EXPECT_EQ(rig.document->pipeAt(2), record);
    // Undo restores the whole record and emits a second paramChanged.
    EXPECT_EQ(params.count(), 2);
}

TEST(ParameterCommands, AWholeRecordAndAnInputsPort)
{
    const StoreFixture store = oneRow();
    EditRig rig(&store);
    DocumentChecker checker(rig.document.get());
    const StoreImage start = rig.image();

    pipe_t replaced = rig.document->pipeAt(3);
    // The replacement starts as a copy of pipe 3, becomes a transpose by -5, and has its next link
    // set to 0.
    transpose_init(&replaced, -5);
    pipe_set_next(&replaced, 0);
    pushEdit(rig, new SelectParameterCommand(rig.document.get(), 3, rig.document->pipeAt(3), replaced));
    EXPECT_EQ(rig.document->pipeAt(3), replaced);
    rig.stack.undo();
    EXPECT_TRUE(sameStores(rig.image(), start));

    QSignalSpy params(rig.document.get(), &PipelineModel::paramChanged);
    // Moves input pipe 1, at cell (0, 0), to port 6. The pipeline for port 6 then starts at pipe
    // 1, and the row still shows pipe 1 first.
    pushEdit(rig, new SetInputPortCommand(rig.document.get(), rig.cell(0, 0), 1, 0, 6));
    const pipe_t input = rig.document->pipeAt(1);
    EXPECT_EQ(io_get_port(&input), 6);
    EXPECT_EQ(rig.document->pipes().pipelineHead(6), 1);
    EXPECT_EQ(rig.idAt(0, 0), 1);
    rig.stack.undo();
    EXPECT_TRUE(sameStores(rig.image(), start));
    // One paramChanged for the edit and one for its undo.
    EXPECT_EQ(params.count(), 2);
}

TEST(ParameterCommands, PortNamesAsAnUndoStepOrAtOnce)
{
    EditRig rig;
    PortNameSet names;
    names[3] = QStringLiteral("KEYS");
    names[20] = QStringLiteral("SYNTH");

    // With the last argument true, the names change as one undo step and also reach the rig's sync
    // mirror.
    rig.document->setPortNames(PipelineModel::PRESET_NAMES, names, true);
    EXPECT_EQ(rig.stack.count(), 1);
    EXPECT_EQ(rig.document->portName(0, 0, 3), QStringLiteral("KEYS"));
    EXPECT_EQ(rig.sync.presetNames[20], QStringLiteral("SYNTH"));
    rig.stack.undo();
    EXPECT_EQ(rig.document->portNames(0), PortNameSet());
    EXPECT_EQ(rig.sync.presetNames[20], QString()) << "the hub gets the old names back";

    // With false, the names are applied directly. The stack keeps only the earlier, undone step,
    // and the version stays 0.
    rig.document->setPortNames(PipelineModel::DEFAULT_NAMES, names, false);
    EXPECT_EQ(rig.stack.count(), 1) << "outside the undo history";
    EXPECT_EQ(rig.document->portName(1, 1, 4), QStringLiteral("SYNTH"));
    EXPECT_EQ(rig.document->version(), 0u);
}

} // namespace
