// The hub side of each HubCom request: parse with the shared layouts, act on the state, answer.

#include "simhub/simhub.h"

#include <algorithm>

using namespace HubCom;

namespace {

// Value keys of regular firmware: the first firmware that knows each and whether the editor may
// write it. Every other key is unknown to regular firmware.
struct ValueKey
{
    // Looked up linearly by valueReadable and valueWritable.
    uint16_t key;
    // A version word compared with simCompareVersions. Firmware older than this treats the key as
    // unknown, for reads and writes alike.
    uint32_t since;
    // Governs SetValue only; whether a key can be read doesn't depend on it.
    bool writable;
};

// Keys with this minimum are known to any regular firmware at 1.0.0 or later.
constexpr uint32_t V1_0_0 = simVersionWord(1, 0, 0);

// Order doesn't matter; each key is found by its first entry.
constexpr ValueKey REGULAR_VALUES[] = {
    {SimKey::HardwareVersion, V1_0_0, false},
    {SimKey::FirmwareVersion, V1_0_0, false},
    {SimKey::Model, V1_0_0, false},
    {SimKey::Verdict, V1_0_0, false},
    {SimKey::PipesInUse, V1_0_0, false},
    {SimKey::PipeCapacity, V1_0_0, false},
    {SimKey::PipelineCount, V1_0_0, false},
    {SimKey::TransferState, V1_0_0, true},
    {SimKey::Mode, V1_0_0, false},
    {SimKey::PresetModified, V1_0_0, true},
    {SimKey::ButtonHoldAction, V1_0_0, true},
    {SimKey::ButtonOutputPorts, V1_0_0, true},
    {SimKey::ButtonMessageLimit, V1_0_0, false},
    {SimKey::CurrentPreset, V1_0_0, false},
    {SimKey::PresetCount, V1_0_0, false},
    {SimKey::ProgramChangeInput, V1_0_0, true},
    {SimKey::MappingsInUse, V1_0_0, false},
    {SimKey::MappingCapacity, V1_0_0, false},
    {SimKey::LearnMessage, V1_0_0, true},
    {SimKey::UpdateLock, V1_0_0, true},
    {SimKey::TuningWriteSlot, V1_0_0, true},
    {SimKey::MicrotuningCount, V1_0_0, false},
    {SimKey::DeviceInfoBracket, V1_0_0, true},
    {SimKey::DescriptionLength, V1_0_0, true},
    {SimKey::ActiveVersion, V1_0_0, false},
    {SimKey::PresetSelector, V1_0_0, true},
    {SimKey::CompatibilityLevel, simVersionWord(1, 11, 5), false},
    {SimKey::InitialPresetMode, simVersionWord(1, 11, 11), true},
    {SimKey::StoredPresetSlot, simVersionWord(1, 11, 11), false},
    {SimKey::StoredSlotMask, simVersionWord(1, 11, 12), false},
    {SimKey::ProbeSwitch, simVersionWord(1, 11, 12), true},
    {SimKey::UsbId, simVersionWord(1, 14, 0), true},
    {SimKey::ProbeFormat, simVersionWord(1, 16, 8), true},
    {SimKey::ProbeTimeReference, V1_0_0, false},
};

// The bootloader knows its identity and the flashing values only.
constexpr ValueKey BOOTLOADER_VALUES[] = {
    {SimKey::HardwareVersion, V1_0_0, false}, {SimKey::FirmwareVersion, V1_0_0, false},
    {SimKey::Model, V1_0_0, false},           {SimKey::Mode, V1_0_0, false},
    {SimKey::PageSize, V1_0_0, false},        {SimKey::PageCount, V1_0_0, false},
    {SimKey::ChunkSelector, V1_0_0, true},    {SimKey::UpgradeFlag, V1_0_0, true},
    {SimKey::ChunkSize, V1_0_0, false},       {SimKey::ActiveVersion, V1_0_0, false},
};

// Firmware that knows the newer data items. Only what the editor itself asks for by version is
// refused to older firmware: the editor sends the probe items, port-name writes and the other
// items to every regular firmware, and a refusal there would end its connection.
constexpr uint32_t NAMES_SINCE = simVersionWord(1, 12, 1);
// Device name writes need this version; reads of the name and of the port names follow
// NAMES_SINCE.
constexpr uint32_t NAME_WRITE_SINCE = simVersionWord(1, 14, 0);
// Annotations need this version for both reads and writes.
constexpr uint32_t COMMENTS_SINCE = simVersionWord(1, 16, 0);
// Firmware strictly newer than this takes the LiveValue index from bit 24 up; this version and
// older take it from bit 27 up.
constexpr uint32_t WIDE_LIVE_INDEX_AFTER = simVersionWord(1, 16, 3);

// At most this many description bytes are answered per read.
constexpr size_t DESCRIPTION_CHUNK = 8;
// At most this many tuning name bytes are answered per read.
constexpr size_t TUNING_NAME_CHUNK = 8;
// At most this many annotation bytes are answered per read.
constexpr size_t ANNOTATION_CHUNK = 100;
// For example, index 16392 reads slot 2 from byte 8.
constexpr uint16_t TUNING_NAME_SLOT_STRIDE = 8192; // read index = slot * 8192 + byte offset
// Indices 0 to 68 are accepted; a higher one answers BAD_ARGUMENT.
constexpr uint8_t LIVE_VALUE_MAX_INDEX = 68;

// Data item keys.
enum : uint16_t {
    DATA_SERIAL = 2,
    // Regular firmware refuses this key with UNKNOWN_REQUEST. The bootloader takes it through
    // handleFirmwareRequest.
    DATA_FIRMWARE_CHUNK = 17,
    DATA_BUTTON_MESSAGE = 25,
    // Read-only. A read answers a bitmap of the changed pipes and clears it.
    DATA_CHANGED_PIPES = 33,
    DATA_TUNING_NAME = 36,
    DATA_DESCRIPTION = 40,
    DATA_PROBE_STREAM = 49,
    DATA_PROBE_TARGETS = 50,
    DATA_DEVICE_NAME = 51,
    DATA_PRESET_PORT_NAME = 52,
    DATA_DEFAULT_PORT_NAME = 53,
    DATA_DEFAULT_NAME_LENGTHS = 54,
    DATA_ANNOTATIONS = 56,
    DATA_PROBE_FILTERS = 60,
};

// The codes of the Command opcode. Any other code answers UNKNOWN_KEY.
enum : uint16_t { COMMAND_STORE = 0, COMMAND_LOAD = 1, COMMAND_COMMIT_SETTINGS = 3 };

// Writes bytes at an offset of a byte area, growing it up to `limit` (false beyond).
bool writeAt(SimBytes &area, size_t offset, const uint8_t *data, size_t count, size_t limit)
{
    // Written as limit - offset, so offset + count is never formed where it could overflow. With
    // limit 32 and offset 30, count 2 fits and count 3 fails.
    if (offset > limit || count > limit - offset)
        return false;
    // The area only grows. Bytes past offset + count stay, and a gap before offset is filled with
    // zeros.
    if (area.size() < offset + count)
        area.resize(offset + count, 0);
    std::copy(data, data + count, area.begin() + ptrdiff_t(offset));
    return true;
}

// At most count bytes from offset. An offset at or past the end gives an empty result. With a
// 10-byte area, offset 8 and count 8 give 2 bytes.
SimBytes slice(const SimBytes &area, size_t offset, size_t count)
{
    if (offset >= area.size())
        return {};
    const size_t end = std::min(area.size(), offset + count);
    return SimBytes(area.begin() + ptrdiff_t(offset), area.begin() + ptrdiff_t(end));
}

} // namespace

