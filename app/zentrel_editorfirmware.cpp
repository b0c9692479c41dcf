// The window's firmware updates: a firmware file through the flasher while the hub runs its
// firmware (backup and restore included), a firmware file written straight to a hub in its
// bootloader, and the automatic update that downloads the announced firmware first. Each update
// owns its progress dialog, flasher and download for the one call; telemetry records its start
// and its end.

#include "app/zentrel_editor.h"

#include "app/editortelemetry.h"
#include "app/firmwarefile.h"
#include "app/telemetryevent.h"
#include "app/webgettask.h"

#include "device/zentrelflasher.h"
#include "uicommon/bprogressdialog.h"
#include "uicommon/dialogs.h"
#include "uicommon/sizedprogressdialog.h"
#include "uicommon/uitexts.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <memory>

namespace {

constexpr const char *kFirmwareFilter = "Zentrel Firmware (*.vfw)";
const Qt::WindowFlags kNoCloseButton = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

// The firmware update window of the file and download paths: no cancel button, no close button,
// kept open and at its value until the owner closes it.
void setUpUpdateDialog(BProgressDialog &dialog, const QWidget *window)
{
    dialog.setWindowIcon(window->windowIcon());
    dialog.setCancelButton(nullptr);
    dialog.setWindowTitle(QCoreApplication::translate("zentrel_editor", "Firmware Upgrade..."));
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
}

// Shows the progress of the hub's erase or flash in the dialog, which the caller closes: no
// cancel button, kept open and at its value; cancelling reaches the mirror.
void showSyncProgress(QProgressDialog &dialog, ZentrelSync &sync)
{
    dialog.setCancelButton(nullptr);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    QObject::connect(&sync, &ZentrelSync::progressChanged, &dialog, &QProgressDialog::setValue);
    QObject::connect(&sync, &ZentrelSync::maximumChanged, &dialog, &QProgressDialog::setMaximum);
    QObject::connect(&dialog, &QProgressDialog::canceled, &sync, &ZentrelSync::cancel);
    dialog.show();
}

// What the window says when the flasher failed: its final text and result, and, once the hub's
// memory was erased, where the backup taken before is. The box shows rich text, so the texts that
// carry paths are escaped.
QString flasherFailureText(const ZentrelFlasher &flasher)
{
    QString text = flasher.statusText().toHtmlEscaped();
    if (flasher.hubErased() && !flasher.backupPath().isEmpty())
        text += QCoreApplication::translate("zentrel_editor",
                                            "<br/><br/>Zentrel's memory was saved before the update to %1. "
                                            "Device > Import Everything... writes it back.")
                    .arg(QDir::toNativeSeparators(flasher.backupPath()).toHtmlEscaped());
    return QCoreApplication::translate("zentrel_editor", "%1<br/><br/>Error code: %2")
        .arg(text, QString::number(flasher.result()));
}

void connectFlasher(ZentrelFlasher &flasher, BProgressDialog &dialog)
{
    QObject::connect(&flasher, &ZentrelFlasher::progressChanged, &dialog, &QProgressDialog::setValue);
    QObject::connect(&flasher, &ZentrelFlasher::maximumChanged, &dialog, &QProgressDialog::setMaximum);
    QObject::connect(&flasher, &ZentrelFlasher::statusTextChanged, &dialog, &QProgressDialog::setLabelText);
    QObject::connect(&flasher, &ZentrelFlasher::finished, &dialog, &QDialog::accept);
}

} // namespace

