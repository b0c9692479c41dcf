/*
 * Checks how MIDI clock counts turn into tempo division texts and keys. Counts in the division
 * table read as note values such as 1/4, as triplets ending in T, as dotted values ending in a
 * bullet, or as bar counts, and their key is the same text. Any other count reads as a raw number
 * of clocks and has an empty key. The list helpers map each count in order, keep duplicates, and
 * read wider counts by their low sixteen bits.
 */
#include "printers.h"

#include "pipes/optionlists.h"
#include "pipes/tempodivision.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(TempoDivision, CountsOfTheTableReadAsDivisions)
{
    struct Case { unsigned clocks; const char16_t *text; };
    // With 96 clocks to a bar, 24 clocks is 1/4. Two thirds of that, 16, is the triplet 1/4T, and
    // one and a half times it, 36, is the dotted 1/4.
    const Case cases[] = {
        {1, u"1/64"},      {2, u"1/32T"},      {3, u"1/32"},      {4, u"1/16T"},      {6, u"1/16"},
        {8, u"1/8T"},      {9, u"1/16\u2022"}, {12, u"1/8"},      {16, u"1/4T"},      {18, u"1/8\u2022"},
        {24, u"1/4"},      {32, u"1/2T"},      {36, u"1/4\u2022"}, {48, u"1/2"},      {64, u"1T"},
        {72, u"1/2\u2022"}, {96, u"1 bar"},    {144, u"1.5 bars"}, {192, u"2 bars"},  {288, u"3 bars"},
        {384, u"4 bars"},  {576, u"6 bars"},   {768, u"8 bars"},  {1536, u"16 bars"}, {3072, u"32 bars"},
        {6144, u"64 bars"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.clocks);
        EXPECT_EQ(tempoDivisionText(uint16_t(c.clocks)), QString::fromUtf16(c.text));
        EXPECT_EQ(tempoDivisionKey(uint16_t(c.clocks)), QString::fromUtf16(c.text));
    }
    // The dotted values end in the bullet character itself.
    EXPECT_EQ(tempoDivisionText(9).back(), QChar(0x2022));
}

TEST(TempoDivision, OtherCountsReadAsClocksAndHaveNoKey)
{
    struct Case { unsigned clocks; const char *text; };
    const Case cases[] = {
        {0, "1 / 0 clocks"}, {5, "1 / 5 clocks"}, {95, "1 / 95 clocks"}, {6143, "1 / 6143 clocks"},
        {65535, "1 / 65535 clocks"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.clocks);
        EXPECT_EQ(tempoDivisionText(uint16_t(c.clocks)), QString::fromLatin1(c.text));
        EXPECT_TRUE(tempoDivisionKey(uint16_t(c.clocks)).isEmpty());
    }
}

TEST(TempoDivision, AWiderCountIsReadByItsLowSixteenBits)
{
    // 65537 is 65536 + 1, so its low sixteen bits are 1, which reads as 1/64.
    const uint32_t wide = 65537;
    EXPECT_EQ(tempoDivisionText(uint16_t(wide)), QStringLiteral("1/64"));
    const uint32_t counts[] = {65537, 96 + 65536};
    EXPECT_EQ(divisionTextList(counts), (QStringList{"1/64", "1 bar"}));
}

TEST(TempoDivision, DivisionListsKeepOrderAndDuplicates)
{
    const uint16_t counts[] = {24, 5, 24, 96};
    EXPECT_EQ(divisionTextList(counts), (QStringList{"1/4", "1 / 5 clocks", "1/4", "1 bar"}));
    EXPECT_EQ(divisionKeyList(counts), (QStringList{"1/4", "", "1/4", "1 bar"}));

    // Twenty-two table counts from 1 up to 576 give one text each, in order from first to last.
    const std::array<uint16_t, 22> twentyTwo = {1,  2,  3,  4,  6,  8,   9,   12,  16,  18,  24,
                                                32, 36, 48, 64, 72, 96, 144, 192, 288, 384, 576};
    const QStringList texts = divisionTextList(twentyTwo);
    ASSERT_EQ(texts.size(), 22);
    EXPECT_EQ(texts.front(), QStringLiteral("1/64"));
    EXPECT_EQ(texts.back(), QStringLiteral("6 bars"));
}

} // namespace
