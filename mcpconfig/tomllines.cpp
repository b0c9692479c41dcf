/*
 * Edits TOML configuration text line by line, so that the two server tables can be dropped and
 * written anew while every other line keeps its bytes. splitLines cuts the text after each LF.
 * classifyLines then walks those lines with a LexState carried from line to line, so a "[" or "#"
 * inside a multi-line string or an open array is not taken for a table start or a comment line.
 * classifyHeader decodes a header's dotted key and sorts it as a server table, a table below one,
 * or anything else; collectTableLines and removeServerTables both build on that classification.
 * tomlString, tomlStringArray and buildServerTables produce the fresh tables, which
 * appendServerTables adds after the trimmed text using the text's own newline.
 */
#include "mcpconfig/tomllines.h"

#include "mcpconfig/tomlprecheck.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace mcpconfig {

namespace {

// True for C0 control bytes other than tab, and for DEL: 0x0A and 0x7F count, 0x09 does not. Any
// of these forces tomlString into an escaped basic string.
bool isControl(unsigned char c)
{
    return (c < 0x20 && c != '\t') || c == 0x7F;
}

bool isBareKeyChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Where a line is in the document's lexical structure, carried from one line to the next: inside a
// multi-line string, and how many brackets and braces of a value are open (arrays may span lines).
struct LexState
{
    // Which kind of string is still open at the end of a line; Normal when none is.
    enum Mode { Normal, MultiLineBasic, MultiLineLiteral } mode = Normal;
    // Open "[" or "{" of values outside strings. It never goes below zero, because a closer only
    // decrements it while it is positive.
    int depth = 0;
};

// True when the token's bytes start at i. compare clips the length to what remains, so a token
// running past the line's end is no match; i must not exceed the line's size.
bool at(const std::string &line, size_t i, const char *token)
{
    return line.compare(i, std::char_traits<char>::length(token), token) == 0;
}

// Follows strings, comments and brackets through the rest of a line that is no table header.
void scanLine(const std::string &line, size_t i, LexState &state)
{
    while (i < line.size()) {
        if (state.mode == LexState::MultiLineBasic) {
            // A backslash skips the escaped byte, so \""" does not close the string. A backslash
            // at the very end leaves the mode set for the next line.
            if (line[i] == '\\') {
                i += 2;
            } else if (at(line, i, "\"\"\"")) {
                i += 3;
                // Quotes right after the closing """ are consumed here, so they are not read as a
                // new string opening.
                while (i < line.size() && line[i] == '"')
                    ++i;
                state.mode = LexState::Normal;
            } else {
                ++i;
            }
            continue;
        }
        if (state.mode == LexState::MultiLineLiteral) {
            if (at(line, i, "'''")) {
                i += 3;
                while (i < line.size() && line[i] == '\'')
                    ++i;
                state.mode = LexState::Normal;
            } else {
                ++i;
            }
            continue;
        }
        const char c = line[i];
        // The rest of the line is a comment; nothing after it counts.
        if (c == '#')
            return;
        // The triple forms are tested before the single quote, otherwise """ would read as an
        // empty "" followed by an opening quote.
        if (at(line, i, "\"\"\"")) {
            state.mode = LexState::MultiLineBasic;
            i += 3;
        } else if (at(line, i, "'''")) {
            state.mode = LexState::MultiLineLiteral;
            i += 3;
        } else if (c == '"') {
            // A single-line basic string: a backslash skips the next byte so that \" does not end
            // it. An unclosed string simply ends with the line.
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\')
                    ++i;
            }
            ++i;
        } else if (c == '\'') {
            // Literal strings have no escapes, so the next single quote always closes them.
            for (++i; i < line.size() && line[i] != '\''; ++i) {
            }
            ++i;
        } else {
            if (c == '[' || c == '{')
                ++state.depth;
            else if ((c == ']' || c == '}') && state.depth > 0)
                --state.depth;
            ++i;
        }
    }
}

