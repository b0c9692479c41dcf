/*
 * Checks the preset stream of PipelineModel: snapshot writes a document to bytes, and
 * loadFromStream reads bytes back into a document, replacing its pipes, mappings, comments,
 * description and port names. Each test either builds a document through the store editor and
 * round-trips it, or builds a stream by hand with StreamBuilder for a chosen format version and
 * loads it. The checks cover the records, the mappings, the model signals, the error text, and
 * which parts of the old content survive a failed read. The fixture owns the undo stack and the
 * DummySync that every document from makeDocument points at.
 */
#include "streambuilder.h"

#include "support/document/documentchecker.h"
#include "support/document/recordingsync.h"

#include "document/dummysync.h"
#include "document/pipelinemodel.h"
#include "document/presetstream.h"
#include "uicommon/utf8text.h"

#include "pipecore/heappipes.h"
#include "pipecore/records.h"

#include <QBuffer>
#include <QDataStream>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_presetstream_test {

namespace {

// Makes setVersion public for the tests. A document can then carry a version that a load must keep
// (7 or 5 here) or reset to 0.
class TestDocument : public PipelineModel
{
public:
    using PipelineModel::PipelineModel;
    using PipelineModel::setVersion;
};

// Builds an Input record on the given port. This factory and the ones below let a chain be listed
// inline in addRow and StreamBuilder calls.
pipe_t inputPipe(port_t port)
{
    pipe_t p;
    input_init(&p, port);
    return p;
}

pipe_t outputPipe(port_t port)
{
    pipe_t p;
    output_init(&p, port);
    return p;
}

pipe_t transposePipe(int8_t semitones)
{
    pipe_t p;
    transpose_init(&p, semitones);
    return p;
}

// pipe_set_bypass runs for every filter, so a false bypass is written explicitly. The version 259
// test passes true to check that the old bypass bit comes along.
pipe_t filterPipe(uint32_t mask, bool bypass = false)
{
    pipe_t p;
    filter_type_init(&p, mask);
    pipe_set_bypass(&p, bypass);
    return p;
}

// Every mapping has the same CC trigger and a 10-100 range. Only param and channel vary, so the
// tests tell mappings apart by param, key or channel.
mapping_t mappingRecord(uint8_t param, uint8_t channel = 0)
{
    mapping_t m = mapping_free();
    mapping_set_param(&m, param);
    mapping_set_channel(&m, channel);
    mapping_set_range(&m, 10, 100);
    mapping_set_trigger(&m, MAPPING_TRIGGER_CC);
    return m;
}

// The records of a row's chain, source first.
std::vector<pipe_t> rowRecords(const PipelineModel &document, int row)
{
    // Walks columns 0 to rowPipeCount-1 and resolves each id through pipeAt. The vector holds the
    // records in table order, so two documents compare by chain regardless of which slots the
    // pipes occupy.
    std::vector<pipe_t> records;
    for (int column = 0; column < document.tableModel().rowPipeCount(row); ++column)
        records.push_back(document.pipeAt(document.tableModel().pipeIdAt(column, row)));
    return records;
}

// Bytes 0-10 of a record: the link (byte 11) is a slot id, which a read may choose differently.
QByteArray recordContent(const pipe_t &pipe)
{
    // Comparing only these 11 bytes lets a round trip match records whose slot ids, and so whose
    // links, differ.
    return QByteArray(reinterpret_cast<const char *>(pipe.bytes), 11);
}

// Counts the batches the hub synchroniser would see: brackets that return to depth 0.
class BatchCounter : public MidiPipes::IListener
{
public:
    // depth counts the open begin/end brackets, and outermost counts each return to depth 0.
    // Nested brackets inside one load therefore count as one batch; begin, begin, end, end gives
    // depth 0 and outermost 1.
    int depth = 0;
    int outermost = 0;
    // The content callbacks are ignored, because only the bracketing matters for batch counting.
    void pipeChanged(pipe_id_t, pipe_t, pipe_t) override {}
    void paramChanged(pipe_id_t, int, int) override {}
    void pipelineHeadChanged(uint8_t, pipe_id_t) override {}
    void pipelineOrderChanged(pipe_id_t, uint8_t) override {}
    void cleared() override {}
    void beginChanges() override { ++depth; }
    void endChanges() override
    {
        if (--depth == 0)
            ++outermost;
    }
};

class PresetStreamTest : public ::testing::Test
{
protected:
    // The pipe capacity is fixed at 256, while the mapping capacity varies so tests can fill or
    // overrun the mapping table. The comment capacity of 1024 matches the budget the tests pass to
    // encodeAnnotations.
    std::unique_ptr<TestDocument> makeDocument(uint16_t mappingCapacity = 256)
    {
        auto document = std::make_unique<TestDocument>(nullptr, &m_stack, 256, mappingCapacity, nullptr, nullptr,
                                                       &m_sync, nullptr);
        document->setCommentCapacity(1024);
        return document;
    }

    // A row placed through the store editor the way the editor's commands place pipes.
    std::vector<pipe_id_t> addRow(PipelineModel &document, std::initializer_list<pipe_t> records)
    {
        // Each pipe is inserted after the previous one. Starting from id 0 makes the first record
        // the head of a new chain, and the first member of the returned pair is the new id.
        std::vector<pipe_id_t> ids;
        pipe_id_t last = 0;
        for (const pipe_t &record : records) {
            last = document.pipeHeap().insertPipe(last, record).first;
            // EXPECT rather than ASSERT, so a refused insert is reported while the row is still
            // built and returned.
            EXPECT_NE(last, 0);
            ids.push_back(last);
        }
        // The table model only learns of the new chain here. Without this rebuild, rowCount,
        // pipeIdAt and rowPipeCount would not see the pipes just placed.
        document.tableModel().rebuildRows();
        return ids;
    }

    static bool load(PipelineModel &document, const QByteArray &bytes)
    {
        // A QDataStream over the bytes, with Qt's default big-endian settings. The error text is
        // discarded; tests that check it call loadFromStream directly.
        QDataStream in(bytes);
        return document.loadFromStream(in);
    }

    static QByteArray snapshotOf(const PipelineModel &document)
    {
        QByteArray bytes;
        // A failed snapshot is reported but the bytes are still returned, so a following byte
        // comparison fails as well.
        EXPECT_TRUE(PipelineModel::snapshot(document, bytes));
        return bytes;
    }

