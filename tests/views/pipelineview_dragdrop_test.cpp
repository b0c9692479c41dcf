// The pipeline view's drag and drop: preset files from the desktop, the drop gap while pipes,
// pipelines and comments are dragged over the view, drops handed to the document, new pipes from
// the palette, and the end of a drag that left the program. Qt's drag loop never runs here: the
// payloads come from the document (or are built like the palette's and another document's) and
// the drag events are built by hand and handed to the view's handlers (Qt would route them only to
// a target that accepted a drag enter of a real drag).

#include "pipelineviewrig.h"

#include "document/dragpayloads.h"

#include "pipecore/records_basic.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_pipelineview_dragdrop_test {

using namespace viewrig;

namespace {

using Payload = std::unique_ptr<QMimeData>;

// Drives the pipeline view's drag handlers directly with hand-built enter, move, drop and leave
// events, then checks what they accept, which gap they open and what reaches the document or the
// model data provider. Each event helper builds one event on the stack and offers both copy and
// move, so the view may settle on either. It sets the proposed action, calls the handler and reads
// back the view's answer. Payloads come from the document's own mimeData, from the palette's pipe
// encoding or from another document's comment encoding. The gap is read through dropHoverIndex,
// dropShift and dropIndicatorFlags after a move.
constexpr Qt::DropActions kBoth = Qt::CopyAction | Qt::MoveAction;

// How the view answered a drag event.
struct Answer
{
    bool accepted = false;
    // The action the handler left on the event, which can differ from the one proposed: a preset
    // file proposed as a move comes back as a copy.
    Qt::DropAction action = Qt::IgnoreAction;
};

// Calls dragEnterEvent directly; the modifiers go into the event itself, which is where the view
// reads Ctrl from for a preset file's row gap.
Answer dragEnter(ViewRig &rig, const QMimeData *data, const QPoint &position, Qt::DropAction action,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QDragEnterEvent event(position, kBoth, data, Qt::LeftButton, modifiers);
    // The proposed action the handler starts from; the tests pass the action a user's drag would
    // carry.
    event.setDropAction(action);
    rig.view.dragEnterEvent(&event);
    return {event.isAccepted(), event.dropAction()};
}

// A move is what opens, shifts or closes the drop gap, so the tests read dropHoverIndex and
// dropShift right after calling this.
Answer dragMove(ViewRig &rig, const QMimeData *data, const QPoint &position, Qt::DropAction action,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QDragMoveEvent event(position, kBoth, data, Qt::LeftButton, modifiers);
    event.setDropAction(action);
    rig.view.dragMoveEvent(&event);
    return {event.isAccepted(), event.dropAction()};
}

// After a drop the gap is gone: tests expect dropHoverIndex to be invalid once it returns.
Answer drop(ViewRig &rig, const QMimeData *data, const QPoint &position, Qt::DropAction action,
            Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QDropEvent event(position, kBoth, data, Qt::LeftButton, modifiers);
    event.setDropAction(action);
    rig.view.dropEvent(&event);
    return {event.isAccepted(), event.dropAction()};
}

// A leave carries no payload; afterwards the view must hold no hover index and no indicator flags.
void leaveView(ViewRig &rig)
{
    QDragLeaveEvent event;
    rig.view.dragLeaveEvent(&event);
}

// ---- payloads

// What the document drags for these cells (a pipeline's first pipe drags the whole pipeline).
Payload ownDrag(ViewRig &rig, int row, int column)
{
    // mimeData takes document indices, so documentCell maps the view's row and column to the
    // document's; the caller owns the returned object, hence the unique_ptr.
    return Payload(rig.document->mimeData({rig.documentCell(row, column)}));
}

// A tile of the pipe palette: no source cell and no owner.
Payload paletteDrag(const pipe_t &record)
{
    auto data = std::make_unique<QMimeData>();
    // A source row and column of -1 mean no source cell, and no owner entry is added, so a drop of
    // this payload comes out as a new pipe reported through newPipeDropped.
    data->setData(kPipesFormat, dragpayload::encodePipes(-1, -1, {record}));
    return data;
}

// A comment row dragged out of another document.
Payload foreignComment(int row, const QString &text)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(kCommentFormat, dragpayload::encodeComment(row, text));
    // Unlike the palette's payload this one carries an owner entry; the tests expect the comment
    // to be copied in and never reported as a new pipe.
    data->setData(kOwnerFormat, dragpayload::encodeOwner(0x5eed));
    return data;
}

