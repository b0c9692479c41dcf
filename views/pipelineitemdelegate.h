#pragma once

// Paints the pipe cells of a PipelineView: the pipe's icon (greyed while bypassed) with its state
// badges (bypassed, mapped, used by the main preset), a red tint when the routing breaks it, the
// selection's green tint or, unselected, the badge of a pipe related to the selected one (same
// port); the arrow in the cell just after a pipeline's last pipe unless that pipe is an Output;
// and every cell shifted by the view's drop gap. Every cell is 64 x 80 design pixels, scaled by
// the view's display scale. Owned by its view. GUI thread only.

#include <QList>
#include <QModelIndex>
#include <QStyledItemDelegate>

class PipelineView;

class PipelineItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit PipelineItemDelegate(PipelineView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The cells (view indexes) marked as related to the selected pipe.
    const QList<QModelIndex> &related() const { return m_related; }
    void setRelated(const QList<QModelIndex> &related) { m_related = related; }

private:
    PipelineView *m_view;
    QList<QModelIndex> m_related;
};

// The badge pictures painted over a pipe's icon ("bypassed", "mapped", "used", "related"), loaded
// from ":/zentrel_editor/Resources/<name>.svg" on first use and kept for the process.
QIcon pipeBadgeIcon(const QString &name);
