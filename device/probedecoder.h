#pragma once

// Turns the hub's probe byte stream into probe events and groups them into spans by probe slot.
//
// The stream is a run of records, each opened by the byte FF and a code:
//   FF 80 | 81 | 83   t t <incoming MIDI> <sent MIDI...>   mapped drop, event, mapping event
//   FF 84             t t <value u32> <pipe byte> ...       parameter change
//   FF 82             t t <sent MIDI...>                    output of a timed pipe
//   FF 8F                                                   monitor behind (at the current time)
//   FF 8E             t t <u32> <u32>                       monitor caught up, with two counts
//   FF 85             another item of the current record at the same time
//   FF 86             t t, then sent events
//   FF 87             the next MIDI event follows as four raw bytes (a USB-MIDI packet)
//   FF 88 <slot>      the following events belong to that probe slot
//   FF <t < 0x80> t   a new record of the current type at time t t
//   FF FF             the data byte FF
// Times are 16-bit big-endian values of which the low 15 bits count; the decoder unwraps them to
// 32 bits (3125 ticks a second). MIDI bytes go through a stream parser (running status). In the
// extended format every group of sent events is announced by a variable-length count (7 bits a
// byte, most significant first, bit 7 set on all but the last byte, at most 5 bytes); a group
// with more sent events than announced is dropped.
//
// The decoded events map onto the shared probe event record (pipecore/eventrecord.h) as:
// time -> ticks, kind -> type (EVENT_TYPE_*, 0xFFFF for an unknown record), stream -> direction
// (1 the observed incoming event or parameter change, 2 a sent event, 0 the monitor markers),
// and the two 32-bit values a and b -> the payload's first and second word: a MIDI event in
// payload.midi, a parameter change as payload.param {pipe byte, value}, a caught-up marker as
// payload.overflow {first, second}.
//
// Events become visible to the consumer when committed (committedSpans); the consumer releases
// what it has taken. Damaged input never stops decoding and nothing past the given input is read;
// an incomplete record at the end is left unconsumed for the next call.
//
// Memory: in the extended format the events of a group wait, uncommitted, until the group is
// complete, and a group that is abandoned (a new record, a slot change, another item) leaves its
// events waiting for the next commit. The hub decides the counts, so the uncommitted events are
// bounded: when more than MAX_UNCOMMITTED_EVENTS wait, they are dropped as a damaged group would
// be and the decoder waits for the next record. Committed events stay until released.
//
// One thread (the hub mirror's GUI thread).

