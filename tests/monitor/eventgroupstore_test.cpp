/*
 * Tests of EventGroupStore, which gathers monitor events into groups: an input event or a monitor
 * marker opens a group, and later outputs join it as children, each group taking the next sequence
 * number. The newest group is hidden from readers until markRead; query pages through readable
 * groups by sequence number and reports when older ones were lost; dropOldest,
 * dropOldestChildrenOfLast and clear trim the store. The store sits on a storage given as {kind,
 * capacity}: ring() asks for kind 1, a ring of fixed capacity, and several tests repeat with kinds
 * 0 and 1 where behaviour must match. The last tests drive RingEventGroupStorage and
 * GrowingEventGroupStorage directly.
 */
#include "monitor/eventgroupstore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_eventgroupstore_test {

namespace {

// Every event made here differs only by key, so comparisons tell events apart by key, ticks, type
// and direction.
midi_event_t note(uint8_t key) { return midi_event_make(0, 0x9, 0x90, key, 100); }

event_t in(uint32_t ticks, uint8_t key = 60, uint16_t type = EVENT_TYPE_EVENT)
{
    return event_make_midi(ticks, type, EVENT_DIRECTION_INPUT, note(key));
}

// Default key 64 keeps outputs unequal to inputs, whose default is 60.
event_t out(uint32_t ticks, uint8_t key = 64, uint16_t type = EVENT_TYPE_EVENT)
{
    return event_make_midi(ticks, type, EVENT_DIRECTION_OUTPUT, note(key));
}

// An output of type EVENT_TYPE_TIMED; the grouping rule places it by tick, not by direction.
event_t timed(uint32_t ticks, uint8_t key = 62) { return out(ticks, key, EVENT_TYPE_TIMED); }

std::vector<uint64_t> seqs(const std::vector<EventGroup> &groups)
{
    std::vector<uint64_t> s;
    for (const EventGroup &g : groups)
        s.push_back(g.seq);
    return s;
}

// Reads by index, so it includes the newest group that query still hides.
std::vector<uint64_t> heldSeqs(const EventGroupStore &store)
{
    std::vector<uint64_t> s;
    for (uint32_t i = 0; i < store.size(); ++i)
        s.push_back(store.groupAt(i)->seq);
    return s;
}

// Kind 1 with a capacity: a ring that overwrites its oldest group when full.
EventGroupStore ring(int capacity) { return EventGroupStore({1, capacity}); }

// Opens `count` groups of one input event each, then marks them read.
void addGroups(EventGroupStore &store, int count, uint32_t firstTicks = 100)
{
    std::vector<event_t> events;
    for (int i = 0; i < count; ++i)
        events.push_back(in(firstTicks + uint32_t(i)));
    // Each input opens its own group, so the i-th new group has ticks firstTicks + i; markRead
    // then makes the last one readable too.
    store.addEvents(events, nullptr);
    store.markRead();
}

TEST(EventRecord, LayoutAndPayloads)
{
    // Helpers leave unused payload bytes zero, so two events made with the same fields compare
    // equal.
    static_assert(sizeof(event_t) == 16);
    const event_t zero{};
    for (uint8_t b : zero.payload.raw)
        EXPECT_EQ(b, 0);

    const event_t m = event_make_midi(7, EVENT_TYPE_MAPPING, EVENT_DIRECTION_OUTPUT, note(61));
    EXPECT_EQ(m.ticks, 7u);
    EXPECT_EQ(m.type, EVENT_TYPE_MAPPING);
    EXPECT_EQ(m.direction, EVENT_DIRECTION_OUTPUT);
    EXPECT_EQ(m.payload.midi, note(61));
    EXPECT_EQ(m.payload.raw[4], 0); // the rest of the payload stays zero

    const event_t p = event_make_param(8, EVENT_DIRECTION_INPUT, 5, 0x12345678);
    EXPECT_EQ(p.type, EVENT_TYPE_PARAM_CHANGE);
    EXPECT_EQ(p.payload.param.paramIndex, 5u);
    EXPECT_EQ(p.payload.param.value, 0x12345678u);

    // The caught-up marker carries how many input and output events overflowed, and has no
    // direction.
    const event_t c = event_make_caught_up(9, 3, 4);
    EXPECT_EQ(c.type, EVENT_TYPE_MONITOR_CAUGHT_UP);
    EXPECT_EQ(c.direction, EVENT_DIRECTION_NONE);
    EXPECT_EQ(c.payload.overflow.overflowInEvents, 3u);
    EXPECT_EQ(c.payload.overflow.overflowOutEvents, 4u);

    EXPECT_EQ(event_make_behind(1).type, EVENT_TYPE_MONITOR_BEHIND);
    EXPECT_EQ(m, m);
    EXPECT_NE(m, event_make_midi(7, EVENT_TYPE_MAPPING, EVENT_DIRECTION_OUTPUT, note(62)));
}

TEST(EventGroupStore, FreshStoreAnswersEmpty)
{
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        EventGroupStore store({kind, 4});
        // An empty store answers with zero sequence numbers and, as the last check shows, returns
        // since as resumeAfterSeq.
        const auto r = store.query(0, 50);
        EXPECT_EQ(r.oldestSeq, 0u);
        EXPECT_EQ(r.latestSeq, 0u);
        EXPECT_EQ(r.resumeAfterSeq, 0u);
        EXPECT_FALSE(r.truncated);
        EXPECT_TRUE(r.groups.empty());
        EXPECT_EQ(store.size(), 0u);
        EXPECT_EQ(store.lastGroup(), nullptr);
        EXPECT_EQ(store.groupAt(0), nullptr);
        // A query after some other number still resumes where the caller asked.
        EXPECT_EQ(store.query(17, 0).resumeAfterSeq, 17u);
    }
}

