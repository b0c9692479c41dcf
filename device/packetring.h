#pragma once

// The receive queue of a transport: a byte ring of records, each a 2-byte big-endian length L
// followed by the L bytes of one packet. Records may wrap around the end of the vector. The ring
// starts at 4096 bytes, grows by doubling (copying the records to the front in order) and never
// shrinks. Not thread-safe: CommTransport guards it with its mutex.

#include <cstdint>
#include <vector>

class PacketRing
{
public:
    static constexpr uint32_t INITIAL_SIZE = 4096;

    PacketRing();

    void append(const uint8_t *packet, uint16_t length);
    // Takes the first record: its length L after copying it into buffer; 0 when no whole record
    // is queued, or when L exceeds size (the record is dropped).
    uint32_t take(uint8_t *buffer, uint32_t size);
    void clear(); // positions and count to 0; the vector keeps its size

    bool isEmpty() const { return m_used == 0; }
    uint32_t used() const { return m_used; }
    uint32_t capacity() const { return uint32_t(m_bytes.size()); }
    uint32_t readPosition() const { return m_read; }
    uint32_t writePosition() const { return m_write; }

private:
    void grow(uint32_t needed);
    void put(uint32_t position, const uint8_t *data, uint32_t length);
    void get(uint32_t position, uint8_t *data, uint32_t length) const;

    std::vector<uint8_t> m_bytes;
    uint32_t m_read = 0;
    uint32_t m_write = 0;
    uint32_t m_used = 0;
};
