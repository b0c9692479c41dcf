/*
 * Tests the codec between lists of value ranges and the packed bytes of range-filter records, the
 * conversion between 16-bit channel masks and runs of channels, and the text shown for a list in
 * numbers or note names. A text round trip checks that what rangeListText writes,
 * RangeValueValidator reads back, and that the packed form unpacks to the same entries. Note names
 * follow a global naming style, which NamingStyle sets for one scope and then restores.
 */
#include "printers.h"

#include "pipecore/records_filter.h"
#include "pipes/rangelistcodec.h"
#include "pipes/rangevaluevalidator.h"
#include "uicommon/displayflags.h"

#include <gtest/gtest.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_rangelistcodec_test {

namespace {

using Entries = RangeEntries;

// Saves the current naming style, sets the one asked for, and restores the saved one when it
// leaves scope, so a test's style cannot leak into later tests.
class NamingStyle
{
public:
    explicit NamingStyle(int style) : m_previous(noteNamingStyle()) { setNoteNamingStyle(style); }
    ~NamingStyle() { setNoteNamingStyle(m_previous); }

private:
    int m_previous;
};

TEST(RangeListCodec, PacksSingleValuesInOneByteAndRangesInTwo)
{
    struct Case { const char *name; Entries entries; std::vector<uint8_t> bytes; };
    // A single value packs as one byte with bit 7 clear, and a range as its start ORed with 0x80
    // followed by its end, so {64, 67} gives 0xC0, 67. Values are cut to 7 bits, so 0x85 becomes
    // 0x05. Pairs keep their order, so {70, 60} gives 0xC6, 60, and packing never truncates.
    const Case cases[] = {
        {"empty", {}, {}},
        {"one value and one range", {{60, 60}, {64, 67}}, {60, 0xC0, 67}},
        {"range of two values", {{0, 1}}, {0x80, 1}},
        {"bytes past the ninth are counted", {{0, 1}, {3, 4}, {6, 7}, {9, 10}, {12, 13}},
         {0x80, 1, 0x83, 4, 0x86, 7, 0x89, 10, 0x8C, 13}},
        {"a pair given high first stays a range", {{70, 60}}, {0xC6, 60}},
        {"values are taken as 7 bits", {{0x85, 0x85}, {1, 0xFF}}, {0x05, 0x81, 0x7F}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(packRangeList(c.entries), c.bytes);
    }
}

TEST(RangeListCodec, UnpacksTheCountedBytes)
{
    struct Case { const char *name; std::vector<uint8_t> bytes; int count; Entries entries; };
    // A count of zero or less reads nothing, and a count above nine reads nine bytes. A range
    // start in the last counted byte is dropped, because its end lies outside the count.
    const Case cases[] = {
        {"nothing counted", {60, 61}, 0, {}},
        {"negative count", {60}, -3, {}},
        {"value and range", {60, 0xC0, 67}, 3, {{60, 60}, {64, 67}}},
        {"count stops early", {60, 0xC0, 67}, 1, {{60, 60}}},
        {"range start in the last counted byte gives nothing", {60, 0xC0, 67}, 2, {{60, 60}}},
        {"high end read as 7 bits", {0x81, 0xFF}, 2, {{1, 127}}},
        {"count above nine reads nine", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 15,
         {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = c.bytes;
        // unpackRangeList gets only a pointer, so zero padding to 16 bytes keeps every read inside
        // the buffer.
        bytes.resize(16, 0);
        EXPECT_EQ(unpackRangeList(bytes.data(), c.count), c.entries);
    }
}

// The record holds nine bytes, and the last one, 0x8A, has bit 7 set. Because it is the last byte
// it cannot start a range, so it reads as the single value 0x8A & 0x7F = 10.
TEST(RangeListCodec, UnpacksTheRecordWithTheLastByteNeverStartingARange)
{
    pipe_t record;
    filter_range_notes_init(&record);
    const uint8_t bytes[9] = {1, 2, 3, 4, 5, 6, 7, 8, 0x8A};
    filter_range_set_ranges(&record, bytes);
    filter_range_set_count(&record, 9);
    const Entries entries = unpackRangeList(record);
    ASSERT_EQ(entries.size(), 9u);
    EXPECT_EQ(entries.back(), RangeValue::Entry(10, 10));
}

TEST(RangeListCodec, ChannelMasksReadAsRunsOfChannels)
{
    struct Case { const char *name; uint16_t mask; Entries entries; };
    // Bit n stands for channel n + 1, and each run of set bits becomes one range. For example,
    // 0x0087 sets bits 0-2 and 7, which gives {1, 3} and {8, 8}.
    const Case cases[] = {
        {"none", 0x0000, {}},
        {"bits 0, 1, 2 and 7", 0x0087, {{1, 3}, {8, 8}}},
        {"all", 0xFFFF, {{1, 16}}},
        {"both ends", 0x8001, {{1, 1}, {16, 16}}},
        {"alternate", 0x5555, {{1, 1}, {3, 3}, {5, 5}, {7, 7}, {9, 9}, {11, 11}, {13, 13}, {15, 15}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(channelMaskToRanges(c.mask), c.entries);
        EXPECT_EQ(channelRangesToMask(c.entries), c.mask);
    }
}

TEST(RangeListCodec, EveryChannelMaskReadsBackAndFitsItsCapacity)
{
    // The counter is uint32_t because a uint16_t would wrap at 0xFFFF and the loop would never
    // end.
    for (uint32_t mask = 0; mask <= 0xFFFF; ++mask) {
        const Entries entries = channelMaskToRanges(uint16_t(mask));
        ASSERT_EQ(channelRangesToMask(entries), mask);
        ASSERT_LE(rangeCapacity(entries), 16);
    }
}

TEST(RangeListCodec, ChannelsOutsideOneToSixteenAreLeftOut)
{
    struct Case { const char *name; Entries entries; uint16_t mask; };
    // Channels below 1 or above 16 are dropped and the rest of the pair is kept, so {15, 200}
    // gives channels 15 and 16, which is 0xC000. A pair given high first, {3, 1}, still covers 1
    // to 3.
    const Case cases[] = {
        {"channel 0", {{0, 0}}, 0x0000},
        {"0 to 2", {{0, 2}}, 0x0003},
        {"15 to 200", {{15, 200}}, 0xC000},
        {"high first", {{3, 1}}, 0x0007},
        {"17 alone", {{17, 17}}, 0x0000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(channelRangesToMask(c.entries), c.mask);
    }
}

TEST(RangeListCodec, ListTextInNumbersOrNoteNames)
{
    // Style 2 names 60 as C4, as the expected note texts assume.
    const NamingStyle style(2); // middle C is C4
    struct Case { const char *name; Entries entries; bool notes; const char *text; };
    // As a note, a stored value with bit 7 set shows as 127 (G9), while as a number it shows as
    // stored, so 200 prints as "200".
    const Case cases[] = {
        {"empty numbers", {}, false, "None"},
        {"empty notes", {}, true, "None"},
        {"numbers", {{1, 3}, {8, 8}}, false, "1-3, 8"},
        {"notes", {{60, 60}, {64, 67}}, true, "C4, E4-G4"},
        {"a value with bit 7 set shows as 127", {{200, 200}}, true, "G9"},
        {"numbers keep the stored value", {{200, 200}}, false, "200"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rangeListText(c.entries, c.notes), QString::fromLatin1(c.text));
    }
}

TEST(RangeListCodec, ListTextFollowsTheNamingStyle)
{
    const Entries entries = {{60, 62}};
    struct Case { int style; const char *text; };
    // Style 0 prints numbers even for a note list. Styles 1 to 3 name 60 as C5, C4 and C3.
    const Case cases[] = {{0, "60-62"}, {1, "C5-D5"}, {2, "C4-D4"}, {3, "C3-D3"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.style);
        const NamingStyle style(c.style);
        EXPECT_EQ(rangeListText(entries, true), QString::fromLatin1(c.text));
    }
}

// What the range-list editor shows reads back through its validator as the same entries, and the
// packed form of those entries unpacks to them again.
TEST(RangeListCodec, TextAndPackedFormReadBack)
{
    const NamingStyle style(2);
    const Entries lists[] = {
        {},
        {{0, 0}},
        {{127, 127}},
        {{0, 127}},
        {{60, 60}, {64, 67}},
        {{1, 2}, {4, 5}, {7, 8}, {10, 10}},
        {{0, 0}, {2, 2}, {4, 4}, {6, 6}, {8, 8}, {10, 10}, {12, 12}, {14, 14}, {16, 16}},
        {{120, 127}},
    };
    for (bool notes : {false, true}) {
        for (const Entries &entries : lists) {
            const QString text = rangeListText(entries, notes);
            SCOPED_TRACE(text.toStdString());
            // Bounds of 0 to 127 and a capacity of 9 bytes, the same byte count the last check
            // requires of the packed form.
            const RangeValueValidator validator(RangeValue(9, 0, 127, notes, {}));
            RangeValue parsed;
            ASSERT_TRUE(validator.parse(text, &parsed));
            EXPECT_EQ(parsed.entries, entries);
            const std::vector<uint8_t> bytes = packRangeList(entries);
            ASSERT_LE(bytes.size(), 9u);
            // Unpacking with a count equal to the packed size must give back exactly the entries
            // that were packed.
            EXPECT_EQ(unpackRangeList(bytes.data(), int(bytes.size())), entries);
        }
    }
}

} // namespace

} // namespace file_rangelistcodec_test
