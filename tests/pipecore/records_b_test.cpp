// Record layer of the remap, harmonizer, micro scale, note lookup, filter, dispatcher, chance,
// randomizer, tempo and delay kinds: initialiser images, field packing and the pure helpers.

#include "pipecore/floatbits.h"
#include "pipecore/records_chance.h"
#include "pipecore/records_delay.h"
#include "pipecore/records_dispatcher.h"
#include "pipecore/records_filter.h"
#include "pipecore/records_harmonizer.h"
#include "pipecore/records_microscale.h"
#include "pipecore/records_remap.h"
#include "pipecore/records_scale.h"
#include "pipecore/records_tempo.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_records_b_test {

namespace {

using Image = std::array<uint8_t, 12>;

// Tests the per-kind record helpers on the 12-byte pipe_t record. Each test builds a record with a
// kind initialiser, the dirty() fill or a raw() image. It then calls setters, getters or a pure
// helper and compares the whole image() or single bytes against literal values. Most tests drive a
// case table under SCOPED_TRACE, so a failure names its case. Many cases first write a
// neighbouring byte and then check that a setter changes only its own bits, which fixes how fields
// share bytes 3, 4, 8 and 9. The pure helpers (range remapping, channel masks, interval
// compaction, table lookup, range-list packing and membership) are called on plain arrays without
// a record.
Image image(const pipe_t &p)
{
    Image out;
    std::memcpy(out.data(), p.bytes, 12);
    return out;
}

// A record full of a non-zero pattern, so that an initialiser that forgets to clear shows up.
pipe_t dirty()
{
    pipe_t p;
    // sizeof p.bytes fills the whole storage, while image() and raw() only ever touch the first 12
    // bytes.
    std::memset(p.bytes, 0xA5, sizeof p.bytes);
    return p;
}

// Inverse of image(). It lets a test place bit patterns that the setters would mask or refuse,
// such as bit 7 set in a 7-bit field.
pipe_t raw(const Image &bytes)
{
    pipe_t p;
    std::memcpy(p.bytes, bytes.data(), 12);
    return p;
}

// One record is reused across every initialiser, so bytes left over from the previous kind would
// fail these checks unless each init writes the fields read after it.
TEST(KindInitialisers, DefaultsReadBackThroughTheAccessors)
{
    pipe_t p;
    harmonizer_init(&p, nullptr, 0);
    EXPECT_TRUE(harmonizer_get_play_root_note(&p));
    EXPECT_EQ(harmonizer_get_inversion(&p), 0);
    // nibble9_plus1 reads the stored low nibble plus one, so 12 here means nibble 11 is in byte 9.
    EXPECT_EQ(pipe_get_nibble9_plus1(&p), 12);

    micro_scale_init(&p, 0, 2, 0xFFFF);
    // Depth 2 reads back as 2 although byte 3 holds 1; PitchBendDepthWrapsInEightBits traces that
    // minus-one storage.
    EXPECT_EQ(micro_scale_get_pitch_bend_depth(&p), 2);
    EXPECT_EQ(micro_scale_get_base_note(&p), 60);
    // Exact float equality holds because bits_to_float only reinterprets the stored dword and does
    // no arithmetic on it.
    EXPECT_EQ(bits_to_float(pipe_get_dword4(&p)), 261.62558f);
    EXPECT_FALSE(pipe_get_bit8_7(&p));

    dispatcher_init(&p);
    EXPECT_EQ(dispatcher_get_algorithm(&p), DISPATCHER_ROUND_ROBIN);
    EXPECT_EQ(dispatcher_get_surplus_ch(&p), -1);

    randomizer_init(&p);
    EXPECT_EQ(randomizer_get_parameter(&p), RANDOMIZER_VELOCITY);
    EXPECT_EQ(randomizer_get_steps_per_octave(&p), 12);

    chance_init(&p);
    EXPECT_EQ(chance_get_period(&p), 24);
    EXPECT_EQ(chance_get_sync(&p), 1);
    EXPECT_EQ(chance_get_timed_chance(&p), 100);

    filter_range_notes_init(&p);
    EXPECT_TRUE(filter_range_get_drop_in_range(&p));
    EXPECT_EQ(filter_range_get_count(&p), 0);

    delay_init(&p);
    // Byte 8 starts with bits 1 and 3 set and bit 2 clear; DelayRecord traces that bit 2 is the
    // fixed-length flag and bit 3 the overdub flag.
    EXPECT_TRUE(pipe_get_bit8_1(&p));
    EXPECT_TRUE(pipe_get_bit8_3(&p));
    EXPECT_FALSE(pipe_get_bit8_2(&p));
    EXPECT_EQ(delay_get_pitch_shift(&p), 0);

    degree_to_note_init(&p);
    EXPECT_EQ(note_lookup_get_type(&p), NOTE_LOOKUP_DEGREE_TO_NOTE);
    // Seven degrees per period: the nibble in byte 9 holds 6.
    EXPECT_EQ(pipe_get_nibble9_plus1(&p), 7);
    EXPECT_TRUE(pipe_get_bit8_7(&p));
}

TEST(RemapRecords, RangesAreMaskedPerKind)
{
    const uint8_t in[4] = {0x85, 0xFF, 0x10, 0x7F};
    pipe_t p = dirty();
    note_remap_set_ranges(&p, in);
    // Each of the four bytes is cut to 7 bits (0x85 to 0x05, 0xFF to 0x7F), and the 0xA5 bytes
    // 4-11 show that the setter writes nothing past byte 3.
    EXPECT_EQ(image(p), (Image{0x05, 0x7F, 0x10, 0x7F, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5}));

    // Reading masks too: a raw byte with bit 7 set still reads 7 bits.
    pipe_t r = raw({0xC5, 0x81, 0x00, 0xFF, 0, 0, 0, 0, 0, 0, 0x03, 0});
    uint8_t out[4];
    note_remap_get_ranges(&r, out);
    // 0xC5 reads 0x45, 0x81 reads 0x01 and 0xFF reads 0x7F, so the getter masks each byte and does
    // not trust what is stored.
    EXPECT_EQ((std::array<uint8_t, 4>{out[0], out[1], out[2], out[3]}), (std::array<uint8_t, 4>{0x45, 0x01, 0x00, 0x7F}));

    // Channel ranges are 4 bits wide: 0xC5 reads 0x05 and 0xFF reads 0x0F.
    channel_remap_get_ranges(&r, out);
    EXPECT_EQ((std::array<uint8_t, 4>{out[0], out[1], out[2], out[3]}), (std::array<uint8_t, 4>{0x05, 0x01, 0x00, 0x0F}));
    // Writing masks to 4 bits too: 0x85 to 0x05, 0xFF to 0x0F, 0x10 to 0x00.
    channel_remap_set_ranges(&p, in);
    EXPECT_EQ(image(p), (Image{0x05, 0x0F, 0x00, 0x0F, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5}));

    // CC ranges are masked to 7 bits like note ranges, so this image equals the one written by
    // note_remap_set_ranges.
    cc_remap_set_ranges(&p, in);
    EXPECT_EQ(image(p), (Image{0x05, 0x7F, 0x10, 0x7F, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5}));
    // The shared reader of CC Remap copies the bytes unmasked.
    pipe_get_bytes0_3(&r, out);
    // The same raw byte that note_remap_get_ranges read as 0x45 comes back as 0xC5 here.
    EXPECT_EQ(out[0], 0xC5);
}

TEST(RemapRecords, RangeRemapValue)
{
    struct Case
    {
        const char *name;
        uint8_t bounds[4];
        uint8_t value;
        bool inRange;
        uint8_t result;
    };
    // The table shows the rules: values between the two input bounds (in either order) map
    // linearly onto the output bounds and return true, and values outside are left unchanged and
    // return false. Example: 41 in 36..47 onto 48..59 gives 48 + (41 - 36) * 11 / 11 = 53.
    // Example: {0, 2, 0, 1} maps 1 to 0.5, which rounds up to 1. A single-value input range maps
    // that one value to the low output bound.
    const Case cases[] = {
        {"low end", {36, 47, 48, 59}, 36, true, 48},
        {"high end", {36, 47, 48, 59}, 47, true, 59},
        {"middle rounds 52.99 to 53", {36, 47, 48, 59}, 41, true, 53},
        {"below the input range", {36, 47, 48, 59}, 35, false, 35},
        {"above the input range", {36, 47, 48, 59}, 48, false, 48},
        {"single input value", {60, 60, 10, 20}, 60, true, 10},
        {"single input value, other note", {60, 60, 10, 20}, 61, false, 61},
        {"single output value", {0, 127, 64, 64}, 99, true, 64},
        {"reversed input, top", {100, 20, 0, 127}, 100, true, 0},
        {"reversed input, bottom", {100, 20, 0, 127}, 20, true, 127},
        {"reversed input, outside", {100, 20, 0, 127}, 101, false, 101},
        {"reversed output, zero", {0, 127, 127, 0}, 0, true, 127},
        {"reversed output, top", {0, 127, 127, 0}, 127, true, 0},
        {"half rounds away from zero", {0, 2, 0, 1}, 1, true, 1},
        {"half rounds away from zero, reversed", {0, 2, 1, 0}, 1, true, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t v = c.value;
        // The value is rewritten in place through the pointer, and the return value alone says
        // whether it was in range.
        EXPECT_EQ(range_remap_value(&v, c.bounds[0], c.bounds[1], c.bounds[2], c.bounds[3]), c.inRange);
        EXPECT_EQ(v, c.result);
    }
}

TEST(RemapRecords, RemapChannelMask)
{
    struct Case
    {
        const char *name;
        uint16_t mask;
        uint8_t bounds[4];
        uint16_t expected;
    };
    // Bit i of the mask is channel i counted from 0, and each set bit is moved with the range
    // rule. Unlike range_remap_value, a channel outside the input range is dropped, not kept:
    // 0xFF00 holds channels 8-15, none of them in 0..7, so the result is 0. With reversal,
    // channels 0 and 1 land on 15 and 14, which gives 0xC000.
    const Case cases[] = {
        {"all channels onto channel 4", 0xFFFF, {0, 15, 3, 3}, 0x0008},
        {"channels 9-16 drop out", 0xFF00, {0, 7, 0, 7}, 0x0000},
        {"channel 1 stays, channel 9 drops", 0x0101, {0, 7, 0, 7}, 0x0001},
        {"reversal", 0x0003, {0, 15, 15, 0}, 0xC000},
        {"no channels", 0x0000, {0, 15, 0, 15}, 0x0000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(remap_channel_mask(c.mask, c.bounds[0], c.bounds[1], c.bounds[2], c.bounds[3]), c.expected);
    }
}

TEST(HarmonizerRecord, CompactIntervals)
{
    struct Case
    {
        const char *name;
        std::array<int8_t, 8> in;
        int kept;
        std::array<int8_t, 8> out;
    };
    // Zeros and any repeat of an earlier kept value are removed, even when the repeat is not next
    // to it, and the survivors move to the front. The return value is the number kept, and the
    // slots after them keep their previous bytes. Example: {0, 0, -5, 3, -5, 3, 9, 0} keeps -5, 3,
    // 9, and slots 3-7 still hold 3, -5, 3, 9, 0.
    const Case cases[] = {
        {"repeat and zero dropped", {7, 7, 0, 12, 0, 0, 0, 0}, 2, {7, 12, 0, 12, 0, 0, 0, 0}},
        {"negative repeats, tail keeps old bytes", {0, 0, -5, 3, -5, 3, 9, 0}, 3, {-5, 3, 9, 3, -5, 3, 9, 0}},
        {"all zero", {0, 0, 0, 0, 0, 0, 0, 0}, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"all distinct", {1, 2, 3, 4, 5, 6, 7, -8}, 8, {1, 2, 3, 4, 5, 6, 7, -8}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::array<int8_t, 8> v = c.in;
        EXPECT_EQ(harmonizer_compact_intervals(v.data()), c.kept);
        EXPECT_EQ(v, c.out);
    }
}

TEST(HarmonizerRecord, IntervalsCopyInAndOut)
{
    pipe_t p;
    const int8_t nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Nine intervals are given, but the check below shows the ninth is not stored in byte 8, which
    // belongs to the root flag and inversion.
    harmonizer_init(&p, nine, 9);
    EXPECT_EQ(p.bytes[8], 0x00); // the ninth interval never lands in byte 8

    // The extremes -128 and 127 show that each interval round-trips as a full signed byte.
    const int8_t in[8] = {-128, 127, -1, 0, 12, -12, 24, -24};
    harmonizer_set_intervals(&p, in);
    int8_t out[8];
    harmonizer_get_intervals(&p, out);
    EXPECT_EQ(0, std::memcmp(in, out, 8));
    // Byte 9 still holds nibble 11 (12 steps per octave) after the intervals are written, so
    // set_intervals leaves it alone.
    EXPECT_EQ(p.bytes[9], 0x0B);
}

TEST(HarmonizerRecord, Byte8PacksRootFlagAndInversion)
{
    struct Case
    {
        const char *name;
        uint8_t before;
        bool root;
        int8_t inversion;
        uint8_t after;
    };
    // Bit 0 holds the root flag inverted (1 means do not play the root), and bits 1-7 hold the
    // inversion as 7-bit two's complement, covering -64..63. Example: inversion -1 with the root
    // on gives 0x7F << 1 = 0xFE, and -64 with the root off gives 0x80 | 1 = 0x81. Starting from
    // 0xFF and still getting 0x00 shows that both setters overwrite their whole bit range.
    const Case cases[] = {
        {"root on, inversion 0", 0xFF, true, 0, 0x00},
        {"root off, inversion 0", 0x00, false, 0, 0x01},
        {"root on, inversion -1", 0x00, true, -1, 0xFE},
        {"root off, inversion -1", 0x00, false, -1, 0xFF},
        {"inversion 63", 0x00, true, 63, 0x7E},
        {"inversion -64", 0x01, false, -64, 0x81},
        {"inversion 16", 0x00, true, 16, 0x20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t p;
        harmonizer_init(&p, nullptr, 0);
        p.bytes[8] = c.before;
        // The inversion is written before the root flag here, and then again after it below, so
        // both orders of the two setters are covered.
        harmonizer_set_inversion(&p, c.inversion);
        harmonizer_set_play_root_note(&p, c.root);
        EXPECT_EQ(p.bytes[8], c.after);
        EXPECT_EQ(harmonizer_get_inversion(&p), c.inversion);
        EXPECT_EQ(harmonizer_get_play_root_note(&p), c.root);
        // Setting the inversion again keeps the root flag.
        harmonizer_set_inversion(&p, c.inversion);
        EXPECT_EQ(p.bytes[8], c.after);
    }
}

TEST(HarmonizerRecord, StepsPerOctave)
{
    struct Case
    {
        uint32_t value;
        uint8_t nibble;
        uint8_t reads;
    };
    // Only the low byte of the value counts; it is stored minus one with a floor of 0 and a
    // ceiling of 15. Example: 0x10C has low byte 12, which stores 11; 256 has low byte 0, which
    // stores 0 and reads 1; 40 stores 15.
    const Case cases[] = {{0, 0, 1}, {1, 0, 1}, {7, 6, 7}, {12, 11, 12}, {16, 15, 16},
                          {40, 15, 16}, {256, 0, 1}, {0x10C, 11, 12}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        pipe_t p;
        harmonizer_init(&p, nullptr, 0);
        p.bytes[9] = 0xA5;
        // Setting byte 9 to 0xA5 first lets the check show that the high nibble 0xA survives and
        // only the low nibble changes.
        harmonizer_set_steps_per_octave(&p, c.value);
        EXPECT_EQ(p.bytes[9], uint8_t(0xA0 | c.nibble));
        EXPECT_EQ(pipe_get_nibble9_plus1(&p), c.reads);
    }
}

TEST(MicroScaleRecord, PitchBendDepthWrapsInEightBits)
{
    struct Case
    {
        uint32_t depth;
        uint8_t stored;
        uint8_t reads;
    };
    // Byte 3 stores depth minus one with a floor of 0, and the getter adds one in 8 bits. So 256
    // stores 255 and then reads 0, while 0 and 1 both store 0 and read 1.
    const Case cases[] = {{0, 0, 1}, {1, 0, 1}, {2, 1, 2}, {24, 23, 24}, {255, 254, 255}, {256, 255, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.depth);
        pipe_t p;
        micro_scale_init(&p, 0, 2, 0xFFFF);
        micro_scale_set_pitch_bend_depth(&p, c.depth);
        EXPECT_EQ(p.bytes[3], c.stored);
        EXPECT_EQ(micro_scale_get_pitch_bend_depth(&p), c.reads);
        EXPECT_EQ(p.bytes[2], 0);
        // Bytes 2 and 4 keep the values micro_scale_init gave them, so the setter writes only byte
        // 3.
        EXPECT_EQ(p.bytes[4], 0x13);
    }
}

TEST(MicroScaleRecord, BaseNoteKeepsTheAlwaysSendFlag)
{
    pipe_t p;
    micro_scale_init(&p, 0, 2, 0xFFFF);
    // Bit 7 of byte 8 is the always-send flag, and the base note occupies bits 0-6 of the same
    // byte.
    pipe_set_bit8_7(&p, 1);
    // 0xFF sets all eight bits, yet the getter still returns only the low 7 bits, 0x7F.
    micro_scale_set_base_note(&p, 0xFF);
    EXPECT_EQ(p.bytes[8], 0xFF);
    EXPECT_EQ(micro_scale_get_base_note(&p), 0x7F);
    // Writing 69 keeps bit 7 set, which gives 0x80 | 69.
    micro_scale_set_base_note(&p, 69);
    EXPECT_EQ(p.bytes[8], 0x80 | 69);
    EXPECT_TRUE(pipe_get_bit8_7(&p));
    pipe_set_bit8_7(&p, 0);
    EXPECT_EQ(micro_scale_get_base_note(&p), 69);

    // 1000.0f has the IEEE 754 bit pattern 0x447A0000, stored little-endian in bytes 4-7. Byte 4
    // is therefore 0x00 and byte 7 is 0x44, and the base note in byte 8 is not touched.
    pipe_set_dword4(&p, float_to_bits(1000.0f));
    EXPECT_EQ(image(p)[4], 0x00);
    EXPECT_EQ(image(p)[6], 0x7A);
    EXPECT_EQ(image(p)[7], 0x44);
    EXPECT_EQ(micro_scale_get_base_note(&p), 69);
}

TEST(NoteLookupRecords, DegreesPackHighNibbleFirst)
{
    // Sixteen 4-bit entries fill bytes 0-7: the even index goes in the high nibble and the odd
    // index in the low nibble, so entries 0 and 1 give 0x12. The last entry, 0x1F, is stored as
    // 0xF.
    const uint8_t in[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0x1F};
    pipe_t p = dirty();
    note_lookup_set_degrees(&p, in);
    EXPECT_EQ(image(p), (Image{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xFF, 0xA5, 0xA5, 0xA5, 0xA5}));
    uint8_t out[16];
    note_lookup_get_degrees(&p, out);
    // The 0x1F written for entry 15 reads back as 15.
    const uint8_t expected[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15};
    EXPECT_EQ(0, std::memcmp(out, expected, 16));
}

TEST(NoteLookupRecords, SetOneDegreeKeepsItsNeighbour)
{
    struct Case
    {
        const char *name;
        int index;
        uint32_t value;
        bool changed;
        Image after;
    };
    // In start, entry 14 already holds 15 and entry 2 holds 3, which sets up the two no-change
    // cases.
    const Image start{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x80, 0x0B, 0x0B, 0x00};
    // The return value says whether the stored nibble changed. Values above 15 store 15, so 200
    // writes 0xF into the low nibble of byte 1 (0x34 becomes 0x3F), and 99 over an existing 15
    // reports no change. Indexes outside 0..15 leave the record untouched and return false.
    const Case cases[] = {
        {"entry 0 is the high nibble", 0, 7, true, {0x72, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x80, 0x0B, 0x0B, 0x00}},
        {"entry 1 is the low nibble", 1, 7, true, {0x17, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x80, 0x0B, 0x0B, 0x00}},
        {"value above 15 stores 15", 3, 200, true, {0x12, 0x3F, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x80, 0x0B, 0x0B, 0x00}},
        {"same value is no change", 2, 3, false, start},
        {"entry 15", 15, 9, true, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF9, 0x80, 0x0B, 0x0B, 0x00}},
        {"15 over 15 is no change", 14, 99, false, start},
        {"index 16 is refused", 16, 1, false, start},
        {"negative index is refused", -1, 1, false, start},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t p = raw(start);
        EXPECT_EQ(note_lookup_set_degree(&p, c.index, c.value), c.changed);
        EXPECT_EQ(image(p), c.after);
    }
}

TEST(NoteLookupRecords, Byte8And9Fields)
{
    pipe_t p;
    // scale_remap_init sets up byte 8; its bit 7 is still set in every byte-8 value below.
    scale_remap_init(&p, 0);
    p.bytes[9] = 0x0B;

    // The type occupies bits 4-5: type 2 becomes 0x20, which together with the kept bit 7 gives
    // 0xA0.
    note_lookup_set_type(&p, 2);
    EXPECT_EQ(p.bytes[8], 0xA0);
    // The base is stored mod 12 in the low nibble: 14 stores 2, which gives 0xA2.
    note_lookup_set_base(&p, 14);
    EXPECT_EQ(p.bytes[8], 0xA2);
    EXPECT_EQ(note_lookup_get_base(&p), 2);
    // 5 keeps only its low two bits, 1, so bits 4-5 become 0x10 and the base 2 and bit 7 stay,
    // giving 0x92.
    note_lookup_set_type(&p, 5); // two bits only
    EXPECT_EQ(p.bytes[8], 0x92);
    EXPECT_EQ(note_lookup_get_type(&p), 1);
    note_lookup_set_base(&p, 11);
    EXPECT_EQ(p.bytes[8], 0x9B);

    // A stored nibble of 12-15 reads mod 12.
    p.bytes[8] = 0x0D;
    EXPECT_EQ(note_lookup_get_base(&p), 1);

    // Natural 6th is bit 4 and natural 7th is bit 5 of byte 9. The low nibble holding 11 stays, so
    // the step count still reads 12 at the end.
    note_lookup_set_natural6th(&p, 1);
    EXPECT_EQ(p.bytes[9], 0x1B);
    note_lookup_set_natural7th(&p, 1);
    EXPECT_EQ(p.bytes[9], 0x3B);
    note_lookup_set_natural6th(&p, 0);
    EXPECT_EQ(p.bytes[9], 0x2B);
    EXPECT_FALSE(note_lookup_get_natural6th(&p));
    EXPECT_TRUE(note_lookup_get_natural7th(&p));
    EXPECT_EQ(pipe_get_nibble9_plus1(&p), 12);
}

TEST(NoteLookupRecords, DegreeToNoteMatchesMinor)
{
    // Only the first seven entries matter: 0, 2, 3, 5, 7, 8, 10.
    const uint8_t minor[16] = {0, 2, 3, 5, 7, 8, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case
    {
        const char *name;
        uint8_t kind;
        uint8_t type;
        uint8_t count;
        int changeEntry; // -1 = none
        uint8_t changeTo;
        bool matches;
    };
    // The match needs kind PIPE_TYPE_NOTE_TO_DEGREE together with lookup type 2, and a degree
    // count from 7 to 15. The first seven entries must equal the minor table, and every further
    // counted entry must be 0. Entries beyond the count are ignored: entry 7 set to 15 fails with
    // count 8 but passes with count 7. Changing entry 6 from 10 to 11 breaks the match.
    const Case cases[] = {
        {"minor, 7 degrees", PIPE_TYPE_NOTE_TO_DEGREE, 2, 7, -1, 0, true},
        {"minor, 15 degrees, zeros beyond", PIPE_TYPE_NOTE_TO_DEGREE, 2, 15, -1, 0, true},
        {"16 degrees", PIPE_TYPE_NOTE_TO_DEGREE, 2, 16, -1, 0, false},
        {"6 degrees", PIPE_TYPE_NOTE_TO_DEGREE, 2, 6, -1, 0, false},
        {"8 degrees, entry 7 is 15", PIPE_TYPE_NOTE_TO_DEGREE, 2, 8, 7, 15, false},
        {"7 degrees, entry 7 ignored", PIPE_TYPE_NOTE_TO_DEGREE, 2, 7, 7, 15, true},
        {"natural 7th in the table", PIPE_TYPE_NOTE_TO_DEGREE, 2, 7, 6, 11, false},
        {"note to degree type", PIPE_TYPE_NOTE_TO_DEGREE, 1, 7, -1, 0, false},
        {"scale remap kind", PIPE_TYPE_SCALE_REMAP, 2, 7, -1, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t p;
        degree_to_note_init(&p);
        // The kind is overwritten after the initialiser so that the scale-remap case can show that
        // the kind byte is checked too.
        pipe_set_type(&p, c.kind);
        note_lookup_set_type(&p, c.type);
        note_lookup_set_degrees(&p, minor);
        if (c.changeEntry >= 0)
            note_lookup_set_degree(&p, c.changeEntry, c.changeTo);
        // The count is written last through nibble9_minus1, replacing the 7 set by
        // degree_to_note_init.
        pipe_set_nibble9_minus1(&p, c.count);
        EXPECT_EQ(degree_to_note_matches_scale(&p), c.matches);
    }

    pipe_t major;
    degree_to_note_init(&major);
    // A record straight from degree_to_note_init, with no minor degrees written, does not match.
    EXPECT_FALSE(degree_to_note_matches_scale(&major));
}

TEST(NoteLookupRecords, Map)
{
    // An entry of 15 means no output, and note_lookup_map then returns NOTE_LOOKUP_NONE, as the
    // five-white-keys and note-to-degree-61 cases show. Entries past the input period are never
    // read.
    const uint8_t identity[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 15, 15, 15};
    const uint8_t majorRemap[16] = {0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 9, 11, 15, 15, 15, 15};
    const uint8_t fiveWhite[16] = {0, 15, 2, 15, 4, 5, 15, 7, 15, 15, 15, 15, 15, 15, 15, 15};
    const uint8_t noteToDegree[16] = {0, 15, 1, 15, 2, 3, 15, 4, 15, 5, 15, 6, 0, 0, 0, 0};
    const uint8_t degreeToNote[16] = {0, 2, 4, 5, 7, 9, 11, 15, 15, 15, 15, 15, 15, 15, 15, 15};
    struct Case
    {
        const char *name;
        bool transpose;
        uint8_t base;
        const uint8_t *table;
        uint8_t p;
        uint8_t n;
        uint8_t q;
        uint8_t expected;
    };
    // The input n splits into a period count and a step using input period p. The table turns the
    // step into an output step, and the period count is multiplied by output period q. Example:
    // degree 36 with p 7 is 5 * 7 + 1; table[1] is 2, so 5 * 12 + 2 = 62. Without transpose the
    // base is removed first and added back after: 63 - 2 = 61, table[1] is 0, so 60 + 2 = 62, and
    // note 1 is below base 2 and gives NONE. Results above 127 and a zero input period give NONE.
    const Case cases[] = {
        {"identity", true, 0, identity, 12, 61, 12, 61},
        {"identity top", true, 0, identity, 12, 127, 12, 127},
        {"major remap 61", true, 0, majorRemap, 12, 61, 12, 60},
        {"major remap 66", true, 0, majorRemap, 12, 66, 12, 65},
        {"five white keys drops 9", true, 0, fiveWhite, 12, 69, 12, NOTE_LOOKUP_NONE},
        {"five white keys keeps 7", true, 0, fiveWhite, 12, 67, 12, 67},
        {"below the base without transpose", false, 2, majorRemap, 12, 1, 12, NOTE_LOOKUP_NONE},
        {"key-relative without transpose", false, 2, majorRemap, 12, 63, 12, 62},
        {"note to degree 60", true, 0, noteToDegree, 12, 60, 7, 35},
        {"note to degree 62", true, 0, noteToDegree, 12, 62, 7, 36},
        {"note to degree 61", true, 0, noteToDegree, 12, 61, 7, NOTE_LOOKUP_NONE},
        {"degree to note 0", true, 0, degreeToNote, 7, 0, 12, 0},
        {"degree to note 7", true, 0, degreeToNote, 7, 7, 12, 12},
        {"degree to note 36", true, 0, degreeToNote, 7, 36, 12, 62},
        {"degree to note past 127", true, 0, degreeToNote, 7, 127, 12, NOTE_LOOKUP_NONE},
        {"transposed past 127", true, 11, identity, 12, 120, 12, NOTE_LOOKUP_NONE},
        {"zero input period refused", true, 0, identity, 0, 60, 12, NOTE_LOOKUP_NONE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(note_lookup_map(c.transpose, c.base, c.table, c.p, c.n, c.q), c.expected);
    }
}

// filter_type_init clears bytes 0-9, so only the mask bytes differ in the image below.
TEST(FilterRecords, MessageKindMaskIsLittleEndian)
{
    pipe_t p;
    filter_type_init(&p, 0);
    filter_type_set_mask(&p, 0x0003FFFF);
    // The mask goes into bytes 0-3 low byte first: 0x0003FFFF is stored as FF FF 03 00.
    EXPECT_EQ(image(p), (Image{0xFF, 0xFF, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0x04, 0x00}));
    EXPECT_EQ(filter_type_get_mask(&p), 0x0003FFFFu);
}

TEST(FilterRecords, CountAndDropFlagShareByte9)
{
    struct Case
    {
        const char *name;
        uint8_t before;
        uint32_t count;
        uint8_t after;
        uint8_t reads;
    };
    // Bit 7 is the drop flag. The count takes the low byte of the value and is capped at 9, and
    // bits 4-6 are kept as they were. Example: 0x105 keeps 5, 12 stores 9 beside the flag (0x89),
    // and 0xF0 plus count 2 gives 0xF2.
    const Case cases[] = {
        {"3 keeps drop flag", 0x80, 3, 0x83, 3},
        {"9 is the largest", 0x00, 9, 0x09, 9},
        {"12 stores 9", 0x80, 12, 0x89, 9},
        {"low byte only", 0x00, 0x105, 0x05, 5},
        {"reserved bits kept", 0xF0, 2, 0xF2, 2},
        {"0 clears", 0x87, 0, 0x80, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t p;
        filter_range_notes_init(&p);
        p.bytes[9] = c.before;
        filter_range_set_count(&p, c.count);
        EXPECT_EQ(p.bytes[9], c.after);
        EXPECT_EQ(filter_range_get_count(&p), c.reads);
    }

    pipe_t p;
    filter_range_cc_init(&p);
    // The getter caps on reading too, so a stored 15 reads as 9 and not as the raw nibble.
    p.bytes[9] = 0x0F; // a stored count above 9 reads 9
    EXPECT_EQ(filter_range_get_count(&p), 9);
    filter_range_set_drop_in_range(&p, 1);
    EXPECT_EQ(p.bytes[9], 0x8F);
    filter_range_set_drop_in_range(&p, 0);
    EXPECT_EQ(p.bytes[9], 0x0F);
    EXPECT_FALSE(filter_range_get_drop_in_range(&p));
}

TEST(FilterRecords, ReadingTheListClearsBit7OfTheLastByte)
{
    pipe_t p;
    filter_range_notes_init(&p);
    // The ninth byte has bit 7 set, which in the packed list would mark the start of a range.
    const uint8_t in[9] = {1, 2, 3, 4, 5, 6, 7, 0x81, 0x85};
    filter_range_set_ranges(&p, in);
    EXPECT_EQ(p.bytes[8], 0x85); // stored as given
    uint8_t out[9];
    filter_range_get_ranges(&p, out);
    EXPECT_EQ(out[7], 0x81);
    EXPECT_EQ(out[8], 0x05);
    EXPECT_EQ(p.bytes[8], 0x85);
    // The record still holds 0x85, so the clearing happens only in the copy handed out; byte 9
    // holds the drop flag and count 0 from the initialiser.
    EXPECT_EQ(p.bytes[9], 0x80);
}

TEST(FilterRecords, PackRangeList)
{
    struct Case
    {
        const char *name;
        std::vector<filter_range_entry_t> entries;
        size_t used;
        std::vector<uint8_t> bytes; // the first min(used, 9) bytes
    };
    // A value whose ends are equal takes one byte. A range takes two: the low end with bit 7 set,
    // then the high end, in the order given, so {67, 64} becomes 0xC3, 64. Both ends are cut to 7
    // bits before the equality check, so {0x85, 5} becomes the single value 5. The return value
    // counts all bytes needed, even past 9 (five ranges give 10), while at most nine are written,
    // so a result above 9 means the list did not fit.
    const Case cases[] = {
        {"single and range", {{60, 60}, {64, 67}}, 3, {60, 0xC0, 67}},
        {"empty", {}, 0, {}},
        {"reversed range keeps its order", {{67, 64}}, 2, {0xC3, 64}},
        {"values taken as 7 bits", {{0x80 | 5, 5}, {0, 0xFF}}, 3, {5, 0x80, 0x7F}},
        {"nine single values fit", {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}}, 9,
         {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"five ranges need 10 bytes", {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}}, 10,
         {0x80, 1, 0x82, 3, 0x84, 5, 0x86, 7, 0x88}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t out[10];
        std::memset(out, 0xEE, sizeof out);
        // out is pre-filled with 0xEE, so the later check on out[9] catches any write past the
        // ninth byte.
        EXPECT_EQ(filter_range_pack_list(c.entries.data(), c.entries.size(), out), c.used);
        EXPECT_EQ(std::vector<uint8_t>(out, out + c.bytes.size()), c.bytes);
        EXPECT_EQ(out[9], 0xEE); // never writes past nine bytes
    }
}

TEST(FilterRecords, UnpackRangeList)
{
    struct Case
    {
        const char *name;
        std::array<uint8_t, 9> bytes;
        uint8_t count;
        std::vector<filter_range_entry_t> entries;
    };
    // Only the first count bytes are walked, and count is capped at 9. A range start in the last
    // counted byte has no high end inside the count, so it is dropped: with count 2, 0xC0 at index
    // 1 yields no entry. The high end is read as 7 bits.
    const Case cases[] = {
        {"single and range", {60, 0xC0, 67, 0, 0, 0, 0, 0, 0}, 3, {{60, 60}, {64, 67}}},
        {"count limits the walk", {60, 0xC0, 67, 0, 0, 0, 0, 0, 0}, 1, {{60, 60}}},
        {"range start in the last counted byte", {60, 0xC0, 67, 0, 0, 0, 0, 0, 0}, 2, {{60, 60}}},
        {"count above 9 reads 9", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 12, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}}},
        {"high end taken as 7 bits", {0x81, 0xFF, 0, 0, 0, 0, 0, 0, 0}, 2, {{1, 127}}},
        {"empty", {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        filter_range_entry_t out[9];
        const size_t n = filter_range_unpack_list(c.bytes.data(), c.count, out);
        EXPECT_EQ(std::vector<filter_range_entry_t>(out, out + n), c.entries);
    }
}

TEST(FilterRecords, ListMembership)
{
    struct Case
    {
        const char *name;
        std::array<uint8_t, 9> bytes;
        uint8_t count;
        uint8_t key;
        bool member;
    };
    const std::array<uint8_t, 9> list{60, 0xC0, 67, 0, 0, 0, 0, 0, 0};
    // A range matches from low to high inclusive, and a reversed range matches nothing. The marker
    // byte 0xC0 is not itself a value. Unlike filter_range_unpack_list, a range starting at the
    // last counted byte still reads its high end from the next byte: with count 1, 0x85 then 10
    // matches 7. A range start in the ninth byte has no tenth byte, so it matches nothing.
    const Case cases[] = {
        {"single value", list, 3, 60, true},
        {"inside the range", list, 3, 65, true},
        {"range low end", list, 3, 64, true},
        {"range high end", list, 3, 67, true},
        {"between entries", list, 3, 63, false},
        {"above the range", list, 3, 68, false},
        {"range marker byte itself is no value", list, 3, 0xC0, false},
        {"bytes at count are unused", list, 1, 65, false},
        {"empty list", list, 0, 60, false},
        {"reversed range matches nothing", {0xC5, 2, 0, 0, 0, 0, 0, 0, 0}, 2, 3, false},
        {"range high end read past count", {0x85, 10, 0, 0, 0, 0, 0, 0, 0}, 1, 7, true},
        {"count above 9 walks 9", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 15, 9, true},
        {"range start in ninth byte matches nothing", {0, 0, 0, 0, 0, 0, 0, 0, 0x81}, 9, 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(filter_range_list_contains(c.bytes.data(), c.count, c.key), c.member);
    }

    // On a record the ninth byte's bit 7 is cleared first, so 0x85 there is the single value 5.
    pipe_t p;
    // filter_range_contains reads the record through the same bit-7 clearing as
    // filter_range_get_ranges. So the ninth byte is the single value 5, and 9 appears nowhere in
    // the list.
    filter_range_notes_init(&p);
    const uint8_t in[9] = {1, 2, 3, 4, 5, 6, 7, 8, 0x85};
    filter_range_set_ranges(&p, in);
    filter_range_set_count(&p, 9);
    EXPECT_TRUE(filter_range_contains(&p, 5));
    EXPECT_FALSE(filter_range_contains(&p, 9));
}

TEST(DispatcherRecord, AlgorithmAndSurplusShareByte3)
{
    struct Case
    {
        const char *name;
        uint8_t before;
        uint32_t algorithm;
        int32_t surplus;
        uint8_t after;
        uint8_t algorithmReads;
        int8_t surplusReads;
    };
    // Bits 0-2 hold the algorithm capped at 5. Bits 3-7 hold the surplus channel as 5-bit two's
    // complement, -16..15, from the low five bits of the value. Example: 5 with channel 9 gives (9
    // << 3) | 5 = 0x4D, and -1 gives 0xF8. 31 keeps the bits 11111 and reads -1, while 32 keeps
    // 00000 and reads 0.
    const Case cases[] = {
        {"round robin, take over", 0x00, 0, -1, 0xF8, 0, -1},
        {"chord descending, channel 10", 0xFF, 5, 9, 0x4D, 5, 9},
        {"algorithm clamped to 5", 0x00, 9, 0, 0x05, 5, 0},
        {"channel 16", 0x00, 2, 15, 0x7A, 2, 15},
        {"most negative", 0x00, 1, -16, 0x81, 1, -16},
        {"low five bits of 31 read -1", 0x00, 3, 31, 0xFB, 3, -1},
        {"low five bits of 32 read 0", 0x00, 4, 32, 0x04, 4, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t p;
        dispatcher_init(&p);
        p.bytes[3] = c.before;
        dispatcher_set_algorithm(&p, c.algorithm);
        dispatcher_set_surplus_ch(&p, c.surplus);
        EXPECT_EQ(p.bytes[3], c.after);
        EXPECT_EQ(dispatcher_get_algorithm(&p), c.algorithmReads);
        EXPECT_EQ(dispatcher_get_surplus_ch(&p), c.surplusReads);
        // Writing the algorithm again keeps the surplus channel.
        dispatcher_set_algorithm(&p, c.algorithm);
        EXPECT_EQ(p.bytes[3], c.after);
        // Bytes 2 and 4 keep their values from dispatcher_init, so both setters stay inside byte
        // 3.
        EXPECT_EQ(p.bytes[2], 0x00);
        EXPECT_EQ(p.bytes[4], 0x9C);
    }
}

TEST(ChanceRecords, FieldsAndPeriod)
{
    pipe_t p;
    chance_init(&p);
    // Bytes 4-7 hold one field each: granularity (1 reads CHANCE_PER_CHORD), timed chance, sync
    // and use-velocity.
    pipe_set_byte4(&p, 1);
    pipe_set_byte5(&p, 30);
    pipe_set_byte6(&p, 0);
    pipe_set_byte7(&p, 1);
    // 1563 is 0x061B, stored little-endian in bytes 8-9 as 0x1B, 0x06.
    chance_set_period(&p, 1563);
    EXPECT_EQ(image(p), (Image{0x00, 0x00, 0x00, 0x32, 0x01, 0x1E, 0x00, 0x01, 0x1B, 0x06, 0x16, 0x00}));
    EXPECT_EQ(chance_get_granularity(&p), CHANCE_PER_CHORD);
    EXPECT_EQ(chance_get_timed_chance(&p), 30);
    EXPECT_EQ(chance_get_sync(&p), 0);
    EXPECT_EQ(chance_get_use_velocity(&p), 1);
    EXPECT_EQ(chance_get_period(&p), 1563);
    // Byte 3 still holds the 0x32 (50) from chance_init, which the setters above leave alone.
    EXPECT_EQ(pipe_get_sbyte3(&p), 50);
}

TEST(ChanceRecords, RandomizerStepsPerOctave)
{
    struct Case
    {
        uint32_t steps;
        uint8_t nibble;
        uint8_t reads;
    };
    // Unlike the harmonizer, the full 32-bit value is clamped, not just its low byte: 0x10000000
    // stores 15, while 17 and 16 also store 15. The nibble holds value minus one with a floor of
    // 0.
    const Case cases[] = {{0, 0, 1}, {1, 0, 1}, {12, 11, 12}, {16, 15, 16}, {17, 15, 16}, {0x10000000, 15, 16}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.steps);
        pipe_t p;
        randomizer_init(&p);
        p.bytes[4] = 0x50;
        randomizer_set_steps_per_octave(&p, c.steps);
        // The high nibble 0x5 written before the call survives, so only the low nibble of byte 4
        // holds the steps.
        EXPECT_EQ(p.bytes[4], uint8_t(0x50 | c.nibble));
        EXPECT_EQ(randomizer_get_steps_per_octave(&p), c.reads);
    }
}

TEST(TempoRecords, DivideByTakesTheLow16Bits)
{
    struct Case
    {
        uint32_t value;
        uint16_t stored;
    };
    // Only the low 16 bits are kept, and 0 is stored as 1: 0x10000 keeps 0 and stores 1, while
    // 0x10005 stores 5.
    const Case cases[] = {{0, 1}, {1, 1}, {3, 3}, {0xFFFF, 0xFFFF}, {0x10000, 1}, {0x10005, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        pipe_t p;
        tempo_divider_init(&p, 4);
        pipe_set_word2(&p, 0xBEEF);
        tempo_divider_set_divide_by(&p, c.value);
        EXPECT_EQ(pipe_get_word0(&p), c.stored);
        EXPECT_EQ(pipe_get_word2(&p), 0xBEEF);
    }

    pipe_t d;
    // A negative delay is stored as 16-bit two's complement in word 0 and comes back through an
    // int16_t cast.
    tempo_delay_init(&d, -24);
    EXPECT_EQ(int16_t(pipe_get_word0(&d)), -24);

    pipe_t s;
    sync_shift_ms_init(&s);
    pipe_set_word4(&s, 0xE09C);
    // The mask clears the top bits set in 0xE09C and keeps 0x009C.
    EXPECT_EQ(pipe_get_word4(&s) & SYNC_SHIFT_MS_DELAY_MASK, 0x009C);
}

TEST(DelayRecord, FlagsKeepTheirNeighbours)
{
    pipe_t p;
    delay_init(&p);
    // Setting bit 2 on the initial 0x0A gives 0x0E.
    delay_set_fixed_length(&p, 1);
    EXPECT_EQ(p.bytes[8], 0x0E);
    // Clearing overdub removes bit 3: 0x0E becomes 0x06.
    delay_set_overdub(&p, 0);
    EXPECT_EQ(p.bytes[8], 0x06);
    // Bit 0 is set by hand so that the next clear shows that bit 0 survives too: 0x07 becomes
    // 0x03.
    pipe_set_bit8_0(&p, 1);
    delay_set_fixed_length(&p, 0);
    EXPECT_EQ(p.bytes[8], 0x03);
    EXPECT_FALSE(pipe_get_bit8_2(&p));
    EXPECT_FALSE(pipe_get_bit8_3(&p));

    // The pitch shift is a signed byte in byte 9, -12 being 0xF4, and byte 8 keeps its flags.
    delay_set_pitch_shift(&p, -12);
    EXPECT_EQ(p.bytes[9], 0xF4);
    EXPECT_EQ(delay_get_pitch_shift(&p), -12);
    EXPECT_EQ(p.bytes[8], 0x03);
}

} // namespace

} // namespace file_records_b_test
