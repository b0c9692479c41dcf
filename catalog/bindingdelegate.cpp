/*
 * Paints each picker row from the ParameterPickerModel entry at its index: the bold name at the
 * top, the product line or "Standard RPN" below it, the smaller address label along the bottom,
 * and one push-button chip per protocol on the right. chipRect supplies the geometry for both
 * painting and hit-testing, so the drawn chips and the clickable ones coincide. editorEvent
 * records a left press on a chip in m_pressedRow and m_pressedChip, and a release on that same
 * chip of that same row calls the choose callback. paint reads the same pair to draw that chip
 * sunken.
 */
#include "catalog/bindingdelegate.h"

#include "catalog/parameterpickermodel.h"

#include "uicommon/itempalettecolors.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kChipGap = 6;
constexpr int kChipRightMargin = 8;

// sizeHint reserves three of these lines, and paint sizes the text and label bands from one.
int lineHeight(const QStyleOptionViewItem &option)
{
    return QFontMetrics(option.font).height();
}

// The address label's font: 85 % of the row font.
QFont smallerFont(const QFont &font)
{
    QFont smaller = font;
    // pointSizeF is not positive when the font was set in pixels, so the pixel size is scaled
    // instead: 13 px gives lround(11.05) = 11, and nothing goes below 8.
    if (font.pointSizeF() > 0)
        smaller.setPointSizeF(font.pointSizeF() * 0.85);
    else
        smaller.setPixelSize(std::max(8, int(std::lround(font.pixelSize() * 0.85))));
    return smaller;
}

} // namespace

BindingDelegate::BindingDelegate(QAbstractItemView *view, ChooseCallback choose)
    : QStyledItemDelegate(view)
    , m_view(view)
    , m_choose(std::move(choose))
{
}

QStringList BindingDelegate::rowProtocols(const QModelIndex &index)
{
    // A model of another type, or a row without an entry, gives an empty list, so such a row has
    // no chips to hit.
    const auto *model = qobject_cast<const ParameterPickerModel *>(index.model());
    const PickerEntry *entry = model ? model->entry(index.row()) : nullptr;
    return entry ? entryProtocols(*entry) : QStringList();
}

QRect BindingDelegate::chipRect(const QStyleOptionViewItem &option, const QRect &rowRect, int chip, int count)
{
    const QFontMetrics metrics(option.font);
    // Every chip has the same size: the "NRPN" text advance plus 20, at least 60 wide, and the
    // font height plus 10, at least 28 high; the chip is centred vertically in the row.
    const int width = std::max(metrics.horizontalAdvance(QStringLiteral("NRPN")) + 20, 60);
    const int height = std::max(metrics.height() + 10, 28);
    const int rightEdge = rowRect.x() + rowRect.width();
    // Chips are laid out leftwards from the right edge, with chip 0 leftmost. With x 0, width 400,
    // chip width 60 and count 2, chip 1 starts at 400 + 66 * (1 - 2) - 8 = 326 and chip 0 at 400 +
    // 66 * (-2) - 8 = 260.
    const int left = rightEdge + (width + kChipGap) * (chip - count) - kChipRightMargin;
    const int top = rowRect.y() + (rowRect.height() - height) / 2;
    return QRect(left, top, width, height);
}

QSize BindingDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The height is three font lines plus 24 px of padding around the name, product and label
    // lines.
    return QSize(360, 3 * lineHeight(option) + 24);
}

bool BindingDelegate::cursorInside(const QRect &rect) const
{
    if (!m_view)
        return false;
    // The live cursor is mapped into the viewport's coordinates, which are the ones a row's rect
    // uses; without a view the cursor is never inside.
    return rect.contains(m_view->viewport()->mapFromGlobal(QCursor::pos()));
}

void BindingDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const ParameterPickerModel *>(index.model());
    const PickerEntry *entry = model ? model->entry(index.row()) : nullptr;
    if (!entry)
        return;
    // The option is copied so that the hover state can be overridden without touching the caller's
    // option.
    QStyleOptionViewItem rowOption = option;
    initStyleOption(&rowOption, index);
    // The view's own hover tracking lags behind a scrolled list; the cursor tells the truth.
    if (cursorInside(option.rect))
        rowOption.state |= QStyle::State_MouseOver;
    else
        rowOption.state &= ~QStyle::State_MouseOver;
    // The colours come from rowOption after the hover override, so background and text follow the
    // real cursor.
    const ItemColors colors = itemPaletteColors(rowOption);

    painter->save();
    painter->fillRect(option.rect, colors.background);

    const QStringList protocols = entryProtocols(*entry);
    const int count = int(protocols.size());
    // The first chip's width stands for all chips. count is raised to 1 only to get a geometry;
    // with no protocols chipsWidth is still 0.
    const QRect firstChip = chipRect(option, option.rect, 0, std::max(count, 1));
    const int chipsWidth = count * (firstChip.width() + kChipGap);
    const int line = lineHeight(option);
    // The text area starts 10 px from the left and 5 px from the top. It keeps the chips plus 20
    // px clear on the right, and leaves one line plus 9 px at the bottom for the address label.
    const QRect textArea = option.rect.adjusted(10, 5, -(chipsWidth + 20), -(line + 9));

    QFont bold = option.font;
    bold.setBold(true);
    painter->setFont(bold);
    painter->setPen(colors.text);
    const QFontMetrics boldMetrics(bold);
    painter->drawText(textArea, Qt::AlignLeft | Qt::AlignTop,
                      boldMetrics.elidedText(entry->name, Qt::ElideRight, std::max(0, textArea.width())));

    // A non-standard entry joins manufacturer, product and section with " / ", empty parts
    // included.
    const QString secondLine = entry->standard
                                   ? tr("Standard RPN")
                                   : QStringList{entry->manufacturer, entry->product, entry->section}.join(
                                         QStringLiteral(" / "));
    painter->setFont(option.font);
    painter->setPen(colors.secondaryText);
    painter->drawText(textArea, Qt::AlignLeft | Qt::AlignBottom,
                      QFontMetrics(option.font).elidedText(secondLine, Qt::ElideRight, std::max(0, textArea.width())));

    const QFont small = smallerFont(option.font);
    // The label band is line + 5 high and ends 5 px above the row's edge; bottom() + 1 is the
    // exclusive bottom.
    const QRect labelArea(option.rect.left() + 10, option.rect.bottom() + 1 - 5 - (line + 5),
                          std::max(0, option.rect.width() - 20), line + 5);
    painter->setFont(small);
    painter->drawText(labelArea, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(small).elidedText(entry->label, Qt::ElideRight, labelArea.width()));

    // Without a view, the application style draws the chips.
    QStyle *style = m_view ? m_view->style() : QApplication::style();
    for (int i = 0; i < count; ++i) {
        QStyleOptionButton chip;
        chip.rect = chipRect(option, option.rect, i, count);
        chip.text = protocols.at(i);
        chip.palette = option.palette;
        chip.fontMetrics = option.fontMetrics;
        // Only the pressed chip of this same row draws sunken. Comparing persistent indexes keeps
        // the match pointing at the right row when rows move between press and release.
        const bool pressed = m_pressedChip == i && m_pressedRow.isValid() && m_pressedRow == QPersistentModelIndex(index);
        chip.state = QStyle::State_Enabled | (pressed ? QStyle::State_Sunken : QStyle::State_Raised);
        if (cursorInside(chip.rect))
            chip.state |= QStyle::State_MouseOver;
        painter->setFont(option.font);
        style->drawControl(QStyle::CE_PushButton, &chip, painter, m_view);
    }
    // restore undoes the font and pen changes made for the text and the chips.
    painter->restore();
}

int BindingDelegate::chipAt(const QStyleOptionViewItem &option, const QModelIndex &index, const QPoint &position) const
{
    // The protocols are read again from the model, so the hit test sees the same chips that paint
    // draws.
    const int count = int(rowProtocols(index).size());
    for (int i = 0; i < count; ++i) {
        if (chipRect(option, option.rect, i, count).contains(position))
            return i;
    }
    return -1;
}

bool BindingDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                  const QModelIndex &index)
{
    const bool press = event->type() == QEvent::MouseButtonPress;
    const bool release = event->type() == QEvent::MouseButtonRelease;
    if (!press && !release)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return QStyledItemDelegate::editorEvent(event, model, option, index);

    const int chip = chipAt(option, index, mouse->pos());
    // A press or release off every chip drops any pending press, so releasing elsewhere cancels
    // the choice. The event then goes to the base class for normal selection.
    if (chip < 0) {
        m_pressedRow = QPersistentModelIndex();
        m_pressedChip = -1;
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    // A press on a chip is only recorded and consumed; the choice waits for the release.
    if (press) {
        m_pressedRow = QPersistentModelIndex(index);
        m_pressedChip = chip;
    } else {
        // The pending press is cleared before the callback runs, so a callback that reopens or
        // changes the view starts from no pressed chip.
        const bool same = m_pressedChip == chip && m_pressedRow.isValid() && m_pressedRow == QPersistentModelIndex(index);
        m_pressedRow = QPersistentModelIndex();
        m_pressedChip = -1;
        if (same && m_choose) {
            const QStringList protocols = rowProtocols(index);
            // The chip index is checked against the protocols as they are at release time.
            if (chip < protocols.size())
                m_choose(index.row(), protocols.at(chip));
        }
    }
    // Repainting the row shows the sunken state on press and clears it on release.
    if (m_view)
        m_view->viewport()->update(option.rect);
    return true;
}
