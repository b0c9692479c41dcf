#pragma once

// Checks a TOML text must pass before the TOML library (toml11 3.7) sees it. The library parses nested
// values recursively, so deep nesting overflows the stack; it reads past its buffer when it reports an
// invalid UTF-8 sequence in a single-quoted string; and it takes the last element of an empty array when a
// table or dotted key extends a key whose value is "[]". Each of these texts is invalid TOML (or nests
// far deeper than any configuration), so refusing them loses nothing. Pure functions, any thread.

#include "mcpconfig/jsontextedit.h"

#include <cstddef>
#include <optional>
#include <string>

namespace mcpconfig {

// Byte position of the first sequence that is not UTF-8 (overlong forms and surrogates included).
std::optional<size_t> findInvalidUtf8(const std::string &text);

// What the structure scan found first, as 1-based lines.
struct TomlStructure
{
    std::optional<int> tooDeep;           // nesting beyond the limit
    std::optional<int> throughEmptyArray; // a table header or key under a key whose value is an empty array
};
// Depth counts every level a value ends up below the document: the components of the current [table]
// header (one more for an array of tables), the components of a dotted key, and each open array or inline
// table. Strings and comments are followed, not counted. The scan stops at the first place too deep.
TomlStructure scanTomlStructure(const std::string &text, int maxDepth = kMaxNestingDepth);
// 1-based line of the first place that nests deeper than maxDepth.
std::optional<int> findExcessTomlNesting(const std::string &text, int maxDepth = kMaxNestingDepth);

// False with a message naming the source and the line when the text must not reach the library.
bool precheckToml(const std::string &text, const std::string &sourceName, std::string &message);

} // namespace mcpconfig