SimBytes SimHub::packetBytes(const PacketWriter &writer) { return SimBytes(writer.data(), writer.data() + writer.size()); }

SimBytes SimHub::ack(uint8_t id) { return packetBytes(PacketWriter(Opcode::Acknowledge, id, true)); }

// A status answer carries the code followed by a zero byte.
SimBytes SimHub::status(uint8_t id, uint8_t code)
{
    return packetBytes(PacketWriter(Opcode::Status, id, true).u8(code).u8(0));
}

// True when the running firmware() is at or above minimumFirmware.
bool SimHub::knows(uint32_t minimumFirmware) const
{
    return simCompareVersions(firmware(), minimumFirmware) >= 0;
}

// Regular firmware needs the key listed and its version reached. The bootloader needs the key
// listed only; its since isn't checked.
bool SimHub::valueReadable(uint16_t key) const
{
    if (isRegular()) {
        for (const ValueKey &entry : REGULAR_VALUES) {
            if (entry.key == key)
                return knows(entry.since);
        }
        return false;
    }
    return std::any_of(std::begin(BOOTLOADER_VALUES), std::end(BOOTLOADER_VALUES),
                       [&](const ValueKey &entry) { return entry.key == key; });
}

// The table follows the mode. The key must be listed, writable and known to the running version.
bool SimHub::valueWritable(uint16_t key) const
{
    const ValueKey *begin = isRegular() ? std::begin(REGULAR_VALUES) : std::begin(BOOTLOADER_VALUES);
    const ValueKey *end = isRegular() ? std::end(REGULAR_VALUES) : std::end(BOOTLOADER_VALUES);
    const ValueKey *entry = std::find_if(begin, end, [&](const ValueKey &e) { return e.key == key; });
    return entry != end && entry->writable && knows(entry->since);
}

// Counts and readings are worked out from the live state on each read, so stored copies of those
// keys are never answered. Any other key comes from the values map; a key never stored gives
// nullopt.
std::optional<uint32_t> SimHub::readValue(uint16_t key) const
{
    switch (key) {
    case SimKey::Verdict:
        return uint32_t(m_verdict);
    case SimKey::PipesInUse:
        return m_state.active.usedPipeSlots();
    case SimKey::PipeCapacity:
        return uint32_t(m_state.active.pipes.size());
    case SimKey::PipelineCount:
        return uint32_t(PIPE_LIST_COUNT);
    case SimKey::PresetCount:
        return uint32_t(m_state.presets.size());
    case SimKey::MappingsInUse:
        return m_state.active.usedMappings();
    case SimKey::MappingCapacity:
        return uint32_t(m_state.active.mappings.size());
    case SimKey::MicrotuningCount:
        return uint32_t(m_state.microtunings.size());
    case SimKey::DescriptionLength: {
        const uint32_t selector = m_state.value(SimKey::PresetSelector);
        // A selector that names no preset slot reads the active preset's description length.
        const SimPreset &preset = selector < m_state.presets.size() ? m_state.presets[selector] : m_state.active;
        return uint32_t(preset.description.size());
    }
    case SimKey::ProbeTimeReference:
        // The hub clock's current tick count, not a stored value.
        return ticks();
    default: {
        const auto it = m_state.values.find(key);
        if (it == m_state.values.end())
            return std::nullopt;
        return it->second;
    }
    }
}

