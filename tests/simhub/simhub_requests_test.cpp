// The simulated hub's answers to the editor's requests, through the editor's own endpoint:
// handshake and ids, values and data items, failures, timing faults and the request log.

#include "simhubrig.h"

#include <gtest/gtest.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_simhub_requests_test {

namespace {

using HubCom::Endpoint;

// Builds repeated hex fragments, such as " 11" 33 times, for the packet strings of the failure
// cases.
std::string repeat(const std::string &text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

TEST(SimHubRequests, HandshakeAnswersTheLastIdAndEveryAnswerEchoesItsId)
{
    HubRig rig;
    rig.endpoint.nextRequestId(); // the editor's next id is 2: the hub knows none yet
    // one() gives an empty string for the handshake, so the two id checks below show that it was
    // taken.
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.handshake(); }), "");
    EXPECT_EQ(rig.endpoint.lastRequestId(), 2);
    EXPECT_EQ(rig.hub.lastRequestId(), 2);

    // A raw handshake with id 42 is answered 81 2A 2A, and the next request carries 43.
    const std::vector<SimBytes> answers = rig.raw("01 2A");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(hex(answers[0]), "81 2A 2A");
    // GetValue carries a two-byte key and is answered with the key and a four-byte big-endian
    // value.
    const std::vector<SimBytes> value = rig.raw("03 2B 00 03");
    ASSERT_EQ(value.size(), 1u);
    EXPECT_EQ(hex(value[0]), "83 2B 00 03 00 00 00 01");
}

TEST(SimHubRequests, IdentityValuesAndDataItems)
{
    SimHubConfig config;
    config.serial = "ZT-0000001";
    config.firmwareVersion = simVersionWord(1, 16, 8);
    config.model = 2;
    config.deviceName = "Stage left";
    HubRig rig(config);
    rig.call([](Endpoint &e) { return e.handshake(); });

    struct Case
    {
        uint16_t key;
        int64_t value;
    };
    // Firmware 1.16.8 gives 0x00010810: major 1 in bits 16 and up, 0x10 = 16 in the low byte and 8
    // in the byte above it. Key 42 reports the same word.
    const Case cases[] = {
        {0, 0x00010000}, // hardware 1.0.0
        {1, 0x00010810}, // firmware 1.16.8: minor in bits 0-7, patch in bits 8-15
        {3, 2},
        {13, 2},
        {45, 6},
        {10, 256},
        {11, 17},
        {28, 8},
        {31, 512},
        {37, 8},
        {44, 255},
        {35, 0xFFFFFFFFll}, // no microtuning write open
        {55, 0x16D00C9C},
        {8, 0},
        {9, 1},
        {42, 0x00010810},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(rig.value(c.key), c.value);
    }
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.getData(2); }),
              "data # 2 [5A 54 2D 30 30 30 30 30 30 31]");
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.getData(51); }),
              "data # 51 [53 74 61 67 65 20 6C 65 66 74]");
    // Nothing changed on the hub: the changed-pipes item is empty.
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.getData(33); }),
              "data # 33 []");
}

