// Presets on the simulated hub: the upload of the editor's stores and the read-back into a fresh
// heap (requests, progress, status, results), a full preset both ways byte for byte, stored
// slots, the failures of each step, cancelling, and hub answers that a read-back must not
// believe: ids past the capacity, answers for something else, and links that run in a loop.

#include "hubpresetfixture.h"
#include "samestores.h"
#include "syncrig.h"

#include "pipecore/midipipeline.h"

#include <gtest/gtest.h>

#include <functional>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_zentrelsync_preset_test {

namespace {

using Lines = std::vector<std::string>;

// Replaces the hub's state through fn(SimHubState &).
void editHubState(SyncRig &rig, const std::function<void(SimHubState &)> &fn)
{
    // Copies the hub's state, lets fn change the copy, and loads the copy back, so the hub sees
    // the edit as one whole-state replacement.
    rig.withHub([&](SimHub &h) {
        SimHubState state = h.state();
        fn(state);
        h.loadState(state);
    });
}

pipe_t inputOn(port_t port)
{
    // The pipe is zero-initialized first, so bytes that input_init does not set stay 0.
    pipe_t p{};
    input_init(&p, port);
    return p;
}

pipe_t transposeBy(int8_t semitones)
{
    // The pipe is zeroed first for the same reason before transpose_init fills it.
    pipe_t p{};
    transpose_init(&p, semitones);
    return p;
}

std::vector<int> intsOf(const QSignalSpy &spy)
{
    // Collects the first argument of each emitted signal, in order.
    std::vector<int> values;
    for (const QList<QVariant> &call : spy)
        values.push_back(call.at(0).toInt());
    return values;
}

std::vector<ZentrelSync::Status> statusesOf(const QSignalSpy &spy)
{
    // Does the same for the first argument of statusChanged, read as a Status.
    std::vector<ZentrelSync::Status> values;
    for (const QList<QVariant> &call : spy)
        values.push_back(call.at(0).value<ZentrelSync::Status>());
    return values;
}


// ---- Upload --------------------------------------------------------------------------------------

TEST(ZentrelSyncPreset, UploadingAnEmptyStoreSends149Requests)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    rig.clearLog();
    HeapPipes empty(256, 512);
    QSignalSpy maximum(rig.sync.get(), &ZentrelSync::maximumChanged);
    QSignalSpy progress(rig.sync.get(), &ZentrelSync::progressChanged);
    QSignalSpy status(rig.sync.get(), &ZentrelSync::statusChanged);
    // The -99 shows that the upload writes the result and does not just leave it alone.
    int32_t result = -99;
    EXPECT_TRUE(rig.sync->uploadPreset(empty.store(), empty, &result));
    EXPECT_EQ(result, 0);

    // The batch is opened (key 12 = 1) and slot 0 cleared. Then all 17 pipeline heads and all 128
    // key heads are set even when empty, the batch is closed (key 12 = 0) and the verdict read
    // (key 8). That is 2 + 17 + 128 + 2 = 149 requests.
    Lines expected = {"SetValue 12=1", "SetPipe 0 [00 00 00 00 00 00 00 00 00 00 00 00]"};
    for (int list = 0; list < 17; ++list)
        expected.push_back("SetPipelineHead " + std::to_string(list) + "=0");
    for (int key = 0; key < 128; ++key)
        expected.push_back("SetKeyHead " + std::to_string(key) + "=0");
    expected.push_back("SetValue 12=0");
    expected.push_back("GetValue 8");
    EXPECT_EQ(expected.size(), 149u);
    EXPECT_EQ(rig.log(), expected);
    // Progress runs from 1 to 128, one short of the maximum of 129.
    EXPECT_EQ(intsOf(maximum), (std::vector<int>{129})); // slot 0 counts
    ASSERT_EQ(progress.count(), 128);
    EXPECT_EQ(progress.first().at(0).toInt(), 1);
    EXPECT_EQ(progress.last().at(0).toInt(), 128);
    EXPECT_EQ(statusesOf(status), (std::vector<ZentrelSync::Status>{ZentrelSync::STATUS_SYNCING, ZentrelSync::STATUS_IN_SYNC}));
}