TEST(EventGroupStore, InputOpensGroupsOutputsJoinAndTheNewestStaysUnreadUntilMarked)
{
    EventGroupStore store;
    const EventGroupMetadata meta{10, 13, 7, 1};
    // in, out, out, in: the first input takes both outputs and the last input opens group 2 with
    // none, so only index 0 is listed as extended.
    const auto r = store.addEvents(std::vector<event_t>{in(1, 60), out(2, 64), out(3, 67), in(4, 62)}, &meta);
    EXPECT_EQ(r.firstNewIndex, 0);
    EXPECT_EQ(r.newGroupCount, 2);
    EXPECT_EQ(r.extendedIndexes, std::vector<int>({0}));
    ASSERT_EQ(store.size(), 2u);

    const EventGroup *first = store.groupAt(0);
    EXPECT_EQ(first->seq, 1u);
    EXPECT_EQ(first->metadata, meta);
    EXPECT_EQ(first->source, in(1, 60));
    EXPECT_EQ(first->children, (std::vector<event_t>{out(2, 64), out(3, 67)}));
    EXPECT_EQ(store.lastGroup()->seq, 2u);
    EXPECT_TRUE(store.lastGroup()->children.empty());
    // Only group 1 is readable: the newest group stays unread until markRead.
    EXPECT_EQ(store.readableCount(), 1u);

    auto q = store.query(0, 50);
    EXPECT_EQ(seqs(q.groups), std::vector<uint64_t>({1}));
    EXPECT_EQ(q.oldestSeq, 1u);
    // latestSeq is 1, not 2, since it counts only readable groups.
    EXPECT_EQ(q.latestSeq, 1u);
    EXPECT_EQ(q.resumeAfterSeq, 1u);
    EXPECT_FALSE(q.truncated);
    // Deep copy: the children came along.
    EXPECT_EQ(q.groups[0].children.size(), 2u);

    store.markRead();
    q = store.query(0, 50);
    EXPECT_EQ(seqs(q.groups), std::vector<uint64_t>({1, 2}));
    EXPECT_EQ(q.latestSeq, 2u);
    EXPECT_EQ(q.resumeAfterSeq, 2u);

    // Events joining a group that was read stay visible with it; a new group hides only itself.
    store.addEvents(std::vector<event_t>{out(5, 70), in(6)}, nullptr);
    // out(5) joined the already read group 2, and in(6) opened group 3, which alone is hidden.
    EXPECT_EQ(store.readableCount(), 2u);
    q = store.query(1, 0);
    ASSERT_EQ(seqs(q.groups), std::vector<uint64_t>({2}));
    EXPECT_EQ(q.groups[0].children, std::vector<event_t>{out(5, 70)});
    EXPECT_EQ(store.lastGroup()->metadata, EventGroupMetadata{}); // opened without metadata
}

