#pragma once

// Record of the Delay kind (31):
//   bytes 0-1  delay time (pipe_get_word0): clock messages when sync is set, else engine time units
//   byte 2     tick-list link
//   byte 3     repetitions (pipe_get_sbyte3, read unsigned)
//   bytes 4-5  fixed note length, same unit as the delay time (pipe_get_word4)
//   byte 6     feedback, velocity factor in 1/128 (pipe_get_sbyte6, read unsigned)
//   byte 7     dry/wet balance 0-255 (pipe_get_sbyte7, read unsigned)
//   byte 8     bit 0 infinite, bit 1 sync, bit 2 fixed length, bit 3 overdub (pipe_get_bit8_0..3)
//   byte 9     pitch shift in semitones per repetition, signed

#include "pipecore/pipe.h"

constexpr uint16_t DELAY_DEFAULT_TIME = 16;        // clock messages: a quarter-note triplet
constexpr uint8_t DELAY_DEFAULT_REPETITIONS = 4;
constexpr uint16_t DELAY_DEFAULT_NOTE_LENGTH = 12; // clock messages: an eighth note
constexpr uint8_t DELAY_DEFAULT_FEEDBACK = 115;
constexpr uint8_t DELAY_DEFAULT_DRY_WET = 127;

// Synchronised, overdub on, delay 16, 4 repetitions, note length 12, feedback 115, dry/wet 127.
void delay_init(pipe_t *p);

void delay_set_fixed_length(pipe_t *p, int fixed);
void delay_set_overdub(pipe_t *p, int overdub);
int8_t delay_get_pitch_shift(const pipe_t *p);
void delay_set_pitch_shift(pipe_t *p, int8_t semitones);
