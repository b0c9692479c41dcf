// The hub's whole memory on the simulated hub: the export into an image (every slot unverified,
// the microtunings, the settings, the names) and the import of an image (the slot order, cleared
// stores, fewer presets or more microtunings than the hub has, older compatibility levels), an
// export followed by an import that leaves the hub as it was, and exports and imports that fail.

#include "samestores.h"
#include "syncrig.h"

#include "pipecore/midipipeline.h"
#include "pipecore/midipipeseditor.h"
#include "pipecore/records_basic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_zentrelsync_memory_test {

namespace {

using Lines = std::vector<std::string>;

// Input on `port`, a Transpose, an Output; `mappings` controller mappings on the Transpose.
QSharedPointer<HeapPipes> smallPreset(port_t port, int8_t semitones, int mappings)
{
    auto heap = QSharedPointer<HeapPipes>::create(256, 512);
    MidiPipesEditor editor;
    makePipesEditor(&editor, &heap->store());
    pipe_t input{};
    input_init(&input, port);
    pipe_t transpose{};
    transpose_init(&transpose, semitones);
    pipe_t output{};
    output_init(&output, port_t(port % 8));
    const pipe_id_t inputId = editor.addPipe(0, input);
    const pipe_id_t transposeId = editor.addPipe(inputId, transpose);
    editor.addPipe(transposeId, output);
    for (int i = 0; i < mappings; ++i) {
        mapping_t m = mapping_free();
        mapping_set_channel(&m, uint8_t(i % 16));
        mapping_set_param(&m, 1);
        uint16_t predecessor = 0;
        heap->addMapping(&predecessor, transposeId, uint8_t(10 + i), m);
    }
    return heap;
}

// A backup of an 8-slot hub: slots 0-7 hold small presets except the empty slot 5; the stored
// slot is 3. The hub's comment area keeps the bytes past a shorter blob, as a hub does; slot 1,
// which an import writes first, has the longest comments, so that what the area held before an
// import does not show in what it writes.
ZentrelMemory backupImage()
{
    ZentrelMemory image;
    image.valid = 1;
    image.presetFormat = 278;
    for (int s = 0; s < 8; ++s) {
        ZentrelMemory::Preset preset;
        if (s != 5) {
            preset.pipes = smallPreset(port_t(s), int8_t(s + 1), s);
            preset.description = QStringLiteral("Preset %1").arg(s);
            preset.portNames[0] = QStringLiteral("In %1").arg(s);
            preset.portNames[16 + s] = QStringLiteral("Out");
            preset.annotations.insert(uint16_t(0x0100 + s), QStringLiteral("comment of slot %1").arg(s));
            if (s == 1)
                preset.annotations.insert(0x0200, QString(120, QLatin1Char('c')));
        }
        image.presets.push_back(preset);
    }
    image.microtunings.resize(8);
    image.microtunings[0] = {{100.0f, 200.5f}, QStringLiteral("Just")};
    image.microtunings[2] = {{12.5f}, QStringLiteral("Quarter")};
    image.microtunings[7] = {{}, QStringLiteral("Named only")};
    image.settings.buttonHoldAction = 3;
    image.settings.buttonOutputPorts = 0x21;
    const uint8_t message[] = {0xB0, 0x7B, 0x00};
    image.settings.setCustomMessage(message, sizeof message);
    image.settings.programChangeChannel = 2;
    image.settings.programChangePort = 1;
    image.settings.initialPresetMode = 1;
    image.settings.storedPresetSlot = 3;
    image.settings.usbVendorId = 0x1234;
    image.settings.usbProductId = 0x5678;
    image.deviceName = QStringLiteral("Backup");
    for (int i = 0; i < 32; i += 3)
        image.defaultPortNames[i] = QStringLiteral("Port %1").arg(i);
    return image;
}


// The image read from a hub equals the one written to it.
void expectSameImage(const ZentrelMemory &read, const ZentrelMemory &written)
{
    ASSERT_EQ(read.presets.size(), written.presets.size());
    for (size_t s = 0; s < read.presets.size(); ++s) {
        SCOPED_TRACE("slot " + std::to_string(s));
        const ZentrelMemory::Preset &r = read.presets[s];
        const ZentrelMemory::Preset &w = written.presets[s];
        ASSERT_EQ(bool(r.pipes), bool(w.pipes));
        if (r.pipes) {
            EXPECT_TRUE(sameStores(*r.pipes, *w.pipes));
        }
        EXPECT_EQ(r.description, w.description);
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(r.portNames[i], w.portNames[i]) << i;
        EXPECT_EQ(r.annotations, w.annotations);
    }
    EXPECT_EQ(read.microtunings, written.microtunings);
    EXPECT_TRUE(read.settings == written.settings);
    EXPECT_EQ(read.deviceName, written.deviceName);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(read.defaultPortNames[i], written.defaultPortNames[i]) << i;
}

uint32_t import(SyncRig &rig, const ZentrelMemory &image, std::set<uint8_t> *failedPresets = nullptr,
                std::set<uint8_t> *failedMicrotunings = nullptr)
{
    std::set<uint8_t> presets;
    std::set<uint8_t> microtunings;
    const uint32_t mask = rig.sync->importMemory(presets, microtunings, image);
    if (failedPresets)
        *failedPresets = presets;
    if (failedMicrotunings)
        *failedMicrotunings = microtunings;
    return mask;
}

// The slots stored, in order, from the hub's log.
std::vector<int> storedSlots(SyncRig &rig)
{
    std::vector<int> stored;
    for (const std::string &line : rig.log()) {
        if (line.rfind("Command 0 ", 0) == 0)
            stored.push_back(std::stoi(line.substr(10)));
    }
    return stored;
}

// Answers every try of the requests `matches` picks with Status 5 (a hub that fails them).
void failMatching(SyncRig &rig, std::function<bool(const SimBytes &request)> matches)
{
    rig.withHub([matches](SimHub &h) {
        h.setAnswerRewriter([matches](const SimBytes &request, SimBytes &answer) {
            if (matches(request))
                answer = {0x80, request[1], SIM_STATUS_BAD_ARGUMENT, 0};
        });
    });
}

bool isQuery(const SimBytes &r, uint16_t key, uint32_t argument)
{
    return r.size() == 8 && (r[0] & 0x7F) == uint8_t(HubCom::Opcode::QueryValue) && uint16_t(r[2] << 8 | r[3]) == key
        && (uint32_t(r[4]) << 24 | uint32_t(r[5]) << 16 | uint32_t(r[6]) << 8 | r[7]) == argument;
}

// ---- Pure parts --------------------------------------------------------------------------------

TEST(ZentrelSyncMemory, TheImageFormatFollowsTheFirmware)
{
    struct Case
    {
        version_info_t firmware;
        uint16_t format;
    };
    const Case cases[] = {
        {{2, 0, 0}, 278},  {{1, 16, 9}, 278},  {{1, 16, 8}, 278},  {{1, 16, 7}, 277}, {{1, 16, 5}, 276},
        {{1, 16, 0}, 276}, {{1, 15, 9}, 275},  {{1, 14, 4}, 275},  {{1, 14, 3}, 274}, {{1, 14, 1}, 274},
        {{1, 14, 0}, 273}, {{1, 13, 0}, 264},  {{1, 12, 1}, 264},  {{1, 12, 0}, 263}, {{1, 11, 11}, 263},
        {{1, 11, 10}, 262}, {{1, 11, 5}, 262}, {{1, 11, 4}, 261},  {{1, 10, 2}, 261}, {{1, 10, 1}, 0},
        {{1, 9, 9}, 0},    {{0, 0, 0}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.firmware.major) + "." + std::to_string(c.firmware.minor) + "."
                     + std::to_string(c.firmware.patch));
        EXPECT_EQ(memoryImageVersionFor(c.firmware), c.format);
    }
}

