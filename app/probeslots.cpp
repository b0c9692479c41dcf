/*
 * Buffers probe event batches per slot and, on a zero-delay flush timer, moves them into per-slot
 * EventGroupStores trimmed to kMaxStoredEvents; slot 0's batches also feed the monitor model.
 * Slots from 1 up can hold lease deadlines in epoch milliseconds. setLeaseDeadline does not arm
 * the single lease timer; scheduleLeaseTimer or expire does, at the earliest deadline. Expiry sets
 * the slot's mode to 0 through an IProbeSlotWriter and clears its store. SyncProbeSlotWriter is
 * that writer over the hub mirror.
 */
#include "app/probeslots.h"

#include "device/zentrelsync.h"
#include "monitor/eventmodel.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <limits>

// ---- the hub mirror as the writer ----------------------------------------------------------------

uint8_t SyncProbeSlotWriter::probeSlotMode(uint8_t slot) const
{
    return m_sync.probeSlotMode(slot);
}

uint32_t SyncProbeSlotWriter::probeSlotValue(uint8_t slot) const
{
    return m_sync.probeSlotValue(slot);
}

bool SyncProbeSlotWriter::applyProbeSlotMode(uint8_t slot, uint8_t mode)
{
    return m_sync.setProbeSlotMode(slot, mode);
}

ProbeFilter SyncProbeSlotWriter::probeSlotFilter(uint8_t slot) const
{
    return m_sync.probeSlotFilter(slot);
}

bool SyncProbeSlotWriter::applyProbeSlotFilter(uint8_t slot, const ProbeFilter &filter)
{
    return m_sync.setProbeSlotFilter(slot, filter);
}

bool SyncProbeSlotWriter::isLinkConnected() const
{
    return m_sync.isConnected();
}

bool SyncProbeSlotWriter::isDeviceConnected() const
{
    // The device counts as connected only when the mirror is in sync, which is more than the link
    // being up.
    return m_sync.isInSync();
}

// ---- free helpers --------------------------------------------------------------------------------

std::vector<uint8_t> expiredProbeLeases(const ProbeLeaseDeadlines &deadlines, qint64 now)
{
    std::vector<uint8_t> expired;
    // Slot 0 is skipped. A deadline of 0 means no lease, and a deadline equal to now has already
    // expired.
    for (uint8_t slot = 1; slot < deadlines.size(); ++slot) {
        if (deadlines[slot] > 0 && deadlines[slot] <= now)
            expired.push_back(slot);
    }
    return expired;
}

EventGroupMetadata probeGroupMetadata(const ProbeBatchMetadata &metadata)
{
    EventGroupMetadata group;
    group.firstOrderId = metadata.firstSequence;
    group.lastOrderId = metadata.lastSequence;
    group.probeMode = metadata.slotMode;
    group.origin = 1;
    return group;
}

void releaseExpiredProbeSlots(IProbeSlotWriter *writer, std::array<EventGroupStore, 4> *stores,
                              ProbeLeaseDeadlines *deadlines, qint64 now)
{
    // Any null argument makes this a no-op.
    if (!writer || !stores || !deadlines)
        return;
    for (const uint8_t slot : expiredProbeLeases(*deadlines, now)) {
        // A slot already at mode 0 only loses its deadline; its store is kept.
        if (writer->probeSlotMode(slot) == 0) {
            (*deadlines)[slot] = 0;
            continue;
        }
        // If the writer refuses, the deadline and the store stay, so the slot is found expired
        // again on the next check.
        if (writer->applyProbeSlotMode(slot, 0)) {
            (*stores)[slot].clear();
            (*deadlines)[slot] = 0;
        }
    }
}

// ---- ProbeSlots ----------------------------------------------------------------------------------

ProbeSlots::ProbeSlots(IProbeSlotWriter *writer, QTimer &flushTimer, QTimer &leaseTimer, EventModel *monitorModel)
    : m_writer(writer), m_flushTimer(flushTimer), m_leaseTimer(leaseTimer), m_monitorModel(monitorModel)
{
}

qint64 ProbeSlots::currentTimeMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

bool ProbeSlots::queueBatch(const ProbeBatchMetadata &metadata, const std::vector<event_t> &events)
{
    // An out-of-range slot is refused and nothing is queued.
    if (metadata.slot >= kSlotCount)
        return false;
    m_pending[metadata.slot].push_back(PendingProbeBatch{probeGroupMetadata(metadata), events});
    // Started only when idle, so batches queued in the same event-loop pass share one flush.
    if (!m_flushTimer.isActive())
        m_flushTimer.start(0);
    return true;
}

