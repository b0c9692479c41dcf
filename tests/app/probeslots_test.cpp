// The window's probe slots on their own, over a fake hub: batches queued and flushed once per pass
// of the event loop, the leases of slots 1..3 and their timer, and the resets.

#include "app/probeslots.h"

#include "probeevents.h"

#include "monitor/eventmodel.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace {

using app_test::inputEvent;

// The fake hub keeps a mode for each of four slots, and a slot counts as on while its mode is
// nonzero. Every mode write is appended to `writes`, including refused writes and writes to slot 4
// or above, so a test can check what was sent even when the write failed.
class FakeProbeSlotWriter final : public IProbeSlotWriter
{
public:
    // A slot past 3 reads as mode 0, which is off.
    uint8_t probeSlotMode(uint8_t slot) const override { return slot < 4 ? modes[slot] : 0; }
    // A value is reported only for a slot that is on. For example, slot 2 with a nonzero mode
    // gives 1002, and an off slot gives 0.
    uint32_t probeSlotValue(uint8_t slot) const override { return slot < 4 && modes[slot] ? 1000u + slot : 0; }
    bool applyProbeSlotMode(uint8_t slot, uint8_t mode) override
    {
        // The write is recorded before the refusal check, so a refused write still shows up in
        // `writes`.
        writes.emplace_back(slot, mode);
        // While `refuse` is set, every write fails, which lets a test see what becomes of a lease
        // whose switch-off did not take.
        if (refuse || slot >= 4)
            return false;
        modes[slot] = mode;
        return true;
    }

    // Filters are not exercised here: reads return a default filter and writes fail. Link and
    // device always report as connected.
    ProbeFilter probeSlotFilter(uint8_t) const override { return ProbeFilter(); }
    bool applyProbeSlotFilter(uint8_t, const ProbeFilter &) override { return false; }
    bool isLinkConnected() const override { return true; }
    bool isDeviceConnected() const override { return true; }

    uint8_t modes[4] = {0, 0, 0, 0};
    bool refuse = false;
    std::vector<std::pair<int, int>> writes;
};

// The last sequence is inclusive, so batchOf(1, 1, 2) covers sequences 1 and 2. The default mode
// of 7 reappears in the stored group metadata.
ProbeBatchMetadata batchOf(uint8_t slot, uint64_t first, uint64_t count, uint8_t mode = 7)
{
    ProbeBatchMetadata metadata;
    metadata.slot = slot;
    metadata.slotMode = mode;
    metadata.firstSequence = first;
    metadata.lastSequence = first + count - 1;
    return metadata;
}

// The members are declared so that the writer, both timers and the monitor exist before `probes`
// is constructed with them. The tester reports any misbehaving model signals from the monitor as
// warnings.
struct Rig
{
    FakeProbeSlotWriter writer;
    QTimer flushTimer;
    QTimer leaseTimer;
    EventModel monitor;
    QAbstractItemModelTester tester{&monitor, QAbstractItemModelTester::FailureReportingMode::Warning};
    ProbeSlots probes{&writer, flushTimer, leaseTimer, &monitor};
    int flushes = 0;

    Rig()
    {
        // Both timers are single-shot, so the tests read `isActive` and `interval` to see how
        // ProbeSlots last armed them.
        flushTimer.setSingleShot(true);
        leaseTimer.setSingleShot(true);
        // The flush timer's timeout is the only place that counts flushes. Direct flush() calls in
        // the tests do not raise `flushes`.
        QObject::connect(&flushTimer, &QTimer::timeout, [this] {
            ++flushes;
            probes.flush();
        });
    }
};