TEST(ZentrelSyncMemory, TheStoredSlotIsImportedLast)
{
    struct Case
    {
        const char *name;
        uint8_t presets;
        uint8_t stored;
        std::vector<uint8_t> order;
    };
    const Case cases[] = {
        {"stored slot 3 of 8", 8, 3, {1, 2, 4, 5, 6, 7, 0, 3}},
        {"stored slot 0", 8, 0, {1, 2, 3, 4, 5, 6, 7, 0}},
        {"stored slot 7", 8, 7, {1, 2, 3, 4, 5, 6, 0, 7}},
        {"a stored slot the hub lacks", 4, 6, {1, 2, 3, 0}},
        {"one slot", 1, 0, {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(importSlotOrder(c.presets, c.stored), c.order);
    }
}

// ---- Export ------------------------------------------------------------------------------------

TEST(ZentrelSyncMemory, AnExportReadsBackWhatAnImportWrote)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    const ZentrelMemory image = backupImage();
    ASSERT_EQ(import(rig, image), 0u);

    // The mirror follows the active preset (the stored slot); an export leaves it so.
    int32_t result = 0;
    ASSERT_TRUE(rig.sync->readPreset(ZentrelSync::ACTIVE_PRESET, &result));
    const Annotations activeComments = rig.sync->annotations();
    EXPECT_EQ(rig.sync->presetPortName(0, 0), "In 3");
    QSignalSpy status(rig.sync.get(), &ZentrelSync::statusChanged);

    const ZentrelMemory read = rig.sync->exportMemory();
    EXPECT_EQ(read.valid, 1);
    EXPECT_EQ(read.presetFormat, 278);
    expectSameImage(read, image);
    EXPECT_EQ(status.count(), 0);
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_IN_SYNC);
    EXPECT_EQ(rig.sync->presetPortName(0, 0), "In 3");
    EXPECT_EQ(rig.sync->annotations(), activeComments);
}

