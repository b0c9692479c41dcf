#pragma once

// Probe events in memory, grouped by cause: a group opens with one source event (usually a MIDI
// event that entered a pipeline) and collects the events the hub then sent out because of it.
// Groups are kept in arrival order and numbered by a 64-bit sequence number that starts at 1 and
// restarts at 1 only after clear(). Readers page through the complete groups with query().
//
// GUI thread only; not thread-safe. Groups are held by value, and query() returns deep copies, so
// no reader keeps a pointer into the store.
//
// An owner that must bound its memory (the monitor window keeps a store open for as long as it is
// shown, at the hub's full probe rate) drops the oldest groups with dropOldest(); sequence numbers
// go on, and a query after a dropped group says so with `truncated`.

#include "pipecore/eventrecord.h"

#include <QMetaType>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

// Where the batch that opened a group came from. All zero for a group opened without metadata.
struct EventGroupMetadata
{
    // Order numbers of the first and last event of the opening batch, in the one counter that the
    // hub link advances for every decoded event of every probe slot.
    uint64_t firstOrderId = 0;
    uint64_t lastOrderId = 0;
    uint8_t probeMode = 0; // the probe slot's mode byte when the batch was decoded
    uint32_t origin = 0;   // 1 for groups opened from a probe batch

    bool operator==(const EventGroupMetadata &other) const = default;
};

struct EventGroup
{
    uint64_t seq = 0;            // unique within the store until clear()
    EventGroupMetadata metadata; // of the batch that opened the group; never updated
    event_t source{};            // the event that opened the group
    std::vector<event_t> children; // the events that joined later, in arrival order
};

class EventGroupStore
{
public:
    struct Options
    {
        int kind = 0;     // 1: ring storage; any other value: growing storage
        int capacity = 0; // ring capacity in groups (0 or less works as 1); ignored when growing
    };

    // Where the groups live. Pointers it returns stay valid only until the next append or clear.
    class IStorage
    {
    public:
        virtual ~IStorage() = default;
        virtual void clear() = 0;
        virtual uint32_t size() const = 0;
        // Index 0 is the oldest group held; null when index >= size().
        virtual EventGroup *at(uint32_t index) = 0;
        virtual EventGroup *last() = 0; // null when empty
        // Makes room for one more group, zeroed with no children, and returns it.
        virtual EventGroup *append() = 0;
        // Forgets the `count` oldest groups (all of them when count >= size()).
        virtual void dropOldest(uint32_t count) = 0;
    };

    struct AddResult
    {
        int firstNewIndex = -1;           // storage index of the first group opened, -1 when none
        int newGroupCount = 0;
        std::vector<int> extendedIndexes; // groups that received their first child, in that order
    };

    struct QueryResult
    {
        uint64_t oldestSeq = 0;
        uint64_t latestSeq = 0;
        uint64_t resumeAfterSeq = 0; // pass it as the next sinceSeq
        bool truncated = false;      // groups after sinceSeq are no longer held
        std::vector<EventGroup> groups;
    };

    EventGroupStore(); // growing storage
    explicit EventGroupStore(Options options);
    ~EventGroupStore();
    EventGroupStore(const EventGroupStore &) = delete;
    EventGroupStore &operator=(const EventGroupStore &) = delete;

    // Files the events in order. An event that does not open a group joins the newest group; one
    // that arrives while the store is empty is dropped. metadata may be null.
    AddResult addEvents(std::span<const event_t> events, const EventGroupMetadata *metadata = nullptr);
    // How many groups addEvents would open for these events; changes nothing.
    int countNewGroups(std::span<const event_t> events) const;
    // Whether the event opens a group after last (null: no group yet).
    static bool opensNewGroup(const event_t &event, const EventGroup *last);

    // Makes every group held visible to query(), the newest included.
    void markRead();
    void clear();

    // Forgets the `count` oldest groups (all of them when count >= size()). The others keep their
    // sequence numbers and their order; the readable ones stay readable.
    void dropOldest(uint32_t count);
    // Forgets the `count` oldest child events of the newest group (at most all but its first
    // child, which stays the group's first answer). For a group that alone outgrows a bound.
    void dropOldestChildrenOfLast(size_t count);
    // How many of the oldest groups would have to go so that at most `limit` events stay held;
    // never counts the newest group (it may still grow), so the answer is below size().
    uint32_t groupsAbove(size_t limit) const;

    uint32_t size() const;
    // Events held: every group's source and children.
    size_t eventCount() const { return m_eventCount; }
    // Not limited to the readable groups. Null outside 0..size()-1.
    const EventGroup *groupAt(uint32_t index) const;
    const EventGroup *lastGroup() const;
    // Groups below this index are complete and visible to query().
    uint32_t readableCount() const { return m_readableCount; }

    // The readable groups whose seq is above sinceSeq, oldest first, at most maxGroups of them
    // (0: no limit). Changes nothing.
    QueryResult query(uint64_t sinceSeq, uint32_t maxGroups) const;

private:
    EventGroup *newGroup(const event_t &event, const EventGroupMetadata *metadata);

    std::unique_ptr<IStorage> m_storage;
    uint64_t m_nextSeq = 1;
    uint32_t m_readableCount = 0;
    size_t m_eventCount = 0;
};

// Keeps every group until clear() or dropOldest(). A deque, so that dropping the oldest groups
// of a long session costs only what is dropped.
class GrowingEventGroupStorage : public EventGroupStore::IStorage
{
public:
    void clear() override;
    uint32_t size() const override;
    EventGroup *at(uint32_t index) override;
    EventGroup *last() override;
    EventGroup *append() override;
    void dropOldest(uint32_t count) override;

private:
    std::deque<EventGroup> m_groups;
};

// Keeps the newest `capacity` groups; a new group overwrites the oldest one and reuses its
// children's allocation, so memory stays bounded.
class RingEventGroupStorage : public EventGroupStore::IStorage
{
public:
    explicit RingEventGroupStorage(int capacity);

    void clear() override;
    uint32_t size() const override;
    EventGroup *at(uint32_t index) override;
    EventGroup *last() override;
    EventGroup *append() override;
    void dropOldest(uint32_t count) override;

    uint32_t capacity() const { return uint32_t(m_slots.size()); }

private:
    std::vector<EventGroup> m_slots;
    uint32_t m_head = 0;  // slot of the oldest group
    uint32_t m_count = 0; // groups held
};

Q_DECLARE_METATYPE(EventGroupMetadata)
