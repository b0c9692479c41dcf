// Frames and the resync over a real pseudo-terminal, through the POSIX tty back-end.

#include "device/devicetimeouts.h"
#include "device/posixttybackend.h"
#include "device/serialapi.h"
#include "device/serialframe.h"
#include "ptypair.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_serialapi_pty_test {

namespace {

using Bytes = std::vector<uint8_t>;

class SerialApiPty : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        pty.listAs("ZT-0000001");
        api = std::make_unique<SerialAPI>(std::make_unique<PosixTtyBackend>(pty.listFile()));
        ASSERT_EQ(api->portIds().size(), 1u);
        ASSERT_STREQ(api->portName(1), "ZT-0000001");
    }

    // Opens the port and takes the resync's zero bytes off the wire.
    void openPort()
    {
        ASSERT_TRUE(api->open(1)) << api->lastError(1);
        ASSERT_EQ(pty.receive(SerialAPI::RESYNC_ZERO_BYTES), Bytes(SerialAPI::RESYNC_ZERO_BYTES, 0));
    }

    // Reads until a packet or a failure comes, waiting on the port in between.
    int32_t readPacket(uint8_t *buffer, uint32_t size)
    {
        for (int tries = 0; tries < 200; ++tries) {
            if (!api->wait(1, 100))
                return -2;
            const int32_t n = api->read(1, buffer, size);
            if (n != 0)
                return n;
        }
        return 0;
    }

    PtyPair pty;
    std::unique_ptr<SerialAPI> api;
};

TEST_F(SerialApiPty, OpenSendsExactlyTheResyncZerosAfterTheFlush)
{
    // Bytes the hub sent before the port was opened are flushed away.
    pty.sendFrame({0x81, 0x01, 0x55});
    ASSERT_TRUE(pty.waitPending(7));
    ASSERT_TRUE(api->open(1)) << api->lastError(1);
    EXPECT_STREQ(api->lastError(1), "");
    EXPECT_EQ(pty.pending(), 0);

    // The next frame after the zeros is the one written next: nothing else was sent.
    const uint8_t marker[2] = {0x01, 0x02};
    ASSERT_EQ(api->write(1, marker, 2), 2);
    Bytes expected(SerialAPI::RESYNC_ZERO_BYTES, 0);
    const Bytes frame = PtyPair::frameOf({0x01, 0x02});
    expected.insert(expected.end(), frame.begin(), frame.end());
    EXPECT_EQ(pty.receive(expected.size()), expected);

    // The hub's next reply is read normally.
    pty.sendFrame({0x81, 0x01, 0x66});
    uint8_t buffer[64];
    ASSERT_EQ(readPacket(buffer, sizeof buffer), 3);
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{0x81, 0x01, 0x66}));
}

TEST_F(SerialApiPty, PacketOneOneGoesOutAsItsFrame)
{
    openPort();
    const uint8_t packet[2] = {0x01, 0x01};
    ASSERT_EQ(api->write(1, packet, 2), 2);
    EXPECT_EQ(pty.receive(6), (Bytes{0x00, 0x02, 0x01, 0x01, 0xFA, 0x03}));
}

TEST_F(SerialApiPty, LargestPacketIsSentAndOneMoreIsRefused)
{
    openPort();
    Bytes large(1024);
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = uint8_t(i * 7);
    EXPECT_EQ(api->write(1, large.data(), 1024), -1);
    ASSERT_EQ(api->write(1, large.data(), 1023), 1023);
    const uint8_t marker[1] = {0x7E};
    ASSERT_EQ(api->write(1, marker, 1), 1);

    const Bytes wire = pty.receive(1027 + 5);
    ASSERT_EQ(wire.size(), 1032u);
    EXPECT_EQ(wire[0], 0x03);
    EXPECT_EQ(wire[1], 0xFF);
    EXPECT_EQ(Bytes(wire.begin() + 2, wire.begin() + 1025), Bytes(large.begin(), large.begin() + 1023));
    EXPECT_EQ(fletcher16(wire.data() + 2, 1025), 0);
    EXPECT_EQ(Bytes(wire.begin() + 1027, wire.end()), PtyPair::frameOf({0x7E})) << "the refused packet sent nothing";
}

TEST_F(SerialApiPty, TwoFramesInOneChunkNeedTwoReads)
{
    openPort();
    Bytes chunk = PtyPair::frameOf({0x83, 0x01, 0x00, 0x01});
    const Bytes second = PtyPair::frameOf({0x82, 0x02});
    chunk.insert(chunk.end(), second.begin(), second.end());
    pty.send(chunk);
    ASSERT_TRUE(pty.waitPending(int(chunk.size())));

    uint8_t buffer[64];
    ASSERT_EQ(api->read(1, buffer, sizeof buffer), 4);
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0x83, 0x01, 0x00, 0x01}));
    EXPECT_EQ(pty.pending(), 0) << "the whole chunk was taken by the first read";
    ASSERT_EQ(api->read(1, buffer, sizeof buffer), 2);
    EXPECT_EQ(Bytes(buffer, buffer + 2), (Bytes{0x82, 0x02}));
    EXPECT_EQ(api->read(1, buffer, sizeof buffer), 0);
}

