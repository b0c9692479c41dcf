/*
 * Tests MidiPipelineTableModel directly on a StoreFixture's stores, which the table reads and
 * edits in place, with no document in between. It covers rows built from the source lists ordered
 * by order index, comment rows keyed into the gaps, cell and pipe look-ups, ports in use, the
 * choice of output port, insertions, clearing, and walks over looped links. A TableRig holds the
 * fixture, a RecordingListener for the table's notifications, and the table. init must run after
 * the fixture has its rows, and tests that change the stores afterwards call rebuildRows before
 * querying.
 */
#include "storefixture.h"

#include "document/midipipelinetablemodel.h"

#include "uicommon/dragstate.h"

#include "pipecore/records_clock.h"
#include "pipecore/records_delay.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records the row table's notifications.
class RecordingListener : public MidiPipelineTableModel::IListener
{
public:
    // One notification: the name of the callback that fired and the row and column it passed.
    struct Call
    {
        const char *what;
        uint16_t row;
        uint16_t column;
    };
    std::vector<Call> calls;

    void onPipeSelectionChanged(uint16_t row, uint16_t column) override { calls.push_back({"selection", row, column}); }
    void onPipeChanged(uint16_t row, uint16_t column) override { calls.push_back({"changed", row, column}); }
    void onPipeRemoved(uint16_t row, uint16_t column) override { calls.push_back({"removed", row, column}); }
};

// A row table over a fixture's stores (not copied: the table edits the fixture in place).
struct TableRig
{
    // Declared first, so the stores are built before the table and destroyed after it.
    StoreFixture store;
    RecordingListener listener;
    MidiPipelineTableModel table;

    void init() { table.init(&store.pipes, &store.mappings, &listener); }
};

TEST(RowTable, PipelinesAreOrderedByTheirSourcesOrderIndexWithCommentsBetween)
{
    TableRig rig;
    // Pipeline index 0 carries order index 1, pipeline index 5 order index 0.
    rig.store.addRow(0, 1, {1, 2, 3});
    rig.store.addRow(5, 0, {4});
    rig.init();
    // The comments are given out of order, and the table places them by key.
    rig.table.setComments({{0x0100, QStringLiteral("between")}, {0x0000, QStringLiteral("first")}});

    ASSERT_EQ(rig.table.rowCount(), 4);
    // A pipeline row's key has the source's order index in its high byte and 0xFF in the low byte,
    // so a comment keyed 0xNN00 sorts just in front of the pipeline with order NN. Comment rows
    // show port 0xFF and source 0.
    struct Expected { int kind; uint16_t key; uint16_t count; uint8_t port; pipe_id_t source; };
    const Expected expected[] = {
        {MidiPipelineTableModel::ROW_COMMENT, 0x0000, 1, 0xFF, 0},
        {MidiPipelineTableModel::ROW_PIPELINE, 0x00FF, 1, 5, 4},
        {MidiPipelineTableModel::ROW_COMMENT, 0x0100, 1, 0xFF, 0},
        {MidiPipelineTableModel::ROW_PIPELINE, 0x01FF, 3, 0, 1},
    };
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        const PipelineTableRow &r = rig.table.rows()[size_t(row)];
        EXPECT_EQ(int(r.kind), expected[row].kind);
        EXPECT_EQ(r.rowNumber, row);
        EXPECT_EQ(r.key, expected[row].key);
        EXPECT_EQ(r.pipeCount, expected[row].count);
        EXPECT_EQ(r.port, expected[row].port);
        EXPECT_EQ(r.source, expected[row].source);
        EXPECT_EQ(rig.table.rowKind(row), expected[row].kind);
        EXPECT_EQ(rig.table.rowKey(row), expected[row].key);
        EXPECT_EQ(rig.table.rowPipeCount(row), expected[row].count);
    }
    EXPECT_EQ(rig.table.pipelineCount(), 2);
    EXPECT_TRUE(rig.table.hasPipelines());
    // commentText takes a row number, and gives empty text for a pipeline row and for a row past
    // the end.
    EXPECT_EQ(rig.table.commentText(2), QStringLiteral("between"));
    EXPECT_TRUE(rig.table.commentText(1).isEmpty());
    EXPECT_TRUE(rig.table.commentText(4).isEmpty());

    // Beyond the last row.
    EXPECT_EQ(rig.table.rowKind(4), MidiPipelineTableModel::ROW_NONE);
    EXPECT_EQ(rig.table.rowKind(-1), MidiPipelineTableModel::ROW_NONE);
    EXPECT_EQ(rig.table.rowPipeCount(4), 0);
    // Rows out of range report ROW_NONE, no pipes and key 0xFFFF.
    EXPECT_EQ(rig.table.rowKey(4), 0xFFFF);
}