// Reads a basic string key from the opening quote; false on anything unexpected.
bool readBasicKey(const std::string &line, size_t &i, std::string &key)
{
    // On entry i is at the opening quote; on success i is just past the closing quote and key
    // holds the decoded name.
    for (++i; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            ++i;
            return true;
        }
        if (c != '\\') {
            key += c;
            continue;
        }
        // A backslash as the last byte of the line cannot be a valid escape.
        if (++i >= line.size())
            return false;
        switch (line[i]) {
        case 'b': key += '\b'; break;
        case 't': key += '\t'; break;
        case 'n': key += '\n'; break;
        case 'f': key += '\f'; break;
        case 'r': key += '\r'; break;
        case '"': key += '"'; break;
        case '\\': key += '\\'; break;
        case 'u':
        case 'U': {
            const size_t digits = line[i] == 'u' ? 4 : 8;
            if (i + digits >= line.size())
                return false;
            unsigned long code = 0;
            for (size_t d = 1; d <= digits; ++d) {
                const char h = line[i + d];
                // Each hex digit shifts in four bits: "0041" gives 0x41.
                code <<= 4;
                if (h >= '0' && h <= '9')
                    code |= static_cast<unsigned long>(h - '0');
                else if (h >= 'a' && h <= 'f')
                    code |= static_cast<unsigned long>(h - 'a' + 10);
                else if (h >= 'A' && h <= 'F')
                    code |= static_cast<unsigned long>(h - 'A' + 10);
                else
                    return false;
            }
            appendUtf8(key, code);
            // i now rests on the last digit, and the loop's ++i moves past it.
            i += digits;
            break;
        }
        default:
            // An unknown escape makes the whole header Other.
            return false;
        }
    }
    // No closing quote before the line ends.
    return false;
}

bool isServerName(const std::string &key)
{
    return key == kMcpServerName || key == kSeerixServerName;
}

enum class HeaderKind { Other, Server, BelowServer };

// A [header] or [[header]] line starting at the bracket: one of the two server tables given with its own
// [header], a table or array of tables below one of them, or anything else.
HeaderKind classifyHeader(const std::string &line, size_t i)
{
    // On entry i is at the first "["; a second "[" right after it marks [[...]].
    bool arrayOfTables = false;
    ++i;
    if (i < line.size() && line[i] == '[') {
        arrayOfTables = true;
        ++i;
    }
    std::vector<std::string> keys;
    for (;;) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        // A header cut off before any key is Other.
        if (i >= line.size())
            return HeaderKind::Other;
        std::string key;
        if (line[i] == '"') {
            if (!readBasicKey(line, i, key))
                return HeaderKind::Other;
        } else if (line[i] == '\'') {
            // A literal key runs to the next single quote, without escapes.
            const size_t close = line.find('\'', i + 1);
            if (close == std::string::npos)
                return HeaderKind::Other;
            key = line.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            const size_t start = i;
            while (i < line.size() && isBareKeyChar(line[i]))
                ++i;
            // No key byte at all, as in "[]", is Other.
            if (i == start)
                return HeaderKind::Other;
            key = line.substr(start, i - start);
        }
        keys.push_back(key);
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i < line.size() && line[i] == '.') {
            ++i;
            continue;
        }
        // Whatever follows the last key (the closing bracket, a comment) is not examined.
        break;
    }
    // Only paths that start mcp_servers.<server name> count; any other second key gives Other.
    if (keys.size() < 2 || keys[0] != "mcp_servers" || !isServerName(keys[1]))
        return HeaderKind::Other;
    // For example [mcp_servers.<server>.env] or [[mcp_servers.<server>.x]].
    if (keys.size() > 2)
        return HeaderKind::BelowServer;
    // [[mcp_servers.<server>]] is an array of tables, not the plain table this code writes, so it
    // stays Other.
    return arrayOfTables ? HeaderKind::Other : HeaderKind::Server;
}

