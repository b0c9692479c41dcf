// The main window's command slots and event handlers. Each command is connected from
// construction on; the ones marked "Not built yet" do nothing until their feature joins the
// window.

#include "app/zentrel_editor.h"

#include "app/aitools.h"
#include "app/editortelemetry.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QResizeEvent>

// ---- loopback interface and telemetry ------------------------------------------------------------

void zentrel_editor::onApiRequestHandled(const QString &method, const QString &requestPath, int status)
{
    if (telemetrySending())
        m_telemetry->record(TelemetryEvent::laReq(method, requestPath, status));
}

void zentrel_editor::runStartupAiCheck()
{
    const QString program = m_aiTools->configToolPath();
    if (!program.isEmpty()) {
        m_aiCheckProcess.start(program, m_aiTools->configToolArguments(), QIODevice::ReadWrite);
        return;
    }
    m_aiCheckDone = false;
    m_aiUpdateNeeded = false;
    // Not built yet: the AI-tools entry of the menu and the tool bar follows the check.
    m_telemetry->record(TelemetryEvent::onInitialized(m_aiToolStates, m_aiCheckResultCount, m_aiToolsEnabled));
}

// Not built yet: the probe slots of the loopback interface and the MIDI monitor.
void zentrel_editor::onHelperProbeSlotLeaseTimeout() {}
void zentrel_editor::flushPendingProbeBatches() {}
void zentrel_editor::onEventMonitorVisibilityChanged(bool) {}
void zentrel_editor::queueProbeBatch(const ProbeBatchMetadata &, const std::vector<ProbeDecoder::event_t> &) {}

// Not built yet: the telemetry option.
void zentrel_editor::onSendAnonymousTelemetryChanged() {}

void zentrel_editor::onVersionChanged(size_t)
{
    // Not built yet: the modified mark against the saved version, the notices to the loopback
    // interface and the status.
    updatePaletteForPipelines();
}

// Not built yet: the hub's status and errors in the window.
void zentrel_editor::onSyncStatusChanged(ZentrelSync::Status) {}
void zentrel_editor::onSyncErrorOccured(int, bool, int) {}
void zentrel_editor::onCurrentPresetChanged(uint8_t) {}

// Not built yet: description and comment editing.
void zentrel_editor::onCommentEditingStarted() {}
void zentrel_editor::onCommentEdited(size_t, size_t) {}
void zentrel_editor::onCommentEditingEnded() {}
void zentrel_editor::onDescriptionChanged() {}
void zentrel_editor::onDescriptionEdited() {}

// Not built yet: mapping from the window.
void zentrel_editor::onMappingStarted(pipe_id_t, const QModelIndex &, PipeModel::MappingOp) {}
void zentrel_editor::onMappingFinished() {}
void zentrel_editor::onLatestMapping(uint8_t, ParamMapping) {}

// Not built yet: the selection's follow-up (properties panel, help page, monitor probe) and the
// document's data changes.
void zentrel_editor::onSelectedPipeChanged(const QModelIndex &, pipe_t, pipe_id_t) {}
void zentrel_editor::onPipelineModelDataChanged(const QModelIndex &, const QModelIndex &, const QVector<int> &) {}
void zentrel_editor::setPropertySectionExpanded(const QModelIndex &, bool) {}

// A pipe dropped from outside needs nothing more of the window.
void zentrel_editor::onNewPipeDropped(const QModelIndex &, pipe_t) {}

// Not built yet: DPI tracking and zoom.
void zentrel_editor::trackWindowDpi() {}
void zentrel_editor::onScreenChanged(QScreen *) {}
void zentrel_editor::setDpi(qreal) {}
void zentrel_editor::zoom(uint32_t) {}

// ---- files ---------------------------------------------------------------------------------------

void zentrel_editor::openDocument()
{
    _openDocument(false);
}

void zentrel_editor::openExample()
{
    _openDocument(true);
}

// Not built yet: the preset file commands, appending and sharing.
void zentrel_editor::_openDocument(bool) {}
void zentrel_editor::saveDocument() {}
void zentrel_editor::saveAsDocument() {}
void zentrel_editor::appendFromFile() {}
void zentrel_editor::shareOnLoomcrate() {}

// Not built yet: port names, mappings and microtunings.
void zentrel_editor::editPortNames(uint16_t, bool) {}
void zentrel_editor::importPortNames(bool) {}
void zentrel_editor::clearAllMappings() {}
void zentrel_editor::manageMicrotunings() {}

// ---- the hub -------------------------------------------------------------------------------------

// Not built yet: device selection, preset slots, appending from the hub, backups, firmware and the
// Button settings.
void zentrel_editor::connectDevice() {}
void zentrel_editor::download() {}
void zentrel_editor::upload() {}
void zentrel_editor::deviceSave(uint8_t) {}
void zentrel_editor::deviceLoad(uint8_t) {}
void zentrel_editor::appendFromCurrentPreset() {}
void zentrel_editor::appendFromPreset(uint8_t) {}
void zentrel_editor::exportAll() {}
void zentrel_editor::importAll() {}
void zentrel_editor::flashFirmware() {}
void zentrel_editor::flashFirmwareEx() {}
void zentrel_editor::performAutomaticFirmwareUpdate() {}
void zentrel_editor::checkFirmwareForUpdates() {}
void zentrel_editor::configureTheButton() {}

// ---- view, help and AI tools ---------------------------------------------------------------------

// Not built yet: the note display, the tooltips switch, the help and feedback pages, the About box
// and the focus follow-up of the docks.
void zentrel_editor::setNoteValueDisplay(int) {}
void zentrel_editor::toggleShowTooltips() {}
void zentrel_editor::openSendFeedback() {}
void zentrel_editor::openDocumentation() {}
void zentrel_editor::about() {}
void zentrel_editor::onLoomcrateBrowserFocused(const QModelIndex &) {}
void zentrel_editor::onEventMonitorFocused() {}

// Not built yet: the AI-tools dialog and the start-up check's report.
void zentrel_editor::configureAiTools() {}
void zentrel_editor::onStartupAiCheckFinished(int, QProcess::ExitStatus) {}
void zentrel_editor::onStartupAiCheckError(QProcess::ProcessError) {}
void zentrel_editor::onAiDialogTelemetryActionRequested(const QString &, const QString &) {}

// Not built yet: presets from the patch-sharing browser.
void zentrel_editor::onLoomcratePatchDownloaded(const loomcrate::PatchExtended &, const QImage &, const QPixmap &,
                                                loomcrate::result_t, const loomcrate::File &, const QByteArray &)
{
}
void zentrel_editor::onLoomcratePatchDropped(const QModelIndex &, const loomcrate::PatchExtended &, const QImage &,
                                             const QPixmap &, loomcrate::result_t, const loomcrate::File &,
                                             const QByteArray &)
{
}

// ---- events --------------------------------------------------------------------------------------

void zentrel_editor::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
}

// Not built yet: preset files dropped on the window.
void zentrel_editor::dragEnterEvent(QDragEnterEvent *event)
{
    QMainWindow::dragEnterEvent(event);
}

void zentrel_editor::dragMoveEvent(QDragMoveEvent *event)
{
    QMainWindow::dragMoveEvent(event);
}

void zentrel_editor::dropEvent(QDropEvent *event)
{
    QMainWindow::dropEvent(event);
}
