#pragma once

// The serial side of a simulated hub: the byte stream from the editor cut into frames
// (device/serialframe.h), each frame's packet handed to the SimHub, and the hub's answers framed
// back into bytes.
//
// The editor's resync sends 1024 zero bytes, which arrive as empty frames (00 00 00 00) and are
// ignored. When the resync lands after a broken frame, the zeros may be out of step by one to
// three bytes: at a frame start, a zero length followed by anything but the check bytes of an
// empty frame can only be leftover padding, so one zero byte is dropped and the start is tried
// again. A frame that fails its check is dropped whole. One thread (SimHubPort locks).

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
    // The framed answers due by now (the hub's clock), in order.
    std::vector<uint8_t> takeOutput();

    // Counters for tests.
    size_t packets() const { return m_packets; }
    size_t emptyFrames() const { return m_emptyFrames; }
    size_t badFrames() const { return m_badFrames; }
    size_t skippedZeros() const { return m_skippedZeros; }

private:
    SimHub &m_hub;
    std::vector<uint8_t> m_received;
    size_t m_packets = 0;
    size_t m_emptyFrames = 0;
    size_t m_badFrames = 0;
    size_t m_skippedZeros = 0;
};
