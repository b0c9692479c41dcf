/*
 * Exercises the document's comment commands end to end: each test builds pipelines in a
 * StoreFixture, opens them with a key-to-text comment map in an EditRig, then calls removeComment,
 * addComment, setData or deleteAllAnnotations, or pushes SetCommentCommand directly. Comments are
 * keyed by 16-bit values whose high byte names the gap in front of the pipeline of that order
 * index; the pipeline itself holds the key whose low byte is 0xFF, and rows appear in key order.
 * After each step the tests check row signals, the undo stack, the document's version and
 * rig.sync.hubAnnotations, which must track the document's comments through do, undo and redo.
 */
#include "editrig.h"

#include "support/document/documentchecker.h"

#include "document/commentcommands.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Two pipelines: order index 0 on input 0 (key 0x00FF) and order index 1 on input 1 (key 0x01FF).
StoreFixture twoPipelines()
{
    StoreFixture store;
    store.addRow(0, 0, {1});
    store.addRow(1, 1, {2});
    return store;
}

// Turns Latin-1 literals into QStrings so the case tables can compare short ASCII texts with the
// document's comments.
QString text(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

// Undoing the removal of a comment puts it back under its old key, at its old row, beside its
// pipeline, whichever place in its gap it had.
TEST(CommentCommands, AnUndoneRemovalComesBackWhereItWas)
{
    const StoreFixture store = twoPipelines();
    struct Case
    {
        const char *name;
        Annotations comments;
        int row; // the comment removed
    };
    // Rows follow the keys. Keys 0x0000 and 0x0001 take rows 0 and 1, pushing pipeline 0 to row 2.
    // With 0x0100 and 0x0101, pipeline 0 keeps row 0, so they take rows 1 and 2. 0x0200 sorts
    // after both pipelines into row 2.
    const Case cases[] = {
        {"first in front of pipeline 0", {{0x0000, text("a")}, {0x0001, text("b")}}, 0},
        {"second in front of pipeline 0", {{0x0000, text("a")}, {0x0001, text("b")}}, 1},
        {"first in front of pipeline 1", {{0x0100, text("x")}, {0x0101, text("y")}}, 1},
        {"second in front of pipeline 1", {{0x0100, text("x")}, {0x0101, text("y")}}, 2},
        {"alone after the last pipeline", {{0x0200, text("z")}}, 2},
        {"behind a gap in the keys", {{0x0100, text("x")}, {0x0105, text("y")}}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditRig rig(&store, c.comments);
        DocumentChecker checker(rig.document.get());
        QSignalSpy inserted(rig.document.get(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(rig.document.get(), &QAbstractItemModel::rowsRemoved);
        // Captured before removal, so the restored row can be checked against the very text that
        // was removed.
        const QString removedText = rig.document->tableModel().commentText(c.row);
        const int rows = rig.document->rowCount();

        rig.document->removeComment(rig.cell(c.row, 0));
        ASSERT_EQ(removed.count(), 1);
        // rowsRemoved carries (parent, first, last). Index 1 is the first removed row, which must
        // be the row the comment showed at.
        EXPECT_EQ(removed.at(0).at(1).toInt(), c.row);
        EXPECT_EQ(rig.document->rowCount(), rows - 1);
        EXPECT_EQ(rig.sync.hubAnnotations, rig.document->comments());

        rig.stack.undo();
        // Equality with the original map shows undo reused the old key. A freshly chosen free key
        // would change where the comment sorts in a gap with holes such as 0x0100/0x0105.
        EXPECT_EQ(rig.document->comments(), c.comments);
        EXPECT_EQ(rig.document->tableModel().commentText(c.row), removedText);
        ASSERT_EQ(inserted.count(), 1);
        EXPECT_EQ(inserted.at(0).at(1).toInt(), c.row) << "announced where it shows";
        EXPECT_EQ(rig.sync.hubAnnotations, c.comments);

        // Redo removes the comment again; only the count and the missing text are checked, not the
        // key.
        rig.stack.redo();
        EXPECT_EQ(rig.document->commentCount(), c.comments.size() - 1);
        EXPECT_FALSE(rig.document->comments().values().contains(removedText));
    }
}

TEST(CommentCommands, FreeKeysStayInTheirGapAndNeverTakeAPipelinesKey)
{
    const StoreFixture store = twoPipelines();
    // Rows: P0 (0x00FF), 0x0100, 0x0101, 0x0103, 0x01FE, P1 (0x01FF).
    const Annotations comments{{0x0100, text("a")}, {0x0101, text("b")}, {0x0103, text("c")}, {0x01FE, text("d")}};
    EditRig rig(&store, comments);
    const MidiPipelineTableModel &table = rig.document->tableModel();
    // Guards the layout the case rows index into: row 4 must be the 0x01FE comment directly in
    // front of pipeline 1.
    ASSERT_EQ(table.rowKey(4), 0x01FE);

    struct Case
    {
        const char *name;
        int row;
        bool after;
        uint16_t key;
    };
    // Traced from the cases: the search runs upward for after and downward for before, within the
    // row's gap. After 0x0100, 0x0101 is taken, so 0x0102 comes back. At the gap's edge (below
    // 0x0100, or 0x01FF above 0x01FE) it turns and searches the other way, giving 0x0102 and
    // 0x01FD. A pipeline row offers its gap's lowest free key, and a row past the end or -1 gives
    // 0xFF00.
    const Case cases[] = {
        {"after a comment with a follower", 1, true, 0x0102},
        {"after a comment without one", 3, true, 0x0104},
        {"before a comment", 3, false, 0x0102},
        {"before the first of a gap turns round", 1, false, 0x0102},
        {"after the last key of a gap turns round", 4, true, 0x01FD},
        {"at a pipeline row: its gap from the start", 5, true, 0x0102},
        {"at the first pipeline", 0, true, 0x0000},
        {"past the last row", 6, true, 0xFF00},
        {"at no row", -1, false, 0xFF00},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t key = 0;
        ASSERT_TRUE(table.freeCommentKey(c.row, c.after, &key));
        EXPECT_EQ(key, c.key);
    }
}

TEST(CommentCommands, AddingIsRefusedBeforeAnythingIsPushedWhenTheGapIsFull)
{
    // A single pipeline, so its gap spans keys 0x0000 through 0x00FE.
    StoreFixture store;
    store.addRow(0, 0, {1});
    // These 255 keys fill that gap. Rows 0-254 are comments, pipeline 0 sits at row 255, and row
    // 256 lies past the last row.
    Annotations full;
    for (uint16_t low = 0; low < 0xFF; ++low)
        full.insert(low, QStringLiteral("c%1").arg(low));
    EditRig rig(&store, full);
    DocumentChecker checker(rig.document.get());
    uint16_t key = 0;
    EXPECT_FALSE(rig.document->tableModel().freeCommentKey(0, true, &key));

    // Both directions must be refused, whether asked from a comment inside the full gap or from
    // the pipeline row in front of it.
    for (const bool after : {true, false}) {
        rig.document->addComment(rig.cell(0, 0), QStringLiteral("one more"), after);
        rig.document->addComment(rig.cell(255, 0), QStringLiteral("in front of the pipeline"), after);
    }
    // An empty stack and version 0 show each refusal happened before any command reached the
    // stack.
    EXPECT_EQ(rig.stack.count(), 0);
    EXPECT_EQ(rig.document->version(), 0u);
    EXPECT_EQ(rig.document->comments(), full);

    // An empty text adds nothing either.
    rig.document->addComment(rig.cell(256, 0), QString(), true);
    EXPECT_EQ(rig.stack.count(), 0);
}

TEST(CommentCommands, AnAddedCommentShowsWhereItsKeyPutsItAndUndoTakesThatOneAway)
{
    const StoreFixture store = twoPipelines();
    const Annotations comments{{0x0100, text("a")}, {0x0101, text("b")}, {0x0103, text("c")}};
    EditRig rig(&store, comments);
    DocumentChecker checker(rig.document.get());
    QSignalSpy inserted(rig.document.get(), &QAbstractItemModel::rowsInserted);

    // After "a" and "b", which follows it under the next key: the new comment is the third of the gap.
    rig.document->addComment(rig.cell(1, 0), text("new"), true);
    // Rows were P0, a, b, c (0x0103), P1. After row 1 ("a") the first free key is 0x0102, which
    // sorts between "b" and "c". So the new comment lands at row 3, not at row 2 right below the
    // command's row.
    EXPECT_EQ(rig.document->tableModel().commentByKey(0x0102), text("new"));
    EXPECT_EQ(rig.document->tableModel().commentText(3), text("new"));
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 3);
    EXPECT_EQ(rig.sync.hubAnnotations, rig.document->comments());

    rig.stack.undo();
    EXPECT_EQ(rig.document->comments(), comments) << "\"a\" at the command's row stays";
    EXPECT_EQ(rig.sync.hubAnnotations, comments);
    rig.stack.redo();
    EXPECT_EQ(rig.document->tableModel().commentByKey(0x0102), text("new"));
}

TEST(CommentCommands, EditingACommentRowThroughSetData)
{
    const StoreFixture store = twoPipelines();
    const Annotations comments{{0x0100, text("a")}, {0x0101, text("b")}};
    EditRig rig(&store, comments);
    DocumentChecker checker(rig.document.get());
    // Records which cells and roles a comment edit announces.
    QSignalSpy data(rig.document.get(), &QAbstractItemModel::dataChanged);

    // Nothing to do: same text, another role, a pipeline row, beyond the rows.
    EXPECT_FALSE(rig.document->setData(rig.cell(1, 0), text("a"), Qt::EditRole));
    // Rows here are P0 at 0, "a" at 1, "b" at 2 and P1 at 3, so row 0 is a pipeline row and row 4
    // is past the last row. Each call must return false without pushing a step.
    EXPECT_FALSE(rig.document->setData(rig.cell(1, 0), text("other"), Qt::DisplayRole));
    EXPECT_FALSE(rig.document->setData(rig.cell(0, 0), text("other"), Qt::EditRole));
    EXPECT_FALSE(rig.document->setData(rig.cell(4, 0), text("other"), Qt::EditRole));
    EXPECT_EQ(rig.stack.count(), 0);

    // Column 3 of a comment row still edits that row's comment.
    ASSERT_TRUE(rig.document->setData(rig.cell(2, 3), text("B"), Qt::EditRole));
    EXPECT_EQ(rig.document->tableModel().commentByKey(0x0101), text("B"));
    EXPECT_EQ(rig.document->version(), 1u);
    ASSERT_FALSE(data.isEmpty());
    const QList<QVariant> &changed = data.last();
    // The change is announced across the whole row, from column 0 to the last column, with
    // DecorationRole as the only role listed.
    EXPECT_EQ(changed.at(0).value<QModelIndex>(), rig.cell(2, 0));
    EXPECT_EQ(changed.at(1).value<QModelIndex>(), rig.cell(2, rig.document->columnCount() - 1));
    EXPECT_EQ(changed.at(2).value<QVector<int>>(), QVector<int>{Qt::DecorationRole});
    EXPECT_EQ(rig.sync.hubAnnotations.value(0x0101), text("B"));
    rig.stack.undo();
    EXPECT_EQ(rig.document->comments(), comments);

    // An empty text removes the row; undo brings it back under its key.
    ASSERT_TRUE(rig.document->setData(rig.cell(1, 0), QString(), Qt::EditRole));
    // Clearing the text removes key 0x0100 and leaves only "b". The undo below must bring "a" back
    // under 0x0100.
    EXPECT_EQ(rig.document->comments(), (Annotations{{0x0101, text("b")}}));
    rig.stack.undo();
    EXPECT_EQ(rig.document->comments(), comments);
    EXPECT_EQ(rig.sync.hubAnnotations, comments);
}

TEST(CommentCommands, SetCommentCommandUndoesItsOwnChangeOnly)
{
    const StoreFixture store = twoPipelines();
    EditRig rig(&store, {{0x0000, text("a")}});
    DocumentChecker checker(rig.document.get());
    // Both pushes sit inside one beginEdit/endEdit bracket. Row 0 is the comment under 0x0000 and
    // row 1 is pipeline 0, so the second command aims at a row with no comment.
    rig.document->beginEdit({});
    rig.stack.push(new SetCommentCommand(rig.document.get(), rig.cell(0, 0), text("A")));
    rig.stack.push(new SetCommentCommand(rig.document.get(), rig.cell(1, 0), text("not a comment row")));
    rig.document->endEdit({});
    // After one undo the comment must read "a" again, and the command aimed at the pipeline row
    // must leave the comments alone on both do and undo.
    EXPECT_EQ(rig.document->comments(), (Annotations{{0x0000, text("A")}}));
    rig.stack.undo();
    EXPECT_EQ(rig.document->comments(), (Annotations{{0x0000, text("a")}}));
}

TEST(CommentCommands, DeletingAllCommentsIsOneStep)
{
    const StoreFixture store = twoPipelines();
    const Annotations comments{
        {0x0000, text("a")}, {0x0001, text("b")}, {0x0100, text("c")}, {0x0101, text("d")}, {0x0200, text("e")}};
    EditRig rig(&store, comments);
    DocumentChecker checker(rig.document.get());

    // With EDIT_CHANGE masked out, the deletion must be refused before any step is pushed.
    rig.document->setAllowedEdits(PipelineModel::kAllEdits & ~PipelineModel::EDIT_CHANGE);
    rig.document->deleteAllAnnotations();
    EXPECT_EQ(rig.stack.count(), 0) << "changing is not allowed";
    rig.document->setAllowedEdits(PipelineModel::kAllEdits);

    rig.document->deleteAllAnnotations();
    // All five comments go, leaving three rows. The whole removal is a single undo step that moves
    // the version on once.
    EXPECT_EQ(rig.document->commentCount(), 0);
    EXPECT_EQ(rig.document->rowCount(), 3);
    EXPECT_EQ(rig.stack.count(), 1);
    EXPECT_EQ(rig.document->version(), 1u);
    EXPECT_TRUE(rig.sync.hubAnnotations.isEmpty());

    // One undo restores all five comments under their keys, returns the version to 0, and the hub
    // copy follows.
    rig.stack.undo();
    EXPECT_EQ(rig.document->comments(), comments);
    EXPECT_EQ(rig.sync.hubAnnotations, comments);
    EXPECT_EQ(rig.document->version(), 0u);
}

} // namespace
