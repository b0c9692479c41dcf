#pragma once

// Runtime containers and routines shared by the stateful pipe kinds: a ring of entries over a
// fixed array, the pipeline's event queue, values with a presence bit, the held-note table with
// the engine's release packets, the per-port table of selected RPN/NRPN parameters, a note
// offset and the accent scaling of velocities.
//
// Kinds keep these in the 280-byte `PipeState` of their slot; pipe_state_as gives a typed view
// of it. Everything here tolerates damaged state (indices out of range read as empty) because a
// state array may hold any bytes.

#include "pipecore/ipipe.h"
#include "pipecore/midievent.h"
#include "pipecore/midipipes.h"
#include "pipecore/pipe.h"

#include <cstdint>
#include <type_traits>

// A typed view of a slot's state; null for no state. T must fit the 280 bytes.
template <class T>
T *pipe_state_as(PipeState *state)
{
    static_assert(sizeof(T) <= sizeof(PipeState), "the state layout must fit the slot's 280 bytes");
    static_assert(alignof(T) <= alignof(PipeState), "the state layout needs more alignment than a slot gives");
    static_assert(std::is_trivially_copyable_v<T>, "state layouts are plain bytes");
    return state ? reinterpret_cast<T *>(state->bytes) : nullptr;
}

// ---- Ring of entries -----------------------------------------------------------------------

// Header of a ring kept in a kind's state: the entries in use run from front up to back - 1,
// wrapping at the ring's size N; front == back means empty, so at most N - 1 entries are held.
struct RingHeader
{
    uint16_t front;
    uint16_t back;
};

// Operations on a ring whose header and N entries live elsewhere (usually in a PipeState).
// Positions are array indices as the find operations return them.
template <class T>
class EntryRing
{
public:
    // A header whose indices are not below n (damaged state) is emptied.
    EntryRing(RingHeader *header, T *entries, uint16_t n) : m_header(header), m_entries(entries), m_n(n)
    {
        if (m_n == 0 || m_header->front >= m_n || m_header->back >= m_n)
            m_header->front = m_header->back = 0;
    }

    uint16_t slotCount() const { return m_n; }
    uint16_t size() const { return m_n == 0 ? 0 : uint16_t((m_header->back + m_n - m_header->front) % m_n); }
    bool empty() const { return m_header->front == m_header->back; }
    bool full() const { return m_n == 0 || advance(m_header->back) == m_header->front; }

    bool pushBack(const T &entry)
    {
        if (full())
            return false;
        m_entries[m_header->back] = entry;
        m_header->back = advance(m_header->back);
        return true;
    }
    bool pushFront(const T &entry)
    {
        if (full())
            return false;
        m_header->front = retreat(m_header->front);
        m_entries[m_header->front] = entry;
        return true;
    }
    bool peekFront(T *out) const
    {
        if (empty())
            return false;
        *out = m_entries[m_header->front];
        return true;
    }
    bool peekBack(T *out) const
    {
        if (empty())
            return false;
        *out = m_entries[retreat(m_header->back)];
        return true;
    }
    bool popFront(T *out = nullptr)
    {
        if (empty())
            return false;
        if (out)
            *out = m_entries[m_header->front];
        m_header->front = advance(m_header->front);
        return true;
    }
    bool popBack(T *out = nullptr)
    {
        if (empty())
            return false;
        m_header->back = retreat(m_header->back);
        if (out)
            *out = m_entries[m_header->back];
        return true;
    }

