#pragma once

// The editor's AI-tools integration behind app's IAiTools: zentrel-mcp-config found beside the
// editor (mcpconfigtool.h), its report read into the window's AiToolScanResult, and the AI-tools
// dialog (McpConfigDialog) run through the dialog seam with the window's telemetry callback. The
// program's main installs it with EditorSeams::makeAiTools. GUI thread only.

#include "app/aitools.h"

#include "localapi/mcpconfigdialog.h"

class LocalApiAiTools final : public IAiTools
{
public:
    // Without a locator, mcpConfigToolPath (tests point it elsewhere).
    explicit LocalApiAiTools(McpConfigDialog::ToolLocator locator = {});

    QString configToolPath() const override;
    QStringList configToolArguments() const override;
    bool parseToolStatuses(const QByteArray &output, const QString &stateKey, AiToolScanResult *result,
                           QString *error) const override;
    AiToolsDialogResult runDialog(bool aiToolsEnabled, QWidget *parent,
                                  const TelemetryAction &telemetryAction) override;

private:
    McpConfigDialog::ToolLocator m_locator;
};
