/*
 * Tests the preset JSON schema check. Documents go through validatePresetJson, and the failure
 * message is split into a JSON pointer and a keyword, so each case can check where and why
 * validation stopped. Helpers build a one-row pipeline preset around a single pipe and turn pipe
 * records into parameter objects with exportPipeJson. The tests cover the embedded schema text,
 * hand-written bad and good documents, parameters whose rules depend on other parameters, every
 * default pipe kind, and a seeded walk of edits whose exports must all validate. Each test that
 * exports or imports records calls registerValueTypes first.
 */
#include "support/pipefixtures.h"

#include "document/presetschema.h"

#include "pipes/parammetadata.h"
#include "pipes/pipejson.h"
#include "pipes/valuetypes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <random>

namespace {

// Result of one validation as the tests read it: the validator's verdict, its message, and the
// pointer and keyword cut out of that message.
struct Outcome
{
    // Starts false, so an outcome that was never filled in reads as a failure.
    bool ok = false;
    QString message;
    // Stays empty when the message lacks the violation shape, for example after a successful
    // validation.
    QString pointer;
    QString keyword;
};

// Runs the validator and takes the message apart. For "Preset JSON failed schema validation at
// /version against <id> with keyword const: ..." it yields pointer "/version" and keyword "const".
// The schema id in the message is checked against kPresetSchemaId as a nonfatal expectation, so a
// mismatch is reported but the outcome is still returned.
Outcome validated(const QJsonDocument &document)
{
    Outcome outcome;
    // The message is written straight into the outcome, so a validator that leaves the text alone
    // on success leaves it empty here.
    outcome.ok = validatePresetJson(document, &outcome.message);
    // Static, so the pattern is compiled once for all calls. The pointer group is lazy and stops
    // at the first " against ", while the id and keyword groups take no spaces. A pointer with
    // spaces, such as "/portNames/inputs/MIDI A", is therefore still captured whole.
    static const QRegularExpression shape(
        QStringLiteral("^Preset JSON failed schema validation at (.+?) against (\\S+) with keyword (\\S+): .+$"));
    const QRegularExpressionMatch match = shape.match(outcome.message);
    // With no match, pointer and keyword stay empty, which is what the passing cases leave behind.
    if (match.hasMatch()) {
        outcome.pointer = match.captured(1);
        EXPECT_EQ(match.captured(2), QString::fromLatin1(kPresetSchemaId));
        outcome.keyword = match.captured(3);
    }
    return outcome;
}

// Parses the case text with Qt first. A parse error is reported against the text, but validation
// still runs on the resulting document, which Qt leaves null when parsing fails.
Outcome validated(const char *json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &parseError);
    EXPECT_EQ(parseError.error, QJsonParseError::NoError) << json;
    return validated(document);
}

// The smallest preset the schema asks for: version 1 and a single pipeline row. It has no row
// number, comment or description, so only the pipes under test can violate the schema.
QJsonDocument presetWithPipes(const QJsonArray &pipes)
{
    const QJsonObject row{{QStringLiteral("rowType"), QStringLiteral("pipeline")}, {QStringLiteral("pipes"), pipes}};
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), 1}, {QStringLiteral("rows"), QJsonArray{row}}});
}

// An empty parameters object is left out instead of being written as {}, so a pipe without
// parameters carries only its type.
QJsonDocument presetWithPipe(const QString &type, const QJsonObject &parameters)
{
    QJsonObject pipe{{QStringLiteral("type"), type}};
    if (!parameters.isEmpty())
        pipe.insert(QStringLiteral("parameters"), parameters);
    return presetWithPipes(QJsonArray{pipe});
}

// Compact JSON text of a document, streamed after failed checks so the offending preset can be
// read.
std::string compact(const QJsonDocument &document)
{
    return document.toJson(QJsonDocument::Compact).toStdString();
}

// Exports a record's parameter object with the pipe codec, passing index 0 and null for the other
// context arguments. A failed export is a nonfatal expectation, and the object is returned anyway,
// so the schema check that follows still runs and reports too.
QJsonObject exported(const pipe_t &record)
{
    QJsonObject parameters;
    QString error;
    EXPECT_TRUE(exportPipeJson(0, nullptr, nullptr, nullptr, record, &parameters, nullptr, nullptr, &error))
        << error.toStdString();
    return parameters;
}

