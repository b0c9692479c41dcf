// The window and the connected hub: choosing and connecting a hub, what the window shows of the
// mirror's status and errors, the reload when the hub switches presets on its own, and the
// commands that move whole presets between the document and the hub's slots.

#include "app/zentrel_editor.h"

#include "app/devicestatus.h"
#include "app/editortelemetry.h"
#include "app/presetslotchooser.h"
#include "app/zentrelselectdialog.h"

#include "document/pipelinemodel.h"
#include "monitor/eventmonitor.h"
#include "uicommon/dialogs.h"
#include "uicommon/uiscale.h"
#include "uicommon/uitexts.h"
#include "views/pipelineview.h"

#include <QAction>
#include <QDateTime>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolBar>
#include <QUndoStack>

namespace {

// Firmware components of the update information.
constexpr int COMPONENT_FIRMWARE = 1;
constexpr int COMPONENT_BOOTLOADER = 2;

QString productLink()
{
    const QString url = QString::fromLatin1(zentrel_editor::kProductUrl);
    return QStringLiteral("<a href=\"%1\">%1</a>").arg(url.toHtmlEscaped());
}

void showRichWarning(QWidget *parent, const QString &title, const QString &html)
{
    MessageBoxRequest box;
    box.icon = QMessageBox::Warning;
    box.parent = parent;
    box.title = title;
    box.text = html;
    box.buttons = QMessageBox::Ok;
    dialogs().messageBox(box);
}

} // namespace

// ---- connecting ----------------------------------------------------------------------------------

void zentrel_editor::connectDevice()
{
    if (m_sync.status() != ZentrelSync::STATUS_DISCONNECTED) {
        if (confirmUnsavedChanges(REASON_DISCONNECT))
            disconnectDevice(true);
        return;
    }
    if (!confirmUnsavedChanges(REASON_CONNECT))
        return;

    ZentrelSelectDialog dialog(this, m_commApi, QByteArray(), true);
    ZentrelFinder::Zentrel chosen;
    if (!dialog.selectedHub(chosen)) {
        if (dialogs().exec(&dialog) != QDialog::Accepted)
            return;
        if (!dialog.selectedHub(chosen))
            return;
    }

    version_info_t hardware;
    version_info_t firmware;
    int mode = 0;
    const int result = connectToDevice(chosen, false, true, hardware, firmware, mode);
    switch (result) {
    case ZentrelSync::CONNECT_OK:
        saveSeenVersions(versionString(firmware));
        if (m_automaticUpdateCheck)
            checkFirmwareForUpdates();
        break;
    case ZentrelSync::CONNECT_FIRMWARE_INCOMPATIBLE: {
        const QString text = versionString(firmware);
        const int component = mode == 2 ? COMPONENT_FIRMWARE : COMPONENT_BOOTLOADER;
        if (m_updateCheck->isComponentUpdateAvailable(text, component))
            m_updateCheck->reportUpdateCheckResult(text, component, false, true);
        else
            showRichWarning(this, tr("Incompatible Version"),
                            tr("The Editor is incompatible with the Firmware running on the device. Check for "
                               "updates at ") +
                                productLink());
        m_currentDevice = ZentrelFinder::Zentrel();
        break;
    }
    case ZentrelSync::CONNECT_HARDWARE_INCOMPATIBLE:
        showRichWarning(this, tr("Incompatible Hardware Version"),
                        tr("The Editor is incompatible with the Hardware version of the device. Check ") +
                            productLink() + tr(" for more information."));
        m_currentDevice = ZentrelFinder::Zentrel();
        break;
    default:
        showCritical(this, tr("Error"), tr("Connecting to Zentrel failed! Error: %1").arg(m_lastSyncError));
        m_currentDevice = ZentrelFinder::Zentrel();
        break;
    }

    // A hub in its bootloader stays connected (status 4); one that is connected but not in step
    // gets its active preset, unless the attempt failed and no firmware update reconnected it.
    if (m_sync.status() != ZentrelSync::STATUS_CONNECTED)
        return;
    const bool updatedFromReport = result == ZentrelSync::CONNECT_FIRMWARE_INCOMPATIBLE &&
                                   !(m_sync.firmwareVersion() == firmware) && m_sync.skipFirmwareCheck() == 0;
    if (result == ZentrelSync::CONNECT_OK || updatedFromReport) {
        if (m_sync.clearedUnfinishedWrite() && m_document) {
            offerUploadAfterInterruptedWrite();
            return;
        }
        const bool presetModified = m_sync.isPresetModified();
        download();
        setDeviceModified(presetModified);
    } else {
        m_sync.disconnectDevice();
    }
}