void zentrel_editor::flashFirmwareEx()
{
    if (m_sync.status() == ZentrelSync::STATUS_DISCONNECTED)
        return;
    if (m_sync.status() == ZentrelSync::STATUS_FIRMWARE_UPGRADE) {
        if (confirmWithInformation(
                this, tr("Warning"),
                tr("Starting memory flash operation while Zentrel is in bootloader mode will not save its "
                   "memory contents automatically. Do you want to continue? Otherwise, please turn Zentrel "
                   "off and back on, connect to it and start firmware upgrade while it is in regular mode.")))
            flashFirmware();
        return;
    }

    const QString path = dialogs().openFileName(this, tr("Open"), QString(), tr(kFirmwareFilter));
    if (path.isEmpty())
        return;
    const HubSerialNumber serial = m_sync.serialNumber();
    m_telemetry->record(TelemetryEvent::fwUpStart(1, serial, m_sync.hardwareVersion(), m_sync.firmwareVersion(),
                                                  QStringLiteral("offline"), QFileInfo(path).fileName()));
    const QByteArray image = readFirmwareFile(this, path);
    if (image.isEmpty())
        return;
    if (!confirmUnsavedChanges(REASON_LOAD_OTHER_PRESET))
        return;

    BProgressDialog dialog(tr("Reading firmware file..."), QString(), 0, 100, this, kNoCloseButton);
    setUpUpdateDialog(dialog, this);
    ZentrelFlasher flasher(&m_sync, m_commApi, this);
    connect(&dialog, &QProgressDialog::canceled, &dialog, &QDialog::reject);
    connectFlasher(flasher, dialog);
    // Flashing starts once the dialog is on screen, and only once: a window shown again (restored
    // from minimised) must not start a second update inside the running one.
    auto start = std::make_shared<QMetaObject::Connection>();
    *start = connect(&dialog, &BProgressDialog::shown, &flasher, [&flasher, start] {
        QObject::disconnect(*start);
        QMetaObject::invokeMethod(&flasher, &ZentrelFlasher::flash, Qt::QueuedConnection);
    });
    // The found-hub record of the connected hub, ports included: the flasher talks to the hub
    // through them and finds it again by its serial number after each restart.
    const ZentrelFinder::Zentrel device = m_currentDevice;
    flasher.setFirmwareImage(image);
    flasher.setDevice(&device);
    dialogs().exec(&dialog);

    m_telemetry->record(TelemetryEvent::fwUpDone(1, serial, m_sync.hardwareVersion(), m_sync.firmwareVersion(),
                                                 m_sync.upgradeStage(), m_sync.upgradeError(), flasher.statusText(),
                                                 flasher.result()));
    reportFlasherResult(flasher);
}

void zentrel_editor::reportFlasherResult(const ZentrelFlasher &flasher)
{
    // The flasher connected the hub itself, after restarts that emptied its probe slots: the
    // window forgets its own, as at every connect.
    resetProbeSlotState();
    m_eventModel.clear();
    if (flasher.result() == ZentrelFlasher::RESULT_SUCCESS) {
        showInformation(this, tr("Firmware Upgrade"),
                        tr("Zentrel's firmware was updated to version %1.").arg(versionString(m_sync.firmwareVersion())));
        return;
    }
    // A hub the flasher left running its firmware (an image it refused, a failed restore) is
    // connected but not in step: the window takes its active preset again, as after a connect.
    if (m_sync.status() == ZentrelSync::STATUS_CONNECTED) {
        const bool presetModified = m_sync.isPresetModified();
        download();
        setDeviceModified(presetModified);
    }
    showCritical(this, tr("Error!"), flasherFailureText(flasher));
}

void zentrel_editor::flashFirmware()
{
    if (m_sync.status() != ZentrelSync::STATUS_FIRMWARE_UPGRADE) {
        showCritical(this, tr("Warning!"), tr("No connected device in bootloader mode was found!"));
        return;
    }
    const QString path = dialogs().openFileName(this, tr("Open"), QString(), tr(kFirmwareFilter));
    if (!path.isEmpty())
        flashFirmwareFile(path);
}

void zentrel_editor::flashFirmwareFile(const QString &path)
{
    const QByteArray image = readFirmwareFile(this, path);
    if (image.isEmpty())
        return;
    const HubSerialNumber serial = m_sync.serialNumber();
    const version_info_t hardware = m_sync.hardwareVersion();
    const version_info_t firmware = m_sync.firmwareVersion();
    m_telemetry->record(
        TelemetryEvent::fwUpStart(2, serial, hardware, firmware, QStringLiteral("offline"), QFileInfo(path).fileName()));

    // The bootloader's flash layout is checked before anything is erased.
    if (!m_sync.firmwareImageFits(reinterpret_cast<const uint8_t *>(image.constData()), uint32_t(image.size()))) {
        showCritical(this, tr("Error"),
                     tr("This firmware image doesn't fit Zentrel's flash memory. Nothing was erased."));
    } else if (eraseFirmware()) {
        SizedProgressDialog dialog(tr("Flashing..."), QString(), 0, 100, this);
        showSyncProgress(dialog, m_sync);
        if (!m_sync.flashFirmware(reinterpret_cast<const uint8_t *>(image.constData()), uint32_t(image.size())))
            showCritical(this, tr("Error"),
                         tr("Unexpected error occured while flashing the firmware, code %1, stage %2!")
                             .arg(m_sync.upgradeError())
                             .arg(m_sync.upgradeStage()));
        dialog.close();
    }
    m_telemetry->record(TelemetryEvent::fwUpDone(2, serial, hardware, firmware, m_sync.upgradeStage(),
                                                 m_sync.upgradeError(), QStringLiteral("no-flasher"), 0));
}