TEST(ZentrelSyncMemory, TheImageFormatIsTheConnectedFirmwares)
{
    struct Case
    {
        uint32_t major, minor, patch;
        uint32_t skipFirmwareCheck; // older firmware connects only for maintenance
        uint16_t format;
    };
    const Case cases[] = {{1, 16, 5, 0, 276}, {1, 9, 9, 1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        SyncRig rig(hubWithFirmware(c.major, c.minor, c.patch));
        ASSERT_EQ(rig.connect(c.skipFirmwareCheck), ZentrelSync::CONNECT_OK);
        EXPECT_EQ(rig.sync->memoryImageVersion(), c.format);
        const ZentrelMemory image = rig.sync->exportMemory();
        EXPECT_EQ(image.valid, 1);
        EXPECT_EQ(image.presetFormat, c.format);
        EXPECT_EQ(image.presets.size(), 8u);
        EXPECT_EQ(image.microtunings.size(), 8u);
    }
}

TEST(ZentrelSyncMemory, AnExportKeepsAPresetTheEditorsVerificationRefuses)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    // List 0 holds an Input on port 0 and, behind it on the source link, one on port 3: the hub
    // holds it, the editor's check refuses it.
    pipe_t first{};
    input_init(&first, 0);
    first.bytes[2] = 2;
    pipe_t second{};
    input_init(&second, 3);
    rig.withHub([&](SimHub &h) {
        SimHubState state = h.state();
        state.presets[2].pipes[1] = first;
        state.presets[2].pipes[2] = second;
        state.presets[2].heads[0] = 1;
        state.values[SimKey::StoredSlotMask] = 1u << 2;
        h.loadState(state);
    });
    int32_t result = 0;
    EXPECT_FALSE(rig.sync->readPreset(2, &result));
    EXPECT_EQ(result, MidiPipeline::InputPipeInvalid);

    const ZentrelMemory image = rig.sync->exportMemory();
    EXPECT_EQ(image.valid, 1);
    ASSERT_EQ(image.presets.size(), 8u);
    ASSERT_TRUE(image.presets[2].pipes);
    EXPECT_EQ(image.presets[2].pipes->store().pipe(1), first);
    EXPECT_EQ(image.presets[2].pipes->store().pipe(2), second);
    EXPECT_EQ(image.presets[2].pipes->store().pipelineHead(0), 1);
    // The other slots hold nothing and are empty entries of a complete image.
    for (size_t s : {0, 1, 3, 4, 5, 6, 7})
        EXPECT_FALSE(image.presets[s].pipes) << s;
}