TEST(RowTable, OnlySourcesMakeRowsAndGeneratorsHaveTheirOwnList)
{
    TableRig rig;
    pipe_t clock;
    bpm_init(&clock, 0);
    // The clock, with order 2, is a source on the tick list. The delay on the same list is not a
    // source, so it makes no row.
    rig.store.addSource(10, PIPE_TICK_LIST, clock, 2);
    pipe_t delay;
    delay_init(&delay);
    rig.store.addSource(11, PIPE_TICK_LIST, delay, 0); // a timed pipe on the list, no source
    rig.store.addRow(3, 0, {1, 2});
    rig.init();

    ASSERT_EQ(rig.table.rowCount(), 2);
    EXPECT_EQ(rig.table.rows()[0].source, 1);
    // The tick-list row sorts after port 3's row by order index, and its port field holds the list
    // number. Its key 0x02FF comes from order 2 even though the row sits at position 1.
    EXPECT_EQ(rig.table.rows()[1].source, 10);
    EXPECT_EQ(rig.table.rows()[1].port, PIPE_TICK_LIST);
    EXPECT_EQ(rig.table.rows()[1].key, 0x02FF);
}

TEST(RowTable, CellLookUps)
{
    TableRig rig;
    rig.store.addRow(0, 0, {1, 2, 3});
    rig.store.setTranspose(9, 4); // in the store, in no chain
    rig.init();
    rig.table.setComments({{0x0100, QStringLiteral("c")}});

    struct Case { const char *name; int column; int row; pipe_id_t id; };
    // pipeIdAt takes the column before the row. Any column outside the row's pipes, a comment row,
    // or a row out of range gives 0.
    const Case cases[] = {
        {"column 0 is the source", 0, 0, 1},
        {"middle", 1, 0, 2},
        {"last pipe", 2, 0, 3},
        {"column equal to the pipe count", 3, 0, 0},
        {"far column", 40, 0, 0},
        {"negative column", -1, 0, 0},
        {"comment row", 0, 1, 0},
        {"beyond the last row", 0, 2, 0},
        {"negative row", 0, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rig.table.pipeIdAt(c.column, c.row), c.id);
    }

    // Both outputs start at 7 so the test can see a write.
    uint16_t row = 7;
    uint16_t column = 7;
    EXPECT_TRUE(rig.table.findPipe(3, &row, &column));
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 2);
    // The failed lookup of id 0 still leaves 0 in the column output.
    EXPECT_FALSE(rig.table.findPipe(0, &row, &column));
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 0);
    EXPECT_FALSE(rig.table.findPipe(9, &row, &column)) << "a pipe in the store but in no row";
    EXPECT_FALSE(rig.table.findPipe(200, &row, &column));

    // The first Transpose of row 0 is at column 1.
    EXPECT_TRUE(rig.table.findPipeOfType(0, PIPE_TYPE_TRANSPOSE, &column));
    EXPECT_EQ(column, 1);
    EXPECT_FALSE(rig.table.findPipeOfType(0, PIPE_TYPE_OUTPUT, &column));
    EXPECT_FALSE(rig.table.findPipeOfType(1, PIPE_TYPE_INPUT, &column)) << "comment row";
    // pipe() reads any slot of the store, even one in no chain. Slot 0 holds an empty record.
    EXPECT_EQ(pipe_get_type(rig.table.pipe(9)), PIPE_TYPE_TRANSPOSE);
    EXPECT_EQ(pipe_get_type(rig.table.pipe(0)), PIPE_TYPE_EMPTY);
}

TEST(RowTable, ColumnsFollowTheWidestRowOrThePaletteDrag)
{
    TableRig rig;
    rig.store.addRow(0, 0, {1, 2, 3, 4});
    rig.store.addRow(1, 1, {5});
    rig.init();
    EXPECT_EQ(rig.table.widestRow(), 4);
    // The test expects 36 columns here, 256 while a palette drag is active, and 36 again once the
    // drag is switched off, which also keeps the flag off for the tests that follow.
    EXPECT_EQ(rig.table.columnCount(), 36);
    setPaletteDragActive(true);
    EXPECT_EQ(rig.table.columnCount(), 256);
    setPaletteDragActive(false);
    EXPECT_EQ(rig.table.columnCount(), 36);
}

