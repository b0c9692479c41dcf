#pragma once

// The hub's probe stream: what the taps on the probed pipes report, encoded (ProbeEncoder) into a
// buffer of bounded size that the editor empties with reads of data item 49.
//
// Each of the four probe slots has a filter, the 12 bytes the editor writes as data item 60 (in
// memory order, little-endian): incoming type mask u32, outgoing type mask u32, incoming channel
// mask u16, outgoing channel mask u16. A type bit is a MIDI event kind (midi_event_kind, 0-17), a
// channel bit a channel of a channel message (bit 0 channel 1). A mask of 0 lets everything
// through, so the all-zero filter the editor writes at connect reports everything. A record whose
// incoming event is filtered out is left out whole; sent events are filtered one by one, and a
// timed record with nothing left is left out.
//
// When a record does not fit, the hub falls behind: it writes the behind marker, drops records and
// counts their events until the editor has read the buffer down to half its size, then writes the
// caught-up marker with those counts. Plain C++, one thread.

#include "simhub/probeencoder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class SimProbeStream
{
public:
    using Bytes = std::vector<uint8_t>;
    using Filter = std::array<uint8_t, 12>;

    static constexpr uint8_t SLOT_COUNT = 4;
    static constexpr size_t MIN_CAPACITY = 64;
    static constexpr size_t MARKER_RESERVE = 14; // room kept for the behind and caught-up markers

    explicit SimProbeStream(size_t capacity = 4096);

    // Empties the buffer, forgets a backlog and starts the encoder afresh (the editor resets its
    // decoder whenever it changes a probe slot).
    void reset(bool extended);
    bool extended() const { return m_encoder.extended(); }
    void setEventForm(ProbeEncoder::EventForm form) { m_encoder.setEventForm(form); }
    void setFilter(uint8_t slot, const Filter &filter);
    const Filter &filter(uint8_t slot) const { return m_filters[slot % SLOT_COUNT]; }

    void event(uint8_t slot, uint16_t recordType, uint32_t ticks, midi_event_t incoming,
               const std::vector<midi_event_t> &sent);
    void timed(uint8_t slot, uint32_t ticks, const std::vector<midi_event_t> &sent);
    void paramChange(uint8_t slot, uint32_t ticks, uint8_t param, uint32_t value);

    // Appends bytes as they are, past the encoder and the capacity (a hub whose stream is
    // damaged or out of step). The encoder's memory of slot and record type stays.
    void appendRaw(const Bytes &bytes) { m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end()); }

    // Takes up to maxBytes from the front (the answer to one read of data item 49); once the
    // buffer is down to half its size after falling behind, the caught-up marker is queued.
    Bytes read(size_t maxBytes, uint32_t ticks);
    const Bytes &pending() const { return m_buffer; }
    bool isBehind() const { return m_behind; }
    size_t capacity() const { return m_capacity; }

    // True when the filter lets the event through in that direction (incoming or outgoing).
    static bool passes(const Filter &filter, midi_event_t event, bool incoming);

private:
    // Appends what the trial encoder wrote when it fits; otherwise counts the events as lost.
    void commit(const ProbeEncoder &trial, const Bytes &bytes, uint32_t incoming, uint32_t outgoing);
    std::vector<midi_event_t> filtered(uint8_t slot, const std::vector<midi_event_t> &events) const;

    size_t m_capacity;
    ProbeEncoder m_encoder;
    Bytes m_buffer;
    std::array<Filter, SLOT_COUNT> m_filters{};
    bool m_behind = false;
    uint32_t m_lostIncoming = 0;
    uint32_t m_lostOutgoing = 0;
};
