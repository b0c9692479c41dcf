#pragma once

// Records of the Limiter (type 19) and Rescale (type 25) kinds. Both change one 7-bit value of the
// messages of one kind whose id matches.
//
// Limiter: byte 0 minimum (`pipe_get_byte0` / `pipe_set_byte0`), byte 1 maximum (`pipe_get_sbyte1` /
// `pipe_set_byte1`), both read as unsigned bytes.
// Rescale: bytes 0-3 inLow, inHigh, outLow, outHigh (`pipe_get_bytes0_3` / `rescale_set_ranges`).
// Both: byte 4 bits 0-6 id (`pipe_set_7bit4`), byte 4 bit 7 anyId (1 = every id matches),
// byte 5 kind (`limiter_get_kind` / `pipe_set_byte5`).

#include "pipecore/pipe.h"

// Message kind (byte 5); 4 and above select no message.
enum : uint8_t {
    LIMITER_KIND_NOTE_VELOCITY = 0,   // id: note number
    LIMITER_KIND_CONTROL_CHANGE = 1,  // id: controller number
    LIMITER_KIND_POLY_AFTERTOUCH = 2, // id: note number
    LIMITER_KIND_CHANNEL_PRESSURE = 3, // id: channel 0-15
};

// Range 0..127 on note velocities of any note.
void limiter_init(pipe_t *p);
// 0..127 onto 0..127 on note velocities of any note.
void rescale_init(pipe_t *p);

uint8_t limiter_get_kind(const pipe_t *p);
uint8_t limiter_get_id(const pipe_t *p);          // bits 0-6, only bits 0-3 under the channel-pressure kind
bool limiter_get_any_id(const pipe_t *p);
void limiter_set_any_id(pipe_t *p, int anyId);     // bit 0 of the argument

// Writes the four range bytes whole: inLow, inHigh, outLow, outHigh.
void rescale_set_ranges(pipe_t *p, const uint8_t ranges[4]);