TEST(ZentrelSyncPreset, AFullPresetUploadedAndReadBackIsByteIdentical)
{
    const std::unique_ptr<HeapPipes> preset = makeFullPreset();
    // The preset is checked by the local verifier first, so any failure later comes from the
    // transfer and not from the preset.
    ASSERT_EQ(preset->store().usedSlotCount(), 256); // 255 pipes and slot 0
    ASSERT_EQ(preset->usedCount(), 511);
    MidiPipeline verifier;
    ASSERT_EQ(MidiPipeline::reset(verifier, &preset->store(), preset.get()), 0);

    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    rig.clearLog();
    QSignalSpy maximum(rig.sync.get(), &ZentrelSync::maximumChanged);
    QSignalSpy progress(rig.sync.get(), &ZentrelSync::progressChanged);
    int32_t result = -99;
    ASSERT_TRUE(rig.sync->uploadPreset(preset->store(), *preset, &result));
    EXPECT_EQ(result, 0);
    // The maximum is 256 slots + 511 mappings + 128 keys = 895. Progress counts the 255 pipes
    // without slot 0 and reaches 894.
    EXPECT_EQ(intsOf(maximum), (std::vector<int>{256 + 511 + 128}));
    EXPECT_EQ(progress.count(), 255 + 511 + 128);
    EXPECT_EQ(progress.last().at(0).toInt(), 255 + 511 + 128);
    // 2 opening requests, 17 heads, 255 pipes, 128 key heads, 511 mappings, and 2 closing
    // requests: 915 in all.
    EXPECT_EQ(rig.log().size(), size_t(2 + 17 + 255 + 128 + 511 + 2));
    // The hub's own check of what it received reports 0.
    EXPECT_EQ(rig.withHub([](SimHub &h) { return h.verifyResult(); }), 0);

    // The read-back's maximum counts the pipes and mappings in use as the mirror last read them.
    ASSERT_TRUE(rig.sync->refreshValue(DeviceKey::PipesInUse));
    ASSERT_TRUE(rig.sync->refreshValue(DeviceKey::MappingsInUse));
    rig.clearLog();
    maximum.clear();
    progress.clear();
    QSignalSpy status(rig.sync.get(), &ZentrelSync::statusChanged);
    // ACTIVE_PRESET reads the preset the hub runs now, not a stored slot.
    const QSharedPointer<HeapPipes> back = rig.sync->readPreset(ZentrelSync::ACTIVE_PRESET, &result);
    ASSERT_TRUE(back);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(sameStores(*back, *preset));
    EXPECT_EQ(intsOf(maximum), (std::vector<int>{256 + 511 + 128}));
    EXPECT_EQ(progress.last().at(0).toInt(), 255 + 511 + 128);
    // A read-back that succeeds moves the status through SYNCING to IN_SYNC, the same as an
    // upload.
    EXPECT_EQ(statusesOf(status), (std::vector<ZentrelSync::Status>{ZentrelSync::STATUS_SYNCING, ZentrelSync::STATUS_IN_SYNC}));
    // Port 3 carries several rows: each input's chain was read through the link of the one before.
    int inputsOnPort3 = 0;
    // The callback returns true on every call (the count is always above 0), so the walk visits
    // every member of list 3.
    back->store().forEachListMember(3, [&](pipe_id_t, const pipe_t &) { return ++inputsOnPort3 > 0; });
    EXPECT_GE(inputsOnPort3, 2);
    // The read-back's requests: 17 heads and every pipe once, a non-source tick-list member read
    // again through the list, 128 key heads and 511 mappings.
    EXPECT_EQ(rig.count("GetPipelineHead"), 17);
    EXPECT_EQ(rig.count("GetPipe "), 255 + 1);
    EXPECT_EQ(rig.count("GetKeyHead"), 128);
    EXPECT_EQ(rig.count("GetMapping"), 511);
}

TEST(ZentrelSyncPreset, AFailedStepEndsTheUploadWithItsCodeAndTheLink)
{
    // Builds a fault that replaces the hub's answer to each matching request with a four-byte
    // answer carrying status 5 and the request's second byte. Every case therefore expects 5 in
    // the error signal.
    const auto statusFor = [](HubCom::Opcode opcode, std::function<bool(const SimBytes &)> match) {
        return [opcode, match](SimHub &h) {
            h.setAnswerRewriter([opcode, match](const SimBytes &request, SimBytes &answer) {
                if (request[0] == uint8_t(opcode) && match(request))
                    answer = {0x80, request[1], 5, 0};
            });
        };
    };
    const auto always = [](const SimBytes &) { return true; };
    struct Case
    {
        const char *name;
        std::function<void(SimHub &)> fault;
        int32_t result;
    };
    // The request bytes pick out the step: for SetValue, byte 3 is the key and byte 7 the low byte
    // of the value; for SetPipe, byte 2 is the pipe id. Each step has its own result code, and
    // every one of them drops the link.
    const Case cases[] = {
        {"opening the batch", statusFor(HubCom::Opcode::SetValue, [](const SimBytes &r) { return r[3] == 12 && r[7] == 1; }), -2},
        {"clearing slot 0", statusFor(HubCom::Opcode::SetPipe, [](const SimBytes &r) { return r[2] == 0; }), -21},
        {"a pipeline head", statusFor(HubCom::Opcode::SetPipelineHead, always), -3},
        {"a pipe", statusFor(HubCom::Opcode::SetPipe, [](const SimBytes &r) { return r[2] != 0; }), -4},
        {"a key head", statusFor(HubCom::Opcode::SetKeyHead, always), -5},
        {"a mapping", statusFor(HubCom::Opcode::SetMapping, always), -6},
        {"closing the batch", statusFor(HubCom::Opcode::SetValue, [](const SimBytes &r) { return r[3] == 12 && r[7] == 0; }), -7},
        {"reading the verdict", statusFor(HubCom::Opcode::GetValue, [](const SimBytes &r) { return r[3] == 8; }), -8},
    };
    const std::unique_ptr<HeapPipes> preset = makeFullPreset();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncRig rig;
        ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
        rig.withHub(c.fault);
        QSignalSpy errors(rig.sync.get(), &ZentrelSync::errorOccured);
        // The result starts at 0, so the expected negative code must come from the upload itself.
        int32_t result = 0;
        EXPECT_FALSE(rig.sync->uploadPreset(preset->store(), *preset, &result));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(intsOf(errors), (std::vector<int>{5}));
        EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_DISCONNECTED);
    }
}

TEST(ZentrelSyncPreset, ARejectedUploadLeavesTheHubsPipesEmpty)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    // A row whose Input leads back to itself.
    HeapPipes looped(256, 512);
    // The Input's next link is its own id 1, and it heads list 0. The hub's verifier rejects this,
    // although every request is accepted.
    pipe_t input = inputOn(0);
    pipe_set_next(&input, 1);
    looped.store().setPipe(1, input);
    looped.store().setPipelineHead(0, 1, false);
    rig.clearLog();
    QSignalSpy status(rig.sync.get(), &ZentrelSync::statusChanged);
    int32_t result = 0;
    EXPECT_FALSE(rig.sync->uploadPreset(looped.store(), looped, &result));
    // A rejection by the hub's verifier comes back as a positive result, unlike the negative step
    // codes.
    EXPECT_GT(result, 0);
    const Lines log = rig.log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "GetValue 8");
    // After the verdict the hub's store is cleared, which leaves only slot 0 in use.
    EXPECT_EQ(log.back(), "ClearStore 0");
    EXPECT_TRUE(rig.withHub([](SimHub &h) { return h.state().active.usedPipeSlots() == 1; }));
    // The link stays up, but the status falls back to CONNECTED, not IN_SYNC.
    EXPECT_EQ(statusesOf(status), (std::vector<ZentrelSync::Status>{ZentrelSync::STATUS_SYNCING, ZentrelSync::STATUS_CONNECTED}));
}

