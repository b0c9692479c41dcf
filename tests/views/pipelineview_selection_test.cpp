// The pipeline view's selection: presses, Ctrl+clicks, the pipeline a first pipe stands for, the
// document selecting, the deferred report after row changes and removals, the actions that follow
// the selection, related pipes and the column width.

#include "pipelineviewrig.h"

#include "views/pipelineitemdelegate.h"

#include "uicommon/uiscale.h"

#include <QHeaderView>
#include <QIdentityProxyModel>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_pipelineview_selection_test {

using namespace viewrig;

namespace {

// Every test starts and ends with no modifiers held, because Qt keeps the modifiers of the last
// synthetic event; a Ctrl left from one test's Ctrl+click would turn the next test's plain clicks
// into Ctrl+clicks.
class PipelineViewSelection : public ::testing::Test
{
protected:
    void SetUp() override { releaseModifiers(); }
    void TearDown() override { releaseModifiers(); }
};

// Sorts the (row, column) pairs so a comparison does not depend on the order the view returns
// indexes in; an empty list gives an empty list.
QList<QPair<int, int>> cellsOf(const QList<QModelIndex> &indexes)
{
    QList<QPair<int, int>> cells;
    for (const QModelIndex &index : indexes)
        cells.append({index.row(), index.column()});
    std::sort(cells.begin(), cells.end());
    return cells;
}

} // namespace

// Clicking kRowA column 2 reports pipe id 3, the second Transpose of the fixture's first pipeline,
// exactly once. Pressing the same cell again adds no report, either at once or after the deferred
// work runs.
TEST_F(PipelineViewSelection, PressingACellReportsItsPipeOnceAndAgainNothing)
{
    ViewRig rig;
    // Settling before the spy is made keeps reports left over from the view's start-up out of the
    // count.
    ViewRig::settle();
    QSignalSpy spy(&rig.view, &PipelineView::selectedPipeChanged);

    rig.click(kRowA, 2);
    ASSERT_EQ(spy.count(), 1);
    Selection s = selectionAt(spy, 0);
    EXPECT_EQ(s.index, rig.cell(kRowA, 2));
    EXPECT_EQ(s.pipeId, rig.idAt(kRowA, 2));
    // Fixture row 1 holds ids 1, 2, 3, 4, so column 2 is id 3, a Transpose.
    EXPECT_EQ(s.pipeId, 3);
    EXPECT_EQ(pipe_get_type(&s.pipe), PIPE_TYPE_TRANSPOSE);
    EXPECT_EQ(rig.view.lastIndex(), rig.cell(kRowA, 2));
    EXPECT_EQ(rig.view.selectedSourceIndex(), rig.documentCell(kRowA, 2));
    EXPECT_TRUE(rig.view.isSourceIndexSelected(rig.documentCell(kRowA, 2)));

    rig.click(kRowA, 2);
    EXPECT_EQ(spy.count(), 1);
    ViewRig::settle();
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(PipelineViewSelection, PressingEmptySpaceReportsNoPipe)
{
    ViewRig rig;
    // A pipe is selected first so that the press below the trailing row has a selection to leave.
    rig.click(kRowVirtual, 1);
    ViewRig::settle();
    QSignalSpy spy(&rig.view, &PipelineView::selectedPipeChanged);

    rig.press(rig.emptySpace());
    ASSERT_EQ(spy.count(), 1);
    const Selection s = selectionAt(spy, 0);
    EXPECT_FALSE(s.index.isValid());
    // An emission with no pipe carries a pipe whose bytes are all zero, alongside an invalid index
    // and id 0.
    EXPECT_TRUE(isZeroPipe(s.pipe));
    EXPECT_EQ(s.pipeId, 0);
    EXPECT_FALSE(rig.view.lastIndex().isValid());
}

TEST_F(PipelineViewSelection, PressingAnEmptyCellClearsTheSelection)
{
    ViewRig rig;
    rig.click(kRowVirtual, 1);
    ViewRig::settle();
    QSignalSpy spy(&rig.view, &PipelineView::selectedPipeChanged);

    // Fixture row 3 holds only ids 20 and 21, in columns 0 and 1.
    rig.click(kRowShort, 5); // no pipe there
    EXPECT_TRUE(rig.view.selectionModel()->selectedIndexes().isEmpty());
    // At least one report is required, and every report must name no pipe, however many the
    // clearing produces.
    ASSERT_GE(spy.count(), 1);
    for (int i = 0; i < spy.count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(selectionAt(spy, i).pipeId, 0);
        EXPECT_TRUE(isZeroPipe(selectionAt(spy, i).pipe));
    }
}

// Pressing a pipeline's first pipe selects every pipe of its row: kRowA column 0 gives columns 0
// to 3. Any other pipe, and an Input with nothing after it, is selected alone.
TEST_F(PipelineViewSelection, AFirstPipeStandsForItsWholePipeline)
{
    ViewRig rig;
    struct Case
    {
        const char *name;
        int row;
        int column;
        QList<QPair<int, int>> cells;
    };
    const Case cases[] = {
        {"first pipe of four", kRowA, 0, {{kRowA, 0}, {kRowA, 1}, {kRowA, 2}, {kRowA, 3}}},
        {"first pipe of three", kRowVirtual, 0, {{kRowVirtual, 0}, {kRowVirtual, 1}, {kRowVirtual, 2}}},
        {"a lone Input", kRowLone, 0, {{kRowLone, 0}}},
        {"a middle pipe", kRowA, 1, {{kRowA, 1}}},
        {"a last pipe", kRowA, 3, {{kRowA, 3}}},
    };
    // One rig serves all cases; each click replaces the selection the previous case left.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rig.click(c.row, c.column);
        EXPECT_EQ(cellsOf(rig.view.selectedIndexes()), c.cells);
    }
}

