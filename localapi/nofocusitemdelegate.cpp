/*
 * Paints items normally from a copy of the style option whose focus flag is cleared.
 */
#include "localapi/nofocusitemdelegate.h"

void NoFocusItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem unfocused = option;
    unfocused.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, unfocused, index);
}