// A default record's JSON type name: the fixtures name the LFO modifier apart.
QString typeOf(const pipefixtures::DefaultPipe &kind)
{
    // Only the fixture name of the LFO modifier differs from its JSON type; every other name is
    // used unchanged.
    const QString name = QString::fromLatin1(kind.name);
    return name == QStringLiteral("CC LFO modifier") ? QStringLiteral("CC LFO") : name;
}

// Availability is checked twice, once with an error slot and once without. The slot is preset to a
// marker, which shows that success writes nothing into it.
TEST(PresetSchema, CompilesFromTheEmbeddedText)
{
    QString error = QStringLiteral("untouched");
    EXPECT_TRUE(checkPresetSchemaAvailable(&error));
    EXPECT_EQ(error, QStringLiteral("untouched"));
    EXPECT_TRUE(presetSchemaAvailable());

    // The schema text is embedded as a data pointer and a length rather than a terminated string,
    // so its bytes are copied with the explicit length.
    PresetSchemaText text;
    ASSERT_TRUE(embeddedPresetSchemaText(&text));
    const QByteArray bytes(text.data, int(text.length));
    // The embedded text is a single line, which the compact round trip below also requires.
    EXPECT_FALSE(bytes.contains('\n'));
    const QJsonObject schema = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ(schema.value(QStringLiteral("$id")).toString(), QString::fromLatin1(kPresetSchemaId));
    EXPECT_EQ(schema.value(QStringLiteral("title")).toString(), QStringLiteral("Zentrel Preset"));
    EXPECT_EQ(schema.value(QStringLiteral("$schema")).toString(),
              QStringLiteral("https://json-schema.org/draft/2020-12/schema"));
    EXPECT_EQ(schema.value(QStringLiteral("$comment")).toString(),
              QStringLiteral("Structural and static precheck only. Complete validation requires Zentrel Editor or "
                             "zt-sim --validate-only."));
    EXPECT_EQ(schema.value(QStringLiteral("required")).toArray(),
              (QJsonArray{QStringLiteral("version"), QStringLiteral("rows")}));
    EXPECT_EQ(schema.value(QStringLiteral("x-zentrel-requires-semantic-validation")), QJsonValue(true));
    // Compact: the text is its own compact form, members in ascending order.
    EXPECT_EQ(QJsonDocument(schema).toJson(QJsonDocument::Compact), bytes);
}

TEST(PresetSchema, ViolationMessageNamesLocationSchemaKeywordAndReason)
{
    QString error;
    // The full message for a wrong version: location, schema id, keyword and the validator's own
    // reason, joined in the fixed wording that the regex in validated() expects.
    EXPECT_FALSE(validatePresetJson(QJsonDocument::fromJson(R"({"version":2,"rows":[]})"), &error));
    EXPECT_EQ(error, QStringLiteral("Preset JSON failed schema validation at /version against "
                                    "https://www.varnek.example/schemas/zentrel-preset-v1.schema.json with keyword "
                                    "const: Failed to match expected value set by 'const' constraint."));
}

TEST(PresetSchema, AValidDocumentLeavesTheErrorTextAlone)
{
    QString error = QStringLiteral("untouched");
    // The second call passes no error slot, which must also be accepted on success.
    EXPECT_TRUE(validatePresetJson(QJsonDocument::fromJson(R"({"version":1,"rows":[]})"), &error));
    EXPECT_EQ(error, QStringLiteral("untouched"));
    EXPECT_TRUE(validatePresetJson(QJsonDocument::fromJson(R"({"version":1,"rows":[]})")));
}

