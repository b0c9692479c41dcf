/*
 * Reads the action's enabled state when constructed; undo restores that state, and redo sets the
 * state given for after the deletion.
 */
#include "views/deletesetenabled.h"

#include <QAction>

DeleteSetEnabled::DeleteSetEnabled(QAction *action, bool enabledAfter)
    : m_action(action), m_enabledAfter(enabledAfter), m_enabledBefore(action && action->isEnabled())
{
}

void DeleteSetEnabled::undo()
{
    if (m_action)
        m_action->setEnabled(m_enabledBefore);
}

void DeleteSetEnabled::redo()
{
    if (m_action)
        m_action->setEnabled(m_enabledAfter);
}
