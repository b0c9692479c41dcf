// The window's AI tools and loopback support through stand-ins: the "AI Tools" button after the
// reports of the check and the dialog, the AI-tools switch with the loopback server it starts and
// stops, the telemetry option as the server's statistics see it, and the numbered notices of
// every document version change.

#include "windowrig.h"

#include "document/pipelinemodel.h"
#include "pipecore/records_basic.h"

#include <QAction>
#include <QSettings>
#include <QSignalSpy>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace app_test {
namespace {

// What the AI-tools stand-in reports and what the window asked of it.
struct AiScript
{
    // When false, parseToolStatuses leaves the result untouched and reports failure, which the
    // window treats as an unreadable report.
    bool parses = true;
    // Copied into the window's result only when parses is true.
    AiToolScanResult report;
    // Counts every call to parseToolStatuses, successful or not; a non-zero exit or a crash is
    // expected to leave it at zero.
    int parses_asked = 0;
    AiToolsDialogResult dialog;
    std::pair<QString, QString> dialogAction; // sent while the dialog runs, when the action is set
    int dialogs = 0;
    // Records the enabled value the window passed to the last runDialog call.
    bool enabledGiven = false;
};

// Answers every question from the AiScript it holds by reference, so the script must outlive it;
// in AiRig the window, and with it this object, is destroyed first in the destructor.
class ScriptedAiTools final : public IAiTools
{
public:
    explicit ScriptedAiTools(AiScript &script) : m_script(script) {}
    // An empty path means no configuration program, so the window runs no check by itself and the
    // tests call onStartupAiCheckFinished directly.
    QString configToolPath() const override { return {}; }
    QStringList configToolArguments() const override { return {QStringLiteral("check")}; }
    bool parseToolStatuses(const QByteArray &, const QString &stateKey, AiToolScanResult *result,
                           QString *) const override
    {
        // Any other state key fails the test, but parsing still goes on as scripted.
        EXPECT_EQ(stateKey, QStringLiteral("mcp_state"));
        ++m_script.parses_asked;
        if (m_script.parses)
            *result = m_script.report;
        return m_script.parses;
    }
    // Counts the call, records the enabled flag, then calls the telemetry action once with the
    // scripted pair if its first element is set, as a button inside the dialog would, before
    // returning the scripted result.
    AiToolsDialogResult runDialog(bool enabled, QWidget *, const TelemetryAction &telemetryAction) override
    {
        ++m_script.dialogs;
        m_script.enabledGiven = enabled;
        if (!m_script.dialogAction.first.isEmpty())
            telemetryAction(m_script.dialogAction.first, m_script.dialogAction.second);
        return m_script.dialog;
    }

private:
    AiScript &m_script;
};

// The rig's seams with the AI-tools stand-in above in place of the AI tools; the server stand-in
// keeps the notices it was given in the log.
struct AiRig
{
    SeamLog log;
    AiScript script;
    // The comma expression runs clearSettings() before the seams and the window are built, because
    // members initialize in declaration order; the stored value itself is never read.
    bool cleared = (clearSettings(), true);
    ScopedSeams seams{log};
    // Holds the seams replaced in the constructor so that the destructor can put them back.
    EditorSeams previous;
    std::unique_ptr<SerialAPI> serial = simulatedSerial();
    std::unique_ptr<zentrel_editor> window;

