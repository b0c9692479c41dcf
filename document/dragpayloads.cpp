/*
 * Writes drag payloads with QDataStream and reads them back with a small bounded big-endian
 * reader. A truncated or foreign payload therefore cannot make a decoder read past the array or
 * reserve memory from a stored count. Pipe and mapping records are kept as little-endian byte
 * arrays and turned word by word into the big-endian stream fields, and the decoders reverse these
 * orders exactly. The pipe, mapping and comment decoders reset their outputs first, so a failure
 * leaves them in a known empty state.
 */
#include "document/dragpayloads.h"

#include <QDataStream>
#include <QIODevice>
#include <QMap>
#include <QPair>
#include <QVector>

const QString kPipesFormat = QStringLiteral("application/x-midipipes");
const QString kMappingsFormat = QStringLiteral("application/x-midimappings");
const QString kCommentFormat = QStringLiteral("application/x-comment");
const QString kOwnerFormat = QStringLiteral("application/x-owner");

namespace dragpayload {

namespace {

// A bounded reader of big-endian fields over a byte array; a read past the end fails and leaves
// the cursor where it was.
class Reader
{
public:
    explicit Reader(const QByteArray &bytes) : m_data(reinterpret_cast<const uint8_t *>(bytes.constData())),
                                               m_size(size_t(bytes.size())) {}

    // This cannot underflow, because the position only ever advances by counts already checked
    // against left().
    size_t left() const { return m_size - m_position; }

    bool bytes(size_t count, const uint8_t **out)
    {
        // Comparing against left() instead of computing position + count avoids overflow for a
        // huge count.
        if (count > left())
            return false;
        *out = m_data + m_position;
        m_position += count;
        return true;
    }

    bool u8(uint8_t *out)
    {
        const uint8_t *p = nullptr;
        if (!bytes(1, &p))
            return false;
        *out = p[0];
        return true;
    }

    bool u32(uint32_t *out)
    {
        const uint8_t *p = nullptr;
        if (!bytes(4, &p))
            return false;
        *out = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
        return true;
    }

