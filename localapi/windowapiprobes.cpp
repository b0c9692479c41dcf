// The window's probe-slot routes (part of WindowApiHandlers): the slots' state, a helper slot set
// or released, and a slot's event groups, over the window's probe slots and its hub mirror.

#include "localapi/windowapihandlers.h"

#include "localapi/proberoutes.h"

#include "app/zentrel_editor.h"

QJsonObject WindowApiHandlers::apiListProbeSlots(QString *error)
{
    m_window->expireProbeSlots(0);
    return probeSlotsJson(m_window->probeSlotWriter(), m_window->document(), error);
}

QJsonObject WindowApiHandlers::apiSetProbeSlot(const QJsonObject &body, int *status)
{
    const qint64 now = ProbeSlots::currentTimeMs();
    QJsonObject answer = applyProbeSlotRequest(m_window->document(), m_window->probeSlotWriter(),
                                               &m_window->probeSlots(), body, now, status, applyProbeSlotFilter,
                                               applyProbeSlotMode);
    // Whatever the outcome: the request's own expiry pass may have ended a lease.
    m_window->scheduleProbeSlotLeaseTimer(now);
    return answer;
}

QJsonObject WindowApiHandlers::apiProbeEvents(int slot, quint64 sinceSeq, int maxGroups, QString *error)
{
    m_window->expireProbeSlots(0);
    return probeEventsJson(m_window->probeSlotWriter(), m_window->probeSlots(), m_window->document(), slot, sinceSeq,
                           maxGroups, error);
}