TEST(RowTable, PortsInUse)
{
    TableRig rig;
    rig.store.addRow(2, 0, {1});                  // one-pipe row on input 2
    rig.store.setOutput(4, 6);
    rig.store.addRow(0, 1, {3, 5, 4});            // ends in an Output on port 6
    rig.store.setOutput(6, 7);
    rig.store.addRow(1, 2, {7, 6, 8});            // an Output on 7 that does not end the row
    rig.init();

    struct Case { port_t port; bool used; };
    // Ports 0, 1 and 2 are used by sources and port 6 by a row-ending Output. Port 7's Output does
    // not end its row and counts as unused, and no row touches ports 3 or 15.
    const Case cases[] = {{0, true}, {1, true}, {2, true}, {3, false}, {6, true}, {7, false}, {15, false}};
    for (const Case &c : cases)
        EXPECT_EQ(rig.table.isPortInUse(c.port), c.used) << int(c.port);
}

TEST(RowTable, ChoosingAnOutputPort)
{
    // Row 0: an Input on virtual port 8 (Virtual A). Rows from virtual ports 9, 10 and 12-15 end
    // on port 8, so routing row 0 to any of them would close a loop; only port 11 stays free.
    TableRig rig;
    // Row sources get order indexes from 1 up, so the Input on port 8 with order 0 forms row 0.
    rig.store.addInput(1, 8, 0);
    pipe_id_t id = 2;
    uint8_t order = 1;
    for (port_t port : {9, 10, 12, 13, 14, 15}) {
        rig.store.setOutput(pipe_id_t(id + 1), 8);
        rig.store.addRow(port, order++, {id, pipe_id_t(id + 1)});
        id = pipe_id_t(id + 2);
    }
    rig.init();
    // A comment keyed 0xF000 sorts behind every pipeline and gives a comment row at the end of the
    // table.
    rig.table.setComments({{0xF000, QStringLiteral("last")}});
    ASSERT_EQ(rig.table.rows()[0].source, 1);

    bool allowed[16];
    rig.table.allowedOutputPorts(0, allowed);
    // Ports 0 to 7 are always allowed for row 0. Of ports 8 to 15, only 11 is free of a loop back
    // to port 8.
    for (int port = 0; port < 8; ++port)
        EXPECT_TRUE(allowed[port]) << port;
    for (int port = 8; port < 16; ++port)
        EXPECT_EQ(allowed[port], port == 11) << port;

    const int commentRow = rig.table.rowCount() - 1;
    struct Case { const char *name; port_t port; int row; bool ok; port_t chosen; };
    // Ports below 8 come back unchanged. A virtual port that is not allowed moves forward to the
    // next allowed one, wrapping from 15 to 8: from 12 it steps 13, 14, 15, 8, 9, 10 and stops at
    // 11. Rows with no source allow every port, and port 16 fails with PIPE_NO_PORT.
    const Case cases[] = {
        {"physical port unchanged", 3, 0, true, 3},
        {"USB port unchanged", 7, 0, true, 7},
        {"virtual port moves to the allowed one", 12, 0, true, 11},
        {"wraps from 15 to 8 and on", 15, 0, true, 11},
        {"the allowed one itself", 11, 0, true, 11},
        {"a comment row asks for no source: all allowed", 12, commentRow, true, 12},
        {"beyond the last row: all allowed", 9, 99, true, 9},
        {"no such port", 16, 0, false, PIPE_NO_PORT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starting at 99 shows that every case writes the output, including the failing one.
        port_t chosen = 99;
        EXPECT_EQ(rig.table.chooseOutputPort(c.port, c.row, &chosen), c.ok);
        EXPECT_EQ(chosen, c.chosen);
    }
}

TEST(RowTable, NoVirtualPortLeft)
{
    TableRig rig;
    rig.store.addInput(1, 8, 0);
    pipe_id_t id = 2;
    uint8_t order = 1;
    // Every virtual port from 9 to 15 feeds port 8, row 0's own input, which leaves no virtual
    // port for an Output of row 0.
    for (port_t port = 9; port < 16; ++port) {
        rig.store.setOutput(pipe_id_t(id + 1), 8);
        rig.store.addRow(port, order++, {id, pipe_id_t(id + 1)});
        id = pipe_id_t(id + 2);
    }
    rig.init();
    port_t chosen = 0;
    // The virtual request fails and writes PIPE_NO_PORT, while physical port 2 is still accepted
    // as it is.
    EXPECT_FALSE(rig.table.chooseOutputPort(10, 0, &chosen));
    EXPECT_EQ(chosen, PIPE_NO_PORT);
    EXPECT_TRUE(rig.table.chooseOutputPort(2, 0, &chosen));
    EXPECT_EQ(chosen, 2);
}

TEST(RowTable, MappingsOfAPipeFollowTheStoresOrder)
{
    TableRig rig;
    rig.store.addRow(0, 0, {1, 2});
    mapping_t record = mapping_free();
    mapping_set_param(&record, 1);
    // Pipe 2 gets mappings on keys 10 and 64 and pipe 1 one on key 64, so mappingsOfPipe(2) must
    // list exactly two, matching paramInfos entry by entry with reserved 0.
    rig.store.mappings.addMapping(nullptr, 2, 10, record);
    mapping_set_param(&record, 2);
    rig.store.mappings.addMapping(nullptr, 2, 64, record);
    rig.store.mappings.addMapping(nullptr, 1, 64, record);
    rig.init();

    const auto infos = rig.store.mappings.paramInfos(2);
    const auto entries = rig.table.mappingsOfPipe(2);
    ASSERT_EQ(entries.size(), 2u);
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].mapping, infos[i].mapping);
        EXPECT_EQ(entries[i].key, infos[i].key);
        EXPECT_EQ(entries[i].reserved, 0);
    }
    EXPECT_EQ(entries[0].key, 64) << "keys descending";
    // A pipe with no mappings gives an empty list.
    EXPECT_TRUE(rig.table.mappingsOfPipe(3).empty());
}