TEST_F(PipelineViewSelection, CtrlClickDeselectsTheSelectedCellAndSelectsAnotherAlone)
{
    ViewRig rig;
    rig.click(kRowA, 1);
    ViewRig::settle();
    QSignalSpy spy(&rig.view, &PipelineView::selectedPipeChanged);

    rig.click(kRowA, 1, Qt::ControlModifier);
    EXPECT_TRUE(rig.view.selectionModel()->selectedIndexes().isEmpty());
    // The selection is reported empty; then the press reports the cell under the mouse, now no
    // longer the last one.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_FALSE(selectionAt(spy, 0).index.isValid());
    EXPECT_EQ(selectionAt(spy, 0).pipeId, 0);
    EXPECT_EQ(selectionAt(spy, 1).index, rig.cell(kRowA, 1));

    // Ctrl+click on the same cell again selects it without a further report.
    rig.click(kRowA, 1, Qt::ControlModifier);
    EXPECT_TRUE(rig.view.selectionModel()->isSelected(rig.cell(kRowA, 1)));
    EXPECT_EQ(spy.count(), 2);

    // Ctrl+click on a different cell clears the old one, so single selection still holds exactly
    // one cell, and it adds the third report.
    rig.click(kRowVirtual, 2, Qt::ControlModifier);
    const QModelIndexList selected = rig.view.selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first(), rig.cell(kRowVirtual, 2));
    EXPECT_EQ(spy.count(), 3);
    EXPECT_EQ(selectionAt(spy, 2).pipeId, rig.idAt(kRowVirtual, 2));
}

