#pragma once

// How the coding client that keeps its servers in config.toml starts one of them, as far as the
// environment goes: the server gets only a fixed set of the client's own variables, and those its
// table names in "env_vars" (an array of variable names); anything else the client has is not
// passed. Tests build a server's environment with it from a config.toml that zentrel-mcp-config
// wrote, to see whether the server still finds what the user's environment points it to.

#include <toml.hpp>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zttest {

// The variables the client passes to every server it starts.
inline const std::vector<std::string> &codexDefaultPassedVariables()
{
    static const std::vector<std::string> names = {
        "CURL_CA_BUNDLE", "GIT_SSL_CAINFO", "HOME", "LANG", "NODE_EXTRA_CA_CERTS", "PATH", "PIP_CERT", "PWD",
        "REQUESTS_CA_BUNDLE", "SHELL", "SSL_CERT_FILE", "TERM"};
    return names;
}

// "NAME=value" entries for the server `serverName` of the config text, taken from `clientEnvironment`
// (the client's own). Empty when the text does not parse or has no such server.
inline std::vector<std::string> codexServerEnvironment(const std::string &configText, const std::string &serverName,
                                                       const std::map<std::string, std::string> &clientEnvironment)
{
    std::vector<std::string> names = codexDefaultPassedVariables();
    try {
        std::istringstream stream(configText);
        const toml::value document = toml::parse(stream, "config.toml");
        const toml::value &server = toml::find(document, "mcp_servers", serverName);
        if (server.contains("env_vars")) {
            for (const toml::value &name : toml::find(server, "env_vars").as_array())
                names.push_back(name.as_string().str);
        }
    } catch (const std::exception &) {
        return {};
    }
    std::vector<std::string> environment;
    for (const std::string &name : names) {
        const auto it = clientEnvironment.find(name);
        if (it != clientEnvironment.end())
            environment.push_back(name + "=" + it->second);
    }
    return environment;
}

} // namespace zttest
