/*
 * Initialises Chance and Randomizer records and reads their byte fields directly. The gate period
 * is read and written as a 16-bit value at byte 8, and the Randomizer's steps per octave is kept
 * minus 1 in a nibble.
 */
#include "pipecore/records_chance.h"

#include <algorithm>

void chance_init(pipe_t *p)
{
    pipe_init(p, PIPE_TYPE_CHANCE);
    pipe_set_byte3(p, CHANCE_DEFAULT_CHANCE);
    pipe_set_byte4(p, CHANCE_PER_NOTE);
    pipe_set_byte5(p, CHANCE_DEFAULT_TIMED_CHANCE);
    // Sync 1 counts the period in clock messages, so the default period of 24 is a quarter note.
    pipe_set_byte6(p, 1);
    pipe_set_byte7(p, 0);
    chance_set_period(p, CHANCE_DEFAULT_PERIOD);
}

uint8_t chance_get_granularity(const pipe_t *p) { return p->bytes[4]; }
uint8_t chance_get_timed_chance(const pipe_t *p) { return p->bytes[5]; }
uint8_t chance_get_sync(const pipe_t *p) { return p->bytes[6]; }
uint8_t chance_get_use_velocity(const pipe_t *p) { return p->bytes[7]; }
uint16_t chance_get_period(const pipe_t *p) { return pipe_read_u16(p, 8); }
void chance_set_period(pipe_t *p, uint16_t period) { pipe_write_u16(p, 8, period); }

void randomizer_init(pipe_t *p)
{
    pipe_init(p, PIPE_TYPE_RANDOMIZER);
    randomizer_set_steps_per_octave(p, RANDOMIZER_DEFAULT_STEPS_PER_OCTAVE);
}

uint8_t randomizer_get_parameter(const pipe_t *p) { return p->bytes[0]; }

uint8_t randomizer_get_steps_per_octave(const pipe_t *p) { return uint8_t((p->bytes[4] & 0x0F) + 1); }

void randomizer_set_steps_per_octave(pipe_t *p, uint32_t steps)
{
    // Example: 0 stores 0 (read as 1) and 20 stores 15 (read as 16); bits 4-7 are kept.
    const uint32_t s = std::clamp<uint32_t>(steps, 1, 16);
    p->bytes[4] = uint8_t((p->bytes[4] & 0xF0) | (s - 1));
}
