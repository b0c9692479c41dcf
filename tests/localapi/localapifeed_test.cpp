// The change feed in process: MCP sessions with their subscriptions and idle time, the long poll
// with its time-out, wake-ups and limits, and the server's bounded change log. The clock is a
// manual one: nothing here waits for real time.

#include "localapitestkit.h"

#include "localapi/localapirouter.h"
#include "tests/support/localapi/localapifakes.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>

#include <future>
#include <memory>

namespace localapifeed_test {

using namespace localapi_test;
using localapi_fakes::FakeApiAccount;
using localapi_fakes::FakeApiHandlers;
using localapi_fakes::ManualApiClock;

// The router takes any URI string as a notice; these two tell a filtered session apart from an
// unfiltered one.
const QString kStatus = QStringLiteral("zentrel-mcp://status");
const QString kPortNames = QStringLiteral("zentrel-mcp://port-names");

// One router over fake handlers and a fake account, sharing a manual clock with the test, so the
// test moves time by hand and reads the deadlines that waiting polls set.
struct FeedRig
{
    std::shared_ptr<ManualApiClock> clock = std::make_shared<ManualApiClock>();
    FakeApiHandlers handlers;
    FakeApiAccount account;
    std::unique_ptr<LocalApiRouter> router;

    // Limits default to LocalApiLimits(); tests lower maxSessions, workerThreads or
    // maxLoggedChanges to reach those caps with only a few calls.
    explicit FeedRig(LocalApiLimits limits = LocalApiLimits())
        : router(std::make_unique<LocalApiRouter>(&handlers, &account, clock, limits))
    {
        router->setAuthToken(kToken);
    }

    // The window and the server hear the same notice, as the window posts it.
    void notify(const QString &uri) { router->notifyResourceChanged(quint64(handlers.changes.post(uri)), uri); }
    // Posts every document URI twice; one call moves the latest number by 10 (see the registration
    // test), so the list holds five URIs and each shows up only once in answers.
    void notifyDocumentChange()
    {
        for (int i = 0; i < 2; ++i) {
            for (const QString &uri : ResourceChangeLog::documentResourceUris())
                notify(uri);
        }
    }

