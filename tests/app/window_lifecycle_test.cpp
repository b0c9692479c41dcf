// Building and destroying main windows: the seams are made and let go in order, the start-up
// telemetry, the first document, the loopback server with the AI-tools setting, and nothing
// process-wide keeps pointing at a window that is gone.

#include "windowrig.h"

#include "support/scripteddialogs.h"

#include "document/pipelinemodel.h"
#include "pipecore/eventrecord.h"
#include "pipecore/records_basic.h"
#include "pipes/pipehelpurl.h"
#include "uicommon/afterwindowshown.h"
#include "uicommon/helpbrowser.h"
#include "uicommon/mainwindow.h"
#include "views/pipeiconcache.h"
#include "views/pipelineview.h"

#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QWindow>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace app_test {
namespace {

// Three rounds show that building and destroying a window leaves nothing behind that breaks the
// next one. Each round gets its own SeamLog, and the inner block releases the seams before the
// log's counts are checked.
TEST(WindowLifecycle, WindowsBuiltAndDestroyedInALoop)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        SeamLog log;
        {
            ScopedSeams seams(log);
            auto serial = simulatedSerial();
            // The serial is declared before the window, so even without the explicit reset the
            // window would be destroyed first and would never outlive the serial it was given.
            auto window = std::make_unique<zentrel_editor>(nullptr, serial.get());
            window->show();
            // Processing events lets the work queued by show() run before the window's wiring is
            // checked.
            QApplication::processEvents();
            ASSERT_NE(window->document(), nullptr);
            // While it lives, the window is the icon cache's default label provider; the check
            // after the reset shows that the destructor clears this.
            EXPECT_EQ(PipeIconCache::instance()->defaultLabelProvider(),
                      static_cast<IPipeNameProvider *>(window.get()));
            // An edit leaves undo commands pointing into the document when the window goes.
            pipe_t input = {};
            // One added pipe puts exactly one command on the undo stack, so destruction is
            // exercised with undo history still referring to the document.
            input_init(&input, 0);
            window->document()->addPipe(input, QModelIndex(), false);
            EXPECT_EQ(window->undoStack()->count(), 1);
            ::setMainWindow(window.get());
            // Resetting here, before the seams go, is what lets the two global lookups below be
            // checked against a window that has just gone.
            window.reset();
            EXPECT_EQ(PipeIconCache::instance()->defaultLabelProvider(), nullptr);
            EXPECT_EQ(::mainWindow(), nullptr);
        }
        // After the seams are released, the telemetry must have been deleted exactly once, and
        // deletion must be the last call the seams saw.
        EXPECT_EQ(log.telemetryDeleted, 1);
        EXPECT_EQ(log.apiCalls.back(), "deleted");
    }
    // Clears the settings the windows wrote, so later tests start from defaults.
    clearSettings();
}

// Constructing WindowRig builds the window, so the start-up events are already in the log.
TEST(WindowLifecycle, StartUpAndExitTelemetry)
{
    WindowRig rig;
    // AI tools are on by default and no configuration program is found.
    EXPECT_EQ(rig.log.eventNames(), (std::vector<std::string>{"launch", "on_initialized"}));
    // The list above fixes the order as launch then on_initialized, with nothing else recorded
    // before the window is shown.
    const TelemetryEvent *launch = rig.log.lastEvent("launch");
    ASSERT_NE(launch, nullptr);
    EXPECT_EQ(launch->properties.value("p").toString(), QStringLiteral("Windows"));
    EXPECT_EQ(launch->properties.value("v").toString(), QCoreApplication::applicationVersion());
    EXPECT_EQ(launch->properties.value("t").toBool(), true);
    EXPECT_EQ(launch->properties.value("u").toBool(), true);
    const TelemetryEvent *initialized = rig.log.lastEvent("on_initialized");
    ASSERT_NE(initialized, nullptr);
    EXPECT_EQ(initialized->properties.value("aie").toBool(), true);
    // An "aiv" of 0 and an empty "ais" map match the case noted above, where no configuration
    // program is found.
    EXPECT_EQ(initialized->properties.value("aiv").toInt(), 0);
    EXPECT_TRUE(initialized->properties.value("ais").toMap().isEmpty());

    // Destroying the window adds exactly one event, so the count goes from 2 to 3.
    rig.window.reset();
    ASSERT_EQ(rig.log.events.size(), 3u);
    EXPECT_EQ(rig.log.events.back().name, QStringLiteral("exit"));
    // QVariantMap is a QMap, so keys() comes back sorted; the exit event must carry exactly these
    // two keys.
    EXPECT_EQ(rig.log.events.back().properties.keys(), QStringList({"ais", "aiv"}));
}

