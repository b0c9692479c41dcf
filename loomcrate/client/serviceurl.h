#pragma once

// The patch-sharing service's address: the origin (scheme, host, port) that every request goes
// to, and the check that a file address named in the service's answers lies on that origin
// before anything is requested from it. Pure functions, any thread.

#include <optional>
#include <string>
#include <string_view>

namespace loomcrate {

struct ServiceOrigin
{
    std::string scheme; // "http" or "https", lower case
    std::string host;   // lower case; an IPv6 address keeps its brackets
    int port = 0;       // the scheme's default when the address names none

    bool isValid() const { return !scheme.empty() && !host.empty() && port > 0; }
    // "https://host.example:8443", the form the HTTP client takes.
    std::string schemeHostPort() const;
    // "https://host.example", with ":port" only when the port is not the scheme's default: the
    // form messages name the service by.
    std::string text() const;

    bool operator==(const ServiceOrigin &other) const = default;
};

// "http(s)://host[:port]", optionally followed by "/"; anything else (user info, another path, a
// query, another scheme) gives an invalid origin.
ServiceOrigin parseServiceOrigin(std::string_view baseUrl);

// The request target (path and query, without a fragment) of `url` when it names the origin's
// scheme, host and port, carries no user info and has a path that begins with "/"; bytes of 0x80
// and above are percent-encoded. Nothing for any other address, or one holding blanks or control
// characters.
std::optional<std::string> serviceRequestTarget(const ServiceOrigin &origin, std::string_view url);

} // namespace loomcrate
