#pragma once

// The hold on the hub's monitoring that a document edit takes while it decides and pushes: made
// with the document's ISync (may be null: no hub, no hold), it opens the update at once and keeps
// the change mask of the monitor's last pass; it closes the update exactly once, when it goes out
// of scope by whatever path, an exception included. GUI thread only.

#include "document/isync.h"

#include <cstdint>

class SyncPauseGuard
{
public:
    explicit SyncPauseGuard(ISync *sync) : m_sync(sync), m_mask(sync ? sync->beginUpdate() : 0) {}
    ~SyncPauseGuard()
    {
        if (m_sync)
            m_sync->endUpdate();
    }
    SyncPauseGuard(const SyncPauseGuard &) = delete;
    SyncPauseGuard &operator=(const SyncPauseGuard &) = delete;

    // ISync::UpdateChange bits.
    uint32_t mask() const { return m_mask; }
    bool presetChanged() const { return (m_mask & ISync::UPDATE_PRESET_CHANGED) != 0; }
    bool pipesChanged() const { return (m_mask & ISync::UPDATE_PIPES_CHANGED) != 0; }

private:
    ISync *m_sync;
    uint32_t m_mask;
};
