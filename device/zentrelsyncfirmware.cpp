// Firmware maintenance on a hub in its bootloader: restarting the hub, erasing its firmware and
// writing a new image chunk by chunk and page by page, with the stages, the in-place retries and
// the reconnects of the page writer. The requests of these steps process GUI events while they
// wait, so a progress dialog stays alive and its cancel button (cancel) takes effect at the next
// check. The hub's flash layout (page size and count, chunk size) is outside input: it is checked
// before anything is sent, and no chunk or page is read past the image or the staging buffer.

#include "device/zentrelsync.h"

#include "device/devicetimeouts.h"
#include "device/firmwareimage.h"
#include "device/icommapi.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

constexpr version_info_t V1_0_0(1, 0, 0);
constexpr uint32_t MODE_BOOTLOADER = 1;
constexpr uint32_t UPGRADE_FLAG_ERASING = 1;
constexpr uint32_t UPGRADE_FLAG_WRITING = 2;
constexpr uint8_t REBOOT_INTO_FIRMWARE = 2;
constexpr uint64_t MAX_PAGES = 65536;             // CommitPage numbers pages with 16 bits
constexpr uint32_t MAX_SECTION_LENGTH = 0xFFFF;   // FirmwareSection carries 16 bits

} // namespace

// ---- Upgrade flag ------------------------------------------------------------------------------

ZentrelSync::UpgradeFlagGuard::UpgradeFlagGuard(ZentrelSync &sync, uint32_t value) : m_sync(sync)
{
    m_sync.request([this, value] { return m_sync.m_endpoint.setValue(DeviceKey::UpgradeFlag, value); });
}

ZentrelSync::UpgradeFlagGuard::~UpgradeFlagGuard()
{
    m_sync.request([this] { return m_sync.m_endpoint.setValue(DeviceKey::UpgradeFlag, 0); });
}

// ---- Restart and erase -------------------------------------------------------------------------

bool ZentrelSync::reboot(uint8_t mode)
{
    m_pingTimer.stop();
    m_monitorTimer.stop();
    // The hub restarts instead of answering.
    const uint8_t id = m_endpoint.reboot(mode);
    disconnectDevice();
    return id != 0;
}

bool ZentrelSync::eraseFirmware()
{
    if (m_status != STATUS_FIRMWARE_UPGRADE)
        return false;
    UpgradeFlagGuard guard(*this, UPGRADE_FLAG_ERASING);
    m_cancelled = false;
    emit maximumChanged(ERASE_WAITS);
    m_pingTimer.stop();
    m_monitorTimer.stop();

    // Sent once: the hub answers when the erase is done, which takes seconds.
    const uint8_t id = m_endpoint.eraseFirmware();
    bool erased = false;
    for (int wait = 1; id != 0 && wait <= ERASE_WAITS && !m_cancelled; ++wait) {
        if (waitForResponse(id, deviceTimeouts().eraseWaitMs, true)) {
            erased = true;
            break;
        }
        if (m_lastStatus.requestId == id)
            break; // refused: no answer will follow
        emit progressChanged(wait);
    }

    if (m_status != STATUS_DISCONNECTED) {
        const DeviceTimeouts t = deviceTimeouts();
        m_pingTimer.start(t.pingIntervalMs);
        if (!erased)
            m_monitorTimer.start(t.monitorIntervalMs);
    }
    return erased;
}

// ---- Writing -----------------------------------------------------------------------------------

bool ZentrelSync::flashLayout(FlashLayout &layout) const
{
    if (m_device.mode != MODE_BOOTLOADER || m_device.flashPageSize == 0)
        return false;
    layout.pageSize = m_device.flashPageSize;
    layout.chunkSize = m_device.firmwareChunkSize;
    layout.largeChunks = m_device.firmwareVersion > V1_0_0;
    // One chunk travels in one request and is staged in one buffer; a page is whole chunks.
    const size_t limit = std::min(FIRMWARE_CHUNK_BUFFER, layout.largeChunks ? HubCom::MAX_LARGE_DATA_COUNT
                                                                            : HubCom::MAX_DATA_COUNT);
    return layout.chunkSize != 0 && layout.chunkSize <= limit && layout.pageSize % layout.chunkSize == 0;
}

uint8_t ZentrelSync::flashRequest(const RequestBuilder &builder)
{
    const DeviceTimeouts t = deviceTimeouts();
    return runRequest(builder, t.requestMs, true, t.requestRetries);
}