// Each document breaks exactly one rule. Its expected pointer and keyword pin down where the
// validator stopped and which rule stopped it.
TEST(PresetSchema, BadDocumentsFailAtTheirFirstViolation)
{
    struct Case
    {
        // Printed by SCOPED_TRACE, so a failure names its case.
        const char *name;
        const char *json;
        // A JSON pointer into the document. "#" stands for the root, as in the missing-member and
        // extra-member cases.
        const char *pointer;
        const char *keyword;
    };
    // Notes on some cases. A version of "1" fails const because const compares types as well.
    // "transpose" fails the enum because type names are case-sensitive. In "pointer escapes", JSON
    // Pointer escaping turns "/" into "~1" and "~" into "~0", so key "a/b~c" appears as "a~1b~0c".
    // "second row at fault" checks that the array index reaches the pointer.
    const Case cases[] = {
        {"no rows", R"({"version":1})", "#", "required"},
        {"no version", R"({"rows":[]})", "#", "required"},
        {"version 2", R"({"version":2,"rows":[]})", "/version", "const"},
        {"version as text", R"({"version":"1","rows":[]})", "/version", "const"},
        {"root member outside the list", R"({"version":1,"rows":[],"extra":true})", "#", "additionalProperties"},
        {"other schema id", R"({"$schema":"https://other/x.json","version":1,"rows":[]})", "/$schema", "const"},
        {"description not text", R"({"version":1,"rows":[],"description":5})", "/description", "type"},
        {"usbFilters not an array", R"({"version":1,"rows":[],"usbFilters":{}})", "/usbFilters", "type"},
        {"rows not an array", R"({"version":1,"rows":{}})", "/rows", "type"},
        {"port names outside inputs and outputs", R"({"version":1,"rows":[],"portNames":{"inputs":{},"ports":{}}})",
         "/portNames", "additionalProperties"},
        {"port name not text", R"({"version":1,"rows":[],"portNames":{"inputs":{"MIDI A":5}}})",
         "/portNames/inputs/MIDI A", "type"},
        {"pointer escapes", R"({"version":1,"rows":[],"portNames":{"outputs":{"a/b~c":[]}}})",
         "/portNames/outputs/a~1b~0c", "type"},
        {"row without rowType", R"({"version":1,"rows":[{"comment":"x"}]})", "/rows/0", "required"},
        {"unknown rowType", R"({"version":1,"rows":[{"rowType":"table"}]})", "/rows/0/rowType", "enum"},
        {"empty comment", R"({"version":1,"rows":[{"rowType":"comment","comment":""}]})", "/rows/0/comment",
         "minLength"},
        {"comment row with pipes", R"({"version":1,"rows":[{"rowType":"comment","comment":"x","pipes":[]}]})",
         "/rows/0", "additionalProperties"},
        {"comment row without comment", R"({"version":1,"rows":[{"rowType":"comment"}]})", "/rows/0", "required"},
        {"pipeline without pipes", R"({"version":1,"rows":[{"rowType":"pipeline","pipes":[]}]})",
         "/rows/0/pipes", "minItems"},
        {"row number too big", R"({"version":1,"rows":[{"rowType":"pipeline","row":65536,"pipes":[{"type":"Input"}]}]})",
         "/rows/0/row", "maximum"},
        {"pipe without type", R"({"version":1,"rows":[{"rowType":"pipeline","pipes":[{}]}]})",
         "/rows/0/pipes/0", "required"},
        {"Micro Scale", R"({"version":1,"rows":[{"rowType":"pipeline","pipes":[{"type":"Micro Scale"}]}]})",
         "/rows/0/pipes/0/type", "enum"},
        {"Unknown", R"({"version":1,"rows":[{"rowType":"pipeline","pipes":[{"type":"Unknown"}]}]})",
         "/rows/0/pipes/0/type", "enum"},
        {"type in other case", R"({"version":1,"rows":[{"rowType":"pipeline","pipes":[{"type":"transpose"}]}]})",
         "/rows/0/pipes/0/type", "enum"},
        {"Transpose beyond 127",
         R"({"version":1,"rows":[{"rowType":"pipeline","pipes":[{"type":"Transpose","parameters":{"semitones":128}}]}]})",
         "/rows/0/pipes/0/parameters/semitones", "maximum"},
        {"Transpose with a product",
         R"({"version":1,"rows":[{"rowType":"pipeline","pipes":[{"type":"Transpose","product":{"manufacturer":"A","name":"B"}}]}]})",
         "/rows/0/pipes/0", "additionalProperties"},
        {"unknown parameter key",
         R"({"version":1,"rows":[{"rowType":"pipeline","pipes":[{"type":"Transpose","parameters":{"shift":1}}]}]})",
         "/rows/0/pipes/0/parameters", "additionalProperties"},
        {"fraction where an integer belongs",
         R"({"version":1,"rows":[{"rowType":"pipeline","pipes":[{"type":"Transpose","parameters":{"semitones":1.5}}]}]})",
         "/rows/0/pipes/0/parameters/semitones", "type"},
        {"address of a single number",
         R"({"version":1,"rows":[{"rowType":"pipeline","pipes":[{"type":"Input","address":[[1]]}]}]})",
         "/rows/0/pipes/0/address/0", "minItems"},
        {"broken not a boolean",
         R"({"version":1,"rows":[{"rowType":"pipeline","pipes":[{"type":"Input","broken":1}]}]})",
         "/rows/0/pipes/0/broken", "type"},
        {"product with an empty name",
         R"({"version":1,"rows":[{"rowType":"pipeline","pipes":[{"type":"CC","product":{"manufacturer":"A","name":""}}]}]})",
         "/rows/0/pipes/0/product/name", "minLength"},
        {"product without a name",
         R"({"version":1,"rows":[{"rowType":"pipeline","pipes":[{"type":"CC NRPN","product":{"manufacturer":"A"}}]}]})",
         "/rows/0/pipes/0/product", "required"},
        {"mapping channel 0",
         R"({"version":1,"rows":[{"rowType":"pipeline","pipes":[{"type":"Input","mappings":[{"channel":0}]}]}]})",
         "/rows/0/pipes/0/mappings/0/channel", "minimum"},
        {"mapping range of one",
         R"({"version":1,"rows":[{"rowType":"pipeline","pipes":[{"type":"Input","mappings":[{"range":[1]}]}]}]})",
         "/rows/0/pipes/0/mappings/0/range", "minItems"},
        {"mapping range beyond 127",
         R"({"version":1,"rows":[{"rowType":"pipeline","pipes":[{"type":"Input","mappings":[{"range":[0,128]}]}]}]})",
         "/rows/0/pipes/0/mappings/0/range/1", "maximum"},
        {"mapping id 0",
         R"({"version":1,"rows":[{"rowType":"pipeline","pipes":[{"type":"Input","mappings":[{"mappingId":0}]}]}]})",
         "/rows/0/pipes/0/mappings/0/mappingId", "minimum"},
        {"mapping member outside the list",
         R"({"version":1,"rows":[{"rowType":"pipeline","pipes":[{"type":"Input","mappings":[{"target":1}]}]}]})",
         "/rows/0/pipes/0/mappings/0", "additionalProperties"},
        {"second row at fault",
         R"({"version":1,"rows":[{"rowType":"comment","comment":"ok"},{"rowType":"comment","comment":""}]})",
         "/rows/1/comment", "minLength"},
        {"range list too long",
         R"({"version":1,"rows":[{"rowType":"pipeline","pipes":[{"type":"Note Range Filter","parameters":{"ranges":[1,2,3,4,5,6,7,8,9,10]}}]}]})",
         "/rows/0/pipes/0/parameters/ranges", "maxItems"},
    };
    // Every case must fail. Pointer and keyword must match exactly, and the full message is
    // streamed to help with a mismatch.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = validated(c.json);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.pointer, QString::fromLatin1(c.pointer)) << outcome.message.toStdString();
        EXPECT_EQ(outcome.keyword, QString::fromLatin1(c.keyword)) << outcome.message.toStdString();
    }
}

