/*
 * Reads, installs and removes the zentrel-mcp and zentrel-seerix entries in a client's JSON
 * configuration, inside the servers object named by serversKey. Install runs computeState first,
 * then installFile on each path. installFile reads, validates and backs up the file, and
 * withEntriesInstalled removes every old member and inserts fresh ones. The new text is written
 * only after it passes validation and entriesInText reads it back as configured. Uninstall takes
 * the same path through withEntriesRemoved. Entries are read from a lenient parse, but duplicate
 * names are counted on the raw text.
 */
#include "mcpconfig/mcpserverstoolbase.h"

#include "mcpconfig/files.h"
#include "mcpconfig/jsontextedit.h"

#include <algorithm>

namespace mcpconfig {

namespace {

// Concatenates the unit the given number of times; zero or a negative count gives an empty string,
// so ("  ", 3) gives six spaces.
std::string repeat(const std::string &unit, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += unit;
    return out;
}

// The first word becomes the command and the rest the arguments; an empty command line still gives
// a present entry, with an empty command and no arguments. env stays empty for callers to fill.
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

// Linear search of the passthrough list; withEntriesInstalled uses it so that a client-expanded
// reference always wins over an old value of the same name.
bool isPassthroughName(const std::string &name)
{
    const auto &names = seerixPassthroughEnvironment();
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

// Each escape adds one byte, so the reserve is only a lower bound on the final size.
std::string jsonEscape(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: out += c; break;
        }
    }
    return out;
}

// For the items a and b"c the result is ["a","b\"c"].
std::string jsonStringArray(const std::vector<std::string> &items)
{
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ",";
        out += "\"" + jsonEscape(items[i]) + "\"";
    }
    return out + "]";
}

// The entry is the value of a member two levels deep (root, servers map), so its members sit at
// three units and its closing brace at two. With indent "  ", LF and command /x -v the result is
// {, then six spaces and "command": "/x",, then six spaces and "args": ["-v"], then four spaces
// and }.
std::string buildEntryText(const CommandLine &command, const std::string &indentUnit, const std::string &lineBreak)
{
    const std::string program = command.empty() ? std::string() : command.front();
    const std::vector<std::string> arguments = command.empty()
                                                   ? std::vector<std::string>()
                                                   : std::vector<std::string>(command.begin() + 1, command.end());
    // The same command gives {"command":"/x","args":["-v"]} here.
    if (lineBreak.empty())
        return "{\"command\":\"" + jsonEscape(program) + "\",\"args\":" + jsonStringArray(arguments) + "}";
    return "{" + lineBreak + repeat(indentUnit, 3) + "\"command\": \"" + jsonEscape(program) + "\"," + lineBreak +
           repeat(indentUnit, 3) + "\"args\": " + jsonStringArray(arguments) + lineBreak + repeat(indentUnit, 2) + "}";
}

// Each passthrough name maps to the reference ${NAME}; the loop runs zero times while the list is
// empty.
std::map<std::string, std::string> seerixEnvironment(int entryStyle)
{
    // Every style writes a passed-through variable as a reference that the client expands when it starts
    // the server; this release passes none through, so the map stays empty.
    (void)entryStyle;
    std::map<std::string, std::string> environment;
    for (const auto &name : seerixPassthroughEnvironment())
        environment[name] = "${" + name + "}";
    return environment;
}

std::string McpServersToolBase::serversKey() const
{
    return "mcpServers";
}

std::string McpServersToolBase::seerixEntryText(const std::string &indentUnit, const std::string &lineBreak) const
{
    // env is added with an empty path, which means the entry text's own top-level object, as its
    // last member in compact form.
    const std::string text = buildEntryText(seerixCommand, indentUnit, lineBreak);
    const auto environment = seerixEnvironment(entryStyle());
    if (environment.empty())
        return text;
    return insertMember(text, {}, "env", compactJson(nlohmann::json(environment)));
}