uint8_t ZentrelSync::flashPageRequest(const RequestBuilder &builder)
{
    const DeviceTimeouts t = deviceTimeouts();
    return runRequest(builder, t.requestMs, true, t.requestRetries, true);
}

uint8_t ZentrelSync::sendFirmwareChunk(const uint8_t *data, size_t available, const FlashLayout &layout,
                                       bool pageStep)
{
    uint8_t chunk[FIRMWARE_CHUNK_BUFFER];
    std::fill(std::begin(chunk), std::end(chunk), 0xFF);
    std::copy_n(data, std::min<size_t>(available, layout.chunkSize), chunk);
    const size_t count = layout.chunkSize;
    const RequestBuilder builder = layout.largeChunks
        ? RequestBuilder([this, &chunk, count] { return m_endpoint.setLargeData(DeviceKey::FirmwareData, chunk, count); })
        : RequestBuilder([this, &chunk, count] { return m_endpoint.setData(DeviceKey::FirmwareData, chunk, count); });
    return pageStep ? flashPageRequest(builder) : flashRequest(builder);
}

bool ZentrelSync::retryPageStep(int &triesLeft)
{
    // A step that timed out has dropped the link already; the page loop reconnects.
    if (triesLeft <= 0 || m_cancelled || m_status == STATUS_DISCONNECTED)
        return false;
    std::fprintf(stderr, "Retrying %u %u/%u\n", unsigned(m_upgradeStage), unsigned(2 - triesLeft), 1u);
    const CommPortRef writer = m_transport.writerPort();
    if (!writer.isEmpty())
        writer.api->resync(writer.portId);
    request([this] { return m_endpoint.handshake(); });
    --triesLeft;
    return true;
}

uint32_t ZentrelSync::writeFirmwarePage(uint16_t page, const uint8_t *data, size_t available, const FlashLayout &layout)
{
    uint32_t chunk = 0;
    uint32_t written = 0;
    // One retry per chunk: a chunk that is written gives the next one its own.
    int triesLeft = 1;
    while (written < layout.pageSize) {
        if (m_cancelled)
            return 0;
        m_upgradeStage = FLASH_STAGE_PAGE_SELECT;
        if (!flashPageRequest([this, chunk] { return m_endpoint.setValue(DeviceKey::FirmwareChunk, chunk); })) {
            if (!retryPageStep(triesLeft))
                return 0;
            continue;
        }
        m_upgradeStage = FLASH_STAGE_PAGE_WRITE;
        const size_t offset = std::min<size_t>(written, available);
        if (!sendFirmwareChunk(data + offset, available - offset, layout, true)) {
            if (!retryPageStep(triesLeft))
                return 0; // the chunk is selected again after a retry
            continue;
        }
        ++chunk;
        written += layout.chunkSize;
        triesLeft = 1;
    }

    m_upgradeStage = FLASH_STAGE_PAGE_COMMIT;
    triesLeft = 1;
    while (!flashPageRequest([this, page] { return m_endpoint.commitPage(page); })) {
        if (!retryPageStep(triesLeft))
            return 0;
    }
    return written;
}

bool ZentrelSync::reconnectForFlash(const FlashLayout &layout, CommPortRef inputPort, CommPortRef outputPort)
{
    disconnectDevice();
    version_info_t hardware;
    version_info_t firmware;
    uint32_t mode = 0;
    if (connectDevice(hardware, firmware, mode, 1, inputPort, outputPort) != CONNECT_OK)
        return false;
    m_pingTimer.stop();
    m_monitorTimer.stop();
    // The pages already written are laid out for the bootloader that took them.
    FlashLayout now;
    return flashLayout(now) && now.pageSize == layout.pageSize && now.chunkSize == layout.chunkSize
        && now.largeChunks == layout.largeChunks;
}

bool ZentrelSync::firmwareImageReadable(const uint8_t *image, uint32_t size)
{
    FirmwareImageHeader header;
    uint32_t headerLength = sizeof header;
    return image && readFirmwareImageHeader(&header, &headerLength, image, size)
        && header.firstSectionLength <= MAX_SECTION_LENGTH;
}

bool ZentrelSync::planFlash(const uint8_t *image, uint32_t size, FlashPlan &plan) const
{
    FirmwareImageHeader header;
    uint32_t headerLength = sizeof header;
    if (!firmwareImageReadable(image, size) || !readFirmwareImageHeader(&header, &headerLength, image, size)
        || !flashLayout(plan.layout))
        return false;
    plan.headerLength = headerLength;
    plan.sectionLength = header.firstSectionLength;
    // The header check leaves at least one byte of firmware data after the first section.
    plan.dataLength = size - headerLength - header.firstSectionLength;
    plan.pages = (uint64_t(plan.dataLength) + plan.layout.pageSize - 1) / plan.layout.pageSize;
    // The bootloader keeps the last page for itself.
    return plan.pages < m_device.flashPageCount && plan.pages <= MAX_PAGES
        && plan.pages * plan.layout.pageSize <= UINT32_MAX;
}

