/*
 * Finds what in a TOML text must stop it before the TOML library runs: bytes that are not UTF-8,
 * nesting beyond a depth limit, and a table header or key that runs through a key whose value is
 * an empty array. findInvalidUtf8 validates the text sequence by sequence. StructureScan makes one
 * byte-by-byte pass, tracking the line, which token it expects next, the current [table] path, a
 * stack of open arrays and inline tables with their key paths, and the set of key paths whose
 * value is an empty array. precheckToml runs the UTF-8 check first and the structure scan second,
 * and turns the first finding into a message with the source name and the line.
 */
#include "mcpconfig/tomlprecheck.h"

#include <algorithm>
#include <set>
#include <vector>

namespace mcpconfig {

namespace {

using KeyNames = std::vector<std::string>;

bool isBareKeyByte(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// One pass over the text, following strings, comments, table headers, keys and the brackets of values.
class StructureScan
{
public:
    // Keeps a reference to the text, which must outlive the scan.
    StructureScan(const std::string &text, int maxDepth) : text(text), maxDepth(maxDepth) {}

    // The scan stops at the first place too deep; an empty-array finding is recorded but the scan
    // goes on.
    TomlStructure run()
    {
        while (i < text.size() && !found.tooDeep)
            step();
        return found;
    }

private:
    // LineStart allows a header; Key is inside an inline table; ValueStart follows "=", an array's
    // "[" or its comma; Value follows a value's first token.
    enum class Expect { LineStart, Key, ValueStart, Value };

    // One open array or inline table.
    struct Frame
    {
        bool inlineTable;
        int outer;        // depth before the bracket
        KeyNames path;    // the value's key path: keys of an inline table extend it, an array's elements share it
    };

    void step()
    {
        const char c = text[i];
        // A newline ends a key/value line only when no bracket is open; inside an array the value
        // simply continues on the next line.
        if (c == '\n') {
            ++line;
            ++i;
            if (open.empty()) {
                expect = Expect::LineStart;
                depth = tableDepth;
            }
            return;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            return;
        }
        if (c == '#') {
            skipComment();
            return;
        }
        // A "[" opens a header only at a line's start; anywhere else value() takes it as an array.
        if (expect == Expect::LineStart && c == '[') {
            header();
            return;
        }
        if (expect == Expect::LineStart || expect == Expect::Key) {
            keyValue();
            return;
        }
        value(c);
    }

    void skipComment()
    {
        while (i < text.size() && text[i] != '\n')
            ++i;
    }

    // Skips a string starting at i; counts the line breaks inside multi-line strings.
    void skipString()
    {
        const char quote = text[i];
        // Three equal quotes (''' or """) open a multi-line string.
        const bool multi = text.compare(i, 3, std::string(3, quote)) == 0;
        i += multi ? 3 : 1;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '\n') {
                // A single-line string ends at the newline without consuming it, so step() still
                // counts that line.
                if (!multi)
                    return;
                ++line;
            } else if (c == '\\' && quote == '"') {
                // Escapes exist only in basic strings. Because i += 2 steps over a
                // backslash-newline, its line is counted here.
                if (i + 1 < text.size() && text[i + 1] == '\n')
                    ++line;
                i += 2;
                continue;
            } else if (c == quote) {
                if (!multi) {
                    ++i;
                    return;
                }
                if (text.compare(i, 3, std::string(3, quote)) == 0) {
                    i += 3;
                    // Up to two quotes after the closing three belong to the string and are
                    // consumed with it.
                    while (i < text.size() && text[i] == quote)
                        ++i;
                    return;
                }
            }
            ++i;
        }
    }

    void skipBlanks()
    {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
    }

    // A dotted key from i. Stops at the first byte that continues no key; malformed keys are left for the
    // library to reject.
    KeyNames dottedKey()
    {
        KeyNames names;
        for (;;) {
            skipBlanks();
            if (i >= text.size())
                return names;
            std::string name;
            const char c = text[i];
            if (c == '"') {
                basicKey(name);
            } else if (c == '\'') {
                // A literal key also stops at a newline, leaving i there when the quote is
                // missing.
                const size_t close = text.find_first_of("'\n", i + 1);
                const size_t end = close == std::string::npos ? text.size() : close;
                name = text.substr(i + 1, end - i - 1);
                i = end < text.size() && text[end] == '\'' ? end + 1 : end;
            } else if (isBareKeyByte(c)) {
                const size_t start = i;
                while (i < text.size() && isBareKeyByte(text[i]))
                    ++i;
                name = text.substr(start, i - start);
            } else {
                // A byte that starts no key ends the key, with the names read so far; none at all
                // gives an empty path.
                return names;
            }
            names.push_back(std::move(name));
            skipBlanks();
            if (i >= text.size() || text[i] != '.')
                return names;
            ++i;
        }
    }