// Checks that the opcode has a layout and that the packet length matches it before anything is
// read, so the handlers' PacketReader reads stay inside the packet. Value and firmware requests
// are served in both modes; the rest only by regular firmware, apart from the bootloader's two
// data items.
SimBytes SimHub::handleRequest(const uint8_t *packet, size_t length)
{
    const uint8_t opcode = packet[0] & OPCODE_MASK;
    const uint8_t id = packet[1];
    // An opcode whose request layout has no fixed length is treated as unknown.
    if (fieldLayout(opcode, false).fixedLength == 0)
        return status(id, SIM_STATUS_UNKNOWN_REQUEST);
    if (!matchesLayout(opcode, false, packet, length))
        return status(id, SIM_STATUS_BAD_LENGTH);
    PacketReader in(packet, length);

    switch (Opcode(opcode)) {
    case Opcode::Handshake:
        // Answers with m_lastRequestId, which a restart sets back to 0.
        return packetBytes(PacketWriter(Opcode::Handshake, id, true).u8(m_lastRequestId));
    case Opcode::GetValue:
    case Opcode::SetValue:
    case Opcode::QueryValue:
        return handleValueRequest(opcode, id, in);
    case Opcode::BeginFirmware:
    case Opcode::EraseFirmware:
    case Opcode::CommitPage:
    case Opcode::FirmwareSection:
    // These reach the firmware handler in both modes; on regular firmware it serves only Reboot.
    case Opcode::Reboot:
    case Opcode::SetLargeData:
        return handleFirmwareRequest(opcode, id, in);
    default:
        break;
    }
    // Bytes 2 and 3 are compared raw against a zero high byte and the key, before any parsing by
    // the handler.
    if (!isRegular()) {
        // The bootloader serves its serial number besides the values and the flashing requests.
        if (opcode == opcodeByte(Opcode::GetData) && packet[2] == 0 && packet[3] == DATA_SERIAL)
            return handleDataRequest(opcode, id, in);
        if (opcode == opcodeByte(Opcode::SetData) && packet[2] == 0 && packet[3] == DATA_FIRMWARE_CHUNK)
            return handleFirmwareRequest(opcode, id, in);
        return status(id, SIM_STATUS_UNKNOWN_REQUEST);
    }

    switch (Opcode(opcode)) {
    case Opcode::GetData:
    case Opcode::SetData:
        return handleDataRequest(opcode, id, in);
    case Opcode::GetIndexedData:
    case Opcode::SetIndexedData:
        return handleIndexedRequest(opcode, id, in);
    case Opcode::Command: {
        // A Command carries a 16-bit code and a 32-bit argument.
        const uint16_t code = in.u16();
        const uint32_t argument = in.u32();
        return handleCommand(id, code, argument);
    }
    case Opcode::SetTuningEntry:
    case Opcode::GetTuningEntry:
        return handleTuningRequest(opcode, id, in);
    case Opcode::GetPipe:
    case Opcode::SetPipe:
    case Opcode::GetPipelineHead:
    case Opcode::SetPipelineHead:
    case Opcode::SetPipelineOrder:
    case Opcode::ClearStore:
    case Opcode::GetMapping:
    case Opcode::SetMapping:
    case Opcode::GetKeyHead:
    case Opcode::SetKeyHead:
    case Opcode::SetParam:
        // Pipe and mapping requests go through handleStoreRequest, which works on target().
        return handleStoreRequest(opcode, id, in);
    default:
        return status(id, SIM_STATUS_UNKNOWN_REQUEST);
    }
}

// ---- Values -----------------------------------------------------------------------------------

