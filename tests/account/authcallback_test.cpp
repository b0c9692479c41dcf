// The sign-in's loopback callback server over real sockets: which callbacks are refused (and that
// the wait goes on), the bounds of what another local user may send it, the held browser and its
// redirect, a declined sign-in, an expired flow, a cancellation, a resumed attempt whose port is
// taken, what listens during the wait, and the scripted browser's whole round trip through the fake
// account service.

#include "account/authcallback.h"

#include "account/accountclient.h"
#include "account/accountclock.h"
#include "account/accounttimings.h"
#include "account/operationerror.h"

#include "support/account/fakeaccount.h"
#include "support/account/scriptedbrowser.h"
#include "support/rawsocket.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

namespace file_authcallback_test {

using namespace ztaccount;
using zttest::BrowserHop;
using zttest::ScriptedBrowser;

// The exact body of every refused callback. The tests compare it byte for byte, so the server's
// wording and this text must change together.
constexpr const char *kRefusal = "Invalid or expired sign-in callback.";

QString isoIn(qint64 seconds)
{
    // Gives an ISO date `seconds` away from the account's wall clock, in UTC. A negative count
    // lies in the past, so isoIn(-5) makes a flow that ended five seconds ago.
    return QDateTime::fromMSecsSinceEpoch(wallClockMs() + seconds * 1000, Qt::UTC).toString(Qt::ISODate);
}

// Polls `condition` in short steps for up to 30 s of real time.
template<class Condition>
bool eventually(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The condition is tested before the deadline, so one that already holds returns at once. The
    // last test before giving up is at most 5 ms old.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// What waitForCode reported on its own thread: `ok` with the accepted code, or the error it filled
// in.
struct WaitResult
{
    bool ok = false;
    QString code;
    OperationError error;
};

class CallbackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test starts from a pending login with state "state-1" and a flow ending 600 s
        // ahead. The flow's resultUrl is where a held browser is later redirected, as the Location
        // check shows.
        pendingLogin = QJsonObject{{QStringLiteral("state"), QStringLiteral("state-1")},
            {QStringLiteral("authFlow"),
                QJsonObject{{QStringLiteral("resultUrl"), QStringLiteral("http://127.0.0.1:9/result/f-1")},
                    {QStringLiteral("expiresAt"), isoIn(600)}}}};
    }

    // Binds, starts and waits on a thread of its own, as the sign-in thread does.
    void startWaiting()
    {
        // Port 0 lets the system choose a free port, which base() then reads back through
        // server.port().
        ASSERT_TRUE(server.bind(0, bindError)) << bindError.message.toStdString();
        server.start();
        // The future becomes ready only when waitForCode returns, which is what stillWaiting
        // tests.
        waiting = std::async(std::launch::async, [this] {
            WaitResult result;
            result.ok = server.waitForCode(result.code, result.error);
            return result;
        });
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(server.port()); }
    BrowserHop get(const std::string &target) { return zttest::browserGet(base() + target); }
    std::future<BrowserHop> getLater(const std::string &target)
    {
        return std::async(std::launch::async, [this, target] { return get(target); });
    }
    // A zero wait_for gives timeout only while waitForCode has not yet returned.
    bool stillWaiting() { return waiting.wait_for(std::chrono::milliseconds(0)) == std::future_status::timeout; }

    // The server reads this flag through `state`. Setting it is how a test ends a wait that no
    // callback will end.
    std::atomic<bool> cancel{false};
    QJsonObject pendingLogin;
    AccountClient client{AccountConfig(AccountConfig::Empty{}), nullptr};
    // `state` is built from `cancel` and `pendingLogin` and `server` from `client` and `state`, so
    // this declaration order is needed. Some tests edit pendingLogin after this point and before
    // the wait starts, and the server sees the edit.
    AuthCallbackState state{cancel, pendingLogin};
    AuthCallbackServer server{client, state};
    OperationError bindError;
    // Declared last, so it is destroyed first. A future from std::async blocks in its destructor
    // until the task ends, so any test that leaves the wait running must set `cancel` first.
    std::future<WaitResult> waiting;
};

