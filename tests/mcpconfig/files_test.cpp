/*
 * Tests the file helpers of the config tool. They cover splitting paths, locations derived from
 * HOME and the XDG variables, making folders, reading that tells a missing file from an unreadable
 * one, whole-file writes that keep mode and symlinks, and timestamped backups. Every test except
 * PathPieces runs inside a TempHome. The backup test passes a fixed time, so the expected names
 * can be spelled out in full.
 */
#include "mcpconfig/files.h"

#include "testhome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

using mcpconfig_test::TempHome;
using mcpconfig_test::listDir;
using mcpconfig_test::modeOf;
using mcpconfig_test::readAll;
using mcpconfig_test::writeAll;

// 2025-03-01 09:05:03 UTC (the tests run with TZ=UTC).
constexpr std::time_t kMarchFirst = 1740819903;

TEST(Files, PathPieces)
{
    struct Case { const char *path; const char *extension; };
    // The extension is taken from the last component only, so a dot in a folder name yields
    // nothing and .claude.json yields .json.
    const Case extensions[] = {
        {"/a.b/config", ""},
        {"settings.json", ".json"},
        {"/home/u/.claude.json", ".json"},
        {"/home/u/.codex/config.toml", ".toml"},
        {"noext", ""},
    };
    for (const auto &c : extensions) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(mcpconfig::fileExtension(c.path), c.extension);
    }

    struct Dir { const char *program; const char *directory; };
    // A bare program name lives in "."; an empty name has no directory.
    const Dir dirs[] = {
        {"/opt/zentrel/bin/zentrel-mcp-config", "/opt/zentrel/bin"},
        {"zentrel-mcp-config", "."},
        {"", ""},
    };
    for (const auto &c : dirs) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(mcpconfig::directoryOfProgram(c.program), c.directory);
    }

    EXPECT_EQ(mcpconfig::joinPath("/a", "b.json"), "/a/b.json");
    // An empty directory gives an empty path rather than a path from the root.
    EXPECT_EQ(mcpconfig::joinPath("", "b.json"), "");

    // modulePath must give an absolute path to the running executable, which exists as a regular
    // file, and ownDirectory is its parent.
    const std::string self = mcpconfig::modulePath();
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(self.front(), '/');
    EXPECT_TRUE(mcpconfig::regularFileExists(self));
    EXPECT_EQ(mcpconfig::ownDirectory(), std::filesystem::path(self).parent_path().string());

    std::vector<std::string> list;
    // Empty strings and repeats are skipped, and the first-seen order is kept.
    for (const char *text : {"a", "", "b", "a"})
        mcpconfig::appendUnique(list, text);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
}

