// The simulated hub's state as JSON: a dump loads back into an equal hub, and JSON that is not a
// state within the limits is refused with a reason, leaving the hub as it was.

#include "simhub/simhubcontrol.h"
#include "simhubrig.h"

#include <gtest/gtest.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_simhub_state_test {

namespace {

using HubCom::Endpoint;
using nlohmann::json;

// A hub with something in every part of its state, written through the link and the hub side.
void fillHub(HubRig &rig)
{
    // Each of the 12 record bytes differs from the others, so a round trip that swapped, shifted
    // or cut bytes would not compare equal.
    pipe_t record{};
    for (uint8_t i = 0; i < 12; ++i)
        record.bytes[i] = uint8_t(0xA0 + i);
    // Pipe 7 is filled before the next call names 7 again, so the head is set to a slot that holds
    // a record.
    rig.call([&](Endpoint &e) { return e.setPipe(7, record); });
    rig.call([](Endpoint &e) { return e.setPipelineHead(3, 7); });
    // The mapping uses all eight bytes and the top bit, so the dump must keep the full unsigned 64
    // bits for the comparisons below to hold.
    rig.call([](Endpoint &e) { return e.setMapping(9, 0x8001020304050607ull); });
    rig.call([](Endpoint &e) { return e.setKeyHead(64, 9); });
    rig.call([](Endpoint &e) { return e.command(0, 2); });
    const uint8_t name[] = {'P', 'o', 'r', 't'};
    // The same four bytes go to three indexed tables, one of them at index 31, so entries far from
    // the start survive the round trip as well.
    rig.call([&](Endpoint &e) { return e.setIndexedData(52, 31, name, sizeof name); });
    rig.call([&](Endpoint &e) { return e.setIndexedData(53, 4, name, sizeof name); });
    rig.call([&](Endpoint &e) { return e.setIndexedData(51, 0, name, sizeof name); });
    // The blob holds 0xFF and ends in a zero byte, bytes that a trimmed or text form could lose.
    const uint8_t blob[] = {0x01, 'a', 0xFF, 0x01, 0x00};
    rig.call([&](Endpoint &e) { return e.setIndexedData(56, 0, blob, sizeof blob); });
    rig.call([](Endpoint &e) { return e.setValue(39, 3); });
    const uint8_t text[] = {'a', 'b', 'c', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    rig.call([&](Endpoint &e) { return e.setIndexedData(40, 0, text, sizeof text); });
    // Key 35 selects a microtuning slot; the two entries below are written while it is 4.
    rig.call([](Endpoint &e) { return e.setValue(35, 4); });
    rig.call([](Endpoint &e) { return e.setTuningEntry(0, 3, 100 * 32768); });
    // The second entry carries the largest 64-bit value, which again needs the unsigned range in
    // JSON.
    rig.call([](Endpoint &e) { return e.setTuningEntry(1, 0xFFFFFFFFFFFFFFFFull, 7); });
    rig.call([&](Endpoint &e) { return e.setIndexedData(36, 0, text, sizeof text); });
    // The selector ends as 0xFFFFFFFF, and the load in the test still succeeds, while the refusal
    // list shows that 3 with a single slot is refused.
    rig.call([](Endpoint &e) { return e.setValue(35, 0xFFFFFFFF); });
    const uint8_t targets[] = {0, 7, 0, 3};
    rig.call([&](Endpoint &e) { return e.setData(50, targets, sizeof targets); });
    uint8_t filters[48];
    for (uint8_t i = 0; i < 48; ++i)
        filters[i] = i;
    // 48 bytes are the four 12-byte probe filters; counting values show which byte landed in which
    // filter.
    rig.call([&](Endpoint &e) { return e.setData(60, filters, sizeof filters); });
    const uint8_t message[] = {0x90, 0x40, 0x7F};
    rig.call([&](Endpoint &e) { return e.setData(25, message, sizeof message); });
    rig.call([](Endpoint &e) { return e.setValue(22, 2); });
    // This is written on the hub side, not through the endpoint; with the flag bit set, the dump
    // keeps the word as a number rather than as version text.
    rig.hub.setValue(1, 0x80010810); // a version word with its flag bit
}

TEST(SimHubState, DumpRoundTripsThroughJsonText)
{
    HubRig rig;
    fillHub(rig);
    const json dump = rig.hub.dumpState();
    // Printing with an indent of 2 and parsing back checks that the dump is plain JSON text and
    // loses nothing in print.
    const json reread = json::parse(dump.dump(2));
    EXPECT_EQ(reread, dump);

    SimHub other;
    std::string error;
    // The hub is fresh with the default configuration; on failure the reason lands in error and is
    // shown with the assertion.
    ASSERT_TRUE(other.loadState(reread, &error)) << error;
    EXPECT_EQ(other.state(), rig.hub.state());
    // Dumping the loaded hub must give the same JSON, not only an equal state.
    EXPECT_EQ(other.dumpState(), dump);
    // The loaded hub answers from the loaded state.
    EXPECT_EQ(other.exchange(unhex("05 01 07"))[0], rig.hub.exchange(unhex("05 01 07"))[0]);
    EXPECT_EQ(dump["values"]["0"], "1.0.0");
    // Compare the default hub below, whose key 1 is dumped as the text "1.16.8".
    EXPECT_EQ(dump["values"]["1"], 0x80010810u);
}

TEST(SimHubState, DumpLeavesOutEmptySlotsAndTrailingZeros)
{
    SimHub hub;
    const json dump = hub.dumpState();
    // Empty tables are dumped as empty objects, with no entry per unused slot.
    EXPECT_EQ(dump["active"]["pipes"], json::object());
    EXPECT_EQ(dump["active"]["mappings"], json::object());
    EXPECT_EQ(dump["active"]["annotations"], "");
    // Even a fresh hub dumps eight preset slots, within the 1 to 128 the loader accepts.
    EXPECT_EQ(dump["presets"].size(), 8u);
    EXPECT_EQ(dump["values"]["1"], "1.16.8");
    EXPECT_EQ(dump["serial"], "ZT-0000001");
}

TEST(SimHubState, BadStatesAreRefusedWithAReason)
{
    // Every case damages one field of a valid default dump, so the reason can name just that
    // field.
    const json good = SimHub().dumpState();
    struct Case
    {
        const char *name;
        std::function<void(json &)> damage;
        const char *reason;
    };
    const Case cases[] = {
        {"not an object", [](json &j) { j = json::array(); }, "state: not an object"},
        {"another format", [](json &j) { j["format"] = 2; }, "format: not 1"},
        {"a version text that is not one", [](json &j) { j["values"]["1"] = "1.16"; }, "values.1: not a version text"},
        {"a value above 32 bits", [](json &j) { j["values"]["12"] = 0x100000000ull; }, "values.12: above 4294967295"},
        {"a negative value", [](json &j) { j["values"]["12"] = -1; }, "values.12: not a non-negative integer"},
        {"a value key that is no number", [](json &j) { j["values"]["x"] = 1; }, "values: key \"x\" is not a decimal index"},
        {"a pipe id beyond the slots", [](json &j) { j["active"]["pipes"]["256"] = "000000000000000000000000"; },
         "active.pipes: key 256 is not below 256"},
        {"a record of 11 bytes", [](json &j) { j["active"]["pipes"]["1"] = "0000000000000000000000"; },
         "active.pipes.1: not 12 bytes"},
        {"odd hex", [](json &j) { j["deviceName"] = "abc"; }, "deviceName: not hex of at most 32 bytes"},
        {"a name of 33 bytes", [](json &j) { j["defaultPortNames"][0] = std::string(66, '4'); },
         "defaultPortNames[0]: not hex of at most 32 bytes"},
        {"heads of the wrong length", [](json &j) { j["active"]["heads"] = json::array({1, 2}); },
         "active.heads: not an array of 17 pipe ids"},
        {"no presets", [](json &j) { j["presets"] = json::array(); }, "presets: not an array of 1 to 128 presets"},
        {"a slot of another capacity", [](json &j) { j["presets"][1]["pipeCount"] = 32; },
         "presets[1]: capacity differs from the active preset's"},
        {"too many mappings", [](json &j) { j["active"]["mappingCount"] = 5000; }, "active.mappingCount: above 4096"},
        {"nine microtunings", [](json &j) { j["microtunings"] = json::array({{}, {}, {}, {}, {}, {}, {}, {}, {}}); },
         "microtunings: not an array of at most 8 slots"},
        {"128 tuning values",
         [](json &j) { j["microtunings"][0]["values"] = std::vector<int>(128, 1); },
         "microtunings[0]: values are not an array of at most 127 numbers"},
        {"a selector beyond the slots", [](json &j) { j["values"]["44"] = 8; }, "values.44: selects no preset slot"},
        {"a current preset beyond the slots", [](json &j) { j["values"]["27"] = 8; }, "values.27: names no preset slot"},
        {"a tuning write of a missing slot",
         [](json &j) {
             // Only one microtuning slot is left, so selector 3 points past it.
             j["microtunings"] = json::array({{{"values", json::array()}}});
             j["values"]["35"] = 3;
         },
         "values.35: selects no microtuning slot"},
        {"four probe filters of the wrong size", [](json &j) { j["probe"]["filters"][2] = "00"; },
         "probe.filters: not 12 bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps damage from one case out of the next.
        json state = good;
        c.damage(state);
        HubRig rig;
        // The snapshot is taken before the load, so a refused load must leave the hub exactly as
        // it was.
        const SimHubState before = rig.hub.state();
        std::string error;
        EXPECT_FALSE(rig.hub.loadState(state, &error));
        // The reason is compared as exact text, path included ("presets[1]", "values.35").
        EXPECT_EQ(error, c.reason);
        EXPECT_EQ(rig.hub.state(), before);
    }
}

TEST(SimHubState, LoadingARejectedPresetStopsTheEngine)
{
    HubRig rig;
    json state = rig.hub.dumpState();
    // Slot 0 must be empty: a record there is refused by the verifier.
    state["active"]["pipes"]["0"] = "000000000000000000000100"; // byte 10: type 1
    std::string error;
    // The JSON is within limits, so loadState returns true; the refusal comes afterwards, and its
    // effect shows only in value 8.
    ASSERT_TRUE(rig.hub.loadState(state, &error)) << error;
    EXPECT_EQ(rig.value(8), 4); // null pipe layout is invalid
}

} // namespace

} // namespace file_simhub_state_test
