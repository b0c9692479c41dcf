#pragma once

// Writes the hub's probe byte stream, the format that ProbeDecoder (device/probedecoder.h) reads:
//
//   FF 88 s                       the following records belong to probe slot s
//   FF 80|81|83 t t <in> <sent>   a mapped drop, an event, a mapping event: the incoming MIDI event
//                                 and the events sent out in answer
//   FF 84 t t v v v v p <sent>    a parameter change: value (big-endian) and parameter byte
//   FF 82 t t <sent>              the output of a timed pipe
//   FF t t ...                    another record of the same data type (80, 81, 83, 84)
//   FF 8F                         the hub fell behind: records were dropped
//   FF 8E t t i i i i o o o o     it caught up, with the incoming and outgoing events it lost
//
// Times are the hub's tick counter (3125 a second), low 15 bits, big-endian. In the extended
// format (firmware from 1.16.8 once the editor enables it) every group of sent events, also an
// empty one, is announced by its count (7 bits a byte, most significant first, bit 7 on all but
// the last byte). A MIDI event is written as its MIDI bytes when those bytes alone give back the
// same USB-MIDI packet (cable 0, a channel message or a single real-time byte), otherwise as
// FF 87 and its four packet bytes (the first one doubled when it is FF, as every data byte FF
// where FF opens a record). EventForm::Raw writes every event in the four-byte form.
//
// The encoder remembers what the decoder will remember across records (the slot and the record
// type), so the stream is valid only while the decoder has seen every byte written since the
// last reset of both. Copy an encoder to try a record without committing it. Plain C++.

#include "pipecore/midievent.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class ProbeEncoder
{
public:
    using Bytes = std::vector<uint8_t>;

    enum class EventForm { Compact, Raw };

    // Record types, as ProbeDecoder numbers them.
    static constexpr uint16_t RECORD_MAPPED_DROP = 0xFF80;
    static constexpr uint16_t RECORD_EVENT = 0xFF81;
    static constexpr uint16_t RECORD_TIMED = 0xFF82;
    static constexpr uint16_t RECORD_MAPPING = 0xFF83;
    static constexpr uint16_t RECORD_PARAM_CHANGE = 0xFF84;

    // The most sent events one group may announce: a larger count would need a count byte FF.
    static constexpr size_t MAX_GROUP = 0x3F7F;

    explicit ProbeEncoder(bool extended = false, EventForm form = EventForm::Compact);

    // Starts afresh, as the decoder does after its reset (slot 0, no record type).
    void reset(bool extended);
    bool extended() const { return m_extended; }
    void setEventForm(EventForm form) { m_form = form; }
    EventForm eventForm() const { return m_form; }
    uint8_t slot() const { return m_slot; }
    uint16_t recordType() const { return m_recordType; }

    // Each appends one record to out. recordType is RECORD_MAPPED_DROP, RECORD_EVENT or
    // RECORD_MAPPING (any other value writes an event record). At most MAX_GROUP sent events are
    // written; the rest are left out.
    void event(Bytes &out, uint8_t slot, uint16_t recordType, uint32_t ticks, midi_event_t incoming,
               const std::vector<midi_event_t> &sent);
    void paramChange(Bytes &out, uint8_t slot, uint32_t ticks, uint8_t param, uint32_t value,
                     const std::vector<midi_event_t> &sent);
    void timed(Bytes &out, uint8_t slot, uint32_t ticks, const std::vector<midi_event_t> &sent);
    void behind(Bytes &out);
    void caughtUp(Bytes &out, uint32_t ticks, uint32_t lostIncoming, uint32_t lostOutgoing);

    // The MIDI bytes that give back exactly this packet through a fresh stream parser, or none.
    static Bytes compactBytes(midi_event_t event);

private:
    void selectSlot(Bytes &out, uint8_t slot);
    void openRecord(Bytes &out, uint16_t recordType, uint32_t ticks);
    void writeEvent(Bytes &out, midi_event_t event) const;
    void writeSent(Bytes &out, const std::vector<midi_event_t> &sent) const;
    static void writeTime(Bytes &out, uint32_t ticks);
    static void writeCount(Bytes &out, size_t count);

    bool m_extended = false;
    EventForm m_form = EventForm::Compact;
    uint8_t m_slot = 0;
    uint16_t m_recordType = 0;
};
