/*
 * Tests the JSON form of pipe parameters and mappings. exportPipeJson writes a record's parameters
 * as an object keyed by machine keys, importPipeJson applies such an object to a copy of a record,
 * and the per-value functions convert single editor values in each direction. The probe registries
 * provide kinds with a few parameters kept in the bits of word0, some hidden, some unavailable and
 * some sharing a key. Imports run against a fake document, because import refuses to work without
 * a pipeline model. Their output record is prefilled with 0xEE, so a failed import can be seen to
 * leave it unwritten.
 */
#include "probekind.h"
#include "support/pipefixtures.h"

#include "pipecore/records_basic.h"
#include "pipecore/records_clock.h"
#include "pipes/editorpipefactory.h"
#include "pipes/jsontextwriter.h"
#include "pipes/mappinghelpers.h"
#include "pipes/pipejson.h"
#include "pipes/pipetypenames.h"
#include "pipes/valuetypes.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_pipejson_test {

namespace {

using pipefixtures::DefaultPipe;
using pipefixtures::FakePipeDocument;
using probekind::probeRecord;

// Serializes an array or an object compactly, for comparisons and failure messages. Any other
// value becomes an empty object, because toObject() of a non-object is empty.
std::string compact(const QJsonValue &value)
{
    QJsonDocument document;
    if (value.isArray())
        document.setArray(value.toArray());
    else
        document.setObject(value.toObject());
    return QJsonDocument(document).toJson(QJsonDocument::Compact).toStdString();
}

QJsonObject parse(const char *text)
{
    // Text that does not parse as a JSON object yields an empty object.
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The record with the bytes the staging store owns cleared: a source's row index and list link
// (bytes 1-2), a timed pipe's list link (byte 2) and the next pipe (byte 11).
pipe_t withoutLinks(pipe_t p)
{
    // Takes a copy, so the caller's record keeps its links. Clearing them on both sides lets the
    // round trip compare the remaining bytes one for one.
    if (p.isSource())
        p.bytes[1] = 0;
    if (p.hasSourceLink())
        p.bytes[2] = 0;
    p.bytes[11] = 0;
    return p;
}

// Uses EXPECT rather than ASSERT, so a failing export is reported with its error text and the test
// carries on with whatever parameters were written. The tests pass a registry only for probe
// kinds.
QJsonObject exported(const pipe_t &record, const EditorPipeRegistry *registry = nullptr)
{
    QJsonObject parameters;
    QString error;
    EXPECT_TRUE(exportPipeJson(0, nullptr, nullptr, nullptr, record, &parameters, nullptr, nullptr, &error, registry))
        << error.toStdString();
    return parameters;
}

struct Imported
{
    bool ok = false;
    pipe_t record = {};
    QString error;
};

Imported imported(const pipe_t &record, const QJsonObject &parameters, const EditorPipeRegistry *registry = nullptr,
                  bool keepGeneratorAsSource = true)
{
    // A fresh document for each call, because import fails with a fixed error when no document is
    // given.
    FakePipeDocument document;
    Imported result;
    // Fills the output with 0xEE, so a test can tell an untouched output from one the import
    // wrote. Byte 0 still holding 0xEE after a failure shows that nothing was imported.
    std::memset(result.record.bytes, 0xEE, sizeof result.record.bytes);
    result.ok = importPipeJson(0, &document, nullptr, nullptr, record, parameters, &result.record, nullptr,
                               &result.error, keepGeneratorAsSource, registry);
    return result;
}

TEST(PipeJson, EveryKindsDefaultPipeRoundTrips)
{
    registerValueTypes();
    for (const DefaultPipe &kind : pipefixtures::defaultPipes()) {
        SCOPED_TRACE(kind.name);
        const QJsonObject parameters = exported(kind.record);
        EXPECT_FALSE(parameters.isEmpty());
        EXPECT_EQ(parameters.value(QStringLiteral("bypass")), QJsonValue(false));

        // Sources are imported as sources, so the round trip does not stage a generator as a
        // modifier.
        const Imported back = imported(kind.record, parameters, nullptr, kind.record.isSource());
        ASSERT_TRUE(back.ok) << back.error.toStdString() << " " << compact(parameters);
        // Exporting the imported record must give back the same object, so no parameter drifts on
        // the way through.
        EXPECT_EQ(exported(back.record), parameters) << compact(exported(back.record));
        // Byte for byte, also where a percentage is coarser than the byte behind it (an accent of
        // 128 reads 100%, which would write 127): a byte that reads as the imported value stays.
        EXPECT_EQ(withoutLinks(back.record), withoutLinks(kind.record)) << compact(parameters);
    }
}

// Every exported member given a value of another JSON type, and every integer member a whole
// number far beyond any bound, is refused with a text naming the parameter; nothing is imported.
TEST(PipeJson, EveryKindRefusesWrongTypesAndHugeWholeNumbers)
{
    registerValueTypes();
    for (const DefaultPipe &kind : pipefixtures::defaultPipes()) {
        const QJsonObject parameters = exported(kind.record);
        for (auto it = parameters.begin(); it != parameters.end(); ++it) {
            SCOPED_TRACE(std::string(kind.name) + " " + it.key().toStdString());
            // An empty object is the wrong type for every member, so each member in turn must
            // refuse it.
            const Imported wrongType = imported(kind.record, QJsonObject{{it.key(), QJsonObject{}}});
            EXPECT_FALSE(wrongType.ok);
            EXPECT_TRUE(wrongType.error.startsWith(QStringLiteral("Parameter \""))) << wrongType.error.toStdString();
            EXPECT_EQ(wrongType.record.bytes[0], 0xEE);
            // Only members exported as whole numbers get the size checks. 4294967296 is 2^32,
            // which a 32-bit conversion would wrap to 0; its negative wraps the same way; and
            // 1e300 lies far outside any integer type.
            if (it.value().isDouble() && it.value().toDouble() == std::trunc(it.value().toDouble())) {
                for (const double huge : {4294967296.0, -4294967296.0, 1e300}) {
                    const Imported big = imported(kind.record, QJsonObject{{it.key(), huge}});
                    EXPECT_FALSE(big.ok) << huge;
                    EXPECT_TRUE(big.error.contains(QStringLiteral("is out of range ["))) << big.error.toStdString();
                }
            }
        }
    }
}

// A Note to Degree pipe's note keys have no guard but the range check: a whole number that would
// wrap to 0 in an int conversion must not import as note 0.
TEST(PipeJson, NoteKeysRefuseWholeNumbersThatWrap)
{
    registerValueTypes();
    pipe_t record;
    note_to_degree_init(&record);
    const QJsonObject parameters = exported(record);
    int noteKeys = 0;
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        // Only number members count as note keys here. The final count check confirms that the
        // loop actually tested some.
        if (!it.value().isDouble())
            continue;
        ++noteKeys;
        SCOPED_TRACE(it.key().toStdString());
        const Imported wrapped = imported(record, QJsonObject{{it.key(), 4294967296.0}});
        EXPECT_FALSE(wrapped.ok);
        EXPECT_TRUE(wrapped.error.contains(QStringLiteral("is out of range [")));
    }
    EXPECT_GT(noteKeys, 0);
}

TEST(PipeJson, ImportFailuresNameTheirCause)
{
    registerValueTypes();
    // The Plain probe has switch, gated and hidden parameters, with gated available only while
    // switch is on. It also has a live key that shows up among the mappable keys but is refused on
    // import.
    const EditorPipeRegistry *probe = &probekind::registry<probekind::Plain>();
    struct Case
    {
        const char *name;
        const char *parameters;
        const char *error;
    };
    const Case cases[] = {
        {"unknown keys sorted", R"({"zeta": 1, "Alpha": 2, "alpha": 3, "switch": true})",
         "Unknown or unavailable pipe parameters: Alpha, alpha, zeta"},
        {"live only", R"({"live": true})", "Unknown or unavailable pipe parameters: live"},
        {"unavailable", R"({"gated": true})", "Unknown or unavailable pipe parameters: gated"},
        {"wrong type", R"({"switch": 1})", "Parameter \"Switch\" expects true or false."},
    };
    // Unknown keys are listed in code-point order, uppercase first, and known keys such as switch
    // are left out. gated on its own is unavailable because the probe record has switch off. Each
    // failure leaves the output's first byte at 0xEE.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Imported result = imported(probeRecord(), parse(c.parameters), probe);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error.toStdString(), c.error);
        EXPECT_EQ(result.record.bytes[0], 0xEE);
    }

