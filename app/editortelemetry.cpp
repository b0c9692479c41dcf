/*
 * Keeps events in a bounded in-memory queue; opening ignores the path and always succeeds.
 */
#include "app/editortelemetry.h"

bool InMemoryTelemetry::openDatabase(bool sendingEnabled, const QByteArray &, const QUuid &installationId,
                                     const QUuid &sessionId)
{
    m_sendingEnabled = sendingEnabled;
    m_installationId = installationId;
    m_sessionId = sessionId;
    m_initialized = true;
    return true;
}

void InMemoryTelemetry::record(TelemetryEvent event)
{
    // Events recorded before openDatabase are dropped, not queued.
    if (!m_initialized)
        return;
    event.installationId = m_installationId;
    event.sessionId = m_sessionId;
    m_events.push_back(std::move(event));
    // After one push the queue holds at most kMaxEvents + 1 events, so each call pops at most the
    // oldest one.
    while (m_events.size() > kMaxEvents)
        m_events.pop_front();
}
