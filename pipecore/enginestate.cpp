/*
 * Supplies the engine's shared state helpers: a ring queue of MIDI events over caller-supplied
 * storage, a two-row table of values with a presence flag, a per-note bitmask of held channels,
 * and per-channel RPN/NRPN selection words, plus two small note and velocity routines. The queue
 * must get its storage through setStorage before use; it keeps one slot free so that equal front
 * and back indexes mean empty. held_notes_track and param_select_track are fed events and update
 * their tables. held_notes_release and param_select_at_output read those tables back.
 */
#include "pipecore/enginestate.h"

#include "pipecore/records_basic.h"

#include <cstring>

// ---- MidiEventQueue ------------------------------------------------------------------------

void MidiEventQueue::setStorage(midi_event_t *events, uint32_t capacity)
{
    m_events = events;
    // Null storage or a capacity below 2 gives capacity 0, so every push fails and size reports 0;
    // because one slot stays free, capacity 2 holds a single event.
    m_capacity = events && capacity >= 2 ? capacity : 0;
    m_front = m_back = 0;
}

uint32_t MidiEventQueue::size() const
{
    if (m_capacity == 0)
        return 0;
    // Wrapped case, for example capacity 8, front 6, back 2: 2 + 8 - 6 = 4 events in slots 6, 7, 0
    // and 1.
    return m_back >= m_front ? m_back - m_front : m_back + m_capacity - m_front;
}

bool MidiEventQueue::pushBack(midi_event_t event)
{
    // Full when advancing back would reach front, which keeps front == back reserved for the empty
    // state.
    if (m_capacity == 0 || advance(m_back) == m_front)
        return false;
    m_events[m_back] = event;
    m_back = advance(m_back);
    return true;
}

bool MidiEventQueue::pushFront(midi_event_t event)
{
    // Mirrors pushBack: the slot before front is taken unless it is the one at back.
    if (m_capacity == 0 || retreat(m_front) == m_back)
        return false;
    m_front = retreat(m_front);
    m_events[m_front] = event;
    return true;
}

bool MidiEventQueue::peekFront(midi_event_t *out) const
{
    if (empty())
        return false;
    *out = m_events[m_front];
    return true;
}

bool MidiEventQueue::peekBack(midi_event_t *out) const
{
    if (empty())
        return false;
    *out = m_events[retreat(m_back)];
    return true;
}

bool MidiEventQueue::popFront(midi_event_t *out)
{
    if (empty())
        return false;
    if (out)
        *out = m_events[m_front];
    m_front = advance(m_front);
    return true;
}

bool MidiEventQueue::popBack(midi_event_t *out)
{
    if (empty())
        return false;
    // Step back first, then read, for the same one-past reason.
    m_back = retreat(m_back);
    if (out)
        *out = m_events[m_back];
    return true;
}

// Null events popped on the way are discarded; on false the queue is empty and out is untouched.
bool MidiEventQueue::popFrontNonZero(midi_event_t *out)
{
    midi_event_t e;
    while (popFront(&e)) {
        if (!e.isNull()) {
            *out = e;
            return true;
        }
    }
    return false;
}

bool MidiEventQueue::popBackNonZero(midi_event_t *out)
{
    midi_event_t e;
    while (popBack(&e)) {
        if (!e.isNull()) {
            *out = e;
            return true;
        }
    }
    return false;
}

void MidiEventQueue::moveBackToFront(uint32_t n)
{
    // Moving everything that is queued changes nothing.
    if (n >= size())
        return;
    midi_event_t e;
    // Rotates the newest n events to the front in their original order: with a b c d and n 2, the
    // result is d a b c and then c d a b. Each pushFront refills the slot its popBack just freed,
    // so it cannot fail.
    for (uint32_t i = 0; i < n && popBack(&e); ++i)
        pushFront(e);
}

uint32_t MidiEventQueue::dropFront(uint32_t n)
{
    uint32_t dropped = 0;
    // Returns how many were actually dropped, which is fewer than n when the queue runs out.
    while (dropped < n && popFront(nullptr))
        ++dropped;
    return dropped;
}

uint32_t MidiEventQueue::dropBack(uint32_t n)
{
    uint32_t dropped = 0;
    while (dropped < n && popBack(nullptr))
        ++dropped;
    return dropped;
}

bool MidiEventQueue::lastSpans(uint32_t n, MidiEventSpans *out) const
{
    *out = MidiEventSpans{};
    if (n > size())
        return false;
    if (n == 0)
        return true;
    // Start index of the newest n events, wrapping below zero: capacity 8, back 2, n 4 gives start
    // 6.
    const uint32_t start = m_back >= n ? m_back - n : m_back + m_capacity - n;
    // When back is 0, start is capacity - n and the events run contiguously to the end of storage.
    // Otherwise a start at or past back means the range wraps, as in the example above: slots 6 to
    // 7 (2 events) then 0 to 1 (2 events).
    if (start < m_back || m_back == 0) {
        out->first = m_events + start;
        out->firstCount = n;
    } else {
        out->first = m_events + start;
        out->firstCount = m_capacity - start;
        out->second = m_events;
        out->secondCount = m_back;
    }
    return true;
}

