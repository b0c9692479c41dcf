// The preset JSON export writes its text directly; these tests hold it to the way it was first
// written (QJsonObject trees serialised by Qt, tests/support/document/presetjsonreference.h) over
// varied presets: the same bytes, or the same failure, and the same warnings.

#include "storefixture.h"

#include "support/document/presetjsonreference.h"
#include "support/pipefixtures.h"

#include "document/dummysync.h"
#include "document/pipelinemodel.h"

#include "pipecore/records_cc.h"
#include "pipes/iparametercatalog.h"
#include "pipes/mappinghelpers.h"
#include "pipes/valuetypes.h"

#include <QBuffer>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace {

// Knows product 5 only.
class OneProductCatalog : public IParameterCatalog
{
public:
    bool productName(uint16_t productId, CatalogProduct *out) const override
    {
        if (productId != 5)
            return false;
        *out = {QStringLiteral("Acme \"Works\" \u00e9"), QStringLiteral("Poly\t9 \U0001F3B9")};
        return true;
    }
    bool findProduct(const CatalogProduct &, uint16_t *) const override { return false; }
    QString errorString() const override { return QStringLiteral("Not in the test catalog."); }
};

// Texts that take every escape and encoding path of the writer.
QString awkwardText(int variant)
{
    QString text = QStringLiteral("Row %1 \"quoted\" back\\slash /").arg(variant);
    for (ushort u = 0; u < 0x20; ++u)
        text += QChar(u);
    text += QChar(0x7F);
    text += QStringLiteral(" \u00e9\u00df \u20ac \u4e2d \U0001F600 ");
    text += QChar(0xFFFE);
    if (variant % 2) {
        text += QChar(0xD800); // lone high surrogate before an ordinary character
        text += QLatin1Char('x');
        text += QChar(0xDC00); // lone low surrogate
    } else {
        text += QChar(0xDBFF); // lone high surrogate at the end
    }
    return text;
}

// The same paths within a port name's 32 UTF-8 bytes (a longer one is never written).
QString awkwardName(int variant)
{
    QString text = QStringLiteral("P%1\"\\/").arg(variant);
    text += QChar(0x01);
    text += QChar(0x1F);
    text += QChar(0x7F);
    text += QStringLiteral("\u00e9\u20ac");
    if (variant % 2) {
        text += QChar(0xD800);
        text += QLatin1Char('x');
        text += QChar(0xDC00);
    } else {
        text += QChar(0xDBFF);
    }
    return text;
}

class PresetJsonTextTest : public ::testing::Test
{
protected:
    void SetUp() override { registerValueTypes(); }
    void TearDown() override { m_stack.clear(); }

    std::unique_ptr<PipelineModel> documentOf(const StoreFixture &store)
    {
        auto document = std::make_unique<PipelineModel>(nullptr, &m_stack, store.pipes, store.mappings, nullptr,
                                                        nullptr, &m_sync, nullptr);
        document->setCommentCapacity(4096);
        document->setParameterCatalog(&m_catalog);
        return document;
    }

    // Both exports of the document agree: bytes, outcome, error and warnings.
    void expectSameExport(PipelineModel &document)
    {
        const presetjsonreference::Result reference = presetjsonreference::exportPreset(document);
        QByteArray text;
        QBuffer buffer(&text);
        buffer.open(QIODevice::WriteOnly);
        QString error;
        QStringList warnings;
        const bool ok = document.exportPresetJson(&buffer, nullptr, nullptr, &error, &warnings);
        EXPECT_EQ(ok, reference.ok) << error.toStdString() << " / " << reference.error.toStdString();
        EXPECT_EQ(text.toStdString(), reference.text.toStdString());
        EXPECT_EQ(error, reference.error);
        EXPECT_EQ(warnings, reference.warnings);
        ++m_compared;
        if (ok)
            ++m_exported;
    }

    QUndoStack m_stack;
    DummySync m_sync;
    OneProductCatalog m_catalog;
    int m_compared = 0;
    int m_exported = 0;
};

TEST_F(PresetJsonTextTest, AnEmptyPresetIsWrittenAlike)
{
    auto document = std::make_unique<PipelineModel>(nullptr, &m_stack, 256, 64, nullptr, nullptr, &m_sync, nullptr);
    expectSameExport(*document);
    document->setDescription(awkwardText(1));
    expectSameExport(*document);
    EXPECT_EQ(m_exported, 2);
}

