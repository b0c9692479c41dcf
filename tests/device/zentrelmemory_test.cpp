// The memory image and the device record: deep copies (settings block and preset stores), the
// heap store's shape, and the record's conversions of the hub's values and names.

#include "device/devicekeys.h"
#include "device/zentrelmemory.h"
#include "pipecore/records_basic.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Tests the memory image and the device record: a fresh heap store starts zeroed with free
// mappings, copying a ZentrelMemory duplicates its heap-held parts instead of sharing them, moving
// a preset hands over its store, and DeviceRecord turns raw hub words and name bytes into fields.
// sampleImage fills every part of one image so the copy tests can check that each part survives
// copying, assignment and the source's destruction. The record tests feed words through storeValue
// or the name setters, then check both the return value and the field that was stored.
TEST(HeapPipesShape, ZeroSlotsEmptyHeadsAndFreeMappings)
{
    // 256 pipe slots and 512 mapping entries; both counts read back exactly as given.
    HeapPipes heap(256, 512);
    EXPECT_EQ(heap.pipeCount(), 256);
    EXPECT_EQ(heap.mappingCount(), 512);
    for (int id = 0; id < 256; ++id) {
        const pipe_t &pipe = heap.store().pipe(pipe_id_t(id));
        // Every byte of every slot must be zero, not just a header field; the slot id in the
        // message names the first slot that is not.
        for (uint8_t byte : pipe.bytes)
            ASSERT_EQ(byte, 0) << "slot " << id;
    }
    // Ports 0 through 16 all start with head 0, meaning an empty pipeline.
    for (uint8_t port = 0; port < 17; ++port)
        EXPECT_EQ(heap.store().pipelineHead(port), 0);
    for (uint16_t i = 0; i < 512; ++i) {
        mapping_t record;
        // Every index below mappingCount must be readable, and each free entry holds exactly
        // 0x7F000000 and 0 as its two words.
        ASSERT_TRUE(heap.mapping(i, &record));
        ASSERT_EQ(mapping_word0(&record), 0x7F000000u);
        ASSERT_EQ(mapping_word1(&record), 0u);
    }
    // A store with zero mappings counts as empty and reports no mappings for any pipe, here pipe
    // 1.
    HeapPipes none(16, 0);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_FALSE(none.hasMappingsForPipe(1));
}

// Gives each part of the image a distinct non-default value, so a copy test can tell a deep copy
// from a shared or default one.
ZentrelMemory sampleImage()
{
    ZentrelMemory image;
    image.valid = 1;
    // Five bytes go into the settings' own buffer; the copy tests later check the length 5 and the
    // last byte 0x3C.
    image.settings.setCustomMessage(reinterpret_cast<const uint8_t *>("\x90\x3C\x40\x80\x3C"), 5);
    image.settings.usbVendorId = 0x16D0;
    ZentrelMemory::Preset preset;
    // The store sits behind a shared pointer, so a plain member copy would share it; the copy test
    // checks that it is not shared.
    preset.pipes = QSharedPointer<HeapPipes>::create(256, 512);
    // Slot 3 gets a transpose record, port 2's pipeline starts at slot 3, mapping 5 gets raw
    // words, and key 9's head points at 5; the copy test reads each back.
    transpose_init(preset.pipes->store().slotRecord(3), 7);
    preset.pipes->store().setPipelineHead(2, 3, false);
    preset.pipes->setMappingRaw(5, 0x01020304, 0x00000506);
    preset.pipes->setKeyHeadRaw(9, 5);
    preset.description = "Lead";
    preset.portNames[4] = "USB A";
    preset.annotations.insert(0x0180, "verse");
    image.presets.push_back(preset);
    image.microtunings.push_back({{100.0f, 200.5f}, "Just"});
    image.deviceName = "Stage";
    image.defaultPortNames[1] = "MIDI B";
    image.presetFormat = 278;
    return image;
}

