// The built zentrel-mcp as an AI client runs it: lines in through a pipe, lines out through a
// pipe, the exit status when the input closes, a client that stops reading, and the debugging wait.

#include "fakeeditor.h"
#include "mcpprocess.h"
#include "mcptestsupport.h"
#include "support/nonregularfiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QJsonDocument>

#include <fstream>
#include <map>
#include <sstream>
#include <QTemporaryDir>

#include <sys/ptrace.h>

namespace program_test {

using mcp_test::FakeEditor;
using mcp_test::McpProcess;
using namespace std::chrono_literals;

const std::string kInvalidPayload =
    R"({"error":{"code":-32700,"data":null,"message":"Invalid JSON payload."},"id":null,"jsonrpc":"2.0"})";

class Program : public ::testing::Test
{
protected:
    std::string home() const { return m_home.path().toStdString(); }
    // An empty state folder: no editor is advertised.
    std::string stateDir() const { return home() + "/state"; }

private:
    QTemporaryDir m_home;
};

TEST_F(Program, AnswersWhatItReadsAndExitsWithStatusZeroAtTheEndOfInput)
{
    struct Case
    {
        const char *name;
        std::string input;
        std::string output;
    };
    const Case cases[] = {
        {"an array", "[1]\n", kInvalidPayload + "\n"},
        {"a batch", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])" "\n", kInvalidPayload + "\n"},
        {"a line of spaces", "    \n", kInvalidPayload + "\n"},
        {"nothing at all", "", ""},
        {"an empty object", "{}\n", ""},
        {"a last line without a line feed", R"({"jsonrpc":"2.0","id":3,"method":"ping"})",
         R"({"id":3,"jsonrpc":"2.0","result":{}})" "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        McpProcess mcp(home(), stateDir());
        mcp.writeRaw(c.input);
        mcp.closeInput();
        EXPECT_EQ(mcp.readToEnd(), c.output);
        EXPECT_EQ(mcp.waitForExit(), 0) << mcp.errorOutput();
        EXPECT_EQ(mcp.errorOutput(), "");
    }
}

TEST_F(Program, ServesASessionLineByLine)
{
    McpProcess mcp(home(), stateDir());
    mcp.writeLine(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
                  R"("capabilities":{"elicitation":{}},"clientInfo":{"name":"test","version":"1"}}})");
    const auto initialized = mcp.readLine();
    ASSERT_TRUE(initialized);
    const nlohmann::json answer = nlohmann::json::parse(*initialized);
    EXPECT_EQ(answer["id"], 0);
    EXPECT_EQ(answer["result"]["protocolVersion"], "2025-11-25");
    EXPECT_EQ(answer["result"]["serverInfo"]["name"], "zentrel-mcp-proxy");

    mcp.writeLine(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    // "{}" and the notification get no answer: the next line is the answer to the next request.
    mcp.writeLine("{}");
    mcp.writeRaw(R"({"jsonrpc":"2.0","id":"a","method":"ping"})" "\r\n");
    EXPECT_EQ(mcp.readLine(), R"({"id":"a","jsonrpc":"2.0","result":{}})");
    mcp.writeLine(R"({"jsonrpc":"2.0","id":null,"method":"tools/list"})");
    EXPECT_EQ(mcp.readLine(), R"({"error":{"code":-32600,"data":null,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})");
    mcp.writeLine(R"({"jsonrpc":"2.0","id":18446744073709551615,"method":"tools/list"})");
    const auto tools = mcp.readLine();
    ASSERT_TRUE(tools);
    const nlohmann::json list = nlohmann::json::parse(*tools);
    EXPECT_EQ(tools->substr(0, 27), R"({"id":18446744073709551615,)");
    EXPECT_EQ(list["result"]["tools"].size(), 13u);
    mcp.writeLine(R"({"jsonrpc":"2.0","id":7})");
    EXPECT_EQ(mcp.readLine(), R"({"error":{"code":-32600,"data":null,"message":"Missing method."},"id":7,"jsonrpc":"2.0"})");

    mcp.closeInput();
    EXPECT_EQ(mcp.readToEnd(), "");
    EXPECT_EQ(mcp.waitForExit(), 0) << mcp.errorOutput();
}

TEST_F(Program, NotificationsAndAnswersNeverShareALine)
{
    FakeEditor editor;
    editor.answer("GET", "/api/v1/status", {200, R"({"connected":false,"revision":0})"});
    const mcp_test::ScopedStateDir advertised;
    advertised.advertise(editor.record());

    McpProcess mcp(home(), advertised.path());
    mcp.writeLine(R"({"jsonrpc":"2.0","id":"s","method":"resources/subscribe","params":{"uri":"zentrel-mcp://status"}})");
    EXPECT_EQ(mcp.readLine(), R"({"id":"s","jsonrpc":"2.0","result":{}})");
    ASSERT_TRUE(FakeEditor::waitFor([&] { return editor.waitingPolls() == 1; }));

    // Each round changes the status while a ping is on its way: one notification and one answer,
    // in either order, each a line of its own.
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE(round);
        editor.answer("GET", "/api/v1/status", {200, R"({"connected":false,"revision":)" + std::to_string(round) + "}"});
        mcp.writeLine(R"({"jsonrpc":"2.0","id":)" + std::to_string(round) + R"(,"method":"ping"})");
        editor.postChange("zentrel-mcp://status");
        int answers = 0;
        int notifications = 0;
        while (answers + notifications < 2) {
            const auto line = mcp.readLine();
            ASSERT_TRUE(line);
            const nlohmann::json message = nlohmann::json::parse(*line, nullptr, false);
            ASSERT_TRUE(message.is_object()) << *line;
            if (message.contains("id")) {
                EXPECT_EQ(*line, R"({"id":)" + std::to_string(round) + R"(,"jsonrpc":"2.0","result":{}})");
                ++answers;
            } else {
                EXPECT_EQ(*line, R"({"jsonrpc":"2.0","method":"notifications/resources/updated","params":{"uri":"zentrel-mcp://status"}})");
                ++notifications;
            }
        }
        EXPECT_EQ(answers, 1);
        ASSERT_TRUE(FakeEditor::waitFor([&] { return editor.waitingPolls() == 1; }));
    }

    // The end of input deletes the session; the poll it leaves ends with the next notice.
    mcp.closeInput();
    ASSERT_TRUE(FakeEditor::waitFor([&] { return !editor.requests("POST", "/api/v1/mcp-sessions/delete").empty(); }));
    editor.postChange("zentrel-mcp://status");
    EXPECT_EQ(mcp.readToEnd(), "");
    EXPECT_EQ(mcp.waitForExit(), 0) << mcp.errorOutput();
    EXPECT_TRUE(editor.sessions().empty());
}

TEST_F(Program, ADiscoveryFileThatIsANamedPipeIsNoEditorAndHoldsNothingUp)
{
    // Opened, the pipe would hold the program until somebody wrote to it; the watch would let it
    // go and count it.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(stateDir())));
    const QString file = QString::fromStdString(stateDir() + "/current-editor.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    PipeWatch watch(file);

    McpProcess mcp(home(), stateDir());
    mcp.writeLine(R"({"jsonrpc":"2.0","id":1,"method":"resources/read","params":{"uri":"zentrel-mcp://status"}})");
    mcp.writeLine(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
    // The two answers in the order their work ends.
    std::map<int, nlohmann::json> answers;
    for (int i = 0; i < 2; ++i) {
        const auto line = mcp.readLine();
        ASSERT_TRUE(line);
        const nlohmann::json answer = nlohmann::json::parse(*line);
        answers[answer.value("id", 0)] = answer;
    }
    const std::string text = answers[1]["result"]["contents"][0].value("text", "");
    EXPECT_EQ(nlohmann::json::parse(text, nullptr, false).value("message", ""), "No running Zentrel Editor detected.");
    EXPECT_EQ(answers[2].dump(), R"({"id":2,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(watch.releases(), 0);
    mcp.closeInput();
    EXPECT_EQ(mcp.readToEnd(), "");
    EXPECT_EQ(mcp.waitForExit(), 0) << mcp.errorOutput();
}

// In a shared state folder (sticky, as /tmp) another user may leave a record of their own that
// names a listener of theirs. It is no editor: the token and the AI's requests never reach it, and
// the diagnostics say why in one line, however often the record is looked at.
TEST_F(Program, AnotherUsersRecordInASharedFolderIsNoEditor)
{
    constexpr uid_t kOtherUser = 65534;
    FakeEditor theirs;
    theirs.answer("GET", "/api/v1/status", {200, R"({"connected":false,"revision":0})"});
    const std::string shared = home() + "/shared";
    const std::string file = shared + "/current-editor.json";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(shared)));
    const std::string record = QJsonDocument(discoveryRecordToJson(theirs.record())).toJson(QJsonDocument::Compact)
                                   .toStdString();
    {
        std::ofstream out(file, std::ios::binary);
        out << record;
    }
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    if (::chown(file.c_str(), kOtherUser, kOtherUser) != 0)
        GTEST_SKIP() << "giving a file to another user needs the right to";

    McpProcess mcp(home(), shared);
    for (int id = 1; id <= 2; ++id) {
        mcp.writeLine(R"({"jsonrpc":"2.0","id":)" + std::to_string(id)
                      + R"(,"method":"resources/read","params":{"uri":"zentrel-mcp://status"}})");
        const auto line = mcp.readLine();
        ASSERT_TRUE(line);
        const std::string text = nlohmann::json::parse(*line)["result"]["contents"][0].value("text", "");
        EXPECT_EQ(nlohmann::json::parse(text, nullptr, false).value("message", ""), "No running Zentrel Editor detected.");
    }
    mcp.closeInput();
    EXPECT_EQ(mcp.readToEnd(), "");
    EXPECT_EQ(mcp.waitForExit(), 0);
    EXPECT_TRUE(theirs.requests().empty());
    EXPECT_EQ(mcp.errorOutput(), "zentrel-mcp: " + file + " belongs to another user; it is not read.\n");
}

TEST_F(Program, AnswersWrittenBesideTheReadingOfInputComeOnceEachAndWhole)
{
    // Reads run beside the reading thread and write their answers while it reads on.
    McpProcess mcp(home(), stateDir());
    const int requests = 300;
    std::string input;
    for (int id = 1; id <= requests; ++id) {
        input += id % 3 ? R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                              R"(,"method":"resources/read","params":{"uri":"zentrel-mcp://status"}})" "\n"
                        : R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})" "\n";
    }
    mcp.writeRaw(input);
    mcp.closeInput();
    const std::string output = mcp.readToEnd();
    EXPECT_EQ(mcp.waitForExit(), 0) << mcp.errorOutput();
    std::map<int, int> answered;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const nlohmann::json message = nlohmann::json::parse(line, nullptr, false);
        ASSERT_TRUE(message.is_object()) << line.substr(0, 200);
        ++answered[message.value("id", 0)];
    }
    EXPECT_EQ(answered.size(), std::size_t(requests));
    for (const auto &[id, count] : answered)
        EXPECT_EQ(count, 1) << id;
}

TEST_F(Program, AClientThatEndsDuringAPromptGetsTheToolResultAndTheProgramEnds)
{
    FakeEditor editor;
    editor.answer("GET", "/api/v1/status", {200, R"({"connected":false})"});
    editor.answer("GET", "/api/v1/available-devices",
                  {200, R"({"connected":false,"currentDevice":null,"deviceCount":1,"devices":[{"name":"Hub","serial":"S1"}],"ok":true})"});
    const mcp_test::ScopedStateDir advertised;
    advertised.advertise(editor.record());

    McpProcess mcp(home(), advertised.path());
    mcp.writeLine(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
                  R"("capabilities":{"elicitation":{"form":{}}}}})");
    ASSERT_TRUE(mcp.readLine());
    mcp.writeLine(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"zentrel_preset_patch",)"
                  R"("arguments":{"expectedRevision":0,"patch":[]}}})");
    const auto prompt = mcp.readLine();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(nlohmann::json::parse(*prompt)["method"], "elicitation/create");

    // The client goes away instead of answering: the tool's result is still written, nothing is
    // sent to the editor, and the program ends normally.
    mcp.closeInput();
    EXPECT_EQ(mcp.readToEnd(),
              R"({"id":2,"jsonrpc":"2.0","result":{"content":[{"text":"{\"error\":\"The client did not complete the device-selection elicitation.\",\"errorCode\":\"elicitation_request_failed\",\"ok\":false,\"tool\":\"zentrel_preset_patch\"}","type":"text"}],)"
              R"("isError":true,"structuredContent":{"error":"The client did not complete the device-selection elicitation.","errorCode":"elicitation_request_failed","ok":false,"tool":"zentrel_preset_patch"}}})"
              "\n");
    EXPECT_EQ(mcp.waitForExit(), 0) << mcp.errorOutput();
    EXPECT_TRUE(editor.requests("POST", "/api/v1/apply-preset-patch").empty());
}

