#pragma once

// The usage telemetry as the window drives it: opened once at start-up with the user's consent,
// then given events to record. The telemetry library implements it over its encrypted store and
// upload; until one is installed (editorseams.h) the window gets an InMemoryTelemetry, which keeps
// the events in memory and stores and sends nothing. GUI thread only.

#include "app/telemetryevent.h"

#include <QByteArray>
#include <QUuid>

#include <cstddef>
#include <deque>

class IEditorTelemetry
{
public:
    virtual ~IEditorTelemetry() = default;

    // Opens the store at a UTF-8 path with the ids the events get; sending follows the consent.
    // The window does not examine the result.
    virtual bool openDatabase(bool sendingEnabled, const QByteArray &path, const QUuid &installationId,
                              const QUuid &sessionId) = 0;
    // Stamps the event with the ids and keeps it while the store is open; never blocks the caller.
    virtual void record(TelemetryEvent event) = 0;
    virtual bool isInitialized() const = 0;
    virtual bool isSendingEnabled() const = 0;
    virtual void setSendingEnabled(bool enabled) = 0;
};

class InMemoryTelemetry final : public IEditorTelemetry
{
public:
    // The newest events kept; older ones are dropped, so a long session stays small.
    static constexpr size_t kMaxEvents = 10000;

    bool openDatabase(bool sendingEnabled, const QByteArray &path, const QUuid &installationId,
                      const QUuid &sessionId) override;
    void record(TelemetryEvent event) override;
    bool isInitialized() const override { return m_initialized; }
    bool isSendingEnabled() const override { return m_sendingEnabled; }
    void setSendingEnabled(bool enabled) override { m_sendingEnabled = enabled; }

    // The events recorded since the store was opened, oldest first.
    const std::deque<TelemetryEvent> &events() const { return m_events; }

private:
    bool m_initialized = false;
    bool m_sendingEnabled = true;
    QUuid m_installationId;
    QUuid m_sessionId;
    std::deque<TelemetryEvent> m_events;
};
