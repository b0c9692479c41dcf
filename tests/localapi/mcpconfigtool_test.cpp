// The configuration tool runner: where zentrel-mcp-config is looked for, and the two report parsers
// with their limits and texts.

#include "localapi/mcpconfigtool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace mcpconfigtool_test {

// A valid entry of a "check" report.
QJsonObject checkEntry(const QString &id, const QString &name, const char *state = "unconfigured")
{
    // Builds an entry that the parser accepts. It carries every member the parser reads and has
    // its state under "mcp_state". The default "unconfigured" is one of the accepted states. The
    // other tests derive their variants from this entry by inserting or removing a single member.
    return QJsonObject{{"id", id},
                       {"name", name},
                       {"website", "https://example.com/"},
                       {"config_path", "/home/u/.cursor/mcp.json"},
                       {"config_paths", QJsonArray{"/home/u/.cursor/mcp.json"}},
                       {"mcp_state", state}};
}

// Wraps the tools array in a top-level object next to an "operation" member. toJson writes it
// indented, so the parser must accept multi-line output.
QByteArray reportOf(const QJsonArray &tools)
{
    return QJsonDocument(QJsonObject{{"operation", "check"}, {"tools", tools}}).toJson();
}

// Lets one entry's verdict be checked through the whole-report parser, where a refused entry shows
// up only in the counts.
QByteArray reportOfOne(const QJsonObject &entry)
{
    return reportOf(QJsonArray{entry});
}

// Entries are appended in reverse name order, so the list order and the name order differ. The
// padded two-digit numbers ("Tool 05") make the locale-aware name order match numeric order. The
// parser therefore limits by list position and sorts by name afterwards.
TEST(McpToolReport, TakesAtMostTwentyToolsSortedByName)
{
    QJsonArray tools;
    // The loop runs from 24 down to 0, which gives 25 entries. Twenty are kept and 25 - 20 = 5 are
    // left over.
    for (int i = 24; i >= 0; --i)
        tools.append(
            checkEntry(QStringLiteral("id%1").arg(i), QStringLiteral("Tool %1").arg(i, 2, 10, QLatin1Char('0'))));
    McpToolScanResult result;
    QString error;
    // With an error pointer given and a well-formed report, parsing succeeds even though some
    // entries go over the limit.
    ASSERT_TRUE(parseMcpToolStatuses(reportOf(tools), QStringLiteral("mcp_state"), &result, &error));
    EXPECT_EQ(result.tools.size(), 20);
    // Entries past the twenty-entry limit are not dropped silently. They are counted as invalid,
    // like refused entries.
    EXPECT_EQ(result.invalidCount, 5);
    // The first twenty of the list (24 down to 5), in name order.
    EXPECT_EQ(result.tools.first().name, QStringLiteral("Tool 05"));
    EXPECT_EQ(result.tools.last().name, QStringLiteral("Tool 24"));
    // Each neighbour must compare strictly less, so the sorted list also holds no two equal names.
    for (int i = 1; i < result.tools.size(); ++i)
        EXPECT_LT(QString::localeAwareCompare(result.tools[i - 1].name, result.tools[i].name), 0);

    // The kept entry's members are copied as given. The error text stays empty and restartToApply
    // stays false when the entry does not carry them.
    const McpToolStatus &first = result.tools.first();
    EXPECT_EQ(first.id, QStringLiteral("id5"));
    EXPECT_EQ(first.website, QStringLiteral("https://example.com/"));
    EXPECT_EQ(first.state, QStringLiteral("unconfigured"));
    EXPECT_EQ(first.configPath, QStringLiteral("/home/u/.cursor/mcp.json"));
    EXPECT_EQ(first.configPaths, QStringList{QStringLiteral("/home/u/.cursor/mcp.json")});
    EXPECT_TRUE(first.error.isEmpty());
    EXPECT_FALSE(first.restartToApply);
}

