/*
 * Answers what a JSON configuration text means by parsing the complete text with the JSON library
 * on every call. parseJsonLenient runs the nesting and NUL pre-checks, removes trailing commas and
 * parses with comments skipped. valueAt sits on top of it, and each path getter narrows its copy
 * of the value to compact text, a string or a string list. validateJsonText runs the same
 * pre-checks but parses with exceptions on, so that the parser's own message can be reported.
 */
#include "mcpconfig/jsonaccess.h"

namespace mcpconfig {

namespace {

// The text with every comma dropped that (past whitespace and comments) closes an object or array.
// Strings and comments are copied as they are.
std::string withoutTrailingCommas(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // A string is copied whole, through its closing quote or to the text end when it is
        // unterminated, so commas and slashes inside it are never examined.
        if (c == '"') {
            const size_t end = readStringToken(text, i).end;
            out.append(text, i, end - i);
            i = end;
            continue;
        }
        if (c == '/' && i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '*')) {
            const size_t end = skipWhitespaceAndComments(text, i);
            out.append(text, i, end - i);
            i = end;
            continue;
        }
        // Only the comma is dropped; whatever lies between it and the bracket is copied on later
        // rounds, so "[1, 2, ]" becomes "[1, 2 ]".
        if (c == ',') {
            const size_t next = skipWhitespaceAndComments(text, i + 1);
            if (next < text.size() && (text[next] == '}' || text[next] == ']')) {
                ++i;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

// Returns a copy of the value at the path; text that does not parse and a path that is missing
// both give nothing.
std::optional<nlohmann::json> valueAt(const std::string &text, const KeyPath &path)
{
    const auto document = parseJsonLenient(text);
    if (!document)
        return std::nullopt;
    const nlohmann::json *value = findJsonValue(*document, path);
    if (!value)
        return std::nullopt;
    return *value;
}

} // namespace

std::optional<nlohmann::json> parseJsonLenient(const std::string &text)
{
    if (findExcessNesting(text) || text.find('\0') != std::string::npos)
        return std::nullopt;
    // The third argument turns exceptions off, so a failure comes back as a discarded value; the
    // fourth makes the parser skip comments.
    nlohmann::json value = nlohmann::json::parse(withoutTrailingCommas(text), nullptr, false, true);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

const nlohmann::json *findJsonValue(const nlohmann::json &value, const KeyPath &path)
{
    // An empty path names no value, not the root.
    if (path.empty())
        return nullptr;
    const nlohmann::json *current = &value;
    for (const auto &key : path) {
        if (!current->is_object())
            return nullptr;
        const auto member = current->find(key);
        if (member == current->end())
            return nullptr;
        current = &*member;
    }
    return current;
}

std::optional<std::string> getValueTextAtPath(const std::string &text, const KeyPath &path)
{
    const auto value = valueAt(text, path);
    if (!value)
        return std::nullopt;
    return compactJson(*value);
}

std::optional<std::string> getStringAtPath(const std::string &text, const KeyPath &path)
{
    const auto value = valueAt(text, path);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::vector<std::string>> getStringArrayAtPath(const std::string &text, const KeyPath &path)
{
    const auto value = valueAt(text, path);
    if (!value || !value->is_array())
        return std::nullopt;
    // An empty array yields an empty list, which still counts as a value; a single non-string
    // element rejects the whole array.
    std::vector<std::string> strings;
    for (const auto &element : *value) {
        if (!element.is_string())
            return std::nullopt;
        strings.push_back(element.get<std::string>());
    }
    return strings;
}

bool validateJsonText(const std::string &text, JsonDialect dialect, std::string &message)
{
    if (const auto deep = findExcessNesting(text)) {
        const auto [line, column] = lineAndColumn(text, *deep);
        message = "nesting deeper than " + std::to_string(kMaxNestingDepth) + " levels at line " +
                  std::to_string(line) + ", column " + std::to_string(column);
        return false;
    }
    // The parser takes a NUL byte for the end of the text and would pass whatever follows it unread; no
    // JSON text holds one (inside strings it must be escaped).
    if (const size_t nul = text.find('\0'); nul != std::string::npos) {
        const auto [line, column] = lineAndColumn(text, nul);
        message = "NUL byte at line " + std::to_string(line) + ", column " + std::to_string(column);
        return false;
    }
    try {
        // Trailing commas are removed first only when the dialect allows them, and comments are
        // skipped only when it allows those; otherwise the parser throws on them.
        const std::string input = dialect.allowTrailingCommas ? withoutTrailingCommas(text) : text;
        const nlohmann::json parsed = nlohmann::json::parse(input, nullptr, true, dialect.allowComments);
        (void)parsed;
        message.clear();
        return true;
    } catch (const std::exception &e) {
        message = e.what();
        return false;
    }
}

std::string compactJson(const nlohmann::json &value)
{
    // Indent -1 gives a single line and ensure_ascii false keeps UTF-8 as it is: {"a": [1, 2]}
    // becomes {"a":[1,2]}.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace mcpconfig