void ProbeSlots::flush()
{
    for (uint8_t slot = 0; slot < kSlotCount; ++slot) {
        if (m_pending[slot].empty())
            continue;
        // Taken first: a store or the monitor may hand control back to code that queues again.
        std::vector<PendingProbeBatch> batches;
        batches.swap(m_pending[slot]);
        EventGroupStore &slotStore = m_stores[slot];
        for (const PendingProbeBatch &batch : batches) {
            slotStore.addEvents(batch.events, &batch.metadata);
            // Only slot 0 feeds the monitor model, batch by batch, in queue order.
            if (slot == 0 && m_monitorModel)
                m_monitorModel->addEvents(batch.events, batch.metadata);
        }
        // markRead runs once per slot, after all of its batches were added.
        slotStore.markRead();
        // Whole oldest groups go first, as many as groupsAbove reports; the event-count check
        // below handles what is still over the bound.
        if (const uint32_t excess = slotStore.groupsAbove(kMaxStoredEvents))
            slotStore.dropOldest(excess);
        // One group that alone outgrows the bound (events that never open a group join the
        // newest one) loses its oldest children.
        if (slotStore.eventCount() > kMaxStoredEvents)
            slotStore.dropOldestChildrenOfLast(slotStore.eventCount() - kMaxStoredEvents);
    }
}

size_t ProbeSlots::pendingBatchCount(uint8_t slot) const
{
    // An out-of-range slot reads as having nothing pending.
    return slot < kSlotCount ? m_pending[slot].size() : 0;
}

void ProbeSlots::setLeaseDeadline(uint8_t slot, qint64 deadlineMs)
{
    // Slot 0 takes no lease, and a negative deadline is stored as 0, which means no lease. The
    // timer is not touched here.
    if (slot == 0 || slot >= kSlotCount)
        return;
    m_deadlines[slot] = std::max<qint64>(deadlineMs, 0);
}

void ProbeSlots::releaseExpired(qint64 now)
{
    // A non-positive now means the current clock time is used.
    if (now <= 0)
        now = currentTimeMs();
    releaseExpiredProbeSlots(m_writer, &m_stores, &m_deadlines, now);
}

void ProbeSlots::scheduleLeaseTimer(qint64 now)
{
    if (now <= 0)
        now = currentTimeMs();
    // The timer is stopped first, so it stays stopped when no deadline is left.
    m_leaseTimer.stop();
    qint64 earliest = 0;
    for (int slot = 1; slot < kSlotCount; ++slot) {
        const qint64 deadline = m_deadlines[slot];
        if (deadline > 0 && (earliest == 0 || deadline < earliest))
            earliest = deadline;
    }
    if (earliest == 0)
        return;
    // A lease never lasts longer than an int of milliseconds; a far deadline fires early and is
    // scheduled again.
    const qint64 delay = std::clamp<qint64>(earliest - now, 0, std::numeric_limits<int>::max());
    // Example: with earliest 5000 and now 5200, the delay clamps to 0 and the timer fires at once,
    // so a past deadline is not skipped.
    m_leaseTimer.start(int(delay));
}

void ProbeSlots::expire(qint64 now)
{
    if (now <= 0)
        now = currentTimeMs();
    // Releasing comes before rescheduling, because released slots drop to deadline 0 and leave the
    // earliest search.
    releaseExpired(now);
    scheduleLeaseTimer(now);
}

bool ProbeSlots::leaseTimerActive() const
{
    return m_leaseTimer.isActive();
}

void ProbeSlots::resetLeases()
{
    for (int slot = 1; slot < kSlotCount; ++slot)
        m_deadlines[slot] = 0;
    m_leaseTimer.stop();
}

void ProbeSlots::clearPending()
{
    // Pending batches are dropped without being flushed; stores keep whatever was already flushed.
    m_flushTimer.stop();
    for (auto &pending : m_pending)
        pending.clear();
}

void ProbeSlots::clearSlotEvents(uint8_t slot)
{
    if (slot >= kSlotCount)
        return;
    // The slot's pending batches go too, so a later flush cannot refill the cleared store.
    m_pending[slot].clear();
    m_stores[slot].clear();
}

void ProbeSlots::reset()
{
    // Clears the leases and the lease timer, then pending batches and the flush timer, then every
    // store, slot 0's included.
    resetLeases();
    clearPending();
    for (uint8_t slot = 0; slot < kSlotCount; ++slot)
        clearSlotEvents(slot);
}
