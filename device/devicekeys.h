#pragma once

// The vocabulary of the hub's device values, data items, commands and capability bits, as the
// hub mirror (ZentrelSync) uses them. Device values are 32-bit words read with GetValue and
// written with SetValue; data items are byte strings (GetData/SetData); indexed data items are
// byte strings addressed by key and index (GetIndexedData/SetIndexedData).

#include <cstdint>

namespace DeviceKey {

enum : uint16_t {
    HardwareVersion = 0,     // version; the major must be 1
    FirmwareVersion = 1,     // version of the running image (the bootloader's in mode 1)
    SerialNumber = 2,        // data: the serial number bytes
    Model = 3,               // 1 the hub, 2 the Mini
    PipelineVerdict = 8,     // the hub's verdict on its pipeline store, 0 accepted
    PipesInUse = 9,
    MaxPipeCount = 10,
    PipelineCount = 11,
    TransferState = 12,      // 1 write batch open, 0 closed, 2 preset read-back
    Mode = 13,               // 1 bootloader, 2 regular firmware
    FlashPageSize = 14,
    FlashPageCount = 15,
    FirmwareChunk = 16,
    FirmwareData = 17,       // data: firmware image chunks
    UpgradeFlag = 18,
    PresetModified = 21,
    ButtonHoldAction = 22,   // one of four choices, 0-3
    ButtonOutputPorts = 23,  // bit i: output port i
    ButtonMessageLimit = 24, // bytes the button's custom message may hold
    ButtonCustomMessage = 25, // data
    CurrentPreset = 27,
    PresetCount = 28,
    ProgramChangeInput = 29, // bits 0-3 channel - 1, bits 4-7 input port
    MappingsInUse = 30,
    MaxMappingCount = 31,
    LearnMessage = 32,       // the last MIDI message captured for learning, 0 none
    ChangedPipes = 33,       // data: bitmap of pipes changed on the hub
    UpdateLock = 34,         // 1 while the editor applies an update
    MicrotuningSlot = 35,    // slot of a microtuning write, 0xFFFFFFFF when none
    MicrotuningName = 36,    // indexed: microtuning names
    MicrotuningCount = 37,
    DeviceInfoBracket = 38,  // 1 before and 0 after a device information write
    DescriptionLength = 39,
    Description = 40,        // indexed: preset description, 8-byte chunks
    FirmwareChunkSize = 41,
    ActiveVersion = 42,
    SlotReadable = 43,       // query: non-zero when a slot's data can be read
    PresetSelector = 44,     // the preset that preset data requests address; 255 the active one
    CompatibilityLevel = 45, // regular firmware reports 6
    InitialPresetMode = 46,
    StoredPresetSlot = 47,
    StoredSlotMask = 48,     // bit i: slot i holds a stored preset
    ProbeStream = 49,        // data: probe byte stream
    ProbeSlotModes = 50,     // data: the four probe slot modes (value 0 on older firmware)
    DeviceName = 51,         // data (read) and indexed (write, index 0)
    PresetPortNames = 52,    // indexed: group * 16 + port
    DefaultPortNames = 53,   // indexed: group * 16 + port
    DefaultNameLengths = 54, // data: the 32 default name lengths, 255 for an empty name
    UsbId = 55,              // vendor id in bits 16-31, product id in bits 0-15
    Annotations = 56,        // indexed: the preset's comment blob
    LiveValue = 57,          // query: a pipe's live parameter value
    ProbeStreamFormat = 58,  // 1 enables the newer probe stream
    ProbeTimeReference = 59, // hub time base of probe events
    ProbeSlotPipes = 60,     // data: the four probe slot pipes, 4 x 12 bytes
};

} // namespace DeviceKey

// Codes of the Command request.
enum DeviceCommand : uint16_t {
    COMMAND_STORE_PRESET = 0,    // argument: slot
    COMMAND_LOAD_PRESET = 1,     // argument: slot
    COMMAND_COMMIT_SETTINGS = 3, // argument: 0
};

// Feature bits of the connected firmware (ZentrelSync::hasCapability).
enum DeviceCapability : uint32_t {
    CAPABILITY_NAMES = 0x01,            // device name, default and preset port names
    CAPABILITY_WRITE_NAME = 0x02,       // writing the device name
    CAPABILITY_WRITE_USB_ID = 0x04,     // writing the USB identity
    CAPABILITY_ANNOTATIONS = 0x08,      // preset comments on the hub
    CAPABILITY_WIDE_LIVE_INDEX = 0x10,  // liveValue's index in bits 24-31
    CAPABILITY_EXTENDED_PROBES = 0x20,  // the newer probe stream format
};

// The answers of liveValue that are not values.
enum : uint32_t {
    LIVE_VALUE_FAILED = 0xFFFFFFFF,      // the request failed
    LIVE_VALUE_MISMATCH = 0xCCCCCCCC,    // the hub answered another key
    LIVE_VALUE_UNAVAILABLE = 0x0C0FEEFE, // the index cannot be asked for
};
