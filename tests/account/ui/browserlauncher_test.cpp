// The browser launcher: a launch on the next turn through the URL opener, cancelled contexts and
// quitting, the launch-token path with a scripted platform, the dialog waiter, and the message
// filter on the launching thread and another.

#include "account/ui/browserlauncher.h"

#include "account/accounttimings.h"

#include "printers.h"

#include "support/accountlogcapture.h"
#include "support/recordingurlopener.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using ztbrowser::Context;
using ztbrowser::Result;

// The address every launch here hands over; the openers and the scripted platform record what they
// receive, so each case compares the recording with this value.
const QUrl kPage(QStringLiteral("https://account.varnek.example/account/auth/login"));

// A generous bound for what should happen within a few turns of the event loop.
constexpr int kBoundMs = 10000;

// Gives each Result its enumerator's spelling, so that Results::text and the expected strings
// compare as readable text. The return after the switch covers a value outside the four cases and
// yields "?".
const char *resultName(Result result)
{
    switch (result) {
    case Result::Opened:
        return "Opened";
    case Result::Failed:
        return "Failed";
    case Result::HandedOver:
        return "HandedOver";
    case Result::Cancelled:
        return "Cancelled";
    }
    return "?";
}

// The results a launch reported, in order.
struct Results
{
    // The results the launcher reported, in the order it called the callback. A launch that
    // wrongly reports twice shows up here as a second entry.
    std::vector<Result> seen;

    // The lambda captures this, so a Results object must outlive every launch it is given to. Each
    // test keeps its Results on the stack until after the wait that reads it.
    ztbrowser::ResultCallback callback()
    {
        return [this](Result result) { seen.push_back(result); };
    }
    // Runs the event loop until at least one result has arrived or kBoundMs has passed. It returns
    // false on timeout, and the tests turn that into an ASSERT failure.
    bool waitForOne() { return QTest::qWaitFor([this] { return !seen.empty(); }, kBoundMs); }
    // Joins the names with commas and no spaces: Opened followed by Cancelled gives
    // "Opened,Cancelled", and no results give an empty string. An exact string match therefore
    // also catches an extra late report.
    std::string text() const
    {
        std::string joined;
        for (Result result : seen)
            joined += std::string(joined.empty() ? "" : ",") + resultName(result);
        return joined;
    }
};

// The launcher's requests and waiters still alive (children of the application object).
int livingLaunchObjects()
{
    // Looks only at the application object's direct children and matches them by class name.
    // TearDown expects this count to reach zero, and the quit test expects zero at once.
    int count = 0;
    for (QObject *child : QCoreApplication::instance()->children()) {
        const QByteArray name = child->metaObject()->className();
        if (name == "ztbrowser::LaunchRequest" || name == "ztbrowser::DialogLaunchWaiter")
            ++count;
    }
    return count;
}

// A windowing platform that hands out launch tokens as a test scripts it. The callbacks come on a
// later turn (or never), as a real platform's would.
class ScriptedPlatform final : public ztbrowser::Platform
{
public:
    // None answers the token request with failure and an empty token. Given answers with success
    // and "token-1". Never drops the request, so only the launcher's own token wait can end it.
    enum class Token { None, Given, Never };
    // Opened and Failed report that result on a later turn. Never leaves the launch unanswered, so
    // only the hand-over wait can settle it.
    enum class Launch { Opened, Failed, Never };

    Token token = Token::None;
    Launch launch = Launch::Never;
    // Counts and records what the launcher asked of the platform. Each case compares them with its
    // expected numbers.
    int prepared = 0;
    int preparedKind = -1;
    QWindow *preparedWindow = nullptr;
    int tokenRequests = 0;
    QStringList launchedWithToken;
    // Addresses that reached the direct route, recorded before they are passed on to the desktop
    // backend.
    QList<QUrl> opened;

    // Makes itself the current platform and keeps the one it replaced, and the destructor puts
    // that one back. Each test creates it in a scope, so the previous platform returns when that
    // scope ends.
    ScriptedPlatform() : m_previous(ztbrowser::setPlatform(this)) {}
    ~ScriptedPlatform() override { ztbrowser::setPlatform(m_previous); }

