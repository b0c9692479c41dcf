#pragma once

// The pipeline view's own actions, carried out by the document: the end of a pipe drag that left
// the program, deleting the selection, adding and copying a comment. PipelineModel implements it.
// GUI thread only.

#include <QList>
#include <QModelIndex>
#include <Qt>

class QMimeData;
class QUndoCommand;

class IPipelineUIActions
{
public:
    virtual ~IPipelineUIActions() = default;

    // A pipe drag that started in this window ended without a drop target in this program.
    // `result` is what the drag ended in (QDrag::exec's answer): only a move that a target accepted
    // takes the pipes out of this document; a cancelled or refused drag (IgnoreAction) or a copy
    // leaves everything as it was.
    virtual void onPipesDraggedOut(const QMimeData *data, Qt::KeyboardModifiers modifiers, bool droppedOnOwnView,
                                   Qt::DropAction result) = 0;
    // Removes the pipes and comment rows at the indexes (in the given order, which the caller keeps
    // valid while removing) as one undo step, into which `extra` (may be null) is pushed too. The
    // document owns `extra` from here on: it is deleted when removing is not allowed.
    virtual void deleteIndexes(const QList<QModelIndex> &indexes, QUndoCommand *extra) = 0;
    virtual void addCommentAt(const QModelIndex &index) = 0;
    // A comment row's text onto the clipboard.
    virtual void copyComment(const QModelIndex &index) = 0;
};
