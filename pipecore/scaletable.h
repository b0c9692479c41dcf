#pragma once

// The catalogue of named scales offered to the scale pipes (Scale Remap, Note to Degree,
// Degree to Note). Each entry carries its three lookup tables twice: packed as 4-bit nibbles
// in a 64-bit pattern (for comparing against a pipe's stored tables) and as plain bytes (for
// indexing). Pitch classes are 0-11 (C = 0); the value 15 means "dropped" / "no degree".
// Read-only data with static storage; safe to read from any thread.

#include <cstddef>
#include <cstdint>

// Value in a remap or note-to-degree table for a pitch class that is dropped / has no degree.
constexpr uint8_t SCALE_NONE = 15;

struct scale_t
{
    uint64_t remapPattern;        // nibble p (p = 0..11): pitch class that pitch class p becomes
    uint64_t noteToDegreePattern; // nibble p (p = 0..11): degree of pitch class p
    uint64_t degreeToNotePattern; // nibble d (d < degreeCount): pitch class of degree d
    char name[32];                // NUL-terminated, NUL-padded
    uint8_t remap[12];
    uint8_t noteToDegree[12];
    uint8_t degreeToNote[12]; // 0 from degreeCount on
    uint32_t degreeCount;     // 5..12
};

constexpr uint32_t SCALE_COUNT = 65;

struct scale_table_t
{
    uint32_t count; // SCALE_COUNT
    scale_t entries[SCALE_COUNT];
};

// A menu group: entry indices into scale_table, in table order.
struct scale_group_t
{
    const char *name;
    const uint32_t *entries;
    uint32_t count;
};

constexpr uint32_t SCALE_GROUP_COUNT = 7;

struct scale_groups_t
{
    uint32_t count; // SCALE_GROUP_COUNT
    scale_group_t groups[SCALE_GROUP_COUNT];
};

extern const scale_table_t scale_table;
extern const scale_groups_t scale_groups;

// Entry 8, "Minor": the reference scale for degree numbering.
extern const scale_t *const scale_minor;

// Pattern kinds accepted by scale_find_by_pattern.
enum : int {
    SCALE_PATTERN_REMAP = 0,
    SCALE_PATTERN_NOTE_TO_DEGREE = 1,
    SCALE_PATTERN_DEGREE_TO_NOTE = 2,
};

// First entry whose name equals the NUL-terminated text exactly (case-sensitive); nullptr if none.
const scale_t *scale_find_by_name(const char *name);

// First entry whose pattern of the given kind equals pattern; nullptr for no match or an
// unknown kind.
const scale_t *scale_find_by_pattern(uint64_t pattern, int kind);

// Nibble i = low four bits of values[i] for i < count; other nibbles 0. Counts above 16 are
// treated as 16, a null array or a count below 1 gives 0.
constexpr uint64_t scale_pack_nibbles(const uint8_t *values, int count)
{
    if (!values)
        return 0;
    if (count > 16)
        count = 16;
    uint64_t pattern = 0;
    for (int i = 0; i < count; ++i)
        pattern |= uint64_t(values[i] & 0x0F) << (4 * i);
    return pattern;
}

// Writes nibble i of pattern to out[i] for i < count (0 for i >= 16, past the pattern's end).
// Returns false and writes nothing when out is null.
bool scale_unpack_nibbles(uint8_t *out, int count, uint64_t pattern);
