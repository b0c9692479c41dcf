#pragma once

// The command line of zentrel-mcp-config, its operations and the one JSON report it prints. The editor
// runs the program and parses that report; mistakes on the command line go to standard error with exit
// code 1 and nothing on standard output.

#include "mcpconfig/toolbase.h"

#include <nlohmann/json.hpp>

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mcpconfig {

inline constexpr const char *kToolVersion = "1.17.0";

enum class Operation { Check = 0, Install = 1, Uninstall = 2, Manual = 3 };

const char *operationName(Operation operation);
std::optional<Operation> operationFromWord(const std::string &word);

// The clients in report order. Owns them.
using ToolRegistry = std::vector<std::unique_ptr<ToolBase>>;
ToolRegistry makeToolRegistry(const CommandLine &mcpCommand, const CommandLine &seerixCommand);
ToolBase *findToolById(const ToolRegistry &registry, const std::string &id);

// The two server command lines: the programs beside this one. Empty when the folder is not absolute.
CommandLine serverCommandLine(const std::string &ownDirectory, const char *programName);

void writeConfigPaths(nlohmann::json &object, const ToolBase &tool);
nlohmann::json checkToolReport(const ToolBase &tool);
nlohmann::json installToolReport(ToolBase &tool);
nlohmann::json uninstallToolReport(ToolBase &tool);
// One element: the string itself ("" for none); more: an array of all of them.
nlohmann::json commandJson(const CommandLine &command);
nlohmann::json manualReport(const CommandLine &mcpCommand, const CommandLine &seerixCommand);
// Two-space pretty print with members in byte order of their names, one newline after it. Bytes that are
// not UTF-8 (file names may hold any) are written as U+FFFD.
std::string formatReport(const nlohmann::json &report);

std::string usageText(const std::string &programName, const ToolRegistry &registry);

class ToolRunner
{
public:
    ToolRunner(const ToolRegistry &registry, CommandLine mcpCommand, CommandLine seerixCommand);

    // Writes the report to out (or a message to err); returns the exit code.
    int runOperation(Operation operation, const std::string &toolId, std::ostream &out, std::ostream &err);

private:
    const ToolRegistry &registry;
    CommandLine mcpCommand;
    CommandLine seerixCommand;
};

// The whole program: arguments without argument zero, the program's own folder (empty when unknown).
int runCommandLine(const std::string &programName, const std::vector<std::string> &arguments,
                   const std::string &ownDirectory, std::ostream &out, std::ostream &err);

} // namespace mcpconfig