// Each case changes exactly one member of a valid entry. It then checks that the report parser and
// the single-entry parser give the same verdict.
TEST(McpToolReport, EachEntryIsTakenOrRefusedByItsRules)
{
    // Limits are counted in UTF-8 bytes, not characters. Eleven characters are short, but at three
    // bytes each they make 33 bytes, one past the 32-byte limit.
    const QString elevenThreeByte = QString(11, QChar(0x20AC)); // 33 UTF-8 bytes
    const QString tenThreeByteAndTwo = QString(10, QChar(0x20AC)) + QStringLiteral("ab"); // 32 bytes
    struct Case
    {
        const char *name;
        QString key; // the state key asked for
        QJsonObject entry;
        bool taken;
    };
    // The valid base entry that every case starts from. Only the "id" and "name" values here are
    // subject to the byte limits.
    QJsonObject base = checkEntry(QStringLiteral("cursor"), QStringLiteral("Cursor"));
    // Copies base and sets one key. base is captured by reference, so it must stay unchanged while
    // the case table is built.
    auto with = [&base](const char *key, const QJsonValue &value) {
        QJsonObject changed = base;
        changed.insert(QLatin1String(key), value);
        return changed;
    };
    // Copies base without one key, so that a missing member can be told apart from a null one.
    auto without = [&base](const char *key) {
        QJsonObject changed = base;
        changed.remove(QLatin1String(key));
        return changed;
    };
    // The shape of an install answer, with the state under "status". The parser reads the state
    // only from the key it is asked for. This entry is taken with "status" and refused with
    // "mcp_state".
    QJsonObject installEntry = without("mcp_state");
    installEntry.insert(QStringLiteral("status"), QStringLiteral("configured"));
    const QString mcp = QStringLiteral("mcp_state");
    // The cases fix these rules. Name and id are at most 32 UTF-8 bytes, and id must be a
    // non-empty string. The state must be present and be one of not_detected, unconfigured,
    // configured or outdated. Optional members may be missing or null, but a wrong type refuses
    // the whole entry. config_paths must be an array holding only strings.
    const Case cases[] = {
        {"a valid entry", mcp, base, true},
        {"name of 32 ASCII bytes", mcp, with("name", QString(32, QLatin1Char('n'))), true},
        {"name of 33 ASCII bytes", mcp, with("name", QString(33, QLatin1Char('n'))), false},
        {"id of eleven 3-byte characters", mcp, with("id", elevenThreeByte), false},
        {"id of 32 UTF-8 bytes", mcp, with("id", tenThreeByteAndTwo), true},
        {"empty id", mcp, with("id", ""), false},
        {"id a number", mcp, with("id", 7), false},
        {"no name", mcp, without("name"), false},
        {"state installed", mcp, with("mcp_state", "installed"), false},
        {"state error", mcp, with("mcp_state", "error"), false},
        {"each known state: not_detected", mcp, with("mcp_state", "not_detected"), true},
        {"each known state: configured", mcp, with("mcp_state", "configured"), true},
        {"each known state: outdated", mcp, with("mcp_state", "outdated"), true},
        {"no state", mcp, without("mcp_state"), false},
        {"install answer read with status", QStringLiteral("status"), installEntry, true},
        {"install answer read with mcp_state", mcp, installEntry, false},
        {"restart_to_apply the string true", mcp, with("restart_to_apply", "true"), false},
        {"restart_to_apply null", mcp, with("restart_to_apply", QJsonValue::Null), true},
        {"restart_to_apply true", mcp, with("restart_to_apply", true), true},
        {"config_paths with a number", mcp, with("config_paths", QJsonArray{"/a", 3, "/b"}), false},
        {"config_paths null", mcp, with("config_paths", QJsonValue::Null), true},
        {"config_paths a string", mcp, with("config_paths", "/a"), false},
        {"website null", mcp, with("website", QJsonValue::Null), true},
        {"website a number", mcp, with("website", 1), false},
        {"config_path an object", mcp, with("config_path", QJsonObject()), false},
        {"error a text", mcp, with("error", "config file is read-only"), true},
        {"error an array", mcp, with("error", QJsonArray()), false},
    };
    // A refused entry does not fail the report. The parse still returns true, and the entry moves
    // from tools to invalidCount.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        McpToolScanResult result;
        // No error pointer is passed, so the error argument is optional.
        ASSERT_TRUE(parseMcpToolStatuses(reportOfOne(c.entry), c.key, &result));
        EXPECT_EQ(result.tools.size(), c.taken ? 1 : 0);
        EXPECT_EQ(result.invalidCount, c.taken ? 0 : 1);
        McpToolStatus entry;
        // The single-entry parser is run on the same object and key, and must give the same
        // verdict.
        EXPECT_EQ(parseMcpToolEntry(c.entry, c.key, &entry), c.taken);
    }
}

