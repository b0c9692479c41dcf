/*
 * Paints overflow rows across several cells. overflowType reads the raw Type cell of a top-level
 * row and returns the type only for the two overflow types. isOverflowRow and overflowText build
 * on it, and paint uses them to pick the cells that get the shared message.
 */
#include "monitor/eventmonitoritemdelegate.h"

#include "monitor/eventmodel.h"
#include "monitor/eventmonitorproxymodel.h"

#include <QAbstractItemView>
#include <QPainter>

namespace {

int overflowType(const QModelIndex &index)
{
    // Child rows of a tree never count. In a flat table every row is top-level, so only the Type
    // value decides.
    if (!index.isValid() || index.parent().isValid())
        return -1;
    const QVariant type = index.siblingAtColumn(EventModel::TypeColumn).data(EventMonitorProxyModel::RawRole);
    if (type.userType() != qMetaTypeId<EventModel::EventType>())
        return -1;
    const quint16 value = quint16(type.value<EventModel::EventType>());
    // -1 means "not an overflow row"; isOverflowRow compares the result with >= 0.
    return value == EventModel::MonitorBehind || value == EventModel::MonitorCaughtUp ? value : -1;
}

} // namespace

EventMonitorItemDelegate::EventMonitorItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

bool EventMonitorItemDelegate::isOverflowRow(const QModelIndex &index) { return overflowType(index) >= 0; }

QString EventMonitorItemDelegate::overflowText(const QModelIndex &index)
{
    switch (overflowType(index)) {
    case EventModel::MonitorBehind:
        return QStringLiteral("Monitor behind...");
    case EventModel::MonitorCaughtUp:
        // The two counts come from the raw Incoming and Outgoing cells, which hold numbers for
        // these rows: 3 and 0 read "3 input and 0 output events".
        return QStringLiteral("Monitor caught up, %1 input and %2 output events not shown.")
            .arg(index.siblingAtColumn(EventModel::IncomingColumn).data(EventMonitorProxyModel::RawRole).toUInt())
            .arg(index.siblingAtColumn(EventModel::OutgoingColumn).data(EventMonitorProxyModel::RawRole).toUInt());
    default:
        return QString();
    }
}

void EventMonitorItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    const int column = index.column();
    // Only the Type, Incoming and Outgoing cells of overflow rows are painted here. Without a view
    // the shared text area cannot be measured, so the cell falls back to normal painting.
    if (!view || column < EventModel::TypeColumn || column > EventModel::OutgoingColumn || !isOverflowRow(index)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }

    const QModelIndex typeCell = index.siblingAtColumn(EventModel::TypeColumn);
    // The text area starts at the Type cell and runs to the viewport's right edge. All three cells
    // lay out the same line, and each shows its own slice of it.
    QRect textArea = view->visualRect(typeCell);
    textArea.setRight(view->viewport()->rect().right());
    const QString text = overflowText(index);

    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    // The cell's own text and background are dropped; only the item panel (selection, hover) is
    // drawn under the shared text.
    cell.text.clear();
    cell.backgroundBrush = Qt::NoBrush;
    QStyle *style = view->style();

    painter->save();
    // Clipping to this cell keeps each call from painting over the slices of its neighbours.
    painter->setClipRect(option.rect);
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, view);
    QStyleOptionViewItem line = cell;
    line.rect = textArea;
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &line, view);
    style->drawItemText(painter, textRect, int(cell.displayAlignment), cell.palette, true, text, QPalette::Text);
    painter->restore();
}
