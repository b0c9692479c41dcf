/*
 * Two storages sit behind EventGroupStore::IStorage: a deque that grows, and a fixed vector of
 * slots used as a ring. EventGroupStore files events into groups on the storage chosen by Options
 * and keeps three counters: the next sequence number, how many of the oldest groups are readable,
 * and the total events held. addEvents uses opensNewGroup to decide, per event, between opening a
 * group through newGroup and joining the newest group. query bisects the readable groups by seq
 * and copies one page out, while dropOldest and groupsAbove let an owner bound memory with
 * eventCount kept exact.
 */
#include "monitor/eventgroupstore.h"

#include <algorithm>

namespace {

void resetGroup(EventGroup *group)
{
    group->seq = 0;
    group->metadata = {};
    group->source = {};
    group->children.clear(); // keeps the allocation for the next group in this slot
}

} // namespace

// ---- storages ----

void GrowingEventGroupStorage::clear()
{
    // Give the memory back: a cleared monitor should not keep the peak of a long session.
    std::deque<EventGroup>().swap(m_groups);
}

uint32_t GrowingEventGroupStorage::size() const { return uint32_t(m_groups.size()); }

EventGroup *GrowingEventGroupStorage::at(uint32_t index)
{
    return index < m_groups.size() ? &m_groups[index] : nullptr;
}

EventGroup *GrowingEventGroupStorage::last() { return m_groups.empty() ? nullptr : &m_groups.back(); }

EventGroup *GrowingEventGroupStorage::append()
{
    m_groups.emplace_back();
    return &m_groups.back();
}

void GrowingEventGroupStorage::dropOldest(uint32_t count)
{
    // Dropping everything goes through clear, which also frees the memory.
    if (count >= m_groups.size()) {
        clear();
        return;
    }
    m_groups.erase(m_groups.begin(), m_groups.begin() + count);
}

RingEventGroupStorage::RingEventGroupStorage(int capacity)
    : m_slots(size_t(std::max(capacity, 0)))
{
}

void RingEventGroupStorage::clear()
{
    for (EventGroup &slot : m_slots)
        resetGroup(&slot);
    m_head = 0;
    m_count = 0;
}

uint32_t RingEventGroupStorage::size() const { return m_count; }

EventGroup *RingEventGroupStorage::at(uint32_t index)
{
    if (m_slots.empty() || index >= m_count)
        return nullptr;
    // For example, capacity 4, head 3 and index 2 give slot (3+2)%4 = 1. The 64-bit sum keeps
    // head+index from wrapping.
    return &m_slots[(uint64_t(m_head) + index) % m_slots.size()];
}

EventGroup *RingEventGroupStorage::last()
{
    if (m_count == 0)
        return nullptr;
    return &m_slots[(uint64_t(m_head) + m_count - 1) % m_slots.size()];
}

EventGroup *RingEventGroupStorage::append()
{
    // A zero-capacity ring works as a single slot.
    if (m_slots.empty())
        m_slots.resize(1);
    const uint32_t capacity = uint32_t(m_slots.size());
    EventGroup *slot;
    // When full, the oldest slot is reused and the head moves on while the count stays. Every
    // group's index therefore drops by one.
    if (m_count == capacity) {
        slot = &m_slots[m_head];
        m_head = (m_head + 1) % capacity;
    } else {
        slot = &m_slots[(uint64_t(m_head) + m_count) % capacity];
        ++m_count;
    }
    // The reset happens after the slot is chosen, which clears an overwritten group's children.
    resetGroup(slot);
    return slot;
}

void RingEventGroupStorage::dropOldest(uint32_t count)
{
    if (m_slots.empty())
        return;
    count = std::min(count, m_count);
    for (uint32_t i = 0; i < count; ++i) {
        resetGroup(&m_slots[m_head]);
        m_head = (m_head + 1) % uint32_t(m_slots.size());
    }
    m_count -= count;
    // An emptied ring restarts at slot 0.
    if (m_count == 0)
        m_head = 0;
}

