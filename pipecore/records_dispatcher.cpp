/*
 * Builds and edits Dispatcher records. The init function writes the defaults through the shared
 * pipe setters. The algorithm accessors and the surplus-channel accessors split byte 3 between
 * them, and each one masks its bits so that writing one field keeps the other.
 */
#include "pipecore/records_dispatcher.h"

#include <algorithm>

void dispatcher_init(pipe_t *p)
{
    pipe_init(p, PIPE_TYPE_DISPATCHER);
    pipe_set_word0(p, DISPATCHER_DEFAULT_CHANNELS);
    dispatcher_set_algorithm(p, DISPATCHER_ROUND_ROBIN);
    dispatcher_set_surplus_ch(p, DISPATCHER_DEFAULT_SURPLUS_CH);
    pipe_set_word4(p, DISPATCHER_DEFAULT_GRACE_PERIOD);
}

uint8_t dispatcher_get_algorithm(const pipe_t *p) { return p->bytes[3] & 0x07; }

void dispatcher_set_algorithm(pipe_t *p, uint32_t algorithm)
{
    // Values above 5 are clamped to 5, not masked, so passing 9 stores chord descending rather
    // than 9 & 7 = 1.
    const uint8_t a = uint8_t(std::min<uint32_t>(algorithm, DISPATCHER_ALGORITHM_MAX));
    p->bytes[3] = uint8_t((p->bytes[3] & 0xF8) | a);
}

int8_t dispatcher_get_surplus_ch(const pipe_t *p)
{
    // Bits 3-7 hold the signed 5-bit value; an arithmetic shift of the whole byte sign-extends it.
    return int8_t(int8_t(p->bytes[3]) >> 3);
}

void dispatcher_set_surplus_ch(pipe_t *p, int32_t channel)
{
    // Only the low five bits of channel are kept. For -1, 0x1F << 3 gives 0xF8, which reads back
    // as -1. For 16, the byte becomes 0x80 and reads back as -16.
    p->bytes[3] = uint8_t((p->bytes[3] & 0x07) | ((uint32_t(channel) & 0x1F) << 3));
}
