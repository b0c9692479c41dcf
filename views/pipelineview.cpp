/*
 * Puts every model given to the view behind its own TempAnnotationProxyModel and keeps the
 * selected pipe steady while that chain changes. Each about-to-change signal it listens to, from
 * the proxy or straight from the PipelineModel, clears the view-side index and sets
 * m_modelChanging. The proxy's matching done signal then queues one zero-delay call. That call
 * rebuilds the view index from the persistent source index, reselects it and emits
 * selectedPipeChanged once. Rows whose RowKindRole is 1 are spanned across all columns and painted
 * by the annotation delegate, with their heights kept in m_commentRowHeights by row number. The
 * item delegate holds the cells related to the current pipe, which updateRelatedPipes rebuilds and
 * repaints.
 */
#include "views/pipelineview.h"

#include "views/annotationdelegate.h"
#include "views/pipelineitemdelegate.h"
#include "views/tempannotationproxymodel.h"

#include "document/pipelinemodel.h"

#include "pipecore/records_basic.h"
#include "pipes/pipemetatypes.h"
#include "uicommon/uiscale.h"

#include <QAbstractProxyModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputEvent>
#include <QItemSelectionModel>
#include <QTimer>

#include <algorithm>

// The parts of the view kept here: set-up, the model chain, selection and its survival across
// model changes, related pipes and comment rows. Gestures (mouse, menu, tool tips, comments) are in
// pipelineviewgestures.cpp, drags, drops and the drop gap in pipelineviewdragdrop.cpp.

namespace {

// Returned by portOfIOPipe for cells that hold no Input or Output pipe; relatedPipes skips such
// cells before comparing ports.
constexpr uint8_t kNoPort = 0xff;

// An index without a pipe record (an invalid index, or a cell with no pipe) yields a
// value-initialised pipe_t, which callers still pass to pipe_get_type.
pipe_t pipeOf(const QModelIndex &index)
{
    const QVariant value = index.data(IPipeDocument::PipeRecordRole);
    return value.isValid() ? value.value<pipe_t>() : pipe_t{};
}

pipe_id_t pipeIdOf(const QModelIndex &index)
{
    const QVariant value = index.data(IPipeDocument::PipeIdRole);
    // Only the low eight bits of the id role are kept; a missing role gives id 0, the same value
    // onPipeRemoved reads as "no pipe in this cell".
    return value.isValid() ? pipe_id_t(value.toInt() & 0xff) : pipe_id_t(0);
}

// The port of an Input or Output pipe at the index; kNoPort for any other cell.
uint8_t portOfIOPipe(const QModelIndex &index)
{
    const pipe_t pipe = pipeOf(index);
    const uint8_t type = pipe_get_type(&pipe);
    // io_get_port is read only after the type check, so pipes of other kinds never reach it.
    return type == PIPE_TYPE_INPUT || type == PIPE_TYPE_OUTPUT ? io_get_port(&pipe) : kNoPort;
}

} // namespace

// Walks down sourceModel() links until it meets a PipelineModel. A model that is neither a
// PipelineModel nor a proxy ends the walk with nullptr, and so does a chain deeper than 64 steps.
PipelineModel *findPipelineModel(QAbstractItemModel *model)
{
    // Proxies cannot form a cycle (a proxy refuses itself as its source), but a bound keeps a
    // broken chain from running on.
    for (int depth = 0; model && depth < 64; ++depth) {
        if (auto *document = qobject_cast<PipelineModel *>(model))
            return document;
        auto *proxy = qobject_cast<QAbstractProxyModel *>(model);
        model = proxy ? proxy->sourceModel() : nullptr;
    }
    return nullptr;
}

PipelineView::PipelineView(QWidget *parent) : QTreeView(parent)
{
    // The delegates and the proxy are made before any model is set, so setModel and the slots can
    // dereference m_proxy and m_itemDelegate without checks.
    m_itemDelegate = new PipelineItemDelegate(this);
    m_commentDelegate = new AnnotationDelegate(this);
    m_proxy = new TempAnnotationProxyModel(this);
    connect(m_proxy, &TempAnnotationProxyModel::temporaryAnnotationCommitted, this,
            &PipelineView::onTemporaryAnnotationCommitted);
    connect(m_proxy, &TempAnnotationProxyModel::temporaryAnnotationDiscarded, this, [this] {
        // The editor of the temporary row went with the row, without closing through its delegate.
        if (state() == EditingState) {
            setState(NoState);
            emit commentEditingEnded();
        }
    });

    setMouseTracking(true);
    // The default delegate for every cell; setUpCommentRow overrides it per row, and
    // undoCommentRow hands the row back to it by clearing the row delegate.
    setItemDelegate(m_itemDelegate);
    header()->setSectionResizeMode(QHeaderView::Fixed);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    // Sets the column width from the display scale, using the same 64 design pixels the item
    // delegate scales for its cells.
    applyDpiScale();
}

