/*
 * Builds Limiter and Rescale records and reads their shared selection fields. Both inits write
 * their value bytes first and then the same selection through initSelection. The id, anyId and
 * kind accessors serve both record kinds because bytes 4-5 have the same meaning in each.
 */
#include "pipecore/records_limiter.h"

namespace {

// Selects note velocity with anyId set, so every note matches.
void initSelection(pipe_t *p)
{
    pipe_set_7bit4(p, 0);
    limiter_set_any_id(p, 1);
    pipe_set_byte5(p, LIMITER_KIND_NOTE_VELOCITY);
}

} // namespace

void limiter_init(pipe_t *p)
{
    pipe_init(p, PIPE_TYPE_LIMITER);
    pipe_set_byte0(p, 0);
    pipe_set_byte1(p, 127);
    initSelection(p);
}

void rescale_init(pipe_t *p)
{
    pipe_init(p, PIPE_TYPE_RESCALE);
    const uint8_t identity[4] = {0, 127, 0, 127};
    rescale_set_ranges(p, identity);
    initSelection(p);
}

uint8_t limiter_get_kind(const pipe_t *p) { return p->bytes[5]; }

uint8_t limiter_get_id(const pipe_t *p)
{
    // Under the channel-pressure kind the id is a channel. For example, byte 4 = 0x1A reads back
    // as 10 rather than 26.
    const uint8_t mask = limiter_get_kind(p) == LIMITER_KIND_CHANNEL_PRESSURE ? 0x0F : 0x7F;
    return p->bytes[4] & mask;
}

bool limiter_get_any_id(const pipe_t *p) { return pipe_read_bit(p, 4, 7); }
// Unlike the equalizer, bit 7 stores anyId directly, not its inverse.
void limiter_set_any_id(pipe_t *p, int anyId) { pipe_write_bit(p, 4, 7, anyId & 1); }

void rescale_set_ranges(pipe_t *p, const uint8_t ranges[4])
{
    for (int i = 0; i < 4; ++i)
        p->bytes[i] = ranges[i];
}