    // Returns a fresh int holding 42 as the opaque state. requestLaunchToken checks that this same
    // state comes back, which shows the launcher passes prepare's result on.
    std::shared_ptr<void> prepare(QWindow *window, int platformKind) override
    {
        ++prepared;
        preparedKind = platformKind;
        preparedWindow = window;
        return std::make_shared<int>(42);
    }
    // Answers through a queued call on the requester, so the token callback never runs inside the
    // launcher's own call, just as with a real platform. With Never it returns without queuing
    // anything.
    void requestLaunchToken(QObject *requester, const std::shared_ptr<void> &state, TokenCallback callback) override
    {
        ++tokenRequests;
        EXPECT_EQ(*static_cast<int *>(state.get()), 42);
        if (token == Token::Never)
            return;
        const bool ok = token == Token::Given;
        QMetaObject::invokeMethod(
            requester, [callback, ok] { callback(ok, ok ? QStringLiteral("token-1") : QString()); }, Qt::QueuedConnection);
    }
    // Records the token and the address before looking at the script. A launch set to Never
    // therefore still counts as attempted.
    void launchWithToken(QObject *requester, const QUrl &url, const std::shared_ptr<void> &, const QString &token,
        ztbrowser::ResultCallback callback) override
    {
        launchedWithToken << token + QLatin1Char(' ') + url.toString();
        if (launch == Launch::Never)
            return;
        const Result result = launch == Launch::Opened ? Result::Opened : Result::Failed;
        QMetaObject::invokeMethod(requester, [callback, result] { callback(result); }, Qt::QueuedConnection);
    }
    // Records the address, then forwards it to a real DesktopPlatform, so the direct route still
    // reaches the URL opener the test installed. That is why each case expects platform.opened and
    // opener.opened() to have the same size.
    bool openUrl(const QUrl &url) override
    {
        opened << url;
        return m_desktop.openUrl(url);
    }

private:
    ztbrowser::Platform *m_previous;
    ztbrowser::DesktopPlatform m_desktop;
};

class BrowserLauncherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The timings are process-wide. They are saved here and restored in TearDown so that one
        // test's shortened waits cannot reach the next test.
        m_savedTimings = ztaccount::accountTimings();
        // No launch falls back on a wait unless a case shortens it for that purpose.
        ztaccount::AccountTimings timings = m_savedTimings;
        timings.launchTokenWaitMs = 60000;
        timings.launchHandOverMs = 60000;
        timings.launchDialogWaitMs = 60000;
        ztaccount::setAccountTimings(timings);
        // Starts the log capture only after the timings are set, so browserEvents sees only the
        // events written by this test's launches.
        m_log.start();
    }
    void TearDown() override
    {
        // Clears the platform name a test may have forced. PlatformNamesAndTheDesktopBackend
        // expects platformName() to be empty, and the launch tests without a name expect kind 0.
        ztbrowser::setPlatformName(QString());
        ztaccount::setAccountTimings(m_savedTimings);
        // Waits rather than checking once, so the event loop can run and objects removed on a
        // later turn are gone before the count is judged.
        EXPECT_TRUE(QTest::qWaitFor([] { return livingLaunchObjects() == 0; }, kBoundMs))
            << "a launch request or waiter was left behind";
    }

    // The browser events written so far, as "phase/reason".
    QStringList browserEvents() const
    {
        // Strips the eight-character "browser." prefix. An event "browser.accepted" with reason
        // "default_launch" becomes "accepted/default_launch", and a missing reason leaves the part
        // after the slash empty.
        QStringList events;
        for (const QJsonObject &event : m_log.events()) {
            const QString name = event.value(QStringLiteral("event")).toString();
            if (name.startsWith(QLatin1String("browser.")))
                events << name.mid(8) + QLatin1Char('/') + event.value(QStringLiteral("reason")).toString();
        }
        return events;
    }
    QJsonObject lastBrowserEvent() const
    {
        // Each browser event overwrites the previous one, so the latest one written wins. If there
        // is none, the result is an empty object.
        QJsonObject last;
        for (const QJsonObject &event : m_log.events()) {
            if (event.value(QStringLiteral("event")).toString().startsWith(QLatin1String("browser.")))
                last = event;
        }
        return last;
    }

    AccountLogCapture m_log;
    ztaccount::AccountTimings m_savedTimings;
};