SimBytes SimHub::handleValueRequest(uint8_t opcode, uint8_t id, PacketReader &in)
{
    const uint16_t key = in.u16();
    const uint32_t value = in.u32(); // the argument of QueryValue; nothing for GetValue

    // SetValue answers UNKNOWN_KEY for a key this mode can't read and READ_ONLY for a known key it
    // can't write. Otherwise it answers writeValue's code, where 0 means an acknowledgement.
    if (opcode == opcodeByte(Opcode::SetValue)) {
        if (!valueReadable(key))
            return status(id, SIM_STATUS_UNKNOWN_KEY);
        if (!valueWritable(key))
            return status(id, SIM_STATUS_READ_ONLY);
        const uint8_t code = writeValue(key, value);
        return code == 0 ? ack(id) : status(id, code);
    }

    uint32_t answer = 0;
    // For example, with StoredSlotMask 0b101, slot 2 answers 1 and slot 1 answers 0. Slot 40
    // answers 0, since the mask covers 32 slots, as does any slot past the preset count.
    if (opcode == opcodeByte(Opcode::QueryValue) && key == SimKey::SlotReadable && isRegular()) {
        // A slot can be read back once something was stored in it.
        answer = value < m_state.presets.size() && value < 32 ? (m_state.value(SimKey::StoredSlotMask) >> value & 1) : 0;
    } else if (opcode == opcodeByte(Opcode::QueryValue) && key == SimKey::LiveValue && isRegular()) {
        // For example, value 0x18000005 on firmware 1.16.3 shifts by 27 and reads index 3 of pipe
        // 5; on 1.16.4 it shifts by 24 and reads index 24.
        const int shift = simCompareVersions(firmware(), WIDE_LIVE_INDEX_AFTER) > 0 ? 24 : 27;
        const uint32_t index = value >> shift;
        const uint32_t pipe = value & 0xFF;
        // Pipe 0, pipes past the active preset's count and indices over 68 are refused.
        if (index > LIVE_VALUE_MAX_INDEX || pipe == 0 || pipe >= m_state.active.pipes.size())
            return status(id, SIM_STATUS_BAD_ARGUMENT);
        // A stale engine is rebuilt from the state first, so the reading reflects the latest
        // writes.
        if (m_engineStale)
            reloadEngine();
        answer = uint32_t(m_engine.liveValue(pipe_id_t(pipe), int(index)));
    } else {
        // A key unknown to this mode and a key never stored both answer UNKNOWN_KEY.
        const std::optional<uint32_t> stored = valueReadable(key) ? readValue(key) : std::nullopt;
        if (!stored)
            return status(id, SIM_STATUS_UNKNOWN_KEY);
        answer = *stored;
    }
    // Every read, QueryValue included, is answered as a GetValue packet carrying the key.
    return packetBytes(PacketWriter(Opcode::GetValue, id, true).u16(key).u32(answer));
}

// Returns 0 or a status code. Range checks come before anything is stored. Cases that break out
// store the value as given.
uint8_t SimHub::writeValue(uint16_t key, uint32_t value)
{
    switch (key) {
    case SimKey::TransferState:
        // Accepts 0 to 2. A return to 0 rebuilds a stale engine.
        if (value > 2)
            return SIM_STATUS_BAD_ARGUMENT;
        m_state.values[key] = value;
        if (value == 0 && m_engineStale)
            reloadEngine();
        return 0;
    case SimKey::PresetModified:
        // Any non-zero value is stored as 1.
        m_state.values[key] = value != 0 ? 1 : 0;
        return 0;
    case SimKey::ButtonHoldAction:
        if (value > 3)
            return SIM_STATUS_BAD_ARGUMENT;
        break;
    case SimKey::ButtonOutputPorts:
    case SimKey::ProgramChangeInput:
        if (value > 0xFF)
            return SIM_STATUS_BAD_ARGUMENT;
        break;
    case SimKey::InitialPresetMode:
        if (value > 1)
            return SIM_STATUS_BAD_ARGUMENT;
        break;
    case SimKey::TuningWriteSlot:
        // An existing slot is opened empty. A value from the microtuning count up to
        // SIM_MAX_MICROTUNINGS is refused. A value past both is stored, but names no slot, so
        // later entry and name writes answer BAD_ARGUMENT.
        if (value < m_state.microtunings.size()) {
            // A write opens: the slot starts empty and is filled by the entries and name chunks.
            m_state.microtunings[value] = SimMicrotuning();
        } else if (value < SIM_MAX_MICROTUNINGS) {
            return SIM_STATUS_BAD_ARGUMENT;
        }
        m_state.values[key] = value;
        m_engine.microtuningsChanged();
        return 0;
    case SimKey::DescriptionLength: {
        if (value > SIM_DESCRIPTION_MAX_BYTES)
            return SIM_STATUS_BAD_ARGUMENT;
        // Pads with zeros or truncates target()'s description. The same length reaches the active
        // preset when the selected slot is the one it came from.
        target().description.resize(value, 0);
        const uint32_t selector = m_state.value(SimKey::PresetSelector);
        if (selector != 255 && selector == m_state.value(SimKey::CurrentPreset))
            m_state.active.description.resize(value, 0);
        return 0;
    }
    case SimKey::PresetSelector:
        // 255 is accepted besides the slot numbers.
        if (value != 255 && value >= m_state.presets.size())
            return SIM_STATUS_BAD_ARGUMENT;
        break;
    case SimKey::ProbeSwitch:
        // Older firmware's switch of the monitor's probe: the pipe that probe slot 0 watches.
        if (value > 0xFF)
            return SIM_STATUS_BAD_ARGUMENT;
        m_state.values[key] = value;
        m_state.probeTargets[0] = uint8_t(value);
        // probeSettingsChanged follows every probe write: this one, ProbeFormat, and the target
        // and filter items.
        probeSettingsChanged();
        return 0;
    case SimKey::ProbeFormat:
        if (value > 1)
            return SIM_STATUS_BAD_ARGUMENT;
        m_state.values[key] = value;
        probeSettingsChanged();
        return 0;
    default:
        break;
    }
    // Keys without a case, and cases that passed their range check, are stored as given.
    m_state.values[key] = value;
    return 0;
}

