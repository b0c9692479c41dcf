// A JSON client configuration file of any content: the text editor never reads past the text or crashes,
// the lenient and strict readers never overflow the stack, and on a well-formed file install places both
// entries in valid JSON while uninstall gives back every byte the user had.

#include "mcpconfig/jsonaccess.h"
#include "mcpconfig/jsonclients.h"
#include "mcpconfig/jsontextedit.h"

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

const Cursor &client()
{
    static const Cursor cursor({"/opt/zentrel/zentrel-mcp"}, {"/opt/zentrel/zentrel-seerix"});
    return cursor;
}

// Runs the scanner pieces over arbitrary bytes; only memory safety and termination are at stake here.
void scan(const std::string &text)
{
    const KeyPath paths[] = {{}, {"mcpServers"}, {"mcpServers", "zentrel-mcp"}, {"a", "b", "c"}};
    for (const auto &path : paths) {
        (void)findValueAtPath(text, path);
        (void)countMembers(text, path, "zentrel-mcp");
        const std::string inserted = insertMember(text, path, "k", "{\"v\": 1}");
        const std::string removed = removeMember(text, path);
        if (removed.size() > text.size())
            fail("removeMember made the text longer", text, removed);
        (void)removeMember(inserted, path);
    }
    const size_t object = text.find('{');
    if (object != std::string::npos)
        (void)findLastMember(text, {object, skipValue(text, object)});
    (void)detectIndentation(text);
    (void)isSingleLine(text);
    (void)findExcessNesting(text);
    const size_t quote = text.find('"');
    if (quote != std::string::npos)
        (void)readStringToken(text, quote);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    scan(text);

    const Cursor &cursor = client();
    (void)cursor.entriesInText(text);  // lenient reading: bounded nesting, no exception
    std::string message;
    const bool valid = validateJsonText(text, {}, message);
    const std::string installed = cursor.withEntriesInstalled(text);
    (void)cursor.withEntriesRemoved(text);
    if (!valid)
        return 0;

    // Only a well-formed object whose servers map (if any) is an object and stands once can take the
    // entries; anything else is refused by the checks that follow the edit in the program.
    const size_t first = skipWhitespaceAndComments(text, 0);
    if (first >= text.size() || text[first] != '{' || countMembers(text, {}, "mcpServers") > 1)
        return 0;
    const auto servers = findValueAtPath(text, {"mcpServers"});
    if (servers && text[servers->start] != '{')
        return 0;

    if (!validateJsonText(installed, {}, message))
        fail("install made a well-formed file invalid", text, installed + "\n" + message);
    if (cursor.compareEntries(cursor.entriesInText(installed)) != McpState::Configured)
        fail("install did not place both entries", text, installed);
    const std::string removed = cursor.withEntriesRemoved(installed);
    if (!validateJsonText(removed, {}, message))
        fail("uninstall made a well-formed file invalid", installed, removed + "\n" + message);
    const ServerEntryPair left = cursor.entriesInText(removed);
    if (left.mcp.present || left.seerix.present || countMembers(removed, {"mcpServers"}, "zentrel-mcp") ||
        countMembers(removed, {"mcpServers"}, "zentrel-seerix"))
        fail("uninstall left an entry", installed, removed);

    // A file that had a servers map without our entries gets its bytes back. An empty map comes back as
    // "{}", whatever whitespace it held.
    if (!servers || countMembers(text, {"mcpServers"}, "zentrel-mcp") ||
        countMembers(text, {"mcpServers"}, "zentrel-seerix"))
        return 0;
    const std::string map = text.substr(servers->start, servers->end - servers->start);
    const bool emptyMap = !findLastMember(text, *servers).found;
    if (emptyMap && map != "{}")
        return 0;
    if (removed != text)
        fail("uninstall after install did not give the bytes back", text, installed + "\n--- after uninstall\n" + removed);
    return 0;
}
