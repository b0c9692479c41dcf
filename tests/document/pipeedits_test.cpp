// The pipe and row edits through the real document: removing and moving pipes and rows,
// duplicating a pipeline with or without its mappings, and toggling a pipe's bypass. Each is one
// undo step whose undo gives the stores back byte for byte.

#include "editrig.h"

#include "support/document/documentchecker.h"
#include "support/scripteddialogs.h"

#include "uicommon/mainwindow.h"

#include "pipecore/records_basic.h"

#include <QMainWindow>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {


// The pipe ids of a row, head first.
std::vector<pipe_id_t> rowIds(const EditRig &rig, int row)
{
    // Walks columns 0 up to the model's pipe count for the row, so the vector's length is that
    // count and its order is column order.
    std::vector<pipe_id_t> ids;
    for (int column = 0; column < rig.document->tableModel().rowPipeCount(row); ++column)
        ids.push_back(rig.idAt(row, column));
    return ids;
}

// Each case runs on a fresh fixture: the edit must leave the expected first row and row count,
// arrive as one batch, bump the version once, and undo back to the exact stores.
TEST(PipeEdits, RemovingAndMovingPipesAndRows)
{
    // row0 holds fixture ids, not document ids, because a moved pipe lands in a new slot; the
    // check compares the records those ids had in the fixture.
    struct Case
    {
        const char *name;
        std::function<void(EditRig &)> edit;
        std::vector<pipe_id_t> row0; // the first row afterwards
        int rows;
    };
    // Traced from the data: removing the head at (0,0) drops the whole row, so {5, 6} becomes row
    // 0 and one row is left. Dropping column 1 (pipe 2) on column 3 (pipe 4) puts it at column 2,
    // giving {1, 3, 2, 4}. Dropping column 3 on column 1 gives {1, 4, 2, 3}. Dropping row 0's head
    // on row 1's head swaps the rows and keeps two.
    const Case cases[] = {
        {"removing the head takes the row", [](EditRig &rig) { rig.document->removePipe(rig.cell(0, 0)); }, {5, 6}, 1},
        {"removing a middle pipe", [](EditRig &rig) { rig.document->removePipe(rig.cell(0, 2)); }, {1, 2, 4}, 2},
        {"moving column 1 onto column 3 of its row ends at column 2",
         [](EditRig &rig) { rig.document->movePipe(rig.cell(0, 1), rig.cell(0, 3)); }, {1, 3, 2, 4}, 2},
        {"moving column 3 onto column 1", [](EditRig &rig) { rig.document->movePipe(rig.cell(0, 3), rig.cell(0, 1)); },
         {1, 4, 2, 3}, 2},
        {"moving the first row below the second",
         [](EditRig &rig) { rig.document->movePipe(rig.cell(0, 0), rig.cell(1, 0)); }, {5, 6}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture store;
        // Each Transpose gets its own id as its value, so a byte comparison shows which record
        // ended up in which column even after its slot changes.
        for (pipe_id_t id : {2, 3, 4, 6})
            store.setTranspose(id, int8_t(id)); // told apart by their values
        store.addRow(0, 0, {1, 2, 3, 4});
        store.addRow(1, 1, {5, 6});
        EditRig rig(&store);
        DocumentChecker checker(rig.document.get());
        // Snapshot of every store, taken before the edit, for the exact undo check at the end.
        const StoreImage before = rig.image();

        c.edit(rig);
        EXPECT_EQ(rig.document->tableModel().rowCount(), c.rows);
        const std::vector<pipe_id_t> row0 = rowIds(rig, 0);
        // A moved pipe gets a new slot: compare by the records' kinds and values instead.
        ASSERT_EQ(row0.size(), c.row0.size());
        for (size_t column = 0; column < row0.size(); ++column) {
            // got comes from the document by its current id; want comes from the fixture by the id
            // the case expects at this column.
            const pipe_t got = rig.document->pipeAt(row0[column]);
            const pipe_t want = store.pipeRecords[c.row0[column]];
            EXPECT_EQ(pipe_get_type(&got), pipe_get_type(&want)) << "column " << column;
            // A source is checked by type alone; every other pipe must also match the fixture in
            // its first 10 bytes.
            if (!got.isSource()) {
                EXPECT_EQ(std::memcmp(got.bytes, want.bytes, 10), 0) << "column " << column;
            }
        }
        // The listener counts only outermost change batches, so nested batches inside one edit
        // still count once.
        EXPECT_EQ(rig.listener.outermostBatches, 1) << "one change batch for the hub";
        EXPECT_EQ(rig.document->version(), 1u);
        // Undoes and redoes the single step and compares the stores against the snapshot.
        expectExactUndoRedo(rig, before, 0);
    }
}

// The row under test: Input 1 -> Transpose 2 (mappings on keys 10 and 11) -> Transpose 3 (key 12),
// and a second row Input 5 -> Transpose 6 that takes the filler mappings.
StoreFixture duplicateFixture(int fillers)
{
    // Row 0 uses three mapping records. Each filler goes on pipe 6 with key 20 + i, so keys stay
    // distinct; the largest filler count used here is 60, so the keys stay within uint8_t.
    StoreFixture store;
    store.addRow(0, 0, {1, 2, 3});
    store.setTranspose(3, -7);
    store.addRow(1, 1, {5, 6});
    // The second argument of recordFor is what mapping_get_channel reads back later: keys 10, 11
    // and 12 expect channels 0, 2 and 3.
    store.mappings.addMapping(nullptr, 2, 10, recordFor(1, 0));
    store.mappings.addMapping(nullptr, 2, 11, recordFor(1, 2));
    store.mappings.addMapping(nullptr, 3, 12, recordFor(1, 3));
    for (int i = 0; i < fillers; ++i)
        store.mappings.addMapping(nullptr, 6, uint8_t(20 + i), recordFor(1));
    return store;
}

// Duplicates row 0 with different numbers of free mapping records. When records run short, the
// pipes are still copied, the mappings that don't fit are skipped, and one warning gives the
// count.
TEST(PipeEdits, DuplicatingAPipelineWithAndWithoutItsMappings)
{
    struct Case
    {
        const char *name;
        int freeMappings;
        bool withMappings;
        int copied;
        // copied is the length of the prefix of the expected mapping list that must appear on the
        // copy.
        const char *warning; // null: none
    };
    // With 3 mappings to copy: 2 free records copy 2 and skip 1, and 1 free record copies 1 and
    // skips 2. Without mappings, even 0 free records gives no warning.
    const Case cases[] = {
        {"without mappings", 60, false, 0, nullptr},
        {"with all mappings", 60, true, 3, nullptr},
        {"two free records: one skipped", 2, true, 2, "Out of mappings memory! 1 mapping couldn't be set."},
        {"one free record: two skipped", 1, true, 1, "Out of mappings memory! 2 mappings couldn't be set."},
        {"no free record, mappings not asked for", 0, false, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 64 records: 63 usable, 3 taken by the row under test.
        const StoreFixture store = duplicateFixture(63 - 3 - c.freeMappings);
        EditRig rig(&store);
        ASSERT_EQ(rig.document->mappings().freeCount(), c.freeMappings);
        DocumentChecker checker(rig.document.get());
        ScriptedDialogs dialogs;
        // The spy records pipeChanged so the test can check which cell the last report names.
        QSignalSpy changed(rig.document.get(), &PipelineModel::pipeChanged);
        const StoreImage before = rig.image();

        // The copy goes in right below the source as row 1, which pushes the {5, 6} row down to
        // row 2.
        rig.document->duplicatePipeline(0, c.withMappings);
        ASSERT_EQ(rig.document->tableModel().rowCount(), 3);
        EXPECT_EQ(rowIds(rig, 0), (std::vector<pipe_id_t>{1, 2, 3})) << "the source row stays";
        const std::vector<pipe_id_t> copy = rowIds(rig, 1);
        ASSERT_EQ(copy.size(), 3u);
        EXPECT_EQ(rowIds(rig, 2), (std::vector<pipe_id_t>{5, 6}));
        // Row 0 is ids 1, 2, 3, so column + 1 is the fixture id of each source pipe; the head is
        // checked only for its Input type.
        for (size_t column = 1; column < copy.size(); ++column) {
            const pipe_t got = rig.document->pipeAt(copy[column]);
            EXPECT_EQ(std::memcmp(got.bytes, store.pipeRecords[column + 1].bytes, 10), 0) << "column " << column;
        }
        const pipe_t head = rig.document->pipeAt(copy[0]);
        EXPECT_EQ(pipe_get_type(&head), PIPE_TYPE_INPUT);

        // The copied mappings, in the order the source pipes list them.
        using KeysAndChannels = std::vector<std::pair<uint8_t, uint8_t>>; // (key, channel)
        KeysAndChannels keysAndChannels;
        for (size_t column = 1; column < copy.size(); ++column) {
            for (const MidiPipelineTableModel::PipeMapping &m : rig.document->tableModel().mappingsOfPipe(copy[column]))
                keysAndChannels.push_back({m.key, mapping_get_channel(&m.mapping)});
        }
        // On pipe 2, mappingsOfPipe lists key 11 before key 10. Because copied is a prefix, the
        // mappings that get skipped when records run short are the ones at the end of this order:
        // with 2 copied, key 12 is dropped.
        const KeysAndChannels all = {{11, 2}, {10, 0}, {12, 3}};
        EXPECT_EQ(keysAndChannels, KeysAndChannels(all.begin(), all.begin() + c.copied));

        ASSERT_FALSE(changed.isEmpty());
        // The first argument of the last signal must be the new head cell (1,0).
        EXPECT_EQ(changed.last().at(0).value<QModelIndex>(), rig.cell(1, 0)) << "the new head is reported";
        if (c.warning) {
            ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
            const MessageBoxRequest box = dialogs.last(ScriptedDialogs::Kind::MessageBox).message;
            EXPECT_EQ(box.icon, QMessageBox::Warning);
            EXPECT_EQ(box.title, QStringLiteral("Warning!"));
            EXPECT_EQ(box.text, QString::fromUtf8(c.warning));
            EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
            // With no main window set, the box has no parent.
            EXPECT_EQ(box.parent, nullptr) << "no main window in tests";
        } else {
            EXPECT_EQ(dialogs.count(ScriptedDialogs::Kind::MessageBox), 0);
        }
        EXPECT_EQ(rig.listener.outermostBatches, 1);
        expectExactUndoRedo(rig, before, 0);
    }
}

TEST(PipeEdits, TheMappingsWarningSitsOverTheMainWindow)
{
    // 60 fillers use up every free record, so all 3 mappings of row 0 are skipped.
    const StoreFixture store = duplicateFixture(63 - 3); // no free record
    EditRig rig(&store);
    ScriptedDialogs dialogs;
    QMainWindow window;
    // The main window is reset right after the call, so later tests don't keep a pointer to this
    // stack object.
    setMainWindow(&window);
    rig.document->duplicatePipeline(0, true);
    setMainWindow(nullptr);
    ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
    EXPECT_EQ(dialogs.last(ScriptedDialogs::Kind::MessageBox).message.parent, &window);
    EXPECT_EQ(dialogs.last(ScriptedDialogs::Kind::MessageBox).message.text,
              QStringLiteral("Out of mappings memory! 3 mappings couldn't be set."));
    EXPECT_EQ(rig.document->tableModel().rowPipeCount(1), 3) << "the pipes are copied all the same";
}

TEST(PipeEdits, DuplicatingWithTooFewPipeSlotsAsksTheHandler)
{
    struct Case
    {
        const char *name;
        bool hasHandler;
        bool answer;
        // When copiedPipes is 0, the test checks that no undo step was pushed and that the stores
        // are unchanged.
        int copiedPipes; // 0: nothing done
    };
    const Case cases[] = {
        {"no handler: nothing", false, false, 0},
        {"the handler cancels", true, false, 0},
        {"the handler accepts: only the free count", true, true, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The row needs 3 slots but only 2 are free, so the handler is asked with (2, 3).
        StoreFixture store(6); // slots 1-5: three used, two free
        store.addRow(0, 0, {1, 2, 3});
        ScriptedDuplicateHandler handler;
        handler.answer = c.answer;
        // The third argument gives the handler; a null handler means duplication is refused
        // outright.
        EditRig rig(&store, {}, c.hasHandler ? &handler : nullptr);
        DocumentChecker checker(rig.document.get());
        const StoreImage before = rig.image();

        rig.document->duplicatePipeline(0, true);
        if (c.hasHandler) {
            // The handler must be asked exactly once, with the free count first and the needed
            // count second.
            EXPECT_EQ(handler.asked, (QList<QPair<uint16_t, uint16_t>>{{2, 3}})) << "(free, needed)";
        }
        // A refusal or a cancel pushes no command and leaves every store byte-identical.
        if (c.copiedPipes == 0) {
            EXPECT_EQ(rig.stack.count(), 0);
            EXPECT_TRUE(sameStores(rig.image(), before));
            continue;
        }
        ASSERT_EQ(rig.document->tableModel().rowCount(), 2);
        // Accepting copies only as many pipes as there are free slots: 2 of the 3.
        EXPECT_EQ(rig.document->tableModel().rowPipeCount(1), c.copiedPipes);
        expectExactUndoRedo(rig, before, 0);
    }
}

TEST(PipeEdits, DuplicatingWhatIsNoPipelineDoesNothing)
{
    StoreFixture store;
    store.addRow(0, 1, {1, 2});
    // The annotation puts a comment row at row 0, so the pipeline is row 1 and rowCount is 2.
    EditRig rig(&store, {{0x0005, QStringLiteral("a note before the row")}});
    ASSERT_EQ(rig.document->tableModel().rowKind(0), MidiPipelineTableModel::ROW_COMMENT);

    rig.document->duplicatePipeline(0, true); // the comment row
    rig.document->duplicatePipeline(2, true); // past the last row
    // With EDIT_ADD_PIPE removed, even the real pipeline at row 1 is refused.
    rig.document->setAllowedEdits(PipelineModel::kAllEdits & ~PipelineModel::EDIT_ADD_PIPE);
    rig.document->duplicatePipeline(1, true);
    EXPECT_EQ(rig.stack.count(), 0);
    EXPECT_EQ(rig.document->tableModel().rowCount(), 2);
}

TEST(PipeEdits, TogglingBypassIsALenientParameterUpdate)
{
    StoreFixture store;
    store.addRow(0, 0, {1, 2, 3});
    EditRig rig(&store);
    DocumentChecker checker(rig.document.get());
    const StoreImage before = rig.image();

    // Toggling cell (0,1) flips pipe 2's flag and sends the sync exactly one begin/end update
    // pair.
    EXPECT_TRUE(rig.document->toggleBypass(0, 1));
    EXPECT_TRUE(pipe_get_bypass(&rig.document->pipes().pipe(2)));
    EXPECT_EQ(rig.sync.count(QStringLiteral("beginUpdate")), 1);
    EXPECT_EQ(rig.sync.count(QStringLiteral("endUpdate")), 1);
    // Snapshot after the first toggle, so the first undo can be checked against it.
    const StoreImage bypassed = rig.image();
    EXPECT_TRUE(rig.document->toggleBypass(0, 1));
    EXPECT_FALSE(pipe_get_bypass(&rig.document->pipes().pipe(2)));
    // Each toggle is its own undo step and bumps the version: two toggles give count 2 and version
    // 2.
    EXPECT_EQ(rig.stack.count(), 2);
    EXPECT_EQ(rig.document->version(), 2u);
    rig.stack.undo();
    EXPECT_TRUE(sameStores(rig.image(), bypassed));
    rig.stack.undo();
    EXPECT_TRUE(sameStores(rig.image(), before));

    // Refused: no pipe at the cell, past the last row, parameter edits not allowed.
    EXPECT_FALSE(rig.document->toggleBypass(0, 3));
    EXPECT_FALSE(rig.document->toggleBypass(1, 0));
    rig.document->setAllowedEdits(PipelineModel::kAllEdits & ~PipelineModel::EDIT_PARAMETERS);
    EXPECT_FALSE(rig.document->toggleBypass(0, 1));
    // None of the refused toggles touched the stack: it stays at index 0 after the two undos, with
    // count 2.
    EXPECT_EQ(rig.stack.index(), 0);
    EXPECT_EQ(rig.stack.count(), 2);
}

} // namespace
