/*
 * Initialises Delay records with their default time, repetitions, note length, feedback and
 * dry/wet values. It also sets byte 8 flags and stores the pitch shift as a signed byte 9.
 */
#include "pipecore/records_delay.h"

void delay_init(pipe_t *p)
{
    pipe_init(p, PIPE_TYPE_DELAY);
    pipe_set_word0(p, DELAY_DEFAULT_TIME);
    pipe_set_byte3(p, DELAY_DEFAULT_REPETITIONS);
    pipe_set_word4(p, DELAY_DEFAULT_NOTE_LENGTH);
    pipe_set_byte6(p, DELAY_DEFAULT_FEEDBACK);
    pipe_set_byte7(p, DELAY_DEFAULT_DRY_WET);
    pipe_set_bit8_1(p, 1);
    delay_set_overdub(p, 1);
}

void delay_set_fixed_length(pipe_t *p, int fixed) { pipe_write_bit(p, 8, 2, fixed); }
void delay_set_overdub(pipe_t *p, int overdub) { pipe_write_bit(p, 8, 3, overdub); }
int8_t delay_get_pitch_shift(const pipe_t *p) { return int8_t(p->bytes[9]); }
// A negative shift is kept as two's complement and read back through the int8_t cast.
void delay_set_pitch_shift(pipe_t *p, int8_t semitones) { p->bytes[9] = uint8_t(semitones); }