    // A preset with every section: rows of several kinds, mappings on two keys, comments between
    // and after the rows, a description and both sets of port names.
    std::unique_ptr<TestDocument> richDocument()
    {
        // Four chains: Input/Transpose/Filter/Output, clock/Output, LFO/Output and
        // Input/arpeggiator/Output. first[1] (the Transpose) and first[2] (the Filter) are both
        // mapped on key 7, and last[1] (the arpeggiator) on key 64.
        auto document = makeDocument();
        const auto first = addRow(*document, {inputPipe(0), transposePipe(3), filterPipe(0x5), outputPipe(4)});
        pipe_t clock;
        bpm_init(&clock, 0);
        addRow(*document, {clock, outputPipe(2)});
        pipe_t lfo;
        lfo_init(&lfo);
        addRow(*document, {lfo, outputPipe(8)});
        pipe_t arp;
        arpeggiator_init(&arp);
        const auto last = addRow(*document, {inputPipe(9), arp, outputPipe(1)});

        EXPECT_NE(document->mappings().addMapping(nullptr, first[1], 7, mappingRecord(1)), 0);
        EXPECT_NE(document->mappings().addMapping(nullptr, first[2], 7, mappingRecord(0, 3)), 0);
        EXPECT_NE(document->mappings().addMapping(nullptr, last[1], 64, mappingRecord(2)), 0);

        // One comment sits between the rows and one after them, and the second holds non-ASCII
        // text to exercise the UTF-8 handling of the blob.
        document->setComments({{0x0100, QStringLiteral("between")}, {0x0400, QStringLiteral("ünïcode ✓")}});
        document->setDescription(QStringLiteral("A preset\nwith two lines"));
        PortNameSet preset;
        PortNameSet defaults;
        // 32 names in each of the two sets: 64 names in all, the same count the empty-document
        // stream writes.
        for (int i = 0; i < 32; ++i) {
            // Only every third preset name (i divisible by 3) is set and the rest stay null, so
            // the stream carries both null and set names.
            preset[size_t(i)] = i % 3 ? QString() : QStringLiteral("PRESET %1").arg(i);
            defaults[size_t(i)] = QStringLiteral("DEVICE %1").arg(i);
        }
        document->applyPortNames(PipelineModel::PRESET_NAMES, preset);
        document->applyPortNames(PipelineModel::DEFAULT_NAMES, defaults);
        return document;
    }

    // The document as it looked before the load: content a failed read must not leave behind.
    std::unique_ptr<TestDocument> documentWithContent()
    {
        auto document = richDocument();
        // Version 7 lets the failure tests tell a read that kept the version (7) from one that
        // reset it (0).
        document->setVersion(7);
        return document;
    }

    static void expectNoPipes(const PipelineModel &document)
    {
        EXPECT_FALSE(document.hasPipelines());
        // Slot 0 is always counted, so a count of 1 means no pipe is placed.
        EXPECT_EQ(document.pipeCount(), 1) << "only slot 0";
        EXPECT_EQ(document.mappings().usedCount(), 0);
        for (uint8_t list = 0; list < PIPE_LIST_COUNT; ++list)
            EXPECT_EQ(document.pipes().pipelineHead(list), 0) << int(list);
    }

