/*
 * Undo step for the insert preview's merge state: redo applies the after state and undo the before
 * state, both through apply.
 */
#include "views/prefsupdatecommand.h"

#include "views/insertpreview.h"

PrefsUpdateCommand::PrefsUpdateCommand(InsertPreview *window, uint64_t *mask, bool *merged, const State &before,
                                       const State &after, QUndoCommand *parent)
    : QUndoCommand(parent), m_window(window), m_mask(mask), m_merged(merged), m_before(before), m_after(after)
{
}

void PrefsUpdateCommand::redo()
{
    apply(m_after);
}

void PrefsUpdateCommand::undo()
{
    apply(m_before);
}

void PrefsUpdateCommand::apply(const State &state)
{
    // Once the window is gone the QPointer reads null, and then neither the mask, the merged flag
    // nor the notice is written.
    if (!m_window)
        return;
    *m_mask = state.mask;
    *m_merged = state.merged;
    m_window->setDefaultsNotice(state.defaultsNotice);
}
