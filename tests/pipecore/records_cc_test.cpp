/*
 * Tests for the CC record accessors on pipe_t. Each test sets up a record with cc_init or
 * cc_nrpn_init, writes through the setters and checks the getters, and checks the raw bytes where
 * bit placement matters. Together they fix the packed range code, show that invalid writes are
 * refused whole, show how a resolution change rewrites min and max, and show that each field
 * setter leaves the other bits of a shared byte alone.
 */
#include "pipecore/records_cc.h"

#include <gtest/gtest.h>

namespace {

TEST(CcRecords, DefaultsReadBackThroughTheAccessors)
{
    pipe_t cc, rpn, nrpn;
    cc_init(&cc, 1);
    cc_nrpn_init(&rpn, 0, 0);
    cc_nrpn_init(&nrpn, 1, 1);
    EXPECT_EQ(cc_get_range_code(&cc), 805355136u);
    // A plain CC record starts with a 7-bit MSB range whose max, 16256, is 127 shifted left by 7.
    // The RPN record starts with the full 14-bit span 0..16383.
    EXPECT_EQ(cc_get_range(&cc), (cc_range_t{0, 16256, CC_RES_7BIT_MSB, 0}));
    EXPECT_EQ(cc_get_range(&rpn), (cc_range_t{0, 16383, CC_RES_14BIT, 0}));
    EXPECT_EQ(cc_get_kind(&cc), 0);
    EXPECT_EQ(cc_get_kind(&nrpn), 1);
    EXPECT_EQ(cc_get_kind(&rpn), 2);
}

TEST(CcRecords, RangeCodeRoundTrips)
{
    // The expected codes spell out the packing. A 14-bit range is max<<14 | min. The 7-bit forms
    // put min and max as 7-bit numbers at bit 0 and bit 7, plus an offset of 1<<28 for MSB or
    // 1<<28 + 1<<14 for LSB. The total is then multiplied by 3 and the update-on value is added.
    struct Case { const char *name; cc_range_t in; uint32_t code; cc_range_t out; };
    const Case cases[] = {
        {"14-bit", {100, 200, CC_RES_14BIT, 1}, (200u << 14 | 100) * 3 + 1, {100, 200, CC_RES_14BIT, 1}},
        {"7-bit msb drops low bits", {130, 16383, CC_RES_7BIT_MSB, 2}, ((1u << 28) + (127 << 7 | 1)) * 3 + 2,
         {128, 16256, CC_RES_7BIT_MSB, 2}},
        {"7-bit lsb limited to 127", {5, 300, CC_RES_7BIT_LSB, 0}, ((1u << 28) + (1u << 14) + (127 << 7 | 5)) * 3,
         {5, 127, CC_RES_7BIT_LSB, 0}},
        {"max below min kept", {90, 10, CC_RES_14BIT, 0}, (10u << 14 | 90) * 3, {90, 10, CC_RES_14BIT, 0}},
        {"cut to 14 bits", {0x4001, 0x7FFF, CC_RES_14BIT, 0}, (0x3FFFu << 14 | 1) * 3, {1, 0x3FFF, CC_RES_14BIT, 0}},
    };
    // In MSB mode only value>>7 is stored, so 130 reads back as 1<<7 = 128. In LSB mode a max of
    // 300 is clamped to 127. 14-bit inputs are masked rather than clamped, so 0x4001 becomes 1,
    // and min and max are never swapped.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t p;
        cc_init(&p, 0);
        cc_set_range(&p, c.in);
        EXPECT_EQ(cc_get_range_code(&p), c.code);
        EXPECT_EQ(cc_get_range(&p), c.out);
    }
    // Codes that match none of the packed forms, including the largest 30-bit value, decode to an
    // all-zero 14-bit range.
    EXPECT_EQ(cc_range_unpack(805404672u), (cc_range_t{0, 0, CC_RES_14BIT, 0}));
    EXPECT_EQ(cc_range_unpack(0x3FFFFFFFu), (cc_range_t{0, 0, CC_RES_14BIT, 0}));
}

