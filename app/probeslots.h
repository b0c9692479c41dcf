#pragma once

// The window's side of the hub's four probe slots. Slot 0 follows the pipe selected while the MIDI
// monitor is shown; slots 1..3 are leased by the loopback interface for at most kLeaseMs at a time.
// For every slot the unit keeps an event store of the batches the hub probed, the batches that
// arrived but were not yet stored (they are handed on together from the next pass of the event
// loop, so a burst costs one flush), and the lease deadline.
//
// The hub is reached only through IProbeSlotWriter (the window gives a SyncProbeSlotWriter over
// its mirror, tests a fake). The two timers belong to the window; this unit only starts and stops
// them, and the window connects their timeouts to flush() and expire(). GUI thread only.

#include "device/probebatchmetadata.h"
#include "device/probefilter.h"
#include "monitor/eventgroupstore.h"
#include "pipecore/eventrecord.h"

#include <QtGlobal>

#include <array>
#include <cstdint>
#include <vector>

class EventModel;
class QTimer;
class ZentrelSync;

// What the probe slots need of the hub.
class IProbeSlotWriter
{
public:
    virtual ~IProbeSlotWriter() = default;

    // The hub's mode of a slot (0 off; 0 for a slot of 4 or more).
    virtual uint8_t probeSlotMode(uint8_t slot) const = 0;
    // The hub's time reference of the slot when it was switched on (0 when off).
    virtual uint32_t probeSlotValue(uint8_t slot) const = 0;
    // Writes a slot's mode to the hub; false when the hub refused or is not connected.
    virtual bool applyProbeSlotMode(uint8_t slot, uint8_t mode) = 0;
    // The slot's filter as last written (all zero for a slot of 4 or more), and its write: false
    // when the hub refused or is not connected, and then the filter stays as it was.
    virtual ProbeFilter probeSlotFilter(uint8_t slot) const = 0;
    virtual bool applyProbeSlotFilter(uint8_t slot, const ProbeFilter &filter) = 0;
    // A hub is connected (the link's status 1, 2 or 3), and the document mirrors it (syncing or in
    // sync).
    virtual bool isLinkConnected() const = 0;
    virtual bool isDeviceConnected() const = 0;
};

// The hub mirror as a probe-slot writer (not owned).
class SyncProbeSlotWriter final : public IProbeSlotWriter
{
public:
    explicit SyncProbeSlotWriter(ZentrelSync &sync) : m_sync(sync) {}
    uint8_t probeSlotMode(uint8_t slot) const override;
    uint32_t probeSlotValue(uint8_t slot) const override;
    bool applyProbeSlotMode(uint8_t slot, uint8_t mode) override;
    ProbeFilter probeSlotFilter(uint8_t slot) const override;
    bool applyProbeSlotFilter(uint8_t slot, const ProbeFilter &filter) override;
    bool isLinkConnected() const override;
    bool isDeviceConnected() const override;

private:
    ZentrelSync &m_sync;
};

// One probed batch waiting for the flush.
struct PendingProbeBatch
{
    EventGroupMetadata metadata;
    std::vector<event_t> events;
};

using ProbeLeaseDeadlines = std::array<qint64, 4>;

// The leased slots (1..3) whose deadline is set (> 0) and not after `now`, in slot order.
std::vector<uint8_t> expiredProbeLeases(const ProbeLeaseDeadlines &deadlines, qint64 now);

// The store metadata of a probed batch: its sequence numbers, the slot's mode, origin 1 (a probe).
EventGroupMetadata probeGroupMetadata(const ProbeBatchMetadata &metadata);

class ProbeSlots
{
public:
    static constexpr int kSlotCount = 4;
    // How long a lease of the loopback interface lasts, in milliseconds.
    static constexpr qint64 kLeaseMs = 180000;
    // The events a slot's store keeps at most; older groups go first. The stores are read by
    // long-running clients, and the hub probes at up to its full MIDI rate.
    static constexpr size_t kMaxStoredEvents = 200000;

    // writer may be null (then nothing is ever switched off); monitorModel receives slot 0's
    // events as well and may be null. None of them is owned.
    ProbeSlots(IProbeSlotWriter *writer, QTimer &flushTimer, QTimer &leaseTimer, EventModel *monitorModel);
    ProbeSlots(const ProbeSlots &) = delete;
    ProbeSlots &operator=(const ProbeSlots &) = delete;

    // Milliseconds since the epoch.
    static qint64 currentTimeMs();

    // ---- batches
    // Queues a copy of the batch for its slot and starts the flush timer with 0 ms unless it runs;
    // a batch of slot 4 or more is dropped (false).
    bool queueBatch(const ProbeBatchMetadata &metadata, const std::vector<event_t> &events);
    // Stores every pending batch, slot by slot and in arrival order; slot 0's also go to the
    // monitor's model. Every flushed slot's store is marked read.
    void flush();
    size_t pendingBatchCount(uint8_t slot) const;

    EventGroupStore &store(uint8_t slot) { return m_stores[slot % kSlotCount]; }
    const EventGroupStore &store(uint8_t slot) const { return m_stores[slot % kSlotCount]; }

    // ---- leases (slots 1..3; slot 0's deadline stays 0)
    qint64 leaseDeadline(uint8_t slot) const { return slot < kSlotCount ? m_deadlines[slot] : 0; }
    // Sets a leased slot's deadline (0: no lease); slot 0 and slots of 4 or more are ignored.
    void setLeaseDeadline(uint8_t slot, qint64 deadlineMs);
    const ProbeLeaseDeadlines &leaseDeadlines() const { return m_deadlines; }
    // Switches off the slots whose lease ran out; now <= 0 means the current time.
    void releaseExpired(qint64 now);
    // Arms the lease timer for the earliest lease; stops it when there is none. now <= 0 means the
    // current time.
    void scheduleLeaseTimer(qint64 now);
    // releaseExpired, then scheduleLeaseTimer.
    void expire(qint64 now);
    // Whether the lease timer runs (a lease is held).
    bool leaseTimerActive() const;

    // ---- resets
    // Clears the leases of slots 1..3 and stops the lease timer.
    void resetLeases();
    // Stops the flush timer and drops the pending batches of every slot.
    void clearPending();
    // Drops a slot's pending batches and empties its store (nothing for a slot of 4 or more).
    void clearSlotEvents(uint8_t slot);
    // All three, for every slot.
    void reset();

private:
    IProbeSlotWriter *m_writer;
    QTimer &m_flushTimer;
    QTimer &m_leaseTimer;
    EventModel *m_monitorModel;
    std::array<EventGroupStore, kSlotCount> m_stores;
    std::array<std::vector<PendingProbeBatch>, kSlotCount> m_pending;
    ProbeLeaseDeadlines m_deadlines = {0, 0, 0, 0};
};

// Switches off the leased slots that expired at `now`: a slot the hub already has off only loses
// its deadline; otherwise the slot is switched off and, when that worked, its store emptied and
// its deadline cleared (a failed switch keeps the deadline for the next expiry). Nothing without
// a writer, stores or deadlines.
void releaseExpiredProbeSlots(IProbeSlotWriter *writer, std::array<EventGroupStore, 4> *stores,
                              ProbeLeaseDeadlines *deadlines, qint64 now);