    T &at(uint16_t position) { return m_entries[position % m_n]; }
    const T &at(uint16_t position) const { return m_entries[position % m_n]; }
    // The position of the first entry from the front that satisfies pred(const T &), or -1.
    template <class Pred>
    int findFromFront(Pred pred) const
    {
        for (uint16_t i = m_header->front; i != m_header->back; i = advance(i)) {
            if (pred(static_cast<const T &>(m_entries[i])))
                return i;
        }
        return -1;
    }
    // The position of the first entry from the back that satisfies pred, or -1.
    template <class Pred>
    int findFromBack(Pred pred) const
    {
        for (uint16_t i = m_header->back; i != m_header->front;) {
            i = retreat(i);
            if (pred(static_cast<const T &>(m_entries[i])))
                return i;
        }
        return -1;
    }
    // Removes every entry for which pred(T &) is true (pred may send events for it); the kept
    // entries move toward the front in their order. Gives the number removed.
    template <class Pred>
    uint16_t removeIf(Pred pred)
    {
        uint16_t write = m_header->front;
        uint16_t removed = 0;
        for (uint16_t read = m_header->front; read != m_header->back; read = advance(read)) {
            if (pred(m_entries[read])) {
                ++removed;
                continue;
            }
            if (write != read)
                m_entries[write] = m_entries[read];
            write = advance(write);
        }
        m_header->back = write;
        return removed;
    }
    // Calls fn(T &) for every entry from front to back.
    template <class Fn>
    void forEach(Fn fn)
    {
        for (uint16_t i = m_header->front; i != m_header->back; i = advance(i))
            fn(m_entries[i]);
    }
    // Erases the entry at a position in use, moving the later entries down by one.
    void erase(uint16_t position)
    {
        if (empty() || position >= m_n || !inUse(position))
            return;
        for (uint16_t i = position, next = advance(i); next != m_header->back; i = next, next = advance(next))
            m_entries[i] = m_entries[next];
        m_header->back = retreat(m_header->back);
    }
    void clear() { m_header->back = m_header->front; }
    // Calls fn(T &) for each entry, front to back, then empties the ring.
    template <class Fn>
    void clear(Fn fn)
    {
        forEach(fn);
        clear();
    }

private:
    uint16_t advance(uint16_t i) const { return uint16_t(i + 1 == m_n ? 0 : i + 1); }
    uint16_t retreat(uint16_t i) const { return uint16_t(i == 0 ? m_n - 1 : i - 1); }
    bool inUse(uint16_t position) const
    {
        return uint16_t((position + m_n - m_header->front) % m_n) < size();
    }

    RingHeader *m_header;
    T *m_entries;
    uint16_t m_n;
};

// ---- The pipeline's event queue ------------------------------------------------------------

// Up to two contiguous runs of queued events, in queue order.
struct MidiEventSpans
{
    const midi_event_t *first = nullptr;
    uint32_t firstCount = 0;
    const midi_event_t *second = nullptr;
    uint32_t secondCount = 0;
};

// Ring of events over a caller's array, used from both ends: pending input at the front,
// events produced by the current step at the back. Holds at most capacity - 1 events.
class MidiEventQueue
{
public:
    MidiEventQueue() = default;
    MidiEventQueue(midi_event_t *events, uint32_t capacity) { setStorage(events, capacity); }

    // Binds a new array (null or capacity below 2: no room at all) and empties the queue.
    void setStorage(midi_event_t *events, uint32_t capacity);
    uint32_t capacity() const { return m_capacity; }
    uint32_t size() const;
    bool empty() const { return m_front == m_back; }
    void clear() { m_front = m_back = 0; }

    bool pushBack(midi_event_t event);
    bool pushFront(midi_event_t event);
    bool peekFront(midi_event_t *out) const;
    bool peekBack(midi_event_t *out) const;
    bool popFront(midi_event_t *out);
    bool popBack(midi_event_t *out);
    // Pops, skipping all-zero words; false when the queue runs empty first.
    bool popFrontNonZero(midi_event_t *out);
    bool popBackNonZero(midi_event_t *out);

    // Moves the last n events to the front, keeping their order (fewer when fewer are queued).
    void moveBackToFront(uint32_t n);
    // Drops up to n events; gives how many were dropped.
    uint32_t dropFront(uint32_t n);
    uint32_t dropBack(uint32_t n);
    // The last n events as up to two spans; false when fewer than n are queued.
    bool lastSpans(uint32_t n, MidiEventSpans *out) const;

private:
    uint32_t advance(uint32_t i) const { return i + 1 == m_capacity ? 0 : i + 1; }
    uint32_t retreat(uint32_t i) const { return i == 0 ? m_capacity - 1 : i - 1; }

    uint32_t m_front = 0;
    uint32_t m_back = 0;
    midi_event_t *m_events = nullptr;
    uint32_t m_capacity = 0;
};

// ---- Values with a presence bit ------------------------------------------------------------

// 16-bit form: bit 15 = present, bits 0-14 the value. 32-bit form: bit 31 = present.
constexpr uint16_t PRESENT_BIT16 = 0x8000;
constexpr uint32_t PRESENT_BIT32 = 0x80000000u;

inline uint16_t present16(uint16_t value) { return uint16_t(PRESENT_BIT16 | (value & 0x7FFF)); }
inline bool present16_has(uint16_t stored) { return stored & PRESENT_BIT16; }
inline uint16_t present16_value(uint16_t stored) { return stored & 0x7FFF; }
inline uint32_t present32(uint32_t value) { return PRESENT_BIT32 | (value & 0x7FFFFFFFu); }
inline bool present32_has(uint32_t stored) { return stored & PRESENT_BIT32; }
inline uint32_t present32_value(uint32_t stored) { return stored & 0x7FFFFFFFu; }

