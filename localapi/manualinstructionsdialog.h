#pragma once

// "Manual MCP Instructions": the commands with which a user sets up the zentrel-mcp and
// zentrel-seerix servers by hand in an AI client that the configuration tool cannot configure,
// each in a read-only field with a Copy button (to the system clipboard). A server's row of extra
// arguments shows only when it has any. The dialog's minimum height follows its width, so that
// wrapped text is never clipped. GUI thread only.

#include <QDialog>
#include <QStringList>

#include <memory>

namespace Ui {
class ManualInstructionsDialog;
}

class ManualInstructionsDialog : public QDialog
{
    Q_OBJECT

public:
    // The fields of McpManualInstructions, in that order. The passthrough list is not shown.
    ManualInstructionsDialog(const QString &mcpCommand, const QStringList &mcpArguments, const QString &seerixCommand,
                             const QStringList &seerixArguments, const QStringList &seerixPassthroughEnvironment,
                             QWidget *parent = nullptr);
    ~ManualInstructionsDialog() override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Sets the minimum height to what the layout needs at the current width.
    void fitHeight();

    std::unique_ptr<Ui::ManualInstructionsDialog> m_form;
    bool m_firstShowDone = false;
};
