/*
 * Finds zentrel-mcp-config beside the running program and turns its printed JSON into
 * McpToolStatus records or McpManualInstructions. Both parsers get the top-level object through
 * parseReportObject, clear the caller's result before parsing so a failure leaves it empty, and
 * fill it only once every check has passed. A tools report keeps going past bad entries and counts
 * them; a manual report fails as a whole at its first bad member.
 */
#include "localapi/mcpconfigtool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>

namespace {

const char kMcpConfigProgramName[] = "zentrel-mcp-config";

// A member that may be absent or null (empty text) or a string.
bool readOptionalText(const QJsonObject &object, const QString &key, QString *out)
{
    const QJsonValue value = object.value(key);
    // An absent or null member leaves *out as it was, which for a fresh McpToolStatus is empty
    // text; only a present non-string value fails.
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    *out = value.toString();
    return true;
}

bool readToolField(const QJsonObject &object, const QString &key, QString *out)
{
    const QJsonValue value = object.value(key);
    // Missing, non-string, empty and too long all fail alike; the limit is in UTF-8 bytes, so 11
    // characters of three bytes each (33 bytes) fail while 32 ASCII characters pass.
    if (!value.isString() || !isValidToolField(value.toString()))
        return false;
    *out = value.toString();
    return true;
}

// The report's top-level object; false with the invalid-JSON text otherwise.
bool parseReportObject(const QByteArray &output, QJsonObject *object, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(output, &parseError);
    // A well-formed document whose top level is an array or a scalar is refused here as well.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        if (error)
            *error = QStringLiteral("zentrel-mcp-config returned invalid JSON: %1").arg(parseError.errorString());
        return false;
    }
    *object = document.object();
    return true;
}

} // namespace

bool McpManualInstructions::isComplete() const
{
    return !mcpCommand.isEmpty() && !seerixCommand.isEmpty() && !help.isEmpty();
}

QString mcpConfigToolPath()
{
    return firstExistingFile(mcpConfigToolCandidates(QCoreApplication::applicationDirPath()));
}

QStringList mcpConfigToolCandidates(const QString &programDirectory)
{
    const QDir dir(programDirectory);
    const QString program = QString::fromLatin1(kMcpConfigProgramName);
    // For a program directory /opt/z/lib the second candidate is
    // /opt/z/lib/../bin/zentrel-mcp-config, which firstExistingFile cleans to
    // /opt/z/bin/zentrel-mcp-config.
    return {dir.filePath(program), dir.filePath(QStringLiteral("../bin/") + program)};
}

QString firstExistingFile(const QStringList &candidates)
{
    for (const QString &candidate : candidates) {
        // Candidates are tried in list order and the first hit wins, so the copy beside the
        // running program is preferred; directories and missing paths are passed over.
        if (!candidate.isEmpty() && QFileInfo(candidate).isFile())
            return QDir::cleanPath(candidate);
    }
    return {};
}

QStringList mcpConfigToolArguments(const QStringList &arguments)
{
    return arguments;
}

bool isKnownToolState(const QString &state)
{
    return state == QLatin1String("not_detected") || state == QLatin1String("configured") ||
           state == QLatin1String("unconfigured") || state == QLatin1String("outdated");
}

bool isValidToolField(const QString &text)
{
    return !text.isEmpty() && text.toUtf8().size() <= kMaxMcpToolFieldBytes;
}

bool parseMcpToolEntry(const QJsonObject &object, const QString &stateKey, McpToolStatus *entry)
{
    // Filled locally and copied to *entry only after every member passed, so a refused entry
    // leaves *entry untouched.
    McpToolStatus parsed;
    if (!readToolField(object, QStringLiteral("id"), &parsed.id) ||
        !readToolField(object, QStringLiteral("name"), &parsed.name) ||
        !readOptionalText(object, QStringLiteral("website"), &parsed.website) ||
        !readOptionalText(object, QStringLiteral("config_path"), &parsed.configPath))
        return false;

    const QJsonValue paths = object.value(QStringLiteral("config_paths"));
    // Absent or null gives an empty list; one non-string element refuses the whole entry rather
    // than being skipped.
    if (paths.isArray()) {
        const QJsonArray array = paths.toArray();
        for (const QJsonValue &path : array) {
            if (!path.isString())
                return false;
            parsed.configPaths.append(path.toString());
        }
    } else if (!paths.isUndefined() && !paths.isNull()) {
        return false;
    }

    if (!readOptionalText(object, QStringLiteral("error"), &parsed.error))
        return false;

    // stateKey picks the member: "mcp_state" for a check report, "status" for a link or unlink
    // report; the text must match one of the four states exactly.
    const QJsonValue state = object.value(stateKey);
    if (!state.isString() || !isKnownToolState(state.toString()))
        return false;
    parsed.state = state.toString();

    const QJsonValue restart = object.value(QStringLiteral("restart_to_apply"));
    if (restart.isBool())
        parsed.restartToApply = restart.toBool();
    else if (!restart.isUndefined() && !restart.isNull())
        return false;

    if (entry)
        *entry = parsed;
    return true;
}