// Checks that the opener is called and the result is reported only after openUrl returns. Exactly
// one browser event must name the outcome, and an opener that refuses maps to Failed with reason
// browser_unavailable.
TEST_F(BrowserLauncherTest, OpensOnTheNextTurnThroughTheUrlOpener)
{
    struct Case
    {
        const char *name;
        bool openerTakesIt;
        Result result;
        const char *event;
    };
    const Case cases[] = {
        {"opened", true, Result::Opened, "accepted/default_launch"},
        {"refused", false, Result::Failed, "failed/browser_unavailable"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the event list holds only this case's launch.
        m_log.clear();
        // The flag is what this opener's openUrl reports back; false stands for a browser that
        // would not take the address.
        RecordingUrlOpener opener(c.openerTakesIt);
        Results results;
        // A default Context is passed here. The last check in the next test shows that such a
        // context counts as cancelled, yet this launch must still open.
        ztbrowser::openUrl(kPage, Context(), results.callback());
        EXPECT_TRUE(opener.opened().isEmpty()) << "the browser must not open inside the call";
        ASSERT_TRUE(results.waitForOne());
        EXPECT_EQ(results.text(), resultName(c.result));
        EXPECT_EQ(opener.opened(), QList<QUrl>{kPage});
        EXPECT_EQ(browserEvents(), QStringList{QLatin1String(c.event)});
    }

    // The plain form: no callback, the same launch.
    m_log.clear();
    // Declared after the loop, whose openers have all been destroyed, so this opener alone serves
    // the plain call.
    RecordingUrlOpener opener;
    ztbrowser::openUrl(kPage);
    EXPECT_TRUE(opener.opened().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opener.opened().isEmpty(); }, kBoundMs));
    EXPECT_EQ(opener.opened(), QList<QUrl>{kPage});
    EXPECT_EQ(browserEvents(), QStringList{QStringLiteral("accepted/default_launch")});
}

TEST_F(BrowserLauncherTest, ACancelledContextNeverReachesTheOpener)
{
    RecordingUrlOpener opener;

    // Three contexts that each end in a different way before the launcher's turn comes: one
    // cancelled before the call, one cancelled after it, and one whose window is destroyed.
    Context cancelledFirst = ztbrowser::makeContext();
    cancelledFirst.cancel();
    Context cancelledMeanwhile = ztbrowser::makeContext();
    auto window = std::make_unique<QWindow>();
    // Ties the context to a window. Destroying that window is expected to cancel the context, as
    // checked just after window.reset().
    Context windowGone = ztbrowser::makeContext(window.get());
    EXPECT_TRUE(windowGone.data()->hasWindow);
    EXPECT_TRUE(windowGone.isValid());

    Results first;
    Results meanwhile;
    Results gone;
    ztbrowser::openUrl(kPage, cancelledFirst, first.callback());
    ztbrowser::openUrl(kPage, cancelledMeanwhile, meanwhile.callback());
    ztbrowser::openUrl(kPage, windowGone, gone.callback());
    // Both of these happen after openUrl has returned and before the event loop runs. The launcher
    // must therefore look at the context again on its own turn.
    cancelledMeanwhile.cancel();
    window.reset();
    EXPECT_TRUE(windowGone.isCancelled());

    ASSERT_TRUE(first.waitForOne());
    ASSERT_TRUE(meanwhile.waitForOne());
    ASSERT_TRUE(gone.waitForOne());
    EXPECT_EQ(first.text(), "Cancelled");
    EXPECT_EQ(meanwhile.text(), "Cancelled");
    EXPECT_EQ(gone.text(), "Cancelled");
    EXPECT_TRUE(opener.opened().isEmpty());
    // Each skipped launch writes one skipped/cancelled event, so there are three in call order,
    // and none reaches the opener.
    EXPECT_EQ(browserEvents(), (QStringList{QStringLiteral("skipped/cancelled"), QStringLiteral("skipped/cancelled"), QStringLiteral("skipped/cancelled")}));

    // A context without data is cancelled; openUrl makes one of its own instead.
    EXPECT_TRUE(Context().isCancelled());
}

