// Probe events are outside input: whatever records the hub reports, in whatever order, the event
// group stores (growing and ring) keep their sequence numbers, readable range and query answers
// consistent, and the event model stays a valid item model (checked by Qt's model tester, which
// aborts on a fault) whose rows match a store fed the same events.
//
// Input: byte 0 = ring capacity (0-7); then operations: a byte selects add (with 0-15 events of 16
// raw bytes each), markRead, query (since, max), clear, or dropping the oldest groups or children
// of a third store (growing) that only holds the same events.

#include "monitor/eventgroupstore.h"
#include "monitor/eventmodel.h"

#include <QAbstractItemModelTester>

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

void checkStore(const EventGroupStore &store, int ringCapacity)
{
    check(store.readableCount() <= store.size());
    if (ringCapacity >= 0)
        check(store.size() <= uint32_t(ringCapacity > 0 ? ringCapacity : 1));
    for (uint32_t i = 1; i < store.size(); ++i)
        check(store.groupAt(i)->seq == store.groupAt(i - 1)->seq + 1);
    check(store.groupAt(store.size()) == nullptr);
    check((store.lastGroup() == nullptr) == (store.size() == 0));
    size_t events = 0;
    for (uint32_t i = 0; i < store.size(); ++i)
        events += 1 + store.groupAt(i)->children.size();
    check(store.eventCount() == events);
    const uint32_t above = store.groupsAbove(events / 2);
    check(store.size() == 0 ? above == 0 : above < store.size());
}

void checkQuery(const EventGroupStore &store, uint64_t since, uint32_t max)
{
    const EventGroupStore::QueryResult r = store.query(since, max);
    check(max == 0 || r.groups.size() <= max);
    uint64_t previous = since;
    for (const EventGroup &g : r.groups) {
        check(g.seq > previous);
        previous = g.seq;
    }
    check(r.resumeAfterSeq == previous);
    if (store.readableCount() == 0) {
        check(r.groups.empty() && r.oldestSeq == 0 && r.latestSeq == 0);
        return;
    }
    check(r.oldestSeq == store.groupAt(0)->seq);
    check(r.latestSeq == store.groupAt(store.readableCount() - 1)->seq);
    check(r.groups.empty() || r.groups.back().seq <= r.latestSeq);
}

void checkModel(const EventModel &model, const EventGroupStore &mirror)
{
    check(uint32_t(model.rowCount()) == mirror.size());
    for (uint32_t i = 0; i < mirror.size(); ++i) {
        const size_t children = mirror.groupAt(i)->children.size();
        check(model.rowCount(model.index(int(i), 0)) == (children > 1 ? int(children - 1) : 0));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int ringCapacity = data[0] % 8;
    EventGroupStore growing;
    EventGroupStore ring({1, ringCapacity});
    EventGroupStore dropping;
    EventModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    size_t at = 1;
    while (at < size) {
        const uint8_t op = data[at++];
        switch (op % 8) {
        case 0: case 1: case 2: case 3: {
            const size_t wanted = (op >> 3) % 16;
            std::vector<event_t> events;
            while (events.size() < wanted && size - at >= sizeof(event_t)) {
                event_t e;
                std::memcpy(&e, data + at, sizeof e);
                at += sizeof e;
                events.push_back(e);
            }
            const int counted = growing.countNewGroups(events);
            const EventGroupStore::AddResult r = growing.addEvents(events, nullptr);
            check(r.newGroupCount == counted);
            check((r.firstNewIndex < 0) == (counted == 0));
            const EventGroupStore::AddResult rr = ring.addEvents(events, nullptr);
            check(rr.newGroupCount == counted);
            dropping.addEvents(events, nullptr);
            model.addEvents(events);
            break;
        }
        case 4:
            growing.markRead();
            ring.markRead();
            break;
        case 5: {
            const uint64_t since = at < size ? data[at++] : 0;
            const uint32_t max = at < size ? data[at++] % 5 : 0;
            checkQuery(growing, since, max);
            checkQuery(ring, since, max);
            checkQuery(growing, ~uint64_t(0) - since, max);
            checkQuery(dropping, since, max);
            break;
        }
        case 6:
            if (op == 6) { // rare, so that stores grow
                growing.clear();
                ring.clear();
                model.clear();
            }
            break;
        case 7: {
            const uint32_t before = dropping.readableCount();
            const uint32_t count = (op >> 3) % 4;
            const uint32_t held = dropping.size();
            dropping.dropOldest(count);
            dropping.dropOldestChildrenOfLast(op >> 5);
            check(dropping.size() == (held > count ? held - count : 0));
            check(dropping.readableCount() == (before > count ? before - count : 0));
            break;
        }
        default:
            break;
        }
        checkStore(growing, -1);
        checkStore(ring, ringCapacity);
        checkStore(dropping, -1);
        checkModel(model, growing);
    }
    return 0;
}
