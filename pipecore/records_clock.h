#pragma once

// Record of the Clock kind (type 13), the hub's MIDI clock generator.
//
// Layout: bytes 4-5 tempo word (BPM x 32, `pipe_get_word4` / `pipe_set_word4`), bytes 6-7 followed
// ports (bit n = port n, `pipe_get_word6` / `pipe_set_word6`), byte 8 bit 0 started
// (`pipe_get_bit8_0` / `pipe_set_bit8_0`), byte 8 bit 1 modifier (`pipe_get_bit8_1` /
// `pipe_set_bit8_1`), byte 9 bits 0-2 beat duration, byte 9 bits 3-7 beats per measure minus 1.

#include "pipecore/pipe.h"

// The tempo word holds beats per minute times 32.
constexpr uint16_t BPM_WORD_PER_BPM = 32;
constexpr uint16_t BPM_DEFAULT_WORD = 120 * BPM_WORD_PER_BPM; // 3840

// Note value that one beat lasts, stored as an index in byte 9 bits 0-2.
enum : uint8_t {
    BPM_BEAT_WHOLE = 0,
    BPM_BEAT_HALF = 1,
    BPM_BEAT_QUARTER = 2,
    BPM_BEAT_EIGHTH = 3,
    BPM_BEAT_SIXTEENTH = 4,
};
constexpr uint8_t BPM_BEAT_DURATION_COUNT = 5;
constexpr uint8_t BPM_MEASURE_DURATION_MAX = 32;

// 120 BPM, started, no followed ports, 4 quarter-note beats per measure; modifier bit from the argument
// (set = modifier inside a chain, clear = generator starting a row).
void bpm_init(pipe_t *p, int modifier);

uint8_t bpm_get_beat_duration(const pipe_t *p); // the stored bits 0-2 as they are (0-7)
void bpm_set_beat_duration(pipe_t *p, int value); // outside 0-4 stores 2 (a quarter note)

uint8_t bpm_get_measure_duration(const pipe_t *p); // 1-32
// Takes the low 8 bits and stores them minus 1 (8-bit arithmetic) when that is below 32, else 0;
// so 0 and anything above 32 give a measure of 1.
void bpm_set_measure_duration(pipe_t *p, int value);