TEST_F(BrowserLauncherTest, QuittingCancelsAWaitingLaunch)
{
    RecordingUrlOpener opener;
    ScriptedPlatform platform;
    platform.token = ScriptedPlatform::Token::Never;
    // Forces a windowing kind that takes the token path. The first launch therefore asks the
    // scripted platform for a token and waits forever for one.
    ztbrowser::setPlatformName(QStringLiteral("wayland"));

    Results beforeStart;
    Results waitingForToken;
    Context waiting = ztbrowser::makeContext();
    ztbrowser::openUrl(kPage, waiting, waitingForToken.callback());
    // Waits until the first launch has reached its token request. It is then past its first turn,
    // while the launch that follows has not started yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return platform.tokenRequests == 1; }, kBoundMs));
    ztbrowser::openUrl(kPage, Context(), beforeStart.callback());

    // What the application object emits when its event loop ends.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    // Checked without any wait: the cancellation callbacks must have run inside the aboutToQuit
    // emission itself.
    EXPECT_EQ(waitingForToken.text(), "Cancelled");
    EXPECT_EQ(beforeStart.text(), "Cancelled");
    EXPECT_TRUE(waiting.isCancelled());
    EXPECT_EQ(livingLaunchObjects(), 0) << "requests are deleted at once when the program quits";
    EXPECT_TRUE(opener.opened().isEmpty());
    EXPECT_TRUE(platform.opened.isEmpty());
}