TEST(ZentrelMemoryCopy, ACopySharesNothingWithItsSource)
{
    // The source lives on the heap so it can be destroyed while the copy is still in use.
    auto source = std::make_unique<ZentrelMemory>(sampleImage());
    ZentrelMemory copy = *source;
    ASSERT_NE(copy.settings.customMessage(), nullptr);
    // Equal settings but different buffers: the custom message was duplicated, not shared.
    EXPECT_NE(copy.settings.customMessage(), source->settings.customMessage());
    EXPECT_EQ(copy.settings, source->settings);
    ASSERT_EQ(copy.presets.size(), 1u);
    ASSERT_TRUE(copy.presets[0].pipes);
    // Different HeapPipes objects behind the two shared pointers.
    EXPECT_NE(copy.presets[0].pipes.data(), source->presets[0].pipes.data());
    // Slot 3 is compared byte for byte over the whole pipe_t.
    EXPECT_EQ(std::memcmp(copy.presets[0].pipes->store().pipe(3).bytes, source->presets[0].pipes->store().pipe(3).bytes,
                          sizeof(pipe_t)),
              0);
    EXPECT_EQ(copy.presets[0].pipes->store().pipelineHead(2), 3);
    mapping_t record;
    ASSERT_TRUE(copy.presets[0].pipes->mapping(5, &record));
    EXPECT_EQ(mapping_word0(&record), 0x01020304u);
    uint16_t head = 0;
    ASSERT_TRUE(copy.presets[0].pipes->keyHead(9, &head));
    EXPECT_EQ(head, 5);
    EXPECT_EQ(copy.presets[0].description, "Lead");
    EXPECT_EQ(copy.presets[0].portNames[4], "USB A");
    EXPECT_EQ(copy.presets[0].annotations.value(0x0180), "verse");
    EXPECT_EQ(copy.microtunings, source->microtunings);
    EXPECT_EQ(copy.deviceName, "Stage");
    EXPECT_EQ(copy.defaultPortNames[1], "MIDI B");
    EXPECT_EQ(copy.presetFormat, 278);

    // Changing the copy leaves the source alone; destroying the source leaves the copy whole.
    copy.presets[0].pipes->store().setPipelineHead(2, 0, false);
    EXPECT_EQ(source->presets[0].pipes->store().pipelineHead(2), 3);
    source.reset();
    // Length 5 and byte 4 (0x3C) still read correctly after the source's buffer is gone.
    EXPECT_EQ(copy.settings.customMessageLength(), 5);
    EXPECT_EQ(copy.settings.customMessageBytes()[4], 0x3C);

    // Copy assignment must duplicate the buffer just as the copy constructor does.
    ZentrelMemory assigned;
    assigned = copy;
    EXPECT_EQ(assigned.settings, copy.settings);
    EXPECT_NE(assigned.settings.customMessage(), copy.settings.customMessage());
    ZentrelMemory empty;
    EXPECT_EQ(empty.valid, 0);
    EXPECT_EQ(empty.settings.customMessage(), nullptr);
    // Assigning an image without a custom message drops the target's buffer: pointer null and
    // length 0.
    assigned = empty;
    EXPECT_EQ(assigned.settings.customMessage(), nullptr);
    EXPECT_EQ(assigned.settings.customMessageLength(), 0);
}

TEST(ZentrelMemoryCopy, MovingAPresetTakesItsStore)
{
    ZentrelMemory image = sampleImage();
    HeapPipes *store = image.presets[0].pipes.data();
    // Moving the preset hands over the same HeapPipes object instead of cloning it.
    ZentrelMemory::Preset moved = std::move(image.presets[0]);
    EXPECT_EQ(moved.pipes.data(), store);
    EXPECT_EQ(moved.description, "Lead");
}

