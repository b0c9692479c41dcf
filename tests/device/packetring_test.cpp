#include "device/packetring.h"

#include <gtest/gtest.h>

#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_packetring_test {

namespace {

using Bytes = std::vector<uint8_t>;

Bytes packet(uint16_t length, uint8_t seed)
{
    Bytes bytes(length);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(seed + i * 13);
    return bytes;
}

Bytes take(PacketRing &ring, uint32_t size = 2048)
{
    Bytes buffer(size);
    const uint32_t n = ring.take(buffer.data(), size);
    buffer.resize(n);
    return buffer;
}

TEST(PacketRing, GrowsAcrossTheWrapAndKeepsOrder)
{
    PacketRing ring;
    ASSERT_EQ(ring.capacity(), 4096u);
    // A 1024-byte packet needs a 1026-byte record: three fit in 4096 bytes.
    for (uint8_t i = 0; i < 3; ++i)
        ring.append(packet(1024, i).data(), 1024);
    EXPECT_EQ(ring.used(), 3078u);
    EXPECT_EQ(take(ring), packet(1024, 0));
    EXPECT_EQ(ring.readPosition(), 1026u);

    // The fourth record wraps past the end of the vector.
    ring.append(packet(1024, 3).data(), 1024);
    EXPECT_EQ(ring.capacity(), 4096u);
    EXPECT_EQ(ring.writePosition(), 8u);

    // The fifth does not fit: the ring doubles and the records move to the front in order.
    ring.append(packet(1024, 4).data(), 1024);
    EXPECT_EQ(ring.capacity(), 8192u);
    EXPECT_EQ(ring.readPosition(), 0u);
    EXPECT_EQ(ring.writePosition(), 4104u);
    for (uint8_t i = 1; i < 5; ++i) {
        SCOPED_TRACE(int(i));
        EXPECT_EQ(take(ring), packet(1024, i));
    }
    EXPECT_TRUE(ring.isEmpty());
    EXPECT_EQ(ring.readPosition(), 0u);
    EXPECT_EQ(ring.writePosition(), 0u);
    EXPECT_EQ(ring.capacity(), 8192u) << "the ring never shrinks";
}

TEST(PacketRing, GrowsByDoublingUntilTheRecordFits)
{
    PacketRing ring;
    for (uint8_t i = 0; i < 20; ++i)
        ring.append(packet(1023, i).data(), 1023);
    EXPECT_EQ(ring.used(), 20u * 1025u);
    EXPECT_EQ(ring.capacity(), 32768u);
    for (uint8_t i = 0; i < 20; ++i)
        EXPECT_EQ(take(ring), packet(1023, i));
}

TEST(PacketRing, ExactFitDoesNotGrow)
{
    PacketRing ring;
    ring.append(packet(4094, 1).data(), 4094);
    EXPECT_EQ(ring.capacity(), 4096u);
    EXPECT_EQ(ring.writePosition(), 0u);
    EXPECT_EQ(take(ring, 4096), packet(4094, 1));
}

TEST(PacketRing, TooSmallBufferDropsOnlyThatRecord)
{
    PacketRing ring;
    ring.append(packet(40, 1).data(), 40);
    ring.append(packet(8, 2).data(), 8);
    EXPECT_EQ(take(ring, 39), Bytes());
    EXPECT_EQ(ring.used(), 10u);
    EXPECT_EQ(take(ring, 8), packet(8, 2));
    EXPECT_TRUE(ring.isEmpty());
}

TEST(PacketRing, EmptyPacketsAndClear)
{
    PacketRing ring;
    EXPECT_EQ(take(ring), Bytes());
    ring.append(nullptr, 0);
    EXPECT_EQ(ring.used(), 2u);
    uint8_t buffer[1];
    EXPECT_EQ(ring.take(buffer, 0), 0u);
    EXPECT_TRUE(ring.isEmpty());

    ring.append(packet(5, 1).data(), 5);
    ring.clear();
    EXPECT_TRUE(ring.isEmpty());
    EXPECT_EQ(ring.readPosition(), 0u);
    EXPECT_EQ(ring.writePosition(), 0u);
    EXPECT_EQ(take(ring), Bytes());
}

} // namespace

} // namespace file_packetring_test