TEST_F(BrowserLauncherTest, LaunchTokenPath)
{
    struct Case
    {
        const char *name;
        const char *platformName;
        const char *url;
        ScriptedPlatform::Token token;
        ScriptedPlatform::Launch launch;
        bool shortTokenWait;
        bool shortHandOver;
        Result result;
        int tokenRequests;
        int launchesWithToken;
        int directOpens;
        const char *event;
    };
    using T = ScriptedPlatform::Token;
    using L = ScriptedPlatform::Launch;
    // One case traced: "token launch failed" gets token-1, the token launch reports Failed, and
    // the launcher falls back to the direct route. That gives Opened, one token request, one token
    // launch, one direct open and accepted/default_launch. With xcb and no answer, the 50 ms
    // hand-over instead gives HandedOver and deferred/x11_launch with no direct open.
    const Case cases[] = {
        // No token: the browser opens as soon as the platform says so, long before the token wait.
        {"no token", "wayland", "https://a.example/", T::None, L::Never, false, false, Result::Opened, 1, 0, 1,
            "accepted/default_launch"},
        // No answer at all: the browser opens after the token wait.
        {"token never comes", "wayland-egl", "https://a.example/", T::Never, L::Never, true, false, Result::Opened, 1,
            0, 1, "accepted/default_launch"},
        {"launched with the token", "wayland", "http://a.example/", T::Given, L::Opened, false, false, Result::Opened,
            1, 1, 0, "accepted/wayland_launch"},
        {"no failure reported in time", "xcb", "https://a.example/", T::Given, L::Never, false, true,
            Result::HandedOver, 1, 1, 0, "deferred/x11_launch"},
        {"token launch failed", "wayland", "https://a.example/", T::Given, L::Failed, false, false, Result::Opened, 1,
            1, 1, "accepted/default_launch"},
        // Only web addresses take the token path, and only on a known windowing system.
        {"not a web address", "wayland", "mailto:a@a.example", T::Given, L::Opened, false, false, Result::Opened, 0, 0,
            1, "accepted/default_launch"},
        {"unknown platform", "offscreen", "https://a.example/", T::Given, L::Opened, false, false, Result::Opened, 0, 0,
            1, "accepted/default_launch"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_log.clear();
        ztaccount::AccountTimings timings = m_savedTimings;
        // Only a case that expects a wait to expire gets 50 ms. The others keep 60000 ms, so a
        // result that arrives within kBoundMs proves the long wait played no part.
        timings.launchTokenWaitMs = c.shortTokenWait ? 50 : 60000;
        timings.launchHandOverMs = c.shortHandOver ? 50 : 60000;
        ztaccount::setAccountTimings(timings);
        RecordingUrlOpener opener;
        // Built inside the loop body, so each case installs its own platform and restores the
        // previous one when the iteration ends.
        ScriptedPlatform platform;
        platform.token = c.token;
        platform.launch = c.launch;
        ztbrowser::setPlatformName(QLatin1String(c.platformName));
        // The context below is tied to this window, and prepare is expected to receive this same
        // window.
        QWindow window;

        Results results;
        ztbrowser::openUrl(QUrl(QLatin1String(c.url)), ztbrowser::makeContext(&window), results.callback());
        ASSERT_TRUE(results.waitForOne());
        // Nothing more comes later (the token wait and the hand-over wait of a finished launch).
        QTest::qWait(c.shortTokenWait || c.shortHandOver ? 120 : 20);

        // The 120 ms pause outlasts the 50 ms waits. If a stray timer fired after the result,
        // text() would show a second name such as "Opened,Failed".
        EXPECT_EQ(results.text(), resultName(c.result));
        EXPECT_EQ(platform.prepared, 1);
        // prepare is called once even on paths that skip the token. On "offscreen", for example,
        // it receives kind 0.
        EXPECT_EQ(platform.preparedKind, ztbrowser::classifyPlatformName(QLatin1String(c.platformName)));
        EXPECT_EQ(platform.preparedWindow, &window);
        EXPECT_EQ(platform.tokenRequests, c.tokenRequests);
        EXPECT_EQ(platform.launchedWithToken.size(), c.launchesWithToken);
        if (c.launchesWithToken > 0) {
            // The token handed out by the script must reach the launch unchanged, together with
            // the address as given in the case.
            EXPECT_EQ(platform.launchedWithToken.first(), QStringLiteral("token-1 ") + QLatin1String(c.url));
        }
        EXPECT_EQ(platform.opened.size(), c.directOpens);
        EXPECT_EQ(opener.opened().size(), c.directOpens);
        EXPECT_EQ(browserEvents(), QStringList{QLatin1String(c.event)});
    }
}

TEST_F(BrowserLauncherTest, PlatformNamesAndTheDesktopBackend)
{
    struct Case
    {
        const char *name;
        int kind;
    };
    // Matching is exact and case-sensitive. Only "wayland" and "wayland-egl" give 1 and only "xcb"
    // gives 2; "Wayland", "xcb-egl" and the empty name give 0.
    const Case cases[] = {
        {"wayland", 1}, {"wayland-egl", 1}, {"Wayland", 0}, {"xcb", 2}, {"xcb-egl", 0},
        {"offscreen", 0}, {"", 0}, {"windows", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ztbrowser::classifyPlatformName(QLatin1String(c.name)), c.kind) << c.name;

    // With no name the kind is 0 whatever the windowing system is.
    EXPECT_EQ(ztbrowser::platformName(), QString());
    EXPECT_EQ(ztbrowser::makeContext().data()->platformKind, 0);

    // The plain desktop backend has no token support. prepare gives null state, the token request
    // fails and the token launch reports Failed, each answered synchronously inside the call,
    // unlike the scripted platform's queued answers.
    ztbrowser::DesktopPlatform desktop;
    EXPECT_EQ(desktop.prepare(nullptr, 1), nullptr);
    std::optional<std::pair<bool, QString>> token;
    desktop.requestLaunchToken(nullptr, nullptr, [&](bool ok, const QString &text) { token.emplace(ok, text); });
    ASSERT_TRUE(token.has_value()) << "answered at once";
    EXPECT_FALSE(token->first);
    EXPECT_EQ(token->second, QString());
    std::optional<Result> launched;
    desktop.launchWithToken(nullptr, kPage, nullptr, QStringLiteral("t"), [&](Result result) { launched = result; });
    ASSERT_TRUE(launched.has_value()) << "answered at once";
    EXPECT_EQ(*launched, Result::Failed);

    // openUrl hands the address to the URL opener with the in-dispatch flag set for that call only.
    class FlagOpener final : public RecordingUrlOpener
    {
    public:
        using RecordingUrlOpener::RecordingUrlOpener;
        bool openUrl(const QUrl &url) override
        {
            flagInside = ztbrowser::inDispatch();
            return RecordingUrlOpener::openUrl(url);
        }
        bool flagInside = false;
    };
    // Runs with both answers of the opener, to show that the return value is passed straight
    // through and that the flag is cleared whether or not the open succeeded.
    for (bool takes : {true, false}) {
        FlagOpener opener(takes);
        EXPECT_EQ(desktop.openUrl(kPage), takes);
        EXPECT_TRUE(opener.flagInside);
        EXPECT_FALSE(ztbrowser::inDispatch());
        EXPECT_EQ(opener.opened(), QList<QUrl>{kPage});
    }
}

// Swallows the paint events of the widget it filters, so that the waiter never sees one.
class PaintSwallower final : public QObject
{
public:
    // Returning true stops paint events before they reach later filters or the widget. Every other
    // event passes through unchanged.
    bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::Paint; }
};

// The dialog is shown before the waiter starts. The launch must still wait a turn for the dialog
// to reach the screen, so the opener is empty right after the call.
TEST_F(BrowserLauncherTest, DialogWaiterOpensOnceTheDialogIsOnScreen)
{
    RecordingUrlOpener opener;
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Varnek Account"));
    dialog.show();
    Results results;
    // windowHandle() returns a window here only because show() above has already created it.
    ztbrowser::openUrlWhenShown(kPage, &dialog, ztbrowser::makeContext(dialog.windowHandle()), results.callback());
    EXPECT_TRUE(opener.opened().isEmpty());
    ASSERT_TRUE(results.waitForOne());
    EXPECT_EQ(results.text(), "Opened");
    EXPECT_EQ(opener.opened(), QList<QUrl>{kPage});
    EXPECT_EQ(browserEvents(), QStringList{QStringLiteral("accepted/default_launch")});
}

// Every case swallows the dialog's paint events, so the waiter never sees the dialog on screen.
// Only the action decides the outcome: an expired dialog wait gives Failed, while closing,
// deleting, cancelling or never showing gives Cancelled.
TEST_F(BrowserLauncherTest, DialogWaiterFailsOrCancels)
{
    enum class Action { NeverPaints, Closed, Destroyed, ContextCancelled, NeverShown };
    struct Case
    {
        const char *name;
        Action action;
        Result result;
    };
    const Case cases[] = {
        {"never paints", Action::NeverPaints, Result::Failed},
        {"closed while waiting", Action::Closed, Result::Cancelled},
        {"deleted while waiting", Action::Destroyed, Result::Cancelled},
        {"context cancelled", Action::ContextCancelled, Result::Cancelled},
        {"never shown", Action::NeverShown, Result::Cancelled},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_log.clear();
        // Only the dialog that never paints waits the (shortened) dialog wait out; the others must
        // not be overtaken by it on a slow machine.
        ztaccount::AccountTimings timings = m_savedTimings;
        // The 300 ms given to the failing case is also the lower bound that the duration_ms check
        // below relies on.
        timings.launchDialogWaitMs = c.result == Result::Failed ? 300 : 60000;
        ztaccount::setAccountTimings(timings);
        RecordingUrlOpener opener;
        auto dialog = std::make_unique<QDialog>();
        Context context = ztbrowser::makeContext();
        Results results;
        ztbrowser::openUrlWhenShown(kPage, dialog.get(), context, results.callback());
        // Installed after the waiter's own filter, so it sees the paint events first.
        PaintSwallower swallower;
        dialog->installEventFilter(&swallower);
        if (c.action != Action::NeverShown)
            dialog->show();
        // One pass of the event queue processes the show before the action, so each action happens
        // while the waiter is already waiting.
        QCoreApplication::processEvents();
        switch (c.action) {
        case Action::Closed:
            dialog->close();
            break;
        case Action::Destroyed:
            // Destroys the dialog the waiter is watching. The waiter is expected to end with
            // Cancelled rather than wait out the dialog wait.
            dialog.reset();
            break;
        case Action::ContextCancelled:
            context.cancel();
            break;
        case Action::NeverPaints:
        case Action::NeverShown:
            break;
        }
        ASSERT_TRUE(results.waitForOne());
        EXPECT_EQ(results.text(), resultName(c.result));
        EXPECT_TRUE(opener.opened().isEmpty());
        if (c.result == Result::Failed) {
            const QJsonObject event = lastBrowserEvent();
            EXPECT_EQ(event.value(QStringLiteral("event")).toString(), QStringLiteral("browser.failed"));
            EXPECT_EQ(event.value(QStringLiteral("reason")).toString(), QStringLiteral("browser_unavailable"));
            // A duration of at least 300 ms shows that the failure came from the dialog wait
            // expiring, not from some earlier cause.
            EXPECT_GE(event.value(QStringLiteral("duration_ms")).toDouble(), 300);
        } else {
            EXPECT_EQ(browserEvents(), QStringList()) << "a cancelled wait writes nothing";
        }
    }
}

// Collects what reaches the handler that was installed before the filter, with the thread.
struct CapturedMessage
{
    // The thread each message was logged on. This tells the launching thread's message apart from
    // the worker's.
    std::thread::id thread;
    QString text;
};
// Guards g_captured, because captureMessage is also called from the worker thread started in the
// opener.
std::mutex g_capturedMutex;
std::vector<CapturedMessage> g_captured;

// Installed as the handler in place before the filter, so whatever the filter forwards lands here
// with the thread that logged it.
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    std::lock_guard<std::mutex> lock(g_capturedMutex);
    g_captured.push_back({std::this_thread::get_id(), text});
}