TEST(WindowLifecycle, LoopbackServerFollowsTheAiToolsSettingAndTelemetry)
{
    // Each case pairs a stored consent value with the exact seam calls expected while the window
    // is built.
    struct Case
    {
        const char *name;
        bool sending;
        std::vector<std::string> calls;
    };
    // Both cases end with "start": only the "enabled" argument follows consent, and the server
    // listens either way.
    const Case cases[] = {
        {"statistics while telemetry may send", true, {"enabled 1", "start"}},
        {"no statistics without consent", false, {"enabled 0", "start"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SeamLog log;
        // The window opens the telemetry with the stored consent.
        clearSettings();
        QSettings().setValue(QStringLiteral("sendAnonymousTelemetry"), c.sending);
        ScopedSeams seams(log);
        auto serial = simulatedSerial();
        {
            // The window sits in its own block, so it is destroyed before the last seam call is
            // checked.
            zentrel_editor window(nullptr, serial.get());
            EXPECT_EQ(log.apiCalls, c.calls);
            ASSERT_NE(window.apiServer(), nullptr);
            EXPECT_TRUE(window.apiServer()->isListening());
        }
        EXPECT_EQ(log.apiCalls.back(), "deleted");
    }
}

TEST(WindowLifecycle, LoopbackRequestsAreRecordedOnlyWhileTelemetryMaySend)
{
    // The rig's telemetry starts out allowed to send; the second half of this test turns that off.
    WindowRig rig;
    LocalApiServer *server = rig.window->apiServer();
    // The server's signals are emitted by hand, so the window's handlers run without any real HTTP
    // request.
    emit server->requestHandled(QStringLiteral("GET"), QStringLiteral("/api/v1/status"), 200);
    // A summary carrying one row map should come out as "ms" equal to 1234 and a "rows" list of
    // size 1.
    emit server->requestSummary(1234, QVariantList{QVariantMap{{"r", 3}}});
    const TelemetryEvent *request = rig.log.lastEvent("la_req");
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->properties.value("mt").toString(), QStringLiteral("GET"));
    EXPECT_EQ(request->properties.value("ep").toString(), QStringLiteral("/api/v1/status"));
    EXPECT_EQ(request->properties.value("sc").toInt(), 200);
    const TelemetryEvent *summary = rig.log.lastEvent("la_req_sum");
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->properties.value("ms").toLongLong(), 1234);
    EXPECT_EQ(summary->properties.value("rows").toList().size(), 1);

    // Once telemetrySending is false, both handlers must add nothing; comparing the event count
    // with the snapshot shows this.
    const size_t before = rig.log.events.size();
    rig.log.telemetrySending = false;
    emit server->requestHandled(QStringLiteral("GET"), QStringLiteral("/x"), 404);
    emit server->requestSummary(1, {});
    EXPECT_EQ(rig.log.events.size(), before);
}

TEST(WindowLifecycle, DefaultSeamsAreInert)
{
    // In UI test mode the window opens no telemetry store: nothing is recorded, neither the
    // launch nor the loopback requests.
    qApp->setProperty("editorUiTestMode", true);
    auto serial = simulatedSerial();
    zentrel_editor window(nullptr, serial.get());
    // The property is cleared straight after construction, so everything checked below depends
    // only on what the window read while it was being built.
    qApp->setProperty("editorUiTestMode", QVariant());
    emit window.apiServer()->requestHandled(QStringLiteral("GET"), QStringLiteral("/api/v1/status"), 200);
    emit window.apiServer()->requestSummary(5, {});
    ASSERT_NE(window.apiServer(), nullptr);
    EXPECT_FALSE(window.apiServer()->isListening());
    // In this mode the server neither listens nor can be started later.
    EXPECT_FALSE(window.apiServer()->start());
    // The in-memory telemetry was never opened here, so it kept nothing.
    auto *telemetry = dynamic_cast<InMemoryTelemetry *>(&window.telemetry());
    ASSERT_NE(telemetry, nullptr);
    EXPECT_FALSE(telemetry->isInitialized());
    EXPECT_TRUE(telemetry->events().empty());
    EXPECT_TRUE(window.aiTools().configToolPath().isEmpty());
    // With test mode set during construction, the update check reports false.
    EXPECT_FALSE(window.runUpdateCheck(false));
    ASSERT_NE(window.accountMenu(), nullptr);
    EXPECT_EQ(window.accountMenu()->objectName(), QStringLiteral("zentrelAccountUi"));
    const LoomcrateBrowser *browser = window.form().loomcrateBrowser;
    ASSERT_NE(browser, nullptr);
    // Comparing typeid requires exactly LoomcrateBrowser, not a subclass of it.
    EXPECT_EQ(typeid(*browser), typeid(LoomcrateBrowser));
}

