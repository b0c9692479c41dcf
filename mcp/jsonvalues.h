#pragma once

// JSON helpers of zentrel-mcp over nlohmann-json: reading texts that come from outside (the AI
// client's lines, the editor's answers) without exceptions and within a nesting bound, writing
// compact text, and reading members whatever their type. Objects keep their members sorted by key
// (nlohmann::json, not ordered_json), so a compact text depends on content only.
//
// Plain functions; any thread.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace mcp_stdio_http {

using Json = nlohmann::json;

// Arrays and objects nested deeper than this are refused as malformed before they are parsed.
// Copying, comparing and writing a value recurse once per level; the bound keeps that recursion
// far from the end of a thread's stack, whatever a line or an answer holds. No preset, patch or
// answer of the editor comes near it.
inline constexpr int kMaxJsonNesting = 512;

// The text as one JSON value (of any type), or false: malformed text, invalid UTF-8 in a string,
// or nesting beyond kMaxJsonNesting. `out` is null after a failure.
bool parseJsonText(std::string_view text, Json &out);
// The same, but only an object passes; `out` is an empty object after a failure.
bool parseJsonObjectText(std::string_view text, Json &out);

// The text with which a line or an answer that is no JSON object is refused.
inline constexpr const char *kInvalidJsonPayloadText = "Invalid JSON payload.";

// Compact JSON (no spaces, no line breaks), members in key order; invalid UTF-8 in a string is
// written as U+FFFD instead of throwing.
std::string compactJson(const Json &value);

// Members read whatever the value holds: the string member or "" (also when `object` is no
// object, or the member is missing or of another type); the object member or an empty object;
// true only for a member that is the boolean true.
std::string stringMember(const Json &object, const char *key);
Json objectMember(const Json &object, const char *key);
bool isTrueMember(const Json &object, const char *key);
bool hasMember(const Json &object, const char *key);
// The member's value, or null when it is missing (or `object` is no object).
Json memberOrNull(const Json &object, const char *key);

// A string of decimal digits, or a JSON number holding a whole non-negative value, as an unsigned
// 64-bit number. Anything else, and values beyond 64 bits, read as 0 and answer false.
bool jsonInt64(const Json &value, std::uint64_t &out);

} // namespace mcp_stdio_http
