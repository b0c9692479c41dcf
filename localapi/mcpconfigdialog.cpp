/*
 * Lists AI clients with their link state in a table, and links, unlinks or updates them by running
 * the zentrel-mcp-config program through one QProcess, one run at a time. Each run starts in
 * startTool, which records its kind in m_currentKind. Its outcome arrives in onProcessFinished or
 * onProcessError, which parse the output, update m_tools and rebuild the table, then return to
 * idle through finishRequest or failRequest. Batch actions queue one install or uninstall per
 * matching tool in m_pendingActions, and each change report starts the next one. A successful
 * check is followed by a quiet fetch of the manual instructions, so the Manual Instructions button
 * can usually show them without another run.
 */
#include "localapi/mcpconfigdialog.h"

#include "ui_mcpconfigdialog.h"

#include "localapi/manualinstructionsdialog.h"
#include "localapi/nofocusitemdelegate.h"
#include "localapi/toollinkitemdelegate.h"

#include "uicommon/dialogs.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidgetItem>

#include <algorithm>

namespace {

// The values of McpToolStatus::state that this dialog tells apart; configured and outdated both
// count as linked.
const char kStateNotDetected[] = "not_detected";
const char kStateConfigured[] = "configured";
const char kStateUnconfigured[] = "unconfigured";
const char kStateOutdated[] = "outdated";

// Batch verbs kept in m_batchVerb. They choose the busyText and doneText messages and, for
// installs, which tools enqueueForAll takes.
const char kVerbLinking[] = "Linking";
const char kVerbUnlinking[] = "Unlinking";
const char kVerbUpdating[] = "Updating";

bool isLinkedState(const QString &state)
{
    // An outdated tool is still linked, so its row offers Unlink and Unlink All removes it.
    return state == QLatin1String(kStateConfigured) || state == QLatin1String(kStateOutdated);
}

// The Status column's text of a state.
QString toolStateText(const QString &state)
{
    if (state == QLatin1String(kStateConfigured))
        return QStringLiteral("Linked");
    if (state == QLatin1String(kStateUnconfigured))
        return QStringLiteral("Unlinked");
    if (state == QLatin1String(kStateOutdated))
        return QStringLiteral("Outdated");
    if (state == QLatin1String(kStateNotDetected))
        return QStringLiteral("Not detected");
    if (state == QLatin1String("error"))
        return QStringLiteral("Error");
    // Any other value is shown as its raw string.
    return state;
}

// The row button's text; empty for a client that can be neither linked nor unlinked.
QString toolActionText(const QString &state)
{
    if (state == QLatin1String(kStateUnconfigured))
        return QStringLiteral("Link");
    if (isLinkedState(state))
        return QStringLiteral("Unlink");
    // For example, "not_detected" or "error" gives empty text, and populateTable then puts an
    // empty item in place of a button.
    return {};
}

QTableWidgetItem *readOnlyItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    // Only the editable flag is removed, so the item stays selectable.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

} // namespace

McpConfigDialog::McpConfigDialog(bool aiToolsEnabled, QWidget *parent)
    : QDialog(parent), m_form(std::make_unique<Ui::McpConfigDialog>()), m_aiToolsEnabled(aiToolsEnabled)
{
    Ui::McpConfigDialog &f = *m_form;
    f.setupUi(this);
    // Set before the toggled connection below, so this triggers no handler.
    f.aiToolsEnabled->setChecked(aiToolsEnabled);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    QTableWidget *table = f.toolsTable;
    table->setRowCount(0);
    QHeaderView *header = table->horizontalHeader();
    // The name and status columns share the spare width; the button column takes its contents'
    // width.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table->verticalHeader()->hide();
    // Tracking on both the table and its viewport lets the view receive mouse moves with no button
    // pressed.
    table->setMouseTracking(true);
    table->viewport()->setMouseTracking(true);
    table->setItemDelegateForColumn(0, new ToolLinkItemDelegate(table));
    table->setItemDelegateForColumn(1, new NoFocusItemDelegate(table));
    table->setItemDelegateForColumn(2, new NoFocusItemDelegate(table));

    // updateStatus always writes the message, a blank line and the restart line, so three line
    // spacings keep the label's height steady.
    f.statusLabel->setMinimumHeight(3 * f.statusLabel->fontMetrics().lineSpacing());

    connect(f.aiToolsEnabled, &QCheckBox::toggled, this, &McpConfigDialog::onAiToolsEnabledToggled);
    connect(f.btnRefresh, &QPushButton::clicked, this, &McpConfigDialog::onRefreshClicked);
    connect(f.btnUpdateAll, &QPushButton::clicked, this, &McpConfigDialog::onUpdateAllClicked);
    connect(f.btnLinkAll, &QPushButton::clicked, this, &McpConfigDialog::onInstallAllClicked);
    connect(f.btnUnlinkAll, &QPushButton::clicked, this, &McpConfigDialog::onUninstallAllClicked);
    connect(f.btnManualInstructions, &QPushButton::clicked, this, &McpConfigDialog::onManualInstructionsClicked);
    connect(&m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &McpConfigDialog::onProcessFinished);
    connect(&m_process, &QProcess::errorOccurred, this, &McpConfigDialog::onProcessError);

    // Sets the buttons and status for an empty m_tools before any check has run.
    updateControls();
    updateStatus();
}