// A window made during the editor's start-up, whose work waits until the window is shown: no help
// page until then and then the one a window made at once shows; once shown on a screen of the DPI
// it was made for it is not scaled again, and that screen's DPI changes still reach it.
TEST(WindowLifecycle, StartUpWindowLoadsItsHelpPageOnceShown)
{
    // The baseline is the page a window shows when it is built without holding its work; it equals
    // the help page for a default pipe_t.
    QUrl madeAtOnce;
    {
        WindowRig rig;
        madeAtOnce = rig.window->form().helpBrowser->source();
    }
    EXPECT_EQ(madeAtOnce, pipeHelpUrl(pipe_t{}));

    // If an ASSERT returns early, this destructor still releases held work, so the hold never
    // carries over into later tests.
    struct Release
    {
        ~Release()
        {
            if (windowShownWorkHeld())
                releaseWindowShownWork();
        }
    } release;
    // The hold must start before the rig builds its window, or that window's work would not be
    // deferred.
    holdWorkUntilWindowShown();
    WindowRig rig;
    EXPECT_TRUE(rig.window->form().helpBrowser->source().isEmpty());

    rig.window->show();
    QApplication::processEvents();
    QScreen *screen = rig.window->windowHandle()->screen();
    ASSERT_NE(screen, nullptr);
    // After show(), the window's DPI already matches its screen's logical DPI, so asking it to
    // track the DPI must not scale it again.
    ASSERT_DOUBLE_EQ(rig.window->dpi(), screen->logicalDotsPerInch());
    QSignalSpy scaled(rig.window.get(), &zentrel_editor::dpiChanged);
    rig.window->trackWindowDpi();
    EXPECT_EQ(scaled.count(), 0);

    // Releasing the held work loads the same page that the window built at once showed.
    releaseWindowShownWork();
    EXPECT_EQ(rig.window->form().helpBrowser->source(), madeAtOnce);

    // Emitting the screen's signal by hand with 144 must produce exactly one dpiChanged and a
    // window DPI of 144.0.
    emit screen->logicalDotsPerInchChanged(144);
    EXPECT_EQ(scaled.count(), 1);
    EXPECT_DOUBLE_EQ(rig.window->dpi(), 144.0);
}

// The first document must arrive wired to this window's undo stack, name provider, state store,
// sync mirror and duplicate handler, and the properties panel must point at it.
TEST(WindowLifecycle, FirstDocumentIsNewAndEmpty)
{
    WindowRig rig;
    PipelineModel *document = rig.window->document();
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(document->isEmpty());
    EXPECT_EQ(document->undoStack(), rig.window->undoStack());
    EXPECT_EQ(document->pipeNameProvider(), static_cast<IPipeNameProvider *>(rig.window.get()));
    EXPECT_EQ(document->pipeStateStore(), static_cast<IPipePropertiesStateStore *>(rig.window.get()));
    EXPECT_EQ(document->commentCapacity(), zentrel_editor::kCommentCapacity);
    EXPECT_EQ(document->pipeCapacity(), 256);
    EXPECT_EQ(document->mappings().capacity(), 512);
    EXPECT_EQ(document->sync(), static_cast<ISync *>(&rig.window->hubMirror()));
    EXPECT_EQ(document->pipes().listener(), rig.window->hubMirror().pipesListener());
    EXPECT_EQ(document->duplicateHandler(), static_cast<IDuplicateCornerCaseHandler *>(rig.window.get()));
    // A saved-version mark of 0 goes with the unmodified document that the New test checks again
    // below.
    EXPECT_EQ(rig.window->savedVersionMark(), 0);
    EXPECT_EQ(rig.window->propertiesModel()->pipeId(), 0);
    EXPECT_EQ(rig.window->propertiesModel()->document(), document);
}

