#pragma once

// The editor's side of zentrel-mcp-config: where the program is looked for, the argument list handed
// to it, the records that hold its answers and the two parsers of the one JSON document it prints.
// The window's start-up check and the AI-tools dialog run the program as a child process and pass
// its whole standard output here once it has ended.
//
// The report is outside input: a parser takes at most 20 tools, each with an id and a name of 1 to
// 32 UTF-8 bytes and one of the four known states, and counts what it refuses; its failures are
// fixed texts. Plain functions and values, any thread.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

// One AI client as the program reports it.
struct McpToolStatus
{
    QString id;
    QString name;
    QString website;       // empty when none
    QString state;         // "not_detected", "configured", "unconfigured" or "outdated"
    QString configPath;    // empty when none
    QStringList configPaths;
    QString error;         // empty when none
    bool restartToApply = false;
};

struct McpToolScanResult
{
    QVector<McpToolStatus> tools; // at most kMaxMcpTools, sorted by name
    int invalidCount = 0;         // entries of the report's list that were not taken
};

// The answer to "manual": the two server commands with their arguments, and the help text.
struct McpManualInstructions
{
    QString mcpCommand;
    QStringList mcpArguments;
    QString seerixCommand;
    QStringList seerixArguments;
    QStringList seerixPassthroughEnvironment; // not read from the report; stays empty
    QString help;

    // Both commands and the help text are there.
    bool isComplete() const;
};

// Only the first this many entries of a report's list are looked at.
inline constexpr int kMaxMcpTools = 20;
// The longest id or name, in UTF-8 bytes.
inline constexpr int kMaxMcpToolFieldBytes = 32;

// The program beside the running one, else in "../bin/" from there; empty when neither is a file.
QString mcpConfigToolPath();
// The places mcpConfigToolPath looks, in order, for a program in `programDirectory`.
QStringList mcpConfigToolCandidates(const QString &programDirectory);
// The first candidate that exists and is a file (not a folder), cleaned ("." and ".." resolved,
// separators single); empty when none is.
QString firstExistingFile(const QStringList &candidates);
// The argument list handed to the process: an action word ("check", "manual", "install",
// "uninstall"), optionally "--tool" and an id. Returned as it is; every caller passes its list
// through here.
QStringList mcpConfigToolArguments(const QStringList &arguments);

// Reads the report of "check" (states under "mcp_state") or of "install" and "uninstall" (states
// under "status"). False, with `error` (may be null) set, when the output is not a JSON object or
// has no "tools" array; entries that break a rule only add to invalidCount.
bool parseMcpToolStatuses(const QByteArray &output, const QString &stateKey, McpToolScanResult *result,
                          QString *error = nullptr);
// One entry of the tools list; false when any member breaks its rule (the entry is then not used).
bool parseMcpToolEntry(const QJsonObject &object, const QString &stateKey, McpToolStatus *entry);
// Reads the answer to "manual"; false with `error` (may be null) set when a command or the help
// text is missing or malformed.
bool parseManualInstructions(const QByteArray &output, McpManualInstructions *instructions,
                             QString *error = nullptr);
// A command member: one string (the command alone) or an array of strings, the command first and
// then its arguments. False for anything else, an empty command included.
bool parseCommandValue(const QJsonObject &object, const QString &key, QString *command, QStringList *arguments);

bool isKnownToolState(const QString &state);
// Not empty and at most kMaxMcpToolFieldBytes long in UTF-8.
bool isValidToolField(const QString &text);