TEST(DeviceRecordValues, ConversionsOfTheHubsValues)
{
    struct Case
    {
        const char *name;
        uint16_t key;
        uint32_t value;
        bool kept;
    };
    // storeValue returns true for every listed key even when it refuses the value, as with hold
    // action 4, and false only for a key it does not know, such as 99.
    const Case cases[] = {
        {"hold action 3", DeviceKey::ButtonHoldAction, 3, true},
        {"hold action 4 is not kept", DeviceKey::ButtonHoldAction, 4, true},
        {"microtuning slot 9 reads as none", DeviceKey::MicrotuningSlot, 9, true},
        {"preset modified", DeviceKey::PresetModified, 7, true},
        {"unlisted key", 99, 5, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRecord record;
        record.buttonHoldAction = 1;
        EXPECT_EQ(record.storeValue(c.key, c.value), c.kept);
    }
    DeviceRecord record;
    record.buttonHoldAction = 1;
    // Hold action 4 is refused, so the earlier value 1 stays.
    record.storeValue(DeviceKey::ButtonHoldAction, 4);
    EXPECT_EQ(record.buttonHoldAction, 1u);
    // Slot 9 is stored as 255, the none marker, while 7 is stored as given.
    record.storeValue(DeviceKey::MicrotuningSlot, 9);
    EXPECT_EQ(record.microtuningSlot, 255);
    record.storeValue(DeviceKey::MicrotuningSlot, 7);
    EXPECT_EQ(record.microtuningSlot, 7);
    // The word 7 reads as true, so the flag is not a comparison with 1.
    record.storeValue(DeviceKey::PresetModified, 7);
    EXPECT_TRUE(record.presetModified);
    // Only the low 16 bits of 0x10100 are kept: 0x0100, that is 256.
    record.storeValue(DeviceKey::MaxPipeCount, 0x10100);
    EXPECT_EQ(record.maxPipeCount, 0x0100);

    // A version word: major in bits 16-23, minor in 0-7, patch in 8-15, flag in bit 31.
    record.storeValue(DeviceKey::FirmwareVersion, 0x80010810);
    EXPECT_EQ(record.firmwareVersion, version_info_t(1, 16, 8));
    EXPECT_EQ(record.firmwareVersion.flag, 1);
    EXPECT_EQ(record.activeVersion, version_info_t());
    // In bootloader mode the running version is also the active one.
    record.storeValue(DeviceKey::Mode, 1);
    // 0x00010203 gives major 1, patch 2, minor 3, so 1.3.2, which now also becomes the active
    // version.
    record.storeValue(DeviceKey::FirmwareVersion, 0x00010203);
    EXPECT_EQ(record.activeVersion, version_info_t(1, 3, 2));
    EXPECT_TRUE(version_info_t(1, 16, 3) < version_info_t(1, 16, 4));
    // The flag takes no part in equality.
    EXPECT_TRUE(version_info_t(1, 16, 8, 1) == version_info_t(1, 16, 8, 0));
    // toWord and fromWord round-trip a version without a flag.
    EXPECT_EQ(version_info_t::fromWord(version_info_t(1, 14, 2).toWord()), version_info_t(1, 14, 2));
}

TEST(DeviceRecordValues, NamesTakeOnlyCountsThatFit)
{
    DeviceRecord record;
    // 32 letters plus the terminating zero fill all 33 bytes.
    const uint8_t name[33] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    record.setDeviceName(name, 32);
    EXPECT_EQ(record.deviceName.size(), 32);
    // A length of 33 is refused and empties the name instead of truncating it.
    record.setDeviceName(name, 33);
    EXPECT_TRUE(record.deviceName.isEmpty());
    // Port index 31 is accepted and 32 is not; length 0 stores an empty name; only the two
    // port-name keys are accepted, so Description is refused.
    EXPECT_TRUE(record.setPortName(DeviceKey::DefaultPortNames, 31, name, 3));
    EXPECT_EQ(record.defaultPortNames[31], "ABC");
    EXPECT_TRUE(record.setPortName(DeviceKey::PresetPortNames, 0, name, 0));
    EXPECT_TRUE(record.presetPortNames[0].isEmpty());
    EXPECT_FALSE(record.setPortName(DeviceKey::DefaultPortNames, 32, name, 3));
    EXPECT_FALSE(record.setPortName(DeviceKey::Description, 0, name, 3));
    // reset clears the port names set above.
    record.reset();
    EXPECT_TRUE(record.defaultPortNames[31].isEmpty());
}

} // namespace
