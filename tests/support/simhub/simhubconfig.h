#pragma once

// What a simulated hub is made as: its identity (serial number, versions, model, mode) and its
// capacities. A config builds the hub's initial state (SimHubState); everything after that is
// state and can be dumped and loaded.

#include <cstdint>
#include <string>

// A device version word: major in bits 16-23, minor in bits 0-7, patch in bits 8-15, a flag in
// bit 31 (1.16.8 is 0x00010810).
constexpr uint32_t simVersionWord(uint32_t major, uint32_t minor, uint32_t patch)
{
    return (major & 0xFF) << 16 | (patch & 0xFF) << 8 | (minor & 0xFF);
}
// Compares the major, minor and patch of two words (the flag takes no part): <0, 0, >0.
int simCompareVersions(uint32_t a, uint32_t b);
// "1.16.8" to its word; false for anything but three decimal numbers 0-255 joined by dots.
bool simParseVersion(const std::string &text, uint32_t *word);
// The word as "major.minor.patch".
std::string simVersionText(uint32_t word);

struct SimHubConfig
{
    std::string serial = "ZT-0000001";              // data item 2, and the USB serial string
    uint32_t hardwareVersion = simVersionWord(1, 0, 0); // key 0
    uint32_t firmwareVersion = simVersionWord(1, 16, 8); // key 1 (and key 42)
    uint32_t model = 1;                             // key 3: 1 the hub, 2 the Mini
    uint32_t mode = 2;                              // key 13: 2 regular firmware, 1 bootloader
    uint32_t compatibilityLevel = 6;                // key 45
    uint16_t pipeCount = 256;                       // pipe slots per preset (key 10), at most 256
    uint16_t mappingCount = 512;                    // mapping records per preset (key 31)
    uint8_t presetCount = 8;                        // preset slots (key 28)
    uint8_t microtuningCount = 8;                   // microtuning slots (key 37), at most 8
    uint32_t buttonMessageLimit = 32;               // key 24: bytes data item 25 may hold
    std::string deviceName;                         // data item 51; empty: none
    uint32_t randomSeed = 1;                        // the engine's random source
    uint32_t probeCapacity = 4096;                  // bytes of probe stream the hub buffers

    // Firmware updates. In bootloader mode key 1 is the bootloader's version: firmwareVersion for
    // a hub made in mode 1, bootloaderVersion after a restart into the bootloader.
    uint32_t bootloaderVersion = simVersionWord(1, 0, 1);
    uint32_t flashedFirmwareVersion = 0;            // key 1 after a flash; 0: the version it had
    uint32_t pageSize = 2048;                       // key 14
    uint32_t pageCount = 120;                       // key 15
    uint32_t chunkSize = 64;                        // key 41
    bool eraseResetsMemory = true;                  // erasing the firmware loses presets and settings
    std::string firmwareDumpPath;                   // the rebuilt image is written here after a flash
};
