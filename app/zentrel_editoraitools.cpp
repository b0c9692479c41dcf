// The main window's AI tools and its support of the loopback interface: the start-up check of the
// AI clients' configuration and the "AI Tools" button that follows it, the AI-tools dialog, the
// AI-tools setting with the loopback server it starts and stops, the telemetry option as the
// server's request statistics see it, the numbered notices of changed resources posted on every
// document version change, and the pipe descriptions the interface's handlers answer with.

#include "app/zentrel_editor.h"

#include "app/aitools.h"
#include "app/apijson.h"
#include "app/devicelist.h"
#include "app/editortelemetry.h"
#include "app/localapiserver.h"

#include "document/pipelinemodel.h"
#include "uicommon/helppages.h"
#include "views/pipeslist.h"

#include <QAction>

// ---- the AI clients' configuration ---------------------------------------------------------------

void zentrel_editor::runStartupAiCheck()
{
    const QString program = m_ai.enabled ? m_aiTools->configToolPath() : QString();
    if (!program.isEmpty()) {
        // The report arrives with finished (or errorOccurred when the program cannot run).
        m_aiCheckProcess.setProgram(program);
        m_aiCheckProcess.setArguments(m_aiTools->configToolArguments());
        m_aiCheckProcess.start(QIODevice::ReadWrite);
        return;
    }
    m_ai.clearCheck();
    updateAiToolsMenu();
    m_telemetry->record(TelemetryEvent::onInitialized(m_ai.toolStates, m_ai.invalidEntries, m_ai.enabled));
}

void zentrel_editor::onStartupAiCheckFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    const QByteArray output = m_aiCheckProcess.readAllStandardOutput();
    m_aiCheckProcess.readAllStandardError(); // not shown anywhere
    if (exitCode == 0 && exitStatus == QProcess::NormalExit) {
        AiToolScanResult result;
        QString error;
        if (m_aiTools->parseToolStatuses(output, QStringLiteral("mcp_state"), &result, &error))
            applyAiToolStates(result.states, result.invalidCount);
    }
    m_telemetry->record(TelemetryEvent::onInitialized(m_ai.toolStates, m_ai.invalidEntries, m_ai.enabled));
}

void zentrel_editor::onStartupAiCheckError(QProcess::ProcessError)
{
    m_ai.clearCheck();
    updateAiToolsMenu();
    m_telemetry->record(TelemetryEvent::onInitialized(m_ai.toolStates, m_ai.invalidEntries, m_ai.enabled));
}

void zentrel_editor::applyAiToolStates(const QVariantMap &states, int invalidEntries)
{
    m_ai.applyReport(states, invalidEntries);
    updateAiToolsMenu();
}

void zentrel_editor::updateAiToolsMenu()
{
    const AiToolsButton button = m_ai.button();
    ui->actionAITools->setText(button.text);
    ui->actionAITools->setVisible(button.visible);
}

void zentrel_editor::configureAiTools()
{
    setHelpSource(contextHelpUrl(HELP_PAGE_AI_TOOLS));
    const bool before = m_ai.enabled;
    const AiToolsDialogResult result =
        m_aiTools->runDialog(before, this, [this](const QString &action, const QString &toolId) {
            onAiDialogTelemetryActionRequested(action, toolId);
        });
    setAiToolsEnabled(result.accepted ? result.aiToolsEnabled : before);
    // The dialog looked at the clients again, whether or not it was accepted.
    applyAiToolStates(result.tools.states, result.tools.invalidCount);
    m_telemetry->record(TelemetryEvent::acClosed(m_ai.toolStates, m_ai.invalidEntries, m_ai.enabled));
}

void zentrel_editor::onAiDialogTelemetryActionRequested(const QString &action, const QString &toolId)
{
    m_telemetry->record(TelemetryEvent::acTrig(action, toolId));
}

void zentrel_editor::setAiToolsEnabled(bool on)
{
    if (on == m_ai.enabled) {
        saveAiToolsEnabled();
        return;
    }
    m_ai.enabled = on;
    if (!on)
        m_ai.clearCheck();
    saveAiToolsEnabled();
    applyApiServerState();
}

// ---- the loopback server -------------------------------------------------------------------------

bool zentrel_editor::applyApiServerState()
{
    updateAiToolsMenu();
    if (!m_apiServer)
        return false;
    if (!m_ai.enabled)
        return m_apiServer->stop();
    if (m_apiServer->isListening())
        return true;
    // The server binds 127.0.0.1, writes its discovery record and keeps its request statistics
    // as they were set.
    return m_apiServer->start();
}

