// The window's backups of the hub's whole memory: Export Everything writes the hub's memory to a
// ".ztd" file, Import Everything writes such a file back over the hub and reloads the window, and
// restoreMemory is the window's part of IZentrelMemoryHandler (the firmware flasher restores its
// backup through it too).

#include "app/zentrel_editor.h"

#include "uicommon/dialogs.h"
#include "uicommon/userfile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <set>

int zentrel_editor::restoreMemory(const ZentrelMemory &image, ZentrelSync *sync)
{
    sync->stopMonitoring();
    std::set<uint8_t> failedPresets;
    std::set<uint8_t> failedMicrotunings;
    const int mask = int(sync->importMemory(failedPresets, failedMicrotunings, image));
    download();
    setDeviceModified(false);
    setDocumentModified(false);
    sync->setPresetModified(false);
    sync->startMonitoring();
    return mask;
}

void zentrel_editor::exportAll()
{
    if (m_sync.status() == ZentrelSync::STATUS_DISCONNECTED) {
        showInformation(this, tr("Export"), tr("Export can only be done while connected to Zentrel."));
        return;
    }
    if (m_sync.status() == ZentrelSync::STATUS_FIRMWARE_UPGRADE) {
        showInformation(this, tr("Export"), tr("Restart Zentrel to exit bootloader mode first."));
        return;
    }
    QString path;
    if (!chooseFileName(true, true, path, 2))
        return;
    const QString nativePath = QDir::toNativeSeparators(path);

    // The file is written beside the old one and takes its place only once complete, so a failed
    // export (a hub lost half way) leaves an earlier backup under that name as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        showCritical(this, tr("Error"), tr("File %1 couldn't be opened for writing!").arg(nativePath));
        return;
    }
    const ZentrelMemory image = m_sync.exportMemory();
    if (!exportMemory(&file, image) || !file.commit()) {
        file.cancelWriting();
        showCritical(this, tr("Error"), tr("Failed exporting to %1!").arg(nativePath));
    }
}

void zentrel_editor::importAll()
{
    const ZentrelSync::Status status = m_sync.status();
    if (status == ZentrelSync::STATUS_FIRMWARE_UPGRADE) {
        showInformation(this, tr("Import"), tr("Restart Zentrel to exit bootloader mode first."));
        return;
    }
    if (status == ZentrelSync::STATUS_DISCONNECTED) {
        showInformation(this, tr("Import"), tr("Import can only be done while connected to Zentrel."));
        return;
    }
    if (status != ZentrelSync::STATUS_IN_SYNC) {
        showInformation(this, tr("Import"),
                        tr("Zentrel and the Editor are not in sync, please reconnect and try again."));
        return;
    }

    if (!confirmWithInformation(this, tr("Import Everything"),
                                tr("This action will interrupt processing and overwrite all memory contents of "
                                   "Zentrel.\n\nAny unexported modifications will be discarded.\n\n"
                                   "Do you want to continue?")))
        return;

    QString path;
    if (!chooseFileName(false, true, path, 2))
        return;
    const QString nativePath = QDir::toNativeSeparators(path);
    QFile file(path);
    QString reason;
    if (!openUserFile(file, &reason)) {
        showCritical(this, tr("Error"), userFileOpenErrorText(path, reason));
        return;
    }
    QString refused;
    const ZentrelMemory image = readMemoryFile(&file, &refused);
    if (!image.valid) {
        showCritical(this, tr("Error"),
                     refused.isEmpty() ? tr("File %1 seems to be corrupted!").arg(nativePath)
                                       : tr("File %1 can't be imported: %2").arg(nativePath, refused));
        return;
    }
    const int mask = restoreMemory(image, &m_sync);
    if (mask != 0)
        showWarning(this, tr("Error"),
                    tr("There were issues importing the data, error code: %1").arg(QString::number(uint(mask), 16)));
}