// ---- store ----

EventGroupStore::EventGroupStore()
    : EventGroupStore(Options{0, 0})
{
}

EventGroupStore::EventGroupStore(Options options)
{
    if (options.kind == 1)
        m_storage = std::make_unique<RingEventGroupStorage>(options.capacity);
    else
        m_storage = std::make_unique<GrowingEventGroupStorage>();
}

EventGroupStore::~EventGroupStore() = default;

bool EventGroupStore::opensNewGroup(const event_t &event, const EventGroup *last)
{
    if (event.direction == EVENT_DIRECTION_INPUT)
        return true;
    if (event.type == EVENT_TYPE_MONITOR_BEHIND || event.type == EVENT_TYPE_MONITOR_CAUGHT_UP)
        return true;
    // This compares with the newest group's source whatever its type. An input event at ticks 100
    // followed by a timed event at ticks 100 puts the timed event into that input's group.
    if (event.type == EVENT_TYPE_TIMED)
        return !(last && last->source.ticks == event.ticks); // timed events of one tick share a group
    return false;
}

EventGroupStore::AddResult EventGroupStore::addEvents(std::span<const event_t> events,
                                                      const EventGroupMetadata *metadata)
{
    AddResult result;
    for (const event_t &event : events) {
        if (opensNewGroup(event, m_storage->last())) {
            const uint32_t count = m_storage->size();
            // The readable count is raised to all groups held; newGroup then lowers it by one so
            // that the newly opened group is excluded.
            if (m_readableCount < count)
                m_readableCount = count; // the groups before the new one are complete
            // A full ring keeps its size: the new group then takes the newest index.
            newGroup(event, metadata);
            // The new group is always the last index, both when the storage grows and when a full
            // ring overwrites.
            const int index = int(m_storage->size() - 1);
            if (result.newGroupCount == 0)
                result.firstNewIndex = index;
            ++result.newGroupCount;
            continue;
        }
        EventGroup *last = m_storage->last();
        if (!last)
            continue; // nothing to join yet
        const bool first = last->children.empty();
        last->children.push_back(event);
        ++m_eventCount;
        // An index is recorded only for a group's first child, so a group appears once per call.
        if (first)
            result.extendedIndexes.push_back(int(m_storage->size() - 1));
    }
    return result;
}

int EventGroupStore::countNewGroups(std::span<const event_t> events) const
{
    // Only the source's ticks take part in the rule, so a copy of the source is scratch enough.
    const EventGroup *stored = m_storage->last();
    EventGroup scratch;
    bool haveGroup = stored != nullptr;
    if (haveGroup)
        scratch.source = stored->source;
    int count = 0;
    for (const event_t &event : events) {
        // Each group this opens becomes the "last" for the following events, just as in addEvents.
        if (opensNewGroup(event, haveGroup ? &scratch : nullptr)) {
            ++count;
            scratch.source = event;
            haveGroup = true;
        }
    }
    return count;
}

EventGroup *EventGroupStore::newGroup(const event_t &event, const EventGroupMetadata *metadata)
{
    // A full ring overwrites its oldest group: its events are no longer held.
    const uint32_t before = m_storage->size();
    const EventGroup *oldest = m_storage->at(0);
    // The count is taken before append, because a full ring resets that very slot.
    const size_t oldestEvents = oldest ? 1 + oldest->children.size() : 0;
    EventGroup *group = m_storage->append();
    // An unchanged size means the oldest group was overwritten, so its events are no longer held.
    // Growing storage always grows, so this never applies to it.
    if (before > 0 && m_storage->size() == before)
        m_eventCount -= oldestEvents;
    ++m_eventCount;
    if (metadata)
        group->metadata = *metadata;
    group->seq = m_nextSeq++;
    group->source = event;
    const uint32_t count = m_storage->size();
    // For example, with 5 groups held and 5 readable, the readable count becomes 4.
    m_readableCount = std::min(m_readableCount, count == 0 ? 0 : count - 1); // open groups stay unread
    return group;
}

