#pragma once

// The editor's central grid: a tree view over the preset document (PipelineModel) in which every
// row is a pipeline (one cell per pipe, the Input in column 0) or a comment row, plus the
// document's trailing empty row and column. The view shows the document through a
// TempAnnotationProxyModel of its own (which adds a temporary row while a new comment is typed);
// pipe cells are painted by a PipelineItemDelegate, comment rows by an AnnotationDelegate.
//
// The view edits nothing itself: it selects and tells its owner which pipe is selected
// (selectedPipeChanged, with a view index), shows pipe descriptions as tool tips, builds the
// context menu from the document's IPipelineMenuHandler and hands delete, comment and menu
// gestures to the document's IPipelineUIActions and the window's IModelDataProvider. A gesture
// whose collaborator is missing does nothing.
//
// Selection survives model changes: the selected cell is also kept as a persistent document index;
// every change announcement marks the model as changing, and once the change is over one deferred
// (0 ms) emission reports the pipe now selected, however many announcements came.
//
// Drag and drop (pipelineviewdragdrop.cpp): pipes, whole pipelines and comments are dragged within
// and between views, new pipes come from the pipe palette and one preset file may be dropped from the
// desktop. The document decides and performs every drop (its canDropMimeData and dropMimeData) and
// decodes payloads for the view (decodeDragData); the view only shows the drop gap (dropShift: the
// cells after the drop place are painted half a cell away) and hands preset files to the window.
//
// The owner sets the item-view properties (single selection of items, no edit triggers, drag and
// drop) and keeps the providers, handler, actions and document alive or replaces them. GUI thread
// only.

#include "pipecore/pipe.h"
#include "pipes/pipemetatypes.h" // pipe_t travels in the signals

#include <QAction>
#include <QHash>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>
#include <QTreeView>

#include <cstddef>

class AnnotationDelegate;
class QDrag;
class QMimeData;
class ILiveDeviceInfo;
class IModelDataProvider;
class IPipeNameProvider;
class IPipelineMenuHandler;
class IPipelineUIActions;
class PipelineItemDelegate;
class PipelineModel;
class TempAnnotationProxyModel;

// The first PipelineModel down the chain of source models of `model` (itself included); null when
// none.
PipelineModel *findPipelineModel(QAbstractItemModel *model);

class PipelineView : public QTreeView
{
    Q_OBJECT

public:
    // Bits of the drop indicator: what the dragged item is (0 while nothing is dragged).
    enum DropIndicatorFlag : int {
        DROP_STARTS_PIPELINE = 1, // a source pipe; for any other payload (a comment) the flags are just 1
        DROP_INTO_PIPELINE = 2,   // the pipe can be inserted into a pipeline
        DROP_OUTPUT_PIPE = 4,     // an Output pipe
    };

    explicit PipelineView(QWidget *parent = nullptr);
    ~PipelineView() override;

    // The behaviour of a pipeline view in a window: no editing in place, cells dragged within the
    // view (moved by default) and drops taken, no drop indicator, one cell selected at a time, both
    // scroll bars always shown and scrolled by pixel, texts never elided.
    void setUpAsWindowView();

    // ---- collaborators (not owned)
    void setLiveDeviceInfo(ILiveDeviceInfo *info) { m_liveDeviceInfo = info; }
    void setPipeNameProvider(IPipeNameProvider *provider) { m_pipeNameProvider = provider; }
    void setModelDataProvider(IModelDataProvider *provider) { m_modelDataProvider = provider; }
    void setMenuHandler(IPipelineMenuHandler *handler) { m_menuHandler = handler; }
    void setUIActions(IPipelineUIActions *actions) { m_uiActions = actions; }
    // The window's delete, add-comment and copy-comment actions; their triggers run onDelete,
    // onAddComment and onCopyComment. The view enables and disables them with the selection.
    void setActions(QAction *deleteAction, QAction *addCommentAction, QAction *copyCommentAction);
    // The document shown (may be null); its row, column and layout announcements and pipeRemoved
    // are followed. The signals of a previous document to this view are disconnected.
    void setPipelineModel(PipelineModel *document);
    PipelineModel *pipelineModel() const;
    // Shows `model` (the document or a proxy over it) through the view's own proxy.
    void setModel(QAbstractItemModel *model) override;
    TempAnnotationProxyModel *annotationProxy() const { return m_proxy; }
    PipelineItemDelegate *pipeDelegate() const { return m_itemDelegate; }
    AnnotationDelegate *commentDelegate() const { return m_commentDelegate; }

