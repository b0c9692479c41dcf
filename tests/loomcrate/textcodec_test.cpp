/*
 * Checks the text helpers: URL encoding, parsing and formatting the service's timestamp format,
 * and building a version string. On failure, parsing sets the seconds to -1 and formatting leaves
 * the output empty, so callers still see a known value after a non-zero result.
 */
#include "loomcrate/client/client.h"
#include "loomcrate/client/textcodec.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace loomcrate;

TEST(LoomcrateText, UrlEncodeEncodesReservedAndHighBytesInLowerCaseHex)
{
    struct Case
    {
        std::string text;
        std::string encoded;
    };
    // Only printable reserved ASCII and high bytes are escaped; tab, DEL and NUL pass through
    // unchanged, and marks such as ( ) * ! stay literal.
    const Case cases[] = {
        {"a b/c", "a%20b%2fc"},
        {"\xc3", "%c3"},
        {"plain-text_1.2(3)*!", "plain-text_1.2(3)*!"},
        {" \"#$%&'+,/:;<=>?@[\\]^`{|}~", "%20%22%23%24%25%26%27%2b%2c%2f%3a%3b%3c%3d%3e%3f%40%5b%5c%5d%5e%60%7b%7c%7d%7e"},
        {std::string("\t\x7f", 2), std::string("\t\x7f", 2)},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(urlEncode(c.text), c.encoded);
    }
}

TEST(LoomcrateText, ParseTimestampReadsTheServiceFormatWithItsOffset)
{
    struct Case
    {
        const char *text;
        result_t result;
        int64_t seconds;
    };
    // Fractional seconds are skipped before the zone, and the offset is subtracted from the local
    // time, so -05:30 adds 19800 seconds to the UTC value.
    const Case cases[] = {
        {"2021-03-04T10:20:30+02:00", 0, 1614846030},
        {"2021-03-04T10:20:30-05:30", 0, 1614853230 + 19800},
        {"2021-03-04T10:20:30.123Z", 0, 1614853230},
        {"2021-03-04T10:20:30+0x:00", 0, 1614853230}, // an unreadable offset leaves the time as read
        {"1970-01-01T00:00:00+00:00", 0, 0},
        {"1969-12-31T23:59:59+00:00", -4, -1}, // the calendar conversion's failure value
        {"2021-03-04T10:20:30", -4, -1},       // 19 characters
        {"2021-03-04T10:20:30Z", -4, -1},      // 20
        {"2021-03-04", -4, -1},
        {"2021-13-04T10:20:30+02:00", -4, -1},
        {"2021-03-04 10:20:30+02:00", -4, -1},
        {"yesterday at noon, really", -4, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // 77 is a sentinel that shows every case overwrites the output.
        int64_t seconds = 77;
        EXPECT_EQ(parseTimestamp(c.text, std::strlen(c.text), seconds), c.result);
        EXPECT_EQ(seconds, c.seconds);
    }
    int64_t seconds = 77;
    // Null text fails even with a non-zero length.
    EXPECT_EQ(parseTimestamp(nullptr, 30, seconds), -4);
    EXPECT_EQ(seconds, -1);
}

TEST(LoomcrateText, FormatTimestampWritesTwentyCharactersOrFails)
{
    struct Case
    {
        int64_t seconds;
        result_t result;
        const char *text;
    };
    const Case cases[] = {
        {1609459200, 0, "2021-01-01T00:00:00Z"},
        {0, 0, "9999-12-31T:23:59:59Z"},
        {253402300800, -4, ""},         // year 10000
        {-30641760000, -4, ""},         // year 999
        {INT64_MAX, -4, ""},
        {INT64_MIN, -4, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        std::string text = "stale";
        EXPECT_EQ(formatTimestamp(c.seconds, text), c.result);
        EXPECT_EQ(text, c.text);
    }
}

TEST(LoomcrateText, VersionTextKeepsToEighteenCharacters)
{
    EXPECT_EQ((Version{1, 17, 0, ""}).text(), "1.17.0");
    EXPECT_EQ((Version{0, 9, 0, "Release"}).text(), "0.9.0-Release");
    // The text is cut to 18 characters, which here ends right after the dash and drops the tag.
    EXPECT_EQ((Version{65535, 65535, 65535, "long-tag"}).text(), "65535.65535.65535-");
}