TEST(ZentrelSyncPreset, AMappingChainThatLoopsInTheStoreCancelsTheUploadWithMinus6)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    // With only 8 mapping records, the walk of key 4's chain (2, 3, 2, …) must stop by the
    // capacity.
    HeapPipes store(256, 8);
    mapping_t m = mapping_free();
    mapping_set_pipe(&m, 1);
    mapping_set_link(&m, 3);
    store.setMappingRaw(2, mapping_word0(&m), mapping_word1(&m));
    mapping_set_link(&m, 2);
    store.setMappingRaw(3, mapping_word0(&m), mapping_word1(&m));
    store.setKeyHeadRaw(4, 2);
    rig.clearLog();
    int32_t result = 0;
    EXPECT_FALSE(rig.sync->uploadPreset(store.store(), store, &result));
    EXPECT_EQ(result, -6);
    // At most as many SetMapping requests as the store has records, so the loop cannot send
    // forever.
    EXPECT_LE(rig.count("SetMapping"), 8);
    EXPECT_EQ(rig.log().back(), "ClearStore 0");
    EXPECT_EQ(rig.count("SetValue 12=0"), 1);
    // Unlike a hub failure, a loop found in the local store closes the batch, clears the hub and
    // keeps the link.
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_CONNECTED);
}

TEST(ZentrelSyncPreset, ACancelledUploadClosesTheBatchAndClearsTheHubsPipes)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    const std::unique_ptr<HeapPipes> preset = makeFullPreset();
    // The receiver context is the sync object, so the connection goes away with it. Cancelling at
    // progress 3 stops the upload before the fourth pipe.
    QObject::connect(rig.sync.get(), &ZentrelSync::progressChanged, rig.sync.get(), [&](int progress) {
        if (progress == 3)
            rig.sync->cancel();
    });
    rig.clearLog();
    int32_t result = -99;
    EXPECT_FALSE(rig.sync->uploadPreset(preset->store(), *preset, &result));
    // A cancel is not an error: the result stays 0 while the call returns false.
    EXPECT_EQ(result, 0);
    // Slot 0 is cleared and three pipes are sent, and no key head follows.
    EXPECT_EQ(rig.count("SetPipe "), 1 + 3);
    EXPECT_EQ(rig.count("SetKeyHead"), 0);
    const Lines log = rig.log();
    ASSERT_GE(log.size(), 2u);
    // The batch is closed first and the hub's store is cleared after it.
    EXPECT_EQ(log[log.size() - 2], "SetValue 12=0");
    EXPECT_EQ(log.back(), "ClearStore 0");
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_CONNECTED);
    EXPECT_TRUE(rig.withHub([](SimHub &h) { return h.state().active.usedPipeSlots() == 1; }));
}

TEST(ZentrelSyncPreset, NothingIsSentWhileDisconnected)
{
    SyncRig rig;
    HeapPipes empty(256, 512);
    int32_t result = 0;
    // With no connect, both calls give -1 and send nothing.
    EXPECT_FALSE(rig.sync->uploadPreset(empty.store(), empty, &result));
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(rig.sync->readPreset(ZentrelSync::ACTIVE_PRESET, &result));
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(rig.log().empty());
}

// ---- Read-back -----------------------------------------------------------------------------------

TEST(ZentrelSyncPreset, TheReadBackOfAnEmptyHubAsksForEveryHeadThenNamesAndComments)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    editHubState(rig, [](SimHubState &s) {
        // Port name 2 and a one-comment annotation blob are loaded straight into the hub, so the
        // read-back must fetch them.
        s.active.portNames[2] = {'D', 'R', 'U', 'M', 'S'};
        const QByteArray blob = encodeAnnotations({{0x0102, QStringLiteral("ab")}}, 1024);
        std::copy(blob.begin(), blob.end(), s.active.annotations.begin());
    });
    rig.clearLog();
    QSignalSpy maximum(rig.sync.get(), &ZentrelSync::maximumChanged);
    int32_t result = -99;
    const QSharedPointer<HeapPipes> heap = rig.sync->readPreset(ZentrelSync::ACTIVE_PRESET, &result);
    ASSERT_TRUE(heap);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(heap->store().count(), 256);
    EXPECT_EQ(heap->capacity(), 512);
    // The maximum is slot 0 + 0 pipes in use + 128 keys.
    EXPECT_EQ(intsOf(maximum), (std::vector<int>{1 + 0 + 128}));

    // Key 44 = 255 selects the active preset and key 12 = 2 opens the read. The 17 list heads and
    // 128 key heads follow; with every head empty, no pipe or mapping is asked for. After the
    // close come 32 port names, the selector again, and the 1024-byte annotation blob in reads of
    // 100 at offsets 0 to 1000.
    Lines expected = {"SetValue 44=255", "GetValue 27", "SetValue 12=2"};
    for (int port = 0; port < 17; ++port)
        expected.push_back("GetPipelineHead " + std::to_string(port));
    for (int key = 0; key < 128; ++key)
        expected.push_back("GetKeyHead " + std::to_string(key));
    expected.push_back("SetValue 12=0");
    for (int index = 0; index < 32; ++index)
        expected.push_back("GetIndexedData 52/" + std::to_string(index));
    expected.push_back("SetValue 44=255");
    for (int offset = 0; offset < 1024; offset += 100)
        expected.push_back("GetIndexedData 56/" + std::to_string(offset));
    EXPECT_EQ(rig.log(), expected);

    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_IN_SYNC);
    // Group 0, port 2 is the name loaded at index 2.
    EXPECT_EQ(rig.sync->presetPortName(0, 2), "DRUMS");
    EXPECT_EQ(rig.sync->annotations(), (Annotations{{0x0102, QStringLiteral("ab")}}));
}

