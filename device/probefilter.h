#pragma once

// The filter of one probe slot: which events the hub reports for the slot's pipe. Four masks, kept
// on the hub as the slot's 12-byte record (data item 60, little-endian, in this order): the event
// kinds reported for incoming and for outgoing events (bit n: midi_event_kind n, 0-17) and the MIDI
// channels of incoming and outgoing channel events (bit 0: channel 1). A mask of 0 lets everything
// through, so the all-zero filter reports everything. Plain values.

#include "pipecore/pipe.h"

#include <cstdint>

struct ProbeFilter
{
    uint32_t incomingMask = 0;
    uint32_t outgoingMask = 0;
    uint16_t incomingChannelMask = 0;
    uint16_t outgoingChannelMask = 0;

    bool operator==(const ProbeFilter &other) const = default;
};

// The filter as the hub's 12-byte slot record, and back.
inline pipe_t probeFilterRecord(const ProbeFilter &filter)
{
    pipe_t record{};
    const auto put = [&record](int at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            record.bytes[at + i] = uint8_t(value >> (8 * i));
    };
    put(0, filter.incomingMask, 4);
    put(4, filter.outgoingMask, 4);
    put(8, filter.incomingChannelMask, 2);
    put(10, filter.outgoingChannelMask, 2);
    return record;
}

inline ProbeFilter probeFilterFromRecord(const pipe_t &record)
{
    const auto get = [&record](int at, int bytes) {
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= uint32_t(record.bytes[at + i]) << (8 * i);
        return value;
    };
    ProbeFilter filter;
    filter.incomingMask = get(0, 4);
    filter.outgoingMask = get(4, 4);
    filter.incomingChannelMask = uint16_t(get(8, 2));
    filter.outgoingChannelMask = uint16_t(get(10, 2));
    return filter;
}
