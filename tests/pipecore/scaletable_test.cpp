/*
 * Tests for the static scale table and its helpers. Every entry keeps three byte arrays and their
 * nibble-packed 64-bit forms, and the tests check that the two forms agree through an independent
 * packer and through an unpack round trip. They also check that the groups list every entry once
 * in table order, and spot-check the contents of a few entries. The rest pins down the lookups by
 * pattern and by exact name, and the edge cases of the pack and unpack helpers.
 */
#include "pipecore/scaletable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// N is a short alias so the spot tables stay aligned. As the Black Keys pattern below shows, it
// packs as the nibble F.
constexpr uint8_t N = SCALE_NONE;

// Independent reference packing: one nibble at a time, most significant first.
uint64_t packSlowly(const uint8_t *values, int count)
{
    // The loop walks from the last index down, so values[0] ends up in the lowest nibble. For
    // example, {0, 2, 4} packs to 0x420, and bits above the low four of each value are dropped.
    uint64_t p = 0;
    for (int i = count - 1; i >= 0; --i)
        p = (p << 4) | (values[i] & 0x0F);
    return p;
}

// Pointer subtraction turns an entry pointer into its table index so results compare as plain
// numbers. A null pointer maps to -1.
int indexOf(const scale_t *s) { return s ? int(s - scale_table.entries) : -1; }

TEST(ScaleTable, CountsAndMinor)
{
    EXPECT_EQ(scale_table.count, 65u);
    EXPECT_EQ(scale_groups.count, 7u);
    // scale_minor must point at entry 8 rather than at a separate copy.
    EXPECT_EQ(indexOf(scale_minor), 8);
    EXPECT_STREQ(scale_minor->name, "Minor");
    EXPECT_EQ(scale_minor->degreeCount, 7u);
}

TEST(ScaleTable, PatternsEqualPackedBytesForEveryEntry)
{
    for (uint32_t i = 0; i < scale_table.count; ++i) {
        const scale_t &s = scale_table.entries[i];
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.remapPattern, packSlowly(s.remap, 12));
        EXPECT_EQ(s.noteToDegreePattern, packSlowly(s.noteToDegree, 12));
        EXPECT_EQ(s.degreeToNotePattern, packSlowly(s.degreeToNote, int(s.degreeCount)));
        // Twelve nibbles fill 48 bits, so any bit above 47 would be a stray value.
        EXPECT_EQ(s.remapPattern >> 48, 0u);
        EXPECT_EQ(s.noteToDegreePattern >> 48, 0u);
        // Unused degree slots must be zero so they add nothing to the degree pattern.
        for (uint32_t d = s.degreeCount; d < 12; ++d)
            EXPECT_EQ(s.degreeToNote[d], 0) << "degree " << d;
        EXPECT_GE(s.degreeCount, 5u);
        EXPECT_LE(s.degreeCount, 12u);

        // The name is NUL-terminated and NUL-padded to the full field.
        const size_t len = std::strlen(s.name);
        EXPECT_GT(len, 0u);
        EXPECT_LE(len, 21u);
        for (size_t k = len; k < sizeof s.name; ++k)
            EXPECT_EQ(s.name[k], '\0');
    }
}

TEST(ScaleTable, GroupsListEveryEntryOnceInOrder)
{
    struct Case { const char *name; uint32_t first; uint32_t last; };
    const Case cases[] = {
        {"Utilities", 0, 6},
        {"Western Diatonic", 7, 16},
        {"Pentatonic & Blues", 17, 23},
        {"Jazz & Bebop", 24, 33},
        {"European", 34, 44},
        {"Middle East & Mediterranean", 45, 54},
        {"East & South Asian", 55, 64},
    };
    // The case count must match the group count before cases is indexed by group.
    ASSERT_EQ(std::size(cases), size_t(scale_groups.count));
    // seen counts how often each index appears, and next is the index the next group member must
    // have. Together they require groups to be contiguous, ordered and to cover the table exactly
    // once.
    std::vector<int> seen(scale_table.count, 0);
    uint32_t next = 0;
    for (uint32_t g = 0; g < scale_groups.count; ++g) {
        const Case &c = cases[g];
        const scale_group_t &group = scale_groups.groups[g];
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(group.name, c.name);
        ASSERT_EQ(group.count, c.last - c.first + 1);
        for (uint32_t i = 0; i < group.count; ++i) {
            EXPECT_EQ(group.entries[i], next);
            ASSERT_LT(group.entries[i], scale_table.count);
            ++seen[group.entries[i]];
            ++next;
        }
    }
    EXPECT_EQ(next, scale_table.count);
    for (uint32_t i = 0; i < scale_table.count; ++i)
        EXPECT_EQ(seen[i], 1) << "entry " << i;
}

