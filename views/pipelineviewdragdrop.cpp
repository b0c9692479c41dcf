#include "views/pipelineview.h"

#include "views/tempannotationproxymodel.h"

#include "document/imodeldataprovider.h"
#include "document/ipipelineuiactions.h"
#include "document/pipelinemodel.h"

#include "pipecore/pipe.h"
#include "uicommon/uiscale.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>

// The view's drag and drop: starting a drag of the selection, the drop gap while a drag moves over
// the view, drops (handed to the document through Qt's item-view handling), preset files from the
// desktop (handed to the window) and the end of a drag that left the program.

namespace {

// Where the drag's result is kept on the drag object (see PipelineView::setDragResult).
constexpr char kDragResultProperty[] = "ztDragResult";

// Qt's item-view handling decides a drop on a cell by where in the cell the cursor is (above, on or
// below it). The view always hands the document the hovered cell itself, so Qt's handling runs on a
// copy of the event placed at the cell's left edge, half way down: a point on no other place.
QPoint cellAnchor(const QRect &cell)
{
    return QPoint(cell.left(), cell.center().y());
}

} // namespace

// ---- starting a drag ----------------------------------------------------------------------------

void PipelineView::startDrag(Qt::DropActions supportedActions)
{
    // Qt's own drag, but keeping what it ended in: the document takes pipes dragged into another
    // program out only after that program accepted a move (dragEndedWithoutTarget).
    QAbstractItemModel *shown = model();
    if (!shown)
        return;
    QModelIndexList indexes;
    for (const QModelIndex &index : selectedIndexes()) {
        if (shown->flags(index) & Qt::ItemIsDragEnabled)
            indexes.append(index);
    }
    if (indexes.isEmpty())
        return;
    QMimeData *data = shown->mimeData(indexes);
    if (!data)
        return;

    // The dragged cells as they are shown.
    QRect area;
    for (const QModelIndex &index : indexes)
        area |= visualRect(index);
    area &= viewport()->rect();
    auto *drag = new QDrag(this);
    if (!area.isEmpty())
        drag->setPixmap(viewport()->grab(area));
    drag->setMimeData(data);
    drag->setHotSpot(m_pressPosition - area.topLeft());

    Qt::DropAction defaultAction = Qt::IgnoreAction;
    if (dragDropMode() == InternalMove)
        defaultAction = Qt::MoveAction;
    else if (defaultDropAction() != Qt::IgnoreAction && (supportedActions & defaultDropAction()))
        defaultAction = defaultDropAction();
    // Qt deletes the drag object later, from the event loop; the result stays on it until then.
    // A move within this document has moved the pipes already (the document's drop), so nothing is
    // removed here.
    setDragResult(drag, drag->exec(supportedActions, defaultAction));
}

void PipelineView::setDragResult(QDrag *drag, Qt::DropAction result)
{
    if (drag)
        drag->setProperty(kDragResultProperty, int(result));
}

Qt::DropAction PipelineView::dragResult(const QDrag *drag)
{
    const QVariant value = drag ? drag->property(kDragResultProperty) : QVariant();
    return value.isValid() ? Qt::DropAction(value.toInt()) : Qt::IgnoreAction;
}

void PipelineView::dragEndedWithoutTarget(QDrag *drag, Qt::KeyboardModifiers modifiers, bool overView)
{
    if (!m_uiActions || !drag)
        return;
    m_uiActions->onPipesDraggedOut(drag->mimeData(), modifiers, overView, dragResult(drag));
}

// ---- preset files -------------------------------------------------------------------------------

bool PipelineView::isPresetFileDrop(const QMimeData *data, QString *path)
{
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return false;
    const QString local = urls.first().toLocalFile();
    if (!isPresetFileName(local))
        return false;
    if (path)
        *path = local;
    return true;
}

bool PipelineView::isPresetFileName(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix();
    return suffix.compare(QLatin1String("ztp"), Qt::CaseInsensitive) == 0 ||
           suffix.compare(QLatin1String("json"), Qt::CaseInsensitive) == 0;
}