// Documents that must pass. They include members in any order, free-form usbFilters content, empty
// description and port names, and a whitespace-only comment and manufacturer (only an empty string
// fails minLength). They also include boundary values such as row 0, address 65535, channel 16,
// slot 127, semitones -127, and an empty parameters object.
TEST(PresetSchema, MembersTheImportIgnoresPass)
{
    const char *cases[] = {
        R"({"version":1,"rows":[]})",
        R"({"$schema":"https://www.varnek.example/schemas/zentrel-preset-v1.schema.json","description":"","rows":[],"version":1})",
        R"({"version":1,"rows":[],"name":"Live set","usbFilters":[1,{"a":[]}],"description":"d"})",
        R"({"version":1,"rows":[],"portNames":{"inputs":{"MIDI A":"Keys","anything":""},"outputs":{}}})",
        R"({"version":1,"rows":[{"rowType":"comment","comment":" ","row":0}]})",
        R"({"version":1,"rows":[{"rowType":"pipeline","row":3,"columnCount":2,"pipes":[{"type":"Input","address":[[0,1],[2,65535]],"broken":false}]}]})",
        R"({"version":1,"rows":[{"rowType":"pipeline","pipes":[{"type":"Input","mappings":[{"mappingId":3}]}]}]})",
        R"({"version":1,"rows":[{"rowType":"pipeline","pipes":[{"type":"Input","mappings":[{"slot":127,"parameter":"bypass","port":"MIDI A","channel":16,"range":[0,127],"mode":"Scale","source":"CC","skipPipelineProcessing":true}]}]}]})",
        R"({"version":1,"rows":[{"rowType":"pipeline","pipes":[{"type":"CC RPN","product":{"manufacturer":" ","name":"x"}}]}]})",
        R"({"version":1,"rows":[{"rowType":"pipeline","pipes":[{"type":"Transpose","parameters":{"semitones":-127}}]}]})",
        R"({"version":1,"rows":[{"rowType":"pipeline","pipes":[{"type":"Transpose","parameters":{}}]}]})",
    };
    // Each document is traced by its own text, and a failure prints the validator's message.
    for (const char *json : cases) {
        SCOPED_TRACE(json);
        const Outcome outcome = validated(json);
        EXPECT_TRUE(outcome.ok) << outcome.message.toStdString();
    }
}

