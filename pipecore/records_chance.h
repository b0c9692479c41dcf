#pragma once

// Records of the Chance (22) and Randomizer (23) kinds.
//
// Chance: byte 2 tick-list link, byte 3 chance in percent (pipe_get_sbyte3), byte 4 granularity
// (0 per note, 1 per chord), byte 5 timed chance in percent, byte 6 sync (1 = period in clock messages,
// 0 = engine time units), byte 7 use velocity as the chance, bytes 8-9 gate period (0 = no gate).
//
// Randomizer: byte 0 what is randomized (RANDOMIZER_*), bytes 1, 2, 3 positive offset, negative offset
// and controller number (7 bits each, pipe_get_sbyte1..3), byte 4 bits 0-3 steps per octave minus 1.

#include "pipecore/pipe.h"

constexpr uint8_t CHANCE_DEFAULT_CHANCE = 50;
constexpr uint8_t CHANCE_DEFAULT_TIMED_CHANCE = 100;
constexpr uint16_t CHANCE_DEFAULT_PERIOD = 24; // clock messages: one quarter note

enum : uint8_t {
    CHANCE_PER_NOTE = 0,
    CHANCE_PER_CHORD = 1,
};

enum : uint8_t {
    RANDOMIZER_VELOCITY = 0,
    RANDOMIZER_PITCH_BEND = 1,
    RANDOMIZER_STEPS = 2,
    RANDOMIZER_OCTAVES = 3,
    RANDOMIZER_CONTROLLER = 4,
};

constexpr uint8_t RANDOMIZER_DEFAULT_STEPS_PER_OCTAVE = 12;

// Chance 50, per note, timed chance 100, synchronised, no velocity, period 24.
void chance_init(pipe_t *p);

uint8_t chance_get_granularity(const pipe_t *p);
uint8_t chance_get_timed_chance(const pipe_t *p);
uint8_t chance_get_sync(const pipe_t *p);
uint8_t chance_get_use_velocity(const pipe_t *p);
uint16_t chance_get_period(const pipe_t *p);
void chance_set_period(pipe_t *p, uint16_t period);

// Velocity, no offsets, controller 0, 12 steps per octave.
void randomizer_init(pipe_t *p);

uint8_t randomizer_get_parameter(const pipe_t *p);
uint8_t randomizer_get_steps_per_octave(const pipe_t *p); // 1-16
// Stores min(max(steps, 1), 16) - 1 in bits 0-3 of byte 4, keeping bits 4-7.
void randomizer_set_steps_per_octave(pipe_t *p, uint32_t steps);
