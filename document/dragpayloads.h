#pragma once

// The byte forms of what the pipeline view drags: pipes with their column and row, the mappings of
// those pipes, a comment row and the owner stamp of the source document. QDataStream layouts with
// Qt's default settings (big-endian), so that two running editors understand each other:
//
//   pipes     int32 column, int32 row (both -1 from the pipe palette), then pipe entries to the end:
//             int8 record byte 10, int32 bytes 0-3, int32 bytes 4-7, int16 bytes 8-9 (the entry of
//             the binary preset stream; the words are the record's little-endian values)
//   mappings  Qt's encoding of QMap<qint32, QVector<QPair<qint8, qint64>>>: int32 number of
//             positions; per position (written from the highest down) int32 position of the pipe
//             in the pipe payload (0-based), int32 number of elements, per element int8 key (note
//             or controller) and int64 the 8-byte mapping record read little-endian
//   comment   int32 row, QString text (uint32 byte count or 0xFFFFFFFF for a null text, UTF-16)
//   owner     int64 owner id of the source document
//
// Payloads may come from another process, so the decoders read by hand inside the array: a count
// is checked against the bytes left before anything is kept, and nothing is allocated by a stored
// count. Pure functions; any thread.

#include "pipecore/midimappings.h"
#include "pipecore/pipe.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <vector>

extern const QString kPipesFormat;    // "application/x-midipipes"
extern const QString kMappingsFormat; // "application/x-midimappings"
extern const QString kCommentFormat;  // "application/x-comment"
extern const QString kOwnerFormat;    // "application/x-owner"

namespace dragpayload {

// Bytes of one pipe entry, of one mapping element, and of a position's header.
constexpr int kPipeEntryBytes = 11;
constexpr int kMappingElementBytes = 9;
constexpr int kMappingPositionBytes = 8;
// A store holds at most 255 pipes; entries past this many could never be placed.
constexpr int kMaxPipes = 256;

struct Pipes
{
    int column = -1;
    int row = -1;
    std::vector<pipe_t> pipes; // byte 11 (the link) is 0
};

struct Mapping
{
    uint8_t key = 0; // 0-127
    mapping_t record = {};

    bool operator==(const Mapping &other) const = default;
};
// Position of the pipe in the pipe payload -> its mappings, in payload order per position.
using Mappings = std::multimap<int, Mapping>;

QByteArray encodePipes(int column, int row, const std::vector<pipe_t> &pipes);
// The column and row, then every whole entry up to kMaxPipes (a cut entry at the end is left
// out). False, with `out` reset, for a payload too short for the column and row.
bool decodePipes(const QByteArray &bytes, Pipes *out);

QByteArray encodeMappings(const Mappings &mappings);
// False, with `out` empty, for a payload that is cut or counts more positions or elements than
// its remaining bytes can hold. Elements whose key is above 127 (no note or controller) are left
// out. Bytes after the last position are ignored.
bool decodeMappings(const QByteArray &bytes, Mappings *out);

QByteArray encodeComment(int row, const QString &text);
// False, with row -1 and an empty text, for a cut payload or a text of an odd byte count.
bool decodeComment(const QByteArray &bytes, int *row, QString *text);

QByteArray encodeOwner(int64_t owner);
// False for a payload shorter than 8 bytes.
bool decodeOwner(const QByteArray &bytes, int64_t *owner);

} // namespace dragpayload
