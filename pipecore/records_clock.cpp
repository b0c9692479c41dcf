/*
 * Initialises Clock records and packs the beat duration and the beats per measure into byte 9,
 * with each setter masking the other's bits.
 */
#include "pipecore/records_clock.h"

void bpm_init(pipe_t *p, int modifier)
{
    pipe_init(p, PIPE_TYPE_CLOCK);
    pipe_set_word4(p, BPM_DEFAULT_WORD);
    pipe_set_word6(p, 0);
    pipe_set_bit8_0(p, 1);
    pipe_set_bit8_1(p, modifier);
    bpm_set_measure_duration(p, 4);
    bpm_set_beat_duration(p, BPM_BEAT_QUARTER);
}

uint8_t bpm_get_beat_duration(const pipe_t *p) { return p->bytes[9] & 0x07; }

void bpm_set_beat_duration(pipe_t *p, int value)
{
    // Example: 7 or -1 stores 2, a quarter note.
    const uint8_t index = (value < 0 || value >= BPM_BEAT_DURATION_COUNT) ? uint8_t(BPM_BEAT_QUARTER) : uint8_t(value);
    p->bytes[9] = uint8_t((p->bytes[9] & 0xF8) | index);
}

uint8_t bpm_get_measure_duration(const pipe_t *p) { return uint8_t((p->bytes[9] >> 3) + 1); }

void bpm_set_measure_duration(pipe_t *p, int value)
{
    // Example: 4 stores 3; 0 wraps to 255 in 8 bits and falls back to 0.
    uint8_t beatsMinus1 = uint8_t(uint8_t(value) - 1);
    if (beatsMinus1 >= BPM_MEASURE_DURATION_MAX)
        beatsMinus1 = 0;
    p->bytes[9] = uint8_t((p->bytes[9] & 0x07) | (beatsMinus1 << 3));
}