// ---- Data items -------------------------------------------------------------------------------

SimBytes SimHub::handleDataRequest(uint8_t opcode, uint8_t id, PacketReader &in)
{
    const uint16_t key = in.u16();
    if (opcode == opcodeByte(Opcode::GetData)) {
        SimBytes data;
        switch (key) {
        case DATA_SERIAL:
            data.assign(m_state.serial.begin(), m_state.serial.end());
            break;
        case DATA_BUTTON_MESSAGE:
            data = m_state.buttonMessage;
            break;
        case DATA_CHANGED_PIPES: {
            // Bit i of byte i / 8 is pipe i; trailing zero bytes are left out, so nothing changed
            // reads as an empty item. Reading clears the bits.
            poll();
            // For example, if pipes 1 and 9 changed, the answer is two bytes, 0x02 and 0x02.
            for (size_t i = 0; i < m_changedPipes.size(); ++i) {
                if (!m_changedPipes.test(i))
                    continue;
                if (data.size() <= i / 8)
                    data.resize(i / 8 + 1, 0);
                data[i / 8] |= uint8_t(1u << (i % 8));
            }
            m_changedPipes.reset();
            break;
        }
        case DATA_PROBE_STREAM:
            poll();
            data = m_probe.read(SIM_PROBE_READ_BYTES, ticks());
            break;
        case DATA_DEVICE_NAME:
            // Older firmware has no name item, unless the hub was made with a name (a hub that
            // the finder, which asks every hub, lists by its name).
            if (!knows(NAMES_SINCE) && m_state.deviceName.empty())
                return status(id, SIM_STATUS_UNKNOWN_KEY);
            data = m_state.deviceName;
            break;
        default:
            return status(id, SIM_STATUS_UNKNOWN_KEY);
        }
        // Items longer than MAX_DATA_COUNT are cut to it, whatever the item holds.
        data.resize(std::min(data.size(), MAX_DATA_COUNT));
        return packetBytes(
            PacketWriter(Opcode::GetData, id, true).u16(key).u8(uint8_t(data.size())).bytes(data.data(), data.size()));
    }

    // The count and bytes are taken before the key is checked.
    const uint8_t count = in.u8();
    const uint8_t *data = in.bytes(count);
    switch (key) {
    case DATA_BUTTON_MESSAGE:
        // Compared with the stored ButtonMessageLimit value.
        if (count > m_state.value(SimKey::ButtonMessageLimit))
            return status(id, SIM_STATUS_BAD_ARGUMENT);
        m_state.buttonMessage.assign(data, data + count);
        return ack(id);
    case DATA_PROBE_TARGETS:
        // Exactly one target byte per probe slot.
        if (count != SIM_PROBE_SLOTS)
            return status(id, SIM_STATUS_BAD_ARGUMENT);
        std::copy(data, data + count, m_state.probeTargets.begin());
        probeSettingsChanged();
        return ack(id);
    case DATA_PROBE_FILTERS:
        // The filters come slot after slot, SIM_PROBE_FILTER_BYTES each, and are copied in that
        // order.
        if (count != SIM_PROBE_SLOTS * SIM_PROBE_FILTER_BYTES)
            return status(id, SIM_STATUS_BAD_ARGUMENT);
        for (size_t slot = 0; slot < SIM_PROBE_SLOTS; ++slot)
            std::copy(data + slot * SIM_PROBE_FILTER_BYTES, data + (slot + 1) * SIM_PROBE_FILTER_BYTES,
                      m_state.probeFilters[slot].begin());
        probeSettingsChanged();
        return ack(id);
    case DATA_DEFAULT_NAME_LENGTHS:
        if (count != SIM_PORT_NAME_COUNT)
            return status(id, SIM_STATUS_BAD_ARGUMENT);
        m_state.defaultPortNameLengths.assign(data, data + count);
        return ack(id);
    case DATA_FIRMWARE_CHUNK:
        return status(id, SIM_STATUS_UNKNOWN_REQUEST); // only the bootloader takes firmware
    case DATA_SERIAL:
    case DATA_CHANGED_PIPES:
    case DATA_PROBE_STREAM:
    case DATA_DEVICE_NAME:
        // Items that can only be read answer READ_ONLY, not UNKNOWN_KEY.
        return status(id, SIM_STATUS_READ_ONLY);
    default:
        return status(id, SIM_STATUS_UNKNOWN_KEY);
    }
}

// ---- Indexed data items -----------------------------------------------------------------------