    // Documents from makeDocument hold pointers to these two members. The documents are locals of
    // the test bodies, so they are destroyed before the fixture is.
    QUndoStack m_stack;
    DummySync m_sync;
};

// ---- writing ------------------------------------------------------------------------------------

TEST_F(PresetStreamTest, AnEmptyDocumentWritesEverySectionOfVersion278)
{
    // A document with no rows, mappings, comments, description or names.
    auto document = makeDocument();
    const QByteArray bytes = snapshotOf(*document);

    EXPECT_TRUE(bytes.startsWith("VNKZ"));
    EXPECT_EQ(bytes.mid(4, 2), QByteArray::fromHex("0116")) << "278";
    // A null description and 64 null names (0xFFFFFFFF each), a blob of the count byte only, no
    // pipelines and no mappings.
    QByteArray expected = QByteArray("VNKZ") + QByteArray::fromHex("0116");
    // 65 null strings: the description followed by the 64 port names.
    for (int i = 0; i < 65; ++i)
        expected += QByteArray::fromHex("FFFFFFFF");
    // The blob is a 32-bit length of 1 followed by a single count byte of 0, and then come the
    // pipeline count and the mapping count. That gives 4 + 2 + 260 + 5 + 4 + 4 = 279 bytes in all.
    expected += QByteArray::fromHex("0000000100") + QByteArray::fromHex("00000000") + QByteArray::fromHex("00000000");
    EXPECT_EQ(bytes, expected);
}

TEST_F(PresetStreamTest, RecordsAreWrittenAsLittleEndianWordsInBigEndianOrder)
{
    auto document = makeDocument();
    // The first ten bytes are set to 0xA0 to 0xA9, so the order in which the writer emits them is
    // visible in the output.
    pipe_t transpose = transposePipe(0);
    for (int i = 0; i < 10; ++i)
        transpose.bytes[i] = uint8_t(0xA0 + i);
    const auto ids = addRow(*document, {inputPipe(3), transpose});
    mapping_t record = mappingRecord(0);
    // One mapping on key 5 for the Transpose, the second pipe of the chain.
    ASSERT_NE(document->mappings().addMapping(nullptr, ids[1], 5, record), 0);
    const QByteArray bytes = snapshotOf(*document);

    // The tail: pipeline count, row {index 3, 2 pipes}, the Input, the Transpose, one mapping.
    const pipe_t &written = document->pipeAt(ids[1]);
    // One pipeline, then the row header: one index byte (3) and a 16-bit pipe count (2).
    QByteArray tail = QByteArray::fromHex("00000001") + QByteArray::fromHex("030002");
    const pipe_t &input = document->pipeAt(ids[0]);
    // Each record is written as byte 10, then word 0 and word 1 each in reverse (bytes 3 to 0,
    // then 7 to 4), then bytes 9 and 8. That is 11 bytes; the link in byte 11 is not written.
    for (const pipe_t *p : {&input, &written}) {
        tail += char(p->bytes[10]);
        for (int word : {0, 4})
            for (int i = 3; i >= 0; --i)
                tail += char(p->bytes[word + i]);
        tail += char(p->bytes[9]);
        tail += char(p->bytes[8]);
    }
    mapping_t stored;
    uint16_t head = 0;
    // keyHead gives the first table record on key 5, and the test reads its stored bytes from
    // there.
    ASSERT_TRUE(document->mappings().keyHead(5, &head));
    ASSERT_TRUE(document->mappingAt(head, &stored));
    // Mapping count 1, then the pipe's number in write order (2, the Transpose), then key 5, then
    // the eight mapping bytes from 7 down to 0.
    tail += QByteArray::fromHex("00000001") + char(2) + char(5);
    for (int i = 7; i >= 0; --i)
        tail += char(stored.bytes[i]);
    // Only the tail is compared, because the description, names and blob sections come before it.
    EXPECT_TRUE(bytes.endsWith(tail)) << bytes.toHex().toStdString();
    // Writing leaves the stored record as it was.
    EXPECT_EQ(written.bytes[0], 0xA0);
}

TEST_F(PresetStreamTest, CommentsAreWrittenWithinTheCommentCapacity)
{
    auto document = makeDocument();
    document->setComments({{0x0100, QStringLiteral("kept")}, {0x0200, QStringLiteral("too long for the budget")}});
    // The capacity drops to 8 after the comments are set, so the write has to trim them. "kept"
    // fits in that budget and the longer comment does not; the write still succeeds instead of
    // failing.
    document->setCommentCapacity(1 + 4 + 3);
    auto copy = makeDocument();
    ASSERT_TRUE(load(*copy, snapshotOf(*document)));
    EXPECT_EQ(copy->comments(), (Annotations{{0x0100, QStringLiteral("kept")}}));
}

TEST_F(PresetStreamTest, AMappingChainThatLeavesTheTableFailsTheWrite)
{
    // Only 16 mapping records, so link 40 points outside the table.
    auto document = makeDocument(16);
    const auto ids = addRow(*document, {inputPipe(0), transposePipe(1)});
    const uint16_t index = document->mappings().addMapping(nullptr, ids[1], 9, mappingRecord(1));
    ASSERT_NE(index, 0);
    mapping_t record;
    ASSERT_TRUE(document->mappingAt(index, &record));
    mapping_set_link(&record, 40); // beyond the 16 records
    // setMappingRaw stores the altered words directly, bypassing the checks that addMapping
    // applies.
    ASSERT_TRUE(document->mappings().setMappingRaw(index, mapping_word0(&record), mapping_word1(&record)));
    QByteArray bytes;
    // The writer follows the chain, meets a link outside the table and refuses the whole snapshot.
    EXPECT_FALSE(PipelineModel::snapshot(*document, bytes));
}

TEST_F(PresetStreamTest, ALoopedMappingChainIsWrittenOnceRoundTheTableAndReadsBack)
{
    // A table of 8 records, so going once round it is short.
    auto document = makeDocument(8);
    const auto ids = addRow(*document, {inputPipe(0), transposePipe(1)});
    const uint16_t index = document->mappings().addMapping(nullptr, ids[1], 9, mappingRecord(1));
    mapping_t record;
    ASSERT_TRUE(document->mappingAt(index, &record));
    // The chain now never ends; the writer stops after going once round the table, so the count it
    // writes still equals the number of entries it writes.
    mapping_set_link(&record, index); // the record links to itself
    ASSERT_TRUE(document->mappings().setMappingRaw(index, mapping_word0(&record), mapping_word1(&record)));

    const QByteArray bytes = snapshotOf(*document);
    auto copy = makeDocument(8);
    ASSERT_TRUE(load(*copy, bytes)) << "the count written is the number of entries written";
    // The reader gets the same mapping for the same pipe and key again and again, and keeps it as
    // one.
    EXPECT_EQ(copy->mappings().usedCount(), 1) << "the repeats are one mapping";
}

// ---- round trips --------------------------------------------------------------------------------

TEST_F(PresetStreamTest, AWrittenPresetReadsBackTheSameAndWritesTheSameBytes)
{
    // The rich document gives every section something to carry.
    auto original = richDocument();
    const QByteArray bytes = snapshotOf(*original);

    auto copy = makeDocument();
    // Version 5 is set before the load, which must neither replace it nor announce a change.
    copy->setVersion(5);
    DocumentChecker checker(copy.get());
    QSignalSpy versions(copy.get(), &PipelineModel::versionChanged);
    ASSERT_TRUE(load(*copy, bytes));

    // Writing the copy gives byte-identical output, so for these sections the read loses nothing
    // and the write is deterministic.
    EXPECT_EQ(snapshotOf(*copy), bytes);
    EXPECT_EQ(copy->version(), 5u) << "a load keeps the version";
    EXPECT_EQ(versions.count(), 0);
    EXPECT_EQ(copy->description(), original->description());
    EXPECT_EQ(copy->portNames(0), original->portNames(0));
    EXPECT_EQ(copy->portNames(1), original->portNames(1));
    EXPECT_EQ(copy->comments(), original->comments());
    ASSERT_EQ(copy->rowCount(), original->rowCount());
    for (int row = 0; row < original->tableModel().rowCount(); ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(copy->tableModel().rowKind(row), original->tableModel().rowKind(row));
        const auto expected = rowRecords(*original, row);
        const auto actual = rowRecords(*copy, row);
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t column = 0; column < expected.size(); ++column) {
            // Only content bytes are compared, because the copy may link its records through other
            // slot ids.
            EXPECT_EQ(recordContent(actual[column]), recordContent(expected[column])) << column;
            // Each document is asked through its own table, so mapping counts are compared pipe by
            // pipe even though the ids differ.
            const pipe_id_t originalId = original->tableModel().pipeIdAt(int(column), row);
            const pipe_id_t copyId = copy->tableModel().pipeIdAt(int(column), row);
            EXPECT_EQ(copy->tableModel().mappingsOfPipe(copyId).size(),
                      original->tableModel().mappingsOfPipe(originalId).size());
        }
    }
    EXPECT_EQ(copy->mappings().usedCount(), 3);
}

TEST_F(PresetStreamTest, MappingsOfPipesNumberedAbove127SurviveTheRoundTrip)
{
    auto original = makeDocument();
    std::vector<pipe_id_t> all;
    // 20 rows of 10 pipes make 200 pipes, numbered in row and chain order. The last Transpose of
    // each row varies with the row.
    for (int row = 0; row < 20; ++row) {
        const auto ids = addRow(*original, {inputPipe(port_t(row % 8)), transposePipe(1), transposePipe(2),
                                            transposePipe(3), transposePipe(4), transposePipe(5),
                                            transposePipe(6), transposePipe(7), transposePipe(8),
                                            transposePipe(int8_t(row))});
        all.insert(all.end(), ids.begin(), ids.end());
    }
    ASSERT_EQ(all.size(), 200u);
    // Pipes are numbered in row and chain order: the 150th and the 200th.
    const int rowOf150 = 149 / 10;
    const pipe_id_t target150 = original->tableModel().pipeIdAt(149 % 10, rowOf150);
    // The 200th pipe is the last column (9) of the last row (19).
    const pipe_id_t target200 = original->tableModel().pipeIdAt(9, 19);
    ASSERT_NE(original->mappings().addMapping(nullptr, target150, 20, mappingRecord(1)), 0);
    ASSERT_NE(original->mappings().addMapping(nullptr, target200, 21, mappingRecord(1, 5)), 0);
    const QByteArray bytes = snapshotOf(*original);

    auto copy = makeDocument();
    ASSERT_TRUE(load(*copy, bytes));
    // The mapping section stores pipe numbers of 150 and 200, and both must read back unchanged
    // for the bytes to match.
    EXPECT_EQ(snapshotOf(*copy), bytes);
    ASSERT_EQ(copy->mappings().usedCount(), 2);
    const pipe_id_t copied150 = copy->tableModel().pipeIdAt(149 % 10, rowOf150);
    const pipe_id_t copied200 = copy->tableModel().pipeIdAt(9, 19);
    ASSERT_EQ(copy->tableModel().mappingsOfPipe(copied150).size(), 1u);
    EXPECT_EQ(copy->tableModel().mappingsOfPipe(copied150)[0].key, 20);
    ASSERT_EQ(copy->tableModel().mappingsOfPipe(copied200).size(), 1u);
    // Channel 5 is checked so the second mapping is known to be the one on the 200th pipe, not
    // merely a mapping on key 21.
    EXPECT_EQ(mapping_get_channel(&copy->tableModel().mappingsOfPipe(copied200)[0].mapping), 5);
}