void PipelineView::setUpAsWindowView()
{
    // Gives the view its editing-window behaviour: one selected cell at a time, drag and drop
    // within the view with move as the default action, and no edit triggers, so editing only
    // starts through an explicit edit call. Qt's drop indicator is hidden because drops are shown
    // by the gap the item delegate paints.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setDropIndicatorShown(false);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setTextElideMode(Qt::ElideNone);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

PipelineView::~PipelineView()
{
    // Proxy signals are cut before anything else is torn down, so no model change during teardown
    // reaches the slots in this file.
    disconnectProxySignals();
    // The delegates call back into this class (an open editor that closes while the widget goes
    // down): they go while it is still whole.
    delete m_commentDelegate;
    delete m_itemDelegate;
}

// ---- set-up -------------------------------------------------------------------------------------

void PipelineView::setActions(QAction *deleteAction, QAction *addCommentAction, QAction *copyCommentAction)
{
    // The old actions are disconnected first, so swapping actions never leaves an earlier one
    // still triggering these slots. A null argument leaves that action unset, and the code that
    // uses it then skips it.
    if (m_deleteAction)
        disconnect(m_deleteAction, &QAction::triggered, this, &PipelineView::onDelete);
    if (m_addCommentAction)
        disconnect(m_addCommentAction, &QAction::triggered, this, &PipelineView::onAddComment);
    if (m_copyCommentAction)
        disconnect(m_copyCommentAction, &QAction::triggered, this, &PipelineView::onCopyComment);
    m_deleteAction = deleteAction;
    m_addCommentAction = addCommentAction;
    m_copyCommentAction = copyCommentAction;
    if (deleteAction)
        connect(deleteAction, &QAction::triggered, this, &PipelineView::onDelete, Qt::UniqueConnection);
    if (addCommentAction)
        connect(addCommentAction, &QAction::triggered, this, &PipelineView::onAddComment, Qt::UniqueConnection);
    if (copyCommentAction)
        connect(copyCommentAction, &QAction::triggered, this, &PipelineView::onCopyComment, Qt::UniqueConnection);
}

void PipelineView::setPipelineModel(PipelineModel *document)
{
    if (document == m_document)
        return;
    // Only this view's connections to the old document are cut; other receivers of its signals are
    // untouched.
    if (m_document)
        disconnect(m_document, nullptr, this, nullptr);
    m_document = document;
    if (document) {
        // Each of these document-level slots only calls clearLastIndex. The matching done signals
        // are taken from the proxy, whose handlers queue the re-emit.
        connect(document, &QAbstractItemModel::rowsAboutToBeInserted, this, &PipelineView::onSourceRowsAboutToBeInserted);
        connect(document, &QAbstractItemModel::rowsAboutToBeRemoved, this, &PipelineView::onSourceRowsAboutToBeRemoved);
        connect(document, &QAbstractItemModel::rowsAboutToBeMoved, this, &PipelineView::onSourceRowsAboutToBeMoved);
        connect(document, &QAbstractItemModel::columnsAboutToBeInserted, this,
                &PipelineView::onSourceColumnsAboutToBeInserted);
        connect(document, &QAbstractItemModel::columnsAboutToBeRemoved, this,
                &PipelineView::onSourceColumnsAboutToBeRemoved);
        connect(document, &QAbstractItemModel::columnsAboutToBeMoved, this,
                &PipelineView::onSourceColumnsAboutToBeMoved);
        connect(document, &QAbstractItemModel::layoutAboutToBeChanged, this,
                &PipelineView::onSourceLayoutAboutToBeChanged);
    }
    // The document goes under the proxy first. pipeRemoved is connected afterwards because
    // onPipeRemoved maps document indexes through toView, which needs the document already below
    // the proxy.
    setModel(document);
    if (document)
        connect(document, &PipelineModel::pipeRemoved, this, &PipelineView::onPipeRemoved);
}

PipelineModel *PipelineView::pipelineModel() const
{
    return m_document;
}

void PipelineView::setModel(QAbstractItemModel *model)
{
    // Returns early only when the proxy already wraps this model and is already installed in the
    // view, so a repeated call keeps the selection and comment rows.
    if (m_proxy->sourceModel() == model && QTreeView::model() == m_proxy)
        return;
    disconnectProxySignals();
    m_proxy->setSourceModel(model);
    QTreeView::setModel(m_proxy);
    connectProxySignals();
    // Sets up comment rows for the new rows, rebuilds related pipes and queues one selection emit.
    onLayoutChanged();
}

void PipelineView::connectProxySignals()
{
    TempAnnotationProxyModel *p = m_proxy;
    // Each connection is stored so disconnectProxySignals cuts exactly these. A blanket disconnect
    // from the proxy would also remove the connections QAbstractItemView itself makes to its
    // model.
    m_proxyConnections
        << connect(p, &QAbstractItemModel::rowsAboutToBeInserted, this, &PipelineView::onRowsAboutToBeInserted)
        << connect(p, &QAbstractItemModel::rowsInserted, this, &PipelineView::onRowsInserted)
        << connect(p, &QAbstractItemModel::rowsAboutToBeRemoved, this, &PipelineView::onRowsAboutToBeRemoved)
        << connect(p, &QAbstractItemModel::rowsRemoved, this, &PipelineView::onRowsRemoved)
        << connect(p, &QAbstractItemModel::rowsMoved, this, &PipelineView::onRowsMoved)
        << connect(p, &QAbstractItemModel::rowsAboutToBeMoved, this, &PipelineView::onRowsAboutToBeMoved)
        << connect(p, &QAbstractItemModel::columnsAboutToBeInserted, this, &PipelineView::onColumnsAboutToBeInserted)
        << connect(p, &QAbstractItemModel::columnsInserted, this, &PipelineView::onColumnsInserted)
        << connect(p, &QAbstractItemModel::columnsAboutToBeRemoved, this, &PipelineView::onColumnsAboutToBeRemoved)
        << connect(p, &QAbstractItemModel::columnsRemoved, this, &PipelineView::onColumnsRemoved)
        << connect(p, &QAbstractItemModel::columnsMoved, this, &PipelineView::onColumnsMoved)
        << connect(p, &QAbstractItemModel::columnsAboutToBeMoved, this, &PipelineView::onColumnsAboutToBeMoved)
        << connect(p, &QAbstractItemModel::layoutChanged, this, &PipelineView::onLayoutChanged)
        << connect(p, &QAbstractItemModel::layoutAboutToBeChanged, this, &PipelineView::onLayoutAboutToBeChanged);
}

void PipelineView::disconnectProxySignals()
{
    for (const QMetaObject::Connection &connection : m_proxyConnections)
        disconnect(connection);
    m_proxyConnections.clear();
}

void PipelineView::applyDpiScale()
{
    header()->setDefaultSectionSize(int(64 * effectiveDpi(this)));
    // Lays the cells out again at the new width; row height comes from the item delegate's scaled
    // sizeHint.
    doItemsLayout();
}

// ---- the model chain ----------------------------------------------------------------------------

QModelIndex PipelineView::toView(const QModelIndex &index) const
{
    // Accepts an index of the proxy itself, of the proxy's source, or of any model further down a
    // chain of proxies; any other index gives an invalid one.
    if (!index.isValid())
        return {};
    if (index.model() == m_proxy)
        return index;
    // The proxies from the given model down to the index's model, mapped upwards again.
    QVector<const QAbstractProxyModel *> path;
    const QAbstractItemModel *model = m_proxy->sourceModel();
    // Walks down from the proxy's source, recording each proxy, until it reaches the index's
    // model. Meeting a non-proxy on the way, or taking more than 64 steps, means the index is not
    // below this view.
    for (int depth = 0; model && model != index.model() && depth < 64; ++depth) {
        const auto *proxy = qobject_cast<const QAbstractProxyModel *>(model);
        if (!proxy)
            return {};
        path.append(proxy);
        model = proxy->sourceModel();
    }
    if (model != index.model())
        return {};
    QModelIndex mapped = index;
    // Maps back up from the deepest proxy. For example, with view proxy over proxy A over a
    // PipelineModel, a document index goes through A->mapFromSource and then
    // m_proxy->mapFromSource. A proxy that filters the cell out gives an invalid index and stops
    // the loop.
    for (auto it = path.crbegin(); it != path.crend() && mapped.isValid(); ++it)
        mapped = (*it)->mapFromSource(mapped);
    return m_proxy->mapFromSource(mapped);
}

QModelIndex PipelineView::toGivenModel(const QModelIndex &viewIndex) const
{
    // Only indexes of the view's own proxy are mapped; an index of any other model yields an
    // invalid one.
    return viewIndex.model() == m_proxy ? m_proxy->mapToSource(viewIndex) : QModelIndex();
}

QModelIndex PipelineView::toDocument(const QModelIndex &viewIndex) const
{
    QModelIndex mapped = toGivenModel(viewIndex);
    // Walks down from the given model through proxies to a PipelineModel index. The result is
    // invalid if a filter drops the cell, a non-proxy model comes first, or the walk takes 64
    // steps.
    for (int depth = 0; mapped.isValid() && depth < 64; ++depth) {
        if (qobject_cast<const PipelineModel *>(mapped.model()))
            return mapped;
        const auto *proxy = qobject_cast<const QAbstractProxyModel *>(mapped.model());
        if (!proxy)
            return {};
        mapped = proxy->mapToSource(mapped);
    }
    return {};
}

// ---- selection ----------------------------------------------------------------------------------

QModelIndex PipelineView::selectedSourceIndex() const
{
    // The persistent source index is preferred because it follows its cell through model changes,
    // while clearLastIndex empties m_lastIndex during them.
    return m_lastSourceIndex.isValid() ? QModelIndex(m_lastSourceIndex) : toGivenModel(m_lastIndex);
}

bool PipelineView::isSourceIndexSelected(const QModelIndex &documentIndex) const
{
    // Document indexes are lifted to view indexes first; a cell the view cannot show counts as not
    // selected.
    const QModelIndex index = toView(documentIndex);
    return selectionModel() && index.isValid() && selectionModel()->isSelected(index);
}

void PipelineView::selectSourceIndex(const QModelIndex &documentIndex)
{
    if (selectionModel())
        selectionModel()->select(toView(documentIndex), QItemSelectionModel::ClearAndSelect);
}

void PipelineView::emitSelectedPipeChanged(const QModelIndex &index)
{
    // For an invalid index this emits the empty pipe and id 0, which is how listeners are told
    // that nothing is selected.
    emit selectedPipeChanged(index, pipeOf(index), pipeIdOf(index));
}

int PipelineView::rowKind(int row) const
{
    // Returns -1 without a model. In this file kind 0 rows hold pipes and kind 1 rows are comment
    // rows.
    return model() ? model()->index(row, 0).data(PipelineModel::RowKindRole).toInt() : -1;
}

void PipelineView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    // While a model change is under way the indexes may be stale, so all the work is left to the
    // queued emit.
    if (m_modelChanging) {
        queueSelectedPipeEmit();
        return;
    }
    // Cells marked as related under the old selection are repainted so their badge can go away.
    for (const QModelIndex &cell : m_itemDelegate->related())
        update(cell);

    const QModelIndexList indexes = selectionModel()->selection().indexes();
    // An empty selection clears both remembered indexes, emits the empty pipe and drops the
    // related marks; the actions keep their enabled state.
    if (indexes.isEmpty()) {
        m_lastIndex = QModelIndex();
        m_lastSourceIndex = QPersistentModelIndex();
        emitSelectedPipeChanged(QModelIndex());
        m_itemDelegate->setRelated({});
        return;
    }
    if (m_deleteAction) {
        // Delete is enabled only if every selected cell reports DeletableRole true. This reads the
        // selection model directly, not the widened list that selectedIndexes returns.
        const bool deletable = std::all_of(indexes.cbegin(), indexes.cend(), [](const QModelIndex &index) {
            return index.data(PipelineModel::DeletableRole).toBool();
        });
        m_deleteAction->setEnabled(deletable);
    }
    const QModelIndex first = indexes.first();
    // The signal goes out only when the first selected cell changes, so reselecting the same cell
    // stays quiet.
    if (first != m_lastIndex) {
        m_lastIndex = first;
        m_lastSourceIndex = toGivenModel(first);
        emitSelectedPipeChanged(first);
    }
    if (m_lastIndex.isValid()) {
        // The current index follows without touching the selection, because updateRelatedPipes
        // works from currentIndex.
        selectionModel()->setCurrentIndex(m_lastIndex, QItemSelectionModel::NoUpdate);
        const int kind = m_lastIndex.data(PipelineModel::RowKindRole).toInt();
        // A comment can be added from a pipeline row and copied from a comment row.
        if (m_addCommentAction)
            m_addCommentAction->setEnabled(kind == 0);
        if (m_copyCommentAction)
            m_copyCommentAction->setEnabled(kind == 1);
    } else if (m_copyCommentAction) {
        m_copyCommentAction->setEnabled(false);
    }
    updateRelatedPipes();
}