bool ZentrelSync::firmwareImageFits(const uint8_t *image, uint32_t size) const
{
    FlashPlan plan;
    return planFlash(image, size, plan);
}

bool ZentrelSync::flashFirmware(const uint8_t *image, uint32_t size)
{
    struct Upgrading
    {
        ZentrelSync &sync;
        explicit Upgrading(ZentrelSync &s) : sync(s)
        {
            sync.m_upgradingFirmware = true;
            sync.m_reconnectsLeft = 0;
        }
        ~Upgrading()
        {
            sync.m_upgradingFirmware = false;
            sync.m_reconnectsLeft = 0;
        }
    } upgrading(*this);
    m_upgradeStage = FLASH_STAGE_CHECK;
    m_upgradeError = -1;

    FlashPlan plan;
    if (!planFlash(image, size, plan))
        return false;
    m_cancelled = false;

    const FlashLayout &layout = plan.layout;
    const uint32_t sectionLength = plan.sectionLength;
    const uint8_t *section = image + plan.headerLength;
    const uint8_t *data = section + sectionLength;
    const uint32_t rest = plan.dataLength;
    const uint64_t pages = plan.pages;
    const uint64_t area = pages * layout.pageSize;

    const CommPortRef inputPort = m_inputPort;
    const CommPortRef outputPort = m_outputPort;
    m_pingTimer.stop();
    m_monitorTimer.stop();
    m_upgradeStage = FLASH_STAGE_BEGIN;
    if (!flashRequest([this, area] { return m_endpoint.beginFirmware(uint32_t(area)); })) {
        disconnectDevice();
        return false;
    }

    std::optional<UpgradeFlagGuard> guard(std::in_place, *this, UPGRADE_FLAG_WRITING);
    const auto fail = [this, &guard] {
        disconnectDevice();
        guard.reset();
        return false;
    };
    emit maximumChanged(int(pages + 1));

    for (uint32_t chunk = 0; uint64_t(chunk) * layout.chunkSize < sectionLength; ++chunk) {
        if (m_cancelled)
            return fail();
        m_upgradeStage = FLASH_STAGE_SECTION_SELECT;
        if (!flashRequest([this, chunk] { return m_endpoint.setValue(DeviceKey::FirmwareChunk, chunk); }))
            return fail();
        m_upgradeStage = FLASH_STAGE_SECTION_WRITE;
        const size_t offset = size_t(chunk) * layout.chunkSize;
        if (!sendFirmwareChunk(section + offset, sectionLength - offset, layout, false))
            return fail();
    }
    m_upgradeStage = FLASH_STAGE_SECTION_END;
    if (!flashRequest([this, sectionLength] { return m_endpoint.firmwareSection(uint16_t(sectionLength)); }))
        return fail();

    int progress = 1;
    emit progressChanged(progress);
    m_reconnectsLeft = FLASH_RECONNECTS;
    uint64_t written = 0;
    uint32_t page = 0;
    while (written < area) {
        const size_t offset = size_t(std::min<uint64_t>(written, rest));
        const uint32_t n = writeFirmwarePage(uint16_t(page), data + offset, rest - offset, layout);
        if (n > 0) {
            written += n;
            emit progressChanged(++progress);
            ++page;
            m_reconnectsLeft = FLASH_RECONNECTS;
            continue;
        }
        // A cancel ends the writing; a reconnect would clear it.
        if (m_reconnectsLeft == 0 || m_cancelled)
            return fail();
        std::fprintf(stderr, "Trying to reconnect... %u %u/%u\n", unsigned(m_upgradeStage),
                     unsigned(FLASH_RECONNECTS - m_reconnectsLeft), unsigned(FLASH_RECONNECTS));
        --m_reconnectsLeft;
        if (!reconnectForFlash(layout, inputPort, outputPort))
            return fail();
    }

    // From here a failure is the last word.
    m_reconnectsLeft = 0;
    guard.reset();
    m_upgradeStage = FLASH_STAGE_REBOOT;
    if (m_endpoint.reboot(REBOOT_INTO_FIRMWARE) == 0)
        return false;
    disconnectDevice();
    return true;
}