TEST(ZentrelSyncPreset, AHeadThatIsNotASourceIsReadButNotStored)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(1), ZentrelSync::CONNECT_OK); // no verification of what is read
    editHubState(rig, [](SimHubState &s) {
        // The Transpose at 7 links on to 8 and heads list 2, which only a source may head.
        s.active.pipes[7] = transposeBy(2);
        pipe_set_next(&s.active.pipes[7], 8);
        s.active.pipes[8] = transposeBy(3);
        s.active.heads[2] = 7;
    });
    rig.clearLog();
    int32_t result = -99;
    const QSharedPointer<HeapPipes> heap = rig.sync->readPreset(ZentrelSync::ACTIVE_PRESET, &result);
    ASSERT_TRUE(heap);
    EXPECT_EQ(heap->store().pipelineHead(2), 7);
    EXPECT_EQ(heap->store().pipe(7), pipe_t{});
    EXPECT_EQ(heap->store().pipe(8), pipe_t{});
    // Pipe 7 is read once to learn what heads the list; since it is no source, its chain is not
    // followed and 8 is never asked for.
    EXPECT_EQ(rig.count("GetPipe 7"), 1);
    EXPECT_EQ(rig.count("GetPipe 8"), 0);
}

// The heap takes the capacities the hub reports: none at all, or more pipe slots than 8-bit ids
// can name (cut to 256).
TEST(ZentrelSyncPreset, TheHeapTakesTheHubsCapacitiesWithPipeSlotsAtMost256)
{
    struct Case
    {
        const char *name;
        uint32_t pipeSlots;
        uint32_t mappingRecords;
        uint16_t heapSlots;
    };
    const Case cases[] = {
        {"nothing", 0, 0, 0},
        {"more slots than ids", 300, 40, 256},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncRig rig;
        rig.withHub([&](SimHub &h) {
            // Rewrites the 8-byte answers to GetValue for key 10 (pipe slots) and key 31 (mapping
            // records), writing the value big-endian into bytes 4 to 7. 0xFFFFFFFF marks every
            // other key as left alone.
            h.setAnswerRewriter([c](const SimBytes &request, SimBytes &answer) {
                if (request[0] != uint8_t(HubCom::Opcode::GetValue) || answer.size() != 8)
                    return;
                const uint32_t value = request[3] == 10 ? c.pipeSlots : request[3] == 31 ? c.mappingRecords : 0xFFFFFFFF;
                if (value == 0xFFFFFFFF)
                    return;
                for (int i = 0; i < 4; ++i)
                    answer[4 + i] = uint8_t(value >> (24 - 8 * i));
            });
        });
        ASSERT_EQ(rig.connect(1), ZentrelSync::CONNECT_OK);
        int32_t result = -99;
        const QSharedPointer<HeapPipes> heap = rig.sync->readPreset(ZentrelSync::ACTIVE_PRESET, &result);
        ASSERT_TRUE(heap);
        EXPECT_EQ(result, 0);
        // 300 pipe slots are cut to 256, and 0 stays 0.
        EXPECT_EQ(heap->store().count(), c.heapSlots);
        EXPECT_EQ(heap->capacity(), c.mappingRecords);
        EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_IN_SYNC);
    }
}

TEST(ZentrelSyncPreset, AReadBackTheVerifierRejectsGivesItsResult)
{
    // A Transpose at the head of list 0: the read-back keeps the head, not the record.
    const auto wrongList = [](SimHubState &s) {
        s.active.pipes[1] = transposeBy(1);
        s.active.heads[0] = 1;
    };
    {
        SyncRig rig;
        ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
        editHubState(rig, wrongList);
        QSignalSpy status(rig.sync.get(), &ZentrelSync::statusChanged);
        int32_t result = 0;
        EXPECT_FALSE(rig.sync->readPreset(ZentrelSync::ACTIVE_PRESET, &result));
        // With verification on, the bad head fails with the verifier's own code and the status
        // goes back to CONNECTED.
        EXPECT_EQ(result, MidiPipeline::InputPipeInvalid);
        EXPECT_EQ(statusesOf(status), (std::vector<ZentrelSync::Status>{ZentrelSync::STATUS_SYNCING, ZentrelSync::STATUS_CONNECTED}));
    }
    SyncRig rig;
    ASSERT_EQ(rig.connect(1), ZentrelSync::CONNECT_OK);
    editHubState(rig, wrongList);
    int32_t result = -99;
    // connect(1) skips verification, so the same state reads back and the status becomes IN_SYNC.
    EXPECT_TRUE(rig.sync->readPreset(ZentrelSync::ACTIVE_PRESET, &result));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_IN_SYNC);
}