// The option takes effect and is stored at once, not when the window closes.
void zentrel_editor::onSendAnonymousTelemetryChanged()
{
    const bool on = ui->actionSendAnonymousTelemetry->isChecked();
    if (on == m_telemetry->isSendingEnabled())
        return;
    // Recorded while sending is still on, so that an opt-out is reported too.
    m_telemetry->record(TelemetryEvent::settingChange(on));
    if (m_apiServer && !on)
        m_apiServer->setEnabled(false);
    m_telemetry->setSendingEnabled(on);
    if (m_apiServer && on)
        m_apiServer->setEnabled(m_telemetry->isInitialized());
    saveTelemetrySetting();
}

// ---- document versions and resource notices -------------------------------------------------------

void zentrel_editor::markSaved(int32_t mark)
{
    m_savedVersionMark = mark;
    m_undoStack->setClean();
}

void zentrel_editor::onVersionChanged(size_t version)
{
    // Undoing back to the saved version clears the mark again. An edit made after undoing below
    // it takes the saved version's number without being what was saved: the stack then has no
    // clean state any more (every edit is a macro, whose start drops it before the version moves).
    setDeviceModified(m_savedVersionMark != int32_t(version) || m_undoStack->cleanIndex() < 0);
    updatePaletteForPipelines();
    notifyResourcesChanged(ResourceChangeLog::documentResourceUris());
    if (m_document) {
        const bool canAddPipe = m_document->isEditAllowed(PipelineModel::EDIT_ADD_PIPE, true, QModelIndex());
        ui->actionClearAllMappings->setEnabled(m_document->mappings().usedCount() > 0);
        ui->actionAppendFromFile->setEnabled(canAddPipe);
        ui->actionDeleteAllComments->setEnabled(m_document->commentCount() > 0);
    }
    onSyncStatusChanged(m_sync.status());
}

void zentrel_editor::notifyResourceChanged(const QString &uri)
{
    const qint64 sequence = m_resourceChanges.post(uri);
    if (m_apiServer)
        m_apiServer->notifyResourceChanged(sequence, uri);
}

void zentrel_editor::notifyResourcesChanged(const QStringList &uris)
{
    for (const QString &uri : uris)
        notifyResourceChanged(uri);
}

// ---- pipes as the loopback interface describes them ---------------------------------------------

bool zentrel_editor::pipeJsonAt(int row, int column, QJsonObject *out, QString *error, bool withPortOptions)
{
    if (out)
        *out = QJsonObject();
    if (!m_document) {
        if (error)
            *error = QStringLiteral("No pipeline model is available.");
        return false;
    }
    QJsonObject state;
    if (!pipeStateJson(*m_document, this, this, row, column, &state, error))
        return false;
    if (withPortOptions) {
        pipe_id_t pipeId = 0;
        pipe_t pipe{};
        resolvePipeAddress(*m_document, row, column, nullptr, &pipeId, &pipe, nullptr);
        QJsonObject options;
        pipePortOptionsJson(pipeId, pipe, &options);
        if (!options.isEmpty())
            state.insert(QStringLiteral("portOptions"), options);
    }
    if (out)
        *out = state;
    return true;
}

bool zentrel_editor::pipeStateJson(PipelineModel &document, ILiveDeviceInfo *live, IPipeNameProvider *names, int row,
                                   int column, QJsonObject *out, QString *error)
{
    return ::pipeStateJson(document, live, names, row, column, out, error);
}

void zentrel_editor::pipePortOptionsJson(pipe_id_t pipeId, const pipe_t &pipe, QJsonObject *out) const
{
    if (!m_document) {
        *out = QJsonObject();
        return;
    }
    ::pipePortOptionsJson(*m_document, *this, pipeId, pipe, out);
}

// ---- hubs ------------------------------------------------------------------------------------------

void zentrel_editor::listAvailableDevices(std::vector<ZentrelFinder::Zentrel> *out)
{
    // The current record names the hub connected or being connected to; empty when none.
    const bool known = !m_currentDevice.description.isEmpty();
    CurrentDevice current;
    current.record = m_currentDevice;
    current.connected = known && m_sync.isInSync();
    current.connecting = known && !current.connected;
    ::listAvailableDevices(m_commApi, known ? &current : nullptr, out);
}