    AiRig()
    {
        EditorSeams mine = editorSeams();
        mine.makeAiTools = [this](zentrel_editor *) { return std::make_unique<ScriptedAiTools>(script); };
        previous = setEditorSeams(std::move(mine));
        // Set before the window is constructed and cleared only after it is destroyed.
        qApp->setProperty("editorUiTestMode", true);
        window = std::make_unique<zentrel_editor>(nullptr, serial.get());
    }
    ~AiRig()
    {
        // The window goes first, while the script and the seams it may still call are in place;
        // the seams are restored and the settings cleared only after that.
        window.reset();
        qApp->setProperty("editorUiTestMode", QVariant());
        setEditorSeams(std::move(previous));
        clearSettings();
    }
    QAction *button() { return window->form().actionAITools; }
};

// Builds a scan report from id and state pairs read as Latin-1, with invalid as the count of
// invalid entries.
AiToolScanResult reportOf(std::initializer_list<std::pair<const char *, const char *>> entries, int invalid = 0)
{
    AiToolScanResult result;
    for (const auto &[id, state] : entries)
        result.states.insert(QString::fromLatin1(id), QString::fromLatin1(state));
    result.invalidCount = invalid;
    return result;
}

TEST(WindowAiTools, TheButtonFollowsTheCheckReports)
{
    AiRig rig;
    zentrel_editor &w = *rig.window;
    // No configuration program: no check, no button.
    EXPECT_FALSE(rig.button()->isVisible());
    EXPECT_FALSE(w.aiToolsState().checkDone);

    // An unconfigured tool is enough to show the button with its plain label; not_detected tools
    // do not count.
    rig.script.report = reportOf({{"claude", "unconfigured"}, {"cursor", "not_detected"}});
    w.onStartupAiCheckFinished(0, QProcess::NormalExit);
    EXPECT_TRUE(rig.button()->isVisible());
    EXPECT_EQ(rig.button()->text(), QStringLiteral("AI Tools"));

    // Once every detected tool is configured, the button hides again.
    rig.script.report = reportOf({{"claude", "configured"}, {"cursor", "not_detected"}});
    w.onStartupAiCheckFinished(0, QProcess::NormalExit);
    EXPECT_FALSE(rig.button()->isVisible()) << "configured and nothing outdated";

    // Any outdated tool switches the label to the update form; the invalid count of 2 travels to
    // telemetry.
    rig.script.report = reportOf({{"claude", "configured"}, {"cursor", "outdated"}}, 2);
    w.onStartupAiCheckFinished(0, QProcess::NormalExit);
    EXPECT_TRUE(rig.button()->isVisible());
    EXPECT_EQ(rig.button()->text(), QStringLiteral("AI Tools (Update)"));

    // Each finished check posts on_initialized with the latest report: "ais" maps tool ids to
    // states and "aiv" holds the invalid count.
    const TelemetryEvent *initialized = rig.log.lastEvent("on_initialized");
    ASSERT_NE(initialized, nullptr);
    EXPECT_EQ(initialized->properties.value("ais").toMap().value("cursor").toString(), QStringLiteral("outdated"));
    EXPECT_EQ(initialized->properties.value("aiv").toInt(), 2);
}

TEST(WindowAiTools, AFailedCheckLeavesTheButtonHidden)
{
    struct Case
    {
        const char *name;
        int exitCode;
        QProcess::ExitStatus status;
        bool parses;
        int parsesAsked;
    };
    // A non-zero exit and a crash are rejected before any parsing, so parsesAsked is 0; only the
    // unreadable report reaches the parser, once.
    const Case cases[] = {
        {"exit code 1", 1, QProcess::NormalExit, true, 0},
        {"a crash", 0, QProcess::CrashExit, true, 0},
        {"an unreadable report", 0, QProcess::NormalExit, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AiRig rig;
        rig.script.parses = c.parses;
        rig.script.report = reportOf({{"claude", "unconfigured"}});
        const size_t before = rig.log.events.size();
        rig.window->onStartupAiCheckFinished(c.exitCode, c.status);
        EXPECT_EQ(rig.script.parses_asked, c.parsesAsked);
        EXPECT_FALSE(rig.window->aiToolsState().checkDone);
        EXPECT_FALSE(rig.button()->isVisible());
        // Whatever the failure, the check still posts exactly one event, on_initialized.
        ASSERT_EQ(rig.log.events.size(), before + 1);
        EXPECT_EQ(rig.log.events.back().name, QStringLiteral("on_initialized"));
    }
}

TEST(WindowAiTools, ACheckThatCannotRunClearsTheCheck)
{
    AiRig rig;
    rig.script.report = reportOf({{"claude", "outdated"}});
    rig.window->onStartupAiCheckFinished(0, QProcess::NormalExit);
    ASSERT_TRUE(rig.button()->isVisible());
    // A process that fails to start undoes an earlier successful check: the button hides,
    // updateNeeded is cleared and on_initialized is posted again.
    rig.window->onStartupAiCheckError(QProcess::FailedToStart);
    EXPECT_FALSE(rig.button()->isVisible());
    EXPECT_FALSE(rig.window->aiToolsState().updateNeeded);
    EXPECT_EQ(rig.log.events.back().name, QStringLiteral("on_initialized"));
}

TEST(WindowAiTools, SwitchingAiToolsOffStopsTheServerAndHidesTheButton)
{
    AiRig rig;
    zentrel_editor &w = *rig.window;
    // With the settings cleared, the window starts the server during construction.
    EXPECT_EQ(rig.log.apiCalls.back(), "start");
    rig.script.report = reportOf({{"claude", "outdated"}});
    w.onStartupAiCheckFinished(0, QProcess::NormalExit);
    ASSERT_TRUE(rig.button()->isVisible());

    w.setAiToolsEnabled(false);
    EXPECT_EQ(rig.log.apiCalls.back(), "stop");
    EXPECT_FALSE(w.apiServer()->isListening());
    EXPECT_FALSE(rig.button()->isVisible());
    EXPECT_FALSE(w.aiToolsState().checkDone);
    EXPECT_FALSE(QSettings().value(QStringLiteral("aiToolsEnabled")).toBool());

    // The same value again only writes the setting.
    const size_t calls = rig.log.apiCalls.size();
    w.setAiToolsEnabled(false);
    EXPECT_EQ(rig.log.apiCalls.size(), calls);

    // Re-enabling starts the server once; applyApiServerState then returns true without another
    // call, so the log holds two starts in all.
    w.setAiToolsEnabled(true);
    EXPECT_EQ(rig.log.apiCalls.back(), "start");
    EXPECT_TRUE(w.applyApiServerState()) << "a listening server is left as it is";
    EXPECT_EQ(rig.log.apiCalls.back(), "start");
    EXPECT_EQ(std::count(rig.log.apiCalls.begin(), rig.log.apiCalls.end(), "start"), 2);
    EXPECT_TRUE(QSettings().value(QStringLiteral("aiToolsEnabled")).toBool());
}

TEST(WindowAiTools, TheDialogAppliesItsSettingOnlyWhenAccepted)
{
    struct Case
    {
        const char *name;
        bool accepted;
        bool chosen;
        bool enabledAfter;
    };
    const Case cases[] = {
        {"accepted off", true, false, false},
        {"cancelled keeps it on", false, false, true},
        {"accepted on", true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AiRig rig;
        rig.script.dialog.accepted = c.accepted;
        rig.script.dialog.aiToolsEnabled = c.chosen;
        rig.script.dialog.tools = reportOf({{"claude", "configured"}}, 1);
        rig.script.dialogAction = {QStringLiteral("configure"), QStringLiteral("claude")};

        rig.window->form().actionConfigureAiTools->trigger();
        EXPECT_EQ(rig.script.dialogs, 1);
        // The window hands the dialog its current state, which is on after the settings are
        // cleared.
        EXPECT_TRUE(rig.script.enabledGiven);
        // Only an accepted dialog applies its choice; a cancelled one leaves AI tools, and so the
        // listening server, as they were.
        EXPECT_EQ(rig.window->aiToolsEnabled(), c.enabledAfter);
        EXPECT_EQ(rig.window->apiServer()->isListening(), c.enabledAfter);
        // The dialog's report is kept whatever the answer.
        EXPECT_EQ(rig.window->aiToolsState().toolStates.value("claude").toString(), QStringLiteral("configured"));
        EXPECT_EQ(rig.window->aiToolsState().invalidEntries, 1);

        const TelemetryEvent *trig = rig.log.lastEvent("ac_trig");
        ASSERT_NE(trig, nullptr);
        EXPECT_EQ(trig->properties.value("aia").toString(), QStringLiteral("configure"));
        EXPECT_EQ(trig->properties.value("ait").toString(), QStringLiteral("claude"));
        // ac_closed comes last, and its "aie" property holds the enabled state after the dialog.
        ASSERT_EQ(rig.log.events.back().name, QStringLiteral("ac_closed"));
        EXPECT_EQ(rig.log.events.back().properties.value("aie").toBool(), c.enabledAfter);
    }
}

TEST(WindowAiTools, TheTelemetryOptionSwitchesTheServerStatistics)
{
    AiRig rig;
    QAction *option = rig.window->form().actionSendAnonymousTelemetry;
    // Sending starts on; the logs are emptied so that only this test's calls are compared.
    ASSERT_TRUE(rig.log.telemetrySending);
    rig.log.apiCalls.clear();
    rig.log.events.clear();

    // Unchecking tells the server "enabled 0" and records one setting_change event with "t" false
    // before sending stops.
    option->setChecked(false);
    EXPECT_EQ(rig.log.apiCalls, (std::vector<std::string>{"enabled 0"}));
    ASSERT_EQ(rig.log.eventNames(), (std::vector<std::string>{"setting_change"}))
        << "recorded before sending stops";
    EXPECT_FALSE(rig.log.events.back().properties.value("t").toBool());
    EXPECT_FALSE(rig.log.telemetrySending);

    // Checking again sends "enabled 1" and sending resumes.
    option->setChecked(true);
    EXPECT_EQ(rig.log.apiCalls, (std::vector<std::string>{"enabled 0", "enabled 1"}));
    EXPECT_TRUE(rig.log.telemetrySending);
}

TEST(WindowAiTools, EachVersionChangePostsTenNumberedNotices)
{
    AiRig rig;
    zentrel_editor &w = *rig.window;
    const ResourceChangeLog &log = w.resourceChanges();
    const qint64 before = log.latestSequence();
    ASSERT_GT(before, 0) << "the first document and status were announced";
    // The server exists from the end of construction on; from then on it hears every notice.
    const size_t heard = rig.log.notices.size();

    // Announcing the unchanged version again still posts a full batch of ten.
    w.onVersionChanged(w.document()->version());
    const QStringList &uris = ResourceChangeLog::documentResourceUris();
    // Each batch runs through the five document resource URIs twice, entry i taking uris[i % 5];
    // for example i = 7 gives uris[2], with sequence before + 8.
    ASSERT_EQ(log.latestSequence(), before + 10);
    ASSERT_EQ(log.entries().size(), int(before + 10));
    ASSERT_EQ(rig.log.notices.size(), heard + 10);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const ResourceChange &entry = log.entries()[int(before) + i];
        EXPECT_EQ(entry.seq, before + 1 + i);
        EXPECT_EQ(entry.uri, uris[i % 5]);
        // The server hears the same notices in the same order, each as a sequence and URI pair.
        EXPECT_EQ(rig.log.notices[heard + i], std::make_pair(entry.seq, entry.uri));
    }

    // An edit and its undo: ten for each version the document announces.
    QSignalSpy versions(w.document(), &PipelineModel::versionChanged);
    // A zeroed pipe filled in by input_init with 0, added at the top level.
    pipe_t input = {};
    input_init(&input, 0);
    ASSERT_TRUE(w.document()->addPipe(input, QModelIndex(), false).isValid());
    w.undoStack()->undo();
    ASSERT_GT(versions.count(), 0);
    // The log grows by ten for each versionChanged the spy counted; two emissions, for example,
    // give before + 30.
    EXPECT_EQ(log.latestSequence(), before + 10 + 10 * versions.count());
    // The five-URI cycle carries on unbroken across all batches.
    for (int i = int(before); i < log.entries().size(); ++i)
        EXPECT_EQ(log.entries()[i].uri, uris[(i - int(before)) % 5]);
}

TEST(WindowAiTools, VersionChangesSetTheDocumentActions)
{
    AiRig rig;
    zentrel_editor &w = *rig.window;
    const Ui::zentrel_editorClass &f = w.form();
    // An empty document disables both clearing actions, while appending from a file stays enabled.
    EXPECT_FALSE(f.actionClearAllMappings->isEnabled());
    EXPECT_FALSE(f.actionDeleteAllComments->isEnabled());
    EXPECT_TRUE(f.actionAppendFromFile->isEnabled());

    pipe_t input = {};
    input_init(&input, 0);
    ASSERT_TRUE(w.document()->addPipe(input, QModelIndex(), false).isValid());
    // Adding a comment to the first row changes the version, which enables deleting all comments.
    w.document()->addComment(w.document()->index(0, 0), QStringLiteral("note"), true);
    EXPECT_TRUE(f.actionDeleteAllComments->isEnabled());
}

} // namespace
} // namespace app_test
