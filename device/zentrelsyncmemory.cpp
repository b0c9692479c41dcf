// The hub mirror's backup and restore of the hub's whole memory: exportMemory reads every stored
// slot, the microtunings and the global settings into a ZentrelMemory image; importMemory writes
// an image back through the active preset, slot by slot, then the settings and microtunings.
//
// A backup is complete or it is not valid: an image that missed a slot would, once restored,
// empty that slot. So an export during which a request failed (which drops the link) or a read
// came back unusable is handed back with valid 0, and the slots are read as the hub holds them,
// without the editor's verification, which could refuse a preset the hub runs.

#include "device/devicetimeouts.h"
#include "device/zentrelsync.h"

#include <QByteArray>

#include <algorithm>
#include <array>

namespace {

constexpr uint32_t ANNOTATION_LIMIT = 1024; // bytes of a preset's comment blob on the hub
constexpr int PORT_NAMES = DeviceRecord::PORT_NAME_COUNT;

struct ImageVersion
{
    version_info_t firmware;
    uint16_t presetFormat;
};

// The first row the firmware reaches gives the format.
constexpr ImageVersion IMAGE_VERSIONS[] = {
    {version_info_t(1, 16, 8), 278}, {version_info_t(1, 16, 7), 277}, {version_info_t(1, 16, 0), 276},
    {version_info_t(1, 14, 4), 275}, {version_info_t(1, 14, 1), 274}, {version_info_t(1, 14, 0), 273},
    {version_info_t(1, 12, 1), 264}, {version_info_t(1, 11, 11), 263}, {version_info_t(1, 11, 5), 262},
    {version_info_t(1, 10, 2), 261},
};

// Whether a preset entry holds anything to upload: a store with at least one pipe.
bool hasPipes(const ZentrelMemory::Preset *entry)
{
    return entry && entry->pipes && entry->pipes->store().usedSlotCount() > 1;
}

} // namespace

uint16_t memoryImageVersionFor(const version_info_t &firmware)
{
    for (const ImageVersion &row : IMAGE_VERSIONS) {
        if (!(firmware < row.firmware))
            return row.presetFormat;
    }
    return 0;
}

std::vector<uint8_t> importSlotOrder(uint8_t presetCount, uint8_t storedSlot)
{
    std::vector<uint8_t> order;
    for (unsigned slot = 1; slot < presetCount; ++slot) {
        if (slot != storedSlot)
            order.push_back(uint8_t(slot));
    }
    order.push_back(0);
    if (storedSlot != 0)
        order.push_back(storedSlot);
    order.resize(std::min<size_t>(order.size(), presetCount));
    return order;
}

uint16_t ZentrelSync::memoryImageVersion() const { return memoryImageVersionFor(m_device.firmwareVersion); }

// ---- Export ------------------------------------------------------------------------------------

ZentrelMemory ZentrelSync::exportMemory()
{
    ZentrelMemory image;
    if (!isConnected())
        return image;

    // Reading a stored slot refreshes the mirrored preset port names and comments; the active
    // preset's are put back at the end.
    std::array<QString, PORT_NAMES> activeNames;
    std::copy(std::begin(m_device.presetPortNames), std::end(m_device.presetPortNames), activeNames.begin());
    const Annotations activeAnnotations = m_device.annotations;

    // The slots and microtunings the hub had when the export began: a hostile answer carrying
    // another key (their counts among them) changes the mirrored values, not the image's shape.
    const unsigned presetCount = m_device.presetCount;
    const unsigned microtuningCount = m_device.microtuningCount;

    bool complete = true;
    for (unsigned slot = 0; slot < presetCount && isConnected(); ++slot) {
        const uint8_t selector = uint8_t(slot);
        ZentrelMemory::Preset entry;
        int32_t code = 0;
        entry.pipes = readPresetStores(selector, &code, false);
        if (!entry.pipes) {
            // An empty slot (nothing stored, key 43 answered 0) is part of a complete image.
            if (code != READ_SLOT_EMPTY)
                complete = false;
            image.presets.push_back(std::move(entry));
            continue;
        }
        QByteArray description;
        if (readPresetData(description, selector, uint32_t(MAX_DESCRIPTION_BYTES), DeviceKey::Description,
                           DeviceKey::DescriptionLength))
            entry.description = QString::fromUtf8(description);
        else
            complete = false;
        if (!readPresetPortNames(entry.portNames, selector))
            complete = false;
        if (hasCapability(CAPABILITY_ANNOTATIONS)) {
            QByteArray blob;
            if (readPresetData(blob, selector, ANNOTATION_LIMIT, DeviceKey::Annotations, NO_LENGTH_KEY))
                entry.annotations = decodeAnnotations(blob);
            else
                complete = false;
        }
        image.presets.push_back(std::move(entry));
    }

    for (unsigned slot = 0; slot < microtuningCount && isConnected(); ++slot) {
        ZentrelMemory::Microtuning tuning;
        if (!readMicrotuningValues(tuning.values, uint8_t(slot))) {
            tuning.values.clear();
            complete = false;
        }
        if (!fetchMicrotuningName(uint8_t(slot), tuning.name))
            complete = false;
        image.microtunings.push_back(std::move(tuning));
    }

    // A failed request has dropped the link and reset the mirrored values: nothing of it stays.
    if (!isConnected())
        return ZentrelMemory();

    std::copy(activeNames.begin(), activeNames.end(), std::begin(m_device.presetPortNames));
    m_device.annotations = activeAnnotations;

    image.settings = deviceSettings();
    image.presetFormat = memoryImageVersion();
    image.deviceName = m_device.deviceName;
    std::copy(std::begin(m_device.defaultPortNames), std::end(m_device.defaultPortNames), std::begin(image.defaultPortNames));
    image.valid = complete ? 1 : 0;
    return image;
}