#include "pipecore/eventrecord.h"
#include "pipecore/midistreamparser.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class ProbeDecoder
{
public:
    using event_t = ::event_t;

    static constexpr uint16_t UNKNOWN_KIND = 0xFFFF;
    // Uncommitted events kept at most (16 bytes each); far above any group a hub buffer holds.
    static constexpr size_t MAX_UNCOMMITTED_EVENTS = 65536;
    // Record types: 0 none, else 0xFF00 | the record code.
    static constexpr uint16_t RECORD_MAPPED_DROP = 0xFF80;
    static constexpr uint16_t RECORD_EVENT = 0xFF81;
    static constexpr uint16_t RECORD_TIMED = 0xFF82;
    static constexpr uint16_t RECORD_MAPPING = 0xFF83;
    static constexpr uint16_t RECORD_PARAM_CHANGE = 0xFF84;
    static constexpr uint16_t RECORD_CAUGHT_UP = 0xFF8E;
    static constexpr uint16_t RECORD_BEHIND = 0xFF8F;

    enum State : uint8_t {
        Idle = 0,           // waiting for a record
        IncomingTime = 1,   // the time of an incoming item
        SentTime = 2,       // the time of sent events
        Incoming = 3,       // the incoming item
        Sent = 4,           // collecting sent events
        GroupCount = 5,     // extended format: the count of the next group
    };

    // A run of consecutive events decoded under one probe slot: events [first, end).
    struct Span
    {
        uint8_t slot;
        uint32_t first;
        uint32_t end;

        bool operator==(const Span &other) const = default;
    };

    // A committed span as the consumer sees it; the pointers stay valid until the next feed,
    // decode, release or reset.
    struct CommittedSpan
    {
        uint8_t slot;
        const event_t *begin;
        const event_t *end;
    };

    ProbeDecoder();

    // Forgets everything decoded and starts from idle at time 0 and slot 0; the extended-format
    // flag stays.
    void reset();
    void setExtended(bool extended) { m_extended = extended; }
    bool extended() const { return m_extended; }

    // Calls decode on the rest of the input while a call consumes 4 bytes or more; returns the
    // bytes consumed in all. The caller passes the unconsumed bytes again, followed by new ones.
    size_t feed(const uint8_t *bytes, size_t length);
    // Decodes from the start of the input; returns the bytes consumed.
    size_t decode(const uint8_t *bytes, size_t length);

    uint32_t time() const { return m_time; }
    std::vector<CommittedSpan> committedSpans() const;
    // Removes the events of the first count committed spans (every committed event when count is
    // not below their number).
    void release(size_t count);

    // For diagnostics and tests.
    State state() const { return m_state; }
    uint16_t recordType() const { return m_recordType; }
    uint8_t slot() const { return m_slot; }
    const std::vector<event_t> &events() const { return m_events; }
    const std::vector<Span> &spans() const { return m_spans; }
    size_t committedCount() const { return m_committed; }
    size_t uncommittedCount() const { return m_events.size() - m_committed; }

    // The event type that a record type produces; UNKNOWN_KIND for any other value.
    static uint16_t kindOf(uint16_t recordType);
    // Reads the variable-length count of a group at the start of the input: the bytes it takes,
    // or 0 when it is incomplete (the input ends first, or five bytes all have bit 7 set). A
    // value beyond 32 bits reads as 0xFFFFFFFF.
    static size_t readGroupCount(const uint8_t *bytes, size_t length, uint32_t &count);

private:
    // Outcome of one step of decode.
    enum class Step { Continue, Stop, Return };

    static bool isDataType(uint16_t recordType);
    State stateAfterIncoming() const { return m_extended ? GroupCount : Sent; }

    Step escape(const uint8_t *bytes, size_t length, size_t &pos);
    Step dataByte(const uint8_t *bytes, size_t length, size_t &pos);
    Step incomingItem(const uint8_t *bytes, size_t length, size_t &pos);
    Step sentEvents(const uint8_t *bytes, size_t length, size_t &pos);
    Step groupCount(const uint8_t *bytes, size_t length, size_t &pos);
    // Takes the next MIDI events from one byte through the parser, or from four raw bytes when
    // the raw flag is set. Returns how many events were written to out (room for 3), or -1 when
    // the raw bytes are not all there yet.
    int takeMidi(MidiStreamParser &parser, const uint8_t *bytes, size_t length, size_t &pos, midi_event_t *out);

    void readTime(const uint8_t *twoBytes);
    void addEvent(const event_t &event);
    void removeLastEvents(size_t count);
    // Drops every uncommitted event and goes idle, as for a damaged group.
    void dropUncommitted();
    void commit() { m_committed = m_events.size(); }
    void clearGroupCounts() { m_expected = m_seen = 0; }
    // Keeps the incoming item just added for repeats and moves on to its sent events.
    void finishIncoming(const event_t &event);

    State m_state = Idle;
    uint16_t m_recordType = 0;
    uint32_t m_time = 0;
    uint8_t m_slot = 0;
    MidiStreamParser m_incomingParser;
    MidiStreamParser m_sentParser;
    std::vector<event_t> m_events;
    std::vector<Span> m_spans;
    size_t m_committed = 0;
    bool m_extended = false;
    uint32_t m_expected = 0; // sent events announced for the current group (extended format)
    uint32_t m_seen = 0;     // sent events decoded in the current group
    event_t m_savedIncoming{}; // its payload is the saved incoming item
    bool m_saved = false;
    bool m_repeat = false; // the saved item is added again before the next group
    bool m_raw = false;    // the next MIDI event is four raw bytes
};
