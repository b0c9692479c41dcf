#include "views/pipedelegate.h"

#include "views/pipeslist.h"

#include "document/dragpayloads.h"

#include "uicommon/dragstate.h"
#include "uicommon/uiscale.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace {

// A tile's icon as 64 x 80 design pixels.
QSize tileIconSize(const QWidget *widget)
{
    const double scale = effectiveDpi(widget);
    return QSize(int(64 * scale), int(80 * scale));
}

// Sets the palette-drag flag for its life, so that it is cleared however the drag ends.
class PaletteDragScope
{
public:
    PaletteDragScope() { setPaletteDragActive(true); }
    ~PaletteDragScope() { setPaletteDragActive(false); }
    PaletteDragScope(const PaletteDragScope &) = delete;
    PaletteDragScope &operator=(const PaletteDragScope &) = delete;
};

} // namespace

PipeDelegate::PipeDelegate(PipesList *list) : QStyledItemDelegate(list), m_list(list) {}

void PipeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionButton button;
    button.rect = option.rect;
    button.palette = option.palette;
    button.direction = option.direction;
    button.fontMetrics = option.fontMetrics;
    button.icon = index.data(Qt::DecorationRole).value<QIcon>();
    button.iconSize = option.rect.adjusted(2, 2, -2, -2).size();
    button.state = QStyle::State_None;
    if (index.flags() & Qt::ItemIsEnabled)
        button.state |= QStyle::State_Enabled;
    // Hovered: the cursor is over the tile now (the view's own hover state lags behind a drag).
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    const QWidget *surface = view ? view->viewport() : option.widget;
    if (surface && option.rect.contains(surface->mapFromGlobal(QCursor::pos())))
        button.state |= QStyle::State_MouseOver;
    QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter, option.widget);
}

QSize PipeDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return tileIconSize(option.widget) + QSize(4, 4);
}

bool PipeDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                               const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonPress || !index.isValid() || !m_list)
        return QStyledItemDelegate::editorEvent(event, model, option, index);

    const pipe_t record = PipesList::tileRecord(index);
    // The window shows the kind's help also for a tile that cannot be used now.
    emit m_list->pipeTouched(record);
    if (!(index.flags() & Qt::ItemIsEnabled))
        return QStyledItemDelegate::editorEvent(event, model, option, index);

    // A new pipe: no source cell.
    auto *data = new QMimeData;
    data->setData(kPipesFormat, dragpayload::encodePipes(-1, -1, {record}));
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(index.data(Qt::DecorationRole).value<QIcon>().pixmap(tileIconSize(option.widget), QIcon::Normal,
                                                                          QIcon::Off));
    drag->setHotSpot(static_cast<QMouseEvent *>(event)->pos() - option.rect.topLeft());
    {
        const PaletteDragScope scope;
        if (m_dragRunner)
            m_dragRunner(drag);
        else
            drag->exec(Qt::CopyAction);
    }
    return true;
}
