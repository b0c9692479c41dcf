// The AI tools configuration dialog, offscreen: with the real zentrel-mcp-config under a private home
// (check, link, unlink, update, manual instructions, switching AI tools off) and with small fake
// programs for what the real one does not do (failures, odd answers, a run that waits).

#include "aitoolsrig.h"

#include "localapi/manualinstructionsdialog.h"
#include "localapi/toollinkitemdelegate.h"

#include "support/recordingurlopener.h"
#include "support/scripteddialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace mcpconfigdialog_test {

using namespace aitools_test;

using Actions = std::vector<std::pair<QString, QString>>;

// Records the dialog's telemetry actions.
Actions *recordActions(McpConfigDialog &dialog, Actions &actions)
{
    // The dialog is the connection's context, so the lambda is dropped with the dialog. The
    // caller's vector collects each action with its client id, in emission order.
    QObject::connect(&dialog, &McpConfigDialog::telemetryActionRequested, &dialog,
                     [&actions](const QString &action, const QString &id) { actions.emplace_back(action, id); });
    // Returns the same vector; the tests here ignore the return value.
    return &actions;
}

// A fake program answering by action word: `arms` are shell case arms; any other action fails.
QByteArray byAction(const QByteArray &arms)
{
    // The arms become a case statement on the first argument. For example, an arm "check) …;;"
    // answers only check. Any unmatched action prints "unexpected" with all its arguments to
    // standard error and exits 9, so an unplanned run shows up as a failure.
    return "case \"$1\" in\n" + arms + "*) echo \"unexpected $*\" >&2; exit 9 ;;\nesac";
}

// Three clients: one not detected, one linked (two files), one unlinked whose website is a file.
const QByteArray kThreeClients = R"({"operation": "check", "tools": [
  {"id": "gamma", "name": "Gamma", "website": "file:///etc/passwd", "mcp_state": "unconfigured"},
  {"id": "alpha", "name": "Alpha", "website": "https://alpha.example/", "mcp_state": "not_detected"},
  {"id": "beta", "name": "Beta", "website": "https://beta.example/docs", "mcp_state": "configured",
   "config_path": "/p/one.json", "config_paths": ["/p/one.json", "/p/two.json"]}]})";

// Collects one column's texts from top to bottom. A missing cell gives an empty string, so
// positions still match rows.
QStringList column(QTableWidget *table, int col)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << (table->item(row, col) ? table->item(row, col)->text() : QString());
    return texts;
}

