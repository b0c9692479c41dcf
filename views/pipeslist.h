#pragma once

// One section of the pipe palette: an icon-mode list of tiles, one per kind of pipe, without scroll
// bars and exactly as tall as its tiles (the enclosing scroll area scrolls). A tile is a
// QListWidgetItem with no text: the kind's icon as decoration, the 12-byte record of a new pipe of
// that kind under RecordRole, and the 64 x 80 cell scaled to the display as its size hint. The
// window adds the tiles. PipeDelegate (owned by the list) paints them and runs their drags.
//
// Tiles that cannot be used are disabled: every tile while the document allows no new pipe, and
// every kind that cannot start a pipeline while the document has no pipeline to add it to. GUI
// thread only.

#include "pipecore/pipe.h"
#include "pipes/pipemetatypes.h" // pipe_t travels in pipeTouched

#include <QListWidget>

class PipeDelegate;

class PipesList : public QListWidget
{
    Q_OBJECT

public:
    // The tile's pipe record, a QByteArray of 12 bytes.
    static constexpr int RecordRole = Qt::UserRole;

    explicit PipesList(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Every tile is disabled while `enabled` is false (the document allows no new pipe).
    void setPipesEnabled(bool enabled);
    bool pipesEnabled() const { return m_pipesEnabled; }
    bool canAddModifiersAndOutputs() const { return m_canAddModifiersAndOutputs; }
    PipeDelegate *pipeDelegate() const { return m_delegate; }

    // The record under RecordRole; all zero when the tile holds none of 12 bytes.
    static pipe_t tileRecord(const QModelIndex &tile);

signals:
    // A tile was pressed, enabled or not.
    void pipeTouched(pipe_t pipe);

public slots:
    // Tiles, icons and spacing follow the display scale (read from effectiveDpi; the argument is
    // the window's and not used).
    void onDpiChanged(qreal dpi);
    // Whether the document has a pipeline that modifiers, filters and outputs can go into.
    void onPipelineChange(bool canAddModifiersAndOutputs);

protected:
    // The enclosing scroll area scrolls instead.
    void wheelEvent(QWheelEvent *event) override;

private:
    PipeDelegate *m_delegate = nullptr;
    bool m_pipesEnabled = true;
    bool m_canAddModifiersAndOutputs = false;
};
