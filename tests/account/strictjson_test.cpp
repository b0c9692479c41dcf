// The strict JSON reader and the compact writer: what is refused (duplicate keys at any depth,
// anything but one object, oversize input, text that is not valid Unicode, deep nesting) and that
// an accepted object is written back in the compact form the account signs and seals.

#include "account/strictjson.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace file_strictjson_test {

using namespace ztaccount;

// `text` padded with spaces inside the object to exactly `size` bytes.
QByteArray objectOfSize(int size)
{
    // The prefix `{"a":1` is six bytes, so the padding is size minus seven spaces and the closing
    // brace makes the total exact: for 1048576 that is 6 + 1048569 + 1 bytes.
    QByteArray text = "{\"a\":1";
    text += QByteArray(size - text.size() - 1, ' ');
    text += '}';
    return text;
}

TEST(StrictJson, RefusesWhatIsNotExactlyOneObjectOfStandardJson)
{
    struct Case
    {
        const char *name;
        QByteArray text;
    };
    const Case cases[] = {
        {"escaped duplicate", R"({"a":1,"\u0061":2})"},
        {"plain duplicate", R"({"k":1,"k":1})"},
        {"duplicate in an object in an array", R"({"x":[{"k":1,"k":2}]})"},
        {"duplicate deep down", R"({"a":{"b":{"c":[[{"d":0,"e":{"f":1,"f":1}}]]}}})"},
        {"top-level array", R"([{"a":1}])"},
        {"top-level string", R"("a")"},
        {"top-level number", "1"},
        {"two objects", "{}{}"},
        {"object and garbage", "{} x"},
        {"trailing comma", R"({"a":1,})"},
        {"comment", "{/*c*/}"},
        {"NaN", R"({"a":NaN})"},
        {"Infinity", R"({"a":Infinity})"},
        {"single quotes", "{'a':1}"},
        {"unquoted key", "{a:1}"},
        {"empty text", ""},
        {"white space only", "  \n"},
        {"invalid UTF-8 in a string", "{\"a\":\"\xC3\x28\"}"},
        {"invalid UTF-8 in a key", "{\"\xFF\":1}"},
        {"overlong UTF-8", "{\"a\":\"\xC0\xAF\"}"},
        {"encoded surrogate", "{\"a\":\"\xED\xA0\x80\"}"},
        {"lone low surrogate escape in a key", R"({"\udc00":1})"},
        {"lone high surrogate escape", R"({"a":"\ud800"})"},
        {"lone low surrogate escape in a value", R"({"a":["\udfff"]})"},
        {"NUL byte after the object", QByteArray("{}\0{}", 5)},
        {"raw control character", "{\"a\":\"\x01\"}"},
        {"byte order mark", "\xEF\xBB\xBF{}"},
        {"unterminated", R"({"a":[1,2)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // `out` starts with a sentinel member so the check below can tell a refusal that leaves
        // the output alone from one that clears it or fills it partly.
        QJsonObject out{{QStringLiteral("untouched"), true}};
        EXPECT_FALSE(parseStrictJsonObject(c.text, out));
        EXPECT_EQ(out, (QJsonObject{{QStringLiteral("untouched"), true}})) << "nothing is handed out on refusal";
    }
}

TEST(StrictJson, AcceptsObjectsWhoseKeysRepeatOnlyAcrossObjects)
{
    struct Case
    {
        const char *name;
        QByteArray text;
    };
    // Each case repeats a key only in different objects, differs only in letter case, or uses
    // escapes and raw UTF-8 that decode to valid text.
    const Case cases[] = {
        {"sibling objects", R"({"a":{"k":1},"b":{"k":2}})"},
        {"objects in an array", R"({"list":[{"k":1},{"k":2}],"k":3})"},
        {"keys differing in case", R"({"k":1,"K":2})"},
        {"escaped NUL key and empty key", R"({"\u0000":1,"":2})"},
        {"surrogate pair", R"({"e":"\ud83d\ude00"})"},
        {"raw UTF-8", "{\"caf\xC3\xA9\":\"\xE2\x82\xAC\xF0\x9F\x98\x80\"}"},
        {"white space around", " \t\r\n{ } \n"},
        {"every kind of value", R"({"a":null,"b":true,"c":false,"d":-1.5e-3,"e":"s","f":[],"g":{}})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject out;
        EXPECT_TRUE(parseStrictJsonObject(c.text, out));
        // Qt's own reader of the same text is the reference, so for input both accept the strict
        // reader must build the identical object. `trimmed` removes the surrounding white space of
        // the white-space case first.
        EXPECT_EQ(out, QJsonDocument::fromJson(c.text.trimmed()).object());
    }
    QJsonObject out;
    // Both objects hold `k`; reading 2 under `b` shows each object keeps its own member rather
    // than sharing or overwriting the other's.
    ASSERT_TRUE(parseStrictJsonObject(R"({"a":{"k":1},"b":{"k":2}})", out));
    EXPECT_EQ(out.value(QStringLiteral("b")).toObject().value(QStringLiteral("k")).toInt(), 2);
}

TEST(StrictJson, SizeCapIsOneMebibyte)
{
    QJsonObject out;
    // The cap counts raw bytes, padding spaces included: 1048576 bytes pass and one more byte is
    // refused.
    EXPECT_TRUE(parseStrictJsonObject(objectOfSize(1048576), out));
    EXPECT_EQ(out.value(QStringLiteral("a")).toInt(), 1);
    EXPECT_FALSE(parseStrictJsonObject(objectOfSize(1048577), out));
}

TEST(StrictJson, DeepNestingIsRefusedWithoutExhaustingTheStack)
{
    QJsonObject out;
    // A mebibyte of "[" and one of "{" (as deep as an object can nest in it).
    EXPECT_FALSE(parseStrictJsonObject(QByteArray(1048576, '['), out));
    QByteArray objects;
    // Appends the five-byte `{"a":` while it still fits: 209715 copies, 1048575 bytes, never
    // closed, so the depth limit has to stop it before the end of input is reached.
    while (objects.size() + 5 <= 1048576)
        objects += "{\"a\":";
    EXPECT_FALSE(parseStrictJsonObject(objects, out));
    // Arrays nested a mebibyte deep inside the root object, closed properly.
    const int depth = (1048576 - 6) / 2;
    const QByteArray nested = "{\"a\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}";
    ASSERT_LE(nested.size(), 1048576);
    EXPECT_FALSE(parseStrictJsonObject(nested, out));

    // 1024 levels in all are accepted, 1025 refused.
    const auto nestedArrays = [](int levels) {
        // `levels` counts the root object, so 1024 means the root plus 1023 nested arrays.
        return "{\"a\":" + QByteArray(levels - 1, '[') + QByteArray(levels - 1, ']') + "}";
    };
    EXPECT_TRUE(parseStrictJsonObject(nestedArrays(1024), out));
    EXPECT_FALSE(parseStrictJsonObject(nestedArrays(1025), out));
}

TEST(StrictJson, CompactJsonSortsKeysAndWritesIntegralNumbersWithoutFraction)
{
    // Qt keeps the members sorted and writes a whole double as an integer: the compact form that is
    // signed and sealed.
    const QJsonObject object{
        {QStringLiteral("x"), QStringLiteral("caf\u00e9")},
        {QStringLiteral("b"), QJsonArray{1, 2.5, QJsonValue::Null}},
        {QStringLiteral("a"), 1.7e9},
        {QStringLiteral("c"), QJsonObject{{QStringLiteral("z"), true}, {QStringLiteral("y"), false}}},
        {QStringLiteral("n"), 9007199254740991.0},
    };
    // Members come out sorted as a, b, c, n, x with no spaces; 1.7e9 is written as 1700000000,
    // 2^53 − 1 is written in full, and é appears as the UTF-8 bytes C3 A9.
    EXPECT_EQ(compactJson(object),
        QByteArray("{\"a\":1700000000,\"b\":[1,2.5,null],\"c\":{\"y\":false,\"z\":true},\"n\":9007199254740991,"
                   "\"x\":\"caf\xC3\xA9\"}"));
    EXPECT_EQ(compactJson(QJsonObject()), QByteArray("{}"));

    // What the reader accepts survives writing and reading again unchanged.
    QJsonObject read;
    ASSERT_TRUE(parseStrictJsonObject(R"({"exp":1.7e9,"s":"\u0000\n\"","e":"\ud83d\ude00","k":{"b":1,"a":[0.1]}})", read));
    QJsonObject again;
    ASSERT_TRUE(parseStrictJsonObject(compactJson(read), again));
    EXPECT_EQ(again, read);
    // The exponent form read from `1.7e9` is written back without exponent or fraction.
    EXPECT_TRUE(compactJson(read).contains("\"exp\":1700000000"));
}

TEST(StrictJson, IntegersBeyondTwoToTheFiftyThreeReadBackFromTheirCompactFormUnchanged)
{
    // Qt writes every number as the nearest double; such integers are held as that double.
    const QByteArray text = R"({"big":166666666666666666,"limit":9007199254740993,"neg":-9007199254740993,)"
                            R"("exact":9007199254740992,"list":[1152921504606846976,{"in":12345678901234567890}]})";
    QJsonObject read;
    ASSERT_TRUE(parseStrictJsonObject(text, read));
    // 166666666666666666 has no exact double, so it is kept as the nearest double and compared as
    // one.
    EXPECT_EQ(read.value(QStringLiteral("big")).toDouble(), 166666666666666666.0);
    EXPECT_EQ(read.value(QStringLiteral("exact")).toDouble(), 9007199254740992.0);
    QJsonObject again;
    ASSERT_TRUE(parseStrictJsonObject(compactJson(read), again));
    EXPECT_EQ(again, read);
    // After the first read the value is already a double, so a second write produces the same
    // bytes: the compact form is stable from then on.
    EXPECT_EQ(compactJson(again), compactJson(read));
}

TEST(StrictJson, SafeIntegersAreWholeNumbersUpToTwoToTheFiftyThreeMinusOne)
{
    struct Case
    {
        const char *name;
        QJsonValue value;
        bool safe;
    };
    const Case cases[] = {
        {"zero", 0, true},
        {"exponent form", 1.7e9, true},
        {"largest", 9007199254740991.0, true},
        {"one more", 9007199254740992.0, false},
        {"negative", -1, false},
        {"fraction", 1700000000.5, false},
        {"string", QStringLiteral("1700000000"), false},
        {"infinity", std::numeric_limits<double>::infinity(), false},
        {"NaN", std::nan(""), false},
        {"bool", true, false},
        {"null", QJsonValue::Null, false},
        {"absent", QJsonValue::Undefined, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Whole, non-negative doubles up to 9007199254740991 pass; 2^53, negative numbers,
        // fractions, infinities, NaN and every non-number type fail.
        EXPECT_EQ(isSafeJsonInteger(c.value), c.safe);
    }
    // As read from text.
    QJsonObject read;
    ASSERT_TRUE(parseStrictJsonObject(R"({"a":1.7e9,"b":"1700000000","c":1700000000.5,"d":1700000000,"e":9007199254740993})", read));
    EXPECT_TRUE(isSafeJsonInteger(read.value(QStringLiteral("a"))));
    EXPECT_FALSE(isSafeJsonInteger(read.value(QStringLiteral("b"))));
    EXPECT_FALSE(isSafeJsonInteger(read.value(QStringLiteral("c"))));
    EXPECT_TRUE(isSafeJsonInteger(read.value(QStringLiteral("d"))));
    // `9007199254740993` is read as the nearest double, 9007199254740992, which is the failing
    // "one more" case above.
    EXPECT_FALSE(isSafeJsonInteger(read.value(QStringLiteral("e"))));
}

} // namespace file_strictjson_test
