// The built program over client files as people and installers write them, read back with jq and a TOML
// reader: layouts survive an install and uninstall byte for byte, what cannot be changed safely is refused
// with a report, and the exit status tells whether the report got out.

#include "programrun.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

using mcpconfig_test::ChildResult;
using mcpconfig_test::kFolder;
using mcpconfig_test::listDir;
using mcpconfig_test::modeOf;
using mcpconfig_test::Program;
using mcpconfig_test::readAll;
using mcpconfig_test::runChild;
using mcpconfig_test::StandardOutput;
using mcpconfig_test::writeAll;

// This is the exact error reported when an uninstall cannot take both server entries out of the
// TOML file.
const std::string kNotRemoved =
    "result config is invalid: the zentrel-mcp and zentrel-seerix entries could not be removed from the file";

// Fixture for end-to-end runs over real client files. Its helpers narrow a report to one client,
// read a TOML value through Python's tomllib, and count raw key occurrences in JSON text.
class ProgramFiles : public Program
{
protected:
    // The one client object of a run limited to one client.
    nlohmann::json only(const std::vector<std::string> &arguments) const
    {
        // A run limited by --tool must report exactly one client. An empty tools array yields an
        // empty object, so the [0] lookup is never made on it.
        const nlohmann::json r = report(arguments);
        EXPECT_EQ(r["tools"].size(), 1u);
        return r["tools"].empty() ? nlohmann::json::object() : r["tools"][0];
    }

