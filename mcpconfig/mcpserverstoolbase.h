#pragma once

// Clients whose configuration is a JSON object with a member "mcpServers" mapping server names to
// entries. Their files hold much more than the servers and are never re-serialized: the two entries are
// removed and inserted as text, every other byte stays, and each rewritten text must pass a strict parse
// before it is written. Reading is lenient (comments, trailing commas); changes need strict JSON.

#include "mcpconfig/toolbase.h"

#include <map>
#include <string>

namespace mcpconfig {

// JSON string content: tab, LF, CR, double quote and backslash escaped; every other byte as it is.
std::string jsonEscape(const std::string &text);
// ["a","b"] without spaces; [] for none.
std::string jsonStringArray(const std::vector<std::string> &items);
// Four lines joined by the line break: "{", command and args indented three units, "}" indented two units.
// An empty line break gives the entry on one line without spaces, for a single-line file.
std::string buildEntryText(const CommandLine &command, const std::string &indentUnit,
                           const std::string &lineBreak = "\n");
// Values for the passthrough list as a client style writes them; empty in this release.
std::map<std::string, std::string> seerixEnvironment(int entryStyle);

class McpServersToolBase : public ToolBase
{
public:
    using ToolBase::ToolBase;

    virtual std::string serversKey() const;
    virtual int entryStyle() const = 0;
    virtual std::string seerixEntryText(const std::string &indentUnit, const std::string &lineBreak = "\n") const;

    bool readEntries(const std::string &path, ServerEntryPair &entries) const override;
    ServerEntryPair expectedEntries() const override;
    bool entryMatches(const ServerEntry &found, const ServerEntry &expected) const override;
    McpState computeState() const override;
    ToolResult install() override;
    ToolResult uninstall() override;
    std::string emptyConfigText() const override;

    // The two entries as they stand in a text (lenient reading; a text that does not parse holds none).
    ServerEntryPair entriesInText(const std::string &text) const;
    // The text edits of install and uninstall, without validation: the text with both entries current (every
    // member that names one of them, however spelled, replaced by one at the end of the servers map), and the
    // text with every such member removed.
    std::string withEntriesInstalled(const std::string &text) const;
    std::string withEntriesRemoved(const std::string &text) const;

protected:
    ToolResult installFile(const std::string &path, int index, McpState before);
    ToolResult uninstallFile(const std::string &path, int index, McpState before);

private:
    void readEntry(const nlohmann::json &document, const KeyPath &path, const std::vector<std::string> &envNames,
                   ServerEntry &entry) const;
};

} // namespace mcpconfig