    // A "quoted" key with its escapes decoded, so that it compares with the same key written bare.
    void basicKey(std::string &name)
    {
        for (++i; i < text.size() && text[i] != '\n'; ++i) {
            const char c = text[i];
            if (c == '"') {
                ++i;
                return;
            }
            // A backslash as the text's last byte is kept as a plain byte.
            if (c != '\\' || i + 1 >= text.size()) {
                name += c;
                continue;
            }
            const char e = text[++i];
            const size_t digits = e == 'u' ? 4 : e == 'U' ? 8 : 0;
            if (digits == 0) {
                switch (e) {
                case 'b': name += '\b'; break;
                case 't': name += '\t'; break;
                case 'n': name += '\n'; break;
                case 'f': name += '\f'; break;
                case 'r': name += '\r'; break;
                default: name += e; break;
                }
                continue;
            }
            unsigned long code = 0;
            size_t d = 1;
            for (; d <= digits && i + d < text.size(); ++d) {
                const char h = text[i + d];
                const int v = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10
                              : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
                if (v < 0)
                    break;
                code = (code << 4) | static_cast<unsigned long>(v);
            }
            appendUtf8(name, code);
            i += d - 1;
        }
    }

    bool tooDeep(int d)
    {
        // Only the first excess line is kept, but every call reports whether d is over the limit.
        if (d > maxDepth && !found.tooDeep)
            found.tooDeep = line;
        return d > maxDepth;
    }

    // The library walks a key path through the last element of every array on the way; through an empty
    // array it reads an element that is not there.
    void checkPath(const KeyNames &path)
    {
        if (found.throughEmptyArray)
            return;
        KeyNames prefix;
        // Only proper prefixes are tested. With {a} recorded, path {a, b} matches, while path {a}
        // itself does not.
        for (size_t k = 0; k + 1 < path.size(); ++k) {
            prefix.push_back(path[k]);
            if (emptyArrays.count(prefix)) {
                found.throughEmptyArray = line;
                return;
            }
        }
    }

    void header()
    {
        const bool arrayOfTables = text.compare(i, 2, "[[") == 0;
        i += arrayOfTables ? 2 : 1;
        table = dottedKey();
        // [a.b] gives 2 and [[a.b]] gives 3.
        tableDepth = static_cast<int>(table.size()) + (arrayOfTables ? 1 : 0);
        depth = tableDepth;
        checkPath(table);
        if (arrayOfTables) {
            // A new element starts: empty arrays recorded in the previous one are out of the way.
            for (auto it = emptyArrays.lower_bound(table); it != emptyArrays.end();) {
                // The set sorts entries that extend the table path right after it; erasing stops
                // at the first entry not longer than the path or not starting with it.
                if (it->size() <= table.size() || !std::equal(table.begin(), table.end(), it->begin()))
                    break;
                it = emptyArrays.erase(it);
            }
        }
        if (tooDeep(depth))
            return;
        // The rest of the header line is skipped, with quoted parts skipped whole so a # inside a
        // quoted key does not end the line.
        while (i < text.size() && text[i] != '\n' && text[i] != '#') {
            if (text[i] == '"' || text[i] == '\'')
                skipString();
            else
                ++i;
        }
    }

    void keyValue()
    {
        // A "}" where a key is expected closes the inline table, as in an empty {}.
        if (expect == Expect::Key && text[i] == '}') {
            close();
            return;
        }
        const size_t start = i;
        const KeyNames key = dottedKey();
        // At top level a key extends the [table] path; inside an inline table it extends that
        // table's own path.
        KeyNames path = open.empty() ? table : open.back().path;
        path.insert(path.end(), key.begin(), key.end());
        if (i < text.size() && text[i] == '=' && !key.empty()) {
            ++i;
            // Under [a.b], "c.d =" gives 2 + 2 = 4; inside an inline table opened at outer depth
            // 3, "x =" gives 3 + 1 + 1 = 5.
            depth = (open.empty() ? tableDepth : open.back().outer + 1) + static_cast<int>(key.size());
            if (tooDeep(depth))
                return;
            checkPath(path);
            valuePath = std::move(path);
            expect = Expect::ValueStart;
            return;
        }
        // Not a key: skip the byte (a stray one in a malformed text) and go on.
        if (i == start)
            ++i;
    }

    void close()
    {
        // Depth returns to where it was before the bracket; a comma or closer is expected next.
        depth = open.back().outer;
        open.pop_back();
        expect = Expect::Value;
        ++i;
    }