QModelIndex PipelineView::nearestRowIndex(const QPoint &point) const
{
    const QModelIndex under = indexAt(point);
    if (under.isValid())
        return under;
    const QAbstractItemModel *shown = model();
    if (!shown)
        return {};
    QModelIndex last;
    const int rows = shown->rowCount();
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = shown->index(row, 0);
        const QRect rect = visualRect(index);
        if (!rect.isValid())
            continue;
        if (rect.bottom() >= point.y())
            return index;
        last = index;
    }
    return last;
}

// ---- a drag over the view -----------------------------------------------------------------------

void PipelineView::dragEnterEvent(QDragEnterEvent *event)
{
    if (isPresetFileDrop(event->mimeData(), nullptr) && m_modelDataProvider) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QAbstractItemView::dragEnterEvent(event);
}

void PipelineView::dragMoveEvent(QDragMoveEvent *event)
{
    QModelIndex hover = indexAt(event->pos());

    if (isPresetFileDrop(event->mimeData(), nullptr)) {
        if (!m_modelDataProvider) {
            clearDropIndicator();
            event->ignore();
            return;
        }
        // With Ctrl the file's preset goes in before the row under the cursor: a row gap opens there.
        hover = nearestRowIndex(event->pos());
        if (event->keyboardModifiers() & Qt::ControlModifier)
            setDropIndicator(QModelIndex(), hover, DROP_STARTS_PIPELINE, Qt::CopyAction);
        else
            clearDropIndicator();
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }

    PipelineModel *document = findPipelineModel(m_proxy);
    const QMimeData *data = event->mimeData();
    if (document && hover.isValid() && data) {
        int sourceRow = -1;
        int sourceColumn = -1;
        int kind = 0;
        pipe_t pipe{};
        document->decodeDragData(data, &sourceRow, &sourceColumn, &kind, &pipe);
        // Where the dragged item sits in this view: nowhere for a payload from elsewhere.
        const QModelIndex source = toView(document->index(sourceRow, sourceColumn));
        const QModelIndex target = toDocument(hover);
        if (source == hover) {
            clearDropIndicator(); // over its own place
        } else if (!document->canDropMimeData(data, event->dropAction(), target.row(), target.column(),
                                              target.parent())) {
            clearDropIndicator();
        } else {
            int flags = DROP_STARTS_PIPELINE;
            if (kind == 1) {
                const bool fromElsewhere = sourceRow < 0 || sourceColumn < 0;
                flags = (pipe.isSource() ? DROP_STARTS_PIPELINE : 0) |
                        (pipe.acceptsInput() || (fromElsewhere && pipe.isGeneratorType()) ? DROP_INTO_PIPELINE : 0) |
                        (pipe_get_type(&pipe) == PIPE_TYPE_OUTPUT ? DROP_OUTPUT_PIPE : 0);
            }
            setDropIndicator(source, hover, flags, event->dropAction());
        }
    } else {
        clearDropIndicator();
    }

    if (!hover.isValid()) {
        QTreeView::dragMoveEvent(event);
        return;
    }
    QDragMoveEvent placed(cellAnchor(visualRect(hover)), event->possibleActions(), event->mimeData(),
                          event->mouseButtons(), event->keyboardModifiers(), event->type());
    placed.setDropAction(event->dropAction());
    QTreeView::dragMoveEvent(&placed);
    event->setDropAction(placed.dropAction());
    event->setAccepted(placed.isAccepted());
}

void PipelineView::dragLeaveEvent(QDragLeaveEvent *event)
{
    clearDropIndicator();
    QAbstractItemView::dragLeaveEvent(event);
}

// ---- a drop -------------------------------------------------------------------------------------