QModelIndexList PipelineView::selectedIndexes() const
{
    QModelIndexList indexes = QTreeView::selectedIndexes();
    if (!indexes.isEmpty() && indexes.first().column() == 0 && model()) {
        // A pipeline's first pipe stands for the whole pipeline (a drag of it carries every pipe).
        const QModelIndex first = indexes.first();
        // For example, a selected cell in column 0 of a row with 3 pipes yields columns 0, 1 and 2
        // of that row.
        const int pipes = first.data(PipelineModel::RowPipeCountRole).toInt();
        for (int column = 1; column < pipes; ++column)
            indexes.append(model()->index(first.row(), column));
    }
    return indexes;
}

QItemSelectionModel::SelectionFlags PipelineView::selectionCommand(const QModelIndex &index, const QEvent *event) const
{
    // Repeats the base class's row or column flag so that only the single-selection rules below
    // differ from QTreeView.
    QItemSelectionModel::SelectionFlags behavior = QItemSelectionModel::NoUpdate;
    if (selectionBehavior() == SelectRows)
        behavior = QItemSelectionModel::Rows;
    else if (selectionBehavior() == SelectColumns)
        behavior = QItemSelectionModel::Columns;

    // Modifiers come from the event when it is a mouse or key event; otherwise the application's
    // current state is used.
    Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    const QEvent::Type type = event ? event->type() : QEvent::None;
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        modifiers = static_cast<const QInputEvent *>(event)->modifiers();
        break;
    default:
        break;
    }

    switch (selectionMode()) {
    case NoSelection:
        return QItemSelectionModel::NoUpdate;
    case SingleSelection:
        // Under single selection a release keeps whatever the press chose, a move selects the cell
        // under the pointer, and Ctrl on a selected cell deselects it.
        if (type == QEvent::MouseButtonRelease)
            return QItemSelectionModel::NoUpdate;
        if (type == QEvent::MouseMove)
            return QItemSelectionModel::ClearAndSelect | behavior;
        if ((modifiers & Qt::ControlModifier) && selectionModel() && selectionModel()->isSelected(index))
            return QItemSelectionModel::Deselect | behavior;
        return QItemSelectionModel::ClearAndSelect | behavior;
    default:
        return QTreeView::selectionCommand(index, event);
    }
}