TEST(RowTable, InsertingAPipeIntoARow)
{
    TableRig rig;
    rig.store.addRow(0, 1, {1, 2});
    rig.init();
    rig.table.setComments({{0x0000, QStringLiteral("top")}, {0x0200, QStringLiteral("bottom")}});
    ASSERT_EQ(rig.table.rowKind(0), MidiPipelineTableModel::ROW_COMMENT);
    ASSERT_EQ(rig.table.rowKind(1), MidiPipelineTableModel::ROW_PIPELINE);

    pipe_t transpose;
    transpose_init(&transpose, 7);
    // All three are refused and return 0: column 0 belongs to the source, and from row 2 or row 9
    // on no pipeline row follows. None of them notifies the listener.
    EXPECT_EQ(rig.table.insertPipeAt(0, 0, transpose, true), 0) << "column 0";
    EXPECT_EQ(rig.table.insertPipeAt(2, 1, transpose, true), 0) << "no pipeline row from there on";
    EXPECT_EQ(rig.table.insertPipeAt(9, 1, transpose, true), 0) << "beyond the last row";
    EXPECT_TRUE(rig.listener.calls.empty());

    // From the comment row on, the pipeline row below is taken; column 1 goes behind the source.
    const pipe_id_t first = rig.table.insertPipeAt(0, 1, transpose, true);
    ASSERT_NE(first, 0);
    EXPECT_EQ(pipe_get_next(&rig.store.pipeRecords[1]), first);
    EXPECT_EQ(pipe_get_next(&rig.store.pipeRecords[first]), 2);
    ASSERT_EQ(rig.listener.calls.size(), 1u);
    EXPECT_STREQ(rig.listener.calls[0].what, "changed");
    EXPECT_EQ(rig.listener.calls[0].row, 1);
    EXPECT_EQ(rig.listener.calls[0].column, 1);
    EXPECT_EQ(rig.table.rowPipeCount(1), 3) << "the row grows without a rebuild";
    EXPECT_EQ(rig.table.widestRow(), 3);

    // A column past the chain's end appends; no notice without notify.
    const pipe_id_t last = rig.table.insertPipeAt(1, 9, transpose, false);
    ASSERT_NE(last, 0);
    EXPECT_EQ(pipe_get_next(&rig.store.pipeRecords[2]), last);
    EXPECT_EQ(rig.listener.calls.size(), 1u);

    // rebuildRows re-reads the chain, which now holds four pipes with the appended one at column
    // 3.
    rig.table.rebuildRows();
    EXPECT_EQ(rig.table.rowPipeCount(1), 4);
    EXPECT_EQ(rig.table.pipeIdAt(3, 1), last);
}

