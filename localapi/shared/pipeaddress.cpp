/*
 * Converts pipe addresses between PipeAddress vectors and their JSON form of [row, column] pairs,
 * and checks incoming JSON before any segment is accepted. Text goes through parsePipeAddressJson
 * into parsePipeAddressValue, which reads each coordinate with jsonNonNegativeInt. The
 * single-segment helpers pass a parsed address through takeSingleSegment. Every failure goes
 * through failAddress, so an error string is written only when the caller supplies one, and the
 * function answers false.
 */
#include "localapi/shared/pipeaddress.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <limits>

namespace {

// Writes the text only through a non-null pointer and returns false, so each check can end in a
// single return statement.
bool failAddress(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

QString notOneSegmentText()
{
    return QStringLiteral("Pipe address must contain exactly one segment in the current build.");
}

// Row and column are written only when the address has exactly one segment; on failure they keep
// whatever the caller put there.
bool takeSingleSegment(const PipeAddress &address, int *row, int *column, QString *error)
{
    if (address.size() != 1)
        return failAddress(error, notOneSegmentText());
    *row = address.front().row;
    *column = address.front().column;
    return true;
}

} // namespace

QJsonArray pipeAddressToJson(const PipeAddress &address)
{
    QJsonArray json;
    for (const PipeAddressSegment &segment : address)
        json.append(QJsonArray{segment.row, segment.column});
    return json;
}

QJsonArray pipeAddressFromCell(int row, int column)
{
    return pipeAddressToJson(PipeAddress{PipeAddressSegment{row, column}});
}

bool jsonNonNegativeInt(const QJsonValue &value, int *out)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    // The negated comparisons also refuse a NaN.
    if (!(number >= 0) || !(number <= double(std::numeric_limits<int>::max())))
        return false;
    // The range check above makes this conversion defined, and comparing back catches fractions:
    // 2.5 becomes 2, and 2.0 != 2.5 fails.
    const int whole = int(number);
    if (double(whole) != number)
        return false;
    *out = whole;
    return true;
}

bool parsePipeAddressValue(const QJsonValue &value, PipeAddress *address, QString *error)
{
    address->clear();
    if (!value.isArray())
        return failAddress(error, QStringLiteral("Pipe address must be an array of coordinate pairs."));
    const QJsonArray segments = value.toArray();
    if (segments.isEmpty())
        return failAddress(error, QStringLiteral("Pipe address must contain at least one segment."));
    // Example: [[0,1],[2,"x"]] appends {0,1}, then fails at segment 1 on the column, and the text
    // names index 1.
    for (int i = 0; i < segments.size(); ++i) {
        const QJsonValue element = segments.at(i);
        if (!element.isArray())
            return failAddress(error, QStringLiteral("Pipe address segment %1 must be an array.").arg(i));
        const QJsonArray pair = element.toArray();
        if (pair.size() != 2)
            return failAddress(
                error, QStringLiteral("Pipe address segment %1 must contain exactly two coordinates.").arg(i));
        PipeAddressSegment segment;
        if (!jsonNonNegativeInt(pair.at(0), &segment.row))
            return failAddress(
                error, QStringLiteral("Pipe address row at segment %1 must be a non-negative integer.").arg(i));
        if (!jsonNonNegativeInt(pair.at(1), &segment.column))
            return failAddress(
                error, QStringLiteral("Pipe address column at segment %1 must be a non-negative integer.").arg(i));
        address->append(segment);
    }
    return true;
}

bool parsePipeAddressJson(const QString &text, PipeAddress *address, QString *error)
{
    address->clear();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    // A JSON syntax error and a well-formed top-level object both get the same text; only a
    // top-level array reaches the per-segment checks.
    if (parseError.error != QJsonParseError::NoError || !document.isArray())
        return failAddress(error, QStringLiteral("Pipe address must contain a JSON array of coordinate pairs."));
    return parsePipeAddressValue(document.array(), address, error);
}

bool singleSegmentAddress(const QString &text, int *row, int *column, QString *error)
{
    PipeAddress address;
    if (!parsePipeAddressJson(text, &address, error))
        return false;
    return takeSingleSegment(address, row, column, error);
}

bool singleSegmentAddressValue(const QJsonValue &value, int *row, int *column, QString *error)
{
    // Reset before parsing, so on any failure the caller sees -1 coordinates, which no successful
    // parse can produce.
    if (error)
        error->clear();
    *row = -1;
    *column = -1;
    PipeAddress address;
    if (!parsePipeAddressValue(value, &address, error))
        return false;
    return takeSingleSegment(address, row, column, error);
}
