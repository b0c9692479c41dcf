// Pipe addresses: the JSON form, the parsers with their texts and the one-segment helpers.

#include "localapi/shared/pipeaddress.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace pipeaddress_test {

// Serializes without whitespace so the expected JSON can be compared byte for byte, e.g. "[[0,1]]"
// rather than indented text.
QByteArray compact(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Builds the row error for one segment index; rowText(10) gives the text for segment 10 that the
// last parse case expects.
QString rowText(int segment)
{
    return QStringLiteral("Pipe address row at segment %1 must be a non-negative integer.").arg(segment);
}

TEST(PipeAddress, TheJsonFormOfAnAddress)
{
    EXPECT_EQ(compact(pipeAddressFromCell(0, 1)), QByteArray("[[0,1]]"));
    EXPECT_EQ(compact(pipeAddressToJson(PipeAddress{{0, 1}, {2, 3}})), QByteArray("[[0,1],[2,3]]"));
    // An empty address still serializes to "[]", although the parsers below reject "[]" as having
    // no segment.
    EXPECT_EQ(compact(pipeAddressToJson(PipeAddress{})), QByteArray("[]"));

    PipeAddress parsed;
    ASSERT_TRUE(parsePipeAddressJson(QStringLiteral("[[0,1]]"), &parsed));
    EXPECT_EQ(parsed, (PipeAddress{{0, 1}}));
    EXPECT_EQ(pipeAddressToJson(parsed), pipeAddressFromCell(0, 1));
}

TEST(PipeAddress, NonNegativeIntegersAreWholeJsonNumbersWithinInt)
{
    struct Case
    {
        const char *json; // one element of an array
        bool ok;
        int value;
    };
    // Accepted values are whole numbers from 0 to 2147483647: "3.0" and "1e3" pass because only
    // the value counts, not how it was written. 2147483648 and 1e300 overflow int, and negatives,
    // fractions, strings, booleans, null, arrays and objects all fail.
    const Case cases[] = {
        {"0", true, 0},
        {"7", true, 7},
        {"2147483647", true, 2147483647},
        {"3.0", true, 3},
        {"1e3", true, 1000},
        {"2147483648", false, 0},
        {"1e300", false, 0},
        {"-1", false, 0},
        {"0.5", false, 0},
        {"\"1\"", false, 0},
        {"true", false, 0},
        {"null", false, 0},
        {"[1]", false, 0},
        {"{}", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        // Each element is wrapped in brackets to form an array document; the size check catches a
        // case text that failed to parse and left the array empty.
        const QJsonArray holder =
            QJsonDocument::fromJson(QByteArray("[") + c.json + QByteArray("]")).array();
        ASSERT_EQ(holder.size(), 1);
        // The -5 sentinel shows that a failure leaves the output untouched while a success
        // overwrites it.
        int out = -5;
        EXPECT_EQ(jsonNonNegativeInt(holder.at(0), &out), c.ok);
        EXPECT_EQ(out, c.ok ? c.value : -5);
    }
}

TEST(PipeAddress, EachFailureHasItsTextAndKeepsTheSegmentsBeforeIt)
{
    struct Case
    {
        const char *text;
        bool ok;
        QString error;
        PipeAddress address;
    };
    // Every text-level failure (bad syntax, empty text, an object, trailing text after the array)
    // shares this one message.
    const QString notJsonArray = QStringLiteral("Pipe address must contain a JSON array of coordinate pairs.");
    // The address column is the expected output: segments parsed before the failing one stay, e.g.
    // "[[0,1],5]" keeps {0,1}. A failure inside segment 0 leaves the address empty, and the
    // eleven-segment case keeps ten.
    const Case cases[] = {
        {"[[0,1]]", true, {}, {{0, 1}}},
        {"[[0,1],[2,3]]", true, {}, {{0, 1}, {2, 3}}},
        {" [ [ 4 , 2147483647 ] ] ", true, {}, {{4, 2147483647}}},
        {"[]", false, QStringLiteral("Pipe address must contain at least one segment."), {}},
        {"[", false, notJsonArray, {}},
        {"", false, notJsonArray, {}},
        {"{\"row\":0}", false, notJsonArray, {}},
        {"[[0,1]] x", false, notJsonArray, {}},
        {"[[0,1],5]", false, QStringLiteral("Pipe address segment 1 must be an array."), {{0, 1}}},
        {"[[0]]", false, QStringLiteral("Pipe address segment 0 must contain exactly two coordinates."), {}},
        {"[[0,1],[2,3,4]]", false, QStringLiteral("Pipe address segment 1 must contain exactly two coordinates."),
         {{0, 1}}},
        {"[[0.5,1]]", false, rowText(0), {}},
        {"[[-1,1]]", false, rowText(0), {}},
        {"[[2147483648,0]]", false, rowText(0), {}},
        {"[[\"0\",\"1\"]]", false, rowText(0), {}},
        {"[[0,\"1\"]]", false, QStringLiteral("Pipe address column at segment 0 must be a non-negative integer."), {}},
        {"[[1,2],[3,4],[5,null]]", false,
         QStringLiteral("Pipe address column at segment 2 must be a non-negative integer."), {{1, 2}, {3, 4}}},
        {"[[0,1],[0,1],[0,1],[0,1],[0,1],[0,1],[0,1],[0,1],[0,1],[0,1],[-1,0]]", false, rowText(10),
         PipeAddress(10, PipeAddressSegment{0, 1})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Starting from {{9,9}} shows the parser replaces the address rather than appending to it.
        // The "stale" error is only checked on failure, so a success need not clear it.
        PipeAddress address{{9, 9}};
        QString error = QStringLiteral("stale");
        EXPECT_EQ(parsePipeAddressJson(QString::fromUtf8(c.text), &address, &error), c.ok);
        EXPECT_EQ(address, c.address);
        if (!c.ok) {
            EXPECT_EQ(error, c.error);
        }
        // The error text may be left out.
        PipeAddress quiet;
        // Passing no error pointer must give the same success or failure.
        EXPECT_EQ(parsePipeAddressJson(QString::fromUtf8(c.text), &quiet), c.ok);
    }

    // A value that is no array at all, given as JSON rather than as text.
    for (const QJsonValue &value : {QJsonValue(5), QJsonValue(QStringLiteral("[[0,1]]")), QJsonValue(QJsonObject()),
                                    QJsonValue()}) {
        PipeAddress address{{9, 9}};
        QString error;
        EXPECT_FALSE(parsePipeAddressValue(value, &address, &error));
        EXPECT_EQ(error, QStringLiteral("Pipe address must be an array of coordinate pairs."));
        EXPECT_TRUE(address.isEmpty());
    }
}

TEST(PipeAddress, TheEditorTakesExactlyOneSegment)
{
    const QString oneSegment = QStringLiteral("Pipe address must contain exactly one segment in the current build.");
    struct Case
    {
        const char *text;
        bool ok;
        QString error;
        int row;
        int column;
    };
    const Case cases[] = {
        {"[[3,4]]", true, {}, 3, 4},
        {"[[0,1],[2,3]]", false, oneSegment, -1, -1},
        {"[]", false, QStringLiteral("Pipe address must contain at least one segment."), -1, -1},
        {"[", false, QStringLiteral("Pipe address must contain a JSON array of coordinate pairs."), -1, -1},
        {"[[0,-2]]", false, QStringLiteral("Pipe address column at segment 0 must be a non-negative integer."), -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The 77 sentinels show which form writes row and column on failure.
        int row = 77;
        int column = 77;
        QString error;
        EXPECT_EQ(singleSegmentAddress(QString::fromUtf8(c.text), &row, &column, &error), c.ok);
        EXPECT_EQ(error, c.error);
        // The text form leaves row and column alone on a failure ...
        EXPECT_EQ(row, c.ok ? c.row : 77);
        EXPECT_EQ(column, c.ok ? c.column : 77);

        // ... the value form starts from -1 and a cleared error.
        const QJsonDocument document = QJsonDocument::fromJson(c.text);
        // Texts that do not parse as an array are handed over as a JSON string, so the value form
        // sees a non-array; "[" becomes the string "[".
        const QJsonValue value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(c.text);
        row = 77;
        column = 77;
        error = QStringLiteral("stale");
        // Unlike the text form, the value form sets row and column to -1 on every failure and
        // clears the error on success.
        EXPECT_EQ(singleSegmentAddressValue(value, &row, &column, &error), c.ok);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(column, c.column);
        // A non-array value gets the generic array message; an array gets the same error the text
        // form produced.
        const QString expected = c.ok                ? QString()
                                 : document.isArray() ? c.error
                                                      : QStringLiteral("Pipe address must be an array of coordinate pairs.");
        EXPECT_EQ(error, expected);
        // Without an error pointer the result must be the same.
        EXPECT_EQ(singleSegmentAddressValue(value, &row, &column), c.ok);
    }
}

} // namespace pipeaddress_test
