// Probe batches and their metadata come from the hub and are outside input; leases come from the
// loopback interface. Whatever the order, the window's probe slots drop batches of slots above 3,
// keep no pending batch after a flush, keep slot 0 unleased, and release an expired lease only
// when the hub has the slot off or switching it off worked.
//
// Input: operations, each a selector byte and its arguments: queue a batch (slot byte, mode byte,
// 0-15 events of 16 raw bytes), flush, set a lease (slot, deadline), expire (now), switch a slot
// on the fake hub (slot, mode), make the hub refuse or accept, clear a slot, clear the pending
// batches, reset.

#include "app/probeslots.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

class FakeWriter final : public IProbeSlotWriter
{
public:
    uint8_t probeSlotMode(uint8_t slot) const override { return slot < 4 ? modes[slot] : 0; }
    uint32_t probeSlotValue(uint8_t slot) const override { return slot < 4 ? modes[slot] : 0; }
    bool applyProbeSlotMode(uint8_t slot, uint8_t mode) override
    {
        if (refuse || slot >= 4)
            return false;
        modes[slot] = mode;
        return true;
    }
    ProbeFilter probeSlotFilter(uint8_t) const override { return ProbeFilter(); }
    bool applyProbeSlotFilter(uint8_t, const ProbeFilter &) override { return false; }
    bool isLinkConnected() const override { return true; }
    bool isDeviceConnected() const override { return true; }

    uint8_t modes[4] = {0, 0, 0, 0};
    bool refuse = false;
};

struct Reader
{
    const uint8_t *data;
    size_t size;
    size_t pos = 0;
    bool more() const { return pos < size; }
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    int64_t i64()
    {
        int64_t v = 0;
        for (int i = 0; i < 3; ++i)
            v = (v << 8) | byte();
        return v - 0x400000;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_probeslots";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    FakeWriter writer;
    QTimer flushTimer;
    QTimer leaseTimer;
    flushTimer.setSingleShot(true);
    leaseTimer.setSingleShot(true);
    ProbeSlots probes(&writer, flushTimer, leaseTimer, nullptr);
    Reader in{data, size};
    while (in.more()) {
        switch (in.byte() % 10) {
        case 0: {
            ProbeBatchMetadata metadata;
            metadata.slot = in.byte();
            metadata.slotMode = in.byte();
            metadata.firstSequence = in.byte();
            std::vector<event_t> events(in.byte() % 16);
            for (event_t &event : events) {
                uint8_t raw[sizeof(event_t)] = {};
                for (uint8_t &b : raw)
                    b = in.byte();
                std::memcpy(&event, raw, sizeof event);
            }
            metadata.lastSequence = metadata.firstSequence + events.size();
            const size_t before = metadata.slot < 4 ? probes.pendingBatchCount(metadata.slot) : 0;
            const bool queued = probes.queueBatch(metadata, events);
            check(queued == (metadata.slot < 4));
            if (queued)
                check(probes.pendingBatchCount(metadata.slot) == before + 1 && flushTimer.isActive());
            break;
        }
        case 1:
            probes.flush();
            for (uint8_t slot = 0; slot < 4; ++slot) {
                check(probes.pendingBatchCount(slot) == 0);
                check(probes.store(slot).readableCount() <= probes.store(slot).size());
                check(probes.store(slot).eventCount() <= ProbeSlots::kMaxStoredEvents + 16 * 256);
            }
            break;
        case 2: {
            const uint8_t slot = in.byte();
            probes.setLeaseDeadline(slot, in.i64());
            break;
        }
        case 3: {
            const int64_t now = in.i64();
            const ProbeLeaseDeadlines before = probes.leaseDeadlines();
            const uint8_t modes[4] = {writer.modes[0], writer.modes[1], writer.modes[2], writer.modes[3]};
            probes.expire(now <= 0 ? 1 : now);
            for (uint8_t slot = 1; slot < 4; ++slot) {
                const bool expired = before[slot] > 0 && before[slot] <= (now <= 0 ? 1 : now);
                if (!expired)
                    check(probes.leaseDeadline(slot) == before[slot]);
                else if (modes[slot] == 0 || !writer.refuse)
                    check(probes.leaseDeadline(slot) == 0 && writer.modes[slot] == 0);
                else
                    check(probes.leaseDeadline(slot) == before[slot]);
            }
            break;
        }
        case 4: {
            const uint8_t slot = in.byte() % 4;
            writer.modes[slot] = in.byte();
            break;
        }
        case 5:
            writer.refuse = !writer.refuse;
            break;
        case 6:
            probes.clearSlotEvents(in.byte());
            break;
        case 7:
            probes.clearPending();
            check(!flushTimer.isActive());
            break;
        case 8:
            probes.reset();
            check(!leaseTimer.isActive() && !flushTimer.isActive());
            break;
        default:
            probes.scheduleLeaseTimer(in.i64());
            break;
        }
        check(probes.leaseDeadline(0) == 0);
    }
    return 0;
}
