#pragma once

// The body of one telemetry upload, packed from stored rows in the order key, then event:
//   before the first packed event of each key: 4 bytes big-endian (key length | 0x80000000), the
//   sealed key;
//   for each event: 4 bytes big-endian event length (high bit clear), the encrypted event.
// The body stays below 65,536 bytes: a row whose event (with its key header when that is due)
// would bring it to 65,536 or more is left out, and later rows that still fit are taken; a key
// counts as written only once its header is in the body. Rows with an empty key or event are
// skipped. One buffer, allocated once. Any thread; one object per upload.

#include <QByteArray>

#include <cstdint>
#include <vector>

class TelemetryStreamPacker
{
public:
    static constexpr int kBufferBytes = 65536; // the body is always shorter
    static constexpr uint32_t kKeyFlag = 0x80000000u;
    static constexpr int kLengthBytes = 4;

    TelemetryStreamPacker();

    // Offers one stored row (rows come ordered by key, then event id); true when it was packed.
    // The bytes are copied; they need to live only for the call.
    bool add(int64_t eventId, const QByteArray &key, const QByteArray &event);

    const QByteArray &body() const { return m_body; }
    int size() const { return m_body.size(); }
    // The ids of the packed events, in body order.
    const std::vector<int64_t> &packedIds() const { return m_packedIds; }

    // The largest encrypted event that fits a body alone with a key of that length.
    static int maxEventBytes(int keyLength) { return kBufferBytes - 1 - 2 * kLengthBytes - keyLength; }

private:
    void appendLength(uint32_t value);

    QByteArray m_body;
    QByteArray m_writtenKey; // the key whose header came last
    std::vector<int64_t> m_packedIds;
};
