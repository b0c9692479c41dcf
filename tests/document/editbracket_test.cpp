/*
 * Tests the edit brackets of PipelineModel: how beginEdit and endEdit group flat edits into one
 * undo step on an EditRig's QUndoStack, how the version follows the position on that stack while
 * the revision only ever grows, and which cells the outermost bracket reports as the selection
 * after the edit, undo and redo. It also checks that the pipe store's change batches nest, giving
 * one outer batch per macro. Most tests attach a DocumentChecker and QSignalSpy before the first
 * edit, so every signal of every step is seen. The last test edits a document that has no undo
 * stack at all.
 */
#include "editrig.h"

#include "support/document/documentchecker.h"

#include "document/dummysync.h"
#include "document/editbracketcommands.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Only slot 0 is set; the rest stay as PortNameSet builds them, which is why portName(0, 0, 0)
// reads back exactly the text given.
PortNameSet namesWith(const QString &first)
{
    PortNameSet names;
    names[0] = first;
    return names;
}

// One flat edit: a port-name change as an undo step.
void flatEdit(PipelineModel &document, const QString &name)
{
    // The list and the trailing true are the same on every call, so the only thing that varies
    // between flat edits is the name text.
    document.setPortNames(PipelineModel::PRESET_NAMES, namesWith(name), true);
}

TEST(EditBracket, OneEditCountsOneVersionAndUndoRedoWalkIt)
{
    EditRig rig;
    DocumentChecker checker(rig.document.get());
    QSignalSpy versions(rig.document.get(), &PipelineModel::versionChanged);

    flatEdit(*rig.document, QStringLiteral("A"));
    EXPECT_EQ(rig.document->version(), 1u);
    // One bracket level gives two signals; the nested test below expects six on undoing three
    // levels, two per level.
    EXPECT_EQ(versions.count(), 2) << "the bump and the keep";
    EXPECT_EQ(rig.stack.count(), 1);

    versions.clear();
    rig.stack.undo();
    EXPECT_EQ(rig.document->version(), 0u);
    EXPECT_EQ(versions.count(), 2);
    // Undo puts slot 0 back to an empty QString, as in a fresh document.
    EXPECT_EQ(rig.document->portName(0, 0, 0), QString());

    versions.clear();
    rig.stack.redo();
    EXPECT_EQ(rig.document->version(), 1u);
    EXPECT_EQ(versions.count(), 2);
    EXPECT_EQ(rig.document->portName(0, 0, 0), QStringLiteral("A"));

    // The version counts the position on the stack: a new edit after an undo gets the same number.
    rig.stack.undo();
    // Undo brings the version back to 0, so B drops A's redo and lands on 1 again, the number A
    // had with different content; the revision test below is what tells the two apart.
    flatEdit(*rig.document, QStringLiteral("B"));
    EXPECT_EQ(rig.document->version(), 1u);
    // A flat edit opens and closes its own bracket, so nothing is left open.
    EXPECT_EQ(rig.document->editNesting(), 0);
}

