/*
 * These tests drive each JSON-configured client class through detection, config-path lookup, state
 * computation, install and uninstall, each inside its own TempHome from testhome.h. A test creates
 * marker folders or files in that home and builds a tool with the two absolute program paths. It
 * then compares the config file's bytes, its mode and the per-client backup folder with expected
 * values. Together the tests require that install adds or replaces only the two server entries in
 * the file's own layout, and that uninstall gives back the earlier bytes. Malformed, unreadable,
 * read-only or un-backupable files must get a specific error and stay unchanged.
 */
#include "mcpconfig/files.h"
#include "mcpconfig/jsonclients.h"

#include "testhome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <sys/stat.h>
#include <memory>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_jsonclients_test {

namespace {

using namespace mcpconfig;
using mcpconfig_test::TempHome;
using mcpconfig_test::listDir;
using mcpconfig_test::modeOf;
using mcpconfig_test::readAll;
using mcpconfig_test::writeAll;

// Every tool in these tests is built with these absolute program paths, and kFreshFile and the
// expected texts below embed the same strings, so changing one of them means changing those texts
// too.
const CommandLine kMcp = {"/opt/zentrel/zentrel-mcp"};
const CommandLine kSeerix = {"/opt/zentrel/zentrel-seerix"};

// What a fresh install writes into a file that did not exist.
const std::string kFreshFile = R"({
  "mcpServers": {
    "zentrel-mcp": {
      "command": "/opt/zentrel/zentrel-mcp",
      "args": []
    },
    "zentrel-seerix": {
      "command": "/opt/zentrel/zentrel-seerix",
      "args": []
    }
  }
}
)";

// Wraps each client class's two-path constructor in a factory with one signature, so rows for
// different classes fit the same std::function type in clientCases and in the per-test case
// tables.
template <typename T>
std::unique_ptr<McpServersToolBase> make()
{
    return std::make_unique<T>(kMcp, kSeerix);
}

// One row per client. The expected id() is also the name TempHome::backupDir uses for that
// client's backup folder.
struct ClientCase
{
    const char *id;
    std::function<std::unique_ptr<McpServersToolBase>()> create;
    const char *marker;      // folder whose existence makes the client detected
    const char *configFile;  // relative to the temporary home
};

// A function-local static built on first use and shared by every test. In the claude_cli row the
// config file sits beside its marker folder in the home, not inside it.
const std::vector<ClientCase> &clientCases()
{
    static const std::vector<ClientCase> cases = {
        {"claude_desktop", make<ClaudeDesktop>, ".config/Claude", ".config/Claude/claude_desktop_config.json"},
        {"vscode", make<VSCode>, ".copilot", ".copilot/mcp-config.json"},
        {"cursor", make<Cursor>, ".cursor", ".cursor/mcp.json"},
        {"gemini_cli", make<GeminiCLI>, ".gemini", ".gemini/settings.json"},
        {"claude_cli", make<ClaudeCLI>, ".claude", ".claude.json"},
    };
    return cases;
}

// The tool is created before its marker folder exists, and it still reports detection and the path
// afterwards. So both are worked out on each call, not fixed at construction.
TEST(JsonClients, DetectionAndLocations)
{
    for (const auto &c : clientCases()) {
        SCOPED_TRACE(c.id);
        TempHome home;
        const auto tool = c.create();
        EXPECT_EQ(tool->id(), c.id);
        EXPECT_FALSE(tool->isDetected());
        EXPECT_EQ(tool->computeState(), McpState::NotDetected);
        EXPECT_EQ(tool->install().error, "tool not detected");
        EXPECT_EQ(tool->uninstall().error, "tool not detected");

        // Only the marker folder is made. No config file exists, which is why the state below is
        // Unconfigured rather than NotDetected.
        home.makeDir(c.marker);
        EXPECT_TRUE(tool->isDetected());
        EXPECT_EQ(tool->configPath(), home.path(c.configFile));
        EXPECT_EQ(tool->configPaths(), std::vector<std::string>{home.path(c.configFile)});
        EXPECT_EQ(tool->computeState(), McpState::Unconfigured);
    }
}

