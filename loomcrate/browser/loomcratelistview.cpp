/*
 * Keeps the model's status row from becoming current or selected, and tracks the row under the
 * mouse. Mouse tracking is on only between enter and leave. Each move that lands on a different
 * row, and each leave, repaints the viewport so the cards can redraw their terms under the mouse.
 * A change of the current index or of the selection onto the status row is undone from inside its
 * own handler. A flag lets the correcting call pass straight through instead of being corrected
 * again.
 */
#include "loomcrate/browser/loomcratelistview.h"

#include "loomcrate/browser/loomcratemodel.h"

#include <QMouseEvent>
#include <QScrollBar>

LoomcrateListView::LoomcrateListView(QWidget *parent) : QListView(parent)
{
    setResizeMode(QListView::Adjust);
}

bool LoomcrateListView::isStatusRow(const QModelIndex &index)
{
    // Any row whose type is not TYPE_ITEM counts, so both the spinner row and the error row do; an
    // invalid index never does.
    return index.isValid() && index.data(LoomcrateModel::ROLE_TYPE).toInt() != LoomcrateModel::TYPE_ITEM;
}

void LoomcrateListView::enterEvent(QEvent *event)
{
    setMouseTracking(true);
    QListView::enterEvent(event);
}

void LoomcrateListView::leaveEvent(QEvent *event)
{
    setMouseTracking(false);
    m_hovered = QPersistentModelIndex();
    viewport()->update();
    QListView::leaveEvent(event);
}

void LoomcrateListView::mouseMoveEvent(QMouseEvent *event)
{
    QListView::mouseMoveEvent(event);
    const QPersistentModelIndex under(indexAt(event->pos()));
    if (under != m_hovered) {
        m_hovered = under;
        viewport()->update();
    }
}

void LoomcrateListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    if (!m_changingCurrent && isStatusRow(current)) {
        m_changingCurrent = true;
        // Restoring the previous index calls currentChanged again, and the flag sends that call to
        // the base class; scrolling to the bottom keeps the status row in sight.
        setCurrentIndex(previous);
        scrollToBottom();
        m_changingCurrent = false;
        return;
    }
    QListView::currentChanged(current, previous);
}

void LoomcrateListView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    if (selected.isEmpty() || m_changingSelection) {
        QListView::selectionChanged(selected, deselected);
        return;
    }
    if (isStatusRow(selected.first().topLeft())) {
        m_changingSelection = true;
        // The nested selectionChanged that this select triggers goes straight to the base class
        // because the flag is set.
        selectionModel()->select(currentIndex(), QItemSelectionModel::ClearAndSelect);
        m_changingSelection = false;
    }
}

QStyleOptionViewItem LoomcrateListView::viewOptions() const
{
    QStyleOptionViewItem option = QListView::viewOptions();
    // The cards are as wide as the viewport; their heights follow from that width.
    option.rect = QRect(0, 0, viewport()->width(), 0);
    return option;
}
