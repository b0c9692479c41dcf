#pragma once

// The account's configuration: where the maker's identity, account and Seerix services are and
// where the account directory is. A plain value of nine texts; every account command, loopback
// request touching the account and bridge process builds its own and copies it where it goes.
//
// The services' hosts are compiled in (account/CMakeLists.txt); no environment variable, setting or
// file changes them. Tests (and a test program's own editor) install a factory with
// setAccountConfigFactory, which the default construction then answers from; the shipped programs
// never call it.

#include <QString>

#include <functional>

namespace ztaccount {

struct AccountConfig
{
    struct Empty
    {
    };

    // The built-in configuration, or the installed factory's (see setAccountConfigFactory).
    AccountConfig();
    // Nine empty texts, for records that hold a configuration and are filled later.
    explicit AccountConfig(Empty) {}

    // The built-in configuration whatever factory is installed; a factory builds on it.
    static AccountConfig builtIn();

    // `hubUrl` joined with a path that begins with "/", with exactly one slash between them when
    // `hubUrl` ends in "/" (the path is appended whole otherwise).
    QString serviceUrl(const QString &path) const;

    QString authIssuer;     // identity service (OpenID Connect issuer), https, no path
    QString hubUrl;         // account service, https, path "/zentrel/hub/"
    QString accountPageUrl; // the user's account web page, https, path "/account/"
    QString hubResource;    // the audience access tokens carry; equal to hubUrl
    QString hubApiBase;     // equal to hubUrl
    QString jwksUrl;        // serviceUrl("/.well-known/jwks.json")
    QString accountDir;     // generic per-user data location + "/Varnek/Zentrel Editor/account"
    QString editorVersion;  // the editor's version text
    QString seerixEndpoint; // Seerix MCP endpoint, path "/zentrel/seerix/v<editorVersion>/mcp"

    bool operator==(const AccountConfig &other) const = default;
};

// Test hook: while a factory is installed, default construction answers what it returns (it must
// not default-construct an AccountConfig itself; it starts from AccountConfig::builtIn() or an
// empty one). An empty function removes it. Any thread; install before the account code runs.
using AccountConfigFactory = std::function<AccountConfig()>;
void setAccountConfigFactory(AccountConfigFactory factory);

} // namespace ztaccount