TEST(McpConfigDialog, AiToolsOffRunsNothingUntilSwitchedOn)
{
    FakeTool tool(byAction(answerWith("check", kThreeClients) + answerWith("manual", manualAnswer())));
    DialogRig rig(false, tool.path());
    Actions actions;
    recordActions(rig.dialog, actions);
    rig.dialog.show();
    // started records each run's arguments in start order; with AI tools off, showing the dialog
    // starts none.
    EXPECT_TRUE(rig.started.isEmpty());
    EXPECT_EQ(rig.status(), statusOf("AI Tools are disabled."));
    EXPECT_FALSE(child<QGroupBox>(rig.dialog, "groupBox")->isEnabled());
    EXPECT_FALSE(rig.button("btnRefresh")->isEnabled());
    EXPECT_EQ(rig.dialog.windowTitle(), QStringLiteral("AI Tool Configuration"));

    child<QCheckBox>(rig.dialog, "aiToolsEnabled")->click();
    EXPECT_TRUE(rig.dialog.aiToolsEnabled());
    ASSERT_TRUE(rig.waitUntilIdle());
    // Ticking the box starts the check, and after it the quiet manual fetch, without pressing
    // Refresh.
    EXPECT_EQ(rig.started, (QStringList{QStringLiteral("check"), QStringLiteral("manual")}));
    // Alpha is not detected, Beta is configured and Gamma is unconfigured, which gives 2 detected
    // and 1 linked.
    EXPECT_EQ(rig.status(), statusOf("Found 2 tools, 1 linked."));
    // Switching on and the automatic runs send no telemetry; only the user's changes do, as later
    // tests show.
    EXPECT_TRUE(actions.empty());

    // The table: sorted by name, state texts, one button per client that can change.
    QTableWidget *table = rig.table();
    // Rows are sorted by name, not in the answer's order, which lists gamma first.
    EXPECT_EQ(column(table, 0), (QStringList{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(column(table, 1), (QStringList{"Not detected", "Linked", "Unlinked"}));
    // A client that is not detected gets no button; linked clients get Unlink and unlinked ones
    // get Link.
    EXPECT_EQ(rig.rowButton(QStringLiteral("Alpha")), nullptr);
    ASSERT_NE(rig.rowButton(QStringLiteral("Beta")), nullptr);
    EXPECT_EQ(rig.rowButton(QStringLiteral("Beta"))->text(), QStringLiteral("Unlink"));
    EXPECT_EQ(rig.rowButton(QStringLiteral("Gamma"))->text(), QStringLiteral("Link"));
    // Several config_paths are joined with newlines into the status tooltip; Gamma has none, so
    // its tooltip is empty.
    EXPECT_EQ(table->item(1, 1)->toolTip(), QStringLiteral("/p/one.json\n/p/two.json"));
    EXPECT_TRUE(table->item(2, 1)->toolTip().isEmpty());
    QTableWidgetItem *name = table->item(1, 0);
    EXPECT_EQ(name->toolTip(), QStringLiteral("https://beta.example/docs"));
    // The name cell carries the website both as its tooltip and under kToolWebsiteRole, and it is
    // drawn underlined like a link.
    EXPECT_EQ(name->data(kToolWebsiteRole).toString(), QStringLiteral("https://beta.example/docs"));
    EXPECT_TRUE(name->font().underline());
    EXPECT_FALSE(name->flags() & Qt::ItemIsEditable);
    // toolStates maps each id to the raw mcp_state string, not to the text shown in the table.
    EXPECT_EQ(rig.dialog.toolStates(),
              (QVariantMap{{"alpha", "not_detected"}, {"beta", "configured"}, {"gamma", "unconfigured"}}));
    // Update all stays disabled because no client is outdated, while Link all and Unlink all each
    // have a client to act on.
    EXPECT_FALSE(rig.button("btnUpdateAll")->isEnabled()) << "nothing outdated";
    EXPECT_TRUE(rig.button("btnLinkAll")->isEnabled());
    EXPECT_TRUE(rig.button("btnUnlinkAll")->isEnabled());
    // The fake program's own record of its runs agrees with the dialog's started list.
    EXPECT_EQ(tool.runs(), (QStringList{"check", "manual"}));
}

TEST(McpConfigDialog, SummaryCountsDetectedAndLinkedClients)
{
    struct Case
    {
        const char *name;
        QByteArray tools;
        const char *summary;
    };
    // The cases cover the singular "tool", not-detected clients left out of the count, and
    // outdated counted as linked: one outdated plus one not detected gives "Found 1 tool, 1
    // linked."
    const Case cases[] = {
        {"none", "[]", "Found 0 tools, 0 linked."},
        {"one detected", R"([{"id":"a","name":"A","mcp_state":"unconfigured"}])", "Found 1 tool, 0 linked."},
        {"one of two detected, outdated counts as linked",
         R"([{"id":"a","name":"A","mcp_state":"outdated"},{"id":"b","name":"B","mcp_state":"not_detected"}])",
         "Found 1 tool, 1 linked."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own fake program and dialog, so no state carries from one case to
        // the next.
        FakeTool tool(
            byAction(answerWith("check", R"({"tools":)" + c.tools + "}") + answerWith("manual", manualAnswer())));
        DialogRig rig(true, tool.path());
        ASSERT_TRUE(rig.showAndWait());
        EXPECT_EQ(rig.status(), statusOf(c.summary));
    }
}

TEST(McpConfigDialog, LinksAndUnlinksADetectedClientWithTheRealTool)
{
    PrivateHome home;
    home.makeDir(QStringLiteral(".claude")); // Claude Code CLI is detected
    DialogRig rig(true, realToolPath());
    Actions actions;
    recordActions(rig.dialog, actions);
    ASSERT_TRUE(rig.showAndWait());
    EXPECT_EQ(rig.status(), statusOf("Found 1 tool, 0 linked."));
    // The real program lists six clients whatever is detected; only the one with a directory in
    // the private home counts as found.
    EXPECT_EQ(rig.table()->rowCount(), 6);
    EXPECT_EQ(rig.dialog.invalidCount(), 0);

    QPushButton *link = rig.rowButton(QStringLiteral("Claude Code CLI"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), QStringLiteral("Link"));
    link->click();
    // The status changes on the click itself, before the run ends, and OK stays disabled while the
    // run is active.
    EXPECT_EQ(rig.status(), statusOf("Linking..."));
    EXPECT_FALSE(rig.button("btnOk")->isEnabled());
    ASSERT_TRUE(rig.waitUntilIdle());
    EXPECT_EQ(rig.status(), statusOf("Linking... Done!"));
    // Linking writes both server entries into the client's file, each pointing at the program
    // beside the tool.
    EXPECT_EQ(home.entryCommand(QStringLiteral(".claude.json"), "zentrel-mcp"), serverBesideTool("zentrel-mcp"));
    EXPECT_EQ(home.entryCommand(QStringLiteral(".claude.json"), "zentrel-seerix"), serverBesideTool("zentrel-seerix"));
    // The new state comes from the install answer alone; the run list checked at the end contains
    // no second check.
    EXPECT_EQ(rig.dialog.toolStates().value(QStringLiteral("claude_cli")).toString(), QStringLiteral("configured"));
    QPushButton *unlink = rig.rowButton(QStringLiteral("Claude Code CLI"));
    ASSERT_NE(unlink, nullptr);
    EXPECT_EQ(unlink->text(), QStringLiteral("Unlink"));
    EXPECT_TRUE(rig.button("btnOk")->isEnabled());

    unlink->click();
    EXPECT_EQ(rig.status(), statusOf("Unlinking..."));
    ASSERT_TRUE(rig.waitUntilIdle());
    EXPECT_EQ(rig.status(), statusOf("Unlinking... Done!"));
    EXPECT_TRUE(home.entryCommand(QStringLiteral(".claude.json"), "zentrel-mcp").isEmpty());
    EXPECT_EQ(rig.dialog.toolStates().value(QStringLiteral("claude_cli")).toString(), QStringLiteral("unconfigured"));

    // Each change runs the action word with --tool and the client's id, after the initial check
    // and manual fetch.
    EXPECT_EQ(rig.started,
              (QStringList{"check", "manual", "install --tool claude_cli", "uninstall --tool claude_cli"}));
    // Telemetry pairs each action word with the id of the client it touched.
    EXPECT_EQ(actions, (Actions{{"install", "claude_cli"}, {"uninstall", "claude_cli"}}));
}

TEST(McpConfigDialog, ShowsTheManualInstructionsFetchedAfterTheCheck)
{
    PrivateHome home;
    ScriptedDialogs dialogs;
    DialogRig rig(true, realToolPath());
    Actions actions;
    recordActions(rig.dialog, actions);
    ASSERT_TRUE(rig.showAndWait());

    QString mcpShown, seerixShown;
    bool argumentsShown = true;
    // The callback runs while exec is intercepted, so the fields are read there, before the dialog
    // is gone. Returning Rejected stands for the user closing it.
    dialogs.answerExec([&](QDialog *shown) {
        mcpShown = child<QLineEdit>(*shown, "mcpValueEdit")->text();
        seerixShown = child<QLineEdit>(*shown, "seerixValueEdit")->text();
        argumentsShown = !child<QLineEdit>(*shown, "mcpArgEdit")->isHidden();
        return int(QDialog::Rejected);
    });
    rig.button("btnManualInstructions")->click();
    EXPECT_EQ(dialogs.count(ScriptedDialogs::Kind::Exec), 1);
    EXPECT_EQ(dialogs.last(ScriptedDialogs::Kind::Exec).dialogClass, QStringLiteral("ManualInstructionsDialog"));
    EXPECT_EQ(dialogs.last(ScriptedDialogs::Kind::Exec).dialogTitle, QStringLiteral("Manual MCP Instructions"));
    EXPECT_EQ(mcpShown, serverBesideTool("zentrel-mcp"));
    EXPECT_EQ(seerixShown, serverBesideTool("zentrel-seerix"));
    // The real program's manual answer carries no arguments, so the argument row is hidden.
    EXPECT_FALSE(argumentsShown);
    // The button shows the answer fetched after the check; it starts no new run.
    EXPECT_EQ(rig.started, (QStringList{"check", "manual"})) << "the instructions fetched quietly are shown";
    // A dialog-wide action carries an empty id.
    EXPECT_EQ(actions, (Actions{{"manual_instructions_shown", ""}}));
}

TEST(McpConfigDialog, AFailedQuietFetchIsSilentAndTheButtonFetchesAgain)
{
    struct Case
    {
        const char *name;
        QByteArray manualArm;
        const char *shown; // the status after the button's fetch
    };
    const Case cases[] = {
        {"incomplete answer", answerWith("manual", R"({"zentrel_mcp":"/m","zentrel_seerix_mcp":"/s"})"),
         "zentrel-mcp-config manual response was incomplete."},
        {"failed run", "manual) echo 'no manual' >&2; exit 1 ;;\n", "no manual"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeTool tool(byAction(answerWith("check", kThreeClients) + c.manualArm));
        DialogRig rig(true, tool.path());
        ASSERT_TRUE(rig.showAndWait());
        // The quiet failure changes nothing on screen; the status still shows the check's summary.
        EXPECT_EQ(rig.status(), statusOf("Found 2 tools, 1 linked.")) << "nothing reported";
        rig.button("btnManualInstructions")->click();
        ASSERT_TRUE(rig.waitUntilIdle());
        // With no stored answer, the button starts a second manual run.
        EXPECT_EQ(rig.started, (QStringList{"check", "manual", "manual"}));
        // This time the failure is reported: the incomplete-answer message or the program's
        // standard error text.
        EXPECT_EQ(rig.status(), statusOf(c.shown));
    }
}

TEST(McpConfigDialog, UpdateAllRunsOnlyTheOutdatedClientsOneAfterAnother)
{
    PrivateHome home;
    // Entries that name programs under /old make these two clients outdated rather than
    // configured.
    const QByteArray oldEntries = R"({"mcpServers": {"zentrel-mcp": {"command": "/old/zentrel-mcp", "args": []},
        "zentrel-seerix": {"command": "/old/zentrel-seerix", "args": []}}})";
    home.write(QStringLiteral(".cursor/mcp.json"), oldEntries);
    home.write(QStringLiteral(".gemini/settings.json"), oldEntries);
    home.makeDir(QStringLiteral(".claude"));
    DialogRig rig(true, realToolPath());
    Actions actions;
    recordActions(rig.dialog, actions);
    ASSERT_TRUE(rig.showAndWait());
    // Three clients are detected, and both outdated ones count as linked.
    EXPECT_EQ(rig.status(), statusOf("Found 3 tools, 2 linked."));
    ASSERT_TRUE(rig.button("btnUpdateAll")->isEnabled());
    // Cleared so that only the update's runs are compared below.
    rig.started.clear();

    rig.button("btnUpdateAll")->click();
    EXPECT_EQ(rig.status(), statusOf("Updating..."));
    ASSERT_TRUE(rig.waitUntilIdle());
    // Only the outdated clients are reinstalled, one after the other; the unlinked client is
    // skipped.
    EXPECT_EQ(rig.started, (QStringList{"install --tool cursor", "install --tool gemini_cli"}));
    // finished counts every run since the dialog opened: check, manual and the two installs.
    EXPECT_EQ(rig.finished.count(), 4) << "check, manual, then one run after the other";
    // Only one of the two updated clients is named in the restart note; the other needs no
    // restart.
    EXPECT_EQ(rig.status(), QStringLiteral("Updating... Done!\n\nRestart recommended for: Cursor"));
    EXPECT_EQ(home.entryCommand(QStringLiteral(".cursor/mcp.json"), "zentrel-mcp"), serverBesideTool("zentrel-mcp"));
    EXPECT_EQ(home.entryCommand(QStringLiteral(".gemini/settings.json"), "zentrel-mcp"),
              serverBesideTool("zentrel-mcp"));
    EXPECT_FALSE(QFile::exists(home.path(QStringLiteral(".claude.json")))) << "the unlinked client is left alone";
    EXPECT_EQ(rig.dialog.toolStates().value(QStringLiteral("claude_cli")).toString(), QStringLiteral("unconfigured"));
    EXPECT_EQ(rig.dialog.toolStates().value(QStringLiteral("cursor")).toString(), QStringLiteral("configured"));
    EXPECT_EQ(actions, (Actions{{"update_all", ""}}));
    // After the update nothing is outdated, so the button turns off again.
    EXPECT_FALSE(rig.button("btnUpdateAll")->isEnabled());
}

TEST(McpConfigDialog, ARestartIsRecommendedOnceForAClientLinkedSeveralTimes)
{
    PrivateHome home;
    home.makeDir(QStringLiteral(".cursor"));
    home.makeDir(QStringLiteral(".claude"));
    DialogRig rig(true, realToolPath());
    ASSERT_TRUE(rig.showAndWait());
    // The row's button switches between Link and Unlink after each finished run.
    for (const char *step : {"Link", "Unlink", "Link"}) {
        SCOPED_TRACE(step);
        QPushButton *button = rig.rowButton(QStringLiteral("Cursor"));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QLatin1String(step));
        button->click();
        ASSERT_TRUE(rig.waitUntilIdle());
    }
    // Claude Code CLI needs no restart.
    rig.rowButton(QStringLiteral("Claude Code CLI"))->click();
    ASSERT_TRUE(rig.waitUntilIdle());
    // The restart note names the client once despite two links, and it survives a later run for a
    // client that needs no restart.
    EXPECT_EQ(rig.status(), QStringLiteral("Linking... Done!\n\nRestart recommended for: Cursor"));
}

TEST(McpConfigDialog, SwitchingOffAsksAndUnlinksEveryLinkedClient)
{
    PrivateHome home;
    home.makeDir(QStringLiteral(".cursor"));
    home.makeDir(QStringLiteral(".claude"));
    ScriptedDialogs dialogs;
    DialogRig rig(true, realToolPath());
    Actions actions;
    recordActions(rig.dialog, actions);
    ASSERT_TRUE(rig.showAndWait());
    rig.button("btnLinkAll")->click();
    ASSERT_TRUE(rig.waitUntilIdle());
    EXPECT_EQ(rig.status(), QStringLiteral("Linking... Done!\n\nRestart recommended for: Cursor"));
    EXPECT_EQ(home.entryCommand(QStringLiteral(".cursor/mcp.json"), "zentrel-mcp"), serverBesideTool("zentrel-mcp"));
    EXPECT_EQ(home.entryCommand(QStringLiteral(".claude.json"), "zentrel-mcp"), serverBesideTool("zentrel-mcp"));
    // Kept so that the runs started by switching off can be compared on their own.
    const int runsBefore = rig.started.size();

    QCheckBox *enabled = child<QCheckBox>(rig.dialog, "aiToolsEnabled");
    // The message box is answered No without being shown.
    dialogs.answerButton(QMessageBox::No);
    enabled->click();
    ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
    const MessageBoxRequest asked = dialogs.last(ScriptedDialogs::Kind::MessageBox).message;
    EXPECT_EQ(asked.icon, QMessageBox::Warning);
    EXPECT_EQ(asked.title, QStringLiteral("Disable AI Tools"));
    EXPECT_EQ(asked.text, QStringLiteral("Disable AI Tools?"));
    EXPECT_EQ(asked.informativeText, QStringLiteral("All linked AI tools will be unlinked."));
    EXPECT_EQ(asked.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(asked.defaultButton, QMessageBox::No);
    // Refusing leaves the box ticked, AI tools on and nothing running.
    EXPECT_TRUE(enabled->isChecked());
    EXPECT_TRUE(rig.dialog.aiToolsEnabled());
    EXPECT_FALSE(rig.dialog.isBusy());
    EXPECT_EQ(rig.started.size(), runsBefore);

    dialogs.answerButton(QMessageBox::Yes);
    enabled->click();
    // After Yes the setting turns off at once, and the status keeps the restart note while the
    // unlinks run.
    EXPECT_FALSE(rig.dialog.aiToolsEnabled());
    EXPECT_EQ(rig.status(), QStringLiteral("Unlinking...\n\nRestart recommended for: Cursor"));
    ASSERT_TRUE(rig.waitUntilIdle());
    // Each linked client is unlinked in its own run, one after the other.
    EXPECT_EQ(rig.started.mid(runsBefore), (QStringList{"uninstall --tool claude_cli", "uninstall --tool cursor"}));
    EXPECT_TRUE(home.entryCommand(QStringLiteral(".cursor/mcp.json"), "zentrel-mcp").isEmpty());
    EXPECT_TRUE(home.entryCommand(QStringLiteral(".claude.json"), "zentrel-mcp").isEmpty());
    EXPECT_EQ(rig.status(), QStringLiteral("AI Tools are disabled.\n\nRestart recommended for: Cursor"));
    // Link all sends install_all; switching off sends uninstall_all rather than one action per
    // client.
    EXPECT_EQ(actions, (Actions{{"install_all", ""}, {"uninstall_all", ""}}));
    EXPECT_FALSE(rig.button("btnLinkAll")->isEnabled());
}

TEST(McpConfigDialog, FailedChecksShowTheirMessage)
{
    struct Case
    {
        const char *name;
        QByteArray body;
        const char *status;
    };
    // Standard error is trimmed ("  boom " becomes "boom"). With no output, a generic message is
    // shown. Standard output is used when standard error is empty. Valid JSON without a tools
    // array gets its own message.
    const Case cases[] = {
        {"exit 1 with boom on standard error", "echo '  boom ' >&2; exit 1", "boom"},
        {"exit 3 saying nothing", "exit 3", "zentrel-mcp-config failed"},
        {"standard output only", "echo 'half a report'; exit 2", "half a report"},
        {"markup shown as it is", "echo '<b>bold</b>' >&2; exit 1", "<b>bold</b>"},
        {"no tools array", "echo '{\"operation\":\"check\"}'",
         "zentrel-mcp-config response did not contain a tools array."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeTool tool(c.body);
        DialogRig rig(true, tool.path());
        ASSERT_TRUE(rig.showAndWait());
        EXPECT_EQ(rig.status(), statusOf(c.status));
        // Plain text format keeps markup in a message from being rendered.
        EXPECT_EQ(child<QLabel>(rig.dialog, "statusLabel")->textFormat(), Qt::PlainText);
        // A failed check ends the sequence, so the manual fetch never starts.
        EXPECT_EQ(rig.started, QStringList{"check"}) << "no manual fetch after a failed check";
        // Refresh stays enabled so the user can run the check again.
        EXPECT_TRUE(rig.button("btnRefresh")->isEnabled());
    }

    // A line printed before the JSON makes the whole output invalid; the status starts with a
    // fixed prefix followed by the parser's detail.
    FakeTool chatty("echo 'Scanning...'; echo '{\"tools\": []}'");
    DialogRig rig(true, chatty.path());
    ASSERT_TRUE(rig.showAndWait());
    EXPECT_TRUE(rig.status().startsWith(QLatin1String("zentrel-mcp-config returned invalid JSON: ")))
        << rig.status().toStdString();
}

TEST(McpConfigDialog, NoProgramRunsNothing)
{
    // An empty program path starts no run, and the status says where the program was looked for.
    DialogRig rig(true, QString());
    rig.dialog.show();
    EXPECT_FALSE(rig.dialog.isBusy());
    EXPECT_TRUE(rig.started.isEmpty());
    EXPECT_EQ(rig.status(), statusOf("zentrel-mcp-config was not found next to Zentrel Editor."));
}

TEST(McpConfigDialog, ARefusedChangeAnswerKeepsTheTableAndDropsTheBatch)
{
    const QByteArray twoUnlinked = R"({"tools": [
      {"id": "a", "name": "A", "mcp_state": "unconfigured"}, {"id": "b", "name": "B", "mcp_state": "unconfigured"}]})";
    struct Case
    {
        const char *name;
        QByteArray installArm;
        const char *status;
    };
    // Results are refused when there are two answers for one requested tool, or when a status
    // other than "configured" is returned; a failed run is the third case.
    const Case cases[] = {
        {"an install answer with two tools",
         answerWith("install", R"({"tools": [{"id": "a", "name": "A", "status": "configured"},
                                             {"id": "b", "name": "B", "status": "configured"}]})"),
         "zentrel-mcp-config returned an unexpected number of valid tool results."},
        {"an install answer with a refused entry",
         answerWith("install", R"({"tools": [{"id": "a", "name": "A", "status": "installed"}]})"),
         "zentrel-mcp-config returned an unexpected number of valid tool results."},
        {"a failed install", "install) echo boom >&2; exit 1 ;;\n", "boom"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeTool tool(byAction(answerWith("check", twoUnlinked) + answerWith("manual", manualAnswer()) + c.installArm));
        DialogRig rig(true, tool.path());
        ASSERT_TRUE(rig.showAndWait());
        rig.button("btnLinkAll")->click();
        ASSERT_TRUE(rig.waitUntilIdle());
        EXPECT_EQ(rig.status(), statusOf(c.status));
        // The first install's failure cancels the queued install for b.
        EXPECT_EQ(rig.started, (QStringList{"check", "manual", "install --tool a"})) << "the queued run is dropped";
        EXPECT_EQ(column(rig.table(), 0), (QStringList{"A", "B"}));
        // The table keeps its old states, and Link all stays available for a retry.
        EXPECT_EQ(column(rig.table(), 1), (QStringList{"Unlinked", "Unlinked"}));
        EXPECT_TRUE(rig.button("btnLinkAll")->isEnabled());
    }
}

