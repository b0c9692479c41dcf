// The subscriptions and the resource-change poller against the fake editor's change feed: the
// session it keeps, what it re-reads, what it announces and what not, an editor that goes, comes
// back or is replaced, the pause after a refusal, and the end of the session at unsubscribe and at
// shutdown. Every wait is for a condition (a request in the fake editor's log, a line written);
// the pauses are measured on the log's arrival times.

#include "fakeeditor.h"
#include "mcp/dispatch.h"
#include "mcp/editorclient.h"
#include "mcp/mcpserver.h"
#include "mcp/resourcepoller.h"
#include "mcptestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace poller_test {

using namespace mcp_stdio_http;
using mcp_test::CapturedChannel;
using mcp_test::FakeAnswer;
using mcp_test::FakeEditor;
using mcp_test::LoggedRequest;
using mcp_test::ScopedPollerTimings;
using mcp_test::ScopedStateDir;
using mcp_test::ScopedTimeouts;
using namespace std::chrono_literals;

const std::string kStatus = "zentrel-mcp://status";
const std::string kSnapshot = "zentrel-mcp://document-snapshot";
const std::string kPreset = "zentrel-mcp://current-preset";

const char kChangesPath[] = "/api/v1/mcp-sessions/resource-changes";

// The routes of the fake editor that the tests' resources read.
void scriptResources(FakeEditor &editor)
{
    editor.answer("GET", "/api/v1/status",
                  {200, R"({"connected":false,"syncStatus":0,"syncStatusName":"Not connected"})"});
    editor.answer("GET", "/api/v1/document-snapshot", {200, R"({"ok":true,"revision":1,"rows":[]})"});
    editor.answer("GET", "/api/v1/current-preset", {200, R"({"ok":true,"preset":{},"revision":1})"});
}

class Poller : public ::testing::Test
{
protected:
    Poller()
    {
        scriptResources(*editor);
        stateDir.advertise(editor->record());
    }
    void TearDown() override { shutdownServer(state); }

