#pragma once

// An item delegate that never draws the focus frame (the AI-tools table's "Status" and "Action"
// columns). GUI thread only.

#include <QStyledItemDelegate>

class NoFocusItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