TEST_F(SerialApiPty, CorruptedFrameGivesMinusOneAndIsRemoved)
{
    openPort();
    struct Case { const char *name; size_t offset; };
    const Case cases[] = {{"payload byte", 3}, {"first check byte", 5}, {"second check byte", 6}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = PtyPair::frameOf({0x83, 0x01, 0x10});
        bad[c.offset] ^= 0x40;
        pty.send(bad);
        uint8_t buffer[64];
        EXPECT_EQ(readPacket(buffer, sizeof buffer), -1);
        pty.sendFrame({0x83, 0x02, 0x20});
        ASSERT_EQ(readPacket(buffer, sizeof buffer), 3);
        EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{0x83, 0x02, 0x20}));
    }
}

TEST_F(SerialApiPty, BadLengthIsRejectedAtOnce)
{
    openPort();
    // Only the two length bytes of a frame that would not fit (1025 bytes) have arrived.
    pty.send({0x04, 0x01});
    ASSERT_TRUE(pty.waitPending(2));
    uint8_t buffer[1024];
    EXPECT_EQ(api->read(1, buffer, sizeof buffer), -1);

    // The next frame is read normally once it is whole.
    pty.sendFrame({0x81, 0x03, 0x01});
    ASSERT_EQ(readPacket(buffer, sizeof buffer), 3);
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{0x81, 0x03, 0x01}));

    // A length above a small caller's buffer is refused as well.
    pty.sendFrame({1, 2, 3, 4, 5});
    ASSERT_TRUE(pty.waitPending(9));
    EXPECT_EQ(api->read(1, buffer, 4), -1);
    EXPECT_EQ(pty.pending(), 0);
    EXPECT_EQ(api->read(1, buffer, sizeof buffer), 0) << "the refused frame's bytes are gone";
}

TEST_F(SerialApiPty, ReadOfSizeZeroLeavesThePortAlone)
{
    openPort();
    pty.sendFrame({0x81, 0x01});
    ASSERT_TRUE(pty.waitPending(6));
    uint8_t buffer[8];
    EXPECT_EQ(api->read(1, buffer, 0), 0);
    EXPECT_EQ(pty.pending(), 6);
    EXPECT_EQ(api->read(1, buffer, sizeof buffer), 2);
}

TEST_F(SerialApiPty, WaitSeesBytesAndTimesOutWithTrue)
{
    EXPECT_FALSE(api->wait(1, 0)) << "a closed port";
    openPort();
    EXPECT_TRUE(api->wait(1, 1)) << "the time passes without data";
    pty.sendFrame({0x81, 0x01});
    EXPECT_TRUE(api->wait(1, 5000));
    EXPECT_TRUE(pty.waitPending(6));
    api->close(1);
    EXPECT_FALSE(api->isOpen(1));
    EXPECT_FALSE(api->wait(1, 0));
    uint8_t buffer[8];
    EXPECT_EQ(api->read(1, buffer, sizeof buffer), -1);
}

TEST_F(SerialApiPty, CloseEmptiesTheReceiveBuffer)
{
    openPort();
    // Half a frame sits in the receive buffer when the port is closed.
    const Bytes frame = PtyPair::frameOf({0x81, 0x01, 0x02, 0x03});
    pty.send(Bytes(frame.begin(), frame.begin() + 4));
    ASSERT_TRUE(pty.waitPending(4));
    uint8_t buffer[64];
    ASSERT_EQ(api->read(1, buffer, sizeof buffer), 0);
    api->close(1);
    openPort();
    pty.sendFrame({0x81, 0x09});
    ASSERT_EQ(readPacket(buffer, sizeof buffer), 2);
    EXPECT_EQ(Bytes(buffer, buffer + 2), (Bytes{0x81, 0x09}));
}

TEST_F(SerialApiPty, HubGoneMakesWaitFail)
{
    openPort();
    pty.closeMaster();
    EXPECT_FALSE(api->wait(1, 5000));
    const uint8_t packet[2] = {1, 1};
    EXPECT_EQ(api->write(1, packet, 2), -1);
}

TEST_F(SerialApiPty, UnplugDropsTheHandleAndReplugReopens)
{
    openPort();
    pty.writeList("");
    api->refreshPorts();
    EXPECT_FALSE(api->hasHandle(1));
    EXPECT_FALSE(api->isOpen(1));
    EXPECT_FALSE(api->open(1));

    pty.listAs("FW_ZT-0000001");
    api->refreshPorts();
    ASSERT_TRUE(api->hasHandle(1));
    openPort();
    const uint8_t packet[2] = {0x01, 0x01};
    ASSERT_EQ(api->write(1, packet, 2), 2);
    EXPECT_EQ(pty.receive(6), (Bytes{0x00, 0x02, 0x01, 0x01, 0xFA, 0x03}));
}

} // namespace

} // namespace file_serialapi_pty_test
