// The simulated hub's firmware requests and restarts: the bootloader's erase and writing steps
// over the flash (SimFlash), Reboot into the bootloader or into firmware, and the factory state
// an erase leaves behind.

#include "simhub/simhub.h"

#include <fstream>

using namespace HubCom;

namespace {

// Must equal the chunk key in the requests file, which sends bootloader SetData of that key here;
// this handler refuses any other key.
constexpr uint16_t DATA_FIRMWARE_CHUNK = 17;
// The Reboot argument values; any other byte is refused with BAD_ARGUMENT.
constexpr uint8_t REBOOT_INTO_BOOTLOADER = 0;
constexpr uint8_t REBOOT_INTO_FIRMWARE = 2;
// The SimKey::Mode values that finishReboot writes for each landing.
constexpr uint32_t MODE_BOOTLOADER = 1;
constexpr uint32_t MODE_REGULAR = 2;

} // namespace

// Reboot is served in both modes and answers with no bytes. Every other firmware request is served
// only by the bootloader; regular firmware answers it as an unknown request.
SimBytes SimHub::handleFirmwareRequest(uint8_t opcode, uint8_t id, PacketReader &in)
{
    if (opcode == opcodeByte(Opcode::Reboot)) {
        // Checked before anything changes, so a bad mode leaves the hub plugged and its answers
        // intact.
        const uint8_t mode = in.u8();
        if (mode != REBOOT_INTO_BOOTLOADER && mode != REBOOT_INTO_FIRMWARE)
            return status(id, SIM_STATUS_BAD_ARGUMENT);
        scheduleReboot(mode);
        return {};
    }
    if (isRegular())
        return status(id, SIM_STATUS_UNKNOWN_REQUEST);

    // Read here because BeginFirmware hands the page size, with PageCount, to the flash.
    const uint32_t pageSize = m_state.value(SimKey::PageSize);
    switch (Opcode(opcode)) {
    case Opcode::EraseFirmware:
        m_flash.erase();
        // With eraseResetsMemory set, an erase also puts the stored state back to its factory form
        // (resetMemory).
        if (m_config.eraseResetsMemory)
            resetMemory();
        return ack(id);
    case Opcode::BeginFirmware:
        return m_flash.begin(in.u32(), pageSize, m_state.value(SimKey::PageCount)) ? ack(id)
                                                                                   : status(id, SIM_STATUS_OUT_OF_ORDER);
    case Opcode::SetData:
    case Opcode::SetLargeData: {
        const uint16_t key = in.u16();
        // SetData carries an 8-bit count and SetLargeData a 16-bit one. The bytes are taken before
        // the key check.
        const size_t count = opcode == opcodeByte(Opcode::SetData) ? in.u8() : in.u16();
        const uint8_t *data = in.bytes(count);
        if (key != DATA_FIRMWARE_CHUNK)
            return status(id, SIM_STATUS_UNKNOWN_KEY);
        // The chunk's place comes from the ChunkSelector and ChunkSize values, set beforehand with
        // SetValue. A refusal from the flash answers OUT_OF_ORDER.
        if (!m_flash.writeChunk(m_state.value(SimKey::ChunkSelector), m_state.value(SimKey::ChunkSize), data, count))
            return status(id, SIM_STATUS_OUT_OF_ORDER);
        return ack(id);
    }
    case Opcode::FirmwareSection:
        return m_flash.closeSection(in.u16()) ? ack(id) : status(id, SIM_STATUS_OUT_OF_ORDER);
    case Opcode::CommitPage:
        return m_flash.commitPage(in.u16()) ? ack(id) : status(id, SIM_STATUS_OUT_OF_ORDER);
    default:
        return status(id, SIM_STATUS_UNKNOWN_REQUEST);
    }
}

