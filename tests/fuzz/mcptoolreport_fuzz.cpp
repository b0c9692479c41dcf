// zentrel-mcp-config's report is read by the editor as outside input: whatever bytes the program
// prints, the parsers answer with at most 20 tools sorted by name, each with an id and a name of 1
// to 32 UTF-8 bytes and one of the four states, account for every entry they looked at, and fail
// only with one of their fixed texts; the manual instructions they accept are complete.
//
// Input: any bytes, as the standard output of "check" (states under "mcp_state"), of "install"
// and "uninstall" (under "status") and of "manual".

#include "localapi/mcpconfigtool.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Qt 5.15's JSON parser does not free the container value of a member that a later member of the
// same name replaces ({"a":{},"a":1}); that is no finding of the code under test. Its frames carry
// no symbols, so the suppression names the module.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

const QString kInvalidJson = QStringLiteral("zentrel-mcp-config returned invalid JSON: ");

void checkStatuses(const QByteArray &output, const QString &stateKey)
{
    McpToolScanResult result;
    QString error;
    const bool ok = parseMcpToolStatuses(output, stateKey, &result, &error);
    if (!ok) {
        check(error.startsWith(kInvalidJson) ||
              error == QLatin1String("zentrel-mcp-config response did not contain a tools array."));
        check(result.tools.isEmpty() && result.invalidCount == 0);
        McpToolScanResult again;
        check(!parseMcpToolStatuses(output, stateKey, &again, nullptr));
        return;
    }
    check(result.tools.size() <= kMaxMcpTools);
    // Every element of the list is either a tool or counted.
    const QJsonArray list = QJsonDocument::fromJson(output).object().value(QStringLiteral("tools")).toArray();
    check(result.tools.size() + result.invalidCount == list.size());
    for (int i = 0; i < result.tools.size(); ++i) {
        const McpToolStatus &tool = result.tools.at(i);
        const int idBytes = tool.id.toUtf8().size();
        const int nameBytes = tool.name.toUtf8().size();
        check(idBytes >= 1 && idBytes <= 32 && nameBytes >= 1 && nameBytes <= 32);
        check(isKnownToolState(tool.state));
        if (i > 0)
            check(QString::localeAwareCompare(result.tools.at(i - 1).name, tool.name) <= 0);
    }
}

void checkManual(const QByteArray &output)
{
    McpManualInstructions instructions;
    QString error;
    if (parseManualInstructions(output, &instructions, &error)) {
        check(instructions.isComplete());
        check(instructions.seerixPassthroughEnvironment.isEmpty());
        return;
    }
    check(error.startsWith(kInvalidJson) ||
          error == QLatin1String("zentrel-mcp-config manual response did not contain a valid zentrel_mcp command.") ||
          error == QLatin1String(
                       "zentrel-mcp-config manual response did not contain a valid zentrel_seerix_mcp command.") ||
          error == QLatin1String("zentrel-mcp-config manual response was incomplete."));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray output(reinterpret_cast<const char *>(data), int(size));
    checkStatuses(output, QStringLiteral("mcp_state"));
    checkStatuses(output, QStringLiteral("status"));
    checkManual(output);
    return 0;
}