TEST_F(PresetStreamTest, AStoreFromTheHubReadsIntoADocumentAndBack)
{
    // The hub's mirror of a preset (a heap store) copied into a document, written, read.
    HeapPipes hub(256, 32);
    // The editor works on the hub's store, as the document's own commands would.
    MidiPipesEditor editor(&hub.store());
    pipe_id_t last = 0;
    for (const pipe_t &record : {inputPipe(5), transposePipe(-2), outputPipe(6)})
        last = editor.insertPipe(last, record).first;
    hub.setEditor(&editor);
    // Pipe id 2 is passed straight to the hub's mapping table.
    ASSERT_NE(hub.addMapping(nullptr, 2, 30, mappingRecord(1)), 0);
    // This constructor takes the hub's store and mapping table instead of allocating its own, so
    // the snapshot reads the hub's mirror as it stands.
    TestDocument mirror(nullptr, &m_stack, hub.store(), hub, nullptr, nullptr, &m_sync, nullptr);

    auto copy = makeDocument();
    ASSERT_TRUE(load(*copy, snapshotOf(mirror)));
    ASSERT_EQ(rowRecords(*copy, 0).size(), 3u);
    // The -2 transpose survives the trip as a signed byte.
    EXPECT_EQ(int8_t(pipe_get_byte0(&rowRecords(*copy, 0)[1])), -2);
    EXPECT_EQ(copy->mappings().usedCount(), 1);
}

// ---- headers ------------------------------------------------------------------------------------

