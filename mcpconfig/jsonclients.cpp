/*
 * Gives each JSON client a detection test and a default configuration path, built from the home
 * folder, the app-data folder and override variables through the file helpers. A home or app-data
 * folder that is unknown yields an empty result instead of a path joined to an empty folder.
 */
#include "mcpconfig/jsonclients.h"

#include "mcpconfig/files.h"

namespace mcpconfig {

namespace {

std::string homeSubdirectory(const char *name)
{
    const std::string home = getUserProfile();
    return home.empty() ? std::string() : joinPath(home, name);
}

} // namespace

std::vector<std::string> claudeDesktopConfigDirs()
{
    // One per-user folder on Linux and macOS; there are no packaged-app copies to look for.
    std::vector<std::string> dirs;
    const std::string appData = getAppData();
    // Only a folder that exists is listed, so detection below is true exactly when that folder is
    // present.
    if (!appData.empty()) {
        const std::string roaming = joinPath(appData, "Claude");
        if (directoryExists(roaming))
            appendUnique(dirs, roaming);
    }
    return dirs;
}

std::string claudeConfigFileIn(const std::string &dir)
{
    return joinPath(dir, "claude_desktop_config.json");
}

bool ClaudeDesktop::detectedOnMachine() const
{
    return !claudeDesktopConfigDirs().empty();
}

std::vector<std::string> ClaudeDesktop::defaultConfigPaths() const
{
    std::vector<std::string> paths;
    for (const auto &dir : claudeDesktopConfigDirs())
        paths.push_back(claudeConfigFileIn(dir));
    return paths;
}

std::string ClaudeDesktop::defaultConfigPath() const
{
    const auto paths = defaultConfigPaths();
    if (!paths.empty())
        return paths.front();
    // With no existing folder, the path the file would take under app data is still given; the
    // result is empty only when app data is unknown.
    const std::string appData = getAppData();
    return appData.empty() ? std::string() : claudeConfigFileIn(joinPath(appData, "Claude"));
}

bool VSCode::detectedOnMachine() const
{
    // Either the override folder (the variable's value, else a home subfolder) or a user folder
    // under app data counts; the configuration path always lies in the override folder.
    if (directoryExists(envDirOrProfileSubdir("COPILOT_HOME", ".copilot")))
        return true;
    const std::string appData = getAppData();
    return !appData.empty() && directoryExists(appData + "/Code/User");
}

std::string VSCode::defaultConfigPath() const
{
    return joinPath(envDirOrProfileSubdir("COPILOT_HOME", ".copilot"), "mcp-config.json");
}

bool Cursor::detectedOnMachine() const
{
    return directoryExists(homeSubdirectory(".cursor"));
}

std::string Cursor::defaultConfigPath() const
{
    return joinPath(homeSubdirectory(".cursor"), "mcp.json");
}

bool GeminiCLI::detectedOnMachine() const
{
    return directoryExists(homeSubdirectory(".gemini"));
}

std::string GeminiCLI::defaultConfigPath() const
{
    const std::string home = getUserProfile();
    return home.empty() ? std::string() : home + "/.gemini/settings.json";
}

bool ClaudeCLI::detectedOnMachine() const
{
    // Without the variable, the file sits directly in $HOME, beside the subfolder that the folder
    // test probes.
    return regularFileExists(defaultConfigPath()) ||
           directoryExists(envDirOrProfileSubdir("CLAUDE_CONFIG_DIR", ".claude"));
}

std::string ClaudeCLI::defaultConfigPath() const
{
    std::string dir = environmentValue("CLAUDE_CONFIG_DIR");
    // An unset or empty variable falls back to the home folder.
    if (dir.empty())
        dir = getUserProfile();
    return joinPath(dir, ".claude.json");
}

} // namespace mcpconfig
