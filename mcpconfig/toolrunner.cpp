/*
 * Parses the command line, builds the registry of client tools whose server commands point at the
 * programs beside this one, and runs one operation over every tool or over the one named by
 * --tool. runCommandLine checks the arguments, resolves the server paths and applies --path as
 * configPathOverride. ToolRunner::runOperation then builds the whole JSON report into a string
 * stream. That report reaches standard output through writeReport only when the exit code is 0.
 */
#include "mcpconfig/toolrunner.h"

#include "mcpconfig/codex.h"
#include "mcpconfig/files.h"
#include "mcpconfig/jsonclients.h"

#include <algorithm>
#include <ostream>
#include <sstream>

namespace mcpconfig {

namespace {

const char *const kManualHelp =
    "Select stdio (standard input/output) as the MCP transport/type for both servers. Configure one local "
    "Zentrel MCP command and one local Zentrel Seerix MCP command in your tool of choice. You may have to "
    "restart the tool after configuration for changes to take effect. Check the tool's documentation for "
    "details.";

nlohmann::json identity(const ToolBase &tool)
{
    nlohmann::json object = nlohmann::json::object();
    object["id"] = tool.id();
    object["name"] = tool.displayName();
    object["website"] = tool.website();
    return object;
}

nlohmann::json changeReport(ToolBase &tool, bool install)
{
    nlohmann::json object = identity(tool);
    // An undetected client is reported without reading or writing any file.
    if (!tool.isDetected()) {
        object["status"] = "not_detected";
        return object;
    }
    if (tool.restartToApply())
        object["restart_to_apply"] = true;
    // The paths are written before the change, so the report names the files even when install or
    // uninstall fails.
    writeConfigPaths(object, tool);
    const ToolResult result = install ? tool.install() : tool.uninstall();
    if (result.ok) {
        // The status is the state after a successful change; the state before it in ToolResult is
        // not reported.
        object["status"] = install ? "configured" : "unconfigured";
    } else {
        object["status"] = "error";
        object["error"] = result.error;
    }
    return object;
}

// The editor reads the outcome from standard output only: a report that did not get there whole (output
// closed, disk full, reader gone) must not pass for success.
bool writeReport(const std::string &text, std::ostream &out, std::ostream &err)
{
    out << text;
    out.flush();
    // After the flush, the stream's state shows whether any part of the write failed.
    if (out)
        return true;
    err << "Could not write the report to standard output.\n";
    return false;
}

} // namespace

const char *operationName(Operation operation)
{
    switch (operation) {
    case Operation::Check: return "check";
    case Operation::Install: return "install";
    case Operation::Uninstall: return "uninstall";
    case Operation::Manual: return "manual";
    }
    // Fallback for a value outside the enumerators.
    return "check";
}

std::optional<Operation> operationFromWord(const std::string &word)
{
    // The word must match exactly and is case-sensitive, so "Check" gives nullopt.
    for (const Operation operation : {Operation::Check, Operation::Install, Operation::Uninstall, Operation::Manual}) {
        if (word == operationName(operation))
            return operation;
    }
    return std::nullopt;
}

// The push order here is the order of the clients in every report.
ToolRegistry makeToolRegistry(const CommandLine &mcpCommand, const CommandLine &seerixCommand)
{
    ToolRegistry registry;
    registry.push_back(std::make_unique<ClaudeDesktop>(mcpCommand, seerixCommand));
    registry.push_back(std::make_unique<VSCode>(mcpCommand, seerixCommand));
    registry.push_back(std::make_unique<Cursor>(mcpCommand, seerixCommand));
    registry.push_back(std::make_unique<GeminiCLI>(mcpCommand, seerixCommand));
    registry.push_back(std::make_unique<Codex>(mcpCommand, seerixCommand));
    registry.push_back(std::make_unique<ClaudeCLI>(mcpCommand, seerixCommand));
    return registry;
}

ToolBase *findToolById(const ToolRegistry &registry, const std::string &id)
{
    for (const auto &tool : registry) {
        // The first tool with a matching id wins.
        if (tool->id() == id)
            return tool.get();
    }
    return nullptr;
}

CommandLine serverCommandLine(const std::string &ownDirectory, const char *programName)
{
    // An empty or relative folder yields an empty command line, which runCommandLine rejects.
    if (ownDirectory.empty() || ownDirectory.front() != '/')
        return {};
    // The root folder becomes empty, so the program lands directly under the root instead of after
    // a doubled separator.
    const std::string folder = ownDirectory == "/" ? std::string() : ownDirectory;
    return {folder + pathSeparator() + programName};
}

void writeConfigPaths(nlohmann::json &object, const ToolBase &tool)
{
    const auto paths = tool.configPaths();
    // With no paths, both keys are left out of the object.
    if (paths.empty())
        return;
    // config_path repeats the first entry of config_paths.
    object["config_path"] = paths.front();
    object["config_paths"] = paths;
}

nlohmann::json checkToolReport(const ToolBase &tool)
{
    nlohmann::json object = identity(tool);
    if (!tool.isDetected()) {
        object["mcp_state"] = "not_detected";
        return object;
    }
    writeConfigPaths(object, tool);
    std::string message;
    // A config that cannot be read or does not validate reports "error", and computeState is not
    // called.
    if (!tool.validateAllConfigs(message)) {
        object["mcp_state"] = "error";
        object["error"] = message;
        return object;
    }
    object["mcp_state"] = stateName(tool.computeState());
    return object;
}

nlohmann::json installToolReport(ToolBase &tool)
{
    return changeReport(tool, true);
}

nlohmann::json uninstallToolReport(ToolBase &tool)
{
    return changeReport(tool, false);
}

nlohmann::json commandJson(const CommandLine &command)
{
    // For example, {"/opt/z/zentrel-mcp"} gives the string "/opt/z/zentrel-mcp", {} gives "", and
    // two or more elements give an array.
    if (command.size() <= 1)
        return command.empty() ? std::string() : command.front();
    return command;
}

nlohmann::json manualReport(const CommandLine &mcpCommand, const CommandLine &seerixCommand)
{
    nlohmann::json report = nlohmann::json::object();
    report["help"] = kManualHelp;
    report["zentrel_mcp"] = commandJson(mcpCommand);
    report["zentrel_seerix_mcp"] = commandJson(seerixCommand);
    report["zentrel_seerix_passthrough_environment"] = seerixPassthroughEnvironment();
    return report;
}

std::string formatReport(const nlohmann::json &report)
{
    // The arguments are indent 2, space fill, ensure_ascii false (non-ASCII stays as UTF-8), and
    // replace, which writes invalid UTF-8 as U+FFFD instead of throwing.
    return report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string usageText(const std::string &programName, const ToolRegistry &registry)
{
    std::vector<std::string> ids;
    for (const auto &tool : registry)
        ids.push_back(tool->id());
    // The usage text lists ids alphabetically, independent of the report order.
    std::sort(ids.begin(), ids.end());
    std::string text = "Usage: " + programName + " <check|install|uninstall|manual> [--tool <id>] [--path <path>]\n" +
                       "       " + programName + " --version\n\nAvailable tool ids:";
    if (ids.empty())
        text += " (none)";
    // For ids {a, b} this appends " a, b".
    for (size_t i = 0; i < ids.size(); ++i)
        text += (i == 0 ? " " : ", ") + ids[i];
    return text + "\n";
}

ToolRunner::ToolRunner(const ToolRegistry &tools, CommandLine mcp, CommandLine seerix)
    : registry(tools), mcpCommand(std::move(mcp)), seerixCommand(std::move(seerix))
{
}

int ToolRunner::runOperation(Operation operation, const std::string &toolId, std::ostream &out, std::ostream &err)
{
    // The manual report is the same for every client, so any --tool makes it fail with exit code
    // 1.
    if (operation == Operation::Manual) {
        if (!toolId.empty()) {
            err << "Unknown tool id: " << toolId << "\n";
            return 1;
        }
        out << formatReport(manualReport(mcpCommand, seerixCommand));
        return 0;
    }
    nlohmann::json tools = nlohmann::json::array();
    for (const auto &tool : registry) {
        // An empty toolId selects every tool. runCommandLine has already checked that a non-empty
        // id exists.
        if (!toolId.empty() && tool->id() != toolId)
            continue;
        switch (operation) {
        case Operation::Check: tools.push_back(checkToolReport(*tool)); break;
        case Operation::Install: tools.push_back(installToolReport(*tool)); break;
        case Operation::Uninstall: tools.push_back(uninstallToolReport(*tool)); break;
        // Unreachable because Manual returns above; it is listed so that the switch names every
        // enumerator.
        case Operation::Manual: break;
        }
    }
    nlohmann::json report = nlohmann::json::object();
    report["operation"] = operationName(operation);
    report["tools"] = std::move(tools);
    out << formatReport(report);
    return 0;
}

int runCommandLine(const std::string &programName, const std::vector<std::string> &arguments,
                   const std::string &ownDirectory, std::ostream &out, std::ostream &err)
{
    // --version counts only as the sole argument. With other words after it, it is rejected as an
    // unknown operation.
    if (arguments.size() == 1 && arguments[0] == "--version")
        return writeReport(std::string(kToolVersion) + "\n", out, err) ? 0 : 1;

    // The server paths are needed before parsing, because the registry built from them also
    // supplies the ids for the usage text.
    const CommandLine mcpCommand = serverCommandLine(ownDirectory, "zentrel-mcp");
    const CommandLine seerixCommand = serverCommandLine(ownDirectory, "zentrel-seerix");
    if (mcpCommand.empty() || seerixCommand.empty()) {
        // Without its own folder the program cannot name the servers by absolute paths, and an entry with
        // a relative program would start whatever the client finds from its working folder.
        err << "Cannot determine the folder of " << programName
            << "; the zentrel-mcp and zentrel-seerix commands would not be absolute paths.\n";
        return 1;
    }
    ToolRegistry registry = makeToolRegistry(mcpCommand, seerixCommand);

    if (arguments.empty()) {
        err << usageText(programName, registry);
        return 1;
    }
    const auto operation = operationFromWord(arguments[0]);
    if (!operation) {
        err << "Unknown operation: " << arguments[0] << "\n" << usageText(programName, registry);
        return 1;
    }
    std::string toolId;
    std::string path;
    // Options may repeat, and the later value wins: "--tool a --tool b" selects b.
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string &option = arguments[i];
        if (option == "--tool" || option == "--path") {
            if (i + 1 >= arguments.size()) {
                err << option << " requires an argument\n";
                return 1;
            }
            (option == "--tool" ? toolId : path) = arguments[++i];
            continue;
        }
        err << "Unknown argument: " << option << "\n" << usageText(programName, registry);
        return 1;
    }
    // A single path can serve only one client, so --path without --tool is refused.
    if (!path.empty() && toolId.empty()) {
        err << "--path requires --tool to also be specified\n";
        return 1;
    }
    // A tool id that names no client is a mistake on the command line (a typo such as claude_code), not a
    // request for an empty report.
    ToolBase *tool = toolId.empty() ? nullptr : findToolById(registry, toolId);
    if (!toolId.empty() && !tool) {
        err << "Unknown tool id: " << toolId << "\n";
        return 1;
    }
    // The tool is non-null here: a non-empty path implies a non-empty toolId, and an unknown id
    // has already returned.
    if (!path.empty())
        tool->configPathOverride = path;

    // The report is built whole before anything is written, so a failing run leaves standard output empty.
    std::ostringstream report;
    ToolRunner runner(registry, mcpCommand, seerixCommand);
    const int code = runner.runOperation(*operation, toolId, report, err);
    // A report built for a failing run is discarded, so standard output stays empty.
    if (code == 0 && !writeReport(report.str(), out, err))
        return 1;
    return code;
}

} // namespace mcpconfig
