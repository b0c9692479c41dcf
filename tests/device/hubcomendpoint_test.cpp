// The editor's HubCom endpoint: the bytes of every request, the size rule, the request id
// sequence and the handling of the packets the hub sends back. Expected bytes are written out by
// hand from the packet layouts.

#include "device/hubcomendpoint.h"
#include "device/hubcompacket.h"
#include "hubcomtestsupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using HubCom::Endpoint;

// Bytes 0 to 11 in order, so the wire bytes of SetPipe and GetPipe show where each byte goes: 10
// and 11 first, then 3 down to 0, 7 down to 4, then 9 and 8.
pipe_t countingPipe()
{
    pipe_t pipe{};
    for (uint8_t i = 0; i < 12; ++i)
        pipe.bytes[i] = i;
    return pipe;
}

// The endpoint sends into a RecordingTransport and reports answers to a RecordingListener, so each
// test can read back both.
class EndpointTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        endpoint.setTransport(&transport);
        endpoint.setListener(&listener);
    }

    // Hands the endpoint a packet from the hub; returns handlePacket's result.
    uint8_t receive(const std::string &packetHex)
    {
        // handlePacket gets a copy that it may change in place, as ThePacketKeepsItsBareOpcode
        // shows.
        Bytes packet = unhex(packetHex);
        return endpoint.handlePacket(packet.data(), uint32_t(packet.size()));
    }

    // Sets the last request id through a handshake answer; the next request takes id + 1.
    void setLastId(uint8_t id)
    {
        // A handshake answer carries opcode 0x81, the answer's id and the id to adopt. The answer
        // with id 1 must be taken each time, which the asserts check before the records are
        // cleared for the caller's own checks.
        Bytes answer = {0x81, 0x01, id};
        ASSERT_EQ(endpoint.handlePacket(answer.data(), uint32_t(answer.size())), 1);
        ASSERT_EQ(endpoint.lastRequestId(), id);
        listener.calls.clear();
        transport.sent.clear();
    }

    RecordingTransport transport;
    RecordingListener listener;
    Endpoint endpoint;
};