// Each arrange lambda sets up another way of being found: a different folder, an environment
// variable naming the config folder, or the config file alone without its folder.
TEST(JsonClients, DetectionThroughOtherLocations)
{
    struct Case { const char *name; std::function<std::unique_ptr<McpServersToolBase>()> create;
                  std::function<void(TempHome &)> arrange; std::string configFile; };
    // The expected configFile shows where the entries go, which is not always the place that made
    // the client detected. For example, a VS Code user folder detects the client but the file is
    // still under .copilot.
    const Case cases[] = {
        {"VS Code user folder", make<VSCode>, [](TempHome &h) { h.makeDir(".config/Code/User"); },
         ".copilot/mcp-config.json"},
        {"COPILOT_HOME", make<VSCode>,
         [](TempHome &h) { h.makeDir("cop"); setenv("COPILOT_HOME", h.path("cop").c_str(), 1); }, "cop/mcp-config.json"},
        {"Claude Desktop under XDG_CONFIG_HOME", make<ClaudeDesktop>,
         [](TempHome &h) { h.makeDir("xdg/Claude"); setenv("XDG_CONFIG_HOME", h.path("xdg").c_str(), 1); },
         "xdg/Claude/claude_desktop_config.json"},
        {"Claude CLI file without its folder", make<ClaudeCLI>,
         [](TempHome &h) { writeAll(h.path(".claude.json"), "{}"); }, ".claude.json"},
        {"CLAUDE_CONFIG_DIR", make<ClaudeCLI>,
         [](TempHome &h) { h.makeDir("cc"); setenv("CLAUDE_CONFIG_DIR", h.path("cc").c_str(), 1); }, "cc/.claude.json"},
        {"empty COPILOT_HOME counts as unset", make<VSCode>,
         [](TempHome &h) { h.makeDir(".copilot"); setenv("COPILOT_HOME", "", 1); }, ".copilot/mcp-config.json"},
    };
    // A fresh TempHome per case, so a folder made for one case cannot detect the client in the
    // next.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        c.arrange(home);
        const auto tool = c.create();
        EXPECT_TRUE(tool->isDetected());
        EXPECT_EQ(tool->configPath(), home.path(c.configFile));
    }

    TempHome home;
    // With HOME unset, no client is detected and none offers a config path, so there is nothing
    // for install or uninstall to edit.
    unsetenv("HOME");
    for (const auto &c : clientCases()) {
        SCOPED_TRACE(c.id);
        EXPECT_FALSE(c.create()->isDetected());
        EXPECT_EQ(c.create()->configPaths(), std::vector<std::string>{});
    }
}

// Runs the full cycle for every client: install into a missing file, a repeat install, then
// uninstall. After each step the test checks the file bytes and the backup folder.
TEST(JsonClients, InstallIntoMissingFileWritesExactBytesAndNoBackup)
{
    for (const auto &c : clientCases()) {
        SCOPED_TRACE(c.id);
        TempHome home;
        home.makeDir(c.marker);
        const auto tool = c.create();
        const ToolResult result = tool->install();
        ASSERT_TRUE(result.ok) << result.error;
        // result.state is the state found before the change, while computeState afterwards reports
        // Configured.
        EXPECT_EQ(result.state, McpState::Unconfigured);
        EXPECT_EQ(readAll(home.path(c.configFile)), kFreshFile);
        EXPECT_EQ(tool->computeState(), McpState::Configured);
        // A file that did not exist has nothing to back up, so no backup folder is created at all.
        EXPECT_FALSE(std::filesystem::exists(home.backupDir(c.id)));

        // Installing again changes nothing and backs nothing up.
        EXPECT_TRUE(tool->install().ok);
        EXPECT_EQ(readAll(home.path(c.configFile)), kFreshFile);
        EXPECT_FALSE(std::filesystem::exists(home.backupDir(c.id)));

        ASSERT_TRUE(tool->uninstall().ok);
        // Uninstall keeps the file and leaves the tool's empty config text in it, instead of
        // deleting the file it created.
        EXPECT_EQ(readAll(home.path(c.configFile)), tool->emptyConfigText()) << "the file as a fresh one";
        EXPECT_EQ(tool->computeState(), McpState::Unconfigured);
        // Exactly one backup, from the uninstall: the first install had no earlier file, and the
        // second install wrote nothing.
        EXPECT_EQ(listDir(home.backupDir(c.id)).size(), 1u);
    }
}