// The revision goes on where the version goes back: an edit, its undo and its redo each name the
// document anew, and so does an edit of the description.
TEST(EditBracket, TheRevisionNeverRepeats)
{
    EditRig rig;
    PipelineModel &document = *rig.document;
    // Starts from the fresh document's revision; each changed() call demands a value strictly
    // above the last one recorded and then records it, so no two steps can share a revision.
    std::vector<size_t> seen{document.revision()};
    const auto changed = [&](const char *what) {
        SCOPED_TRACE(what);
        EXPECT_GT(document.revision(), seen.back());
        seen.push_back(document.revision());
    };

    flatEdit(document, QStringLiteral("A"));
    changed("an edit");
    // One flat edit is one bracket level, so the revision moves from r to exactly r + 1.
    EXPECT_EQ(document.revision(), seen.front() + 1) << "one per bracket level";
    rig.stack.undo();
    changed("its undo");
    rig.stack.redo();
    changed("its redo");
    rig.stack.undo();
    flatEdit(document, QStringLiteral("B"));
    changed("another edit at the same version");
    EXPECT_EQ(document.version(), 1u);

    // An outer bracket around a flat edit makes two levels; only the rise is checked here, not its
    // size.
    document.beginEdit({});
    flatEdit(document, QStringLiteral("C"));
    document.endEdit({});
    changed("a nested edit");
    rig.stack.undo();
    changed("its undo");

    document.setDescription(QStringLiteral("Live set"));
    changed("the description");
    const size_t unchanged = document.revision();
    document.setDescription(QStringLiteral("Live set"));
    EXPECT_EQ(document.revision(), unchanged) << "the same text is no change";

    // A document that takes another's place continues above it, never below what it has.
    EditRig next;
    // continueRevisions raises the new document to the floor it is given: with the old one at r,
    // the next one starts at r + 1.
    next.document->continueRevisions(document.revision() + 1);
    EXPECT_EQ(next.document->revision(), document.revision() + 1);
    // A lower floor such as 1 changes nothing; the revision stays at r + 1.
    next.document->continueRevisions(1);
    EXPECT_EQ(next.document->revision(), document.revision() + 1);
}

TEST(EditBracket, NestedBracketsAreOneStepAndCountOnePerLevel)
{
    EditRig rig;
    DocumentChecker checker(rig.document.get());
    QSignalSpy versions(rig.document.get(), &PipelineModel::versionChanged);

    // The outer bracket is level one and each flatEdit inside adds its own level, 1 + 2 = 3
    // levels, hence version 3.
    rig.document->beginEdit({});
    EXPECT_EQ(rig.document->editNesting(), 1);
    flatEdit(*rig.document, QStringLiteral("A"));
    flatEdit(*rig.document, QStringLiteral("B"));
    rig.document->endEdit({});

    EXPECT_EQ(rig.document->version(), 3u);
    EXPECT_EQ(rig.stack.count(), 1) << "one undo step";
    EXPECT_EQ(rig.document->editNesting(), 0);

    versions.clear();
    rig.stack.undo();
    EXPECT_EQ(rig.document->version(), 0u);
    // Undo walks back through all three levels, emitting two signals each: 3 × 2 = 6.
    EXPECT_EQ(versions.count(), 6) << "twice per bracket level";
    EXPECT_EQ(rig.document->portName(0, 0, 0), QString());
    rig.stack.redo();
    EXPECT_EQ(rig.document->version(), 3u);
    // Redo replays both inner edits in order, so slot 0 ends on B, the later name.
    EXPECT_EQ(rig.document->portName(0, 0, 0), QStringLiteral("B"));
}

