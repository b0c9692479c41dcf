/*
 * Builds the probe byte stream record by record. Each public record method first selects the slot
 * (FF 88 s, written only when it changes), then opens the record with its type and time, then
 * writes the payload and the group of sent events. m_slot and m_recordType mirror what the decoder
 * will hold. A slot change, behind and caughtUp clear the record type, so the next record takes
 * the full form. Events go out as MIDI bytes when a fresh MidiStreamParser gives back the exact
 * packet, and otherwise as FF 87 with the four raw bytes.
 */
#include "simhub/probeencoder.h"

#include "pipecore/midistreamparser.h"

#include <algorithm>

namespace {

constexpr uint8_t ESCAPE = 0xFF;
constexpr uint8_t CODE_RAW = 0x87;
constexpr uint8_t CODE_SLOT = 0x88;
constexpr uint8_t CODE_CAUGHT_UP = 0x8E;
constexpr uint8_t CODE_BEHIND = 0x8F;

// Only these four types may repeat in the short FF t t form. Timed records are left out.
bool isDataType(uint16_t recordType)
{
    return recordType == ProbeEncoder::RECORD_MAPPED_DROP || recordType == ProbeEncoder::RECORD_EVENT
        || recordType == ProbeEncoder::RECORD_MAPPING || recordType == ProbeEncoder::RECORD_PARAM_CHANGE;
}

// Example: 0x01020304 is written as 01 02 03 04.
void putBig32(ProbeEncoder::Bytes &out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

} // namespace

ProbeEncoder::ProbeEncoder(bool extended, EventForm form) : m_extended(extended), m_form(form) {}

void ProbeEncoder::reset(bool extended)
{
    m_extended = extended;
    m_slot = 0;
    m_recordType = 0;
}

ProbeEncoder::Bytes ProbeEncoder::compactBytes(midi_event_t event)
{
    // The upper nibble of the first packet byte is the cable number.
    if ((event.bytes[0] >> 4) != 0)
        return {}; // the stream parser writes cable 0
    const uint8_t cin = event.cin();
    const uint8_t status = event.bytes[1];
    Bytes bytes;
    if (cin >= 0x8 && cin <= 0xE && status >= 0x80 && status < 0xF0) {
        // Program change and channel pressure carry one data byte; the other channel messages
        // carry two. Real-time accepts F8 to FE, so FF is never a compact byte.
        const size_t size = (cin == 0xC || cin == 0xD) ? 2 : 3;
        bytes.assign(event.bytes + 1, event.bytes + 1 + size);
    } else if (cin == 0xF && status >= 0xF8 && status < 0xFF) {
        bytes.push_back(status);
    } else {
        return {};
    }
    // Only a form that a parser turns back into this one packet, whatever running status it
    // holds, qualifies: a full status byte and nothing left pending afterwards.
    MidiStreamParser parser;
    parser.reset();
    midi_event_t first{};
    int count = 0;
    for (uint8_t byte : bytes) {
        midi_event_t produced[3];
        const int n = parser.parse(byte, produced);
        if (n > 0 && count == 0)
            first = produced[0];
        count += n;
    }
    // Example: 09 90 3C 64 gives 90 3C 64, which parses back to the same packet and so qualifies.
    // A packet with a data byte of 0x80 or above does not parse back the same and is written raw.
    if (count != 1 || !(first == event) || parser.pendingCount != 0)
        return {};
    return bytes;
}

void ProbeEncoder::selectSlot(Bytes &out, uint8_t slot)
{
    if (slot == m_slot)
        return;
    out.insert(out.end(), {ESCAPE, CODE_SLOT, slot});
    m_slot = slot;
    // After a slot change the next record must open in full.
    m_recordType = 0;
}

void ProbeEncoder::writeTime(Bytes &out, uint32_t ticks)
{
    // The decoder reads 15 bits; a first time byte below 0x80 also allows the short record form.
    out.push_back(uint8_t(ticks >> 8 & 0x7F));
    // Example: ticks 0x12345 is written as 23 45. The top bit is masked, so a time byte is never a
    // record code from 0x80 up.
    out.push_back(uint8_t(ticks));
}

void ProbeEncoder::openRecord(Bytes &out, uint16_t recordType, uint32_t ticks)
{
    // The short form is allowed only when the previous record was of this same data type.
    if (recordType == m_recordType && isDataType(recordType)) {
        // FF and a time: another record of the current type.
        out.push_back(ESCAPE);
    } else {
        // Timed records always take the full form: the decoder returns after their time, and a
        // three-byte opening would end its feed loop early.
        out.push_back(ESCAPE);
        out.push_back(uint8_t(recordType));
        m_recordType = recordType;
    }
    writeTime(out, ticks);
}

void ProbeEncoder::writeEvent(Bytes &out, midi_event_t event) const
{
    if (m_form == EventForm::Compact) {
        const Bytes compact = compactBytes(event);
        if (!compact.empty()) {
            out.insert(out.end(), compact.begin(), compact.end());
            return;
        }
    }
    out.push_back(ESCAPE);
    out.push_back(CODE_RAW);
    if (event.bytes[0] == ESCAPE)
        out.push_back(ESCAPE); // a first byte FF would open a record: doubled, it is data
    out.insert(out.end(), event.bytes, event.bytes + 4);
}

void ProbeEncoder::writeCount(Bytes &out, size_t count)
{
    uint8_t groups[5];
    size_t n = 0;
    do {
        // Example: 300 is written as 82 2C, the high group first with bit 7 set.
        groups[n++] = uint8_t(count & 0x7F);
        count >>= 7;
    } while (count != 0 && n < 5);
    while (n > 0) {
        --n;
        out.push_back(uint8_t(groups[n] | (n > 0 ? 0x80 : 0)));
    }
}

void ProbeEncoder::writeSent(Bytes &out, const std::vector<midi_event_t> &sent) const
{
    // MAX_GROUP 0x3F7F encodes as FE 7F, whereas 0x3F80 would encode as FF 00. Without the
    // extended format no count is written.
    const size_t count = std::min(sent.size(), MAX_GROUP);
    if (m_extended)
        writeCount(out, count);
    for (size_t i = 0; i < count; ++i)
        writeEvent(out, sent[i]);
}

void ProbeEncoder::event(Bytes &out, uint8_t slot, uint16_t recordType, uint32_t ticks, midi_event_t incoming,
                         const std::vector<midi_event_t> &sent)
{
    // Any other type, including timed, is written as an event record.
    if (recordType != RECORD_MAPPED_DROP && recordType != RECORD_MAPPING)
        recordType = RECORD_EVENT;
    selectSlot(out, slot);
    openRecord(out, recordType, ticks);
    writeEvent(out, incoming);
    writeSent(out, sent);
}

void ProbeEncoder::paramChange(Bytes &out, uint8_t slot, uint32_t ticks, uint8_t param, uint32_t value,
                               const std::vector<midi_event_t> &sent)
{
    selectSlot(out, slot);
    openRecord(out, RECORD_PARAM_CHANGE, ticks);
    // The parameter byte follows the four-byte big-endian value.
    putBig32(out, value);
    out.push_back(param);
    writeSent(out, sent);
}

void ProbeEncoder::timed(Bytes &out, uint8_t slot, uint32_t ticks, const std::vector<midi_event_t> &sent)
{
    selectSlot(out, slot);
    openRecord(out, RECORD_TIMED, ticks);
    writeSent(out, sent);
}

void ProbeEncoder::behind(Bytes &out)
{
    // Carries no time. Clearing the type makes the next record open in full.
    out.insert(out.end(), {ESCAPE, CODE_BEHIND});
    m_recordType = 0;
}

void ProbeEncoder::caughtUp(Bytes &out, uint32_t ticks, uint32_t lostIncoming, uint32_t lostOutgoing)
{
    out.insert(out.end(), {ESCAPE, CODE_CAUGHT_UP});
    out.push_back(uint8_t(ticks >> 8 & 0x7F));
    out.push_back(uint8_t(ticks));
    putBig32(out, lostIncoming);
    putBig32(out, lostOutgoing);
    m_recordType = 0;
}