// Decides where the restart will land, unplugs the hub and drops its queued answers. finishReboot
// applies the result once the delay has run.
void SimHub::scheduleReboot(uint8_t mode)
{
    // The bootloader starts the firmware its flash holds: the installed one until an erase, a
    // completed new image after it. One told to start an erased or partly written flash stays.
    m_rebootIntoFlash = !isRegular() && mode == REBOOT_INTO_FIRMWARE && m_flash.isComplete();
    // Worked cases for mode 2. Regular firmware always lands in firmware. A bootloader with a
    // complete image lands in it. A bootloader with an erased, incomplete flash stays a
    // bootloader. One whose flash was never erased restarts the installed firmware.
    const bool installedIntact = !m_flash.isErased();
    m_rebootMode = mode == REBOOT_INTO_FIRMWARE && (isRegular() || m_rebootIntoFlash || installedIntact)
        ? REBOOT_INTO_FIRMWARE
        : REBOOT_INTO_BOOTLOADER;
    // The restart falls due after the delay set by delayReboot.
    m_rebootDueMs = now() + m_rebootDelayMs;
    m_plugged = false;
    m_answers.clear();
    // A new image is written to the dump file only on a restart into a completed flash.
    if (m_rebootIntoFlash)
        dumpFirmwareImage();
}

void SimHub::finishReboot()
{
    m_rebootDueMs.reset();
    if (m_rebootMode == REBOOT_INTO_FIRMWARE) {
        // A flashed image installs the configured version. With flashedFirmwareVersion 0, the
        // version installed before stays.
        if (m_rebootIntoFlash && m_config.flashedFirmwareVersion != 0)
            m_installedFirmware = m_config.flashedFirmwareVersion;
        m_state.values[SimKey::Mode] = MODE_REGULAR;
        m_state.values[SimKey::FirmwareVersion] = m_installedFirmware;
        m_state.values[SimKey::ActiveVersion] = m_installedFirmware;
    } else {
        // Leaving regular firmware for the bootloader records the running version as installed, so
        // a later restart into firmware brings it back.
        if (isRegular())
            m_installedFirmware = firmware();
        m_state.values[SimKey::Mode] = MODE_BOOTLOADER;
        m_state.values[SimKey::FirmwareVersion] = m_config.bootloaderVersion;
    }
    m_rebootIntoFlash = false;
    // Every restart begins a new flashing session: the chunk selector, upgrade flag, transfer
    // state and flash session all start over.
    m_state.values[SimKey::ChunkSelector] = 0;
    m_state.values[SimKey::UpgradeFlag] = 0;
    m_state.values[SimKey::TransferState] = 0;
    m_flash.resetSession();
    m_lastRequestId = 0;
    m_answers.clear();
    m_changedPipes.reset();
    m_plugged = true;
    m_listAsFirmware = m_rebootMode == REBOOT_INTO_BOOTLOADER;
    restartEngine();
}

void SimHub::resetMemory()
{
    // The factory state from the config, keeping the serial and the identity and flashing values,
    // so an erased hub still presents as the same device mid-update. A key absent from the old
    // state keeps its fresh default.
    SimHubState fresh = makeSimHubState(m_config);
    fresh.serial = m_state.serial;
    for (const uint16_t key : {SimKey::HardwareVersion, SimKey::FirmwareVersion, SimKey::Model, SimKey::Mode,
                               SimKey::PageSize, SimKey::PageCount, SimKey::ChunkSelector, SimKey::UpgradeFlag,
                               SimKey::ChunkSize, SimKey::ActiveVersion, SimKey::CompatibilityLevel}) {
        const auto it = m_state.values.find(key);
        if (it != m_state.values.end())
            fresh.values[key] = it->second;
    }
    m_state = fresh;
    m_changedPipes.reset();
    restartEngine();
}

void SimHub::dumpFirmwareImage() const
{
    if (m_config.firmwareDumpPath.empty())
        return;
    std::ofstream out(m_config.firmwareDumpPath, std::ios::binary | std::ios::trunc);
    // Truncates the file and writes the whole image. If the path can't be opened, nothing is
    // written and no error is reported.
    out.write(reinterpret_cast<const char *>(m_flash.image().data()), std::streamsize(m_flash.image().size()));
}
