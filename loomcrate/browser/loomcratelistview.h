#pragma once

// The patch browser's result list: mouse tracking while the mouse is over it (for the cards' terms
// under the mouse), and the model's status row kept out of the current index and the selection,
// so that keys and clicks never leave the spinner or error row current or selected. Items are laid
// out at the viewport's width (the cards fill it). GUI thread only.

#include <QListView>
#include <QPersistentModelIndex>

class LoomcrateListView : public QListView
{
    Q_OBJECT

public:
    explicit LoomcrateListView(QWidget *parent = nullptr);

    // The row under the mouse, as the last move saw it.
    QModelIndex hoveredIndex() const { return m_hovered; }

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    QStyleOptionViewItem viewOptions() const override;

private:
    static bool isStatusRow(const QModelIndex &index);

    bool m_changingCurrent = false;
    bool m_changingSelection = false;
    QPersistentModelIndex m_hovered;
};
