// Microtunings on the simulated hub: the write of a slot (its requests and wire values, the name
// in chunks), what it refuses before sending anything, reading back, the cached slots the dialog
// reads through IMicrotuningSlots, and a write the hub fails.

#include "syncrig.h"

#include "pipes/imicrotuningslots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_zentrelsync_microtuning_test {

namespace {

using Lines = std::vector<std::string>;

// The hub's log with the tuning entries spelled out ("SetTuningEntry 01 [first second]").
Lines tuningLog(SyncRig &rig)
{
    return rig.withHub([](SimHub &h) {
        Lines lines;
        for (const SimLogEntry &entry : h.requestLog()) {
            const SimBytes &r = entry.request;
            // A request of 19 bytes whose first byte, with its top bit masked off, is
            // SetTuningEntry is printed by hand. Byte 2 is the entry's index and bytes 3 to 18 are
            // its two 64-bit fields, shown as one hex run. Every other request keeps the form
            // requestLine gives it.
            if (r.size() == 19 && (r[0] & 0x7F) == uint8_t(HubCom::Opcode::SetTuningEntry))
                lines.push_back("SetTuningEntry " + hex(r.data() + 2, 1) + " [" + hex(r.data() + 3, 16) + "]");
            else
                lines.push_back(requestLine(r));
        }
        return lines;
    });
}

// Eight bytes of a 64-bit big-endian field.
std::string u64(uint64_t value)
{
    // The most significant byte goes first: at i = 0 the shift is 56, so 1 prints as seven zero
    // bytes and then 01, the way the two fields lie in a tuning entry.
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(value >> (56 - 8 * i));
    return hex(bytes, 8);
}

// Builds the line tuningLog prints for one entry. The index is cut to one byte, which is enough
// for the at most 64 entries that 127 values and their count need.
std::string entry(int index, uint64_t first, uint64_t second)
{
    const uint8_t e = uint8_t(index);
    return "SetTuningEntry " + hex(&e, 1) + " [" + u64(first) + " " + u64(second) + "]";
}

// Builds the expected log line for one name chunk: key 36 at the given byte offset, with the
// chunk's bytes in hex.
std::string nameChunk(int offset, const std::string &bytes)
{
    return "SetIndexedData 36/" + std::to_string(offset) + " [" + hex(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size())
        + "]";
}

SimMicrotuning hubSlot(SyncRig &rig, size_t slot)
{
    // This is a copy of the slot the hub stores. at() throws on a slot past the hub's list, which
    // fails the test instead of reading out of range.
    return rig.withHub([slot](SimHub &h) { return h.state().microtunings.at(slot); });
}

TEST(ZentrelSyncMicrotuning, ThreeValuesGoOutAsTheirWireFormAndReadBackEqual)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    // Clears the log so it holds only the write and not the connect handshake.
    rig.clearLog();
    const std::vector<float> values = {100.0f, 200.5f, 300.0f};
    ASSERT_TRUE(rig.sync->writeMicrotuning(2, values, "Just"));

    // The write opens with the slot under key 35 and closes with 0xFFFFFFFF under the same key.
    // Entry 0 carries the count (3) and the first value; entry 1 carries the other two. Values go
    // out times 32768, so 100 becomes 3276800 and 200.5 becomes 6569984.
    const Lines expected = {
        "SetValue 35=2",
        entry(0, 3, 100 * 32768),
        entry(1, uint64_t(200.5 * 32768), 300 * 32768),
        nameChunk(0, std::string("Just\0\0\0\0", 8)),
        "SetValue 35=4294967295",
    };
    EXPECT_EQ(tuningLog(rig), expected);
    // The hub keeps only the three scaled values, without the count entry 0 carried.
    EXPECT_EQ(hubSlot(rig, 2).values, (std::vector<uint64_t>{3276800, 6569984, 9830400}));
    EXPECT_EQ(rig.sync->device().microtuningSlot, 255);
    // The close leaves the hub's write slot at 0xFFFFFFFF, so no write stays open after a success.
    EXPECT_EQ(rig.withHub([](SimHub &h) { return h.state().value(SimKey::TuningWriteSlot); }), 0xFFFFFFFFu);