// The file uses four-space indentation and CR LF endings. The new entries must follow the existing
// "other" entry in that same style, with a comma added after its closing brace, and every other
// byte must stay as it was.
TEST(JsonClients, InstallIntoExistingFileChangesOnlyTheEntries)
{
    const std::string before =
        "{\r\n"
        "    \"theme\": \"dark\", // user's choice\r\n"
        "    \"mcpServers\": {\r\n"
        "        \"other\": {\r\n"
        "            \"command\": \"x\"\r\n"
        "        }\r\n"
        "    },\r\n"
        "    \"last\": [1, 2]\r\n"
        "}\r\n";
    const std::string installed =
        "{\r\n"
        "    \"theme\": \"dark\", // user's choice\r\n"
        "    \"mcpServers\": {\r\n"
        "        \"other\": {\r\n"
        "            \"command\": \"x\"\r\n"
        "        },\r\n"
        "        \"zentrel-mcp\": {\r\n"
        "            \"command\": \"/opt/zentrel/zentrel-mcp\",\r\n"
        "            \"args\": []\r\n"
        "        },\r\n"
        "        \"zentrel-seerix\": {\r\n"
        "            \"command\": \"/opt/zentrel/zentrel-seerix\",\r\n"
        "            \"args\": []\r\n"
        "        }\r\n"
        "    },\r\n"
        "    \"last\": [1, 2]\r\n"
        "}\r\n";
    TempHome home;
    home.makeDir(".cursor");
    const std::string file = home.path(".cursor/mcp.json");
    // Comments are refused for changes, so the file under test is strict JSON apart from this check.
    Cursor cursor(kMcp, kSeerix);
    writeAll(file, before);
    // rfind(prefix, 0) == 0 is a starts-with test. Install refuses a file with a comment and
    // leaves its bytes untouched.
    EXPECT_EQ(cursor.install().error.rfind("config file is malformed: ", 0), 0u);
    EXPECT_EQ(readAll(file), before);

    // Removes only the comment text, so the CR LF endings and indentation stay as written. The
    // same lambda is applied to the expected text so both sides match.
    auto strict = [](std::string text) {
        const auto at = text.find(" // user's choice");
        return text.erase(at, std::string(" // user's choice").size());
    };
    writeAll(file, strict(before));
    // The mode is set to 0600 before install and compared afterwards, so writing the new file must
    // keep the original permissions.
    chmod(file.c_str(), 0600);
    const ToolResult result = cursor.install();
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(readAll(file), strict(installed));
    EXPECT_EQ(modeOf(file), 0600u);
    const auto backups = listDir(home.backupDir("cursor"));
    ASSERT_EQ(backups.size(), 1u);
    // Only the last eight characters of the backup name are compared; the first backup here ends
    // in -01.json.
    EXPECT_EQ(backups[0].substr(backups[0].size() - 8), "-01.json");
    // The backup holds the file as it was before install, without the entries.
    EXPECT_EQ(readAll(home.backupDir("cursor") + "/" + backups[0]), strict(before));

    // Uninstall removes the two members and gives back the file as it was.
    ASSERT_TRUE(cursor.uninstall().ok);
    const std::string uninstalled = strict(before);
    EXPECT_EQ(readAll(file), uninstalled);
    EXPECT_EQ(cursor.computeState(), McpState::Unconfigured);
    // A second uninstall with nothing to remove succeeds and leaves the bytes alone.
    EXPECT_TRUE(cursor.uninstall().ok);
    EXPECT_EQ(readAll(file), uninstalled);
}

TEST(JsonClients, MalformedFilesAreReportedAndLeftAlone)
{
    struct Case { const char *name; std::string text; const char *where; };
    const Case cases[] = {
        {"line comment", "{\n  // mine\n  \"mcpServers\": {}\n}\n", "line 2, column 3"},
        {"trailing comma", "{\n  \"mcpServers\": {},\n}\n", "line 3, column 1"},
        {"zero bytes", "", "line 1, column 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        home.makeDir(".gemini");
        const std::string file = home.path(".gemini/settings.json");
        writeAll(file, c.text);
        GeminiCLI gemini(kMcp, kSeerix);

        std::string message;
        EXPECT_FALSE(gemini.validateAllConfigs(message));
        EXPECT_NE(message.find(c.where), std::string::npos) << message;
        const ToolResult result = gemini.install();
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, "config file is malformed: " + message);
        EXPECT_EQ(readAll(file), c.text);
        // No backup folder is made, so the refusal comes before any backup step.
        EXPECT_FALSE(std::filesystem::exists(home.backupDir("gemini_cli")));
    }

    // With the entries present, uninstall refuses the same way.
    TempHome home;
    home.makeDir(".gemini");
    const std::string file = home.path(".gemini/settings.json");
    std::string text = kFreshFile;
    text.insert(2, "  // mine\n");
    writeAll(file, text);
    GeminiCLI gemini(kMcp, kSeerix);
    // Reading tolerates the comment and finds the entries, but uninstall still refuses to edit
    // that file.
    EXPECT_EQ(gemini.computeState(), McpState::Configured) << "comments are fine for reading";
    const ToolResult result = gemini.uninstall();
    EXPECT_EQ(result.error.rfind("config file is malformed: ", 0), 0u) << result.error;
    EXPECT_NE(result.error.find("line 2, column 3"), std::string::npos);
    EXPECT_EQ(readAll(file), text);
}

