/*
 * Tests the preset JSON import through ImportRig, which holds a document, its undo stack and a
 * sync double, can import and re-export text, and captures a comparable state. The helpers build
 * preset texts in the export's canonical member order, so a successful import can be checked by
 * exporting again and comparing bytes. An import passes schema validation, then a first phase
 * (parsePresetJson) that reads the whole root without touching the document, then a second phase
 * that rebuilds rows, comments and mappings. Every failure case checks that the document, its
 * version and its undo history equal those before the call. Restored mappings become undo steps,
 * and the undo, redo and bounded-history tests follow them step by step.
 */
#include "importrig.h"

#include "document/presetjsonimport.h"

#include "pipecore/records_basic.h"
#include "pipecore/records_cc.h"
#include "pipes/iparametercatalog.h"
#include "pipes/mappinghelpers.h"
#include "pipes/ipipenameprovider.h"
#include "pipes/pipejson.h"
#include "pipes/pipetypenames.h"

#include <QJsonArray>
#include <QJsonParseError>

#include <gtest/gtest.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_presetjsonimport_test {

namespace {

// The canonical text of a preset: its rows between the schema member and the version, as the
// export writes them.
QByteArray preset(const char *rows, const char *before = "'description':'',")
{
    // `before` holds the members whose names sort between "$schema" and "rows" and must end in a
    // comma; the default gives the empty description the export always writes. Pieces are written
    // with single quotes and passed through json().
    return QByteArray("{") + schemaMember() + json(before) + json("'rows':[") + json(rows) + json("],'version':1}");
}

// The Input and Output pipes exactly as the export writes them; the Output's destination is port
// "USB B".
const char *const kInput = "{'parameters':{'bypass':false,'source':'MIDI A'},'type':'Input'}";
const char *const kOutput = "{'parameters':{'bypass':false,'destination':'USB B'},'type':'Output'}";

// Builds a Transpose pipe in export order; the optional mappings text is a comma-separated list of
// mapping objects.
QByteArray transpose(int semitones, const char *mappings = nullptr)
{
    QByteArray text = "{";
    // "mappings" sorts before "parameters" and "type", so it must come first to match the export's
    // bytes.
    if (mappings)
        text += QByteArray("'mappings':[") + mappings + "],";
    text += "'parameters':{'bypass':false,'semitones':" + QByteArray::number(semitones) + "},'type':'Transpose'}";
    return json(text);
}

// Joins the pipes with commas into one pipeline row; "pipes" sorts before "rowType".
QByteArray pipeline(std::initializer_list<QByteArray> pipes)
{
    QByteArray text = "{'pipes':[";
    bool first = true;
    for (const QByteArray &pipe : pipes) {
        // A comma goes before every pipe but the first.
        if (!first)
            text += ",";
        text += pipe;
        first = false;
    }
    return json(text + "],'rowType':'pipeline'}");
}

QByteArray comment(const char *text)
{
    // The text goes in as it stands, without escaping.
    return json(QByteArray("{'comment':'") + text + "','rowType':'comment'}");
}

QByteArray join(std::initializer_list<QByteArray> rows)
{
    QByteArray text;
    for (const QByteArray &row : rows)
        text += (text.isEmpty() ? "" : ",") + row;
    return text;
}

// A mapping object of the Transpose's "semitones" on a slot.
QByteArray semitonesMapping(int slot, const char *extra = "'channel':3,")
{
    // `extra` holds members sorting before "mode". Its default channel 3 is the packed nibble 2;
    // pass "" to leave the channel out, which reads as channel 1.
    return json(QByteArray("{") + extra +
                "'mode':'Toggle','parameter':'semitones','port':'USB A','range':[10,100],"
                "'skipPipelineProcessing':true,'slot':" +
                QByteArray::number(slot) + ",'source':'CC'}");
}

// A catalog that knows one product, "Acme" / "Polysynth 9", as id 5.
class OneProductCatalog : public IParameterCatalog
{
public:
    // Names its one product only for id 5.
    bool productName(uint16_t productId, CatalogProduct *out) const override
    {
        if (productId != 5)
            return false;
        *out = {QStringLiteral("Acme"), QStringLiteral("Polysynth 9")};
        return true;
    }
    // Matches manufacturer and name after case folding, so a preset may spell the product in any
    // letter case and still resolve to id 5.
    bool findProduct(const CatalogProduct &product, uint16_t *productId) const override
    {
        if (product.manufacturer.toCaseFolded() != QStringLiteral("acme") ||
            product.name.toCaseFolded() != QStringLiteral("polysynth 9"))
            return false;
        *productId = 5;
        return true;
    }
    // Appended to the import's warning for a product it cannot resolve.
    QString errorString() const override { return QStringLiteral("Not in the test catalog."); }
};

TEST(PresetJsonImportTest, APresetReadsBackToTheSameText)
{
    // Two comments around two pipelines, the first Transpose mapped on slot 21, with a description
    // and one input name override.
    const QByteArray text = preset(join({comment("Intro"),
                                         pipeline({json(kInput), transpose(3, semitonesMapping(21).constData()),
                                                   json(kOutput)}),
                                         pipeline({json(kInput), transpose(-2)}), comment("Outro")})
                                       .constData(),
                                   "'description':'Live set','portNames':{'inputs':{'MIDI A':'KEYS'}},");
    ImportRig rig;
    const ImportRig::Result result = rig.import(text);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_TRUE(result.warnings.isEmpty());
    // The re-exported text is identical, byte for byte, to the imported text.
    EXPECT_EQ(rig.exported().toStdString(), text.toStdString());

    EXPECT_EQ(rig.document->description(), QStringLiteral("Live set"));
    EXPECT_EQ(rig.document->portName(PipelineModel::PRESET_NAMES, 0, 0), QStringLiteral("KEYS"));
    const MidiPipelineTableModel &table = rig.document->tableModel();
    // Two comment rows and two pipeline rows, in file order.
    ASSERT_EQ(table.rowCount(), 4);
    EXPECT_EQ(table.rowKind(0), MidiPipelineTableModel::ROW_COMMENT);
    EXPECT_EQ(table.rowPipeCount(1), 3);
    EXPECT_EQ(table.rowPipeCount(2), 2);
    EXPECT_EQ(table.commentText(3), QStringLiteral("Outro"));

    // The restored mapping is the one undo step of the import, and the version counted it.
    EXPECT_EQ(rig.stack.count(), 1);
    // The version counter moved once, for the single mapping step.
    EXPECT_EQ(rig.document->version(), 1u);
    // pipeIdAt takes column then row: column 1 of row 1 is the Transpose mapped on slot 21.
    const std::vector<MidiPipelineTableModel::PipeMapping> mappings = table.mappingsOfPipe(table.pipeIdAt(1, 1));
    ASSERT_EQ(mappings.size(), 1u);
    EXPECT_EQ(mappings[0].key, 21);
    // The record the import must store: channel nibble 2, port 4, the Transpose's own id, range 10
    // to 100 and paramIndex 1.
    const mapping_t expected = packMapping(4, 2, table.pipeIdAt(1, 1), 10, 100, 1, 1, 0, true, 0);
    // Compares the packed bytes of the stored mapping with the expected record.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(mappings[0].mapping.bytes), 6),
              QByteArray(reinterpret_cast<const char *>(expected.bytes), 6));
}