    // The value at a dotted path of a TOML file as the TOML reader sees it ("null" when absent).
    std::string tomlValue(const std::string &file, const std::string &path) const
    {
        // The child sees only PATH, falling back to /usr/bin, so that python3 can be found.
        const std::vector<std::string> env = {std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin")};
        // The script walks the dotted path table by table, turning a missing key or a non-table
        // step into None. It prints JSON with sorted keys so the text compares stably. A key that
        // itself contains a dot cannot be addressed this way.
        const ChildResult r = runChild("python3",
                                       {"-c",
                                        "import tomllib,sys,json\n"
                                        "v = tomllib.load(open(sys.argv[1],'rb'))\n"
                                        "for k in sys.argv[2].split('.'):\n"
                                        "    v = v.get(k) if isinstance(v, dict) else None\n"
                                        "print(json.dumps(v, sort_keys=True))",
                                        file, path},
                                       env, true);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // print adds one newline, which is cut off here; empty output gives an empty string.
        return r.out.empty() ? std::string() : r.out.substr(0, r.out.size() - 1);
    }

    // How many members of the servers map carry the name, as jq sees the raw text (before duplicates merge).
    static size_t countKey(const std::string &text, const std::string &name)
    {
        // Each occurrence of the quoted name anywhere in the text counts, so a key spelled with an
        // escape is not seen. The search resumes one byte past each hit.
        size_t count = 0;
        for (size_t at = text.find("\"" + name + "\""); at != std::string::npos; at = text.find("\"" + name + "\"", at + 1))
            ++count;
        return count;
    }
};

// Install rewrites the server table but keeps the user's env sub-table. Uninstall then takes the
// table, its sub-table and the blank line before them, leaving only the unrelated line. After
// that, mcp_servers no longer exists at all.
TEST_F(ProgramFiles, CodexUninstallTakesTheSubTablesOfItsTables)
{
    std::filesystem::create_directories(path(".codex"));
    const std::string file = path(".codex/config.toml");
    writeAll(file, "model = 'o3'\n\n[mcp_servers.zentrel-mcp]\ncommand = \"/old/zentrel-mcp\"\nargs = []\n\n"
                   "[mcp_servers.zentrel-mcp.env]\nZENTREL_LOG = \"debug\"\n");

    EXPECT_EQ(only({"install", "--tool", "codex"})["status"], "configured");
    expectReadable(file);
    EXPECT_EQ(tomlValue(file, "mcp_servers.zentrel-mcp.env"), R"({"ZENTREL_LOG": "debug"})")
        << "install keeps the user's table below the server table";

    EXPECT_EQ(only({"uninstall", "--tool", "codex"})["status"], "unconfigured");
    EXPECT_EQ(readAll(file), "model = 'o3'\n");
    EXPECT_EQ(tomlValue(file, "mcp_servers"), "null");
    EXPECT_EQ(only({"check", "--tool", "codex"})["mcp_state"], "unconfigured");

    // A table under a server name that no header line gives cannot be removed: reported, file kept.
    const std::string dotted = "[mcp_servers.zentrel-mcp]\ncommand = '/x'\n[mcp_servers]\nzentrel-seerix.command = '/y'\n";
    writeAll(file, dotted);
    const nlohmann::json refused = only({"uninstall", "--tool", "codex"});
    // The refusal covers both entries: the error names both, and the first table, which on its own
    // could be removed, is kept byte for byte as well.
    EXPECT_EQ(refused["status"], "error");
    EXPECT_EQ(refused["error"], kNotRemoved);
    EXPECT_EQ(readAll(file), dotted);
}

// The comment line directly above [profiles.work] travels with that table. Install removes the old
// server table ahead of it and appends fresh tables after a blank line. Uninstall takes them
// together with that blank line, leaving the profiles text exactly.
TEST_F(ProgramFiles, CommentAboveTheNextTableStaysWithIt)
{
    std::filesystem::create_directories(path(".codex"));
    const std::string file = path(".codex/config.toml");
    const std::string profiles = "# Profiles for work\n[profiles.work]\nmodel = 'o3'\n";
    writeAll(file, "[mcp_servers.zentrel-mcp]\ncommand = '/old'\n\n" + profiles);
    EXPECT_EQ(only({"install", "--tool", "codex"})["status"], "configured");
    EXPECT_EQ(readAll(file), profiles + "\n" + mcpconfig_test::tomlTables());
    EXPECT_EQ(only({"uninstall", "--tool", "codex"})["status"], "unconfigured");
    EXPECT_EQ(readAll(file), profiles);
    expectReadable(file);
}

// Each layout goes through install, check and uninstall for one JSON client and must come back
// byte for byte. The entries are removed, an empty servers map is left empty again, and no other
// member moves.
TEST_F(ProgramFiles, InstallThenUninstallGivesBackEveryByte)
{
    struct Case { const char *name; std::string text; };
    const Case cases[] = {
        {"two spaces, other servers", "{\n  \"mcpServers\": {\n    \"other\": {\n      \"command\": \"x\"\n    }\n  }\n}\n"},
        {"four spaces, servers map first",
         "{\n    \"mcpServers\": {\n        \"other\": {\"command\": \"x\"}\n    },\n    \"theme\": \"dark\"\n}\n"},
        {"tabs, servers map in the middle",
         "{\n\t\"a\": 1,\n\t\"mcpServers\": {\n\t\t\"other\": {\n\t\t\t\"command\": \"x\"\n\t\t}\n\t},\n\t\"b\": [\n\t\t2\n\t]\n}"},
        {"CR LF, servers map last",
         "{\r\n  \"theme\": \"dark\",\r\n  \"mcpServers\": {\r\n    \"other\": {\r\n      \"command\": \"x\"\r\n    }\r\n  }\r\n}\r\n"},
        {"CR LF, empty servers map", "{\r\n  \"mcpServers\": {},\r\n  \"theme\": \"dark\"\r\n}\r\n"},
        {"two spaces, empty servers map", "{\n  \"theme\": \"dark\",\n  \"mcpServers\": {}\n}\n"},
        {"minified", "{\"mcpServers\":{\"other\":{\"command\":\"x\"}},\"theme\":\"dark\"}"},
        {"minified, empty map, final line break", "{\"theme\":\"dark\",\"mcpServers\":{}}\n"},
    };
    std::filesystem::create_directories(path(".claude"));
    const std::string file = path(".claude.json");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(file, c.text);
        EXPECT_EQ(only({"install", "--tool", "claude_cli"})["status"], "configured");
        const std::string installed = readAll(file);
        expectReadable(file);
        // For CR LF files, the installed text must hold as many CR bytes as LF bytes.
        if (c.text.find("\r\n") != std::string::npos) {
            EXPECT_EQ(std::count(installed.begin(), installed.end(), '\n'), std::count(installed.begin(), installed.end(), '\r'))
                << "every line we add ends in CR LF, and no neighbour loses its CR";
        }
        // A text with no line break, or only a final one, counts as minified. The installed text
        // must keep the same number of LF bytes.
        if (c.text.find('\n') == std::string::npos || c.text.find('\n') + 1 == c.text.size()) {
            EXPECT_EQ(std::count(installed.begin(), installed.end(), '\n'), std::count(c.text.begin(), c.text.end(), '\n'))
                << "a minified file stays on one line";
        }
        EXPECT_EQ(only({"check", "--tool", "claude_cli"})["mcp_state"], "configured");
        EXPECT_EQ(only({"uninstall", "--tool", "claude_cli"})["status"], "unconfigured");
        EXPECT_EQ(readAll(file), c.text) << "installed:\n" << installed;
    }
}

