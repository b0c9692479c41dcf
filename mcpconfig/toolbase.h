#pragma once

// One AI client whose configuration can hold the two server entries "zentrel-mcp" and "zentrel-seerix".
// The entries are always handled as a pair; a client is configured only when both are present and both
// equal what this release writes. Every query reads the disk afresh. Single-threaded.

#include "mcpconfig/jsonaccess.h"

#include <map>
#include <string>
#include <vector>

namespace mcpconfig {

// Program first, then its arguments.
using CommandLine = std::vector<std::string>;

struct ServerEntry
{
    bool present = false;
    std::string command;
    std::vector<std::string> args;
    bool argsUnreadable = false;              // "args" is there but not a list of strings: never current
    bool duplicated = false;                  // named by more than one member of the file: never current
    std::vector<std::string> envVarNames;     // TOML "env_vars": variables the client passes through
    std::map<std::string, std::string> env;   // JSON "env": values of the entry
};

struct ServerEntryPair
{
    ServerEntry mcp;
    ServerEntry seerix;
};

enum class McpState { NotDetected = 0, Unconfigured = 1, Outdated = 2, Configured = 3 };

// "not_detected", "unconfigured", "outdated", "configured".
const char *stateName(McpState state);

struct ToolResult
{
    bool ok = false;
    std::string error;                       // empty on success
    McpState state = McpState::NotDetected;  // found before the change; informational

    static ToolResult success(McpState before) { return {true, {}, before}; }
    static ToolResult failure(std::string text, McpState before) { return {false, std::move(text), before}; }
};

inline constexpr const char *kMcpServerName = "zentrel-mcp";
inline constexpr const char *kSeerixServerName = "zentrel-seerix";

// Environment variables the clients are to pass through to zentrel-seerix; empty in this release.
const std::vector<std::string> &seerixPassthroughEnvironment();

McpState combineStates(const std::vector<McpState> &states);

class ToolBase
{
public:
    ToolBase(CommandLine mcpCommand, CommandLine seerixCommand);
    virtual ~ToolBase();
    ToolBase(const ToolBase &) = delete;
    ToolBase &operator=(const ToolBase &) = delete;

    virtual std::string id() const = 0;
    virtual std::string displayName() const = 0;
    virtual std::string website() const = 0;
    virtual bool restartToApply() const = 0;
    // These three honour configPathOverride: with it set the client uses exactly that file and counts as
    // detected.
    virtual bool isDetected() const;
    virtual std::string configPath() const;
    virtual std::vector<std::string> configPaths() const;
    virtual JsonDialect jsonDialect() const;
    virtual bool validateConfigText(const std::string &text, std::string &message) const;
    virtual bool readEntries(const std::string &path, ServerEntryPair &entries) const = 0;
    virtual ServerEntryPair expectedEntries() const = 0;
    virtual bool entryMatches(const ServerEntry &found, const ServerEntry &expected) const = 0;
    virtual McpState computeState() const = 0;
    virtual ToolResult install() = 0;
    virtual ToolResult uninstall() = 0;
    virtual std::string emptyConfigText() const = 0;

    McpState stateOfFile(const std::string &path) const;
    McpState compareEntries(const ServerEntryPair &found) const;
    // Validates every configuration file that exists; false with the first failure's message.
    bool validateAllConfigs(std::string &message) const;
    // Both server programs are named by absolute paths. An entry must never name a program that the client
    // would look up relative to whatever folder it happens to run in.
    bool hasAbsoluteCommands() const;

    CommandLine mcpCommand;
    CommandLine seerixCommand;
    std::string configPathOverride;

protected:
    // Where the client stands on this machine when no path was given on the command line.
    virtual bool detectedOnMachine() const = 0;
    virtual std::string defaultConfigPath() const = 0;
    // Default: the list holding defaultConfigPath, or an empty list when that is empty.
    virtual std::vector<std::string> defaultConfigPaths() const;
};

} // namespace mcpconfig