TEST_F(PresetStreamTest, ARejectedHeaderEmptiesTheDocumentAndResetsItsVersion)
{
    struct Case { const char *name; QByteArray bytes; };
    // Versions 255 and 279 lie outside the readable range, and 0 is refused. 0x8116 sets the top
    // bit of the 16-bit version, another magic is refused whatever follows it, and the last two
    // streams end inside the header.
    const Case cases[] = {
        {"version 255", StreamBuilder(255).text("x").bytes()},
        {"version 279", StreamBuilder(279).text("x").bytes()},
        {"version 0", StreamBuilder(0).bytes()},
        {"version above 32767", StreamBuilder(0x8116).bytes()},
        {"another magic", StreamBuilder(278, 0x564E4B44).bytes()},
        {"cut in the version", QByteArray("VNKZ\x01", 5)},
        {"nothing", QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto document = documentWithContent();
        DocumentChecker checker(document.get());
        QSignalSpy versions(document.get(), &PipelineModel::versionChanged);
        QSignalSpy removed(document.get(), &QAbstractItemModel::rowsRemoved);
        // Counted on the table model, which does not include the document's extra row.
        const int rowsBefore = document->tableModel().rowCount();

        // A rejected header still clears the document: pipes, mappings and comments go, and the
        // version drops from 7 to 0.
        EXPECT_FALSE(load(*document, c.bytes));
        expectNoPipes(*document);
        EXPECT_TRUE(document->comments().isEmpty());
        // The document's extra row is kept, so the model never becomes empty.
        EXPECT_EQ(document->rowCount(), 1) << "the extra row stays";
        EXPECT_EQ(document->version(), 0u);
        // Exactly one versionChanged signal for the reset to 0.
        ASSERT_EQ(versions.count(), 1);
        // All table rows go in one rowsRemoved signal, spanning rows 0 to rowsBefore-1.
        ASSERT_EQ(removed.count(), 1);
        EXPECT_EQ(removed[0][1].toInt(), 0);
        EXPECT_EQ(removed[0][2].toInt(), rowsBefore - 1);
    }
}

TEST_F(PresetStreamTest, ARejectedHeaderOnAnEmptyDocumentAnnouncesNoRemoval)
{
    // With no rows there is nothing to remove, so even a failed header emits no
    // rowsAboutToBeRemoved.
    auto document = makeDocument();
    QSignalSpy removed(document.get(), &QAbstractItemModel::rowsAboutToBeRemoved);
    EXPECT_FALSE(load(*document, StreamBuilder(279).bytes()));
    EXPECT_EQ(removed.count(), 0);
}

// ---- older versions -----------------------------------------------------------------------------

TEST_F(PresetStreamTest, AVersion259FilterSplitsIntoAChannelFilterAndAFilter)
{
    // A version 259 stream has a description but no port names and no comment blob before the
    // pipeline count.
    const QByteArray bytes = StreamBuilder(259)
                                 .text("old")
                                 .count(1)
                                 .pipeline(0, 2)
                                 .pipe(inputPipe(0))
                                 .pipe(filterPipe(0x000180C1, true))
                                 .count(0)
                                 .bytes();
    auto document = makeDocument();
    DocumentChecker checker(document.get());
    ASSERT_TRUE(load(*document, bytes));
    const auto records = rowRecords(*document, 0);
    // The one Filter becomes two records, so the chain grows from 2 to 3.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(pipe_get_type(&records[1]), PIPE_TYPE_CHANNEL_FILTER);
    // The channel filter and the filter both take their values from the single old mask,
    // 0x000180C1.
    EXPECT_EQ(pipe_get_word0(&records[1]), 3);
    EXPECT_TRUE(pipe_get_bypass(&records[1])) << "the old bypass bit comes along";
    EXPECT_EQ(pipe_get_type(&records[2]), PIPE_TYPE_FILTER);
    EXPECT_EQ(filter_type_get_mask(&records[2]), 0x0003FF81u);
    // The bypass bit is copied to both halves.
    EXPECT_TRUE(pipe_get_bypass(&records[2]));
    EXPECT_EQ(document->description(), QStringLiteral("old"));
}

TEST_F(PresetStreamTest, AVersion258FilterFirstMovesItsChannelBits)
{
    // The same split for version 258, here without bypass, and with a mask whose channel bits come
    // out as word0 1 and a filter mask of 1.
    const QByteArray bytes = StreamBuilder(258)
                                 .text("")
                                 .count(1)
                                 .pipeline(0, 2)
                                 .pipe(inputPipe(0))
                                 .pipe(filterPipe(0x00018001))
                                 .count(0)
                                 .bytes();
    auto document = makeDocument();
    ASSERT_TRUE(load(*document, bytes));
    const auto records = rowRecords(*document, 0);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(pipe_get_type(&records[1]), PIPE_TYPE_CHANNEL_FILTER);
    EXPECT_EQ(pipe_get_word0(&records[1]), 1);
    EXPECT_EQ(filter_type_get_mask(&records[2]), 0x00000001u);
}

TEST_F(PresetStreamTest, SyncedLfoRatesOfVersion270AreDoubled)
{
    // Port names appear in these streams; the comment blob does not appear until version 276.
    for (int version : {270, 274, 275}) {
        SCOPED_TRACE(version);
        pipe_t lfo;
        lfo_init(&lfo);
        // The type is set after lfo_init, making the record an LFO modifier with a synced rate of
        // 64.
        pipe_set_type(&lfo, PIPE_TYPE_LFO_MODIFIER);
        lfo_set_sync_to_bpm(&lfo, 1);
        lfo_set_rate(&lfo, 64);
        const QByteArray bytes = StreamBuilder(version)
                                     .text("")
                                     .names("")
                                     .count(1)
                                     .pipeline(0, 2)
                                     .pipe(inputPipe(0))
                                     .pipe(lfo)
                                     .count(0)
                                     .bytes();
        auto document = makeDocument();
        ASSERT_TRUE(load(*document, bytes));
        const auto records = rowRecords(*document, 0);
        ASSERT_EQ(records.size(), 2u);
        // For 270 and 274 the rate 64 reads back as 144; version 275 keeps 64.
        EXPECT_EQ(lfo_get_rate(&records[1]), version <= 274 ? 144 : 64);
    }
}

TEST_F(PresetStreamTest, AVersion263StreamHasNoPortNamesAndOldMappings)
{
    mapping_t old = mappingRecord(1);
    old.bytes[2] = 0x85; // range bytes keep 7 bits
    old.bytes[4] = 0xC0; // toggle, note on and off
    old.bytes[7] = 0x80; // the busy bit is not kept
    const QByteArray bytes = StreamBuilder(263)
                                 .text("no names")
                                 .count(1)
                                 .pipeline(2, 2)
                                 .pipe(inputPipe(2))
                                 .pipe(transposePipe(5))
                                 .count(1)
                                 .mapping(2, 10, old)
                                 .bytes();
    // The rich document is loaded into, so the test also shows that sections absent from a 263
    // stream are cleared, not left as they were.
    auto document = richDocument();
    ASSERT_TRUE(load(*document, bytes));
    // Both name sets come out empty, because version 263 carries no names.
    for (int set = 0; set < 2; ++set)
        for (const QString &name : document->portNames(set))
            EXPECT_TRUE(name.isEmpty());
    EXPECT_TRUE(document->comments().isEmpty()) << "no comment blob before 276";
    const auto records = rowRecords(*document, 0);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(int8_t(pipe_get_byte0(&records[1])), 5);
    // Column 1 of row 0 is the Transpose, pipe number 2 in the stream.
    const auto mappings = document->tableModel().mappingsOfPipe(document->tableModel().pipeIdAt(1, 0));
    ASSERT_EQ(mappings.size(), 1u);
    const mapping_t &read = mappings[0].mapping;
    EXPECT_EQ(mappings[0].key, 10);
    // 0x85 keeps its low 7 bits and reads as 5.
    EXPECT_EQ(mapping_get_range_low(&read), 5);
    EXPECT_EQ(mapping_get_value_mode(&read), MAPPING_MODE_TOGGLE);
    EXPECT_EQ(mapping_get_trigger(&read), MAPPING_TRIGGER_NOTE_ON_OFF);
    EXPECT_EQ(mapping_get_param(&read), 1);
}

TEST_F(PresetStreamTest, AVersion257StreamHasNoMappingSection)
{
    // A version 257 stream ends after the pipelines.
    const QByteArray bytes = StreamBuilder(257)
                                 .text("")
                                 .count(1)
                                 .pipeline(0, 2)
                                 .pipe(inputPipe(0))
                                 .pipe(transposePipe(1))
                                 .count(1) // looks like a mapping section, but is not read
                                 .mapping(2, 10, mappingRecord(1))
                                 .bytes();
    auto document = makeDocument();
    // The trailing bytes are left unread, and the read still succeeds with the pipelines and no
    // mappings.
    ASSERT_TRUE(load(*document, bytes));
    EXPECT_TRUE(document->hasPipelines());
    EXPECT_EQ(document->mappings().usedCount(), 0);
}

TEST_F(PresetStreamTest, OldTransformMappingsFollowTheirParameters)
{
    pipe_t transform;
    pipe_init(&transform, PIPE_TYPE_TRANSFORM);
    transform.bytes[0] = 1;    // old Note Off
    transform.bytes[1] = 3;    // old type 3
    transform.bytes[2] = 1;    // insert
    transform.bytes[3] = 0x85; // arg 5
    const QByteArray bytes = StreamBuilder(261)
                                 .text("")
                                 .count(1)
                                 .pipeline(0, 2)
                                 .pipe(inputPipe(0))
                                 .pipe(transform)
                                 .count(2)
                                 .mapping(2, 10, mappingRecord(1))
                                 .mapping(2, 11, mappingRecord(4))
                                 .bytes();
    auto document = makeDocument();
    ASSERT_TRUE(load(*document, bytes));
    const pipe_id_t id = document->tableModel().pipeIdAt(1, 0);
    const pipe_t record = document->pipeAt(id);
    // The old Note Off, old type 3, insert mode and 0x85 argument read as input type 0, Program
    // Change, insert-after and arg 5.
    EXPECT_EQ(transform_get_input_type(&record), 0);
    EXPECT_EQ(transform_get_output_type(&record), TRANSFORM_TYPE_PROGRAM_CHANGE);
    EXPECT_EQ(transform_get_mode(&record), TRANSFORM_MODE_INSERT_AFTER);
    EXPECT_EQ(transform_get_arg1(&record), 5);
    const auto mappings = document->tableModel().mappingsOfPipe(id);
    ASSERT_EQ(mappings.size(), 2u);
    // The old parameters move with the record's new layout: param 1 (key 10) becomes 2, and param
    // 4 (key 11) becomes 1.
    for (const auto &mapping : mappings)
        EXPECT_EQ(mapping_get_param(&mapping.mapping), mapping.key == 10 ? 2 : 1) << int(mapping.key);
}

TEST_F(PresetStreamTest, AVersion276ScaleRemapIsRebuiltWithItsCommentsAndMappings)
{
    pipe_t remap;
    pipe_init(&remap, PIPE_TYPE_SCALE_REMAP);
    const uint8_t nibbles[6] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB};
    // Bytes 0 to 5 hold the twelve nibbles 0 to 11.
    std::copy(nibbles, nibbles + 6, remap.bytes);
    remap.bytes[7] = 0x8E; // base 14 -> 2, transpose C to base
    // Bypass is set only so the test can show that the rebuild drops it.
    pipe_set_bypass(&remap, 1);
    const QByteArray blob = encodeAnnotations({{0x0100, QStringLiteral("kept")}}, 1024);
    const QByteArray bytes = StreamBuilder(276)
                                 .text("scales")
                                 .names("N")
                                 .blob(blob)
                                 .count(1)
                                 .pipeline(0, 2)
                                 .pipe(inputPipe(0))
                                 .pipe(remap)
                                 .count(2)
                                 .mapping(2, 10, mappingRecord(13))
                                 .mapping(2, 11, mappingRecord(15))
                                 .bytes();
    auto document = makeDocument();
    ASSERT_TRUE(load(*document, bytes));
    // portName(1, 1, 15) addresses the 64th name of the stream, the last one the builder wrote.
    EXPECT_EQ(document->portName(1, 1, 15), QStringLiteral("N63"));
    EXPECT_EQ(document->comments(), (Annotations{{0x0100, QStringLiteral("kept")}}));
    const pipe_id_t id = document->tableModel().pipeIdAt(1, 0);
    const pipe_t record = document->pipeAt(id);
    uint8_t degrees[NOTE_LOOKUP_ENTRIES];
    note_lookup_get_degrees(&record, degrees);
    // The first twelve degrees read 0 to 11 and every later entry reads 0.
    for (int i = 0; i < NOTE_LOOKUP_ENTRIES; ++i)
        EXPECT_EQ(degrees[i], i < 12 ? i : 0) << i;
    EXPECT_EQ(note_lookup_get_base(&record), 2);
    EXPECT_TRUE(pipe_get_bit8_7(&record));
    EXPECT_FALSE(pipe_get_bypass(&record)) << "not carried over";
    const auto mappings = document->tableModel().mappingsOfPipe(id);
    ASSERT_EQ(mappings.size(), 2u);
    for (const auto &mapping : mappings)
        EXPECT_EQ(mapping_get_param(&mapping.mapping), mapping.key == 10 ? 17 : 18);
}

