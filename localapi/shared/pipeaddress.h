#pragma once

// The address of a pipe on the loopback interface: its place in the pipeline grid, as a path of
// [row, column] segments. On the wire it is a JSON array of two-number arrays, [[0,1]] for row 0,
// column 1; in a query parameter or a resource URI the compact text of that array, percent-encoded.
// The editor in its current form resolves only one segment, and says so.
//
// Addresses arrive from AI clients: the parsers check every JSON type and range and answer false
// with a fixed English text, which callers hand back unchanged. Plain functions; any thread.

#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QVector>

struct PipeAddressSegment
{
    int row = 0;
    int column = 0;

    bool operator==(const PipeAddressSegment &other) const = default;
};

// The segments in order; both coordinates are >= 0 when a parser produced them.
using PipeAddress = QVector<PipeAddressSegment>;

// [[row, column], ...], one two-number array per segment.
QJsonArray pipeAddressToJson(const PipeAddress &address);
// The JSON form of the one-segment address of a grid cell: [[row, column]].
QJsonArray pipeAddressFromCell(int row, int column);

// A JSON number that is whole, not negative and within int: true with the number in `out`;
// anything else (strings, booleans, null, arrays, objects, fractions, 2147483648 and above) false,
// leaving `out` alone.
bool jsonNonNegativeInt(const QJsonValue &value, int *out);

// The error texts are those below; `error` may be null. The address is emptied first, and on a
// failure it keeps the segments read before the one that failed.
//   "Pipe address must be an array of coordinate pairs."
//   "Pipe address must contain at least one segment."
//   "Pipe address segment <i> must be an array."
//   "Pipe address segment <i> must contain exactly two coordinates."
//   "Pipe address row at segment <i> must be a non-negative integer."
//   "Pipe address column at segment <i> must be a non-negative integer."
bool parsePipeAddressValue(const QJsonValue &value, PipeAddress *address, QString *error = nullptr);
// The text parsed as JSON; text that is no JSON or no array gives "Pipe address must contain a
// JSON array of coordinate pairs.", else the value's checks above.
bool parsePipeAddressJson(const QString &text, PipeAddress *address, QString *error = nullptr);

// The address text of exactly one segment, for the editor: parsePipeAddressJson's failures, or
// "Pipe address must contain exactly one segment in the current build." for a longer path. Row
// and column are set only on success.
bool singleSegmentAddress(const QString &text, int *row, int *column, QString *error = nullptr);
// The same for an address given as a JSON value inside a request body. The error is cleared and
// row and column set to -1 first.
bool singleSegmentAddressValue(const QJsonValue &value, int *row, int *column, QString *error = nullptr);
