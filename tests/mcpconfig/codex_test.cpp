/*
 * Tests the Codex client's config.toml handling. The first tests cover the TOML helpers: quoting
 * strings, choosing the file's line ending, and finding table headers outside strings and arrays.
 * The rest cover install, uninstall, computeState, detection and refusals, each on a file under a
 * temporary home. Install appends the two server tables, keeps every other line and backs up the
 * old text once. Uninstall removes the server tables with their sub-tables, and computeState reads
 * what is left as Unconfigured, Outdated or Configured.
 */
#include "mcpconfig/codex.h"
#include "mcpconfig/tomllines.h"

#include "testhome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sys/stat.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_codex_test {

namespace {

using namespace mcpconfig;
using mcpconfig_test::TempHome;
using mcpconfig_test::listDir;
using mcpconfig_test::modeOf;
using mcpconfig_test::readAll;
using mcpconfig_test::writeAll;

// The two program paths every expected table names and every Codex here is built from, except in
// the refusal cases.
const CommandLine kMcp = {"/opt/zentrel/zentrel-mcp"};
const CommandLine kSeerix = {"/opt/zentrel/zentrel-seerix"};

// The tables an install writes: each names the variables the client is to pass through to its
// program, which the client would otherwise drop.
std::string tables(const std::string &nl)
{
    // The exact text install is expected to write, with the line ending passed in so that a CR LF
    // file gets CR LF tables; zentrel-seerix passes through three variables more than zentrel-mcp.
    return "[mcp_servers.zentrel-mcp]" + nl + "command = '/opt/zentrel/zentrel-mcp'" + nl + "args = []" + nl +
           "env_vars = ['XDG_DATA_HOME', 'ZENTREL_MCP_STATE_DIR', 'ZENTREL_MCP_WAIT_FOR_DEBUGGER']" + nl + nl +
           "[mcp_servers.zentrel-seerix]" + nl + "command = '/opt/zentrel/zentrel-seerix'" + nl + "args = []" + nl +
           "env_vars = ['XDG_DATA_HOME', 'ZENTREL_MCP_STATE_DIR', 'XDG_CONFIG_HOME', 'XDG_RUNTIME_DIR', "
           "'DBUS_SESSION_BUS_ADDRESS', 'ZT_ACCOUNT_LOG']" + nl;
}

// The tables of an earlier install, without "env_vars".
std::string tablesWithoutEnvVars(const std::string &nl)
{
    // Used to check that install leaves these tables untouched and that computeState still calls
    // them Configured.
    return "[mcp_servers.zentrel-mcp]" + nl + "command = '/opt/zentrel/zentrel-mcp'" + nl + "args = []" + nl + nl +
           "[mcp_servers.zentrel-seerix]" + nl + "command = '/opt/zentrel/zentrel-seerix'" + nl + "args = []" + nl;
}

struct CodexHome
{
    TempHome home;
    std::string file;
    Codex codex{kMcp, kSeerix};