TEST(ZentrelSyncMemory, AnExportWithAFailureHalfwayIsNotValid)
{
    // The query for slot 4 fails every try: the link drops halfway through the slots.
    {
        SyncRig rig;
        ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
        ASSERT_EQ(import(rig, backupImage()), 0u);
        QSignalSpy errors(rig.sync.get(), &ZentrelSync::errorOccured);
        failMatching(rig, [](const SimBytes &r) { return isQuery(r, DeviceKey::SlotReadable, 4); });
        const ZentrelMemory image = rig.sync->exportMemory();
        EXPECT_EQ(image.valid, 0);
        EXPECT_TRUE(image.presets.empty());
        EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_DISCONNECTED);
        EXPECT_EQ(errors.count(), 1);
    }
    // A description the hub answers for another index: the link stays, the image is not valid.
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    ASSERT_EQ(import(rig, backupImage()), 0u);
    int descriptionReads = 0;
    rig.withHub([&descriptionReads](SimHub &h) {
        h.setAnswerRewriter([&descriptionReads](const SimBytes &request, SimBytes &answer) {
            const bool description = request.size() == 6 && (request[0] & 0x7F) == uint8_t(HubCom::Opcode::GetIndexedData)
                && request[3] == DeviceKey::Description;
            if (description && ++descriptionReads == 3 && answer.size() > 6)
                answer[5] ^= 0x40;
        });
    });
    const ZentrelMemory image = rig.sync->exportMemory();
    EXPECT_EQ(image.valid, 0);
    EXPECT_EQ(image.presets.size(), 8u);
    EXPECT_TRUE(rig.sync->isConnected());
}

// A hub that answers the query of a slot with the value of another key (here its preset count,
// 1) changes that mirrored value, but not the image: it has one entry per slot the hub had when
// the export began (found by fuzz_hubmemory).
TEST(ZentrelSyncMemory, AnAnswerCarryingThePresetCountDoesNotChangeTheImagesShape)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    ASSERT_EQ(import(rig, backupImage()), 0u);
    const uint8_t presetCount = rig.sync->presetCount();
    ASSERT_EQ(presetCount, 8);
    rig.withHub([](SimHub &h) {
        h.setAnswerRewriter([](const SimBytes &request, SimBytes &answer) {
            if (isQuery(request, DeviceKey::SlotReadable, 2) && answer.size() == 8) {
                answer[2] = 0;
                answer[3] = uint8_t(DeviceKey::PresetCount);
                answer[7] = 1;
            }
        });
    });
    const ZentrelMemory image = rig.sync->exportMemory();
    EXPECT_EQ(rig.sync->presetCount(), 1) << "the mirrored value follows the answer";
    EXPECT_EQ(image.presets.size(), size_t(presetCount));
}