TEST(SimHubRequests, FailuresAreAnsweredWithTheirStatusAndChangeNothing)
{
    HubRig rig;
    struct Case
    {
        const char *name;
        std::string packet;
        uint8_t status;
    };
    // Each packet is opcode, request id, then arguments. Every case uses its own id, from 05 to
    // 15, so each answer can be matched to its request.
    const Case cases[] = {
        {"unknown value key", "03 05 01 00", SIM_STATUS_UNKNOWN_KEY},
        {"read-only value", "04 06 00 01 00 00 00 00", SIM_STATUS_READ_ONLY},
        {"hold action above 3", "04 07 00 16 00 00 00 04", SIM_STATUS_BAD_ARGUMENT},
        {"preset selector beyond the slots", "04 08 00 2C 00 00 00 08", SIM_STATUS_BAD_ARGUMENT},
        {"GetValue one byte short", "03 09 00", SIM_STATUS_BAD_LENGTH},
        {"GetValue one byte long", "03 0A 00 01 00", SIM_STATUS_BAD_LENGTH},
        {"an opcode the editor never sends", "00 0B", SIM_STATUS_UNKNOWN_REQUEST},
        {"opcode above 29", "3F 0C", SIM_STATUS_UNKNOWN_REQUEST},
        {"pipeline head of port 17", "07 0D 11", SIM_STATUS_BAD_ARGUMENT},
        {"key head of key 128", "15 0E 80", SIM_STATUS_BAD_ARGUMENT},
        {"mapping beyond the table", "13 0F 02 00", SIM_STATUS_BAD_ARGUMENT},
        {"data item count running past the packet", "0C 10 00 19 05 01 02", SIM_STATUS_BAD_LENGTH},
        {"button message above its limit", "0C 11 00 19 21" + repeat(" 11", 33), SIM_STATUS_BAD_ARGUMENT},
        {"load of a slot that does not exist", "0D 12 00 01 00 00 00 08", SIM_STATUS_BAD_ARGUMENT},
        {"unknown command", "0D 13 00 09 00 00 00 00", SIM_STATUS_UNKNOWN_KEY},
        {"tuning entry without an open write", "18 14 00" + repeat(" 00", 16), SIM_STATUS_BAD_ARGUMENT},
        {"firmware erase in regular mode", "0F 15", SIM_STATUS_UNKNOWN_REQUEST},
    };
    const nlohmann::json before = rig.hub.dumpState();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SimBytes packet = unhex(c.packet);
        // exchange hands the bytes straight to the hub model, so malformed packets reach it
        // exactly as written.
        const std::vector<SimBytes> answers = rig.hub.exchange(packet);
        ASSERT_EQ(answers.size(), 1u);
        // A failure answer is 80, the request's id, the status and a zero byte.
        EXPECT_EQ(hex(answers[0]), hex(SimBytes{0x80, packet[1], c.status, 0x00}));
    }
    // The whole dumped state is unchanged, so no failing request wrote anything.
    EXPECT_EQ(rig.hub.dumpState(), before);
}

TEST(SimHubRequests, ForcedFailureAnswersItsStatusTheGivenNumberOfTimes)
{
    HubRig rig;
    rig.hub.failRequests(3, 5, 2, uint16_t(27)); // GetValue key 27 only
    EXPECT_EQ(rig.value(1), 0x00010810);         // another key is answered
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.getValue(27); }), rig.statusLine(5));
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.getValue(27); }), rig.statusLine(5));
    // After two forced failures the count has run out, and key 27 is answered with its real value.
    EXPECT_EQ(rig.value(27), 0);

    // Any SetValue, once; the value is not written.
    rig.hub.failRequests(4, 9, 1);
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.setValue(22, 2); }), rig.statusLine(9));
    EXPECT_EQ(rig.value(22), 0);
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.setValue(22, 2); }), rig.ack());
    EXPECT_EQ(rig.value(22), 2);

    // The log tells forced failures from the hub's own answers.
    std::vector<std::string> outcomes;
    for (const SimLogEntry &entry : rig.hub.requestLog())
        outcomes.push_back(entry.outcome);
    // There is one entry per request, in order: each rig.value call is one GetValue, giving eight
    // entries in all.
    EXPECT_EQ(outcomes, (std::vector<std::string>{"answered", "forced status 5", "forced status 5", "answered",
                                                  "forced status 9", "answered", "answered", "answered"}));
}

TEST(SimHubRequests, AnAnswerRewriterChangesOrDropsAnswersAfterTheRequestActed)
{
    HubRig rig;
    // GetValue answers claim key 9 with value 7; SetValue answers are dropped.
    rig.hub.setAnswerRewriter([](const SimBytes &request, SimBytes &answer) {
        // An 8-byte answer to opcode 3 is a GetValue answer: opcode, id, two key bytes and four
        // value bytes.
        if ((request[0] & 0x7F) == 3 && answer.size() == 8) {
            answer[2] = 0;
            answer[3] = 9;
            answer[4] = answer[5] = answer[6] = 0;
            answer[7] = 7;
        } else if ((request[0] & 0x7F) == 4) {
            answer.clear();
        }
    });
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.getValue(1); }), "value # 9 7");
    // The dropped SetValue answer leaves call() with nothing, yet the hub had already written the
    // value.
    EXPECT_TRUE(rig.call([](Endpoint &e) { return e.setValue(22, 2); }).empty());
    rig.hub.setAnswerRewriter(nullptr);
    EXPECT_EQ(rig.value(22), 2); // the dropped write acted all the same

    std::vector<std::string> outcomes;
    for (const SimLogEntry &entry : rig.hub.requestLog())
        outcomes.push_back(entry.outcome);
    // The third entry is the rig.value(22) read, made after the rewriter was removed.
    EXPECT_EQ(outcomes, (std::vector<std::string>{"answered (rewritten)", "answered (dropped)", "answered"}));
    EXPECT_TRUE(rig.hub.requestLog()[1].answer.empty());
}