TEST(ScaleTable, SpotEntries)
{
    struct Case {
        int index;
        const char *name;
        uint8_t remap[12];
        uint8_t noteToDegree[12];
        std::vector<uint8_t> degreeToNote;
    };
    // In noteToDegree, N marks pitch classes outside the scale. remap sends each pitch class to a
    // scale tone: Minor moves 1 to 0 and 4 to 3, while Black Keys Only leaves the white keys as N.
    const Case cases[] = {
        {0, "Chromatic", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {1, "Black Keys Only", {N, 1, N, 3, N, N, 6, N, 8, N, 10, N}, {N, 0, N, 1, N, N, 2, N, 3, N, 4, N},
         {1, 3, 6, 8, 10}},
        {8, "Minor", {0, 0, 2, 3, 3, 5, 5, 7, 8, 8, 10, 10}, {0, N, 1, 2, N, 3, N, 4, 5, 5, 6, 6},
         {0, 2, 3, 5, 7, 8, 10}},
        {20, "Blues Hexatonic", {0, 0, 3, 3, 5, 6, 7, 7, 7, 10, 10, 10}, {0, N, N, 1, N, 2, 3, 4, N, N, 5, N},
         {0, 3, 5, 6, 7, 10}},
        {22, "Blues Nine-Note", {0, 0, 2, 3, 3, 5, 6, 7, 7, 9, 10, 11}, {0, N, 1, 2, N, 3, 4, 5, N, 6, 7, 8},
         {0, 2, 3, 5, 6, 7, 9, 10, 11}},
        {43, "Neapolitan Mixolydian", {0, 1, 1, 4, 4, 5, 5, 7, 7, 9, 10, 10}, {0, 1, N, N, 2, 3, N, 4, N, 5, 6, N},
         {0, 1, 4, 5, 7, 9, 10}},
        {59, "Kokinjoshi Pentatonic", {0, 1, 1, 1, 1, 5, 5, 7, 7, 10, 10, 10}, {0, 1, N, N, N, 2, N, 3, N, N, 4, N},
         {0, 1, 5, 7, 10}},
        {64, "Mela Rhisabhapriya", {0, 0, 2, 2, 4, 6, 6, 7, 8, 8, 10, 10}, {0, N, 1, N, 2, N, 3, 4, 5, N, 6, N},
         {0, 2, 4, 6, 7, 8, 10}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const scale_t &s = scale_table.entries[c.index];
        EXPECT_STREQ(s.name, c.name);
        for (int p = 0; p < 12; ++p) {
            EXPECT_EQ(s.remap[p], c.remap[p]) << "pitch class " << p;
            EXPECT_EQ(s.noteToDegree[p], c.noteToDegree[p]) << "pitch class " << p;
        }
        // This asserts rather than expects so the loop below never reads past the expected
        // degrees.
        ASSERT_EQ(s.degreeCount, c.degreeToNote.size());
        for (size_t d = 0; d < c.degreeToNote.size(); ++d)
            EXPECT_EQ(s.degreeToNote[d], c.degreeToNote[d]) << "degree " << d;
    }
    // Two whole patterns written out as hex nibbles, pitch class 0 in the lowest nibble.
    EXPECT_EQ(scale_table.entries[7].remapPattern, 0xB99775542200ull);
    EXPECT_EQ(scale_table.entries[1].noteToDegreePattern, 0xF4F3F2FF1F0Full);
    EXPECT_EQ(scale_table.entries[7].degreeToNotePattern, 0xB975420ull);
}

TEST(ScaleTable, FindByPatternFirstEntryWins)
{
    const scale_t &major = scale_table.entries[7];
    // The kind selects which pattern is compared: 0 is remap, 1 is note-to-degree and 2 is
    // degree-to-note, and any other kind finds nothing. Entry 4 shares Major's note-to-degree and
    // degree-to-note patterns but not its remap, and since the lowest index wins, it answers those
    // two cases.
    struct Case { const char *name; uint64_t pattern; int kind; int expected; };
    const Case cases[] = {
        {"major note-to-degree finds the white-key utility", major.noteToDegreePattern, 1, 4},
        {"major degree-to-note finds the white-key utility", major.degreeToNotePattern, 2, 4},
        {"major remap finds Major", major.remapPattern, 0, 7},
        {"minor remap", scale_minor->remapPattern, 0, 8},
        {"minor degree-to-note", scale_minor->degreeToNotePattern, 2, 8},
        {"last entry note-to-degree", scale_table.entries[64].noteToDegreePattern, 1, 64},
        {"kind 3 finds nothing", major.remapPattern, 3, -1},
        {"negative kind finds nothing", major.remapPattern, -1, -1},
        {"no such pattern", 0x123ull, 0, -1},
        {"a remap pattern is not a degree-to-note pattern", major.remapPattern, 2, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(indexOf(scale_find_by_pattern(c.pattern, c.kind)), c.expected);
    }
}

TEST(ScaleTable, FindByName)
{
    struct Case { const char *text; int expected; };
    // Matching is exact: wrong case, surrounding spaces and prefixes all fail, and empty or null
    // text finds nothing.
    const Case cases[] = {
        {"Major", 7},
        {"Minor", 8},
        {"7 White Keys (Major)", 4},
        {"Jazz/Melodic Minor", 11},
        {"Diminished (W-H)", 30},
        {"Mela Rhisabhapriya", 64},
        {"major", -1},
        {"MAJOR", -1},
        {"Major ", -1},
        {" Major", -1},
        {"Maj", -1},
        {"", -1},
        {nullptr, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(indexOf(scale_find_by_name(c.text)), c.expected);
    }
    // Every name finds its own entry: names are unique.
    for (uint32_t i = 0; i < scale_table.count; ++i)
        EXPECT_EQ(indexOf(scale_find_by_name(scale_table.entries[i].name)), int(i));
}

TEST(ScaleTable, PackNibbles)
{
    const uint8_t major7[] = {0, 2, 4, 5, 7, 9, 11};
    const uint8_t major16[] = {0, 2, 4, 5, 7, 9, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const uint8_t high[] = {0x1F, 0xF0, 0x23};
    const uint8_t full[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 9};
    struct Case { const char *name; const uint8_t *values; int count; uint64_t expected; };
    // Only the first 16 values count, and only their low nibble, so {0x1F, 0xF0, 0x23} packs to
    // 0x30F. The trailing zeros in major16 leave the seven-degree pattern unchanged, and a count
    // of 0 or null values gives 0.
    const Case cases[] = {
        {"major degrees, count 7", major7, 7, scale_table.entries[7].degreeToNotePattern},
        {"major degrees padded, count 16", major16, 16, scale_table.entries[7].degreeToNotePattern},
        {"only the low four bits count", high, 3, 0x30Full},
        {"count 0", major7, 0, 0},
        {"all sixteen nibbles", full, 16, 0xFFEDCBA987654321ull},
        {"count above 16 stops at 16", full, 17, 0xFFEDCBA987654321ull},
        {"null values", nullptr, 5, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scale_pack_nibbles(c.values, c.count), c.expected);
    }
}

TEST(ScaleTable, UnpackNibbles)
{
    uint8_t out[20];
    // Filling the buffer with 0xAA shows exactly which bytes unpack wrote.
    std::memset(out, 0xAA, sizeof out);
    EXPECT_TRUE(scale_unpack_nibbles(out, 7, scale_table.entries[7].degreeToNotePattern));
    const uint8_t major7[] = {0, 2, 4, 5, 7, 9, 11};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(out[i], major7[i]) << i;
    EXPECT_EQ(out[7], 0xAA) << "nothing written past count";

    // With count 18 the sixteen nibbles come out lowest first, the two extra slots are zeroed and
    // byte 18 stays untouched. So exactly count bytes are written.
    EXPECT_TRUE(scale_unpack_nibbles(out, 18, 0xFFEDCBA987654321ull));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], i == 15 ? 15 : i + 1) << i;
    EXPECT_EQ(out[16], 0);
    EXPECT_EQ(out[17], 0);
    EXPECT_EQ(out[18], 0xAA);

    // Null output is refused and returns false.
    EXPECT_FALSE(scale_unpack_nibbles(nullptr, 7, 0x123));

    // Round trip through every entry's remap table.
    for (uint32_t i = 0; i < scale_table.count; ++i) {
        const scale_t &s = scale_table.entries[i];
        uint8_t back[12];
        ASSERT_TRUE(scale_unpack_nibbles(back, 12, s.remapPattern));
        EXPECT_EQ(std::memcmp(back, s.remap, 12), 0) << s.name;
    }
}

} // namespace