void PipelineView::onPipeSelectionChanged(const QModelIndex &index)
{
    if (!selectionModel())
        return;
    // The index comes from the document side; a cell the view cannot show is ignored.
    const QModelIndex cell = toView(index);
    if (!cell.isValid())
        return;
    // The source index is stored before selecting, so the queued emit can find the cell even if a
    // model change is under way.
    m_lastSourceIndex = toGivenModel(cell);
    // A different cell goes through select, which ends in selectionChanged and its emit. Selecting
    // the same cell changes nothing in the selection model, so related pipes and the signal are
    // refreshed here directly.
    if (cell != m_lastIndex) {
        selectionModel()->select(cell, QItemSelectionModel::ClearAndSelect);
        return;
    }
    selectionModel()->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
    updateRelatedPipes();
    emitSelectedPipeChanged(cell);
}

void PipelineView::onPipeChanged(const QModelIndex &index)
{
    // During a model change the queued emit reports the pipe anyway. Otherwise the signal is
    // emitted again only for the last selected cell, so listeners re-read the changed pipe.
    if (m_modelChanging) {
        queueSelectedPipeEmit();
        return;
    }
    const QModelIndex cell = toView(index);
    if (cell.isValid() && cell == m_lastIndex)
        emitSelectedPipeChanged(cell);
}

