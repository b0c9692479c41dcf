/*
 * Texts are parsed in two steps: a bracket-depth prescan, then nlohmann's parser without
 * exceptions. The member readers return defaults instead of throwing on wrong types or
 * non-objects. jsonInt64 accepts unsigned, signed, floating and digit-string forms of one
 * non-negative whole number.
 */
#include "mcp/jsonvalues.h"

#include <cmath>
#include <limits>

namespace mcp_stdio_http {

namespace {

// Exact for valid JSON; for malformed text the parser refuses it anyway.
bool withinNestingBound(std::string_view text)
{
    // Only brackets outside strings count: in ["[", {}] the quoted bracket is ignored and the
    // depth peaks at 2.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // After a backslash the next character is skipped, so an escaped quote does not end
            // the string and "\\" resets to normal.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            // Pre-increment: 512 nested openings pass, and the 513th returns false before the
            // parser sees the text.
            if (++depth > kMaxJsonNesting)
                return false;
            break;
        case ']':
        case '}': --depth; break;
        default: break;
        }
    }
    return true;
}

} // namespace

bool parseJsonText(std::string_view text, Json &out)
{
    // Set first so that every false return leaves null.
    out = nullptr;
    if (!withinNestingBound(text))
        return false;
    // With exceptions off, malformed text or invalid UTF-8 yields a discarded value, which is
    // checked next.
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded())
        return false;
    out = std::move(parsed);
    return true;
}

bool parseJsonObjectText(std::string_view text, Json &out)
{
    if (parseJsonText(text, out) && out.is_object())
        return true;
    // Also replaces a value that parsed but is not an object.
    out = Json::object();
    return false;
}

std::string compactJson(const Json &value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string stringMember(const Json &object, const char *key)
{
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Json objectMember(const Json &object, const char *key)
{
    if (!object.is_object())
        return Json::object();
    const auto it = object.find(key);
    return it != object.end() && it->is_object() ? *it : Json::object();
}

bool isTrueMember(const Json &object, const char *key)
{
    if (!object.is_object())
        return false;
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

bool hasMember(const Json &object, const char *key)
{
    return object.is_object() && object.contains(key);
}

Json memberOrNull(const Json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it != object.end() ? *it : Json(nullptr);
}

bool jsonInt64(const Json &value, std::uint64_t &out)
{
    out = 0;
    // Checked before is_number_integer, which is also true for unsigned values; parsed
    // non-negative integers come out unsigned, so the signed branch mostly sees negatives.
    if (value.is_number_unsigned()) {
        out = value.get<std::uint64_t>();
        return true;
    }
    if (value.is_number_integer()) {
        const std::int64_t number = value.get<std::int64_t>();
        if (number < 0)
            return false;
        out = std::uint64_t(number);
        return true;
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^64 is exactly representable; the negated comparison also refuses a NaN.
        if (!(number >= 0) || number >= 18446744073709551616.0 || std::trunc(number) != number)
            return false;
        out = std::uint64_t(number);
        return true;
    }
    if (!value.is_string())
        return false;
    const std::string &text = value.get_ref<const std::string &>();
    // No sign, whitespace, or decimal point is accepted; leading zeros are, so "007" gives 7.
    if (text.empty())
        return false;
    std::uint64_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        const std::uint64_t digit = std::uint64_t(c - '0');
        // This holds exactly when number*10+digit fits. "18446744073709551615" passes; for
        // "...616" the last step has 1844674407370955161 > 1844674407370955160, so it is refused.
        if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return false;
        number = number * 10 + digit;
    }
    // Written only after every digit passes, so a failure keeps the 0 set at entry.
    out = number;
    return true;
}

} // namespace mcp_stdio_http
