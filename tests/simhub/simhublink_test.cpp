// The simulated hub's serial side: frames in, packets to the hub, framed answers out; the
// resync's zero bytes, in step or not, and damaged frames.

#include "device/serialframe.h"
#include "simhub/simhublink.h"
#include "simhubrig.h"

#include <gtest/gtest.h>

namespace {

SimBytes frame(const std::string &packetHex)
{
    const SimBytes packet = unhex(packetHex);
    SimBytes bytes;
    appendSerialFrame(bytes, packet.data(), uint32_t(packet.size()));
    return bytes;
}

// Splits framed output into packets (every frame must pass its check).
std::vector<std::string> packets(SimBytes bytes)
{
    std::vector<std::string> result;
    uint8_t buffer[1024];
    for (int32_t n; (n = takeSerialFrame(bytes, buffer, sizeof buffer)) > 0;)
        result.push_back(hex(buffer, size_t(n)));
    EXPECT_TRUE(bytes.empty());
    return result;
}

TEST(SimHubLink, FramesInAnswersOut)
{
    SimHub hub;
    SimHubLink link(hub);
    SimBytes bytes = frame("01 07");
    const SimBytes second = frame("03 08 00 01");
    bytes.insert(bytes.end(), second.begin(), second.end());
    // Byte by byte: nothing is answered before a frame is whole.
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        link.receiveBytes(&bytes[i], 1);
        if (i + 1 < 6) {
            EXPECT_TRUE(link.takeOutput().empty());
        }
    }
    link.receiveBytes(&bytes.back(), 1);
    EXPECT_EQ(packets(link.takeOutput()), (std::vector<std::string>{"81 07 07", "83 08 00 01 00 01 08 10"}));
    EXPECT_EQ(link.packets(), 2u);
}

TEST(SimHubLink, ResyncZerosInAndOutOfStepAreIgnored)
{
    for (size_t broken = 0; broken < 8; ++broken) {
        SCOPED_TRACE("bytes of a broken frame before the zeros: " + std::to_string(broken));
        SimHub hub;
        SimHubLink link(hub);
        // The start of a frame that never finishes (it announces 6 bytes), then the resync.
        const SimBytes partial = {0x00, 0x06, 0x03, 0x01, 0x00, 0x01, 0x00, 0x00};
        link.receiveBytes(partial.data(), broken);
        const SimBytes zeros(1024, 0);
        link.receiveBytes(zeros.data(), zeros.size());
        const SimBytes handshake = frame("01 2A");
        link.receiveBytes(handshake.data(), handshake.size());
        // Only the handshake is answered (a broken frame that the zeros completed and that
        // passed its check holds only zeros, so its id is 0 and the hub ignores it).
        EXPECT_EQ(packets(link.takeOutput()), std::vector<std::string>{"81 2A 2A"});
        EXPECT_GT(link.skippedZeros(), 1000u - broken);
        for (const SimLogEntry &entry : hub.requestLog()) {
            if (entry.outcome != "answered") {
                EXPECT_EQ(entry.outcome, "ignored: id 0");
            }
        }
    }
}

TEST(SimHubLink, DamagedFramesAreDropped)
{
    SimHub hub;
    SimHubLink link(hub);
    SimBytes bad = frame("03 01 00 01");
    bad[4] ^= 0x01;
    link.receiveBytes(bad.data(), bad.size());
    EXPECT_EQ(link.badFrames(), 1u);
    EXPECT_TRUE(link.takeOutput().empty());
    // A length above what a frame may carry empties what was received.
    const SimBytes huge = {0x04, 0x00, 0x01, 0x02};
    link.receiveBytes(huge.data(), huge.size());
    EXPECT_EQ(link.badFrames(), 2u);
    const SimBytes good = frame("01 05");
    link.receiveBytes(good.data(), good.size());
    EXPECT_EQ(packets(link.takeOutput()), std::vector<std::string>{"81 05 05"});
}

} // namespace