TEST(ZentrelSyncPreset, ACancelledReadBackClosesItAndReturnsNoHeap)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    const std::unique_ptr<HeapPipes> preset = makeFullPreset();
    // A null result pointer is accepted by the upload.
    ASSERT_TRUE(rig.sync->uploadPreset(preset->store(), *preset, nullptr));
    QObject::connect(rig.sync.get(), &ZentrelSync::progressChanged, rig.sync.get(), [&](int progress) {
        if (progress == 2)
            rig.sync->cancel();
    });
    rig.clearLog();
    int32_t result = -99;
    EXPECT_FALSE(rig.sync->readPreset(ZentrelSync::ACTIVE_PRESET, &result));
    EXPECT_EQ(result, 0);
    // Cancelling at progress 2 stops after the second pipe, before any key head. The read is
    // closed with key 12 = 0 and no heap comes back.
    EXPECT_EQ(rig.count("GetPipe "), 2);
    EXPECT_EQ(rig.count("GetKeyHead"), 0);
    EXPECT_EQ(rig.log().back(), "SetValue 12=0");
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_CONNECTED);
}

TEST(ZentrelSyncPreset, AFailedReadOfEachStepGivesItsCode)
{
    struct Case
    {
        const char *name;
        uint8_t opcode;
        std::optional<uint32_t> afterPipes; // the failing GetPipe is the chained one
        int32_t result;
    };
    const Case cases[] = {
        {"a pipeline head", uint8_t(HubCom::Opcode::GetPipelineHead), std::nullopt, -2},
        {"the first pipe of a row", uint8_t(HubCom::Opcode::GetPipe), std::nullopt, -3},
        {"a chained pipe", uint8_t(HubCom::Opcode::GetPipe), 1, -4},
        {"a key head", uint8_t(HubCom::Opcode::GetKeyHead), std::nullopt, -5},
        {"a mapping", uint8_t(HubCom::Opcode::GetMapping), std::nullopt, -6},
    };
    const std::unique_ptr<HeapPipes> preset = makeFullPreset();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncRig rig;
        ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
        ASSERT_TRUE(rig.sync->uploadPreset(preset->store(), *preset, nullptr));
        // The counter sits in a shared_ptr so that the copy of the lambda the hub holds keeps
        // counting across calls. With after = 0 every matching request fails; with after = 1 the
        // first GetPipe passes and the chained one fails.
        auto seen = std::make_shared<uint32_t>(0);
        const uint8_t opcode = c.opcode;
        const uint32_t after = c.afterPipes.value_or(0);
        rig.withHub([&](SimHub &h) {
            h.setAnswerRewriter([seen, opcode, after](const SimBytes &request, SimBytes &answer) {
                if (request[0] == opcode && (*seen)++ >= after)
                    answer = {0x80, request[1], 5, 0};
            });
        });
        QSignalSpy errors(rig.sync.get(), &ZentrelSync::errorOccured);
        int32_t result = 0;
        EXPECT_FALSE(rig.sync->readPreset(ZentrelSync::ACTIVE_PRESET, &result));
        // The read-back's codes are -2 to -6 for heads, first pipes, chained pipes, key heads and
        // mappings; each of them also drops the link.
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(intsOf(errors), (std::vector<int>{5}));
        EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_DISCONNECTED);
    }
}