// ---- Import ------------------------------------------------------------------------------------

uint32_t ZentrelSync::importMemory(std::set<uint8_t> &failedPresets, std::set<uint8_t> &failedMicrotunings,
                                   const ZentrelMemory &image)
{
    failedPresets.clear();
    failedMicrotunings.clear();
    uint32_t mask = 0;
    if (!isConnected())
        mask |= IMPORT_NOT_CONNECTED;
    if (image.valid == 0)
        mask |= IMPORT_INVALID_IMAGE;
    if (mask != 0)
        return mask;

    // A failed request drops the link and resets the mirrored values; the steps after it fail at
    // once and are reported, so the counts are taken now.
    const uint8_t presetCount = m_device.presetCount;
    const uint8_t microtuningCount = m_device.microtuningCount;
    const uint32_t compatibilityLevel = m_device.compatibilityLevel;

    const DeviceSettings &settings = image.settings;
    const uint32_t usbId = uint32_t(settings.usbVendorId) << 16 | settings.usbProductId;
    for (const uint8_t slot : importSlotOrder(presetCount, settings.storedPresetSlot)) {
        const ZentrelMemory::Preset *entry = slot < image.presets.size() ? &image.presets[slot] : nullptr;
        bool written = true;
        // Both stores start empty, so that nothing of the slot written before (pipes, mapping
        // records, the heads of the mapping keys) is stored with this one.
        if (!request([this] { return m_endpoint.clearStore(0); }) || !request([this] { return m_endpoint.clearStore(1); }))
            written = false;
        if (written && hasPipes(entry)) {
            int32_t result = 0;
            if (!uploadPreset(entry->pipes->store(), *entry->pipes, &result))
                written = false;
        }
        if (entry) {
            for (int index = 0; index < PORT_NAMES; ++index) {
                if (!setPresetPortName(index / 16, uint8_t(index % 16), entry->portNames[index]))
                    written = false;
            }
            if (!writeAnnotations(entry->annotations))
                written = false;
        }
        // The active preset becomes the slot, whose description the device information names.
        if (!storePreset(slot, !hasPipes(entry)))
            written = false;
        if (!writeDeviceInfo(entry ? entry->description : QString(), image.deviceName, usbId, image.defaultPortNames))
            written = false;
        if (!written) {
            mask |= IMPORT_PRESET_FAILED;
            failedPresets.insert(slot);
        }
    }

    bool settingsWritten = setButtonHoldAction(settings.buttonHoldAction);
    settingsWritten = setButtonOutputPorts(settings.buttonOutputPorts) && settingsWritten;
    settingsWritten = setButtonCustomMessage(settings.customMessageBytes()) && settingsWritten;
    const uint8_t programChange = uint8_t((settings.programChangeChannel & 15) | settings.programChangePort << 4);
    settingsWritten = setProgramChangeInput(programChange) && settingsWritten;
    if (compatibilityLevel >= 2)
        settingsWritten = setInitialPresetMode(settings.initialPresetMode) && settingsWritten;
    if (!settingsWritten)
        mask |= IMPORT_SETTINGS_FAILED;

    for (unsigned slot = 0; slot < microtuningCount; ++slot) {
        const bool inImage = slot < image.microtunings.size();
        const std::vector<float> values = inImage ? image.microtunings[slot].values : std::vector<float>();
        const QByteArray name = inImage ? image.microtunings[slot].name.toUtf8() : QByteArray();
        if (!writeMicrotuning(uint8_t(slot), values, name.constData())) {
            mask |= IMPORT_MICROTUNING_FAILED;
            failedMicrotunings.insert(uint8_t(slot));
        }
    }
    return mask;
}
