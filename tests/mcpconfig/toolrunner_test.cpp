/*
 * Tests of runCommandLine called inside the test process, with string streams in place of standard
 * output and error, so each case checks exit code, report and messages directly. Every test first
 * creates a TempHome, so the client folders and files it makes, and those the program reads, sit
 * in a temporary home. run() passes an own directory, with a fixed default, from which the
 * expected server commands are built; an empty or relative one is refused for check and manual.
 * Mistakes give exit code 1, nothing on standard output and one message on standard error, with
 * the usage text appended only for some kinds.
 */
#include "mcpconfig/toolrunner.h"

#include "testhome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_toolrunner_test {

namespace {

using namespace mcpconfig;
using mcpconfig_test::TempHome;
using mcpconfig_test::readAll;
using mcpconfig_test::writeAll;

// Ids appear here in alphabetical order, while reports list them in registry order.
const std::string kUsage =
    "Usage: zentrel-mcp-config <check|install|uninstall|manual> [--tool <id>] [--path <path>]\n"
    "       zentrel-mcp-config --version\n"
    "\n"
    "Available tool ids: claude_cli, claude_desktop, codex, cursor, gemini_cli, vscode\n";

struct RunResult
{
    int code;
    std::string out;
    std::string err;
};

// ownDirectory is the folder the program takes as its own; install writes server commands beneath
// it (see InstallAndUninstallOneClient).
RunResult run(std::vector<std::string> arguments, const std::string &ownDirectory = "/opt/zentrel")
{
    std::ostringstream out;
    std::ostringstream err;
    const int code = runCommandLine("zentrel-mcp-config", arguments, ownDirectory, out, err);
    return {code, out.str(), err.str()};
}

TEST(CommandLine, MistakesGoToStandardErrorWithExitCodeOne)
{
    TempHome home;
    const std::string unknownFolder =
        "Cannot determine the folder of zentrel-mcp-config; the zentrel-mcp and zentrel-seerix commands would not be "
        "absolute paths.\n";
    struct Case { const char *name; std::vector<std::string> arguments; std::string err; std::string folder; };
    // Usage follows an unknown operation, an unknown argument or --version with more, but not a
    // missing value, a lone --path or an unknown id.
    const Case cases[] = {
        {"no argument", {}, kUsage, "/opt/zentrel"},
        {"unknown action", {"scan"}, "Unknown operation: scan\n" + kUsage, "/opt/zentrel"},
        {"version with more", {"--version", "check"}, "Unknown operation: --version\n" + kUsage, "/opt/zentrel"},
        {"tool without value", {"check", "--tool"}, "--tool requires an argument\n", "/opt/zentrel"},
        {"path without value", {"install", "--tool", "codex", "--path"}, "--path requires an argument\n", "/opt/zentrel"},
        {"unknown option", {"check", "--verbose"}, "Unknown argument: --verbose\n" + kUsage, "/opt/zentrel"},
        {"path without tool", {"install", "--path", "/x.json"}, "--path requires --tool to also be specified\n",
         "/opt/zentrel"},
        {"path with unknown tool", {"install", "--tool", "zed", "--path", "/x.json"}, "Unknown tool id: zed\n",
         "/opt/zentrel"},
        {"manual takes no tool", {"manual", "--tool", "codex"}, "Unknown tool id: codex\n", "/opt/zentrel"},
        {"own folder unknown", {"check"}, unknownFolder, ""},
        {"own folder relative", {"manual"}, unknownFolder, "relative/dir"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run(c.arguments, c.folder);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    // An empty id list is shown as (none).
    EXPECT_EQ(usageText("x", {}), "Usage: x <check|install|uninstall|manual> [--tool <id>] [--path <path>]\n"
                                  "       x --version\n\nAvailable tool ids: (none)\n");
}

TEST(CommandLine, VersionAndManual)
{
    TempHome home;
    // --version succeeds with an empty own folder, unlike check and manual in the previous test.
    const RunResult version = run({"--version"}, "");
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "1.17.0\n");

    const RunResult manual = run({"manual"});
    EXPECT_EQ(manual.code, 0);
    EXPECT_EQ(manual.err, "");
    const auto report = nlohmann::json::parse(manual.out);
    EXPECT_EQ(report["zentrel_mcp"], "/opt/zentrel/zentrel-mcp");
    EXPECT_EQ(report["zentrel_seerix_mcp"], "/opt/zentrel/zentrel-seerix");
    EXPECT_EQ(report["zentrel_seerix_passthrough_environment"], nlohmann::json::array());
    EXPECT_EQ(report["help"].get<std::string>().rfind("Select stdio (standard input/output) as the MCP", 0), 0u);
    EXPECT_EQ(run({"manual", "--tool", ""}).code, 0) << "an empty tool id is no tool";

    // A command line of one element becomes a plain string, a longer one an array, and an empty
    // one an empty string.
    EXPECT_EQ(commandJson({}), "");
    EXPECT_EQ(commandJson({"/a"}), "/a");
    EXPECT_EQ(commandJson({"/a", "-v"}), nlohmann::json::array({"/a", "-v"}));
    // Joining with the root folder "/" gives a single slash.
    EXPECT_EQ(serverCommandLine("/", "zentrel-mcp"), CommandLine{"/zentrel-mcp"});
}

TEST(CommandLine, CheckReportsEveryClientInRegistryOrder)
{
    TempHome home;
    // A bare client folder marks that client as detected without our entries, so it reports
    // unconfigured.
    home.makeDir(".cursor");
    home.makeDir(".config/Claude");
    writeAll(home.path(".config/Claude/claude_desktop_config.json"), "{\n  // mine\n}\n");

    const RunResult r = run({"check"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string claudeFile = home.path(".config/Claude/claude_desktop_config.json");
    // Members in byte order of their names, two-space indentation, one newline at the end.
    const std::string expectedStart =
        "{\n"
        "  \"operation\": \"check\",\n"
        "  \"tools\": [\n"
        "    {\n"
        "      \"config_path\": \"" + claudeFile + "\",\n"
        "      \"config_paths\": [\n"
        "        \"" + claudeFile + "\"\n"
        "      ],\n"
        "      \"error\": \"[json.exception.parse_error.101] parse error at line 2, column 3: ";
    EXPECT_EQ(r.out.substr(0, expectedStart.size()), expectedStart);
    EXPECT_EQ(r.out.back(), '\n');

    const auto report = nlohmann::json::parse(r.out);
    std::vector<std::string> ids;
    std::vector<std::string> states;
    for (const auto &tool : report["tools"]) {
        ids.push_back(tool["id"]);
        states.push_back(tool["mcp_state"]);
        EXPECT_FALSE(tool.contains("restart_to_apply"));
        // config_path is present exactly when the client was detected, and check never asks for a
        // restart.
        EXPECT_EQ(tool.contains("config_path"), tool["mcp_state"] != "not_detected");
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"claude_desktop", "vscode", "cursor", "gemini_cli", "codex", "claude_cli"}));
    EXPECT_EQ(states, (std::vector<std::string>{"error", "not_detected", "unconfigured", "not_detected",
                                                "not_detected", "not_detected"}));

}

TEST(CommandLine, UnknownToolIdIsAMistake)
{
    TempHome home;
    // A detected client folder exists, so an install that ran despite the bad id would have left a
    // file.
    home.makeDir(".claude");
    for (const char *operation : {"check", "install", "uninstall", "manual"}) {
        // Ids match exactly: a different case or a near name is refused by every operation, manual
        // included.
        for (const char *id : {"claude_code", "Codex", "zed"}) {
            SCOPED_TRACE(std::string(operation) + " " + id);
            const RunResult r = run({operation, "--tool", id});
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, std::string("Unknown tool id: ") + id + "\n");
        }
    }
    EXPECT_FALSE(std::filesystem::exists(home.path(".claude.json"))) << "nothing was installed";
}

TEST(CommandLine, AReportThatCannotBeWrittenFails)
{
    TempHome home;
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string>{"check"}, {"manual"}, {"--version"}}) {
        SCOPED_TRACE(arguments.front());
        std::ostringstream out;
        // badbit makes every write to out fail, even the short --version output.
        out.setstate(std::ios::badbit);
        std::ostringstream err;
        EXPECT_EQ(runCommandLine("zentrel-mcp-config", arguments, "/opt/zentrel", out, err), 1);
        EXPECT_EQ(err.str(), "Could not write the report to standard output.\n");
    }
}

