#pragma once

// A whole firmware update of one hub in one call, flash(): the image is checked, the hub is
// connected, its memory is saved to a backup file ("Zentrel Backup yyyy.MM.dd hh.mm.ss.ztd" in
// the user's application data folder) and kept in memory as read back from that stream, the hub
// restarts into its bootloader and is found again, its firmware is erased and written (the hub
// mirror's eraseFirmware and flashFirmware), it restarts into the new firmware, is found and
// connected again, and the saved memory is written back. Progress (one bar for erase and flash
// together), the running phase's line, and at the end a result code and a final text go to the
// firmware update window.
//
// Nothing is erased before the image is known to fit: the image alone is checked before the hub
// is touched, and against the bootloader's flash layout (page size and count, chunk size) once the
// hub runs its bootloader; an image that does not fit sends the hub back into its own firmware
// with its memory as it was (RESULT_IMAGE_REFUSED).
//
// The mirror, the port layer and the memory handler (the main window) are not owned. GUI thread
// only: flash() runs to its end, processing GUI events while the mirror erases and flashes and
// while it waits for the restarted hub. A failure stops the sequence at once; the hub may be left
// in its bootloader, and the backup file stays on disk (hubErased() tells whether it is needed).

#include "device/izentrelmemoryhandler.h"
#include "device/zentrelfinder.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

class ICommAPI;
class ZentrelMemory;
class ZentrelSync;

// The flasher's time while it waits for a restarted hub: milliseconds on a monotonic clock, and
// a pause that keeps the GUI alive. Tests give a virtual one.
class IFlasherClock
{
public:
    virtual ~IFlasherClock() = default;
    virtual int64_t nowMs() = 0;
    // Processes GUI events (user input excluded) for up to ms milliseconds.
    virtual void pause(int ms) = 0;
};

class ZentrelFlasher : public QObject
{
    Q_OBJECT

public:
    enum Phase : int32_t {
        PHASE_IDLE = 0,
        PHASE_CONNECT = 1,
        PHASE_BACKUP = 2,
        PHASE_BOOTLOADER = 3, // restart into the bootloader and find the hub again
        PHASE_ERASE = 4,
        PHASE_FLASH = 5,
        PHASE_RESTORE = 6, // restart into the new firmware, connect, write the memory back
    };

    // Result codes; the low byte is where it failed, codes with a shift carry the mirror's
    // connectDevice result (or the restore's error mask) above it.
    enum Result : int32_t {
        RESULT_SUCCESS = 0,
        RESULT_NOT_STARTED = -1,        // the image check failed, or the serial port did not open
                                        // (a failed first connect is the connectDevice code << 8)
        RESULT_BACKUP_FILE = 1,
        RESULT_BACKUP_EXPORT = 2,
        RESULT_BOOTLOADER_RESTART = 3,
        RESULT_BOOTLOADER_SEARCH = 4,
        RESULT_BOOTLOADER_CONNECT = 5,  // code << 8 | 5
        RESULT_NOT_BOOTLOADER = 6,
        RESULT_ERASE = 7,
        RESULT_FLASH = 8,
        RESULT_FIRMWARE_SEARCH = 9,
        RESULT_FIRMWARE_CONNECT = 10,   // code << 8 | 10
        RESULT_NOT_FIRMWARE = 11,
        RESULT_RESTORE = 12,            // mask << 8 | 12
        RESULT_BACKUP_BUFFER = 13,
        RESULT_BACKUP_CONVERSION = 14,
        RESULT_IMAGE_REFUSED = 15,      // the bootloader's flash cannot take the image; the hub
                                        // was sent back into its own firmware, nothing erased
    };

    ZentrelFlasher(ZentrelSync *sync, ICommAPI *portLayer, IZentrelMemoryHandler *memoryHandler,
                   QObject *parent = nullptr);
    ~ZentrelFlasher() override;

    // The hub to flash, as found (not owned, not copied); set before flash().
    void setDevice(const ZentrelFinder::Zentrel *device) { m_device = device; }
    void setFirmwareImage(const QByteArray &image) { m_image = image; }
    // Not owned; null puts the real clock back.
    void setClock(IFlasherClock *clock);

    int32_t result() const { return m_result; }
    QString statusText() const { return m_statusText; }
    int32_t phase() const { return m_phase; }
    // The backup file of the last flash(), empty when none was opened.
    QString backupPath() const { return m_backupPath; }
    // The last flash() got as far as erasing the hub: its memory is only in the backup file
    // until the restore has run.
    bool hubErased() const { return m_hubErased; }

    // "Zentrel Backup 2025.03.05 14.07.09.ztd" for that local time.
    static QString backupFileName(const QDateTime &localTime);

public slots:
    // Runs the whole sequence and always ends with finished().
    void flash();

signals:
    void progressChanged(int progress);
    void maximumChanged(int maximum);
    void statusTextChanged(const QString &text);
    void finished();

private slots:
    void syncProgressChanged(int progress);
    void syncMaximumChanged(int maximum);

private:
    bool run();
    bool fail(int32_t result, const QString &text);
    // One connect to the hub's ports; a failure is kept as code << 8 | failure with the text.
    bool connectOnce(const ZentrelFinder::Zentrel &hub, uint32_t skipFirmwareCheck, int32_t failure,
                     const QString &failureText);
    // Up to three.
    bool connectHub(const ZentrelFinder::Zentrel &hub, uint32_t skipFirmwareCheck, int32_t failure,
                    const QString &failureText);
    bool backUp(ZentrelMemory &restorable);
    // Scans until the hub with the serial number shows up or the search time has passed; the
    // bootloader search tells the seconds as they pass.
    bool findHub(const HubSerialNumber &serialNumber, bool bootloaderSearch, ZentrelFinder::Zentrel &found);
    // Finds the restarted hub running firmware and connects it (results 9, 10 and 11).
    bool reconnectInFirmware(const HubSerialNumber &serialNumber);

    ZentrelSync *m_sync;
    ICommAPI *m_portLayer;
    IZentrelMemoryHandler *m_memoryHandler;
    std::unique_ptr<IFlasherClock> m_realClock;
    IFlasherClock *m_clock;
    QByteArray m_image;
    int32_t m_phase = PHASE_IDLE;
    int32_t m_eraseProgress = 0;
    int32_t m_eraseMaximum = 0; // twice the mirror's erase maximum: erasing fills half the bar
    int32_t m_flashProgress = 0;
    int32_t m_flashMaximum = 0;
    int32_t m_result = RESULT_NOT_STARTED;
    QString m_statusText;
    QString m_backupPath;
    bool m_hubErased = false;
    const ZentrelFinder::Zentrel *m_device = nullptr;
};
