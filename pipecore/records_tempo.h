#pragma once

// Records of the Tempo Divider (8), Sync Delay (9) and Sync Delay Ms (33) kinds.
//
// Tempo Divider: bytes 0-1 divideBy (pipe_get_word0, at least 1), bytes 2-3 clocks counted since the last
// passed clock or Start (pipe_get_word2 / pipe_set_word2).
// Sync Delay: bytes 0-1 delayBy in clock messages, signed (pipe_get_word0 / pipe_set_word0).
// Sync Delay Ms: byte 2 tick-list link, bytes 4-5 bits 0-12 delay in engine time units
// (pipe_get_word4 & SYNC_SHIFT_MS_DELAY_MASK / pipe_set_word4).

#include "pipecore/pipe.h"

constexpr uint16_t SYNC_SHIFT_MS_DELAY_MASK = 0x1FFF;

// A divideBy of 0 stores 1.
void tempo_divider_init(pipe_t *p, uint16_t divideBy);
// Only the low 16 bits count; 0 stores 1.
void tempo_divider_set_divide_by(pipe_t *p, uint32_t divideBy);

void tempo_delay_init(pipe_t *p, int16_t delayBy);

// No delay.
void sync_shift_ms_init(pipe_t *p);
