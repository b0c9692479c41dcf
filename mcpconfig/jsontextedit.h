#pragma once

// Format-preserving editing of JSON configuration text. A small scanner over bytes (no character decoding)
// that understands JSON plus // and /* */ comments; it never parses numbers and never validates, so every
// result must be checked by a real parser before it is written. All functions are pure.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mcpconfig {

// Byte offsets: start of the first byte, end one past the last.
struct TextSpan
{
    size_t start = 0;
    size_t end = 0;
    bool operator==(const TextSpan &) const = default;
};

struct LastMember
{
    bool found = false;
    size_t valueEnd = 0;
    bool commaFollows = false;
};

struct StringToken
{
    std::string value;
    size_t end = 0;
};

using KeyPath = std::vector<std::string>;

// Deepest nesting of objects and arrays that a configuration file may have. Every reader refuses anything
// deeper before a parser or a copy walks it recursively.
inline constexpr int kMaxNestingDepth = 256;

// Appends a code point as UTF-8 (up to U+10FFFF; surrogates are written as they come).
void appendUtf8(std::string &out, unsigned long code);

size_t skipWhitespaceAndComments(const std::string &text, size_t position);
size_t trimWhitespaceBackward(const std::string &text, size_t position);
// The string's value with every escape decoded (\uXXXX, surrogate pairs included, as UTF-8), so that a key
// matches however it is spelled; a malformed \u escape is taken byte for byte.
StringToken readStringToken(const std::string &text, size_t quotePosition);
size_t skipValue(const std::string &text, size_t position);
std::optional<TextSpan> findMemberValue(const std::string &text, size_t objectPosition, const std::string &key);
std::optional<TextSpan> findValueAtPath(const std::string &text, const KeyPath &path);
// How many members of the object at the path (the top-level object for an empty path) carry the key.
size_t countMembers(const std::string &text, const KeyPath &objectPath, const std::string &key);
LastMember findLastMember(const std::string &text, TextSpan object);
bool isCommentLine(const std::string &text, size_t position);
std::string detectIndentation(const std::string &text);
// The text's own line break: CR LF when its first LF follows a CR, else LF.
std::string detectLineBreak(const std::string &text);
// No line break before the last byte that is not whitespace: a minified or one-line file.
bool isSingleLine(const std::string &text);
// Position of the first "{" or "[" (outside strings and comments) that opens more than maxDepth levels.
std::optional<size_t> findExcessNesting(const std::string &text, int maxDepth = kMaxNestingDepth);
// 1-based line and column of a byte position.
std::pair<size_t, size_t> lineAndColumn(const std::string &text, size_t position);

// Adds "key": value as the last member of the object at the path (the top-level object for an empty path);
// the key is written as given, unescaped. The new member goes on a line of its own, with the text's own
// line break, after the last member; the whitespace before the closing brace stays as it was (an empty
// object gets its closing brace on a line of its own). A single-line text gets the member without line
// breaks or spaces. The text comes back unchanged when there is no such object.
std::string insertMember(const std::string &text, const KeyPath &objectPath, const std::string &key,
                         const std::string &valueText);
// Removes the member at the path, with its separator and line; unchanged when it is not found. It undoes
// insertMember byte for byte: the last member takes the comma before it but leaves the line break before
// the closing brace, and an object left holding no more than one line break becomes "{}".
std::string removeMember(const std::string &text, const KeyPath &memberPath);

} // namespace mcpconfig
