#pragma once

// Line-by-line editing of a TOML configuration that holds the servers as tables
// [mcp_servers.zentrel-mcp] and [mcp_servers.zentrel-seerix]. Their lines are dropped and fresh tables are
// appended at the end, so every other line keeps its bytes (comments and CR LF endings included). The
// caller parses every text with the TOML library before and after; these functions assume valid TOML.

#include "mcpconfig/toolbase.h"

#include <toml.hpp>

#include <string>
#include <vector>

namespace mcpconfig {

// Parses under the source name ("config.toml" when empty); on failure the library's message, which names
// the source and the place and may run over several lines. Text that precheckToml refuses never reaches
// the library.
bool parseToml(const std::string &text, const std::string &sourceName, toml::value &document, std::string &message);

// "\r\n" when the text holds a CR LF anywhere, else "\n".
std::string newlineOf(const std::string &text);
std::string trimTrailingNewlines(const std::string &text);
// A literal string in single quotes when possible (no LF, CR or single quote), else an escaped basic string.
std::string tomlString(const std::string &text);
// One-line array of strings: [] or ['a', 'b'].
std::string tomlStringArray(const std::vector<std::string> &items);

// What each program reads from its environment beyond the few variables the client passes to
// every server it starts (HOME, PATH, LANG, PWD, SHELL, TERM and the CA bundle variables): the
// discovery file's folder, and for zentrel-seerix the account's folder, its keyring's session bus
// and its diagnostics switch. Written as each table's "env_vars", the client's own key for the
// variables it passes through; without them a program started by the client would not find an
// editor that runs with another data folder or state folder.
const std::vector<std::string> &mcpServerEnvironment();
const std::vector<std::string> &seerixServerEnvironment();

// The two tables, nine lines each ended by the newline: each table's header, "command", "args" and
// "env_vars", with a blank line between the tables.
std::string buildServerTables(const std::string &mcpProgram, const std::vector<std::string> &mcpArguments,
                              const std::string &seerixProgram, const std::vector<std::string> &seerixArguments,
                              const std::string &newline);
std::string appendServerTables(const std::string &text, const CommandLine &mcpCommand,
                               const CommandLine &seerixCommand);

// A table start: the 1-based line of a [header] or [[header]] line; marked when it is one of the two
// server tables given with its own [header], below when it is a table or array of tables under one of them.
struct TableLine
{
    int line = 0;
    bool marked = false;
    bool below = false;
    bool operator==(const TableLine &) const = default;
};
std::vector<TableLine> collectTableLines(const std::string &text);

enum class SubTables { Keep, Remove };
// Drops each server table's header and every line after it up to the next table start, and with
// SubTables::Remove the tables below them the same way. Comment lines directly above a table that stays
// belong to that table and stay. Text without a top-level "mcp_servers" comes back unchanged.
std::string removeServerTables(const std::string &text, const toml::value &document, SubTables subTables);

} // namespace mcpconfig