// Every request starts with its opcode and the new id, then its arguments big-endian:
// setValue(0x0102, 0x0A0B0C0D) gives 04 11 01 02 0A 0B 0C 0D. The large flag must be set for
// SetLargeData alone.
TEST_F(EndpointTest, EveryRequestHasItsBytes)
{
    const pipe_t pipe = countingPipe();
    const uint8_t three[] = {0xAA, 0xBB, 0xCC};
    const uint8_t two[] = {0xDE, 0xAD};
    mapping_t mapping{};
    // Mapping bytes 0 to 7 reach the wire reversed, 07 down to 00, after the index.
    for (uint8_t i = 0; i < 8; ++i)
        mapping.bytes[i] = i;

    struct Case
    {
        const char *name;
        std::function<uint8_t(Endpoint &)> request;
        const char *bytes;
        bool large;
    };
    const Case cases[] = {
        {"Handshake", [](Endpoint &e) { return e.handshake(); }, "01 11", false},
        {"GetValue", [](Endpoint &e) { return e.getValue(0x0102); }, "03 11 01 02", false},
        {"SetValue", [](Endpoint &e) { return e.setValue(0x0102, 0x0A0B0C0D); }, "04 11 01 02 0A 0B 0C 0D", false},
        {"GetPipe", [](Endpoint &e) { return e.getPipe(7); }, "05 11 07", false},
        {"SetPipe", [&](Endpoint &e) { return e.setPipe(7, pipe); },
         "06 11 07 0A 0B 03 02 01 00 07 06 05 04 09 08", false},
        {"GetPipelineHead", [](Endpoint &e) { return e.getPipelineHead(3); }, "07 11 03", false},
        {"SetPipelineHead", [](Endpoint &e) { return e.setPipelineHead(3, 9); }, "08 11 03 09", false},
        {"SetPipelineOrder", [](Endpoint &e) { return e.setPipelineOrder(9, 2); }, "09 11 09 02", false},
        {"ClearStore", [](Endpoint &e) { return e.clearStore(1); }, "0A 11 01", false},
        {"GetData", [](Endpoint &e) { return e.getData(0x0031); }, "0B 11 00 31", false},
        {"SetData", [&](Endpoint &e) { return e.setData(0x0032, three, 3); }, "0C 11 00 32 03 AA BB CC", false},
        {"SetData empty", [](Endpoint &e) { return e.setData(0x0032, nullptr, 0); }, "0C 11 00 32 00", false},
        {"Command", [](Endpoint &e) { return e.command(0x0001, 5); }, "0D 11 00 01 00 00 00 05", false},
        {"BeginFirmware", [](Endpoint &e) { return e.beginFirmware(0x00012345); }, "0E 11 00 01 23 45", false},
        {"EraseFirmware", [](Endpoint &e) { return e.eraseFirmware(); }, "0F 11", false},
        {"CommitPage", [](Endpoint &e) { return e.commitPage(0x0102); }, "10 11 01 02", false},
        {"FirmwareSection", [](Endpoint &e) { return e.firmwareSection(0x0400); }, "11 11 04 00", false},
        {"Reboot", [](Endpoint &e) { return e.reboot(2); }, "12 11 02", false},
        {"GetMapping", [](Endpoint &e) { return e.getMapping(0x0105); }, "13 11 01 05", false},
        {"SetMapping", [&](Endpoint &e) { return e.setMapping(0x0105, HubCom::mappingToWire(mapping)); },
         "14 11 01 05 07 06 05 04 03 02 01 00", false},
        {"GetKeyHead", [](Endpoint &e) { return e.getKeyHead(0x40); }, "15 11 40", false},
        {"SetKeyHead", [](Endpoint &e) { return e.setKeyHead(0x40, 0x0123); }, "16 11 40 01 23", false},
        {"SetParam", [](Endpoint &e) { return e.setParam(5, 3, 0x80000001); }, "17 11 05 03 80 00 00 01", false},
        {"SetTuningEntry",
         [](Endpoint &e) { return e.setTuningEntry(4, 0x0102030405060708, 0x1112131415161718); },
         "18 11 04 01 02 03 04 05 06 07 08 11 12 13 14 15 16 17 18", false},
        {"GetTuningEntry", [](Endpoint &e) { return e.getTuningEntry(2, 4); }, "19 11 02 04", false},
        {"GetIndexedData", [](Endpoint &e) { return e.getIndexedData(0x0020, 3); }, "1A 11 00 20 00 03", false},
        {"SetIndexedData", [&](Endpoint &e) { return e.setIndexedData(0x0020, 3, two, 2); },
         "1B 11 00 20 00 03 02 DE AD", false},
        {"SetLargeData", [&](Endpoint &e) { return e.setLargeData(0x0011, three, 3); },
         "1C 11 00 11 00 03 AA BB CC", true},
        {"QueryValue", [](Endpoint &e) { return e.queryValue(0x003B, 7); }, "1D 11 00 3B 00 00 00 07", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from last id 0x10, so the request must take 0x11, return it, and send
        // exactly one packet.
        setLastId(0x10);
        EXPECT_EQ(c.request(endpoint), 0x11);
        ASSERT_EQ(transport.sent.size(), 1u);
        EXPECT_EQ(hex(transport.sent[0].bytes), c.bytes);
        EXPECT_EQ(transport.sent[0].large, c.large);
        EXPECT_EQ(endpoint.lastRequestId(), 0x11);
    }
}

// SetData puts 5 bytes before the data, SetIndexedData 7 and SetLargeData 6. So 214, 212 and 894
// items give packets of 219, 219 and 900 bytes, the longest each path takes, and one more item is
// refused.
TEST_F(EndpointTest, DataItemsFollowTheSizeRule)
{
    const Bytes data(70000, 0x5A);
    struct Case
    {
        const char *name;
        std::function<uint8_t(Endpoint &, size_t)> request;
        size_t count;
        size_t packetLength; // 0: refused
    };
    const Case cases[] = {
        {"SetData at the limit", [&](Endpoint &e, size_t n) { return e.setData(1, data.data(), n); }, 214, 219},
        {"SetData one over", [&](Endpoint &e, size_t n) { return e.setData(1, data.data(), n); }, 215, 0},
        // 259 modulo 256 would be 3 bytes and pass; the true length fails.
        {"SetData past a byte", [&](Endpoint &e, size_t n) { return e.setData(1, data.data(), n); }, 259, 0},
        {"SetIndexedData at the limit", [&](Endpoint &e, size_t n) { return e.setIndexedData(1, 2, data.data(), n); },
         212, 219},
        {"SetIndexedData one over", [&](Endpoint &e, size_t n) { return e.setIndexedData(1, 2, data.data(), n); },
         213, 0},
        {"SetIndexedData past a byte",
         [&](Endpoint &e, size_t n) { return e.setIndexedData(1, 2, data.data(), n); }, 258, 0},
        {"SetLargeData at the limit", [&](Endpoint &e, size_t n) { return e.setLargeData(1, data.data(), n); }, 894,
         900},
        {"SetLargeData one over", [&](Endpoint &e, size_t n) { return e.setLargeData(1, data.data(), n); }, 895, 0},
        // 65546 bytes would pass as a 16-bit length of 16.
        {"SetLargeData past 16 bits", [&](Endpoint &e, size_t n) { return e.setLargeData(1, data.data(), n); },
         65536 + 10, 0},
        {"SetData without bytes", [](Endpoint &e, size_t n) { return e.setData(1, nullptr, n); }, 4, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setLastId(0x20);
        const uint8_t id = c.request(endpoint, c.count);
        if (c.packetLength == 0) {
            EXPECT_EQ(id, 0);
            EXPECT_TRUE(transport.sent.empty());
            EXPECT_EQ(endpoint.lastRequestId(), 0x20) << "a refused request takes no id";
        } else {
            EXPECT_EQ(id, 0x21);
            ASSERT_EQ(transport.sent.size(), 1u);
            EXPECT_EQ(transport.sent[0].bytes.size(), c.packetLength);
            // The last byte is a data byte, so the items were copied in full rather than cut to
            // fit.
            EXPECT_EQ(transport.sent[0].bytes.back(), 0x5A);
        }
    }
}

// 219 and 900, the packet limits of the test above, are the last lengths whose encoded size stays
// at or below 255 and 1033.
TEST_F(EndpointTest, TheSizeRuleFormula)
{
    // ((L * 8 + 22) / 7) + 2, worked out by hand.
    EXPECT_EQ(HubCom::encodedSize(2), 7u);      // 38 / 7 = 5
    EXPECT_EQ(HubCom::encodedSize(219), 255u);  // 1774 / 7 = 253
    EXPECT_EQ(HubCom::encodedSize(220), 256u);  // 1782 / 7 = 254
    EXPECT_EQ(HubCom::encodedSize(900), 1033u); // 7222 / 7 = 1031
    EXPECT_EQ(HubCom::encodedSize(901), 1034u); // 7230 / 7 = 1032
}

// Ids count up from 1, with 0 being the value before any request, and after 255 the next is 1. The
// id is the packet's second byte, as 05 01 01 shows for GetPipe of pipe 1.
TEST_F(EndpointTest, RequestIdsRunFromOneToTwoHundredFiftyFive)
{
    EXPECT_EQ(endpoint.lastRequestId(), 0);
    EXPECT_EQ(endpoint.handshake(), 1);
    EXPECT_EQ(endpoint.getValue(1), 2);
    setLastId(254);
    EXPECT_EQ(endpoint.getPipe(1), 255);
    EXPECT_EQ(endpoint.getPipe(1), 1) << "0 is never used";
    EXPECT_EQ(hex(transport.sent.back().bytes), "05 01 01");
}

TEST_F(EndpointTest, AHandshakeAnswerSetsTheSequence)
{
    // The answer returns its own id 7 and sets the last id to 0x2A, 42, so the next request takes
    // 43, 0x2B.
    EXPECT_EQ(receive("81 07 2A"), 7);
    EXPECT_EQ(endpoint.lastRequestId(), 42);
    EXPECT_EQ(endpoint.getValue(9), 43);
    EXPECT_EQ(hex(transport.sent.back().bytes), "03 2B 00 09");
    EXPECT_TRUE(listener.calls.empty());

    struct Case
    {
        const char *name;
        const char *packet;
    };
    // A handshake answer must be exactly three bytes. A handshake request from the peer, with or
    // without a byte, is dropped too, and unlike the other out-of-sequence requests below it draws
    // no status reply.
    const Case dropped[] = {
        {"short handshake answer", "81 07"},
        {"long handshake answer", "81 07 10 00"},
        {"handshake request of the peer", "01 07"},
        {"handshake request with a byte", "01 07 10"},
    };
    for (const Case &c : dropped) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(receive(c.packet), 0);
        EXPECT_EQ(endpoint.lastRequestId(), 43);
        // The one packet sent is the GetValue above; a dropped packet sends nothing back.
        EXPECT_EQ(transport.sent.size(), 1u);
    }
}

// Without a transport a request returns 0 and takes no id, unlike a transport that refuses, which
// still uses one up.
TEST_F(EndpointTest, WithoutATransportNothingIsSent)
{
    endpoint.setTransport(nullptr);
    const uint8_t data[] = {1};
    EXPECT_EQ(endpoint.handshake(), 0);
    EXPECT_EQ(endpoint.getValue(1), 0);
    EXPECT_EQ(endpoint.setData(1, data, 1), 0);
    EXPECT_EQ(endpoint.setLargeData(1, data, 1), 0);
    EXPECT_EQ(endpoint.lastRequestId(), 0);
    EXPECT_FALSE(endpoint.send(data, 1));
    EXPECT_FALSE(endpoint.sendLarge(data, 1));
}

TEST_F(EndpointTest, ARefusedPacketUsesUpItsId)
{
    // The transport refuses the packet: the request returns 0, yet id 1 is spent and the next
    // request takes 2.
    transport.accept = false;
    EXPECT_EQ(endpoint.getValue(1), 0);
    EXPECT_EQ(endpoint.lastRequestId(), 1);
    transport.accept = true;
    EXPECT_EQ(endpoint.getValue(1), 2);
}

TEST_F(EndpointTest, ResponsesReachTheListener)
{
    // Each answer follows the request it answers, sent with id 5.
    const std::function<uint8_t()> getValue = [this] { return endpoint.getValue(0x0102); };
    const std::function<uint8_t()> setValue = [this] { return endpoint.setValue(0x0102, 3); };
    const std::function<uint8_t()> getPipe = [this] { return endpoint.getPipe(7); };
    const std::function<uint8_t()> getHead = [this] { return endpoint.getPipelineHead(3); };
    const std::function<uint8_t()> getData = [this] { return endpoint.getData(49); };
    const std::function<uint8_t()> getIndexed = [this] { return endpoint.getIndexedData(32, 3); };
    const std::function<uint8_t()> getKeyHead = [this] { return endpoint.getKeyHead(64); };
    const std::function<uint8_t()> getMapping = [this] { return endpoint.getMapping(261); };
    const std::function<uint8_t()> getTuning = [this] { return endpoint.getTuningEntry(2, 4); };
    const std::function<uint8_t()> queryValue = [this] { return endpoint.queryValue(0x0102, 9); };
    struct Case
    {
        const char *name;
        // A reference to the std::function locals above, which outlive the table.
        const std::function<uint8_t()> &request;
        const char *packet;
        uint8_t result;
        const char *call; // "" when the listener is not called
    };
    // Fixed-size answers are refused when one byte short or long. 83 05 01 02 00 00 01 2C reports
    // key 0x0102 as 258 and value 0x012C as 300. A data count may be smaller than the bytes that
    // follow, with the rest ignored, but never larger.
    const Case cases[] = {
        {"GetValue", getValue, "83 05 01 02 00 00 01 2C", 5, "value 5 258 300"},
        {"GetValue of length 7", getValue, "83 05 01 02 00 00 01", 0, ""},
        {"GetValue with only the key", getValue, "83 05 01 02", 0, ""},
        {"GetValue of length 9", getValue, "83 05 01 02 00 00 01 2C 00", 0, ""},
        {"QueryValue answered as GetValue", queryValue, "83 05 01 02 00 00 01 2C", 5, "value 5 258 300"},
        {"Acknowledge", setValue, "82 05", 5, "ack 5"},
        {"Acknowledge with a byte", setValue, "82 05 00", 0, ""},
        {"GetPipe", getPipe, "85 05 07 0A 0B 03 02 01 00 07 06 05 04 09 08", 5,
         "pipe 5 7 [00 01 02 03 04 05 06 07 08 09 0A 0B]"},
        {"GetPipe with only the id", getPipe, "85 05 07", 0, ""},
        {"GetPipelineHead", getHead, "87 05 03 09", 5, "head 5 3 9"},
        {"GetPipelineHead with only the port", getHead, "87 05 03", 0, ""},
        {"GetData", getData, "8B 05 00 31 03 AA BB CC", 5, "data 5 49 [AA BB CC]"},
        {"GetData empty", getData, "8B 05 00 31 00", 5, "data 5 49 []"},
        {"GetData with bytes after the item", getData, "8B 05 00 31 02 AA BB CC", 5, "data 5 49 [AA BB]"},
        {"GetData count past the end", getData, "8B 05 00 31 04 AA BB CC", 0, ""},
        {"GetData without a count", getData, "8B 05 00 31", 0, ""},
        {"GetIndexedData", getIndexed, "9A 05 00 20 00 03 02 DE AD", 5, "indexed 5 32 3 [DE AD]"},
        {"GetIndexedData count past the end", getIndexed, "9A 05 00 20 00 03 03 DE AD", 0, ""},
        {"GetIndexedData without a count", getIndexed, "9A 05 00 20 00 03", 0, ""},
        {"GetKeyHead", getKeyHead, "95 05 40 01 23", 5, "keyhead 5 64 291"},
        {"GetKeyHead with only the key", getKeyHead, "95 05 40", 0, ""},
        {"GetMapping", getMapping, "93 05 01 05 07 06 05 04 03 02 01 00", 5, "mapping 5 261 0706050403020100"},
        {"GetMapping with only the index", getMapping, "93 05 01 05", 0, ""},
        {"GetTuningEntry", getTuning, "99 05 02 04 01 02 03 04 05 06 07 08 11 12 13 14 15 16 17 18", 5,
         "tuning 5 2 4 0102030405060708 1112131415161718"},
        {"GetTuningEntry with only slot and entry", getTuning, "99 05 02 04", 0, ""},
        {"id 0", getValue, "83 00 01 02 00 00 01 2C", 0, ""},
        {"one byte", getValue, "83", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setLastId(4);
        // setLastId(4) makes the request take id 5, which every answer below carries. The
        // request's own packet is then cleared.
        ASSERT_EQ(c.request(), 5);
        transport.sent.clear();
        EXPECT_EQ(receive(c.packet), c.result);
        // An empty call string means the answer must leave the listener untouched.
        if (*c.call) {
            ASSERT_EQ(listener.calls.size(), 1u);
            EXPECT_EQ(listener.calls[0], c.call);
        } else {
            EXPECT_TRUE(listener.calls.empty());
        }
        EXPECT_TRUE(transport.sent.empty()) << "no reply to a packet in sequence";
        // Taking or dropping an answer leaves the sequence at the request's id.
        EXPECT_EQ(endpoint.lastRequestId(), 5);
    }
}

// An answer with the request's id that is not the response the request asks for does not say the
// hub did it: an opcode of a later protocol, an Acknowledge of a read, another read's response,
// a write's own opcode. It reaches the listener as a refusal (code 255), never as an answer; the
// answers the request does ask for are still taken.
TEST_F(EndpointTest, AnAnswerThatIsNotTheRequestedResponseIsARefusal)
{
    const std::function<uint8_t()> setValue = [this] { return endpoint.setValue(0x0102, 3); };
    const std::function<uint8_t()> command = [this] { return endpoint.command(0, 2); };
    const std::function<uint8_t()> getValue = [this] { return endpoint.getValue(0x0102); };
    const std::function<uint8_t()> getPipe = [this] { return endpoint.getPipe(7); };
    struct Case
    {
        const char *name;
        const std::function<uint8_t()> &request;
        const char *packet;
    };
    const Case cases[] = {
        {"a write answered by an opcode of a later protocol", setValue, "9E 05"},
        {"a command answered by an opcode of a later protocol with bytes", command, "9F 05 01 02"},
        {"a write answered by a GetValue response", setValue, "83 05 01 02 00 00 00 03"},
        {"a write answered with its own opcode", setValue, "84 05"},
        {"a command answered with its own opcode", command, "8D 05"},
        {"a read answered by an Acknowledge", getValue, "82 05"},
        {"a read answered by another read's response", getPipe, "87 05 03 09"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setLastId(4);
        ASSERT_EQ(c.request(), 5);
        transport.sent.clear();
        EXPECT_EQ(receive(c.packet), 0);
        // The answer returns 0, and the listener hears a single refusal with code 255 for the
        // awaited id.
        EXPECT_EQ(listener.calls, std::vector<std::string>{"status 5 255"});
        EXPECT_TRUE(transport.sent.empty());
        EXPECT_EQ(endpoint.lastRequestId(), 5);
    }

    // A request of the peer that takes the awaited id (a handshake answer moved the sequence back
    // by one) is no answer either: a Status sent without its response bit refuses with its code.
    for (const auto &[packet, call] : {std::pair<const char *, const char *>{"00 05 06 00", "status 5 6"},
                                       {"00 05", "status 5 255"},
                                       {"1F 05", "status 5 255"}}) {
        SCOPED_TRACE(packet);
        setLastId(4);
        ASSERT_EQ(getValue(), 5);
        // Id 9 is out of sequence, yet the handshake answer is still taken and returns 9. It sets
        // the last id to 4, so a peer request with id 5 is now in sequence.
        EXPECT_EQ(receive("81 09 04"), 9);
        listener.calls.clear();
        EXPECT_EQ(receive(packet), 0);
        // A Status request carries its code in its third byte, 6 here. A short one or an unknown
        // opcode refuses with 255.
        EXPECT_EQ(listener.calls, std::vector<std::string>{call});
        EXPECT_EQ(endpoint.lastRequestId(), 5);
    }

    // A Handshake answer that happens to carry a read's id sets the sequence but does not answer
    // the read.
    setLastId(4);
    ASSERT_EQ(getValue(), 5);
    // The handshake answer with id 5 returns 0, since it does not answer the awaited read, yet it
    // still moves the last id to 9.
    EXPECT_EQ(receive("81 05 09"), 0);
    EXPECT_EQ(endpoint.lastRequestId(), 9);
    EXPECT_TRUE(listener.calls.empty());
    // The handshake's own answer still answers it.
    ASSERT_EQ(endpoint.handshake(), 10);
    // The handshake takes id 10, and its own answer, with id 0x0A adopting 10, returns 10.
    EXPECT_EQ(receive("81 0A 0A"), 10);
}

TEST_F(EndpointTest, ADataAnswerIsAtMostTwoHundredFiftyFiveBytes)
{
    // A count of 250 makes a 255-byte packet, 5 bytes of header plus the data, and is taken; 251
    // makes 256 bytes and is dropped before the listener.
    for (const size_t count : {size_t(250), size_t(251)}) {
        SCOPED_TRACE(count);
        setLastId(5);
        Bytes packet = {0x8B, 0x05, 0x00, 0x31, uint8_t(count)};
        packet.resize(5 + count, 0x77);
        EXPECT_EQ(endpoint.handlePacket(packet.data(), uint32_t(packet.size())), count == 250 ? 5 : 0);
        EXPECT_EQ(listener.calls.size(), count == 250 ? 1u : 0u);
    }
}

TEST_F(EndpointTest, StatusAnswersReportFailure)
{
    setLastId(5);
    // A status answer needs 4 bytes: opcode 0x80, id, code and a zero. It reaches the listener
    // even for id 9, which no request took, and returns 0 here without a reply or a change of
    // sequence.
    EXPECT_EQ(receive("80 05 07 00"), 0) << "a status never reports an accepted id";
    EXPECT_EQ(receive("80 09 03 00"), 0);
    EXPECT_EQ(receive("80 05 07"), 0);
    EXPECT_EQ(receive("80 05"), 0);
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"status 5 7", "status 9 3"}));
    EXPECT_TRUE(transport.sent.empty());
    EXPECT_EQ(endpoint.lastRequestId(), 5);
}

