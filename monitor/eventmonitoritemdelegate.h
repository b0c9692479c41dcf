#pragma once

// Paints the monitor's two overflow rows ("Monitor behind" and "Monitor caught up") as one message
// across their Type, Incoming and Outgoing cells: each of those cells paints its own part of a
// text laid out from the Type cell to the right edge of the view. Every other cell is painted as
// usual. GUI thread only.

#include <QStyledItemDelegate>

class EventMonitorItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit EventMonitorItemDelegate(QObject *parent = nullptr);

    // Whether the row of `index` is a top-level row whose Type cell (raw) is an overflow type.
    static bool isOverflowRow(const QModelIndex &index);
    // The sentence an overflow row shows; empty for any other row.
    static QString overflowText(const QModelIndex &index);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