// The text split after each LF; the last line may lack one.
std::vector<std::string> splitLines(const std::string &text)
{
    // Each piece keeps its LF, so joining the pieces gives the text back exactly; empty text
    // yields no lines.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t lf = text.find('\n', start);
        const size_t end = lf == std::string::npos ? text.size() : lf + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// Strips a final LF, then one CR, so CR LF lines scan like LF lines.
std::string withoutLineEnd(std::string line)
{
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

bool parseToml(const std::string &text, const std::string &sourceName, toml::value &document, std::string &message)
{
    // The name also appears in precheck messages, so both kinds of failure name the same source.
    const std::string source = sourceName.empty() ? std::string("config.toml") : sourceName;
    // What the TOML library cannot be trusted with is refused before it runs (see tomlprecheck.h).
    if (!precheckToml(text, source, message))
        return false;
    try {
        std::istringstream stream(text);
        // document is assigned only after parse returns; when it throws, document keeps its
        // earlier value.
        document = toml::parse(stream, source);
        message.clear();
        return true;
    } catch (const std::exception &e) {
        message = e.what();
        return false;
    }
}

std::string newlineOf(const std::string &text)
{
    // A single CR LF anywhere decides CR LF for all lines written.
    return text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
}

std::string trimTrailingNewlines(const std::string &text)
{
    size_t end = text.size();
    // Any mix of CR and LF at the end goes: "a\r\n\n" becomes "a".
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r'))
        --end;
    return text.substr(0, end);
}

std::string tomlString(const std::string &text)
{
    // A literal string needs no single quote and no control byte; a tab is allowed. "it's" becomes
    // "it's" in double quotes.
    bool literal = true;
    for (const char c : text) {
        if (c == '\'' || isControl(static_cast<unsigned char>(c)))
            literal = false;
    }
    if (literal)
        return "'" + text + "'";
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (isControl(static_cast<unsigned char>(c))) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(static_cast<unsigned char>(c)));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string tomlStringArray(const std::vector<std::string> &items)
{
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += tomlString(items[i]);
    }
    return out + "]";
}

const std::vector<std::string> &mcpServerEnvironment()
{
    // Built once on first call; the returned reference stays valid for the program's life.
    static const std::vector<std::string> names = {"XDG_DATA_HOME", "ZENTREL_MCP_STATE_DIR",
                                                   "ZENTREL_MCP_WAIT_FOR_DEBUGGER"};
    return names;
}

const std::vector<std::string> &seerixServerEnvironment()
{
    static const std::vector<std::string> names = {"XDG_DATA_HOME",   "ZENTREL_MCP_STATE_DIR",    "XDG_CONFIG_HOME",
                                                   "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "ZT_ACCOUNT_LOG"};
    return names;
}

std::string buildServerTables(const std::string &mcpProgram, const std::vector<std::string> &mcpArguments,
                              const std::string &seerixProgram, const std::vector<std::string> &seerixArguments,
                              const std::string &newline)
{
    return std::string("[mcp_servers.") + kMcpServerName + "]" + newline + "command = " + tomlString(mcpProgram) +
           newline + "args = " + tomlStringArray(mcpArguments) + newline +
           "env_vars = " + tomlStringArray(mcpServerEnvironment()) + newline + newline + "[mcp_servers." +
           kSeerixServerName + "]" + newline + "command = " + tomlString(seerixProgram) + newline +
           "args = " + tomlStringArray(seerixArguments) + newline +
           "env_vars = " + tomlStringArray(seerixServerEnvironment()) + newline;
}

std::string appendServerTables(const std::string &text, const CommandLine &mcpCommand,
                               const CommandLine &seerixCommand)
{
    const std::string newline = newlineOf(text);
    // Trailing newlines are cut and exactly one blank line separates old text from the tables.
    // Empty text gets the tables with no leading blank line.
    std::string out = trimTrailingNewlines(text);
    if (!out.empty())
        out += newline + newline;
    // The first word is the program and the rest are its arguments: {"prog", "-a"} gives command =
    // 'prog' and args = ['-a']. An empty command line gives '' and [].
    const auto program = [](const CommandLine &command) { return command.empty() ? std::string() : command.front(); };
    const auto arguments = [](const CommandLine &command) {
        return command.empty() ? std::vector<std::string>() : std::vector<std::string>(command.begin() + 1, command.end());
    };
    return out + buildServerTables(program(mcpCommand), arguments(mcpCommand), program(seerixCommand),
                                   arguments(seerixCommand), newline);
}

namespace {

// What a line is at the top level of the document: a table start, a comment line, or anything else
// (key/value lines, blank lines, lines inside multi-line strings and arrays).
struct LineInfo
{
    // header is meaningful only when kind is Header.
    enum Kind { Header, Comment, Other } kind = Other;
    HeaderKind header = HeaderKind::Other;
};

std::vector<LineInfo> classifyLines(const std::vector<std::string> &lines)
{
    std::vector<LineInfo> infos(lines.size());
    LexState state;
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string line = withoutLineEnd(lines[n]);
        size_t i = (n == 0 && at(line, 0, "\xEF\xBB\xBF")) ? 3 : 0;  // a byte-order mark before the first line
        // Only at top level can a line start a table or be a comment line; any other line
        // continues a multi-line string or an open value.
        if (state.mode == LexState::Normal && state.depth == 0) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
                ++i;
            if (i < line.size() && line[i] == '[') {
                // A header line is not passed to scanLine, so brackets in the header leave depth
                // untouched.
                infos[n] = {LineInfo::Header, classifyHeader(line, i)};
                continue;
            }
            if (i < line.size() && line[i] == '#')
                infos[n].kind = LineInfo::Comment;
        }
        // Leading blanks and a byte-order mark are already skipped, so scanning starts at the
        // first content byte.
        scanLine(line, i, state);
    }
    return infos;
}

} // namespace

