#include "views/pipelineview.h"

#include "views/annotationdelegate.h"
#include "views/deletesetenabled.h"
#include "views/pipelineitemdelegate.h"
#include "views/tempannotationproxymodel.h"
#include "views/viewtimeouts.h"

#include "document/imodeldataprovider.h"
#include "document/ipipelinemenuhandler.h"
#include "document/ipipelineuiactions.h"
#include "document/pipelinemodel.h"

#include "pipes/pipedescription.h"
#include "pipes/pipemetatypes.h"
#include "uicommon/uiscale.h"

#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMouseEvent>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>

#include <functional>

// The view's gestures: presses, double clicks, hovering (pipe descriptions), the context menu, the
// window's delete and comment actions, the comment editor's limit tool tip and the drop gap.

namespace {

pipe_t pipeOf(const QModelIndex &index)
{
    const QVariant value = index.data(IPipeDocument::PipeRecordRole);
    return value.isValid() ? value.value<pipe_t>() : pipe_t{};
}

pipe_id_t pipeIdOf(const QModelIndex &index)
{
    const QVariant value = index.data(IPipeDocument::PipeIdRole);
    return value.isValid() ? pipe_id_t(value.toInt() & 0xff) : pipe_id_t(0);
}

// What the tool tip shows for a description: CC, RPN and NRPN descriptions come as rich text whose
// outside names are escaped already; every other one is plain text, which the tool tip would take
// for markup when it looks like some (a port named "<b>").
QString toolTipText(const pipe_t &pipe, const QString &description)
{
    const uint8_t type = pipe_get_type(&pipe);
    if (type == PIPE_TYPE_CC || type == PIPE_TYPE_CC_RPN || type == PIPE_TYPE_CC_NRPN)
        return description;
    return Qt::convertFromPlainText(description, Qt::WhiteSpacePre);
}

using RunMenuAction = std::function<void(int action)>;

void fillMenu(QMenu *menu, const PipelineMenuEntries &entries, const RunMenuAction &run)
{
    for (const PipelineMenuEntry &entry : entries) {
        if (entry.state == PipelineMenuEntry::STATE_SEPARATOR) {
            menu->addSeparator();
        } else if (!entry.children.empty()) {
            QMenu *submenu = menu->addMenu(entry.text);
            submenu->setEnabled(entry.enabled);
            fillMenu(submenu, entry.children, run);
        } else {
            QAction *action = menu->addAction(entry.text);
            if (entry.state == PipelineMenuEntry::STATE_UNCHECKED || entry.state == PipelineMenuEntry::STATE_CHECKED) {
                action->setCheckable(true);
                action->setChecked(entry.state == PipelineMenuEntry::STATE_CHECKED);
            }
            action->setEnabled(entry.enabled);
            const int code = entry.action;
            QObject::connect(action, &QAction::triggered, menu, [run, code] { run(code); });
        }
    }
}

} // namespace

// ---- mouse --------------------------------------------------------------------------------------

void PipelineView::mousePressEvent(QMouseEvent *event)
{
    QTreeView::mousePressEvent(event);
    const QModelIndex index = indexAt(event->pos());
    if (index == m_lastIndex)
        return;
    emit selectedPipeChanged(index, pipeOf(index), pipeIdOf(index));
    if (m_deleteAction)
        m_deleteAction->setEnabled(index.data(PipelineModel::DeletableRole).toBool());
    m_lastIndex = index;
    m_lastSourceIndex = toGivenModel(index);
}

void PipelineView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!m_menuHandler || !m_modelDataProvider)
        return;
    const QModelIndex index = indexAt(event->pos());
    switch (index.data(PipelineModel::RowKindRole).toInt()) {
    case 0: { // a pipeline, and empty space
        const QModelIndex cell = toDocument(index);
        const int row = cell.isValid() ? cell.row() : -1;
        const int column = cell.isValid() ? cell.column() : -1;
        if (!m_menuHandler->menuEntries(row, column).empty())
            m_menuHandler->onMenuAction(m_modelDataProvider, row, column, MENU_ACTION_BYPASS);
        break;
    }
    case 1:
        edit(index.sibling(index.row(), 0));
        break;
    default:
        break;
    }
}

void PipelineView::mouseMoveEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        return;
    if (pipeIdOf(index) != 0) {
        if (index != m_hoverIndex)
            showPipeToolTip(index);
    } else {
        m_hoverIndex = QModelIndex();
        m_pendingToolTip.clear();
    }
    QTreeView::mouseMoveEvent(event);
}

void PipelineView::startDrag(Qt::DropActions supportedActions)
{
    QTreeView::startDrag(supportedActions);
}

// ---- tool tips ----------------------------------------------------------------------------------

void PipelineView::showPipeToolTip(const QModelIndex &index)
{
    const pipe_t pipe = pipeOf(index);
    const uint flags = index.data(PipelineModel::FlagsRole).toUInt();
    const QString text = describePipe(pipe, m_liveDeviceInfo, m_pipeNameProvider, (flags & (1u << 3)) != 0,
                                      m_document ? m_document->parameterCatalog() : nullptr);
    if (text == m_pendingToolTip && !(m_hoverIndex.isValid() && m_hoverIndex != index))
        return;
    if (text.isEmpty()) {
        m_hoverIndex = QModelIndex();
        m_pendingToolTip.clear();
        QToolTip::hideText();
        return;
    }
    const QRect area = visualRect(index);
    m_hoverIndex = index;
    m_pendingToolTip = text;
    QToolTip::hideText();
    QToolTip::showText(viewport()->mapToGlobal(QPoint(area.center().x(), area.bottom())), toolTipText(pipe, text),
                       viewport(), area);
}

