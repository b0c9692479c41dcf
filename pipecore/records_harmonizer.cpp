/*
 * Builds and edits Harmonizer records. Init copies the caller's intervals into bytes 0-7 and then
 * sets the steps per octave. Byte 8 packs the inverted root-note flag in bit 0 and a 7-bit signed
 * inversion in bits 1-7, and each setter keeps the other part.
 */
#include "pipecore/records_harmonizer.h"

#include <algorithm>

void harmonizer_init(pipe_t *p, const int8_t *intervals, size_t count)
{
    pipe_init(p, PIPE_TYPE_HARMONIZER);
    // A null pointer skips the copy entirely, whatever count is.
    if (intervals) {
        const size_t n = std::min<size_t>(count, HARMONIZER_MAX_INTERVALS);
        for (size_t i = 0; i < n; ++i)
            p->bytes[i] = uint8_t(intervals[i]);
    }
    harmonizer_set_steps_per_octave(p, HARMONIZER_DEFAULT_STEPS_PER_OCTAVE);
}

void harmonizer_get_intervals(const pipe_t *p, int8_t out[HARMONIZER_MAX_INTERVALS])
{
    for (int i = 0; i < HARMONIZER_MAX_INTERVALS; ++i)
        out[i] = int8_t(p->bytes[i]);
}

void harmonizer_set_intervals(pipe_t *p, const int8_t intervals[HARMONIZER_MAX_INTERVALS])
{
    for (int i = 0; i < HARMONIZER_MAX_INTERVALS; ++i)
        p->bytes[i] = uint8_t(intervals[i]);
}

int harmonizer_compact_intervals(int8_t intervals[HARMONIZER_MAX_INTERVALS])
{
    int kept = 0;
    for (int i = 0; i < HARMONIZER_MAX_INTERVALS; ++i) {
        const int8_t v = intervals[i];
        // Zeros and repeats are dropped. For example, {4, 0, 7, 4, ...} keeps 4 and 7 at the front
        // and returns 2.
        if (v == 0 || std::find(intervals, intervals + kept, v) != intervals + kept)
            continue;
        intervals[kept++] = v;
    }
    return kept;
}

bool harmonizer_get_play_root_note(const pipe_t *p) { return !pipe_read_bit(p, 8, 0); }
void harmonizer_set_play_root_note(pipe_t *p, int play) { pipe_write_bit(p, 8, 0, !play); }

// Shifting the byte as signed sign-extends bit 7, so 0xFE reads back as -1.
int8_t harmonizer_get_inversion(const pipe_t *p) { return int8_t(int8_t(p->bytes[8]) >> 1); }

void harmonizer_set_inversion(pipe_t *p, int8_t inversion)
{
    // The shift drops bit 7 of the argument, so 64 stores 0x80 and reads back as -64.
    p->bytes[8] = uint8_t((uint8_t(inversion) << 1) | (p->bytes[8] & 0x01));
}

void harmonizer_set_steps_per_octave(pipe_t *p, uint32_t value)
{
    const uint8_t steps = uint8_t(value);
    // This clamps to 1-16 so the stored value, steps - 1, fits the four-bit nibble.
    pipe_set_nibble9_minus1(p, steps == 0 ? 1 : std::min<uint8_t>(steps, 16));
}