TEST(EditBracket, SelectionsComeFromTheOutermostBracketOnly)
{
    StoreFixture store;
    store.addRow(0, 0, {1, 2});
    store.addRow(1, 1, {3, 4});
    EditRig rig(&store);
    DocumentChecker checker(rig.document.get());
    QSignalSpy selected(rig.document.get(), &PipelineModel::pipeSelectionChanged);

    struct Case
    {
        const char *name;
        // The outer bracket's cells; an invalid index means that side reports no selection.
        QModelIndex begin;
        QModelIndex end;
        QModelIndex onRedo; // invalid: no selection
        QModelIndex onUndo;
    };
    // For example, "both" must select (1, 0) after the edit and after redo, and (0, 0) after undo.
    const Case cases[] = {
        {"only the end", {}, rig.cell(1, 1), rig.cell(1, 1), {}},
        {"only the beginning", rig.cell(0, 1), {}, {}, rig.cell(0, 1)},
        {"both", rig.cell(0, 0), rig.cell(1, 0), rig.cell(1, 0), rig.cell(0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        selected.clear();
        rig.document->beginEdit(c.begin);
        // An inner bracket with cells of its own selects nothing.
        rig.document->beginEdit(rig.cell(1, 1));
        flatEdit(*rig.document, QString::fromLatin1(c.name));
        rig.document->endEdit(rig.cell(0, 1));
        rig.document->endEdit(c.end);
        auto expectSelected = [&](const QModelIndex &expected) {
            // ASSERT_EQ inside the lambda returns only from the lambda, so a wrong count skips the
            // value check but the loop goes on.
            ASSERT_EQ(selected.count(), expected.isValid() ? 1 : 0);
            if (expected.isValid()) {
                EXPECT_EQ(selected.at(0).at(0).value<QModelIndex>(), expected);
            }
        };
        // The edit itself reports the same cell as a later redo.
        expectSelected(c.onRedo);
        selected.clear();
        rig.stack.undo();
        expectSelected(c.onUndo);
        selected.clear();
        rig.stack.redo();
        expectSelected(c.onRedo);
    }
}

TEST(EditBracket, ABatchOfThePipeStorePerMacroAndTheCellReportedWhenItCloses)
{
    StoreFixture store;
    // Row 0 holds pipes 1, 2 and 3; removing columns 2 and 1 leaves one pipe.
    store.addRow(0, 0, {1, 2, 3});
    EditRig rig(&store);
    DocumentChecker checker(rig.document.get());
    QSignalSpy changed(rig.document.get(), &PipelineModel::pipeChanged);
    QSignalSpy data(rig.document.get(), &QAbstractItemModel::dataChanged);

    // Two nested removals, so brackets and batches nest.
    rig.document->beginEdit(rig.cell(0, 2));
    // The rightmost pipe goes first, so cell (0, 1) still names the second pipe when its turn
    // comes.
    rig.document->removePipe(rig.cell(0, 2));
    rig.document->removePipe(rig.cell(0, 1));
    rig.document->endEdit(rig.cell(0, 0));
    // The listener counts a batch only when it opens at depth 0; nested opens raise the depth
    // without adding, so 1 means every batch sat inside one outer batch, and depth 0 means each
    // begin met its end.
    EXPECT_EQ(rig.listener.outermostBatches, 1);
    EXPECT_EQ(rig.listener.depth, 0);
    EXPECT_EQ(rig.listener.changesOutsideBatches, 0);
    EXPECT_FALSE(rig.listener.changes.isEmpty());
    EXPECT_EQ(rig.document->tableModel().rowPipeCount(0), 1);

    // Closing the outer batch reports the cell given to endEdit.
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_EQ(changed.last().at(0).value<QModelIndex>(), rig.cell(0, 0));

    // Round 0 undoes the macro and round 1 redoes it; counters and spies are reset first so each
    // round is judged alone.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        rig.listener.outermostBatches = 0;
        rig.listener.changes.clear();
        changed.clear();
        data.clear();
        if (round == 0)
            rig.stack.undo();
        else
            rig.stack.redo();
        EXPECT_EQ(rig.listener.outermostBatches, 1) << "one batch for the whole macro";
        EXPECT_EQ(rig.listener.depth, 0);
        EXPECT_EQ(rig.listener.changesOutsideBatches, 0);
        EXPECT_FALSE(rig.listener.changes.isEmpty());
        // Undo closes the batch of beginEdit's cell, redo the one of endEdit's.
        ASSERT_FALSE(changed.isEmpty());
        EXPECT_EQ(changed.last().at(0).value<QModelIndex>(), round == 0 ? rig.cell(0, 2) : rig.cell(0, 0));
    }
    // Undo followed by redo leaves the edited row of one pipe.
    EXPECT_EQ(rig.document->tableModel().rowPipeCount(0), 1);
}

TEST(EditBracket, WithoutAnUndoStackEditsStillApply)
{
    DummySync dummy;
    // The null second argument stands where the rigs pass &stack, so no undo step can be pushed.
    PipelineModel document(nullptr, nullptr, 256, 8, nullptr, nullptr, &dummy, nullptr);
    document.setCommentCapacity(1024);
    document.addComment(document.index(0, 0), QStringLiteral("alone"), true);
    // The comment still lands and the version still reaches 1 without any stack.
    EXPECT_EQ(document.commentCount(), 1);
    EXPECT_EQ(document.version(), 1u);
    EXPECT_EQ(document.editNesting(), 0);
}

} // namespace