    pipe_t untouched = {};
    QString error;
    // A null document is refused with its own error.
    EXPECT_FALSE(importPipeJson(0, nullptr, nullptr, nullptr, probeRecord(), {}, &untouched, nullptr, &error, true));
    EXPECT_EQ(error, QStringLiteral("JSON pipe import requires an active pipeline model."));
}

TEST(PipeJson, PrerequisitesAreAppliedFirst)
{
    registerValueTypes();
    const EditorPipeRegistry *probe = &probekind::registry<probekind::Plain>();
    // Cleared first so that the log holds only this import's calls.
    probekind::setValueLog().clear();
    const Imported result = imported(probeRecord(), parse(R"({"gated": true, "switch": true, "hidden": true})"), probe);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    // Bits 0, 1 and 2 of word0 hold switch, gated and hidden here, so setting all three gives
    // 0b111.
    EXPECT_EQ(pipe_get_word0(&result.record), 0b111);
    // "gated" waits for "switch", which reshapes the list and so ends the first pass; the second
    // pass goes in list order.
    EXPECT_EQ(probekind::setValueLog(), QStringList({"switch", "gated", "hidden"}));

    // A member the object leaves out keeps the incoming record's value.
    const Imported kept = imported(probeRecord(0b1000), parse(R"({"switch": true})"), probe);
    ASSERT_TRUE(kept.ok);
    // Bit 3 of the incoming record survives and switch adds bit 0: 0b1000 | 0b0001 = 0b1001.
    EXPECT_EQ(pipe_get_word0(&kept.record), 0b1001);
}

