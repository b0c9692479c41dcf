// Runs the built zentrel-mcp-config with a temporary home given in the child's environment only.

#include "programrun.h"

namespace {

using mcpconfig_test::ChildResult;
using mcpconfig_test::Program;
using mcpconfig_test::kFolder;
using mcpconfig_test::kIds;
using mcpconfig_test::kProgram;
using mcpconfig_test::jsonEntries;
using mcpconfig_test::tomlTables;
using mcpconfig_test::listDir;
using mcpconfig_test::readAll;
using mcpconfig_test::runChild;
using mcpconfig_test::writeAll;

TEST_F(Program, NoArgumentsPrintsUsage)
{
    // Running with no arguments is a usage error: status 1, empty standard output, and on standard
    // error the usage plus the list of tool ids. --version alone prints the version and succeeds.
    const ChildResult r = run({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Usage: " + kProgram + " <check|install|uninstall|manual> [--tool <id>] [--path <path>]\n"
                     "       " + kProgram + " --version\n\n"
                     "Available tool ids: claude_cli, claude_desktop, codex, cursor, gemini_cli, vscode\n");
    const ChildResult version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "1.17.0\n");
}

TEST_F(Program, ManualNamesTheServersBesideTheProgram)
{
    // The manual report gives absolute paths of both server programs inside kFolder, plus a
    // non-empty help text.
    const nlohmann::json manual = report({"manual"});
    EXPECT_EQ(manual["zentrel_mcp"], kFolder + "/zentrel-mcp");
    EXPECT_EQ(manual["zentrel_seerix_mcp"], kFolder + "/zentrel-seerix");
    EXPECT_EQ(kFolder.front(), '/');
    EXPECT_FALSE(manual["help"].get<std::string>().empty());
}

TEST_F(Program, CheckInstallUninstallCycle)
{
    // Before any client folder exists, every client is not_detected. Creating the folders alone,
    // without files, makes each one unconfigured.
    EXPECT_EQ(states(report({"check"}), "mcp_state"), all("not_detected"));

    for (const char *folder : {".config/Claude", ".copilot", ".cursor", ".gemini", ".codex", ".claude"})
        std::filesystem::create_directories(path(folder));
    const std::string gemini = "{\n    \"theme\": \"dark\"\n}\n";
    writeAll(path(".gemini/settings.json"), gemini);
    writeAll(path(".codex/config.toml"), "model = \"o3\" # mine\n");
    EXPECT_EQ(states(report({"check"}), "mcp_state"), all("unconfigured"));

    // Install configures every client; restart_to_apply appears for exactly three ids, and no
    // client carries an error.
    const nlohmann::json installed = report({"install"});
    EXPECT_EQ(installed["operation"], "install");
    EXPECT_EQ(states(installed, "status"), all("configured"));
    for (const auto &tool : installed["tools"]) {
        SCOPED_TRACE(tool["id"].get<std::string>());
        const bool restart = tool["id"] == "claude_desktop" || tool["id"] == "cursor" || tool["id"] == "codex";
        EXPECT_EQ(tool.contains("restart_to_apply"), restart);
        EXPECT_FALSE(tool.contains("error"));
    }

    // Files created anew use two-space indentation. The existing settings file keeps its four
    // spaces and its theme member. The TOML entries follow the user's line, with its comment
    // intact, after a blank line.
    const std::map<std::string, std::string> files = {
        {".config/Claude/claude_desktop_config.json", "{\n" + jsonEntries("  ") + "}\n"},
        {".copilot/mcp-config.json", "{\n" + jsonEntries("  ") + "}\n"},
        {".cursor/mcp.json", "{\n" + jsonEntries("  ") + "}\n"},
        {".claude.json", "{\n" + jsonEntries("  ") + "}\n"},
        {".gemini/settings.json", "{\n    \"theme\": \"dark\",\n" + jsonEntries("    ") + "}\n"},
        {".codex/config.toml", "model = \"o3\" # mine\n\n" + tomlTables()},
    };
    for (const auto &[file, bytes] : files) {
        SCOPED_TRACE(file);
        EXPECT_EQ(readAll(path(file)), bytes);
        expectReadable(path(file));
    }
    // Only the two files that existed before were backed up.
    EXPECT_EQ(listDir(backups()), (std::vector<std::string>{"codex", "gemini_cli"}));
    // The backup holds the file as it was before install.
    EXPECT_EQ(readAll(backups() + "/gemini_cli/" + listDir(backups() + "/gemini_cli").at(0)), gemini);
    EXPECT_EQ(states(report({"check"}), "mcp_state"), all("configured"));

    // A second install writes nothing and backs nothing up.
    const auto timeOf = [&](const std::string &file) { return std::filesystem::last_write_time(path(file)); };
    // Equal contents alone would not show that nothing was written, so modification times are
    // recorded and compared as well.
    std::map<std::string, std::filesystem::file_time_type> times;
    for (const auto &[file, bytes] : files)
        times[file] = timeOf(file);
    const auto backupsBefore = listDir(backups() + "/codex");
    EXPECT_EQ(states(report({"install"}), "status"), all("configured"));
    for (const auto &[file, bytes] : files) {
        SCOPED_TRACE(file);
        EXPECT_EQ(readAll(path(file)), bytes);
        EXPECT_EQ(timeOf(file), times[file]);
    }
    EXPECT_EQ(listDir(backups() + "/codex"), backupsBefore);
    EXPECT_EQ(listDir(backups()), (std::vector<std::string>{"codex", "gemini_cli"}));

    // Uninstall leaves an empty servers map in every JSON file, while the TOML file returns to its
    // original single line.
    const nlohmann::json removed = report({"uninstall"});
    EXPECT_EQ(states(removed, "status"), all("unconfigured"));
    const std::map<std::string, std::string> after = {
        {".config/Claude/claude_desktop_config.json", "{\n  \"mcpServers\": {}\n}\n"},
        {".copilot/mcp-config.json", "{\n  \"mcpServers\": {}\n}\n"},
        {".cursor/mcp.json", "{\n  \"mcpServers\": {}\n}\n"},
        {".claude.json", "{\n  \"mcpServers\": {}\n}\n"},
        {".gemini/settings.json", "{\n    \"theme\": \"dark\",\n    \"mcpServers\": {}\n}\n"},
        {".codex/config.toml", "model = \"o3\" # mine\n"},
    };
    for (const auto &[file, bytes] : after) {
        SCOPED_TRACE(file);
        EXPECT_EQ(readAll(path(file)), bytes);
        expectReadable(path(file));
    }
    // Every client file existed before this uninstall, so each id now has a backup folder.
    EXPECT_EQ(listDir(backups()), (std::vector<std::string>{"claude_cli", "claude_desktop", "codex", "cursor",
                                                            "gemini_cli", "vscode"}));
    EXPECT_EQ(states(report({"check"}), "mcp_state"), all("unconfigured"));
}

TEST_F(Program, MalformedFileIsReportedAndKept)
{
    std::filesystem::create_directories(path(".cursor"));
    const std::string text = "{\n  \"mcpServers\": {},\n}\n";
    writeAll(path(".cursor/mcp.json"), text);

    const nlohmann::json check = report({"check", "--tool", "cursor"});
    ASSERT_EQ(check["tools"].size(), 1u);
    EXPECT_EQ(check["tools"][0]["mcp_state"], "error");
    EXPECT_NE(check["tools"][0]["error"].get<std::string>().find("line 3, column 1"), std::string::npos);

    const nlohmann::json install = report({"install", "--tool", "cursor"});
    EXPECT_EQ(install["tools"][0]["status"], "error");
    EXPECT_EQ(install["tools"][0]["error"].get<std::string>().rfind("config file is malformed: ", 0), 0u);
    EXPECT_EQ(readAll(path(".cursor/mcp.json")), text);
    EXPECT_FALSE(std::filesystem::exists(backups()));
}

TEST_F(Program, ReportStaysValidUtf8ForAnyFileName)
{
    // The folder name carries bytes outside UTF-8. The report must still decode strictly as UTF-8
    // and parse as JSON, which Python checks on the saved report.
    const std::string odd = root + "/caf\xE9\xFF/config.toml";
    const ChildResult r = run({"install", "--tool", "codex", "--path", odd});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    writeAll(root + "/report.json", r.out);
    const std::vector<std::string> env = {std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin")};
    const ChildResult strict = runChild(
        "python3", {"-c", "import json,sys; json.loads(open(sys.argv[1],'rb').read().decode('utf-8'))", root + "/report.json"},
        env, true);
    EXPECT_EQ(strict.exitCode, 0) << strict.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["tools"][0]["status"], "configured");
    expectReadable(odd);
}

} // namespace