// Every kind's default behind an Input (the generators as rows of their own), a comment before
// every row, awkward names and texts everywhere, mappings with every mode, source, port and
// channel, and CC pipes with a known and an unknown product.
TEST_F(PresetJsonTextTest, EveryKindWithMappingsCommentsAndNamesIsWrittenAlike)
{
    StoreFixture store;
    std::vector<pipe_t> modifiers;
    std::vector<pipe_t> generators;
    for (const pipefixtures::DefaultPipe &kind : pipefixtures::defaultPipes()) {
        if (QByteArray(kind.name) == "Input")
            continue;
        if (kind.record.isSource())
            generators.push_back(kind.record);
        else if (pipe_get_type(&kind.record) != PIPE_TYPE_OUTPUT)
            modifiers.push_back(kind.record);
    }
    pipe_id_t next = 1;
    uint8_t order = 0;
    Annotations comments;
    for (const pipe_t &generator : generators) {
        comments.insert(uint16_t(order * 256), awkwardText(order));
        store.addSource(next++, PIPE_TICK_LIST, generator, order++);
    }
    std::vector<pipe_id_t> row{next++};
    for (const pipe_t &modifier : modifiers) {
        store.pipeRecords[next] = modifier;
        if (pipe_get_type(&modifier) == PIPE_TYPE_CC)
            cc_set_catalog_id(&store.pipeRecords[next], next % 2 ? 5 : 7);
        row.push_back(next++);
    }
    store.setOutput(next, 15);
    row.push_back(next++);
    comments.insert(uint16_t(order * 256), QStringLiteral("Modifiers"));
    store.addInput(row[0], 3, order);
    for (size_t i = 0; i + 1 < row.size(); ++i)
        pipe_set_next(&store.pipeRecords[row[i]], row[i + 1]);

    // Mappings on the active mappable parameters, with varied fields.
    int placed = 0;
    for (pipe_id_t id : row) {
        const QSet<int32_t> active = activeMappableParams(store.pipeRecords[id]);
        for (int32_t param : active) {
            if (placed >= StoreFixture::kMappings - 2)
                break;
            store.mappings.addMapping(nullptr, id, uint8_t((placed * 37) % MAPPING_KEY_COUNT),
                                      packMapping(uint8_t(placed % 16), uint8_t(placed % 16), id, uint8_t(placed % 128),
                                                  127, uint8_t(param), uint8_t(placed % 4), uint8_t(placed % 3),
                                                  placed % 2 == 0, 0));
            ++placed;
        }
    }
    ASSERT_GT(placed, 10);

    auto document = documentOf(store);
    document->setComments(comments);
    document->setDescription(awkwardText(2));
    PortNameSet names;
    for (int i = 0; i < 32; i += 3)
        names[size_t(i)] = awkwardName(i);
    names[1] = QStringLiteral("MIDI B"); // its own canonical name: not written
    document->applyPortNames(PipelineModel::PRESET_NAMES, names);
    expectSameExport(*document);
    EXPECT_EQ(m_exported, 1);
}

// Every kind's record with its parameter bytes at random, many times over, behind an Input: values
// at their extremes, options out of their lists, whatever the bytes make; export or failure alike.
TEST_F(PresetJsonTextTest, RandomRecordsOfEveryKindAreWrittenAlike)
{
    std::mt19937 random(20261213);
    const std::vector<pipefixtures::DefaultPipe> kinds = pipefixtures::defaultPipes();
    for (int round = 0; round < 12; ++round) {
        for (const pipefixtures::DefaultPipe &kind : kinds) {
            if (kind.record.isSource() || pipe_get_type(&kind.record) == PIPE_TYPE_OUTPUT)
                continue;
            SCOPED_TRACE(testing::Message() << kind.name << " round " << round);
            StoreFixture store;
            pipe_t record = kind.record;
            for (int byte = 3; byte < 12; ++byte) {
                if (random() % 2)
                    record.bytes[byte] = uint8_t(round % 3 == 0 ? (random() % 2 ? 0 : 0xFF) : random());
            }
            store.pipeRecords[2] = record;
            store.addRow(port_t(round % 16), 0, {1, 2});
            auto document = documentOf(store);
            document->setComments({{0, awkwardText(round)}});
            expectSameExport(*document);
        }
    }
    EXPECT_GT(m_compared, 300);
    EXPECT_GT(m_exported, m_compared / 4); // the others fail alike, with the same text
}

} // namespace