bool zentrel_editor::eraseFirmware()
{
    bool erased = false;
    {
        SizedProgressDialog dialog(tr("Erasing..."), QString(), 0, 100, this, kNoCloseButton);
        showSyncProgress(dialog, m_sync);
        erased = m_sync.eraseFirmware();
        dialog.close();
    }
    if (!erased)
        showCritical(this, tr("Error"), tr("Unexpected error occured while erasing the flash!"));
    return erased;
}

void zentrel_editor::performAutomaticFirmwareUpdate(const ZentrelFinder::Zentrel &device,
                                                    const online_version_t &version)
{
    WebGetTask task(QUrl(version.url));
    task.setMaxSize(kMaxFirmwareDownloadBytes);
    if (!confirmUnsavedChanges(REASON_LOAD_OTHER_PRESET))
        return;
    m_telemetry->record(TelemetryEvent::fwUpStart(0, device.serialNumber,
                                                  version_info_t::fromWord(device.hardwareVersion),
                                                  version_info_t::fromWord(device.firmwareVersion), version.version,
                                                  version.url));

    BProgressDialog dialog(tr("Downloading firmware..."), QString(), 0, 100, this);
    setUpUpdateDialog(dialog, this);
    ZentrelFlasher flasher(&m_sync, m_commApi, this);
    connect(&dialog, &QProgressDialog::canceled, &dialog, &QDialog::reject);
    connect(&dialog, &QProgressDialog::canceled, &task, &WebGetTask::cancel);
    connectFlasher(flasher, dialog);
    connect(&task, &WebGetTask::progressMaximumChanged, &dialog, &QProgressDialog::setMaximum);
    connect(&task, &WebGetTask::progressChanged, &dialog, &QProgressDialog::setValue);

    int phase = 0;
    int code = 0;
    // Delivered on the GUI thread, inside the dialog's exec(); the dialog is the context, so a
    // delivery still queued when the call returns is dropped with it.
    connect(&task, &WebGetTask::finished, &dialog, [&] {
        if (task.error() != 0) {
            code = task.error();
            dialog.reject();
            return;
        }
        phase = 1;
        const QByteArray bytes = task.data();
        // The announcement carries the digest as lower-case hex; anything else does not match.
        if (QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() != version.sha256.toLatin1()) {
            code = 1;
            dialog.reject();
            return;
        }
        phase = 2;
        flasher.setFirmwareImage(bytes);
        flasher.setDevice(&device);
        flasher.flash();
        code = flasher.result();
    });
    task.start();
    dialogs().exec(&dialog);
    // A dialog closed before the download ended leaves nothing running behind it.
    task.cancel();
    task.waitForDone();

    m_telemetry->record(TelemetryEvent::fwUpDone(0, device.serialNumber, m_sync.hardwareVersion(),
                                                 m_sync.firmwareVersion(), phase, code, flasher.statusText(),
                                                 flasher.result()));
    if (phase == 2) {
        reportFlasherResult(flasher);
        return;
    }
    if (code == 0)
        return;
    switch (phase) {
    case 0:
        showCritical(this, tr("Error!"), tr("Firmware download failed with error %1!").arg(code));
        break;
    case 1:
        showCritical(this, tr("Error!"), tr("Firmware validity check failed with error %1!").arg(code));
        break;
    default:
        break;
    }
}

void zentrel_editor::checkFirmwareForUpdates()
{
    if (m_sync.status() != ZentrelSync::STATUS_DISCONNECTED)
        checkFirmwareForUpdates(m_sync.firmwareVersion(), m_sync.status());
}

// A silent report against the announced firmware: the bootloader's entry while the hub is in its
// bootloader, else the firmware's.
void zentrel_editor::checkFirmwareForUpdates(version_info_t ver, ZentrelSync::Status status)
{
    const QString installed = versionString(ver);
    if (m_updateCheck->component(1).version.isEmpty() || installed.isEmpty())
        return;
    m_updateCheck->reportUpdateCheckResult(installed, status == ZentrelSync::STATUS_FIRMWARE_UPGRADE ? 2 : 1, true,
                                           false);
}