// ---- Presence values -----------------------------------------------------------------------

bool present_table_get(const PresentValueTable *table, uint8_t row, uint8_t index, uint16_t *out)
{
    // Rows 0 to 1 and indexes 0 to 15 only; out of range, get returns false and set and reset do
    // nothing.
    if (!table || row > 1 || index > 15)
        return false;
    const uint16_t stored = table->values[row][index];
    if (!present16_has(stored))
        return false;
    *out = present16_value(stored);
    return true;
}

void present_table_set(PresentValueTable *table, uint8_t row, uint8_t index, uint16_t value)
{
    if (table && row <= 1 && index <= 15)
        table->values[row][index] = present16(value);
}

void present_table_reset(PresentValueTable *table, uint8_t row, uint8_t index)
{
    // Stores a raw 0 rather than a present16 value.
    if (table && row <= 1 && index <= 15)
        table->values[row][index] = 0;
}

// ---- Held notes ----------------------------------------------------------------------------

void held_notes_track(HeldNoteTable *table, midi_event_t event)
{
    if (!table)
        return;
    uint8_t channel = 0;
    // A release event (channel 255 meaning all channels) clears those channels' held bits instead
    // of tracking a note.
    if (midi_event_release_channel(event, &channel)) {
        held_notes_clear_channels(table, channel == 255 ? 0xFFFF : uint16_t(1u << (channel & 0x0F)));
        return;
    }
    const uint8_t note = event.bytes[2];
    // A data byte above 127 is no note; never index past the table.
    if (note > 127)
        return;
    // Channel comes from the low nibble of the status byte, and the note from the byte after it.
    const uint16_t bit = uint16_t(1u << (event.bytes[1] & 0x0F));
    if (midi_event_is_note_on(event))
        table->masks[note] |= bit;
    else if (midi_event_is_note_off(event))
        table->masks[note] &= uint16_t(~bit);
}

void held_notes_release(uint8_t channel, port_t port, IMidiEventTransport *transport, const HeldNoteTable *table)
{
    if (!transport || !table || (channel > 15 && channel != 255))
        return;
    // Channel 255 selects every channel; any other value must be 0 to 15.
    const uint16_t wanted = channel == 255 ? 0xFFFF : uint16_t(1u << channel);
    for (uint8_t note = 0; note < 128; ++note) {
        const uint16_t held = table->masks[note] & wanted;
        for (uint8_t c = 0; c < 16 && held; ++c) {
            // Sends a note-off (CIN 8, status 0x80 | channel, velocity 0) on the cable taken from
            // the port's low nibble; the table itself is left unchanged.
            if (held & (1u << c))
                transport->send(midi_event_make(port & 0x0F, 8, uint8_t(0x80 | c), note, 0));
        }
    }
}

// Union of channels holding any note; the table must not be null.
uint16_t held_notes_channels(const HeldNoteTable *table)
{
    uint16_t channels = 0;
    for (uint16_t mask : table->masks)
        channels |= mask;
    return channels;
}

int held_notes_clear_channels(HeldNoteTable *table, uint16_t mask)
{
    // Returns how many note and channel pairs are still held after clearing.
    int remaining = 0;
    for (uint16_t &held : table->masks) {
        held &= uint16_t(~mask);
        remaining += __builtin_popcount(held);
    }
    return remaining;
}

void held_notes_clear(HeldNoteTable *table) { std::memset(table->masks, 0, sizeof table->masks); }

void send_channel_releases(uint16_t mask, IMidiEventTransport *transport)
{
    if (!transport)
        return;
    for (uint8_t c = 0; c < 16; ++c) {
        // One release packet per set bit of the mask.
        if (mask & (1u << c))
            transport->send(midi_event_release_packet(c, false));
    }
}

void send_release_all(IMidiEventTransport *transport)
{
    if (transport)
        transport->send(midi_event_release_packet(0, true));
}

// ---- Parameter selection -------------------------------------------------------------------

namespace {

// Bit positions of the LSB field of each kind; the MSB field follows 7 bits higher.
constexpr int kSelectShift[2] = {0, 15};
// Bit 30 records which kind was selected last.
constexpr uint32_t kLastWasRpn = 1u << 30;

} // namespace

