// The cells the properties panel operates without an editor: push buttons and check boxes of
// parameters, the "Select..." button of a controller binding and the two mapping buttons of column
// 2 (painting, mouse, hover), and the events the delegate filters on the view and its editors.

#include "pipes/paramdelegate.h"

#include "pipes/enumspinbox.h"
#include "pipes/ipipedocument.h"
#include "pipes/pipemodel.h"
#include "pipes/valuetypes.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace {

// Button and Bool values in column 1 are drawn as a push button or check box and are operated by
// mouse instead of through an editor.
bool isButtonLike(const QVariant &value)
{
    const ValueKind kind = valueKind(value);
    return kind == ValueKind::Button || kind == ValueKind::Bool;
}

// editorEvent handles only these four types itself; every other event goes to the base class.
bool isMouseEvent(QEvent::Type type)
{
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
           || type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
}

// These keys run the picker when the current cell is the "Select..." cell.
bool isActivationKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

// The cell's background (selection, alternate rows) without its text.
void paintBackground(QPainter *painter, const QStyleOptionViewItem &option, const QWidget *widget)
{
    // The copy leaves the caller's option unchanged. With no text and no HasDisplay feature,
    // CE_ItemViewItem draws only the selection, alternate-row and focus background. Without a
    // widget there is no style, so nothing is drawn.
    QStyleOptionViewItem background = option;
    background.text.clear();
    background.features &= ~QStyleOptionViewItem::HasDisplay;
    QStyle *style = widget ? widget->style() : nullptr;
    if (style)
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
}

} // namespace

// The buttons sit side by side from the cell's left edge. Example: cell left 10, width 20, spacing
// 1 gives 10..30 and 31..51. A headless delegate's width of 0 gives empty rectangles that contain
// no point.
std::array<QRectF, 2> ParamDelegate::buttonRects(const QRect &cell) const
{
    const QRectF first(cell.left(), cell.top(), m_buttonWidth, cell.height());
    const QRectF second(first.right() + m_buttonSpacing, cell.top(), m_buttonWidth, cell.height());
    return {first, second};
}

// QCursor::pos() is global, so it is mapped into viewport coordinates, the same system as the cell
// rectangles from visualRect. Without a view the result is (-1, -1).
QPoint ParamDelegate::cursorInViewport() const
{
    QAbstractItemView *view = parentView();
    return view ? view->viewport()->mapFromGlobal(QCursor::pos()) : QPoint(-1, -1);
}

int ParamDelegate::buttonAt(const QRect &cell) const
{
    if (!parentView())
        return -1;
    const QPoint position = cursorInViewport();
    const std::array<QRectF, 2> rects = buttonRects(cell);
    for (int b = 0; b < 2; ++b) {
        if (rects[size_t(b)].contains(position))
            return b;
    }
    return -1;
}

// The margin comes from the style, or 0 without one, and 4 more pixels are added. Example: text
// 50, margin 6 gives 60, which a 40-wide cell clips to 40.
QRect ParamDelegate::selectButtonRect(const QStyleOptionViewItem &option) const
{
    const QWidget *widget = option.widget ? option.widget : parentView();
    const QStyle *style = widget ? widget->style() : nullptr;
    const int margin = style ? style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, widget) : 0;
    const int width = option.fontMetrics.horizontalAdvance(PipeModel::selectButtonText()) + margin + 4;
    return QRect(option.rect.left(), option.rect.top(), std::min(width, option.rect.width()), option.rect.height());
}

