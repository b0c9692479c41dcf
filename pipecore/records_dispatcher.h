#pragma once

// Record of the Dispatcher kind (21):
//   bytes 0-1  enabled output channels (pipe_get_word0), bit c = channel c+1
//   byte 2     tick-list link
//   byte 3     bits 0-2 algorithm, bits 3-7 surplus channel (signed 5 bits; negative = take over the
//              oldest voice)
//   bytes 4-5  chord grace period in engine time units (pipe_get_word4)

#include "pipecore/pipe.h"

enum : uint8_t {
    DISPATCHER_ROUND_ROBIN = 0,
    DISPATCHER_RANDOM = 1,
    DISPATCHER_PING_PONG = 2,
    DISPATCHER_CHORD = 3,
    DISPATCHER_CHORD_ASCENDING = 4,
    DISPATCHER_CHORD_DESCENDING = 5,
    DISPATCHER_ALGORITHM_MAX = DISPATCHER_CHORD_DESCENDING,
};

constexpr uint16_t DISPATCHER_DEFAULT_CHANNELS = 0xFFFF;
constexpr int8_t DISPATCHER_DEFAULT_SURPLUS_CH = -1;
constexpr uint16_t DISPATCHER_DEFAULT_GRACE_PERIOD = 156; // engine time units, about 50 ms

// All channels, round robin, surplus -1, grace period 156.
void dispatcher_init(pipe_t *p);

uint8_t dispatcher_get_algorithm(const pipe_t *p);
void dispatcher_set_algorithm(pipe_t *p, uint32_t algorithm); // clamped to 0..5, keeps bits 3-7

int8_t dispatcher_get_surplus_ch(const pipe_t *p);        // -16..15
void dispatcher_set_surplus_ch(pipe_t *p, int32_t channel); // low 5 bits, keeps bits 0-2