TEST_F(EndpointTest, AnAnswerOutOfSequenceIsAnsweredWithStatusOne)
{
    // Before any request the last id is 0, and so is the reply's.
    EXPECT_EQ(receive("82 01"), 0);
    // The status 1 reply carries the endpoint's own last id, not the packet's. That is 0 here, 4
    // after setLastId(4) for an answer with id 6, and 5 after a request with id 5 for an answer
    // with id 4.
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(hex(transport.sent[0].bytes), "80 00 01 00");
    transport.sent.clear();

    setLastId(4);
    EXPECT_EQ(receive("83 06 01 02 00 00 01 2C"), 0);
    EXPECT_TRUE(listener.calls.empty());
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(hex(transport.sent[0].bytes), "80 04 01 00");
    // The reply goes out on the plain send path, not the large one.
    EXPECT_FALSE(transport.sent[0].large);

    EXPECT_EQ(endpoint.getValue(1), 5);
    EXPECT_EQ(receive("82 04"), 0);
    EXPECT_EQ(hex(transport.sent.back().bytes), "80 05 01 00");
}

TEST_F(EndpointTest, RequestsOfThePeerTakeAnIdAndAreNotServed)
{
    setLastId(4);
    struct Case
    {
        const char *name;
        const char *packet;
        uint8_t result;
        uint8_t lastId;
        const char *reply; // "" for none
    };
    // Each request here advances the last id by one whatever id it carries, and none is served.
    // GetValue in sequence returns 0, while a Status request or an unknown opcode in sequence
    // returns its id. Out of sequence, 03 09 moves the last id from 5 to 6 and draws the status 1
    // reply with 06.
    const Case cases[] = {
        {"in sequence", "03 05 00 01", 0, 5, ""},
        {"out of sequence", "03 09 00 01", 0, 6, "80 06 01 00"},
        {"a status request in sequence", "00 07", 7, 7, ""},
        {"a later opcode in sequence", "1F 08", 8, 8, ""},
        {"a later opcode out of sequence", "1F 01", 0, 9, "80 09 01 00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        transport.sent.clear();
        EXPECT_EQ(receive(c.packet), c.result);
        EXPECT_EQ(endpoint.lastRequestId(), c.lastId);
        if (*c.reply) {
            ASSERT_EQ(transport.sent.size(), 1u);
            EXPECT_EQ(hex(transport.sent[0].bytes), c.reply);
        } else {
            EXPECT_TRUE(transport.sent.empty());
        }
    }
    EXPECT_TRUE(listener.calls.empty());
}

TEST_F(EndpointTest, ThePacketKeepsItsBareOpcode)
{
    setLastId(5);
    Bytes packet = unhex("83 05 01 02 00 00 01 2C");
    EXPECT_EQ(endpoint.handlePacket(packet.data(), uint32_t(packet.size())), 5);
    // handlePacket clears the response bit in the caller's buffer, so 0x83 becomes 0x03.
    EXPECT_EQ(packet[0], 0x03);
}

TEST_F(EndpointTest, WithoutAListenerAnswersAreStillTaken)
{
    endpoint.setListener(nullptr);
    setLastId(5);
    // With no listener the GetValue answer is still accepted and returns its id, and the status
    // answer still returns 0.
    EXPECT_EQ(receive("83 05 01 02 00 00 01 2C"), 5);
    EXPECT_EQ(receive("80 05 07 00"), 0);
}

TEST_F(EndpointTest, TheResponderSendsStatus)
{
    // status(0x33, 9) sends 80 33 09 00 and returns true; with the transport refusing it returns
    // false.
    EXPECT_TRUE(endpoint.responder().status(0x33, 9));
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(hex(transport.sent[0].bytes), "80 33 09 00");
    transport.accept = false;
    EXPECT_FALSE(endpoint.responder().status(0x33, 9));
}

} // namespace