// The rules by which one parameter's admissibility or bounds follow another's value, each on
// both sides; an absent controlling parameter counts as its default.
TEST(PresetSchema, DependentParameterRules)
{
    // One pipe of the given type with the given parameters, expected to pass or to fail at one
    // parameter.
    struct Case
    {
        const char *name;
        const char *type;
        const char *parameters;
        // Appended to "/rows/0/pipes/0/parameters/", so "ranges/0" names the first element of that
        // array.
        const char *failingKey; // null: passes
        const char *keyword;
    };
    // Each rule appears on both sides. "CC 7-bit by default" has no resolution, so the default
    // applies and max 200 fails maximum. With "14Bit", 200 passes and 16384 fails. The "not"
    // keyword marks a parameter refused outright under the controlling value, for example decay
    // when trigger is not noteOff, or an id on a pitch-bend Equalizer.
    const Case cases[] = {
        {"CC 7-bit by default", "CC", R"({"max":200})", "max", "maximum"},
        {"CC 7-bit", "CC", R"({"resolution":"7BitLSB","min":128})", "min", "maximum"},
        {"CC 14-bit", "CC", R"({"resolution":"14Bit","max":200})", nullptr, nullptr},
        {"CC 14-bit bound", "CC", R"({"resolution":"14Bit","max":16384})", "max", "maximum"},
        {"CC modifier member", "CC", R"({"useIncomingCh":true,"max":100})", nullptr, nullptr},
        {"RPN 14-bit by default", "CC RPN", R"({"max":16383})", nullptr, nullptr},
        {"NRPN 7-bit", "CC NRPN", R"({"resolution":"7BitMSB","max":128})", "max", "maximum"},
        {"NRPN modifier members", "CC NRPN", R"({"valueCoarseCC":127,"valueFineCCEnabled":true})", nullptr, nullptr},
        {"Chance synced by default", "Chance", R"({"period":"1/4"})", nullptr, nullptr},
        {"Chance unsynced takes a number", "Chance", R"({"sync":false,"period":250.5})", nullptr, nullptr},
        {"Chance unsynced refuses a period", "Chance", R"({"sync":false,"period":"1/4"})", "period", "type"},
        {"Chance synced refuses a number", "Chance", R"({"sync":true,"period":250})", "period", "enum"},
        {"Chance synced refuses a division", "Chance", R"({"period":"1/16\u2022"})", "period", "enum"},
        {"Repeater quantized takes a division", "Note Repeater", R"({"noteLength":"1/16\u2022"})", nullptr, nullptr},
        {"Repeater quantized refuses a number", "Note Repeater", R"({"noteLength":100})", "noteLength", "enum"},
        {"Repeater free length", "Note Repeater", R"({"quantizeNoteEnds":false,"noteLength":12500})", nullptr,
         nullptr},
        {"Arpeggiator free length bound", "Arpeggiator", R"({"quantizeNoteEnds":false,"noteLength":0.5})",
         "noteLength", "minimum"},
        {"Delay synced", "Delay", R"({"delayTime":"1 bar","noteLength":"1/8"})", nullptr, nullptr},
        {"Delay unsynced", "Delay", R"({"sync":false,"delayTime":0,"noteLength":62500})", nullptr, nullptr},
        {"Delay unsynced refuses a division", "Delay", R"({"sync":false,"delayTime":"1 bar"})", "delayTime", "type"},
        {"Note Length decay without note-off", "Note Length", R"({"decay":100})", "decay", "not"},
        {"Note Length decay on note-off", "Note Length", R"({"trigger":"noteOff","decay":100})", nullptr, nullptr},
        {"Note Length free length", "Note Length", R"({"sync":false,"length":60000})", nullptr, nullptr},
        {"Note Length free length is whole", "Note Length", R"({"sync":false,"length":1.5})", "length", "type"},
        {"Limiter id", "Limiter", R"({"id":127})", nullptr, nullptr},
        {"Limiter channel pressure id", "Limiter", R"({"kind":"channelPressure","id":17})", "id", "maximum"},
        {"Rescale channel pressure id", "Rescale", R"({"kind":"channelPressure","id":0})", "id", "minimum"},
        {"Rescale channel pressure channel", "Rescale", R"({"kind":"channelPressure","id":16})", nullptr, nullptr},
        {"Randomizer CC by default", "Randomizer", R"({"CC":1})", "CC", "not"},
        {"Randomizer CC value", "Randomizer", R"({"parameter":"CCValue","CC":1})", nullptr, nullptr},
        {"Randomizer steps", "Randomizer", R"({"parameter":"pitchCents","stepsPerOctave":12})", "stepsPerOctave",
         "not"},
        {"Randomizer octave steps", "Randomizer", R"({"parameter":"pitchOctaves","stepsPerOctave":12})", nullptr,
         nullptr},
        {"Equalizer id by default", "Equalizer", R"({"id":1})", "id", "not"},
        {"Equalizer channel by default", "Equalizer", R"({"anyChannel":true})", "anyChannel", "not"},
        {"Equalizer controller id", "Equalizer", R"({"kind":"controlChange","anyId":false,"id":7})", nullptr, nullptr},
        {"Equalizer pitch bend channel", "Equalizer", R"({"kind":"pitchBend","channel":16})", nullptr, nullptr},
        {"Equalizer pitch bend id", "Equalizer", R"({"kind":"pitchBend","id":1})", "id", "not"},
        {"LFO sample and hold depth", "CC LFO", R"({"mode":"activeMod","waveform":"sampleAndHold","depth":201})",
         "depth", "maximum"},
        {"LFO free sample and hold depth", "CC LFO", R"({"mode":"freeRunning","waveform":"sampleAndHold","depth":255})",
         nullptr, nullptr},
        {"LFO modulating sine depth", "CC LFO", R"({"mode":"passiveMod","waveform":"sine","depth":255})", nullptr,
         nullptr},
        {"LFO synced rate", "CC LFO", R"({"syncToBPM":true,"rate":"1/4"})", nullptr, nullptr},
        {"LFO synced rate refuses a number", "CC LFO", R"({"syncToBPM":true,"rate":1})", "rate", "enum"},
        {"LFO free rate", "CC LFO", R"({"rate":30})", nullptr, nullptr},
        {"LFO free rate bound", "CC LFO", R"({"rate":0.0001})", "rate", "minimum"},
        // The editor keeps a source when the input type changes to one that does not offer it.
        {"Transform clock keeps a data source", "Transform",
         R"({"inputType":"clock","outputData1Source":"inputData1","outputChannelSource":"incomingChannel"})", nullptr,
         nullptr},
        {"Transform unknown source", "Transform", R"({"outputData2Source":"inputData3"})", "outputData2Source",
         "enum"},
        {"Transform unknown event kind", "Transform", R"({"outputType":"sysex"})", "outputType", "enum"},
        {"Note to Degree note keys", "Note to Degree", R"({"C":0,"B":1000})", nullptr, nullptr},
        {"Note to Degree note key floor", "Note to Degree", R"({"C":-2})", "C", "minimum"},
        {"Note to Degree reversed", "Note to Degree", R"({"type":"Degree to Note","C":0})", "C", "not"},
        {"Degree to Note note keys", "Degree to Note", R"({"C":0})", "C", "not"},
        {"Degree to Note reversed", "Degree to Note", R"({"type":"Note to Degree","C":0,"XV":11})", nullptr, nullptr},
        {"Degree bound", "Degree to Note", R"({"XV":12})", "XV", "maximum"},
        {"Channel range pair", "Channel Range Filter", R"({"ranges":[1,[2,16]]})", nullptr, nullptr},
        {"Channel range 0", "Channel Range Filter", R"({"ranges":[0]})", "ranges/0", "minimum"},
        {"Clock beat", "Clock", R"({"beatDuration":"16","BPM":0.1})", nullptr, nullptr},
        {"Clock beat as number", "Clock", R"({"beatDuration":16})", "beatDuration", "enum"},
    };
    // Each case is traced by name; the expected pointer is built from the failing key.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case text is parsed with Qt; its result is not checked separately, and the emptiness
        // check below catches a case that did not parse.
        const QJsonObject parameters = QJsonDocument::fromJson(QByteArray(c.parameters)).object();
        // presetWithPipe drops an empty object, so a case that parsed to nothing would test only
        // the bare type; this stops the case instead.
        ASSERT_FALSE(parameters.isEmpty());
        const Outcome outcome = validated(presetWithPipe(QString::fromLatin1(c.type), parameters));
        // A null failing key means the preset must validate.
        if (!c.failingKey) {
            EXPECT_TRUE(outcome.ok) << outcome.message.toStdString();
            continue;
        }
        EXPECT_FALSE(outcome.ok);
        // Both the location and the keyword must match, so a failure caused by some other rule is
        // caught.
        EXPECT_EQ(outcome.pointer, QStringLiteral("/rows/0/pipes/0/parameters/") + QString::fromLatin1(c.failingKey))
            << outcome.message.toStdString();
        EXPECT_EQ(outcome.keyword, QString::fromLatin1(c.keyword)) << outcome.message.toStdString();
    }
}

