#pragma once

// The five clients configured through a JSON "mcpServers" map. Each supplies only its identity, where its
// files are, how it is detected and its entry style; McpServersToolBase does the rest.
// Locations follow the platform's conventions: $HOME for the profile, the XDG configuration folder (macOS:
// Application Support) for roaming application data.

#include "mcpconfig/mcpserverstoolbase.h"

namespace mcpconfig {

// Folders holding a Claude Desktop configuration, without duplicates: <app data>/Claude when it exists.
std::vector<std::string> claudeDesktopConfigDirs();
// dir + "/claude_desktop_config.json"; empty for an empty dir.
std::string claudeConfigFileIn(const std::string &dir);

class ClaudeDesktop : public McpServersToolBase
{
public:
    using McpServersToolBase::McpServersToolBase;
    std::string id() const override { return "claude_desktop"; }
    std::string displayName() const override { return "Claude Desktop"; }
    std::string website() const override { return "https://claude.ai/download"; }
    bool restartToApply() const override { return true; }
    int entryStyle() const override { return 0; }

protected:
    bool detectedOnMachine() const override;
    std::string defaultConfigPath() const override;
    std::vector<std::string> defaultConfigPaths() const override;
};

class VSCode : public McpServersToolBase
{
public:
    using McpServersToolBase::McpServersToolBase;
    std::string id() const override { return "vscode"; }
    std::string displayName() const override { return "VS Code / Copilot"; }
    std::string website() const override { return "https://code.visualstudio.com/"; }
    bool restartToApply() const override { return false; }
    int entryStyle() const override { return 1; }

protected:
    bool detectedOnMachine() const override;
    std::string defaultConfigPath() const override;
};

class Cursor : public McpServersToolBase
{
public:
    using McpServersToolBase::McpServersToolBase;
    std::string id() const override { return "cursor"; }
    std::string displayName() const override { return "Cursor"; }
    std::string website() const override { return "https://cursor.com/"; }
    bool restartToApply() const override { return true; }
    int entryStyle() const override { return 2; }

protected:
    bool detectedOnMachine() const override;
    std::string defaultConfigPath() const override;
};

class GeminiCLI : public McpServersToolBase
{
public:
    using McpServersToolBase::McpServersToolBase;
    std::string id() const override { return "gemini_cli"; }
    std::string displayName() const override { return "Gemini CLI"; }
    std::string website() const override { return "https://github.com/google-gemini/gemini-cli"; }
    bool restartToApply() const override { return false; }
    int entryStyle() const override { return 1; }

protected:
    bool detectedOnMachine() const override;
    std::string defaultConfigPath() const override;
};

class ClaudeCLI : public McpServersToolBase
{
public:
    using McpServersToolBase::McpServersToolBase;
    std::string id() const override { return "claude_cli"; }
    std::string displayName() const override { return "Claude Code CLI"; }
    std::string website() const override { return "https://www.anthropic.com/claude-code"; }
    bool restartToApply() const override { return false; }
    int entryStyle() const override { return 1; }

protected:
    bool detectedOnMachine() const override;
    std::string defaultConfigPath() const override;
};

} // namespace mcpconfig
