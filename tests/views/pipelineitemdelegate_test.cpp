// Painting pipe cells: the icon with its badges and tints, the arrow after a pipeline's last pipe,
// and the gap a drag opens.

#include "pipelineviewrig.h"

#include "uicommon/arrowicon.h"
#include "uicommon/uiscale.h"

#include <QIdentityProxyModel>
#include <QPainter>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_pipelineitemdelegate_test {

using namespace viewrig;

namespace {

// Flags a test chooses for some cells, over the document's own (the insert preview's model adds
// the "used" bit the same way).
class FlagsProxy : public QIdentityProxyModel
{
public:
    // Keyed by (row, column); cells not listed fall through to the document's own flags.
    QHash<QPair<int, int>, uint> flags;

    QVariant data(const QModelIndex &index, int role) const override
    {
        // Only FlagsRole is replaced, so icons and every other role still come from the document.
        if (role == PipelineModel::FlagsRole) {
            const auto found = flags.constFind({index.row(), index.column()});
            if (found != flags.constEnd())
                return found.value();
        }
        return QIdentityProxyModel::data(index, role);
    }
};

// Bit values the tests place in FlagsRole; a cell combines them with OR, as in the tables below.
constexpr uint kBypassed = 1;
constexpr uint kBroken = 2;
constexpr uint kMapped = 4;
constexpr uint kUsed = 8;

// Transparent premultiplied ARGB32, so a comparison with anything painted in the same format is
// exact.
QImage blank(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The cell painted by the view's delegate, over a transparent image or, as in the view, over the
// viewport's opaque base colour.
QImage paintCell(PipelineView &view, const QModelIndex &index, bool selected, bool opaque = false)
{
    // The cell is painted at the delegate's own size hint, which the badge test checks to be 64 x
    // 80 scaled.
    const QSize size = view.pipeDelegate()->sizeHint(QStyleOptionViewItem(), index);
    QImage image = blank(size);
    if (opaque)
        image.fill(view.viewport()->palette().color(QPalette::Base));
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.rect = QRect(QPoint(0, 0), size);
    option.widget = &view;
    // Selection is added only when asked, because it changes the tint.
    option.state = QStyle::State_Enabled | QStyle::State_HasFocus;
    if (selected)
        option.state |= QStyle::State_Selected;
    view.pipeDelegate()->paint(&painter, option, index);
    return image;
}

// What a cell with these badges must show, painted from the same pictures.
QImage expectedCell(const QModelIndex &index, const QSize &size, double scale, bool bypassed, bool mapped, bool used)
{
    QImage image = blank(size);
    QPainter painter(&image);
    const QRect rect(QPoint(0, 0), size);
    // Reference painting: the icon in Disabled mode when bypassed, then the badges in the order
    // bypassed, mapped, used. The order matters where the badges overlap.
    index.data(Qt::DecorationRole).value<QIcon>().paint(&painter, rect, Qt::AlignCenter,
                                                        bypassed ? QIcon::Disabled : QIcon::Normal, QIcon::Off);
    if (bypassed)
        pipeBadgeIcon(QStringLiteral("bypassed")).paint(&painter, rect, Qt::AlignCenter);
    if (mapped)
        pipeBadgeIcon(QStringLiteral("mapped")).paint(&painter, rect, Qt::AlignCenter);
    if (used)
        pipeBadgeIcon(QStringLiteral("used")).paint(&painter, rect.translated(mapped ? int(-8 * scale) : 0, 0),
                                                    Qt::AlignCenter);
    return image;
}

bool isBlank(const QImage &image)
{
    return image == blank(image.size());
}

// A point inside the drawn square of every pipe picture (design pixels).
QPoint insidePicture(double scale)
{
    // At scale 1.5 this is (24, 18).
    return QPoint(qRound(16 * scale), qRound(12 * scale));
}

} // namespace

TEST(PipelineItemDelegate, BadgesOfBypassedMappedAndUsedPipes)
{
    // Each scale builds its own rig, so the view is created under that scale.
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        ScopedScale scaled(scale);
        ViewRig rig;
        FlagsProxy proxy;
        proxy.setSourceModel(rig.document.get());
        proxy.flags = {
            {{kRowA, 1}, kBypassed | kMapped | kUsed},
            {{kRowA, 2}, kUsed},
            {{kRowVirtual, 1}, kMapped},
        };
        rig.view.setModel(&proxy);
        const QSize size = scaleSize(QSize(64, 80), scale);
        EXPECT_EQ(rig.view.pipeDelegate()->sizeHint(QStyleOptionViewItem(), rig.cell(kRowA, 1)), size);

        struct Case
        {
            const char *name;
            int row;
            int column;
            bool bypassed, mapped, used;
        };
        const Case cases[] = {
            {"bypassed, mapped and used", kRowA, 1, true, true, true},
            {"used alone", kRowA, 2, false, false, true},
            {"mapped alone", kRowVirtual, 1, false, true, false},
            {"no badge", kRowShort, 1, false, false, false},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            const QModelIndex index = rig.cell(c.row, c.column);
            EXPECT_EQ(paintCell(rig.view, index, false), expectedCell(index, size, scale, c.bypassed, c.mapped, c.used));
        }
        // The used badge really moves when the mapped one is there.
        const QModelIndex index = rig.cell(kRowA, 1);
        // The shifted and unshifted used badges must give different images; otherwise the first
        // case could not tell whether the delegate shifts.
        EXPECT_NE(expectedCell(index, size, scale, true, true, true),
                  [&] {
                      QImage image = expectedCell(index, size, scale, true, true, false);
                      QPainter painter(&image);
                      pipeBadgeIcon(QStringLiteral("used")).paint(&painter, QRect(QPoint(0, 0), size), Qt::AlignCenter);
                      return image;
                  }());
        // The proxy is declared after the rig and is destroyed first, so the view is pointed back
        // at the document beforehand.
        rig.view.setModel(rig.document.get());
    }
}

