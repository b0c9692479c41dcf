/*
 * Runs one hub's firmware update from start to end. flash() clears the previous run's state and
 * calls run(), which checks the image, connects, backs the memory up, restarts into the
 * bootloader, erases and writes, restarts into firmware and restores. Every step reports failure
 * through fail(), which stores a result code and text and returns false, so run() stops at the
 * first failed step. The mirror's progress signals are sorted by m_phase into one erase-and-flash
 * bar. Waits for a restarted hub go through IFlasherClock, so tests can replace real time.
 */
#include "device/zentrelflasher.h"

#include "device/devicetimeouts.h"
#include "device/firmwareimage.h"
#include "device/icommapi.h"
#include "device/zentrelmemory.h"
#include "device/zentrelsync.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

namespace {

// Used by connectHub and by the first connect, where each try also reopens the ports.
constexpr int CONNECT_TRIES = 3;
// The values of the mode field that the finder reads from the hub (key 13).
constexpr uint32_t MODE_BOOTLOADER = 1;
constexpr uint32_t MODE_REGULAR = 2;

// The default clock: milliseconds since it was constructed, and a pause that waits inside a local
// event loop instead of blocking the thread.
class RealFlasherClock : public IFlasherClock
{
public:
    RealFlasherClock() { m_elapsed.start(); }
    int64_t nowMs() override { return m_elapsed.elapsed(); }
    void pause(int ms) override
    {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(std::max(0, ms));
        // Negative ms is clamped to 0, so the loop still returns after one pass. User input stays
        // queued until the pause ends.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }

private:
    QElapsedTimer m_elapsed;
};

// Any other model makes a hub search count as failed, even when the serial number matched.
bool isHubModel(uint32_t model) { return model == 1 || model == 2; }

} // namespace

ZentrelFlasher::ZentrelFlasher(ZentrelSync *sync, ICommAPI *portLayer, IZentrelMemoryHandler *memoryHandler,
                               QObject *parent)
    : QObject(parent), m_sync(sync), m_portLayer(portLayer), m_memoryHandler(memoryHandler),
      m_realClock(std::make_unique<RealFlasherClock>()), m_clock(m_realClock.get())
{
    // A null mirror is accepted here; run() then fails with RESULT_NOT_STARTED before touching any
    // hub.
    if (m_sync) {
        connect(m_sync, &ZentrelSync::progressChanged, this, &ZentrelFlasher::syncProgressChanged);
        connect(m_sync, &ZentrelSync::maximumChanged, this, &ZentrelFlasher::syncMaximumChanged);
    }
}

ZentrelFlasher::~ZentrelFlasher() = default;

void ZentrelFlasher::setClock(IFlasherClock *clock) { m_clock = clock ? clock : m_realClock.get(); }

QString ZentrelFlasher::backupFileName(const QDateTime &localTime)
{
    // Dots are used instead of colons in the time because Windows file names cannot contain
    // colons.
    return QStringLiteral("Zentrel Backup %1.ztd").arg(localTime.toString(QStringLiteral("yyyy.MM.dd hh.mm.ss")));
}

// ---- Progress ----------------------------------------------------------------------------------

void ZentrelFlasher::syncMaximumChanged(int maximum)
{
    // The erase maximum is doubled so erasing fills only the first half of the bar. For example, a
    // mirror maximum of 64 with progress 64 gives 64/128 = 0.5.
    if (m_phase == PHASE_ERASE)
        m_eraseMaximum = 2 * maximum;
    else if (m_phase == PHASE_FLASH)
        m_flashMaximum = maximum;
}

void ZentrelFlasher::syncProgressChanged(int progress)
{
    if (m_phase == PHASE_ERASE)
        m_eraseProgress = progress;
    else if (m_phase == PHASE_FLASH)
        m_flashProgress = progress;
    // Both divisions guard against a zero maximum, and no division happens before the mirror has
    // sent one. Before erasing starts, the bar therefore shows 0.
    const double erased = m_eraseMaximum != 0 ? double(m_eraseProgress) / m_eraseMaximum : 0.0;
    if (m_phase == PHASE_ERASE) {
        emit progressChanged(int(1000 * erased));
        return;
    }
    const double flashed = double(m_flashProgress) / (m_flashMaximum != 0 ? m_flashMaximum : 1);
    // Flashing fills the half that erasing left. With erased 0.5 and flash progress 50 of 200, the
    // value is 1000 × (0.5 + 0.5 × 0.25) = 625.
    emit progressChanged(int(1000 * (erased + (1 - erased) * flashed)));
}

// ---- The sequence ------------------------------------------------------------------------------

void ZentrelFlasher::flash()
{
    // Clears everything a previous flash() left behind, so result(), backupPath() and hubErased()
    // describe only this run.
    m_statusText.clear();
    m_result = RESULT_NOT_STARTED;
    m_backupPath.clear();
    m_hubErased = false;
    m_eraseProgress = m_eraseMaximum = m_flashProgress = m_flashMaximum = 0;
    emit maximumChanged(100);
    emit progressChanged(0);
    run();
    // Going back to idle stops later mirror signals from changing the stored erase and flash
    // counters.
    m_phase = PHASE_IDLE;
    emit finished();
}

// Returning false lets callers write `return fail(...)`. A later successful connect overwrites the
// stored result with RESULT_SUCCESS.
bool ZentrelFlasher::fail(int32_t result, const QString &text)
{
    m_result = result;
    m_statusText = text;
    return false;
}

bool ZentrelFlasher::connectOnce(const ZentrelFinder::Zentrel &hub, uint32_t skipFirmwareCheck, int32_t failure,
                                 const QString &failureText)
{
    version_info_t hardware;
    version_info_t firmware;
    uint32_t mode = 0;
    const int32_t code = m_sync->connectDevice(hardware, firmware, mode, skipFirmwareCheck, hub.inputPort, hub.outputPort);
    if (code != ZentrelSync::CONNECT_OK)
        return fail(int32_t(uint32_t(code) << 8 | uint32_t(failure)), failureText);
    m_result = RESULT_SUCCESS;
    return true;
}

bool ZentrelFlasher::connectHub(const ZentrelFinder::Zentrel &hub, uint32_t skipFirmwareCheck, int32_t failure,
                                const QString &failureText)
{
    // Each failed try overwrites the result, so after three failures the last connectDevice code
    // is kept.
    for (int attempt = 0; attempt < CONNECT_TRIES; ++attempt) {
        if (connectOnce(hub, skipFirmwareCheck, failure, failureText))
            return true;
    }
    return false;
}

bool ZentrelFlasher::run()
{
    FirmwareImageHeader header;
    uint32_t headerSize = sizeof header;
    const QString invalid = validateFirmwareFile(reinterpret_cast<const uint8_t *>(m_image.constData()),
                                                 uint32_t(m_image.size()), &header, &headerSize);
    // The file is checked first, then the mirror's own readability check runs. Both happen before
    // the hub is disconnected or touched.
    if (!invalid.isEmpty())
        return fail(RESULT_NOT_STARTED, invalid);
    const auto *image = reinterpret_cast<const uint8_t *>(m_image.constData());
    const auto imageSize = uint32_t(m_image.size());
    if (!ZentrelSync::firmwareImageReadable(image, imageSize))
        return fail(RESULT_NOT_STARTED, QStringLiteral("Invalid or unsupported firmware file."));
    // This check comes after the image checks, so a bad image is reported even when no device was
    // set.
    if (!m_sync || !m_portLayer || !m_memoryHandler || !m_device)
        return fail(RESULT_NOT_STARTED, QStringLiteral("Couldn't open Zentrel's serial port!"));

    // Phase 1: the hub as the window found it.
    m_phase = PHASE_CONNECT;
    emit statusTextChanged(QStringLiteral("Connecting to Zentrel..."));
    // An existing connection is dropped so that connectOnce starts on the found hub's own ports.
    if (m_sync->status() != ZentrelSync::STATUS_DISCONNECTED)
        m_sync->disconnectDevice();
    bool connected = false;
    for (int attempt = 0; attempt < CONNECT_TRIES && !connected; ++attempt) {
        CommPortRef input = m_device->inputPort;
        CommPortRef output = m_device->outputPort;
        // A port that will not open records RESULT_NOT_STARTED and the loop tries again. If the
        // last try fails this way, that result is what remains.
        if ((!input.isOpen() && !input.open()) || (!output.isOpen() && !output.open())) {
            fail(RESULT_NOT_STARTED, QStringLiteral("Couldn't open Zentrel's serial port!"));
            continue;
        }
        connected = connectOnce(*m_device, 1, 0, QStringLiteral("Couldn't connect to Zentrel!"));
    }
    if (!connected)
        return false;

    // Phase 2: the backup, on disk and in memory.
    m_phase = PHASE_BACKUP;
    emit statusTextChanged(QStringLiteral("Making a backup of Zentrel's memory contents..."));
    // Holds the converted backup until the restore in phase 6.
    ZentrelMemory restorable;
    if (!backUp(restorable))
        return false;

    // Phase 3: into the bootloader, and the hub found again.
    m_phase = PHASE_BOOTLOADER;
    emit maximumChanged(1000);
    // The serial number is read before the reboot because the finder recognises the restarted hub
    // only by its serial number.
    const HubSerialNumber serialNumber = m_sync->serialNumber();
    emit statusTextChanged(QStringLiteral("Rebooting to bootloader..."));
    if (!m_sync->reboot(0))
        return fail(RESULT_BOOTLOADER_RESTART, QStringLiteral("Failed getting Zentrel to enter bootloader mode!"));
    ZentrelFinder::Zentrel bootloader;
    // A hub with the right serial number is accepted only when it reports a hub model and
    // bootloader mode.
    if (!findHub(serialNumber, true, bootloader) || !isHubModel(bootloader.model) || bootloader.mode != MODE_BOOTLOADER)
        return fail(RESULT_BOOTLOADER_SEARCH, QStringLiteral("Failed locating the Zentrel in bootloader mode!"));
    if (!connectHub(*m_device, 1, RESULT_BOOTLOADER_CONNECT,
                    QStringLiteral("Failed to connect to Zentrel after restarting it to bootloader mode!")))
        return false;
    // The mirror must also see a firmware-upgrade status; otherwise nothing is erased.
    if (m_sync->status() != ZentrelSync::STATUS_FIRMWARE_UPGRADE)
        return fail(RESULT_NOT_BOOTLOADER, QStringLiteral("After restarting, Zentrel is not in bootloader mode!"));

    // Only the bootloader tells its flash layout; an image it cannot take is refused before
    // anything is erased, and the hub goes back to the firmware it had.
    if (!m_sync->firmwareImageFits(image, imageSize)) {
        emit statusTextChanged(QStringLiteral("Restarting Zentrel with its current firmware..."));
        // The reboot's return value is ignored; reconnectInFirmware decides whether the hub came
        // back. If it did not, its own result (9, 10 or 11) replaces RESULT_IMAGE_REFUSED.
        m_sync->reboot(2);
        if (!reconnectInFirmware(serialNumber))
            return false;
        return fail(RESULT_IMAGE_REFUSED,
                    QStringLiteral("This firmware image doesn't fit Zentrel's flash memory. Zentrel was restarted "
                                   "with its current firmware; its firmware and memory were not changed."));
    }

    // Phases 4 and 5: the mirror erases and writes, one bar for both.
    m_phase = PHASE_ERASE;
    // This is set before the erase is called, so even a failed erase reports that the hub's memory
    // may now exist only in the backup.
    m_hubErased = true;
    emit statusTextChanged(QStringLiteral("Erasing firmware..."));
    if (!m_sync->eraseFirmware())
        return fail(RESULT_ERASE, QStringLiteral("Failed erasing the firmware before flashing new version!"));
    m_phase = PHASE_FLASH;
    emit statusTextChanged(QStringLiteral("Flashing firmware..."));
    // The failure text carries the mirror's upgrade stage and error number.
    if (!m_sync->flashFirmware(image, imageSize))
        return fail(RESULT_FLASH, QStringLiteral("Failed flashing the firmware (stage %1, error %2)")
                                      .arg(m_sync->upgradeStage())
                                      .arg(m_sync->upgradeError()));

    // Phase 6: the new firmware, and the memory back on it.
    m_phase = PHASE_RESTORE;
    // The bar returns to a 0–100 scale and sits at 99 while the hub restarts and the memory is
    // written back.
    emit maximumChanged(100);
    emit progressChanged(99);
    emit statusTextChanged(QStringLiteral("Restarting to newly flashed firmware..."));
    if (!reconnectInFirmware(serialNumber))
        return false;

    emit statusTextChanged(QStringLiteral("Importing saved memory contents..."));
    const int mask = m_memoryHandler->restoreMemory(restorable, m_sync);
    // A nonzero mask becomes mask << 8 | 12. For example, mask 0x5 gives 0x50C = 1292, and the
    // text shows "5" in hex.
    if (mask != 0) {
        fail(int32_t(uint32_t(mask) << 8 | RESULT_RESTORE),
             QStringLiteral("There were issues importing the backed up memory contents, error mask: %1")
                 .arg(uint32_t(mask), 0, 16));
    } else {
        m_result = RESULT_SUCCESS;
        m_statusText = QStringLiteral("Success!");
    }
    // The bar is filled to 100 on both restore outcomes; only the result and the text tell them
    // apart.
    emit maximumChanged(100);
    emit progressChanged(100);
    return mask == 0;
}

bool ZentrelFlasher::reconnectInFirmware(const HubSerialNumber &serialNumber)
{
    ZentrelFinder::Zentrel restarted;
    // false means this search emits no seconds text.
    if (!findHub(serialNumber, false, restarted) || !isHubModel(restarted.model) || restarted.mode != MODE_REGULAR)
        return fail(RESULT_FIRMWARE_SEARCH, QStringLiteral("Failed locating the Zentrel in regular mode!"));
    // Connects through the ports of the found record with the firmware check turned on (0), since
    // the hub may have come back on a different port.
    if (!connectHub(restarted, 0, RESULT_FIRMWARE_CONNECT,
                    QStringLiteral("Failed to connect to Zentrel after restarting it back to regular mode!")))
        return false;
    // A status still reading firmware upgrade means the hub is still in its bootloader.
    if (m_sync->status() == ZentrelSync::STATUS_FIRMWARE_UPGRADE)
        return fail(RESULT_NOT_FIRMWARE, QStringLiteral("After restarting, Zentrel is not in regular mode!"));
    return true;
}

bool ZentrelFlasher::backUp(ZentrelMemory &restorable)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // The result of mkpath is not checked; a missing folder shows up as the open failure below.
    QDir().mkpath(folder);
    m_backupPath = QDir(folder).filePath(backupFileName(QDateTime::currentDateTime()));
    const QString shown = QDir::toNativeSeparators(m_backupPath);
    QFile file(m_backupPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(RESULT_BACKUP_FILE, QStringLiteral("File %1 couldn't be opened for writing!").arg(shown));

    // An export that missed anything is no backup: the erase would lose what it missed.
    const ZentrelMemory image = m_sync->exportMemory();
    // On failure the file is closed and removed, so no partial backup is left on disk.
    if (!image.valid || !m_memoryHandler->exportMemory(&file, image)) {
        file.close();
        file.remove();
        return fail(RESULT_BACKUP_EXPORT, QStringLiteral("Failed exporting backup to %1!").arg(shown));
    }
    file.close();

    // What is restored is the image as a backup file gives it back (its presets in the current
    // preset format).
    QBuffer buffer;
    // The image is exported again into a memory buffer, rewound and imported. This round trip
    // gives exactly what a backup file would give back.
    if (!buffer.open(QIODevice::ReadWrite) || !m_memoryHandler->exportMemory(&buffer, image) || !buffer.seek(0))
        return fail(RESULT_BACKUP_BUFFER, QStringLiteral("Failed upgrading preset format!"));
    restorable = m_memoryHandler->importMemory(&buffer);
    if (!restorable.valid)
        return fail(RESULT_BACKUP_CONVERSION, QStringLiteral("Failed upgrading preset format!"));
    return true;
}

bool ZentrelFlasher::findHub(const HubSerialNumber &serialNumber, bool bootloaderSearch, ZentrelFinder::Zentrel &found)
{
    const DeviceTimeouts t = deviceTimeouts();
    // A fresh finder for each search. It holds the port layer's listener slot only while this
    // function runs.
    ZentrelFinder finder(m_portLayer);
    const int64_t start = m_clock->nowMs();
    int64_t shownSecond = -1;
    for (;;) {
        // The deadline is checked before each scan, so a search can overrun hubSearchMs by at most
        // one scan and one pause.
        if (m_clock->nowMs() - start >= t.hubSearchMs)
            return false;
        // The ports are refreshed on every scan so that ports appearing after the hub restarts are
        // probed.
        finder.findHubs(true);
        if (finder.findBySerial(serialNumber, found))
            return true;
        const int64_t second = (m_clock->nowMs() - start) / 1000;
        // The text changes at most once per whole second. With a hubSearchMs of 20000 it reads,
        // for example, "... 3s / 20s".
        if (bootloaderSearch && second != shownSecond) {
            shownSecond = second;
            emit statusTextChanged(QStringLiteral("Looking for Zentrel in bootloader mode... %1s / %2s")
                                       .arg(second)
                                       .arg(t.hubSearchMs / 1000));
        }
        // The pause keeps GUI events running between scans.
        m_clock->pause(t.hubSearchPauseMs);
    }
}