// Hub answers the read-back must not believe. Each fails with its step's code and no heap; the
// link stays up, the read-back is closed on the hub and the status goes back to 1; nothing past
// the capacity is ever asked for.
TEST(ZentrelSyncPreset, HostileAnswersFailTheReadBackCleanly)
{
    const auto linkPipe = [](pipe_t &p, pipe_id_t next) { pipe_set_next(&p, next); };
    // Byte 2 of an Input pipe is set directly to the next source's id, the link the read-back
    // follows from one input on a port to the next.
    const auto linkSource = [](pipe_t &p, pipe_id_t next) { p.bytes[2] = next; };
    const auto chainedMapping = [](uint16_t link) {
        mapping_t m = mapping_free();
        mapping_set_pipe(&m, 2);
        mapping_set_link(&m, link);
        return m;
    };
    // Rewrites one field of the first answer of an opcode.
    const auto rewriteFirst = [](HubCom::Opcode opcode, size_t at, uint8_t value) {
        return [opcode, at, value](SimHub &h) {
            auto done = std::make_shared<bool>(false);
            h.setAnswerRewriter([opcode, at, value, done](const SimBytes &request, SimBytes &answer) {
                if (!*done && request[0] == uint8_t(opcode) && answer.size() > at) {
                    answer[at] = value;
                    *done = true;
                }
            });
        };
    };
    struct Case
    {
        const char *name;
        std::function<void(SimHubState &)> state;
        std::function<void(SimHub &)> rewrite;
        int32_t result;
    };
    // The hub has 64 pipes and 64 mappings, so valid ids are 0 to 63 and a link of 64 is already
    // out of range. The rewrites change byte 2 or 3 of an answer, which the read-back compares
    // with what it asked for.
    const Case cases[] = {
        {"a head past the capacity", {}, rewriteFirst(HubCom::Opcode::GetPipelineHead, 3, 64), -2},
        {"a head answered for another list", {}, rewriteFirst(HubCom::Opcode::GetPipelineHead, 2, 9), -2},
        {"a source link past the capacity",
         [&](SimHubState &s) {
             s.active.pipes[1] = inputOn(0);
             linkSource(s.active.pipes[1], 64);
             s.active.heads[0] = 1;
         },
         {}, -3},
        {"source links in a loop",
         [&](SimHubState &s) {
             s.active.pipes[1] = inputOn(0);
             s.active.pipes[2] = inputOn(0);
             linkSource(s.active.pipes[1], 2);
             linkSource(s.active.pipes[2], 1);
             s.active.heads[0] = 1;
         },
         {}, -3},
        {"a pipe answered for another id", [](SimHubState &s) {
             s.active.pipes[1] = inputOn(0);
             s.active.heads[0] = 1;
         },
         rewriteFirst(HubCom::Opcode::GetPipe, 2, 3), -3},
        {"a chain link past the capacity",
         [&](SimHubState &s) {
             s.active.pipes[1] = inputOn(0);
             linkPipe(s.active.pipes[1], 200);
             s.active.heads[0] = 1;
         },
         {}, -4},
        {"a chain in a loop",
         [&](SimHubState &s) {
             s.active.pipes[1] = inputOn(0);
             s.active.pipes[2] = transposeBy(1);
             s.active.pipes[3] = transposeBy(2);
             linkPipe(s.active.pipes[1], 2);
             linkPipe(s.active.pipes[2], 3);
             linkPipe(s.active.pipes[3], 2);
             s.active.heads[0] = 1;
         },
         {}, -4},
        {"a chain back to its source",
         [&](SimHubState &s) {
             s.active.pipes[1] = inputOn(0);
             s.active.pipes[2] = transposeBy(1);
             linkPipe(s.active.pipes[1], 2);
             linkPipe(s.active.pipes[2], 1);
             s.active.heads[0] = 1;
         },
         {}, -4},
        {"a key head past the capacity", [](SimHubState &s) { s.active.keyHeads[5] = 64; }, {}, -5},
        {"a key head answered for another key", {}, rewriteFirst(HubCom::Opcode::GetKeyHead, 2, 77), -5},
        {"a mapping link at the capacity itself",
         [&](SimHubState &s) {
             s.active.mappings[3] = chainedMapping(64);
             s.active.keyHeads[0] = 3;
         },
         {}, -6},
        {"a mapping link far past the capacity",
         [&](SimHubState &s) {
             s.active.mappings[3] = chainedMapping(0x7FFF);
             s.active.keyHeads[0] = 3;
         },
         {}, -6},
        {"mapping links in a loop",
         [&](SimHubState &s) {
             s.active.mappings[3] = chainedMapping(4);
             s.active.mappings[4] = chainedMapping(3);
             s.active.keyHeads[0] = 3;
         },
         {}, -6},
        {"a mapping answered for another index",
         [&](SimHubState &s) {
             s.active.mappings[3] = chainedMapping(0);
             s.active.keyHeads[0] = 3;
         },
         rewriteFirst(HubCom::Opcode::GetMapping, 3, 9), -6},
    };
    SimHubConfig small;
    small.pipeCount = 64;
    small.mappingCount = 64;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncRig rig(small);
        ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
        if (c.state)
            editHubState(rig, c.state);
        if (c.rewrite)
            rig.withHub(c.rewrite);
        rig.clearLog();
        QSignalSpy errors(rig.sync.get(), &ZentrelSync::errorOccured);
        int32_t result = 0;
        EXPECT_FALSE(rig.sync->readPreset(ZentrelSync::ACTIVE_PRESET, &result));
        EXPECT_EQ(result, c.result);
        // Untrusted answers are no link failure: no error signal, and the status stays CONNECTED.
        EXPECT_EQ(errors.count(), 0);
        EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_CONNECTED);
        const Lines log = rig.log();
        // The read is always closed on the hub, whichever step failed.
        EXPECT_EQ(log.back(), "SetValue 12=0");
        // The bound of 200 requests shows that no loop was walked without end.
        EXPECT_LT(log.size(), 200u);
        for (const std::string &line : log) {
            for (const std::string prefix : {"GetPipe ", "GetMapping "}) {
                // rfind at position 0 tests for the prefix; every pipe or mapping id asked for
                // must lie below the capacity of 64.
                if (line.rfind(prefix, 0) == 0) {
                    EXPECT_LT(std::stoul(line.substr(prefix.size())), 64u) << line;
                }
            }
        }
    }
}

// ---- Stored slots and preset data ----------------------------------------------------------------

TEST(ZentrelSyncPreset, ASlotThatHoldsNothingIsNotRead)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    rig.clearLog();
    int32_t result = 0;
    // Slot 5 is empty on a fresh hub, so each of the three calls asks key 43 about slot 5 and
    // stops there. readPreset gives -7.
    EXPECT_FALSE(rig.sync->readPreset(5, &result));
    EXPECT_EQ(result, -7);
    EXPECT_TRUE(rig.sync->presetDescription(5).isEmpty());
    QString names[32];
    EXPECT_FALSE(rig.sync->readPresetPortNames(names, 5));
    EXPECT_EQ(rig.log(), (Lines{"QueryValue 43 5", "QueryValue 43 5", "QueryValue 43 5"}));
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_CONNECTED);
}

TEST(ZentrelSyncPreset, AStoredSlotIsReadUnderItsSelectorAndTheStatusStays)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    const std::unique_ptr<HeapPipes> preset = makeFullPreset();
    ASSERT_TRUE(rig.sync->uploadPreset(preset->store(), *preset, nullptr));
    // The full preset is stored in slot 2, and the mask is refreshed so the mirror knows slot 2
    // holds something.
    ASSERT_TRUE(rig.sync->storePreset(2, false));
    ASSERT_TRUE(rig.sync->refreshValue(DeviceKey::StoredSlotMask));
    // The active preset changes; the slot keeps the stored one.
    HeapPipes empty(256, 512);
    ASSERT_TRUE(rig.sync->uploadPreset(empty.store(), empty, nullptr));
    editHubState(rig, [](SimHubState &s) {
        const std::string text = "Slot two";
        s.presets[2].description.assign(text.begin(), text.end());
    });
    // Sets the status by hand so the test can show that reading a stored slot leaves the status
    // alone.
    rig.sync->setStatus(ZentrelSync::STATUS_CONNECTED);
    rig.clearLog();
    QSignalSpy status(rig.sync.get(), &ZentrelSync::statusChanged);
    int32_t result = -99;
    const QSharedPointer<HeapPipes> heap = rig.sync->readPreset(2, &result);
    ASSERT_TRUE(heap);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(sameStores(*heap, *preset));
    EXPECT_EQ(status.count(), 0);
    const Lines log = rig.log();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "QueryValue 43 2");
    EXPECT_EQ(log[1], "SetValue 44=2");
    // The read checks the slot, selects it under key 44, and at the end selects the active preset
    // again with 255.
    EXPECT_EQ(log.back(), "SetValue 44=255");

    rig.clearLog();
    EXPECT_EQ(rig.sync->presetDescription(2), "Slot two");
    // A description is read as its length (key 39), then as chunks under key 40; "Slot two" is 8
    // bytes and fits in one.
    EXPECT_EQ(rig.log(), (Lines{"QueryValue 43 2", "SetValue 44=2", "GetValue 39", "GetIndexedData 40/0", "SetValue 44=255"}));
}

