#pragma once

// Draws a parameter picker row (name, product line, address label) with one push-button-like chip
// per protocol of the entry on its right, and turns a click on a chip into a choice: the press and
// the release must fall on the same chip of the same row. The row's entry comes from the view's
// ParameterPickerModel. GUI thread.

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include <functional>

class QAbstractItemView;

class BindingDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // Called with the row and the protocol text of the chip clicked.
    using ChooseCallback = std::function<void(int row, const QString &protocol)>;

    BindingDelegate(QAbstractItemView *view, ChooseCallback choose);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // Chip `chip` of `count` in a row drawn at `rowRect` with `option`'s font.
    static QRect chipRect(const QStyleOptionViewItem &option, const QRect &rowRect, int chip, int count);
    // The protocols of the row's entry, one chip each.
    static QStringList rowProtocols(const QModelIndex &index);

private:
    // The chip under `position`, -1 for none.
    int chipAt(const QStyleOptionViewItem &option, const QModelIndex &index, const QPoint &position) const;
    bool cursorInside(const QRect &rect) const;

    QAbstractItemView *m_view = nullptr;
    ChooseCallback m_choose;
    QPersistentModelIndex m_pressedRow;
    int m_pressedChip = -1;
};