TEST(EventGroupStore, GroupingRule)
{
    struct Case
    {
        const char *name;
        std::vector<event_t> events;
        std::vector<size_t> childrenPerGroup;
    };
    // Each batch goes into an empty store and gives children per new group. {in(5), timed(6),
    // out(6)}: timed(6) has another tick than the input, so it opens a group and out(6) joins it,
    // giving {0, 1}. An output with no group yet is dropped; behind and caught-up markers open a
    // group whatever their direction; input events open; events of any other direction join.
    const Case cases[] = {
        {"output first is dropped", {out(1)}, {}},
        {"output first then input", {out(1), in(2), out(3)}, {1}},
        {"timed of one tick share a group", {timed(5, 60), timed(5, 61)}, {1}},
        {"timed of different ticks", {timed(5), timed(6)}, {0, 0}},
        {"timed joins an input of the same tick", {in(5), timed(5)}, {1}},
        {"timed after a different tick input", {in(5), timed(6), out(6)}, {0, 1}},
        {"behind marker opens and outputs join it", {in(1), event_make_behind(2), out(3)}, {0, 1}},
        {"caught-up marker opens and outputs join it", {event_make_caught_up(2, 1, 1), out(3), out(4)}, {2}},
        {"output behind marker still opens", {[] { event_t e = event_make_behind(2); e.direction = EVENT_DIRECTION_OUTPUT; return e; }()}, {0}},
        {"output param change joins", {in(1), event_make_param(2, EVENT_DIRECTION_OUTPUT, 1, 2)}, {1}},
        {"input param change opens", {in(1), event_make_param(2, EVENT_DIRECTION_INPUT, 1, 2)}, {0, 0}},
        {"mapping and drop outputs join", {in(1), out(2, 1, EVENT_TYPE_MAPPING), out(3, 1, EVENT_TYPE_MAPPED_DROP)}, {2}},
        {"unknown type output joins", {in(1), out(2, 1, 9)}, {1}},
        {"unknown direction joins", {in(1), [] { event_t e = out(2); e.direction = 7; return e; }()}, {1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EventGroupStore store;
        // countNewGroups must predict what addEvents then does.
        EXPECT_EQ(store.countNewGroups(c.events), int(c.childrenPerGroup.size()));
        const auto r = store.addEvents(c.events, nullptr);
        EXPECT_EQ(r.newGroupCount, int(c.childrenPerGroup.size()));
        // firstNewIndex is -1 when the batch opened no group.
        EXPECT_EQ(r.firstNewIndex, c.childrenPerGroup.empty() ? -1 : 0);
        ASSERT_EQ(store.size(), c.childrenPerGroup.size());
        for (size_t i = 0; i < c.childrenPerGroup.size(); ++i)
            EXPECT_EQ(store.groupAt(uint32_t(i))->children.size(), c.childrenPerGroup[i]) << "group " << i;
    }
}

TEST(EventGroupStore, CountNewGroupsMatchesAddAcrossBatches)
{
    // The count for a batch depends on the group left by the previous one (timed events of the
    // same tick join it).
    EventGroupStore store;
    store.addEvents(std::vector<event_t>{timed(9)}, nullptr);
    // timed(9) and out(9) join the held group at index 0; timed(10) opens index 1 and the second
    // joins it; in(11) opens index 2; timed(12) opens index 3 with no children. Three new groups,
    // the first at index 1.
    const std::vector<event_t> next{timed(9), out(9), timed(10), timed(10), in(11), timed(11), timed(12)};
    const int counted = store.countNewGroups(next);
    EXPECT_EQ(counted, 3);
    EXPECT_EQ(store.size(), 1u); // counting changed nothing
    const auto r = store.addEvents(next, nullptr);
    EXPECT_EQ(r.newGroupCount, counted);
    EXPECT_EQ(r.firstNewIndex, 1);
    // in(11) took timed(11) of its own tick.
    EXPECT_EQ(r.extendedIndexes, std::vector<int>({0, 1, 2}));
}

TEST(EventGroupStore, ExtendedOnlyOnFirstChild)
{
    EventGroupStore store;
    auto r = store.addEvents(std::vector<event_t>{in(1), out(2)}, nullptr);
    EXPECT_EQ(r.extendedIndexes, std::vector<int>({0}));
    r = store.addEvents(std::vector<event_t>{out(3), out(4)}, nullptr);
    // Group 0 already had a child, so further children do not list it again.
    EXPECT_TRUE(r.extendedIndexes.empty());
    EXPECT_EQ(r.newGroupCount, 0);
    EXPECT_EQ(r.firstNewIndex, -1);
    r = store.addEvents(std::vector<event_t>{in(5), out(6), in(7), out(8), out(9)}, nullptr);
    EXPECT_EQ(r.firstNewIndex, 1);
    // in(5) opens index 1 and in(7) index 2; index 2 is listed once although it gets two outputs.
    EXPECT_EQ(r.extendedIndexes, std::vector<int>({1, 2}));
}

TEST(EventGroupStore, QueryPagesWithLimitAndResume)
{
    EventGroupStore store;
    addGroups(store, 5);
    struct Case { const char *name; uint64_t since; uint32_t max; std::vector<uint64_t> groups; uint64_t resume; };
    // max 0 means no limit; resumeAfterSeq is the last returned seq, or since itself when nothing
    // comes back, as with 1000.
    const Case cases[] = {
        {"one at a time", 0, 1, {1}, 1},
        {"next page", 1, 2, {2, 3}, 3},
        {"no limit", 2, 0, {3, 4, 5}, 5},
        {"limit above what is left", 3, 50, {4, 5}, 5},
        {"after the latest", 5, 50, {}, 5},
        {"far after the latest", 1000, 50, {}, 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = store.query(c.since, c.max);
        EXPECT_EQ(seqs(r.groups), c.groups);
        EXPECT_EQ(r.resumeAfterSeq, c.resume);
        EXPECT_EQ(r.oldestSeq, 1u);
        EXPECT_EQ(r.latestSeq, 5u);
        EXPECT_FALSE(r.truncated);
    }
    // Paging through with resumeAfterSeq visits every group once.
    std::vector<uint64_t> seen;
    uint64_t since = 0;
    // The guard ends the loop if resumeAfterSeq ever stops advancing.
    for (int guard = 0; guard < 10; ++guard) {
        const auto r = store.query(since, 2);
        if (r.groups.empty())
            break;
        for (const EventGroup &g : r.groups)
            seen.push_back(g.seq);
        since = r.resumeAfterSeq;
    }
    EXPECT_EQ(seen, std::vector<uint64_t>({1, 2, 3, 4, 5}));
}

TEST(EventGroupStore, RingWrapsAndReportsTruncation)
{
    EventGroupStore store = ring(3);
    addGroups(store, 5);
    // Capacity 3 after five groups: seqs 1 and 2 were overwritten.
    EXPECT_EQ(heldSeqs(store), std::vector<uint64_t>({3, 4, 5}));

    struct Case { uint64_t since; bool truncated; std::vector<uint64_t> groups; };
    // truncated when the group right after since is gone: since 1 needs seq 2, which is lost;
    // since 2 needs seq 3, which is held.
    const Case cases[] = {
        {0, true, {3, 4, 5}},
        {1, true, {3, 4, 5}},
        {2, false, {3, 4, 5}},
        {4, false, {5}},
        {5, false, {}},
        // The comparison is unsigned: the largest number wraps to 0 and reads as truncated.
        {std::numeric_limits<uint64_t>::max(), true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.since);
        const auto r = store.query(c.since, 0);
        EXPECT_EQ(r.truncated, c.truncated);
        EXPECT_EQ(seqs(r.groups), c.groups);
        EXPECT_EQ(r.oldestSeq, 3u);
        EXPECT_EQ(r.latestSeq, 5u);
    }
}

TEST(EventGroupStore, FullRingKeepsTheNewestGroupUnreadAndReusesSlots)
{
    EventGroupStore store = ring(2);
    // Group 1 holds out(2) and out(3); group 2 holds out(5) and stays unread, so one group is
    // readable.
    auto r = store.addEvents(std::vector<event_t>{in(1), out(2), out(3), in(4), out(5)}, nullptr);
    EXPECT_EQ(r.firstNewIndex, 0);
    EXPECT_EQ(store.readableCount(), 1u);
    // The ring is full: the next group overwrites seq 1 and takes the newest index.
    r = store.addEvents(std::vector<event_t>{in(6)}, nullptr);
    // Indexes count from the oldest held group, so the new group at the newest position of a ring
    // of two is index 1.
    EXPECT_EQ(r.firstNewIndex, 1);
    EXPECT_EQ(heldSeqs(store), std::vector<uint64_t>({2, 3}));
    EXPECT_EQ(store.readableCount(), 1u);
    EXPECT_TRUE(store.lastGroup()->children.empty()); // the reused slot's old children are gone
    EXPECT_EQ(store.lastGroup()->source, in(6));
    auto q = store.query(0, 0);
    // Group 3 is unread, so only group 2 comes back, with its child.
    EXPECT_EQ(seqs(q.groups), std::vector<uint64_t>({2}));
    EXPECT_EQ(q.groups[0].children, std::vector<event_t>{out(5)});
    // An output now joins seq 3 in the slot that held seq 1.
    r = store.addEvents(std::vector<event_t>{out(7)}, nullptr);
    EXPECT_EQ(r.extendedIndexes, std::vector<int>({1}));
    store.markRead();
    q = store.query(0, 0);
    EXPECT_EQ(seqs(q.groups), std::vector<uint64_t>({2, 3}));
    EXPECT_EQ(q.groups[1].children, std::vector<event_t>{out(7)});
}

TEST(EventGroupStore, RingOfCapacityZeroWorksAsOneSlot)
{
    for (int capacity : {0, -5}) {
        SCOPED_TRACE(capacity);
        EventGroupStore store = ring(capacity);
        EXPECT_EQ(store.groupAt(0), nullptr);
        addGroups(store, 3);
        EXPECT_EQ(heldSeqs(store), std::vector<uint64_t>({3}));
        const auto q = store.query(0, 0);
        // Groups 1 and 2 are gone, so a query from 0 is truncated.
        EXPECT_TRUE(q.truncated);
        EXPECT_EQ(seqs(q.groups), std::vector<uint64_t>({3}));
    }
}

TEST(EventGroupStore, ClearRestartsSequences)
{
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        EventGroupStore store({kind, 3});
        addGroups(store, 4);
        store.clear();
        EXPECT_EQ(store.size(), 0u);
        EXPECT_EQ(store.readableCount(), 0u);
        EXPECT_TRUE(store.query(0, 0).groups.empty());
        // An output right after clear has no group to join.
        auto r = store.addEvents(std::vector<event_t>{out(1), in(2)}, nullptr);
        // out(1) is dropped and in(2) opens a group numbered 1 again.
        EXPECT_EQ(r.newGroupCount, 1);
        EXPECT_TRUE(r.extendedIndexes.empty());
        EXPECT_EQ(store.lastGroup()->seq, 1u);
        EXPECT_TRUE(store.lastGroup()->children.empty());
        store.markRead();
        EXPECT_EQ(store.query(0, 0).oldestSeq, 1u);
    }
}

TEST(RingEventGroupStorage, SlotsWrapInOrder)
{
    RingEventGroupStorage storage(3);
    EXPECT_EQ(storage.capacity(), 3u);
    EXPECT_EQ(storage.last(), nullptr);
    for (uint64_t s = 1; s <= 7; ++s) {
        // Each append returns seq 0 and no children, even for a slot reused after the resize
        // below.
        EventGroup *g = storage.append();
        EXPECT_EQ(g->seq, 0u);
        EXPECT_TRUE(g->children.empty());
        g->seq = s;
        g->children.resize(size_t(s)); // a reused slot must come back empty
    }
    ASSERT_EQ(storage.size(), 3u);
    // Seven appends into three slots keep 5, 6 and 7; at(i) counts from the oldest and is nullptr
    // past size.
    EXPECT_EQ(storage.at(0)->seq, 5u);
    EXPECT_EQ(storage.at(2)->seq, 7u);
    EXPECT_EQ(storage.at(3), nullptr);
    EXPECT_EQ(storage.last()->seq, 7u);
    storage.clear();
    EXPECT_EQ(storage.size(), 0u);
    EXPECT_EQ(storage.last(), nullptr);
    EXPECT_EQ(storage.append()->seq, 0u);
    EXPECT_EQ(storage.size(), 1u);
}

TEST(GrowingEventGroupStorage, NeverForgetsUntilClear)
{
    GrowingEventGroupStorage storage;
    for (uint64_t s = 1; s <= 100; ++s)
        storage.append()->seq = s;
    EXPECT_EQ(storage.size(), 100u);
    EXPECT_EQ(storage.at(0)->seq, 1u);
    EXPECT_EQ(storage.last()->seq, 100u);
    EXPECT_EQ(storage.at(100), nullptr);
    storage.clear();
    EXPECT_EQ(storage.size(), 0u);
    EXPECT_EQ(storage.at(0), nullptr);
}

} // namespace

namespace {

// ---- dropping the oldest groups ----

TEST(EventGroupStoreDrop, EventCountFollowsGroupsAndChildren)
{
    for (const int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        EventGroupStore store({kind, 8});
        EXPECT_EQ(store.eventCount(), 0u);
        store.addEvents(std::vector<event_t>{out(1)}, nullptr); // dropped: no group yet
        EXPECT_EQ(store.eventCount(), 0u);
        // Groups [in1, out2, out3], [in4] and [timed5, timed5], since timed(5) has another tick
        // than in(4): 6 events; dropping the first group removes 3.
        store.addEvents(std::vector<event_t>{in(1), out(2), out(3), in(4), timed(5), timed(5)}, nullptr);
        EXPECT_EQ(store.eventCount(), 6u);
        store.dropOldest(1);
        EXPECT_EQ(store.eventCount(), 3u);
        store.clear();
        EXPECT_EQ(store.eventCount(), 0u);
    }
}

TEST(EventGroupStoreDrop, AFullRingCountsOnlyWhatItHolds)
{
    EventGroupStore store({1, 2});
    store.addEvents(std::vector<event_t>{in(1), out(2), out(3)}, nullptr);
    store.addEvents(std::vector<event_t>{in(4)}, nullptr);
    EXPECT_EQ(store.eventCount(), 4u);
    // in(5) replaces the three-event group and out(6) joins it: 1 + 2 = 3 events.
    store.addEvents(std::vector<event_t>{in(5), out(6)}, nullptr); // overwrites the group of three
    EXPECT_EQ(store.size(), 2u);
    EXPECT_EQ(store.eventCount(), 3u);
}

TEST(EventGroupStoreDrop, SequenceNumbersGoOnAndQueriesSayWhatIsGone)
{
    for (const int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        EventGroupStore store({kind, 16});
        addGroups(store, 6);
        // Seven groups, the seventh still unread.
        store.addEvents(std::vector<event_t>{in(200)}, nullptr); // open, unread
        ASSERT_EQ(store.readableCount(), 6u);

        store.dropOldest(2);
        EXPECT_EQ(heldSeqs(store), (std::vector<uint64_t>{3, 4, 5, 6, 7}));
        EXPECT_EQ(store.readableCount(), 4u); // the open group stays unread
        // Seq 3 was the third group addGroups opened, at ticks 100 + 2.
        EXPECT_EQ(store.groupAt(0)->source.ticks, 102u);

        const EventGroupStore::QueryResult after1 = store.query(1, 0);
        // Seq 2, the one after since 1, was dropped.
        EXPECT_TRUE(after1.truncated);
        EXPECT_EQ(after1.oldestSeq, 3u);
        EXPECT_EQ(seqs(after1.groups), (std::vector<uint64_t>{3, 4, 5, 6}));
        EXPECT_FALSE(store.query(2, 0).truncated);

        store.addEvents(std::vector<event_t>{in(300)}, nullptr);
        EXPECT_EQ(store.lastGroup()->seq, 8u);

        store.dropOldest(100); // more than held: everything goes
        EXPECT_EQ(store.size(), 0u);
        EXPECT_EQ(store.readableCount(), 0u);
        EXPECT_EQ(store.eventCount(), 0u);
        store.addEvents(std::vector<event_t>{in(400)}, nullptr);
        EXPECT_EQ(store.lastGroup()->seq, 9u); // only clear() restarts the numbering
    }
}

TEST(EventGroupStoreDrop, GroupsAboveALimitNeverCountTheNewestGroup)
{
    EventGroupStore store;
    // Groups of 1, 3, 2 and 4 events: 10 in all.
    store.addEvents(std::vector<event_t>{in(1), in(2), out(3), out(4), in(5), out(6), in(7), out(8), out(9), out(10)},
                    nullptr);
    ASSERT_EQ(store.eventCount(), 10u);
    struct Case
    {
        size_t limit;
        uint32_t groups;
    };
    // Counts the oldest groups to drop until at most limit events remain, never the newest. Limit
    // 7: dropping 1 leaves 9, then 3 leaves 6, so 2. Limit 0 would need all four but stops at 3.
    const Case cases[] = {{10, 0}, {100, 0}, {9, 1}, {7, 2}, {6, 2}, {5, 3}, {4, 3}, {0, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.limit);
        EXPECT_EQ(store.groupsAbove(c.limit), c.groups);
    }
    EXPECT_EQ(EventGroupStore().groupsAbove(0), 0u);
}

TEST(EventGroupStoreDrop, TheNewestGroupLosesItsOldestChildrenButKeepsItsFirst)
{
    EventGroupStore store;
    store.addEvents(std::vector<event_t>{in(1), out(2, 10), out(3, 11), out(4, 12), out(5, 13)}, nullptr);
    // Keeps the first child and drops the next two oldest, keys 11 and 12, leaving 10 and 13.
    store.dropOldestChildrenOfLast(2);
    const EventGroup *group = store.lastGroup();
    ASSERT_EQ(group->children.size(), 2u);
    EXPECT_EQ(group->children[0].payload.midi, note(10));
    EXPECT_EQ(group->children[1].payload.midi, note(13));
    // The source plus two children.
    EXPECT_EQ(store.eventCount(), 3u);
    // Asking for more than remains drops all but the first child.
    store.dropOldestChildrenOfLast(10);
    EXPECT_EQ(store.lastGroup()->children.size(), 1u);
    EXPECT_EQ(store.eventCount(), 2u);
    EventGroupStore empty;
    empty.dropOldestChildrenOfLast(3); // nothing to drop
    EXPECT_EQ(empty.eventCount(), 0u);
}

TEST(EventGroupStoreDrop, ARingReusesTheSlotsItDropped)
{
    EventGroupStore store({1, 3});
    addGroups(store, 3);
    // Dropping frees two slots of the ring of three.
    store.dropOldest(2);
    EXPECT_EQ(heldSeqs(store), (std::vector<uint64_t>{3}));
    // Two new groups fill the freed slots without overwriting; the next one overwrites seq 3, so
    // the oldest held is seq 4 at ticks 500.
    addGroups(store, 2, 500);
    EXPECT_EQ(heldSeqs(store), (std::vector<uint64_t>{3, 4, 5}));
    addGroups(store, 1, 600);
    EXPECT_EQ(heldSeqs(store), (std::vector<uint64_t>{4, 5, 6}));
    EXPECT_EQ(store.groupAt(0)->source.ticks, 500u);
}

} // namespace

} // namespace file_eventgroupstore_test
