#include "support/pipefixtures.h"

#include "document/presetschema.h"
#include "document/presetschemacheck.h"

#include "pipes/pipejson.h"
#include "pipes/valuetypes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>

namespace {

QJsonDocument parsed(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json.toStdString();
    return document;
}

QByteArray withPipe(const char *pipe)
{
    return QByteArray(R"({"version":1,"rows":[{"rowType":"pipeline","pipes":[)") + pipe + "]}]}";
}

bool fullyValid(const QJsonDocument &document, QString *error = nullptr)
{
    return validatePresetJsonInFull(document, error);
}

TEST(PresetSchemaCheck, TheEmbeddedSchemaHasOne)
{
    EXPECT_TRUE(compiledPresetSchema().hasQuickCheck());
}

// What the quick check answers for documents the full validator accepts or refuses, and for the
// documents it leaves to the full validator although they may be valid.
TEST(PresetSchemaCheck, AcceptsWhatTheFullValidatorAcceptsAndDeclinesWhatItIsNotSureOf)
{
    struct Case
    {
        const char *name;
        QByteArray json;
        bool quick; // the quick check accepts
        bool full;  // the full validator accepts
    };
    const Case cases[] = {
        {"empty preset", R"({"version":1,"rows":[]})", true, true},
        {"comment row", R"({"version":1,"rows":[{"rowType":"comment","comment":"x"}]})", true, true},
        {"mapped pipe",
         withPipe(R"({"type":"Transpose","parameters":{"semitones":-127},"mappings":[{"slot":1,"parameter":"semitones",)"
                  R"("port":"MIDI A","channel":16,"range":[0,127],"mode":"Scale","source":"CC"}]})"),
         true, true},
        {"whole number written with a fraction", withPipe(R"({"type":"Transpose","parameters":{"semitones":2.0}})"),
         true, true},
        {"CC 14-bit", withPipe(R"({"type":"CC","parameters":{"resolution":"14Bit","max":200}})"), true, true},
        {"CC 7-bit", withPipe(R"({"type":"CC","parameters":{"max":200}})"), false, false},
        {"fraction where an integer belongs", withPipe(R"({"type":"Transpose","parameters":{"semitones":1.5}})"),
         false, false},
        {"version 1.5", R"({"version":1.5,"rows":[]})", false, false},
        {"unknown pipe type", withPipe(R"({"type":"Unknown"})"), false, false},
        {"member outside the list", R"({"version":1,"rows":[],"extra":0})", false, false},
        {"empty comment", R"({"version":1,"rows":[{"rowType":"comment","comment":""}]})", false, false},
        {"Note Length decay without note-off", withPipe(R"({"type":"Note Length","parameters":{"decay":100}})"),
         false, false},
        // Not sure: a NUL ends the full validator's count of characters.
        {"comment of a NUL", R"({"version":1,"rows":[{"rowType":"comment","comment":"\u0000"}]})", false, false},
        {"comment ending in a NUL", R"({"version":1,"rows":[{"rowType":"comment","comment":"a\u0000"}]})", false,
         true},
        // Not sure: a lone surrogate does not survive the trip through UTF-8.
        {"lone surrogate", R"({"version":1,"rows":[],"description":"\ud800"})", false, false},
        {"lone surrogate in a name", R"({"version":1,"rows":[],"usbFilters":[{"\udc00":1}]})", false, false},
        // Not sure: whole numbers beyond 2^53, and deep nesting, even where the schema looks at nothing.
        {"huge whole number", R"({"version":1,"rows":[],"usbFilters":[1e300]})", false, true},
        {"deep nesting", R"({"version":1,"rows":[],"usbFilters":)" + QByteArray(70, '[') + QByteArray(70, ']') + "}",
         false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonDocument document = parsed(c.json);
        QString error;
        EXPECT_EQ(compiledPresetSchema().acceptsQuickly(document), c.quick);
        EXPECT_EQ(fullyValid(document, &error), c.full) << error.toStdString();
        // Whoever decides, the answer and its message are the full validator's.
        QString combined;
        EXPECT_EQ(validatePresetJson(document, &combined), c.full);
        EXPECT_EQ(combined, c.full ? QString() : error);
    }
}

// Schemas with a keyword or a form the check does not read get no quick check at all.
TEST(PresetSchemaCheck, CompilesOnlyWhatItReads)
{
    struct Case
    {
        const char *name;
        const char *schema;
        bool compiles;
    };
    const Case cases[] = {
        {"the keywords it reads",
         R"({"$id":"x","title":"t","x-note":1,"type":"object","required":["a"],"additionalProperties":false,)"
         R"("properties":{"a":{"$ref":"#/$defs/a"}},"$defs":{"a":{"type":["integer","null"],"minimum":0,"maximum":9,)"
         R"("enum":[1,2,null],"not":{"const":2},"anyOf":[{"type":"integer"}],"allOf":[{}],)"
         R"("if":{"const":1},"then":{},"else":{}}}})",
         true},
        {"pattern", R"({"type":"string","pattern":"a"})", false},
        {"a reference beside a keyword", R"({"properties":{"a":{"$ref":"#","type":"object"}}})", false},
        {"a reference out of the schema", R"({"properties":{"a":{"$ref":"other.json#/a"}}})", false},
        {"a reference to nothing", R"({"properties":{"a":{"$ref":"#/$defs/none"}}})", false},
        {"then without if", R"({"then":{"type":"object"}})", false},
        {"an object constant", R"({"const":{"a":1}})", false},
        {"tuple items", R"({"items":[{"type":"integer"}]})", false},
        {"a boolean subschema", R"({"properties":{"a":false}})", false},
        {"an id below the root", R"({"properties":{"a":{"$id":"y"}}})", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PresetSchemaCheck check;
        EXPECT_EQ(check.compile(nlohmann::json::parse(c.schema)), c.compiles);
        EXPECT_EQ(check.isCompiled(), c.compiles);
        EXPECT_EQ(check.accepts(QJsonDocument(QJsonObject{{QStringLiteral("a"), 1}})), c.compiles);
    }

    // A reference that leads back to itself is compiled, and the walk gives up on it.
    PresetSchemaCheck loop;
    ASSERT_TRUE(loop.compile(nlohmann::json::parse(R"({"$defs":{"a":{"$ref":"#/$defs/a"}},"not":{"$ref":"#/$defs/a"}})")));
    EXPECT_FALSE(loop.accepts(QJsonDocument(QJsonObject())));
}

// Every kind's default pipe in a preset, changed at one random place after another (values swapped
// for numbers and texts that sit on the schema's limits, members dropped or added): the quick check
// and the full validator answer the same for each, as long as no value is one the check declines.
class Mutator
{
public:
    explicit Mutator(unsigned seed) : m_random(seed) {}

    QJsonValue mutate(const QJsonValue &value)
    {
        if (value.isObject() && !value.toObject().isEmpty() && pick(4) != 0) {
            QJsonObject object = value.toObject();
            const QString key = object.keys().at(pick(object.size()));
            object.insert(key, mutate(object.value(key)));
            return object;
        }
        if (value.isArray() && !value.toArray().isEmpty() && pick(4) != 0) {
            QJsonArray array = value.toArray();
            const int index = pick(array.size());
            array.replace(index, mutate(array.at(index)));
            return array;
        }
        if (value.isObject()) {
            QJsonObject object = value.toObject();
            if (!object.isEmpty() && pick(2) == 0)
                object.remove(object.keys().at(pick(object.size())));
            else
                object.insert(pickFrom(kNames), scalar());
            return object;
        }
        if (value.isArray()) {
            QJsonArray array = value.toArray();
            if (!array.isEmpty() && pick(2) == 0)
                array.removeAt(pick(array.size()));
            else
                array.append(scalar());
            return array;
        }
        // Mostly a value of the same type, which keeps more documents valid.
        if (pick(4) != 0 && value.isDouble())
            return kNumbers[pick(int(std::size(kNumbers)))];
        if (pick(4) != 0 && value.isString())
            return pickFrom(kTexts);
        if (pick(4) != 0 && value.isBool())
            return !value.toBool();
        return scalar();
    }

private:
    // Member names and texts that the schema's rules look at, parameters that depend on others
    // among them.
    static constexpr const char *kNames[] = {
        "type",  "parameters", "mappings", "bypass",         "mode",       "channel",    "extra", "decay",
        "CC",    "id",         "kind",     "stepsPerOctave", "anyChannel", "trigger",    "sync",  "period",
        "noteLength", "resolution", "max", "waveform",       "depth",      "syncToBPM",  "rate"};
    static constexpr const char *kTexts[] = {
        "",        "x",           "Input",         "Transpose",     "CC",           "14Bit",    "7BitMSB",
        "sine",    "noteOff",     "1/4",           "MIDI A",        "pipeline",     "comment",  "Scale",
        "freeRunning", "controlChange", "pitchBend", "channelPressure", "pitchOctaves", "CCValue", "sampleAndHold",
        "activeMod"};
    static constexpr double kNumbers[] = {-128, -127, -1, 0, 0.5, 1, 2.0, 15, 16, 17, 127, 128, 255, 16383, 16384,
                                          65535, 65536, 1e6};

    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(m_random); }

    template <size_t N>
    QString pickFrom(const char *const (&texts)[N])
    {
        return QString::fromLatin1(texts[pick(int(N))]);
    }

    QJsonValue scalar()
    {
        switch (pick(4)) {
        case 0:
            return kNumbers[pick(int(std::size(kNumbers)))];
        case 1:
            return pickFrom(kTexts);
        case 2:
            return pick(2) == 0;
        default:
            return QJsonValue(QJsonValue::Null);
        }
    }

    std::mt19937 m_random;
};

QJsonObject presetOf(const QString &type, const QJsonObject &parameters)
{
    const QJsonObject pipe{{QStringLiteral("type"), type}, {QStringLiteral("parameters"), parameters}};
    const QJsonObject row{{QStringLiteral("rowType"), QStringLiteral("pipeline")},
                          {QStringLiteral("pipes"), QJsonArray{pipe}}};
    return QJsonObject{{QStringLiteral("version"), 1}, {QStringLiteral("rows"), QJsonArray{row}}};
}

TEST(PresetSchemaCheck, AgreesWithTheFullValidatorOnChangedPresets)
{
    registerValueTypes();
    Mutator mutator(33);
    std::mt19937 random(34);
    int accepted = 0;
    int refused = 0;
    for (const pipefixtures::DefaultPipe &kind : pipefixtures::defaultPipes()) {
        const QString type = QByteArray(kind.name) == "CC LFO modifier" ? QStringLiteral("CC LFO")
                                                                        : QString::fromLatin1(kind.name);
        QJsonObject parameters;
        QString error;
        ASSERT_TRUE(exportPipeJson(0, nullptr, nullptr, nullptr, kind.record, &parameters, nullptr, nullptr, &error));
        for (int step = 0; step < 40; ++step) {
            // Mostly the parameters, where the schema's rules depend on one another; walking on from
            // the valid ones, so that later changes meet other rules.
            const bool parametersOnly = std::uniform_int_distribution<int>(0, 3)(random) != 0;
            const QJsonValue changedParameters = parametersOnly ? mutator.mutate(parameters) : QJsonValue(parameters);
            const QJsonValue changed = parametersOnly ? QJsonValue(presetOf(type, changedParameters.toObject()))
                                                      : mutator.mutate(presetOf(type, parameters));
            if (!changed.isObject() || !changedParameters.isObject())
                continue;
            const QJsonDocument document(changed.toObject());
            const bool full = fullyValid(document);
            ASSERT_EQ(compiledPresetSchema().acceptsQuickly(document), full)
                << kind.name << ": " << document.toJson(QJsonDocument::Compact).toStdString();
            if (full)
                ++accepted;
            else
                ++refused;
            if (full && parametersOnly)
                parameters = changedParameters.toObject();
        }
    }
    // Both answers came up often enough to mean something.
    EXPECT_GT(accepted, 200);
    EXPECT_GT(refused, 200);
}

// A preset of many rows: every kind's default pipe in a row of its own, a comment row after each.
QJsonObject manyRows()
{
    registerValueTypes();
    QJsonArray rows;
    for (const pipefixtures::DefaultPipe &kind : pipefixtures::defaultPipes()) {
        if (QByteArray(kind.name) == "Micro Scale")
            continue;
        const QString type = QByteArray(kind.name) == "CC LFO modifier" ? QStringLiteral("CC LFO")
                                                                        : QString::fromLatin1(kind.name);
        QJsonObject parameters;
        QString error;
        EXPECT_TRUE(exportPipeJson(0, nullptr, nullptr, nullptr, kind.record, &parameters, nullptr, nullptr, &error));
        const QJsonObject pipe{{QStringLiteral("type"), type}, {QStringLiteral("parameters"), parameters}};
        rows.append(QJsonObject{{QStringLiteral("rowType"), QStringLiteral("pipeline")},
                                {QStringLiteral("pipes"), QJsonArray{pipe, pipe}}});
        rows.append(QJsonObject{{QStringLiteral("rowType"), QStringLiteral("comment")},
                                {QStringLiteral("comment"), type}});
    }
    return QJsonObject{{QStringLiteral("version"), 1}, {QStringLiteral("rows"), rows}};
}

// The same answer and message as the full validator over the whole document; returns that answer.
bool expectAsInFull(const QJsonDocument &document)
{
    QString whole;
    const bool valid = fullyValid(document, &whole);
    QString message;
    EXPECT_EQ(validatePresetJson(document, &message), valid);
    EXPECT_EQ(message, valid ? QString() : whole);
    // The import's call, over the document read back from its text.
    const QByteArray text = document.toJson(QJsonDocument::Compact);
    const QJsonDocument reread = QJsonDocument::fromJson(text);
    if (reread.isNull())
        return valid;
    // The full validation again only when the text did not give back the same document.
    QString rereadWhole = whole;
    const bool rereadValid = reread == document ? valid : fullyValid(reread, &rereadWhole);
    QString rereadMessage;
    EXPECT_EQ(validateParsedPresetJson(text, reread, &rereadMessage), rereadValid);
    EXPECT_EQ(rereadMessage, rereadValid ? QString() : rereadWhole);
    return valid;
}

QJsonObject withRow(QJsonObject preset, int index, const QJsonValue &row)
{
    QJsonArray rows = preset.value(QStringLiteral("rows")).toArray();
    rows.replace(index, row);
    preset.insert(QStringLiteral("rows"), rows);
    return preset;
}

TEST(PresetSchemaCheck, TellsEachRowOfTheEmbeddedSchemaAlone)
{
    EXPECT_EQ(compiledPresetSchema().elementsMember(), QStringLiteral("rows"));
    const QJsonObject preset = manyRows();
    const int count = preset.value(QStringLiteral("rows")).toArray().size();
    const QJsonObject badPipe{{QStringLiteral("type"), QStringLiteral("Transpose")},
                              {QStringLiteral("parameters"), QJsonObject{{QStringLiteral("semitones"), 128}}}};
    QJsonObject damaged = withRow(preset, 4, QJsonObject{{QStringLiteral("rowType"), QStringLiteral("comment")},
                                                         {QStringLiteral("comment"), QString()}});
    damaged = withRow(damaged, count - 2, QJsonObject{{QStringLiteral("rowType"), QStringLiteral("pipeline")},
                                                      {QStringLiteral("pipes"), QJsonArray{badPipe}}});
    // A row the check is not sure of (it may be valid) counts as not accepted.
    damaged = withRow(damaged, 7, QJsonObject{{QStringLiteral("rowType"), QStringLiteral("comment")},
                                              {QStringLiteral("comment"), QStringLiteral("a") + QChar(0)}});
    std::vector<char> elements;
    EXPECT_FALSE(compiledPresetSchema().acceptsQuickly(QJsonDocument(damaged), false, &elements));
    ASSERT_EQ(int(elements.size()), count);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(elements[size_t(i)], i != 4 && i != 7 && i != count - 2) << i;
    // Without the list the answer is the same.
    EXPECT_FALSE(compiledPresetSchema().acceptsQuickly(QJsonDocument(damaged)));
    EXPECT_TRUE(compiledPresetSchema().acceptsQuickly(QJsonDocument(preset), false, &elements));
    EXPECT_EQ(std::count(elements.begin(), elements.end(), char(1)), count);

    // Schemas whose root applies other rules, or whose array rules count the elements, have none.
    const char *const none[] = {
        R"({"properties":{"rows":{"type":"array","items":{"type":"object"},"minItems":1}}})",
        R"({"properties":{"rows":{"type":"array","items":{"type":"object"}}},"allOf":[{}]})",
        R"({"properties":{"rows":{"type":"array","items":{"type":"object"}}},"additionalProperties":{}})",
        R"({"properties":{"rows":{"$ref":"#/$defs/rows"}},"$defs":{"rows":{"type":"array","items":{}}}})",
    };
    for (const char *schema : none) {
        PresetSchemaCheck check;
        ASSERT_TRUE(check.compile(nlohmann::json::parse(schema))) << schema;
        EXPECT_TRUE(check.elementsMember().isEmpty()) << schema;
    }
}

// Parameters met again in a later row are answered as the first time only when they are the same
// values for the same pipe type: other values, or the same values on another type, are checked
// anew (the quick check keeps its answers for repeated parameters).
TEST(PresetSchemaCheck, RepeatedParametersAreCheckedPerTypeAndValue)
{
    const QByteArray first = R"({"rowType":"pipeline","pipes":[{"type":"Input"},)"
                             R"({"type":"Transpose","parameters":{"bypass":false,"semitones":3}}]})";
    const struct
    {
        const char *pipe;
        bool valid;
    } cases[] = {
        {R"({"type":"Transpose","parameters":{"bypass":false,"semitones":3}})", true},
        {R"({"type":"Transpose","parameters":{"bypass":false,"semitones":3.0}})", true},
        {R"({"type":"Transpose","parameters":{"bypass":false,"semitones":128}})", false},
        {R"({"type":"Transpose","parameters":{"bypass":true,"semitones":3}})", true},
        {R"({"type":"Velocity Amp","parameters":{"bypass":false,"semitones":3}})", false},
        {R"({"type":"Transpose","parameters":{"bypass":0,"semitones":3}})", false},
    };
    for (const auto &c : cases) {
        const QByteArray text = R"({"version":1,"rows":[)" + first + "," + first +
                                R"(,{"rowType":"pipeline","pipes":[{"type":"Input"},)" + c.pipe + "]}]}";
        const QJsonDocument document = parsed(text);
        EXPECT_EQ(fullyValid(document), c.valid) << c.pipe;
        EXPECT_EQ(compiledPresetSchema().acceptsQuickly(document), c.valid) << c.pipe;
        EXPECT_EQ(validatePresetJson(document), c.valid) << c.pipe;
    }
}

// A refused preset gets the message the full validator gives the whole document, wherever the
// violation is: the rows the quick check accepted are left out of what the full validator walks.
TEST(PresetSchemaCheck, ARefusedPresetGetsTheWholeDocumentsMessage)
{
    const QJsonObject preset = manyRows();
    const int count = preset.value(QStringLiteral("rows")).toArray().size();
    const QJsonObject badPipe{{QStringLiteral("type"), QStringLiteral("Transpose")},
                              {QStringLiteral("parameters"), QJsonObject{{QStringLiteral("semitones"), 128}}}};
    const QJsonObject input{{QStringLiteral("type"), QStringLiteral("Input")}};
    const QJsonObject badRow{{QStringLiteral("rowType"), QStringLiteral("pipeline")},
                             {QStringLiteral("pipes"), QJsonArray{input, badPipe}}};
    QJsonObject extra = preset;
    extra.insert(QStringLiteral("extra"), 0);
    QJsonObject noVersion = preset;
    noVersion.remove(QStringLiteral("version"));
    QJsonObject lone = withRow(preset, 3, QJsonObject{{QStringLiteral("rowType"), QStringLiteral("comment")},
                                                      {QStringLiteral("comment"), QString(QChar(0xD800))}});
    struct Case
    {
        const char *name;
        QJsonObject document;
        const char *at; // the message's location
    };
    const Case cases[] = {
        {"a member the root does not take, after every row", extra, "at # "},
        {"no version", noVersion, "at # "},
        {"the first row", withRow(preset, 0, badRow), "at /rows/0/pipes/1/parameters/semitones "},
        {"the last row", withRow(preset, count - 1, badRow), "at /rows/" },
        {"two bad rows: the first is reported", withRow(withRow(preset, 9, badRow), 5, QJsonValue(3)), "at /rows/5 "},
        {"a bad row and a bad root", withRow(extra, 11, badRow), "at "},
        {"an empty comment among rows the check is not sure of",
         withRow(withRow(lone, 6, QJsonObject{{QStringLiteral("rowType"), QStringLiteral("comment")},
                                              {QStringLiteral("comment"), QString()}}), 1,
                 QJsonObject{{QStringLiteral("rowType"), QStringLiteral("comment")},
                             {QStringLiteral("comment"), QStringLiteral("a") + QChar(0)}}),
         "at "},
        {"a lone surrogate: the text does not parse again", lone, "Failed to parse preset JSON"},
        {"rows no array", QJsonObject{{QStringLiteral("version"), 1}, {QStringLiteral("rows"), 1}}, "at /rows "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonDocument document(c.document);
        expectAsInFull(document);
        QString message;
        EXPECT_FALSE(validatePresetJson(document, &message));
        EXPECT_TRUE(message.contains(QLatin1String(c.at))) << message.toStdString();
    }
    QString lastRow;
    validatePresetJson(QJsonDocument(withRow(preset, count - 1, badRow)), &lastRow);
    const QString lastAt = QStringLiteral("at /rows/%1/pipes/1/parameters/semitones ").arg(count - 1);
    EXPECT_TRUE(lastRow.startsWith(QStringLiteral("Preset JSON failed schema validation ") + lastAt))
        << lastRow.toStdString();
    expectAsInFull(QJsonDocument(preset));

    // Changed at random places, one after another: always the whole document's answer and message.
    Mutator mutator(35);
    QJsonObject current = preset;
    int refused = 0;
    for (int step = 0; step < 300; ++step) {
        const QJsonValue changed = mutator.mutate(current);
        if (!changed.isObject())
            continue;
        const QJsonDocument document(changed.toObject());
        SCOPED_TRACE(document.toJson(QJsonDocument::Compact).toStdString());
        if (expectAsInFull(document))
            current = changed.toObject();
        else
            ++refused;
    }
    EXPECT_GT(refused, 100);
}

} // namespace