    bool u64(uint64_t *out)
    {
        uint32_t high = 0;
        uint32_t low = 0;
        // Checking all 8 bytes first keeps the cursor in place on failure. Otherwise the first u32
        // could consume 4 bytes before the second one fails.
        if (left() < 8 || !u32(&high) || !u32(&low))
            return false;
        *out = uint64_t(high) << 32 | low;
        return true;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_position = 0;
};

// The record's bytes as the little-endian value the payload carries.
qint64 mappingValue(const mapping_t &record)
{
    quint64 value = 0;
    // The value is built from byte 7 down, so byte 0 is least significant: bytes 01 00 00 00 00 00
    // 00 00 give the value 1.
    for (int i = 7; i >= 0; --i)
        value = value << 8 | record.bytes[i];
    return qint64(value);
}

mapping_t mappingFromValue(uint64_t value)
{
    mapping_t record;
    for (int i = 0; i < 8; ++i)
        record.bytes[i] = uint8_t(value >> (8 * i));
    return record;
}

quint32 littleEndian32(const uint8_t *bytes)
{
    return quint32(bytes[0]) | quint32(bytes[1]) << 8 | quint32(bytes[2]) << 16 | quint32(bytes[3]) << 24;
}

} // namespace

// ---- pipes --------------------------------------------------------------------------------------

QByteArray encodePipes(int column, int row, const std::vector<pipe_t> &pipes)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << qint32(column) << qint32(row);
    for (const pipe_t &pipe : pipes) {
        // Byte 10 goes first, then bytes 0-3 and 4-7, each as a little-endian word written
        // big-endian, then bytes 8-9 as a 16-bit value. Byte 11 is not written. Example: bytes 01
        // 02 03 04 give the word 0x04030201 and the stream bytes 04 03 02 01.
        stream << qint8(pipe.bytes[10]) << qint32(littleEndian32(pipe.bytes)) << qint32(littleEndian32(pipe.bytes + 4))
               << qint16(quint16(pipe.bytes[8] | pipe.bytes[9] << 8));
    }
    return bytes;
}

bool decodePipes(const QByteArray &bytes, Pipes *out)
{
    *out = Pipes();
    Reader reader(bytes);
    uint32_t column = 0;
    uint32_t row = 0;
    if (!reader.u32(&column) || !reader.u32(&row))
        return false;
    out->column = int32_t(column);
    out->row = int32_t(row);
    const uint8_t *entry = nullptr;
    // A trailing partial entry makes bytes() fail, which ends the loop without an error.
    while (out->pipes.size() < size_t(kMaxPipes) && reader.bytes(kPipeEntryBytes, &entry)) {
        pipe_t pipe = {};
        pipe.bytes[10] = entry[0];
        for (int i = 0; i < 4; ++i) {
            // Stream bytes 1-4 hold record bytes 0-3 reversed, so entry[4] is byte 0. Bytes 5-8
            // and 9-10 are reversed in the same way.
            pipe.bytes[i] = entry[4 - i];
            pipe.bytes[4 + i] = entry[8 - i];
        }
        pipe.bytes[8] = entry[10];
        pipe.bytes[9] = entry[9];
        out->pipes.push_back(pipe);
    }
    return true;
}

// ---- mappings -----------------------------------------------------------------------------------

QByteArray encodeMappings(const Mappings &mappings)
{
    QMap<qint32, QVector<QPair<qint8, qint64>>> map;
    // Elements are grouped by position, and within a position they keep the multimap's order.
    for (const auto &[position, mapping] : mappings)
        map[qint32(position)].append({qint8(mapping.key), mappingValue(mapping.record)});
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << map;
    return bytes;
}

bool decodeMappings(const QByteArray &bytes, Mappings *out)
{
    out->clear();
    Reader reader(bytes);
    auto refuse = [out] {
        out->clear();
        return false;
    };

    uint32_t positions = 0;
    // Each position needs at least its 8-byte header, so a count above left() / 8 cannot be real.
    // It is refused before any looping.
    if (!reader.u32(&positions) || positions > reader.left() / kMappingPositionBytes)
        return refuse();
    for (uint32_t p = 0; p < positions; ++p) {
        uint32_t position = 0;
        uint32_t elements = 0;
        // Each element takes 9 bytes, and the element count is checked the same way before its
        // elements are read.
        if (!reader.u32(&position) || !reader.u32(&elements) || elements > reader.left() / kMappingElementBytes)
            return refuse();
        for (uint32_t e = 0; e < elements; ++e) {
            uint8_t key = 0;
            uint64_t value = 0;
            if (!reader.u8(&key) || !reader.u64(&value))
                return refuse();
            // Out-of-range keys are skipped, not refused. Their 9 bytes are already consumed, so
            // later elements stay aligned.
            if (key < MAPPING_KEY_COUNT)
                out->emplace(int32_t(position), Mapping{key, mappingFromValue(value)});
        }
    }
    return true;
}

// ---- comment and owner --------------------------------------------------------------------------

QByteArray encodeComment(int row, const QString &text)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << qint32(row) << text;
    return bytes;
}

bool decodeComment(const QByteArray &bytes, int *row, QString *text)
{
    *row = -1;
    text->clear();
    Reader reader(bytes);
    uint32_t rawRow = 0;
    uint32_t length = 0;
    if (!reader.u32(&rawRow) || !reader.u32(&length))
        return false;
    // QDataStream writes 0xFFFFFFFF as the length of a null QString; the row is still kept and the
    // text stays empty.
    if (length == 0xFFFFFFFFu) {
        *row = int32_t(rawRow);
        return true; // a null text
    }
    const uint8_t *chars = nullptr;
    // UTF-16 uses two bytes per unit, so an odd length is refused. The reader checks the length
    // against the remaining bytes before the string is allocated.
    if ((length & 1) != 0 || !reader.bytes(length, &chars))
        return false;
    QString decoded(int(length / 2), Qt::Uninitialized);
    for (uint32_t i = 0; i < length / 2; ++i)
        decoded[int(i)] = QChar(char16_t(chars[2 * i] << 8 | chars[2 * i + 1]));
    *row = int32_t(rawRow);
    *text = decoded;
    return true;
}

QByteArray encodeOwner(int64_t owner)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << qint64(owner);
    return bytes;
}

bool decodeOwner(const QByteArray &bytes, int64_t *owner)
{
    Reader reader(bytes);
    uint64_t value = 0;
    // On failure *owner is left untouched.
    if (!reader.u64(&value))
        return false;
    *owner = int64_t(value);
    return true;
}

} // namespace dragpayload