void PipelineView::onPipeChanged(pipe_id_t pipeId, pipe_t)
{
    if (m_hoverIndex.isValid() && pipeIdOf(m_hoverIndex) == pipeId)
        showPipeToolTip(m_hoverIndex);
}

void PipelineView::showToolTipAt(const QPoint &globalPosition)
{
    if (m_pendingToolTip == commentLengthExceededText())
        return;
    m_pendingToolTip = commentLengthExceededText();
    const ViewTimeouts timeouts = viewTimeouts();
    QTimer::singleShot(timeouts.commentLimitToolTipDelayMs, this, [this, globalPosition, timeouts] {
        QToolTip::hideText();
        QToolTip::showText(globalPosition, commentLengthExceededText(), this, QRect(),
                           timeouts.commentLimitToolTipShowMs);
    });
}

void PipelineView::hideCommentToolTip()
{
    if (m_pendingToolTip != commentLengthExceededText())
        return;
    QToolTip::hideText();
    m_pendingToolTip.clear();
}

// ---- context menu -------------------------------------------------------------------------------

void PipelineView::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_menuHandler || !m_modelDataProvider)
        return;
    const QModelIndex index = indexAt(event->pos());
    const QModelIndex cell = toDocument(index);
    const int row = cell.isValid() ? cell.row() : -1;
    const int column = cell.isValid() ? cell.column() : -1;
    const PipelineMenuEntries entries = m_menuHandler->menuEntries(row, column);
    if (entries.empty())
        return;

    // A new menu per gesture, deleted once it has closed (its entries' actions with it).
    auto *menu = new QMenu(this);
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    // The document may go while the menu is open; an entry chosen after that does nothing.
    QObject *handlerObject = dynamic_cast<QObject *>(m_menuHandler);
    const QPointer<QObject> guard(handlerObject);
    IPipelineMenuHandler *handler = m_menuHandler;
    IModelDataProvider *provider = m_modelDataProvider;
    fillMenu(menu, entries, [guard, handlerObject, handler, provider, row, column](int action) {
        if (handlerObject && !guard)
            return;
        handler->onMenuAction(provider, row, column, action);
    });
    if (index.data(PipelineModel::RowKindRole).toInt() == 1 && m_copyCommentAction)
        menu->addAction(m_copyCommentAction);
    menu->popup(viewport()->mapToGlobal(event->pos()));
}

// ---- the window's actions -----------------------------------------------------------------------

void PipelineView::onDelete()
{
    if (!m_uiActions || !selectionModel())
        return;
    QList<QModelIndex> indexes;
    const QModelIndexList selected = selectionModel()->selection().indexes();
    for (const QModelIndex &index : selected)
        indexes.append(toDocument(index));
    auto *command = new DeleteSetEnabled(m_deleteAction, m_lastIndex.data(PipelineModel::DeletableRole).toBool());
    m_uiActions->deleteIndexes(indexes, command);
}

void PipelineView::onAddComment()
{
    if (m_uiActions && m_lastIndex.isValid())
        m_uiActions->addCommentAt(toDocument(m_lastIndex));
}

void PipelineView::onCopyComment()
{
    if (m_uiActions && m_lastIndex.isValid())
        m_uiActions->copyComment(toDocument(m_lastIndex));
}

// ---- comments -----------------------------------------------------------------------------------

void PipelineView::onAddCommentRequested(const QModelIndex &idx, PipelineModel &m)
{
    // A comment still being edited (the action's shortcut leaves its editor open) is finished
    // first; that may move the rows, which the persistent index follows.
    const QPersistentModelIndex target(idx);
    finishCommentEditing();
    if (!target.isValid())
        return;
    // The row in the given model's terms.
    const QModelIndex given = toGivenModel(toView(target));
    const int row = given.isValid() ? given.row() : target.row();
    m_proxy->insertTemporaryRow(row, &m);
    const QModelIndex temporary = m_proxy->temporaryIndex();
    if (temporary.isValid() && !edit(temporary, AllEditTriggers, nullptr))
        m_proxy->removeTemporaryRow(); // no editor: no empty row left behind
}

void PipelineView::finishCommentEditing()
{
    QWidget *editor = m_commentDelegate->currentEditor();
    if (!editor || state() != EditingState)
        return;
    m_commentDelegate->retireEditor(editor);
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
    endCommentEditing();
    emit commentEditingEnded();
}

void PipelineView::onTemporaryAnnotationCommitted(int beforeRow, const QString &text, PipelineModel *)
{
    PipelineModel *document = findPipelineModel(m_proxy);
    if (!document)
        return;
    QModelIndex at = toDocument(m_proxy->index(beforeRow, 0));
    if (!at.isValid())
        at = document->index(beforeRow, 0);
    document->addComment(at, text, true);
    if (selectionModel()) {
        const QModelIndex added = m_proxy->index(beforeRow, 0);
        // Kept as the selection, so that the report after the row change selects it too.
        m_lastSourceIndex = toGivenModel(added);
        selectionModel()->setCurrentIndex(added, QItemSelectionModel::ClearAndSelect);
    }
}

void PipelineView::endCommentEditing()
{
    if (state() == EditingState)
        setState(NoState);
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