void PipelineView::onPipeRemoved(const QModelIndex &index)
{
    if (!selectionModel())
        return;
    const QModelIndex cell = toView(index);
    // The removed cell counts as selected if either remembered index maps to it.
    const bool selected = (m_lastSourceIndex.isValid() && toView(m_lastSourceIndex) == cell) ||
                          (m_lastIndex.isValid() && m_lastIndex == cell);
    if (!selected)
        return;
    // Column 0 is left out, so removing a pipeline's first pipe always falls through to clearing
    // the selection.
    if (m_document && index.column() > 0) {
        // The pipes behind the removed one moved up: the one now in its cell is selected.
        const QModelIndex now = m_document->index(index.row(), index.column());
        // Id 0 means no pipe took the cell. For example, removing column 2 from a row of 4 pipes
        // leaves the former column 3 pipe in column 2, and that pipe becomes selected.
        if (now.data(IPipeDocument::PipeIdRole).toInt() != 0) {
            const QModelIndex view = toView(now);
            m_lastSourceIndex = toGivenModel(view);
            selectionModel()->select(view, QItemSelectionModel::ClearAndSelect);
            return;
        }
    }
    // The selected pipe went and nothing took its cell. With single selection Qt's own view moves
    // the selection to the next row when the current row goes; that is undone as well.
    if (m_lastIndex.isValid())
        selectionModel()->select(m_lastIndex, QItemSelectionModel::Deselect);
    if (selectionMode() == SingleSelection)
        selectionModel()->clearSelection();
    m_lastIndex = QModelIndex();
    m_lastSourceIndex = QPersistentModelIndex();
}

// ---- selection across model changes ------------------------------------------------------------