    // Column width of 64 design pixels at the current display scale; the owner calls it again when
    // the scale changes.
    void applyDpiScale();

    // ---- selection in document terms
    QModelIndex selectedSourceIndex() const;
    bool isSourceIndexSelected(const QModelIndex &documentIndex) const;
    // Selects the cell alone (an invalid index clears the selection).
    void selectSourceIndex(const QModelIndex &documentIndex);
    // The pressed or selected cell (view index).
    QModelIndex lastIndex() const { return m_lastIndex; }
    // The cells marked as related to the selected Input or Output (same port); view indexes.
    QList<QModelIndex> relatedPipes(const QModelIndex &index) const;
    // Rows currently shown as comment rows, with the height last computed for each.
    const QHash<int, int> &commentRowHeights() const { return m_commentRowHeights; }

    // ---- drag and drop
    // True when the payload is exactly one local file whose suffix (after the last dot) is "ztp" or
    // "json", in any case; then *path is that file's local path. Otherwise *path is left as it was.
    static bool isPresetFileDrop(const QMimeData *data, QString *path);
    // True when the file name's suffix (after the last dot) is "ztp" or "json", in any case.
    static bool isPresetFileName(const QString &path);
    // The cell under `point` (viewport coordinates); elsewhere the first row (column 0) whose
    // bottom is at or below point.y, else the last row shown. Invalid without a model or rows.
    QModelIndex nearestRowIndex(const QPoint &point) const;
    // A drag has ended with no drop target in this program (the application calls it when the
    // drag object is disposed of): the document takes the dragged pipes out when a target in
    // another program accepted a move (the drag's result), unless Ctrl or Alt is held or the
    // cursor is over this view (`overView`).
    virtual void dragEndedWithoutTarget(QDrag *drag, Qt::KeyboardModifiers modifiers, bool overView);
    // What a drag ended in (QDrag::exec's answer), kept on the drag object itself until it is
    // disposed of; the view's own drags record it. IgnoreAction for a drag with no recorded result.
    static void setDragResult(QDrag *drag, Qt::DropAction result);
    static Qt::DropAction dragResult(const QDrag *drag);

    // ---- for the delegates
    // How far the cell at `index` is painted off its place to show the drop gap.
    QPoint dropShift(const QModelIndex &index) const;
    QModelIndex dropHoverIndex() const { return m_dropHoverIndex; }
    int dropIndicatorFlags() const { return m_dropIndicatorFlags; }
    // The comment editor's limit tool tip at a global point, after a short delay, once per episode.
    void showToolTipAt(const QPoint &globalPosition);
    // Hides the limit tool tip when it is the one shown or queued.
    void hideCommentToolTip();
    // The text of the tool tip shown or queued (a pipe's description or the limit message).
    QString pendingToolTip() const { return m_pendingToolTip; }
    QModelIndex hoverIndex() const { return m_hoverIndex; }
    // After the comment delegate closed its editor: the view leaves the editing state also when
    // the editor's row went away with the commit.
    void endCommentEditing();

signals:
    // The selected pipe (view index; all-zero pipe and id 0 for no pipe or an invalid index).
    void selectedPipeChanged(const QModelIndex &index, pipe_t pipe, pipe_id_t pipeId);
    // A pipe from outside this document was dropped (document index).
    void newPipeDropped(const QModelIndex &index, pipe_t pipe);
    void commentEditingStarted();
    void commentEdited(size_t bytesUsed, size_t bytesTotal);
    void commentEditingEnded();

public slots:
    // The hub changed a pipe: its tool tip is brought up to date while the mouse rests on it.
    void onPipeChanged(pipe_id_t pipeId, pipe_t pipe);
    // An edit changed the pipe at the document index: reported again when it is the selected one.
    void onPipeChanged(const QModelIndex &index);
    // The document selected a cell (document index).
    void onPipeSelectionChanged(const QModelIndex &index);
    // The document lets a comment be added before the row of `idx`: the temporary row and its
    // editor open.
    void onAddCommentRequested(const QModelIndex &idx, PipelineModel &m);
    void reset() override;
    void startDrag(Qt::DropActions supportedActions) override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QVector<int> &roles = QVector<int>()) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    QModelIndexList selectedIndexes() const override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;

    // The drop indicator's state, set by the drag handling while a drag moves over the view.
    void setDropIndicator(const QModelIndex &source, const QModelIndex &hover, int flags, Qt::DropAction action);
    void clearDropIndicator();

    // Shows the description of the pipe at `idx` as its tool tip.
    void showPipeToolTip(const QModelIndex &idx);
    void updateRelatedPipes();
    void queueSelectedPipeEmit();