McpConfigDialog::~McpConfigDialog()
{
    // A run still active ends here, without reporting into a dialog that is going away.
    m_process.disconnect(this);
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

// Maps a run kind to the program's subcommand, adding "--tool" and the id for a single tool; for
// example, KindUninstall with id "abc" gives uninstall --tool abc. Both manual kinds give
// "manual", and an unknown kind gives a list holding only an empty string.
QStringList McpConfigDialog::toolArguments(int kind, const QString &toolId)
{
    QString action;
    switch (kind) {
    case KindCheck: action = QStringLiteral("check"); break;
    case KindManualQuiet:
    case KindManualShow: action = QStringLiteral("manual"); break;
    case KindInstall: action = QStringLiteral("install"); break;
    case KindUninstall: action = QStringLiteral("uninstall"); break;
    default: break;
    }
    QStringList arguments{action};
    if (!toolId.isEmpty())
        arguments << QStringLiteral("--tool") << toolId;
    return arguments;
}

void McpConfigDialog::setToolLocator(ToolLocator locator)
{
    // An empty locator makes startTool fall back to mcpConfigToolPath().
    m_toolLocator = std::move(locator);
}

// ---- showing and closing -------------------------------------------------------------------------

void McpConfigDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The first check runs on the first show rather than at construction, and only while AI tools
    // are enabled. The flag stops later shows from checking again; onAiToolsEnabledToggled sets it
    // too.
    if (m_aiToolsEnabled && !m_initialCheckStarted) {
        m_initialCheckStarted = true;
        runCheck();
    }
}

