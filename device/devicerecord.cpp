/*
 * Turns the hub's answers into DeviceRecord fields and names, and manages the custom message that
 * DeviceSettings owns. storeValue routes each GetValue answer by key to one field with that
 * field's narrowing; the name setters go through deviceNameText, which bounds the byte count
 * before decoding. Copy, assignment and destruction of DeviceSettings all pass through
 * setCustomMessage, which frees the old block first, so each record owns its own copy; fromDevice
 * builds one from a DeviceRecord, taking fields by compatibility level.
 */
#include "device/devicerecord.h"

#include "device/devicekeys.h"

#include <algorithm>
#include <cstring>

bool DeviceRecord::storeValue(uint16_t key, uint32_t value)
{
    using namespace DeviceKey;
    // Every listed key answers true even when its value is not kept (ButtonHoldAction 4 or more);
    // only an unlisted key gives false.
    switch (key) {
    case HardwareVersion:
        hardwareVersion = version_info_t::fromWord(value);
        return true;
    case FirmwareVersion:
        firmwareVersion = version_info_t::fromWord(value);
        // In bootloader mode the running image is the bootloader, so its version is also the
        // active one; this uses the mode stored earlier, so Mode must be read first.
        if (mode == 1)
            activeVersion = firmwareVersion;
        return true;
    case Model:
        model = value;
        return true;
    case PipelineVerdict:
        pipelineVerdict = value;
        return true;
    case PipesInUse:
        // Narrowing keeps the low bits: 0x00010005 stores 5.
        pipesInUse = uint16_t(value);
        return true;
    case MaxPipeCount:
        maxPipeCount = uint16_t(value);
        return true;
    case PipelineCount:
        pipelineCount = uint8_t(value);
        return true;
    case TransferState:
        transferState = value;
        return true;
    case Mode:
        mode = value;
        return true;
    case FlashPageSize:
        flashPageSize = value;
        return true;
    case FlashPageCount:
        flashPageCount = value;
        return true;
    case FirmwareChunk:
        firmwareChunk = value;
        return true;
    case PresetModified:
        presetModified = value != 0;
        return true;
    case ButtonHoldAction:
        // A value of 4 or more leaves the previous choice in place, yet still answers true.
        if (value < 4)
            buttonHoldAction = value;
        return true;
    case ButtonOutputPorts:
        buttonOutputPorts = uint8_t(value);
        return true;
    case ButtonMessageLimit:
        setting24 = value;
        return true;
    case CurrentPreset:
        currentPreset = uint8_t(value);
        return true;
    case PresetCount:
        presetCount = uint8_t(value);
        return true;
    case ProgramChangeInput:
        programChangeInput = uint8_t(value);
        return true;
    case MappingsInUse:
        mappingsInUse = uint16_t(value);
        return true;
    case MaxMappingCount:
        maxMappingCount = uint16_t(value);
        return true;
    case MicrotuningSlot:
        // Example: 3 stores 3, while 8 or 0xFFFFFFFF (no slot) stores 255.
        microtuningSlot = value < 8 ? uint8_t(value) : 255;
        return true;
    case MicrotuningCount:
        microtuningCount = uint8_t(value);
        return true;
    case FirmwareChunkSize:
        firmwareChunkSize = uint16_t(value);
        return true;
    case ActiveVersion:
        activeVersion = version_info_t::fromWord(value);
        return true;
    case CompatibilityLevel:
        compatibilityLevel = value;
        return true;
    case InitialPresetMode:
        initialPresetMode = uint8_t(value);
        return true;
    case StoredPresetSlot:
        storedPresetSlot = uint8_t(value);
        return true;
    case StoredSlotMask:
        storedSlotMask = value;
        return true;
    case UsbId:
        usbId = value;
        return true;
    case ProbeTimeReference:
        probeTimeReference = value;
        return true;
    default:
        return false;
    }
}

QString deviceNameText(const uint8_t *bytes, size_t count)
{
    // Zero and counts above MAX_NAME_BYTES give an empty name rather than a cut one: 33 bytes give
    // empty.
    if (bytes == nullptr || count == 0 || count > size_t(DeviceRecord::MAX_NAME_BYTES))
        return QString();
    return QString::fromUtf8(reinterpret_cast<const char *>(bytes), int(count));
}

void DeviceRecord::setDeviceName(const uint8_t *bytes, size_t count) { deviceName = deviceNameText(bytes, count); }