TEST(McpConfigDialog, NothingClosesTheDialogWhileARunIsActive)
{
    // The check waits for a line on its standard input before it answers.
    FakeTool tool(byAction("check) read line; cat <<'ZTJSON'\n" + kThreeClients + "\nZTJSON\n;;\n" +
                           answerWith("manual", manualAnswer())));
    DialogRig rig(true, tool.path());
    rig.dialog.show();
    // The run is the dialog's own QProcess, so the test can wait on it and write to it.
    ASSERT_TRUE(rig.dialog.toolProcess().waitForStarted(kRunBoundMs));
    ASSERT_TRUE(rig.dialog.isBusy());
    EXPECT_FALSE(rig.button("btnOk")->isEnabled());
    EXPECT_FALSE(rig.button("btnCancel")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(rig.dialog, "aiToolsEnabled")->isEnabled());

    QSignalSpy rejected(&rig.dialog, &QDialog::rejected);
    // Escape, reject and close are all refused while the run is active: close returns false, and
    // no rejection is emitted.
    QTest::keyClick(&rig.dialog, Qt::Key_Escape);
    rig.dialog.reject(); // as the Cancel button would
    EXPECT_FALSE(rig.dialog.close());
    EXPECT_TRUE(rig.dialog.isVisible());
    EXPECT_EQ(rejected.count(), 0);

    // Writing a line releases the fake's read, so the check answers and the run ends.
    rig.dialog.toolProcess().write("go\n");
    ASSERT_TRUE(rig.waitUntilIdle());
    EXPECT_EQ(rig.status(), statusOf("Found 2 tools, 1 linked."));
    // Once idle, Escape rejects and hides the dialog as usual.
    QTest::keyClick(&rig.dialog, Qt::Key_Escape);
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_FALSE(rig.dialog.isVisible());
}