SimBytes SimHub::handleIndexedRequest(uint8_t opcode, uint8_t id, PacketReader &in)
{
    const uint16_t key = in.u16();
    const uint16_t index = in.u16();
    const bool isRead = opcode == opcodeByte(Opcode::GetIndexedData);
    const uint32_t selector = m_state.value(SimKey::PresetSelector);
    // A write to the slot the active preset came from also reaches the active preset.
    SimPreset *mirror = selector != 255 && selector == m_state.value(SimKey::CurrentPreset) ? &m_state.active : nullptr;

    if (isRead) {
        SimBytes data;
        switch (key) {
        case DATA_TUNING_NAME: {
            // The high part of the index picks the slot and the remainder is the byte offset; a
            // slot past the tunings is refused.
            const size_t slot = index / TUNING_NAME_SLOT_STRIDE;
            if (slot >= m_state.microtunings.size())
                return status(id, SIM_STATUS_BAD_ARGUMENT);
            data = slice(m_state.microtunings[slot].name, index % TUNING_NAME_SLOT_STRIDE, TUNING_NAME_CHUNK);
            break;
        }
        case DATA_DESCRIPTION:
            data = slice(target().description, index, DESCRIPTION_CHUNK);
            break;
        case DATA_PRESET_PORT_NAME:
        case DATA_DEFAULT_PORT_NAME:
            if (!knows(NAMES_SINCE))
                return status(id, SIM_STATUS_UNKNOWN_KEY);
            if (index >= SIM_PORT_NAME_COUNT)
                return status(id, SIM_STATUS_BAD_ARGUMENT);
            // Default port names are shared by every preset; preset port names come from target().
            data = key == DATA_PRESET_PORT_NAME ? target().portNames[index] : m_state.defaultPortNames[index];
            break;
        case DATA_ANNOTATIONS:
            if (!knows(COMMENTS_SINCE))
                return status(id, SIM_STATUS_UNKNOWN_KEY);
            // An index equal to SIM_ANNOTATION_BYTES passes and reads back empty.
            if (index > SIM_ANNOTATION_BYTES)
                return status(id, SIM_STATUS_BAD_ARGUMENT);
            data = slice(target().annotations, index, ANNOTATION_CHUNK);
            break;
        default:
            return status(id, SIM_STATUS_UNKNOWN_KEY);
        }
        // Cut to MAX_INDEXED_DATA_COUNT bytes.
        data.resize(std::min(data.size(), MAX_INDEXED_DATA_COUNT));
        return packetBytes(PacketWriter(Opcode::GetIndexedData, id, true)
                               .u16(key)
                               .u16(index)
                               .u8(uint8_t(data.size()))
                               .bytes(data.data(), data.size()));
    }

    const uint8_t count = in.u8();
    const uint8_t *data = in.bytes(count);
    switch (key) {
    case DATA_TUNING_NAME: {
        const uint32_t slot = m_state.value(SimKey::TuningWriteSlot);
        // Name writes go to the slot opened with TuningWriteSlot; the whole index is the byte
        // offset, up to SIM_TUNING_NAME_BYTES.
        if (slot >= m_state.microtunings.size()
            || !writeAt(m_state.microtunings[slot].name, index, data, count, SIM_TUNING_NAME_BYTES))
            return status(id, SIM_STATUS_BAD_ARGUMENT);
        return ack(id);
    }
    case DATA_DESCRIPTION: {
        // The chunks are 8 bytes; bytes past the announced length (key 39) are padding.
        if (index > SIM_DESCRIPTION_MAX_BYTES || count > SIM_DESCRIPTION_MAX_BYTES + DESCRIPTION_CHUNK - index)
            return status(id, SIM_STATUS_BAD_ARGUMENT);
        // Writes into the target and, when set, the mirror; a null mirror is skipped.
        for (SimPreset *preset : {&target(), mirror}) {
            if (!preset)
                continue;
            SimBytes &description = preset->description;
            for (size_t i = 0; i < count && index + i < description.size(); ++i)
                description[index + i] = data[i];
        }
        return ack(id);
    }
    case DATA_DEVICE_NAME:
        if (!knows(NAME_WRITE_SINCE))
            return status(id, SIM_STATUS_UNKNOWN_KEY);
        // The name is written whole, in one request at index 0, and replaces the old one.
        if (index != 0 || count > SIM_NAME_MAX_BYTES)
            return status(id, SIM_STATUS_BAD_ARGUMENT);
        m_state.deviceName.assign(data, data + count);
        return ack(id);
    case DATA_PRESET_PORT_NAME:
    case DATA_DEFAULT_PORT_NAME:
        // Port name writes have no version check, unlike reads.
        if (index >= SIM_PORT_NAME_COUNT || count > SIM_NAME_MAX_BYTES)
            return status(id, SIM_STATUS_BAD_ARGUMENT);
        if (key == DATA_DEFAULT_PORT_NAME) {
            m_state.defaultPortNames[index].assign(data, data + count);
        } else {
            target().portNames[index].assign(data, data + count);
            if (mirror)
                mirror->portNames[index].assign(data, data + count);
        }
        return ack(id);
    case DATA_ANNOTATIONS:
        if (!knows(COMMENTS_SINCE))
            return status(id, SIM_STATUS_UNKNOWN_KEY);
        if (index > SIM_ANNOTATION_BYTES || count > SIM_ANNOTATION_BYTES - index)
            return status(id, SIM_STATUS_BAD_ARGUMENT);
        for (SimPreset *preset : {&target(), mirror}) {
            if (!preset)
                continue;
            // Padding to the full SIM_ANNOTATION_BYTES first keeps the copy in range at any offset
            // the check lets through.
            preset->annotations.resize(SIM_ANNOTATION_BYTES, 0);
            std::copy(data, data + count, preset->annotations.begin() + index);
        }
        return ack(id);
    default:
        return status(id, SIM_STATUS_UNKNOWN_KEY);
    }
}

