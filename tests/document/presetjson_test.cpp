/*
 * Tests the JSON export of a pipeline document. Each test builds a document, either empty or over
 * a StoreFixture's pipe and mapping tables, and calls exportPresetJson into a QBuffer or a
 * LimitedDevice. It then checks the exact bytes, the error text, the warnings and what reached the
 * device. The fixture owns the undo stack and the DummySync that every document of a test shares,
 * and it registers the value types before each test. Written text is run through
 * validatePresetJson, so the export must produce schema-valid output. Failure cases also check
 * that nothing was written and that the document's snapshot and version did not move.
 */
#include "storefixture.h"

#include "support/pipefixtures.h"

#include "document/dummysync.h"
#include "document/pipelinemodel.h"
#include "document/presetjson.h"
#include "document/presetschema.h"

#include "pipecore/records_basic.h"
#include "pipecore/records_cc.h"
#include "pipecore/records_lfo.h"
#include "pipecore/records_scale.h"
#include "pipes/iparametercatalog.h"
#include "pipes/mappinghelpers.h"
#include "pipes/valuetypes.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <memory>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_presetjson_test {

namespace {

// The schema identifier as a QString, so expected texts can insert it with arg().
const QString kSchemaId = QString::fromLatin1(kPresetSchemaId);

// A catalog that knows one product (id 5) and reports a fixed error text.
class OneProductCatalog : public IParameterCatalog
{
public:
    // Names a product only for id 5. The export asks nothing for id 0 (custom), and it turns a
    // false answer for any other id into a warning that ends with errorString().
    bool productName(uint16_t productId, CatalogProduct *out) const override
    {
        if (productId != 5)
            return false;
        *out = {QStringLiteral("Acme"), QStringLiteral("Polysynth 9")};
        return true;
    }
    // The export never resolves a product by name, so this reverse lookup always fails.
    bool findProduct(const CatalogProduct &, uint16_t *) const override { return false; }
    // Appended verbatim to the export's unresolved-product warning, as the "unknown" case below
    // expects.
    QString errorString() const override { return QStringLiteral("No such product in the test catalog."); }
};

// A device that takes at most `accept` bytes per write (-1: refuses every write).
class LimitedDevice : public QIODevice
{
public:
    // Opens itself write-only and presets the error text, so any failed or short write reaches the
    // export's error as "Disk full".
    explicit LimitedDevice(qint64 accept) : m_accept(accept)
    {
        open(QIODevice::WriteOnly);
        setErrorString(QStringLiteral("Disk full"));
    }
    // Every byte the device accepted, in the order written.
    QByteArray written;
    // Counts calls to writeData, refused ones included; a value of 0 proves the export never tried
    // to write.
    int writes = 0;

protected:
    // The device is write-only; a read always reports an error.
    qint64 readData(char *, qint64) override { return -1; }
    // With accept 10, a 117-byte request returns 10. That is a short write the export must treat
    // as a failure.
    qint64 writeData(const char *data, qint64 size) override
    {
        ++writes;
        // Returning -1 makes QIODevice report an error for this and every later call.
        if (m_accept < 0)
            return -1;
        const qint64 taken = qMin(size, m_accept);
        written.append(data, int(taken));
        return taken;
    }

private:
    qint64 m_accept;
};

class PresetJsonTest : public ::testing::Test
{
protected:
    // The value types must be registered before any document is built or exported.
    void SetUp() override { registerValueTypes(); }
    // Clears the shared undo history between tests so no command carries over.
    void TearDown() override { m_stack.clear(); }

    // Builds a document over the store's pipe and mapping tables, sharing the fixture's undo stack
    // and sync, with a comment capacity of 1024 bytes.
    std::unique_ptr<PipelineModel> documentOf(const StoreFixture &store)
    {
        auto document = std::make_unique<PipelineModel>(nullptr, &m_stack, store.pipes, store.mappings, nullptr,
                                                        nullptr, &m_sync, nullptr);
        document->setCommentCapacity(1024);
        return document;
    }