TEST(ZentrelSyncMemory, NothingIsExportedOrImportedWithoutAHub)
{
    SyncRig rig;
    const ZentrelMemory image = rig.sync->exportMemory();
    EXPECT_EQ(image.valid, 0);
    EXPECT_TRUE(image.presets.empty());

    struct Case
    {
        const char *name;
        bool connected;
        uint8_t valid;
        uint32_t mask;
    };
    const Case cases[] = {
        {"not connected", false, 1, 0x01},
        {"an invalid image", true, 0, 0x02},
        {"both", false, 0, 0x03},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.connected)
            ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
        else
            rig.sync->disconnectDevice();
        ZentrelMemory backup = backupImage();
        backup.valid = c.valid;
        std::set<uint8_t> failedPresets = {9};
        std::set<uint8_t> failedMicrotunings = {9};
        rig.clearLog();
        EXPECT_EQ(import(rig, backup, &failedPresets, &failedMicrotunings), c.mask);
        EXPECT_TRUE(failedPresets.empty());
        EXPECT_TRUE(failedMicrotunings.empty());
        EXPECT_EQ(rig.log(), Lines());
    }
}

// ---- Import ------------------------------------------------------------------------------------

TEST(ZentrelSyncMemory, AnImportWritesEverySlotWithTheStoredSlotLast)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    rig.clearLog();
    const ZentrelMemory image = backupImage();
    std::set<uint8_t> failedPresets;
    std::set<uint8_t> failedMicrotunings;
    ASSERT_EQ(import(rig, image, &failedPresets, &failedMicrotunings), 0u);
    EXPECT_TRUE(failedPresets.empty());
    EXPECT_TRUE(failedMicrotunings.empty());
    EXPECT_EQ(storedSlots(rig), (std::vector<int>{1, 2, 4, 5, 6, 7, 0, 3}));

    // Each slot starts from empty stores; the preset goes through a write batch.
    const Lines log = rig.log();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(Lines(log.begin(), log.begin() + 3), (Lines{"ClearStore 0", "ClearStore 1", "SetValue 12=1"}));

    EXPECT_EQ(rig.sync->storedPresetSlot(), 3);
    EXPECT_EQ(rig.sync->storedPresetMask(), 0xDFu); // slot 5 is stored empty
    const SimHubState state = rig.withHub([](SimHub &h) { return h.state(); });
    EXPECT_EQ(state.value(SimKey::StoredPresetSlot), 3u);
    EXPECT_EQ(state.value(SimKey::CurrentPreset), 3u);
    EXPECT_EQ(state.value(SimKey::StoredSlotMask), 0xDFu);
    EXPECT_EQ(state.value(SimKey::ButtonHoldAction), 3u);
    EXPECT_EQ(state.value(SimKey::ButtonOutputPorts), 0x21u);
    EXPECT_EQ(state.value(SimKey::ProgramChangeInput), 0x12u);
    EXPECT_EQ(state.value(SimKey::InitialPresetMode), 1u);
    EXPECT_EQ(state.value(SimKey::UsbId), 0x12345678u);
    EXPECT_EQ(state.buttonMessage, (SimBytes{0xB0, 0x7B, 0x00}));
    EXPECT_EQ(std::string(state.deviceName.begin(), state.deviceName.end()), "Backup");
    EXPECT_EQ(state.presets[6].description, SimBytes({'P', 'r', 'e', 's', 'e', 't', ' ', '6'}));
    EXPECT_EQ(state.microtunings[0].values, (std::vector<uint64_t>{3276800, 6569984}));
    EXPECT_EQ(state.microtunings[7].values, std::vector<uint64_t>());
    EXPECT_EQ(rig.sync->microtuning(2)->description, "Quarter");
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_IN_SYNC);
}

TEST(ZentrelSyncMemory, AnExportThenImportLeavesTheHubAsItWas)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    ASSERT_EQ(import(rig, backupImage()), 0u);
    const auto dump = [&rig] {
        nlohmann::json state = rig.withHub([](SimHub &h) { return h.dumpState(); });
        // Keys that only hold the moment (batches, brackets, selectors, the modified flag) and
        // the active preset, which an import leaves at its last slot.
        for (const char *key : {"12", "21", "27", "32", "34", "35", "38", "44"})
            state["values"].erase(key);
        state.erase("active");
        return state;
    };
    const nlohmann::json before = dump();

    const ZentrelMemory image = rig.sync->exportMemory();
    ASSERT_EQ(image.valid, 1);
    ASSERT_EQ(import(rig, image), 0u);
    const nlohmann::json after = dump();
    EXPECT_EQ(after, before) << nlohmann::json::diff(before, after).dump(1);
}

