// Requests that call the editor run beside the reading of standard input, in process with a client
// that writes while the read loop runs: a ping is answered while a call waits for whatever listens
// on a stale record's port (the call then ends at its deadline), at most eight calls run and a
// ninth is refused at once, and the answer to a prompt reaches its call while another call waits.

#include "fakeeditor.h"
#include "mcp/callrunner.h"
#include "mcp/mcpserver.h"
#include "mcp/resources.h"
#include "mcptestsupport.h"
#include "seerix/loopharness.h"
#include "support/stalelistener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace calls_test {

using namespace mcp_stdio_http;
using mcp_test::CapturedChannel;
using mcp_test::FakeAnswer;
using mcp_test::FakeEditor;
using mcp_test::ScopedStateDir;
using mcp_test::ScopedTimeouts;
using zttest::StaleListener;

std::string call(int id, const std::string &tool, const Json &arguments = Json::object())
{
    return compactJson(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", tool}, {"arguments", arguments}}}}) +
           "\n";
}

std::string ping(int id)
{
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})" "\n";
}

std::string pong(int id)
{
    return R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","result":{}})";
}

// The read loop on a thread of its own over input the test writes while it runs.
class Session
{
public:
    Session() : m_channel(&m_input), m_loop([this] { serveMessages(m_state); }) {}
    ~Session() { end(); }

    void write(const std::string &lines) { m_input.push(lines); }
    // Closes the input and waits for the loop (and the calls still running) to end.
    void end()
    {
        if (!m_loop.joinable())
            return;
        m_input.close();
        m_loop.join();
        shutdownServer(m_state);
    }
    bool waitForLines(std::size_t count) const { return m_channel.waitForLines(count); }
    std::set<std::string> subscribedUris()
    {
        const std::lock_guard<std::mutex> lock(m_state.mutex);
        return m_state.subscribedUris;
    }
    std::vector<std::string> lines() const { return m_channel.lines(); }
    // The answer with this id among the lines written, parsed; null when there is none.
    Json answer(int id) const
    {
        for (const std::string &line : lines()) {
            const Json message = Json::parse(line, nullptr, false);
            if (message.is_object() && !message.contains("method") && message.value("id", Json()) == Json(id))
                return message;
        }
        return nullptr;
    }

private:
    bridge_test::BlockingInput m_input;
    CapturedChannel m_channel;
    McpServerState m_state;
    std::thread m_loop;
};

// The structured content's error of a tool answer.
std::string toolError(const Json &answer)
{
    return answer.is_object() ? stringMember(objectMember(objectMember(answer, "result"), "structuredContent"), "error")
                              : std::string();
}

// A stale record whose port trickles its answers: the trickled answer would take ten seconds, the
// call's deadline ends it after two.
class StaleCalls : public ::testing::Test
{
protected:
    void SetUp() override { stateDir.advertise(listener.record()); }

    ScopedStateDir stateDir;
    ScopedTimeouts timeouts{std::chrono::seconds(2), std::chrono::seconds(2)};
    StaleListener listener{StaleListener::Answer::Trickle, true, std::chrono::milliseconds(50)};
};

TEST_F(StaleCalls, APingIsAnsweredWhileACallWaitsForAStaleEditor)
{
    Session session;
    session.write(call(1, "zentrel_list_probe_slots"));
    session.write(ping(2));
    ASSERT_TRUE(session.waitForLines(1));
    EXPECT_EQ(session.lines()[0], pong(2));
    ASSERT_TRUE(session.waitForLines(2));
    EXPECT_EQ(toolError(session.answer(1)), "HTTP request failed (4).");
    session.end();
    EXPECT_EQ(session.lines().size(), 2u);
    EXPECT_TRUE(listener.waitForAbandoned(1));
}

TEST_F(StaleCalls, AtMostEightCallsRunAndANinthIsRefusedAtOnce)
{
    Session session;
    for (int id = 1; id <= 9; ++id)
        session.write(call(id, "zentrel_list_probe_slots"));
    session.write(ping(10));
    ASSERT_TRUE(session.waitForLines(2));
    EXPECT_EQ(session.lines()[0],
              R"({"error":{"code":-32603,"data":null,"message":"Too many requests in progress."},"id":9,"jsonrpc":"2.0"})");
    EXPECT_EQ(session.lines()[1], pong(10));
    ASSERT_TRUE(session.waitForLines(10));
    for (int id = 1; id <= 8; ++id)
        EXPECT_EQ(toolError(session.answer(id)), "HTTP request failed (4).") << id;
    // Once they have ended, calls run again.
    session.write(call(11, "zentrel_resources_list"));
    ASSERT_TRUE(session.waitForLines(11));
    EXPECT_EQ(session.answer(11)["result"]["isError"], false);
    EXPECT_TRUE(listener.waitForAbandoned(8));
}

