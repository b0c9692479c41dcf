// The AI-tools integration as the main window uses it: the program and its arguments, the report
// read into the window's states, the dialog run through the dialog seam with the telemetry
// callback, and the window's start-up check running the real zentrel-mcp-config.

#include "aitoolsrig.h"

#include "localapi/localapiaitools.h"

#include "app/windowrig.h"

#include "support/scripteddialogs.h"

#include <QAction>
#include <QTest>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace localapiaitools_test {

using namespace aitools_test;

TEST(LocalApiAiTools, FindsTheProgramAndReadsItsReport)
{
    // A default-constructed LocalApiAiTools resolves its program through mcpConfigToolPath(),
    // while one built with a callable takes whatever path that callable returns.
    EXPECT_EQ(LocalApiAiTools().configToolPath(), mcpConfigToolPath());
    LocalApiAiTools tools([] { return realToolPath(); });
    EXPECT_EQ(tools.configToolPath(), realToolPath());
    EXPECT_EQ(tools.configToolArguments(), QStringList{QStringLiteral("check")});

    AiToolScanResult result;
    QString error;
    // Of the three entries, the one whose mcp_state is "error" is left out of states and counted
    // instead, so the map holds two ids and invalidCount is 1.
    ASSERT_TRUE(tools.parseToolStatuses(R"({"tools": [
        {"id": "cursor", "name": "Cursor", "mcp_state": "outdated"},
        {"id": "codex", "name": "Codex", "mcp_state": "not_detected"},
        {"id": "bad", "name": "Bad", "mcp_state": "error"}]})",
                                        QStringLiteral("mcp_state"), &result, &error));
    EXPECT_EQ(result.states, (QVariantMap{{"cursor", "outdated"}, {"codex", "not_detected"}}));
    EXPECT_EQ(result.invalidCount, 1);

    // invalidCount is preset to 4 so that the next check shows a failed parse resets the result
    // instead of keeping earlier counts.
    result.invalidCount = 4;
    // An object with no tools array fails, sets the error text and leaves states empty.
    EXPECT_FALSE(tools.parseToolStatuses("{}", QStringLiteral("mcp_state"), &result, &error));
    EXPECT_EQ(error, QStringLiteral("zentrel-mcp-config response did not contain a tools array."));
    EXPECT_TRUE(result.states.isEmpty());
    EXPECT_EQ(result.invalidCount, 0);
}

// runDialog is driven by a scripted exec hook playing the user: the dialog's own run of the real
// tool fills the table, one client is linked, OK is pressed, and the result and telemetry record
// are checked; a cancelled run follows.
TEST(LocalApiAiTools, RunsTheDialogThroughTheSeamWithTheTelemetryCallback)
{
    // A private home, so the real tool sees only what is made here; the one directory made is for
    // the client the user links below.
    PrivateHome home;
    home.makeDir(QStringLiteral(".claude"));
    ScriptedDialogs dialogs;
    LocalApiAiTools tools([] { return realToolPath(); });
    std::vector<std::pair<QString, QString>> actions;
    // Collects each (action, id) pair the dialog reports, so the test can check that exactly one
    // install was recorded.
    auto record = [&actions](const QString &action, const QString &id) { actions.emplace_back(action, id); };

    // The user links Claude Code CLI and presses OK.
    dialogs.answerExec([](QDialog *shown) {
        // The hook gets whatever dialog runDialog shows; any other class fails the test and is
        // answered as rejected.
        auto *dialog = qobject_cast<McpConfigDialog *>(shown);
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return int(QDialog::Rejected);
        // Done before the spy is set up on QProcess::finished, whose signal carries a
        // QProcess::ExitStatus.
        registerProcessTypes();
        QSignalSpy finished(&dialog->toolProcess(), QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
        // Waits while the dialog is busy, one finished signal at a time, and gives up only when
        // kRunBoundMs pass with no new signal, so a stuck tool run fails the test instead of
        // hanging it.
        auto waitIdle = [&] {
            while (dialog->isBusy()) {
                const int before = finished.count();
                // The count check also catches a signal that arrived before wait() started, which
                // wait() alone would miss.
                if (!finished.wait(kRunBoundMs) && finished.count() == before)
                    return false;
            }
            return true;
        };
        // The first wait covers any run that showing the dialog starts, so the table is filled
        // before it is read.
        dialog->show();
        EXPECT_TRUE(waitIdle());
        QTableWidget *table = child<QTableWidget>(*dialog, "toolsTable");
        // Finds the client's row by its label in column 0 and clicks the button in column 2, which
        // starts another tool run; the second wait lets it finish.
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->item(row, 0)->text() == QLatin1String("Claude Code CLI"))
                qobject_cast<QPushButton *>(table->cellWidget(row, 2))->click();
        }
        EXPECT_TRUE(waitIdle());
        // OK closes the dialog, and its result is handed back as the exec answer.
        child<QPushButton>(*dialog, "btnOk")->click();
        return dialog->result();
    });
    // The first argument is the AI-tools setting as given; the cancelled run below shows that it
    // comes back unchanged.
    AiToolsDialogResult result = tools.runDialog(true, nullptr, record);
    EXPECT_EQ(dialogs.last(ScriptedDialogs::Kind::Exec).dialogClass, QStringLiteral("McpConfigDialog"));
    EXPECT_TRUE(result.accepted);
    EXPECT_TRUE(result.aiToolsEnabled);
    // The real tool reports six clients: the linked one is configured, and another with nothing in
    // the private home is not_detected.
    EXPECT_EQ(result.tools.states.size(), 6);
    EXPECT_EQ(result.tools.states.value(QStringLiteral("claude_cli")).toString(), QStringLiteral("configured"));
    EXPECT_EQ(result.tools.states.value(QStringLiteral("cursor")).toString(), QStringLiteral("not_detected"));
    EXPECT_EQ(result.tools.invalidCount, 0);
    EXPECT_EQ(actions, (std::vector<std::pair<QString, QString>>{{"install", "claude_cli"}}));
    // The tool wrote the server entry into the client's config file in the private home, pointing
    // at the server next to the tool.
    EXPECT_EQ(home.entryCommand(QStringLiteral(".claude.json"), "zentrel-mcp"), serverBesideTool("zentrel-mcp"));

    // Cancelled with AI tools off: nothing ran, the setting is as given.
    dialogs.answerExec(int(QDialog::Rejected));
    // The hook answers Rejected without touching the dialog, so false is returned as given and no
    // states are reported.
    result = tools.runDialog(false, nullptr, record);
    EXPECT_FALSE(result.accepted);
    EXPECT_FALSE(result.aiToolsEnabled);
    EXPECT_TRUE(result.tools.states.isEmpty());
}

