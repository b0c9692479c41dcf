/*
 * Parses http and https URLs into a ServiceOrigin: a lowercased scheme and host, plus an explicit
 * or default port. parseServiceOrigin accepts a base URL with nothing but an optional "/" after
 * the authority. serviceRequestTarget accepts a URL only when its origin equals the given one, and
 * returns its path and query as a request target. Anything refused gives the empty origin or
 * nullopt.
 */
#include "loomcrate/client/serviceurl.h"

#include <cctype>

namespace loomcrate {

namespace {

struct ParsedUrl
{
    ServiceOrigin origin;
    // A view into the parsed URL text; it is valid only while that text lives.
    std::string_view rest; // from the first "/", "?" or "#" after the authority on
};

std::string lowered(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool isHostChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

bool isIpv6Char(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

std::optional<ParsedUrl> parseUrl(std::string_view url)
{
    // The scheme is lowercased before the comparison, so "HTTPS" is accepted as well.
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos)
        return std::nullopt;
    ParsedUrl parsed;
    parsed.origin.scheme = lowered(url.substr(0, schemeEnd));
    int defaultPort = 0;
    if (parsed.origin.scheme == "https")
        defaultPort = 443;
    else if (parsed.origin.scheme == "http")
        defaultPort = 80;
    else
        return std::nullopt;

    const std::string_view afterScheme = url.substr(schemeEnd + 3);
    const size_t authorityEnd = afterScheme.find_first_of("/?#");
    const std::string_view authority = afterScheme.substr(0, authorityEnd);
    // With no "/", "?" or "#" after the authority, rest is empty.
    parsed.rest = authorityEnd == std::string_view::npos ? std::string_view() : afterScheme.substr(authorityEnd);
    // User info ("user@host") would make the text before "@" look like the host to a reader.
    if (authority.find('@') != std::string_view::npos)
        return std::nullopt;

    std::string_view host;
    std::string_view portText;
    // For a bracketed IPv6 host, the brackets stay in the host. "[]" is refused, and only hex
    // digits, ':' and '.' may appear between them.
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos || close == 1)
            return std::nullopt;
        host = authority.substr(0, close + 1);
        for (const char c : host.substr(1, host.size() - 2)) {
            if (!isIpv6Char(c))
                return std::nullopt;
        }
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            portText = after.substr(1);
        }
    } else {
        // The first colon splits host from port, so "a:b:c" leaves the port "b:c", which the digit
        // check refuses.
        const size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos)
            portText = authority.substr(colon + 1);
        if (host.empty())
            return std::nullopt;
        for (const char c : host) {
            if (!isHostChar(c))
                return std::nullopt;
        }
    }
    parsed.origin.host = lowered(host);

    parsed.origin.port = defaultPort;
    if (!portText.empty()) {
        // At most five digits keeps the int from overflowing. Values such as "0" or "99999" fail
        // the range check. An empty port, as in "host:", keeps the default.
        if (portText.size() > 5)
            return std::nullopt;
        int port = 0;
        for (const char c : portText) {
            if (c < '0' || c > '9')
                return std::nullopt;
            port = port * 10 + (c - '0');
        }
        if (port < 1 || port > 65535)
            return std::nullopt;
        parsed.origin.port = port;
    }
    return parsed;
}

} // namespace

std::string ServiceOrigin::schemeHostPort() const
{
    return scheme + "://" + host + ":" + std::to_string(port);
}

std::string ServiceOrigin::text() const
{
    if (!isValid())
        return std::string();
    const int defaultPort = scheme == "https" ? 443 : 80;
    // The default port of the scheme is left out of the text.
    return scheme + "://" + host + (port == defaultPort ? std::string() : ":" + std::to_string(port));
}

ServiceOrigin parseServiceOrigin(std::string_view baseUrl)
{
    const std::optional<ParsedUrl> parsed = parseUrl(baseUrl);
    // Only an empty rest or a single "/" is allowed, so a base URL with a path such as "/api"
    // gives the empty origin.
    if (!parsed || !(parsed->rest.empty() || parsed->rest == "/"))
        return {};
    return parsed->origin;
}

std::optional<std::string> serviceRequestTarget(const ServiceOrigin &origin, std::string_view url)
{
    if (!origin.isValid())
        return std::nullopt;
    const std::optional<ParsedUrl> parsed = parseUrl(url);
    if (!parsed || !(parsed->origin == origin) || parsed->rest.empty() || parsed->rest.front() != '/')
        return std::nullopt;
    std::string_view rest = parsed->rest;
    // The fragment is dropped and never sent.
    rest = rest.substr(0, rest.find('#'));
    static constexpr const char kHex[] = "0123456789ABCDEF";
    std::string target;
    target.reserve(rest.size());
    for (const char c : rest) {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes, space and DEL refuse the whole URL. Bytes from 0x80 up are
        // percent-encoded in uppercase hex, and other ASCII, including existing "%xx", passes
        // unchanged.
        if (byte <= 0x20 || byte == 0x7f)
            return std::nullopt;
        if (byte >= 0x80) {
            target += '%';
            target += kHex[byte >> 4];
            target += kHex[byte & 0x0f];
        } else {
            target += c;
        }
    }
    return target;
}

} // namespace loomcrate