std::string McpServersToolBase::emptyConfigText() const
{
    // Fixed two-space indent and LF; withEntriesInstalled later detects that indent from this
    // text, so the entries follow the same layout.
    return "{\n  \"" + serversKey() + "\": {}\n}\n";
}

// Any value at the path marks the entry present, even without a command. args that are not an
// array, or that hold a non-string element, set argsUnreadable and leave args empty, so the entry
// never matches. Only the listed env names are read; a non-string value is kept as an empty
// string.
void McpServersToolBase::readEntry(const nlohmann::json &document, const KeyPath &path,
                                   const std::vector<std::string> &envNames, ServerEntry &entry) const
{
    // Builds the member's full path (entry path plus tail) and looks it up in the parsed document;
    // a missing member gives null.
    const auto at = [&](std::initializer_list<std::string> tail) {
        KeyPath full = path;
        full.insert(full.end(), tail);
        return findJsonValue(document, full);
    };
    entry = ServerEntry();
    entry.present = true;
    if (const auto *command = at({"command"}); command && command->is_string())
        entry.command = command->get<std::string>();
    if (const auto *args = at({"args"}); args && args->is_array()) {
        std::vector<std::string> strings;
        bool allStrings = true;
        for (const auto &element : *args) {
            if (!element.is_string()) {
                allStrings = false;
                break;
            }
            strings.push_back(element.get<std::string>());
        }
        if (allStrings)
            entry.args = std::move(strings);
        else
            entry.argsUnreadable = true;
    } else if (args) {
        entry.argsUnreadable = true;
    }
    for (const auto &name : envNames) {
        if (const auto *value = at({"env", name}))
            entry.env[name] = value->is_string() ? value->get<std::string>() : std::string();
    }
}

ServerEntryPair McpServersToolBase::entriesInText(const std::string &text) const
{
    ServerEntryPair pair;
    const auto document = parseJsonLenient(text);
    // Text that does not parse yields two absent entries, which never match an expected present
    // entry.
    if (!document)
        return pair;
    const KeyPath mcpPath{serversKey(), kMcpServerName};
    const KeyPath seerixPath{serversKey(), kSeerixServerName};
    if (findJsonValue(*document, mcpPath))
        readEntry(*document, mcpPath, {}, pair.mcp);
    if (findJsonValue(*document, seerixPath))
        readEntry(*document, seerixPath, seerixPassthroughEnvironment(), pair.seerix);
    // A client reads one of several members with the same name; which one is its own affair, so an entry
    // named more than once is never taken for current.
    pair.mcp.duplicated = countMembers(text, {serversKey()}, kMcpServerName) > 1;
    pair.seerix.duplicated = countMembers(text, {serversKey()}, kSeerixServerName) > 1;
    return pair;
}

bool McpServersToolBase::readEntries(const std::string &path, ServerEntryPair &entries) const
{
    std::string text;
    if (!readTextFile(path, text))
        return false;
    entries = entriesInText(text);
    return true;
}

ServerEntryPair McpServersToolBase::expectedEntries() const
{
    ServerEntryPair pair;
    pair.mcp = expectedFrom(mcpCommand);
    pair.seerix = expectedFrom(seerixCommand);
    pair.seerix.env = seerixEnvironment(entryStyle());
    return pair;
}

// Every field must agree, and an entry whose args were unreadable or whose name appears more than
// once never matches.
bool McpServersToolBase::entryMatches(const ServerEntry &found, const ServerEntry &expected) const
{
    return found.present == expected.present && found.command == expected.command && found.args == expected.args &&
           !found.argsUnreadable && !found.duplicated && found.env == expected.env;
}

McpState McpServersToolBase::computeState() const
{
    // No detection or no configuration paths means NotDetected; otherwise each file's state goes
    // through combineStates.
    if (!isDetected())
        return McpState::NotDetected;
    const auto paths = configPaths();
    if (paths.empty())
        return McpState::NotDetected;
    std::vector<McpState> states;
    for (const auto &path : paths)
        states.push_back(stateOfFile(path));
    return combineStates(states);
}