// The main window over the test rig's seams, with this integration in place of the AI-tools
// stand-in and the real program as its configuration tool.
struct AiWindowRig
{
    // This bool initializer runs first because members initialize in declaration order, so
    // settings are cleared before the seams and the window exist.
    bool cleared = (app_test::clearSettings(), true);
    app_test::SeamLog log;
    app_test::ScopedSeams seams{log};
    // The seams in force before the rig, put back by the destructor.
    EditorSeams previous;
    std::unique_ptr<SerialAPI> serial = app_test::simulatedSerial();
    std::unique_ptr<zentrel_editor> window;

    // Copies the current seams, replaces makeAiTools with one building LocalApiAiTools on the real
    // program, and builds the window only after the swap so that it gets this integration.
    AiWindowRig()
    {
        EditorSeams mine = editorSeams();
        mine.makeAiTools = [](zentrel_editor *) {
            return std::make_unique<LocalApiAiTools>([] { return realToolPath(); });
        };
        previous = setEditorSeams(std::move(mine));
        qApp->setProperty("editorUiTestMode", true);
#ifdef ZT_APP_HELP_PAGES_DIR
        setDocumentationDirectory(QStringLiteral(ZT_APP_HELP_PAGES_DIR));
#endif
        window = std::make_unique<zentrel_editor>(nullptr, serial.get());
    }
    // Undoes the constructor in reverse order: the window goes before its seams are restored and
    // the settings cleared.
    ~AiWindowRig()
    {
        window.reset();
        qApp->setProperty("editorUiTestMode", QVariant());
        setEditorSeams(std::move(previous));
        app_test::clearSettings();
    }
    // The start-up check has run and its report is applied (the window keeps its process to itself).
    bool waitForCheck() { return QTest::qWaitFor([this] { return window->aiToolsState().checkDone; }, kRunBoundMs); }
    QAction *button() { return window->form().actionAITools; }
};

// For each case a private home is prepared, the window is built, its start-up check is awaited,
// and the AI Tools action's visibility and text are compared.
TEST(LocalApiAiTools, TheWindowsStartupCheckRunsTheToolAndTheButtonFollowsIt)
{
    struct Case
    {
        const char *name;
        const char *cursorFile; // null: Cursor not installed
        bool visible;
        const char *text;
    };
    const Case cases[] = {
        {"a client with nothing linked invites", "", true, "AI Tools"},
        {"an outdated entry asks for an update",
         R"({"mcpServers": {"zentrel-mcp": {"command": "/old/zentrel-mcp", "args": []}}})", true, "AI Tools (Update)"},
        {"nothing detected still invites", nullptr, true, "AI Tools"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PrivateHome home;
        // A null cursorFile makes no directory, an empty string makes the directory without a
        // config file, and any other text is written as its mcp.json.
        if (c.cursorFile) {
            home.makeDir(QStringLiteral(".cursor"));
            if (*c.cursorFile)
                home.write(QStringLiteral(".cursor/mcp.json"), c.cursorFile);
        }
        // The rig is built after the home is prepared, so its start-up check sees these files.
        AiWindowRig rig;
        // Cleared settings leave AI tools enabled, and the start-up check waited on below depends
        // on that.
        ASSERT_TRUE(rig.window->aiToolsEnabled());
        ASSERT_TRUE(rig.waitForCheck());
        EXPECT_EQ(rig.window->aiToolsState().toolStates.size(), 6);
        EXPECT_EQ(rig.button()->isVisible(), c.visible);
        EXPECT_EQ(rig.button()->text(), QLatin1String(c.text));
        // The seam log shows that the window finished initializing.
        ASSERT_NE(rig.log.lastEvent("on_initialized"), nullptr);
    }
}

} // namespace localapiaitools_test
