/*
 * Reads and edits the client's TOML configuration for the two server entries under mcp_servers.
 * The file is parsed with the TOML library only to read and check entries, while changes are made
 * on the raw text through the line helpers. install and uninstall follow the same order: read
 * status, parse, take the state before, back up, edit the text, parse the result again, and only
 * then write. A generated text that fails to parse or does not read back as expected is never
 * written.
 */
#include "mcpconfig/codex.h"

#include "mcpconfig/files.h"
#include "mcpconfig/tomllines.h"

#include <algorithm>

namespace mcpconfig {

namespace {

// Returns null when the value is not a table or lacks the key, so lookups can be chained through
// missing or non-table values without separate checks.
const toml::value *member(const toml::value &table, const std::string &key)
{
    if (!table.is_table() || !table.contains(key))
        return nullptr;
    return &table.at(key);
}

// Yields nullopt unless every element is a string, so ["a", 1] rejects the whole array; an empty
// array gives an empty vector.
std::optional<std::vector<std::string>> stringArray(const toml::value &value)
{
    if (!value.is_array())
        return std::nullopt;
    std::vector<std::string> strings;
    for (const auto &element : value.as_array()) {
        if (!element.is_string())
            return std::nullopt;
        strings.push_back(element.as_string().str);
    }
    return strings;
}

// Leaves the entry untouched when mcp_servers or the named table is missing. present is set only
// by a string command or a readable args array, so a table holding only other keys stays absent.
// An args value that is not a string array sets argsUnreadable, which entryMatches treats as a
// mismatch.
void readServer(const toml::value &document, const char *name, ServerEntry &entry)
{
    const toml::value *servers = member(document, "mcp_servers");
    const toml::value *table = servers ? member(*servers, name) : nullptr;
    if (!table)
        return;
    if (const toml::value *command = member(*table, "command"); command && command->is_string()) {
        entry.present = true;
        entry.command = command->as_string().str;
    }
    if (const toml::value *args = member(*table, "args")) {
        if (auto strings = stringArray(*args)) {
            entry.present = true;
            entry.args = std::move(*strings);
        } else {
            entry.argsUnreadable = true;
        }
    }
}

// Whether anything at all stands under either server name in mcp_servers.
bool holdsServerTables(const toml::value &document)
{
    const toml::value *servers = member(document, "mcp_servers");
    // Only existence is checked, whatever the type, so an inline table or even a plain string
    // under either name counts.
    return servers && (member(*servers, kMcpServerName) || member(*servers, kSeerixServerName));
}

// The first word becomes the command and the rest the args: {"/usr/bin/x", "--stdio"} gives
// command "/usr/bin/x" and args {"--stdio"}. An empty command line still yields a present entry
// with an empty command.
ServerEntry expectedFrom(const CommandLine &command)
{
    ServerEntry entry;
    entry.present = true;
    if (!command.empty()) {
        entry.command = command.front();
        entry.args.assign(command.begin() + 1, command.end());
    }
    return entry;
}

} // namespace

// Counts the client as installed when the folder of the default config exists, even without
// config.toml. With neither the variable nor HOME set, the path is empty and this returns false.
bool Codex::detectedOnMachine() const
{
    const std::string path = defaultConfigPath();
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return false;
    return directoryExists(path.substr(0, slash));
}

std::string Codex::defaultConfigPath() const
{
    return joinPath(envDirOrProfileSubdir("CODEX_HOME", ".codex"), "config.toml");
}

bool Codex::validateConfigText(const std::string &text, std::string &message) const
{
    // The parsed document is thrown away; configPath() only names the source in the error message.
    toml::value document;
    return parseToml(text, configPath(), document, message);
}

bool Codex::entriesInText(const std::string &text, const std::string &sourceName, ServerEntryPair &entries) const
{
    toml::value document;
    std::string message;
    if (!parseToml(text, sourceName, document, message))
        return false;
    // Reset only after a successful parse, so on failure the caller's entries keep their old
    // values.
    entries = ServerEntryPair();
    readServer(document, kMcpServerName, entries.mcp);
    readServer(document, kSeerixServerName, entries.seerix);
    const toml::value *servers = member(document, "mcp_servers");
    const toml::value *seerix = servers ? member(*servers, kSeerixServerName) : nullptr;
    // env_vars is read only for the seerix entry, and a value that is not a string array is
    // ignored, leaving the names empty.
    if (const toml::value *names = seerix ? member(*seerix, "env_vars") : nullptr) {
        if (auto strings = stringArray(*names))
            entries.seerix.envVarNames = std::move(*strings);
    }
    return true;
}

bool Codex::readEntries(const std::string &path, ServerEntryPair &entries) const
{
    std::string text;
    if (!readTextFile(path, text))
        return false;
    return entriesInText(text, path, entries);
}

ServerEntryPair Codex::expectedEntries() const
{
    ServerEntryPair pair;
    pair.mcp = expectedFrom(mcpCommand);
    pair.seerix = expectedFrom(seerixCommand);
    pair.seerix.envVarNames = seerixPassthroughEnvironment();
    return pair;
}

// Each expected env var name must appear in found, in any order, and extra names are allowed.
// Command and args must match exactly and in order.
bool Codex::entryMatches(const ServerEntry &found, const ServerEntry &expected) const
{
    for (const auto &name : expected.envVarNames) {
        if (std::find(found.envVarNames.begin(), found.envVarNames.end(), name) == found.envVarNames.end())
            return false;
    }
    return found.present == expected.present && found.command == expected.command && found.args == expected.args &&
           !found.argsUnreadable;
}

McpState Codex::computeState() const
{
    return stateOfFile(configPath());
}

ToolResult Codex::install()
{
    const std::string path = configPath();
    McpState before = McpState::Unconfigured;
    // before is captured by reference, so failures after computeState report the file's state and
    // earlier ones report Unconfigured.
    const auto fail = [&before](std::string text) { return ToolResult::failure(std::move(text), before); };
    if (!hasAbsoluteCommands())
        return fail("server program path is not absolute");

    std::string text;
    // Starts as an empty table so that a missing file passes an empty document to
    // removeServerTables.
    toml::value document{toml::table{}};
    std::string message;
    switch (readFileStatus(path, text)) {
    case ReadStatus::Ok:
        if (!parseToml(text, path, document, message))
            return fail("config file is malformed: " + message);
        before = computeState();
        // An already configured file is left alone, with no backup and no write.
        if (before == McpState::Configured)
            return ToolResult::success(before);
        if (!isWritableFile(path))
            return fail("config file is read-only");
        // An empty backup path means failure, and the install stops before anything is written.
        if (makeBackup(id(), path, std::nullopt).empty())
            return fail("backup failed");
        break;
    case ReadStatus::Missing:
        if (!ensureParentDirectory(path))
            return fail("could not create config directory");
        text.clear();
        break;
    case ReadStatus::Failed:
        // Something is there that cannot be read; it is never replaced by a fresh file.
        return fail("could not read config file");
    }

    // Tables the user put below the server tables (such as their env) stay and go on applying to them.
    text = appendServerTables(removeServerTables(text, document, SubTables::Keep), mcpCommand, seerixCommand);
    // The edited text must parse and must read back as Configured. A file where the line edits
    // could not take hold, such as one with the servers defined inline, is therefore never
    // written.
    if (!validateConfigText(text, message))
        return fail("generated config is invalid: " + message);
    ServerEntryPair written;
    if (!entriesInText(text, path, written) || compareEntries(written) != McpState::Configured)
        return fail("generated config is invalid: the zentrel-mcp and zentrel-seerix entries could not be placed "
                    "in the file");
    if (!writeTextFile(path, text))
        return fail("could not write config file");
    return ToolResult::success(before);
}

ToolResult Codex::uninstall()
{
    const std::string path = configPath();
    McpState before = McpState::Unconfigured;
    const auto fail = [&before](std::string text) { return ToolResult::failure(std::move(text), before); };

    std::string text;
    switch (readFileStatus(path, text)) {
    case ReadStatus::Missing:
        // A missing file already has no entries, so it counts as success with Unconfigured.
        return ToolResult::success(before);
    case ReadStatus::Failed:
        return fail("could not read config file");
    case ReadStatus::Ok:
        break;
    }
    toml::value document;
    std::string message;
    if (!parseToml(text, path, document, message))
        return fail("config file is malformed: " + message);
    before = computeState();
    const auto notRemoved = [&]() {
        return fail("result config is invalid: the zentrel-mcp and zentrel-seerix entries could not be removed "
                    "from the file");
    };

    std::string result = removeServerTables(text, document, SubTables::Remove);
    if (result == text) {
        // Nothing given by its own header; anything still under the server names (an inline or dotted-key
        // table, an array of tables) cannot be removed line by line.
        return holdsServerTables(document) ? notRemoved() : ToolResult::success(before);
    }
    // Write access and a backup are needed only once there is a change to write.
    if (!isWritableFile(path))
        return fail("config file is read-only");
    if (makeBackup(id(), path, std::nullopt).empty())
        return fail("backup failed");

    // Trailing newlines collapse to one in the file's own style: "a = 1\n\n\n" becomes "a = 1"
    // plus one newline. A result that empties completely is written as an empty file without a
    // parse check.
    result = trimTrailingNewlines(result);
    if (!result.empty()) {
        result += newlineOf(text);
        toml::value left;
        if (!parseToml(result, path, left, message))
            return fail("result config is invalid: " + message);
        // A client refuses to start over any table left under the two names.
        if (holdsServerTables(left))
            return notRemoved();
    }
    if (!writeTextFile(path, result))
        return fail("could not write config file");
    return ToolResult::success(before);
}

} // namespace mcpconfig