TEST(PipeJson, NotExportedParametersStillImport)
{
    registerValueTypes();
    const EditorPipeRegistry *probe = &probekind::registry<probekind::Plain>();
    // From 0b0101 the export shows switch on and gated off but leaves hidden out, even though its
    // bit is set. hidden still imports, and setting it alone gives bit 2.
    const QJsonObject parameters = exported(probeRecord(0b0101), probe);
    EXPECT_EQ(compact(parameters), R"({"bypass":false,"gated":false,"switch":true})");
    const Imported result = imported(probeRecord(), parse(R"({"hidden": true})"), probe);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(pipe_get_word0(&result.record), 0b100);

    // The real kinds' preset choices are not exported but import.
    pipe_t lookup;
    note_to_degree_init(&lookup);
    EXPECT_FALSE(exported(lookup).contains(QStringLiteral("preset")));
}

TEST(PipeJson, GeneratorsAreStagedAsModifiersUnlessKeptAsSources)
{
    registerValueTypes();
    pipe_t clock;
    bpm_init(&clock, 0);
    const QJsonObject parameters = exported(clock);
    const Imported kept = imported(clock, parameters, nullptr, true);
    ASSERT_TRUE(kept.ok);
    EXPECT_TRUE(kept.record.isSource());
    const Imported behind = imported(clock, parameters, nullptr, false);
    ASSERT_TRUE(behind.ok) << behind.error.toStdString();
    EXPECT_FALSE(behind.record.isSource());
    EXPECT_TRUE(behind.record.isGeneratorType());
}

TEST(PipeJson, MappableKeysOfTheRecordAndTheResult)
{
    registerValueTypes();
    const EditorPipeRegistry *probe = &probekind::registry<probekind::Plain>();
    MappableKeys keys;
    QJsonObject parameters;
    ASSERT_TRUE(exportPipeJson(0, nullptr, nullptr, nullptr, probeRecord(), &parameters, nullptr, &keys, nullptr, probe));
    // Keys map to parameter indices. With switch off, gated is unavailable, so index 2 is missing
    // from the map.
    const MappableKeys closed{{"bypass", 0}, {"switch", 1}, {"hidden", 3}, {"live", 4}};
    EXPECT_EQ(keys, closed);

    FakePipeDocument document;
    pipe_t result;
    ASSERT_TRUE(importPipeJson(0, &document, nullptr, nullptr, probeRecord(), parse(R"({"switch": true})"), &result,
                               &keys, nullptr, true, probe));
    // The import rewrites the keys for the resulting record, where switch is on and gated becomes
    // mappable at index 2.
    MappableKeys open = closed;
    open.insert(QStringLiteral("gated"), 2);
    EXPECT_EQ(keys, open);

    // The CC kinds list every mappable parameter, available or not.
    pipe_t cc;
    cc_init(&cc, 0);
    const auto editor = createEditorPipe(cc);
    const MappableKeys ccKeys = mappableKeys(*editor, cc);
    // Unlike the probe, the CC kinds keep unavailable mappable parameters in the key map. The
    // count check makes sure at least one such parameter was seen.
    int unavailable = 0;
    for (const IParam *param : editor->params()) {
        if (param->isMappable() && !param->isAvailable(cc)) {
            ++unavailable;
            EXPECT_TRUE(ccKeys.contains(param->key(cc))) << param->key(cc).toStdString();
        }
    }
    EXPECT_GT(unavailable, 0);
}