// Two kinds of objects arrive here: the view and its viewport, which the constructor filters, and
// open editors, which the base class filters. Returning true swallows the event; false lets the
// target handle it.
bool ParamDelegate::eventFilter(QObject *object, QEvent *event)
{
    QAbstractItemView *view = parentView();
    const QEvent::Type type = event->type();
    const bool onView = view && (object == view || object == view->viewport());

    if (!onView) {
        auto *editor = qobject_cast<QWidget *>(object);
        if (editor) {
            // The editor stays open while the picker dialog it opened has the focus.
            if (type == QEvent::FocusOut && editor->property("ccPickerOpen").toBool())
                return true;
            // Returning false before the base class sees the event means a FocusOut while the
            // popup shows does not close the editor, and F4 or Alt+Down reach the spin box to open
            // its popup.
            if (auto *enumBox = qobject_cast<EnumSpinBox *>(editor)) {
                // The spin box handles its popup itself.
                if (type == QEvent::FocusOut && enumBox->isPopupVisible())
                    return false;
                if (type == QEvent::KeyPress) {
                    const auto *key = static_cast<QKeyEvent *>(event);
                    if (key->key() == Qt::Key_F4 || (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier)))
                        return false;
                }
            }
        }
        // The base class commits and closes the editor on Tab, Enter, Escape and focus loss.
        return QStyledItemDelegate::eventFilter(object, event);
    }

    // A model that is not a PipeModel gets neither the key handling nor the release forwarding.
    auto *model = qobject_cast<PipeModel *>(view->model());
    if (object == view && type == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QModelIndex current = view->currentIndex();
        // The view handles every other key normally. Only Return, Enter or Space on the
        // "Select..." cell is taken over.
        if (!model || !current.isValid() || !isActivationKey(key->key()) || !current.data(PipeModel::SelectCellRole).toBool())
            return false;
        if (key->isAutoRepeat())
            return true; // one picker per key press
        // A disabled "Select..." cell still consumes the key, so the view does not act on it
        // either.
        if (model->flags(current) & Qt::ItemIsEnabled)
            model->chooseParameter();
        return true;
    }
    if (object == view->viewport() && type == QEvent::MouseButtonRelease && model) {
        // A button pressed in the panel is released wherever the mouse goes up.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QModelIndex pressed = model->pressedIndex();
        // A release over no cell never reaches editorEvent through the view. It is forwarded with
        // the pressed cell's rectangle, so the pressed state is cleared and a held button
        // parameter gets its false write.
        if (!view->indexAt(mouse->pos()).isValid() && pressed.isValid()) {
            QStyleOptionViewItem option;
            option.initFrom(view);
            option.rect = view->visualRect(pressed);
            editorEvent(event, model, option, pressed);
        }
    }
    // The view still processes the event.
    return false;
}

bool ParamDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                const QModelIndex &index)
{
    const QEvent::Type type = event->type();
    auto *pipeModel = qobject_cast<PipeModel *>(model);
    QAbstractItemView *view = parentView();
    // Headless delegates, non-mouse events and invalid indexes get the default behaviour.
    if (!pipeModel || !view || !isMouseEvent(type) || !index.isValid())
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto *mouse = static_cast<QMouseEvent *>(event);
    const bool enabled = model->flags(index) & Qt::ItemIsEnabled;

    // The "Select..." cell: a left press inside the button records the cell as pressed. The
    // release always clears the pressed cell, and it runs the picker only when press and release
    // were on this cell and the release is inside the button. Moves, double clicks and presses
    // outside the button only repaint. A disabled cell returns false and keeps no state.
    if (index.data(PipeModel::SelectCellRole).toBool()) {
        if (!enabled)
            return false;
        const bool inside = selectButtonRect(option).contains(mouse->pos());
        if (type == QEvent::MouseButtonPress) {
            if (mouse->button() == Qt::LeftButton && inside)
                pipeModel->setPressedIndex(index);
        } else if (type == QEvent::MouseButtonRelease) {
            const QModelIndex pressed = pipeModel->pressedIndex();
            pipeModel->setPressedIndex(QModelIndex());
            view->viewport()->update(option.rect);
            if (mouse->button() == Qt::LeftButton && pressed == index && inside)
                pipeModel->chooseParameter();
            return true;
        }
        view->viewport()->update(option.rect);
        return true;
    }

    const int column = index.column();
    // While no press is in progress, columns 0 and above 2, and column-1 cells that are not
    // buttons, open their editor on press and take the default path. While a press is in progress,
    // every mouse event comes through below, so the release clears the press wherever it happens.
    // Disabled button and mapping cells are ignored.
    if (!pipeModel->pressedIndex().isValid()) {
        const bool buttonCell = column == 1 && isButtonLike(index.data(Qt::DisplayRole));
        if (column == 0 || column > 2 || (column == 1 && !buttonCell)) {
            if (type == QEvent::MouseButtonPress)
                view->edit(index);
            return QStyledItemDelegate::editorEvent(event, model, option, index);
        }
        if (!enabled)
            return false;
    }

    // A write may rebuild the rows: the cell is held as a persistent index.
    const QPersistentModelIndex cell(index);
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // A double click arrives as press, release, double click, release. It therefore writes
        // twice: a Bool flips and flips back, and a Button gets true, false, true, false.
        event->accept();
        const QVariant display = index.data(Qt::DisplayRole);
        if (column == 1 && isButtonLike(display)) {
            const bool button = valueKind(display) == ValueKind::Button;
            model->setData(index, index.data(PipeModel::PipeRole), PipeModel::PipeRole);
            // A Button always writes true. A Bool writes its inverse. Example: a check box showing
            // true writes false.
            const bool value = button ? true : !BoolValue::fromVariant(display).value;
            model->setData(index, value, Qt::EditRole);
            // Only a Button is recorded as pressed, so only a Button later gets its false write on
            // release. The persistent cell is checked because the write may have removed the row.
            if (button && cell.isValid())
                pipeModel->setPressedIndex(cell);
        } else {
            // A column-2 press only records the cell. The mapping action waits for the release.
            pipeModel->setPressedIndex(index);
        }
        view->viewport()->update();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        event->accept();
        // The copy is persistent because the false write below may rebuild the rows.
        const QPersistentModelIndex remembered(pipeModel->pressedIndex());
        pipeModel->setPressedIndex(QModelIndex());
        // A button parameter sees true while held and false on release.
        if (remembered.isValid() && remembered.column() == 1
            && valueKind(remembered.data(Qt::DisplayRole)) == ValueKind::Button) {
            model->setData(remembered, false, Qt::EditRole);
        }
        // A mapping action runs only when the release lands on the same column-2 cell that was
        // pressed. The first button unmaps a mapping row, cancels a running mapping, or else
        // starts learning when learning is available and the cell is editable. The second button
        // edits a mapping row's record, or else adds a mapping to an editable cell.
        if (column == 2 && cell.isValid() && remembered == cell) {
            const std::array<QRectF, 2> rects = buttonRects(option.rect);
            const bool mappingRow = cell.data(PipeModel::MappingRecordRole).isValid();
            const bool editable = model->flags(cell) & Qt::ItemIsEditable;
            if (rects[0].contains(mouse->pos())) {
                if (mappingRow)
                    pipeModel->unmapRow(cell);
                else if (pipeModel->mappingIndex().isValid())
                    pipeModel->endMapping(); // a second click cancels
                else if (cell.data(PipeModel::LearnAvailableRole).toBool() && editable)
                    pipeModel->beginMapping(cell, PipeModel::MappingLearn);
            } else if (rects[1].contains(mouse->pos())) {
                if (mappingRow)
                    pipeModel->beginMapping(cell, PipeModel::MappingEdit);
                else if (editable)
                    pipeModel->beginMapping(cell, PipeModel::MappingAdd);
            }
        }
        view->viewport()->update();
        return true;
    }
    // Only column 2 has hover-dependent drawing. Moves over other handled cells are consumed
    // without a repaint.
    case QEvent::MouseMove:
        if (column == 2)
            trackHover(model, option, index, mouse->pos());
        return true;
    default:
        return true;
    }
}