TEST_F(Program, AClientThatStopsReadingDoesNotChangeTheExitStatus)
{
    McpProcess mcp(home(), stateDir());
    mcp.closeOutput();
    // Each answer is written after the client has gone: the writes fail unnoticed.
    for (int i = 0; i < 50; ++i)
        mcp.writeLine(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    mcp.closeInput();
    EXPECT_EQ(mcp.waitForExit(), 0) << mcp.errorOutput();
}

TEST_F(Program, WaitsForADebuggerWhenAskedAndBreaksIntoIt)
{
    McpProcess mcp(home(), stateDir(), {"ZENTREL_MCP_WAIT_FOR_DEBUGGER=1"});
    mcp.writeLine(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    if (ptrace(PTRACE_SEIZE, mcp.pid(), nullptr, nullptr) != 0)
        GTEST_SKIP() << "this machine does not allow tracing a child process";

    // The program notices the tracer and stops itself with SIGTRAP.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    pid_t stopped = 0;
    while ((stopped = waitpid(mcp.pid(), &status, WNOHANG | __WALL)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(stopped, mcp.pid());
    ASSERT_TRUE(WIFSTOPPED(status));
    EXPECT_EQ(WSTOPSIG(status), SIGTRAP);
    // The debugger lets it go on without the signal; then it serves.
    ASSERT_EQ(ptrace(PTRACE_DETACH, mcp.pid(), nullptr, nullptr), 0);

    EXPECT_EQ(mcp.readLine(), R"({"id":1,"jsonrpc":"2.0","result":{}})");
    mcp.closeInput();
    EXPECT_EQ(mcp.waitForExit(), 0) << mcp.errorOutput();
}

} // namespace program_test
