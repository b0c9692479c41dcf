#pragma once

// One probe event: what the hub reports of an event passing through a watched pipe. The device
// link's probe decoder produces these records and the event group stores keep them, so both
// share this one 16-byte type. Plain bytes: copy them freely.

#include "pipecore/midievent.h"

#include <cstdint>
#include <cstring>

// Hub time: the hub's tick counter runs at 3125 ticks per second (0.32 ms a tick).
constexpr uint32_t EVENT_TICKS_PER_SECOND = 3125;

// What an event reports. Values above EVENT_TYPE_MONITOR_CAUGHT_UP are unknown to the editor.
enum : uint16_t {
    EVENT_TYPE_EVENT = 0,             // a MIDI event processed, incoming or outgoing
    EVENT_TYPE_TIMED = 1,             // a MIDI event produced on a pipe's timer tick
    EVENT_TYPE_MAPPING = 2,           // a MIDI event processed by a parameter mapping
    EVENT_TYPE_PARAM_CHANGE = 3,      // a parameter value set
    EVENT_TYPE_MONITOR_BEHIND = 4,    // the probe fell behind; events are being lost
    EVENT_TYPE_MAPPED_DROP = 5,       // a mapped event that was dropped
    EVENT_TYPE_MONITOR_CAUGHT_UP = 6, // the probe caught up; the payload counts what was lost
    EVENT_TYPE_COUNT = 7,
};

// Which side of the hub an event was seen on; other values (0 for the monitor markers) are neither.
enum : uint16_t {
    EVENT_DIRECTION_NONE = 0,
    EVENT_DIRECTION_INPUT = 1,  // the event entered the hub
    EVENT_DIRECTION_OUTPUT = 2, // the hub sent it
};

// Payload of a parameter change: the parameter's index and its new 32-bit value.
struct event_param_t
{
    uint32_t paramIndex;
    uint32_t value;

    bool operator==(const event_param_t &other) const = default;
};

// Payload of a caught-up marker: the incoming and outgoing events the hub left out of the report.
struct event_overflow_t
{
    uint32_t overflowInEvents;
    uint32_t overflowOutEvents;
};

struct event_t
{
    uint32_t ticks;     // hub time, EVENT_TICKS_PER_SECOND
    uint16_t type;      // EVENT_TYPE_*
    uint16_t direction; // EVENT_DIRECTION_*
    // Chosen by type: midi for the MIDI types (0, 1, 2, 5), param for 3, overflow for 6; the
    // monitor markers of type 4 carry none. All members overlay the same eight bytes; raw comes
    // first so that `event_t e{}` zeroes all of them.
    union {
        uint8_t raw[8];
        midi_event_t midi;
        event_param_t param;
        event_overflow_t overflow;
    } payload;
};
static_assert(sizeof(event_t) == 16, "one probe event is 16 bytes");

// Same time, type, direction and payload bytes.
inline bool operator==(const event_t &a, const event_t &b)
{
    return a.ticks == b.ticks && a.type == b.type && a.direction == b.direction
        && std::memcmp(a.payload.raw, b.payload.raw, sizeof a.payload.raw) == 0;
}
inline bool operator!=(const event_t &a, const event_t &b) { return !(a == b); }

inline event_t event_make_midi(uint32_t ticks, uint16_t type, uint16_t direction, midi_event_t midi)
{
    event_t e{};
    e.ticks = ticks;
    e.type = type;
    e.direction = direction;
    e.payload.midi = midi;
    return e;
}

inline event_t event_make_param(uint32_t ticks, uint16_t direction, uint32_t paramIndex, uint32_t value)
{
    event_t e{};
    e.ticks = ticks;
    e.type = EVENT_TYPE_PARAM_CHANGE;
    e.direction = direction;
    e.payload.param = {paramIndex, value};
    return e;
}

inline event_t event_make_behind(uint32_t ticks)
{
    event_t e{};
    e.ticks = ticks;
    e.type = EVENT_TYPE_MONITOR_BEHIND;
    return e;
}

inline event_t event_make_caught_up(uint32_t ticks, uint32_t overflowInEvents, uint32_t overflowOutEvents)
{
    event_t e{};
    e.ticks = ticks;
    e.type = EVENT_TYPE_MONITOR_CAUGHT_UP;
    e.payload.overflow = {overflowInEvents, overflowOutEvents};
    return e;
}
