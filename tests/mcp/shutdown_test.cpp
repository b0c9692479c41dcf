// The end of input: the read loop ends, the poller is woken and joined, and the change-feed
// session is deleted at the editor that holds it, and only there.

#include "fakeeditor.h"
#include "mcp/editorclient.h"
#include "mcp/mcpserver.h"
#include "mcptestsupport.h"

#include <gtest/gtest.h>

namespace shutdown_test {

using namespace mcp_stdio_http;
using mcp_test::FakeEditor;
using mcp_test::LoggedRequest;
using mcp_test::ScopedStateDir;
using mcp_test::ScopedStreams;
using mcp_test::ScopedTimeouts;

// Each test gets a scoped state directory that advertises the fake editor's record, scoped
// timeouts, and a fresh McpServerState; the fixture members are built in the order declared.
class Shutdown : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stateDir.advertise(editor.record());
        // A successful answer at the delete endpoint means a request sent there is logged and
        // answered, so the tests can count deletes.
        editor.answer("POST", "/api/v1/mcp-sessions/delete", {200, R"({"ok":true})"});
    }

    // Only the session-delete requests from the fake editor's log.
    std::vector<LoggedRequest> deletes() const { return editor.requests("POST", "/api/v1/mcp-sessions/delete"); }

    ScopedStateDir stateDir;
    ScopedTimeouts timeouts;
    FakeEditor editor;
    McpServerState state;
};

TEST_F(Shutdown, TheEndOfInputDeletesTheSessionAtItsEditorAndStopsThePoller)
{
    state.sessionId = "session-7";
    // The key comes from the same record the state directory advertises, so the session counts as
    // belonging to the editor that is found.
    state.editorKey = editorInstanceKey(editor.record());
    state.syncedUris = {"zentrel-mcp://status"};
    state.subscribedUris = {"zentrel-mcp://status"};
    state.latestSeq = 12;
    // A poller idling until it is told to stop.
    bool pollerSawStop = false;
    // The flag is set before the thread starts, so only the thread itself can turn it back to
    // false.
    state.pollerRunning = true;
    state.pollerThread = std::make_unique<std::thread>([this, &pollerSawStop] {
        std::unique_lock<std::mutex> lock(state.mutex);
        // The thread leaves this wait only once stopRequested is set under state.mutex and wakeup
        // is notified; otherwise joining it in shutdownServer would block for good.
        state.wakeup.wait(lock, [this] { return state.stopRequested; });
        pollerSawStop = true;
        state.pollerRunning = false;
    });

    ScopedStreams streams(R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n");
    // Returns once the single ping is answered and the input runs out.
    serveMessages(state);
    shutdownServer(state);

    EXPECT_EQ(streams.output(), R"({"id":1,"jsonrpc":"2.0","result":{}})" "\n");
    EXPECT_TRUE(pollerSawStop);
    EXPECT_FALSE(state.pollerRunning);
    // A null thread pointer shows the poller was joined and released, not just told to stop.
    EXPECT_EQ(state.pollerThread, nullptr);
    EXPECT_TRUE(state.stopRequested);
    EXPECT_EQ(state.sessionId, "");
    EXPECT_TRUE(state.syncedUris.empty());
    EXPECT_EQ(state.latestSeq, 0u);
    const std::vector<LoggedRequest> sent = deletes();
    // Exactly one delete is sent, carrying the stored session id and the fake editor's token.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, R"({"sessionId":"session-7"})");
    EXPECT_EQ(sent[0].auth, FakeEditor::kToken);
}

TEST_F(Shutdown, DeletesNothingWithoutASessionOrAtAnotherEditor)
{
    struct Case
    {
        const char *name;
        std::string sessionId;
        std::string editorKey;
    };
    const Case cases[] = {
        {"no session", "", editorInstanceKey(editor.record())},
        {"a session of an editor since restarted", "session-7", editorInstanceKey(editor.record("an-earlier-run"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state per case, so one case's session cannot leak into the next.
        McpServerState caseState;
        caseState.sessionId = c.sessionId;
        caseState.editorKey = c.editorKey;
        shutdownServer(caseState);
        EXPECT_TRUE(caseState.stopRequested);
        EXPECT_TRUE(deletes().empty());
    }
    // Without a session nothing at all was asked of the editor.
    const std::vector<LoggedRequest> all = editor.requests();
    // The log holds one request in all, the health check, so neither case sent a delete.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].path, "/healthz");
}

} // namespace shutdown_test
