// A TOML configuration file of any content: the nesting bound keeps the TOML library from overflowing the
// stack, the line scanner never crashes, and on a file that parses, install and uninstall change nothing
// but the two server tables (and, for uninstall, the tables below them).

#include "mcpconfig/codex.h"
#include "mcpconfig/tomllines.h"
#include "mcpconfig/tomlprecheck.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace mcpconfig;

[[noreturn]] void fail(const char *what, const std::string &text, const std::string &result)
{
    std::fprintf(stderr, "%s\n--- input (%zu bytes)\n%s\n--- result\n%s\n", what, text.size(), text.c_str(),
                 result.c_str());
    std::abort();
}

const CommandLine kMcp = {"/opt/zentrel/zentrel-mcp"};
const CommandLine kSeerix = {"/opt/zentrel/zentrel-seerix"};

// Equality of two documents in which NaN equals NaN (the library's own comparison says otherwise).
bool same(const toml::value &a, const toml::value &b)
{
    if (a.type() != b.type())
        return false;
    if (a.is_floating())
        return (std::isnan(a.as_floating()) && std::isnan(b.as_floating())) || a.as_floating() == b.as_floating();
    if (a.is_array()) {
        const auto &x = a.as_array();
        const auto &y = b.as_array();
        if (x.size() != y.size())
            return false;
        for (size_t i = 0; i < x.size(); ++i) {
            if (!same(x[i], y[i]))
                return false;
        }
        return true;
    }
    if (a.is_table()) {
        const auto &x = a.as_table();
        const auto &y = b.as_table();
        if (x.size() != y.size())
            return false;
        for (const auto &[key, value] : x) {
            const auto other = y.find(key);
            if (other == y.end() || !same(value, other->second))
                return false;
        }
        return true;
    }
    return a == b;
}

// The document without the two server names under mcp_servers (and without mcp_servers once empty).
toml::value withoutServers(toml::value document)
{
    if (!document.is_table() || !document.contains("mcp_servers"))
        return document;
    toml::value &servers = document.as_table()["mcp_servers"];
    if (servers.is_table()) {
        servers.as_table().erase(kMcpServerName);
        servers.as_table().erase(kSeerixServerName);
        if (servers.as_table().empty())
            document.as_table().erase("mcp_servers");
    }
    return document;
}

bool parses(const std::string &text, toml::value &document, std::string &message)
{
    return parseToml(text, "fuzz.toml", document, message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    (void)collectTableLines(text);
    (void)scanTomlStructure(text);
    (void)findInvalidUtf8(text);

    toml::value document;
    std::string message;
    if (!parses(text, document, message))
        return 0;
    const toml::value before = withoutServers(document);

    // Install: everything but the server tables reads the same, and a text that parses holds both entries.
    const std::string installed =
        appendServerTables(removeServerTables(text, document, SubTables::Keep), kMcp, kSeerix);
    toml::value afterInstall;
    if (parses(installed, afterInstall, message)) {
        static const Codex codex(kMcp, kSeerix);
        ServerEntryPair entries;
        if (!codex.entriesInText(installed, "fuzz.toml", entries) || codex.compareEntries(entries) != McpState::Configured)
            fail("install gave a text without both current entries", text, installed);
        toml::value kept = withoutServers(afterInstall);
        if (!same(kept, before))
            fail("install changed more than the server tables", text, installed);
    }

    // Uninstall: the same lines minus the server tables; what it leaves reads the same apart from them.
    std::string removed = removeServerTables(text, document, SubTables::Remove);
    if (removed.size() > text.size())
        fail("uninstall made the text longer", text, removed);
    removed = trimTrailingNewlines(removed);
    if (!removed.empty())
        removed += newlineOf(text);
    toml::value afterUninstall;
    if (!removed.empty() && parses(removed, afterUninstall, message)) {
        if (!same(withoutServers(afterUninstall), before))
            fail("uninstall changed more than the server tables", text, removed);
    }
    return 0;
}