TEST(Files, EnvironmentLocations)
{
    TempHome home;
    // With only HOME set, AppData is HOME/.config and LocalAppData is HOME/.local/share.
    EXPECT_EQ(mcpconfig::getUserProfile(), home.home);
    EXPECT_EQ(mcpconfig::getAppData(), home.home + "/.config");
    EXPECT_EQ(mcpconfig::getLocalAppData(), home.home + "/.local/share");

    setenv("XDG_CONFIG_HOME", "/elsewhere/config", 1);
    setenv("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ(mcpconfig::getAppData(), "/elsewhere/config");
    // An absolute XDG_CONFIG_HOME is used as it is.
    EXPECT_EQ(mcpconfig::getLocalAppData(), home.home + "/.local/share") << "a relative XDG value is ignored";

    struct Case { const char *name; const char *value; std::string expected; };
    const Case cases[] = {
        {"set", "/opt/codex", "/opt/codex"},
        {"empty counts as unset", "", home.home + "/.codex"},
        {"unset", nullptr, home.home + "/.codex"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.value)
            setenv("CODEX_HOME", c.value, 1);
        else
            unsetenv("CODEX_HOME");
        EXPECT_EQ(mcpconfig::envDirOrProfileSubdir("CODEX_HOME", ".codex"), c.expected);
    }

    unsetenv("HOME");
    // XDG_CONFIG_HOME is cleared too, since it would still supply AppData without HOME;
    // XDG_DATA_HOME is left relative and so is already ignored.
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(mcpconfig::envDirOrProfileSubdir("CODEX_HOME", ".codex"), "");
    EXPECT_EQ(mcpconfig::getAppData(), "");
    EXPECT_EQ(mcpconfig::getLocalAppData(), "");
}

TEST(Files, CreateDirectories)
{
    TempHome home;
    const std::string deep = home.path("a/b/c/");
    // A trailing slash is accepted, and a second call on existing levels still succeeds.
    EXPECT_TRUE(mcpconfig::createDirectories(deep));
    EXPECT_TRUE(mcpconfig::directoryExists(home.path("a/b/c")));
    EXPECT_TRUE(mcpconfig::createDirectories(deep)) << "existing levels are fine";
    EXPECT_FALSE(mcpconfig::createDirectories(""));

    writeAll(home.path("file"), "x");
    // A regular file blocks creation both at the last level and partway down the path.
    EXPECT_FALSE(mcpconfig::createDirectories(home.path("file"))) << "a file is in the way";
    EXPECT_FALSE(mcpconfig::createDirectories(home.path("file/sub")));

    EXPECT_TRUE(mcpconfig::ensureParentDirectory(home.path("p/q/settings.json")));
    EXPECT_TRUE(mcpconfig::directoryExists(home.path("p/q")));
    // A bare name and a file at the root both have a parent that already exists, so nothing needs
    // creating.
    EXPECT_TRUE(mcpconfig::ensureParentDirectory("settings.json"));
    EXPECT_TRUE(mcpconfig::ensureParentDirectory("/settings.json"));
    EXPECT_FALSE(mcpconfig::ensureParentDirectory(""));
}

TEST(Files, ReadTellsMissingFromUnreadable)
{
    TempHome home;
    std::string text = "stale";
    EXPECT_EQ(mcpconfig::readFileStatus(home.path("none.json"), text), mcpconfig::ReadStatus::Missing);
    // A missing parent folder also counts as Missing, not as a failure.
    EXPECT_EQ(mcpconfig::readFileStatus(home.path("none/deeper.json"), text), mcpconfig::ReadStatus::Missing);
    EXPECT_FALSE(mcpconfig::pathExists(home.path("none.json")));

    home.makeDir("folder.json");
    EXPECT_TRUE(mcpconfig::pathExists(home.path("folder.json")));
    // A folder exists but cannot be read as a file, so it gives Failed.
    EXPECT_EQ(mcpconfig::readFileStatus(home.path("folder.json"), text), mcpconfig::ReadStatus::Failed);

    ASSERT_EQ(mkfifo(home.path("pipe.json").c_str(), 0600), 0);
    EXPECT_EQ(mcpconfig::readFileStatus(home.path("pipe.json"), text), mcpconfig::ReadStatus::Failed)
        << "a named pipe is refused without waiting for a writer";

    // Seven bytes with CR LF and a NUL come back unchanged, so reading neither stops at NUL nor
    // converts line endings.
    const std::string bytes("a\r\nb\0c\n", 7);
    writeAll(home.path("f.json"), bytes);
    EXPECT_EQ(mcpconfig::readFileStatus(home.path("f.json"), text), mcpconfig::ReadStatus::Ok);
    EXPECT_EQ(text, bytes);
}

TEST(Files, WriteReplacesWholeFileKeepingModeAndLinks)
{
    TempHome home;
    const std::string file = home.path("cfg/settings.json");
    writeAll(file, "old content that is longer than the new one");
    chmod(file.c_str(), 0640);
    // The shorter text fully replaces the longer one, and the 0640 mode survives the replacement.
    ASSERT_TRUE(mcpconfig::writeTextFile(file, "new"));
    EXPECT_EQ(readAll(file), "new");
    EXPECT_EQ(modeOf(file), 0640u);
    EXPECT_EQ(listDir(home.path("cfg")), std::vector<std::string>{"settings.json"}) << "no temporary file left";

    // A linked file is written at its target; the link stays a link.
    const std::string target = home.path("dotfiles/real.json");
    writeAll(target, "{}");
    chmod(target.c_str(), 0600);
    const std::string link = home.path("cfg/linked.json");
    std::filesystem::create_symlink("../dotfiles/real.json", link);
    ASSERT_TRUE(mcpconfig::writeTextFile(link, "{\"a\": 1}"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readAll(target), "{\"a\": 1}");
    EXPECT_EQ(modeOf(target), 0600u);

    // A new file gets the usual mode for the umask.
    const mode_t mask = umask(022);
    ASSERT_TRUE(mcpconfig::writeTextFile(home.path("cfg/fresh.json"), ""));
    umask(mask);
    EXPECT_EQ(modeOf(home.path("cfg/fresh.json")), 0644u);
    EXPECT_EQ(readAll(home.path("cfg/fresh.json")), "");

    // Nothing is put in place of a folder, and a missing folder is not made here.
    home.makeDir("cfg/dir.json");
    // Writing refuses to replace a folder and does not create a missing parent folder.
    EXPECT_FALSE(mcpconfig::writeTextFile(home.path("cfg/dir.json"), "x"));
    EXPECT_TRUE(mcpconfig::directoryExists(home.path("cfg/dir.json")));
    EXPECT_FALSE(mcpconfig::writeTextFile(home.path("absent/x.json"), "x"));
}

TEST(Files, BackupNamesAndPermissions)
{
    TempHome home;
    const std::string config = home.path(".config/Claude/claude_desktop_config.json");
    writeAll(config, "{\"secret\": 1}\n");
    const std::string toml = home.path(".codex/config.toml");
    writeAll(toml, "");

    struct Case { const char *name; const char *client; std::string path; std::optional<int> index; std::string file; };
    // A name is the timestamp, then, when an index is given, a dash and the index plus one as two
    // digits, then the source's extension; index 9 gives -10.
    const Case cases[] = {
        {"first file of a client", "claude_desktop", config, 0, "2025-03-01T09-05-03-01.json"},
        {"second file", "claude_desktop", config, 1, "2025-03-01T09-05-03-02.json"},
        {"tenth file", "claude_desktop", config, 9, "2025-03-01T09-05-03-10.json"},
        {"no index, empty file", "codex", toml, std::nullopt, "2025-03-01T09-05-03.toml"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string backup = mcpconfig::makeBackup(c.client, c.path, c.index, kMarchFirst);
        EXPECT_EQ(backup, home.backupDir(c.client) + "/" + c.file);
        EXPECT_EQ(readAll(backup), readAll(c.path));
        // Every backup is 0600, and both the client folders and the folder above them are 0700.
        EXPECT_EQ(modeOf(backup), 0600u);
    }
    EXPECT_EQ(modeOf(home.backupDir("codex")), 0700u);
    EXPECT_EQ(modeOf(home.backupDir("")), 0700u);

    // The same client, file and second again: a distinct name, the earlier backup kept.
    writeAll(config, "{\"secret\": 2}\n");
    const std::string again = mcpconfig::makeBackup("claude_desktop", config, 0, kMarchFirst);
    // Within the same second, a second backup of the same file gets _2 before the extension
    // instead of overwriting the first.
    EXPECT_EQ(again, home.backupDir("claude_desktop") + "/2025-03-01T09-05-03-01_2.json");
    EXPECT_EQ(readAll(again), "{\"secret\": 2}\n");
    EXPECT_EQ(readAll(home.backupDir("claude_desktop") + "/2025-03-01T09-05-03-01.json"), "{\"secret\": 1}\n");

    // An empty client, an empty path or a missing source each yield an empty name, meaning no
    // backup.
    EXPECT_EQ(mcpconfig::makeBackup("", config, 0, kMarchFirst), "");
    EXPECT_EQ(mcpconfig::makeBackup("cursor", "", 0, kMarchFirst), "");
    EXPECT_EQ(mcpconfig::makeBackup("cursor", home.path("missing.json"), 0, kMarchFirst), "");
    unsetenv("HOME");
    EXPECT_EQ(mcpconfig::makeBackup("cursor", config, 0, kMarchFirst), "") << "no data folder, no backup";
}

} // namespace