TEST(ZentrelSyncPreset, PresetDataAnswersThatDoNotFitFailTheRead)
{
    const auto rewrite = [](std::function<void(const SimBytes &, SimBytes &)> fn) {
        return [fn](SimHub &h) { h.setAnswerRewriter(fn); };
    };
    const auto isLengthRead = [](const SimBytes &r) { return r[0] == uint8_t(HubCom::Opcode::GetValue) && r[3] == 39; };
    const auto isChunkRead = [](const SimBytes &r) {
        return r[0] == uint8_t(HubCom::Opcode::GetIndexedData) && r[3] == 40;
    };
    struct Case
    {
        const char *name;
        std::function<void(SimHub &)> fault;
    };
    const Case cases[] = {
        {"a length negative as 16 bits", rewrite([&](const SimBytes &r, SimBytes &a) {
             if (isLengthRead(r)) {
                 a[6] = 0x80;
                 a[7] = 0x00;
             }
         })},
        {"a length above the limit", rewrite([&](const SimBytes &r, SimBytes &a) {
             if (isLengthRead(r)) {
                 a[6] = 0x04;
                 a[7] = 0x01;
             }
         })},
        {"a length for another key", rewrite([&](const SimBytes &r, SimBytes &a) {
             if (isLengthRead(r))
                 a[3] = 38;
         })},
        {"a chunk longer than what is left", rewrite([&](const SimBytes &r, SimBytes &a) {
             // The 11-byte description reads in two chunks, at indexes 0 and 8. The rewrite spoils
             // only the second one, where 3 bytes are left.
             if (isChunkRead(r) && r[5] == 8) {
                 a[6] = 8; // three bytes were left
                 a.resize(7 + 8, 'x');
             }
         })},
        {"a chunk for another index", rewrite([&](const SimBytes &r, SimBytes &a) {
             if (isChunkRead(r) && r[5] == 8)
                 a[5] = 16;
         })},
        {"an empty chunk", rewrite([&](const SimBytes &r, SimBytes &a) {
             if (isChunkRead(r) && r[5] == 8) {
                 a[6] = 0;
                 a.resize(7);
             }
         })},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncRig rig;
        ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
        editHubState(rig, [](SimHubState &s) {
            const std::string text = "Eleven char";
            s.active.description.assign(text.begin(), text.end());
        });
        // The description reads correctly before the fault is set, so the later failure comes from
        // the rewritten answer.
        ASSERT_EQ(rig.sync->presetDescription(ZentrelSync::ACTIVE_PRESET), "Eleven char");
        rig.withHub(c.fault);
        EXPECT_TRUE(rig.sync->presetDescription(ZentrelSync::ACTIVE_PRESET).isEmpty());
        QByteArray out = "stale";
        EXPECT_FALSE(rig.sync->readPresetData(out, ZentrelSync::ACTIVE_PRESET, 1024, DeviceKey::Description,
                                              DeviceKey::DescriptionLength));
        // On failure the output is emptied, not left at the stale value.
        EXPECT_TRUE(out.isEmpty());
        // A bad data answer fails the read but does not drop the link.
        EXPECT_TRUE(rig.sync->isConnected());
    }
}

// ---- Comments and port names ---------------------------------------------------------------------