// A null website and a missing config_path both read as empty strings. config_paths keeps its
// order, and error and restart_to_apply are read as given.
TEST(McpToolReport, OptionalMembersReadAsTheyAreOrEmpty)
{
    QJsonObject entry{{"id", "claude_desktop"},
                      {"name", "Claude Desktop"},
                      {"website", QJsonValue::Null},
                      {"config_paths", QJsonArray{"/a/one.json", "/b/two.json"}},
                      {"error", "config file is read-only"},
                      {"restart_to_apply", true},
                      {"status", "configured"}};
    McpToolStatus status;
    ASSERT_TRUE(parseMcpToolEntry(entry, QStringLiteral("status"), &status));
    EXPECT_TRUE(status.website.isEmpty());
    EXPECT_TRUE(status.configPath.isEmpty());
    EXPECT_EQ(status.configPaths, (QStringList{QStringLiteral("/a/one.json"), QStringLiteral("/b/two.json")}));
    EXPECT_EQ(status.error, QStringLiteral("config file is read-only"));
    EXPECT_TRUE(status.restartToApply);
    EXPECT_EQ(status.state, QStringLiteral("configured"));
}

// Each element that is not an object (a number, a string, null) counts as one invalid entry. An
// empty tools array is still a valid report.
TEST(McpToolReport, ElementsThatAreNotObjectsAreCountedAndAnEmptyListIsValid)
{
    McpToolScanResult result;
    ASSERT_TRUE(parseMcpToolStatuses(
        reportOf(QJsonArray{1, "x", QJsonValue::Null, checkEntry(QStringLiteral("a"), QStringLiteral("A"))}),
        QStringLiteral("mcp_state"), &result));
    EXPECT_EQ(result.tools.size(), 1);
    EXPECT_EQ(result.invalidCount, 3);

    // The result is reused from the call above. Its counts fall back to zero, so the parser resets
    // the result before filling it.
    ASSERT_TRUE(parseMcpToolStatuses(reportOf(QJsonArray()), QStringLiteral("mcp_state"), &result));
    EXPECT_TRUE(result.tools.isEmpty());
    EXPECT_EQ(result.invalidCount, 0);
}