// Only a URL list and no other format, as a file dragged from the desktop brings.
Payload files(const QList<QUrl> &urls)
{
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

Payload presetFile(const QString &name)
{
    // One local file; isPresetFileDrop decides from its suffix whether it counts.
    return files({QUrl::fromLocalFile(QStringLiteral("/home/user/presets/") + name)});
}



// Whether the view's delegate paints anything into the cell (the arrow after a pipeline).
bool paintsSomething(PipelineView &view, const QModelIndex &index)
{
    // Paints the cell with the view's own delegate into a transparent image of the delegate's size
    // hint, then looks for any pixel with nonzero alpha; a hidden arrow leaves every pixel
    // transparent.
    const QSize size = view.pipeDelegate()->sizeHint(QStyleOptionViewItem(), index);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    // initFrom takes the view's palette, font metrics and layout direction, so the delegate paints
    // as it would in the view.
    option.initFrom(&view);
    option.rect = QRect(QPoint(0, 0), size);
    option.widget = &view;
    // Only the enabled state, so no selection or focus drawing adds pixels of its own.
    option.state = QStyle::State_Enabled;
    view.pipeDelegate()->paint(&painter, option, index);
    // The painter is ended before the pixels are read.
    painter.end();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0)
                return true;
        }
    }
    return false;
}

int rowPipeCount(const ViewRig &rig, int row)
{
    // Counts pipes in the document's table model, not in the view's model, so the count is of
    // pipes and not of displayed cells.
    return rig.document->tableModel().rowPipeCount(row);
}

class PipelineViewDragDrop : public ::testing::Test
{
protected:
    // releaseModifiers runs at both ends of each test so that what it clears cannot carry from one
    // test into the next.
    void SetUp() override { releaseModifiers(); }
    void TearDown() override { releaseModifiers(); }
};

} // namespace

// ---- preset files -------------------------------------------------------------------------------

