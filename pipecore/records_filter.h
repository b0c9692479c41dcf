#pragma once

// Records of the five filter kinds and the packed range list of the note and controller range filters.
//
// Message-kind filter (4): bytes 0-3 mask, bit k set = events of MidiEventKind k are dropped.
// Channel filter (17): bytes 0-1 mask (pipe_get_word0), bit c set = channel c+1 is dropped.
// Note / CC range filter (26 / 27): bytes 0-8 packed range list, byte 9 bits 0-3 bytes in use (0-9),
//   bits 4-6 reserved (kept), bit 7 dropInRange.
// Channel range filter (28): byte 0 dropInRange (nonzero), bytes 2-3 channel set (pipe_get_word2).
//
// Packed range list: a single value is one byte with bit 7 clear; a range low..high is two bytes, low
// with bit 7 set, then high. Bit 7 of the ninth byte is cleared whenever the list is read, so the last
// byte never starts a range.

#include "pipecore/pipe.h"

#include <cstddef>

constexpr int FILTER_RANGE_MAX_BYTES = 9;

// One entry of a range list: a single value when low == high.
struct filter_range_entry_t
{
    uint8_t low;
    uint8_t high;

    bool operator==(const filter_range_entry_t &other) const = default;
};

void filter_type_init(pipe_t *p, uint32_t mask);
uint32_t filter_type_get_mask(const pipe_t *p);
void filter_type_set_mask(pipe_t *p, uint32_t mask);

void filter_channel_init(pipe_t *p, uint16_t mask);

// Empty list, dropInRange set.
void filter_range_notes_init(pipe_t *p);
void filter_range_cc_init(pipe_t *p);

// Copies bytes 0-8 with bit 7 of the last byte cleared.
void filter_range_get_ranges(const pipe_t *p, uint8_t out[FILTER_RANGE_MAX_BYTES]);
// Writes bytes 0-8 as given.
void filter_range_set_ranges(pipe_t *p, const uint8_t ranges[FILTER_RANGE_MAX_BYTES]);
uint8_t filter_range_get_count(const pipe_t *p); // a stored value above 9 reads 9
// Takes the low byte of count and stores 9 for anything above 9; bits 4-7 of byte 9 are kept.
void filter_range_set_count(pipe_t *p, uint32_t count);
bool filter_range_get_drop_in_range(const pipe_t *p);
void filter_range_set_drop_in_range(pipe_t *p, int drop);

// Packs entries in order and returns the number of bytes the list needs, also when that is more than 9;
// only the first 9 bytes are written to out. Values are taken as 7 bits.
size_t filter_range_pack_list(const filter_range_entry_t *entries, size_t count, uint8_t out[FILTER_RANGE_MAX_BYTES]);
// Reads the first count bytes (at most 9) back into entries (room for 9) and returns how many were read;
// a range start in the last counted byte gives no entry.
size_t filter_range_unpack_list(const uint8_t ranges[FILTER_RANGE_MAX_BYTES], uint8_t count,
                                filter_range_entry_t out[FILTER_RANGE_MAX_BYTES]);
// Membership of key in a list as the range filters test it: the bytes below count are walked; a range
// start takes its high end from the following byte even when that lies at count. A range whose high
// end is below its low end matches nothing.
bool filter_range_list_contains(const uint8_t ranges[FILTER_RANGE_MAX_BYTES], uint8_t count, uint8_t key);
// Membership of key in the record's list (read as filter_range_get_ranges and filter_range_get_count).
bool filter_range_contains(const pipe_t *p, uint8_t key);

// dropInRange set; channels: bit c = channel c+1 belongs to the set.
void filter_range_channels_init(pipe_t *p, uint16_t channels);
