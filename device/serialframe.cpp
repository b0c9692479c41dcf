/*
 * Builds and checks the frames that carry packets over the serial byte stream. appendSerialFrame
 * writes the length, the payload and two check bytes derived from the payload's Fletcher sums, and
 * takeSerialFrame tests a received frame by running fletcher16 over its payload and check bytes.
 */
#include "device/serialframe.h"

#include <cstring>

namespace {

struct FletcherSums
{
    uint32_t s1 = 0;
    uint32_t s2 = 0;
};

FletcherSums fletcherSums(const uint8_t *data, size_t length)
{
    FletcherSums sums;
    for (size_t i = 0; i < length; ++i) {
        // Both sums stay below 255 after every byte, so neither can overflow for any length.
        sums.s1 = (sums.s1 + data[i]) % 255;
        sums.s2 = (sums.s2 + sums.s1) % 255;
    }
    return sums;
}

} // namespace

uint16_t fletcher16(const uint8_t *data, size_t length)
{
    const FletcherSums sums = fletcherSums(data, length);
    return uint16_t(sums.s2 << 8 | sums.s1);
}

void appendSerialFrame(std::vector<uint8_t> &out, const uint8_t *packet, uint32_t length)
{
    const FletcherSums sums = fletcherSums(packet, length);
    // The check bytes are chosen so that the sums over payload, C0 and C1 both reach 0 mod 255.
    // For the packet 01 01, s1 = 2 and s2 = 3, so C0 = 255 - 5 = 0xFA and C1 = 255 - (2 + 250) %
    // 255 = 3.
    const uint8_t c0 = uint8_t(255 - ((sums.s1 + sums.s2) % 255));
    const uint8_t c1 = uint8_t(255 - ((sums.s1 + c0) % 255));
    out.push_back(uint8_t(length >> 8));
    out.push_back(uint8_t(length));
    out.insert(out.end(), packet, packet + length);
    out.push_back(c0);
    out.push_back(c1);
}

int32_t takeSerialFrame(std::vector<uint8_t> &received, uint8_t *buffer, uint32_t size)
{
    if (received.size() < 2)
        return 0;
    // The big-endian length from the first two bytes.
    const uint32_t length = uint32_t(received[0]) << 8 | received[1];
    // Refused before the frame is whole: one damaged length byte must not hold back every later
    // reply until up to 64 KiB have arrived.
    if (length > size) {
        received.clear();
        return -1;
    }
    const size_t frameSize = size_t(length) + SERIAL_FRAME_OVERHEAD;
    if (received.size() < frameSize)
        return 0;
    // The range covers the payload and both check bytes, so an intact frame sums to 0.
    const bool good = fletcher16(received.data() + 2, size_t(length) + 2) == 0;
    if (length > 0)
        std::memcpy(buffer, received.data() + 2, length);
    // The frame is removed whether its check holds or not, so a damaged frame never blocks the
    // frames behind it.
    received.erase(received.begin(), received.begin() + ptrdiff_t(frameSize));
    return good ? int32_t(length) : -1;
}
