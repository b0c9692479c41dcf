/*
 * Filters probe records per slot and encodes them into a bounded buffer. Each record is encoded by
 * a copy of the encoder, and commit adopts the copy and its bytes only when they fit, so a dropped
 * record leaves the encoder's state untouched. Falling behind is a flag plus two lost-event
 * counters, which read clears once the buffer has drained.
 */
#include "simhub/simprobestream.h"

#include <algorithm>

namespace {

uint32_t readLe32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t readLe16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

} // namespace

// Capacity is at least 64 bytes, which leaves room beyond the 14-byte marker reserve.
SimProbeStream::SimProbeStream(size_t capacity) : m_capacity(std::max(capacity, MIN_CAPACITY)) {}

void SimProbeStream::reset(bool extended)
{
    m_encoder.reset(extended);
    m_buffer.clear();
    m_behind = false;
    m_lostIncoming = 0;
    m_lostOutgoing = 0;
}

void SimProbeStream::setFilter(uint8_t slot, const Filter &filter)
{
    if (slot < SLOT_COUNT)
        m_filters[slot] = filter;
}

bool SimProbeStream::passes(const Filter &filter, midi_event_t event, bool incoming)
{
    // The incoming type mask is at offset 0 and the outgoing one at 4; the channel masks are at 8
    // and 10.
    const uint32_t typeMask = readLe32(filter.data() + (incoming ? 0 : 4));
    const uint16_t channelMask = readLe16(filter.data() + (incoming ? 8 : 10));
    const int kind = midi_event_kind(event);
    // With a nonzero mask, a negative kind or one above 31 cannot match any bit and is rejected.
    if (typeMask != 0 && (kind < 0 || kind > 31 || (typeMask >> kind & 1) == 0))
        return false;
    // Messages that are not channel messages ignore the channel mask.
    if (channelMask != 0 && midi_event_is_channel_message(event)) {
        const uint8_t channel = event.bytes[1] & 0x0F;
        if ((channelMask >> channel & 1) == 0)
            return false;
    }
    return true;
}

std::vector<midi_event_t> SimProbeStream::filtered(uint8_t slot, const std::vector<midi_event_t> &events) const
{
    std::vector<midi_event_t> kept;
    for (const midi_event_t &event : events) {
        if (passes(filter(slot), event, false))
            kept.push_back(event);
    }
    return kept;
}

void SimProbeStream::commit(const ProbeEncoder &trial, const Bytes &bytes, uint32_t incoming, uint32_t outgoing)
{
    // 14 bytes stay free for the markers. With capacity 64 and 40 bytes buffered, a 12-byte record
    // gives 66 > 64 and starts a backlog. While behind, even records that fit are dropped.
    if (!m_behind && m_buffer.size() + bytes.size() + MARKER_RESERVE <= m_capacity) {
        m_encoder = trial;
        m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
        return;
    }
    if (!m_behind) {
        m_behind = true;
        // The behind marker goes straight into the buffer, using the reserved room.
        m_encoder.behind(m_buffer);
    }
    m_lostIncoming += incoming;
    m_lostOutgoing += outgoing;
}

void SimProbeStream::event(uint8_t slot, uint16_t recordType, uint32_t ticks, midi_event_t incoming,
                           const std::vector<midi_event_t> &sent)
{
    // A rejected incoming event drops the record without counting anything as lost.
    if (slot >= SLOT_COUNT || !passes(filter(slot), incoming, true))
        return;
    const std::vector<midi_event_t> kept = filtered(slot, sent);
    ProbeEncoder trial = m_encoder;
    Bytes bytes;
    trial.event(bytes, slot, recordType, ticks, incoming, kept);
    commit(trial, bytes, 1, uint32_t(kept.size()));
}

void SimProbeStream::timed(uint8_t slot, uint32_t ticks, const std::vector<midi_event_t> &sent)
{
    if (slot >= SLOT_COUNT)
        return;
    const std::vector<midi_event_t> kept = filtered(slot, sent);
    if (kept.empty())
        return;
    ProbeEncoder trial = m_encoder;
    Bytes bytes;
    trial.timed(bytes, slot, ticks, kept);
    commit(trial, bytes, 0, uint32_t(kept.size()));
}

void SimProbeStream::paramChange(uint8_t slot, uint32_t ticks, uint8_t param, uint32_t value)
{
    if (slot >= SLOT_COUNT)
        return;
    ProbeEncoder trial = m_encoder;
    Bytes bytes;
    trial.paramChange(bytes, slot, ticks, param, value, {});
    commit(trial, bytes, 1, 0);
}

SimProbeStream::Bytes SimProbeStream::read(size_t maxBytes, uint32_t ticks)
{
    const size_t count = std::min(maxBytes, m_buffer.size());
    Bytes taken(m_buffer.begin(), m_buffer.begin() + ptrdiff_t(count));
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + ptrdiff_t(count));
    // At capacity 4096 the caught-up marker, carrying the lost counts, is queued once a read
    // leaves 2048 bytes or fewer.
    if (m_behind && m_buffer.size() <= m_capacity / 2) {
        m_encoder.caughtUp(m_buffer, ticks, m_lostIncoming, m_lostOutgoing);
        m_behind = false;
        m_lostIncoming = 0;
        m_lostOutgoing = 0;
    }
    return taken;
}