// An already configured setup returns before touching any file. Files are handled in order, and
// the first failure stops the loop, leaving earlier files already rewritten. Every result carries
// the state from before the call.
ToolResult McpServersToolBase::install()
{
    if (!isDetected())
        return ToolResult::failure("tool not detected", McpState::NotDetected);
    if (!hasAbsoluteCommands())
        return ToolResult::failure("server program path is not absolute", McpState::NotDetected);
    const McpState before = computeState();
    if (before == McpState::Configured)
        return ToolResult::success(before);
    const auto paths = configPaths();
    for (size_t i = 0; i < paths.size(); ++i) {
        const ToolResult result = installFile(paths[i], static_cast<int>(i), before);
        if (!result.ok)
            return result;
    }
    return ToolResult::success(before);
}

ToolResult McpServersToolBase::installFile(const std::string &path, int index, McpState before)
{
    const auto fail = [before](std::string text) { return ToolResult::failure(std::move(text), before); };
    // A file that is already current is skipped, with no backup and no write.
    if (stateOfFile(path) == McpState::Configured)
        return ToolResult::success(before);

    std::string text;
    if (pathExists(path)) {
        // Anything that exists but cannot be read is refused, never replaced by a fresh file.
        if (readFileStatus(path, text) != ReadStatus::Ok)
            return fail("could not read config file");
        std::string message;
        if (!validateJsonText(text, jsonDialect(), message))
            return fail("config file is malformed: " + message);
        if (!isWritableFile(path))
            return fail("config file is read-only");
        // The index keeps the backups of different paths belonging to the same tool apart.
        if (makeBackup(id(), path, index).empty())
            return fail("backup failed");
    } else {
        if (!ensureParentDirectory(path))
            return fail("could not create config directory");
        // A missing file starts from the empty configuration once its directory exists, so there
        // is nothing to back up.
        text = emptyConfigText();
    }

    text = withEntriesInstalled(text);

    std::string message;
    if (!validateJsonText(text, jsonDialect(), message))
        return fail("generated config is invalid: " + message);
    // The text editor works on the bytes it can follow; a layout it cannot (such as a leading byte-order
    // mark) leaves the text as it was. Only a text that now holds both current entries may be written.
    if (compareEntries(entriesInText(text)) != McpState::Configured)
        return fail("generated config is invalid: the zentrel-mcp and zentrel-seerix entries could not be placed "
                    "in the file");
    if (!writeTextFile(path, text))
        return fail("could not write config file");
    return ToolResult::success(before);
}

std::string McpServersToolBase::withEntriesInstalled(const std::string &original) const
{
    std::string text = original;
    const KeyPath servers{serversKey()};
    // The servers object is created first, so the indentation and line break below are detected on
    // a text that already has it.
    if (!getValueTextAtPath(text, servers))
        text = insertMember(text, {}, serversKey(), "{}");

    // A single-line (minified) file gets single-line entries, any other file entries laid out in its own
    // indentation and line break.
    const std::string indent = detectIndentation(text);
    const std::string lineBreak = isSingleLine(text) ? std::string() : detectLineBreak(text);
    const std::string mcpText = buildEntryText(mcpCommand, indent, lineBreak);
    std::string seerixText = seerixEntryText(indent, lineBreak);

    // Values that the user gave the old zentrel-seerix entry's "env" survive the update; the entry is then
    // written compactly because its members are rebuilt as a value.
    if (const auto document = parseJsonLenient(text)) {
        // The old env is read before withEntriesRemoved deletes the old member.
        const nlohmann::json *oldEnv = findJsonValue(*document, {serversKey(), kSeerixServerName, "env"});
        if (oldEnv && oldEnv->is_object()) {
            if (auto entry = parseJsonLenient(seerixText); entry && entry->is_object()) {
                nlohmann::json env = nlohmann::json::object();
                if (const auto own = entry->find("env"); own != entry->end() && own->is_object())
                    env = *own;
                // Fresh passthrough references stay, and every other old name keeps its old value.
                // For example, an old env {"A":"1"} with an empty passthrough list gives the new
                // entry env {"A":"1"}.
                for (const auto &[name, value] : oldEnv->items()) {
                    if (!isPassthroughName(name))
                        env[name] = value;
                }
                if (!env.empty())
                    (*entry)["env"] = env;
                // This runs whenever the old env is an object, even an empty one, so such an entry
                // is always written compactly.
                seerixText = compactJson(*entry);
            }
        }
    }

    // Removing every old member first leaves exactly one of each name, inserted at the end of the
    // servers map with zentrel-mcp before zentrel-seerix.
    text = withEntriesRemoved(text);
    text = insertMember(text, servers, kMcpServerName, mcpText);
    return insertMember(text, servers, kSeerixServerName, seerixText);
}

