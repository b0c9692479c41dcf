// What the account's fuzz targets share: their input read as bytes and length-prefixed slices, and
// a check that aborts (so that the fuzzer keeps the input) when an invariant does not hold.
#pragma once

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace accountfuzz {

inline void check(bool ok)
{
    if (!ok)
        abort();
}

class Input
{
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    uint8_t byte() { return m_offset < m_size ? m_data[m_offset++] : 0; }
    bool atEnd() const { return m_offset >= m_size; }
    // A length-prefixed slice (up to 254 bytes, or up to 4080 with a second length byte).
    QByteArray bytes()
    {
        size_t length = byte();
        if (length == 255)
            length = size_t(byte()) * 16;
        length = std::min(length, m_size - m_offset);
        const QByteArray slice(reinterpret_cast<const char *>(m_data + m_offset), int(length));
        m_offset += length;
        return slice;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_offset = 0;
};

} // namespace accountfuzz