// Release gives NoUpdate. Move gives ClearAndSelect even with Ctrl. Ctrl press on the selected
// cell gives Deselect; on another cell it gives ClearAndSelect. A plain press gives
// ClearAndSelect. With no event the result depends only on the selection mode.
TEST_F(PipelineViewSelection, TheSelectionCommandFollowsSingleSelection)
{
    ViewRig rig;
    rig.click(kRowA, 1);
    struct Case
    {
        const char *name;
        QEvent::Type type;
        Qt::KeyboardModifiers modifiers;
        int column;
        QItemSelectionModel::SelectionFlags expected;
    };
    const Case cases[] = {
        {"release", QEvent::MouseButtonRelease, Qt::NoModifier, 1, QItemSelectionModel::NoUpdate},
        {"move", QEvent::MouseMove, Qt::ControlModifier, 1, QItemSelectionModel::ClearAndSelect},
        {"ctrl press on the selected cell", QEvent::MouseButtonPress, Qt::ControlModifier, 1,
         QItemSelectionModel::Deselect},
        {"ctrl press on another cell", QEvent::MouseButtonPress, Qt::ControlModifier, 2,
         QItemSelectionModel::ClearAndSelect},
        {"plain press", QEvent::MouseButtonPress, Qt::NoModifier, 1, QItemSelectionModel::ClearAndSelect},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cell is passed to selectionCommand separately, so the event's position matters only
        // as part of a valid mouse event.
        QMouseEvent event(c.type, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, c.modifiers);
        EXPECT_EQ(rig.view.selectionCommand(rig.cell(kRowA, c.column), &event), c.expected);
    }
    EXPECT_EQ(rig.view.selectionCommand(rig.cell(kRowA, 1), nullptr), QItemSelectionModel::ClearAndSelect);
    rig.view.setSelectionMode(QAbstractItemView::NoSelection);
    // NoSelection mode turns even the event-less call into NoUpdate.
    EXPECT_EQ(rig.view.selectionCommand(rig.cell(kRowA, 1), nullptr), QItemSelectionModel::NoUpdate);
}

TEST_F(PipelineViewSelection, TheDocumentSelectingACellSelectsItInTheView)
{
    ViewRig rig;
    ViewRig::settle();
    QSignalSpy spy(&rig.view, &PipelineView::selectedPipeChanged);

    // The document names a cell by its own index; the view selects the matching cell and reports
    // id 11, the Transpose in row 2.
    rig.view.onPipeSelectionChanged(rig.documentCell(kRowVirtual, 1));
    EXPECT_TRUE(rig.view.selectionModel()->isSelected(rig.cell(kRowVirtual, 1)));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(selectionAt(spy, 0).pipeId, 11);

    // The same cell again: reported again (its content may have changed), still selected.
    rig.view.onPipeSelectionChanged(rig.documentCell(kRowVirtual, 1));
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(selectionAt(spy, 1).index, rig.cell(kRowVirtual, 1));

    // Selecting row 5 column 1 (id 41) through the source index replaces the earlier selection; an
    // invalid source index clears it.
    rig.view.selectSourceIndex(rig.documentCell(kRowUsb, 1));
    EXPECT_TRUE(rig.view.isSourceIndexSelected(rig.documentCell(kRowUsb, 1)));
    EXPECT_FALSE(rig.view.isSourceIndexSelected(rig.documentCell(kRowVirtual, 1)));
    rig.view.selectSourceIndex(QModelIndex());
    EXPECT_TRUE(rig.view.selectionModel()->selectedIndexes().isEmpty());
}

// Each comment added above kRowA inserts a row, moving the selected id 21 from row 3 to 5.
// Removing one brings it to row 4. Undoing the two additions and the removal brings it back to row
// 3.
TEST_F(PipelineViewSelection, RowsInsertedOrRemovedAboveTheSelectionReportTheSamePipeOnce)
{
    ViewRig rig;
    rig.click(kRowShort, 1);
    ViewRig::settle();
    const pipe_id_t selected = rig.idAt(kRowShort, 1);
    QSignalSpy spy(&rig.view, &PipelineView::selectedPipeChanged);

    // Two comments added above before the events run: many announcements, one report.
    rig.document->addComment(rig.documentCell(kRowA, 0), QStringLiteral("above"), true);
    rig.document->addComment(rig.documentCell(kRowA, 0), QStringLiteral("further above"), true);
    // No report before the events run, because the re-selection after a row change is deferred.
    EXPECT_EQ(spy.count(), 0);
    ViewRig::settle();
    ASSERT_EQ(spy.count(), 1);
    Selection s = selectionAt(spy, 0);
    EXPECT_EQ(s.pipeId, selected);
    EXPECT_EQ(s.index, rig.cell(kRowShort + 2, 1));
    EXPECT_TRUE(rig.view.selectionModel()->isSelected(rig.cell(kRowShort + 2, 1)));
    EXPECT_EQ(rig.view.lastIndex(), rig.cell(kRowShort + 2, 1));

    // Removing one of them again.
    spy.clear();
    rig.document->removeComment(rig.documentCell(kRowA, 0));
    ViewRig::settle();
    ASSERT_EQ(spy.count(), 1);
    s = selectionAt(spy, 0);
    EXPECT_EQ(s.pipeId, selected);
    EXPECT_EQ(s.index, rig.cell(kRowShort + 1, 1));

    // Undo and redo of the whole history keep it too.
    spy.clear();
    rig.stack.undo();
    rig.stack.undo();
    rig.stack.undo();
    ViewRig::settle();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(selectionAt(spy, 0).pipeId, selected);
    EXPECT_EQ(selectionAt(spy, 0).index, rig.cell(kRowShort, 1));
}

