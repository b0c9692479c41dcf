/*
 * Tests the serial framing helpers. fletcher16 is checked against known texts. appendSerialFrame
 * is checked for its layout: two big-endian length bytes, the payload, then check bytes.
 * takeSerialFrame removes at most one frame per call from the front of a receive buffer. The case
 * table pins what stays in the buffer after each outcome: incomplete frames are kept, while
 * corrupted or oversized ones are dropped.
 */
#include "device/serialframe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_serialframe_test {

namespace {

using Bytes = std::vector<uint8_t>;

// appendSerialFrame adds to the vector it is given, so starting empty yields exactly one frame.
Bytes frameOf(const Bytes &packet)
{
    Bytes frame;
    appendSerialFrame(frame, packet.data(), uint32_t(packet.size()));
    return frame;
}

Bytes concat(const Bytes &a, const Bytes &b)
{
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

TEST(SerialFrame, Fletcher16OfKnownTexts)
{
    struct Case { const char *text; uint16_t sum; };
    const Case cases[] = {
        {"", 0x0000}, {"abc", 0x4C27}, {"abcde", 0xC8F0}, {"abcdef", 0x2057}, {"abcdefgh", 0x0627},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fletcher16(reinterpret_cast<const uint8_t *>(c.text), std::strlen(c.text)), c.sum);
    }
}

TEST(SerialFrame, FrameOfOneOneIsTheWireExample)
{
    EXPECT_EQ(frameOf({0x01, 0x01}), (Bytes{0x00, 0x02, 0x01, 0x01, 0xFA, 0x03}));
}

// The check bytes make the Fletcher sum over everything after the length bytes zero. For 01 01 the
// running sums are 1,1 then 2,3; FA gives 252,0 and 03 gives 0,0.
TEST(SerialFrame, CheckBytesMakeTheWholeSumZero)
{
    const Bytes packets[] = {{}, {0x00}, {0xFF}, Bytes(255, 0xFF), Bytes(1023, 0xFF), Bytes(1023, 0x00), {0x83, 0x07, 0x00, 0x01}};
    for (const auto &packet : packets) {
        SCOPED_TRACE(packet.size());
        const Bytes frame = frameOf(packet);
        ASSERT_EQ(frame.size(), packet.size() + SERIAL_FRAME_OVERHEAD);
        EXPECT_EQ(frame[0], uint8_t(packet.size() >> 8));
        EXPECT_EQ(frame[1], uint8_t(packet.size()));
        EXPECT_EQ(fletcher16(frame.data() + 2, frame.size() - 2), 0);
    }
}

TEST(SerialFrame, TakeFrameCases)
{
    const Bytes good = frameOf({0x81, 0x05, 0x2A});
    Bytes badPayload = good;
    badPayload[3] ^= 0x10;
    Bytes badCheck = good;
    badCheck.back() ^= 0x01;

    struct Case
    {
        const char *name;
        Bytes received;
        uint32_t size;
        int32_t result;
        Bytes packet;   // expected payload when the result is above 0
        size_t left;    // bytes kept in the receive buffer
    };
    // Four zero bytes form a valid empty frame: it returns 0 yet is removed, which is how the
    // resync zeros drain away. An oversized length fails on the length bytes alone and clears the
    // whole buffer. The 5 bytes left are the second frame, one payload byte plus overhead.
    const Case cases[] = {
        {"empty buffer", {}, 64, 0, {}, 0},
        {"one length byte", {0x00}, 64, 0, {}, 1},
        {"incomplete frame is kept", Bytes(good.begin(), good.end() - 1), 64, 0, {}, good.size() - 1},
        {"whole frame", good, 64, 3, {0x81, 0x05, 0x2A}, 0},
        {"frame exactly fills the buffer", good, 3, 3, {0x81, 0x05, 0x2A}, 0},
        {"empty frame of the resync's zeros", {0, 0, 0, 0}, 64, 0, {}, 0},
        {"corrupted payload byte is removed", badPayload, 64, -1, {}, 0},
        {"corrupted check byte is removed", badCheck, 64, -1, {}, 0},
        {"length above the buffer with only the length bytes", {0xFF, 0xFF}, 1024, -1, {}, 0},
        {"length one above the buffer empties everything", concat(good, good), 2, -1, {}, 0},
        {"first of two frames", concat(good, frameOf({0x02})), 64, 3, {0x81, 0x05, 0x2A}, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes received = c.received;
        // The size passed in the cases, not this array's length, is the limit under test.
        uint8_t buffer[1024] = {};
        EXPECT_EQ(takeSerialFrame(received, buffer, c.size), c.result);
        EXPECT_EQ(received.size(), c.left);
        if (c.result > 0) {
            EXPECT_EQ(Bytes(buffer, buffer + c.result), c.packet);
        }
    }
}

TEST(SerialFrame, TwoFramesInOneBufferNeedTwoTakes)
{
    Bytes received = concat(frameOf({1, 2, 3}), frameOf({4, 5}));
    uint8_t buffer[16];
    ASSERT_EQ(takeSerialFrame(received, buffer, sizeof buffer), 3);
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{1, 2, 3}));
    ASSERT_EQ(takeSerialFrame(received, buffer, sizeof buffer), 2);
    EXPECT_EQ(Bytes(buffer, buffer + 2), (Bytes{4, 5}));
    // Once both frames are taken, a further call on the empty buffer returns 0.
    EXPECT_EQ(takeSerialFrame(received, buffer, sizeof buffer), 0);
    EXPECT_TRUE(received.empty());
}

} // namespace

} // namespace file_serialframe_test