// ---- Pipes and mappings -----------------------------------------------------------------------

SimBytes SimHub::handleStoreRequest(uint8_t opcode, uint8_t id, PacketReader &in)
{
    // Requests act on target(). Only when that is the active preset do changes reach activeChanged
    // and the engine.
    SimPreset &preset = target();
    const bool active = &preset == &m_state.active;
    const size_t pipeCount = preset.pipes.size();

    switch (Opcode(opcode)) {
    case Opcode::GetPipe: {
        const uint8_t pipe = in.u8();
        // Pipe numbers are checked against this preset's own pipe count.
        if (pipe >= pipeCount)
            return status(id, SIM_STATUS_BAD_ARGUMENT);
        return packetBytes(PacketWriter(Opcode::GetPipe, id, true).u8(pipe).pipe(preset.pipes[pipe]));
    }
    case Opcode::SetPipe: {
        const uint8_t pipe = in.u8();
        const pipe_t record = in.pipe();
        if (pipe >= pipeCount)
            return status(id, SIM_STATUS_BAD_ARGUMENT);
        preset.pipes[pipe] = record;
        if (active)
            activeChanged(pipe);
        return ack(id);
    }
    case Opcode::GetPipelineHead: {
        const uint8_t port = in.u8();
        if (port >= PIPE_LIST_COUNT)
            return status(id, SIM_STATUS_BAD_ARGUMENT);
        return packetBytes(PacketWriter(Opcode::GetPipelineHead, id, true).u8(port).u8(preset.heads[port]));
    }
    case Opcode::SetPipelineHead: {
        const uint8_t port = in.u8();
        const uint8_t pipe = in.u8();
        if (port >= PIPE_LIST_COUNT || pipe >= pipeCount)
            return status(id, SIM_STATUS_BAD_ARGUMENT);
        preset.heads[port] = pipe;
        if (active)
            activeChanged(256);
        return ack(id);
    }
    case Opcode::SetPipelineOrder: {
        const uint8_t pipe = in.u8();
        const uint8_t index = in.u8();
        // Pipe 0 is refused here and in SetParam, though GetPipe and SetPipe accept it.
        if (pipe == 0 || pipe >= pipeCount)
            return status(id, SIM_STATUS_BAD_ARGUMENT);
        // The store's own renumbering, over the preset's arrays.
        MidiPipes store(preset.pipes.data(), uint16_t(pipeCount), preset.heads.data(), nullptr);
        store.setPipelineOrder(pipe, index);
        // Renumbering may move pipeline heads, so every head is copied back.
        for (uint8_t list = 0; list < PIPE_LIST_COUNT; ++list)
            preset.heads[list] = store.pipelineHead(list);
        // Detaches the store from the preset's arrays before it goes out of scope.
        store.setStorage(nullptr, 0, nullptr, nullptr);
        if (active)
            activeChanged(256);
        return ack(id);
    }
    case Opcode::ClearStore: {
        const uint8_t which = in.u8();
        // 0 clears the pipes and 1 the mappings; any other value is refused before anything is
        // cleared.
        if (which == 0)
            preset.clearPipes();
        else if (which == 1)
            preset.clearMappings();
        else
            return status(id, SIM_STATUS_BAD_ARGUMENT);
        if (active)
            activeChanged(which == 0 ? 257 : 256);
        return ack(id);
    }
    case Opcode::GetMapping: {
        const uint16_t index = in.u16();
        if (index >= preset.mappings.size())
            return status(id, SIM_STATUS_BAD_ARGUMENT);
        return packetBytes(
            PacketWriter(Opcode::GetMapping, id, true).u16(index).u64(mappingToWire(preset.mappings[index])));
    }
    case Opcode::SetMapping: {
        const uint16_t index = in.u16();
        const uint64_t wire = in.u64();
        if (index >= preset.mappings.size())
            return status(id, SIM_STATUS_BAD_ARGUMENT);
        preset.mappings[index] = mappingFromWire(wire);
        if (active)
            activeChanged(256);
        return ack(id);
    }
    case Opcode::GetKeyHead: {
        const uint8_t key = in.u8();
        if (key >= MAPPING_KEY_COUNT)
            return status(id, SIM_STATUS_BAD_ARGUMENT);
        return packetBytes(PacketWriter(Opcode::GetKeyHead, id, true).u8(key).u16(preset.keyHeads[key]));
    }
    case Opcode::SetKeyHead: {
        const uint8_t key = in.u8();
        const uint16_t head = in.u16();
        if (key >= MAPPING_KEY_COUNT)
            return status(id, SIM_STATUS_BAD_ARGUMENT);
        preset.keyHeads[key] = head;
        if (active)
            activeChanged(256);
        return ack(id);
    }
    case Opcode::SetParam: {
        const uint8_t pipe = in.u8();
        const uint8_t param = in.u8();
        const uint32_t value = in.u32();
        if (pipe == 0 || pipe >= pipeCount)
            return status(id, SIM_STATUS_BAD_ARGUMENT);
        // On the active preset the value goes through the engine. Otherwise an editor applies it
        // to the preset's arrays directly.
        if (active) {
            if (m_engineStale)
                reloadEngine();
            m_engine.setParam(pipe, param, int32_t(value));
            m_engine.takeChangedPipes(); // the editor's own write is not news to the editor
            activeChanged(256);
        } else {
            MidiPipes store(preset.pipes.data(), uint16_t(pipeCount), preset.heads.data(), nullptr);
            MidiPipesEditor editor;
            makePipesEditor(&editor, &store);
            // The edit may reorder pipelines, so the heads are copied back.
            editor.applyParam(pipe, param, int32_t(value));
            for (uint8_t list = 0; list < PIPE_LIST_COUNT; ++list)
                preset.heads[list] = store.pipelineHead(list);
            store.setStorage(nullptr, 0, nullptr, nullptr);
        }
        return ack(id);
    }
    default:
        return status(id, SIM_STATUS_UNKNOWN_REQUEST);
    }
}

