#pragma once

// Format-preserving editing of JSON configuration text. A small scanner over bytes (no character decoding)
// that understands JSON plus // and /* */ comments; it never parses numbers and never validates, so every
// result must be checked by a real parser before it is written. All functions are pure.

#include <cstddef>
#include <optional>
#include <string>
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

size_t skipWhitespaceAndComments(const std::string &text, size_t position);
size_t trimWhitespaceBackward(const std::string &text, size_t position);
StringToken readStringToken(const std::string &text, size_t quotePosition);
size_t skipValue(const std::string &text, size_t position);
std::optional<TextSpan> findMemberValue(const std::string &text, size_t objectPosition, const std::string &key);
std::optional<TextSpan> findValueAtPath(const std::string &text, const KeyPath &path);
LastMember findLastMember(const std::string &text, TextSpan object);
bool isCommentLine(const std::string &text, size_t position);
std::string detectIndentation(const std::string &text);

// Adds "key": value as the last member of the object at the path (the top-level object for an empty path);
// the key is written as given, unescaped. The text comes back unchanged when there is no such object.
std::string insertMember(const std::string &text, const KeyPath &objectPath, const std::string &key,
                         const std::string &valueText);
// Removes the member at the path, with its separator and line; unchanged when it is not found.
std::string removeMember(const std::string &text, const KeyPath &memberPath);

} // namespace mcpconfig
