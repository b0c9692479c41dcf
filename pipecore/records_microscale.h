#pragma once

// Record of the Micro Scale kind (12):
//   bytes 0-1  output channels that may be used (pipe_get_word0), bit c = channel c+1
//   byte 2     microtuning slot number, read unsigned (pipe_set_byte2)
//   byte 3     pitch-bend depth in semitones minus 1; read back as byte + 1 in 8 bits
//   bytes 4-7  base frequency in Hz, IEEE single bits (pipe_get_dword4 with bits_to_float)
//   byte 8     bits 0-6 base note, bit 7 always send pitch bend (pipe_get_bit8_7)

#include "pipecore/pipe.h"

constexpr uint8_t MICRO_SCALE_DEFAULT_BASE_NOTE = 60;
constexpr float MICRO_SCALE_DEFAULT_BASE_FREQUENCY = 261.62558f; // Hz, middle C in equal temperament

// Writes the three arguments, base note 60 and base frequency 261.62558 Hz; no forced pitch bends.
void micro_scale_init(pipe_t *p, uint8_t scale, uint32_t pitchBendDepth, uint16_t channels);

uint8_t micro_scale_get_base_note(const pipe_t *p);
void micro_scale_set_base_note(pipe_t *p, uint8_t note); // 7 bits, keeps bit 7

// Semitones of a full bend. The byte stores depth - 1 (0 and 1 both store 0), so 256 reads back as 0.
uint8_t micro_scale_get_pitch_bend_depth(const pipe_t *p);
void micro_scale_set_pitch_bend_depth(pipe_t *p, uint32_t depth);
