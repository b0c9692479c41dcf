/*
 * Stores and reads the four range bounds of the three remap record kinds, and maps values from one
 * range to another. Each init calls pipe_init and then the kind's own setter, so bounds are masked
 * to the kind's width the same way on creation as on later edits. range_remap_value maps one
 * value, and remap_channel_mask runs it over each set bit of a 16-channel mask.
 */
#include "pipecore/records_remap.h"

#include <cmath>

namespace {

void get_masked(const pipe_t *p, uint8_t out[4], uint8_t mask)
{
    // The mask is applied on read as well as on write, so stray high bits in the bytes never reach
    // the caller.
    for (int i = 0; i < 4; ++i)
        out[i] = p->bytes[i] & mask;
}

void set_masked(pipe_t *p, const uint8_t ranges[4], uint8_t mask)
{
    for (int i = 0; i < 4; ++i)
        p->bytes[i] = ranges[i] & mask;
}

void init_remap(pipe_t *p, uint8_t type, uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh,
                void (*set)(pipe_t *, const uint8_t[4]))
{
    pipe_init(p, type);
    const uint8_t ranges[4] = {inLow, inHigh, outLow, outHigh};
    set(p, ranges);
}

} // namespace

void note_remap_init(pipe_t *p, uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh)
{
    init_remap(p, PIPE_TYPE_NOTE_REMAP, inLow, inHigh, outLow, outHigh, note_remap_set_ranges);
}

void channel_remap_init(pipe_t *p, uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh)
{
    init_remap(p, PIPE_TYPE_CHANNEL_REMAP, inLow, inHigh, outLow, outHigh, channel_remap_set_ranges);
}

void cc_remap_init(pipe_t *p, uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh)
{
    init_remap(p, PIPE_TYPE_CC_REMAP, inLow, inHigh, outLow, outHigh, cc_remap_set_ranges);
}

void note_remap_get_ranges(const pipe_t *p, uint8_t out[4]) { get_masked(p, out, 0x7F); }
void note_remap_set_ranges(pipe_t *p, const uint8_t ranges[4]) { set_masked(p, ranges, 0x7F); }
void channel_remap_get_ranges(const pipe_t *p, uint8_t out[4]) { get_masked(p, out, 0x0F); }
void channel_remap_set_ranges(pipe_t *p, const uint8_t ranges[4]) { set_masked(p, ranges, 0x0F); }
void cc_remap_set_ranges(pipe_t *p, const uint8_t ranges[4]) { set_masked(p, ranges, 0x7F); }

// Example: v 64, input 0-127, output 0-15 gives ratio 64/127 ≈ 0.504, times 15 ≈ 7.56, which
// rounds to 8. Swapped input bounds invert the direction: inLow 127, inHigh 0, v 0 gives ratio 1
// and so outHigh.
bool range_remap_value(uint8_t *value, uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh)
{
    const int v = *value;
    const int lo = inLow <= inHigh ? inLow : inHigh;
    const int hi = inLow <= inHigh ? inHigh : inLow;
    if (v < lo || v > hi)
        return false;
    // This branch also keeps the division below from seeing a zero span.
    if (inLow == inHigh || outLow == outHigh) {
        *value = outLow;
        return true;
    }
    const float ratio = float(v - inLow) / float(inHigh - inLow);
    *value = uint8_t(lroundf(ratio * float(outHigh - outLow) + float(outLow)));
    return true;
}

uint16_t remap_channel_mask(uint16_t mask, uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh)
{
    uint16_t result = 0;
    for (int i = 0; i < 16; ++i) {
        if (!(mask & (1u << i)))
            continue;
        uint8_t channel = uint8_t(i);
        if (range_remap_value(&channel, inLow, inHigh, outLow, outHigh))
            result |= uint16_t(1u << (channel & 0x0F));
    }
    return result;
}