protected slots:
    void onDelete();
    void onAddComment();
    void onCopyComment();
    void onRowsInserted(const QModelIndex &parent, int first, int last);
    void onRowsAboutToBeInserted(const QModelIndex &parent, int first, int last);
    void onRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last);
    void onRowsRemoved(const QModelIndex &parent, int first, int last);
    void onRowsMoved(const QModelIndex &parent, int start, int end, const QModelIndex &destination, int row);
    void onRowsAboutToBeMoved(const QModelIndex &parent, int start, int end, const QModelIndex &destination, int row);
    void onColumnsInserted(const QModelIndex &parent, int first, int last);
    void onColumnsAboutToBeInserted(const QModelIndex &parent, int first, int last);
    void onColumnsRemoved(const QModelIndex &parent, int first, int last);
    void onColumnsAboutToBeRemoved(const QModelIndex &parent, int first, int last);
    void onColumnsMoved(const QModelIndex &parent, int start, int end, const QModelIndex &destination, int column);
    void onColumnsAboutToBeMoved(const QModelIndex &parent, int start, int end, const QModelIndex &destination,
                                 int column);
    void onLayoutChanged();
    void onLayoutAboutToBeChanged();
    void onSourceRowsAboutToBeInserted(const QModelIndex &parent, int first, int last);
    void onSourceRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last);
    void onSourceRowsAboutToBeMoved(const QModelIndex &parent, int start, int end, const QModelIndex &destination,
                                    int row);
    void onSourceColumnsAboutToBeInserted(const QModelIndex &parent, int first, int last);
    void onSourceColumnsAboutToBeRemoved(const QModelIndex &parent, int first, int last);
    void onSourceColumnsAboutToBeMoved(const QModelIndex &parent, int start, int end, const QModelIndex &destination,
                                       int column);
    void onSourceLayoutAboutToBeChanged();
    void emitSelectedPipeChangedFromLastSelection();
    void onPipeRemoved(const QModelIndex &index);

private:
    // Index conversions along the chain view proxy -> the model given to setModel -> ... -> the
    // document. An index of any model in the chain to the view; a view index to the given model;
    // a view index to the PipelineModel at the bottom (what the menu handler and the UI actions
    // take). Invalid where a step has no counterpart (the temporary row).
    QModelIndex toView(const QModelIndex &index) const;
    QModelIndex toGivenModel(const QModelIndex &viewIndex) const;
    QModelIndex toDocument(const QModelIndex &viewIndex) const;

    // The model is about to change: the view index of the selection is no longer trusted.
    void clearLastIndex();
    void emitSelectedPipeChanged(const QModelIndex &index);
    // The row kind (role 263) of a view row.
    int rowKind(int row) const;
    void setUpCommentRow(int row, int height = -1);
    void undoCommentRow(int row);
    void refreshCommentRows(int first);
    void undoAllCommentRows();
    int commentRowHeight(int row) const;
    void connectProxySignals();
    void disconnectProxySignals();
    void onTemporaryAnnotationCommitted(int beforeRow, const QString &text, PipelineModel *dst);
    // Commits and closes a comment editor still open, as leaving it does.
    void finishCommentEditing();

    PipelineItemDelegate *m_itemDelegate = nullptr;
    AnnotationDelegate *m_commentDelegate = nullptr;
    TempAnnotationProxyModel *m_proxy = nullptr;

    // Where the latest press was (viewport coordinates): the hot spot of a drag that follows.
    QPoint m_pressPosition;
    int m_dropAction = 0;
    int m_dropIndicatorFlags = 0;
    QModelIndex m_dragSourceIndex;
    QModelIndex m_dropHoverIndex;

    QModelIndex m_lastIndex;
    QPersistentModelIndex m_lastSourceIndex;
    QModelIndex m_hoverIndex;
    bool m_modelChanging = false;
    bool m_emitQueued = false;
    QString m_pendingToolTip;

    QPointer<QAction> m_deleteAction;
    QPointer<QAction> m_addCommentAction;
    QPointer<QAction> m_copyCommentAction;
    ILiveDeviceInfo *m_liveDeviceInfo = nullptr;
    IPipeNameProvider *m_pipeNameProvider = nullptr;
    IModelDataProvider *m_modelDataProvider = nullptr;
    IPipelineMenuHandler *m_menuHandler = nullptr;
    IPipelineUIActions *m_uiActions = nullptr;
    QPointer<PipelineModel> m_document;
    QHash<int, int> m_commentRowHeights;
    QVector<QMetaObject::Connection> m_proxyConnections;
};