// Pipes of one type with the same parameters are read once; each pipe still gets its own values,
// mappings and place.
TEST(PresetJsonImportTest, RepeatedPipesReadBackAlike)
{
    // Four Transposes of 3 semitones in one row, and -2 in both rows, with mappings on only some
    // of them, so the shared reading must not give a mapping to the wrong pipe.
    const QByteArray text =
        preset(join({pipeline({json(kInput), transpose(3), transpose(3, semitonesMapping(21).constData()),
                                transpose(-2), transpose(3), json(kOutput)}),
                     pipeline({json(kInput), transpose(-2, semitonesMapping(22).constData()), transpose(3)})})
                   .constData());
    ImportRig rig;
    const ImportRig::Result result = rig.import(text);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(rig.exported().toStdString(), text.toStdString());
    // Two mappings give two undo steps.
    EXPECT_EQ(rig.stack.count(), 2);
}

// The import's mapping steps against the same mappings made one by one with map() after importing
// the pipes alone: the same document, version and number of steps, and every undo and redo on
// the way back and forth gives both the same bytes and version. Slot 5 is mapped three times, so
// its chain grows behind the first record and undo must unlink the right one.
TEST(PresetJsonImportTest, MappingStepsUndoAndRedoAsMappingEditsDo)
{
    // The first Transpose gets slot 5 with channel 3, slot 6, then slot 5 again with channel 4;
    // the second Transpose also takes slot 5.
    const QByteArray first = semitonesMapping(5) + "," + semitonesMapping(6) + "," + semitonesMapping(5, "'channel':4,");
    const QByteArray withMappings = preset(
        pipeline({json(kInput), transpose(3, first.constData()), transpose(-2, semitonesMapping(5).constData())})
            .constData());
    const QByteArray pipesOnly = preset(pipeline({json(kInput), transpose(3), transpose(-2)}).constData());

    ImportRig imported;
    ASSERT_TRUE(imported.import(withMappings).ok);
    ImportRig mapped;
    ASSERT_TRUE(mapped.import(pipesOnly).ok);
    const MidiPipelineTableModel &table = mapped.document->tableModel();
    // Columns 1 and 2 of row 0, the two Transposes.
    const pipe_id_t firstTranspose = table.pipeIdAt(1, 0);
    const pipe_id_t secondTranspose = table.pipeIdAt(2, 0);
    // The same four mappings in the order the JSON lists them; nibbles 2 and 3 are channels 3 and
    // 4.
    const struct
    {
        pipe_id_t id;
        uint8_t slot;
        uint8_t channelNibble;
    } edits[] = {{firstTranspose, 5, 2}, {firstTranspose, 6, 2}, {firstTranspose, 5, 3}, {secondTranspose, 5, 2}};
    for (const auto &edit : edits) {
        // Packed with pipe 0; map() takes the pipe id as its own argument.
        const mapping_t record = packMapping(4, edit.channelNibble, 0, 10, 100, 1, 1, 0, true, 0);
        // map() returns 0 on refusal.
        ASSERT_NE(mapped.document->map(edit.id, edit.slot, mapping_word0(&record), mapping_word1(&record)), 0);
    }

    // Four mappings give exactly four undo steps, the same number map() makes.
    ASSERT_EQ(imported.stack.count(), 4);
    ASSERT_TRUE(imported.state() == mapped.state());
    // After each undo the two rigs must still match, including slot 5's chain as its records come
    // off.
    for (int step = 0; step < 4; ++step) {
        imported.stack.undo();
        mapped.stack.undo();
        ASSERT_TRUE(imported.state() == mapped.state()) << "after undo " << step + 1;
    }
    // After all four undos, no mapping record is in use.
    EXPECT_EQ(imported.document->mappings().usedCount(), 0);
    for (int step = 0; step < 4; ++step) {
        imported.stack.redo();
        mapped.stack.redo();
        ASSERT_TRUE(imported.state() == mapped.state()) << "after redo " << step + 1;
    }
}