TEST(SimHubRequests, SilenceDropsRequestsUntilItEnds)
{
    HubRig rig;
    rig.hub.goSilent(500);
    EXPECT_TRUE(rig.call([](Endpoint &e) { return e.getValue(1); }).empty());
    // At 499 ms the hub is still silent, so the handshake is dropped too.
    rig.clock->advance(499);
    EXPECT_TRUE(rig.call([](Endpoint &e) { return e.handshake(); }).empty());
    // Exactly 500 ms after goSilent the silence is over, and the next request is answered.
    rig.clock->advance(1);
    EXPECT_EQ(rig.value(1), 0x00010810);
    ASSERT_GE(rig.hub.requestLog().size(), 2u);
    EXPECT_EQ(rig.hub.requestLog()[0].outcome, "ignored: silent");
    EXPECT_EQ(rig.hub.requestLog()[1].outcome, "ignored: silent");
}

TEST(SimHubRequests, DelayedHandshakeHoldsItsAnswerAndWhatFollows)
{
    HubRig rig;
    rig.hub.setHandshakeDelay(20);
    EXPECT_TRUE(rig.call([](Endpoint &e) { return e.handshake(); }).empty());
    EXPECT_TRUE(rig.call([](Endpoint &e) { return e.getValue(3); }).empty()); // queued behind it
    // The due time is the rig clock's reading plus the 20 ms delay, 1020 here. The GetValue queued
    // behind the handshake has no earlier time.
    EXPECT_EQ(rig.hub.nextAnswerDueMs(), std::optional<uint64_t>(1020));
    rig.clock->advance(19);
    EXPECT_TRUE(rig.hub.takeAnswers().empty());
    rig.clock->advance(1);
    // At 20 ms both answers are released together, in request order.
    const std::vector<SimBytes> answers = rig.hub.takeAnswers();
    ASSERT_EQ(answers.size(), 2u);
    // The delayed handshake had id 1 and answers it as the last id; the GetValue that followed had
    // id 2.
    EXPECT_EQ(hex(answers[0]), "81 01 01");
    EXPECT_EQ(hex(answers[1]), "83 02 00 03 00 00 00 01");
    EXPECT_FALSE(rig.hub.nextAnswerDueMs());
}