    // Same as documentOf but with no store: the counts 256 and 64 go where documentOf gives the
    // store's tables, so the document starts with no rows.
    std::unique_ptr<PipelineModel> emptyDocument()
    {
        auto document = std::make_unique<PipelineModel>(nullptr, &m_stack, 256, 64, nullptr, nullptr, &m_sync, nullptr);
        document->setCommentCapacity(1024);
        return document;
    }

    // Gathers one export's return value, written bytes, error text and warnings.
    struct Export
    {
        bool ok = false;
        QByteArray text;
        QString error;
        QStringList warnings;
        // Parses the written text. Empty or invalid text gives an empty object, whose lookups
        // yield undefined values rather than failing.
        const QJsonObject object() const { return QJsonDocument::fromJson(text).object(); }
    };

    // Exports into a QBuffer over result.text. The two middle arguments are nullptr in every
    // export call of this file.
    Export exported(PipelineModel &document)
    {
        Export result;
        QBuffer buffer(&result.text);
        buffer.open(QIODevice::WriteOnly);
        result.ok = document.exportPresetJson(&buffer, nullptr, nullptr, &result.error, &result.warnings);
        return result;
    }

    // Shared by every document a test builds; destroyed after them because members outlive the
    // test body.
    QUndoStack m_stack;
    DummySync m_sync;
};

TEST_F(PresetJsonTest, AnEmptyDocumentWritesFourMembers)
{
    auto document = emptyDocument();
    const Export result = exported(*document);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    // The four members come out in name order and compact. Description is empty, rows is an empty
    // array, and portNames is left out because no name is overridden.
    EXPECT_EQ(result.text, "{\"$schema\":\"https://www.varnek.example/schemas/zentrel-preset-v1.schema.json\","
                           "\"description\":\"\",\"rows\":[],\"version\":1}");
    EXPECT_TRUE(result.warnings.isEmpty());
    // Even the smallest export must satisfy the schema.
    EXPECT_TRUE(validatePresetJson(QJsonDocument::fromJson(result.text)));
}

TEST_F(PresetJsonTest, APresetWithPortNamesCommentsAndARowReadsExactly)
{
    StoreFixture store;
    // Pipe 2 becomes a Transpose of 3 semitones; pipe 3 becomes an Output whose port 5 exports as
    // "USB B".
    store.setTranspose(2, 3);
    store.setOutput(3, 5);
    // Row 0 of pipes 1, 2, 3; pipe 1 exports as an Input from "MIDI A", as the expected text
    // shows.
    store.addRow(0, 0, {1, 2, 3});
    auto document = documentOf(store);
    // Key 0x0000 places the comment before the first pipeline, so it is exported as the first row.
    document->setComments({{0x0000, QStringLiteral("Intro \u00e9")}});
    document->setDescription(QStringLiteral("Live \"set\""));
    PortNameSet names;
    names[0] = QStringLiteral("KEYS");    // input MIDI A
    // Equal to its canonical name, so it counts as no override and is absent from portNames.
    names[1] = QStringLiteral("MIDI B");  // input MIDI B, its own canonical name
    names[16 + 9] = QStringLiteral("PAD"); // output Virtual B
    document->applyPortNames(PipelineModel::PRESET_NAMES, names);

    const Export result = exported(*document);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    // The description's quotes are escaped. The é stays raw UTF-8 in the output. Pipe parameters
    // are written with bypass first, in name order like every object.
    EXPECT_EQ(result.text.toStdString(),
              QStringLiteral("{\"$schema\":\"%1\",\"description\":\"Live \\\"set\\\"\","
                             "\"portNames\":{\"inputs\":{\"MIDI A\":\"KEYS\"},\"outputs\":{\"Virtual B\":\"PAD\"}},"
                             "\"rows\":[{\"comment\":\"Intro \u00e9\",\"rowType\":\"comment\"},"
                             "{\"pipes\":[{\"parameters\":{\"bypass\":false,\"source\":\"MIDI A\"},\"type\":\"Input\"},"
                             "{\"parameters\":{\"bypass\":false,\"semitones\":3},\"type\":\"Transpose\"},"
                             "{\"parameters\":{\"bypass\":false,\"destination\":\"USB B\"},\"type\":\"Output\"}],"
                             "\"rowType\":\"pipeline\"}],\"version\":1}")
                  .arg(kSchemaId)
                  .toStdString());
    QString error;
    EXPECT_TRUE(validatePresetJson(QJsonDocument::fromJson(result.text), &error)) << error.toStdString();
}

// Each case sets preset names, then all default names, and checks both exportPortNamesJson and the
// export's portNames member.
TEST_F(PresetJsonTest, PortNamesAreWrittenOnlyWhereOverridden)
{
    struct Case
    {
        const char *name;
        std::vector<std::pair<int, const char *>> preset; // index 0-31 -> name
        const char *expected;                              // compact "portNames" object, "" when absent
    };
    // Indexes 0-15 are inputs and 16-31 outputs: 4 is "USB A" and 15 is "Virtual H". A name equal
    // to the canonical one or empty is dropped, and a case-only difference counts as a real
    // override.
    const Case cases[] = {
        {"none", {}, ""},
        {"canonical name", {{0, "MIDI A"}, {16, "MIDI A"}}, ""},
        {"empty name", {{3, ""}}, ""},
        {"only outputs", {{16 + 15, "LAST"}}, R"({"outputs":{"Virtual H":"LAST"}})"},
        {"both", {{4, "USB"}, {16 + 4, "OUT"}}, R"({"inputs":{"USB A":"USB"},"outputs":{"USB A":"OUT"}})"},
        {"other case is a name of its own", {{2, "midi c"}}, R"({"inputs":{"MIDI C":"midi c"}})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto document = emptyDocument();
        PortNameSet preset;
        for (const auto &[index, name] : c.preset)
            preset[size_t(index)] = QString::fromUtf8(name);
        // Preset names go in first; the default names applied next must not leak into the output.
        document->applyPortNames(PipelineModel::PRESET_NAMES, preset);
        // Device default names are never written.
        PortNameSet defaults;
        // Fills all 32 entries, so any default that reached the export would show up in every
        // case.
        defaults.fill(QStringLiteral("DEFAULT"));
        document->applyPortNames(PipelineModel::DEFAULT_NAMES, defaults);

        QJsonObject portNames;
        exportPortNamesJson(*document, &portNames);
        const QJsonObject root = exported(*document).object();
        // An empty expectation means neither the helper nor the export writes a portNames member.
        if (QByteArray(c.expected).isEmpty()) {
            EXPECT_TRUE(portNames.isEmpty());
            EXPECT_FALSE(root.contains(QStringLiteral("portNames")));
        } else {
            EXPECT_EQ(QJsonDocument(portNames).toJson(QJsonDocument::Compact), QByteArray(c.expected));
            // The export's member must be exactly what exportPortNamesJson builds on its own.
            EXPECT_EQ(root.value(QStringLiteral("portNames")).toObject(), portNames);
        }
    }
}

TEST_F(PresetJsonTest, KindsShareTheirDisplayNames)
{
    StoreFixture store;
    // An LFO used as a tick-listed source gives row 0 on its own.
    lfo_init(&store.pipeRecords[10]);
    store.addSource(10, PIPE_TICK_LIST, store.pipeRecords[10], 0);
    lfo_init(&store.pipeRecords[2]);
    // An LFO record with the modifier flag set, placed inside row 1.
    pipe_set_modifier_flag(&store.pipeRecords[2], 1);
    note_to_degree_init(&store.pipeRecords[3]);
    // A note-to-degree record switched to the scale-remap lookup; it must share its type name with
    // a real Scale Remap record.
    note_lookup_set_type(&store.pipeRecords[3], NOTE_LOOKUP_SCALE_REMAP);
    store.addRow(0, 1, {1, 2, 3});
    // A Scale Remap built by its own init, placed in row 2.
    scale_remap_init(&store.pipeRecords[5], 0);
    store.addRow(1, 2, {4, 5});
    auto document = documentOf(store);

    const Export result = exported(*document);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    const QJsonArray rows = result.object().value(QStringLiteral("rows")).toArray();
    // One source row and two added rows give three rows.
    ASSERT_EQ(rows.size(), 3) << result.text.toStdString();
    // Takes row then column and reads that pipe's "type" string.
    auto typeAt = [&rows](int row, int column) {
        return rows.at(row)[QStringLiteral("pipes")].toArray().at(column)[QStringLiteral("type")].toString();
    };
    // Both LFO forms export as "CC LFO", and both scale-remap forms as "Scale Remap".
    EXPECT_EQ(typeAt(0, 0), QStringLiteral("CC LFO"));
    EXPECT_EQ(typeAt(1, 1), QStringLiteral("CC LFO"));
    EXPECT_EQ(typeAt(1, 2), QStringLiteral("Scale Remap"));
    EXPECT_EQ(typeAt(2, 1), QStringLiteral("Scale Remap"));
    QString error;
    EXPECT_TRUE(validatePresetJson(QJsonDocument::fromJson(result.text), &error)) << error.toStdString();
}

TEST_F(PresetJsonTest, EveryKindExportsAndTheResultValidates)
{
    StoreFixture store;
    pipe_id_t id = 1;
    uint8_t order = 0;
    // Builds one row per default kind from the shared fixture list.
    for (const pipefixtures::DefaultPipe &kind : pipefixtures::defaultPipes()) {
        // Micro Scale is left out here and covered by MicroScaleExportsByItsName.
        if (QByteArray(kind.name) == "Micro Scale")
            continue;
        // Sources get a row of their own through addSource; generator kinds also get the tick-list
        // flag.
        if (kind.record.isSource()) {
            store.addSource(id, kind.record.isGeneratorType() ? PIPE_TICK_LIST : 0, kind.record, order++);
            ++id;
        } else {
            // A non-source kind goes at id + 1, behind the record the fixture holds at id, in a
            // two-pipe row; ids then advance by two.
            store.pipeRecords[id + 1] = kind.record;
            store.addRow(0, order++, {id, pipe_id_t(id + 1)});
            id += 2;
        }
    }
    auto document = documentOf(store);
    // One row per kind, less the skipped Micro Scale.
    ASSERT_EQ(document->tableModel().rowCount(), int(pipefixtures::defaultPipes().size()) - 1);

    const Export result = exported(*document);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_TRUE(result.warnings.isEmpty());
    QString error;
    EXPECT_TRUE(validatePresetJson(QJsonDocument::fromJson(result.text), &error)) << error.toStdString();
    // No newline and no ": " means the output is compact JSON.
    EXPECT_FALSE(result.text.contains('\n'));
    EXPECT_FALSE(result.text.contains(": "));
}

TEST_F(PresetJsonTest, MicroScaleExportsByItsName)
{
    StoreFixture store;
    // A Micro Scale record at pipe 2, behind pipe 1 in row 0.
    micro_scale_init(&store.pipeRecords[2], 0, 2, 0xFFFF);
    store.addRow(0, 0, {1, 2});
    auto document = documentOf(store);
    const Export result = exported(*document);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    const QJsonArray pipes = result.object()[QStringLiteral("rows")][0][QStringLiteral("pipes")].toArray();
    // Column 1 of the row is the Micro Scale; column 0 is the Input.
    EXPECT_EQ(pipes.at(1)[QStringLiteral("type")].toString(), QStringLiteral("Micro Scale"));
}

TEST_F(PresetJsonTest, MappingsGoWithTheirPipe)
{
    StoreFixture store;
    store.addRow(0, 0, {1, 2});
    store.setTranspose(2, 0);
    const uint8_t semitones = 1; // the Transpose's paramIndex of "semitones"
    // addMapping returns 0 on refusal. Channel nibble 2 exports as channel 3, port 4 as "USB A",
    // pipe 2 and slot 21, range 10 to 100.
    ASSERT_NE(store.mappings.addMapping(nullptr, 2, 21, packMapping(4, 2, 2, 10, 100, semitones, 1, 0, true, 0)), 0);
    auto document = documentOf(store);

    const Export result = exported(*document);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    const QJsonArray pipes = result.object()[QStringLiteral("rows")][0][QStringLiteral("pipes")].toArray();
    // The mapping belongs to pipe 2, so the Input at column 0 carries no mappings member.
    EXPECT_FALSE(pipes.at(0).toObject().contains(QStringLiteral("mappings")));
    const QJsonArray mappings = pipes.at(1)[QStringLiteral("mappings")].toArray();
    ASSERT_EQ(mappings.size(), 1);
    // The parameter is exported by name from its paramIndex, and members are in name order.
    EXPECT_EQ(QJsonDocument(mappings.at(0).toObject()).toJson(QJsonDocument::Compact),
              QByteArray(R"({"channel":3,"mode":"Toggle","parameter":"semitones","port":"USB A","range":[10,100],)"
                         R"("skipPipelineProcessing":true,"slot":21,"source":"CC"})"));
    QString error;
    EXPECT_TRUE(validatePresetJson(QJsonDocument::fromJson(result.text), &error)) << error.toStdString();
}

TEST_F(PresetJsonTest, ControllerProductsComeFromTheCatalog)
{
    struct Case
    {
        const char *name;
        uint16_t productId;
        bool product;
        const char *warning;
    };
    // Id 0 is custom and asks nothing of the catalog. Id 5 resolves. Id 9 is refused and exported
    // as custom with a warning that ends in the catalog's errorString().
    const Case cases[] = {
        {"custom", 0, false, nullptr},
        {"known", 5, true, nullptr},
        {"unknown", 9,  false,
         "Row 2 pipe 1: product association could not be resolved; exported as custom. No such product in the test "
         "catalog."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture store;
        // Row 0 is a pipeline of pipe 1, so the CC NRPN source added with order 1 is row index 1,
        // which the warning calls "Row 2".
        store.addRow(0, 0, {1});
        cc_nrpn_init(&store.pipeRecords[2], 1, 0);
        cc_set_catalog_id(&store.pipeRecords[2], c.productId);
        store.addSource(2, PIPE_TICK_LIST, store.pipeRecords[2], 1);
        auto document = documentOf(store);
        OneProductCatalog catalog;
        // Only with a catalog set can the export turn the product id into a name.
        document->setParameterCatalog(&catalog);

        const Export result = exported(*document);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        const QJsonObject pipe = result.object()[QStringLiteral("rows")][1][QStringLiteral("pipes")][0].toObject();
        EXPECT_EQ(pipe.value(QStringLiteral("type")).toString(), QStringLiteral("CC NRPN"));
        if (c.product) {
            EXPECT_EQ(pipe.value(QStringLiteral("product")).toObject(),
                      (QJsonObject{{QStringLiteral("manufacturer"), QStringLiteral("Acme")},
                                   {QStringLiteral("name"), QStringLiteral("Polysynth 9")}}));
        } else {
            EXPECT_FALSE(pipe.contains(QStringLiteral("product")));
        }
        // The same warnings come back through the out-list and through lastWarnings().
        const QStringList expected = c.warning ? QStringList{QString::fromUtf8(c.warning)} : QStringList{};
        EXPECT_EQ(result.warnings, expected);
        EXPECT_EQ(document->lastWarnings(), expected);
        QString error;
        EXPECT_TRUE(validatePresetJson(QJsonDocument::fromJson(result.text), &error)) << error.toStdString();
    }
}

TEST_F(PresetJsonTest, APipeWithoutANameFailsAndWritesNothing)
{
    struct Case
    {
        const char *name;
        void (*make)(pipe_t *);
        const char *error;
    };
    const Case cases[] = {
        {"kind 39", [](pipe_t *p) { transpose_init(p, 0); p->bytes[10] = (p->bytes[10] & 0xC0) | 39; },
         "Unsupported pipe type for JSON export: Unknown"},
        {"lookup type 3", [](pipe_t *p) { note_to_degree_init(p); note_lookup_set_type(p, 3); },
         "Unsupported pipe type for JSON export: Unknown"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture store;
        store.addRow(0, 0, {1, 2});
        c.make(&store.pipeRecords[2]);
        auto document = documentOf(store);
        // The room is ample, so any write attempt would be counted.
        LimitedDevice device(1 << 20);
        QString error;
        // Pre-filled so the test can see the export clear the list even when it fails.
        QStringList warnings{QStringLiteral("stale")};
        EXPECT_FALSE(document->exportPresetJson(&device, nullptr, nullptr, &error, &warnings));
        EXPECT_EQ(error, QString::fromLatin1(c.error));
        // The stale entry is gone, so the export resets the list before its own checks.
        EXPECT_TRUE(warnings.isEmpty());
        // The unnamed pipe is found before any byte is written, so the device sees no write at
        // all.
        EXPECT_EQ(device.writes, 0);
        EXPECT_TRUE(device.written.isEmpty());
    }
}

// The export refuses what the import refuses, so no saved file fails to open again: a description
// of 1024 UTF-8 bytes is written and reads back, one of 1025 is refused with the import's reason
// and nothing is written.
TEST_F(PresetJsonTest, ADescriptionBeyondTheImportsLimitIsNotWritten)
{
    struct Case
    {
        const char *name;
        QString description;
        const char *error; // empty: exported
    };
    // 512 × U+00E9 is 1024 UTF-8 bytes, and 513 of them is 1026. The limit counts bytes, not
    // characters.
    const Case cases[] = {
        {"1024 bytes", QString(1024, QLatin1Char('d')), ""},
        {"512 two-byte characters", QString(512, QChar(0xE9)), ""},
        {"1025 bytes", QString(1025, QLatin1Char('d')),
         "Description exceeds the UTF-8 byte limit of 1024 bytes (1025 used)."},
        {"513 two-byte characters", QString(513, QChar(0xE9)),
         "Description exceeds the UTF-8 byte limit of 1024 bytes (1026 used)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto document = emptyDocument();
        document->setDescription(c.description);
        LimitedDevice device(1 << 20);
        QString error;
        const bool ok = document->exportPresetJson(&device, nullptr, nullptr, &error, nullptr);
        EXPECT_EQ(error, QString::fromLatin1(c.error));
        // A nonempty error marks a refused case; the refusal happens before writing.
        if (*c.error) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(device.writes, 0);
            continue;
        }
        ASSERT_TRUE(ok);
        // Reads the written bytes back through the import, proving that an accepted description
        // also passes the import's own check.
        auto reopened = emptyDocument();
        QBuffer in(&device.written);
        in.open(QIODevice::ReadOnly);
        QString importError;
        EXPECT_TRUE(reopened->importPresetJson(&in, nullptr, nullptr, &importError, nullptr))
            << importError.toStdString();
        EXPECT_EQ(reopened->description(), c.description);
    }
}

// Nor a preset port name beyond what the hub keeps (a binary preset file may hold a longer one).
TEST_F(PresetJsonTest, APortNameBeyondTheHubsLimitIsNotWritten)
{
    auto document = emptyDocument();
    PortNameSet names;
    // 17 × U+00E9 is 34 UTF-8 bytes, two over the 32-byte limit.
    names[16 + 4] = QString(17, QChar(0xE9)); // output USB A, 34 bytes
    document->setPortNames(PipelineModel::PRESET_NAMES, names, false);
    LimitedDevice device(1 << 20);
    QString error;
    EXPECT_FALSE(document->exportPresetJson(&device, nullptr, nullptr, &error, nullptr));
    // The port is named by its canonical name in the message.
    EXPECT_EQ(error, QStringLiteral("Port name for \"USB A\" exceeds the UTF-8 byte limit of 32 bytes (34 used)."));
    EXPECT_EQ(device.writes, 0);

    // 16 characters are exactly 32 bytes, which the limit admits.
    names[16 + 4].chop(1);
    document->setPortNames(PipelineModel::PRESET_NAMES, names, false);
    // The same device is reused; its earlier refusal left no bytes in it.
    EXPECT_TRUE(document->exportPresetJson(&device, nullptr, nullptr, &error, nullptr)) << error.toStdString();
}

TEST_F(PresetJsonTest, WarningsArriveAlsoWhenTheExportFails)
{
    StoreFixture store;
    cc_init(&store.pipeRecords[1], 0);
    // Catalog id 77 is not known, so this source produces a warning.
    cc_set_catalog_id(&store.pipeRecords[1], 77);
    store.addSource(1, PIPE_TICK_LIST, store.pipeRecords[1], 0);
    // This row at order 1 holds pipe 3, whose kind byte is set to an unknown value next.
    store.addRow(0, 1, {2, 3});
    store.pipeRecords[3].bytes[10] = 40; // no kind of that number
    auto document = documentOf(store);
    OneProductCatalog catalog;
    document->setParameterCatalog(&catalog);

    const Export result = exported(*document);
    // The export fails on pipe 3 after the warning for the earlier source row was already
    // collected.
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.text.isEmpty());
    ASSERT_EQ(result.warnings.size(), 1);
    // The source row is row index 0, reported as "Row 1 pipe 1".
    EXPECT_TRUE(result.warnings.at(0).startsWith(QStringLiteral("Row 1 pipe 1: product association")));
    // lastWarnings() keeps the warnings of a failed export too.
    EXPECT_EQ(document->lastWarnings(), result.warnings);
}

TEST_F(PresetJsonTest, AFailedOrShortWriteFails)
{
    struct Case
    {
        const char *name;
        qint64 accept;
    };
    // -1 refuses outright, 10 takes far too little, and 116 is one byte less than the empty
    // preset's 117.
    const Case cases[] = {{"refused", -1}, {"short", 10}, {"one byte short", 116}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto document = emptyDocument();
        LimitedDevice device(c.accept);
        QString error;
        EXPECT_FALSE(document->exportPresetJson(&device, nullptr, nullptr, &error, nullptr));
        EXPECT_EQ(error, QStringLiteral("Disk full"));
        // The whole text goes out in one write call; a short count is reported as a failure and
        // not retried.
        EXPECT_EQ(device.writes, 1);
    }
    auto document = emptyDocument();
    LimitedDevice roomy(117); // the empty preset's exact size
    QString error = QStringLiteral("untouched");
    EXPECT_TRUE(document->exportPresetJson(&roomy, nullptr, nullptr, &error, nullptr));
    // A successful export leaves the error text unchanged.
    EXPECT_EQ(error, QStringLiteral("untouched"));
    // 117 bytes is exactly the text of AnEmptyDocumentWritesFourMembers.
    EXPECT_EQ(roomy.written.size(), 117);
}

TEST_F(PresetJsonTest, TheErrorTextIsOptionalAndTheDocumentStaysAsItWas)
{
    StoreFixture store;
    store.addRow(0, 0, {1, 2});
    auto document = documentOf(store);
    const size_t version = document->version();
    QByteArray before;
    // Snapshots the document's bytes before the failing export so they can be compared after it.
    ASSERT_TRUE(PipelineModel::snapshot(*document, before));
    LimitedDevice device(-1);
    // A null error pointer is accepted, and the refused write still fails the call.
    EXPECT_FALSE(document->exportPresetJson(&device, nullptr, nullptr, nullptr, nullptr));
    QByteArray after;
    ASSERT_TRUE(PipelineModel::snapshot(*document, after));
    EXPECT_EQ(before, after);
    // Exporting is read-only: neither the bytes nor the version counter change.
    EXPECT_EQ(document->version(), version);
}

} // namespace

} // namespace file_presetjson_test