TEST(McpConfigDialog, AllButtonsWithNothingToDoRunNothing)
{
    FakeTool tool(byAction(answerWith("check", R"({"tools": [{"id": "a", "name": "A", "mcp_state": "configured"}]})") +
                           answerWith("manual", manualAnswer())));
    DialogRig rig(true, tool.path());
    Actions actions;
    recordActions(rig.dialog, actions);
    ASSERT_TRUE(rig.showAndWait());
    EXPECT_FALSE(rig.button("btnLinkAll")->isEnabled());
    // invokeMethod calls the slots by name and bypasses the disabled buttons; with nothing to link
    // or update, they must start nothing and send no telemetry.
    QMetaObject::invokeMethod(&rig.dialog, "onInstallAllClicked");
    QMetaObject::invokeMethod(&rig.dialog, "onUpdateAllClicked");
    EXPECT_FALSE(rig.dialog.isBusy());
    EXPECT_EQ(rig.started, (QStringList{"check", "manual"}));
    EXPECT_TRUE(actions.empty());
}

TEST(McpConfigDialog, AClientsNameOpensItsWebAddressOnly)
{
    FakeTool tool(byAction(answerWith("check", kThreeClients) + answerWith("manual", manualAnswer())));
    RecordingUrlOpener opener;
    DialogRig rig(true, tool.path());
    ASSERT_TRUE(rig.showAndWait());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.dialog));
    QTableWidget *table = rig.table();
    auto *delegate = qobject_cast<ToolLinkItemDelegate *>(table->itemDelegateForColumn(0));
    ASSERT_NE(delegate, nullptr);
    QWidget *viewport = table->viewport();
    viewport->repaint(); // the delegate remembers where it drew each name

    auto move = [viewport](const QPoint &pos) {
        QMouseEvent event(QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    };
    // linkRect gives the rectangle where the delegate drew each name; it is only filled after the
    // repaint above.
    const QRect beta = delegate->linkRect(table->model()->index(1, 0));
    const QRect gamma = delegate->linkRect(table->model()->index(2, 0));
    ASSERT_FALSE(beta.isEmpty());
    // The link area lies inside the name's cell.
    EXPECT_TRUE(table->visualRect(table->model()->index(1, 0)).contains(beta.center()));

    move(beta.center());
    // The pointing hand appears only over the drawn name, not over the Status column or the empty
    // space beside the name.
    EXPECT_EQ(viewport->cursor().shape(), Qt::PointingHandCursor);
    move(table->visualRect(table->model()->index(1, 1)).center());
    EXPECT_EQ(viewport->cursor().shape(), Qt::ArrowCursor) << "the Status column is no link";
    move(QPoint(beta.right() + 40, beta.center().y()));
    EXPECT_EQ(viewport->cursor().shape(), Qt::ArrowCursor) << "beside the name";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(viewport, &leave);
    // Leaving the viewport removes the cursor override altogether.
    EXPECT_FALSE(viewport->testAttribute(Qt::WA_SetCursor));

    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, beta.center());
    // A click on the file address opens nothing, and a right click on a web name is ignored too.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, gamma.center()); // file:///etc/passwd
    QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, beta.center());
    // Only the left click on the https name reaches the opener.
    EXPECT_EQ(opener.opened(), QList<QUrl>{QUrl(QStringLiteral("https://beta.example/docs"))});
}

} // namespace mcpconfigdialog_test