TEST_F(ProgramFiles, UninstallReportsWhatItCannotRead)
{
    struct Case { const char *name; void (*make)(const std::string &); };
    // Each maker turns the config path into something that is not a readable file: a directory, a
    // FIFO, or a symbolic link pointing at itself.
    const Case cases[] = {
        {"a folder", [](const std::string &p) { std::filesystem::create_directories(p); }},
        {"a named pipe", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"a link loop", [](const std::string &p) { std::filesystem::create_symlink(p, p); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both client folders are cleared and recreated so that the previous row's object does not
        // block the next maker.
        std::filesystem::remove_all(path(".cursor"));
        std::filesystem::remove_all(path(".codex"));
        std::filesystem::create_directories(path(".cursor"));
        std::filesystem::create_directories(path(".codex"));
        c.make(path(".cursor/mcp.json"));
        c.make(path(".codex/config.toml"));
        for (const char *tool : {"cursor", "codex"}) {
            SCOPED_TRACE(tool);
            // Uninstall must report the read failure rather than treat the path as absent, and
            // check must agree with it.
            const nlohmann::json result = only({"uninstall", "--tool", tool});
            EXPECT_EQ(result["status"], "error");
            EXPECT_EQ(result["error"], "could not read config file");
            EXPECT_EQ(only({"check", "--tool", tool})["mcp_state"], "error");
        }
    }
    // Only a file that is not there has nothing to remove.
    std::filesystem::remove_all(path(".cursor/mcp.json"));
    EXPECT_EQ(only({"uninstall", "--tool", "cursor"})["status"], "unconfigured");
}

// An id outside the known list fails on the command line. The run exits with status 1, writes no
// report on standard output and one line on standard error, for every operation.
TEST_F(ProgramFiles, UnknownToolIdIsACommandLineMistake)
{
    for (const char *operation : {"check", "install", "uninstall"}) {
        SCOPED_TRACE(operation);
        const ChildResult r = run({operation, "--tool", "claude_code"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Unknown tool id: claude_code\n");
    }
}

TEST_F(ProgramFiles, DeepNestingIsMalformedNotACrash)
{
    std::filesystem::create_directories(path(".codex"));
    std::filesystem::create_directories(path(".cursor"));
    // Both texts nest far past 256 levels; check must turn that into an error report rather than a
    // crash.
    const std::string toml = "a = " + std::string(1000, '[') + std::string(1000, ']') + "\n";
    writeAll(path(".codex/config.toml"), toml);
    const std::string json = "{\"mcpServers\": {\"x\": " + std::string(5000, '[') + std::string(5000, ']') + "}}";
    writeAll(path(".cursor/mcp.json"), json);

    const nlohmann::json check = only({"check", "--tool", "codex"});
    EXPECT_EQ(check["mcp_state"], "error");
    // rfind with position 0 is a prefix test, so the message must begin with the nesting text.
    EXPECT_EQ(check["error"].get<std::string>().rfind("nesting deeper than 256 levels", 0), 0u) << check["error"];
    for (const char *operation : {"install", "uninstall"}) {
        SCOPED_TRACE(operation);
        const nlohmann::json codex = only({operation, "--tool", "codex"});
        EXPECT_EQ(codex["error"].get<std::string>().rfind("config file is malformed: nesting deeper than 256 levels", 0), 0u)
            << codex["error"];
    }
    const nlohmann::json cursor = only({"install", "--tool", "cursor"});
    EXPECT_EQ(cursor["status"], "error");
    // The prefix before the first [ is 21 bytes and opens two levels, so that [ is level 3 at
    // column 22. Level 257 comes 254 brackets later, at column 276.
    EXPECT_EQ(cursor["error"], "config file is malformed: nesting deeper than 256 levels at line 1, column 276");
    EXPECT_EQ(only({"check", "--tool", "cursor"})["mcp_state"], "error");
    // Neither refused file may be rewritten.
    EXPECT_EQ(readAll(path(".codex/config.toml")), toml);
    EXPECT_EQ(readAll(path(".cursor/mcp.json")), json);
}

TEST_F(ProgramFiles, TomlTheParserCannotTakeIsMalformedNotACrash)
{
    std::filesystem::create_directories(path(".codex"));
    const std::string file = path(".codex/config.toml");
    const std::string texts[] = {
        "mcp_servers = []\n",                            // install would put its tables below the array
        "a = []\n[a.b]\n",                              // check alone used to end the program
        "[mcp_servers.zentrel-mcp]\ncommand = '\xEB'\n", // not UTF-8
    };
    for (const auto &text : texts) {
        SCOPED_TRACE(text);
        writeAll(file, text);
        for (const char *operation : {"check", "install", "uninstall"}) {
            SCOPED_TRACE(operation);
            const nlohmann::json result = only({operation, "--tool", "codex"});
            // The array row counts as unconfigured for check and as an error for install; its
            // uninstall result is left unchecked. The other rows are errors for every operation.
            if (std::string(operation) == "check") {
                EXPECT_EQ(result["mcp_state"], text == texts[0] ? "unconfigured" : "error");
            } else if (text != texts[0] || std::string(operation) == "install") {
                EXPECT_EQ(result["status"], "error") << result;
            }
        }
        // Whatever each operation reported, the file stays byte for byte.
        EXPECT_EQ(readAll(file), text);
    }
}

// Duplicate members carrying an entry's name, and a member whose key spells that name with an
// escape, all count as the entry. Install leaves exactly one plainly spelled member per server
// name, and uninstall leaves none.
TEST_F(ProgramFiles, EveryMemberNamingAnEntryIsOurs)
{
    std::filesystem::create_directories(path(".gemini"));
    const std::string file = path(".gemini/settings.json");
    const std::string entry = "{\"command\": \"/old/zentrel-mcp\", \"args\": []}";
    const std::string texts[] = {
        "{\n  \"mcpServers\": {\n    \"zentrel-mcp\": " + entry + ",\n    \"zentrel-mcp\": " + entry + "\n  }\n}\n",
        "{\n  \"mcpServers\": {\n    \"zentrel\\u002dmcp\": " + entry + ",\n    \"other\": {}\n  }\n}\n",
    };
    for (const auto &text : texts) {
        SCOPED_TRACE(text);
        writeAll(file, text);
        EXPECT_EQ(only({"install", "--tool", "gemini_cli"})["status"], "configured");
        const std::string installed = readAll(file);
        EXPECT_EQ(countKey(installed, "zentrel-mcp"), 1u) << installed;
        // countKey cannot see the escaped spelling, so its absence is checked separately.
        EXPECT_EQ(installed.find("zentrel\\u002dmcp"), std::string::npos) << installed;
        EXPECT_EQ(countKey(installed, "zentrel-seerix"), 1u) << installed;
        expectReadable(file);
        EXPECT_EQ(only({"uninstall", "--tool", "gemini_cli"})["status"], "unconfigured");
        EXPECT_EQ(countKey(readAll(file), "zentrel-mcp"), 0u);
        EXPECT_EQ(only({"check", "--tool", "gemini_cli"})["mcp_state"], "unconfigured");
    }
}

// With standard output closed or full, every kind of run must end with a non-zero status and the
// fixed message on standard error. This includes runs that write no configuration, such as manual
// and --version.
TEST_F(ProgramFiles, AReportThatCannotBeWrittenIsAFailure)
{
    std::filesystem::create_directories(path(".cursor"));
    for (const StandardOutput output : {StandardOutput::Closed, StandardOutput::Full}) {
        SCOPED_TRACE(output == StandardOutput::Closed ? "closed" : "full");
        for (const std::vector<std::string> &arguments :
             {std::vector<std::string>{"check"}, {"install", "--tool", "cursor"}, {"manual"}, {"--version"}}) {
            SCOPED_TRACE(arguments.front());
            const ChildResult r = run(arguments, output);
            EXPECT_NE(r.exitCode, 0);
            EXPECT_EQ(r.err, "Could not write the report to standard output.\n");
        }
        // Nothing but the configuration file was written where the report should have gone.
        EXPECT_EQ(listDir(path(".cursor")), std::vector<std::string>{"mcp.json"});
    }
}

TEST_F(ProgramFiles, ReadOnlyFilesAreLeftAlone)
{
    std::filesystem::create_directories(path(".cursor"));
    std::filesystem::create_directories(path(".codex"));
    const std::string json = path(".cursor/mcp.json");
    const std::string toml = path(".codex/config.toml");
    writeAll(json, "{\n  \"mcpServers\": {}\n}\n");
    writeAll(toml, "model = 'o3'\n");
    // The two files get different read-only modes, and each must keep its own.
    chmod(json.c_str(), 0444);
    chmod(toml.c_str(), 0400);
    for (const char *tool : {"cursor", "codex"}) {
        SCOPED_TRACE(tool);
        const nlohmann::json result = only({"install", "--tool", tool});
        EXPECT_EQ(result["status"], "error");
        EXPECT_EQ(result["error"], "config file is read-only");
    }
    EXPECT_EQ(readAll(json), "{\n  \"mcpServers\": {}\n}\n");
    EXPECT_EQ(readAll(toml), "model = 'o3'\n");
    EXPECT_EQ(modeOf(json), 0444u);
    EXPECT_EQ(modeOf(toml), 0400u);
    EXPECT_FALSE(std::filesystem::exists(backups())) << "nothing backed up for a refused change";

    // Made writable again, the same files take the entries.
    chmod(json.c_str(), 0644);
    chmod(toml.c_str(), 0600);
    // With write permission restored, the same install succeeds, so the earlier refusals came from
    // the mode alone.
    EXPECT_EQ(only({"install", "--tool", "cursor"})["status"], "configured");
    EXPECT_EQ(only({"install", "--tool", "codex"})["status"], "configured");
    // Once the JSON file is read-only again, uninstall is refused and check still finds the
    // entries the install wrote.
    chmod(json.c_str(), 0444);
    EXPECT_EQ(only({"uninstall", "--tool", "cursor"})["error"], "config file is read-only");
    EXPECT_EQ(only({"check", "--tool", "cursor"})["mcp_state"], "configured");
}

} // namespace