TEST(SimHubRequests, PacketsTheHubIgnores)
{
    HubRig rig;
    struct Case
    {
        const char *name;
        std::string packet;
        const char *outcome;
    };
    // Each of these gets no answer at all, only a log entry: a request with id 0, a packet with
    // the response bit 0x80 set, and a packet too short to carry an id.
    const Case cases[] = {
        {"id 0", "03 00 00 01", "ignored: id 0"},
        {"a response", "80 05 01 00", "ignored: response"},
        {"one byte", "01", "ignored: short"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(rig.raw(c.packet).empty());
        EXPECT_EQ(rig.hub.requestLog().back().outcome, c.outcome);
    }
    rig.hub.unplug();
    EXPECT_TRUE(rig.raw("01 01").empty());
    EXPECT_EQ(rig.hub.requestLog().back().outcome, "ignored: unplugged");
    rig.hub.replug(true);
    EXPECT_EQ(rig.hub.usbSerial(), "FW_ZT-0000001");
    // After replug the hub answers again, and the handshake gets exactly one answer.
    EXPECT_EQ(rig.raw("01 02").size(), 1u);
}

TEST(SimHubRequests, OlderFirmwareLacksTheNewerKeys)
{
    SimHubConfig config;
    config.firmwareVersion = simVersionWord(1, 11, 4);
    HubRig rig(config);
    // Firmware 1.11.4 refuses key 45, data item 51 and indexed item 56, while older keys such as 9
    // still answer.
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.getValue(45); }), rig.statusLine(SIM_STATUS_UNKNOWN_KEY));
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.getData(51); }), rig.statusLine(SIM_STATUS_UNKNOWN_KEY));
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.getIndexedData(56, 0); }), rig.statusLine(SIM_STATUS_UNKNOWN_KEY));
    EXPECT_EQ(rig.value(9), 1);

    // A hub made with a name answers it whatever its firmware (the finder asks every hub).
    config.deviceName = "Studio";
    HubRig named(config);
    // GetData of item 0x33 is answered with the key, a count of 6 and then that many bytes. The
    // count matches the length of config.deviceName.
    const std::vector<SimBytes> answers = named.raw("0B 01 00 33");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(hex(answers[0]), "8B 01 00 33 06 53 74 75 64 69 6F");

    SimHubConfig newer;
    newer.firmwareVersion = simVersionWord(1, 16, 5);
    HubRig second(newer);
    // 1.16.5 already has key 45, but key 58 is refused, while item 50 is accepted both as data and
    // as a value.
    EXPECT_EQ(second.value(45), 6);
    // The newer probe format came with 1.16.8; the probe items themselves are always there.
    EXPECT_EQ(second.one([](Endpoint &e) { return e.setValue(58, 1); }), second.statusLine(SIM_STATUS_UNKNOWN_KEY));
    const uint8_t targets[4] = {};
    EXPECT_EQ(second.one([&](Endpoint &e) { return e.setData(50, targets, 4); }), second.ack());
    EXPECT_EQ(second.one([](Endpoint &e) { return e.setValue(50, 0); }), second.ack());
}

TEST(SimHubRequests, BootloaderServesIdentityAndItsTable)
{
    SimHubConfig config;
    config.mode = 1;
    config.firmwareVersion = simVersionWord(1, 0, 0);
    HubRig rig(config);
    // In mode 1 the hub still answers these identity keys and the serial item. Key 27 and the pipe
    // request are refused, each with its own status.
    EXPECT_EQ(rig.value(13), 1);
    EXPECT_EQ(rig.value(14), 2048);
    EXPECT_EQ(rig.value(15), 120);
    EXPECT_EQ(rig.value(41), 64);
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.getValue(27); }), rig.statusLine(SIM_STATUS_UNKNOWN_KEY));
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.getPipe(1); }), rig.statusLine(SIM_STATUS_UNKNOWN_REQUEST));
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.getData(2); }),
              "data # 2 [5A 54 2D 30 30 30 30 30 30 31]");
}

TEST(SimHubRequests, SettingsAreWrittenAndReadBack)
{
    HubRig rig;
    struct Case
    {
        uint16_t key;
        uint32_t value;
    };
    // Each key is written and read straight back through the same rig, so a key that stored a
    // different value fails under its own trace.
    const Case cases[] = {{22, 3}, {23, 0x81}, {29, 0x42}, {46, 1}, {55, 0x12345678}, {21, 1}, {34, 1}, {38, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(rig.one([&](Endpoint &e) { return e.setValue(c.key, c.value); }), rig.ack());
        EXPECT_EQ(rig.value(c.key), c.value);
    }
    const uint8_t message[3] = {0xB0, 0x07, 0x7F};
    EXPECT_EQ(rig.one([&](Endpoint &e) { return e.setData(25, message, 3); }), rig.ack());
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.getData(25); }),
              "data # 25 [B0 07 7F]");
    // 33 bytes is over the limit for item 25, the same limit that the 0x21-byte packet of the
    // failure cases runs into.
    const SimBytes tooLong(33, 0x11);
    EXPECT_EQ(rig.one([&](Endpoint &e) { return e.setData(25, tooLong.data(), tooLong.size()); }),
              rig.statusLine(SIM_STATUS_BAD_ARGUMENT));
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.command(3, 0); }), rig.ack());
}

} // namespace

} // namespace file_simhub_requests_test