TEST_F(CallbackTest, MalformedCallbacksAreRefusedAndTheWaitGoesOn)
{
    startWaiting();
    // The targets lack a state, repeat it, give a wrong or empty one, lack a code, repeat it, or
    // pair a code with an error. Each gets the same 400 text reply, and none ends the wait.
    const char *targets[] = {
        "/auth_callback",
        "/auth_callback?code=c",
        "/auth_callback?state=state-1&state=state-1&code=c",
        "/auth_callback?state=wrong&code=c",
        "/auth_callback?state=&code=c",
        "/auth_callback?state=state-1&code=c&error=access_denied",
        "/auth_callback?state=state-1",
        "/auth_callback?state=state-1&code=a&code=b",
    };
    for (const char *target : targets) {
        SCOPED_TRACE(target);
        const BrowserHop hop = get(target);
        EXPECT_EQ(hop.status, 400);
        EXPECT_EQ(hop.body, kRefusal);
        EXPECT_EQ(hop.header("Content-Type"), "text/plain");
    }
    // Other paths answer 404. So does a POST to the callback path, so only a GET reaches the
    // callback checks.
    EXPECT_EQ(get("/elsewhere").status, 404);
    httplib::Client post("127.0.0.1", server.port());
    const auto posted = post.Post("/auth_callback?state=state-1&code=c", "", "text/plain");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 404);
    EXPECT_TRUE(stillWaiting());
    cancel = true;
    // After all the refusals, only the cancel flag ends the wait, and it reports "cancelled".
    EXPECT_EQ(waiting.get().error.code, QStringLiteral("cancelled"));
}

// Any local user can reach the callback while a sign-in waits. A head without end is refused at its
// bound, and a request that is no GET is answered before its body, which is never read (the library
// kept both whole); the callback still gets through.
TEST_F(CallbackTest, HeadsAndBodiesFromOutsideAreBounded)
{
    startWaiting();
    // Keeps the reply's first line, its status line, so the test does not depend on the headers or
    // body that follow.
    const auto statusLine = [](const std::string &answer) { return answer.substr(0, answer.find("\r\n")); };
    std::string head = "GET /auth_callback?state=state-1&code=c HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // Each filler line is 10 + 1000 + 2 = 1012 bytes, so the head passes 1 MiB with no blank line
    // ever ending it.
    while (head.size() < 1024 * 1024)
        head += "X-Filler: " + std::string(1000, 'x') + "\r\n";
    const struct
    {
        const char *name;
        std::string bytes;
        const char *status;
    } cases[] = {
        {"a head without end", head, "HTTP/1.1 431 Request Header Fields Too Large"},
        {"a body of 100 MiB announced",
         "POST /auth_callback HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 104857600\r\n\r\n",
         "HTTP/1.1 404 Not Found"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses a fresh raw connection. readUntil takes only the reply's head.
        zttest::RawSocket connection(server.port());
        ASSERT_TRUE(connection.send(c.bytes));
        // The 100 MiB case sends no body at all, so its 404 shows the answer comes without waiting
        // for one.
        EXPECT_EQ(statusLine(connection.readUntil("\r\n\r\n")), c.status);
    }
    EXPECT_TRUE(stillWaiting());
    // After both, a valid callback still ends the wait. The browser stays held until teardown
    // answers it with 303.
    std::future<BrowserHop> held = getLater("/auth_callback?state=state-1&code=c");
    const WaitResult result = waiting.get();
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.code, QStringLiteral("c"));
    server.teardown();
    EXPECT_EQ(held.get().status, 303);
}