TEST(PipeJson, ExportFailsOnDuplicateKeys)
{
    registerValueTypes();
    QJsonObject parameters{{"stale", 1}};
    QString error;
    EXPECT_FALSE(exportPipeJson(0, nullptr, nullptr, nullptr, probeRecord(), &parameters, nullptr, nullptr, &error,
                                &probekind::registry<probekind::Dupes>()));
    // The Dupes probe repeats the key twin at parameter index 6. The export fails and clears the
    // object, dropping the stale member placed there beforehand.
    EXPECT_EQ(error, QStringLiteral("Missing or duplicate machine parameter key 'twin' [pipe=%1, paramIndex=6]")
                         .arg(pipeTypeName(probeRecord())));
    EXPECT_TRUE(parameters.isEmpty());
}

TEST(PipeJson, MappingsAreExportedInRecordOrder)
{
    registerValueTypes();
    FakePipeDocument document;
    pipe_t transpose;
    transpose_init(&transpose, 3);
    const pipe_id_t id = document.add(transpose);
    ASSERT_NE(id, 0);
    // Both mappings below target parameter index 1, the sixth argument of packMapping, so both
    // entries name this key.
    const QString key = createEditorPipe(transpose)->params().at(1)->key(transpose);
    // Added first (lower record index) under the higher key.
    ASSERT_NE(document.addMapping(id, 64, packMapping(0, 0, id, 0, 127, 1, 0, 0, false, 0)), 0);
    ASSERT_NE(document.addMapping(id, 7, packMapping(5, 2, id, 10, 100, 1, 2, 3, true, 0)), 0);

    QJsonObject parameters;
    QJsonArray mappings;
    QString error;
    ASSERT_TRUE(exportPipeJson(id, &document, nullptr, nullptr, document.pipeAt(id), &parameters, &mappings, nullptr,
                               &error))
        << error.toStdString();
    const QString expected =
        QStringLiteral(R"([{"channel":1,"mode":"Scale","parameter":"%1","port":"MIDI A","range":[0,127],)"
                       R"("skipPipelineProcessing":false,"slot":64,"source":"CC"},)"
                       R"({"channel":3,"mode":"Clip","parameter":"%1","port":"USB B","range":[10,100],)"
                       R"("skipPipelineProcessing":true,"slot":7,"source":""}])")
            .arg(key);
    // Entries come out in record order, with the slot-64 mapping first. Within each entry the
    // members are sorted by name, as QJsonObject keeps them.
    EXPECT_EQ(compact(mappings), expected.toStdString());

    // Without a document or a pipe id the array is empty.
    mappings = QJsonArray{1};
    ASSERT_TRUE(exportPipeJson(0, &document, nullptr, nullptr, transpose, &parameters, &mappings, nullptr, &error));
    EXPECT_TRUE(mappings.isEmpty());
}

