/*
 * Tests the annotation codec. A blob is one count byte, then for each entry the text's UTF-8
 * bytes, a 0xFF terminator and a big-endian two-byte key. Encoding writes entries in key order
 * until the byte limit or 255 entries and never splits an entry. Decoding reads up to the count,
 * keeps the entries read before any damage and clears the flag on failure. Size helpers report
 * space used and left, and utf8Truncated cuts text only at whole characters.
 */
#include "document/annotationcodec.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <random>

namespace {

// Each int is narrowed to a char, so 0xFF and other high values become single raw bytes.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

std::string hex(const QByteArray &data)
{
    return data.toHex(' ').toStdString();
}

TEST(AnnotationCodec, TheExampleEncodesToItsBytesAndBack)
{
    const Annotations example{{0x0102, QStringLiteral("ab")}};
    const QByteArray blob = encodeAnnotations(example, 1024);
    // Count 01, text 61 62, terminator ff, key 01 02: six bytes, which matches
    // encodedAnnotationsSize.
    EXPECT_EQ(hex(blob), "01 61 62 ff 01 02");
    bool ok = false;
    EXPECT_EQ(decodeAnnotations(blob, &ok), example);
    EXPECT_TRUE(ok);
    EXPECT_EQ(encodedAnnotationsSize(example), 6);
}

TEST(AnnotationCodec, TheLimitCountsTheCountByteAndEveryEntry)
{
    const Annotations example{{0x0102, QStringLiteral("ab")}};
    struct Case { const char *name; int64_t limit; const char *blob; };
    // Six bytes fit the entry exactly. Any smaller limit, even zero or negative, still yields the
    // count byte 00 and no entry.
    const Case cases[] = {
        {"exactly fits", 6, "01 61 62 ff 01 02"},
        {"one byte short", 5, "00"},
        {"no room at all", 0, "00"},
        {"negative limit", -3, "00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hex(encodeAnnotations(example, c.limit)), c.blob);
    }

    // Entries go in key order; the first one that does not fit ends the blob.
    const Annotations three{{1, QStringLiteral("a")}, {2, QStringLiteral("bbbb")}, {3, QString()}};
    // The "a" entry takes 4 bytes and "bbbb" takes 7. A limit of 11 leaves it one byte short, so
    // the blob ends after one entry. At 12 both fit, and the empty third entry needs 3 more.
    EXPECT_EQ(hex(encodeAnnotations(three, 1 + 4 + 6)), "01 61 ff 00 01");
    EXPECT_EQ(hex(encodeAnnotations(three, 1 + 4 + 7)), "02 61 ff 00 01 62 62 62 62 ff 00 02");
    EXPECT_EQ(hex(encodeAnnotations(three, 1 + 4 + 7 + 3)), "03 61 ff 00 01 62 62 62 62 ff 00 02 ff 00 03");
}

TEST(AnnotationCodec, EmptyTextsHighKeysAndMultiByteTextsRoundTrip)
{
    const Annotations map{
        {0x0000, QString()},
        {0x0180, QStringLiteral("x")},
        {0x7F00, QString::fromUtf8("Gr\xc3\xbc\xc3\x9f" "e \xe2\x99\xab")},
        {0xFFFE, QStringLiteral("last")},
    };
    const QByteArray blob = encodeAnnotations(map, 1024);
    EXPECT_EQ(blob.size(), encodedAnnotationsSize(map));
    // Key 0 sorts first, and its empty text is just the terminator and the two key bytes.
    EXPECT_EQ(hex(blob.mid(1, 3)), "ff 00 00") << "an empty text takes three bytes";
    bool ok = false;
    const Annotations back = decodeAnnotations(blob, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(back, map);
    EXPECT_TRUE(back.contains(0x0180));
}

TEST(AnnotationCodec, DecodingReportsDamageAndKeepsWhatCameBefore)
{
    struct Case { const char *name; QByteArray blob; bool ok; Annotations expected; };
    const Case cases[] = {
        {"empty array", QByteArray(), false, {}},
        {"no entries", bytes({0x00}), true, {}},
        {"count 3, two entries", bytes({3, 'a', 0xFF, 0, 1, 'b', 0xFF, 0, 2}), false,
         {{1, QStringLiteral("a")}, {2, QStringLiteral("b")}}},
        {"no terminator", bytes({1, 'a', 'b'}), false, {}},
        {"one key byte only", bytes({1, 'a', 0xFF, 0}), false, {}},
        {"terminator last", bytes({2, 0xFF, 0, 7, 'z', 0xFF}), false, {{7, QString()}}},
        {"bytes after the entries", bytes({1, 'q', 0xFF, 1, 0, 0x55, 0x66}), true, {{0x0100, QStringLiteral("q")}}},
        {"a repeated key keeps the later text", bytes({2, 'a', 0xFF, 0, 9, 'b', 0xFF, 0, 9}), true,
         {{9, QStringLiteral("b")}}},
        {"count 0 with entries after it", bytes({0, 'a', 0xFF, 0, 1}), true, {}},
        {"count 255, nothing behind it", bytes({0xFF}), false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The flag starts at the opposite of the expected value, so the check proves that decode
        // set it.
        bool ok = !c.ok;
        EXPECT_EQ(decodeAnnotations(c.blob, &ok), c.expected);
        EXPECT_EQ(ok, c.ok);
        // Without a flag pointer the decode returns the same map.
        EXPECT_EQ(decodeAnnotations(c.blob), c.expected) << "the flag is optional";
    }
}

TEST(AnnotationCodec, ControlCharactersAndNulBytesStayInTheText)
{
    // A text may hold any byte but 0xFF, NUL included; nothing stops at it.
    const QByteArray blob = bytes({1, 0x01, 0x00, 0xFF, 0x82, 0x01, 0x02});
    // The blob holds count 1, text 01 00, terminator ff, key 82 01 and one trailing byte 02, which
    // the decode ignores.
    bool ok = false;
    const Annotations decoded = decodeAnnotations(blob, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(decoded.size(), 1);
    const QString text = decoded.value(0x8201);
    ASSERT_EQ(text.size(), 2);
    EXPECT_EQ(text.at(1), QChar(0));
    // Re-encoding yields the first six bytes; the trailing 02 is not part of any entry.
    EXPECT_EQ(encodeAnnotations(decoded, 1024), blob.left(6));
    EXPECT_EQ(utf8Truncated(text, 1), QByteArray(1, '\x01'));
    // The explicit length keeps the NUL in the expected array; a plain literal would stop before
    // it.
    EXPECT_EQ(utf8Truncated(text, 2), QByteArray("\x01\x00", 2));
}

TEST(AnnotationCodec, TwoHundredEntriesDecode)
{
    // Count 200, then for each entry its decimal text, ff, and the key as high byte then low byte.
    QByteArray blob(1, char(200));
    Annotations expected;
    for (int i = 0; i < 200; ++i) {
        const QString text = QString::number(i);
        blob.append(text.toUtf8());
        blob.append(char(0xFF));
        blob.append(char(i >> 8));
        blob.append(char(i & 0xFF));
        expected.insert(uint16_t(i), text);
    }
    bool ok = false;
    EXPECT_EQ(decodeAnnotations(blob, &ok), expected);
    EXPECT_TRUE(ok);
}

TEST(AnnotationCodec, TheCountByteNeverWraps)
{
    // 256 entries fit 1024 bytes, but a count of 256 would be written as 0 and read back as none.
    Annotations map;
    for (int i = 0; i < 256; ++i)
        map.insert(uint16_t(i), QString());
    // 256 empty entries take 3 bytes each: 1 + 768 = 769 fits 1024, so only the 255 cap limits the
    // count.
    const QByteArray blob = encodeAnnotations(map, 1024);
    ASSERT_FALSE(blob.isEmpty());
    EXPECT_EQ(uint8_t(blob.at(0)), 255);
    EXPECT_EQ(blob.size(), 1 + 255 * 3);
    bool ok = false;
    const Annotations back = decodeAnnotations(blob, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(back.size(), 255);
    EXPECT_FALSE(back.contains(255)) << "the highest key is the one left out";

    // More than 256 (300 would be written as 44): still the first 255 keys.
    for (int i = 256; i < 300; ++i)
        map.insert(uint16_t(i), QStringLiteral("t"));
    // The 4096 limit is not what stops the encoding: the 255 cap keeps keys 0 to 254 and leaves
    // out everything above them.
    const Annotations many = decodeAnnotations(encodeAnnotations(map, 4096), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(many.size(), 255);
    EXPECT_EQ(many.lastKey(), 254);
}

TEST(AnnotationCodec, SizeHelpers)
{
    const Annotations none;
    // An empty map is just the count byte. A new entry also needs 3 bytes for its terminator and
    // key, so 1024 - 1 - 3 = 1020 bytes remain for its text.
    EXPECT_EQ(encodedAnnotationsSize(none), 1);
    EXPECT_EQ(annotationBytesLeft(none, 1024), 1023);
    EXPECT_EQ(annotationBytesLeftForNew(none, 1024), 1020);

    const Annotations ten{{0x0100, QStringLiteral("0123456789")}};
    struct Case { const char *name; int64_t limit; int64_t left; int64_t forNew; };
    // The ten-character entry makes the blob 1 + 10 + 3 = 14 bytes. At a limit of 17 the 3 spare
    // bytes only cover a new entry's frame, and 18 leaves one text byte. Limits below the used
    // size clamp to 0.
    const Case cases[] = {
        {"plenty", 1024, 1024 - 14, 1024 - 14 - 3},
        {"exactly full", 14, 0, 0},
        {"over full", 10, 0, 0},
        {"room for a new empty entry only", 17, 3, 0},
        {"one byte for a new text", 18, 4, 1},
        {"limit of three", 3, 0, 0},
        {"limit 0", 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(annotationBytesLeft(ten, c.limit), c.left);
        EXPECT_EQ(annotationBytesLeftForNew(ten, c.limit), c.forNew);
    }
    EXPECT_EQ(annotationBytesLeftForNew(none, 4), 0) << "1 + 3 leaves nothing for a text";
    EXPECT_EQ(annotationBytesLeftForNew(none, 5), 1);
}

TEST(AnnotationCodec, Utf8TruncationNeverSplitsACharacter)
{
    const QString ascii31 = QString(31, QLatin1Char('a'));
    struct Case { const char *name; QString text; int max; QByteArray expected; };
    // 31 ASCII characters plus é make 33 bytes, so a maximum of 32 drops the whole é. A four-byte
    // character with a maximum of 3 leaves nothing.
    const Case cases[] = {
        {"31 ASCII and a two-byte character, max 32", ascii31 + QString::fromUtf8("\xc3\xa9"), 32, ascii31.toUtf8()},
        {"the same, max 33", ascii31 + QString::fromUtf8("\xc3\xa9"), 33, (ascii31 + QString::fromUtf8("\xc3\xa9")).toUtf8()},
        {"three-byte character cut after one byte", QString::fromUtf8("x\xe2\x99\xab"), 2, QByteArray("x")},
        {"three-byte character cut after two bytes", QString::fromUtf8("x\xe2\x99\xab"), 3, QByteArray("x")},
        {"four-byte character", QString::fromUtf8("\xf0\x9f\x8e\xb5z"), 4, QByteArray("\xf0\x9f\x8e\xb5")},
        {"four-byte character cut", QString::fromUtf8("\xf0\x9f\x8e\xb5z"), 3, QByteArray()},
        {"short text unchanged", QStringLiteral("abc"), 10, QByteArray("abc")},
        {"max 0", QStringLiteral("abc"), 0, QByteArray()},
        {"negative max", QStringLiteral("abc"), -1, QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8Truncated(c.text, c.max), c.expected);
    }
}

TEST(AnnotationCodec, RandomMapsRoundTripWithinTheirSize)
{
    // The fixed seed makes every run draw the same maps.
    std::mt19937 random(21);
    // Whole characters of one to four UTF-8 bytes.
    const QStringList alphabet{QStringLiteral("a"), QStringLiteral(" "), QStringLiteral("Z"), QStringLiteral("9"),
                               QString::fromUtf8("\xc3\xa4"), QString::fromUtf8("\xe2\x82\xac"),
                               QString::fromUtf8("\xf0\x9f\x8e\xb5")};
    for (int round = 0; round < 200; ++round) {
        Annotations map;
        // Up to 39 entries with texts of up to 11 characters. Keys are random 16-bit values, so a
        // repeated key overwrites the earlier one in the map.
        const int entries = int(random() % 40);
        for (int i = 0; i < entries; ++i) {
            QString text;
            const int length = int(random() % 12);
            for (int j = 0; j < length; ++j)
                text.append(alphabet.at(int(random() % alphabet.size())));
            map.insert(uint16_t(random()), text);
        }
        // The limit is exactly the encoded size, so every entry must fit; with at most 39 entries
        // the 255 cap never applies.
        const QByteArray blob = encodeAnnotations(map, encodedAnnotationsSize(map));
        bool ok = false;
        ASSERT_EQ(decodeAnnotations(blob, &ok), map) << "round " << round;
        ASSERT_TRUE(ok);
    }
}

} // namespace