TEST(ProbeSlots, ExpiredLeasesAreTheSetDeadlinesNotAfterNow)
{
    struct Case
    {
        const char *name;
        ProbeLeaseDeadlines deadlines;
        qint64 now;
        std::vector<uint8_t> expired;
    };
    // A deadline of 0 means no lease, and slot 0's entry is ignored even when set. A deadline
    // equal to now counts as expired. Results come in slot order, not deadline order: in the
    // fourth case slot 3 is due first but is listed last.
    const Case cases[] = {
        {"no leases", {0, 0, 0, 0}, 5000, {}},
        {"slot 0 is never leased", {100, 0, 0, 0}, 5000, {}},
        {"a deadline equal to now has expired", {0, 5000, 5001, 0}, 5000, {1}},
        {"all three, in slot order", {0, 30, 20, 10}, 5000, {1, 2, 3}},
        {"future ones stay", {0, 6000, 0, 4000}, 5000, {3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(expiredProbeLeases(c.deadlines, c.now), c.expired);
    }
}

TEST(ProbeSlots, ALeaseWhoseSlotTheHubAlreadySwitchedOffIsForgotten)
{
    Rig rig;
    rig.probes.setLeaseDeadline(2, 1000);
    rig.probes.queueBatch(batchOf(2, 1, 1), {inputEvent(1)});
    rig.probes.flush();
    ASSERT_EQ(rig.probes.store(2).size(), 1u);

    rig.probes.expire(1000);
    // The fake's modes start at 0, so slot 2 is already off, and the expiry only drops the lease.
    EXPECT_TRUE(rig.writer.writes.empty()) << "nothing is sent for a slot that is off";
    EXPECT_EQ(rig.probes.leaseDeadline(2), 0);
    // The stored events survive because no switch-off took place.
    EXPECT_EQ(rig.probes.store(2).size(), 1u);
    EXPECT_FALSE(rig.leaseTimer.isActive());
}

TEST(ProbeSlots, AnExpiredLeaseSwitchesItsSlotOffAndAFailedSwitchKeepsTheLease)
{
    Rig rig;
    rig.writer.modes[1] = 9;
    rig.writer.modes[3] = 4;
    rig.probes.setLeaseDeadline(1, 2000);
    rig.probes.setLeaseDeadline(3, 9000);
    rig.probes.queueBatch(batchOf(1, 1, 1), {inputEvent(1)});
    rig.probes.flush();

    // With writes refused, the expiry at 2500 tries once to set slot 1 to mode 0. Slot 3, due at
    // 9000, is left alone.
    rig.writer.refuse = true;
    rig.probes.expire(2500);
    EXPECT_EQ(rig.writer.writes, (std::vector<std::pair<int, int>>{{1, 0}}));
    EXPECT_EQ(rig.probes.leaseDeadline(1), 2000) << "kept for the next expiry";
    EXPECT_EQ(rig.probes.store(1).size(), 1u);
    // The timer is armed again for the kept deadline, which is already due.
    EXPECT_TRUE(rig.leaseTimer.isActive());
    EXPECT_EQ(rig.leaseTimer.interval(), 0);

    rig.writer.refuse = false;
    // This time the write succeeds, so slot 1's mode, lease and stored events are all gone. The
    // timer now aims at slot 3, 9000 - 2600 = 6400 ms ahead.
    rig.probes.expire(2600);
    EXPECT_EQ(rig.writer.modes[1], 0);
    EXPECT_EQ(rig.probes.leaseDeadline(1), 0);
    EXPECT_EQ(rig.probes.store(1).size(), 0u);
    EXPECT_EQ(rig.writer.modes[3], 4) << "slot 3's lease runs on";
    EXPECT_EQ(rig.probes.leaseDeadline(3), 9000);
    EXPECT_TRUE(rig.leaseTimer.isActive());
    EXPECT_EQ(rig.leaseTimer.interval(), 9000 - 2600);
}

TEST(ProbeSlots, TheLeaseTimerArmsForTheEarliestDeadline)
{
    struct Case
    {
        const char *name;
        ProbeLeaseDeadlines deadlines;
        qint64 now;
        bool active;
        int interval;
    };
    // In the second case the earliest deadline is 4000, so at 1000 the interval is 3000. A
    // deadline at 500 has already passed, and it gives 0 rather than -500.
    const Case cases[] = {
        {"no lease stops the timer", {0, 0, 0, 0}, 1000, false, 0},
        {"the earliest of three", {0, 9000, 4000, 6000}, 1000, true, 3000},
        {"unset probes are skipped", {0, 0, 0, 181000}, 1000, true, 180000},
        {"a deadline already past fires at once", {0, 500, 0, 0}, 1000, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.leaseTimer.start(123456); // whatever ran before is replaced
        // Slot 0 is left out because it never holds a lease.
        for (uint8_t slot = 1; slot < 4; ++slot)
            rig.probes.setLeaseDeadline(slot, c.deadlines[slot]);
        rig.probes.scheduleLeaseTimer(c.now);
        EXPECT_EQ(rig.leaseTimer.isActive(), c.active);
        if (c.active) {
            EXPECT_EQ(rig.leaseTimer.interval(), c.interval);
        }
    }
}

TEST(ProbeSlots, SlotZeroIsNeverLeased)
{
    Rig rig;
    // Setting a deadline on slot 0 or on the out-of-range slot 4 leaves every deadline at 0, so no
    // timer is armed.
    rig.probes.setLeaseDeadline(0, 5000);
    rig.probes.setLeaseDeadline(4, 5000);
    EXPECT_EQ(rig.probes.leaseDeadlines(), (ProbeLeaseDeadlines{0, 0, 0, 0}));
    rig.probes.scheduleLeaseTimer(1000);
    EXPECT_FALSE(rig.leaseTimer.isActive());
}

TEST(ProbeSlots, ABatchOfSlotFourOrMoreIsDropped)
{
    Rig rig;
    // Slot 255 sits at the top of the uint8_t range. Each refused slot leaves no pending batch and
    // no flush timer.
    for (uint8_t slot : {4, 5, 255}) {
        SCOPED_TRACE(slot);
        EXPECT_FALSE(rig.probes.queueBatch(batchOf(slot, 1, 1), {inputEvent(1)}));
    }
    EXPECT_FALSE(rig.flushTimer.isActive());
    for (uint8_t slot = 0; slot < 4; ++slot)
        EXPECT_EQ(rig.probes.pendingBatchCount(slot), 0u);
}

TEST(ProbeSlots, TwoBatchesBeforeTheLoopRunsAreFlushedInOneShot)
{
    Rig rig;
    // Queuing arms the flush timer at 0 ms, so both slot-1 batches wait for the next pass of the
    // event loop.
    EXPECT_TRUE(rig.probes.queueBatch(batchOf(1, 1, 2), {inputEvent(10), inputEvent(11)}));
    EXPECT_TRUE(rig.probes.queueBatch(batchOf(1, 3, 1, 8), {inputEvent(12)}));
    EXPECT_TRUE(rig.flushTimer.isActive());
    EXPECT_EQ(rig.flushTimer.interval(), 0);
    EXPECT_EQ(rig.probes.pendingBatchCount(1), 2u);

    // One pass fires the single-shot timer once, and that one flush stores both batches.
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.flushes, 1);
    EXPECT_EQ(rig.probes.pendingBatchCount(1), 0u);
    const EventGroupStore &store = rig.probes.store(1);
    // The store holds one entry per event, 2 + 1 = 3. Entry 0 carries the first batch's sequences
    // 1 to 2 with mode 7, and entry 2 carries the second batch's sequence 3 with mode 8.
    ASSERT_EQ(store.size(), 3u);
    EXPECT_EQ(store.readableCount(), 3u) << "marked read after the flush";
    EXPECT_EQ(store.groupAt(0)->metadata, (EventGroupMetadata{1, 2, 7, 1}));
    EXPECT_EQ(store.groupAt(2)->metadata, (EventGroupMetadata{3, 3, 8, 1}));
    EXPECT_EQ(rig.monitor.rowCount(), 0) << "only slot 0 reaches the monitor";
}

TEST(ProbeSlots, SlotZeroAlsoFeedsTheMonitor)
{
    Rig rig;
    rig.probes.queueBatch(batchOf(0, 1, 2), {inputEvent(10), inputEvent(11)});
    rig.probes.queueBatch(batchOf(2, 3, 1), {inputEvent(12)});
    // This flush is called directly; slot 0's two events land both in its store and in the
    // monitor.
    rig.probes.flush();
    EXPECT_EQ(rig.probes.store(0).size(), 2u);
    EXPECT_EQ(rig.probes.store(2).size(), 1u);
    EXPECT_EQ(rig.monitor.rowCount(), 2);
}

TEST(ProbeSlots, ResetsDropBatchesStoresAndLeases)
{
    Rig rig;
    for (uint8_t slot = 0; slot < 4; ++slot)
        rig.probes.queueBatch(batchOf(slot, slot + 1, 1), {inputEvent(slot)});
    rig.probes.flush();
    rig.probes.queueBatch(batchOf(1, 9, 1), {inputEvent(9)});
    rig.probes.queueBatch(batchOf(2, 10, 1), {inputEvent(10)});
    rig.probes.setLeaseDeadline(1, 5000);
    rig.probes.scheduleLeaseTimer(1000);

    // Clearing slot 1 drops its pending batch and stored events. Slot 2's pending batch and slot
    // 1's lease are untouched.
    rig.probes.clearSlotEvents(1);
    EXPECT_EQ(rig.probes.pendingBatchCount(1), 0u);
    EXPECT_EQ(rig.probes.store(1).size(), 0u);
    EXPECT_EQ(rig.probes.pendingBatchCount(2), 1u);
    EXPECT_EQ(rig.probes.leaseDeadline(1), 5000) << "a cleared slot keeps its lease";

    // Dropping all pending batches stops the flush timer, but stores that were already flushed
    // stay.
    rig.probes.clearPending();
    EXPECT_FALSE(rig.flushTimer.isActive());
    EXPECT_EQ(rig.probes.pendingBatchCount(2), 0u);
    EXPECT_EQ(rig.probes.store(2).size(), 1u);

    rig.probes.reset();
    EXPECT_FALSE(rig.leaseTimer.isActive());
    EXPECT_EQ(rig.probes.leaseDeadlines(), (ProbeLeaseDeadlines{0, 0, 0, 0}));
    for (uint8_t slot = 0; slot < 4; ++slot)
        EXPECT_EQ(rig.probes.store(slot).size(), 0u);
    EXPECT_TRUE(rig.writer.writes.empty()) << "resets never reach the hub";
}

TEST(ProbeSlots, WithoutAWriterNothingIsReleased)
{
    QTimer flush;
    QTimer lease;
    // There is no writer and no monitor. The flush still stores slot 0's batch, but after expiry
    // slot 1 keeps its lease, even though its deadline of 10 lies before 100.
    ProbeSlots probes(nullptr, flush, lease, nullptr);
    probes.setLeaseDeadline(1, 10);
    probes.queueBatch(batchOf(0, 1, 1), {inputEvent(1)});
    probes.flush();
    probes.expire(100);
    EXPECT_EQ(probes.leaseDeadline(1), 10);
    EXPECT_EQ(probes.store(0).size(), 1u);
}

} // namespace