void EventGroupStore::markRead() { m_readableCount = m_storage->size(); }

void EventGroupStore::clear()
{
    m_storage->clear();
    // Sequence numbers restart at 1 only here.
    m_nextSeq = 1;
    m_readableCount = 0;
    m_eventCount = 0;
}

void EventGroupStore::dropOldest(uint32_t count)
{
    count = std::min(count, m_storage->size());
    if (count == 0)
        return;
    for (uint32_t i = 0; i < count; ++i)
        m_eventCount -= 1 + m_storage->at(i)->children.size();
    m_storage->dropOldest(count);
    // The readable count shrinks by the dropped count, with a floor of 0: readable 3 and drop 5
    // give 0.
    m_readableCount = m_readableCount > count ? m_readableCount - count : 0;
}

void EventGroupStore::dropOldestChildrenOfLast(size_t count)
{
    EventGroup *last = m_storage->last();
    if (!last || last->children.size() < 2)
        return;
    count = std::min(count, last->children.size() - 1);
    // For example, 5 children with count 10 clamps to 4, and only the first child stays.
    last->children.erase(last->children.begin() + 1, last->children.begin() + 1 + long(count));
    m_eventCount -= count;
}

uint32_t EventGroupStore::groupsAbove(size_t limit) const
{
    const uint32_t count = m_storage->size();
    size_t held = m_eventCount;
    uint32_t drop = 0;
    // The drop+1 < count bound always keeps the newest group. For groups of 4, 5 and 6 events (15
    // held) with limit 10, dropping the first leaves 11 and the second leaves 6, so the answer is
    // 2.
    while (held > limit && drop + 1 < count) {
        held -= 1 + m_storage->at(drop)->children.size();
        ++drop;
    }
    return drop;
}

uint32_t EventGroupStore::size() const { return m_storage->size(); }

const EventGroup *EventGroupStore::groupAt(uint32_t index) const { return m_storage->at(index); }

const EventGroup *EventGroupStore::lastGroup() const { return m_storage->last(); }

EventGroupStore::QueryResult EventGroupStore::query(uint64_t sinceSeq, uint32_t maxGroups) const
{
    QueryResult result;
    result.resumeAfterSeq = sinceSeq;
    // With nothing readable, only resumeAfterSeq is set; it echoes sinceSeq.
    if (m_readableCount == 0)
        return result;
    const EventGroup *first = m_storage->at(0);
    const EventGroup *last = m_storage->at(m_readableCount - 1);
    if (!first || !last)
        return result;
    result.oldestSeq = first->seq;
    result.latestSeq = last->seq;
    // Truncated means the seq right after sinceSeq is gone: since 4 with oldest 7 gives 5 < 7, so
    // true, while since 6 gives 7 < 7, so false.
    result.truncated = sinceSeq + 1 < first->seq; // unsigned: since = 2^64-1 wraps to 0

    // Sequence numbers rise with the index, so the first group after sinceSeq is found by
    // bisection instead of a walk over a long session.
    uint32_t lo = 0;
    uint32_t hi = m_readableCount;
    while (lo < hi) {
        // This finds the first index whose seq is above sinceSeq: for seqs 3, 4, 5 and since 4, lo
        // ends at 2.
        const uint32_t mid = lo + (hi - lo) / 2;
        if (m_storage->at(mid)->seq > sinceSeq)
            hi = mid;
        else
            lo = mid + 1;
    }
    const uint32_t available = m_readableCount - lo;
    // A maxGroups of 0 means every available group is taken.
    const uint32_t take = maxGroups > 0 ? std::min(available, maxGroups) : available;
    result.groups.reserve(take);
    for (uint32_t i = lo; i < lo + take; ++i)
        result.groups.push_back(*m_storage->at(i));
    // With no groups, resumeAfterSeq stays sinceSeq, so the next call asks again from the same
    // point.
    if (take > 0)
        result.resumeAfterSeq = result.groups.back().seq;
    return result;
}