// m_lastMousePos is shared by all cells and holds the last position seen in any of them. Example:
// last position inside the first button, new position in the one-pixel gap, so the state changed.
// The DisplayRole change makes the view repaint the cell, and paintMappingButtons then reads the
// cursor again.
void ParamDelegate::trackHover(QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index,
                               const QPoint &position)
{
    const std::array<QRectF, 2> rects = buttonRects(option.rect);
    bool changed = false;
    for (const QRectF &rect : rects)
        changed = changed || rect.contains(m_lastMousePos) != rect.contains(position);
    if (changed)
        emit model->dataChanged(index, index, {Qt::DisplayRole});
    m_lastMousePos = position;
}

// The checks run in order: the "Select..." cell, a button-like value in column 1, an editable
// column-2 cell with mapping buttons, and otherwise the default painting. A column-2 cell that is
// not editable therefore shows its plain display text.
void ParamDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool selectCell = index.data(PipeModel::SelectCellRole).toBool();
    if (selectCell || (index.column() == 1 && isButtonLike(index.data(Qt::DisplayRole)))) {
        paintValueButton(painter, option, index, selectCell);
        return;
    }
    if (index.column() == 2 && index.model() && (index.model()->flags(index) & Qt::ItemIsEditable)) {
        paintMappingButtons(painter, option, index);
        return;
    }
    QStyledItemDelegate::paint(painter, option, index);
}