// When the output is not a JSON object with a tools array, the parse returns false. The error text
// then starts with one of two fixed texts.
TEST(McpToolReport, OutputThatIsNoReportFailsWithItsText)
{
    struct Case
    {
        const char *name;
        QByteArray output;
        const char *errorStart;
    };
    const QByteArray valid = reportOf(QJsonArray{checkEntry(QStringLiteral("a"), QStringLiteral("A"))});
    // Leading text makes the whole output invalid JSON, because the parser does not search for
    // where the JSON starts. A top-level array is also reported as invalid JSON, not as missing
    // tools.
    const Case cases[] = {
        {"text before the JSON", "Scanning...\n" + valid, "zentrel-mcp-config returned invalid JSON: "},
        {"empty output", "", "zentrel-mcp-config returned invalid JSON: "},
        {"an array at the top", "[]", "zentrel-mcp-config returned invalid JSON: "},
        {"no tools", R"({"operation":"check"})", "zentrel-mcp-config response did not contain a tools array."},
        {"tools an object", R"({"tools":{}})", "zentrel-mcp-config response did not contain a tools array."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        McpToolScanResult result;
        // Preset to a non-zero value to show that a failing parse still resets the result.
        result.invalidCount = 9;
        QString error;
        // The error text is checked by its start only, because the invalid-JSON text continues
        // with a parse message.
        EXPECT_FALSE(parseMcpToolStatuses(c.output, QStringLiteral("mcp_state"), &result, &error));
        EXPECT_TRUE(error.startsWith(QLatin1String(c.errorStart))) << error.toStdString();
        EXPECT_EQ(result.invalidCount, 0) << "the result is reset";
        // Without an error text the parser only answers.
        EXPECT_FALSE(parseMcpToolStatuses(c.output, QStringLiteral("mcp_state"), &result, nullptr));
    }
    QString error;
    // A null result pointer is allowed, and the error text is still filled.
    parseMcpToolStatuses("Scanning...\n" + valid, QStringLiteral("mcp_state"), nullptr, &error);
    // The error text is the fixed prefix followed by the JSON parser's own message, so it is
    // longer than the prefix.
    EXPECT_GT(error.size(), int(strlen("zentrel-mcp-config returned invalid JSON: ")))
        << "the parser's own text follows";
}

// zentrel_mcp and zentrel_seerix_mcp must each be a non-empty string or a non-empty array of
// strings whose first string is non-empty. help must be a non-empty string. Each kind of fault has
// its own exact text.
TEST(McpManualReport, CommandsAndHelpAreReadOrRefusedWithTheirTexts)
{
    const char *mcpText = "zentrel-mcp-config manual response did not contain a valid zentrel_mcp command.";
    const char *seerixText = "zentrel-mcp-config manual response did not contain a valid zentrel_seerix_mcp command.";
    const char *incomplete = "zentrel-mcp-config manual response was incomplete.";
    struct Case
    {
        const char *name;
        QJsonValue mcp; // undefined: the member is left out
        QJsonValue seerix;
        QJsonValue help;
        const char *error; // null: accepted
    };
    // An undefined value marks a member that the loop leaves out of the report. This is how a
    // missing member is told apart from a null one.
    const QJsonValue none = QJsonValue(QJsonValue::Undefined);
    const Case cases[] = {
        {"plain strings", "/opt/z/zentrel-mcp", "/opt/z/zentrel-seerix", "Configure both.", nullptr},
        {"arrays with arguments", QJsonArray{"/opt/z/zentrel-mcp", "--a", "b"}, QJsonArray{"/opt/z/zentrel-seerix"},
         "h", nullptr},
        {"zentrel_mcp an empty array", QJsonArray{}, "/s", "h", mcpText},
        {"zentrel_mcp starting with a number", QJsonArray{1}, "/s", "h", mcpText},
        {"zentrel_mcp starting with an empty text", QJsonArray{""}, "/s", "h", mcpText},
        {"zentrel_mcp an empty text", "", "/s", "h", mcpText},
        {"zentrel_mcp with a number argument", QJsonArray{"/m", 2}, "/s", "h", mcpText},
        {"zentrel_mcp missing", none, "/s", "h", mcpText},
        {"zentrel_mcp an object", QJsonObject{}, "/s", "h", mcpText},
        {"zentrel_seerix_mcp null", "/m", QJsonValue::Null, "h", seerixText},
        {"help missing", "/m", "/s", none, incomplete},
        {"help empty", "/m", "/s", "", incomplete},
        {"help a number", "/m", "/s", 3, incomplete},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every report carries a passthrough-environment list. The instructions'
        // seerixPassthroughEnvironment still stays empty in every case, accepted or refused.
        QJsonObject report{{"zentrel_seerix_passthrough_environment", QJsonArray{"A"}}};
        if (!c.mcp.isUndefined())
            report.insert(QStringLiteral("zentrel_mcp"), c.mcp);
        if (!c.seerix.isUndefined())
            report.insert(QStringLiteral("zentrel_seerix_mcp"), c.seerix);
        if (!c.help.isUndefined())
            report.insert(QStringLiteral("help"), c.help);
        McpManualInstructions instructions;
        QString error;
        // Error texts are compared exactly, not only by their start.
        const bool ok = parseManualInstructions(QJsonDocument(report).toJson(), &instructions, &error);
        EXPECT_EQ(ok, c.error == nullptr);
        if (c.error) {
            EXPECT_EQ(error, QLatin1String(c.error));
        }
        EXPECT_TRUE(instructions.seerixPassthroughEnvironment.isEmpty());
    }

    // The array form splits into the first string as the command and the rest as arguments. The
    // plain string form gives only a command. This call leaves out the error pointer.
    McpManualInstructions instructions;
    ASSERT_TRUE(parseManualInstructions(
        R"({"zentrel_mcp":["/opt/z/zentrel-mcp","--a","b"],"zentrel_seerix_mcp":"/opt/z/zentrel-seerix","help":"h"})",
        &instructions));
    EXPECT_EQ(instructions.mcpCommand, QStringLiteral("/opt/z/zentrel-mcp"));
    EXPECT_EQ(instructions.mcpArguments, (QStringList{QStringLiteral("--a"), QStringLiteral("b")}));
    EXPECT_EQ(instructions.seerixCommand, QStringLiteral("/opt/z/zentrel-seerix"));
    EXPECT_TRUE(instructions.seerixArguments.isEmpty()) << "a plain string gives no arguments";
    EXPECT_EQ(instructions.help, QStringLiteral("h"));

    QString error;
    // A leading line before the JSON fails the manual parser with the same invalid-JSON prefix as
    // the status parser.
    EXPECT_FALSE(parseManualInstructions("# manual\n{}", &instructions, &error));
    EXPECT_TRUE(error.startsWith(QLatin1String("zentrel-mcp-config returned invalid JSON: ")));
}

// The candidates are the program's own folder and then bin beside its parent. The second path may
// hold "..", so it is compared after cleanPath.
TEST(McpConfigToolPath, LooksBesideTheProgramThenInBin)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString programDir = root.path() + QStringLiteral("/app");
    // The folder does not need to exist; the candidates are built from the path alone.
    const QStringList candidates = mcpConfigToolCandidates(programDir);
    ASSERT_EQ(candidates.size(), 2);
    EXPECT_EQ(candidates[0], programDir + QStringLiteral("/zentrel-mcp-config"));
    EXPECT_EQ(QDir::cleanPath(candidates[1]), root.path() + QStringLiteral("/bin/zentrel-mcp-config"));
    // Nothing exists yet, so the lookup returns an empty string.
    EXPECT_TRUE(firstExistingFile(candidates).isEmpty());

    // Creates the parent folders and then an empty file. It returns whether the file could be
    // opened for writing.
    auto touch = [](const QString &path) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly);
    };
    // A folder of that name does not count; the file in ../bin/ is returned cleaned.
    ASSERT_TRUE(QDir().mkpath(candidates[0]));
    // Only the bin file exists, and the lookup returns it in its cleaned form.
    ASSERT_TRUE(touch(root.path() + QStringLiteral("/bin/zentrel-mcp-config")));
    EXPECT_EQ(firstExistingFile(candidates), root.path() + QStringLiteral("/bin/zentrel-mcp-config"));

    // The folder in the first place is replaced by a file of the same name, which now takes
    // precedence.
    ASSERT_TRUE(QDir(candidates[0]).removeRecursively());
    ASSERT_TRUE(touch(candidates[0]));
    EXPECT_EQ(firstExistingFile(candidates), candidates[0]) << "beside the program comes first";
    // Empty candidates are skipped, and "./" in a path is cleaned before the path is returned.
    EXPECT_EQ(firstExistingFile({QString(), root.path() + QStringLiteral("/app/./zentrel-mcp-config")}), candidates[0]);

    // The test program's own folder has none; the editor's folder, where the build puts the
    // editor and the three console programs, has it.
    EXPECT_TRUE(mcpConfigToolPath().isEmpty());
    // ZT_PROGRAMS_DIR is a build-time macro. Literal concatenation makes the expected full path.
    EXPECT_EQ(firstExistingFile(mcpConfigToolCandidates(QStringLiteral(ZT_PROGRAMS_DIR))),
              QStringLiteral(ZT_PROGRAMS_DIR "/zentrel-mcp-config"));
}

TEST(McpConfigToolPath, ArgumentsArePassedAsTheyAre)
{
    const QStringList arguments{QStringLiteral("install"), QStringLiteral("--tool"), QStringLiteral("cursor")};
    // The argument list reaches the tool unchanged, in its order and without any additions.
    EXPECT_EQ(mcpConfigToolArguments(arguments), arguments);
}

} // namespace mcpconfigtool_test