void zentrel_editor::offerUploadAfterInterruptedWrite()
{
    // The hub's active preset was left half written by a write cut off by a lost link, and the
    // connect has cleared it: it mirrors nothing, so it is not downloaded as the document's step.
    // The document stays, and the user may send it, as for any preset that differs.
    if (askQuestion(this, tr("Incomplete Preset"),
                    tr("The last transfer to Zentrel was interrupted, so the preset it left on the device was "
                       "incomplete and has been cleared. Do you want to upload the pipeline open in the editor?"))
        != QMessageBox::Yes)
        return; // connected, not in sync: Upload and Download stay at hand
    if (uploadLoadedPreset(m_document))
        m_document->setPipeCapacity(m_sync.maxPipeCount());
}

int zentrel_editor::connectToDevice(const ZentrelFinder::Zentrel &device, bool skipFirmwareCheck,
                                    bool recordTelemetry, version_info_t &hardwareVersion,
                                    version_info_t &firmwareVersion, int &mode)
{
    m_currentDevice = device;
    m_connecting = true;
    m_lastSyncError = 0;
    // A connect in progress is part of the editor's status, whatever the link does meanwhile.
    notifyResourceChanged(ResourceChangeLog::statusUri());
    uint32_t hubMode = 0;
    const int result = m_sync.connectDevice(hardwareVersion, firmwareVersion, hubMode, skipFirmwareCheck ? 1 : 0,
                                            device.inputPort, device.outputPort);
    mode = int(hubMode);
    if (recordTelemetry)
        m_telemetry->record(TelemetryEvent::connect(device.serialNumber, result, mode, skipFirmwareCheck,
                                                    hardwareVersion, firmwareVersion));
    resetProbeSlotState();
    m_eventModel.clear();
    m_connecting = false;
    notifyResourceChanged(ResourceChangeLog::statusUri());
    return result;
}