TEST_F(PipelineViewDragDrop, OnlyOneLocalZtpOrJsonFileIsAPresetFile)
{
    // An upper-case suffix: the suffix check ignores case.
    const QUrl song = QUrl::fromLocalFile(QStringLiteral("/home/user/Song.ZTP"));
    struct Case
    {
        const char *name;
        QList<QUrl> urls;
        bool preset;
    };
    // Only a single local file ending in ztp or json, in any case, counts. Two files, a remote
    // URL, a further suffix after it or a bare name equal to the suffix are all refused.
    const Case cases[] = {
        {"upper-case ztp", {song}, true},
        {"mixed-case json", {QUrl::fromLocalFile(QStringLiteral("/home/user/preset.Json"))}, true},
        {"two files", {song, QUrl::fromLocalFile(QStringLiteral("/home/user/Other.ztp"))}, false},
        {"a remote file", {QUrl(QStringLiteral("https://example.com/Song.ztp"))}, false},
        {"a backup of a preset", {QUrl::fromLocalFile(QStringLiteral("/home/user/preset.ztp.bak"))}, false},
        {"no suffix", {QUrl::fromLocalFile(QStringLiteral("/home/user/ztp"))}, false},
        {"no files", {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Payload data = files(c.urls);
        // The path is written only when the drop counts; a refused drop must leave it as it was.
        QString path = QStringLiteral("untouched");
        EXPECT_EQ(PipelineView::isPresetFileDrop(data.get(), &path), c.preset);
        EXPECT_EQ(path, c.preset ? c.urls.first().toLocalFile() : QStringLiteral("untouched"));
    }
    QString path;
    // A null payload is refused.
    EXPECT_FALSE(PipelineView::isPresetFileDrop(nullptr, &path));
    QMimeData text;
    text.setText(song.toString());
    // A URL given as plain text is not a file drop: only the URL list is looked at.
    EXPECT_FALSE(PipelineView::isPresetFileDrop(&text, &path));
}

TEST_F(PipelineViewDragDrop, APresetFileIsRefusedWithoutAModelDataProvider)
{
    ViewRig rig;
    // With no provider nothing could open the file, so enter, move and drop are all refused and no
    // gap opens even with Ctrl held.
    rig.view.setModelDataProvider(nullptr);
    const Payload data = presetFile(QStringLiteral("Song.ztp"));
    const QPoint over = rig.centre(kRowShort, 1);

    EXPECT_FALSE(dragEnter(rig, data.get(), over, Qt::CopyAction).accepted);
    EXPECT_FALSE(dragMove(rig, data.get(), over, Qt::CopyAction, Qt::ControlModifier).accepted);
    EXPECT_FALSE(rig.view.dropHoverIndex().isValid());
    EXPECT_FALSE(drop(rig, data.get(), over, Qt::CopyAction).accepted);
    // opened records every request to open a file; empty means no request reached it.
    EXPECT_TRUE(rig.provider.opened.isEmpty());
}

TEST_F(PipelineViewDragDrop, APresetFileDroppedBelowTheLastRowTargetsTheLastRow)
{
    ViewRig rig;
    const Payload data = presetFile(QStringLiteral("Song.ZTP"));

    // Proposed as a move, the preset file is accepted as a copy in the enter, the move and the
    // drop alike.
    const Answer entered = dragEnter(rig, data.get(), rig.emptySpace(), Qt::MoveAction);
    EXPECT_TRUE(entered.accepted);
    EXPECT_EQ(entered.action, Qt::CopyAction);
    const Answer moved = dragMove(rig, data.get(), rig.emptySpace(), Qt::MoveAction);
    EXPECT_TRUE(moved.accepted);
    EXPECT_EQ(moved.action, Qt::CopyAction);
    EXPECT_FALSE(rig.view.dropHoverIndex().isValid()); // no Ctrl: no gap

    // Below every row the nearest row is the trailing row, so the drop hands the provider that
    // row's document cell.
    EXPECT_EQ(rig.view.nearestRowIndex(rig.emptySpace()), rig.cell(kTrailingRow, 0));
    const Answer dropped = drop(rig, data.get(), rig.emptySpace(), Qt::MoveAction);
    EXPECT_TRUE(dropped.accepted);
    EXPECT_EQ(dropped.action, Qt::CopyAction);
    ASSERT_EQ(rig.provider.opened.size(), 1);
    EXPECT_EQ(rig.provider.opened[0].index, rig.documentCell(kTrailingRow, 0));
    EXPECT_EQ(rig.provider.opened[0].path, QStringLiteral("/home/user/presets/Song.ZTP"));
    // No modifier held at the drop is handed on as none.
    EXPECT_EQ(rig.provider.opened[0].modifiers, Qt::KeyboardModifiers(Qt::NoModifier));
}

TEST_F(PipelineViewDragDrop, WithCtrlAPresetFileOpensARowGapAndTheDropHandsCtrlOn)
{
    // Scale 1.0 makes half a cell 40 pixels high, which gives the shifts below.
    ScopedScale scale(1.0);
    ViewRig rig;
    const Payload data = presetFile(QStringLiteral("preset.json"));
    const QPoint over = rig.centre(kRowShort, 1);

    EXPECT_TRUE(dragMove(rig, data.get(), over, Qt::CopyAction, Qt::ControlModifier).accepted);
    EXPECT_EQ(rig.view.dropHoverIndex(), rig.cell(kRowShort, 1));
    // The gap opens above the hovered row: rows above it stay put, while the hovered row and every
    // row below move down by half a cell, 40 pixels at this scale.
    EXPECT_EQ(rig.view.dropShift(rig.cell(kRowVirtual, 0)), QPoint());
    EXPECT_EQ(rig.view.dropShift(rig.cell(kRowShort, 0)), QPoint(0, 40));
    EXPECT_EQ(rig.view.dropShift(rig.cell(kRowLone, 0)), QPoint(0, 40));

    // Letting Ctrl go closes the gap; leaving the view too.
    dragMove(rig, data.get(), over, Qt::CopyAction);
    EXPECT_FALSE(rig.view.dropHoverIndex().isValid());
    dragMove(rig, data.get(), over, Qt::CopyAction, Qt::ControlModifier);
    leaveView(rig);
    EXPECT_FALSE(rig.view.dropHoverIndex().isValid());

    // The gap is opened again and the drop made with Ctrl held; the provider gets the hovered cell
    // and the modifier.
    dragMove(rig, data.get(), over, Qt::CopyAction, Qt::ControlModifier);
    EXPECT_TRUE(drop(rig, data.get(), over, Qt::CopyAction, Qt::ControlModifier).accepted);
    EXPECT_FALSE(rig.view.dropHoverIndex().isValid());
    ASSERT_EQ(rig.provider.opened.size(), 1);
    EXPECT_EQ(rig.provider.opened[0].index, rig.documentCell(kRowShort, 1));
    EXPECT_EQ(rig.provider.opened[0].modifiers, Qt::KeyboardModifiers(Qt::ControlModifier));
    // The window opens or inserts the file; the view changed nothing.
    EXPECT_EQ(rig.document->tableModel().rowCount(), kTrailingRow);
}

TEST_F(PipelineViewDragDrop, NearestRowIndexIsTheCellUnderThePointElseTheFirstRowReachingIt)
{
    ViewRig rig;
    // Over a cell the answer is that very cell.
    EXPECT_EQ(rig.view.nearestRowIndex(rig.centre(kRowA, 2)), rig.cell(kRowA, 2));
    // Above the first row (the top edge of a drag): the first row reaches down past it.
    EXPECT_EQ(rig.view.nearestRowIndex(QPoint(10, -5)), rig.cell(kCommentRow, 0));
    // Below the rows the trailing row is the one reaching the point.
    EXPECT_EQ(rig.view.nearestRowIndex(rig.emptySpace()), rig.cell(kTrailingRow, 0));

    // A view without a model has no rows and so no index.
    TestPipelineView empty;
    EXPECT_FALSE(empty.nearestRowIndex(QPoint(10, 10)).isValid());
}

// ---- the drop gap -------------------------------------------------------------------------------

TEST_F(PipelineViewDragDrop, TheDropGapOfEachKindOfDragFollowsTheDisplayScale)
{
    // One cell's expected shift in half cells; the test multiplies it by the half-cell width and
    // height of the scale in use.
    struct Shift
    {
        int row;
        int column;
        int halfCellsRight; // 0 or 1
        int halfCellsDown;  // 0 or 1
    };
    struct Case
    {
        const char *name;
        std::function<Payload(ViewRig &)> payload;
        Qt::DropAction action;
        int hoverRow;
        int hoverColumn;
        std::vector<Shift> shifts;
    };
    // A move within its own pipeline opens no gap, while a copy to the next cell pushes that cell
    // and the rest of the row right. An Output hovered in a row shifts nothing. A pipeline or
    // comment dragged between rows pushes the target row and those below it down. The exception is
    // a drag from just above the target, where the target row stays put.
    const Case cases[] = {
        {"a pipe over its own cell", [](ViewRig &rig) { return ownDrag(rig, kRowA, 1); }, Qt::MoveAction, kRowA, 1,
         {{kRowA, 1, 0, 0}, {kRowA, 2, 0, 0}, {kRowA, 3, 0, 0}, {kRowShort, 0, 0, 0}}},
        {"a pipe moved one cell right within its pipeline", [](ViewRig &rig) { return ownDrag(rig, kRowA, 1); },
         Qt::MoveAction, kRowA, 2, {{kRowA, 2, 0, 0}, {kRowA, 3, 0, 0}}},
        {"the same pipe copied there", [](ViewRig &rig) { return ownDrag(rig, kRowA, 1); }, Qt::CopyAction, kRowA,
         2, {{kRowA, 1, 0, 0}, {kRowA, 2, 1, 0}, {kRowA, 3, 1, 0}, {kRowVirtual, 2, 0, 0}}},
        {"an Output", [](ViewRig &rig) { return ownDrag(rig, kRowA, 3); }, Qt::MoveAction, kRowLone, 1,
         {{kRowLone, 1, 0, 0}, {kRowLone, 2, 0, 0}, {kRowUsb, 0, 0, 0}}},
        {"an Input pipeline from below", [](ViewRig &rig) { return ownDrag(rig, kRowLone, 0); }, Qt::MoveAction,
         kRowShort, 0, {{kRowVirtual, 0, 0, 0}, {kRowShort, 0, 0, 1}, {kRowShort, 1, 0, 1}, {kRowLone, 0, 0, 1},
                        {kRowUsb, 1, 0, 1}}},
        {"an Input pipeline from above", [](ViewRig &rig) { return ownDrag(rig, kRowA, 0); }, Qt::MoveAction,
         kRowShort, 0, {{kRowVirtual, 0, 0, 0}, {kRowShort, 0, 0, 0}, {kRowLone, 0, 0, 1}, {kRowUsb, 0, 0, 1}}},
        {"a comment from above", [](ViewRig &rig) { return ownDrag(rig, kCommentRow, 0); }, Qt::MoveAction,
         kRowShort, 0, {{kRowShort, 0, 0, 0}, {kRowLone, 0, 0, 1}}},
        {"a comment from another document", [](ViewRig &) { return foreignComment(2, QStringLiteral("Elsewhere")); },
         Qt::CopyAction, kRowShort, 0, {{kRowVirtual, 0, 0, 0}, {kRowShort, 0, 0, 1}, {kRowLone, 0, 0, 1}}},
    };

    // Each scale gets a fresh rig. Half a cell is 32 by 40 pixels at 1.0 and 48 by 60 at 1.5, so a
    // pipeline moved down by one half cell shifts 40 pixels at 1.0 and 60 at 1.5.
    for (const double factor : {1.0, 1.5}) {
        SCOPED_TRACE(factor == 1.0 ? "96 DPI" : "144 DPI");
        ScopedScale scale(factor);
        ViewRig rig;
        // The view is resized and settled so that the layout at this scale is in place before any
        // cell centre is taken.
        rig.view.resize(1100, 1000);
        ViewRig::settle();
        const int halfWidth = factor == 1.0 ? 32 : 48;
        const int halfHeight = factor == 1.0 ? 40 : 60;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            const Payload data = c.payload(rig);
            // A null payload would mean the document offered nothing for the cell; the case stops
            // there.
            ASSERT_NE(data, nullptr);
            dragMove(rig, data.get(), rig.centre(c.hoverRow, c.hoverColumn), c.action);
            for (const Shift &s : c.shifts) {
                SCOPED_TRACE(testing::Message() << "cell " << s.row << ", " << s.column);
                EXPECT_EQ(rig.view.dropShift(rig.cell(s.row, s.column)),
                          QPoint(s.halfCellsRight * halfWidth, s.halfCellsDown * halfHeight));
            }
            // Each case must end with no gap and no flags, or the next case would start from them.
            leaveView(rig);
            EXPECT_FALSE(rig.view.dropHoverIndex().isValid());
            EXPECT_EQ(rig.view.dropIndicatorFlags(), 0);
        }
    }
}

TEST_F(PipelineViewDragDrop, AnOutputHoveredJustAfterAPipelineHidesItsArrow)
{
    ViewRig rig;
    // Column 2 of the short row is the cell after its pipeline, where the delegate paints the
    // arrow.
    const QModelIndex arrowCell = rig.cell(kRowShort, 2);
    // The arrow must paint before the drag, or the check that it is hidden would prove nothing.
    ASSERT_TRUE(paintsSomething(rig.view, arrowCell));

    const Payload data = ownDrag(rig, kRowA, 3);
    EXPECT_TRUE(dragMove(rig, data.get(), rig.centre(kRowShort, 2), Qt::MoveAction).accepted);
    EXPECT_EQ(rig.view.dropHoverIndex(), arrowCell);
    // An Output hovered over the arrow counts as going into that pipeline as its output pipe, and
    // it opens no gap.
    EXPECT_EQ(rig.view.dropIndicatorFlags(), PipelineView::DROP_INTO_PIPELINE | PipelineView::DROP_OUTPUT_PIPE);
    EXPECT_EQ(rig.view.dropShift(arrowCell), QPoint());
    EXPECT_FALSE(paintsSomething(rig.view, arrowCell));
    EXPECT_TRUE(paintsSomething(rig.view, rig.cell(kRowLone, 1))); // another pipeline keeps its arrow

    leaveView(rig);
    // Leaving the view brings the arrow back.
    EXPECT_TRUE(paintsSomething(rig.view, arrowCell));
}

TEST_F(PipelineViewDragDrop, FlagsTellWhatIsDragged)
{
    ViewRig rig;
    pipe_t lfo{};
    // pipe_init gives the LFO source record that the palette case drags as a new generator.
    pipe_init(&lfo, PIPE_TYPE_LFO_SOURCE);
    struct Case
    {
        const char *name;
        std::function<Payload()> payload;
        Qt::DropAction action;
        int hoverRow;
        int hoverColumn;
        int flags;
    };
    // A Transpose copied into a pipeline can only go into it, and an Input pipeline or a comment
    // can only start one. A generator from the palette may do either, so both flags are set.
    const Case cases[] = {
        {"a Transpose", [&] { return ownDrag(rig, kRowA, 1); }, Qt::CopyAction, kRowShort, 1,
         PipelineView::DROP_INTO_PIPELINE},
        {"an Input pipeline", [&] { return ownDrag(rig, kRowLone, 0); }, Qt::MoveAction, kRowShort, 0,
         PipelineView::DROP_STARTS_PIPELINE},
        {"a new generator from the palette", [&] { return paletteDrag(lfo); }, Qt::CopyAction, kRowShort, 0,
         PipelineView::DROP_STARTS_PIPELINE | PipelineView::DROP_INTO_PIPELINE},
        {"a comment", [&] { return ownDrag(rig, kCommentRow, 0); }, Qt::MoveAction, kRowShort, 0,
         PipelineView::DROP_STARTS_PIPELINE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Payload data = c.payload();
        EXPECT_TRUE(dragMove(rig, data.get(), rig.centre(c.hoverRow, c.hoverColumn), c.action).accepted);
        EXPECT_EQ(rig.view.dropIndicatorFlags(), c.flags);
        EXPECT_EQ(rig.view.dropHoverIndex(), rig.cell(c.hoverRow, c.hoverColumn));
    }
}

// ---- drops --------------------------------------------------------------------------------------

TEST_F(PipelineViewDragDrop, APalettePipeDroppedOnEmptySpaceAppendsAPipeline)
{
    ViewRig rig;
    QSignalSpy dropped(&rig.view, &PipelineView::newPipeDropped);
    const pipe_t record = inputRecord(4);
    const Payload data = paletteDrag(record);

    dragEnter(rig, data.get(), rig.emptySpace(), Qt::CopyAction);
    dragMove(rig, data.get(), rig.emptySpace(), Qt::CopyAction);
    EXPECT_FALSE(rig.view.dropHoverIndex().isValid()); // nothing to open a gap at
    EXPECT_TRUE(drop(rig, data.get(), rig.emptySpace(), Qt::CopyAction).accepted);

    // The new pipeline is added as one more row.
    EXPECT_EQ(rig.document->tableModel().rowCount(), kTrailingRow + 1);
    ASSERT_EQ(dropped.count(), 1);
    const QModelIndex reported = dropped.at(0).at(0).value<QModelIndex>();
    EXPECT_EQ(reported.model(), rig.document.get());
    // The reported index belongs to the document rather than the view's model. It sits just before
    // the document's last row, which is row kTrailingRow here.
    EXPECT_EQ(reported, rig.document->index(rig.document->rowCount() - 2, 0));
    EXPECT_EQ(reported.row(), kTrailingRow);
    // The signal's second argument is the dropped record unchanged.
    EXPECT_EQ(dropped.at(0).at(1).value<pipe_t>(), record);
    // The pipe now in the document has the record's type.
    const pipe_t added = rig.document->pipes().pipe(rig.document->pipeIdAt(reported));
    EXPECT_EQ(pipe_get_type(&added), PIPE_TYPE_INPUT);
}

TEST_F(PipelineViewDragDrop, APalettePipeDroppedIntoAPipelineReportsItsCell)
{
    // At scale 1.0 half a cell is 32 pixels wide.
    ScopedScale scale(1.0);
    ViewRig rig;
    QSignalSpy dropped(&rig.view, &PipelineView::newPipeDropped);
    const pipe_t record = transposeRecord();
    const Payload data = paletteDrag(record);

    EXPECT_TRUE(dragMove(rig, data.get(), rig.centre(kRowShort, 1), Qt::CopyAction).accepted);
    // A new pipe hovered at column 1 pushes that cell right by half a cell, 32 pixels, and leaves
    // the Input in column 0 where it is.
    EXPECT_EQ(rig.view.dropShift(rig.cell(kRowShort, 1)), QPoint(32, 0));
    EXPECT_EQ(rig.view.dropShift(rig.cell(kRowShort, 0)), QPoint());
    EXPECT_TRUE(drop(rig, data.get(), rig.centre(kRowShort, 1), Qt::CopyAction).accepted);
    EXPECT_FALSE(rig.view.dropHoverIndex().isValid());

    // The short row goes from two pipes to three.
    EXPECT_EQ(rowPipeCount(rig, kRowShort), 3);
    ASSERT_EQ(dropped.count(), 1);
    // The reported cell is the one dropped on, in document indices.
    EXPECT_EQ(dropped.at(0).at(0).value<QModelIndex>(), rig.documentCell(kRowShort, 1));
    EXPECT_EQ(dropped.at(0).at(1).value<pipe_t>(), record);
}

TEST_F(PipelineViewDragDrop, ADropTheDocumentRefusesShowsNoGapAndEmitsNothing)
{
    ViewRig rig;
    QSignalSpy dropped(&rig.view, &PipelineView::newPipeDropped);
    const Payload data = paletteDrag(transposeRecord());
    const int pipes = rig.document->pipeCount();

    // A modifier cannot go in front of an Input, nor start a pipeline of its own.
    EXPECT_FALSE(dragMove(rig, data.get(), rig.centre(kRowA, 0), Qt::CopyAction).accepted);
    EXPECT_FALSE(rig.view.dropHoverIndex().isValid());
    EXPECT_EQ(rig.view.dropShift(rig.cell(kRowA, 1)), QPoint());
    // The drop on empty space is refused as well, since a Transpose cannot start a pipeline.
    EXPECT_FALSE(drop(rig, data.get(), rig.emptySpace(), Qt::CopyAction).accepted);

    EXPECT_EQ(dropped.count(), 0);
    EXPECT_EQ(rig.document->pipeCount(), pipes);
    // Neither a pipe nor a row was added.
    EXPECT_EQ(rig.document->tableModel().rowCount(), kTrailingRow);
}

TEST_F(PipelineViewDragDrop, APipeMovedWithinTheDocumentIsNoNewPipe)
{
    ViewRig rig;
    QSignalSpy dropped(&rig.view, &PipelineView::newPipeDropped);
    const pipe_id_t moved = rig.idAt(kRowA, 1);
    const Payload data = ownDrag(rig, kRowA, 1);

    // The pipe moves to another row's cell, and its id arrives at the target.
    EXPECT_TRUE(dragMove(rig, data.get(), rig.centre(kRowShort, 1), Qt::MoveAction).accepted);
    EXPECT_TRUE(drop(rig, data.get(), rig.centre(kRowShort, 1), Qt::MoveAction).accepted);

    EXPECT_EQ(rig.idAt(kRowShort, 1), moved);
    // Row A is left with three of its four pipes.
    EXPECT_EQ(rowPipeCount(rig, kRowA), 3);
    // A moved pipe keeps its id and is not new, so newPipeDropped stays silent.
    EXPECT_EQ(dropped.count(), 0);
}

TEST_F(PipelineViewDragDrop, ACommentFromAnotherDocumentIsCopiedButIsNoNewPipe)
{
    ViewRig rig;
    QSignalSpy dropped(&rig.view, &PipelineView::newPipeDropped);
    const Payload data = foreignComment(4, QStringLiteral("From elsewhere"));

    EXPECT_TRUE(dragMove(rig, data.get(), rig.centre(kRowShort, 0), Qt::CopyAction).accepted);
    EXPECT_TRUE(drop(rig, data.get(), rig.centre(kRowShort, 0), Qt::CopyAction).accepted);

    // The document had one comment; the copy makes two.
    EXPECT_EQ(rig.document->commentCount(), 2);
    EXPECT_EQ(dropped.count(), 0);
}

// ---- a drag that left the program ---------------------------------------------------------------

TEST_F(PipelineViewDragDrop, APipeDraggedOutIsRemovedOnlyAfterAnAcceptedMove)
{
    struct Case
    {
        const char *name;
        bool recorded;
        Qt::DropAction result;
        Qt::KeyboardModifiers modifiers;
        bool overView;
        bool removed;
    };
    // Only an accepted move with neither Ctrl nor Alt held, ended with the cursor off the view,
    // removes the pipe. A copy, an ignored drop, either modifier, a cursor still over the view or
    // no recorded result all keep it.
    const Case cases[] = {
        {"moved into another editor", true, Qt::MoveAction, Qt::NoModifier, false, true},
        {"released where nothing accepts it", true, Qt::IgnoreAction, Qt::NoModifier, false, false},
        {"copied by the target", true, Qt::CopyAction, Qt::NoModifier, false, false},
        {"moved with Ctrl held", true, Qt::MoveAction, Qt::ControlModifier, false, false},
        {"moved with Alt held", true, Qt::MoveAction, Qt::AltModifier, false, false},
        {"the cursor still over the view", true, Qt::MoveAction, Qt::NoModifier, true, false},
        {"no result recorded", false, Qt::MoveAction, Qt::NoModifier, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ViewRig rig;
        const pipe_id_t dragged = rig.idAt(kRowShort, 1);
        // The QDrag is never executed; only its mime data and the result stored on it are read.
        QDrag drag(&rig.view);
        drag.setMimeData(rig.document->mimeData({rig.documentCell(kRowShort, 1)}));
        if (c.recorded)
            PipelineView::setDragResult(&drag, c.result);
        // With no result recorded, dragResult reads as IgnoreAction.
        EXPECT_EQ(PipelineView::dragResult(&drag), c.recorded ? c.result : Qt::IgnoreAction);

        rig.view.dragEndedWithoutTarget(&drag, c.modifiers, c.overView);
        // The short row had two pipes, and a removal leaves one.
        EXPECT_EQ(rowPipeCount(rig, kRowShort), c.removed ? 1 : 2);
        uint16_t row = 0;
        uint16_t column = 0;
        // findPipe tells whether the dragged id is still anywhere in the table.
        EXPECT_EQ(rig.document->tableModel().findPipe(dragged, &row, &column), !c.removed);
    }
}

TEST_F(PipelineViewDragDrop, ADragOfThePaletteOrAnotherDocumentRemovesNothingHere)
{
    ViewRig rig;
    const int pipes = rig.document->pipeCount();

    QDrag palette(&rig.view);
    // release hands the payload to the drag, which takes ownership of it.
    palette.setMimeData(paletteDrag(transposeRecord()).release());
    // Even with a recorded move, a palette payload names no cell of this document, so nothing is
    // removed.
    PipelineView::setDragResult(&palette, Qt::MoveAction);
    rig.view.dragEndedWithoutTarget(&palette, Qt::NoModifier, false);

    // Another document's drag names cells of that document.
    QUndoStack otherStack;
    StoreFixture store;
    fixtureStore(store);
    RecordingSync otherSync;
    // A second document over the same fixture store, so its cells exist and match this one's, yet
    // they are not this view's.
    PipelineModel other(nullptr, &otherStack, store.pipes, store.mappings, nullptr, nullptr, &otherSync, nullptr);
    QDrag foreign(&rig.view);
    foreign.setMimeData(other.mimeData({other.index(kRowShort, 1)}));
    PipelineView::setDragResult(&foreign, Qt::MoveAction);
    rig.view.dragEndedWithoutTarget(&foreign, Qt::NoModifier, false);

    EXPECT_EQ(rig.document->pipeCount(), pipes);
    // Neither document lost a pipe: the view removes only pipes that its own document dragged.
    EXPECT_EQ(other.pipeCount(), pipes);

    // Without UI actions, and without a drag, nothing happens either.
    QDrag own(&rig.view);
    own.setMimeData(rig.document->mimeData({rig.documentCell(kRowShort, 1)}));
    PipelineView::setDragResult(&own, Qt::MoveAction);
    // Without UI actions even this document's own drag removes nothing.
    rig.view.setUIActions(nullptr);
    rig.view.dragEndedWithoutTarget(&own, Qt::NoModifier, false);
    // A null drag is ignored.
    rig.view.dragEndedWithoutTarget(nullptr, Qt::NoModifier, false);
    EXPECT_EQ(rig.document->pipeCount(), pipes);
}

} // namespace file_pipelineview_dragdrop_test