// Every default record is exported and validated. Micro Scale is the one type the schema's type
// enum refuses, so for it the location and keyword of that refusal are checked instead.
TEST(PresetSchema, EveryKindsDefaultPipeValidatesButMicroScale)
{
    // Registered before any record is exported.
    registerValueTypes();
    for (const pipefixtures::DefaultPipe &kind : pipefixtures::defaultPipes()) {
        SCOPED_TRACE(kind.name);
        // The exported parameters go into the one-row preset under the type name the schema
        // expects.
        const QJsonDocument document = presetWithPipe(typeOf(kind), exported(kind.record));
        const Outcome outcome = validated(document);
        if (typeOf(kind) == QStringLiteral("Micro Scale")) {
            EXPECT_FALSE(outcome.ok);
            EXPECT_EQ(outcome.keyword, QStringLiteral("enum"));
            EXPECT_EQ(outcome.pointer, QStringLiteral("/rows/0/pipes/0/type"));
        } else {
            // On failure the whole compact preset is printed next to the message.
            EXPECT_TRUE(outcome.ok) << outcome.message.toStdString() << "\n" << compact(document);
        }
    }
}

// Three violations in one document: the version, an empty comment and an extra root member. The
// message must report exactly one of them and contain no combined text from the validator, which
// shows that it stops at the first.
TEST(PresetSchema, OnlyTheFirstOfSeveralViolationsIsReported)
{
    const Outcome outcome =
        validated(R"({"version":2,"rows":[{"rowType":"comment","comment":""}],"extra":1})");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message.count(QStringLiteral("Preset JSON failed schema validation")), 1);
    EXPECT_FALSE(outcome.pointer.isEmpty());
    EXPECT_FALSE(outcome.message.contains(QStringLiteral("Failed to validate against schema associated")));
}

