/*
 * Reads and writes the records of the five filter kinds, and packs, unpacks and searches the range
 * list shared by the note and controller range filters. Byte 9 holds both the byte count and the
 * dropInRange flag, so each setter masks out the other part. filter_range_contains reads the list
 * through filter_range_get_ranges, which means the cleared ninth byte and the clamped count also
 * apply to every membership test.
 */
#include "pipecore/records_filter.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kRangeStart = 0x80;
constexpr uint8_t kCountMask = 0x0F;
constexpr int kCountByte = 9;
constexpr int kDropInRangeBit = 7;

} // namespace

void filter_type_init(pipe_t *p, uint32_t mask)
{
    pipe_init(p, PIPE_TYPE_FILTER);
    filter_type_set_mask(p, mask);
}

uint32_t filter_type_get_mask(const pipe_t *p) { return pipe_read_u32(p, 0); }
void filter_type_set_mask(pipe_t *p, uint32_t mask) { pipe_write_u32(p, 0, mask); }

void filter_channel_init(pipe_t *p, uint16_t mask)
{
    pipe_init(p, PIPE_TYPE_CHANNEL_FILTER);
    pipe_set_word0(p, mask);
}

void filter_range_notes_init(pipe_t *p)
{
    pipe_init(p, PIPE_TYPE_NOTE_RANGE_FILTER);
    filter_range_set_drop_in_range(p, 1);
}

void filter_range_cc_init(pipe_t *p)
{
    pipe_init(p, PIPE_TYPE_CC_RANGE_FILTER);
    filter_range_set_drop_in_range(p, 1);
}

void filter_range_get_ranges(const pipe_t *p, uint8_t out[FILTER_RANGE_MAX_BYTES])
{
    std::memcpy(out, p->bytes, FILTER_RANGE_MAX_BYTES);
    // Clearing bit 7 of the last byte stops it from starting a range whose high end would lie
    // outside the list.
    out[FILTER_RANGE_MAX_BYTES - 1] &= uint8_t(~kRangeStart);
}

void filter_range_set_ranges(pipe_t *p, const uint8_t ranges[FILTER_RANGE_MAX_BYTES])
{
    std::memcpy(p->bytes, ranges, FILTER_RANGE_MAX_BYTES);
}

uint8_t filter_range_get_count(const pipe_t *p)
{
    // The nibble can hold up to 15, but only 9 list bytes exist.
    return std::min<uint8_t>(p->bytes[kCountByte] & kCountMask, FILTER_RANGE_MAX_BYTES);
}

void filter_range_set_count(pipe_t *p, uint32_t count)
{
    // The cast takes the low byte first, so 300 (low byte 44) stores 9, while 256 (low byte 0)
    // stores 0.
    const uint8_t n = std::min<uint8_t>(uint8_t(count), FILTER_RANGE_MAX_BYTES);
    p->bytes[kCountByte] = uint8_t((p->bytes[kCountByte] & ~kCountMask) | n);
}

bool filter_range_get_drop_in_range(const pipe_t *p) { return pipe_read_bit(p, kCountByte, kDropInRangeBit); }
void filter_range_set_drop_in_range(pipe_t *p, int drop) { pipe_write_bit(p, kCountByte, kDropInRangeBit, drop); }

size_t filter_range_pack_list(const filter_range_entry_t *entries, size_t count, uint8_t out[FILTER_RANGE_MAX_BYTES])
{
    size_t used = 0;
    // Writes past byte 9 are dropped, but used still counts them. The caller can then compare the
    // return value with 9 to see whether the list fits.
    auto put = [&](uint8_t byte) {
        if (used < FILTER_RANGE_MAX_BYTES)
            out[used] = byte;
        ++used;
    };
    for (size_t i = 0; i < count; ++i) {
        const uint8_t low = entries[i].low & 0x7F;
        const uint8_t high = entries[i].high & 0x7F;
        // For example, entries {60,60} and {10,20} pack as 60, 0x8A, 20 and return 3.
        if (low == high) {
            put(low);
        } else {
            put(uint8_t(low | kRangeStart));
            put(high);
        }
    }
    return used;
}

size_t filter_range_unpack_list(const uint8_t ranges[FILTER_RANGE_MAX_BYTES], uint8_t count,
                                filter_range_entry_t out[FILTER_RANGE_MAX_BYTES])
{
    const int n = std::min<int>(count, FILTER_RANGE_MAX_BYTES);
    size_t entries = 0;
    for (int i = 0; i < n; ++i) {
        const uint8_t byte = ranges[i];
        if (!(byte & kRangeStart)) {
            out[entries++] = {byte, byte};
        } else if (i + 1 < n) {
            out[entries++] = {uint8_t(byte & 0x7F), uint8_t(ranges[i + 1] & 0x7F)};
            ++i;
        }
    }
    return entries;
}

bool filter_range_list_contains(const uint8_t ranges[FILTER_RANGE_MAX_BYTES], uint8_t count, uint8_t key)
{
    const int n = std::min<int>(count, FILTER_RANGE_MAX_BYTES);
    for (int i = 0; i < n; ++i) {
        const uint8_t byte = ranges[i];
        if (!(byte & kRangeStart)) {
            if (key == byte)
                return true;
            continue;
        }
        // A range start in the ninth byte cannot occur in a list read from a record; without a following
        // byte it matches nothing.
        if (i + 1 >= FILTER_RANGE_MAX_BYTES)
            break;
        const uint8_t low = byte & 0x7F;
        const uint8_t high = ranges[i + 1] & 0x7F;
        if (low <= key && key <= high)
            return true;
        ++i;
    }
    return false;
}

bool filter_range_contains(const pipe_t *p, uint8_t key)
{
    uint8_t ranges[FILTER_RANGE_MAX_BYTES];
    filter_range_get_ranges(p, ranges);
    return filter_range_list_contains(ranges, filter_range_get_count(p), key);
}

void filter_range_channels_init(pipe_t *p, uint16_t channels)
{
    pipe_init(p, PIPE_TYPE_CHANNEL_RANGE_FILTER);
    // A nonzero byte 0 means dropInRange. Byte 1 is left as pipe_init set it.
    pipe_set_byte0(p, 1);
    pipe_set_word2(p, channels);
}
