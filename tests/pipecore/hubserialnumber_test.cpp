/*
 * Tests the hub serial number codec, where a known prefix, a dash and base-32 digits encode a
 * 35-bit number split into a 3-bit high part and a 32-bit value. The C functions cover prefix
 * lookup, character and number decoding, parsing and formatting; HubSerialNumber wraps them as a
 * value with canonical text, validity, equality, assignment and clearing. Refused input leaves a
 * HubSerialNumber cleared and, for the C functions, leaves outputs untouched.
 */
#include "pipecore/hubserialnumber.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

TEST(HubSerialNumber, FromStringReadsAndCanonicalises)
{
    struct Case { const char *text; uint8_t prefix; uint8_t high; uint32_t value; const char *canonical; };
    const Case cases[] = {
        {"zt-00000a1", 1, 0, 321, "ZT-00000A1"},
        {"ZT-0000OI1", 1, 0, 33, "ZT-0000011"},
        {"ZT-0000il1", 1, 0, 33 * 32 + 1, "ZT-0000111"},
        {"QVM-0000001", 3, 0, 1, "QVM-0000001"},
        {"qv-0000002", 2, 0, 2, "QV-0000002"},
        {"RW-00000001", 4, 0, 1, "RW-0000001"},
        {"Zt2-000000Z", 5, 0, 31, "ZT2-000000Z"},
        {"KD-0000010", 6, 0, 32, "KD-0000010"},
        {"ZT-ZZZZZZZ", 1, 7, 0xFFFFFFFFu, "ZT-ZZZZZZZ"},
        {"ZT-8000000", 1, 2, 0, "ZT-8000000"},
        {"ZT-0000000", 1, 0, 0, "ZT-0000000"},
        {"ZT-1000000", 1, 0, 1u << 30, "ZT-1000000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const HubSerialNumber s = HubSerialNumber::fromString(c.text);
        EXPECT_EQ(s.prefixIndex(), c.prefix);
        EXPECT_EQ(s.family(), c.prefix);
        EXPECT_EQ(s.high(), c.high);
        EXPECT_EQ(s.value(), c.value);
        EXPECT_STREQ(s.text(), c.canonical);
    }
}

// Each refusal yields the cleared state: prefix 0, high 0, value 0, empty text, not valid.
TEST(HubSerialNumber, FromStringRefuses)
{
    struct Case { const char *name; const char *text; };
    const Case cases[] = {
        {"suffix too short for the prefix", "QV-000001"},
        {"unknown prefix", "XX-0000001"},
        {"number past 35 bits", "ZT-10000000"},
        {"letter U", "ZT-000000U"},
        {"lower-case u", "ZT-000000u"},
        {"punctuation", "ZT-00000-1"},
        {"twelve characters", "QVM-00000001"},
        {"much too long", "ZT-0000001-and-more"},
        {"prefix only", "ZT-"},
        {"empty", ""},
        {"null", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const HubSerialNumber s = HubSerialNumber::fromString(c.text);
        EXPECT_EQ(s.prefixIndex(), 0);
        EXPECT_EQ(s.high(), 0);
        EXPECT_EQ(s.value(), 0u);
        EXPECT_STREQ(s.text(), "");
        EXPECT_FALSE(s.isValid());
    }
}

// Matching ignores case and needs the whole text to be long enough for the prefix, its dash and
// seven digits, so a six-digit suffix gives 0.
TEST(HubSerialNumber, FindPrefix)
{
    struct Case { const char *text; uint8_t expected; };
    const Case cases[] = {
        {"ZT-0000001", 1}, {"QV-0000001", 2}, {"QVM-0000001", 3}, {"RW-0000001", 4},
        {"ZT2-0000001", 5}, {"KD-0000001", 6}, {"kd-0000001", 6}, {"QVM-000001", 0},
        {"ZT2-000001", 0}, {"QV-000001", 0}, {"ZT-", 0}, {"Z", 0}, {"AB-0000001", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hub_serial_find_prefix(c.text, std::strlen(c.text)), c.expected);
    }
}

TEST(HubSerialNumber, DecodeChar)
{
    struct Case { char c; int expected; };
    const Case cases[] = {
        {'0', 0}, {'9', 9}, {'A', 10}, {'h', 17}, {'J', 18}, {'k', 19}, {'M', 20}, {'N', 21},
        {'P', 22}, {'Q', 23}, {'R', 24}, {'S', 25}, {'T', 26}, {'v', 27}, {'W', 28}, {'X', 29},
        {'Y', 30}, {'z', 31}, {'I', 1}, {'i', 1}, {'L', 1}, {'l', 1}, {'O', 0}, {'o', 0},
        {'U', -1}, {'u', -1}, {'-', -1}, {' ', -1}, {'\0', -1}, {char(0xC4), -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(1, c.c));
        EXPECT_EQ(hub_serial_decode_char(c.c), c.expected);
    }
}

// Empty text decodes to 0; leading zeros beyond seven digits are accepted while the number fits 35
// bits, so "10000000", which is 2^35, is refused.
TEST(HubSerialNumber, DecodeBase32)
{
    struct Case { const char *text; bool ok; uint64_t number; };
    const Case cases[] = {
        {"", true, 0},
        {"1", true, 1},
        {"10", true, 32},
        {"ZZZZZZZ", true, (uint64_t(1) << 35) - 1},
        {"0ZZZZZZZ", true, (uint64_t(1) << 35) - 1},
        {"10000000", false, 0},
        {"00U", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        uint64_t n = 99;
        EXPECT_EQ(hub_serial_decode_base32(c.text, std::strlen(c.text), &n), c.ok);
        if (c.ok) {
            EXPECT_EQ(n, c.number);
        }
    }
    // Decoding stops at a NUL inside the given length.
    uint64_t n = 0;
    // Only "12" is read: 1 * 32 + 2 = 34.
    EXPECT_TRUE(hub_serial_decode_base32("12\0Z", 4, &n));
    EXPECT_EQ(n, 34u);
}

// Filling with 'x' first shows that the terminator is written; the return value is the text
// length.
TEST(HubSerialNumber, Format)
{
    struct Case { const char *name; uint8_t prefix; uint8_t high; uint32_t value; const char *text; };
    const Case cases[] = {
        {"short prefix", 1, 0, 321, "ZT-00000A1"},
        {"long prefix", 3, 0, 1, "QVM-0000001"},
        {"largest number", 6, 7, 0xFFFFFFFFu, "KD-ZZZZZZZ"},
        {"high part only", 4, 2, 0, "RW-8000000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        char out[HUB_SERIAL_TEXT_SIZE];
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(hub_serial_format(out, c.prefix, c.high, c.value), std::strlen(c.text));
        EXPECT_STREQ(out, c.text);
    }

    struct Refused { const char *name; uint8_t prefix; uint8_t high; };
    const Refused refused[] = {{"high above 7", 1, 8}, {"no prefix", 0, 0}, {"unknown prefix", 7, 0}};
    // Prefix 0, prefix 7 and high 8 return 0 and leave the buffer as it was.
    for (const auto &r : refused) {
        SCOPED_TRACE(r.name);
        char out[HUB_SERIAL_TEXT_SIZE] = "untouched";
        EXPECT_EQ(hub_serial_format(out, r.prefix, r.high, 1), 0u);
        EXPECT_STREQ(out, "untouched");
    }
}

// Outputs change only on success; "0000010" in the second call is 1 * 32 = 32.
TEST(HubSerialNumber, ParseLeavesOutputsOnFailure)
{
    uint8_t prefix = 9, high = 9;
    uint32_t value = 9;
    EXPECT_FALSE(hub_serial_parse("ZT-10000000", 11, &prefix, &high, &value));
    EXPECT_EQ(prefix, 9);
    EXPECT_EQ(high, 9);
    EXPECT_EQ(value, 9u);
    EXPECT_TRUE(hub_serial_parse("ZT2-0000010", 11, &prefix, &high, &value));
    EXPECT_EQ(prefix, 5);
    EXPECT_EQ(high, 0);
    EXPECT_EQ(value, 32u);
}

// At most 12 bytes are read: text followed only by NUL padding is accepted, but twelve non-NUL
// bytes or a thirteenth byte refuse.
TEST(HubSerialNumber, FromBytes)
{
    struct Case { const char *name; std::string bytes; uint8_t prefix; uint32_t value; };
    const Case cases[] = {
        {"ten bytes, no NUL", "ZT-00000A1", 1, 321},
        {"eleven bytes", "QVM-0000001", 3, 1},
        {"twelve bytes ending in NUL", std::string("QVM-0000001\0", 12), 3, 1},
        {"NUL padded", std::string("ZT-0000002\0\0", 12), 1, 2},
        {"twelve bytes without NUL", "QVM-00000011", 0, 0},
        {"thirteen bytes", std::string("ZT-0000001\0\0\0", 13), 0, 0},
        {"empty", "", 0, 0},
        {"not a serial", "hello", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly-sized heap copy so reading past the range would be caught.
        auto buffer = std::make_unique<uint8_t[]>(c.bytes.size() + 1);
        std::memcpy(buffer.get(), c.bytes.data(), c.bytes.size());
        const HubSerialNumber s = HubSerialNumber::fromBytes(buffer.get(), c.bytes.size());
        EXPECT_EQ(s.prefixIndex(), c.prefix);
        EXPECT_EQ(s.value(), c.value);
    }
    EXPECT_EQ(HubSerialNumber::fromBytes(nullptr, 4).prefixIndex(), 0);
}

// Only prefix, high and value are compared, so the same fields with differently written text are
// equal.
TEST(HubSerialNumber, EqualityIgnoresText)
{
    const HubSerialNumber a(1, 0, 321, "ZT-00000A1");
    const HubSerialNumber b(1, 0, 321, "zt-00000a1");
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);

    struct Case { const char *name; HubSerialNumber other; };
    const Case cases[] = {
        {"other prefix", HubSerialNumber(2, 0, 321, "ZT-00000A1")},
        {"other high", HubSerialNumber(1, 1, 321, "ZT-00000A1")},
        {"other value", HubSerialNumber(1, 0, 322, "ZT-00000A1")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(a == c.other);
        EXPECT_TRUE(a != c.other);
    }
}

// Validity needs a known prefix, high of at most 7 and a nonzero value, so high 2 with value 0 is
// invalid; the text is not checked against the fields.
TEST(HubSerialNumber, IsValid)
{
    struct Case { const char *name; HubSerialNumber serial; bool valid; };
    const Case cases[] = {
        {"parsed serial", HubSerialNumber::fromString("ZT-0000001"), true},
        {"value 0", HubSerialNumber::fromString("ZT-0000000"), false},
        {"high only", HubSerialNumber::fromString("ZT-8000000"), false},
        {"cleared", HubSerialNumber(), false},
        {"no prefix", HubSerialNumber(0, 0, 5, ""), false},
        {"high out of range", HubSerialNumber(1, 8, 5, ""), false},
        {"built from fields", HubSerialNumber(6, 7, 1, "KD-Z000001"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.serial.isValid(), c.valid);
    }
}

TEST(HubSerialNumber, ConstructorStopsAtShortSourceText)
{
    // A 4-byte heap source: copying a fixed 11 characters would read past it.
    auto shortText = std::make_unique<char[]>(4);
    std::memcpy(shortText.get(), "abc", 4);
    const HubSerialNumber s(1, 0, 7, shortText.get());
    EXPECT_STREQ(s.text(), "abc");
    const char *raw = s.text();
    // Every byte after the copied text up to HUB_SERIAL_TEXT_SIZE is zero.
    for (size_t i = 3; i < HUB_SERIAL_TEXT_SIZE; ++i)
        EXPECT_EQ(raw[i], '\0') << i;

    // A longer source is cut at 11 characters.
    const HubSerialNumber longer(1, 0, 7, "ABCDEFGHIJKLMNOP");
    EXPECT_STREQ(longer.text(), "ABCDEFGHIJK");

    // A null source gives empty text while the fields are kept.
    const HubSerialNumber none(1, 0, 7, nullptr);
    EXPECT_STREQ(none.text(), "");
    EXPECT_EQ(none.value(), 7u);
}

TEST(HubSerialNumber, AssignAndClear)
{
    HubSerialNumber s;
    const HubSerialNumber source = HubSerialNumber::fromString("QVM-00000A1");
    // assign copies the fields and the canonical text; clear returns the object to the
    // default-constructed state.
    s.assign(source);
    EXPECT_EQ(s, source);
    EXPECT_STREQ(s.text(), "QVM-00000A1");
    EXPECT_EQ(s.prefixIndex(), 3);

    s.clear();
    EXPECT_EQ(s.prefixIndex(), 0);
    EXPECT_EQ(s.high(), 0);
    EXPECT_EQ(s.value(), 0u);
    EXPECT_STREQ(s.text(), "");
    EXPECT_EQ(s, HubSerialNumber());
}

} // namespace
