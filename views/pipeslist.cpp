/*
 * Builds the pipe palette section: a frameless icon-mode list whose tiles carry a pipe record
 * under RecordRole and are drawn and dragged by the owned PipeDelegate. sizeHint measures the
 * laid-out tiles so the list is exactly as tall as its content, and wheel events go to the parent.
 * onDpiChanged rebuilds icons, tile sizes and spacing for a new scale. onPipelineChange and
 * setPipesEnabled share the two stored flags: the flags are combined with each tile's isSource()
 * to set or clear its enabled flag.
 */
#include "views/pipeslist.h"

#include "views/pipedelegate.h"

#include "pipes/pipetypenames.h"
#include "uicommon/uiscale.h"

#include <QScrollBar>
#include <QWheelEvent>

#include <cstring>

namespace {

// A tile as 64 x 80 design pixels, and the room between tiles.
constexpr QSize kTileSize(64, 80);
constexpr double kSpacing = 5.0;

// Any value that is not exactly sizeof(record.bytes) bytes long, including an empty or missing
// value, gives the zero-initialised record.
pipe_t recordOf(const QVariant &value)
{
    pipe_t record{};
    const QByteArray bytes = value.toByteArray();
    if (bytes.size() == int(sizeof(record.bytes)))
        std::memcpy(record.bytes, bytes.constData(), sizeof(record.bytes));
    return record;
}

} // namespace

PipesList::PipesList(QWidget *parent) : QListWidget(parent)
{
    // Parented to the list, so the list owns it.
    m_delegate = new PipeDelegate(this);
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    // Scroll bars are both hidden and disabled, and AdjustToContents plus a Fixed vertical policy
    // let sizeHint decide the height.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    horizontalScrollBar()->setEnabled(false);
    verticalScrollBar()->setEnabled(false);
    setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    setAutoScroll(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDropIndicatorShown(false);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setMovement(QListView::Snap);
    setFlow(QListView::LeftToRight);
    setWordWrap(true);
    setResizeMode(QListView::Adjust);
    setLayoutMode(QListView::SinglePass);
    // Spacing is in design pixels times the display scale; at scale 1.5 it becomes int(7.5) = 7.
    setSpacing(int(kSpacing * effectiveDpi(this)));
    setViewMode(QListView::IconMode);
    setSelectionRectVisible(false);
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    setTextElideMode(Qt::ElideNone);
}

pipe_t PipesList::tileRecord(const QModelIndex &tile)
{
    return recordOf(tile.data(RecordRole));
}

QSize PipesList::sizeHint() const
{
    // With no tiles, the list takes the current width and collapses to zero height.
    if (model()->rowCount() == 0)
        return QSize(width(), 0);
    // An invalid QSize has width and height -1, so the first tile's extents always win the max.
    QSize size; // invalid: every tile enlarges it
    const int rows = model()->rowCount();
    for (int row = 0; row < rows; ++row) {
        const QRect rect = rectForIndex(model()->index(row, 0));
        // The extent is the farthest tile edge plus one spacing; a tile whose rect ends at right
        // 68 with spacing 5 gives width 73.
        size.setWidth(std::max(size.width(), rect.right() + spacing()));
        size.setHeight(std::max(size.height(), rect.bottom() + spacing()));
    }
    return size;
}

QSize PipesList::minimumSizeHint() const
{
    // Equal to sizeHint so layouts cannot squeeze the list below its tiles.
    return sizeHint();
}

void PipesList::wheelEvent(QWheelEvent *event)
{
    // Ignored events propagate to the parent widget.
    event->ignore();
}

void PipesList::onDpiChanged(qreal)
{
    const double scale = effectiveDpi(this);
    for (int row = 0; row < count(); ++row) {
        QListWidgetItem *tile = item(row);
        // The record is read back from the tile so the icon is redrawn for the same pipe at the
        // new scale.
        tile->setIcon(pipeIcon(recordOf(tile->data(RecordRole)), true, nullptr));
        tile->setSizeHint(scaleSize(kTileSize, scale));
    }
    setSpacing(int(kSpacing * scale));
    updateGeometry();
    // The parent is resized too so the section's new height takes effect at once.
    if (parentWidget())
        parentWidget()->adjustSize();
}

void PipesList::onPipelineChange(bool canAddModifiersAndOutputs)
{
    for (int row = 0; row < count(); ++row) {
        QListWidgetItem *tile = item(row);
        const bool enabled =
            m_pipesEnabled && (recordOf(tile->data(RecordRole)).isSource() || canAddModifiersAndOutputs);
        tile->setFlags(enabled ? tile->flags() | Qt::ItemIsEnabled : tile->flags() & ~Qt::ItemIsEnabled);
    }
    // Stored so setPipesEnabled can reapply the rule without a new pipeline notification.
    m_canAddModifiersAndOutputs = canAddModifiersAndOutputs;
}

void PipesList::setPipesEnabled(bool enabled)
{
    // No change means no pass over the tiles.
    if (enabled == m_pipesEnabled)
        return;
    m_pipesEnabled = enabled;
    onPipelineChange(m_canAddModifiersAndOutputs);
}