TEST(PipelineItemDelegate, TintsOnlyWhatIsPainted)
{
    ScopedScale scale(1.0);
    ViewRig rig;
    FlagsProxy proxy;
    proxy.setSourceModel(rig.document.get());
    proxy.flags = {{{kRowA, 2}, kBroken}};
    rig.view.setModel(&proxy);
    const QPoint inside = insidePicture(1.0);
    // A point in the cell's lower margin, outside the drawn picture.
    const QPoint outside(1, 60);

    const QImage plain = paintCell(rig.view, rig.cell(kRowA, 1), false);
    const QImage broken = paintCell(rig.view, rig.cell(kRowA, 2), false);
    const QImage selected = paintCell(rig.view, rig.cell(kRowA, 1), true);
    const QImage brokenSelected = paintCell(rig.view, rig.cell(kRowA, 2), true);

    const QColor before = plain.pixelColor(inside);
    const QColor red = broken.pixelColor(inside);
    // Broken raises red and lowers green while staying opaque, selection raises green, and broken
    // plus selected differs from broken alone.
    EXPECT_EQ(before.alpha(), 255);
    EXPECT_GT(red.red(), before.red());
    EXPECT_LT(red.green(), before.green());
    EXPECT_EQ(red.alpha(), 255);
    const QColor green = selected.pixelColor(inside);
    EXPECT_GT(green.green(), before.green());
    EXPECT_NE(brokenSelected.pixelColor(inside), red);
    // Tints touch only drawn pixels: a transparent spot stays transparent.
    for (const QImage *image : {&broken, &selected, &brokenSelected})
        EXPECT_EQ(image->pixelColor(outside).alpha(), 0);
    rig.view.setModel(rig.document.get());
}

TEST(PipelineItemDelegate, RelatedPipesAreMarkedOnlyWhenNotSelected)
{
    ViewRig rig;
    const QModelIndex related = rig.cell(kRowShort, 0);
    // Painted over the opaque base colour, as in the view, so that a marking that only tints shows
    // up at all.
    const QImage plain = paintCell(rig.view, related, false, true);
    const QImage plainSelected = paintCell(rig.view, related, true, true);
    const QImage other = paintCell(rig.view, rig.cell(kRowVirtual, 0), false, true);

    rig.click(kRowA, 0); // an Input on MIDI A: row 3's Input reads the same port
    // Clicking the row's first pipe fills the delegate's related set.
    ASSERT_TRUE(rig.view.pipeDelegate()->related().contains(related));
    EXPECT_NE(paintCell(rig.view, related, false, true), plain);
    // A selected cell looks the same whether or not it is related.
    EXPECT_EQ(paintCell(rig.view, related, true, true), plainSelected);
    // Cells that are not related look as before.
    EXPECT_EQ(paintCell(rig.view, rig.cell(kRowVirtual, 0), false, true), other);
    // Fills only tint: over a transparent surface the ring outside the picture leaves nothing.
    EXPECT_EQ(paintCell(rig.view, related, false).pixelColor(1, 60).alpha(), 0);
}