TEST_F(CallbackTest, AcceptedCodeHoldsTheBrowserUntilTheAttemptEnds)
{
    startWaiting();
    // The code is percent-decoded: %2B becomes '+' and %20 becomes a space, giving "a+b c".
    std::future<BrowserHop> held = getLater("/auth_callback?state=state-1&code=a%2Bb%20c");
    const WaitResult result = waiting.get();
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.code, QStringLiteral("a+b c"));
    // The browser gets no reply within 100 ms while the attempt goes on after the code was handed
    // out.
    EXPECT_EQ(held.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);

    // Another callback, even a valid one, is refused while the first is held.
    EXPECT_EQ(get("/auth_callback?state=state-1&code=other").status, 400);
    EXPECT_EQ(get("/auth_callback?state=state-1&error=access_denied").status, 400);

    // Teardown releases the held browser with a 303 to the flow's resultUrl. It carries an empty
    // body and headers that forbid caching, any content and a referrer.
    server.teardown();
    const BrowserHop hop = held.get();
    EXPECT_EQ(hop.status, 303);
    EXPECT_EQ(hop.header("Location"), "http://127.0.0.1:9/result/f-1");
    EXPECT_EQ(hop.header("Cache-Control"), "no-store");
    EXPECT_EQ(hop.header("Content-Security-Policy"), "default-src 'none'");
    EXPECT_EQ(hop.header("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(hop.body, "");
}

TEST_F(CallbackTest, DeclineEndsTheWaitAndLocksOutLaterCallbacks)
{
    startWaiting();
    // An error with no code ends the wait as login_failed, with the decline message.
    std::future<BrowserHop> held = getLater("/auth_callback?state=state-1&error=access_denied");
    const WaitResult result = waiting.get();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error.code, QStringLiteral("login_failed"));
    EXPECT_EQ(result.error.message, QStringLiteral("Browser sign-in was declined."));
    // A code arriving after the decline does not override it.
    EXPECT_EQ(get("/auth_callback?state=state-1&code=late").status, 400);
    // The late code was not stored, so the decline stands.
    EXPECT_TRUE(state.code.isEmpty());
    server.teardown();
    EXPECT_EQ(held.get().status, 303);
}

TEST_F(CallbackTest, ExpiredFlowTimesOutAtOnce)
{
    QJsonObject flow = pendingLogin.value(QStringLiteral("authFlow")).toObject();
    // The flow ended five seconds ago, so waitForCode must report a timeout without any callback.
    // The 30 s bound turns a hang into a failure.
    flow.insert(QStringLiteral("expiresAt"), isoIn(-5));
    pendingLogin.insert(QStringLiteral("authFlow"), flow);
    startWaiting();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const WaitResult result = waiting.get();
    EXPECT_EQ(result.error.code, QStringLiteral("login_failed"));
    EXPECT_EQ(result.error.message, QStringLiteral("Browser sign-in timed out."));
}

// The service names the flow's end: one thousands of years away is waited for like any other,
// without the deadline overflowing the clock's range.
TEST_F(CallbackTest, AFlowEndingFarAwayIsWaitedFor)
{
    QJsonObject flow = pendingLogin.value(QStringLiteral("authFlow")).toObject();
    // Year 9999 as the flow's end. The callback must still be accepted rather than the wait
    // failing at once.
    flow.insert(QStringLiteral("expiresAt"), QStringLiteral("9999-12-31T23:59:59.000Z"));
    pendingLogin.insert(QStringLiteral("authFlow"), flow);
    startWaiting();
    std::future<BrowserHop> held = getLater("/auth_callback?state=state-1&code=far");
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const WaitResult result = waiting.get();
    EXPECT_TRUE(result.ok) << result.error.message.toStdString();
    EXPECT_EQ(result.code, QStringLiteral("far"));
    server.teardown();
    EXPECT_EQ(held.get().status, 303);
}

