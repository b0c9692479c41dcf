#pragma once

// The undo commands' way to the document's protected members: the item-model announcements that a
// structural change must make around itself, the persistent indexes it re-points, and the version
// setter. Nothing but the commands uses it. The document is flat, so every parent is the invalid
// index. GUI thread only.

#include "document/pipelinemodel.h"

#include <QModelIndexList>

class EditCommandAccess
{
public:
    static void setVersion(PipelineModel *model, size_t version) { model->setVersion(version); }

    static void beginInsertRows(PipelineModel *model, int first, int last) { model->beginInsertRows({}, first, last); }
    static void endInsertRows(PipelineModel *model) { model->endInsertRows(); }
    static void beginRemoveRows(PipelineModel *model, int first, int last) { model->beginRemoveRows({}, first, last); }
    static void endRemoveRows(PipelineModel *model) { model->endRemoveRows(); }
    static void beginInsertColumns(PipelineModel *model, int first, int last)
    {
        model->beginInsertColumns({}, first, last);
    }
    static void endInsertColumns(PipelineModel *model) { model->endInsertColumns(); }
    static void beginRemoveColumns(PipelineModel *model, int first, int last)
    {
        model->beginRemoveColumns({}, first, last);
    }
    static void endRemoveColumns(PipelineModel *model) { model->endRemoveColumns(); }
    // False (and nothing announced) for a move Qt calls invalid; then endMoveRows must not follow.
    static bool beginMoveRows(PipelineModel *model, int row, int destination)
    {
        return model->beginMoveRows({}, row, row, {}, destination);
    }
    static void endMoveRows(PipelineModel *model) { model->endMoveRows(); }

    static QModelIndexList persistentIndexList(PipelineModel *model) { return model->persistentIndexList(); }
    static void changePersistentIndexList(PipelineModel *model, const QModelIndexList &from,
                                          const QModelIndexList &to)
    {
        model->changePersistentIndexList(from, to);
    }
};