// Configured needs both entries, each with command equal to its program path and args either an
// empty list or absent. Extra members such as type or env do not matter. Any other value in a
// present entry, or only one entry present, gives Outdated; neither entry gives Unconfigured.
TEST(JsonClients, StatesFromEntries)
{
    struct Case { const char *name; std::string servers; McpState state; };
    const std::string mcp = R"("zentrel-mcp": {"command": "/opt/zentrel/zentrel-mcp", "args": []})";
    const std::string seerix = R"("zentrel-seerix": {"command": "/opt/zentrel/zentrel-seerix", "args": []})";
    const Case cases[] = {
        {"neither", R"("other": {})", McpState::Unconfigured},
        {"both current", mcp + ", " + seerix, McpState::Configured},
        {"only zentrel-mcp", mcp, McpState::Outdated},
        {"other program path", R"("zentrel-mcp": {"command": "/old/zentrel-mcp", "args": []}, )" + seerix,
         McpState::Outdated},
        {"a number among the args", R"("zentrel-mcp": {"command": "/opt/zentrel/zentrel-mcp", "args": ["a", 1]}, )" +
                                        seerix, McpState::Outdated},
        {"args that is no list", R"("zentrel-mcp": {"command": "/opt/zentrel/zentrel-mcp", "args": "-v"}, )" + seerix,
         McpState::Outdated},
        {"args left out", R"("zentrel-mcp": {"command": "/opt/zentrel/zentrel-mcp"}, )" + seerix, McpState::Configured},
        {"extra argument", R"("zentrel-mcp": {"command": "/opt/zentrel/zentrel-mcp", "args": ["-v"]}, )" + seerix,
         McpState::Outdated},
        {"entry that is a string", R"("zentrel-mcp": "x", )" + seerix, McpState::Outdated},
        {"extra members still match",
         R"("zentrel-mcp": {"command": "/opt/zentrel/zentrel-mcp", "args": [], "type": "stdio", "env": {"A": "1"}}, )" +
             seerix, McpState::Configured},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        home.makeDir(".cursor");
        // Each case's members are pasted into a one-line servers map in the Cursor config.
        writeAll(home.path(".cursor/mcp.json"), "{\"mcpServers\": {" + c.servers + "}}");
        Cursor cursor(kMcp, kSeerix);
        EXPECT_EQ(cursor.computeState(), c.state);
    }

    // An empty list gives NotDetected and equal states give that state. Configured mixed with
    // Unconfigured or Outdated gives Outdated; only these five combinations are checked.
    EXPECT_EQ(combineStates({}), McpState::NotDetected);
    EXPECT_EQ(combineStates({McpState::Configured, McpState::Unconfigured}), McpState::Outdated);
    EXPECT_EQ(combineStates({McpState::Configured, McpState::Configured}), McpState::Configured);
    EXPECT_EQ(combineStates({McpState::Unconfigured, McpState::Unconfigured}), McpState::Unconfigured);
    EXPECT_EQ(combineStates({McpState::Configured, McpState::Outdated}), McpState::Outdated);
}

