/*
 * Isolates a test from the real home by editing the running process's own environment, plus small
 * file helpers for assertions. TempHome's constructor makes a temporary root with a home inside,
 * records each variable of locationVariables(), unsets them all, then sets HOME to the new home
 * and TZ to UTC. The destructor puts every recorded value back, or unsets what was unset, and
 * deletes root. Copying is deleted so the restore and removal happen once.
 */
#pragma once

// A throw-away home folder for one test: HOME and the XDG folders point into a fresh temporary directory
// and the clients' own location variables are cleared, so nothing reads or writes the real home. The
// previous values come back when the object goes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace mcpconfig_test {

inline const std::vector<const char *> &locationVariables()
{
    // TZ is listed so its previous value is saved and restored like the others, although the
    // constructor then sets it to UTC.
    static const std::vector<const char *> names = {"HOME",        "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                                    "COPILOT_HOME", "CODEX_HOME",      "CLAUDE_CONFIG_DIR",
                                                    "TZ"};
    return names;
}

class TempHome
{
public:
    TempHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zt-mcpconfig-XXXXXX").string();
        // Failing here throws before any variable is touched, so there is nothing to restore.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        root = pattern;
        home = root + "/home";
        std::filesystem::create_directories(home);
        for (const char *name : locationVariables()) {
            const char *value = std::getenv(name);
            // An unset variable is recorded as nullopt, so the destructor unsets it rather than
            // setting it to an empty value.
            saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
            // XDG_CONFIG_HOME, XDG_DATA_HOME and the other listed variables stay unset; only HOME
            // and TZ get new values below.
            unsetenv(name);
        }
        setenv("HOME", home.c_str(), 1);
        setenv("TZ", "UTC", 1);
        // tzset makes the C library's time functions take the new TZ; the destructor calls it
        // again after restoring.
        tzset();
    }

    ~TempHome()
    {
        for (const auto &[name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        tzset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // A copy would restore the variables and delete the folder a second time while the original is
    // still in use.
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    std::string path(const std::string &relative) const { return home + "/" + relative; }
    void makeDir(const std::string &relative) const { std::filesystem::create_directories(path(relative)); }
    std::string backupDir(const std::string &client) const
    {
        // Under home's .local/share, as this object leaves XDG_DATA_HOME unset.
        return home + "/.local/share/Varnek/Zentrel Editor/mcp-backups/" + client;
    }

    std::string root;
    std::string home;

private:
    std::map<std::string, std::optional<std::string>> saved;
};

inline std::string readAll(const std::string &path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeAll(const std::string &path, const std::string &text)
{
    // Parent folders are created first and the file is truncated, so each call leaves exactly text
    // in it.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Names in a folder, sorted; empty when it does not exist.
inline std::vector<std::string> listDir(const std::string &dir)
{
    std::vector<std::string> names;
    std::error_code error;
    // The error_code constructor yields no entries instead of throwing when dir is missing;
    // sorting makes the order independent of the file system.
    for (const auto &entry : std::filesystem::directory_iterator(dir, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline unsigned modeOf(const std::string &path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return 0;
    // Permission bits plus setuid, setgid and sticky; a path stat cannot reach gives 0, and stat
    // follows symbolic links.
    return st.st_mode & 07777;
}

} // namespace mcpconfig_test
