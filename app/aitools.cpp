/*
 * Fallback AI-tools integration: reading any report fails with a fixed reason, and the dialog
 * returns unaccepted with the caller's setting passed straight back.
 */
#include "app/aitools.h"

bool NoAiTools::parseToolStatuses(const QByteArray &, const QString &, AiToolScanResult *result, QString *error) const
{
    // Reset so a caller never sees states left over from an earlier check.
    if (result)
        *result = {};
    if (error)
        *error = QStringLiteral("No AI tools configuration program is installed.");
    return false;
}

AiToolsDialogResult NoAiTools::runDialog(bool aiToolsEnabled, QWidget *, const TelemetryAction &)
{
    AiToolsDialogResult result;
    result.aiToolsEnabled = aiToolsEnabled;
    return result;
}