TEST(PresetJsonImportTest, AnEmptyRowListEmptiesTheDocument)
{
    ImportRig rig;
    // The first import leaves a description and an output name behind.
    ASSERT_TRUE(rig.import(preset(pipeline({json(kInput)}).constData(),
                                  "'description':'Old','portNames':{'outputs':{'MIDI D':'SYNTH'}},"))
                    .ok);
    // A device default name added after that import.
    PortNameSet defaults;
    defaults[5] = QStringLiteral("DEVICE USB B");
    rig.document->applyPortNames(PipelineModel::DEFAULT_NAMES, defaults);

    // A minimal root with no schema member and no description.
    const ImportRig::Result result = rig.import(json("{'version':1,'rows':[]}"));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_TRUE(rig.document->isEmpty());
    EXPECT_TRUE(rig.document->description().isEmpty());
    // Every name of sets 0 and 1 is empty after the import, and so is the description.
    for (int set = 0; set < 2; ++set) {
        for (const QString &name : rig.document->portNames(set))
            EXPECT_TRUE(name.isEmpty());
    }
}

TEST(PresetJsonImportTest, APipeMayOnlyStandWhereTheHubRunsIt)
{
    struct Case
    {
        const char *name;
        QByteArray row;
        const char *error; // empty: imported
    };
    const QByteArray transposeRow = pipeline({transpose(1)});
    // Column numbers in the messages count from 1. A generator may start a row or stand behind an
    // Input; an Output may only stand last; a pipe may leave out its parameters.
    const Case cases[] = {
        {"a modifier first", pipeline({transpose(1), json(kInput)}),
         "Row 1 pipeline must start with an input or generator pipe."},
        {"an Input behind the first pipe", pipeline({json(kInput), json("{'type':'Input'}")}),
         "Pipe \"Input\" cannot occupy column 2 in row 1."},
        {"an Output in the middle", pipeline({json(kInput), json(kOutput), transpose(1)}),
         "Pipe \"Output\" cannot occupy column 2 in row 1."},
        {"an Output last", pipeline({json(kInput), transpose(1), json(kOutput)}), ""},
        {"a generator first", pipeline({json("{'type':'Clock'}"), transpose(1)}), ""},
        {"a generator behind an Input", pipeline({json(kInput), json("{'type':'CC LFO'}")}), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImportRig rig;
        const ImportRig::State before = rig.state();
        const ImportRig::Result result = rig.import(preset(c.row.constData()));
        EXPECT_EQ(result.error.toStdString(), c.error);
        EXPECT_EQ(result.ok, QByteArray(c.error).isEmpty());
        // A refused placement must leave the state exactly as it was.
        if (!result.ok) {
            EXPECT_TRUE(rig.state() == before);
        }
    }
}

TEST(PresetJsonImportTest, CommentRunsKeepTheirPlaceAndOrder)
{
    ImportRig rig;
    // Runs of two comments before the first pipeline and after the last, and a single comment
    // between the pipelines.
    const ImportRig::Result result = rig.import(preset(join({comment("A1"), comment("A2"), pipeline({json(kInput)}),
                                                              comment("B"), pipeline({json(kInput)}), comment("C1"),
                                                              comment("C2")})
                                                           .constData()));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    const MidiPipelineTableModel &table = rig.document->tableModel();
    // An empty entry marks a pipeline row, whose commentText is empty.
    const QStringList expected = {"A1", "A2", "", "B", "", "C1", "C2"};
    ASSERT_EQ(table.rowCount(), expected.size());
    for (int row = 0; row < table.rowCount(); ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(table.commentText(row), expected[row]);
        EXPECT_EQ(table.rowKind(row), expected[row].isEmpty() ? MidiPipelineTableModel::ROW_PIPELINE
                                                             : MidiPipelineTableModel::ROW_COMMENT);
    }
    // The keys the import gives: in front of the pipeline they stand before, from the gap's first
    // key on; after the last pipeline from the top gap on.
    EXPECT_EQ(rig.document->comments().keys(), (QList<uint16_t>{0x0000, 0x0001, 0x0100, 0xFF00, 0xFF01}));
    // The hub heard the whole map after every comment.
    EXPECT_EQ(rig.sync.count(QStringLiteral("writeAnnotations")), 5);
    // The sync's copy of the annotations ends equal to the document's map.
    EXPECT_EQ(rig.sync.hubAnnotations, rig.document->comments());
}

TEST(PresetJsonImportTest, PortNamesTakeCanonicalMemberNames)
{
    struct Case
    {
        const char *name;
        const char *portNames;
        const char *error;
        std::vector<std::pair<int, const char *>> names; // index 0-31 -> preset name
    };
    // The longest name the hub keeps (32 UTF-8 bytes) and one byte more; beyond the longest name a
    // binary preset file may hold (1024 characters, which the stream refuses) the import refuses
    // with the stream's reason.
    const std::string longest(1024, 'N');
    // A 1024-character name passes the stream's length check and then fails the 32-byte check.
    const std::string longestObject = "{'outputs':{'Virtual H':'" + longest + "'}}";
    // 1025 characters fail the stream's check first, so the byte count never appears in the error.
    const std::string beyondObject = "{'inputs':{'MIDI C':'" + longest + "N'}}";
    const std::string full(32, 'F');
    const std::string fullObject = "{'outputs':{'Virtual H':'" + full + "'}}";
    const std::string overObject = "{'outputs':{'Virtual H':'" + full + "F'}}";
    // Member names must match canonical port names exactly, letter case included. An empty value
    // sets no name. A canonical name given as a value is kept in the set.
    const Case cases[] = {
        {"an input", "{'inputs':{'MIDI A':'KEYS'}}", "", {{0, "KEYS"}}},
        {"32 bytes", fullObject.c_str(), "", {{31, full.c_str()}}},
        {"33 bytes", overObject.c_str(),
         "Port name for \"Virtual H\" exceeds the UTF-8 byte limit of 32 bytes (33 used).", {}},
        {"1024 characters", longestObject.c_str(),
         "Port name for \"Virtual H\" exceeds the UTF-8 byte limit of 32 bytes (1024 used).", {}},
        {"1025 characters", beyondObject.c_str(),
         "Port name override for \"MIDI C\" exceeds the limit of 1024 characters.", {}},
        {"an output and an empty name", "{'outputs':{'Virtual H':'PAD','USB A':''}}", "", {{31, "PAD"}}},
        {"a canonical name as value", "{'inputs':{'MIDI B':'MIDI B'}}", "", {{1, "MIDI B"}}},
        {"other letter case", "{'inputs':{'midi a':'KEYS'}}", "Unknown canonical port name \"midi a\".", {}},
        {"no port of that name", "{'outputs':{'MIDI E':'X'}}", "Unknown canonical port name \"MIDI E\".", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PortNameSet names;
        // Planted at index 7 and missing from every expected set: the import replaces the whole
        // set rather than merging into it.
        names[7] = QStringLiteral("STALE");
        QString error;
        const QJsonObject object = QJsonDocument::fromJson(json(c.portNames)).object();
        // The return value is true exactly when no error is given.
        EXPECT_EQ(importPortNamesJson(object, &names, &error), QByteArray(c.error).isEmpty());
        EXPECT_EQ(error.toStdString(), c.error);
        if (!error.isEmpty())
            continue;
        PortNameSet expected;
        for (const auto &[index, name] : c.names)
            expected[size_t(index)] = QString::fromUtf8(name);
        EXPECT_TRUE(names == expected);

        ImportRig rig;
        // The same portNames then goes through a whole import, and the document must hold the same
        // set.
        const QByteArray before = QByteArray("'description':'','portNames':") + c.portNames + ",";
        ASSERT_TRUE(rig.import(preset(pipeline({json(kInput)}).constData(), before.constData())).ok);
        EXPECT_TRUE(rig.document->portNames(PipelineModel::PRESET_NAMES) == expected);
    }
}

TEST(PresetJsonImportTest, TheDescriptionHasAByteBudget)
{
    const QString exact = QString(1022, QLatin1Char('a')) + QStringLiteral("\u00e9"); // 1024 bytes
    QString error;
    // 1022 ASCII bytes plus a two-byte é is exactly the limit; one more byte fails.
    EXPECT_TRUE(checkDescriptionLimit(exact, &error));
    EXPECT_FALSE(checkDescriptionLimit(exact + QLatin1Char('b'), &error));
    EXPECT_EQ(error, QStringLiteral("Description exceeds the UTF-8 byte limit of 1024 bytes (1025 used)."));

    ImportRig rig;
    // Written with double quotes directly, without json().
    const QByteArray root = "{\"description\":\"" + (exact + QLatin1Char('b')).toUtf8() + "\",\"rows\":[],\"version\":1}";
    const ImportRig::State before = rig.state();
    // The import reports the same text that checkDescriptionLimit gives.
    EXPECT_EQ(rig.import(root).error, error);
    EXPECT_TRUE(rig.state() == before);
}

TEST(PresetJsonImportTest, MappingMembersAreReadExactly)
{
    struct Case
    {
        const char *name;
        QByteArray mapping;
        const char *error;
        uint8_t channelNibble;
    };
    // Channel 16 packs as nibble 15 and a missing channel as nibble 0. Mode names are
    // case-sensitive. With 64 records, slot 64 is out of range. "mappingId" is refused, and so is
    // the same slot twice on one parameter.
    const Case cases[] = {
        {"no channel is channel 1", semitonesMapping(21, ""), "", 0},
        {"channel 16", semitonesMapping(21, "'channel':16,"), "", 15},
        {"a lower-case mode",
         json("{'mode':'scale','parameter':'semitones','port':'MIDI A','range':[0,127],'slot':1,'source':'CC'}"),
         "Unknown mapping mode for parameter \"semitones\".", 0},
        {"no source",
         json("{'mode':'Scale','parameter':'semitones','port':'MIDI A','range':[0,127],'slot':1}"),
         "Unknown mapping source for parameter \"semitones\".", 0},
        {"a port label nobody gives",
         json("{'mode':'Scale','parameter':'semitones','port':'FROM A','range':[0,127],'slot':1,'source':'CC'}"),
         "Unknown mapping port for parameter \"semitones\".", 0},
        {"no range",
         json("{'mode':'Clip','parameter':'semitones','port':'MIDI A','slot':1,'source':'Note On'}"),
         "Mapping range for parameter \"semitones\" must be [low, high].", 0},
        {"no slot",
         json("{'mode':'Slice','parameter':'semitones','port':'MIDI A','range':[0,127],'source':'CC'}"),
         "Mapping slot for parameter \"semitones\" is out of range.", 0},
        {"a slot beyond the mapping records",
         json("{'mode':'Scale','parameter':'semitones','port':'MIDI A','range':[0,127],'slot':64,'source':'CC'}"),
         "Mapping slot for parameter \"semitones\" is out of range.", 0},
        {"a parameter the pipe cannot map",
         json("{'mode':'Scale','parameter':'pitch','port':'MIDI A','range':[0,127],'slot':1,'source':'CC'}"),
         "Unknown mapped parameter \"pitch\" in row 1.", 0},
        {"a mapping identifier",
         json("{'mappingId':3,'mode':'Scale','parameter':'semitones','port':'MIDI A','range':[0,127],'slot':1,"
              "'source':'CC'}"),
         "Row 1 pipe 2 mapping contains unsupported key \"mappingId\".", 0},
        {"the same mapping twice", semitonesMapping(21) + "," + semitonesMapping(21),
         "Mapping slot 21 is assigned more than once to the same parameter on the same pipe.", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImportRig rig; // 64 mapping records
        const ImportRig::State before = rig.state();
        const ImportRig::Result result =
            rig.import(preset(pipeline({json(kInput), transpose(0, c.mapping.constData())}).constData()));
        EXPECT_EQ(result.error.toStdString(), c.error);
        // A refused mapping must leave the state exactly as it was.
        if (!result.ok) {
            EXPECT_TRUE(rig.state() == before);
            continue;
        }
        const MidiPipelineTableModel &table = rig.document->tableModel();
        // Column 1 of row 0, the Transpose that holds the one mapping.
        const auto mappings = table.mappingsOfPipe(table.pipeIdAt(1, 0));
        ASSERT_EQ(mappings.size(), 1u);
        // The stored nibble is the JSON channel minus one.
        EXPECT_EQ(mapping_get_channel(&mappings[0].mapping), c.channelNibble);
    }
}

TEST(PresetJsonImportTest, MappingPortsResolveByCanonicalNameThenByLabel)
{
    // A provider whose input 2 carries the user's label "DRUMS".
    class Labels : public IPipeNameProvider
    {
    public:
        // Gives input 2 the preset label "DRUMS"; every other port gets a generic "FROM" label
        // with a letter from the port number modulo 4.
        QString portLabel(int *source, int direction, uint8_t port, int) const override
        {
            const bool named = direction == 0 && port == 2;
            // The label source is reported only when the caller asks for it.
            if (source)
                *source = named ? LABEL_PRESET : LABEL_GENERIC;
            return named ? QStringLiteral("DRUMS") : QStringLiteral("FROM %1").arg(QChar('A' + port % 4));
        }
        QString pipeShortName(const pipe_t &, bool) const override { return {}; }
    } labels;
    port_t port = 0;
    // A canonical name resolves even with a provider present: "Virtual C" is port 10.
    EXPECT_TRUE(resolveMappingPort(&labels, QStringLiteral("Virtual C"), &port));
    EXPECT_EQ(port, 10);
    // The display name the provider gives for input 2 resolves back to port 2.
    EXPECT_TRUE(resolveMappingPort(&labels, portDisplayName(labels, 2, true), &port));
    EXPECT_EQ(port, 2);
    // Without a provider, that label matches no port, and the port is set to 255.
    EXPECT_FALSE(resolveMappingPort(nullptr, portDisplayName(labels, 2, true), &port));
    EXPECT_EQ(port, 255);
}

TEST(PresetJsonImportTest, ControllerProductsComeFromTheCatalog)
{
    struct Case
    {
        const char *name;
        const char *product; // the "product" member, or null
        const char *error;
        uint16_t id;
        const char *warning;
    };
    // Id 0 means custom. An unknown product is a warning and is imported as custom. An identity
    // that is only blanks is an error.
    const Case cases[] = {
        {"no product", nullptr, "", 0, ""},
        {"a known product in other letter case", "{'manufacturer':'ACME','name':'polysynth 9'}", "", 5, ""},
        {"an unknown product", "{'manufacturer':'Acme','name':'Mono'}", "", 0,
         "Row 1 pipe 2: unknown or ambiguous product Acme / Mono; imported as custom. Not in the test catalog."},
        {"a manufacturer of blanks", "{'manufacturer':'  ','name':'Mono'}", "Row 1 pipe 2: invalid product identity.",
         0, ""},
    };
    OneProductCatalog catalog;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImportRig rig;
        rig.document->setParameterCatalog(&catalog);
        QByteArray pipe = "{";
        if (c.product)
            pipe += QByteArray("'product':") + c.product + ",";
        pipe += "'type':'CC'}";
        const ImportRig::Result result = rig.import(preset(pipeline({json(kInput), json(pipe)}).constData()));
        EXPECT_EQ(result.error.toStdString(), c.error);
        // An empty warning string means no warning is expected.
        const QStringList warnings = QByteArray(c.warning).isEmpty() ? QStringList() : QStringList{c.warning};
        EXPECT_EQ(result.warnings, warnings);
        EXPECT_EQ(rig.document->lastWarnings(), warnings);
        if (!result.ok)
            continue;
        // Column 1 of row 0 is the CC pipe whose catalog id is checked.
        const pipe_t record = rig.document->pipeAt(rig.document->tableModel().pipeIdAt(1, 0));
        EXPECT_EQ(cc_get_catalog_id(&record), c.id);
    }
}

// Every message of the first phase over a root object given straight to it, the schema aside:
// most of these the schema refuses first in a real import, which the next test shows.
TEST(PresetJsonImportTest, TheFirstPhaseNamesEachFault)
{
    struct Case
    {
        const char *name;
        const char *root;
        const char *error;
    };
    // QJsonObject keeps its keys in name order, so "a" is reported though the text lists "b"
    // first. Rows and pipes count from 1 in the messages.
    const Case cases[] = {
        {"an unknown root member", "{'rows':[],'version':1,'zeta':0}", "Preset root contains unsupported key \"zeta\"."},
        {"the first unknown member by name", "{'b':0,'a':0,'rows':[],'version':1}",
         "Preset root contains unsupported key \"a\"."},
        {"no version", "{'rows':[]}", "Unsupported preset JSON version."},
        {"version 2", "{'rows':[],'version':2}", "Unsupported preset JSON version."},
        {"a numeric description", "{'description':5,'rows':[],'version':1}",
         "Preset field \"description\" must be a string."},
        {"port names as a list", "{'portNames':[],'rows':[],'version':1}",
         "Preset field \"portNames\" must be an object."},
        {"a numeric port name", "{'portNames':{'inputs':{'MIDI A':1}},'rows':[],'version':1}",
         "Port name override for \"MIDI A\" must be a string."},
        {"no rows", "{'version':1}", "Preset field \"rows\" must be an array."},
        {"a row that is no object", "{'rows':[1],'version':1}", "Row 1 must be an object."},
        {"an unknown row type", "{'rows':[{'rowType':'note'}],'version':1}", "Row 1 has unsupported rowType \"note\"."},
        {"an unknown pipeline member", "{'rows':[{'pipes':[],'rowType':'pipeline','x':1}],'version':1}",
         "Row 1 contains unsupported key \"x\"."},
        {"pipes as an object", "{'rows':[{'pipes':{},'rowType':'pipeline'}],'version':1}",
         "Row 1 pipeline field \"pipes\" must be an array."},
        {"no pipes", "{'rows':[{'pipes':[],'rowType':'pipeline'}],'version':1}",
         "Row 1 pipeline must contain at least one pipe."},
        {"a pipe that is no object", "{'rows':[{'pipes':[0],'rowType':'pipeline'}],'version':1}",
         "Row 1 pipe 1 must be an object."},
        {"an unknown pipe member", "{'rows':[{'pipes':[{'type':'Input','x':0}],'rowType':'pipeline'}],'version':1}",
         "Row 1 pipe 1 contains unsupported key \"x\"."},
        {"a pipe type without a record", "{'rows':[{'pipes':[{'type':'Sampler'}],'rowType':'pipeline'}],'version':1}",
         "Unknown pipe type \"Sampler\" in row 1."},
        {"parameters as a list", "{'rows':[{'pipes':[{'parameters':[],'type':'Input'}],'rowType':'pipeline'}],'version':1}",
         "Row 1 pipe 1: \"parameters\" must be an object."},
        {"a product on a Transpose",
         "{'rows':[{'pipes':[{'type':'Input'},{'product':{'manufacturer':'A','name':'B'},'type':'Transpose'}],"
         "'rowType':'pipeline'}],'version':1}",
         "Row 1 pipe 2: invalid product identity."},
        {"a product with a third member",
         "{'rows':[{'pipes':[{'type':'Input'},{'product':{'manufacturer':'A','name':'B','year':1},'type':'CC'}],"
         "'rowType':'pipeline'}],'version':1}",
         "Row 1 pipe 2: invalid product identity."},
        {"a mapping that is no object",
         "{'rows':[{'pipes':[{'type':'Input'},{'mappings':[1],'type':'Transpose'}],'rowType':'pipeline'}],'version':1}",
         "Row 1 pipe 2 mappings must contain only objects."},
        {"a range of three",
         "{'rows':[{'pipes':[{'type':'Input'},{'mappings':[{'mode':'Scale','parameter':'semitones','port':'MIDI A',"
         "'range':[1,2,3],'slot':0,'source':'CC'}],'type':'Transpose'}],'rowType':'pipeline'}],'version':1}",
         "Mapping range for parameter \"semitones\" must be [low, high]."},
        {"an unknown comment member", "{'rows':[{'comment':'a','rowType':'comment','x':0}],'version':1}",
         "Row 1 contains unsupported key \"x\"."},
        {"a numeric comment", "{'rows':[{'comment':1,'rowType':'comment'}],'version':1}",
         "Row 1 comment field must be a string."},
        {"an empty comment", "{'rows':[{'comment':'','rowType':'comment'}],'version':1}",
         "Row 1 comment field must be a non-empty string."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImportRig rig;
        // A comment, a pipeline and a mapping in place, so any change the failed call made would
        // show in the state.
        ASSERT_TRUE(rig.import(preset(join({comment("Keep"), pipeline({json(kInput), transpose(2, semitonesMapping(5))})})
                                          .constData()))
                        .ok);
        const ImportRig::State before = rig.state();
        ParsedPreset parsed;
        QString error;
        QStringList warnings;
        const QJsonObject root = QJsonDocument::fromJson(json(c.root)).object();
        // The first phase reads only: it must refuse each root and leave the document unchanged.
        EXPECT_FALSE(parsePresetJson(*rig.document, root, nullptr, nullptr, &parsed, &error, &warnings));
        EXPECT_EQ(error.toStdString(), c.error);
        EXPECT_TRUE(rig.state() == before);

        // Through the whole import (where the schema may speak first) the document stays too.
        const ImportRig::Result result = rig.import(json(c.root));
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.error.isEmpty());
        EXPECT_TRUE(rig.state() == before);
    }
}

TEST(PresetJsonImportTest, TheSchemaSpeaksFirstAndTheDocumentStaysAsItWas)
{
    // A parameter value the schema admits and the pipe codec refuses.
    pipe_t input;
    // Captures the codec's own refusal text for an unknown source, so the expected import error
    // can be built from it.
    input_init(&input, 0);
    ImportRig codecRig;
    QString codecError;
    pipe_t ignored;
    ASSERT_FALSE(importPipeJson(0, codecRig.document.get(), nullptr, nullptr, input,
                                QJsonObject{{QStringLiteral("source"), QStringLiteral("Nowhere")}}, &ignored, nullptr,
                                &codecError, true));
    QJsonParseError parseError;
    // Captures Qt's parse error for a truncated text to compare with the import's error.
    QJsonDocument::fromJson("{\"rows\":", &parseError);

    struct Case
    {
        const char *name;
        QByteArray text;
        QString error; // a message ending in "..." is compared up to there
    };
    // %1 is the JSON pointer of the fault and %2 the schema keyword; the validator's detail after
    // the colon is not compared.
    const QString schemaAt = QStringLiteral("Preset JSON failed schema validation at %1 against ") +
                             QString::fromLatin1(kPresetSchemaId) + QStringLiteral(" with keyword %2: ");
    // Unlike the previous test, the empty comment here is refused by the schema's minLength before
    // the first phase sees it.
    const Case cases[] = {
        {"no JSON", "{\"rows\":", parseError.errorString()},
        {"a list", "[]", QStringLiteral("Preset JSON root must be an object.")},
        {"no rows", json("{'version':1}"), schemaAt.arg(QStringLiteral("#"), QStringLiteral("required")) + "..."},
        {"version 2", json("{'rows':[],'version':2}"),
         schemaAt.arg(QStringLiteral("/version"), QStringLiteral("const")) + "..."},
        {"an empty comment", json("{'rows':[{'comment':'','rowType':'comment'}],'version':1}"),
         schemaAt.arg(QStringLiteral("/rows/0/comment"), QStringLiteral("minLength")) + "..."},
        {"a codec refusal",
         preset(pipeline({json("{'parameters':{'source':'Nowhere'},'type':'Input'}")}).constData()),
         QStringLiteral("Row 1, pipe 1: ") + codecError},
        {"comments beyond the room",
         preset(join({comment(QByteArray(600, 'a').constData()), comment(QByteArray(500, 'b').constData()),
                      pipeline({json(kInput)})})
                    .constData()),
         QStringLiteral("Imported preset comments exceed the annotation capacity of the current device or profile "
                        "(1107 of 1024 bytes required).")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImportRig rig;
        ASSERT_TRUE(rig.import(preset(join({comment("Keep"), pipeline({json(kInput), transpose(2, semitonesMapping(5))})})
                                          .constData()))
                        .ok);
        const ImportRig::State before = rig.state();
        const ImportRig::Result result = rig.import(c.text);
        EXPECT_FALSE(result.ok);
        // The trailing "..." is cut off, and only the prefix is compared.
        if (c.error.endsWith(QStringLiteral("...")))
            EXPECT_TRUE(result.error.startsWith(c.error.chopped(3))) << result.error.toStdString();
        else
            EXPECT_EQ(result.error, c.error);
        EXPECT_TRUE(rig.state() == before);
    }
}

// A pipeline whose Transpose has twelve mappings of one slot that differ in their range.
QByteArray twelveMappingsOfOneSlot()
{
    QByteArray mappings;
    // Lows 0 to 11 make the twelve mappings differ only in range, so none counts as a duplicate of
    // another.
    for (int low = 0; low < 12; ++low) {
        mappings += (low ? "," : "") + json("{'mode':'Scale','parameter':'semitones','port':'MIDI A','range':[" +
                                            QByteArray::number(low) + ",127],'slot':1,'source':'CC'}");
    }
    return preset(pipeline({json(kInput), transpose(0, mappings.constData())}).constData());
}

// More mappings than the document has records: the rebuild fails at the first one refused, and
// the document, its version and its undo history are those before the call.
TEST(PresetJsonImportTest, MoreMappingsThanRecordsLeaveEverythingAsItWas)
{
    // Eight mapping records, fewer than the twelve mappings the text asks for.
    ImportRig rig(8);
    ASSERT_TRUE(rig.import(preset(pipeline({json(kInput), transpose(2, semitonesMapping(5))}).constData())).ok);
    rig.document->setDescription(QStringLiteral("before"));
    rig.document->addComment(rig.document->index(0, 0), QStringLiteral("note"), false);
    // Undoing the comment leaves a redo step for the state to record.
    rig.stack.undo(); // a redo step waits too
    rig.document->addComment(rig.document->index(0, 0), QStringLiteral("note"), false);
    ASSERT_EQ(rig.stack.count(), 2);
    const ImportRig::State before = rig.state();

    // The first eight mappings go in, and the ninth is refused.
    const ImportRig::Result result = rig.import(twelveMappingsOfOneSlot());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, QStringLiteral("Failed to restore mapping for imported preset."));
    EXPECT_TRUE(rig.state() == before);

    // The history still works on the document it was made on.
    rig.stack.undo();
    EXPECT_EQ(rig.document->commentCount(), 0);
    EXPECT_EQ(rig.document->version(), before.version - 1);
    rig.stack.redo();
    EXPECT_TRUE(rig.state() == before);
}

// The window's undo history is bounded: an import that records more mapping steps than the bound
// loses its first ones (and every older step) off the bottom. A failure then takes back every step
// of the import that is left, and no step of it stays behind to act on the restored document.
TEST(PresetJsonImportTest, AFailureBeyondABoundedHistoryLeavesNoStepOfTheImport)
{
    ImportRig rig(8);
    // The history keeps at most four steps.
    rig.stack.setUndoLimit(4);
    ASSERT_TRUE(rig.import(preset(pipeline({json(kInput), transpose(2, semitonesMapping(5))}).constData())).ok);
    rig.document->addComment(rig.document->index(0, 0), QStringLiteral("note"), false);
    ASSERT_EQ(rig.stack.count(), 2);
    // A snapshot of the document's bytes only, since the history itself is expected to change.
    const QByteArray before = rig.snapshot();

    const ImportRig::Result result = rig.import(twelveMappingsOfOneSlot());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, QStringLiteral("Failed to restore mapping for imported preset."));
    EXPECT_EQ(rig.snapshot(), before);
    // The import's eight steps pushed the two older ones off the four the history keeps; none of
    // the import's may stay, so nothing is left to undo.
    EXPECT_EQ(rig.stack.count(), 0);
    EXPECT_FALSE(rig.stack.canUndo());
}

TEST(PresetJsonImportTest, SecondPhaseFaultsRestoreTheDocument)
{
    struct Case
    {
        const char *name;
        // The pipe slot count handed to the rig.
        uint16_t pipeSlots;
        // Copied into the sync double's inSync flag; true makes the comment write fail in the
        // third case.
        bool hubWithoutComments;
        QByteArray rows;
        const char *error;
    };
    // Four pipes do not fit four slots. Comment rows need at least one pipeline. A sync that
    // refuses annotations fails at the comment row, which is row 2.
    const Case cases[] = {
        {"more pipes than slots", 4, false, pipeline({json(kInput), transpose(1), transpose(2), transpose(3)}),
         "Failed to rebuild pipeline during JSON import."},
        {"comments only", 256, false, join({comment("a"), comment("b")}),
         "Cannot import comment rows without at least one pipeline row."},
        {"a hub that keeps no comments", 256, true, join({pipeline({json(kInput)}), comment("a")}),
         "Row 2 comment import failed: The current device does not support annotations."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImportRig rig(64, c.pipeSlots);
        // A mapping-bearing import first, so the later restore has something to undo.
        ASSERT_TRUE(rig.import(preset(pipeline({json(kInput), transpose(2, semitonesMapping(5))}).constData())).ok);
        rig.sync.inSync = c.hubWithoutComments;
        const ImportRig::State before = rig.state();
        const ImportRig::Result result = rig.import(preset(c.rows.constData()));
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error.toStdString(), c.error);
        EXPECT_TRUE(rig.state() == before);
    }
}

// The blob's count byte says at most 255 comments: with room for more bytes, the 256th is refused
// rather than lost when the document is saved.
TEST(PresetJsonImportTest, NoMoreCommentsThanTheBlobCanCount)
{
    ImportRig rig;
    // Raised so the byte budget is not what refuses the 256th comment; the count is.
    rig.document->setCommentCapacity(4096);
    QByteArray rows = pipeline({json(kInput)});
    // One pipeline then 256 one-letter comments.
    for (int i = 0; i < 256; ++i)
        rows += "," + comment("c");
    const ImportRig::State before = rig.state();
    const ImportRig::Result result = rig.import(preset(rows.constData()));
    // Row 257 is the 256th comment, behind the pipeline row.
    EXPECT_EQ(result.error, QStringLiteral("Row 257 comment import failed: Imported preset comments exceed the "
                                           "annotation capacity of the current device or profile."));
    EXPECT_TRUE(rig.state() == before);

    // Removes the last comma and comment, leaving 255, which the import accepts.
    rows.chop(comment("c").size() + 1);
    ASSERT_TRUE(rig.import(preset(rows.constData())).ok);
    EXPECT_EQ(rig.document->commentCount(), 255);
}

TEST(PresetJsonImportTest, SupportedKeysAreCheckedInNameOrder)
{
    QString error;
    // A known key passes.
    EXPECT_TRUE(checkSupportedKeys(QJsonObject{{QStringLiteral("slot"), 1}}, presetMappingKeys(),
                                   QStringLiteral("Row 1 pipe 1 mapping"), &error));
    // Both keys are unknown; "mappingId" sorts before "zz", so it is the one named.
    EXPECT_FALSE(checkSupportedKeys(QJsonObject{{QStringLiteral("zz"), 1}, {QStringLiteral("mappingId"), 1}},
                                    presetMappingKeys(), QStringLiteral("Row 3 pipe 2 mapping"), &error));
    EXPECT_EQ(error, QStringLiteral("Row 3 pipe 2 mapping contains unsupported key \"mappingId\"."));
    // The root key set also admits "name" and "usbFilters".
    for (const char *name : {"name", "usbFilters"})
        EXPECT_TRUE(presetRootKeys().contains(QString::fromLatin1(name)));
    EXPECT_FALSE(presetMappingKeys().contains(QStringLiteral("mappingId")));
}

} // namespace

} // namespace file_presetjsonimport_test