void McpConfigDialog::closeEvent(QCloseEvent *event)
{
    // Ignoring the close while busy keeps the dialog alive until its run's outcome arrives.
    if (isBusy()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void McpConfigDialog::reject()
{
    // Escape and Cancel are swallowed the same way while busy.
    if (isBusy())
        return;
    QDialog::reject();
}

// ---- runs ----------------------------------------------------------------------------------------

void McpConfigDialog::runCheck()
{
    if (!m_aiToolsEnabled)
        return;
    // Clearing the flag makes the check's success path fetch the instructions again.
    m_manualLoaded = false;
    startTool(KindCheck, toolArguments(KindCheck));
}

void McpConfigDialog::startTool(int kind, const QStringList &arguments)
{
    const QString path = m_toolLocator ? m_toolLocator() : mcpConfigToolPath();
    // A missing program ends as a failure: failRequest drops any queued batch and returns to idle.
    if (path.isEmpty()) {
        failRequest(QStringLiteral("zentrel-mcp-config was not found next to Zentrel Editor."));
        return;
    }
    m_currentKind = kind;
    // A manual fetch leaves the status label alone, so the check's summary stays visible.
    if (kind != KindManualQuiet && kind != KindManualShow)
        updateStatus();
    updateControls();
    // The outcome arrives with finished, or with errorOccurred when the program cannot run.
    m_process.setProgram(path);
    m_process.setArguments(mcpConfigToolArguments(arguments));
    m_process.start(QIODevice::ReadWrite);
}

void McpConfigDialog::startSingle(int kind, const McpToolStatus &tool)
{
    // A row action drops any queued batch and verb, so doneText later chooses its text by
    // m_currentKind alone.
    m_pendingActions.clear();
    m_batchVerb.clear();
    startTool(kind, toolArguments(kind, tool.id));
}

int McpConfigDialog::enqueueForAll(int kind, const QString &verb)
{
    m_pendingActions.clear();
    m_batchVerb = verb;
    for (const McpToolStatus &tool : qAsConst(m_tools)) {
        bool wanted = false;
        // Install covers two batches told apart by the verb: Updating takes outdated tools and
        // Linking takes unconfigured ones. Uninstall takes every linked tool, and any other
        // combination queues nothing.
        if (kind == KindInstall && verb == QLatin1String(kVerbUpdating))
            wanted = tool.state == QLatin1String(kStateOutdated);
        else if (kind == KindInstall && verb == QLatin1String(kVerbLinking))
            wanted = tool.state == QLatin1String(kStateUnconfigured);
        else if (kind == KindUninstall)
            wanted = isLinkedState(tool.state);
        if (wanted)
            m_pendingActions.append({kind, tool.id});
    }
    const int queued = m_pendingActions.size();
    // When nothing is queued, no run starts, and the 0 tells the button handlers to skip
    // telemetry.
    if (queued == 0)
        return 0;
    startNext();
    return queued;
}

void McpConfigDialog::startNext()
{
    // With nothing queued, a check runs instead.
    if (m_pendingActions.isEmpty()) {
        runCheck();
        return;
    }
    const PendingToolAction next = m_pendingActions.takeFirst();
    startTool(next.kind, toolArguments(next.kind, next.toolId));
}

void McpConfigDialog::loadManualQuietly()
{
    // Instructions already loaded are not fetched again until runCheck clears the flag.
    if (m_manualLoaded)
        return;
    m_batchVerb.clear();
    // The manual subcommand runs under KindManualQuiet, so a failure stays silent and success does
    // not open the dialog.
    startTool(KindManualQuiet, toolArguments(KindManualShow));
}

void McpConfigDialog::finishRequest()
{
    // Going idle first lets the controls enable and busyText give way to m_statusMessage.
    m_currentKind = KindIdle;
    updateControls();
    updateStatus();
}

void McpConfigDialog::failRequest(const QString &text)
{
    // Clearing the queue makes a failure stop the rest of a batch. The message is stored after
    // finishRequest and shown by a second updateStatus, because busyText is empty once idle.
    m_pendingActions.clear();
    m_batchVerb.clear();
    finishRequest();
    m_statusMessage = text;
    updateStatus();
}

void McpConfigDialog::onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    const QByteArray output = m_process.readAllStandardOutput();
    const QByteArray errors = m_process.readAllStandardError();
    // The kind is captured before finishRequest or failRequest resets m_currentKind to idle.
    const int kind = m_currentKind;
    if (exitCode != 0 || exitStatus != QProcess::NormalExit) {
        // The quiet fetch after a check reports nothing, however it fails; the instructions are
        // fetched again, and a failure shown, when the user asks for them.
        if (kind == KindManualQuiet) {
            finishRequest();
            return;
        }
        // The message is trimmed standard error if there is any, otherwise trimmed standard
        // output, otherwise this fixed text. For example, a nonzero exit with empty standard error
        // and output "bad tool" shows "bad tool".
        QString message = QStringLiteral("zentrel-mcp-config failed");
        const QString errorText = QString::fromUtf8(errors).trimmed();
        const QString outputText = QString::fromUtf8(output).trimmed();
        if (!errorText.isEmpty())
            message = errorText;
        else if (!outputText.isEmpty())
            message = outputText;
        failRequest(message);
        return;
    }

    switch (kind) {
    case KindCheck: {
        McpToolScanResult result;
        QString error;
        if (!parseMcpToolStatuses(output, QStringLiteral("mcp_state"), &result, &error)) {
            failRequest(error);
            return;
        }
        // Going idle before m_tools is replaced lets populateTable create enabled row buttons. The
        // summary then replaces any earlier message, and the quiet fetch starts a new run.
        finishRequest();
        m_invalidCount = result.invalidCount;
        m_tools = result.tools;
        populateTable();
        updateControls();
        m_statusMessage = summaryText();
        updateStatus();
        loadManualQuietly();
        return;
    }
    case KindManualQuiet:
    case KindManualShow: {
        McpManualInstructions instructions;
        QString error;
        if (!parseManualInstructions(output, &instructions, &error)) {
            // An unparsable quiet fetch ends silently and leaves m_manualLoaded false, so the
            // button fetches again under KindManualShow.
            if (kind == KindManualQuiet)
                finishRequest();
            else
                failRequest(error);
            return;
        }
        m_manualInstructions = instructions;
        m_manualLoaded = true;
        finishRequest();
        if (kind == KindManualShow) {
            // Telemetry is sent only when the dialog is about to be shown.
            emit telemetryActionRequested(QStringLiteral("manual_instructions_shown"), QString());
            showManualInstructions();
        }
        return;
    }
    case KindInstall:
    case KindUninstall: applyChangeReport(output); return;
    default: return;
    }
}

void McpConfigDialog::applyChangeReport(const QByteArray &output)
{
    McpToolScanResult result;
    QString error;
    if (!parseMcpToolStatuses(output, QStringLiteral("status"), &result, &error)) {
        failRequest(error);
        return;
    }
    // A change report must hold exactly one valid tool; zero or several stop the batch through
    // failRequest.
    if (result.tools.size() != 1) {
        failRequest(QStringLiteral("zentrel-mcp-config returned an unexpected number of valid tool results."));
        return;
    }
    m_invalidCount = result.invalidCount;
    const McpToolStatus &answer = result.tools.first();
    // Names build up in m_restartTools for the dialog's lifetime; restartText removes duplicates.
    if (answer.restartToApply) {
        m_restartTools.append(answer.name);
        updateStatus();
    }
    // Only the row with the matching id is updated, field by field; its name, website and id stay
    // as the check gave them. The rebuilt table then recreates the row buttons with their new
    // action texts.
    for (McpToolStatus &tool : m_tools) {
        if (tool.id != answer.id)
            continue;
        tool.state = answer.state;
        tool.configPath = answer.configPath;
        tool.configPaths = answer.configPaths;
        tool.error = answer.error;
        tool.restartToApply = answer.restartToApply;
    }
    populateTable();
    updateControls();
    // The next queued action starts while the dialog is still busy, so the label keeps the batch's
    // busy text.
    if (!m_pendingActions.isEmpty()) {
        startNext();
        return;
    }
    // doneText runs before finishRequest because it reads m_currentKind, which finishRequest
    // resets.
    m_statusMessage = doneText();
    finishRequest();
}

void McpConfigDialog::onProcessError(QProcess::ProcessError)
{
    // A program that cannot start during a quiet fetch ends silently. Otherwise the error string
    // is shown, but only while isBusy() holds, so an error arriving after the run has ended
    // changes nothing.
    if (m_currentKind == KindManualQuiet)
        finishRequest();
    else if (isBusy())
        failRequest(m_process.errorString());
}

// ---- buttons ---------------------------------------------------------------------------------------

void McpConfigDialog::onRefreshClicked()
{
    runCheck();
}

void McpConfigDialog::onInstallAllClicked()
{
    // Telemetry is sent only when at least one tool was queued.
    if (enqueueForAll(KindInstall, QLatin1String(kVerbLinking)) > 0)
        emit telemetryActionRequested(QStringLiteral("install_all"), QString());
}

void McpConfigDialog::onUpdateAllClicked()
{
    if (enqueueForAll(KindInstall, QLatin1String(kVerbUpdating)) > 0)
        emit telemetryActionRequested(QStringLiteral("update_all"), QString());
}

void McpConfigDialog::onUninstallAllClicked()
{
    if (enqueueForAll(KindUninstall, QLatin1String(kVerbUnlinking)) > 0)
        emit telemetryActionRequested(QStringLiteral("uninstall_all"), QString());
}

void McpConfigDialog::onRowActionClicked(const McpToolStatus &tool)
{
    // Rows with a button are only unconfigured, configured or outdated, so every other case here
    // is an Unlink. The state is the one captured when the table was built.
    const int kind = tool.state == QLatin1String(kStateUnconfigured) ? KindInstall : KindUninstall;
    emit telemetryActionRequested(kind == KindInstall ? QStringLiteral("install") : QStringLiteral("uninstall"),
                                  tool.id);
    startSingle(kind, tool);
}

void McpConfigDialog::onManualInstructionsClicked()
{
    // Instructions loaded by the quiet fetch show at once; otherwise a KindManualShow run fetches
    // them, and onProcessFinished opens the dialog.
    if (m_manualLoaded) {
        emit telemetryActionRequested(QStringLiteral("manual_instructions_shown"), QString());
        showManualInstructions();
        return;
    }
    m_batchVerb.clear();
    startTool(KindManualShow, toolArguments(KindManualShow));
}

void McpConfigDialog::showManualInstructions()
{
    const McpManualInstructions &m = m_manualInstructions;
    ManualInstructionsDialog dialog(m.mcpCommand, m.mcpArguments, m.seerixCommand, m.seerixArguments,
                                    m.seerixPassthroughEnvironment, this);
    // exec blocks in a nested event loop until the stack-held dialog closes.
    dialogs().exec(&dialog);
}

void McpConfigDialog::onAiToolsEnabledToggled(bool checked)
{
    if (checked == m_aiToolsEnabled)
        return;
    // Turning AI tools off with linked tools asks first. On No, the check box is restored under a
    // QSignalBlocker, so the restore does not re-enter this slot.
    if (!checked && anyLinked()) {
        MessageBoxRequest request;
        request.icon = QMessageBox::Warning;
        request.parent = this;
        request.title = QStringLiteral("Disable AI Tools");
        request.text = QStringLiteral("Disable AI Tools?");
        request.informativeText = QStringLiteral("All linked AI tools will be unlinked.");
        request.buttons = QMessageBox::Yes | QMessageBox::No;
        request.defaultButton = QMessageBox::No;
        if (dialogs().messageBox(request).button != QMessageBox::Yes) {
            const QSignalBlocker blocker(m_form->aiToolsEnabled);
            m_form->aiToolsEnabled->setChecked(m_aiToolsEnabled);
            return;
        }
    }
    m_aiToolsEnabled = checked;
    updateControls();
    updateStatus();
    // Disabling unlinks every linked tool as a batch. enqueueForAll does not look at
    // m_aiToolsEnabled, so the runs go ahead after the flag is cleared.
    if (!checked) {
        if (anyLinked() && enqueueForAll(KindUninstall, QLatin1String(kVerbUnlinking)) > 0)
            emit telemetryActionRequested(QStringLiteral("uninstall_all"), QString());
        return;
    }
    // If the dialog was shown while disabled, enabling runs the first check here.
    if (!m_initialCheckStarted) {
        m_initialCheckStarted = true;
        runCheck();
    }
}

// ---- what the dialog shows -------------------------------------------------------------------------

bool McpConfigDialog::anyLinked() const
{
    return std::any_of(m_tools.cbegin(), m_tools.cend(), [](const McpToolStatus &t) { return isLinkedState(t.state); });
}

bool McpConfigDialog::anyInState(const char *state) const
{
    return std::any_of(m_tools.cbegin(), m_tools.cend(),
                       [state](const McpToolStatus &t) { return t.state == QLatin1String(state); });
}

QVariantMap McpConfigDialog::collectToolStates() const
{
    QVariantMap states;
    // The map is keyed by id, so a duplicate id keeps the later tool's state.
    for (const McpToolStatus &tool : m_tools)
        states.insert(tool.id, tool.state);
    return states;
}

QString McpConfigDialog::summaryText() const
{
    int detected = 0;
    int linked = 0;
    for (const McpToolStatus &tool : m_tools) {
        // Every state except not_detected counts as found, error and unknown states included. For
        // example, configured, outdated and not_detected give "Found 2 tools, 2 linked."
        detected += tool.state != QLatin1String(kStateNotDetected) ? 1 : 0;
        linked += isLinkedState(tool.state) ? 1 : 0;
    }
    return QStringLiteral("Found %1 tool%2, %3 linked.")
        .arg(detected)
        .arg(detected == 1 ? QString() : QStringLiteral("s"))
        .arg(linked);
}

QString McpConfigDialog::busyText() const
{
    // Empty when idle or during a quiet fetch, which lets updateStatus fall back to the stored
    // message; a running check shows the current summary.
    switch (m_currentKind) {
    case KindUninstall: return QStringLiteral("Unlinking...");
    case KindInstall:
        return m_batchVerb == QLatin1String(kVerbUpdating) ? QStringLiteral("Updating...")
                                                            : QStringLiteral("Linking...");
    case KindCheck: return summaryText();
    case KindManualShow: return QStringLiteral("Loading manual instructions...");
    default: return {};
    }
}

QString McpConfigDialog::doneText() const
{
    // The batch verb takes precedence over the kind. A row action has no verb, so its kind chooses
    // the text, and any other case gives the summary.
    if (m_batchVerb == QLatin1String(kVerbUpdating))
        return QStringLiteral("Updating... Done!");
    if (m_batchVerb == QLatin1String(kVerbLinking))
        return QStringLiteral("Linking... Done!");
    if (m_batchVerb == QLatin1String(kVerbUnlinking) || m_currentKind == KindUninstall)
        return QStringLiteral("Unlinking... Done!");
    if (m_currentKind == KindInstall)
        return QStringLiteral("Linking... Done!");
    return summaryText();
}

QString McpConfigDialog::restartText() const
{
    if (m_restartTools.isEmpty())
        return {};
    QStringList names = m_restartTools;
    names.removeDuplicates();
    // Names are ordered by the user's locale after duplicates are removed.
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return a.localeAwareCompare(b) < 0; });
    return QStringLiteral("Restart recommended for: %1").arg(names.join(QStringLiteral(", ")));
}

