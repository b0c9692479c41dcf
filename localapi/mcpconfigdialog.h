#pragma once

// "AI Tool Configuration": switches the editor's AI tools on or off and links the editor's two MCP
// servers into the AI clients found on the computer, or unlinks them. It does no file work itself:
// every action runs zentrel-mcp-config (mcpconfigtool.h) as a child process, one run at a time,
// and shows the parsed report in a table of clients. A batch ("Link All", "Update All",
// "Unlink All", or switching AI tools off) runs one client after another; a failed run drops the
// rest of the batch and keeps the table as it was. While a run is active the dialog cannot be
// closed (Esc, Cancel and the close button do nothing).
//
// Modal; its opener runs it through the dialog seam (uicommon/dialogs.h) and reads aiToolsEnabled,
// toolStates and invalidCount afterwards. The manual instructions open in ManualInstructionsDialog
// through the same seam. GUI thread only.

#include "localapi/mcpconfigtool.h"

#include <QDialog>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

#include <functional>
#include <memory>

namespace Ui {
class McpConfigDialog;
}

// A run still to do in a batch.
struct PendingToolAction
{
    int kind = 0;
    QString toolId;
};

class McpConfigDialog : public QDialog
{
    Q_OBJECT

public:
    // What a run does; the action word of each is toolArguments'.
    enum RequestKind : int {
        KindIdle = 0,
        KindCheck = 1,        // "check": scan all clients, states under "mcp_state"
        KindManualQuiet = 2,  // "manual" after a scan, nothing reported on failure
        KindManualShow = 3,   // "manual", then the instructions are shown
        KindInstall = 4,      // "install" one client, state under "status"
        KindUninstall = 5,    // "uninstall" one client, state under "status"
    };

    // Answers where zentrel-mcp-config is; empty when it is not found.
    using ToolLocator = std::function<QString()>;

    explicit McpConfigDialog(bool aiToolsEnabled, QWidget *parent = nullptr);
    ~McpConfigDialog() override;

    // The AI-tools switch as the dialog leaves it.
    bool aiToolsEnabled() const { return m_aiToolsEnabled; }
    // Tool id -> state text of the table's clients.
    QVariantMap toolStates() const { return collectToolStates(); }
    // Entries refused in the last parsed report.
    int invalidCount() const { return m_invalidCount; }

    // The action word, then "--tool" and the id when one is given.
    static QStringList toolArguments(int kind, const QString &toolId = QString());

    // Where the program is looked for; mcpConfigToolPath unless set (tests point it elsewhere).
    void setToolLocator(ToolLocator locator);

    // For tests: the process of the runs, what the table shows and the run in progress.
    QProcess &toolProcess() { return m_process; }
    const QVector<McpToolStatus> &tools() const { return m_tools; }
    int currentKind() const { return m_currentKind; }
    bool isBusy() const { return m_currentKind != KindIdle; }

signals:
    // A usage action for the telemetry: "install" and "uninstall" with the tool id, "install_all",
    // "update_all", "uninstall_all" and "manual_instructions_shown" with an empty id.
    void telemetryActionRequested(const QString &action, const QString &toolId);

public slots:
    // Does nothing while a run is active.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void onAiToolsEnabledToggled(bool checked);
    void onRefreshClicked();
    void onUpdateAllClicked();
    void onInstallAllClicked();
    void onUninstallAllClicked();
    void onManualInstructionsClicked();
    void onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onProcessError(QProcess::ProcessError error);

private:
    void runCheck();
    void startTool(int kind, const QStringList &arguments);
    void startSingle(int kind, const McpToolStatus &tool);
    // Queues kind for every client it applies to and starts the first; the number queued.
    int enqueueForAll(int kind, const QString &verb);
    void startNext();
    void loadManualQuietly();
    void finishRequest();
    void failRequest(const QString &text);
    void updateStatus();
    void updateControls();
    void populateTable();
    void onRowActionClicked(const McpToolStatus &tool);
    void showManualInstructions();
    // The result of a link or unlink run.
    void applyChangeReport(const QByteArray &output);

    QVariantMap collectToolStates() const;
    bool anyLinked() const;
    bool anyInState(const char *state) const;
    QString summaryText() const;
    QString busyText() const;
    QString doneText() const;
    QString restartText() const;

    std::unique_ptr<Ui::McpConfigDialog> m_form;
    QProcess m_process;
    QVector<McpToolStatus> m_tools;
    QVector<PendingToolAction> m_pendingActions;
    QStringList m_restartTools; // names, for the dialog's lifetime
    QString m_batchVerb;        // "Linking", "Unlinking", "Updating" or empty
    QString m_statusMessage;
    int m_invalidCount = 0;
    McpManualInstructions m_manualInstructions;
    int m_currentKind = KindIdle;
    bool m_aiToolsEnabled;
    bool m_manualLoaded = false;
    bool m_initialCheckStarted = false;
    ToolLocator m_toolLocator;
};