    const Microtuning *cached = rig.sync->microtuning(2);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->description, "Just");
    // The cache keeps the floats as given, and they equal the read-back because each of them is an
    // exact multiple of 1/32768.
    EXPECT_EQ(cached->values, values);

    std::vector<float> read;
    ASSERT_TRUE(rig.sync->readMicrotuningValues(read, 2));
    EXPECT_EQ(read, values);
    EXPECT_EQ(rig.sync->readMicrotuningName(2), "Just");
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_CONNECTED);
}

TEST(ZentrelSyncMicrotuning, TheEntriesHoldTheCountAndPairsOfValues)
{
    struct Case
    {
        const char *name;
        std::vector<float> values;
        Lines entries;
    };
    // Values pair up after the count, so n values need (n + 2) / 2 entries, rounded down, and an
    // odd tail is padded with 0. With four values: count 4 and 1.0 (32768), then 2.0 and 3.0, then
    // 4.0 and 0. With no values, one all-zero entry still goes out.
    const Case cases[] = {
        {"no values", {}, {entry(0, 0, 0)}},
        {"one value", {1.5f}, {entry(0, 1, 49152)}},
        {"two values", {10.0f, 20.0f}, {entry(0, 2, 327680), entry(1, 655360, 0)}},
        {"four values", {1.0f, 2.0f, 3.0f, 4.0f},
         {entry(0, 4, 32768), entry(1, 65536, 98304), entry(2, 131072, 0)}},
        // 3 + 2^-16 is half a step of the wire above 3.
        {"a fraction below the wire's step is cut off", {0.00001f, 3.0000152587890625f}, {entry(0, 2, 0), entry(1, 98304, 0)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncRig rig;
        ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
        rig.clearLog();
        ASSERT_TRUE(rig.sync->writeMicrotuning(5, c.values, nullptr));
        Lines expected = {"SetValue 35=5"};
        expected.insert(expected.end(), c.entries.begin(), c.entries.end());
        expected.push_back("SetValue 35=4294967295");
        EXPECT_EQ(tuningLog(rig), expected);

        // The stale 99 makes the size check show that the read replaces the vector's contents; for
        // the empty case the vector must come back empty.
        std::vector<float> read = {99.0f};
        ASSERT_TRUE(rig.sync->readMicrotuningValues(read, 5));
        ASSERT_EQ(read.size(), c.values.size());
        for (size_t i = 0; i < read.size(); ++i)
            EXPECT_NEAR(read[i], c.values[i], 1.0 / 32768);
    }
}

TEST(ZentrelSyncMicrotuning, TheNameGoesOutInChunksOfEightWithItsZero)
{
    // 511 bytes and the zero make 512, exactly 64 chunks of 8.
    const std::string longest(511, 'n');
    struct Case
    {
        const char *name;
        const char *text; // null: no name
        Lines chunks;
    };
    // A name is sent as its bytes, a terminating zero, and zero padding up to a multiple of 8. A
    // null or empty name sends no chunk at all. "été" is five UTF-8 bytes, so three zeros fill its
    // one chunk.
    const Case cases[] = {
        {"no name", nullptr, {}},
        {"an empty name", "", {}},
        {"seven bytes fill one chunk with the zero", "Pelog 7", {nameChunk(0, std::string("Pelog 7\0", 8))}},
        {"eight bytes need a second chunk for the zero",
         "Slendro8",
         {nameChunk(0, "Slendro8"), nameChunk(8, std::string(8, '\0'))}},
        {"UTF-8 bytes", "\xC3\xA9t\xC3\xA9", {nameChunk(0, std::string("\xC3\xA9t\xC3\xA9\0\0", 8))}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncRig rig;
        ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
        rig.clearLog();
        ASSERT_TRUE(rig.sync->writeMicrotuning(1, {}, c.text));
        Lines expected = {"SetValue 35=1", entry(0, 0, 0)};
        expected.insert(expected.end(), c.chunks.begin(), c.chunks.end());
        expected.push_back("SetValue 35=4294967295");
        EXPECT_EQ(tuningLog(rig), expected);
        // A null text is expected to read back as a null QString, and the cache's description must
        // match what the hub returns.
        const QString name = c.text ? QString::fromUtf8(c.text) : QString();
        EXPECT_EQ(rig.sync->readMicrotuningName(1), name);
        EXPECT_EQ(rig.sync->microtuning(1)->description, name);
    }

    // The longest name: 63 full chunks and the last byte with the zero.
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    rig.clearLog();
    ASSERT_TRUE(rig.sync->writeMicrotuning(7, {}, longest.c_str()));
    EXPECT_EQ(rig.count("SetIndexedData 36/"), 64);
    // Index 65 is the last chunk: index 0 is the SetValue that opens the write, index 1 is the
    // single entry, and indexes 2 to 65 are the 64 chunks.
    EXPECT_EQ(tuningLog(rig).at(65), nameChunk(504, std::string("nnnnnnn\0", 8)));
    EXPECT_EQ(rig.sync->readMicrotuningName(7), QString::fromStdString(longest));
}

TEST(ZentrelSyncMicrotuning, WhatTheHubCannotHoldIsRefusedWithNothingSent)
{
    const std::string tooLong(512, 'x');
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char *name;
        uint8_t slot;
        std::vector<float> values;
        const char *text;
    };
    // Each case goes one past a limit that still works: slots below 8 on this rig, 127 values, a
    // 511-byte name. Values must be finite, not negative, and their scaled form must fit in 64
    // bits: 2^49 × 32768 is 2^64.
    const Case cases[] = {
        {"slot 8", 8, {100.0f}, "x"},
        {"128 values", 0, std::vector<float>(128, 1.0f), "x"},
        {"a name of 512 bytes", 0, {100.0f}, tooLong.c_str()},
        {"a negative value", 0, {100.0f, -0.5f}, "x"},
        {"not a number", 0, {nan}, "x"},
        {"infinity", 0, {100.0f, inf}, "x"},
        {"minus infinity", 0, {-inf}, "x"},
        {"a value too large for 64 bits", 0, {float(std::ldexp(1.0, 49))}, "x"},
    };
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    // A known slot 0 lets every refusal be checked to leave the cache untouched.
    ASSERT_TRUE(rig.sync->writeMicrotuning(0, {50.0f}, "kept"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rig.clearLog();
        EXPECT_FALSE(rig.sync->writeMicrotuning(c.slot, c.values, c.text));
        // The refusal happens before any request, so even the SetValue that opens the write is
        // absent.
        EXPECT_EQ(rig.log(), Lines());
        EXPECT_EQ(rig.sync->microtuning(0)->description, "kept");
        EXPECT_EQ(rig.sync->microtuning(0)->values, std::vector<float>{50.0f});
    }
    // The largest value the wire carries, and 127 values, still go.
    EXPECT_TRUE(rig.sync->writeMicrotuning(0, {float(std::ldexp(1.0, 48))}, nullptr));
    EXPECT_TRUE(rig.sync->writeMicrotuning(0, std::vector<float>(127, 1.0f), nullptr));
    EXPECT_EQ(hubSlot(rig, 0).values.size(), 127u);

    // Nothing goes out without a hub.
    rig.sync->disconnectDevice();
    rig.clearLog();
    // With no hub the write fails before anything reaches the log.
    EXPECT_FALSE(rig.sync->writeMicrotuning(0, {1.0f}, "x"));
    EXPECT_EQ(rig.log(), Lines());
}

TEST(ZentrelSyncMicrotuning, ANameWithoutItsZeroEndsAtAnEmptyAnswer)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    // The name is loaded straight into the hub state as exactly 16 bytes with no terminating zero.
    rig.withHub([](SimHub &h) {
        SimHubState state = h.state();
        const std::string name = "Sixteen bytes!!!";
        state.microtunings[3].name.assign(name.begin(), name.end());
        h.loadState(state);
    });
    rig.clearLog();
    EXPECT_EQ(rig.sync->readMicrotuningName(3), "Sixteen bytes!!!");
    // The offsets step by 8 from the start of slot 3's name. Two reads carry the 16 bytes, and the
    // third gets an empty answer, which ends the name.
    EXPECT_EQ(rig.log(), (Lines{"GetIndexedData 36/24576", "GetIndexedData 36/24584", "GetIndexedData 36/24592"}));
}

TEST(ZentrelSyncMicrotuning, TheMirrorIsTheDialogsSlots)
{
    SimHubConfig config;
    // The hub reports four slots, so valid indexes are 0 to 3, and index 4 must give nullptr
    // rather than a slot.
    config.microtuningCount = 4;
    SyncRig rig(config);
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    IMicrotuningSlots *tunings = rig.sync.get();
    EXPECT_EQ(tunings->microtuningCount(), 4);
    ASSERT_NE(tunings->microtuning(3), nullptr);
    EXPECT_TRUE(tunings->microtuning(3)->isEmpty());
    EXPECT_EQ(tunings->microtuning(4), nullptr);

    ASSERT_TRUE(tunings->writeMicrotuning(3, {0.0f, 111.73f}, "Meantone"));
    EXPECT_EQ(tunings->microtuning(3)->description, "Meantone");
    EXPECT_EQ(tunings->microtuning(3)->values, (std::vector<float>{0.0f, 111.73f}));

    // A reconnect reads the slots back from the hub.
    rig.sync->disconnectDevice();
    // Disconnecting empties the slots the dialog sees.
    EXPECT_EQ(tunings->microtuningCount(), 0);
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    ASSERT_NE(tunings->microtuning(3), nullptr);
    EXPECT_EQ(tunings->microtuning(3)->description, "Meantone");
    ASSERT_EQ(tunings->microtuning(3)->values.size(), 2u);
    // The reconnect reads the value off the wire, so 111.73 comes back only within one step of
    // truncation.
    EXPECT_NEAR(tunings->microtuning(3)->values[1], 111.73f, 1.0 / 32768);
}

TEST(ZentrelSyncMicrotuning, AWriteTheHubFailsDropsTheLink)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    QSignalSpy errors(rig.sync.get(), &ZentrelSync::errorOccured);
    // Makes the hub fail the next three SetTuningEntry requests with a bad-argument status.
    rig.withHub([](SimHub &h) { h.failRequests(uint8_t(HubCom::Opcode::SetTuningEntry), SIM_STATUS_BAD_ARGUMENT, 3); });
    rig.clearLog();
    EXPECT_FALSE(rig.sync->writeMicrotuning(4, {1.0f, 2.0f, 3.0f}, "lost"));
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_DISCONNECTED);
    ASSERT_EQ(errors.count(), 1);
    // The one error signal carries the hub's status code.
    EXPECT_EQ(errors.at(0).at(0).toInt(), SIM_STATUS_BAD_ARGUMENT);
    // The first try and two more, each followed by a resync handshake; nothing after.
    EXPECT_EQ(rig.count("SetTuningEntry"), 3);
    // The write stops at the failed entry and never reaches the name.
    EXPECT_EQ(rig.count("SetIndexedData 36/"), 0);

    // The next connect closes the write the hub was left in.
    rig.withHub([](SimHub &h) { h.clearFaults(); });
    rig.clearLog();
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    // Exactly one closing SetValue 35 is sent during the connect, and it ends the write the failed
    // attempt left open on the hub.
    EXPECT_EQ(rig.count("SetValue 35=4294967295"), 1);
}

} // namespace

} // namespace file_zentrelsync_microtuning_test
