/*
 * Initialises the tempo divider and sync delay records and keeps divideBy nonzero.
 */
#include "pipecore/records_tempo.h"

void tempo_divider_init(pipe_t *p, uint16_t divideBy)
{
    pipe_init(p, PIPE_TYPE_TEMPO_DIVIDER);
    tempo_divider_set_divide_by(p, divideBy);
}

void tempo_divider_set_divide_by(pipe_t *p, uint32_t divideBy)
{
    // Truncation comes before the zero test, so 65536 also stores 1.
    const uint16_t v = uint16_t(divideBy);
    pipe_set_word0(p, v == 0 ? 1 : v);
}

void tempo_delay_init(pipe_t *p, int16_t delayBy)
{
    pipe_init(p, PIPE_TYPE_SYNC_DELAY);
    pipe_set_word0(p, uint16_t(delayBy));
}

void sync_shift_ms_init(pipe_t *p) { pipe_init(p, PIPE_TYPE_SYNC_DELAY_MS); }