std::vector<TableLine> collectTableLines(const std::string &text)
{
    std::vector<TableLine> records;
    const auto infos = classifyLines(splitLines(text));
    for (size_t n = 0; n < infos.size(); ++n) {
        if (infos[n].kind == LineInfo::Header)
            records.push_back({static_cast<int>(n + 1), infos[n].header == HeaderKind::Server,
                               infos[n].header == HeaderKind::BelowServer});
    }
    return records;
}

std::string removeServerTables(const std::string &text, const toml::value &document, SubTables subTables)
{
    // Without a top-level mcp_servers nothing can match, so the text comes back as is.
    if (!document.is_table() || !document.contains("mcp_servers"))
        return text;
    const auto lines = splitLines(text);
    const auto infos = classifyLines(lines);
    std::vector<bool> keep(lines.size(), true);
    // Carried from header to header, so lines before the first header are always kept.
    bool keeping = true;
    for (size_t n = 0; n < lines.size(); ++n) {
        if (infos[n].kind == LineInfo::Header) {
            keeping = infos[n].header == HeaderKind::Other ||
                      (infos[n].header == HeaderKind::BelowServer && subTables == SubTables::Keep);
            // Comment lines directly above a table that stays belong to it, not to the table dropped before.
            for (size_t j = n; keeping && j > 0 && !keep[j - 1] && infos[j - 1].kind == LineInfo::Comment; --j)
                keep[j - 1] = true;
        }
        keep[n] = keeping;
    }
    std::string out;
    out.reserve(text.size());
    // Kept lines are joined with their own line ends, so their bytes are unchanged.
    for (size_t n = 0; n < lines.size(); ++n) {
        if (keep[n])
            out += lines[n];
    }
    return out;
}

} // namespace mcpconfig