    // The method's answer; it must be {}.
    void call(const std::string &method, const std::string &uri)
    {
        const std::string id = method + " " + uri;
        dispatchMessage(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", {{"uri", uri}}}}, state);
        for (const std::string &line : channel.lines()) {
            const Json message = Json::parse(line);
            if (message.value("id", Json()) == id) {
                EXPECT_EQ(message.value("result", Json()), Json::object()) << line;
                return;
            }
        }
        ADD_FAILURE() << "no answer to " << id;
    }
    void subscribe(const std::string &uri) { call("resources/subscribe", uri); }
    void unsubscribe(const std::string &uri) { call("resources/unsubscribe", uri); }

    // The URIs announced so far, in order.
    std::vector<std::string> announced() const
    {
        std::vector<std::string> uris;
        for (const std::string &line : channel.lines()) {
            const Json message = Json::parse(line);
            if (message.value("method", "") == "notifications/resources/updated") {
                EXPECT_EQ(message["params"].size(), 1u);
                uris.push_back(message["params"]["uri"]);
            }
        }
        return uris;
    }
    bool announcedCount(std::size_t count) const
    {
        return FakeEditor::waitFor([&] { return announced().size() >= count; });
    }

    // The poller waits in a poll of `editor` for the changes after `since`.
    static bool pollingSince(const FakeEditor &editor, std::uint64_t since)
    {
        return FakeEditor::waitFor([&] {
            const std::vector<LoggedRequest> polls = editor.requests("GET", kChangesPath);
            if (polls.empty() || editor.waitingPolls() != 1)
                return false;
            const auto it = polls.back().params.find("sinceSeq");
            return it != polls.back().params.end() && it->second == std::to_string(since);
        });
    }
    bool polling() const { return pollingSince(*editor, editor->latestSeq()); }

    ScopedStateDir stateDir;
    ScopedTimeouts timeouts;
    ScopedPollerTimings pollerTimings{50ms, 500};
    std::unique_ptr<FakeEditor> editor = std::make_unique<FakeEditor>();
    CapturedChannel channel;
    McpServerState state;
};

TEST(ResourceFingerprint, TheSynchronisationStateAloneIsNoChange)
{
    struct Case
    {
        std::string uri;
        const char *payload;
        const char *fingerprint;
    };
    const Case cases[] = {
        {kStatus, R"({"editor":{"connected":true,"syncStatus":3,"syncStatusName":"In sync"},"ok":true})",
         R"({"editor":{"connected":true},"ok":true})"},
        {kStatus, R"({"ok":false,"editorAvailable":false})", R"({"editor":{},"editorAvailable":false,"ok":false})"},
        {kStatus, R"({"editor":"text","ok":true})", R"({"editor":{},"ok":true})"},
        {kSnapshot, R"({"editor":{"syncStatus":3},"b":[1, 2],"a":"x"})", R"({"a":"x","b":[1,2],"editor":{"syncStatus":3}})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.payload);
        EXPECT_EQ(resourceFingerprint(c.uri, Json::parse(c.payload)), c.fingerprint);
    }
}

TEST_F(Poller, TheFirstSubscriptionRegistersPushesRereadsAndAnnouncesNothingUnchanged)
{
    editor->postChange(kPreset); // the editor has logged a notice before
    subscribe(kStatus);
    EXPECT_TRUE(state.pollerRunning);
    ASSERT_TRUE(polling());

    const std::vector<std::string> sessions = editor->sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(editor->subscriptionsOf(sessions[0]), std::set<std::string>{kStatus});
    // One read at subscription, one re-read by the poller after registering, then the poll from
    // the registration's latest number on.
    std::vector<std::string> routes;
    for (const LoggedRequest &sent : editor->requests()) {
        if (sent.path != "/healthz" && routes.size() < 5)
            routes.push_back(sent.method + " " + sent.path);
    }
    EXPECT_EQ(routes, (std::vector<std::string>{"GET /api/v1/status", "POST /api/v1/mcp-sessions/register",
                                                "POST /api/v1/mcp-sessions/subscriptions", "GET /api/v1/status",
                                                "GET /api/v1/mcp-sessions/resource-changes"}));
    const LoggedRequest poll = editor->requests("GET", kChangesPath).back();
    EXPECT_EQ(poll.params.find("sinceSeq")->second, "1");
    EXPECT_EQ(poll.params.find("timeoutMs")->second, "500");
    EXPECT_EQ(poll.params.find("sessionId")->second, sessions[0]);
    EXPECT_TRUE(announced().empty());
    EXPECT_EQ(channel.lines().size(), 1u);

    // A second subscription is sent to the editor at the next iteration, in the same session.
    subscribe(kSnapshot);
    ASSERT_TRUE(FakeEditor::waitFor([&] { return editor->subscriptionsOf(sessions[0]).size() == 2; }));
    EXPECT_EQ(editor->sessions(), sessions);
    ASSERT_TRUE(polling());
    EXPECT_TRUE(announced().empty());
    EXPECT_EQ(editor->requests("POST", "/api/v1/mcp-sessions/register").size(), 1u);
}

TEST_F(Poller, AnnouncesEachChangedContentOnceAndNothingElse)
{
    subscribe(kStatus);
    subscribe(kSnapshot);
    ASSERT_TRUE(FakeEditor::waitFor([&] {
        const std::vector<std::string> sessions = editor->sessions();
        return sessions.size() == 1 && editor->subscriptionsOf(sessions[0]).size() == 2;
    }));
    ASSERT_TRUE(polling());

    struct Step
    {
        const char *name;
        const char *statusBody;   // nullptr: unchanged
        const char *snapshotBody; // nullptr: unchanged
        std::vector<std::string> notices;
        std::vector<std::string> expected;
    };
    const Step steps[] = {
        {"a document edit", nullptr, R"({"ok":true,"revision":2,"rows":[]})", {kStatus, kSnapshot, kPreset}, {kSnapshot}},
        {"notices without a change of content", nullptr, nullptr, {kStatus, kSnapshot, kStatus, kSnapshot}, {}},
        {"the synchronisation state alone", R"({"connected":false,"syncStatus":3,"syncStatusName":"In sync"})", nullptr,
         {kStatus}, {}},
        {"a change of the status", R"({"connected":true,"syncStatus":3,"syncStatusName":"In sync"})", nullptr,
         {kStatus}, {kStatus}},
        {"a change without its notice is not seen yet", nullptr, R"({"ok":true,"revision":3,"rows":[]})", {kPreset}, {}},
        {"until a notice comes", nullptr, nullptr, {kSnapshot}, {kSnapshot}},
    };
    std::size_t seen = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        if (step.statusBody)
            editor->answer("GET", "/api/v1/status", {200, step.statusBody});
        if (step.snapshotBody)
            editor->answer("GET", "/api/v1/document-snapshot", {200, step.snapshotBody});
        for (const std::string &uri : step.notices)
            editor->postChange(uri);
        // The poller has re-read what changed, announced it and polls again from the last notice.
        ASSERT_TRUE(polling());
        const std::vector<std::string> all = announced();
        EXPECT_EQ(std::vector<std::string>(all.begin() + std::ptrdiff_t(seen), all.end()), step.expected);
        seen = all.size();
    }
    EXPECT_EQ(editor->requests("POST", "/api/v1/mcp-sessions/register").size(), 1u);
}

TEST_F(Poller, AChangeWhileASubscriptionWaitsForTheNextIterationIsAnnounced)
{
    // The poll runs with the set it was given until a notice ends it: a subscription made
    // meanwhile joins the editor's session only at the next iteration.
    ScopedPollerTimings longPoll(50ms, 30000);
    subscribe(kStatus);
    ASSERT_TRUE(polling());
    const std::string session = editor->sessions().at(0);

    subscribe(kSnapshot);
    EXPECT_EQ(editor->subscriptionsOf(session), std::set<std::string>{kStatus});
    editor->answer("GET", "/api/v1/document-snapshot", {200, R"({"ok":true,"revision":2,"rows":[]})"});
    editor->postChange(kSnapshot);

    // The running poll ends with no change of its set; the poller sends the larger set and finds
    // the snapshot differs from what the subscription read.
    ASSERT_TRUE(announcedCount(1));
    ASSERT_TRUE(polling());
    EXPECT_EQ(editor->subscriptionsOf(session), (std::set<std::string>{kSnapshot, kStatus}));
    EXPECT_EQ(announced(), std::vector<std::string>{kSnapshot});

    // Subscribed when nothing changes: read again when it joins the session, not announced.
    subscribe(kPreset);
    editor->postChange(kStatus);
    ASSERT_TRUE(FakeEditor::waitFor([&] { return editor->subscriptionsOf(session).size() == 3; }));
    ASSERT_TRUE(polling());
    EXPECT_EQ(editor->requests("GET", "/api/v1/current-preset").size(), 2u);
    EXPECT_EQ(announced(), std::vector<std::string>{kSnapshot});

    // The last poll is ended by a notice once shutdown has deleted the session.
    std::thread shutdown([this] { shutdownServer(state); });
    ASSERT_TRUE(FakeEditor::waitFor([&] { return editor->requests("POST", "/api/v1/mcp-sessions/delete").size() == 1; }));
    editor->postChange(kStatus);
    shutdown.join();
}

TEST_F(Poller, AnEditorThatStopsAnsweringIsAnnouncedOnceAndAgainWhenItIsBack)
{
    subscribe(kStatus);
    subscribe(kSnapshot);
    ASSERT_TRUE(FakeEditor::waitFor([&] {
        const std::vector<std::string> sessions = editor->sessions();
        return sessions.size() == 1 && editor->subscriptionsOf(sessions[0]).size() == 2;
    }));
    ASSERT_TRUE(polling());

    // The health route stops answering; the running poll still reports a change.
    editor->answer("GET", "/healthz", {503, R"({"ok":false})"});
    editor->postChange(kStatus);
    ASSERT_TRUE(announcedCount(2));
    // Searching: the health route is asked again and again, and nothing more is announced.
    const std::size_t checks = editor->requests("GET", "/healthz").size();
    ASSERT_TRUE(FakeEditor::waitFor([&] { return editor->requests("GET", "/healthz").size() >= checks + 3; }));
    std::vector<std::string> expected = {kStatus, kSnapshot};
    EXPECT_EQ(announced(), expected);
    const std::string unavailable = compactJson(fetchResource(kSnapshot));
    EXPECT_NE(unavailable.find("not reachable"), std::string::npos);

    // Back: a new session, and both resources, whose content is there again, are announced.
    editor->forget("GET", "/healthz");
    ASSERT_TRUE(announcedCount(4));
    ASSERT_TRUE(polling());
    expected.insert(expected.end(), {kSnapshot, kStatus});
    EXPECT_EQ(announced(), expected);
    EXPECT_EQ(editor->requests("POST", "/api/v1/mcp-sessions/register").size(), 2u);
}

TEST_F(Poller, ARestartedEditorGetsANewSessionAndWhatDiffersIsAnnounced)
{
    subscribe(kStatus);
    subscribe(kSnapshot);
    ASSERT_TRUE(FakeEditor::waitFor([&] {
        const std::vector<std::string> sessions = editor->sessions();
        return sessions.size() == 1 && editor->subscriptionsOf(sessions[0]).size() == 2;
    }));
    ASSERT_TRUE(polling());

    // The new run (new port, new owner) is advertised, then the old one ends during its poll.
    auto restarted = std::make_unique<FakeEditor>();
    scriptResources(*restarted);
    EditorDiscoveryRecord record = restarted->record("owner-2");
    record.updatedAtMs += 5000;
    record.pid += 1;
    stateDir.advertise(record);
    editor.reset();

    ASSERT_TRUE(pollingSince(*restarted, 0));
    const std::vector<std::string> sessions = restarted->sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(restarted->subscriptionsOf(sessions[0]), (std::set<std::string>{kSnapshot, kStatus}));
    // The status carries the editor's discovery details; the snapshot is the same as before.
    EXPECT_EQ(announced(), std::vector<std::string>{kStatus});

    // The new run's notices are followed.
    restarted->answer("GET", "/api/v1/document-snapshot", {200, R"({"ok":true,"revision":9,"rows":[]})"});
    restarted->postChange(kSnapshot);
    ASSERT_TRUE(pollingSince(*restarted, 1));
    EXPECT_EQ(announced(), (std::vector<std::string>{kStatus, kSnapshot}));
    shutdownServer(state);
}

TEST_F(Poller, TheLastUnsubscribeEndsTheSessionAndTheNextSubscriptionStartsOne)
{
    subscribe(kStatus);
    ASSERT_TRUE(polling());
    const std::string session = editor->sessions().at(0);

    unsubscribe(kStatus);
    const std::vector<LoggedRequest> deletes = editor->requests("POST", "/api/v1/mcp-sessions/delete");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].body, R"({"sessionId":")" + session + R"("})");
    EXPECT_TRUE(editor->sessions().empty());
    {
        const std::lock_guard<std::mutex> lock(state.mutex);
        EXPECT_TRUE(state.subscribedUris.empty());
        EXPECT_TRUE(state.fingerprints.empty());
    }
    // The poll running then ends; the poller goes idle without asking anything more.
    ASSERT_TRUE(FakeEditor::waitFor([&] {
        const std::lock_guard<std::mutex> lock(state.mutex);
        return editor->waitingPolls() == 0 && state.sessionId.empty() && state.editorKey.empty() && state.latestSeq == 0;
    }));
    EXPECT_EQ(editor->requests("POST", "/api/v1/mcp-sessions/register").size(), 1u);
    EXPECT_TRUE(announced().empty());

    subscribe(kSnapshot);
    ASSERT_TRUE(polling());
    const std::vector<std::string> sessions = editor->sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_NE(sessions[0], session);
    EXPECT_EQ(editor->subscriptionsOf(sessions[0]), std::set<std::string>{kSnapshot});
}