TEST(Calls, APromptsAnswerReachesItsCallWhileAnotherCallWaits)
{
    ScopedStateDir stateDir;
    ScopedTimeouts timeouts(std::chrono::seconds(30), std::chrono::seconds(30));
    // The session ends after the fake editor, whose end lets the held answer go.
    Session session;
    FakeEditor editor;
    stateDir.advertise(editor.record());
    editor.answer("GET", "/api/v1/status", {200, R"({"connected":false})"});
    editor.answer("GET", "/api/v1/available-devices",
                  {200, R"({"connected":false,"currentDevice":null,"deviceCount":1,"devices":[{"name":"Hub","serial":"S1"}],"ok":true})"});
    editor.answer("POST", "/api/v1/apply-preset-patch", {200, R"({"ok":true,"revision":4})"});
    FakeAnswer held{200, R"({"ok":true,"slots":[]})"};
    held.held = true;
    editor.answer("GET", "/api/v1/probe-slots", held);

    session.write(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{"elicitation":{}}}})" "\n");
    session.write(call(2, "zentrel_list_probe_slots"));
    session.write(call(3, "zentrel_preset_patch", {{"expectedRevision", 3}, {"patch", Json::array()}}));
    ASSERT_TRUE(session.waitForLines(2));
    const Json prompt = Json::parse(session.lines()[1]);
    EXPECT_EQ(prompt["method"], "elicitation/create");
    EXPECT_EQ(prompt["id"], 1);
    // An answer to nothing asked is dropped while the prompt waits; a request is served.
    session.write(R"({"jsonrpc":"2.0","id":"1","result":{"action":"accept","content":{"selection":"serial:S1"}}})" "\n");
    session.write(ping(4));
    ASSERT_TRUE(session.waitForLines(3));
    EXPECT_EQ(session.lines()[2], pong(4));
    session.write(R"({"jsonrpc":"2.0","id":1,"result":{"action":"accept","content":{"selection":"work_offline"}}})" "\n");
    ASSERT_TRUE(session.waitForLines(4));
    const Json patched = session.answer(3);
    EXPECT_EQ(patched["result"]["structuredContent"]["warnings"],
              Json::array({"Zentrel Editor is disconnected. Continuing offline for this MCP session."}));
    // The other call still waits for the editor.
    EXPECT_TRUE(session.answer(2).is_null());
    editor.releaseHeld();
    ASSERT_TRUE(session.waitForLines(5));
    EXPECT_EQ(session.answer(2)["result"]["isError"], false);
    session.end();
    EXPECT_EQ(session.lines().size(), 5u);
}

// Calls started back to back while one worker is idle: the idle worker takes one and the other
// gets a worker of its own, so it runs while the first one is held (it used to wait behind it
// when the idle worker had not yet woken for the first). Repeated: the wake-up is a race.
TEST(Calls, CallsStartedTogetherRunTogether)
{
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        CallRunner runner;
        std::mutex mutex;
        std::condition_variable changed;
        bool warmedUp = false;
        bool released = false;
        bool secondRan = false;
        ASSERT_TRUE(runner.start([&] {
            const std::lock_guard<std::mutex> lock(mutex);
            warmedUp = true;
            changed.notify_all();
        }));
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return warmedUp; });
        }
        while (runner.running() != 0)
            std::this_thread::yield();
        // One worker, idle now.
        ASSERT_TRUE(runner.start([&] {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return released; });
        }));
        ASSERT_TRUE(runner.start([&] {
            const std::lock_guard<std::mutex> lock(mutex);
            secondRan = true;
            changed.notify_all();
        }));
        std::unique_lock<std::mutex> lock(mutex);
        // The bound only ends a failing run.
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return secondRan; }));
        released = true;
        changed.notify_all();
        lock.unlock();
        runner.finish();
    }
}

// A subscription whose read of the resource is slow and an unsubscription sent after it: the
// unsubscription ends first, and the subscription that ends later no longer subscribes the client
// (it did when calls ended in any order). A later subscription subscribes again.
TEST(Calls, AnUnsubscriptionSentAfterASlowSubscriptionStands)
{
    ScopedStateDir stateDir;
    ScopedTimeouts timeouts(std::chrono::seconds(30), std::chrono::seconds(30));
    Session session;
    FakeEditor editor;
    stateDir.advertise(editor.record());
    FakeAnswer held{200, R"({"connected":false,"ok":true})"};
    held.held = true;
    editor.answerInTurn("GET", "/api/v1/status", {held, {200, R"({"connected":false,"ok":true})"}});
    const std::string uri = kStatusUri;
    session.write(R"({"jsonrpc":"2.0","id":1,"method":"resources/subscribe","params":{"uri":")" + uri + R"("}})" "\n");
    session.write(R"({"jsonrpc":"2.0","id":2,"method":"resources/unsubscribe","params":{"uri":")" + uri + R"("}})" "\n");
    ASSERT_TRUE(session.waitForLines(1));
    EXPECT_EQ(session.answer(2)["result"], Json::object());
    editor.releaseHeld();
    ASSERT_TRUE(session.waitForLines(2));
    EXPECT_EQ(session.answer(1)["result"], Json::object());
    EXPECT_TRUE(session.subscribedUris().empty());

    session.write(R"({"jsonrpc":"2.0","id":3,"method":"resources/subscribe","params":{"uri":")" + uri + R"("}})" "\n");
    ASSERT_TRUE(session.waitForLines(3));
    EXPECT_EQ(session.subscribedUris(), std::set<std::string>{uri});
    session.end();
}

} // namespace calls_test