void McpConfigDialog::updateStatus()
{
    QString text = busyText();
    if (text.isEmpty()) {
        // When enabled or busy, the label shows the stored message, or the summary if none is
        // stored; when disabled and idle, it shows a fixed notice.
        if (m_aiToolsEnabled || isBusy())
            text = m_statusMessage.isEmpty() ? summaryText() : m_statusMessage;
        else
            text = QStringLiteral("AI Tools are disabled.");
    }
    // The restart line always follows a blank line and is empty when no tool asked for a restart.
    m_form->statusLabel->setText(QStringLiteral("%1\n\n%2").arg(text, restartText()));
}

void McpConfigDialog::updateControls()
{
    Ui::McpConfigDialog &f = *m_form;
    const bool idle = !isBusy();
    const bool usable = m_aiToolsEnabled && idle;
    f.aiToolsEnabled->setEnabled(idle);
    f.btnOk->setEnabled(idle);
    f.btnCancel->setEnabled(idle);
    // The group box follows only the enabled flag, while the buttons inside it also need the
    // dialog to be idle.
    f.groupBox->setEnabled(m_aiToolsEnabled);
    f.btnRefresh->setEnabled(usable);
    f.btnManualInstructions->setEnabled(usable);
    f.btnUpdateAll->setEnabled(usable && anyInState(kStateOutdated));
    f.btnLinkAll->setEnabled(usable && anyInState(kStateUnconfigured));
    f.btnUnlinkAll->setEnabled(usable && anyLinked());
    // Row buttons are cell widgets, so each is enabled on its own; rows without an action hold an
    // item and are skipped.
    for (int row = 0; row < f.toolsTable->rowCount(); ++row) {
        if (QWidget *button = f.toolsTable->cellWidget(row, 2))
            button->setEnabled(usable);
    }
}