TEST(PipeJson, MappingsNeedOneMappableParameterPerKey)
{
    registerValueTypes();
    struct Case
    {
        const char *name;
        uint8_t target;
        const char *error;
    };
    // In the Twins probe, index 5 is shared by two parameters keyed twin, and index 9 has no
    // parameter, so its key prints empty. Both cases fail the export and leave parameters and
    // mappings empty.
    const Case cases[] = {
        {"two parameters share the key", 5, "Missing or ambiguous mapping machine key 'twin' [pipe=%1, paramIndex=5]"},
        {"no parameter", 9, "Missing or ambiguous mapping machine key '' [pipe=%1, paramIndex=9]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakePipeDocument document;
        const pipe_id_t id = document.add(probeRecord());
        ASSERT_NE(document.addMapping(id, 1, packMapping(0, 0, id, 0, 127, c.target, 0, 0, false, 0)), 0);
        QJsonObject parameters;
        QJsonArray mappings;
        QString error;
        EXPECT_FALSE(exportPipeJson(id, &document, nullptr, nullptr, probeRecord(), &parameters, &mappings, nullptr,
                                    &error, &probekind::registry<probekind::Twins>()));
        EXPECT_EQ(error, QString::fromLatin1(c.error).arg(pipeTypeName(probeRecord())));
        EXPECT_TRUE(parameters.isEmpty());
        EXPECT_TRUE(mappings.isEmpty());
    }
}

// A parameter that only carries a name for the value conversions.
class NamedHandler : public BaseParamHandler
{
public:
    // The name and key appear in every error and warning text of the value tests below. setValue
    // and value return nothing, because those tests pass each value in directly.
    QString name(const pipe_t &, const IParam *) const override { return QStringLiteral("Level"); }
    QString key(const pipe_t &, const IParam *) const override { return QStringLiteral("level"); }
    ParamEdit setValue(const pipe_t &, const IParam *, const QVariant &) const override { return {}; }
    QVariant value(const pipe_t &, const IParam *) const override { return {}; }
};

// A fixed text with the pipe's type name for its %1, if it has one.
std::string withPipe(const char *text, const pipe_t &pipe)
{
    // Fills in %1 with the pipe's type name only where the text has one, so the plain texts,
    // including the empty ones, pass through as written.
    const QString pattern = QString::fromLatin1(text);
    return (pattern.contains(QLatin1String("%1")) ? pattern.arg(pipeTypeName(pipe)) : pattern).toStdString();
}

ComboValue abc(int32_t selected)
{
    // Three options labelled A, B and C, whose JSON tokens are a, b and c. selected is the option
    // index and may lie outside the list.
    return ComboValue({"A", "B", "C"}, {"a", "b", "c"}, selected);
}

TEST(PipeJson, ValuesExportAsNumbersTokensAndLists)
{
    registerValueTypes();
    NamedHandler handler;
    const BaseParam param(1, 0, 1, &handler);
    const pipe_t pipe = probeRecord();
    ComboValue between = abc(1);
    between.nearest = 0; // a stored value nearer to A, shown as B
    struct Case
    {
        const char *name;
        QVariant value;
        QJsonValue json;
        const char *error;
        const char *warning; // the value the form holds in place of the stored one
    };
    const Case cases[] = {
        {"real to two decimals", QVariant::fromValue(RealValue(0.125, 0, 1, 0.01, 2)), 0.13, "", ""},
        {"real half away from zero", QVariant::fromValue(RealValue(-0.125, -1, 1, 0.01, 2)), -0.13, "", ""},
        {"real to no decimals", QVariant::fromValue(RealValue(0.125, 0, 1, 1, 0)), 0, "", ""},
        {"integer", QVariant::fromValue(IntegerValue(-5, -10, 10)), -5, "", ""},
        {"note", QVariant::fromValue(NoteValue(60, 0, 127)), 60, "", ""},
        {"optional note off", QVariant::fromValue(OptionalNoteValue(-1, 0, 127)), -1, "", ""},
        {"port", QVariant::fromValue(PortValue(15)), QStringLiteral("Virtual H"), "", ""},
        {"boolean", QVariant::fromValue(BoolValue(true)), true, "", ""},
        {"choice token", QVariant::fromValue(abc(2)), QStringLiteral("c"), "", ""},
        {"range list", QVariant::fromValue(RangeValue(9, 0, 127, false, {{60, 64}, {72, 72}})),
         QJsonArray{QJsonArray{60, 64}, 72}, "", ""},
        {"button", QVariant::fromValue(ButtonValue("Go")), QJsonValue(), "", ""},
        {"choice standing for a value between its options", QVariant::fromValue(between), QStringLiteral("a"), "",
         "Parameter \"Level\" (level) is option 1, which JSON cannot hold; written as the nearest value \"a\"."},
        {"choice without selection: the first option", QVariant::fromValue(abc(-1)), QStringLiteral("a"), "",
         "Parameter \"Level\" (level) is no option, which JSON cannot hold; written as the nearest value \"a\"."},
        {"choice past its list: the last option", QVariant::fromValue(abc(7)), QStringLiteral("c"), "",
         "Parameter \"Level\" (level) is option 7, which JSON cannot hold; written as the nearest value \"c\"."},
        {"choice with broken options", QVariant::fromValue(ComboValue({"A", "B"}, {"a"}, 7)), QJsonValue(),
         "Missing or mismatched machine option tokens [pipe=%1, parameter=level]", ""},
        {"unknown type", QVariant(QStringLiteral("text")), QJsonValue(),
         "Unsupported JSON export type for parameter \"Level\": unknown", ""},
    };
    // Reals round to their decimals half away from zero: 0.125 with two decimals gives 0.13,
    // -0.125 gives -0.13, and with no decimals the result is 0. A range item whose low and high
    // match is written as a bare integer, so {72, 72} becomes 72. A choice outside its options is
    // written as the nearest token with a warning: -1 as the first option, 7 as the last.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        QString warning;
        // A button exports null with neither an error nor a warning. A malformed option table or
        // an unknown type exports null with an error.
        EXPECT_EQ(exportParameterValueJson(c.value, pipe, &param, &error, &warning), c.json);
        EXPECT_EQ(error.toStdString(), withPipe(c.error, pipe));
        EXPECT_EQ(warning.toStdString(), c.warning);
        // The text export writes the same.
        JsonTextWriter text;
        QString textError;
        QString textWarning;
        // The text writer must agree with the QJsonValue path on the value, the error and the
        // warning, and must report success exactly when no error is set.
        const bool written = writeParameterValueJson(text, c.value, pipe, &param, &textError, &textWarning);
        EXPECT_EQ(written, textError.isEmpty());
        EXPECT_EQ(textError, error);
        EXPECT_EQ(textWarning, warning);
        if (error.isEmpty()) {
            // The writer emits a bare value. Wrapping it in brackets lets compact() serialize the
            // expected value as a one-element array, because compact() handles only arrays and
            // objects.
            EXPECT_EQ("[" + text.text() + "]", compact(QJsonArray{c.json}));
        }
    }
}