// While rows are being inserted, lastIndex is invalid, so a press in that window cannot compare
// against a stale cell; after settling it points at the shifted cell.
TEST_F(PipelineViewSelection, WhileTheModelChangesAPressComparesAgainstNoCell)
{
    ViewRig rig;
    rig.click(kRowShort, 1);
    ViewRig::settle();
    rig.document->addComment(rig.documentCell(kRowA, 0), QStringLiteral("above"), true);
    EXPECT_FALSE(rig.view.lastIndex().isValid());
    ViewRig::settle();
    EXPECT_EQ(rig.view.lastIndex(), rig.cell(kRowShort + 1, 1));
}

// Deleting id 2 at kRowA column 1 moves id 3 into that cell. The selection stays on the cell and
// the last report names id 3.
TEST_F(PipelineViewSelection, RemovingThePipeInsideAPipelineSelectsThePipeNowInItsCell)
{
    ViewRig rig;
    rig.click(kRowA, 1);
    ViewRig::settle();
    const pipe_id_t next = rig.idAt(kRowA, 2);
    QSignalSpy spy(&rig.view, &PipelineView::selectedPipeChanged);

    rig.deleteAction.trigger();
    ViewRig::settle();
    EXPECT_EQ(rig.idAt(kRowA, 1), next);
    EXPECT_TRUE(rig.view.selectionModel()->isSelected(rig.cell(kRowA, 1)));
    EXPECT_EQ(rig.view.selectedSourceIndex(), rig.documentCell(kRowA, 1));
    ASSERT_GE(spy.count(), 1);
    EXPECT_EQ(selectionAt(spy, spy.count() - 1).pipeId, next);
    EXPECT_EQ(selectionAt(spy, spy.count() - 1).index, rig.cell(kRowA, 1));
}