    // Expects 200; the body carries the new session id and the log position it starts from.
    QJsonObject registerSession()
    {
        const ApiResponse answer = router->handle(request("POST", "/api/v1/mcp-sessions/register"));
        EXPECT_EQ(answer.status, 200);
        return bodyOf(answer);
    }
    ApiResponse subscribe(const QString &sessionId, const QByteArray &uris)
    {
        // The body is built as text: uris must already be a JSON array, and sessionId is put in
        // without escaping.
        return router->handle(request("POST", "/api/v1/mcp-sessions/subscriptions", {},
                                      R"({"sessionId":")" + sessionId.toUtf8() + R"(","subscribedUris":)" + uris + "}"));
    }
    ApiResponse poll(const QString &sessionId, Query extra = {})
    {
        // sessionId comes first and extra parameters are appended; a request without sessionId has
        // to be built directly, as the query-order test does.
        Query query = {{"sessionId", sessionId}};
        query.insert(query.end(), extra.begin(), extra.end());
        return router->handle(request("GET", "/api/v1/mcp-sessions/resource-changes", query));
    }
    // A poll on a thread of its own, returned once it waits.
    std::future<ApiResponse> pollInBackground(const QString &sessionId, Query extra = {})
    {
        // The count before the call shows when this poll, and not some earlier one, has started to
        // wait.
        const int waitingBefore = router->waitingPollCount();
        auto future = std::async(std::launch::async, [this, sessionId, extra] { return poll(sessionId, extra); });
        QElapsedTimer bound;
        bound.start();
        // Spins in 1 ms steps, bounded by 20 s of real time, until the router reports one more
        // waiting poll; a poll that answers at once never raises the count, and the expectation
        // below then fails.
        while (router->waitingPollCount() == waitingBefore && bound.elapsed() < 20000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(router->waitingPollCount(), waitingBefore + 1);
        return future;
    }
};

// Reads changedResources as strings; a missing field gives an empty list.
QStringList uris(const QJsonObject &answer)
{
    QStringList list;
    for (const QJsonValue &value : answer.value("changedResources").toArray())
        list << value.toString();
    return list;
}

// A zero wait reports without blocking whether the poll has answered.
bool isReady(std::future<ApiResponse> &future)
{
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

TEST(LocalApiFeed, TwoRegistrationsAreTwoSessionsWithTheWindowsLog)
{
    FeedRig rig;
    rig.notifyDocumentChange();
    const QJsonObject first = rig.registerSession();
    const QJsonObject second = rig.registerSession();
    EXPECT_NE(first.value("sessionId"), second.value("sessionId"));
    // The session id is 36 characters long.
    EXPECT_EQ(first.value("sessionId").toString().size(), 36);
    EXPECT_EQ(rig.router->sessionCount(), 2);
    EXPECT_EQ(first.value("ok"), QJsonValue(true));
    // Sequence numbers come back as JSON strings, not numbers.
    EXPECT_EQ(first.value("sinceSeq"), QJsonValue("0"));
    EXPECT_EQ(first.value("latestSeq"), QJsonValue("10"));
    // A fresh registration lists everything logged so far, with each URI once and in
    // documentResourceUris order.
    EXPECT_EQ(uris(first), ResourceChangeLog::documentResourceUris());
}

TEST(LocalApiFeed, APollWithoutWaitingAnswersAtOnceWithTimedOutFalse)
{
    FeedRig rig;
    const QString id = rig.registerSession().value("sessionId").toString();
    // One pass with an empty log and one after a status notice; both answer at once.
    for (bool withChanges : {false, true}) {
        SCOPED_TRACE(withChanges);
        if (withChanges)
            rig.notify(kStatus);
        const ApiResponse answer = rig.poll(id, {{"timeoutMs", "0"}});
        ASSERT_EQ(answer.status, 200);
        const QJsonObject body = bodyOf(answer);
        // timedOut stays false whether or not changes were found, since timeoutMs 0 never waits.
        EXPECT_EQ(body.value("timedOut"), QJsonValue(false));
        EXPECT_EQ(body.value("sessionId"), QJsonValue(id));
        EXPECT_EQ(uris(body), withChanges ? QStringList{kStatus} : QStringList());
    }
    // No deadline was set on the manual clock, so neither poll entered the wait.
    EXPECT_TRUE(rig.clock->deadlines().empty()) << "nothing waited";
}

// The second two-pass burst of 10 notices moves the number from 10 to 20, and a poll from 10 lists
// each of the five URIs once.
TEST(LocalApiFeed, AfterOneDocumentChangeThePollListsTheFiveUrisOnceInOrder)
{
    FeedRig rig;
    rig.notifyDocumentChange();
    const QJsonObject registration = rig.registerSession();
    const QString since = registration.value("latestSeq").toString();
    rig.notifyDocumentChange();
    const QJsonObject answer = bodyOf(rig.poll(registration.value("sessionId").toString(), {{"sinceSeq", since}}));
    EXPECT_EQ(uris(answer), ResourceChangeLog::documentResourceUris());
    EXPECT_EQ(answer.value("sinceSeq"), QJsonValue(since));
    EXPECT_EQ(answer.value("latestSeq"), QJsonValue("20"));
    EXPECT_EQ(answer.value("timedOut"), QJsonValue(false));
}

// Errors follow the order of the checks: missing sessionId, then blank sessionId, sinceSeq,
// timeoutMs, and only then the session lookup; cases carry a bad later parameter to show the
// earlier check wins.
TEST(LocalApiFeed, ThePollChecksItsQueryInOrder)
{
    FeedRig rig;
    const QString id = rig.registerSession().value("sessionId").toString();
    const struct
    {
        const char *name;
        Query query;
        int status;
        const char *error;
    } cases[] = {
        {"no session", {{"sinceSeq", "x"}}, 400, "sessionId query parameter is required."},
        {"blank session", {{"sessionId", "  "}, {"sinceSeq", "x"}}, 400, "sessionId query parameter must be non-empty."},
        {"bad sinceSeq", {{"sessionId", id}, {"sinceSeq", "x"}, {"timeoutMs", "x"}}, 400,
         "sinceSeq query parameter must be a non-negative integer."},
        {"negative timeout", {{"sessionId", id}, {"timeoutMs", "-1"}}, 400,
         "timeoutMs query parameter must be a non-negative integer."},
        {"unknown session", {{"sessionId", "nobody"}, {"timeoutMs", "0"}}, 404, "Unknown MCP session."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ApiResponse answer = rig.router->handle(request("GET", "/api/v1/mcp-sessions/resource-changes", c.query));
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(bodyOf(answer), apiErrorObject(QString::fromLatin1(c.error)));
    }
    // The id is trimmed.
    EXPECT_EQ(rig.poll(QStringLiteral(" ") + id + QStringLiteral(" "), {{"timeoutMs", "0"}}).status, 200);
}

TEST(LocalApiFeed, APollWaitsAtMost60000MsAndASecondPollOnTheSessionIsRefused)
{
    FeedRig rig;
    const QString id = rig.registerSession().value("sessionId").toString();
    auto waiting = rig.pollInBackground(id, {{"timeoutMs", "100000"}});
    // Read after the poll is waiting; the manual clock has not moved, so this is the poll's start
    // time and the deadline sits 60000 ms past it even though 100000 was asked for.
    const qint64 start = rig.clock->steadyMs();
    ASSERT_EQ(rig.clock->deadlines().size(), 1u);
    EXPECT_EQ(rig.clock->deadlines().front() - start, 60000);

    // A second poll on the same session is refused with 409 while the first is outstanding, even
    // one that would not wait.
    const ApiResponse second = rig.poll(id, {{"timeoutMs", "0"}});
    EXPECT_EQ(second.status, 409);
    EXPECT_EQ(bodyOf(second), apiErrorObject("Only one outstanding long-poll request is allowed per MCP session."));

    // Just before its deadline the poll looks again and goes on waiting; at it, it answers.
    rig.clock->advance(59999);
    QElapsedTimer bound;
    bound.start();
    // Advancing 59999 ms wakes the poll, which finds its deadline not reached and sets a second
    // one; waiting for that second deadline shows it went back to waiting.
    while (rig.clock->deadlines().size() < 2 && bound.elapsed() < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(rig.clock->deadlines().size(), 2u);
    EXPECT_FALSE(isReady(waiting));
    // The last millisecond reaches the deadline, and the poll answers timedOut true with no URIs.
    rig.clock->advance(1);
    const ApiResponse answer = waiting.get();
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(bodyOf(answer).value("timedOut"), QJsonValue(true));
    EXPECT_TRUE(uris(bodyOf(answer)).isEmpty());
    EXPECT_EQ(rig.poll(id, {{"timeoutMs", "0"}}).status, 200) << "the session is free again";
}

// Two sessions wait from the same point; one status notice wakes both, and the session subscribed
// only to port names answers with an empty list and timedOut false.
TEST(LocalApiFeed, ANoticeWakesThePollAndTheFilterKeepsOtherUrisOut)
{
    FeedRig rig;
    const QString all = rig.registerSession().value("sessionId").toString();
    const QString portNamesOnly = rig.registerSession().value("sessionId").toString();
    ASSERT_EQ(rig.subscribe(portNamesOnly, R"(["zentrel-mcp://port-names"])").status, 200);
    // Both polls start from the current end of the log, so only notices posted after this are
    // listed.
    const QString since = QString::number(rig.router->latestSeq());

    auto allPoll = rig.pollInBackground(all, {{"sinceSeq", since}});
    auto filteredPoll = rig.pollInBackground(portNamesOnly, {{"sinceSeq", since}});
    rig.notify(kStatus);
    for (auto *future : {&allPoll, &filteredPoll}) {
        const QJsonObject answer = bodyOf(future->get());
        EXPECT_EQ(answer.value("timedOut"), QJsonValue(false));
        EXPECT_EQ(uris(answer), future == &allPoll ? QStringList{kStatus} : QStringList());
    }
    // The sinceSeq given now covers both notices, but the filtered session lists only the
    // port-names one.
    rig.notify(kPortNames);
    EXPECT_EQ(uris(bodyOf(rig.poll(portNamesOnly, {{"sinceSeq", since}, {"timeoutMs", "0"}}))),
              QStringList{kPortNames});
}

TEST(LocalApiFeed, SubscriptionsReplaceTheSetAndABadListKeepsTheOldOne)
{
    FeedRig rig;
    const QString id = rig.registerSession().value("sessionId").toString();
    // Duplicate URIs are accepted and echoed back as sent, not merged.
    const ApiResponse accepted = rig.subscribe(id, R"(["zentrel-mcp://port-names","zentrel-mcp://port-names"])");
    EXPECT_EQ(accepted.status, 200);
    EXPECT_EQ(accepted.body, QByteArray(R"({"ok":true,"sessionId":")") + id.toUtf8() +
                                 R"(","subscribedUris":["zentrel-mcp://port-names","zentrel-mcp://port-names"]})");

    const struct
    {
        const char *name;
        QByteArray body;
        const char *error;
    } refused[] = {
        {"empty string", R"({"sessionId":"ID","subscribedUris":[""]})", "subscribedUris entries must be non-empty strings."},
        {"number", R"({"sessionId":"ID","subscribedUris":[1]})", "subscribedUris entries must be non-empty strings."},
        {"blank string after a good one", R"({"sessionId":"ID","subscribedUris":["zentrel-mcp://status","  "]})",
         "subscribedUris entries must be non-empty strings."},
        {"not an array", R"({"sessionId":"ID","subscribedUris":"zentrel-mcp://status"})", "subscribedUris must be an array."},
        {"no list", R"({"sessionId":"ID"})", "subscribedUris must be an array."},
        {"no session", R"({"subscribedUris":[]})", "sessionId must be a non-empty string."},
        {"session a number", R"({"sessionId":5,"subscribedUris":[]})", "sessionId must be a non-empty string."},
        {"array body", R"([])", "Request body must be a JSON object."},
    };
    // No refused body changes the session's set; the polls after the loop still see only port
    // names.
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        QByteArray body = c.body;
        // The real session id replaces ID, so each body's only fault is the one its case names.
        body.replace("ID", id.toUtf8());
        const ApiResponse answer = rig.router->handle(request("POST", "/api/v1/mcp-sessions/subscriptions", {}, body));
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(bodyOf(answer), apiErrorObject(QString::fromLatin1(c.error)));
    }
    // Still only the port names.
    rig.notify(kStatus);
    rig.notify(kPortNames);
    // With no sinceSeq both notices are in range, but only the subscribed port-names URI is
    // listed.
    EXPECT_EQ(uris(bodyOf(rig.poll(id, {{"timeoutMs", "0"}}))), QStringList{kPortNames});

    // A URI with a blank in front is kept as sent and so never matches.
    ASSERT_EQ(rig.subscribe(id, R"([" zentrel-mcp://status"])").status, 200);
    // The padded status URI matches nothing, and port names are no longer subscribed, so the list
    // is empty.
    EXPECT_TRUE(uris(bodyOf(rig.poll(id, {{"timeoutMs", "0"}}))).isEmpty());
    // An empty list follows everything.
    ASSERT_EQ(rig.subscribe(id, "[]").status, 200);
    // Both logged notices come back in the order they were posted.
    EXPECT_EQ(uris(bodyOf(rig.poll(id, {{"timeoutMs", "0"}}))), (QStringList{kStatus, kPortNames}));
    EXPECT_EQ(rig.subscribe(QStringLiteral("nobody"), "[]").status, 404);
}

TEST(LocalApiFeed, ASessionIdleForMoreThanAMinuteIsGone)
{
    FeedRig rig;
    const QString kept = rig.registerSession().value("sessionId").toString();
    const QString idle = rig.registerSession().value("sessionId").toString();
    // The kept session's poll at 30000 ms renews its use time; the idle one was last used when it
    // registered.
    rig.clock->advance(30000);
    ASSERT_EQ(rig.poll(kept, {{"timeoutMs", "0"}}).status, 200);
    rig.clock->advance(30000);
    // 60000 ms is not yet more than a minute.
    ASSERT_EQ(rig.poll(idle, {{"timeoutMs", "0"}}).status, 200);
    // After 61000 ms more, both sessions have been idle for over a minute (kept since 30000 ms,
    // idle since 60000 ms), so both are gone and the count ends at 0.
    rig.clock->advance(61000);

    // The same 404 body comes back from subscribe, poll and delete, with error written before ok.
    const QByteArray gone = R"({"error":"Unknown MCP session.","ok":false})";
    EXPECT_EQ(rig.subscribe(idle, "[]").body, gone);
    EXPECT_EQ(rig.poll(idle, {{"timeoutMs", "0"}}).body, gone);
    const ApiResponse deleted = rig.router->handle(
        request("POST", "/api/v1/mcp-sessions/delete", {}, R"({"sessionId":")" + idle.toUtf8() + R"("})"));
    EXPECT_EQ(deleted.status, 404);
    EXPECT_EQ(deleted.body, gone);
    EXPECT_EQ(rig.router->sessionCount(), 0);
}

// Live sessions are capped: a registration beyond the cap ends the session idle the longest; one
// whose poll runs is never ended for it.
TEST(LocalApiFeed, RegistrationsBeyondTheCapEndTheOldestIdleSession)
{
    LocalApiLimits limits;
    // With a cap of 3, the fourth registration must end one session.
    limits.maxSessions = 3;
    FeedRig rig(limits);
    // Registered 10 ms apart, so each has its own last-use time; the first is the oldest but will
    // be waiting on a poll.
    const QString polling = rig.registerSession().value("sessionId").toString();
    rig.clock->advance(10);
    const QString older = rig.registerSession().value("sessionId").toString();
    rig.clock->advance(10);
    const QString newer = rig.registerSession().value("sessionId").toString();
    rig.clock->advance(10);
    auto waiting = rig.pollInBackground(polling, {{"timeoutMs", "60000"}});

    // older is the longest-idle session that is not polling, so it is the one ended.
    const QString fourth = rig.registerSession().value("sessionId").toString();
    EXPECT_EQ(rig.router->sessionCount(), 3);
    EXPECT_EQ(rig.subscribe(older, "[]").status, 404) << "the oldest idle one went";
    for (const QString &kept : {newer, fourth})
        EXPECT_EQ(rig.subscribe(kept, "[]").status, 200);

    // Using a session makes it the newest: the other one goes next.
    rig.clock->advance(10);
    // Subscribing renews newer, which leaves fourth as the longest-idle session without a poll.
    ASSERT_EQ(rig.subscribe(newer, "[]").status, 200);
    rig.clock->advance(10);
    rig.registerSession();
    EXPECT_EQ(rig.subscribe(fourth, "[]").status, 404);
    EXPECT_EQ(rig.subscribe(newer, "[]").status, 200);
    // The notice wakes the first session's poll, which answers 200 because that session outlived
    // both evictions.
    rig.notify(kStatus);
    EXPECT_EQ(waiting.get().status, 200) << "the polling session was never ended";

    // Only polling sessions left: the registration is refused, nothing ends.
    LocalApiLimits one;
    one.maxSessions = 1;
    // A cap of one whose only session is waiting: the registration finds nothing to end and gets
    // 503.
    FeedRig full(one);
    auto only = full.pollInBackground(full.registerSession().value("sessionId").toString());
    const ApiResponse refused = full.router->handle(request("POST", "/api/v1/mcp-sessions/register"));
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(bodyOf(refused), apiErrorObject("Too many MCP sessions."));
    full.notify(kStatus);
    EXPECT_EQ(only.get().status, 200);

    // The editor's own cap holds against a flood of registrations.
    FeedRig flooded;
    // Three times the default cap of registrations still leaves exactly the cap.
    for (int i = 0; i < 3 * LocalApiLimits().maxSessions; ++i)
        flooded.registerSession();
    EXPECT_EQ(flooded.router->sessionCount(), LocalApiLimits().maxSessions);
}

TEST(LocalApiFeed, AWaitingPollKeepsItsSessionFromPruningAndDeleteEndsIt)
{
    FeedRig rig;
    const QString id = rig.registerSession().value("sessionId").toString();
    auto waiting = rig.pollInBackground(id, {{"timeoutMs", "60000"}});
    // The registration after 59000 ms runs the pruning, and both sessions remain.
    rig.clock->advance(59000);
    rig.registerSession(); // prunes
    EXPECT_EQ(rig.router->sessionCount(), 2);

    const ApiResponse deleted = rig.router->handle(
        request("POST", "/api/v1/mcp-sessions/delete", {}, R"({"sessionId":" )" + id.toUtf8() + R"( "})"));
    EXPECT_EQ(deleted.status, 200);
    EXPECT_EQ(deleted.body, QByteArray(R"({"ok":true,"sessionId":")") + id.toUtf8() + R"("})");
    // After the delete, the notice wakes the waiting poll, which finds its session gone and
    // answers 404.
    rig.notify(kStatus);
    const ApiResponse answer = waiting.get();
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(bodyOf(answer), apiErrorObject("Unknown MCP session."));
}

TEST(LocalApiFeed, PollsBeyondTheFreeWorkersAreRefusedAtOnce)
{
    LocalApiLimits limits;
    // With 4 workers, two polls can wait here and a third is refused at once.
    limits.workerThreads = 4;
    FeedRig rig(limits);
    std::vector<std::future<ApiResponse>> waiting;
    for (int i = 0; i < 2; ++i)
        waiting.push_back(rig.pollInBackground(rig.registerSession().value("sessionId").toString()));
    const QString third = rig.registerSession().value("sessionId").toString();
    const ApiResponse refused = rig.poll(third);
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(bodyOf(refused), apiErrorObject("Too many concurrent long polls."));
    // A poll with timeoutMs 0 takes no waiting slot, so this limit does not apply to it.
    EXPECT_EQ(rig.poll(third, {{"timeoutMs", "0"}}).status, 200) << "a poll that does not wait still answers";

    rig.notify(kStatus);
    for (auto &future : waiting)
        EXPECT_EQ(future.get().status, 200);
    EXPECT_EQ(rig.router->waitingPollCount(), 0);
    // The refused poll left its session free; with a change logged it answers without waiting.
    EXPECT_EQ(uris(bodyOf(rig.poll(third))), QStringList{kStatus});
}

TEST(LocalApiFeed, StoppingWakesThePollsAndResetForgetsSessionsAndLog)
{
    FeedRig rig;
    rig.notify(kStatus);
    const QString id = rig.registerSession().value("sessionId").toString();
    // sinceSeq 1 skips the single logged notice, so the poll finds nothing and waits.
    auto waiting = rig.pollInBackground(id, {{"sinceSeq", "1"}});
    // beginStop wakes the waiting poll, which answers 503 instead of a change list.
    rig.router->beginStop();
    const ApiResponse answer = waiting.get();
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(bodyOf(answer), apiErrorObject("Loopback interface is stopping."));

    // reset drops every session and the log, and brings latestSeq back to 0, so the old id becomes
    // unknown.
    rig.router->reset();
    EXPECT_EQ(rig.router->sessionCount(), 0);
    EXPECT_EQ(rig.router->loggedChangeCount(), 0);
    EXPECT_EQ(rig.router->latestSeq(), 0u);
    EXPECT_EQ(rig.poll(id, {{"timeoutMs", "0"}}).status, 404);
    // The window's numbering goes on; the server takes it up again.
    rig.notify(kPortNames);
    // The window's counter stood at 1, so its next notice is numbered 2, and the router takes that
    // as its latest.
    EXPECT_EQ(rig.router->latestSeq(), 2u);
}

TEST(LocalApiFeed, TheLogKeepsTheNewestNoticesAndRecentAnswersStayTheSame)
{
    LocalApiLimits limits;
    // With room for 8, twenty notices leave numbers 13 to 20 in the log.
    limits.maxLoggedChanges = 8;
    FeedRig rig(limits);
    const QString id = rig.registerSession().value("sessionId").toString();
    const QStringList cycle = {QStringLiteral("a://1"), QStringLiteral("a://2"), QStringLiteral("a://3")};
    for (int i = 0; i < 20; ++i)
        rig.notify(cycle[i % 3]);
    EXPECT_EQ(rig.router->loggedChangeCount(), 8);
    EXPECT_EQ(rig.router->latestSeq(), 20u);

    // Kept: 13..20 = 1 2 3 1 2 3 1 2 (by i % 3 of 12..19).
    const struct
    {
        const char *since;
        QStringList expected;
    } cases[] = {
        {"0", {cycle[0], cycle[1], cycle[2]}},
        {"12", {cycle[0], cycle[1], cycle[2]}},
        {"17", {cycle[2], cycle[0], cycle[1]}},
        {"19", {cycle[1]}},
        {"20", {}},
        {"99", {}},
    };
    // 0 reaches before the tail and 12 starts exactly at it, so both list each URI once in
    // first-seen order; 17 gets numbers 18 to 20 (3 1 2), 19 gets only 20, and 20 or anything
    // higher gets nothing.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.since);
        EXPECT_EQ(uris(bodyOf(rig.poll(id, {{"sinceSeq", c.since}, {"timeoutMs", "0"}}))), c.expected);
    }

    LocalApiLimits defaults;
    FeedRig large(defaults);
    for (int i = 0; i < 5000; ++i)
        large.notify(cycle[i % 3]);
    // Five thousand notices under the default limits leave 4096 in the log.
    EXPECT_EQ(large.router->loggedChangeCount(), 4096);
}

// A client whose sinceSeq lies before the log's tail may have missed any notice: it hears that
// every resource the log has named changed (within its subscription), not only those still kept.
TEST(LocalApiFeed, AClientBehindTheLogsTailHearsThatEverythingChanged)
{
    LocalApiLimits limits;
    limits.maxLoggedChanges = 8;
    FeedRig rig(limits);
    const QString id = rig.registerSession().value("sessionId").toString();
    rig.notify(QStringLiteral("a://early")); // 1
    const QStringList cycle = {QStringLiteral("a://1"), QStringLiteral("a://2"), QStringLiteral("a://3")};
    for (int i = 0; i < 20; ++i)
        rig.notify(cycle[i % 3]); // 2..21; 14..21 kept
    const QStringList everything = {QStringLiteral("a://early"), cycle[0], cycle[1], cycle[2]};
    // 0 and 12 start before the tail at 14 (number 13 was dropped), so both hear every URI ever
    // logged, the early one included; 13 starts at the tail and hears only what is kept.
    EXPECT_EQ(uris(bodyOf(rig.poll(id, {{"sinceSeq", "0"}, {"timeoutMs", "0"}}))), everything);
    EXPECT_EQ(uris(bodyOf(rig.poll(id, {{"sinceSeq", "12"}, {"timeoutMs", "0"}}))), everything);
    EXPECT_EQ(uris(bodyOf(rig.poll(id, {{"sinceSeq", "13"}, {"timeoutMs", "0"}}))), (QStringList{cycle[0], cycle[1], cycle[2]}));
    EXPECT_EQ(uris(bodyOf(rig.poll(id, {{"sinceSeq", "20"}, {"timeoutMs", "0"}}))), QStringList{cycle[1]});

    // The subscription also filters the answer for a client behind the tail: 0 hears only the
    // early URI, while 13 has no kept early notice and hears nothing.
    ASSERT_EQ(rig.subscribe(id, R"(["a://early"])").status, 200);
    EXPECT_EQ(uris(bodyOf(rig.poll(id, {{"sinceSeq", "0"}, {"timeoutMs", "0"}}))), QStringList{"a://early"});
    EXPECT_EQ(uris(bodyOf(rig.poll(id, {{"sinceSeq", "13"}, {"timeoutMs", "0"}}))), QStringList());

    // Forgotten with the log.
    rig.router->reset();
    const QString again = rig.registerSession().value("sessionId").toString();
    rig.notify(cycle[0]);
    // After reset, the early URIs are not reported even for 0; only the new notice is.
    EXPECT_EQ(uris(bodyOf(rig.poll(again, {{"sinceSeq", "0"}, {"timeoutMs", "0"}}))), QStringList{cycle[0]});
}

// Out-of-order notices are all logged; a poll lists those above sinceSeq in arrival order,
// latestSeq is the highest number, and a notice with an empty URI is not logged at all.
TEST(LocalApiFeed, NoticesOutOfOrderAreStillCollectedByNumber)
{
    FeedRig rig;
    const QString id = rig.registerSession().value("sessionId").toString();
    rig.router->notifyResourceChanged(10, QStringLiteral("a://ten"));
    rig.router->notifyResourceChanged(4, QStringLiteral("a://four"));
    rig.router->notifyResourceChanged(12, QStringLiteral("a://twelve"));
    rig.router->notifyResourceChanged(13, QString()); // ignored
    EXPECT_EQ(rig.router->latestSeq(), 12u);
    EXPECT_EQ(rig.router->loggedChangeCount(), 3);
    EXPECT_EQ(uris(bodyOf(rig.poll(id, {{"sinceSeq", "5"}, {"timeoutMs", "0"}}))),
              (QStringList{QStringLiteral("a://ten"), QStringLiteral("a://twelve")}));
    EXPECT_EQ(uris(bodyOf(rig.poll(id, {{"sinceSeq", "3"}, {"timeoutMs", "0"}}))),
              (QStringList{QStringLiteral("a://ten"), QStringLiteral("a://four"), QStringLiteral("a://twelve")}));
}

} // namespace localapifeed_test