// kFreshFile.substr(20) drops the 20 characters of "{", newline, two spaces, the quoted mcpServers
// key, ": {" and newline. That leaves the two entries and the closing lines, so the expected text
// is a file-specific head joined to the fresh entries.
TEST(JsonClients, InstallReplacesOutdatedEntries)
{
    struct Case { const char *name; std::string before; std::string after; };
    // In the first case both entries are removed and written again after "keep", even though only
    // one was wrong. In the second, the old seerix env is kept in a compact one-line entry whose
    // keys come in the order args, command, env. In the third, a missing servers map is appended
    // after the last member with a comma added.
    const Case cases[] = {
        {"a number among the args: both entries re-inserted",
         "{\n  \"mcpServers\": {\n    \"zentrel-mcp\": {\"command\": \"/opt/zentrel/zentrel-mcp\", \"args\": [1]},\n"
         "    \"zentrel-seerix\": {\"command\": \"/old\", \"args\": []},\n    \"keep\": {}\n  }\n}\n",
         "{\n  \"mcpServers\": {\n    \"keep\": {},\n" + kFreshFile.substr(20)},
        {"old seerix env is carried over in a compact entry",
         "{\n  \"mcpServers\": {\n    \"zentrel-seerix\": {\n      \"command\": \"/old\",\n      \"env\": {\"A\": \"1\"}\n"
         "    }\n  }\n}\n",
         "{\n  \"mcpServers\": {\n    \"zentrel-mcp\": {\n      \"command\": \"/opt/zentrel/zentrel-mcp\",\n"
         "      \"args\": []\n    },\n"
         "    \"zentrel-seerix\": {\"args\":[],\"command\":\"/opt/zentrel/zentrel-seerix\",\"env\":{\"A\":\"1\"}}\n"
         "  }\n}\n"},
        {"no servers map yet", "{\n  \"theme\": 1\n}\n",
         "{\n  \"theme\": 1,\n  \"mcpServers\": {\n" + kFreshFile.substr(20)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        home.makeDir(".cursor");
        const std::string file = home.path(".cursor/mcp.json");
        writeAll(file, c.before);
        Cursor cursor(kMcp, kSeerix);
        const ToolResult result = cursor.install();
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(readAll(file), c.after);
        EXPECT_EQ(cursor.computeState(), McpState::Configured);
    }
}

// Each case parses as JSON but cannot be edited as text. A servers map that is a string fails with
// the JSON library's exception text, while a byte-order mark or an array at the top level leave no
// place for the entries. Every file stays byte for byte the same.
TEST(JsonClients, InstallRefusesWhatItCannotEditSafely)
{
    struct Case { const char *name; std::string text; const char *error; };
    const Case cases[] = {
        {"servers map is a string", "{\"mcpServers\": \"none\"}", "generated config is invalid: [json.exception"},
        {"byte-order mark", "\xEF\xBB\xBF{\n  \"mcpServers\": {}\n}\n",
         "generated config is invalid: the zentrel-mcp and zentrel-seerix entries could not be placed in the file"},
        {"top level is an array", "[1]",
         "generated config is invalid: the zentrel-mcp and zentrel-seerix entries could not be placed in the file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        home.makeDir(".cursor");
        const std::string file = home.path(".cursor/mcp.json");
        writeAll(file, c.text);
        Cursor cursor(kMcp, kSeerix);
        const ToolResult result = cursor.install();
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << result.error;
        EXPECT_EQ(readAll(file), c.text);
    }

    // Something that exists but cannot be read is never replaced.
    TempHome home;
    // A folder at the config path cannot be read. Install and validateAllConfigs both report that,
    // and the folder is not replaced.
    home.makeDir(".cursor/mcp.json");
    Cursor cursor(kMcp, kSeerix);
    EXPECT_EQ(cursor.install().error, "could not read config file");
    std::string message;
    EXPECT_FALSE(cursor.validateAllConfigs(message));
    EXPECT_EQ(message, "could not read config file");
    EXPECT_TRUE(std::filesystem::is_directory(home.path(".cursor/mcp.json")));

    // An entry never names a program by a relative path.
    EXPECT_EQ(Cursor({"zentrel-mcp"}, kSeerix).install().error, "server program path is not absolute");
    EXPECT_EQ(Cursor(kMcp, {""}).install().error, "server program path is not absolute");

    // A backup that cannot be made stops the change.
    TempHome noData;
    noData.makeDir(".cursor");
    writeAll(noData.path(".cursor/mcp.json"), "{}");
    // The backup folder lies below .local/share, so a plain file there keeps it from being
    // created. Install must stop with "backup failed" and leave the config as "{}".
    writeAll(noData.path(".local/share"), "a file where the data folder should be");
    EXPECT_EQ(Cursor(kMcp, kSeerix).install().error, "backup failed");
    EXPECT_EQ(readAll(noData.path(".cursor/mcp.json")), "{}");
}

// An outdated seerix entry alone is still removed. The map shrinks to "{}" on its own line and the
// rest of the layout stays.
TEST(JsonClients, UninstallRemovesOnlyTheEntries)
{
    TempHome home;
    home.makeDir(".gemini");
    const std::string file = home.path(".gemini/settings.json");
    writeAll(file, "{\n  \"mcpServers\": {\n    \"zentrel-seerix\": {\"command\": \"/old\"}\n  },\n  \"x\": 1\n}\n");
    GeminiCLI gemini(kMcp, kSeerix);
    EXPECT_EQ(gemini.computeState(), McpState::Outdated);
    ASSERT_TRUE(gemini.uninstall().ok);
    EXPECT_EQ(readAll(file), "{\n  \"mcpServers\": {},\n  \"x\": 1\n}\n");

    // Nothing to remove: the file is left alone and nothing is backed up.
    const auto backups = listDir(home.backupDir("gemini_cli"));
    EXPECT_TRUE(gemini.uninstall().ok);
    EXPECT_EQ(listDir(home.backupDir("gemini_cli")), backups);

    // A leading byte-order mark hides the entries from the text editor: reported, not claimed as done.
    const std::string marked = "\xEF\xBB\xBF" + kFreshFile;
    writeAll(file, marked);
    const ToolResult result = gemini.uninstall();
    EXPECT_EQ(result.error, "result config is invalid: the zentrel-mcp and zentrel-seerix entries could not be "
                            "removed from the file");
    EXPECT_EQ(readAll(file), marked);
}

// configPathOverride alone makes ClaudeCLI detected without any marker, and becomes its only
// config path. Install creates the missing parent folders with mode 0700.
TEST(JsonClients, PathOverrideAndLinkedFiles)
{
    TempHome home;
    ClaudeCLI cli(kMcp, kSeerix);
    EXPECT_FALSE(cli.isDetected());
    cli.configPathOverride = home.path("custom/place/claude.json");
    EXPECT_TRUE(cli.isDetected());
    EXPECT_EQ(cli.configPaths(), std::vector<std::string>{cli.configPathOverride});
    EXPECT_EQ(cli.computeState(), McpState::Unconfigured);
    ASSERT_TRUE(cli.install().ok);
    EXPECT_EQ(readAll(cli.configPathOverride), kFreshFile);
    EXPECT_EQ(modeOf(home.path("custom/place")), 0700u) << "a folder made for a client's file is private";

    // A configuration kept elsewhere and linked in: the link stays, the target is updated.
    home.makeDir(".config/Claude");
    writeAll(home.path("dotfiles/claude.json"), "{}\n");
    std::filesystem::create_symlink(home.path("dotfiles/claude.json"),
                                    home.path(".config/Claude/claude_desktop_config.json"));
    ClaudeDesktop desktop(kMcp, kSeerix);
    ASSERT_TRUE(desktop.install().ok);
    EXPECT_TRUE(std::filesystem::is_symlink(home.path(".config/Claude/claude_desktop_config.json")));
    EXPECT_EQ(desktop.computeState(), McpState::Configured);
    EXPECT_EQ(readAll(home.path("dotfiles/claude.json")),
              "{\"mcpServers\":{\"zentrel-mcp\":{\"command\":\"/opt/zentrel/zentrel-mcp\",\"args\":[]},"
              "\"zentrel-seerix\":{\"command\":\"/opt/zentrel/zentrel-seerix\",\"args\":[]}}}\n");
}

// The servers map in a layout, with the members the user has in it and where it stands among the
// file's other members.
std::string layoutFile(const std::string &unit, const std::string &nl, const std::string &servers, int position)
{
    // Builds a three-member object with the servers map at slot position (0, 1 or 2) and theme
    // then n in the other slots. An empty unit gives a minified file without a final newline. For
    // position 1, unit "  ", nl "\n" and no servers, the result is "{\n  \"theme\": \"dark\",\n
    // \"mcpServers\": {},\n  \"n\": [\n    1\n  ]\n}\n".
    if (unit.empty()) {
        const std::string map = "\"mcpServers\":{" + servers + "}";
        const std::string members[] = {map, "\"theme\":\"dark\"", "\"n\":[1,{\"a\":null}]"};
        std::string out = "{";
        int written = 0;
        for (int slot = 0; slot < 3; ++slot) {
            // written++ % 2 hands out theme first and n second, whichever slot the map takes. The
            // minified n holds a nested object with null, so an editor must skip nested values
            // correctly.
            const std::string &member = slot == position ? members[0] : members[1 + (written++ % 2)];
            out += (slot ? "," : "") + member;
        }
        return out + "}";
    }
    // An empty map stays "{}" on the key's line. Otherwise the servers are indented by two units
    // on their own line, and the closing brace by one unit.
    const std::string map = unit + "\"mcpServers\": {" +
                            (servers.empty() ? std::string("}")
                                             : nl + unit + unit + servers + nl + unit + "}");
    const std::string others[] = {unit + "\"theme\": \"dark\"", unit + "\"n\": [" + nl + unit + unit + "1" + nl + unit + "]"};
    std::string out = "{" + nl;
    int written = 0;
    for (int slot = 0; slot < 3; ++slot) {
        out += slot == position ? map : others[written++ % 2];
        out += (slot < 2 ? "," : "") + nl;
    }
    return out + "}" + nl;
}

// Covers 5 layouts, with and without another server, and 3 map positions: 30 files. For each,
// install then uninstall must give back every byte.
TEST(JsonClients, UninstallAfterInstallGivesBackEveryByte)
{
    struct Layout { const char *name; std::string unit; std::string nl; };
    const Layout layouts[] = {
        {"two spaces", "  ", "\n"}, {"four spaces", "    ", "\n"}, {"tabs", "\t", "\n"},
        {"CR LF", "  ", "\r\n"},    {"minified", "", ""},
    };
    const char *const positions[] = {"first", "middle", "last"};
    for (const auto &layout : layouts) {
        for (const bool others : {false, true}) {
            for (int position = 0; position < 3; ++position) {
                const std::string servers = !others ? std::string()
                                            : layout.unit.empty() ? std::string("\"other\":{\"command\":\"x\"}")
                                                                  : std::string("\"other\": {\"command\": \"x\"}");
                const std::string before = layoutFile(layout.unit, layout.nl, servers, position);
                SCOPED_TRACE(std::string(layout.name) + (others ? ", other servers" : ", empty map") +
                             ", servers map " + positions[position] + ":\n" + before);
                TempHome home;
                home.makeDir(".gemini");
                const std::string file = home.path(".gemini/settings.json");
                writeAll(file, before);
                GeminiCLI gemini(kMcp, kSeerix);
                ASSERT_TRUE(gemini.install().ok);
                const std::string installed = readAll(file);
                EXPECT_EQ(gemini.computeState(), McpState::Configured);
                std::string message;
                // The installed text must pass validateJsonText, so a missing or extra comma from
                // the insertion would fail here.
                EXPECT_TRUE(validateJsonText(installed, {}, message)) << message;
                // Lines we add end like the file's own lines; a minified file stays on one line.
                EXPECT_EQ(std::count(installed.begin(), installed.end(), '\n') == 0, layout.nl.empty());
                if (layout.nl == "\r\n") {
                    // Every LF is checked for a CR before it. lf - 1 is in range because the file
                    // starts with "{".
                    for (size_t lf = installed.find('\n'); lf != std::string::npos; lf = installed.find('\n', lf + 1))
                        EXPECT_EQ(installed[lf - 1], '\r') << "a line without CR at " << lf;
                }
                ASSERT_TRUE(gemini.uninstall().ok);
                EXPECT_EQ(readAll(file), before) << "installed:\n" << installed;
            }
        }
    }
}

TEST(JsonClients, EveryMemberNamingAnEntryIsOurs)
{
    const std::string current = R"({"command": "/opt/zentrel/zentrel-mcp", "args": []})";
    const std::string currentSeerix = R"({"command": "/opt/zentrel/zentrel-seerix", "args": []})";
    struct Case { const char *name; std::string servers; McpState state; };
    const Case cases[] = {
        {"zentrel-mcp twice, both current", "\"zentrel-mcp\": " + current + ", \"zentrel-mcp\": " + current +
                                                ", \"zentrel-seerix\": " + currentSeerix,
         McpState::Outdated},
        {"an old one after the current one", "\"zentrel-mcp\": " + current + ", \"zentrel-seerix\": " + currentSeerix +
                                                 ", \"zentrel-mcp\": {\"command\": \"/old\"}",
         McpState::Outdated},
        {"spelled with an escape", "\"zentrel\\u002dmcp\": " + current + ", \"zentrel-\\u0073eerix\": " + currentSeerix,
         McpState::Configured},
        {"escape and plain spelling", "\"other\": {}, \"zentrel\\u002Dmcp\": {\"command\": \"/old\"}, \"zentrel-mcp\": " +
                                          current + ", \"zentrel-seerix\": " + currentSeerix,
         McpState::Outdated},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        home.makeDir(".cursor");
        const std::string file = home.path(".cursor/mcp.json");
        writeAll(file, "{\n  \"mcpServers\": {" + c.servers + "}\n}\n");
        Cursor cursor(kMcp, kSeerix);
        EXPECT_EQ(cursor.computeState(), c.state);

        const ToolResult install = cursor.install();
        ASSERT_TRUE(install.ok) << install.error;
        const std::string installed = readAll(file);
        EXPECT_EQ(countMembers(installed, {"mcpServers"}, "zentrel-mcp"), 1u) << installed;
        EXPECT_EQ(countMembers(installed, {"mcpServers"}, "zentrel-seerix"), 1u) << installed;
        EXPECT_EQ(cursor.computeState(), McpState::Configured);

        const ToolResult uninstall = cursor.uninstall();
        ASSERT_TRUE(uninstall.ok) << uninstall.error;
        const std::string removed = readAll(file);
        EXPECT_EQ(countMembers(removed, {"mcpServers"}, "zentrel-mcp"), 0u) << removed;
        EXPECT_EQ(countMembers(removed, {"mcpServers"}, "zentrel-seerix"), 0u) << removed;
        EXPECT_EQ(cursor.computeState(), McpState::Unconfigured);
    }
}

// A folder, a named pipe and a self-referencing link at the config path all count as unreadable,
// so both install and uninstall refuse with the same message.
TEST(JsonClients, RefusedWithoutChange)
{
    // Something in the file's place that cannot be read may hold the entries: uninstall says so.
    struct Unreadable { const char *name; std::function<void(const std::string &)> make; };
    const Unreadable unreadable[] = {
        {"a folder", [](const std::string &path) { std::filesystem::create_directory(path); }},
        {"a named pipe", [](const std::string &path) { mkfifo(path.c_str(), 0600); }},
        {"a link loop", [](const std::string &path) { std::filesystem::create_symlink(path, path); }},
    };
    for (const auto &u : unreadable) {
        SCOPED_TRACE(u.name);
        TempHome home;
        home.makeDir(".cursor");
        u.make(home.path(".cursor/mcp.json"));
        Cursor cursor(kMcp, kSeerix);
        EXPECT_EQ(cursor.uninstall().error, "could not read config file");
        EXPECT_EQ(cursor.install().error, "could not read config file");
    }

    // A file made read-only is not replaced, and nothing is backed up for it.
    TempHome home;
    home.makeDir(".cursor");
    const std::string file = home.path(".cursor/mcp.json");
    writeAll(file, "{\"mcpServers\": {}}");
    // Mode 0444: install refuses only when it has a change to make. The already-configured file
    // below is accepted without writing, and uninstall is refused. The mode stays, and no backup
    // folder appears, so the read-only check comes before any backup.
    chmod(file.c_str(), 0444);
    Cursor cursor(kMcp, kSeerix);
    EXPECT_EQ(cursor.install().error, "config file is read-only");
    EXPECT_EQ(readAll(file), "{\"mcpServers\": {}}");
    writeAll(file, kFreshFile);
    EXPECT_TRUE(cursor.install().ok) << "already configured: nothing to write";
    EXPECT_EQ(cursor.uninstall().error, "config file is read-only");
    EXPECT_EQ(readAll(file), kFreshFile);
    EXPECT_EQ(modeOf(file), 0444u);
    EXPECT_FALSE(std::filesystem::exists(home.backupDir("cursor")));

    // Nesting deeper than any configuration needs is malformed, also for reading the state.
    const std::string deep = "{\"mcpServers\": {\"x\": " + std::string(5000, '[') + std::string(5000, ']') + "}}";
    // Restores a writable mode so install reaches the nesting check instead of stopping with the
    // read-only error.
    chmod(file.c_str(), 0644);
    writeAll(file, deep);
    // Reading the state does not fail on the deep file; it only finds no entries and reports
    // Unconfigured.
    EXPECT_EQ(cursor.computeState(), McpState::Unconfigured);
    EXPECT_EQ(cursor.install().error, "config file is malformed: nesting deeper than 256 levels at line 1, column 276");
    EXPECT_EQ(readAll(file), deep);
}

} // namespace

} // namespace file_jsonclients_test