TEST(CommandLine, InstallAndUninstallOneClient)
{
    TempHome home;
    home.makeDir(".cursor");
    const RunResult install = run({"install", "--tool", "cursor"});
    ASSERT_EQ(install.code, 0) << install.err;
    const auto report = nlohmann::json::parse(install.out);
    ASSERT_EQ(report["tools"].size(), 1u);
    const auto &tool = report["tools"][0];
    EXPECT_EQ(report["operation"], "install");
    EXPECT_EQ(tool["status"], "configured");
    // Installing into a detected client asks for a restart.
    EXPECT_EQ(tool["restart_to_apply"], true);
    EXPECT_EQ(tool["config_path"], home.path(".cursor/mcp.json"));
    EXPECT_EQ(nlohmann::json::parse(readAll(home.path(".cursor/mcp.json")))["mcpServers"]["zentrel-mcp"]["command"],
              "/opt/zentrel/zentrel-mcp");

    const auto uninstall = nlohmann::json::parse(run({"uninstall", "--tool", "gemini_cli"}).out);
    // Uninstall for an undetected client reports not_detected and asks for no restart.
    EXPECT_EQ(uninstall["tools"][0]["status"], "not_detected");
    EXPECT_FALSE(uninstall["tools"][0].contains("restart_to_apply"));

    // A file given with --path: the client counts as detected and uses exactly that file.
    const std::string custom = home.path("custom/settings.json");
    const auto overridden = nlohmann::json::parse(run({"install", "--path", custom, "--tool", "gemini_cli"}).out);
    EXPECT_EQ(overridden["tools"][0]["status"], "configured");
    EXPECT_EQ(overridden["tools"][0]["config_paths"], nlohmann::json::array({custom}));
    EXPECT_FALSE(overridden["tools"][0].contains("restart_to_apply"));

    // A folder given as --path cannot be read as a file, so that client reports error in a report
    // that is still written.
    const auto refused = nlohmann::json::parse(run({"install", "--tool", "codex", "--path", home.path("custom")}).out);
    EXPECT_EQ(refused["tools"][0]["status"], "error");
    EXPECT_EQ(refused["tools"][0]["error"], "could not read config file");
}

TEST(CommandLine, FileNamesThatAreNotUtf8)
{
    TempHome home;
    // The byte after "caf" does not form valid UTF-8.
    const std::string odd = home.path("caf\xE9/settings.json");
    const RunResult r = run({"install", "--tool", "gemini_cli", "--path", odd});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto report = nlohmann::json::parse(r.out);  // throws on bytes that are not UTF-8
    EXPECT_EQ(report["tools"][0]["status"], "configured");
    // The report spells the bad byte as the three-byte replacement character so the JSON stays
    // valid, while the file itself is written at the original byte path.
    EXPECT_EQ(report["tools"][0]["config_path"], home.path("caf\xEF\xBF\xBD/settings.json"));
    EXPECT_NE(readAll(odd).find("zentrel-seerix"), std::string::npos);
}

} // namespace

} // namespace file_toolrunner_test