TEST(CcRecords, InvalidRangeWritesChangeNothingAndCatalogBitsSurvive)
{
    pipe_t p;
    cc_init(&p, 0);
    // The value 2047 sets all eleven catalog-id bits. They land in all of byte 9, the top bit of
    // byte 0 and the top two bits of byte 7, and the generic 7bit0 accessor then reads that byte-0
    // bit as 1.
    cc_set_catalog_id(&p, 2047);
    EXPECT_EQ(p.bytes[9], 0xFF);
    EXPECT_EQ(p.bytes[0] & 0x80, 0x80);
    EXPECT_EQ(p.bytes[7] & 0xC0, 0xC0);
    EXPECT_EQ(pipe_get_7bit0(&p), 1);
    // Resolution 3, update-on 3 and id 2048 are all out of range. Each of these writes must be
    // dropped whole, leaving every byte equal to this copy.
    const pipe_t before = p;
    cc_set_range(&p, {0, 1, 3, 0});
    cc_set_range(&p, {0, 1, 0, 3});
    cc_set_resolution(&p, 3);
    cc_set_update_on(&p, 3);
    cc_set_catalog_id(&p, 2048);
    EXPECT_EQ(p, before);

    cc_set_range(&p, {0, 127, CC_RES_7BIT_LSB, 2});
    // Each single-field setter changes only its own part of the range. Rewriting the catalog id
    // afterwards must not disturb the range stored beside it.
    cc_set_min(&p, 3);
    cc_set_max(&p, 99);
    cc_set_update_on(&p, 1);
    EXPECT_EQ(cc_get_range(&p), (cc_range_t{3, 99, CC_RES_7BIT_LSB, 1}));
    EXPECT_EQ(cc_get_catalog_id(&p), 2047);
    cc_set_catalog_id(&p, 0x155);
    EXPECT_EQ(cc_get_catalog_id(&p), 0x155);
    EXPECT_EQ(cc_get_range(&p), (cc_range_t{3, 99, CC_RES_7BIT_LSB, 1}));
}

TEST(CcRecords, ResolutionChangeKeepsNumbers)
{
    struct Case { const char *name; cc_range_t from; uint8_t to; cc_range_t expect; };
    const Case cases[] = {
        {"default 7-bit to 14-bit", {0, 16256, CC_RES_7BIT_MSB, 0}, CC_RES_14BIT, {0, 127, CC_RES_14BIT, 0}},
        {"full 14-bit to 7-bit msb", {0, 16383, CC_RES_14BIT, 0}, CC_RES_7BIT_MSB, {0, 16256, CC_RES_7BIT_MSB, 0}},
        {"14-bit 100..200 to msb", {100, 200, CC_RES_14BIT, 2}, CC_RES_7BIT_MSB, {12800, 16256, CC_RES_7BIT_MSB, 2}},
        {"14-bit 200..300 to lsb", {200, 300, CC_RES_14BIT, 0}, CC_RES_7BIT_LSB, {0, 127, CC_RES_7BIT_LSB, 0}},
    };
    // A resolution change keeps the stored numbers, not their meaning. A 7-bit MSB max of 16256
    // becomes 127 in 14-bit, and a 14-bit min of 100 becomes 100<<7 = 12800. Above 127, a max
    // becomes 127 and a min becomes 0, so 200..300 ends as 0..127.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t p;
        cc_nrpn_init(&p, 1, 0);
        cc_set_range(&p, c.from);
        cc_set_resolution(&p, c.to);
        EXPECT_EQ(cc_get_range(&p), c.expect);
    }
}

TEST(CcRecords, FieldSettersKeepNeighbourBits)
{
    pipe_t p;
    cc_nrpn_init(&p, 0, 1);
    // The coarse number and its enable flag share byte 1, so writing 0xFF sets both. Disabling
    // clears only the top bit, leaving 0x7F.
    cc_nrpn_set_value_coarse_cc(&p, 0xFF);
    EXPECT_EQ(p.bytes[1], 0xFF);
    cc_nrpn_set_value_coarse_cc_enabled(&p, 0);
    EXPECT_EQ(p.bytes[1], 0x7F);
    // Any non-zero flag value reads back as true.
    cc_nrpn_set_value_fine_cc_enabled(&p, 5);
    EXPECT_TRUE(cc_nrpn_get_value_fine_cc_enabled(&p));
    EXPECT_EQ(cc_nrpn_get_value_fine_cc(&p), 35);
    // The channel keeps four bits, so 0x1F reads back as 15, and bit 4 of byte 8 reads as set
    // afterwards.
    cc_set_channel(&p, 0x1F);
    EXPECT_EQ(cc_get_channel(&p), 15);
    EXPECT_TRUE(pipe_get_bit8_4(&p));
    cc_nrpn_set_always_emit(&p, 5);
    EXPECT_EQ(cc_nrpn_get_always_emit(&p), 5);
    EXPECT_EQ(p.bytes[8], 0xBF);
    pipe_set_bit3_7(&p, 1);
    // Bit 7 of byte 3 is set first, and writing 0x12 as the LSB gives 0x92. So the LSB number
    // occupies only the low seven bits.
    cc_set_lsb(&p, 0x12);
    EXPECT_EQ(p.bytes[3], 0x92);
}

} // namespace
