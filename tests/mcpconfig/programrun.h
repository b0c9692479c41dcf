/*
 * Test fixture that runs the built configuration program as a child process against a fresh
 * temporary folder, then checks what it wrote with outside readers. SetUp makes root with a home
 * inside it, environment() builds the variable list each run hands to the child, and TearDown
 * removes root; the test process's own environment is never edited here. report() runs the program
 * and parses its standard output as JSON, while states() and all() turn a report and an
 * expectation into id-to-state maps that compare in one step. jsonEntries() and tomlTables() spell
 * the server entries expected in written files, with commands in the program's own folder.
 */
#pragma once

// Runs the built zentrel-mcp-config with a temporary home given in the child's environment only, and reads
// what it wrote back with ordinary readers (jq, Python's tomllib).

#include "childprocess.h"
#include "testhome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <map>

#ifndef ZT_MCP_CONFIG_EXE
#error "ZT_MCP_CONFIG_EXE must name the built program"
#endif

namespace mcpconfig_test {

inline const std::string kProgram = ZT_MCP_CONFIG_EXE;
// Folder of the built program, where the expected server commands lie as absolute paths; a program
// at /b/bin/x gives /b/bin.
inline const std::string kFolder = std::filesystem::path(kProgram).parent_path().string();

// Every client id, in the order the check report lists them (see
// CheckReportsEveryClientInRegistryOrder).
inline const std::vector<std::string> kIds = {"claude_desktop", "vscode", "cursor", "gemini_cli", "codex", "claude_cli"};

// Text of an "mcpServers" member one level deep, indented by indentUnit per level: with two
// spaces, the key sits at 2, server names at 4 and their fields at 6. It ends in a newline with no
// trailing comma, so it fits as the last member of an object.
inline std::string jsonEntries(const std::string &indentUnit)
{
    const std::string i2 = indentUnit + indentUnit;
    const std::string i3 = i2 + indentUnit;
    return indentUnit + "\"mcpServers\": {\n" +
           i2 + "\"zentrel-mcp\": {\n" + i3 + "\"command\": \"" + kFolder + "/zentrel-mcp\",\n" + i3 + "\"args\": []\n" +
           i2 + "},\n" +
           i2 + "\"zentrel-seerix\": {\n" + i3 + "\"command\": \"" + kFolder + "/zentrel-seerix\",\n" + i3 +
           "\"args\": []\n" + i2 + "}\n" + indentUnit + "}\n";
}

// Commands are single-quoted TOML literal strings, so no character of kFolder is read as an
// escape; a blank line separates the two tables.
inline std::string tomlTables()
{
    return "[mcp_servers.zentrel-mcp]\ncommand = '" + kFolder + "/zentrel-mcp'\nargs = []\n"
           "env_vars = ['XDG_DATA_HOME', 'ZENTREL_MCP_STATE_DIR', 'ZENTREL_MCP_WAIT_FOR_DEBUGGER']\n\n"
           "[mcp_servers.zentrel-seerix]\ncommand = '" + kFolder + "/zentrel-seerix'\nargs = []\n"
           "env_vars = ['XDG_DATA_HOME', 'ZENTREL_MCP_STATE_DIR', 'XDG_CONFIG_HOME', 'XDG_RUNTIME_DIR', "
           "'DBUS_SESSION_BUS_ADDRESS', 'ZT_ACCOUNT_LOG']\n";
}

class Program : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X in place, so the string is passed writable and afterwards
        // holds the new folder's name; ASSERT_NE ends SetUp if it fails.
        std::string pattern = (std::filesystem::temp_directory_path() / "zt-mcpconfig-run-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        home = root + "/home";
        // Only home is created; root/data, named in environment(), is not made here.
        std::filesystem::create_directories(home);
    }

    void TearDown() override
    {
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // HOME and XDG_CONFIG_HOME point inside home, XDG_DATA_HOME under root beside it, PATH is
    // fixed and CODEX_HOME is given an empty value. Sanitizer options are copied from the test's
    // own environment when set, so instrumented builds keep them in the child.
    std::vector<std::string> environment() const
    {
        std::vector<std::string> env = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                                        "XDG_DATA_HOME=" + root + "/data", "PATH=/usr/bin:/bin", "CODEX_HOME="};
        for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char *value = std::getenv(name))
                env.push_back(std::string(name) + "=" + value);
        }
        return env;
    }

    ChildResult run(const std::vector<std::string> &arguments, StandardOutput output = StandardOutput::Pipe) const
    {
        return runChild(kProgram, arguments, environment(), false, output);
    }

    // For runs that must succeed. EXPECT rather than ASSERT records a bad exit code or stray error
    // text and still parses, so output that is not JSON makes parse throw, which gtest reports as
    // a failure.
    nlohmann::json report(const std::vector<std::string> &arguments) const
    {
        const ChildResult r = run(arguments);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return nlohmann::json::parse(r.out);
    }

    // Client id -> the state word under the given key.
    static std::map<std::string, std::string> states(const nlohmann::json &report, const char *key)
    {
        std::map<std::string, std::string> out;
        // With key "mcp_state", tools [{id: vscode, mcp_state: unconfigured}] gives {vscode:
        // unconfigured}; a repeated id keeps the later value.
        for (const auto &tool : report["tools"])
            out[tool["id"]] = tool[key];
        return out;
    }

    // Every id of kIds in one state, for comparing with states() as a whole map.
    static std::map<std::string, std::string> all(const std::string &state)
    {
        std::map<std::string, std::string> out;
        for (const auto &id : kIds)
            out[id] = state;
        return out;
    }

    std::string path(const std::string &relative) const { return home + "/" + relative; }
    // Under root/data, the XDG_DATA_HOME that environment() gives the child.
    std::string backups() const { return root + "/data/Varnek/Zentrel Editor/mcp-backups"; }

    // An ordinary reader must accept the file.
    static void expectReadable(const std::string &file)
    {
        SCOPED_TRACE(file);
        // Names ending in .toml with at least one character before the suffix go to tomllib;
        // anything else, including a bare ".toml", goes to jq.
        const bool toml = file.size() > 5 && file.substr(file.size() - 5) == ".toml";
        // The readers are found through the test's own PATH, or /usr/bin if unset, not the fixed
        // PATH the program runs with.
        const std::vector<std::string> env = {std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin")};
        // tomllib.load raises on invalid TOML and jq empty prints nothing but fails on invalid
        // JSON, so the exit code alone tells whether the file parsed.
        const ChildResult r =
            toml ? runChild("python3", {"-c", "import tomllib,sys; tomllib.load(open(sys.argv[1],'rb'))", file}, env, true)
                 : runChild("jq", {"empty", file}, env, true);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    }

    std::string root;
    std::string home;
};

} // namespace mcpconfig_test