// Returns a copy taken under the lock, so the checks read a stable list.
std::vector<CapturedMessage> capturedMessages()
{
    std::lock_guard<std::mutex> lock(g_capturedMutex);
    return g_captured;
}

TEST_F(BrowserLauncherTest, MessageFilterMasksOnlyTheLaunchingThreadDuringTheHandOff)
{
    // Installed first, so the filter installed next finds captureMessage as the handler to forward
    // to. The old handler comes back after the capture.
    const QtMessageHandler before = qInstallMessageHandler(captureMessage);
    ztbrowser::installMessageFilter();
    ztbrowser::installMessageFilter(); // once only: a second filter would forward to the first

    // An opener that logs on its own thread and on another one while the address is handed over.
    class LoggingOpener final : public RecordingUrlOpener
    {
    public:
        bool openUrl(const QUrl &url) override
        {
            // Logged on the launching thread during the hand-off, so it is expected to arrive
            // replaced by kOmittedDiagnostic.
            qWarning("portal: no handler for %s", qPrintable(url.toString()));
            // Joined before openUrl returns, so this message is logged during the hand-off but on
            // another thread, and it must pass through unchanged.
            std::thread other([] { qWarning("worker: unrelated progress"); });
            other.join();
            return RecordingUrlOpener::openUrl(url);
        }
    };
    LoggingOpener opener;
    Results results;
    ztbrowser::openUrl(kPage, Context(), results.callback());
    ASSERT_TRUE(results.waitForOne());
    // Logged on the test thread after the launch has finished, to show that the masking ended with
    // the hand-off.
    qWarning("after the launch");

    const std::vector<CapturedMessage> captured = capturedMessages();
    qInstallMessageHandler(before);

    // Exactly three messages: the masked one, the worker's and the later one. A second filter
    // forwarding to the first would change this count.
    ASSERT_EQ(captured.size(), 3u);
    EXPECT_EQ(captured[0].thread, std::this_thread::get_id());
    EXPECT_EQ(captured[0].text, QLatin1String(ztbrowser::kOmittedDiagnostic));
    EXPECT_NE(captured[1].thread, std::this_thread::get_id());
    EXPECT_EQ(captured[1].text, QStringLiteral("worker: unrelated progress"));
    EXPECT_EQ(captured[2].text, QStringLiteral("after the launch"));
    EXPECT_EQ(QLatin1String(ztbrowser::kOmittedDiagnostic),
        QStringLiteral("Browser dispatch: platform diagnostic omitted."));
}

} // namespace
