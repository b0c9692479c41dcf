#pragma once

// The client that keeps its servers in TOML: config.toml in ${CODEX_HOME:-$HOME/.codex}, tables
// mcp_servers.<name>. The file is read and validated with the TOML library; changes are made line by line
// (see tomllines.h).

#include "mcpconfig/toolbase.h"

namespace mcpconfig {

class Codex : public ToolBase
{
public:
    using ToolBase::ToolBase;

    std::string id() const override { return "codex"; }
    std::string displayName() const override { return "ChatGPT / Codex"; }
    std::string website() const override { return "https://openai.com/codex/"; }
    bool restartToApply() const override { return true; }

    bool validateConfigText(const std::string &text, std::string &message) const override;
    bool readEntries(const std::string &path, ServerEntryPair &entries) const override;
    ServerEntryPair expectedEntries() const override;
    bool entryMatches(const ServerEntry &found, const ServerEntry &expected) const override;
    McpState computeState() const override;
    ToolResult install() override;
    ToolResult uninstall() override;
    std::string emptyConfigText() const override { return {}; }

    // The two entries in a text; false when it does not parse.
    bool entriesInText(const std::string &text, const std::string &sourceName, ServerEntryPair &entries) const;

protected:
    bool detectedOnMachine() const override;
    std::string defaultConfigPath() const override;
};

} // namespace mcpconfig