void ParamDelegate::paintValueButton(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                                     bool selectCell) const
{
    // A headless delegate has neither option.widget nor a view, so it paints nothing.
    const QWidget *widget = option.widget ? option.widget : parentView();
    QStyle *style = widget ? widget->style() : nullptr;
    if (!style)
        return;
    paintBackground(painter, option, widget);
    const QVariant display = index.data(Qt::DisplayRole);
    const bool cellEnabled = index.model()->flags(index) & Qt::ItemIsEnabled;
    // The model's CheckStateRole is read as the pressed look of the cell's button.
    const bool pressed = index.data(Qt::CheckStateRole).toBool();
    const QPoint cursor = cursorInViewport();

    QStyleOptionButton button;
    button.initFrom(widget);
    // The state copied from the widget loses these flags, so only the flags set below apply.
    button.state &= ~(QStyle::State_MouseOver | QStyle::State_HasFocus | QStyle::State_Enabled);
    button.fontMetrics = option.fontMetrics;
    if (selectCell || valueKind(display) == ValueKind::Button) {
        button.rect = selectCell ? selectButtonRect(option) : option.rect;
        button.text = selectCell ? PipeModel::selectButtonText()
                                 : QString::fromLatin1(ButtonValue::fromVariant(display).caption);
        bool enabled = cellEnabled;
        // A LiveOnly button is enabled only while the document reports a connected device. With no
        // document it stays disabled.
        if (index.data(PipeModel::LiveOnlyRole).toUInt() != 0)
            enabled = enabled && m_document && m_document->isDeviceConnected();
        if (enabled)
            button.state |= QStyle::State_Enabled;
        // The cell whose edit the model is applying shows no hover, though the cursor may still be
        // over it.
        const bool hovered = button.rect.contains(cursor) && index != m_committingIndex;
        if (hovered)
            button.state |= QStyle::State_MouseOver | (pressed ? QStyle::State_Sunken : QStyle::State_Raised);
        else
            button.state |= QStyle::State_Raised;
        style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
        return;
    }

    // A check box fills the whole cell. Its hover ignores the committing cell.
    button.rect = option.rect;
    button.state |= BoolValue::fromVariant(display).value ? QStyle::State_On : QStyle::State_Off;
    if (cellEnabled)
        button.state |= QStyle::State_Enabled;
    if (button.rect.contains(cursor))
        button.state |= QStyle::State_MouseOver | (pressed ? QStyle::State_Sunken : QStyle::State_Raised);
    painter->save();
    style->drawControl(QStyle::CE_CheckBox, &button, painter, widget);
    painter->restore();
}

void ParamDelegate::paintMappingButtons(QPainter *painter, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    const QWidget *widget = option.widget ? option.widget : parentView();
    QStyle *style = widget ? widget->style() : nullptr;
    if (!style)
        return;
    paintBackground(painter, option, widget);
    // A mapping row shows "U" and "...", any other editable cell shows "M" and "+".
    const bool mappingRow = index.data(PipeModel::MappingRecordRole).isValid();
    const bool inactive = !index.data(PipeModel::InactiveReasonRole).toString().isEmpty();
    const int op = index.data(PipeModel::MappingOpRole).toInt();
    const bool pressed = index.data(Qt::CheckStateRole).toBool();
    const bool cellEnabled = index.model()->flags(index) & Qt::ItemIsEnabled;
    const bool learn = index.data(PipeModel::LearnAvailableRole).toBool();
    const QPoint cursor = cursorInViewport();
    const std::array<QRectF, 2> rects = buttonRects(option.rect);

    for (int b = 0; b < 2; ++b) {
        // An inactive parameter keeps only the "U" of its mapping rows.
        if (inactive && !(b == 0 && mappingRow))
            continue;
        QStyleOptionButton button;
        button.initFrom(widget);
        button.state &= ~(QStyle::State_MouseOver | QStyle::State_HasFocus | QStyle::State_Enabled);
        button.fontMetrics = option.fontMetrics;
        button.rect = rects[size_t(b)].toAlignedRect();
        if (b == 0)
            button.text = mappingRow ? QStringLiteral("U") : QStringLiteral("M");
        else
            button.text = mappingRow ? QStringLiteral("...") : QStringLiteral("+");
        // The button whose operation the cell reports as running keeps the hovered look without
        // the cursor: "M" while learning, the second button while adding or editing.
        const bool running = (b == 0 && !mappingRow && op == PipeModel::MappingLearn)
                             || (b == 1 && (op == PipeModel::MappingAdd || op == PipeModel::MappingEdit));
        if (running)
            button.state |= QStyle::State_MouseOver;
        if (rects[size_t(b)].contains(cursor))
            button.state |= QStyle::State_MouseOver | (pressed ? QStyle::State_Sunken : QStyle::State_Raised);
        else
            button.state |= QStyle::State_Raised;
        // "M" is enabled only where learning is available. "U", "+" and "..." follow the cell's
        // enabled flag.
        if (cellEnabled && (b != 0 || mappingRow || learn))
            button.state |= QStyle::State_Enabled;
        style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
    }
}