void PipelineView::clearLastIndex()
{
    // m_modelChanging stays set until the queued emit runs. m_lastSourceIndex is kept because,
    // being persistent, it lets that emit find the cell again.
    m_modelChanging = true;
    m_lastIndex = QModelIndex();
}

void PipelineView::queueSelectedPipeEmit()
{
    // Any number of changes within one pass of the event loop produce a single emit; the flag
    // clears when the timer fires.
    if (m_emitQueued)
        return;
    m_emitQueued = true;
    QTimer::singleShot(0, this, &PipelineView::emitSelectedPipeChangedFromLastSelection);
}

void PipelineView::emitSelectedPipeChangedFromLastSelection()
{
    // The flags drop first so that the select call below goes through selectionChanged normally.
    m_modelChanging = false;
    m_emitQueued = false;
    if (!selectionModel())
        return;
    // With no remembered source cell, whatever the selection model holds now is adopted, including
    // a cell Qt moved the selection to.
    if (!m_lastSourceIndex.isValid()) {
        const QModelIndexList indexes = selectionModel()->selection().indexes();
        if (!indexes.isEmpty()) {
            m_lastIndex = indexes.first();
            m_lastSourceIndex = toGivenModel(m_lastIndex);
        }
    }
    // Still nothing to select: the current index, the related marks and the listeners are all
    // cleared.
    if (!m_lastSourceIndex.isValid()) {
        m_lastIndex = QModelIndex();
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        updateRelatedPipes();
        emitSelectedPipeChanged(QModelIndex());
        return;
    }
    // m_lastIndex is set before selecting, so selectionChanged sees an unchanged first cell and
    // leaves the signal to the single emit at the end.
    m_lastIndex = toView(m_lastSourceIndex);
    const bool wasSelected = selectionModel()->isSelected(m_lastIndex);
    if (!wasSelected)
        selectionModel()->select(m_lastIndex, QItemSelectionModel::ClearAndSelect);
    selectionModel()->setCurrentIndex(m_lastIndex, QItemSelectionModel::NoUpdate);
    // When select ran, selectionChanged has already rebuilt the related pipes. When the cell was
    // already selected it did not run, so that is done here.
    if (wasSelected)
        updateRelatedPipes();
    emitSelectedPipeChanged(m_lastIndex);
}

void PipelineView::onRowsAboutToBeInserted(const QModelIndex &, int, int)
{
    clearLastIndex();
}

void PipelineView::onRowsInserted(const QModelIndex &, int first, int last)
{
    const int inserted = last - first + 1;
    // A copy of the old heights lets comment rows that only moved down keep theirs. For example,
    // with 2 rows inserted at row 3, a comment row that was row 5 is now row 7 and reads old[5].
    const QHash<int, int> old = m_commentRowHeights;
    // Entries from first on are keyed by old row numbers, so all of them are dropped and then
    // rebuilt below.
    for (auto it = m_commentRowHeights.begin(); it != m_commentRowHeights.end();) {
        if (it.key() >= first)
            it = m_commentRowHeights.erase(it);
        else
            ++it;
    }
    const int rows = model() ? model()->rowCount() : 0;
    for (int row = first; row < rows; ++row) {
        if (rowKind(row) == 1) {
            // A comment row that only moved down keeps the height it had.
            int height = -1;
            if (row > last) {
                const auto found = old.constFind(row - inserted);
                if (found != old.constEnd() && found.value() >= 0)
                    height = found.value();
            }
            setUpCommentRow(row, height);
        } else if (isFirstColumnSpanned(row, QModelIndex()) || old.contains(row)) {
            setItemDelegateForRow(row, nullptr);
            setFirstColumnSpanned(row, QModelIndex(), false);
        }
    }
    updateRelatedPipes();
    queueSelectedPipeEmit();
}

void PipelineView::onRowsAboutToBeRemoved(const QModelIndex &, int first, int last)
{
    // Comment set-up is undone while the rows still exist; rows behind them get new numbers and
    // are fixed up in onRowsRemoved.
    clearLastIndex();
    for (int row = first; row <= last; ++row) {
        if (m_commentRowHeights.contains(row))
            undoCommentRow(row);
    }
}

void PipelineView::onRowsRemoved(const QModelIndex &, int first, int)
{
    // Every row from first on has a new number, so its comment set-up is rebuilt with a fresh
    // height.
    refreshCommentRows(first);
    queueSelectedPipeEmit();
}

void PipelineView::onRowsMoved(const QModelIndex &, int, int, const QModelIndex &, int)
{
    // A move can reorder any row, so every row is refreshed from 0.
    refreshCommentRows(0);
    updateRelatedPipes();
    queueSelectedPipeEmit();
}