// ---- Microtunings -----------------------------------------------------------------------------

SimBytes SimHub::handleTuningRequest(uint8_t opcode, uint8_t id, PacketReader &in)
{
    if (opcode == opcodeByte(Opcode::SetTuningEntry)) {
        const uint8_t entry = in.u8();
        const uint64_t first = in.u64();
        const uint64_t second = in.u64();
        const uint32_t slot = m_state.value(SimKey::TuningWriteSlot);
        if (slot >= m_state.microtunings.size())
            return status(id, SIM_STATUS_BAD_ARGUMENT);
        std::vector<uint64_t> &values = m_state.microtunings[slot].values;
        // Entry 0: the count and value 0; entry k: values 2k - 1 and 2k.
        if (entry == 0) {
            if (first > SIM_TUNING_MAX_VALUES)
                return status(id, SIM_STATUS_BAD_ARGUMENT);
            // Existing values are kept and new ones are zero-filled. A count of 0 leaves the slot
            // empty, and value 0 is ignored.
            values.resize(size_t(first), 0);
            if (!values.empty())
                values[0] = second;
        } else {
            const size_t i = size_t(entry) * 2 - 1;
            if (i >= values.size())
                return status(id, SIM_STATUS_BAD_ARGUMENT);
            values[i] = first;
            if (i + 1 < values.size())
                values[i + 1] = second;
        }
        m_engine.microtuningsChanged();
        return ack(id);
    }

    // Reads take the slot from the request, not from TuningWriteSlot.
    const uint8_t slot = in.u8();
    const uint8_t entry = in.u8();
    if (slot >= m_state.microtunings.size())
        return status(id, SIM_STATUS_BAD_ARGUMENT);
    const std::vector<uint64_t> &values = m_state.microtunings[slot].values;
    const auto at = [&](size_t i) { return i < values.size() ? values[i] : 0; };
    // Reads past the values answer 0 rather than a refusal. With 3 values, entry 0 answers 3 and
    // value 0, entry 1 values 1 and 2, and entry 2 value 3 and 0.
    const uint64_t first = entry == 0 ? values.size() : at(size_t(entry) * 2 - 1);
    const uint64_t second = entry == 0 ? at(0) : at(size_t(entry) * 2);
    return packetBytes(PacketWriter(Opcode::GetTuningEntry, id, true).u8(slot).u8(entry).u64(first).u64(second));
}

// ---- Commands ---------------------------------------------------------------------------------

SimBytes SimHub::handleCommand(uint8_t id, uint16_t code, uint32_t argument)
{
    switch (code) {
    // Copies the active preset into the slot and makes that slot the current and stored one,
    // unmodified.
    case COMMAND_STORE: {
        if (argument >= m_state.presets.size())
            return status(id, SIM_STATUS_BAD_ARGUMENT);
        m_state.presets[argument] = m_state.active;
        uint32_t mask = m_state.value(SimKey::StoredSlotMask);
        // For example, storing a non-empty preset in slot 3 sets bit 0x8; slots 32 and up are
        // stored but not tracked in the mask.
        if (argument < 32) {
            // The mask tells which slots hold a preset; storing an empty one clears the bit.
            if (m_state.active.isEmpty())
                mask &= ~(1u << argument);
            else
                mask |= 1u << argument;
        }
        m_state.values[SimKey::StoredSlotMask] = mask;
        m_state.values[SimKey::StoredPresetSlot] = argument;
        m_state.values[SimKey::CurrentPreset] = argument;
        m_state.values[SimKey::PresetModified] = 0;
        return ack(id);
    }
    case COMMAND_LOAD:
        // An out-of-range slot is passed as 255, and switchPreset's result decides the answer.
        if (!switchPreset(argument < m_state.presets.size() ? uint8_t(argument) : 255))
            return status(id, SIM_STATUS_BAD_ARGUMENT);
        return ack(id);
    // Acknowledged with no change to the state.
    case COMMAND_COMMIT_SETTINGS:
        return ack(id);
    default:
        // An unknown command code answers UNKNOWN_KEY, not UNKNOWN_REQUEST.
        return status(id, SIM_STATUS_UNKNOWN_KEY);
    }
}