void PipelineView::dropEvent(QDropEvent *event)
{
    QString path;
    if (isPresetFileDrop(event->mimeData(), &path)) {
        const QModelIndex target = toDocument(nearestRowIndex(event->pos()));
        clearDropIndicator();
        if (!m_modelDataProvider) {
            event->ignore();
            return;
        }
        m_modelDataProvider->openFileAt(target, path, event->keyboardModifiers());
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }

    clearDropIndicator();
    const QModelIndex hover = indexAt(event->pos());
    const QModelIndex target = toDocument(hover);
    if (hover.isValid()) {
        // Qt's handling passes the payload through the view's proxy to the document's drop.
        QDropEvent placed(cellAnchor(visualRect(hover)), event->possibleActions(), event->mimeData(),
                          event->mouseButtons(), event->keyboardModifiers(), event->type());
        placed.setDropAction(event->dropAction());
        QAbstractItemView::dropEvent(&placed);
        event->setDropAction(placed.dropAction());
        event->setAccepted(placed.isAccepted());
    } else {
        QAbstractItemView::dropEvent(event);
    }

    if (!event->isAccepted() || !event->mimeData())
        return;
    PipelineModel *document = findPipelineModel(m_proxy);
    if (!document)
        return;
    int sourceRow = -1;
    int sourceColumn = -1;
    int kind = 0;
    pipe_t pipe{};
    // Only pipes from outside this document are new here; a comment or a patch-sharing preset is
    // no pipe.
    if (!document->decodeDragData(event->mimeData(), &sourceRow, &sourceColumn, &kind, &pipe) || kind != 1)
        return;
    if (sourceRow >= 0 && sourceColumn >= 0)
        return;
    // On empty space the pipe started a pipeline of its own, the last row above the trailing one.
    emit newPipeDropped(target.isValid() ? target : document->index(document->rowCount() - 2, 0), pipe);
}

// ---- drop gap -----------------------------------------------------------------------------------

void PipelineView::setDropIndicator(const QModelIndex &source, const QModelIndex &hover, int flags,
                                    Qt::DropAction action)
{
    m_dropIndicatorFlags = flags;
    m_dragSourceIndex = source;
    const bool repaint = int(action) != m_dropAction || hover != m_dropHoverIndex;
    m_dropAction = int(action);
    m_dropHoverIndex = hover;
    if (repaint)
        viewport()->update();
}

void PipelineView::clearDropIndicator()
{
    m_dropIndicatorFlags = 0;
    m_dragSourceIndex = QModelIndex();
    m_dropAction = 0;
    if (m_dropHoverIndex.isValid()) {
        m_dropHoverIndex = QModelIndex();
        viewport()->update();
    }
}

QPoint PipelineView::dropShift(const QModelIndex &index) const
{
    if (!m_dropHoverIndex.isValid())
        return {};
    const QSize cell = scaleSize(QSize(64, 80), effectiveDpi(this));
    const QModelIndex &hover = m_dropHoverIndex;
    const QModelIndex &source = m_dragSourceIndex;
    int dx = 0;
    int dy = 0;

    // A row gap: the dragged item sits above the hovered row, so the rows below it make room;
    // otherwise the hovered row itself moves down too.
    const bool below = source.isValid() && source.row() < hover.row() ? index.row() > hover.row()
                                                                       : index.row() >= hover.row();
    if (below && (m_dropIndicatorFlags == DROP_STARTS_PIPELINE || (source.isValid() && source.column() == 0) ||
                  (m_dropIndicatorFlags == (DROP_STARTS_PIPELINE | DROP_INTO_PIPELINE) && hover.column() == 0)))
        dy = cell.height() / 2;

    // A cell gap in the hovered row, except for an Output and for a pipe moved onto the cell just
    // right of its own place (which would put it where it is).
    if (dy == 0 && !(m_dropIndicatorFlags & DROP_OUTPUT_PIPE) && index.row() == hover.row() &&
        index.column() >= hover.column()) {
        const bool ontoOwnNext = m_dropAction != Qt::CopyAction && source.isValid() && source.row() == hover.row() &&
                                 hover.column() - source.column() == 1;
        if (!ontoOwnNext && (m_dropIndicatorFlags & DROP_INTO_PIPELINE))
            dx = cell.width() / 2;
    }
    return QPoint(dx, dy);
}
