/*
 * Tests exportPipeParameterMetadata and describeParameterValue. Together they turn a record's
 * parameters into a JSON array with one entry per described parameter: key, name, flags,
 * dependencies, value kind and, for exportable non-live parameters, a default read from the
 * record. The checks tie this metadata to exportPipeJson, which must agree on every default for
 * each default pipe kind. probekind registries supply controlled parameter sets with a gated
 * parameter, a hidden one, a live one and an unresolved prerequisite. Each test calls
 * registerValueTypes before describing any value.
 */
#include "probekind.h"
#include "support/pipefixtures.h"

#include "pipecore/records_basic.h"
#include "pipecore/records_scale.h"
#include "pipes/degreetonotepipe.h"
#include "pipes/parammetadata.h"
#include "pipes/pipejson.h"
#include "pipes/pipetypenames.h"
#include "pipes/valuetypes.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_parammetadata_test {

namespace {

using pipefixtures::DefaultPipe;
using probekind::probeRecord;

// QJsonObject keeps its keys sorted, so the compact text lists them alphabetically and the
// expected strings follow that order.
std::string compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// Exports with pipe index 0 and no collaborators. A failed export fails the current test with its
// error message, yet the entries gathered so far are still returned.
QJsonArray metadataOf(const pipe_t &record, const EditorPipeRegistry *registry = nullptr)
{
    QJsonArray entries;
    QString error;
    EXPECT_TRUE(exportPipeParameterMetadata(0, nullptr, nullptr, nullptr, record, &entries, &error, registry))
        << error.toStdString();
    return entries;
}

// Linear search on "key". It returns an empty object when nothing matches, which tests use to
// assert that a parameter was not described.
QJsonObject entryOf(const QJsonArray &entries, const QString &key)
{
    for (const QJsonValue entry : entries) {
        if (entry.toObject().value(QStringLiteral("key")).toString() == key)
            return entry.toObject();
    }
    return {};
}

// For every default kind, each key written by the JSON export needs a metadata entry whose default
// equals the exported value and whose value kind is set. Each entry must also list as many
// prerequisite keys as prerequisite indexes, and a live-only entry must have no default.
TEST(ParameterMetadata, EveryKindDescribesWhatItExports)
{
    registerValueTypes();
    for (const DefaultPipe &kind : pipefixtures::defaultPipes()) {
        SCOPED_TRACE(kind.name);
        const QJsonArray entries = metadataOf(kind.record);
        QJsonObject parameters;
        // The JSON export of the same record is the reference for keys and defaults.
        ASSERT_TRUE(exportPipeJson(0, nullptr, nullptr, nullptr, kind.record, &parameters, nullptr, nullptr, nullptr));
        for (auto it = parameters.begin(); it != parameters.end(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            const QJsonObject entry = entryOf(entries, it.key());
            ASSERT_FALSE(entry.isEmpty());
            EXPECT_EQ(entry.value(QStringLiteral("default")), it.value());
            EXPECT_FALSE(entry.value(QStringLiteral("valueKind")).toString().isEmpty());
        }
        for (const QJsonValue value : entries) {
            const QJsonObject entry = value.toObject();
            const QJsonObject dependencies = entry.value(QStringLiteral("dependencies")).toObject();
            EXPECT_EQ(dependencies.value(QStringLiteral("prerequisiteIndexes")).toArray().size(),
                      dependencies.value(QStringLiteral("prerequisiteKeys")).toArray().size());
            if (entry.value(QStringLiteral("liveOnly")).toBool())
                EXPECT_FALSE(entry.contains(QStringLiteral("default")));
        }
    }
}

TEST(ParameterMetadata, AnEntryListsFlagsDependenciesAndTheValueKind)
{
    registerValueTypes();
    // Bit 0 of the probe record makes "gated" available. Its prerequisite index 1 resolves to the
    // key "switch" and the name "Switch" in its dependencies.
    const QJsonArray entries = metadataOf(probeRecord(0b0001), &probekind::registry<probekind::Plain>());
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(compact(entryOf(entries, QStringLiteral("gated"))),
              R"({"default":false,"dependencies":{"invalidatesLayout":false,"prerequisiteIndexes":[1],)"
              R"("prerequisiteKeys":["switch"],"prerequisites":["Switch"]},"falseLabel":"No","jsonType":"boolean",)"
              R"("key":"gated","liveOnly":false,"mappable":true,"name":"Gated","paramIndex":2,"trueLabel":"Yes",)"
              R"("valueKind":"boolean"})");
    EXPECT_TRUE(entryOf(entries, QStringLiteral("switch"))
                    .value(QStringLiteral("dependencies"))
                    .toObject()
                    .value(QStringLiteral("invalidatesLayout"))
                    .toBool());

    // A hidden parameter loses its default and gains jsonExportable false, but it keeps its value
    // kind and labels.
    const QJsonObject hidden = entryOf(entries, QStringLiteral("hidden"));
    EXPECT_EQ(hidden.value(QStringLiteral("jsonExportable")), QJsonValue(false));
    EXPECT_FALSE(hidden.contains(QStringLiteral("default")));
    EXPECT_EQ(hidden.value(QStringLiteral("valueKind")), QJsonValue(QStringLiteral("boolean")));
    EXPECT_EQ(hidden.value(QStringLiteral("trueLabel")), QJsonValue(QStringLiteral("Yes")));

    const QJsonObject live = entryOf(entries, QStringLiteral("live"));
    EXPECT_EQ(live.value(QStringLiteral("liveOnly")), QJsonValue(true));
    EXPECT_FALSE(live.contains(QStringLiteral("default")));
    // Only the hidden entry carries jsonExportable; the live entry omits it entirely.
    EXPECT_FALSE(live.contains(QStringLiteral("jsonExportable")));

    // Unavailable parameters are not described.
    const QJsonArray closed = metadataOf(probeRecord(), &probekind::registry<probekind::Plain>());
    EXPECT_TRUE(entryOf(closed, QStringLiteral("gated")).isEmpty());
}

TEST(ParameterMetadata, APrerequisiteThatIsNotDescribedFailsTheExport)
{
    registerValueTypes();
    // The array starts with a stray element. Since four entries remain afterwards, the export
    // replaces the array's contents rather than appending to them.
    QJsonArray entries{1};
    QString error;
    EXPECT_FALSE(exportPipeParameterMetadata(0, nullptr, nullptr, nullptr, probeRecord(), &entries, &error,
                                             &probekind::registry<probekind::Orphan>()));
    // Prerequisite index 8 has no described parameter, so the export stops at "orphan" and names
    // the pipe type and the missing index.
    EXPECT_EQ(error, QStringLiteral("Unresolved metadata dependency for pipe \"%1\", parameter \"orphan\": index 8.")
                         .arg(pipeTypeName(probeRecord())));
    // The entries before it (bypass, switch, hidden, live) are kept.
    EXPECT_EQ(entries.size(), 4);
}

// Port entries carry their direction, a string JSON type, the name of the port given to the init
// call as default, and 16 options whose label equals their value.
TEST(ParameterMetadata, PortsNameTheirDirection)
{
    registerValueTypes();
    pipe_t input;
    input_init(&input, 3);
    pipe_t output;
    output_init(&output, 12);
    const struct
    {
        pipe_t record;
        const char *direction;
        const char *port;
    } cases[] = {{input, "input", "MIDI D"}, {output, "output", "Virtual E"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.direction);
        const QJsonArray entries = metadataOf(c.record);
        QJsonObject port;
        for (const QJsonValue entry : entries) {
            if (entry.toObject().value(QStringLiteral("valueKind")).toString() == QStringLiteral("port"))
                port = entry.toObject();
        }
        ASSERT_FALSE(port.isEmpty());
        EXPECT_EQ(port.value(QStringLiteral("portDirection")).toString(), QString::fromLatin1(c.direction));
        EXPECT_EQ(port.value(QStringLiteral("jsonType")).toString(), QStringLiteral("string"));
        EXPECT_EQ(port.value(QStringLiteral("default")).toString(), QString::fromLatin1(c.port));
        const QJsonArray options = port.value(QStringLiteral("options")).toArray();
        ASSERT_EQ(options.size(), 16);
        // The fifth option is compared as compact text, label and value together.
        EXPECT_EQ(compact(options.at(4).toObject()), R"({"label":"USB A","value":"USB A"})");
    }
}

// Only parameters 21 and 22 of degree-to-note carry an availableWhen condition: 17 allOf clauses
// equal to degreeToNoteNaturalCondition(). Unlike a closed probe parameter, they are described
// even when the default degrees make them unavailable.
TEST(ParameterMetadata, DegreeToNoteDescribesItsNaturalOptionsWithTheirCondition)
{
    registerValueTypes();
    pipe_t degrees;
    degree_to_note_init(&degrees);
    const QJsonArray entries = metadataOf(degrees);
    int described = 0;
    for (const QJsonValue value : entries) {
        const QJsonObject entry = value.toObject();
        const int index = entry.value(QStringLiteral("paramIndex")).toInt();
        if (index == 21 || index == 22) {
            ++described;
            const QJsonObject condition = entry.value(QStringLiteral("availableWhen")).toObject();
            EXPECT_EQ(condition, degreeToNoteNaturalCondition());
            EXPECT_EQ(condition.value(QStringLiteral("allOf")).toArray().size(), 17);
        } else {
            EXPECT_FALSE(entry.contains(QStringLiteral("availableWhen")));
        }
    }
    // Described although the Major degrees leave them unavailable.
    EXPECT_EQ(described, 2);

    pipe_t notes;
    note_to_degree_init(&notes);
    // Note-to-degree exports no conditions at all.
    for (const QJsonValue value : metadataOf(notes))
        EXPECT_FALSE(value.toObject().contains(QStringLiteral("availableWhen")));
}

// A parameter that only carries a name and flags for the descriptions.
class NamedHandler : public BaseParamHandler
{
public:
    // The name "Level" appears in errors that quote the parameter name, and the key "level" in
    // errors that quote the parameter key.
    QString name(const pipe_t &, const IParam *) const override { return QStringLiteral("Level"); }
    QString key(const pipe_t &, const IParam *) const override { return QStringLiteral("level"); }
    // Neither member supplies data here: each case hands describeParameterValue its value
    // directly.
    ParamEdit setValue(const pipe_t &, const IParam *, const QVariant &) const override { return {}; }
    QVariant value(const pipe_t &, const IParam *) const override { return {}; }
};

// Each case pairs a value with the exported or the hidden parameter. On success the JSON must
// match exactly; on failure the error must match.
TEST(ParameterMetadata, ValueKindsAndTheirMembers)
{
    registerValueTypes();
    NamedHandler handler;
    const BaseParam exported(1, 0, 1, &handler);
    // Differs from the exported one only by NotExported, which drops the default and lifts the
    // need for a selected combo option.
    const BaseParam hidden(1, BaseParam::NotExported, 1, &handler);
    const pipe_t pipe = probeRecord();
    ComboValue oneDisabled({"A", "B", "C"}, {"a", "b", "c"}, 0);
    // A disabled option stays listed with enabled false and is left out of enabledEnum.
    oneDisabled.disabled = {1};
    ComboValue allHidden({"A", "B"}, {"a", "b"}, 1);
    // Hiding every option is ignored, so both options are still listed.
    allHidden.hidden = {0, 1};
    ComboValue partlyHidden({"A", "B", "C"}, {"a", "b", "c"}, 2);
    // With only some options hidden, the hidden ones are dropped from both enum and options.
    partlyHidden.hidden = {0};
    struct Case
    {
        const char *name;
        const IParam *param;
        QVariant value;
        const char *json;
        const char *error;
    };
    const Case cases[] = {
        {"integer", &exported, QVariant::fromValue(IntegerValue(5, -3, 9)),
         R"({"default":5,"jsonType":"integer","maximum":9,"minimum":-3,"valueKind":"integer"})", ""},
        {"real", &exported, QVariant::fromValue(RealValue(0.125, 0, 2, 0.25, 2)),
         R"({"decimals":2,"default":0.13,"jsonType":"number","maximum":2,"minimum":0,"step":0.25,"valueKind":"number"})",
         ""},
        {"button", &exported, QVariant::fromValue(ButtonValue("Retrigger")),
         R"({"caption":"Retrigger","jsonExportable":false,"valueKind":"button"})", ""},
        {"one disabled option", &exported, QVariant::fromValue(oneDisabled),
         R"({"default":"a","enabledEnum":["a","c"],"enum":["a","b","c"],"jsonType":"string","options":[)"
         R"({"enabled":true,"label":"A","value":"a"},{"enabled":false,"label":"B","value":"b"},)"
         R"({"enabled":true,"label":"C","value":"c"}],"valueKind":"enum"})",
         ""},
        {"all options hidden", &exported, QVariant::fromValue(allHidden),
         R"({"default":"b","enum":["a","b"],"jsonType":"string","options":[{"enabled":true,"label":"A","value":"a"},)"
         R"({"enabled":true,"label":"B","value":"b"}],"valueKind":"enum"})",
         ""},
        {"hidden options left out", &exported, QVariant::fromValue(partlyHidden),
         R"({"default":"c","enum":["b","c"],"jsonType":"string","options":[{"enabled":true,"label":"B","value":"b"},)"
         R"({"enabled":true,"label":"C","value":"c"}],"valueKind":"enum"})",
         ""},
        {"note", &exported, QVariant::fromValue(NoteValue(60, 0, 127, NoteValue::NoteWithOctave, -1, 12)),
         R"({"default":60,"displayShift":12,"jsonType":"integer","maximum":127,"minimum":0,"valueKind":"note"})", ""},
        {"optional note", &exported, QVariant::fromValue(OptionalNoteValue(-1, 0, 11)),
         R"({"default":-1,"displayShift":0,"jsonType":"integer","maximum":11,"minimum":0,"valueKind":"optional_note"})",
         ""},
        {"range", &exported, QVariant::fromValue(RangeValue(9, 1, 16, false, {{1, 4}})),
         R"({"allowNotes":false,"default":[[1,4]],"jsonType":"array","maxValues":9,"maximum":16,"minimum":1,)"
         R"("valueKind":"range"})",
         ""},
        {"not exported: no default", &hidden, QVariant::fromValue(IntegerValue(5, 0, 9)),
         R"({"jsonType":"integer","maximum":9,"minimum":0,"valueKind":"integer"})", ""},
        {"not exported: no selection needed", &hidden, QVariant::fromValue(ComboValue({"A"}, {"a"}, -1)),
         R"({"enum":["a"],"jsonType":"string","options":[{"enabled":true,"label":"A","value":"a"}],"valueKind":"enum"})",
         ""},
        // Its JSON export writes the first option in its place; the description still wants one.
        {"exported without selection", &exported, QVariant::fromValue(ComboValue({"A"}, {"a"}, -1)), "{}",
         "Invalid selected machine option index [pipe=%1, parameter=level]"},
        {"broken option table", &hidden, QVariant::fromValue(ComboValue({"A", "B"}, {"a"}, 0)), "{}",
         "Missing or mismatched machine option tokens [pipe=%1, parameter=level]"},
        {"no value", &exported, QVariant(), "{}", "Missing metadata value for pipe \"%1\" parameter \"Level\"."},
        {"unknown type", &hidden, QVariant(QStringLiteral("x")), "{}",
         "Unsupported metadata type for parameter \"Level\": unknown"},
        {"unknown type exported", &exported, QVariant(QStringLiteral("x")), "{}",
         "Unsupported JSON export type for parameter \"Level\": unknown [pipe=\"%1\", parameter=\"Level\"]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The stale key appears in no expected JSON, so a successful call replaces the whole
        // object.
        QJsonObject out{{"stale", 1}};
        QString error;
        const bool ok = describeParameterValue(c.value, pipe, c.param, &out, &error);
        // Success must coincide with an empty expected error, and the error string must stay empty
        // on success.
        EXPECT_EQ(ok, *c.error == 0);
        if (ok)
            EXPECT_EQ(compact(out), c.json);
        const QString pattern = QString::fromLatin1(c.error);
        // A %1 in an expected error stands for the record's pipe type name.
        EXPECT_EQ(error, pattern.contains(QLatin1String("%1")) ? pattern.arg(pipeTypeName(pipe)) : pattern);
    }
}

} // namespace

} // namespace file_parammetadata_test
