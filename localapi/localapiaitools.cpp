/*
 * Adapts the MCP config tool and its dialog to IAiTools. The tool's path comes from the injected
 * locator when one is given. Its "check" report is parsed and reduced to per-tool states and an
 * invalid count. runDialog shows McpConfigDialog, forwards its telemetry signal to the callback,
 * and reads the user's choices back after the dialog closes.
 */
#include "localapi/localapiaitools.h"

#include "uicommon/dialogs.h"

LocalApiAiTools::LocalApiAiTools(McpConfigDialog::ToolLocator locator) : m_locator(std::move(locator))
{
}

QString LocalApiAiTools::configToolPath() const
{
    return m_locator ? m_locator() : mcpConfigToolPath();
}

QStringList LocalApiAiTools::configToolArguments() const
{
    return mcpConfigToolArguments({QStringLiteral("check")});
}

bool LocalApiAiTools::parseToolStatuses(const QByteArray &output, const QString &stateKey, AiToolScanResult *result,
                                        QString *error) const
{
    McpToolScanResult scan;
    const bool ok = parseMcpToolStatuses(output, stateKey, &scan, error);
    // *result is reset so no earlier contents survive, then filled from whatever the parser left
    // in scan, whether or not parsing succeeded.
    if (result) {
        *result = AiToolScanResult();
        for (const McpToolStatus &tool : qAsConst(scan.tools))
            result->states.insert(tool.id, tool.state);
        result->invalidCount = scan.invalidCount;
    }
    return ok;
}

AiToolsDialogResult LocalApiAiTools::runDialog(bool aiToolsEnabled, QWidget *parent,
                                               const TelemetryAction &telemetryAction)
{
    McpConfigDialog dialog(aiToolsEnabled, parent);
    if (m_locator)
        dialog.setToolLocator(m_locator);
    if (telemetryAction) {
        // The callback is captured by reference. The connection belongs to the dialog, which is
        // destroyed when runDialog returns, so the signal reaches the callback only while the
        // callback still exists.
        QObject::connect(&dialog, &McpConfigDialog::telemetryActionRequested, &dialog,
                         [&telemetryAction](const QString &action, const QString &toolId) {
                             telemetryAction(action, toolId);
                         });
    }
    AiToolsDialogResult result;
    // The dialog's state is read whether it was accepted or rejected; accepted tells the caller
    // which.
    result.accepted = dialogs().exec(&dialog) == QDialog::Accepted;
    result.aiToolsEnabled = dialog.aiToolsEnabled();
    result.tools.states = dialog.toolStates();
    result.tools.invalidCount = dialog.invalidCount();
    return result;
}
