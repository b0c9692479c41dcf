/*
 * Draws the tool column's names with a left inset and records where each name's text was painted.
 * Those rectangles serve both the hover cursor and the click that opens a website. paint stores
 * the text rectangle per persistent index in m_linkRects; editorEvent and the viewport event
 * filter read it back. When a row has not been painted, they fall back to textLinkRect on a
 * freshly built option. styleOption gives painting and hit-testing the same inset, focus-free
 * option, so the rectangles match what is on screen.
 */
#include "localapi/toollinkitemdelegate.h"

#include "uicommon/uiscale.h"
#include "uicommon/urlopener.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

namespace {

QStyle *styleOf(const QStyleOptionViewItem &option)
{
    return option.widget ? option.widget->style() : QApplication::style();
}

} // namespace

ToolLinkItemDelegate::ToolLinkItemDelegate(QAbstractItemView *view)
    : QStyledItemDelegate(view), m_view(view), m_viewport(view->viewport())
{
    m_viewport->installEventFilter(this);
}

int ToolLinkItemDelegate::inset() const
{
    // Example: at 144 DPI, 144 * 4 / 96 gives 6 pixels; at 120 DPI it gives 5.
    return int(widgetLogicalDpi(m_view) * 4 / 96 + 0.5);
}

QStyleOptionViewItem ToolLinkItemDelegate::styleOption(const QStyleOptionViewItem &option,
                                                       const QModelIndex &index) const
{
    QStyleOptionViewItem styled = option;
    initStyleOption(&styled, index);
    // Focus is removed so the style draws no focus frame; the left shift is the space that
    // sizeHint adds back.
    styled.state &= ~QStyle::State_HasFocus;
    styled.rect.setLeft(styled.rect.left() + inset());
    return styled;
}

// Builds an option from the view itself for hit-testing outside paint, where no option is handed
// in.
QStyleOptionViewItem ToolLinkItemDelegate::viewOption(const QModelIndex &index) const
{
    QStyleOptionViewItem option;
    option.initFrom(m_view);
    option.widget = m_view;
    option.font = m_view->font();
    option.textElideMode = m_view->textElideMode();
    option.rect = m_view->visualRect(index);
    option.state &= ~QStyle::State_HasFocus;
    return styleOption(option, index);
}

QRect ToolLinkItemDelegate::textLinkRect(const QStyleOptionViewItem &option) const
{
    const QRect textRect = styleOf(option)->subElementRect(QStyle::SE_ItemViewItemText, &option, option.widget);
    const QFontMetrics metrics(option.font);
    // The elided text is measured, so the link covers only what is shown; when the tight box is
    // empty, the advance width and line height stand in.
    const QString shown = metrics.elidedText(option.text, option.textElideMode, textRect.width());
    const QRect box = metrics.tightBoundingRect(shown);
    const QSize size = box.isEmpty() ? QSize(metrics.horizontalAdvance(shown), metrics.height()) : box.size();
    QRect link(QPoint(0, 0), size);
    // Centred vertically in the text rectangle and aligned to its leading edge, which is the right
    // edge in right-to-left layouts.
    link.moveTop(textRect.top() + (textRect.height() - size.height()) / 2);
    if (option.direction == Qt::RightToLeft)
        link.moveRight(textRect.right());
    else
        link.moveLeft(textRect.left());
    // Widened by one pixel on each side, so clicks on the glyph edges still count.
    return link.adjusted(-1, -1, 1, 1);
}

QRect ToolLinkItemDelegate::linkRect(const QModelIndex &index) const
{
    const auto remembered = m_linkRects.constFind(QPersistentModelIndex(index));
    if (remembered != m_linkRects.constEnd())
        return *remembered;
    return textLinkRect(viewOption(index));
}

bool ToolLinkItemDelegate::isOverLink(const QModelIndex &index, const QPoint &pos) const
{
    // Only column 0 with a non-empty website counts, so other columns and names without a site
    // never show the hand.
    return index.isValid() && index.column() == 0 && !index.data(kToolWebsiteRole).toString().isEmpty() &&
           linkRect(index).contains(pos);
}

void ToolLinkItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem styled = styleOption(option, index);
    // Rows of a rebuilt table leave invalid keys behind; they all compare equal to an invalid index.
    m_linkRects.remove(QPersistentModelIndex());
    // Refreshed on every paint, so the stored rectangle follows resizes and scrolling as the view
    // repaints.
    m_linkRects.insert(QPersistentModelIndex(index), textLinkRect(styled));
    if ((styled.state & QStyle::State_Enabled) && (styled.state & QStyle::State_MouseOver))
        styled.palette.setColor(QPalette::Text, styled.palette.color(QPalette::Link));
    // The option is complete: drawn as the base class draws it, without initialising it again.
    styleOf(styled)->drawControl(QStyle::CE_ItemViewItem, &styled, painter, styled.widget);
}

QSize ToolLinkItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Widens the base hint by the inset that styleOption takes from the left, so the text is not
    // cut short by it.
    return QStyledItemDelegate::sizeHint(option, index) + QSize(inset(), 0);
}

bool ToolLinkItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                       const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QString website = index.data(kToolWebsiteRole).toString();
        if (mouse->button() == Qt::LeftButton && !website.isEmpty()) {
            const auto remembered = m_linkRects.constFind(QPersistentModelIndex(index));
            // The option the view passes in is used only when the row has no painted rectangle
            // yet.
            const QRect link = remembered != m_linkRects.constEnd() ? *remembered
                                                                    : textLinkRect(styleOption(option, index));
            if (link.contains(mouse->pos())) {
                // Only http and https addresses leave the editor.
                openWebUrlOrReport(option.widget ? option.widget->window() : nullptr, QUrl(website));
                return true;
            }
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool ToolLinkItemDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // The viewport is compared by its own pointer: while the view is being destroyed it still sends
    // events, and the view is no longer an item view then.
    if (watched != m_viewport || !m_viewport)
        return QStyledItemDelegate::eventFilter(watched, event);
    if (event->type() == QEvent::MouseMove) {
        const QPoint pos = static_cast<QMouseEvent *>(event)->pos();
        // Each move sets the cursor again; the viewport keeps the last one set until Leave unsets
        // it.
        m_viewport->setCursor(isOverLink(m_view->indexAt(pos), pos) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    } else if (event->type() == QEvent::Leave) {
        m_viewport->unsetCursor();
    }
    // Returns false so the view still receives every viewport event.
    return false;
}