void zentrel_editor::adoptConnectedPreset()
{
    if (!m_document)
        return;
    const bool wasLoading = m_loading;
    m_loading = true;
    m_document->setPipeCapacity(m_sync.isInSync() ? m_sync.maxPipeCount() : PipelineModel::kPipeSlots);
    m_description = m_document->description();
    // The hub's own modified flag says whether its copy is the stored preset.
    markSaved(m_sync.isPresetModified() ? -1 : int32_t(m_document->version()));

    setFilename(tr("Zentrel %1").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd hh.mm.ss"))));
    // After the name: onFilenameChanged clears the flag, and a later save asks for a name.
    m_provisionalFileName = true;
    m_toolBarLabel->setText(tr("Current Preset: %1").arg(int(m_sync.currentPreset()) + 1));
    if (m_toolBarLabelAction)
        m_toolBarLabelAction->setVisible(true);

    m_lastAcceptedDescription = m_description;
    if (m_description.isEmpty()) {
        QTextCursor cursor = ui->edit->textCursor();
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
    } else if (ui->edit->toPlainText() != m_description) {
        ui->edit->setPlainText(m_description);
    }
    ui->edit->document()->clearUndoRedoStacks();
    ui->edit->document()->setModified(false);
    emit ui->edit->modificationChanged(false);
    m_loading = wasLoading;

    onVersionChanged(m_document->version());
    setDocumentModified(false);
}

// ---- status and errors ---------------------------------------------------------------------------

void zentrel_editor::onSyncStatusChanged(ZentrelSync::Status status)
{
    // Without a hub no leased probe slot is left to expire.
    if (status == ZentrelSync::STATUS_DISCONNECTED)
        resetProbeLeases();
    notifyResourcesChanged(ResourceChangeLog::documentResourceUris());
    // The form is complete before the first call; nothing to show before that.
    if (!m_statusLabel || !m_toolBarLabel)
        return;

    const uint8_t active = m_sync.currentPreset();
    std::optional<DocumentPipeUsage> usage;
    if (m_document)
        usage = DocumentPipeUsage{m_document->pipeHeap().usedCount(), m_document->pipeHeap().capacity()};
    m_statusLabel->setText(deviceStatusText(int(status), m_sync.deviceName(), m_sync.serialNumber(), active,
                                            m_sync.firmwareVersion(), usage));

    DeviceStatusInputs inputs;
    inputs.status = int(status);
    inputs.syncing = m_sync.isInSync();
    inputs.activePreset = active;
    inputs.storedMask = m_sync.storedPresetMask();
    inputs.presetCount = m_sync.presetCount();
    const DeviceStatusView view = deviceStatusView(inputs);

    for (int i = 0; i < kPresetSlotCount; ++i) {
        m_appendPresetActions[size_t(i)]->setEnabled(view.appendSlots[size_t(i)].enabled);
        for (QAction *action : {m_storePresetActions[size_t(i)], m_loadPresetActions[size_t(i)]}) {
            action->setEnabled(view.storeSlots[size_t(i)].enabled);
            action->setText(view.storeSlots[size_t(i)].text);
        }
        updateAppendPresetActionText(i);
    }
    if (!view.currentPresetLabel.isEmpty())
        m_toolBarLabel->setText(view.currentPresetLabel);
    for (QAction *action : {m_loadCurrentAction, m_storeCurrentAction, ui->actionAppendFromCurrentPreset})
        action->setText(view.currentPresetEntry);

    const double s = effectiveDpi(this);
    ui->toolBar->setIconSize(QSize(int(view.toolBarIconWidth * s), int(32 * s)));

    if (!view.statesKnown)
        return;
    ui->actionConnect->setText(view.connectText);
    setConnectionIcon(view.connectIcon);
    for (QAction *action : {ui->actionDownload, ui->actionUpload, ui->actionManageMicrotunings})
        action->setEnabled(view.download);
    ui->actionFlashFirmware->setEnabled(view.flashFirmware);
    ui->actionExportEverything->setEnabled(view.memoryFiles);
    ui->actionImportEverything->setEnabled(view.memoryFiles);
    ui->actionEditDefaultPortNames->setEnabled(view.portNames);
    ui->actionDeviceImportPortNames->setEnabled(view.portNames);
    for (QAction *action : {ui->actionDeviceStore, ui->actionDeviceLoad}) {
        action->setEnabled(view.toolBarSlots);
        action->setVisible(view.toolBarSlots);
    }
    ui->actionTheButton->setEnabled(view.theButton);
    // A disabled view gives the keyboard away (firmware upgrade mode, during an update); the view
    // that had it takes it back when it is enabled again.
    PipelineView *pipelineView = ui->pipelineView;
    if (!view.pipelineView && pipelineView->isEnabled())
        m_pipelineViewHadFocus = focusWidget() == pipelineView; // also while a dialog is active
    pipelineView->setEnabled(view.pipelineView);
    if (view.pipelineView && m_pipelineViewHadFocus) {
        m_pipelineViewHadFocus = false;
        pipelineView->setFocus();
    }
    for (QMenu *menu : {ui->menu_Store, ui->menu_Load, ui->menuAppendFromPreset})
        menu->setEnabled(view.slotMenus);
    if (view.hideCurrentPreset && m_toolBarLabelAction)
        m_toolBarLabelAction->setVisible(false);
}

void zentrel_editor::setConnectionIcon(int kind)
{
    const char *path = nullptr;
    if (kind == 0)
        path = ":/zentrel_editor/Resources/connect.svg";
    else if (kind == 1)
        path = ":/zentrel_editor/Resources/disconnect.svg";
    else
        return;
    QIcon icon;
    icon.addFile(QString::fromLatin1(path), QSize(), QIcon::Normal, QIcon::Off);
    ui->actionConnect->setIcon(icon);
}

void zentrel_editor::updateAppendPresetActionText(int slot)
{
    if (slot < 0 || slot >= kPresetSlotCount)
        return;
    m_appendPresetActions[size_t(slot)]->setText(
        appendPresetEntryText(slot, m_sync.currentPreset(), m_sync.storedPresetMask()));
}

void zentrel_editor::onSyncErrorOccured(int code, bool upgradingFw, int stage)
{
    m_lastSyncError = code;
    QString title;
    QString text;
    if (!m_connecting) {
        // The mirror has dropped the link before it reports, so the flag is the one it had then.
        const bool presetModified =
            m_sync.isConnected() ? m_sync.isPresetModified() : m_sync.presetModifiedAtDisconnect();
        if (code == -1) {
            title = tr("Sync Timeout");
            text = tr("The connection to Zentrel device timed out!%1").arg(reconnectHint(presetModified));
        } else {
            title = tr("Sync Error");
            text = tr("Lost connection to Zentrel! Sync error %1.").arg(code) + reconnectHint(presetModified);
        }
    }
    m_telemetry->record(TelemetryEvent::syncError(m_currentDevice.serialNumber, code, upgradingFw, stage != 0, text));
    if (title.isEmpty() || text.isEmpty())
        return;
    if (code == -1)
        showInformation(this, title, text);
    else
        showCritical(this, title, text);
}

void zentrel_editor::onCurrentPresetChanged(uint8_t)
{
    if (!confirmUnsavedChanges(REASON_HUB_SWITCHED_PRESET)) {
        // The document no longer mirrors the hub's active preset: nothing more may be written
        // over it. The document stays as it is, to be saved to a file before reconnecting.
        if (m_sync.isConnected() && m_sync.status() != ZentrelSync::STATUS_CONNECTED)
            m_sync.setStatus(ZentrelSync::STATUS_CONNECTED);
        return;
    }
    download();
    if (m_document)
        m_document->setDescription(m_description);
    setDocumentModified(false);
    m_sync.setPresetModified(false);
    onSyncStatusChanged(m_sync.status());
}

// ---- whole presets -------------------------------------------------------------------------------

void zentrel_editor::download()
{
    const bool wasLoading = m_loading;
    m_loading = true;
    m_savedVersionMark = 0;
    m_description.clear();
    m_undoStack->clear();
    m_expansion.clear();
    releaseModel();

    int32_t code = 0;
    const QSharedPointer<HeapPipes> heap = m_sync.readPreset(ZentrelSync::ACTIVE_PRESET, &code);
    m_description = m_sync.presetDescription(ZentrelSync::ACTIVE_PRESET);

    QString presetNames[32];
    if (!m_sync.readPresetPortNames(presetNames, ZentrelSync::ACTIVE_PRESET))
        showCritical(this, tr("Error!"), tr("Couldn't download preset port names!"));
    QString defaultNames[32];
    for (int direction = 0; direction < 2; ++direction) {
        for (uint8_t port = 0; port < 16; ++port)
            defaultNames[direction * 16 + port] = m_sync.defaultPortName(direction, port);
    }
    if (code != 0)
        showCritical(this, tr("Error!"), tr("Downloaded pipeline verification failed! Error %1.").arg(code));

    const bool hubModified = m_sync.isPresetModified();
    m_savedVersionMark = hubModified ? -1 : 0;
    setDeviceModified(hubModified);

    PipelineModel *model = nullptr;
    if (heap && code == 0) {
        setFilename(tr("Zentrel %1").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd hh.mm.ss"))));
        model = new PipelineModel(this, m_undoStack, heap->store(), *heap, presetNames, defaultNames, &m_sync, this);
    } else {
        setFilename(untitledName());
        const uint16_t mappingCapacity = m_sync.isInSync() ? m_sync.maxMappingCount() : 512;
        model = new PipelineModel(this, m_undoStack, PipelineModel::kPipeSlots, mappingCapacity, nullptr, nullptr,
                                  &m_sync, this);
    }
    m_document = model;
    attachDocument(Annotations(m_sync.annotations()));
    model->setPipesListener(m_sync.pipesListener());
    model->setMappingsListener(m_sync.paramListener());
    model->setPipeCapacity(m_sync.isInSync() ? m_sync.maxPipeCount() : PipelineModel::kPipeSlots);
    model->setDescription(m_description);

    // After the name: onFilenameChanged clears the flag, and a later save asks for a name.
    m_provisionalFileName = true;
    m_toolBarLabel->setText(tr("Current Preset: %1").arg(int(m_sync.currentPreset()) + 1));
    if (m_toolBarLabelAction)
        m_toolBarLabelAction->setVisible(true);

    if (m_description.isEmpty()) {
        QTextCursor cursor = ui->edit->textCursor();
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
    } else {
        ui->edit->setPlainText(m_description);
    }
    m_lastAcceptedDescription = m_description;
    ui->edit->document()->clearUndoRedoStacks();
    ui->edit->document()->setModified(false);
    // The editor may have reported a modification that its reset then cleared silently.
    emit ui->edit->modificationChanged(false);
    // The new model starts with an empty description, so setDescription told nothing when the
    // hub's is empty too: the view is drawn again here, whatever the old document showed.
    onDescriptionChanged();

    onVersionChanged(model->version());
    m_loading = wasLoading;
}

void zentrel_editor::upload()
{
    if (!m_document)
        return;
    int32_t code = 0;
    if (!m_sync.uploadPreset(m_document->pipes(), m_document->mappings(), &code) && code == 0)
        return; // cancelled, or the link was lost (and reported)
    if (code != 0)
        showCritical(this, tr("Error!"), tr("Upload failed with error %1!").arg(code));
}

void zentrel_editor::deviceLoad(uint8_t slot)
{
    if (slot == ZentrelSync::ACTIVE_PRESET &&
        !choosePresetSlot(slot, this, m_sync.currentPreset(), m_sync.presetCount(), false))
        return;
    if (!confirmUnsavedChanges(slot == m_sync.currentPreset() ? REASON_RELOAD_PRESET : REASON_LOAD_OTHER_PRESET))
        return;

    m_sync.stopMonitoring();
    const bool loaded = m_sync.loadPreset(slot);
    m_loading = true;
    if (loaded)
        download();
    else
        showCritical(this, tr("Error!"), tr("Loading failed!"));

    // Whatever happened, the window ends clean and the monitor runs again.
    resetMonitorProbe();
    resetProbeSlotState();
    m_sync.setPresetModified(false);
    setDeviceModified(false);
    m_sync.refreshValue(DeviceKey::CurrentPreset);
    m_sync.refreshValue(DeviceKey::ProgramChangeInput);
    m_sync.startMonitoring(0);
    setDocumentModified(false);
    m_loading = false;
    setWindowModified(false);
    onSyncStatusChanged(m_sync.status());
    ui->pipelineView->selectSourceIndex(QModelIndex());
}

void zentrel_editor::deviceSave(uint8_t slot)
{
    m_lastDeviceSaveOutcome = storeToDevice(slot);
}

zentrel_editor::DeviceSaveOutcome zentrel_editor::storeToDevice(uint8_t slot)
{
    const uint8_t active = m_sync.currentPreset();
    if (slot == ZentrelSync::ACTIVE_PRESET && !choosePresetSlot(slot, this, active, m_sync.presetCount(), true))
        return DeviceSaveOutcome::Declined;
    if (slot != active) {
        if (!confirmWithInformation(this, tr("Overwrite?"),
                                    tr("Do you want to overwrite the preset in slot %1? (Current preset is %2)")
                                        .arg(int(slot) + 1)
                                        .arg(int(active) + 1)))
            return DeviceSaveOutcome::Declined;
    }

    m_sync.stopMonitoring();
    const bool stored = m_sync.storePreset(slot, !m_document || m_document->isEmpty());
    if (!stored) {
        showCritical(this, tr("Error!"), tr("Saving failed!"));
    } else {
        QString names[DeviceRecord::PORT_NAME_COUNT];
        for (int direction = 0; direction < 2; ++direction) {
            for (uint8_t port = 0; port < 16; ++port)
                names[direction * 16 + port] = m_sync.defaultPortName(direction, port);
        }
        if (!m_sync.writeDeviceInfo(ui->edit->toPlainText(), m_sync.deviceName(), m_sync.usbId(), names))
            showCritical(this, tr("Error!"), tr("Saving description failed!"));
        m_sync.setPresetModified(false);
    }
    m_sync.refreshValue(DeviceKey::CurrentPreset);
    m_sync.startMonitoring(0);
    onSyncStatusChanged(m_sync.status());
    if (!stored)
        return DeviceSaveOutcome::Failed; // the document keeps its modified mark
    setDeviceModified(false);
    setDocumentModified(false);
    return DeviceSaveOutcome::Stored;
}