void PipelineView::onRowsAboutToBeMoved(const QModelIndex &, int start, int end, const QModelIndex &, int)
{
    clearLastIndex();
    for (int row = start; row <= end; ++row) {
        // The moving comment rows lose their set-up now and get it back from onRowsMoved at their
        // new numbers.
        if (m_commentRowHeights.contains(row))
            undoCommentRow(row);
    }
}

void PipelineView::onColumnsInserted(const QModelIndex &, int, int)
{
    // Columns carry no comment state, so column changes only touch the related marks and the
    // selection.
    updateRelatedPipes();
    queueSelectedPipeEmit();
}

void PipelineView::onColumnsAboutToBeInserted(const QModelIndex &, int, int)
{
    clearLastIndex();
}

void PipelineView::onColumnsRemoved(const QModelIndex &, int, int)
{
    updateRelatedPipes();
    queueSelectedPipeEmit();
}

void PipelineView::onColumnsAboutToBeRemoved(const QModelIndex &, int, int)
{
    clearLastIndex();
}

void PipelineView::onColumnsMoved(const QModelIndex &, int, int, const QModelIndex &, int)
{
    updateRelatedPipes();
    queueSelectedPipeEmit();
}

void PipelineView::onColumnsAboutToBeMoved(const QModelIndex &, int, int, const QModelIndex &, int)
{
    clearLastIndex();
}

void PipelineView::onLayoutChanged()
{
    // Rebuilds every comment row from 0, since any row may have a new number after a layout
    // change.
    refreshCommentRows(0);
    updateRelatedPipes();
    queueSelectedPipeEmit();
}

void PipelineView::onLayoutAboutToBeChanged()
{
    clearLastIndex();
    // All comment set-up is dropped before the layout changes, because the recorded row numbers
    // may no longer match afterwards.
    const QList<int> rows = m_commentRowHeights.keys();
    for (const int row : rows)
        undoCommentRow(row);
}

void PipelineView::onSourceRowsAboutToBeInserted(const QModelIndex &, int, int)
{
    // The document's about-to signals only mark the change; the proxy's done signals do the rest.
    clearLastIndex();
}

void PipelineView::onSourceRowsAboutToBeRemoved(const QModelIndex &, int, int)
{
    clearLastIndex();
}

void PipelineView::onSourceRowsAboutToBeMoved(const QModelIndex &, int, int, const QModelIndex &, int)
{
    clearLastIndex();
}

void PipelineView::onSourceColumnsAboutToBeInserted(const QModelIndex &, int, int)
{
    clearLastIndex();
}

void PipelineView::onSourceColumnsAboutToBeRemoved(const QModelIndex &, int, int)
{
    clearLastIndex();
}

void PipelineView::onSourceColumnsAboutToBeMoved(const QModelIndex &, int, int, const QModelIndex &, int)
{
    clearLastIndex();
}

void PipelineView::onSourceLayoutAboutToBeChanged()
{
    clearLastIndex();
}

void PipelineView::reset()
{
    // Drag, hover and selection state is cleared before QTreeView::reset. The comment rows are
    // undone after it, and related pipes are rebuilt, which repaints any cells still marked.
    m_dropAction = 0;
    m_dropIndicatorFlags = 0;
    m_dragSourceIndex = QModelIndex();
    m_dropHoverIndex = QModelIndex();
    m_hoverIndex = QModelIndex();
    m_lastIndex = QModelIndex();
    m_lastSourceIndex = QPersistentModelIndex();
    QTreeView::reset();
    undoAllCommentRows();
    updateRelatedPipes();
}

// ---- related pipes ------------------------------------------------------------------------------

QList<QModelIndex> PipelineView::relatedPipes(const QModelIndex &index) const
{
    QList<QModelIndex> related;
    const pipe_t pipe = pipeOf(index);
    const uint8_t type = pipe_get_type(&pipe);
    // Only Input and Output pipes have related cells, so any other current cell gets an empty
    // list.
    if (!model() || (type != PIPE_TYPE_INPUT && type != PIPE_TYPE_OUTPUT))
        return related;
    const bool input = type == PIPE_TYPE_INPUT;
    const uint8_t port = io_get_port(&pipe);
    // Ports 8 to 15 are matched against both row heads and row ends, other Input ports only
    // against heads, and other Output ports only against ends. For example, a selected Input on
    // port 3 marks the head of each pipeline row that starts with an Input or Output on port 3.
    const bool virtualPort = port >= 8 && port <= 15;
    const int rows = model()->rowCount();
    for (int row = 0; row < rows; ++row) {
        if (rowKind(row) != 0)
            continue;
        if (input || virtualPort) {
            const QModelIndex head = model()->index(row, 0);
            const uint8_t headPort = portOfIOPipe(head);
            if (headPort == kNoPort)
                continue;
            if (headPort == port)
                related.append(head);
            if (input && !virtualPort)
                continue;
        }
        const int pipes = model()->index(row, 0).data(PipelineModel::RowPipeCountRole).toInt();
        // Rows of one pipe are not searched for an end pipe.
        if (pipes != 1) {
            const QModelIndex last = model()->index(row, pipes - 1);
            const uint8_t lastPort = portOfIOPipe(last);
            if (lastPort != kNoPort && lastPort == port)
                related.append(last);
        }
    }
    return related;
}

