#pragma once

// The serial side of a simulated hub: the byte stream from the editor cut into frames
// (device/serialframe.h), each frame's packet handed to the SimHub, and the hub's answers framed
// back into bytes.
//
// The editor's resync sends 1024 zero bytes, which arrive as empty frames (00 00 00 00) and are
// ignored. A packet is never empty, so at a frame start a zero length is always padding: the
// run of zero bytes is skipped up to its last byte, which may be the high length byte of the
// next frame. That also brings the hub back in step when the zeros land after the start of a
// broken frame (which they complete and which is dropped), whatever the number of zeros left.
// A frame that fails its check is dropped whole. One thread (SimHubPort locks).

#include "simhub/simhub.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class SimHubLink
{
public:
    explicit SimHubLink(SimHub &hub) : m_hub(hub) {}

    SimHub &hub() const { return m_hub; }

    // Bytes written by the editor.
    void receiveBytes(const uint8_t *bytes, size_t count);
    // The framed answers due by now (the hub's clock), in order, with the wire's damage
    // (SimHub::damageNextAnswer, damageEveryAnswer).
    std::vector<uint8_t> takeOutput();

    // Counters for tests.
    size_t packets() const { return m_packets; }
    size_t badFrames() const { return m_badFrames; }
    size_t skippedZeros() const { return m_skippedZeros; }

private:
    SimHub &m_hub;
    std::vector<uint8_t> m_received;
    size_t m_packets = 0;
    size_t m_badFrames = 0;
    size_t m_skippedZeros = 0;
};