TEST(PipeJson, ValuesImportWithinTheirLimits)
{
    registerValueTypes();
    NamedHandler handler;
    const BaseParam param(1, 0, 1, &handler);
    const pipe_t pipe = probeRecord();
    const QVariant integer = QVariant::fromValue(IntegerValue(5, 0, 127));
    const QVariant channel = QVariant::fromValue(IntegerValue(1, 1, 16));
    const QVariant real = QVariant::fromValue(RealValue(1, 0.5, 1234567, 0.5, 1));
    const QVariant note = QVariant::fromValue(NoteValue(60, 0, 127, NoteValue::NoteWithOctave, -1, 12));
    const QVariant optional = QVariant::fromValue(OptionalNoteValue(60, 0, 127, NoteValue::NoteWithOctave, -1, 12));
    const QVariant range = QVariant::fromValue(RangeValue(9, 0, 127, true, {}));
    // The first RangeValue argument is the storage limit in bytes. tight allows 2, so three single
    // items exceed it.
    const QVariant tight = QVariant::fromValue(RangeValue(2, 0, 127, false, {}));
    const QVariant mismatched = QVariant::fromValue(ComboValue({"A", "B"}, {"a"}, 0));
    struct Case
    {
        const char *name;
        QVariant current;
        QJsonValue json;
        QVariant result; // invalid: the import fails with `error`
        const char *error;
    };
    const Case cases[] = {
        {"integer", integer, 100, QVariant::fromValue(IntegerValue(100, 0, 127)), ""},
        {"fraction", integer, 3.5, {}, "Parameter \"Level\" expects an integer."},
        {"fraction where 0 is out of range", channel, 0.5, {}, "Parameter \"Level\" expects an integer."},
        {"whole number past the int range", integer, 4294967296.0, {}, "Parameter \"Level\" is out of range [0, 127]."},
        {"below", integer, -1, {}, "Parameter \"Level\" is out of range [0, 127]."},
        {"integer as text", integer, QStringLiteral("5"), {}, "Parameter \"Level\" expects an integer."},
        {"real", real, 2.25, QVariant::fromValue(RealValue(2.25, 0.5, 1234567, 0.5, 1)), ""},
        {"real below", real, 0.25, {}, "Parameter \"Level\" is out of range [0.5, 1.23457e+06]."},
        {"real as boolean", real, true, {}, "Parameter \"Level\" expects a number."},
        {"port", QVariant::fromValue(PortValue(0)), QStringLiteral("USB B"), QVariant::fromValue(PortValue(5)), ""},
        {"port name case", QVariant::fromValue(PortValue(0)), QStringLiteral("usb b"), {},
         "Unknown port name \"usb b\" for parameter \"Level\"."},
        {"port as number", QVariant::fromValue(PortValue(0)), 3, {}, "Parameter \"Level\" expects a port name."},
        {"boolean", QVariant::fromValue(BoolValue(false)), true, QVariant(true), ""},
        {"boolean as number", QVariant::fromValue(BoolValue(false)), 1, {}, "Parameter \"Level\" expects true or false."},
        {"button", QVariant::fromValue(ButtonValue("Go")), true, {}, "Parameter \"Level\" is not importable."},
        {"choice", QVariant::fromValue(abc(0)), QStringLiteral("b"), QVariant::fromValue(abc(1)), ""},
        {"unknown option", QVariant::fromValue(abc(0)), QStringLiteral("d"), {},
         "Unknown option \"d\" for parameter \"Level\"."},
        {"option as number", QVariant::fromValue(abc(0)), 1, {},
         "Parameter \"Level\" expects one of its option values as a string."},
        {"broken option table", mismatched, QStringLiteral("a"), {},
         "Missing or mismatched machine option tokens [pipe=%1, parameter=level]"},
        {"note", note, 61, QVariant::fromValue(NoteValue(61, 0, 127, NoteValue::NoteWithOctave, -1, 12)), ""},
        {"note off refused", note, -1, {}, "Parameter \"Level\" is out of range [0, 127]."},
        {"note as text", note, QStringLiteral("C4"), {}, "Parameter \"Level\" expects a note integer."},
        {"note with a fraction", optional, -0.5, {}, "Parameter \"Level\" expects a note integer."},
        {"optional note off", optional, -1,
         QVariant::fromValue(OptionalNoteValue(-1, 0, 127, NoteValue::NoteWithOctave, -1, 12)), ""},
        {"optional note below", optional, -2, {}, "Parameter \"Level\" is out of range [0, 127]."},
        {"range list", range, QJsonArray{QJsonArray{60, 64}, 72},
         QVariant::fromValue(RangeValue(9, 0, 127, true, {{60, 64}, {72, 72}})), ""},
        {"reversed pair", range, QJsonArray{QJsonValue(QJsonArray{64, 60})}, {}, "Parameter \"Level\" has an invalid range [64, 60]."},
        {"pair past the bound", range, QJsonArray{QJsonValue(QJsonArray{1, 4294967296.0})}, {},
         "Parameter \"Level\" has an invalid range [1, 4294967296]."},
        {"item outside", range, QJsonArray{200}, {}, "Parameter \"Level\" has a range item outside [0, 127]."},
        {"item as text", range, QJsonArray{QStringLiteral("C4")}, {},
         "Parameter \"Level\" expects range items as integers or [low, high] pairs."},
        {"item with a fraction", range, QJsonArray{60.5}, {},
         "Parameter \"Level\" expects range items as integers or [low, high] pairs."},
        {"pair with a fraction", range, QJsonArray{QJsonValue(QJsonArray{0.5, 64})}, {},
         "Parameter \"Level\" expects range items as integers or [low, high] pairs."},
        {"pair of one", range, QJsonArray{QJsonValue(QJsonArray{1})}, {}, "Parameter \"Level\" expects each range pair as [low, high]."},
        {"not a list", range, 5, {}, "Parameter \"Level\" expects an array of integers and [low, high] pairs."},
        {"storage limit", tight, QJsonArray{1, 2, 3}, {},
         "Parameter \"Level\" exceeds the packed range storage limit of 2 bytes."},
        {"unknown type", QVariant(QStringLiteral("x")), 1, {},
         "Unsupported JSON import type for parameter \"Level\": unknown"},
    };
    // Type is checked before range: 0.5 on a 1-16 channel is refused as not an integer rather than
    // as out of range, while 2^32 passes as whole and is then out of range instead of wrapping to
    // 0. An optional note accepts -1 for off and a plain note does not. Port names must match case
    // exactly. The real bound 1234567 prints as 1.23457e+06.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVariant result;
        QString error;
        // An invalid expected result marks a case that must fail. On success the returned value
        // must equal the expected one, limits included.
        const bool ok = importParameterValueJson(c.json, c.current, pipe, &param, &result, &error);
        EXPECT_EQ(ok, c.result.isValid());
        if (c.result.isValid())
            EXPECT_EQ(result, c.result);
        // withPipe fills in the type name for the option-table error; every other expected text is
        // used as written.
        EXPECT_EQ(error.toStdString(), withPipe(c.error, pipe));
    }
}

} // namespace

} // namespace file_pipejson_test
