#pragma once

// The hub mirror's copy of the connected hub's device values, names and comments, and the
// settings record that summarises the global settings. Both are filled from the hub's answers,
// which are outside input: every value is stored with its conversion, names are taken only from
// counts that fit, and nothing is sized by what the hub says.
//
// Plain values; GUI thread (the mirror's).

#include "device/versioninfo.h"
#include "document/annotationcodec.h"

#include <QString>

#include <cstdint>
#include <vector>

struct DeviceRecord
{
    static constexpr int PORT_NAME_COUNT = 32; // 2 groups (inputs, outputs) of 16
    static constexpr int MAX_NAME_BYTES = 32;  // device and port names, UTF-8

    version_info_t hardwareVersion;  // key 0
    version_info_t firmwareVersion;  // key 1
    version_info_t activeVersion;    // key 42 (also key 1 while in bootloader mode)
    uint32_t model = 0;              // key 3
    uint32_t pipelineVerdict = 0;    // key 8
    uint16_t pipesInUse = 0;         // key 9
    uint16_t maxPipeCount = 0;       // key 10
    uint8_t pipelineCount = 0;       // key 11
    uint32_t transferState = 0;      // key 12
    uint32_t mode = 0;               // key 13
    uint32_t flashPageSize = 0;      // key 14
    uint32_t flashPageCount = 0;     // key 15
    uint32_t firmwareChunk = 0;      // key 16
    bool presetModified = false;     // key 21
    uint32_t buttonHoldAction = 0;   // key 22, kept only when below 4
    uint8_t buttonOutputPorts = 0;   // key 23
    uint32_t setting24 = 0;          // key 24: the button message's byte limit
    uint8_t currentPreset = 0;       // key 27
    uint8_t presetCount = 0;         // key 28
    uint8_t programChangeInput = 0;  // key 29
    uint16_t mappingsInUse = 0;      // key 30
    uint16_t maxMappingCount = 0;    // key 31
    uint8_t microtuningSlot = 0;     // key 35: below 8, else 255
    uint8_t microtuningCount = 0;    // key 37
    uint16_t firmwareChunkSize = 0;  // key 41
    uint32_t compatibilityLevel = 0; // key 45
    uint8_t initialPresetMode = 0;   // key 46
    uint8_t storedPresetSlot = 0;    // key 47
    uint32_t storedSlotMask = 0;     // key 48
    uint32_t usbId = 0;              // key 55
    uint32_t probeTimeReference = 0; // key 59

    QString deviceName;
    QString defaultPortNames[PORT_NAME_COUNT]; // key 53
    QString presetPortNames[PORT_NAME_COUNT];  // key 52
    Annotations annotations;                   // of the preset last read back

    // Back to zero: values 0, names and comments empty.
    void reset() { *this = DeviceRecord(); }

    // Stores a GetValue answer under its key with that key's conversion. False for a key the
    // record does not keep (the mirror keeps it only as the last value).
    bool storeValue(uint16_t key, uint32_t value);
    // The device name from data item 51: UTF-8 when the count is 1..32, else empty.
    void setDeviceName(const uint8_t *bytes, size_t count);
    // A port name from indexed item 52 (preset) or 53 (default); index below 32, UTF-8 when the
    // count is 1..32, else empty. False (nothing changes) for another key or index.
    bool setPortName(uint16_t key, uint16_t index, const uint8_t *bytes, size_t count);
};

// A name as the hub stores it: UTF-8 when the count is 1..32, else empty.
QString deviceNameText(const uint8_t *bytes, size_t count);

// The global settings of the hub, the settings part of a hub memory image. It owns a heap copy
// of the button's custom message (null when empty, at most 255 bytes): copies duplicate it, so
// no two records share one.
class DeviceSettings
{
public:
    // Defaults of hubs whose compatibility level is below 3 (no USB identity of their own).
    static constexpr uint16_t DEFAULT_USB_VENDOR = 0x16D0;
    static constexpr uint16_t DEFAULT_USB_PRODUCT = 0x0C9C;

    DeviceSettings() = default;
    DeviceSettings(const DeviceSettings &other);
    DeviceSettings &operator=(const DeviceSettings &other);
    ~DeviceSettings();

    // The record of a hub: the mode bytes only at compatibility level 2 and above, the USB ids
    // only at level 3 and above (else the defaults).
    static DeviceSettings fromDevice(const DeviceRecord &device, const std::vector<uint8_t> &customMessage);

    uint32_t buttonHoldAction = 0;
    uint8_t buttonOutputPorts = 0;
    uint8_t programChangeChannel = 0; // key 29 bits 0-3
    uint8_t programChangePort = 0;    // key 29 bits 4-7
    uint8_t initialPresetMode = 0;
    uint8_t storedPresetSlot = 0;
    uint16_t usbVendorId = 0;
    uint16_t usbProductId = 0;

    const uint8_t *customMessage() const { return m_customMessage; }
    uint8_t customMessageLength() const { return m_customMessageLength; }
    std::vector<uint8_t> customMessageBytes() const;
    // Copies at most 255 bytes; none frees the block.
    void setCustomMessage(const uint8_t *bytes, size_t count);

    bool operator==(const DeviceSettings &other) const;

private:
    uint8_t *m_customMessage = nullptr;
    uint8_t m_customMessageLength = 0;
};
