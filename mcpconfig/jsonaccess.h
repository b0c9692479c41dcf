#pragma once

// Whole-text JSON queries for the JSON-configured clients. Each call parses the complete text again; the
// format-preserving editor finds the places to change, these functions say what the text means.

#include "mcpconfig/jsontextedit.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace mcpconfig {

struct JsonDialect
{
    bool allowComments = false;
    bool allowTrailingCommas = false;
};

// Parses with // and /* */ comments and trailing commas allowed; no value when the text does not parse,
// nests deeper than kMaxNestingDepth or holds a NUL byte.
std::optional<nlohmann::json> parseJsonLenient(const std::string &text);
// Follows the keys through objects only; an empty path, a missing key or a non-object on the way: nothing.
const nlohmann::json *findJsonValue(const nlohmann::json &value, const KeyPath &path);
// The value at the path as compact JSON; used as the presence test.
std::optional<std::string> getValueTextAtPath(const std::string &text, const KeyPath &path);
std::optional<std::string> getStringAtPath(const std::string &text, const KeyPath &path);
// Nothing when the value is missing, not an array, or holds anything but strings.
std::optional<std::vector<std::string>> getStringArrayAtPath(const std::string &text, const KeyPath &path);
// Parse under the dialect; on failure the message is the parser's own text, with line and column. Nesting
// deeper than kMaxNestingDepth and a NUL byte anywhere fail before the parser runs.
bool validateJsonText(const std::string &text, JsonDialect dialect, std::string &message);

// Compact JSON text of a value; bytes that are not UTF-8 become U+FFFD instead of failing.
std::string compactJson(const nlohmann::json &value);

} // namespace mcpconfig
