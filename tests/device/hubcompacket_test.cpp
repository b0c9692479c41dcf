// The shared HubCom packet helpers: record byte orders, the layout table and the bounded
// readers and writers that both ends of the link use.

#include "device/hubcompacket.h"
#include "hubcomtestsupport.h"

#include <gtest/gtest.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_hubcompacket_test {

namespace {

using namespace HubCom;

TEST(HubComPacket, APipeRecordTravelsWordsBigEndian)
{
    pipe_t pipe{};
    for (uint8_t i = 0; i < 12; ++i)
        pipe.bytes[i] = i;
    uint8_t wire[12];
    writePipe(wire, pipe);
    // Bytes 10 and 11 lead in their own order, then groups 0-3 and 4-7 each go reversed, then 9
    // and 8, so byte 0 lands at wire offset 5.
    EXPECT_EQ(hex(wire, 12), "0A 0B 03 02 01 00 07 06 05 04 09 08");
    EXPECT_EQ(readPipe(wire), pipe);

    // Reading applies the inverse: wire 81 22 become the last two record bytes and 44 33 22 11 the
    // first four as 11 22 33 44.
    const Bytes fromHub = unhex("81 22 44 33 22 11 88 77 66 55 AA 99");
    const pipe_t read = readPipe(fromHub.data());
    EXPECT_EQ(hex(read.bytes, 12), "11 22 33 44 55 66 77 88 99 AA 81 22");
}

TEST(HubComPacket, AMappingTravelsAsOneWordWithItsSecondHalfFirst)
{
    mapping_t mapping{};
    for (uint8_t i = 0; i < 8; ++i)
        mapping.bytes[i] = uint8_t(0x10 + i);
    // Byte i of the record fills bits 8i to 8i+7, so byte 0 (0x10) is the lowest byte of the wire
    // value.
    EXPECT_EQ(mappingToWire(mapping), 0x1716151413121110ull);
    EXPECT_EQ(mappingFromWire(0x1716151413121110ull), mapping);
    // The free record: words 0x7F000000 and 0.
    EXPECT_EQ(mappingToWire(mapping_from_words(0x7F000000, 0)), 0x000000007F000000ull);
}

TEST(HubComPacket, LayoutsMeasureFixedAndCountedPackets)
{
    struct Case
    {
        const char *name;
        uint8_t opcode;
        bool response;
        const char *packet;
        size_t length; // what layoutLength gives
        bool matches;
    };
    // Counted layouts add the count to the fixed part: GetData's response has five fixed bytes and
    // a one-byte count, 5 + 2 = 7, while SetLargeData's request has a two-byte big-endian count,
    // 01 02 = 258, so 6 + 258 = 264. A length past the packet's end is still reported but fails
    // the match, and bytes beyond the length, as 6 of 7, still match.
    const Case cases[] = {
        {"GetValue response", 3, true, "83 05 01 02 00 00 01 2C", 8, true},
        {"GetValue response short", 3, true, "83 05 01 02", 0, false},
        {"GetValue request", 3, false, "03 05 01 02", 4, true},
        {"GetData response", 11, true, "8B 05 00 31 02 AA BB", 7, true},
        {"GetData response with more", 11, true, "8B 05 00 31 01 AA BB", 6, true},
        {"GetData response cut", 11, true, "8B 05 00 31 03 AA BB", 8, false},
        {"GetData response without count", 11, true, "8B 05 00 31", 0, false},
        {"SetLargeData request", 28, false, "1C 05 00 11 00 02 AA BB", 8, true},
        {"SetLargeData count of 258", 28, false, "1C 05 00 11 01 02 AA BB", 264, false},
        {"SetValue has no response", 4, true, "84 05", 0, false},
        {"Status has no request", 0, false, "00 05 01 00", 0, false},
        {"opcode 30", 30, true, "9E 05", 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes packet = unhex(c.packet);
        // A packet too short for its fixed part or count, or an opcode and direction without a
        // layout, gives length 0.
        EXPECT_EQ(layoutLength(c.opcode, c.response, packet.data(), packet.size()), c.length);
        EXPECT_EQ(matchesLayout(c.opcode, c.response, packet.data(), packet.size()), c.matches);
    }
    EXPECT_EQ(packetLayout(12).request.fixedLength, 5);
    EXPECT_EQ(packetLayout(12).request.countSize, 1);
    EXPECT_EQ(packetLayout(29).response.fixedLength, 0) << "QueryValue is answered by GetValue";
}

TEST(HubComPacket, TheReaderNeverPassesTheEnd)
{
    const Bytes packet = unhex("83 05 01 02 00 00");
    // The reader starts after the opcode and id bytes, so the first u16 reads 01 02 big-endian and
    // two of six bytes remain.
    PacketReader in(packet.data(), packet.size());
    EXPECT_EQ(in.u16(), 0x0102);
    EXPECT_EQ(in.remaining(), 2u);
    EXPECT_EQ(in.u32(), 0u) << "only two bytes are left";
    EXPECT_FALSE(in.ok());
    EXPECT_EQ(in.u8(), 0) << "a failed reader stays failed";
    EXPECT_EQ(in.bytes(1), nullptr);

    // One byte cannot hold the two-byte header, so this reader starts failed with nothing left.
    PacketReader tiny(packet.data(), 1);
    EXPECT_FALSE(tiny.ok());
    EXPECT_EQ(tiny.remaining(), 0u);

    PacketReader whole(packet.data(), packet.size());
    EXPECT_NE(whole.bytes(4), nullptr);
    EXPECT_TRUE(whole.ok());
    EXPECT_EQ(whole.remaining(), 0u);
    EXPECT_NE(whole.bytes(0), nullptr) << "an empty item at the end is there";
    // pipe() needs twelve bytes; with none left it returns a value-initialized record and fails
    // the reader.
    EXPECT_EQ(whole.pipe(), pipe_t{});
    EXPECT_FALSE(whole.ok());
}

TEST(HubComPacket, TheWriterBuildsResponsesToo)
{
    const uint8_t name[] = {'Z', 'T'};
    // A response sets the opcode's top bit, 11 | 0x80 = 0x8B, before the id 9; u16(51) is written
    // big-endian as 00 33.
    PacketWriter out(Opcode::GetData, 9, true);
    out.u16(51).u8(2).bytes(name, 2);
    EXPECT_TRUE(out.ok());
    EXPECT_EQ(hex(out.data(), out.size()), "8B 09 00 33 02 5A 54");

    PacketWriter value(Opcode::GetValue, 9, true);
    value.u16(0x0102).u32(300);
    EXPECT_EQ(hex(value.data(), value.size()), "83 09 01 02 00 00 01 2C");

    PacketWriter full(Opcode::SetLargeData, 1);
    // With the two header bytes, CAPACITY - 2 payload bytes fill the buffer exactly.
    const Bytes big(PacketWriter::CAPACITY - 2, 0);
    full.bytes(big.data(), big.size());
    EXPECT_TRUE(full.ok());
    // The extra byte does not fit: the writer fails and its size stays at CAPACITY.
    full.u8(1);
    EXPECT_FALSE(full.ok());
    EXPECT_EQ(full.size(), PacketWriter::CAPACITY);
}

} // namespace

} // namespace file_hubcompacket_test
