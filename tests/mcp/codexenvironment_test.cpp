// zentrel-mcp started the way the coding client that keeps its servers in config.toml starts it:
// from the entry zentrel-mcp-config wrote, with only the variables that client passes on. The user's
// editor runs with another data folder, or with a state folder of its own; zentrel-mcp must still
// find it.

#include "fakeeditor.h"
#include "mcpprocess.h"

#include "mcpconfig/codex.h"
#include "support/codexlaunch.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QTemporaryDir>

#include <fstream>
#include <map>
#include <sstream>

namespace codexenvironment_test {

using mcp_test::FakeEditor;
using mcp_test::McpProcess;

// Sets a variable of this process for the object's lifetime (unset when `value` is null).
class ScopedVariable
{
public:
    ScopedVariable(const char *name, const char *value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_saved(qgetenv(name))
    {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~ScopedVariable()
    {
        if (m_had)
            qputenv(m_name, m_saved);
        else
            qunsetenv(m_name);
    }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    const char *m_name;
    bool m_had;
    QByteArray m_saved;
};

TEST(CodexEnvironment, TheLinkedServerFindsTheEditorWhereverTheUsersEnvironmentPutsIt)
{
    struct Case
    {
        const char *name;
        const char *variable; // set in the user's environment, pointing into the home folder
        const char *folder;
    };
    const Case cases[] = {
        {"another data folder", "XDG_DATA_HOME", "/my-data"},
        {"a state folder of its own", "ZENTREL_MCP_STATE_DIR", "/my-state"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const std::string homePath = home.path().toStdString();
        const std::string value = homePath + c.folder;
        const std::string codexHome = homePath + "/.codex";

        // The user's environment, which the editor runs in and the client is started from.
        std::map<std::string, std::string> user = {
            {"HOME", homePath}, {"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}, {"CODEX_HOME", codexHome},
            {c.variable, value}};
        const ScopedVariable homeVariable("HOME", homePath.c_str());
        const ScopedVariable codexVariable("CODEX_HOME", codexHome.c_str());
        const ScopedVariable dataVariable("XDG_DATA_HOME", nullptr);
        const ScopedVariable stateVariable("ZENTREL_MCP_STATE_DIR", nullptr);
        const ScopedVariable given(c.variable, value.c_str());

        FakeEditor editor;
        editor.answer("GET", "/api/v1/status", {200, R"({"connected":false,"revision":3})"});
        ASSERT_TRUE(writeDiscoveryFile(editor.record()));

        mcpconfig::Codex codex({ZT_MCP_EXE}, {homePath + "/zentrel-seerix"});
        const mcpconfig::ToolResult installed = codex.install();
        ASSERT_TRUE(installed.ok) << installed.error;
        std::ifstream file(codexHome + "/config.toml", std::ios::binary);
        std::stringstream config;
        config << file.rdbuf();
        const std::vector<std::string> environment = zttest::codexServerEnvironment(config.str(), "zentrel-mcp", user);
        ASSERT_FALSE(environment.empty());

        McpProcess mcp(homePath, environment, McpProcess::ExactEnvironment());
        mcp.writeLine(R"({"jsonrpc":"2.0","id":1,"method":"resources/read","params":{"uri":"zentrel-mcp://status"}})");
        const auto line = mcp.readLine();
        ASSERT_TRUE(line);
        const std::string text = nlohmann::json::parse(*line)["result"]["contents"][0].value("text", "");
        const nlohmann::json status = nlohmann::json::parse(text, nullptr, false);
        EXPECT_EQ(status.value("editorAvailable", false), true) << text;
        EXPECT_EQ(editor.requests("GET", "/api/v1/status").size(), 1u);
        mcp.closeInput();
        EXPECT_EQ(mcp.readToEnd(), "");
        EXPECT_EQ(mcp.waitForExit(), 0) << mcp.errorOutput();
    }
}

} // namespace codexenvironment_test