    void value(char c)
    {
        // Only the first token right after "=", an array's "[" or a comma counts as direct.
        const bool direct = expect == Expect::ValueStart;
        expect = Expect::Value;
        if (c == '"' || c == '\'') {
            skipString();
            return;
        }
        if (c == '[' || c == '{') {
            // Only an array written directly as a value records its key path as empty.
            if (c == '[' && direct && emptyArrayAt(i))
                emptyArrays.insert(valuePath);
            // Remembers the depth before the bracket and the key path its elements or keys build
            // on.
            open.push_back({c == '{', depth, valuePath});
            ++i;
            if (tooDeep(++depth))
                return;
            if (c == '{')
                expect = Expect::Key;
            else
                expect = Expect::ValueStart;
            return;
        }
        // Closers with nothing open fall through and are skipped as stray bytes.
        if ((c == ']' || c == '}') && !open.empty()) {
            close();
            return;
        }
        if (c == ',' && !open.empty()) {
            // After a comma, depth returns to the level just inside the innermost bracket and the
            // path to its path. In {x = [1], y = 2}, y starts again from the table's own path.
            depth = open.back().outer + 1;
            valuePath = open.back().path;
            expect = open.back().inlineTable ? Expect::Key : Expect::ValueStart;
        }
        ++i;
    }

    // Whether the "[" at the position closes again with nothing but whitespace and comments inside.
    bool emptyArrayAt(size_t position) const
    {
        // Looks past whitespace, newlines and comments: "[ # c\n ]" is empty. Text ending before
        // any closer gives false.
        size_t j = position + 1;
        while (j < text.size()) {
            const char c = text[j];
            if (c == '#') {
                while (j < text.size() && text[j] != '\n')
                    ++j;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++j;
            } else {
                return c == ']';
            }
        }
        return false;
    }

    const std::string &text;
    const int maxDepth;
    // Position of the next byte to read.
    size_t i = 0;
    // 1-based line of position i.
    int line = 1;
    Expect expect = Expect::LineStart;
    // Key path of the latest [table] or [[table]] header.
    KeyNames table;
    int tableDepth = 0;
    int depth = 0;
    // Key path of the value being read.
    KeyNames valuePath;
    std::vector<Frame> open;
    // Key paths whose value was written as an empty array.
    std::set<KeyNames> emptyArrays;
    TomlStructure found;
};

} // namespace

std::optional<size_t> findInvalidUtf8(const std::string &text)
{
    // byte() reads 0 past the end, and continuation() is false past the end, so a sequence cut off
    // by the end is invalid.
    const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const auto continuation = [&](size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
        return i < text.size() && byte(i) >= low && byte(i) <= high;
    };
    size_t i = 0;
    while (i < text.size()) {
        const unsigned c = byte(i);
        size_t length = 0;
        // Leads 0xC0, 0xC1 and 0xF5 and above match no case, which rules out overlong two-byte
        // forms and values beyond U+10FFFF. "C3 A9" has length 2, while "C0 80" returns its
        // position.
        if (c < 0x80)
            length = 1;
        else if (c >= 0xC2 && c <= 0xDF && continuation(i + 1))
            length = 2;
        else if (c == 0xE0 && continuation(i + 1, 0xA0, 0xBF) && continuation(i + 2))
            length = 3;
        else if (((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) && continuation(i + 1) && continuation(i + 2))
            length = 3;
        else if (c == 0xED && continuation(i + 1, 0x80, 0x9F) && continuation(i + 2))  // no surrogates
            length = 3;
        else if (c == 0xF0 && continuation(i + 1, 0x90, 0xBF) && continuation(i + 2) && continuation(i + 3))
            length = 4;
        else if (c >= 0xF1 && c <= 0xF3 && continuation(i + 1) && continuation(i + 2) && continuation(i + 3))
            length = 4;
        else if (c == 0xF4 && continuation(i + 1, 0x80, 0x8F) && continuation(i + 2) && continuation(i + 3))
            length = 4;
        else
            return i;
        i += length;
    }
    return std::nullopt;
}

TomlStructure scanTomlStructure(const std::string &text, int maxDepth)
{
    return StructureScan(text, maxDepth).run();
}

std::optional<int> findExcessTomlNesting(const std::string &text, int maxDepth)
{
    return scanTomlStructure(text, maxDepth).tooDeep;
}

bool precheckToml(const std::string &text, const std::string &sourceName, std::string &message)
{
    const std::string where = " in " + sourceName + " at line ";
    if (const auto bad = findInvalidUtf8(text)) {
        const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(*bad), '\n');
        message = "invalid UTF-8" + where + std::to_string(line);
        return false;
    }
    const TomlStructure structure = scanTomlStructure(text);
    // When both findings exist, excess nesting is reported first.
    if (structure.tooDeep) {
        message = "nesting deeper than " + std::to_string(kMaxNestingDepth) + " levels" + where +
                  std::to_string(*structure.tooDeep);
        return false;
    }
    if (structure.throughEmptyArray) {
        message = "a table or key below a key whose value is an array" + where +
                  std::to_string(*structure.throughEmptyArray);
        return false;
    }
    message.clear();
    return true;
}

} // namespace mcpconfig
