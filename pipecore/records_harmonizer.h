#pragma once

// Record of the Harmonizer kind: eight signed interval bytes (0 = no voice) in bytes 0-7,
// byte 8 bit 0 = root note muted (inverted flag), bits 1-7 = inversion (7-bit two's complement),
// byte 9 bits 0-3 = steps per octave minus 1 (read with pipe_get_nibble9_plus1).

#include "pipecore/pipe.h"

#include <cstddef>

constexpr int HARMONIZER_MAX_INTERVALS = 8;
constexpr uint8_t HARMONIZER_DEFAULT_STEPS_PER_OCTAVE = 12;

// Copies at most eight intervals (missing ones are 0; a null array or count 0 gives none) and sets
// 12 steps per octave; the root note plays and the inversion is 0.
void harmonizer_init(pipe_t *p, const int8_t *intervals, size_t count);

void harmonizer_get_intervals(const pipe_t *p, int8_t out[HARMONIZER_MAX_INTERVALS]);
void harmonizer_set_intervals(pipe_t *p, const int8_t intervals[HARMONIZER_MAX_INTERVALS]);

// Moves the nonzero intervals to the front in order, each value once, and returns how many were kept.
// The entries behind the kept ones keep their old contents.
int harmonizer_compact_intervals(int8_t intervals[HARMONIZER_MAX_INTERVALS]);

bool harmonizer_get_play_root_note(const pipe_t *p);
void harmonizer_set_play_root_note(pipe_t *p, int play);

int8_t harmonizer_get_inversion(const pipe_t *p); // -64..63
void harmonizer_set_inversion(pipe_t *p, int8_t inversion);

// Only the low byte of value counts: 0 stores 1 step, 1-16 as given, above 16 stores 16.
void harmonizer_set_steps_per_octave(pipe_t *p, uint32_t value);