void PipelineView::updateRelatedPipes()
{
    const QList<QModelIndex> fresh = selectionModel() ? relatedPipes(selectionModel()->currentIndex())
                                                      : QList<QModelIndex>();
    // Old and new cells are each repainted once, so marks appear and disappear in the same pass.
    QList<QModelIndex> repaint = m_itemDelegate->related();
    for (const QModelIndex &cell : fresh) {
        if (!repaint.contains(cell))
            repaint.append(cell);
    }
    for (const QModelIndex &cell : repaint)
        update(cell);
    m_itemDelegate->setRelated(fresh);
}

// ---- comment rows -------------------------------------------------------------------------------

int PipelineView::commentRowHeight(int row) const
{
    // Returns 0 without a model; otherwise it takes the annotation delegate's height for the row's
    // first cell.
    return model() ? m_commentDelegate->sizeHint(QStyleOptionViewItem(), model()->index(row, 0)).height() : 0;
}

void PipelineView::setUpCommentRow(int row, int height)
{
    setItemDelegateForRow(row, m_commentDelegate);
    if (!isFirstColumnSpanned(row, QModelIndex()))
        setFirstColumnSpanned(row, QModelIndex(), true);
    // A negative height means measure now. The stored value is what resizeEvent compares against
    // to see whether a row's wrapped height has changed.
    m_commentRowHeights.insert(row, height >= 0 ? height : commentRowHeight(row));
}

void PipelineView::undoCommentRow(int row)
{
    // Clearing the row delegate hands the row back to the view's default item delegate.
    setItemDelegateForRow(row, nullptr);
    setFirstColumnSpanned(row, QModelIndex(), false);
    m_commentRowHeights.remove(row);
}

// Every row from `first` on: comment rows set up with a fresh height, other rows that were comment
// rows undone.
void PipelineView::refreshCommentRows(int first)
{
    const int rows = model() ? model()->rowCount() : 0;
    for (int row = first; row < rows; ++row) {
        if (rowKind(row) == 1)
            setUpCommentRow(row);
        else if (m_commentRowHeights.contains(row))
            undoCommentRow(row);
    }
    // Entries past the last row belong to rows that are gone.
    const QList<int> recorded = m_commentRowHeights.keys();
    for (const int row : recorded) {
        // Only entries at or past first are dropped, since earlier rows were not examined.
        if (row >= rows && row >= first)
            undoCommentRow(row);
    }
}

void PipelineView::undoAllCommentRows()
{
    const QList<int> rows = m_commentRowHeights.keys();
    for (const int row : rows)
        undoCommentRow(row);
    m_commentRowHeights.clear();
}

void PipelineView::resizeEvent(QResizeEvent *event)
{
    QTreeView::resizeEvent(event);
    if (!model())
        return;
    // Comment rows are as wide as the viewport: their wrapped height follows its width.
    for (auto it = m_commentRowHeights.cbegin(); it != m_commentRowHeights.cend(); ++it) {
        // sizeHintChanged makes the view lay that row out again at its new wrapped height.
        if (commentRowHeight(it.key()) != it.value())
            emit m_commentDelegate->sizeHintChanged(model()->index(it.key(), 0));
    }
}

void PipelineView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &roles)
{
    QTreeView::dataChanged(topLeft, bottomRight, roles);
    if (!topLeft.isValid() || !bottomRight.isValid() || !model())
        return;
    // A change in a comment row may change its wrapped height, so each comment row in the range
    // asks for layout again.
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        if (m_commentRowHeights.contains(row))
            emit m_commentDelegate->sizeHintChanged(model()->index(row, 0));
    }
    // The hovered cell's tool tip is shown again when the change covers that cell, so it shows the
    // current data.
    if (m_hoverIndex.isValid() && m_hoverIndex.row() >= topLeft.row() && m_hoverIndex.row() <= bottomRight.row() &&
        m_hoverIndex.column() >= topLeft.column() && m_hoverIndex.column() <= bottomRight.column())
        showPipeToolTip(m_hoverIndex);
}