TEST_F(CallbackTest, CancelStopsTheServerAndReleasesTheBrowser)
{
    startWaiting();
    std::future<BrowserHop> held = getLater("/auth_callback?state=state-1&code=c");
    ASSERT_TRUE(eventually([this] {
        // `accepted` is guarded by state.mutex, so it is read under the lock.
        std::lock_guard<std::mutex> lock(state.mutex);
        return state.accepted;
    }));
    EXPECT_TRUE(waiting.get().ok);
    // Cancelling after the code was handed out releases the held browser and stops the listener.
    // No teardown is called here, and stoppedByWatcher must record that the cancel flag did the
    // stopping.
    cancel = true;
    ASSERT_EQ(held.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(held.get().status, 303);
    EXPECT_TRUE(eventually([this] { return state.listenerEnded.load(); }));
    EXPECT_TRUE(state.stoppedByWatcher);
    // A status of 0 means no HTTP answer came, since the port no longer listens.
    EXPECT_EQ(get("/auth_callback?state=state-1&code=c").status, 0);
}

TEST_F(CallbackTest, ResumedAttemptDoesNotTakeAnotherPort)
{
    httplib::Server competitor;
    // The competitor holds a loopback port. Binding to it must fail with callback_unavailable
    // rather than move to another port, and port() stays 0.
    const int taken = competitor.bind_to_any_port("127.0.0.1");
    ASSERT_GT(taken, 0);
    OperationError error;
    EXPECT_FALSE(server.bind(taken, error));
    EXPECT_EQ(error.code, QStringLiteral("callback_unavailable"));
    EXPECT_EQ(error.message,
        QStringLiteral("Cannot open the sign-in callback. Retry after closing the competing application."));
    EXPECT_EQ(server.port(), 0);
}

TEST_F(CallbackTest, BoundButNeverStartedLeavesNoPortBehind)
{
    OperationError error;
    ASSERT_TRUE(server.bind(0, error));
    const int port = server.port();
    // A bind that was never started must still free its port at teardown, so a second server can
    // bind the same number.
    server.teardown();
    std::atomic<bool> otherCancel{false};
    AuthCallbackState other(otherCancel, pendingLogin);
    AuthCallbackServer again(client, other);
    EXPECT_TRUE(again.bind(port, error)) << error.message.toStdString();
}

TEST_F(CallbackTest, ListensOnTheLoopbackAddressOnly)
{
    startWaiting();
    // Lists listening TCP sockets (-l, -t) with numeric addresses (-n) and no header line (-H).
    FILE *pipe = popen("ss -ltnH 2>/dev/null", "r");
    ASSERT_NE(pipe, nullptr);
    std::string listing;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe))
        listing += buffer;
    const int status = pclose(pipe);
    if (status != 0 || listing.empty()) {
        // Cancel before skipping, so the future's destructor does not wait on the running
        // waitForCode.
        cancel = true;
        GTEST_SKIP() << "ss is not available";
    }
    // The trailing space keeps port 4100 from matching inside 41000.
    const std::string port = ":" + std::to_string(server.port()) + " ";
    int lines = 0;
    size_t at = 0;
    while ((at = listing.find(port, at)) != std::string::npos) {
        const size_t start = listing.rfind(' ', at);
        EXPECT_EQ(listing.substr(start + 1, at - start - 1), "127.0.0.1");
        ++lines;
        at += port.size();
    }
    // Exactly one listener on this port. A second one on another address would raise the count.
    EXPECT_EQ(lines, 1) << listing;
    cancel = true;
}

class BrowserRoundTrip : public CallbackTest
{
protected:
    // Opens an authorization at the fake for this callback, as the sign-in does, and hands the
    // sign-in page to the browser.
    void openWith(ScriptedBrowser &browser)
    {
        // Bound first, because the redirect URI given to the fake must carry the chosen port.
        ASSERT_TRUE(server.bind(0, bindError));
        const nlohmann::json opened = fake.openAuthorization({{"state", "state-1"},
            {"redirectUri", server.redirectUri().toStdString()}, {"codeChallenge", "x"}, {"nonce", "n"}});
        // The fake's flow goes into pendingLogin before start, so the server has its expiry and
        // resultUrl.
        pendingLogin.insert(QStringLiteral("authFlow"),
            QJsonDocument::fromJson(QByteArray::fromStdString(opened["authFlow"].dump())).object());
        server.start();
        // The browser opens only after start, so its callback finds the server listening.
        browser.open(opened["browserUrl"].get<std::string>());
        waiting = std::async(std::launch::async, [this] {
            WaitResult result;
            result.ok = server.waitForCode(result.code, result.error);
            return result;
        });
    }

