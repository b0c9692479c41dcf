/*
 * Builds the upload body in one preallocated QByteArray. For each row, add compares the key with
 * the last key written to decide whether a header is due, checks the size limit, then appends the
 * length-prefixed bytes and records the id.
 */
#include "telemetry/telemetrystream.h"

TelemetryStreamPacker::TelemetryStreamPacker()
{
    m_body.reserve(kBufferBytes);
}

bool TelemetryStreamPacker::add(int64_t eventId, const QByteArray &key, const QByteArray &event)
{
    if (key.isEmpty() || event.isEmpty())
        return false;
    const bool headerDue = m_writtenKey.isNull() || key != m_writtenKey;
    const qint64 needed = qint64(kLengthBytes) + event.size() + (headerDue ? kLengthBytes + key.size() : 0);
    // The body must stay strictly below the limit. With 65,000 bytes already in the body, a
    // 532-byte event plus its 4-byte length needs 536 bytes and would bring it to 65,536, so it is
    // refused. A refused row leaves m_writtenKey as it was, so the next row with that key still
    // gets its header.
    if (m_body.size() + needed >= kBufferBytes)
        return false;
    if (headerDue) {
        appendLength(uint32_t(key.size()) | kKeyFlag);
        m_body.append(key);
        // A copy of its own: the row's bytes may be borrowed from a statement that moves on.
        m_writtenKey = QByteArray(key.constData(), key.size());
    }
    appendLength(uint32_t(event.size()));
    m_body.append(event);
    m_packedIds.push_back(eventId);
    return true;
}

void TelemetryStreamPacker::appendLength(uint32_t value)
{
    // Takes the most significant byte first, which gives the big-endian order the format needs.
    const char bytes[kLengthBytes] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    m_body.append(bytes, kLengthBytes);
}