std::string McpServersToolBase::withEntriesRemoved(const std::string &original) const
{
    std::string text = original;
    for (const char *name : {kMcpServerName, kSeerixServerName}) {
        // Every member that names the entry goes; each removal shortens the text, so this ends.
        for (;;) {
            std::string next = removeMember(text, {serversKey(), name});
            // removeMember returns the text unchanged when nothing matches, so a result that is no
            // shorter ends the loop for that name.
            if (next.size() >= text.size())
                break;
            text = std::move(next);
        }
    }
    return text;
}

ToolResult McpServersToolBase::uninstall()
{
    if (!isDetected())
        return ToolResult::failure("tool not detected", McpState::NotDetected);
    // Only a missing file has nothing to remove: one that is there but cannot be read may still hold the
    // entries, and the state below counts it as unconfigured.
    const auto paths = configPaths();
    // A Failed read stops uninstall before anything changes; a Missing file passes, since
    // uninstallFile treats it as done.
    for (const auto &path : paths) {
        std::string ignored;
        if (readFileStatus(path, ignored) == ReadStatus::Failed)
            return ToolResult::failure("could not read config file", McpState::Unconfigured);
    }
    const McpState before = computeState();
    // With nothing installed, uninstall reports success without writing any file.
    if (before == McpState::NotDetected || before == McpState::Unconfigured)
        return ToolResult::success(before);
    for (size_t i = 0; i < paths.size(); ++i) {
        const ToolResult result = uninstallFile(paths[i], static_cast<int>(i), before);
        if (!result.ok)
            return result;
    }
    return ToolResult::success(before);
}

ToolResult McpServersToolBase::uninstallFile(const std::string &path, int index, McpState before)
{
    const auto fail = [before](std::string text) { return ToolResult::failure(std::move(text), before); };
    std::string text;
    switch (readFileStatus(path, text)) {
    case ReadStatus::Missing:
        return ToolResult::success(before);
    case ReadStatus::Failed:
        return fail("could not read config file");
    case ReadStatus::Ok:
        break;
    }
    std::string message;
    if (!validateJsonText(text, jsonDialect(), message))
        return fail("config file is malformed: " + message);
    const ServerEntryPair found = entriesInText(text);
    // A file holding neither entry is left alone, with no backup made.
    if (!found.mcp.present && !found.seerix.present)
        return ToolResult::success(before);
    if (!isWritableFile(path))
        return fail("config file is read-only");
    if (makeBackup(id(), path, index).empty())
        return fail("backup failed");

    text = withEntriesRemoved(text);
    if (!validateJsonText(text, jsonDialect(), message))
        return fail("result config is invalid: " + message);
    const ServerEntryPair left = entriesInText(text);
    // The read-back confirms that every duplicate went too; if any entry remains, the file is not
    // written.
    if (left.mcp.present || left.seerix.present)
        return fail("result config is invalid: the zentrel-mcp and zentrel-seerix entries could not be removed "
                    "from the file");
    if (!writeTextFile(path, text))
        return fail("could not write config file");
    return ToolResult::success(before);
}

} // namespace mcpconfig
