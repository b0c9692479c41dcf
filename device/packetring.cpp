/*
 * Queues packets as length-prefixed records in a growable circular byte buffer. append writes a
 * 2-byte big-endian length and the packet bytes at the write position, and take reads them back in
 * order from the read position. m_used counts the queued bytes, which tells a full ring from an
 * empty one. put and get do every copy and split it at the end of the vector.
 */
#include "device/packetring.h"

#include <algorithm>
#include <cstring>

PacketRing::PacketRing() : m_bytes(INITIAL_SIZE, 0) {}

void PacketRing::put(uint32_t position, const uint8_t *data, uint32_t length)
{
    const uint32_t size = capacity();
    // first is the part that fits before the end of the vector, and the rest wraps to index 0. For
    // example, size 4096, position 4090 and length 10 copy 6 bytes and then 4.
    const uint32_t first = std::min(length, size - position);
    if (first > 0)
        std::memcpy(m_bytes.data() + position, data, first);
    if (length > first)
        std::memcpy(m_bytes.data(), data + first, length - first);
}

void PacketRing::get(uint32_t position, uint8_t *data, uint32_t length) const
{
    const uint32_t size = capacity();
    const uint32_t first = std::min(length, size - position);
    if (first > 0)
        std::memcpy(data, m_bytes.data() + position, first);
    if (length > first)
        std::memcpy(data + first, m_bytes.data(), length - first);
}

void PacketRing::grow(uint32_t needed)
{
    uint32_t size = m_bytes.empty() ? INITIAL_SIZE : capacity();
    // Doubling from the current size: a capacity of 4096 and a need of 9000 give 16384.
    while (size < needed)
        size *= 2;
    std::vector<uint8_t> bytes(size, 0);
    if (m_used > 0)
        get(m_read, bytes.data(), m_used);
    m_bytes.swap(bytes);
    m_read = 0;
    m_write = m_used;
}

void PacketRing::append(const uint8_t *packet, uint16_t length)
{
    const uint32_t record = uint32_t(length) + 2;
    // Grows before writing so the new record cannot overwrite unread bytes.
    if (capacity() < m_used + record)
        grow(m_used + record);
    const uint8_t header[2] = {uint8_t(length >> 8), uint8_t(length)};
    put(m_write, header, 2);
    put((m_write + 2) % capacity(), packet, length);
    m_used += record;
    m_write = (m_write + record) % capacity();
}

uint32_t PacketRing::take(uint8_t *buffer, uint32_t size)
{
    if (m_used < 2)
        return 0;
    uint8_t header[2];
    get(m_read, header, 2);
    const uint32_t length = uint32_t(header[0]) << 8 | header[1];
    if (m_used < length + 2)
        return 0;
    // A record longer than size is still consumed, so the queue moves past it.
    if (length <= size)
        get((m_read + 2) % capacity(), buffer, length);
    m_read = (m_read + length + 2) % capacity();
    m_used -= length + 2;
    // An emptied ring restarts at 0, so the next records start unwrapped.
    if (m_used == 0)
        m_read = m_write = 0;
    return length <= size ? length : 0;
}

void PacketRing::clear()
{
    m_read = 0;
    m_write = 0;
    m_used = 0;
}
