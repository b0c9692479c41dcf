#pragma once

// Records of the Note Repeater (type 29) and Arpeggiator (type 30) kinds.
//
// Layout: word at 0 time division in MIDI clocks per step (`pipe_get_word0` / `pipe_set_word0`),
// byte 3 swing 0-255 (`pipe_get_sbyte3` / `pipe_set_byte3`), byte 4 accent, 128 = unchanged
// (`pipe_get_sbyte4` / `pipe_set_byte4`), word at 6 bits 0-14 note length (MIDI clocks when quantized,
// else engine time units of 0.32 ms) and bit 15 quantize note ends.
// Arpeggiator only: byte 5 bits 0-3 steps per octave minus 1, byte 8 bits 0-5 pattern, bit 6 retrigger
// repetitions, bit 7 retrigger octave, byte 9 bits 0-3 repetitions minus 1 (`pipe_get_nibble9_plus1` /
// `pipe_set_nibble9_minus1`), byte 9 bits 4-7 signed octave range -8..7.
// Byte 2 is left free: it is the tick-list link of timed pipes.

#include "pipecore/pipe.h"

// Arpeggio patterns (byte 8 bits 0-5).
enum : uint8_t {
    ARP_TYPE_UP = 0,
    ARP_TYPE_DOWN = 1,
    ARP_TYPE_UP_AND_DOWN = 2,
    ARP_TYPE_DOWN_AND_UP = 3,
    ARP_TYPE_UP_AND_DOWN_INCL = 4,
    ARP_TYPE_DOWN_AND_UP_INCL = 5,
    ARP_TYPE_LOW_UP = 6,
    ARP_TYPE_LOW_UP_AND_DOWN = 7,
    ARP_TYPE_HIGH_UP = 8,
    ARP_TYPE_HIGH_UP_AND_DOWN = 9,
    ARP_TYPE_CHORDS = 10,
    ARP_TYPE_RANDOM = 11,
    ARP_TYPE_ENTIRELY_UP_THEN_DOWN = 12,
    ARP_TYPE_ENTIRELY_DOWN_THEN_UP = 13,
};
constexpr uint8_t ARP_TYPE_COUNT = 14;

// Retrigger flags as one 2-bit value (byte 8 bits 6-7).
enum : uint8_t {
    ARP_FLAG_RETRIGGER_REPETITIONS = 1,
    ARP_FLAG_RETRIGGER_OCTAVE = 2,
};

// Musical divisions in MIDI clocks (24 per quarter note) offered for time divisions and synced note
// lengths; the CC LFO's synced rates and the Note Length's synced lengths use the same list.
constexpr uint16_t note_repeater_clock_table[22] = {2,  3,  4,  6,  8,  9,   12,  16,  18,  24,  32,
                                                    36, 48, 64, 72, 96, 144, 192, 288, 384, 768, 1536};

// The division a mapped controller value selects: entry (value * 22 + 11) / 128, spreading 0-127
// over the 22 entries. Values above 127 (a mapping range reaching past 7 bits) give the last entry.
constexpr uint16_t clock_table_mapped_division(unsigned value)
{
    const unsigned index = (value * 22 + 11) >> 7;
    return note_repeater_clock_table[index < 22 ? index : 21];
}

constexpr uint16_t NOTE_REPEATER_NOTE_LENGTH_MAX = 32767;
constexpr uint16_t NOTE_REPEATER_QUANTIZED_LENGTH_DEFAULT = 12;   // clocks, a sixteenth note
constexpr uint16_t NOTE_REPEATER_UNQUANTIZED_LENGTH_DEFAULT = 312; // engine units, 99.84 ms

// Sixteenth-note steps, no swing, accent 128, note length 12 clocks with quantized note ends.
void note_repeater_init(pipe_t *p);
// The repeater's defaults plus 12 steps per octave, pattern Up, both retrigger flags, one repetition,
// octave range 0.
void arpeggiator_init(pipe_t *p);

uint16_t note_repeater_get_note_length(const pipe_t *p);  // 15 bits
void note_repeater_set_note_length(pipe_t *p, int length); // limited to 1-32767; bit 15 kept
bool note_repeater_get_quantize_note_ends(const pipe_t *p);
void note_repeater_set_quantize_note_ends(pipe_t *p, int on); // bit only; the length is left alone

uint8_t arpeggiator_get_type(const pipe_t *p);             // 0-63 as stored
void arpeggiator_set_type(pipe_t *p, uint8_t type);        // low 6 bits, retrigger flags kept
void arpeggiator_set_retrigger_flags(pipe_t *p, uint8_t flags); // low 2 bits: ARP_FLAG_*
uint8_t arp_get_flags(const pipe_t *p);                    // the two retrigger flags, 0-3
int8_t arpeggiator_get_octave_range(const pipe_t *p);      // -8..7
void arpeggiator_set_octave_range(pipe_t *p, int8_t range); // low 4 bits of the value
uint8_t arpeggiator_get_steps_per_octave(const pipe_t *p); // 1-16
void arpeggiator_set_steps_per_octave(pipe_t *p, uint8_t steps); // limited to 1-16, stored minus 1