TEST_F(PresetStreamTest, MappingsOfUnwrittenPipesAreDropped)
{
    // A full version 278 header with an empty blob, one chain of two pipes and three mappings.
    const QByteArray bytes = StreamBuilder(278)
                                 .text("")
                                 .names("")
                                 .blob(encodeAnnotations({}, 1024))
                                 .count(1)
                                 .pipeline(0, 2)
                                 .pipe(inputPipe(0))
                                 .pipe(transposePipe(1))
                                 .count(3)
                                 .mapping(0, 10, mappingRecord(1)) // the writer's "not written"
                                 .mapping(9, 11, mappingRecord(1)) // no such pipe
                                 .mapping(2, 12, mappingRecord(1))
                                 .bytes();
    auto document = makeDocument();
    ASSERT_TRUE(load(*document, bytes));
    // Pipe number 0 and pipe number 9 (the chain has only 2 pipes) are dropped without failing the
    // read. Only the mapping on key 12 for pipe 2 stays.
    EXPECT_EQ(document->mappings().usedCount(), 1);
    EXPECT_EQ(document->tableModel().mappingsOfPipe(document->tableModel().pipeIdAt(1, 0))[0].key, 12);
}

// ---- failures -----------------------------------------------------------------------------------

TEST_F(PresetStreamTest, AFailedReadLeavesNoPipesButInstallsTheStreamsComments)
{
    const QByteArray blob = encodeAnnotations({{0x0100, QStringLiteral("from the file")}}, 1024);
    // Each call returns a fresh builder, so every case starts from description "bad", empty names
    // and the blob.
    auto header = [&] {
        StreamBuilder stream(278);
        stream.text("bad").names("").blob(blob);
        return stream;
    };
    pipe_t lfoModifier;
    lfo_init(&lfoModifier);
    pipe_set_type(&lfoModifier, PIPE_TYPE_LFO_MODIFIER);
    pipe_t empty = {};

    struct Case { const char *name; QByteArray bytes; };
    std::vector<Case> cases = {
        {"first pipe not a source", header().count(1).pipeline(0, 2).pipe(transposePipe(1)).pipe(outputPipe(0)).count(0).bytes()},
        {"first pipe an LFO modifier", header().count(1).pipeline(16, 1).pipe(lfoModifier).count(0).bytes()},
        {"pipe count 0", header().count(2).pipeline(0, 0).pipeline(1, 1).pipe(inputPipe(1)).count(0).bytes()},
        {"negative pipe count", header().count(1).pipeline(0, -1).pipe(inputPipe(0)).count(0).bytes()},
        {"pipeline index 18", header().count(1).pipeline(18, 1).pipe(inputPipe(0)).count(0).bytes()},
        {"more pipelines than slots", header().count(257).bytes()},
        {"more pipes than slots", header().count(2).pipeline(0, 200).pipe(inputPipe(0)).bytes() +
                                      QByteArray(200 * 11, '\0')},
        {"a pipe behind an Output", header().count(1).pipeline(0, 3).pipe(inputPipe(0)).pipe(outputPipe(0))
                                        .pipe(transposePipe(1)).count(0).bytes()},
        {"an empty record", header().count(1).pipeline(0, 2).pipe(inputPipe(0)).pipe(empty).count(0).bytes()},
        {"cut inside a pipe", header().count(1).pipeline(0, 2).pipe(inputPipe(0)).raw("\x05\x00").bytes()},
        {"cut before the mappings", header().count(1).pipeline(0, 1).pipe(inputPipe(0)).bytes()},
        {"cut inside the mappings", header().count(1).pipeline(0, 2).pipe(inputPipe(0)).pipe(transposePipe(1))
                                        .count(2).mapping(2, 1, mappingRecord(1)).raw("\x02").bytes()},
        {"more mappings than records", header().count(1).pipeline(0, 1).pipe(inputPipe(0)).count(300).bytes()},
        {"a mapping key above 127", header().count(1).pipeline(0, 2).pipe(inputPipe(0)).pipe(transposePipe(1))
                                        .count(1).mapping(2, 200, mappingRecord(1)).bytes()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto document = documentWithContent();
        DocumentChecker checker(document.get());
        // A failure after the blob leaves no pipes or mappings, but the description and the
        // comments from the stream are installed.
        EXPECT_FALSE(load(*document, c.bytes));
        expectNoPipes(*document);
        EXPECT_EQ(document->comments(), (Annotations{{0x0100, QStringLiteral("from the file")}}));
        // Two rows: the installed comment's row and the document's extra row.
        EXPECT_EQ(document->rowCount(), 2) << "the comment row and the extra row";
        EXPECT_EQ(document->description(), QStringLiteral("bad"));
        // Unlike a rejected header, which resets the version to 0, a failure after the header
        // keeps version 7.
        EXPECT_EQ(document->version(), 7u);
    }
}

TEST_F(PresetStreamTest, AMappingTableThatFillsUpFailsTheRead)
{
    StreamBuilder stream(278);
    stream.text("").names("").blob(encodeAnnotations({}, 1024)).count(1).pipeline(0, 2).pipe(inputPipe(0));
    // Eight mappings, on keys 0 to 7, all for pipe 2.
    stream.pipe(transposePipe(1)).count(8);
    for (uint8_t key = 0; key < 8; ++key)
        stream.mapping(2, key, mappingRecord(1));
    auto document = makeDocument(8); // seven usable records: record 0 is never handed out
    EXPECT_FALSE(load(*document, stream.bytes()));
    // The table runs out at the eighth mapping, and the read then leaves no pipes and no mappings.
    expectNoPipes(*document);
}

TEST_F(PresetStreamTest, AnOldStreamWhoseFilterSplitsOverrun255PipesFailsCleanly)
{
    // 1 + 200 entries fit the slot count; split in two each, they would need 401 slots.
    StreamBuilder stream(259);
    // The 201 entries fit the slot count as written, but after splitting they would need 1 + 2 ×
    // 200 = 401.
    stream.text("").count(1).pipeline(0, 201).pipe(inputPipe(0));
    for (int i = 0; i < 200; ++i)
        stream.pipe(filterPipe(0x000180C1));
    stream.count(0);
    auto document = documentWithContent();
    DocumentChecker checker(document.get());
    EXPECT_FALSE(load(*document, stream.bytes()));
    expectNoPipes(*document);
    // Version 259 has no blob, so no comments are installed, and only the extra row remains.
    EXPECT_TRUE(document->comments().isEmpty());
    EXPECT_EQ(document->rowCount(), 1);
}

TEST_F(PresetStreamTest, ADamagedCommentBlobReplacesOnlyTheDescriptionAndNames)
{
    QByteArray blob = encodeAnnotations({{0x0100, QStringLiteral("cut")}}, 1024);
    // Dropping the last two bytes makes the blob unreadable.
    blob.chop(2);
    const QByteArray bytes = StreamBuilder(278).text("new").names("NEW").blob(blob).count(0).count(0).bytes();
    auto document = documentWithContent();
    const QByteArray before = snapshotOf(*document);
    const Annotations comments = document->comments();
    DocumentChecker checker(document.get());

    // The description and names come before the blob, so they are already replaced when the blob
    // fails. The comments, pipes, mappings and version 7 all remain.
    EXPECT_FALSE(load(*document, bytes));
    EXPECT_EQ(document->description(), QStringLiteral("new"));
    EXPECT_EQ(document->portName(0, 0, 0), QStringLiteral("NEW0"));
    EXPECT_EQ(document->comments(), comments);
    EXPECT_TRUE(document->hasPipelines());
    EXPECT_EQ(document->mappings().usedCount(), 3);
    EXPECT_EQ(document->version(), 7u);
    // The snapshot differs from before only through the new description and names.
    EXPECT_NE(snapshotOf(*document), before);
}

// A description beyond the limit the document keeps (the one preset JSON enforces) refuses the
// stream with the reason, before anything of the document changes; a huge announced count is
// refused from the count alone. Up to the limit, in UTF-8 bytes, a description reads.
TEST_F(PresetStreamTest, ADescriptionBeyondTheLimitIsRefusedAndChangesNothing)
{
    const auto withDescription = [](const QString &text) {
        return StreamBuilder(278).text(text).names("").blob(encodeAnnotations({}, 1024)).count(0).count(0).bytes();
    };
    // A count of 200 MB of UTF-16 with nothing behind it.
    QByteArray huge = StreamBuilder(278).bytes();
    // 0x0C800000 bytes, which is 209715200 bytes or 104857600 UTF-16 units.
    huge.append("\x0C\x80\x00\x00", 4);
    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *error; // empty: read
    };
    // U+00E9 takes two UTF-8 bytes, so 512 of them make exactly 1024 bytes and 513 make 1026.
    const Case cases[] = {
        {"1024 bytes", withDescription(QString(1024, QLatin1Char('d'))), ""},
        {"512 two-byte characters", withDescription(QString(512, QChar(0xE9))), ""},
        {"1025 bytes", withDescription(QString(1025, QLatin1Char('d'))),
         "Description exceeds the UTF-8 byte limit of 1024 bytes (1025 used)."},
        {"513 two-byte characters", withDescription(QString(513, QChar(0xE9))),
         "Description exceeds the UTF-8 byte limit of 1024 bytes (1026 used)."},
        {"4097 units", withDescription(QString(4097, QLatin1Char('d'))),
         "Description exceeds the UTF-8 byte limit of 1024 bytes (at least 4097 used)."},
        {"200 MB announced", huge, "Description exceeds the UTF-8 byte limit of 1024 bytes (at least 104857600 used)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto document = documentWithContent();
        const QByteArray before = snapshotOf(*document);
        int layoutChanges = 0;
        QObject::connect(document.get(), &QAbstractItemModel::layoutAboutToBeChanged, [&] { ++layoutChanges; });
        QDataStream in(c.bytes);
        // Starts as "stale" to show that loadFromStream overwrites the error, and clears it to
        // empty on success.
        QString error = QStringLiteral("stale");
        const bool read = document->loadFromStream(in, &error);
        EXPECT_EQ(error, QString::fromLatin1(c.error));
        if (*c.error) {
            EXPECT_FALSE(read);
            EXPECT_EQ(snapshotOf(*document), before);
            EXPECT_EQ(document->version(), 7u);
            // No layoutAboutToBeChanged signal, which shows the refusal came before any change to
            // the model began.
            EXPECT_EQ(layoutChanges, 0);
        } else {
            EXPECT_TRUE(read);
            // Both accepted cases fill the limit exactly, at 1024 UTF-8 bytes.
            EXPECT_EQ(utf8ByteLength(document->description()), 1024u);
        }
    }
}

// A port name is read only up to a length no name reaches (the dialogs and the hub keep 32 UTF-8
// bytes): a longer one refuses the stream from its announced count, with the reason, before
// anything of the document changes; up to that length a name reads as it stands.
TEST_F(PresetStreamTest, APortNameBeyondTheLimitIsRefusedAndChangesNothing)
{
    const auto withName = [](int index, const QByteArray &name) {
        // Description "new", then 64 names, where the name at index is replaced by raw bytes, then
        // an empty blob and zero pipeline and mapping counts.
        QByteArray bytes = StreamBuilder(278).text("new").bytes();
        QDataStream out(&bytes, QIODevice::WriteOnly | QIODevice::Append);
        for (int i = 0; i < 64; ++i) {
            if (i == index)
                out.writeRawData(name.constData(), name.size());
            else
                out << QStringLiteral("P%1").arg(i);
        }
        out << encodeAnnotations({}, 1024) << qint32(0) << qint32(0);
        return bytes;
    };
    const auto written = [](const QString &name) {
        // Serialises a QString as QDataStream does: a 32-bit byte count, then the UTF-16 text.
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << name;
        return bytes;
    };
    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *error; // empty: read
    };
    const Case cases[] = {
        {"1024 characters", withName(63, written(QString(1024, QChar(0xE9)))), ""},
        {"1025 characters", withName(0, written(QString(1025, QLatin1Char('n')))),
         "Port name 1 exceeds the limit of 1024 characters (1025 announced)."},
        // 200 MB announced with nothing behind: Qt's own reader takes 2 MB before it fails.
        {"200 MB announced", withName(9, QByteArray("\x0C\x80\x00\x00", 4)),
         "Port name 10 exceeds the limit of 1024 characters (104857600 announced)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto document = documentWithContent();
        const QByteArray before = snapshotOf(*document);
        const QString description = document->description();
        int layoutChanges = 0;
        QObject::connect(document.get(), &QAbstractItemModel::layoutAboutToBeChanged, [&] { ++layoutChanges; });
        QDataStream in(c.bytes);
        QString error = QStringLiteral("stale");
        const bool read = document->loadFromStream(in, &error);
        EXPECT_EQ(error, QString::fromLatin1(c.error));
        if (*c.error) {
            EXPECT_FALSE(read);
            EXPECT_EQ(snapshotOf(*document), before);
            // The description, which precedes the names, is also left unchanged, so the refusal
            // comes before anything is applied.
            EXPECT_EQ(document->description(), description);
            EXPECT_EQ(layoutChanges, 0);
        } else {
            EXPECT_TRUE(read);
            EXPECT_EQ(document->description(), QStringLiteral("new"));
            EXPECT_EQ(document->portName(0, 0, 0), QStringLiteral("P0"));
            // 1024 characters of U+00E9 read as they stand.
            EXPECT_EQ(document->portName(1, 1, 15), QString(1024, QChar(0xE9)));
        }
    }
}

// A description cut short or of an odd byte count fails the read as Qt's own reader of a text
// would, with the reason for a damaged or short file: the description is empty, and the comment blob behind it cannot be read, so the rows
// stay as they were (see ADamagedCommentBlobReplacesOnlyTheDescriptionAndNames).
TEST_F(PresetStreamTest, ADamagedDescriptionFailsTheRead)
{
    QByteArray odd = StreamBuilder(278).bytes();
    // A byte count of 3 cannot be whole UTF-16 units.
    odd.append("\x00\x00\x00\x03" "abc", 7);
    QByteArray cut = StreamBuilder(278).bytes();
    // The count announces 8 bytes, but only 2 follow.
    cut.append("\x00\x00\x00\x08\x00" "a", 6);
    const struct
    {
        QByteArray bytes;
        QString reason;
    } cases[] = {
        {odd, QStringLiteral("The preset data is damaged.")},
        {cut, QStringLiteral("The file is too short: it ends before the preset does.")},
    };
    for (const auto &[bytes, reason] : cases) {
        auto document = documentWithContent();
        QString error;
        QDataStream in(bytes);
        EXPECT_FALSE(document->loadFromStream(in, &error));
        EXPECT_EQ(error, reason);
        // The description comes out empty, and since the blob behind it is never reached, the
        // pipelines stay.
        EXPECT_TRUE(document->description().isEmpty());
        EXPECT_TRUE(document->hasPipelines());
    }
}

// ---- the document around a load ---------------------------------------------------------------

TEST_F(PresetStreamTest, ALoadIsOneLayoutChangeAndOneBatchForTheHub)
{
    auto source = richDocument();
    auto document = makeDocument();
    BatchCounter batches;
    // The listener and the recording sync are attached after construction, so they see only the
    // load.
    document->setPipesListener(&batches);
    int before = 0;
    int after = 0;
    QObject::connect(document.get(), &QAbstractItemModel::layoutAboutToBeChanged, [&] { ++before; });
    QObject::connect(document.get(), &QAbstractItemModel::layoutChanged, [&] { ++after; });
    RecordingSync hub;
    document->setSync(&hub);

    ASSERT_TRUE(load(*document, snapshotOf(*source)));
    // One layoutAboutToBeChanged and one layoutChanged signal for the whole load.
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    // All store changes of the load fall inside one outermost bracket, and every bracket is closed
    // at the end.
    EXPECT_EQ(batches.outermost, 1);
    EXPECT_EQ(batches.depth, 0);
    // Of the content, only the comments go to the hub.
    EXPECT_EQ(hub.writes(), QStringList{QStringLiteral("writeAnnotations(2)")});
    EXPECT_EQ(hub.hubAnnotations, source->comments());
}

TEST_F(PresetStreamTest, PersistentIndexesOfRowsThatAreGoneBecomeInvalid)
{
    auto document = richDocument(); // six rows and the extra one
    DocumentChecker checker(document.get());
    // Row 0 exists both before and after the load, so this index must stay valid at row 0.
    const QPersistentModelIndex kept = document->index(0, 1);
    // Row 5 exists only in the rich document.
    const QPersistentModelIndex gone = document->index(5, 0);
    ASSERT_TRUE(gone.isValid());

    auto small = makeDocument();
    addRow(*small, {inputPipe(1), transposePipe(1)});
    ASSERT_TRUE(load(*document, snapshotOf(*small)));
    // The small document's single chain plus the extra row.
    EXPECT_EQ(document->rowCount(), 2);
    EXPECT_TRUE(kept.isValid());
    EXPECT_EQ(kept.row(), 0);
    // The rows beyond the new count are removed, which invalidates persistent indexes on them.
    EXPECT_FALSE(gone.isValid());
}

TEST_F(PresetStreamTest, ADescriptionThatChangesIsAnnounced)
{
    auto document = makeDocument();
    QSignalSpy changed(document.get(), &PipelineModel::descriptionChanged);
    auto source = makeDocument();
    source->setDescription(QStringLiteral("new text"));
    ASSERT_TRUE(load(*document, snapshotOf(*source)));
    // Loading "new text" over an empty description announces the change once.
    EXPECT_EQ(changed.count(), 1);
    ASSERT_TRUE(load(*document, snapshotOf(*source)));
    // A second load with the same text emits no new descriptionChanged signal.
    EXPECT_EQ(changed.count(), 1) << "the same text again";
}

} // namespace

} // namespace file_presetstream_test