// The label is put into the prefix "Failed to parse <label>: ", followed by a reason that must not
// be empty.
TEST(PresetSchema, ParserFailuresNameTheirLabel)
{
    nlohmann::json value;
    QString error;
    // A document cut off after a key's colon.
    EXPECT_FALSE(parseJsonForSchema(QByteArray("{\"version\":"), QStringLiteral("preset JSON"), &value, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Failed to parse preset JSON: "))) << error.toStdString();
    EXPECT_GT(error.size(), QStringLiteral("Failed to parse preset JSON: ").size());

    // A lone 0xFF byte inside a string is not valid UTF-8, so parsing fails even though the
    // structure is complete.
    EXPECT_FALSE(parseJsonForSchema(QByteArray("{\"a\":\"\xff\"}"), QStringLiteral("x"), &value, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Failed to parse x: "))) << error.toStdString();

    // On success no error slot is needed, and numbers come through as doubles: element 1 reads
    // 2.5.
    ASSERT_TRUE(parseJsonForSchema(QByteArray(R"({"a":[1,2.5,"t"]})"), QStringLiteral("x"), &value, nullptr));
    EXPECT_EQ(value["a"][1].get<double>(), 2.5);
}

// Values the pipe JSON codec can export, beyond the defaults: from each kind's default record, a
// seeded walk of single-parameter edits (each value taken from the parameter's own metadata:
// bounds, a value between, every listed option, both booleans), every record on the way exported
// and checked against the schema. The schema must take whatever the editor itself writes.
TEST(PresetSchema, EveryRecordTheCodecWritesValidates)
{
    // Needed before the codec exports or imports records.
    registerValueTypes();
    std::vector<pipefixtures::DefaultPipe> kinds = pipefixtures::defaultPipes();
    // These five kinds get a second variant with the modifier flag set, so the walk also covers
    // their modifier records. Each copy keeps its name, so the trace shows the same name twice.
    for (const char *name : {"Clock", "CC Table", "CC", "CC RPN", "CC NRPN"}) {
        for (const pipefixtures::DefaultPipe &kind : pipefixtures::defaultPipes()) {
            if (QByteArray(kind.name) != name)
                continue;
            pipefixtures::DefaultPipe modifier = kind;
            pipe_set_modifier_flag(&modifier.record, 1);
            kinds.push_back(modifier);
        }
    }

    // The fixed seed makes the walk the same on every run. pick returns 0 to count-1 inclusive;
    // between returns a real number in [low, high).
    std::mt19937 random(31);
    auto pick = [&random](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    auto between = [&random](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };

    for (const pipefixtures::DefaultPipe &kind : kinds) {
        // Micro Scale is skipped because the schema refuses its type whatever its parameters are.
        if (QByteArray(kind.name) == "Micro Scale")
            continue;
        SCOPED_TRACE(kind.name);
        // Carried across steps: each accepted edit becomes the base for the next, so edits build
        // on one another.
        pipe_t record = kind.record;
        int edits = 0;
        // Sixty steps per kind. The metadata is exported again at each step because the record may
        // have changed since the last one.
        for (int step = 0; step < 60; ++step) {
            QJsonArray metadata;
            QString error;
            ASSERT_TRUE(exportPipeParameterMetadata(0, nullptr, nullptr, nullptr, record, &metadata, &error))
                << error.toStdString();
            std::vector<QJsonObject> editable;
            for (const QJsonValue entry : metadata) {
                const QJsonObject e = entry.toObject();
                // Skips live-only entries, entries whose jsonExportable is false, and buttons. An
                // absent jsonExportable counts as exportable, because only an explicit false is
                // compared against.
                if (!e.value(QStringLiteral("liveOnly")).toBool() && e.value(QStringLiteral("jsonExportable")) != false &&
                    e.value(QStringLiteral("valueKind")) != QStringLiteral("button"))
                    editable.push_back(e);
            }
            // Every kind must have something editable, or the walk could not proceed.
            ASSERT_FALSE(editable.empty());
            const QJsonObject e = editable[size_t(pick(int(editable.size())))];
            const QString kindName = e.value(QStringLiteral("valueKind")).toString();
            const double low = e.value(QStringLiteral("minimum")).toDouble();
            const double high = e.value(QStringLiteral("maximum")).toDouble();
            QJsonValue value;
            if (kindName == QStringLiteral("boolean")) {
                // Both booleans are reached through pick(2).
                value = pick(2) == 1;
            } else if (kindName == QStringLiteral("enum")) {
                const QJsonArray options = e.value(QStringLiteral("enum")).toArray();
                // Any listed option, chosen uniformly.
                value = options.at(pick(int(options.size())));
            } else if (kindName == QStringLiteral("port")) {
                // Port parameters always get the same fixed name.
                value = QStringLiteral("USB C");
            } else if (kindName == QStringLiteral("range")) {
                // Range parameters always get the low end as a single value, and sometimes also
                // the pair [low+1, high].
                QJsonArray ranges;
                const int lowEnd = int(low);
                ranges.append(lowEnd);
                if (pick(2))
                    ranges.append(QJsonArray{lowEnd + 1, int(high)});
                value = ranges;
            } else if (e.value(QStringLiteral("jsonType")) == QStringLiteral("integer")) {
                const int choice = pick(4);
                // Integers take the bounds, a rounded value between them, or -1. The import may
                // refuse -1, and then the record stays as it was.
                value = choice == 0 ? low : choice == 1 ? high : choice == 2 ? -1.0 : double(qRound(between(low, high)));
            } else {
                const int choice = pick(3);
                // Other numbers take either bound or a real value between them.
                value = choice == 0 ? low : choice == 1 ? high : between(low, high);
            }
            pipefixtures::FakePipeDocument document;
            pipe_t next;
            // Imports a single-key object over the current record. The last argument passes
            // whether the record is a source. A refused edit leaves the record unchanged and is
            // not counted.
            if (importPipeJson(0, &document, nullptr, nullptr, record,
                               QJsonObject{{e.value(QStringLiteral("key")).toString(), value}}, &next, nullptr,
                               &error, record.isSource())) {
                record = next;
                ++edits;
            }
            // Every step is exported and validated, including steps whose edit was refused, so the
            // record that is carried on is always checked.
            const QJsonDocument preset = presetWithPipe(typeOf(kind), exported(record));
            const Outcome outcome = validated(preset);
            ASSERT_TRUE(outcome.ok) << outcome.message.toStdString() << "\n" << compact(preset);
        }
        // More than ten accepted edits out of sixty, so the walk really moved away from the
        // default.
        EXPECT_GT(edits, 10);
    }
}

} // namespace