void param_select_set(uint32_t *table, uint8_t channel, uint16_t number, int kind)
{
    if (!table || channel > 15 || kind < 0 || kind > 1)
        return;
    const int shift = kSelectShift[kind];
    uint32_t word = table[channel] & ~(0x3FFFu << shift);
    // Each 7-bit field stores value + 1 modulo 128, so 0 means unset. Number 258 (LSB 2, MSB 2) is
    // stored as fields 3 and 3. A half of 127 wraps to 0, and 0x3FFF clears both fields.
    if ((number & 0x3FFF) != 0x3FFF) {
        const uint32_t lsb = ((number & 0x7F) + 1) & 0x7F;
        const uint32_t msb = (((number >> 7) & 0x7F) + 1) & 0x7F;
        word |= (lsb | msb << 7) << shift;
    }
    if (kind == PARAM_SELECT_RPN)
        word |= kLastWasRpn;
    else
        word &= ~kLastWasRpn;
    table[channel] = word;
}

bool param_select_get(const uint32_t *table, int kind, uint8_t channel, uint16_t *out)
{
    *out = 0x3FFF;
    if (!table || channel > 15 || kind < 0 || kind > 1)
        return false;
    const uint32_t fields = (table[channel] >> kSelectShift[kind]) & 0x3FFF;
    const uint32_t lsbField = fields & 0x7F;
    const uint32_t msbField = fields >> 7;
    // Both fields zero means nothing is selected: out stays 0x3FFF and the result is false.
    if (lsbField == 0 && msbField == 0)
        return false;
    // A zero field in one half decodes as 127, the inverse of the wrap in param_select_set.
    const uint32_t lsb = lsbField == 0 ? 127 : lsbField - 1;
    const uint32_t msb = msbField == 0 ? 127 : msbField - 1;
    *out = uint16_t(msb << 7 | lsb);
    return true;
}

int param_select_last_kind(const uint32_t *table, uint8_t channel)
{
    if (!table || channel > 15)
        return 2;
    return (table[channel] & kLastWasRpn) ? PARAM_SELECT_RPN : PARAM_SELECT_NRPN;
}

void param_select_track(ParamSelectTable *table, midi_event_t event)
{
    if (!table || event.cin() != 11 || (event.bytes[1] & 0xF0) != 0xB0)
        return;
    const uint8_t controller = event.bytes[2];
    // Only CC 98 to 101 matter: 98 and 99 are the NRPN LSB and MSB, and 100 and 101 the RPN LSB
    // and MSB.
    if (controller < 98 || controller > 101)
        return;
    uint32_t *words = table->words[midi_event_cable(event)];
    const uint8_t channel = event.bytes[1] & 0x0F;
    const int kind = controller >= 100 ? PARAM_SELECT_RPN : PARAM_SELECT_NRPN;
    const bool isLsb = controller == 98 || controller == 100;
    // Keep the other half as stored (an unset half reads as 127 and stays unset).
    uint16_t current = 0x3FFF;
    param_select_get(words, kind, channel, &current);
    const uint16_t value = event.bytes[3] & 0x7F;
    // Example: with nothing stored, CC 101 value 0 gives number 0x007F (LSB left at 127). A later
    // CC 100 value 5 gives 5.
    const uint16_t number = isLsb ? uint16_t((current & 0x3F80) | value) : uint16_t((value << 7) | (current & 0x7F));
    param_select_set(words, channel, number, kind);
}

bool param_select_at_output(const PipeContext &ctx, uint8_t channel, int *kind, uint16_t *number)
{
    if (!ctx.pipes || !ctx.environment || !ctx.pipe)
        return false;
    const MidiPipes &store = *ctx.pipes;
    pipe_id_t next = pipe_get_next(ctx.pipe);
    if (next == 0 || next >= store.count())
        return false;
    const pipe_t *last = nullptr;
    // Follows the next links to the end of the chain, stopping at id 0 or an out-of-range id; the
    // steps cap ends a cycle after count() steps.
    for (uint16_t steps = 0; next != 0 && next < store.count() && steps < store.count(); ++steps) {
        last = &store.pipe(next);
        next = pipe_get_next(last);
    }
    if (pipe_get_type(last) != PIPE_TYPE_OUTPUT)
        return false;
    const port_t port = io_get_port(last);
    const uint32_t *table = ctx.environment->paramSelectTable(port);
    if (!table)
        return false;
    *kind = param_select_last_kind(table, channel);
    // Nothing selected still returns true, with number set to 0x3FFF.
    param_select_get(table, *kind, channel, number);
    return true;
}

// ---- Other routines ------------------------------------------------------------------------

bool note_add_offset(uint8_t *note, int offset)
{
    const int moved = int(*note) + offset;
    // Out of range, the note is left unchanged and the result is false.
    if (moved < 0 || moved > 127)
        return false;
    *note = uint8_t(moved);
    return true;
}

uint8_t accent_velocity(const pipe_t *record, uint8_t velocity)
{
    // The record byte scales velocity by bytes[4] * 4 / 510: 64 with velocity 100 gives 25600 /
    // 510 = 50, and 255 doubles the velocity, clamped to 127.
    const unsigned scaled = unsigned(record->bytes[4]) * velocity * 4u / 510u;
    return scaled >= 128 ? 127 : uint8_t(scaled);
}