TEST(ZentrelSyncMemory, AnImageWithFewerPresetsClearsTheSlotsBeyondIt)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    ASSERT_EQ(import(rig, backupImage()), 0u);

    ZentrelMemory image = backupImage();
    image.presets.resize(3);
    image.settings.storedPresetSlot = 1;
    rig.clearLog();
    ASSERT_EQ(import(rig, image), 0u);
    EXPECT_EQ(storedSlots(rig), (std::vector<int>{2, 3, 4, 5, 6, 7, 0, 1}));
    EXPECT_EQ(rig.sync->storedPresetMask(), 0x07u);
    const SimHubState state = rig.withHub([](SimHub &h) { return h.state(); });
    EXPECT_EQ(state.value(SimKey::StoredSlotMask), 0x07u);
    for (size_t s = 3; s < 8; ++s) {
        SCOPED_TRACE(s);
        const SimPreset &preset = state.presets[s];
        EXPECT_TRUE(preset.isEmpty());
        EXPECT_EQ(preset.usedMappings(), 0);
        // Nothing of the slot written before it: no mapping chain is left behind its keys.
        for (uint16_t head : preset.keyHeads)
            EXPECT_EQ(head, 0);
        EXPECT_TRUE(preset.description.empty());
    }
    EXPECT_FALSE(state.presets[2].isEmpty());
}

TEST(ZentrelSyncMemory, MicrotuningsAndSettingsTheHubLacksAreLeftOut)
{
    // Four microtuning slots: the image's other four are ignored.
    {
        SimHubConfig config;
        config.microtuningCount = 4;
        SyncRig rig(config);
        ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
        rig.clearLog();
        ASSERT_EQ(import(rig, backupImage()), 0u);
        const Lines log = rig.log();
        EXPECT_EQ(std::count(log.begin(), log.end(), "SetValue 35=4294967295"), 4);
        EXPECT_EQ(std::count(log.begin(), log.end(), "SetValue 35=3"), 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), "SetValue 35=4"), 0);
    }
    // Compatibility level 1 has no initial preset mode; levels from 2 have.
    struct Case
    {
        uint32_t level;
        int writes;
    };
    for (const Case c : {Case{1, 0}, Case{2, 1}}) {
        SCOPED_TRACE(c.level);
        SimHubConfig config;
        config.compatibilityLevel = c.level;
        SyncRig rig(config);
        ASSERT_EQ(rig.connect(1), ZentrelSync::CONNECT_OK);
        rig.clearLog();
        EXPECT_EQ(import(rig, backupImage()), 0u);
        EXPECT_EQ(rig.count("SetValue 46="), c.writes);
    }
}

TEST(ZentrelSyncMemory, AnImportThatLosesTheLinkReportsEverythingAfterAsFailed)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    failMatching(rig, [](const SimBytes &r) {
        return r.size() == 8 && (r[0] & 0x7F) == uint8_t(HubCom::Opcode::Command) && r[2] == 0 && r[3] == 0 && r[7] == 5;
    });
    std::set<uint8_t> failedPresets;
    std::set<uint8_t> failedMicrotunings;
    EXPECT_EQ(import(rig, backupImage(), &failedPresets, &failedMicrotunings), 0x1Cu);
    EXPECT_EQ(failedPresets, (std::set<uint8_t>{5, 6, 7, 0, 3}));
    EXPECT_EQ(failedMicrotunings, (std::set<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_DISCONNECTED);
    // Slots 1, 2 and 4 were written; the tries of slot 5's store were the last requests.
    EXPECT_EQ(storedSlots(rig), (std::vector<int>{1, 2, 4, 5, 5, 5}));
}

} // namespace

} // namespace file_zentrelsync_memory_test