TEST(ZentrelSyncPreset, CommentsAreWrittenInChunksOf100AndReadBack)
{
    struct Case
    {
        const char *name;
        int textBytes; // one comment; the blob is its text + 4 bytes
        Lines chunks;
    };
    const auto chunk = [](int index, int count) {
        return "SetIndexedData 56/" + std::to_string(index) + "/" + std::to_string(count);
    };
    // The blob is the text plus 4 bytes. 246 gives 250 bytes, sent in chunks of 100, 100 and 50.
    // 196 gives exactly 200, with no empty third chunk. No comments at all still send one zero
    // byte at offset 0.
    const Case cases[] = {
        {"250 bytes", 246, {chunk(0, 100), chunk(100, 100), chunk(200, 50)}},
        {"200 bytes", 196, {chunk(0, 100), chunk(100, 100)}},
        {"no comments", -1, {"SetIndexedData 56/0 [00]"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncRig rig;
        ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
        rig.clearLog();
        Annotations comments;
        if (c.textBytes >= 0)
            comments.insert(0x0300, QString(c.textBytes, QLatin1Char('c')));
        ASSERT_TRUE(rig.sync->writeAnnotations(comments));
        Lines sent;
        for (const SimLogEntry &entry : rig.withHub([](SimHub &h) { return h.requestLog(); })) {
            const std::string line = requestLine(entry.request);
            // The request carries 7 bytes before the data. A one-byte chunk keeps its full line;
            // longer ones are cut at the first space after column 15 and get their byte count
            // appended.
            const size_t count = entry.request.size() - 7;
            sent.push_back(count == 1 ? line : line.substr(0, line.find(' ', 15)) + "/" + std::to_string(count));
        }
        EXPECT_EQ(sent, c.chunks);
        EXPECT_EQ(rig.sync->readAnnotations(ZentrelSync::ACTIVE_PRESET), comments);
    }
}

TEST(ZentrelSyncPreset, FirmwareWithoutCommentsOrNamesSendsNothingForThem)
{
    // This firmware lacks comments and port names. Writing them reports success, reading them
    // gives empty results and clears stale names, and nothing is sent.
    SyncRig rig(hubWithFirmware(1, 12, 0));
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    rig.clearLog();
    EXPECT_TRUE(rig.sync->writeAnnotations({{1, QStringLiteral("x")}}));
    EXPECT_TRUE(rig.sync->readAnnotations(ZentrelSync::ACTIVE_PRESET).isEmpty());
    QString names[32];
    names[4] = QStringLiteral("OLD");
    EXPECT_TRUE(rig.sync->readPresetPortNames(names, ZentrelSync::ACTIVE_PRESET));
    EXPECT_TRUE(names[4].isEmpty());
    EXPECT_TRUE(rig.log().empty());
}

TEST(ZentrelSyncPreset, PresetPortNamesAreWrittenReadAndMirrored)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    rig.clearLog();
    EXPECT_TRUE(rig.sync->setPresetPortName(1, 3, QStringLiteral("KEYS")));
    // Group 1, port 3 is index 19 (16 × 1 + 3), and the name goes out as its four bytes.
    EXPECT_EQ(rig.log(), (Lines{"SetIndexedData 52/19 [4B 45 59 53]"}));
    // 33 bytes, a group or a port out of range: refused, nothing sent.
    rig.clearLog();
    EXPECT_FALSE(rig.sync->setPresetPortName(0, 1, QString(33, QLatin1Char('A'))));
    // 16 'é' are 32 UTF-8 bytes, so one more 'A' makes 33 and is refused. Groups are 0 to 1 and
    // ports 0 to 15.
    EXPECT_FALSE(rig.sync->setPresetPortName(0, 1, QString(16, QChar(0x00E9)) + QLatin1Char('A')));
    EXPECT_FALSE(rig.sync->setPresetPortName(2, 1, QStringLiteral("A")));
    EXPECT_FALSE(rig.sync->setPresetPortName(0, 16, QStringLiteral("A")));
    EXPECT_TRUE(rig.log().empty());
    EXPECT_TRUE(rig.sync->setPresetPortName(0, 1, QString(16, QChar(0x00E9)))); // 32 bytes

    // The mirror answers while the document mirrors the hub.
    EXPECT_TRUE(rig.sync->presetPortName(1, 3).isEmpty());
    rig.sync->setStatus(ZentrelSync::STATUS_IN_SYNC);
    EXPECT_EQ(rig.sync->presetPortName(1, 3), "KEYS");
    EXPECT_TRUE(rig.sync->presetPortName(1, 16).isEmpty());

    editHubState(rig, [](SimHubState &s) { s.active.portNames[5] = {'P', 'A', 'D'}; });
    rig.clearLog();
    QString names[32];
    ASSERT_TRUE(rig.sync->readPresetPortNames(names, ZentrelSync::ACTIVE_PRESET));
    EXPECT_EQ(names[5], "PAD");
    EXPECT_EQ(names[19], "KEYS");
    EXPECT_EQ(names[1], QString(16, QChar(0x00E9)));
    const Lines log = rig.log();
    // One selector request and then 32 name reads, one per index.
    ASSERT_EQ(log.size(), 33u);
    EXPECT_EQ(log[0], "SetValue 44=255");
    EXPECT_EQ(log[32], "GetIndexedData 52/31");
    // Reading the names also updates the mirror.
    EXPECT_EQ(rig.sync->presetPortName(0, 5), "PAD");
}

TEST(ZentrelSyncPreset, DefaultPortNamesGoThroughTheDeviceInformationWithTheStoredSlotsDescription)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    editHubState(rig, [](SimHubState &s) {
        // The description of slot 0 must survive setting the default port names.
        s.values[SimKey::StoredSlotMask] = 1; // slot 0, the stored slot, holds a preset
        const std::string text = "Kept";
        s.presets[0].description.assign(text.begin(), text.end());
    });
    rig.clearLog();
    QString names[32];
    names[16] = QStringLiteral("SYNTH");
    ASSERT_TRUE(rig.sync->setDefaultPortNames(names));
    const Lines log = rig.log();
    ASSERT_GE(log.size(), 8u);
    // The stored slot's description is read first, under the slot selector, and the active preset
    // is selected again. Slot 0 is then selected to write it back with its length 4 under key 39.
    EXPECT_EQ(log[0], "QueryValue 43 0");
    EXPECT_EQ(log[3], "GetIndexedData 40/0");
    EXPECT_EQ(log[4], "SetValue 44=255");
    EXPECT_EQ(log[5], "SetValue 44=0");
    EXPECT_EQ(log[6], "SetValue 38=1");
    EXPECT_EQ(log[7], "SetValue 39=4");
    EXPECT_EQ(rig.withHub([](SimHub &h) { return h.state().defaultPortNames[16]; }), (SimBytes{'S', 'Y', 'N', 'T', 'H'}));
    EXPECT_EQ(rig.withHub([](SimHub &h) { return h.state().presets[0].description; }), (SimBytes{'K', 'e', 'p', 't'}));
    // The default names are served from the mirror only once the status is IN_SYNC.
    rig.sync->setStatus(ZentrelSync::STATUS_IN_SYNC);
    QString read[32];
    rig.sync->defaultPortNames(read);
    EXPECT_EQ(read[16], "SYNTH");
}

} // namespace

} // namespace file_zentrelsync_preset_test
