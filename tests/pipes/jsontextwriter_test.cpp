/*
 * Checks that JsonTextWriter writes the same compact JSON text as Qt's QJsonDocument, taking Qt's
 * output for each value as the expected text. Doubles, ints and strings are compared one value at
 * a time, with fixed seeds so that the random samples repeat from run to run. The last test builds
 * nested containers, then splices earlier text into a second writer by byte range through
 * startFragment and rawValue.
 */
#include "pipes/jsontextwriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// What Qt writes for one value, without the brackets of the array around it.
std::string qtText(const QJsonValue &value)
{
    // Qt writes only documents whose root is an array or object, so the value goes into a
    // one-element array, and mid drops the first and last byte: "[0.5]" gives "0.5".
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2).toStdString();
}

std::string writerNumber(double number)
{
    std::string out;
    // appendNumber is static and appends to the string it is given, so starting from an empty one
    // leaves exactly the number's text.
    JsonTextWriter::appendNumber(out, number);
    return out;
}

TEST(JsonTextWriterTest, NumbersAreWrittenAsQtWritesThem)
{
    // The cases take in signed zero, the int32 limits, the edge of exact integers at 2^53 and its
    // representable neighbours, the int64 limits, the double extremes and subnormals, and the
    // non-finite values, for which the writer must match whatever Qt writes.
    const double cases[] = {0.0, -0.0, 1.0, -1.0, 0.5, -0.25, 1.0 / 3, 0.1, 100.0, 1e15, 1e16, 1e20, 1e-7,
                            123456789.125, 2147483647.0, -2147483648.0, 9007199254740991.0, 9007199254740992.0,
                            9007199254740994.0, 1152921504606846976.0, 9223372036854775808.0,
                            -9223372036854775808.0, 1e300, -1e300, std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::lowest(), std::numeric_limits<double>::min(),
                            std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    for (double number : cases) {
        SCOPED_TRACE(number);
        EXPECT_EQ(writerNumber(number), qtText(number));
    }
    // Every bit pattern is some double: a sample of them, and of ordinary fractions.
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        double number = 0;
        // Odd rounds reinterpret 64 random bits as a double, which reaches NaNs, subnormals and
        // huge exponents; even rounds divide an integer in [-1000000, 1000000] by one in [1,
        // 1000], giving fractions such as 1/3 with endless decimals.
        if (i % 2) {
            const uint64_t bits = random();
            std::memcpy(&number, &bits, sizeof number);
        } else {
            // The cast to int64_t comes before the subtraction so that the unsigned random value
            // does not wrap around below zero.
            number = double(int64_t(random() % 2000001) - 1000000) / double(1 + random() % 1000);
        }
        // ASSERT stops at the first mismatch, so one fault does not print thousands of failures.
        ASSERT_EQ(writerNumber(number), qtText(number)) << number;
    }
}

TEST(JsonTextWriterTest, IntegersAreWrittenAsQtWritesThem)
{
    const int cases[] = {0, 1, -1, 127, -128, 65535, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};
    for (int number : cases) {
        JsonTextWriter writer;
        writer.value(number);
        EXPECT_EQ(writer.text(), qtText(number));
    }
}

TEST(JsonTextWriterTest, StringsAreEscapedAsQtEscapesThem)
{
    struct Case
    {
        const char *name;
        QString text;
    };
    QString controls;
    for (ushort u = 0; u < 0x20; ++u)
        controls += QChar(u);
    // Lone and misordered surrogates cannot become valid UTF-8 as they stand; whatever Qt writes
    // for them, the writer must write too, and "high high low" checks that the stray unit does not
    // swallow the valid pair after it.
    const Case cases[] = {
        {"empty", QString()},
        {"plain", QStringLiteral("Transpose")},
        {"quotes and backslash", QStringLiteral("a\"b\\c/d")},
        {"control characters", controls},
        {"delete", QString(QChar(0x7F))},
        {"two and three bytes", QStringLiteral("\u00e9\u07ff\u0800\u4e2d\uffff\ufffe")},
        {"surrogate pair", QStringLiteral("\U0001F600\U0010FFFF")},
        {"lone high at the end", QString(QChar(0xD800))},
        {"lone high before text", QString(QChar(0xDBFF)) + QLatin1String("x")},
        {"lone low", QString(QChar(0xDC00)) + QChar(0xDFFF)},
        {"high high low", QString(QChar(0xD800)) + QChar(0xD83D) + QChar(0xDE00)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JsonTextWriter writer;
        writer.value(c.text);
        EXPECT_EQ(writer.text(), qtText(c.text));
    }
    // Random UTF-16, surrogates and control characters frequent.
    std::mt19937 random(11);
    for (int i = 0; i < 2000; ++i) {
        QString text;
        const int length = int(random() % 12);
        for (int k = 0; k < length; ++k) {
            static const ushort picks[] = {0x00, 0x1F, 0x22, 0x5C, 0x7F, 0x80, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFFFF};
            // Two units in three are any 16-bit value and one in three a boundary unit from picks;
            // lengths run from 0 to 11.
            text += QChar(random() % 3 ? ushort(random()) : picks[random() % 11]);
        }
        JsonTextWriter writer;
        writer.value(text);
        ASSERT_EQ(writer.text(), qtText(text)) << i;
    }
}

TEST(JsonTextWriterTest, ObjectsAndArraysAreWrittenCompact)
{
    JsonTextWriter writer;
    writer.beginObject();
    writer.name("a");
    writer.beginArray();
    writer.value(1);
    writer.beginArray();
    writer.endArray();
    writer.beginObject();
    writer.endObject();
    writer.value(true);
    writer.nullValue();
    writer.endArray();
    writer.name(QStringLiteral("b\u00e9"));
    writer.valueLatin1("x");
    writer.endObject();
    // QJsonObject keeps its keys sorted, so the names were written in that order for the two texts
    // to match.
    const QJsonObject expected{{QStringLiteral("a"), QJsonArray{1, QJsonArray(), QJsonObject(), true, QJsonValue()}},
                               {QStringLiteral("b\u00e9"), QStringLiteral("x")}};
    EXPECT_EQ(writer.text(), QJsonDocument(expected).toJson(QJsonDocument::Compact).toStdString());

    writer.clear();
    writer.value(2);
    const size_t from = writer.text().size();
    // After startFragment the next value follows the earlier one with no separator, as the "23"
    // below shows.
    writer.startFragment();
    writer.value(3);
    EXPECT_EQ(writer.text(), "23");
    JsonTextWriter array;
    array.beginArray();
    // rawValue copies the byte range [from, size), here "3", as one element, then [0, from), "2";
    // the array adds the comma itself.
    array.rawValue(writer.text(), from, writer.text().size());
    array.rawValue(writer.text(), 0, from);
    array.endArray();
    EXPECT_EQ(array.text(), "[3,2]");
}

} // namespace