TEST(PipelineItemDelegate, TheArrowFollowsAPipelineUnlessItEndsInAnOutput)
{
    ViewRig rig;
    // No ScopedScale here, so the reference uses the view's own effective scale.
    const QSize size = scaleSize(QSize(64, 80), effectiveDpi(&rig.view));
    QImage arrow = blank(size);
    {
        QPainter painter(&arrow);
        arrowIcon().paint(&painter, QRect(QPoint(0, 0), size), Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    }
    ASSERT_FALSE(isBlank(arrow));

    struct Case
    {
        const char *name;
        int row;
        int column;
        bool arrow;
    };
    // The arrow belongs only in the cell right after a pipeline's last pipe, and not when that
    // pipe is an Output.
    const Case cases[] = {
        {"after a Transpose", kRowShort, 2, true},
        {"after a lone Input", kRowLone, 1, true},
        {"after an Output", kRowA, 4, false},
        {"after an Output to MIDI B", kRowVirtual, 3, false},
        {"two cells after the end", kRowShort, 3, false},
        {"a comment row's second cell", kCommentRow, 1, false},
        {"the trailing row", kTrailingRow, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = paintCell(rig.view, rig.cell(c.row, c.column), false);
        if (c.arrow)
            EXPECT_EQ(image, arrow);
        else
            EXPECT_TRUE(isBlank(image));
    }

    // An Output dragged exactly onto the arrow's cell hides the arrow.
    rig.view.setDropIndicator(QModelIndex(), rig.cell(kRowShort, 2), PipelineView::DROP_OUTPUT_PIPE, Qt::CopyAction);
    EXPECT_TRUE(isBlank(paintCell(rig.view, rig.cell(kRowShort, 2), false)));
    EXPECT_EQ(paintCell(rig.view, rig.cell(kRowLone, 1), false), arrow);
    rig.view.clearDropIndicator();
    EXPECT_EQ(paintCell(rig.view, rig.cell(kRowShort, 2), false), arrow);
}

TEST(PipelineItemDelegate, TheDropGapShiftsCellsByHalfACell)
{
    ScopedScale scale(1.0);
    ViewRig rig;
    // Half a cell in design pixels, valid because the scale is fixed at 1.0.
    const int half = 64 / 2;
    const int halfHeight = 80 / 2;
    struct Case
    {
        const char *name;
        QModelIndex source;
        QModelIndex hover;
        int flags;
        Qt::DropAction action;
        QModelIndex cell;
        QPoint shift;
    };
    const QModelIndex none;
    // As these cases use them, flags 1 open a row gap, 2 a cell gap and 3 either; adding 4 for an
    // Output opens no cell gap. Moving a pipe just right of its own place changes nothing, so it
    // opens no gap, while copying it there does.
    const Case cases[] = {
        {"a comment: the hovered row moves down", none, rig.cell(kRowShort, 0), 1, Qt::MoveAction,
         rig.cell(kRowShort, 3), QPoint(0, halfHeight)},
        {"a comment: rows above stay", none, rig.cell(kRowShort, 0), 1, Qt::MoveAction, rig.cell(kRowA, 0), QPoint()},
        {"a pipeline dragged from above: only rows below move", rig.cell(kRowA, 0), rig.cell(kRowShort, 0), 1,
         Qt::MoveAction, rig.cell(kRowShort, 0), QPoint()},
        {"a pipeline dragged from above: the next row moves", rig.cell(kRowA, 0), rig.cell(kRowShort, 0), 1,
         Qt::MoveAction, rig.cell(kRowLone, 0), QPoint(0, halfHeight)},
        {"a pipeline dragged from below: the hovered row moves", rig.cell(kRowUsb, 0), rig.cell(kRowShort, 0), 1,
         Qt::MoveAction, rig.cell(kRowShort, 0), QPoint(0, halfHeight)},
        {"a source pipe that may also go into a pipeline, over a first cell", none, rig.cell(kRowShort, 0), 3,
         Qt::CopyAction, rig.cell(kRowLone, 2), QPoint(0, halfHeight)},
        {"... and its own row opens a cell gap", none, rig.cell(kRowShort, 0), 3, Qt::CopyAction,
         rig.cell(kRowShort, 1), QPoint(0, halfHeight)},
        {"a pipe into a pipeline: cells from the hover on", none, rig.cell(kRowA, 2), 2, Qt::CopyAction,
         rig.cell(kRowA, 3), QPoint(half, 0)},
        {"a pipe into a pipeline: cells before stay", none, rig.cell(kRowA, 2), 2, Qt::CopyAction, rig.cell(kRowA, 1),
         QPoint()},
        {"moving a pipe just right of its place", rig.cell(kRowA, 1), rig.cell(kRowA, 2), 2, Qt::MoveAction,
         rig.cell(kRowA, 2), QPoint()},
        {"copying it there", rig.cell(kRowA, 1), rig.cell(kRowA, 2), 2, Qt::CopyAction, rig.cell(kRowA, 2),
         QPoint(half, 0)},
        {"an Output never opens a cell gap", none, rig.cell(kRowA, 2), 2 | 4, Qt::CopyAction, rig.cell(kRowA, 3),
         QPoint()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rig.view.setDropIndicator(c.source, c.hover, c.flags, c.action);
        EXPECT_EQ(rig.view.dropShift(c.cell), c.shift);
    }
    rig.view.clearDropIndicator();
    // Clearing resets the shift, the flags and the hover index together.
    EXPECT_EQ(rig.view.dropShift(rig.cell(kRowA, 3)), QPoint());
    EXPECT_EQ(rig.view.dropIndicatorFlags(), 0);
    EXPECT_FALSE(rig.view.dropHoverIndex().isValid());
}

} // namespace file_pipelineitemdelegate_test