    zttest::FakeAccountService fake;
};

TEST_F(BrowserRoundTrip, Modes)
{
    struct Case
    {
        const char *name;
        ScriptedBrowser::Mode mode;
        const char *errorCode; // null: a code
        std::vector<int> callbackStatuses;
    };
    const Case cases[] = {
        {"approve", ScriptedBrowser::Mode::Approve, nullptr, {303}},
        {"decline", ScriptedBrowser::Mode::Decline, "login_failed", {303}},
        {"twice", ScriptedBrowser::Mode::Twice, nullptr, {400, 303}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cancel = false;
        std::atomic<bool> localCancel{false};
        // Each case builds its own login, state and cancel flag. The fixture's server is never
        // bound in this test.
        QJsonObject login{{QStringLiteral("state"), QStringLiteral("state-1")}};
        AuthCallbackState localState(localCancel, login);
        // Each case has a server of its own.
        AuthCallbackServer local(client, localState);
        ASSERT_TRUE(local.bind(0, bindError));
        const nlohmann::json opened = fake.openAuthorization({{"state", "state-1"},
            {"redirectUri", local.redirectUri().toStdString()}, {"codeChallenge", "x"}, {"nonce", "n"}});
        login.insert(QStringLiteral("authFlow"),
            QJsonDocument::fromJson(QByteArray::fromStdString(opened["authFlow"].dump())).object());
        local.start();
        ScriptedBrowser browser(c.mode);
        browser.open(opened["browserUrl"].get<std::string>());
        QString code;
        OperationError error;
        // The wait runs on this thread, since the scripted browser acts on its own.
        const bool ok = local.waitForCode(code, error);
        EXPECT_EQ(ok, c.errorCode == nullptr) << error.message.toStdString();
        if (c.errorCode)
            EXPECT_EQ(error.code, QLatin1String(c.errorCode));
        else
            EXPECT_TRUE(code.startsWith(QLatin1String("c_")));
        // The second of two callbacks is refused at once, beside the held first one.
        if (c.mode == ScriptedBrowser::Mode::Twice)
            EXPECT_TRUE(eventually([&browser] { return browser.answeredCallbacks() >= 1; }));
        local.teardown();
        browser.wait();
        std::vector<int> statuses;
        for (const BrowserHop &hop : browser.callbacks())
            statuses.push_back(hop.status);
        // Callbacks may finish in any order, so the statuses are sorted in descending order: Twice
        // gives {400, 303}.
        std::sort(statuses.begin(), statuses.end(), std::greater<int>());
        EXPECT_EQ(statuses, c.callbackStatuses);
        // The browser follows the redirect to the fake's result page, which answers 200.
        EXPECT_EQ(browser.result().status, 200);
        EXPECT_NE(browser.result().url.find(fake.issuerUrl() + "/result/"), std::string::npos);
    }
}

TEST_F(BrowserRoundTrip, WrongStateKeepsWaitingAndNeverTimesOut)
{
    ScriptedBrowser wrong(ScriptedBrowser::Mode::WrongState);
    // A flow lifetime of 2, so the wait ends soon after the single refused callback.
    fake.setFlowLifetime(2);
    openWith(wrong);
    wrong.wait();
    ASSERT_EQ(wrong.callbacks().size(), 1u);
    EXPECT_EQ(wrong.callbacks()[0].status, 400);
    EXPECT_EQ(wrong.callbacks()[0].body, kRefusal);
    const WaitResult result = waiting.get();
    EXPECT_EQ(result.error.message, QStringLiteral("Browser sign-in timed out."));

    // Never mode opens the page and sends no callback at all. The opened URL is only recorded.
    ScriptedBrowser never(ScriptedBrowser::Mode::Never);
    never.open("http://127.0.0.1:9/never");
    EXPECT_EQ(never.opened().size(), 1u);
    EXPECT_TRUE(never.callbacks().empty());
}

} // namespace file_authcallback_test