// Two rows of 16 values with presence bits (64 bytes).
struct PresentValueTable
{
    uint16_t values[2][16];
};

// True with the value when (row, index) is in range and present.
bool present_table_get(const PresentValueTable *table, uint8_t row, uint8_t index, uint16_t *out);
// Stores the value with its presence bit; ignored for row above 1 or index above 15.
void present_table_set(PresentValueTable *table, uint8_t row, uint8_t index, uint16_t value);
// Clears the presence of one value.
void present_table_reset(PresentValueTable *table, uint8_t row, uint8_t index);

// ---- Held notes ----------------------------------------------------------------------------

// One 16-bit channel mask per note: bit c of masks[n] is set while note n is held on channel c.
// The first 256 bytes of the state of the kinds that track notes.
struct HeldNoteTable
{
    uint16_t masks[128];
};
static_assert(sizeof(HeldNoteTable) == 256, "the held-note table is 256 bytes");

// Note on (velocity above 0) sets, note off (or note on with velocity 0) clears, a release
// packet or control change 123 clears its channel (all channels for 255) from every note.
void held_notes_track(HeldNoteTable *table, midi_event_t event);
// Sends a note off (cable = port, velocity 0) for each note held on the channel, or on every
// channel for 255: note by note ascending, within a note channel by channel. The table stays.
// Other channel values send nothing.
void held_notes_release(uint8_t channel, port_t port, IMidiEventTransport *transport, const HeldNoteTable *table);
// The channels that hold any note.
uint16_t held_notes_channels(const HeldNoteTable *table);
// Clears the mask's channels from every note; gives the number of bits still set.
int held_notes_clear_channels(HeldNoteTable *table, uint16_t mask);
void held_notes_clear(HeldNoteTable *table);
// Sends the release packet of each channel in the mask, ascending.
void send_channel_releases(uint16_t mask, IMidiEventTransport *transport);
// Sends the release packet for all channels (00 80 00 01).
void send_release_all(IMidiEventTransport *transport);

// ---- Selected RPN / NRPN parameters --------------------------------------------------------

// Per channel, one word: bits 0-6 NRPN LSB + 1, 7-13 NRPN MSB + 1, 15-21 RPN LSB + 1, 22-28 RPN
// MSB + 1 (0 = not set), bit 30 set when the last selection was an RPN.
enum : int {
    PARAM_SELECT_NRPN = 0,
    PARAM_SELECT_RPN = 1,
};

// The words of all 16 ports, 16 channels each.
struct ParamSelectTable
{
    uint32_t words[16][16];
};

// Selects a parameter on one channel of one port's 16 words: 0x3FFF (the null parameter)
// clears both halves of that kind, any other number stores MSB + 1 and LSB + 1 (each kept to 7
// bits) and records the kind as the last one. Channels above 15 and kinds above 1 are ignored.
void param_select_set(uint32_t *table, uint8_t channel, uint16_t number, int kind);
// The selected 14-bit number (an unset half reads as 127); false, with 0x3FFF, when neither half
// is set or the channel is above 15.
bool param_select_get(const uint32_t *table, int kind, uint8_t channel, uint16_t *out);
// 1 RPN, 0 NRPN: the kind selected last; 2 for a channel above 15.
int param_select_last_kind(const uint32_t *table, uint8_t channel);
// Follows control changes 98-101 of an event leaving an Output on its cable's words.
void param_select_track(ParamSelectTable *table, midi_event_t event);
// The selection seen at the Output that ends the context pipe's chain, through the
// environment's table of that Output's port: the kind selected last and its number (0x3FFF when
// none is selected). False when the pipe has no next pipe, the chain does not end in an Output,
// or there is no store, environment or table.
bool param_select_at_output(const PipeContext &ctx, uint8_t channel, int *kind, uint16_t *number);

// ---- Other routines ------------------------------------------------------------------------

// Adds the offset when the result stays within 0-127; false (note unchanged) otherwise.
bool note_add_offset(uint8_t *note, int offset);
// Velocity scaled by the record's accent byte (byte 4, 0-255): accent * velocity * 4 / 510,
// 127 when that reaches 128.
uint8_t accent_velocity(const pipe_t *record, uint8_t velocity);
// Neither broken nor bypassed (byte 10 below 64).
inline bool pipe_is_active(const pipe_t *record) { return record->bytes[10] < 0x40; }