TEST(WindowLifecycle, NewReplacesTheDocument)
{
    WindowRig rig;
    zentrel_editor &w = *rig.window;
    pipe_t input = {};
    input_init(&input, 0);
    w.document()->addPipe(input, QModelIndex(), false);
    ASSERT_FALSE(w.document()->isEmpty());
    // The QPointer turns null when the old model is deleted, so the test can see the deletion
    // without touching freed memory.
    QPointer<PipelineModel> old = w.document();

    // The modified document is discarded in the unsaved-changes question.
    ScriptedDialogs dialogs;
    // Custom button 1 is the discard answer, as the comments test also notes.
    dialogs.answerCustomButton(1);
    w.form().actionNew->trigger();
    EXPECT_TRUE(old.isNull()) << "the old document is deleted";
    ASSERT_NE(w.document(), nullptr);
    EXPECT_TRUE(w.document()->isEmpty());
    // New clears the undo stack, so no command can still refer to the deleted document.
    EXPECT_EQ(w.undoStack()->count(), 0);
    // Nobody changed the new document: it is not modified, whatever the old one held.
    EXPECT_EQ(w.savedVersionMark(), 0);
    EXPECT_FALSE(w.isDeviceModified());
    EXPECT_FALSE(w.isWindowModified());

    const midi_event_t noteOn = midi_event_make(0, 0x9, 0x90, 60, 100);
    // Two monitor rows, one input and one output, fill the MIDI monitor before the second New.
    w.eventModel().addEvents(std::vector<event_t>{event_make_midi(1, EVENT_TYPE_EVENT, EVENT_DIRECTION_INPUT, noteOn),
                                                  event_make_midi(2, EVENT_TYPE_EVENT, EVENT_DIRECTION_OUTPUT, noteOn)});
    ASSERT_GT(w.eventModel().rowCount(), 0);
    w.form().actionNew->trigger();
    // After two New actions only one message box was shown: the second New asked nothing, because
    // the fresh document was unmodified and the monitor rows do not count as changes.
    EXPECT_EQ(dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
    EXPECT_EQ(w.eventModel().rowCount(), 0) << "a new document empties the MIDI monitor";
    EXPECT_EQ(w.form().pipelineView->pipelineModel(), w.document());
    EXPECT_EQ(w.savedVersionMark(), 0);
    EXPECT_FALSE(w.isDeviceModified());
    EXPECT_FALSE(w.isWindowModified());
    EXPECT_TRUE(w.isFileNameProvisional());
}

// Comments are added both before and after New, so deleting all comments has to act on the current
// document.
TEST(WindowLifecycle, DeleteAllCommentsFollowsTheCurrentDocument)
{
    WindowRig rig;
    zentrel_editor &w = *rig.window;
    w.document()->addComment(w.document()->index(0, 0), QStringLiteral("first"), true);
    ASSERT_EQ(w.document()->commentCount(), 1);
    ScriptedDialogs dialogs;
    dialogs.answerCustomButton(1); // discard
    w.form().actionNew->trigger();
    w.document()->addComment(w.document()->index(0, 0), QStringLiteral("second"), true);
    ASSERT_EQ(w.document()->commentCount(), 1);
    // The copy action is enabled by hand so the test can see delete-all disable it again.
    w.form().actionCopyComment->setEnabled(true);

    w.form().actionDeleteAllComments->trigger();
    EXPECT_EQ(w.document()->commentCount(), 0);
    EXPECT_FALSE(w.form().actionCopyComment->isEnabled());
    // New cleared the stack, so the two commands are the second comment's addition and the
    // deletion.
    EXPECT_EQ(w.undoStack()->count(), 2) << "one step to add, one to delete: the old document is not reached";
}

TEST(WindowLifecycle, TestModePropertyLeavesTelemetryAlone)
{
    // Without the property the window would open the store (once the settings are built); with it,
    // the stand-in stays closed and the launch event records nothing.
    qApp->setProperty("editorUiTestMode", true);
    SeamLog log;
    // Starting false means any initialisation during construction would show up as true at the
    // end.
    log.telemetryInitialized = false;
    {
        ScopedSeams seams(log);
        auto serial = simulatedSerial();
        zentrel_editor window(nullptr, serial.get());
        EXPECT_TRUE(log.events.empty());
        // In test mode the first seam call is "enabled 0".
        EXPECT_EQ(log.apiCalls.front(), "enabled 0");
    }
    qApp->setProperty("editorUiTestMode", QVariant());
    // The check comes after the property is cleared and the window is gone, so nothing later
    // opened the store.
    EXPECT_FALSE(log.telemetryInitialized);
}

} // namespace
} // namespace app_test