TEST(RowTable, InsertingAPipeline)
{
    TableRig rig;
    rig.init();
    // Ten record bytes are passed in, and for an Input the first byte is its port.
    uint8_t bytes[10] = {};
    bytes[0] = 4; // input port
    // Parent 0 starts a new pipeline, and passing true sets the new source's bypass flag.
    const pipe_id_t source = rig.table.insertPipeline(0, PIPE_TYPE_INPUT, true, bytes);
    ASSERT_NE(source, 0);
    ASSERT_EQ(rig.table.rowCount(), 1);
    EXPECT_EQ(rig.table.rows()[0].source, source);
    EXPECT_EQ(rig.table.rows()[0].port, 4);
    const pipe_t &record = rig.store.pipeRecords[source];
    EXPECT_TRUE(pipe_get_bypass(&record));
    EXPECT_EQ(pipe_get_type(&record), PIPE_TYPE_INPUT);
    EXPECT_EQ(pipe_get_next(&record), 0);

    uint8_t empty[10] = {};
    // With the source as parent, the new pipe is linked behind it in the same row, and passing
    // false leaves it not bypassed.
    const pipe_id_t behind = rig.table.insertPipeline(source, PIPE_TYPE_TRANSPOSE, false, empty);
    ASSERT_NE(behind, 0);
    EXPECT_EQ(rig.table.rowPipeCount(0), 2);
    EXPECT_FALSE(pipe_get_bypass(&rig.store.pipeRecords[behind]));

    // The port forwarder moves the row to its new list.
    rig.table.setInputPort(source, 9);
    EXPECT_EQ(rig.table.rows()[0].port, 9);
    EXPECT_EQ(rig.table.previousPipe(behind), source);
}

TEST(RowTable, ClearEmptiesEverything)
{
    TableRig rig;
    rig.store.addRow(0, 0, {1, 2});
    mapping_t record = mapping_free();
    rig.store.mappings.addMapping(nullptr, 2, 3, record);
    rig.init();
    rig.table.setComments({{0x0100, QStringLiteral("x")}});
    // clear reports success and empties the rows, comments, mappings, list heads and pipe records.
    EXPECT_TRUE(rig.table.clear());
    EXPECT_EQ(rig.table.rowCount(), 0);
    EXPECT_TRUE(rig.table.comments().isEmpty());
    EXPECT_TRUE(rig.store.mappings.isEmpty());
    EXPECT_EQ(rig.store.pipes.pipelineHead(0), 0);
    EXPECT_EQ(pipe_get_type(&rig.store.pipeRecords[1]), PIPE_TYPE_EMPTY);

    // A table that was never given stores answers every query as empty.
    MidiPipelineTableModel detached;
    EXPECT_EQ(detached.rowCount(), 0);
    EXPECT_EQ(detached.pipeIdAt(0, 0), 0);
    EXPECT_FALSE(detached.isPortInUse(0));
}

// Records written by the hub may link anything to anything; every walk must still end.
TEST(RowTable, LoopedLinksEndEveryWalk)
{
    struct Case { const char *name; void (*damage)(StoreFixture &); };
    const Case cases[] = {
        {"chain loops back to its middle", [](StoreFixture &s) { pipe_set_next(&s.pipeRecords[3], 2); }},
        {"chain loops to its source", [](StoreFixture &s) { pipe_set_next(&s.pipeRecords[3], 1); }},
        {"pipe links to itself", [](StoreFixture &s) { pipe_set_next(&s.pipeRecords[2], 2); }},
        {"source list loops", [](StoreFixture &s) { s.pipeRecords[1].bytes[2] = 1; }},
        {"two sources link each other", [](StoreFixture &s) {
             s.pipeRecords[1].bytes[2] = 4;
             s.pipeRecords[4].bytes[2] = 1;
         }},
        {"link beyond the store", [](StoreFixture &s) { pipe_set_next(&s.pipeRecords[3], 250); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TableRig rig;
        // The store is cut to 64 slots, so a link to 250 lies beyond it and no row may count more
        // than 64 pipes.
        rig.store.pipes.setCount(64);
        rig.store.addRow(0, 0, {1, 2, 3});
        rig.store.addInput(4, 0, 1);
        rig.init();
        // The damage comes after init, so rebuildRows has to walk the broken links itself.
        c.damage(rig.store);
        rig.table.rebuildRows();
        ASSERT_GE(rig.table.rowCount(), 1);
        for (const PipelineTableRow &row : rig.table.rows()) {
            EXPECT_LE(row.pipeCount, 64);
            // The column runs up to pipeCount inclusive, so one place past the end is probed too.
            for (int column = 0; column <= row.pipeCount; ++column)
                rig.table.pipeIdAt(column, row.rowNumber);
        }
        uint16_t row = 0;
        uint16_t column = 0;
        // These calls only have to return, and their results are not checked.
        rig.table.findPipe(60, &row, &column);
        rig.table.findPipeOfType(0, PIPE_TYPE_OUTPUT, &column);
        rig.table.isPortInUse(9);
        pipe_t transpose;
        transpose_init(&transpose, 1);
        // Column 200 is past any chain's end, so insertPipeAt has to walk to the end of a possibly
        // looped chain.
        rig.table.insertPipeAt(0, 200, transpose, false);
    }
}

} // namespace