// The three cases are id 4, the Output ending row 1; id 10, the Input starting row 2; and id 21,
// the last of row 3's two pipes. In each case the selection ends empty, and the last report names
// no pipe.
TEST_F(PipelineViewSelection, RemovingARowsLastPipeOrAFirstPipeClearsTheSelection)
{
    struct Case
    {
        const char *name;
        int row;
        int column;
    };
    const Case cases[] = {
        {"the last pipe of a pipeline", kRowA, 3},
        {"a pipeline's first pipe", kRowVirtual, 0},
        {"the second of two", kRowShort, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case deletes a pipe, so each gets a fresh rig built from the same fixture.
        ViewRig rig;
        rig.click(c.row, c.column);
        ViewRig::settle();
        const int rows = rig.document->rowCount();
        QSignalSpy spy(&rig.view, &PipelineView::selectedPipeChanged);

        rig.deleteAction.trigger();
        ViewRig::settle();
        // The row count may stay or shrink, since a deletion here may take its whole row with it.
        EXPECT_LE(rig.document->rowCount(), rows);
        EXPECT_TRUE(rig.view.selectionModel()->selectedIndexes().isEmpty());
        EXPECT_FALSE(rig.view.selectedSourceIndex().isValid());
        ASSERT_GE(spy.count(), 1);
        EXPECT_FALSE(selectionAt(spy, spy.count() - 1).index.isValid());
        EXPECT_EQ(selectionAt(spy, spy.count() - 1).pipeId, 0);
    }
}

// A change to an unselected cell is not reported. Toggling bypass on the selected id 11 reports it
// again, and the reported pipe has bypass set.
TEST_F(PipelineViewSelection, APipeChangedByAnEditIsReportedAgainWhenSelected)
{
    ViewRig rig;
    rig.click(kRowVirtual, 1);
    ViewRig::settle();
    QSignalSpy spy(&rig.view, &PipelineView::selectedPipeChanged);

    rig.view.onPipeChanged(rig.documentCell(kRowA, 1)); // another cell
    EXPECT_EQ(spy.count(), 0);
    rig.document->toggleBypass(kRowVirtual, 1);
    ViewRig::settle();
    ASSERT_GE(spy.count(), 1);
    const Selection s = selectionAt(spy, spy.count() - 1);
    EXPECT_EQ(s.pipeId, 11);
    EXPECT_TRUE(pipe_get_bypass(&s.pipe));
}

// A pipe row enables Add Comment and disables Copy Comment, and a comment row does the opposite;
// Delete is on for both.
TEST_F(PipelineViewSelection, TheActionsFollowTheRowKind)
{
    ViewRig rig;
    struct Case
    {
        const char *name;
        int row;
        int column;
        bool addComment;
        bool copyComment;
    };
    const Case cases[] = {
        {"a pipe", kRowA, 1, true, false},
        {"a comment", kCommentRow, 0, false, true},
        {"another pipe", kRowLone, 0, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each action is preset to the opposite of the expected state, so a passing check shows
        // the click itself set it.
        rig.addCommentAction.setEnabled(!c.addComment);
        rig.copyCommentAction.setEnabled(!c.copyComment);
        rig.deleteAction.setEnabled(false);
        rig.click(c.row, c.column);
        EXPECT_EQ(rig.addCommentAction.isEnabled(), c.addComment);
        EXPECT_EQ(rig.copyCommentAction.isEnabled(), c.copyComment);
        EXPECT_TRUE(rig.deleteAction.isEnabled());
    }
}

namespace {

// A proxy over the document whose trailing row can be selected, as a preview's model may allow.
class SelectableTrailingRow : public QIdentityProxyModel
{
public:
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // Adds the selectable flag to every index the proxy passes on, the trailing row's
        // included.
        return QIdentityProxyModel::flags(index) | Qt::ItemIsSelectable;
    }
};

} // namespace

// The view, put over the proxy, still finds the document beneath it. Selecting the trailing row
// turns off Add Comment, Copy Comment and Delete.
TEST_F(PipelineViewSelection, SelectingTheTrailingRowTurnsBothCommentActionsOff)
{
    ViewRig rig;
    SelectableTrailingRow proxy;
    proxy.setSourceModel(rig.document.get());
    rig.view.setModel(&proxy);
    ViewRig::settle();
    EXPECT_EQ(findPipelineModel(rig.view.model()), rig.document.get());

    rig.click(kRowA, 1);
    EXPECT_TRUE(rig.addCommentAction.isEnabled());
    // Copy Comment is forced on so that its being off afterwards shows the trailing-row click
    // turned it off.
    rig.copyCommentAction.setEnabled(true);
    rig.click(kTrailingRow, 0);
    EXPECT_TRUE(rig.view.selectionModel()->isSelected(rig.cell(kTrailingRow, 0)));
    EXPECT_FALSE(rig.addCommentAction.isEnabled());
    EXPECT_FALSE(rig.copyCommentAction.isEnabled());
    EXPECT_FALSE(rig.deleteAction.isEnabled());
    // The proxy is declared after the rig and is destroyed first, so the view is put back on the
    // document before the proxy goes.
    rig.view.setModel(rig.document.get());
}

// Pressing a pipe enables Delete and pressing empty space disables it. Once only parameter edits
// are allowed, pressing a pipe leaves it off. Forcing it on and triggering it still leaves id 3 in
// place.
TEST_F(PipelineViewSelection, TheDeleteActionFollowsWhatIsPressed)
{
    ViewRig rig;
    rig.click(kRowA, 1);
    EXPECT_TRUE(rig.deleteAction.isEnabled());
    rig.press(rig.emptySpace());
    EXPECT_FALSE(rig.deleteAction.isEnabled());
    // A document that allows no changes: nothing is deletable.
    rig.document->setAllowedEdits(PipelineModel::EDIT_PARAMETERS);
    rig.click(kRowA, 2);
    EXPECT_FALSE(rig.deleteAction.isEnabled());
    rig.deleteAction.setEnabled(true);
    rig.deleteAction.trigger(); // refused by the document: nothing removed
    ViewRig::settle();
    EXPECT_EQ(rig.idAt(kRowA, 2), 3);
}

// relatedPipes and the delegate's related list after a click must agree. Outputs and Inputs on
// Virtual A (ids 4, 10 and 41) form one group, while Inputs on MIDI A (ids 1 and 20) form another.
// A Transpose has none.
TEST_F(PipelineViewSelection, RelatedPipesShareThePort)
{
    ViewRig rig;
    struct Case
    {
        const char *name;
        int row;
        int column;
        QList<QPair<int, int>> related;
    };
    const Case cases[] = {
        // An Input on a physical port: the first pipe of every pipeline reading that port.
        {"Input on MIDI A", kRowA, 0, {{kRowA, 0}, {kRowShort, 0}}},
        {"Input on MIDI B", kRowLone, 0, {{kRowLone, 0}}},
        // An Output on a virtual port: the Outputs ending pipelines on it and the Inputs reading it.
        {"Output on Virtual A", kRowA, 3, {{kRowA, 3}, {kRowVirtual, 0}, {kRowUsb, 1}}},
        // An Input on a virtual port: the same bus seen from its reader.
        {"Input on Virtual A", kRowVirtual, 0, {{kRowA, 3}, {kRowVirtual, 0}, {kRowUsb, 1}}},
        // An Output on a physical port: only the Outputs ending pipelines on it.
        {"Output on MIDI B", kRowVirtual, 2, {{kRowVirtual, 2}}},
        {"a Transpose", kRowA, 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cellsOf(rig.view.relatedPipes(rig.cell(c.row, c.column))), c.related);
        rig.click(c.row, c.column);
        EXPECT_EQ(cellsOf(rig.view.pipeDelegate()->related()), c.related);
    }
    // With no pipe pressed and the selection cleared, the delegate has no related cells left.
    rig.press(rig.emptySpace());
    rig.view.selectionModel()->clearSelection();
    EXPECT_TRUE(rig.view.pipeDelegate()->related().isEmpty());
}

TEST_F(PipelineViewSelection, ColumnsAreSixtyFourDesignPixelsWide)
{
    struct Case
    {
        const char *name;
        double scale;
        int width;
    };
    // Width is 64 design pixels times the scale: 1.5 gives 96 and 1.25 gives 80. The row height is
    // 80 times the scale, rounded.
    const Case cases[] = {{"96 DPI", 1.0, 64}, {"144 DPI", 1.5, 96}, {"120 DPI", 1.25, 80}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Held in a unique_ptr so the scale can be swapped within the case.
        auto scale = std::make_unique<ScopedScale>(c.scale);
        ViewRig rig;
        EXPECT_EQ(rig.view.header()->defaultSectionSize(), c.width);
        EXPECT_EQ(rig.view.visualRect(rig.cell(kRowA, 1)).width(), c.width);
        EXPECT_EQ(rig.view.visualRect(rig.cell(kRowA, 1)).height(), qRound(80 * c.scale));
        // The owner applies a new scale.
        scale.reset();
        scale = std::make_unique<ScopedScale>(1.0);
        // The view picks up the new scale only when told to, and then its columns are 64 pixels
        // again.
        rig.view.applyDpiScale();
        EXPECT_EQ(rig.view.header()->defaultSectionSize(), 64);
    }
}

} // namespace file_pipelineview_selection_test