TEST_F(Poller, UnsubscribingOneOfTwoSendsTheSmallerSet)
{
    subscribe(kStatus);
    subscribe(kSnapshot);
    ASSERT_TRUE(FakeEditor::waitFor([&] {
        const std::vector<std::string> sessions = editor->sessions();
        return sessions.size() == 1 && editor->subscriptionsOf(sessions[0]).size() == 2;
    }));
    unsubscribe(kSnapshot);
    ASSERT_TRUE(FakeEditor::waitFor([&] { return editor->subscriptionsOf(editor->sessions().at(0)).size() == 1; }));
    EXPECT_EQ(editor->subscriptionsOf(editor->sessions().at(0)), std::set<std::string>{kStatus});
    EXPECT_TRUE(editor->requests("POST", "/api/v1/mcp-sessions/delete").empty());
    // A notice for the URI given up announces nothing.
    editor->answer("GET", "/api/v1/document-snapshot", {200, R"({"ok":true,"revision":5,"rows":[]})"});
    editor->postChange(kSnapshot);
    editor->postChange(kStatus);
    ASSERT_TRUE(polling());
    EXPECT_TRUE(announced().empty());
}

TEST_F(Poller, AfterARefusalTheNextTryComesNoSoonerThanASecondLater)
{
    ScopedPollerTimings realPause(1000ms, 500);
    struct Case
    {
        const char *name;
        const char *method;
        const char *path;
        FakeAnswer refusal;
    };
    const Case cases[] = {
        {"an older editor without the feed", "POST", "/api/v1/mcp-sessions/register",
         {404, R"({"error":"Not found.","ok":false})"}},
        {"a refused subscription update", "POST", "/api/v1/mcp-sessions/subscriptions",
         {400, R"({"error":"subscribedUris must be an array.","ok":false})"}},
        {"a refused poll", "GET", kChangesPath, {404, R"({"error":"Unknown MCP session.","ok":false})"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeEditor refusing;
        scriptResources(refusing);
        refusing.answer(c.method, c.path, c.refusal);
        stateDir.advertise(refusing.record());
        McpServerState caseState;
        CapturedChannel caseChannel;
        subscribeResource(caseState, kStatus);
        ASSERT_TRUE(FakeEditor::waitFor([&] { return refusing.requests("POST", "/api/v1/mcp-sessions/register").size() >= 3; }));
        shutdownServer(caseState);

        const std::vector<LoggedRequest> refused = refusing.requests(c.method, c.path);
        const std::vector<LoggedRequest> registers = refusing.requests("POST", "/api/v1/mcp-sessions/register");
        ASSERT_GE(refused.size(), 2u);
        for (std::size_t i = 1; i < registers.size(); ++i) {
            // The iteration after each refusal starts with a registration.
            EXPECT_GE(registers[i].at - refused[i - 1].at, 1000ms) << "iteration " << i;
        }
        // Each iteration re-read the status at most twice (when a new session took the
        // subscription, and after the refusal); it never changed, so nothing was announced.
        EXPECT_LE(refusing.requests("GET", "/api/v1/status").size(), 2 * registers.size() + 2);
        for (const std::string &line : caseChannel.lines())
            EXPECT_EQ(line.find("notifications/"), std::string::npos) << line;
    }
}

TEST_F(Poller, ShutdownDuringAPollEndsWithThatPoll)
{
    ScopedPollerTimings longPoll(50ms, 5000);
    subscribe(kStatus);
    ASSERT_TRUE(polling());
    const std::string session = editor->sessions().at(0);
    EXPECT_EQ(editor->requests("GET", kChangesPath).back().params.find("timeoutMs")->second, "5000");

    std::thread shutdown([this] { shutdownServer(state); });
    // Shutdown deletes the session before it waits for the poller; the poll then ends (here woken
    // by a notice before its 5000 ms have passed).
    ASSERT_TRUE(FakeEditor::waitFor([&] { return editor->requests("POST", "/api/v1/mcp-sessions/delete").size() == 1; }));
    editor->postChange(kStatus);
    shutdown.join();

    EXPECT_FALSE(state.pollerRunning);
    EXPECT_EQ(state.pollerThread, nullptr);
    EXPECT_EQ(editor->requests("POST", "/api/v1/mcp-sessions/delete")[0].body, R"({"sessionId":")" + session + R"("})");
    // Nothing followed the poll but the shutdown's own health check and delete: no re-read, no
    // new session, no announcement.
    const std::vector<LoggedRequest> all = editor->requests();
    const auto lastPoll = std::find_if(all.rbegin(), all.rend(), [](const LoggedRequest &r) { return r.path == kChangesPath; });
    ASSERT_NE(lastPoll, all.rend());
    std::vector<std::string> after;
    for (auto it = all.rbegin(); it != lastPoll; ++it)
        after.insert(after.begin(), it->path);
    EXPECT_EQ(after, (std::vector<std::string>{"/healthz", "/api/v1/mcp-sessions/delete"}));
    EXPECT_EQ(editor->requests("GET", kChangesPath).size(), 1u);
    EXPECT_TRUE(announced().empty());
}

} // namespace poller_test