    CodexHome()
    {
        home.makeDir(".codex");
        file = home.path(".codex/config.toml");
    }
};

TEST(TomlLines, Strings)
{
    struct Case { const char *name; std::string in; std::string out; };
    const Case cases[] = {
        {"plain path", "/opt/zentrel/zentrel-mcp", "'/opt/zentrel/zentrel-mcp'"},
        {"backslashes stay single in a literal", "C:\\Tools\\x", "'C:\\Tools\\x'"},
        {"tab is fine in a literal", "a\tb", "'a\tb'"},
        {"single quote", "/home/o'brien/zentrel-mcp", "\"/home/o'brien/zentrel-mcp\""},
        {"line break and quote", "a\"b\nc\\", "\"a\\\"b\\nc\\\\\""},
        {"other control byte", std::string("a\x01", 2), "\"a\\u0001\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tomlString(c.in), c.out);
    }
    // Arrays join their elements with ", " inside brackets, quoting each element by the same rule.
    EXPECT_EQ(tomlStringArray({}), "[]");
    EXPECT_EQ(tomlStringArray({"-v", "it's"}), "['-v', \"it's\"]");
    // In this case a CR LF wins over an earlier bare LF; a lone CR does not count as a line
    // ending.
    EXPECT_EQ(newlineOf("a\nb\r\n"), "\r\n");
    EXPECT_EQ(newlineOf("a\nb\r"), "\n");
    // Any mix of trailing CR and LF is stripped.
    EXPECT_EQ(trimTrailingNewlines("a\r\n\n\r"), "a");
}

TEST(TomlLines, TableStartsFollowStringsAndArrays)
{
    // Each numbered line is one line of text, counted from 1; headers inside strings or arrays,
    // and the lines of a literal string, must produce no entry.
    const std::string text =
        "title = \"[not a table]\"\n"                 // 1
        "note = \"\"\"\n"                             // 2
        "[mcp_servers.zentrel-mcp]\n"                 // 3  inside a multi-line string
        "\"\"\"\n"                                    // 4
        "matrix = [\n"                                // 5
        "  [1, 2], # ]\n"                             // 6  inside an array
        "  ['[', \"]\"],\n"                           // 7
        "]\n"                                         // 8
        "[mcp_servers.zentrel-mcp]\n"                 // 9
        "  [ mcp_servers . \"zentrel-seerix\" ] # x\n" // 10
        "[mcp_servers.'zentrel-seerix'.env]\n"        // 11
        "[[mcp_servers.zentrel-mcp]]\n"               // 12 array of tables at the name: not the server table
        "[mcp_servers.\"zentrel\\u002Dmcp\"]\n"       // 13 escaped key
        "[mcp_servers]\n"                             // 14
        "lit = '''\n[x]\n'''\n"                       // 15-17
        "[profile]\r\n"                               // 18
        "[[mcp_servers.zentrel-seerix.tools]]\n"      // 19 array of tables below a server table
        "[mcp_servers.zentrel-mcpx.env]\n";           // 20 another server
    // The second value is true only for a header that names a server table itself, even with
    // spaces, quotes or an escaped key. The third is true for tables below a server table. Arrays
    // of tables at the server name, the bare mcp_servers table, other tables, and a server whose
    // name merely starts the same way get neither.
    const std::vector<TableLine> expected = {{9, true},   {10, true},  {11, false, true}, {12, false},
                                             {13, true},  {14, false}, {18, false},       {19, false, true},
                                             {20, false}};
    EXPECT_EQ(collectTableLines(text), expected);
    EXPECT_EQ(collectTableLines("\xEF\xBB\xBF[mcp_servers.zentrel-mcp]\nx = [\n[profile]\n"),
              (std::vector<TableLine>{{1, true}})) << "a byte-order mark before the first header";
}

TEST(Codex, RefusesTextThatIsNotUtf8)
{
    CodexHome h;
    // A lone 0xE9 byte is not valid UTF-8; the error names the file and the 1-based line where it
    // sits.
    writeAll(h.file, "[mcp_servers.zentrel-mcp]\ncommand = 'caf\xE9'\n");
    EXPECT_EQ(h.codex.uninstall().error, "config file is malformed: invalid UTF-8 in " + h.file + " at line 2");
    std::string message;
    EXPECT_FALSE(h.codex.validateAllConfigs(message));
}

TEST(Codex, InstallIntoMissingFileWritesBothTables)
{
    TempHome home;
    // CODEX_HOME points to a folder that does not exist yet, so install must create both the
    // folder and the file.
    setenv("CODEX_HOME", home.path("new/codex").c_str(), 1);
    Codex codex(kMcp, kSeerix);
    EXPECT_FALSE(codex.isDetected());
    EXPECT_EQ(codex.computeState(), McpState::Unconfigured);
    const ToolResult result = codex.install();
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(readAll(home.path("new/codex/config.toml")), tables("\n"));
    EXPECT_TRUE(codex.isDetected());
    EXPECT_EQ(codex.computeState(), McpState::Configured);
    // There was no earlier file, so no backup folder is made.
    EXPECT_FALSE(std::filesystem::exists(home.backupDir("codex")));

    // Again: nothing written, nothing backed up.
    EXPECT_TRUE(codex.install().ok);
    EXPECT_FALSE(std::filesystem::exists(home.backupDir("codex")));
    EXPECT_EQ(readAll(home.path("new/codex/config.toml")), tables("\n"));
}

TEST(Codex, LocationsAndDetection)
{
    TempHome home;
    Codex codex(kMcp, kSeerix);
    EXPECT_EQ(codex.configPath(), home.path(".codex/config.toml"));
    EXPECT_FALSE(codex.isDetected());
    home.makeDir(".codex");
    EXPECT_TRUE(codex.isDetected());
    // Set but empty, the variable falls back to HOME/.codex.
    setenv("CODEX_HOME", "", 1);
    EXPECT_EQ(codex.configPath(), home.path(".codex/config.toml")) << "empty CODEX_HOME counts as unset";
    setenv("CODEX_HOME", home.path("elsewhere").c_str(), 1);
    EXPECT_EQ(codex.configPath(), home.path("elsewhere/config.toml"));
    EXPECT_FALSE(codex.isDetected());
    // The override wins over CODEX_HOME and counts as detected even though its folder is absent.
    codex.configPathOverride = home.path("nowhere/c.toml");
    EXPECT_TRUE(codex.isDetected());
    EXPECT_EQ(codex.computeState(), McpState::Unconfigured);
    unsetenv("CODEX_HOME");
    // With neither variable set there is no path at all, and nothing is detected.
    unsetenv("HOME");
    EXPECT_EQ(Codex(kMcp, kSeerix).configPath(), "");
    EXPECT_FALSE(Codex(kMcp, kSeerix).isDetected());
}

TEST(Codex, InstallKeepsEveryOtherLine)
{
    struct Case { const char *name; std::string before; std::string after; };
    // Old server tables are dropped wherever they stand, and fresh ones go at the end after a
    // single blank line, with trailing blank lines cut down to one line ending. A comment right
    // above a following table stays with that table, while one cut off by a blank line goes with
    // the server table. Sub-tables of server tables are kept by install.
    const Case cases[] = {
        {"LF file without final line break", "model = \"o3\" # mine\n[profile]\nx = 1",
         "model = \"o3\" # mine\n[profile]\nx = 1\n\n" + tables("\n")},
        {"CR LF file", "model = 'x'\r\n\r\n\r\n", "model = 'x'\r\n\r\n" + tables("\r\n")},
        {"outdated table; the comment above the following table stays with it",
         "model = \"o\"\n\n[mcp_servers.zentrel-seerix]\ncommand = 'old'\n\n# a note\n# on profiles\n[profile]\nx = 1\n",
         "model = \"o\"\n\n# a note\n# on profiles\n[profile]\nx = 1\n\n" + tables("\n")},
        {"a comment set apart by a blank line goes with the server table",
         "[mcp_servers.zentrel-mcp]\ncommand = 'old'\n# env = 'x'\n\n[profile]\n",
         "[profile]\n\n" + tables("\n")},
        {"sub-table of a server table stays with its comment",
         "[mcp_servers.zentrel-mcp]\ncommand = 'old'\n# the log level\n[mcp_servers.zentrel-mcp.env]\nZENTREL_LOG = 'debug'\n",
         "# the log level\n[mcp_servers.zentrel-mcp.env]\nZENTREL_LOG = 'debug'\n\n" + tables("\n")},
        {"env_vars list and a sub-table stay with their own header",
         "[mcp_servers.zentrel-seerix]\ncommand = '/old'\nenv_vars = ['A']\n\n[mcp_servers.zentrel-seerix.env]\nB = '1'\n",
         "[mcp_servers.zentrel-seerix.env]\nB = '1'\n\n" + tables("\n")},
        {"other servers stay", "[mcp_servers.other]\ncommand = 'x'\n",
         "[mcp_servers.other]\ncommand = 'x'\n\n" + tables("\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CodexHome h;
        writeAll(h.file, c.before);
        const ToolResult result = h.codex.install();
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(readAll(h.file), c.after);
        EXPECT_EQ(h.codex.computeState(), McpState::Configured);
        const auto backups = listDir(h.home.backupDir("codex"));
        ASSERT_EQ(backups.size(), 1u);
        // The backup is named from the wall clock, so only the length of the timestamp form is
        // compared.
        EXPECT_EQ(backups[0].size(), std::string("2025-03-01T09-05-03.toml").size());
        // The backup holds the bytes as they were before install.
        EXPECT_EQ(readAll(h.home.backupDir("codex") + "/" + backups[0]), c.before);
    }
}

TEST(Codex, States)
{
    struct Case { const char *name; std::string text; McpState state; };
    // Configured needs both tables with the expected command and args; env_vars may be missing.
    // One table only, another command, or args that are not the expected strings give Outdated.
    // Tables with no command, and text that does not parse, give Unconfigured.
    const Case cases[] = {
        {"empty file", "", McpState::Unconfigured},
        {"both current", tables("\n"), McpState::Configured},
        {"without env_vars, as an earlier install wrote them", tablesWithoutEnvVars("\n"), McpState::Configured},
        {"other env_vars in the file do not matter", tablesWithoutEnvVars("\n") + "env_vars = ['A', 'B']\n",
         McpState::Configured},
        {"only zentrel-mcp", "[mcp_servers.zentrel-mcp]\ncommand = '/opt/zentrel/zentrel-mcp'\nargs = []\n",
         McpState::Outdated},
        {"another program", "[mcp_servers.zentrel-mcp]\ncommand = '/x'\n[mcp_servers.zentrel-seerix]\ncommand = '/y'\n",
         McpState::Outdated},
        {"only unrelated keys", "[mcp_servers.zentrel-mcp]\nenabled = true\n", McpState::Unconfigured},
        {"args with a number",
         "[mcp_servers.zentrel-mcp]\ncommand = '/opt/zentrel/zentrel-mcp'\nargs = [1]\n"
         "[mcp_servers.zentrel-seerix]\ncommand = '/opt/zentrel/zentrel-seerix'\n",
         McpState::Outdated},
        {"malformed", "[mcp_servers\n", McpState::Unconfigured},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CodexHome h;
        writeAll(h.file, c.text);
        EXPECT_EQ(h.codex.computeState(), c.state);
    }
}

TEST(Codex, UninstallRemovesOnlyTheTables)
{
    struct Case { const char *name; std::string before; std::string after; };
    // Uninstall removes both server tables with any keys and sub-tables they hold, and also the
    // blank line that set them apart from the text before. Headers that sit inside multi-line
    // strings are left alone.
    const Case cases[] = {
        {"nothing but the two tables", tables("\n"), ""},
        {"after other settings, CR LF", "model = 'x'\r\n\r\n" + tables("\r\n"), "model = 'x'\r\n"},
        {"unrelated keys in a server table are removed too", "a = 1\n[mcp_servers.zentrel-mcp]\nenabled = true\n",
         "a = 1\n"},
        {"a lookalike inside a multi-line string stays",
         "note = \"\"\"\n[mcp_servers.zentrel-mcp]\n\"\"\"\n[mcp_servers.zentrel-mcp]\ncommand = 'old'\n",
         "note = \"\"\"\n[mcp_servers.zentrel-mcp]\n\"\"\"\n"},
        {"sub-tables of the server tables go with them",
         "[mcp_servers.zentrel-mcp]\ncommand = '/old'\nargs = []\n\n[mcp_servers.zentrel-mcp.env]\nZENTREL_LOG = 'debug'\n\n"
         "[[mcp_servers.'zentrel-seerix'.tools]]\nname = 'a'\n[mcp_servers.other]\ncommand = 'x'\n",
         "[mcp_servers.other]\ncommand = 'x'\n"},
        {"the comment above the next table stays, CR LF",
         "a = 1\r\n\r\n[mcp_servers.zentrel-mcp]\r\ncommand = 'x'\r\n\r\n# Profiles\r\n[profile]\r\nb = 2\r\n",
         "a = 1\r\n\r\n# Profiles\r\n[profile]\r\nb = 2\r\n"},
        {"a comment-like line closing a multi-line string is no comment",
         "[mcp_servers.zentrel-mcp]\nnote = '''\n# x '''\n[profile]\n", "[profile]\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CodexHome h;
        writeAll(h.file, c.before);
        const ToolResult result = h.codex.uninstall();
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(readAll(h.file), c.after);
        // Each removal writes exactly one backup.
        EXPECT_EQ(listDir(h.home.backupDir("codex")).size(), 1u);
    }

    // Install and uninstall give back the file's bytes; tables of an earlier install count as linked
    // and stay as they are.
    for (const std::string &before : {std::string("model = 'x' # mine\r\n\r\n[profile]\r\nb = 2\r\n"),
                                      std::string("model = 'x'\n"), std::string()}) {
        SCOPED_TRACE(before);
        CodexHome h;
        writeAll(h.file, before);
        ASSERT_TRUE(h.codex.install().ok);
        ASSERT_TRUE(h.codex.uninstall().ok);
        EXPECT_EQ(readAll(h.file), before);
    }
    {
        CodexHome h;
        // Tables from an earlier install already count as Configured, so install leaves them
        // alone, and uninstall still removes them.
        writeAll(h.file, "model = 'x'\n\n" + tablesWithoutEnvVars("\n"));
        ASSERT_TRUE(h.codex.install().ok);
        EXPECT_EQ(readAll(h.file), "model = 'x'\n\n" + tablesWithoutEnvVars("\n"));
        ASSERT_TRUE(h.codex.uninstall().ok);
        EXPECT_EQ(readAll(h.file), "model = 'x'\n");
    }

    // Nothing to remove: no write, no backup.
    CodexHome h;
    writeAll(h.file, "model = 'x'\n");
    EXPECT_TRUE(h.codex.uninstall().ok);
    EXPECT_EQ(readAll(h.file), "model = 'x'\n");
    // No backup folder shows that no write was attempted.
    EXPECT_FALSE(std::filesystem::exists(h.home.backupDir("codex")));
    std::filesystem::remove(h.file);
    // With the file gone, uninstall succeeds and does not create it.
    EXPECT_TRUE(h.codex.uninstall().ok);
    EXPECT_FALSE(std::filesystem::exists(h.file));
}

TEST(Codex, RefusalsLeaveTheFileAlone)
{
    {
        SCOPED_TRACE("malformed");
        CodexHome h;
        // A key with no value is not valid TOML, so both install and uninstall refuse with the
        // malformed message that names the file.
        writeAll(h.file, "a = \n");
        for (const ToolResult &result : {h.codex.install(), h.codex.uninstall()}) {
            // rfind at position 0 returns 0 only when the error starts with this prefix.
            EXPECT_EQ(result.error.rfind("config file is malformed: ", 0), 0u) << result.error;
            EXPECT_NE(result.error.find(h.file), std::string::npos) << "names the file";
        }
        std::string message;
        EXPECT_FALSE(h.codex.validateAllConfigs(message));
        EXPECT_EQ(readAll(h.file), "a = \n");
    }
    {
        SCOPED_TRACE("tables left under the server names are not removed");
        // Each text defines a server entry through an inline table, a dotted key or an array of
        // tables, which removing header-started tables cannot reach. Uninstall therefore refuses
        // rather than write a file that still holds the entry.
        const std::string texts[] = {
            "mcp_servers = { zentrel-mcp = { enabled = true } }\n",
            "[mcp_servers]\nzentrel-seerix.command = '/x'\n",
            "[[mcp_servers.zentrel-mcp]]\ncommand = '/x'\n",
            "[mcp_servers.zentrel-mcp]\ncommand = '/x'\n[mcp_servers]\nzentrel-seerix.command = '/y'\n",
        };
        for (const auto &text : texts) {
            SCOPED_TRACE(text);
            CodexHome h;
            writeAll(h.file, text);
            EXPECT_EQ(h.codex.uninstall().error, "result config is invalid: the zentrel-mcp and zentrel-seerix "
                                                 "entries could not be removed from the file");
            EXPECT_EQ(readAll(h.file), text);
        }
    }
    {
        SCOPED_TRACE("read-only file");
        CodexHome h;
        writeAll(h.file, "model = 'x'\n");
        // Install refuses a read-only file when it would change it, but succeeds once the tables
        // are already current, since then nothing is written. Uninstall still refuses, and the
        // mode and bytes stay as they were, with no backup made.
        chmod(h.file.c_str(), 0444);
        EXPECT_EQ(h.codex.install().error, "config file is read-only");
        EXPECT_EQ(readAll(h.file), "model = 'x'\n");
        writeAll(h.file, tables("\n"));
        EXPECT_EQ(h.codex.computeState(), McpState::Configured);
        EXPECT_TRUE(h.codex.install().ok) << "nothing to change";
        EXPECT_EQ(h.codex.uninstall().error, "config file is read-only");
        EXPECT_EQ(readAll(h.file), tables("\n"));
        EXPECT_EQ(modeOf(h.file), 0444u);
        EXPECT_FALSE(std::filesystem::exists(h.home.backupDir("codex")));
    }
    {
        SCOPED_TRACE("server table given inline");
        CodexHome h;
        // Appending tables to a file that already defines zentrel-mcp inline yields invalid TOML,
        // so install refuses after checking its result, and the file keeps its bytes.
        const std::string inline_ = "mcp_servers = { zentrel-mcp = { command = '/x' } }\n";
        writeAll(h.file, inline_);
        const ToolResult install = h.codex.install();
        EXPECT_EQ(install.error.rfind("generated config is invalid: ", 0), 0u) << install.error;
        EXPECT_EQ(readAll(h.file), inline_);
        const ToolResult uninstall = h.codex.uninstall();
        EXPECT_EQ(uninstall.error, "result config is invalid: the zentrel-mcp and zentrel-seerix entries could not "
                                   "be removed from the file");
        EXPECT_EQ(readAll(h.file), inline_);
    }
    {
        SCOPED_TRACE("something unreadable in the file's place");
        CodexHome h;
        // A folder at the file's path is reported as unreadable, unlike a missing file, and is
        // left in place.
        h.home.makeDir(".codex/config.toml");
        EXPECT_EQ(h.codex.install().error, "could not read config file");
        EXPECT_EQ(h.codex.uninstall().error, "could not read config file");
        EXPECT_TRUE(std::filesystem::is_directory(h.file));
    }
    {
        SCOPED_TRACE("relative program");
        CodexHome h;
        // A relative command is refused before anything is written, so the file is never created.
        Codex relative({"zentrel-mcp"}, kSeerix);
        EXPECT_EQ(relative.install().error, "server program path is not absolute");
        EXPECT_FALSE(std::filesystem::exists(h.file));
    }
    {
        SCOPED_TRACE("program path with a single quote");
        CodexHome h;
        // The quote forces a double-quoted command, and computeState still matches that spelling
        // as Configured.
        Codex quoted({"/home/o'brien/zentrel-mcp"}, kSeerix);
        ASSERT_TRUE(quoted.install().ok);
        EXPECT_NE(readAll(h.file).find("command = \"/home/o'brien/zentrel-mcp\"\n"), std::string::npos);
        EXPECT_EQ(quoted.computeState(), McpState::Configured);
    }
}

} // namespace

} // namespace file_codex_test
