/*
 * Shared machinery for the AI clients: naming and merging of states, config paths that honour
 * configPathOverride, and the comparison of the server entries found on disk with the expected
 * pair. Subclasses supply readEntries, expectedEntries and entryMatches. stateOfFile chains
 * readEntries into compareEntries. validateAllConfigs walks configPaths, skips missing files and
 * checks each existing text in the subclass's JSON dialect.
 */
#include "mcpconfig/toolbase.h"

#include "mcpconfig/files.h"

#include <algorithm>

namespace mcpconfig {

const char *stateName(McpState state)
{
    switch (state) {
    case McpState::NotDetected: return "not_detected";
    case McpState::Unconfigured: return "unconfigured";
    case McpState::Outdated: return "outdated";
    case McpState::Configured: return "configured";
    }
    // Reached only for a value outside the four enumerators, such as an integer cast to McpState.
    return "not_detected";
}

const std::vector<std::string> &seerixPassthroughEnvironment()
{
    static const std::vector<std::string> names;
    return names;
}

// Any Outdated wins. A mix of Configured with Unconfigured or NotDetected also counts as Outdated,
// so {Configured, Unconfigured} gives Outdated. {NotDetected} alone gives Unconfigured, not
// NotDetected; only an empty list gives NotDetected.
McpState combineStates(const std::vector<McpState> &states)
{
    if (states.empty())
        return McpState::NotDetected;
    const auto has = [&](McpState s) { return std::find(states.begin(), states.end(), s) != states.end(); };
    if (has(McpState::Outdated))
        return McpState::Outdated;
    const bool configured = has(McpState::Configured);
    const bool unconfigured = has(McpState::Unconfigured) || has(McpState::NotDetected);
    if (configured && unconfigured)
        return McpState::Outdated;
    return configured ? McpState::Configured : McpState::Unconfigured;
}

ToolBase::ToolBase(CommandLine mcp, CommandLine seerix)
    : mcpCommand(std::move(mcp)), seerixCommand(std::move(seerix))
{
}

ToolBase::~ToolBase() = default;

bool ToolBase::isDetected() const
{
    return !configPathOverride.empty() || detectedOnMachine();
}

std::string ToolBase::configPath() const
{
    return configPathOverride.empty() ? defaultConfigPath() : configPathOverride;
}

std::vector<std::string> ToolBase::configPaths() const
{
    if (!configPathOverride.empty())
        return {configPathOverride};
    return defaultConfigPaths();
}

std::vector<std::string> ToolBase::defaultConfigPaths() const
{
    const std::string path = defaultConfigPath();
    if (path.empty())
        return {};
    return {path};
}

JsonDialect ToolBase::jsonDialect() const
{
    return {};
}

bool ToolBase::validateConfigText(const std::string &text, std::string &message) const
{
    return validateJsonText(text, jsonDialect(), message);
}

McpState ToolBase::compareEntries(const ServerEntryPair &found) const
{
    // Neither entry present means untouched. Exactly one present falls through to Outdated below,
    // because the pair is only current as a whole.
    if (!found.mcp.present && !found.seerix.present)
        return McpState::Unconfigured;
    const ServerEntryPair expected = expectedEntries();
    if (found.mcp.present && found.seerix.present && entryMatches(found.mcp, expected.mcp) &&
        entryMatches(found.seerix, expected.seerix))
        return McpState::Configured;
    return McpState::Outdated;
}

McpState ToolBase::stateOfFile(const std::string &path) const
{
    ServerEntryPair found;
    // A file that readEntries cannot read counts as Unconfigured rather than as an error.
    if (!readEntries(path, found))
        return McpState::Unconfigured;
    return compareEntries(found);
}

bool ToolBase::hasAbsoluteCommands() const
{
    const auto absolute = [](const CommandLine &command) {
        // The program, which is the first element, must start with '/'. An empty command line or
        // an empty program name fails.
        return !command.empty() && !command.front().empty() && command.front().front() == '/';
    };
    return absolute(mcpCommand) && absolute(seerixCommand);
}

bool ToolBase::validateAllConfigs(std::string &message) const
{
    for (const auto &path : configPaths()) {
        std::string text;
        // A missing file is skipped, because the client may simply not have created it yet. A file
        // that exists but cannot be read stops the walk.
        switch (readFileStatus(path, text)) {
        case ReadStatus::Missing:
            continue;
        case ReadStatus::Failed:
            message = "could not read config file";
            return false;
        case ReadStatus::Ok:
            break;
        }
        if (!validateConfigText(text, message))
            return false;
    }
    // On success the message is cleared, so callers never see text left by an earlier call.
    message.clear();
    return true;
}

} // namespace mcpconfig