void McpConfigDialog::populateTable()
{
    QTableWidget *table = m_form->toolsTable;
    const bool usable = m_aiToolsEnabled && !isBusy();
    // Setting the count to 0 first drops every item and cell widget, so no old button survives
    // into a row that now has none.
    table->setRowCount(0);
    table->setRowCount(m_tools.size());
    for (int row = 0; row < m_tools.size(); ++row) {
        // The tool is copied, so the button's lambda keeps this row's status after m_tools
        // changes.
        const McpToolStatus tool = m_tools.at(row);

        QTableWidgetItem *name = readOnlyItem(tool.name);
        name->setToolTip(tool.website);
        name->setData(kToolWebsiteRole, tool.website);
        QFont font = name->font();
        font.setUnderline(true);
        name->setFont(font);
        table->setItem(row, 0, name);

        QTableWidgetItem *state = readOnlyItem(toolStateText(tool.state));
        // Linked rows show their config paths as a tooltip, one per line, or configPath when the
        // list is empty.
        if (isLinkedState(tool.state))
            state->setToolTip(tool.configPaths.isEmpty() ? tool.configPath : tool.configPaths.join(QLatin1Char('\n')));
        table->setItem(row, 1, state);

        const QString action = toolActionText(tool.state);
        if (action.isEmpty()) {
            table->setItem(row, 2, readOnlyItem(QString()));
            continue;
        }
        auto *button = new QPushButton(action);
        // With autoDefault off, Enter never presses a row button.
        button->setAutoDefault(false);
        button->setEnabled(usable);
        connect(button, &QPushButton::clicked, this, [this, tool] { onRowActionClicked(tool); });
        table->setCellWidget(row, 2, button);
    }
    table->resizeRowsToContents();
}
