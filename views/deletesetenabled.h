#pragma once

// An undo command without text that keeps the pipeline view's delete action in step with the
// history: redo sets the action's enabled state to what it is after the deletion, undo back to what
// it was when the command was made. The view hands one to the document with every deletion; the
// document pushes it into the deletion's undo step or deletes it when the deletion is refused. The
// action is not owned and may go before the command (then the command does nothing). GUI thread.

#include <QPointer>
#include <QUndoCommand>

class QAction;

class DeleteSetEnabled : public QUndoCommand
{
public:
    DeleteSetEnabled(QAction *action, bool enabledAfter);

    void undo() override;
    void redo() override;

private:
    QPointer<QAction> m_action;
    bool m_enabledAfter;
    bool m_enabledBefore;
};