bool DeviceRecord::setPortName(uint16_t key, uint16_t index, const uint8_t *bytes, size_t count)
{
    // The index is group * 16 + port, so 0..31; a larger one would run past both arrays.
    if (index >= PORT_NAME_COUNT)
        return false;
    if (key == DeviceKey::PresetPortNames)
        presetPortNames[index] = deviceNameText(bytes, count);
    else if (key == DeviceKey::DefaultPortNames)
        defaultPortNames[index] = deviceNameText(bytes, count);
    else
        return false;
    return true;
}

DeviceSettings::DeviceSettings(const DeviceSettings &other)
    : buttonHoldAction(other.buttonHoldAction), buttonOutputPorts(other.buttonOutputPorts),
      programChangeChannel(other.programChangeChannel), programChangePort(other.programChangePort),
      initialPresetMode(other.initialPresetMode), storedPresetSlot(other.storedPresetSlot),
      usbVendorId(other.usbVendorId), usbProductId(other.usbProductId)
{
    setCustomMessage(other.m_customMessage, other.m_customMessageLength);
}

DeviceSettings &DeviceSettings::operator=(const DeviceSettings &other)
{
    // Self-assignment must return early: setCustomMessage frees the current block before copying,
    // so it would read the freed bytes.
    if (this == &other)
        return *this;
    buttonHoldAction = other.buttonHoldAction;
    buttonOutputPorts = other.buttonOutputPorts;
    programChangeChannel = other.programChangeChannel;
    programChangePort = other.programChangePort;
    initialPresetMode = other.initialPresetMode;
    storedPresetSlot = other.storedPresetSlot;
    usbVendorId = other.usbVendorId;
    usbProductId = other.usbProductId;
    setCustomMessage(other.m_customMessage, other.m_customMessageLength);
    return *this;
}

DeviceSettings::~DeviceSettings() { setCustomMessage(nullptr, 0); }

void DeviceSettings::setCustomMessage(const uint8_t *bytes, size_t count)
{
    // Freed before the new copy is made, so bytes must not point into the current block.
    delete[] m_customMessage;
    m_customMessage = nullptr;
    m_customMessageLength = 0;
    if (bytes == nullptr || count == 0)
        return;
    // The length field is a uint8_t, so longer input is cut to its first 255 bytes: 300 bytes keep
    // 255.
    count = std::min<size_t>(count, 255);
    m_customMessage = new uint8_t[count];
    std::memcpy(m_customMessage, bytes, count);
    m_customMessageLength = uint8_t(count);
}

std::vector<uint8_t> DeviceSettings::customMessageBytes() const
{
    // A null block gives an empty vector, so an empty and a never-set message compare equal.
    return m_customMessage ? std::vector<uint8_t>(m_customMessage, m_customMessage + m_customMessageLength)
                           : std::vector<uint8_t>();
}

DeviceSettings DeviceSettings::fromDevice(const DeviceRecord &device, const std::vector<uint8_t> &customMessage)
{
    DeviceSettings settings;
    settings.buttonHoldAction = device.buttonHoldAction;
    settings.buttonOutputPorts = device.buttonOutputPorts;
    settings.setCustomMessage(customMessage.data(), customMessage.size());
    // Example: programChangeInput 0x25 gives channel 5 (bits 0-3) and port 2 (bits 4-7).
    settings.programChangeChannel = device.programChangeInput & 0x0F;
    settings.programChangePort = device.programChangeInput >> 4;
    // Below level 2 the mode bytes stay at their default of 0.
    if (device.compatibilityLevel >= 2) {
        settings.initialPresetMode = device.initialPresetMode;
        settings.storedPresetSlot = device.storedPresetSlot;
    }
    if (device.compatibilityLevel >= 3) {
        // Example: usbId 0x12345678 splits into vendor 0x1234 and product 0x5678.
        settings.usbVendorId = uint16_t(device.usbId >> 16);
        settings.usbProductId = uint16_t(device.usbId);
    } else {
        settings.usbVendorId = DEFAULT_USB_VENDOR;
        settings.usbProductId = DEFAULT_USB_PRODUCT;
    }
    return settings;
}

bool DeviceSettings::operator==(const DeviceSettings &other) const
{
    // The message is compared by its bytes, not by pointer, since each record holds its own block.
    return buttonHoldAction == other.buttonHoldAction && buttonOutputPorts == other.buttonOutputPorts
        && programChangeChannel == other.programChangeChannel && programChangePort == other.programChangePort
        && initialPresetMode == other.initialPresetMode && storedPresetSlot == other.storedPresetSlot
        && usbVendorId == other.usbVendorId && usbProductId == other.usbProductId
        && customMessageBytes() == other.customMessageBytes();
}
