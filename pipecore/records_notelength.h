#pragma once

// Record of the Note Length kind (type 32).
//
// Layout: word at 0 length (MIDI clocks with sync on, milliseconds with sync off; `pipe_get_word0` /
// `pipe_set_word0`), byte 3 bit 0 sync, byte 3 bit 1 the trigger inverted (set = trigger Note On),
// byte 4 gate, 128 ~ x1 (`pipe_get_sbyte4` / `pipe_set_byte4`, unsigned), word at 6 decay in
// milliseconds (`pipe_get_word6` / `pipe_set_word6`). Byte 2 is left free: it is the tick-list link.

#include "pipecore/pipe.h"

enum : uint8_t {
    NOTE_LENGTH_TRIGGER_NOTE_ON = 0,  // the note plays at once and ends after the gate time
    NOTE_LENGTH_TRIGGER_NOTE_OFF = 1, // the note plays on release, with a velocity that decays
};

constexpr uint16_t NOTE_LENGTH_SYNCED_DEFAULT = 24; // clocks, a quarter note
constexpr uint16_t NOTE_LENGTH_MS_DEFAULT = 250;    // milliseconds
constexpr uint16_t NOTE_LENGTH_DECAY_DEFAULT = 60000;

// A quarter note in clocks, sync on, trigger Note On, gate 128, decay 60 s.
void note_length_init(pipe_t *p);

uint8_t note_length_get_trigger(const pipe_t *p);       // NOTE_LENGTH_TRIGGER_*
void note_length_set_trigger(pipe_t *p, int trigger);   // stores the inverse: 0 sets bit 1, else clears it
bool note_length_get_sync(const pipe_t *p);
void note_length_set_sync(pipe_t *p, int on);           // bit only; the length is left alone
