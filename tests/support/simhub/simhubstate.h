#pragma once

// Everything a simulated hub keeps: its values, data items, the active preset and the stored
// preset slots, the microtunings and the probe slot settings. Plain data that compares by value
// and round-trips through JSON (simHubStateToJson / simHubStateFromJson), so tests can dump a hub,
// load a hub from a fixture and compare two hubs.
//
// The JSON form (byte strings as hex, keys of sparse tables as decimal strings):
//   {"format": 1, "serial": "ZT-0000001",
//    "values": {"0": "1.0.0", "1": "1.16.8", "12": 0, ...},   version keys as "major.minor.patch"
//    "deviceName": hex, "defaultPortNames": [32 hex], "defaultPortNameLengths": hex,
//    "buttonMessage": hex,
//    "probe": {"targets": [4 numbers], "filters": [4 hex of 12 bytes]},
//    "active": preset, "presets": [preset, ...],
//    "microtunings": [{"values": [wire numbers], "name": hex}, ...]}
//   preset: {"pipeCount": n, "mappingCount": n, "pipes": {"id": hex of 12 record bytes},
//            "heads": [17 ids], "mappings": {"index": hex of 8 record bytes},
//            "keyHeads": {"key": index}, "description": hex, "portNames": [32 hex],
//            "annotations": hex (the 1024-byte area without its trailing zero bytes)}
// Pipe slots and mapping records left out of the tables are empty (free). A state read from JSON
// is checked against the limits below; nothing is allocated by a count the JSON gives beyond them.

#include "pipecore/midimappings.h"
#include "pipecore/midipipes.h"
#include "pipecore/pipe.h"
#include "simhub/simhubconfig.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

using SimBytes = std::vector<uint8_t>;

constexpr size_t SIM_PORT_NAME_COUNT = 32;     // 2 groups of 16 ports
constexpr size_t SIM_NAME_MAX_BYTES = 32;      // device name and every port name, UTF-8
constexpr size_t SIM_DESCRIPTION_MAX_BYTES = 1024;
constexpr size_t SIM_ANNOTATION_BYTES = 1024;  // the comment blob area of a preset
constexpr size_t SIM_TUNING_NAME_BYTES = 512;  // microtuning name area, terminating zero included
constexpr size_t SIM_TUNING_MAX_VALUES = 127;
constexpr size_t SIM_MAX_PRESETS = 128;
constexpr size_t SIM_MAX_MICROTUNINGS = 8;
constexpr size_t SIM_MAX_MAPPINGS = 4096;
constexpr size_t SIM_MAX_PIPES = 256;          // pipe ids are 8 bits
constexpr size_t SIM_PROBE_SLOTS = 4;
constexpr size_t SIM_PROBE_FILTER_BYTES = 12;
constexpr size_t SIM_MAX_BUTTON_MESSAGE = 214; // one data item

struct SimPreset
{
    std::vector<pipe_t> pipes;                         // slot 0 included
    std::array<pipe_id_t, PIPE_LIST_COUNT> heads{};
    std::vector<mapping_t> mappings;                   // free records are mapping_free()
    std::array<uint16_t, MAPPING_KEY_COUNT> keyHeads{};
    SimBytes description;                              // its length is key 39
    std::array<SimBytes, SIM_PORT_NAME_COUNT> portNames;
    SimBytes annotations;                              // SIM_ANNOTATION_BYTES, all zero: no comments

    SimPreset() = default;
    SimPreset(uint16_t pipeCount, uint16_t mappingCount);

    void clearPipes();
    void clearMappings();
    // Slot 0 plus every slot holding a pipe (what MidiPipes::usedSlotCount counts).
    uint16_t usedPipeSlots() const;
    // Mapping records with a target pipe.
    uint16_t usedMappings() const;
    bool isEmpty() const { return usedPipeSlots() <= 1 && usedMappings() == 0; }

    bool operator==(const SimPreset &other) const = default;
};

struct SimMicrotuning
{
    std::vector<uint64_t> values; // wire form: the value times 32768, truncated
    SimBytes name;                // the name area as written, terminating zero included

    bool operator==(const SimMicrotuning &other) const = default;
};

struct SimHubState
{
    std::string serial;
    std::map<uint16_t, uint32_t> values; // every stored device value; derived ones are not kept
    SimBytes deviceName;
    std::array<SimBytes, SIM_PORT_NAME_COUNT> defaultPortNames;
    SimBytes defaultPortNameLengths; // data item 54 as last written
    SimBytes buttonMessage;          // data item 25
    std::array<uint8_t, SIM_PROBE_SLOTS> probeTargets{};
    std::array<std::array<uint8_t, SIM_PROBE_FILTER_BYTES>, SIM_PROBE_SLOTS> probeFilters{};
    SimPreset active;
    std::vector<SimPreset> presets;
    std::vector<SimMicrotuning> microtunings;

    // The stored value, 0 when the key has none.
    uint32_t value(uint16_t key) const;

    bool operator==(const SimHubState &other) const = default;
};

// Device value keys the hub keeps (others are derived from the state when read).
namespace SimKey {
enum : uint16_t {
    HardwareVersion = 0,
    FirmwareVersion = 1,
    Model = 3,
    Verdict = 8,
    PipesInUse = 9,
    PipeCapacity = 10,
    PipelineCount = 11,
    TransferState = 12,
    Mode = 13,
    PageSize = 14,
    PageCount = 15,
    ChunkSelector = 16,
    UpgradeFlag = 18,
    PresetModified = 21,
    ButtonHoldAction = 22,
    ButtonOutputPorts = 23,
    ButtonMessageLimit = 24,
    CurrentPreset = 27,
    PresetCount = 28,
    ProgramChangeInput = 29,
    MappingsInUse = 30,
    MappingCapacity = 31,
    LearnMessage = 32,
    UpdateLock = 34,
    TuningWriteSlot = 35,
    MicrotuningCount = 37,
    DeviceInfoBracket = 38,
    DescriptionLength = 39,
    ChunkSize = 41,
    ActiveVersion = 42,
    SlotReadable = 43,
    PresetSelector = 44,
    CompatibilityLevel = 45,
    InitialPresetMode = 46,
    StoredPresetSlot = 47,
    StoredSlotMask = 48,
    ProbeSwitch = 50,
    UsbId = 55,
    LiveValue = 57,
    ProbeFormat = 58,
    ProbeTimeReference = 59,
};
} // namespace SimKey

// The state of a hub fresh from the factory: empty presets, no microtuning values, default
// settings, active preset 0.
SimHubState makeSimHubState(const SimHubConfig &config);

nlohmann::json simHubStateToJson(const SimHubState &state);
// False, with a reason, for JSON that is not a state within the limits; *out is then untouched.
bool simHubStateFromJson(const nlohmann::json &json, SimHubState *out, std::string *error);

// Byte strings as lower-case hex; reading also takes upper case and spaces between bytes.
std::string simHex(const uint8_t *data, size_t count);
inline std::string simHex(const SimBytes &bytes) { return simHex(bytes.data(), bytes.size()); }
bool simUnhex(const std::string &text, SimBytes *out, size_t maxBytes);
