#pragma once

// Paints the pipe palette's tiles as push buttons carrying the kind's icon, and turns a press on a
// tile into the drag of a new pipe of that kind. The payload is the document's pipe-drag format
// ("application/x-midipipes") with row and column -1 (no source cell) and the tile's record; the
// drag offers only a copy, and the process-wide palette-drag flag (uicommon/dragstate.h) is set
// for exactly as long as it runs. Owned by its PipesList. GUI thread only.

#include <QStyledItemDelegate>

#include <functional>

class PipesList;
class QDrag;

class PipeDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // Runs a tile's drag and answers what it ended in. By default QDrag::exec with CopyAction, which
    // also disposes of the drag object; a runner given here (tests, which never run Qt's drag loop)
    // owns the drag object it gets.
    using DragRunner = std::function<Qt::DropAction(QDrag *drag)>;

    explicit PipeDelegate(PipesList *list);

    // An empty runner puts the default back.
    void setDragRunner(DragRunner runner) { m_dragRunner = std::move(runner); }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // A press on a tile: pipeTouched, then (enabled tiles only) the drag; true when a drag ran.
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    PipesList *m_list = nullptr;
    DragRunner m_dragRunner;
};
