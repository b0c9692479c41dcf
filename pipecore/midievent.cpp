/*
 * Classifies USB-MIDI packets by their code index number, and by the status byte for single-byte
 * system messages. It also gives a packet's MIDI byte count, builds packets, and recognises the
 * engine's internal release packet, which reuses code index 0. Every helper reads only the four
 * packet bytes, so any packet, including the null one, may be passed.
 */
#include "pipecore/midievent.h"

int midi_event_kind(const midi_event_t &e)
{
    const uint8_t status = e.bytes[1];
    switch (e.cin()) {
    case 9:
        // A note on with velocity 0 counts as a note off.
        return e.bytes[3] > 0 ? MIDI_KIND_NOTE_ON : MIDI_KIND_NOTE_OFF;
    case 8:
        return MIDI_KIND_NOTE_OFF;
    case 13:
        return MIDI_KIND_CHANNEL_PRESSURE;
    case 11:
        return MIDI_KIND_CONTROL_CHANGE;
    case 12:
        return MIDI_KIND_PROGRAM_CHANGE;
    case 14:
        return MIDI_KIND_PITCH_BEND;
    case 10:
        return MIDI_KIND_POLY_PRESSURE;
    case 4:
        return MIDI_KIND_SYSEX;
    case 6:
    case 7:
        // Code index 6 and 7 end a system exclusive message with two or three bytes.
        return MIDI_KIND_SYSEX_END;
    case 2:
    case 3:
    case 5:
        // Code index 5 with status 0xF7 is a one-byte end of system exclusive.
        switch (status) {
        case 0xF1: return MIDI_KIND_MTC_QUARTER_FRAME;
        case 0xF2: return MIDI_KIND_SONG_POSITION;
        case 0xF3: return MIDI_KIND_SONG_SELECT;
        case 0xF6: return MIDI_KIND_TUNE_REQUEST;
        case 0xF7: return MIDI_KIND_SYSEX_END;
        default: return MIDI_KIND_NONE;
        }
    case 15:
        switch (status) {
        case 0xF8: return MIDI_KIND_CLOCK;
        case 0xFA: return MIDI_KIND_START;
        case 0xFB: return MIDI_KIND_CONTINUE;
        case 0xFC: return MIDI_KIND_STOP;
        case 0xFE: return MIDI_KIND_ACTIVE_SENSING;
        case 0xFF: return MIDI_KIND_RESET;
        default: return MIDI_KIND_NONE;
        }
    default:
        return MIDI_KIND_NONE;
    }
}

// Kinds 0-6 are note on through poly pressure; MIDI_KIND_NONE (-1) and MIDI_KIND_SYSEX_END (100)
// fall outside.
bool midi_event_kind_is_channel_voice(int kind) { return kind >= 0 && kind <= 6; }
bool midi_event_is_channel_voice(const midi_event_t &e) { return midi_event_kind_is_channel_voice(midi_event_kind(e)); }

// Example: a program change (code index 12) carries 2 MIDI bytes and a note on (9) 3; code index 0
// and 1 count as 0.
int midi_event_size(const midi_event_t &e)
{
    switch (e.cin()) {
    case 0:
    case 1:
        return 0;
    case 5:
    case 15:
        return 1;
    case 2:
    case 6:
    case 12:
    case 13:
        return 2;
    default:
        return 3;
    }
}

uint8_t midi_event_cable(const midi_event_t &e) { return e.bytes[0] >> 4; }
bool midi_event_is_note_on(const midi_event_t &e) { return e.cin() == 9 && e.bytes[3] > 0; }
bool midi_event_is_note_off(const midi_event_t &e) { return e.cin() == 8 || (e.cin() == 9 && e.bytes[3] == 0); }

bool midi_event_is_system_common(const midi_event_t &e)
{
    const uint8_t cin = e.cin();
    return cin == 2 || cin == 3 || cin == 5;
}

bool midi_event_is_sysex(const midi_event_t &e)
{
    const uint8_t cin = e.cin();
    return cin == 4 || cin == 6 || cin == 7 || (cin == 5 && e.bytes[1] == 0xF7);
}

// Status bytes 0xF8-0xFF.
bool midi_status_is_realtime(uint8_t status) { return status > 0xF7; }
bool midi_event_is_realtime(const midi_event_t &e) { return e.cin() == 15 && midi_status_is_realtime(e.bytes[1]); }

bool midi_event_is_channel_message(const midi_event_t &e)
{
    // A channel message is anything that is not code index 15, system common, or any part of
    // system exclusive.
    return e.cin() != 15 && !midi_event_is_system_common(e) && !midi_event_is_sysex(e);
}

bool midi_event_channel_reset(const midi_event_t &e, uint8_t *channel)
{
    // Code index 0 has no MIDI meaning, which leaves it free for the engine's packet; byte 1
    // carries 0x80 plus the channel.
    if (e.cin() != 0 || (e.bytes[1] & 0xF0) != 0x80)
        return false;
    if (channel)
        *channel = e.bytes[3] == 1 ? 255 : (e.bytes[1] & 0x0F);
    return true;
}

bool midi_event_release_channel(const midi_event_t &e, uint8_t *channel)
{
    // Control change 123 on any channel, with status 0xB0-0xBF.
    if (e.cin() == 11 && (e.bytes[1] & 0xF0) == 0xB0 && e.bytes[2] == 123) {
        if (channel)
            *channel = e.bytes[1] & 0x0F;
        return true;
    }
    return midi_event_channel_reset(e, channel);
}

midi_event_t midi_event_make(uint8_t cable, uint8_t cin, uint8_t b1, uint8_t b2, uint8_t b3)
{
    // The code index is masked to 4 bits and the cable's bits above 4 drop out in the byte
    // conversion. Example: cable 1, code index 9 gives byte 0 = 0x19.
    return {{uint8_t((cable << 4) | (cin & 0x0F)), b1, b2, b3}};
}

midi_event_t midi_event_release_packet(uint8_t channel, bool allChannels)
{
    // Release packets always use cable 0.
    return {{0, uint8_t(0x80 | (channel & 0x0F)), 0, uint8_t(allChannels ? 1 : 0)}};
}
