#pragma once

// USB-MIDI 1.0 event packets as the engine, the mapping dispatcher and the monitor handle them.

#include <cstdint>

// Byte 0: cable (bits 4-7) and code index number (bits 0-3); bytes 1-3: the MIDI bytes.
// Compared and stored as one little-endian 32-bit word; the all-zero word is "no event".
struct midi_event_t
{
    uint8_t bytes[4];

    uint8_t cin() const { return bytes[0] & 0x0F; }
    uint32_t word() const
    {
        return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    }
    static midi_event_t fromWord(uint32_t w)
    {
        return {{uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)}};
    }
    bool isNull() const { return word() == 0; }
    bool operator==(const midi_event_t &other) const = default;
};
static_assert(sizeof(midi_event_t) == 4, "one USB-MIDI packet");

enum MidiEventKind : int {
    MIDI_KIND_NONE = -1,
    MIDI_KIND_NOTE_ON = 0,
    MIDI_KIND_NOTE_OFF = 1,
    MIDI_KIND_CHANNEL_PRESSURE = 2,
    MIDI_KIND_CONTROL_CHANGE = 3,
    MIDI_KIND_PROGRAM_CHANGE = 4,
    MIDI_KIND_PITCH_BEND = 5,
    MIDI_KIND_POLY_PRESSURE = 6,
    MIDI_KIND_SYSEX = 7,
    MIDI_KIND_MTC_QUARTER_FRAME = 8,
    MIDI_KIND_SONG_POSITION = 9,
    MIDI_KIND_SONG_SELECT = 10,
    MIDI_KIND_TUNE_REQUEST = 11,
    MIDI_KIND_CLOCK = 12,
    MIDI_KIND_START = 13,
    MIDI_KIND_CONTINUE = 14,
    MIDI_KIND_STOP = 15,
    MIDI_KIND_ACTIVE_SENSING = 16,
    MIDI_KIND_RESET = 17,
    MIDI_KIND_SYSEX_END = 100,
};

constexpr int MIDI_EVENT_KIND_COUNT = 18; // kinds 0-17

int midi_event_kind(const midi_event_t &e);
bool midi_event_kind_is_channel_voice(int kind);
bool midi_event_is_channel_voice(const midi_event_t &e);
int midi_event_size(const midi_event_t &e);
uint8_t midi_event_cable(const midi_event_t &e);
bool midi_event_is_note_on(const midi_event_t &e);
bool midi_event_is_note_off(const midi_event_t &e);
bool midi_event_is_system_common(const midi_event_t &e);
bool midi_event_is_sysex(const midi_event_t &e);
bool midi_status_is_realtime(uint8_t status);
bool midi_event_is_realtime(const midi_event_t &e);
bool midi_event_is_channel_message(const midi_event_t &e);

// Engine-internal release packet: code index 0, byte 1 = 0x80 | channel, byte 3 = 1 for all channels.
// True for such a packet; channel = 255 for all channels.
bool midi_event_channel_reset(const midi_event_t &e, uint8_t *channel);
// True for a release packet or a control change 123 (All Notes Off), with its channel.
bool midi_event_release_channel(const midi_event_t &e, uint8_t *channel);

midi_event_t midi_event_make(uint8_t cable, uint8_t cin, uint8_t b1, uint8_t b2, uint8_t b3);
midi_event_t midi_event_release_packet(uint8_t channel, bool allChannels);