bool parseMcpToolStatuses(const QByteArray &output, const QString &stateKey, McpToolScanResult *result,
                          QString *error)
{
    McpToolScanResult scan;
    // Cleared before parsing, so on a false return the caller sees no tools and an invalidCount of
    // zero.
    if (result)
        *result = scan;
    QJsonObject report;
    if (!parseReportObject(output, &report, error))
        return false;
    const QJsonValue tools = report.value(QStringLiteral("tools"));
    if (!tools.isArray()) {
        if (error)
            *error = QStringLiteral("zentrel-mcp-config response did not contain a tools array.");
        return false;
    }
    const QJsonArray list = tools.toArray();
    for (int i = 0; i < list.size(); ++i) {
        McpToolStatus entry;
        const QJsonValue element = list.at(i);
        // Entries past the first kMaxMcpTools are counted, not taken: with 25 entries of which the
        // third is malformed, 19 tools are kept and invalidCount is 6.
        if (i >= kMaxMcpTools || !element.isObject() || !parseMcpToolEntry(element.toObject(), stateKey, &entry)) {
            ++scan.invalidCount;
            continue;
        }
        scan.tools.append(entry);
    }
    // A merge sort: the locale's comparison stays within the list whatever names the report holds.
    std::stable_sort(scan.tools.begin(), scan.tools.end(), [](const McpToolStatus &a, const McpToolStatus &b) {
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    // Reached even when every entry was refused: an empty list with a full invalidCount still
    // counts as success.
    if (result)
        *result = scan;
    return true;
}

bool parseCommandValue(const QJsonObject &object, const QString &key, QString *command, QStringList *arguments)
{
    arguments->clear();
    const QJsonValue value = object.value(key);
    if (value.isString()) {
        *command = value.toString();
        return !command->isEmpty();
    }
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    // For ["node", "server.js", "--stdio"] the command is node and the arguments are server.js and
    // --stdio; an empty array, a non-string or empty first element, or any non-string later
    // element fails.
    if (array.isEmpty() || !array.first().isString())
        return false;
    *command = array.first().toString();
    if (command->isEmpty())
        return false;
    for (int i = 1; i < array.size(); ++i) {
        if (!array.at(i).isString())
            return false;
        arguments->append(array.at(i).toString());
    }
    return true;
}

bool parseManualInstructions(const QByteArray &output, McpManualInstructions *instructions, QString *error)
{
    McpManualInstructions parsed;
    // Cleared first, so a false return leaves the caller with empty instructions and isComplete
    // false.
    if (instructions)
        *instructions = parsed;
    QJsonObject report;
    if (!parseReportObject(output, &report, error))
        return false;
    if (!parseCommandValue(report, QStringLiteral("zentrel_mcp"), &parsed.mcpCommand, &parsed.mcpArguments)) {
        if (error)
            *error = QStringLiteral("zentrel-mcp-config manual response did not contain a valid zentrel_mcp command.");
        return false;
    }
    if (!parseCommandValue(report, QStringLiteral("zentrel_seerix_mcp"), &parsed.seerixCommand,
                           &parsed.seerixArguments)) {
        if (error)
            *error = QStringLiteral(
                "zentrel-mcp-config manual response did not contain a valid zentrel_seerix_mcp command.");
        return false;
    }
    // A missing or non-string help member reads as empty text and then fails the completeness
    // check below.
    parsed.help = report.value(QStringLiteral("help")).toString();
    if (!parsed.isComplete()) {
        if (error)
            *error = QStringLiteral("zentrel-mcp-config manual response was incomplete.");
        return false;
    }
    if (instructions)
        *instructions = parsed;
    return true;
}
