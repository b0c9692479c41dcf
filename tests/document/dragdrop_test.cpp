// Drag and drop through the real document: the payload codec (hostile payloads included), what a
// drag carries, which drops are accepted where, and drops within one document, between two and
// from another process, each one undo step whose undo gives the stores back byte for byte.

#include "editrig.h"

#include "support/document/documentchecker.h"
#include "support/scripteddialogs.h"

#include "document/dragpayloads.h"
#include "document/loomcratefilemimedata.h"

#include "uicommon/mainwindow.h"

#include "pipecore/records_basic.h"
#include "pipecore/records_lfo.h"

#include <QDataStream>
#include <QMainWindow>
#include <QMap>
#include <QMimeData>
#include <QSignalSpy>
#include <QVector>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {





// QDataStream writes big-endian by default, so this gives the four bytes of a count or position as
// the Qt-encoded payloads hold them. The cases below splice these by hand into cut or oversized
// payloads.
QByteArray bigEndian32(uint32_t value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << quint32(value);
    return bytes;
}

// A payload as another process (or the pipe palette) writes it; owner 0 leaves the owner out.
std::unique_ptr<QMimeData> pipesPayload(int column, int row, const std::vector<pipe_t> &pipes, int64_t owner,
                                        const dragpayload::Mappings &mappings = {})
{
    auto mime = std::make_unique<QMimeData>();
    // The pipes format is always set. The mappings format is set only when there are mappings, so
    // an empty map sends no mappings format at all.
    mime->setData(kPipesFormat, dragpayload::encodePipes(column, row, pipes));
    if (!mappings.empty())
        mime->setData(kMappingsFormat, dragpayload::encodeMappings(mappings));
    if (owner != 0)
        mime->setData(kOwnerFormat, dragpayload::encodeOwner(owner));
    return mime;
}

// Row 0: Input 0 -> Transpose 2 (+2, mappings on keys 10 and 11) -> Transpose 3 (+3, key 12);
// row 1: Input 1 -> Transpose 6 (+6).
StoreFixture twoRows()
{
    StoreFixture store;
    store.setTranspose(2, 2);
    store.setTranspose(3, 3);
    store.setTranspose(6, 6);
    store.addRow(0, 0, {1, 2, 3});
    store.addRow(1, 1, {5, 6});
    store.mappings.addMapping(nullptr, 2, 10, recordFor(1, 0));
    store.mappings.addMapping(nullptr, 2, 11, recordFor(1, 2));
    store.mappings.addMapping(nullptr, 3, 12, recordFor(1, 3));
    return store;
}

// Walks the row's pipes by column. A Transpose gives its signed amount from bytes[0], cast through
// int8_t so a stored 0xFC reads -4. Any other type gives -100, which is why each row starts with
// -100 for its Input.
std::vector<int> transposeValues(const EditRig &rig, int row)
{
    std::vector<int> values;
    for (int column = 0; column < rig.document->tableModel().rowPipeCount(row); ++column) {
        const pipe_t pipe = rig.document->pipeAt(rig.idAt(row, column));
        values.push_back(pipe_get_type(&pipe) == PIPE_TYPE_TRANSPOSE ? int(int8_t(pipe.bytes[0])) : -100);
    }
    return values;
}

// Counts the mappings attached to the pipe id at that cell; after a drop this shows whether
// mappings followed the pipe.
int mappingCount(const EditRig &rig, int row, int column)
{
    return int(rig.document->mappings().paramInfos(rig.idAt(row, column)).size());
}

// ---- the codec ----------------------------------------------------------------------------------

TEST(DragPayloads, PipesRoundTripEveryRecordByteButTheLink)
{
    // Bytes 0xA0 to 0xAB are all different, so any byte that is dropped, moved or swapped shows up
    // in the comparisons.
    pipe_t odd = {};
    for (int i = 0; i < 12; ++i)
        odd.bytes[i] = uint8_t(0xA0 + i);
    const std::vector<pipe_t> pipes{inputRecord(3), transposeRecord(-5), odd};
    const QByteArray bytes = dragpayload::encodePipes(2, 7, pipes);
    // Eight header bytes hold the column and row, followed by one fixed-size entry per pipe.
    ASSERT_EQ(bytes.size(), 8 + 3 * dragpayload::kPipeEntryBytes);

    dragpayload::Pipes decoded;
    ASSERT_TRUE(dragpayload::decodePipes(bytes, &decoded));
    EXPECT_EQ(decoded.column, 2);
    EXPECT_EQ(decoded.row, 7);
    ASSERT_EQ(decoded.pipes.size(), 3u);
    pipe_t expected = odd;
    // Byte 11, the link, is not carried, so it decodes as 0.
    expected.bytes[11] = 0;
    EXPECT_EQ(decoded.pipes[0], inputRecord(3));
    EXPECT_EQ(decoded.pipes[1], transposeRecord(-5));
    EXPECT_EQ(decoded.pipes[2], expected);
    // The entry layout is the binary preset stream's: byte 10, then the words big-endian.
    EXPECT_EQ(uint8_t(bytes[8 + 2 * 11]), 0xAA);
    // Taking each entry as 11 bytes, the third entry starts at offset 30. Byte 10 (0xAA) comes
    // first. Next is the word of bytes 0-3, highest byte first, so +1 holds byte 3 (0xA3) and +4
    // holds byte 0 (0xA0). Offset +9 holds byte 9 (0xA9), the high byte of the last word.
    EXPECT_EQ(uint8_t(bytes[8 + 2 * 11 + 1]), 0xA3);
    EXPECT_EQ(uint8_t(bytes[8 + 2 * 11 + 4]), 0xA0);
    EXPECT_EQ(uint8_t(bytes[8 + 2 * 11 + 9]), 0xA9);
}

TEST(DragPayloads, PipesPayloadsThatAreCutOrTooLong)
{
    const QByteArray three = dragpayload::encodePipes(0, 0, {inputRecord(0), transposeRecord(1), transposeRecord(2)});
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool ok;
        size_t pipes;
    };
    std::vector<pipe_t> many(300, transposeRecord(1));
    // Four bytes stop inside the header and fail, while a header alone is a valid payload with no
    // pipes. A partial trailing entry is dropped and the whole entries before it are kept. 300
    // entries are capped at 256.
    const Case cases[] = {
        {"empty", QByteArray(), false, 0},
        {"column only", three.left(4), false, 0},
        {"column and row, no pipe", three.left(8), true, 0},
        {"a cut last entry is left out", three.left(three.size() - 1), true, 2},
        {"more pipes than a store holds stop at 256", dragpayload::encodePipes(0, 0, many), true, 256},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dragpayload::Pipes decoded;
        EXPECT_EQ(dragpayload::decodePipes(c.bytes, &decoded), c.ok);
        EXPECT_EQ(decoded.pipes.size(), c.pipes);
    }
}

TEST(DragPayloads, MappingsRoundTripInQtsOwnEncoding)
{
    dragpayload::Mappings mappings;
    // Mappings is a multimap keyed by pipe position, so the two emplaces at position 0 keep both
    // entries.
    mappings.emplace(0, dragpayload::Mapping{10, recordFor(1, 0)});
    mappings.emplace(0, dragpayload::Mapping{127, recordFor(2, 5)});
    mappings.emplace(2, dragpayload::Mapping{0, recordFor(3, 15)});
    const QByteArray bytes = dragpayload::encodeMappings(mappings);

    dragpayload::Mappings decoded;
    ASSERT_TRUE(dragpayload::decodeMappings(bytes, &decoded));
    EXPECT_EQ(decoded, mappings);

    // Qt reads the same bytes as the map type the format names; the highest position comes first.
    QMap<qint32, QVector<QPair<qint8, qint64>>> map;
    // Reading the bytes back with Qt's own QMap streaming shows the format works with plain
    // QDataStream code.
    QDataStream stream(bytes);
    stream >> map;
    ASSERT_EQ(stream.status(), QDataStream::Ok);
    ASSERT_EQ(map.size(), 2);
    ASSERT_EQ(map.value(0).size(), 2);
    // Element order within a position is kept: key 127 was added second and reads back second.
    EXPECT_EQ(map.value(0)[1].first, qint8(127));
    // Bytes 0-3 are the position count; bytes 4-7 are the first position written.
    EXPECT_EQ(bigEndian32(2), bytes.mid(4, 4)) << "position 2 is written first";
    mapping_t record = recordFor(3, 15);
    qint64 value = 0;
    std::memcpy(&value, record.bytes, 8); // the record's bytes as a little-endian value
    EXPECT_EQ(map.value(2)[0].second, value);
}

TEST(DragPayloads, MappingPayloadsWithCountsTheirBytesCannotHoldAreRefused)
{
    const QByteArray element = QByteArray(1, 5) + QByteArray(8, 0x11);
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool ok;
        size_t mappings;
    };
    // Each element is one key byte (5) plus an 8-byte record, 9 bytes in all. Refused: 0xFFFFFFFF
    // positions over 64 bytes, 0x7FFFFFFF elements over 9 bytes, a count of 2 with one element, a
    // 5-byte element, and a position with no element count. A key byte of 0x80 is negative as
    // qint8, so that element is dropped and one remains.
    const Case cases[] = {
        {"no positions", bigEndian32(0), true, 0},
        {"a huge position count", bigEndian32(0xFFFFFFFFu) + QByteArray(64, 0), false, 0},
        {"a huge element count", bigEndian32(1) + bigEndian32(0) + bigEndian32(0x7FFFFFFFu) + element, false, 0},
        {"one element more than the bytes hold", bigEndian32(1) + bigEndian32(0) + bigEndian32(2) + element, false, 0},
        {"a cut element", bigEndian32(1) + bigEndian32(0) + bigEndian32(1) + element.left(5), false, 0},
        {"a cut position header", bigEndian32(1) + bigEndian32(0), false, 0},
        {"one element", bigEndian32(1) + bigEndian32(4) + bigEndian32(1) + element, true, 1},
        {"a key above 127 is left out",
         bigEndian32(1) + bigEndian32(4) + bigEndian32(2) + element + QByteArray(1, char(0x80)) + QByteArray(8, 0), true,
         1},
        {"bytes after the last position are ignored", bigEndian32(0) + QByteArray(5, 1), true, 0},
        {"empty", QByteArray(), false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dragpayload::Mappings decoded;
        // Pre-filled so that every case, refused ones included, shows the output is cleared; no
        // expected size counts this entry.
        decoded.emplace(9, dragpayload::Mapping{}); // cleared whatever the answer
        EXPECT_EQ(dragpayload::decodeMappings(c.bytes, &decoded), c.ok);
        EXPECT_EQ(decoded.size(), c.mappings);
    }
}

TEST(DragPayloads, CommentAndOwner)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool ok;
        int row;
        QString text;
    };
    // The text mixes ASCII, a Latin-1 letter and a character outside the BMP, which QString holds
    // as a surrogate pair.
    const QByteArray text = dragpayload::encodeComment(4, QStringLiteral("Bass \u00e9 \U0001F3B9"));
    // The empty and the null text both decode to a text equal to QString(). A byte count of 3
    // cannot hold whole UTF-16 units, and 0x7FFFFFF0 claims far more than the 4 bytes that follow.
    const Case cases[] = {
        {"a text", text, true, 4, QStringLiteral("Bass \u00e9 \U0001F3B9")},
        {"an empty text", dragpayload::encodeComment(1, QStringLiteral("")), true, 1, QString()},
        {"a null text", dragpayload::encodeComment(2, QString()), true, 2, QString()},
        {"a cut text", text.left(text.size() - 1), false, -1, QString()},
        {"an odd byte count", bigEndian32(0) + bigEndian32(3) + QByteArray(3, 'a'), false, -1, QString()},
        {"a byte count beyond the data", bigEndian32(0) + bigEndian32(0x7FFFFFF0u) + QByteArray(4, 'a'), false, -1,
         QString()},
        {"no text", bigEndian32(3), false, -1, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int row = 99;
        // Sentinels 99 and "x": the failing cases expect row -1 and an empty text, so
        // decodeComment resets both outputs when it fails.
        QString decoded = QStringLiteral("x");
        EXPECT_EQ(dragpayload::decodeComment(c.bytes, &row, &decoded), c.ok);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(decoded, c.text);
    }
    // Qt writes the same bytes for the row and text.
    QByteArray qtBytes;
    // QDataStream writes a qint32 and then a QString as a byte count followed by UTF-16 units.
    // Equality shows encodeComment produces exactly those bytes.
    QDataStream stream(&qtBytes, QIODevice::WriteOnly);
    stream << qint32(4) << QStringLiteral("Bass \u00e9 \U0001F3B9");
    EXPECT_EQ(qtBytes, text);

    int64_t owner = 0;
    EXPECT_TRUE(dragpayload::decodeOwner(dragpayload::encodeOwner(-1234567890123LL), &owner));
    EXPECT_EQ(owner, -1234567890123LL);
    // An owner is 8 bytes, so 7 bytes are refused.
    EXPECT_FALSE(dragpayload::decodeOwner(QByteArray(7, 0), &owner));
}

// ---- what a drag carries ------------------------------------------------------------------------

TEST(DragData, ASourceCellDragsItsWholePipelineWithItsMappings)
{
    const StoreFixture store = twoRows();
    EditRig rig(&store);
    // Dragging the Input cell at column 0 carries the whole pipeline, not just that one pipe.
    std::unique_ptr<QMimeData> mime(rig.document->mimeData({rig.cell(0, 0)}));
    ASSERT_TRUE(mime);
    EXPECT_TRUE(mime->hasFormat(kPipesFormat));
    EXPECT_TRUE(mime->hasFormat(kMappingsFormat));
    EXPECT_FALSE(mime->hasFormat(kCommentFormat));

    dragpayload::Pipes pipes;
    ASSERT_TRUE(dragpayload::decodePipes(mime->data(kPipesFormat), &pipes));
    EXPECT_EQ(pipes.column, 0);
    EXPECT_EQ(pipes.row, 0);
    ASSERT_EQ(pipes.pipes.size(), 3u);
    EXPECT_EQ(pipe_get_type(&pipes.pipes[0]), PIPE_TYPE_INPUT);
    EXPECT_EQ(int8_t(pipes.pipes[2].bytes[0]), 3);

    dragpayload::Mappings mappings;
    ASSERT_TRUE(dragpayload::decodeMappings(mime->data(kMappingsFormat), &mappings));
    // Positions count from the row's first pipe. The Input at 0 has no mappings, Transpose 2 at 1
    // has keys 10 and 11, and Transpose 3 at 2 has key 12.
    EXPECT_EQ(mappings.count(0), 0u);
    EXPECT_EQ(mappings.count(1), 2u);
    EXPECT_EQ(mappings.count(2), 1u);
    EXPECT_EQ(mappings.find(2)->second.key, 12);

    int64_t owner = 0;
    ASSERT_TRUE(dragpayload::decodeOwner(mime->data(kOwnerFormat), &owner));
    // The owner id is what lets a drop tell a payload from this document apart from another's.
    EXPECT_EQ(owner, rig.document->ownerId());

    int row = 0;
    int column = 0;
    int kind = 0;
    pipe_t first = {};
    // In these tests kind 1 stands for a pipes payload; row, column and the first record come from
    // the payload.
    EXPECT_TRUE(rig.document->decodeDragData(mime.get(), &row, &column, &kind, &first));
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(pipe_get_type(&first), PIPE_TYPE_INPUT);
}

TEST(DragData, NoDragForAnEmptyCellOrWithoutMoves)
{
    const StoreFixture store = twoRows();
    EditRig rig(&store);
    // Row 0 holds pipes only in columns 0-2, so empty column 5 spoils the whole selection.
    EXPECT_EQ(rig.document->mimeData({rig.cell(0, 1), rig.cell(0, 5), rig.cell(0, 2)}), nullptr)
        << "an empty cell between pipes";
    EXPECT_EQ(rig.document->mimeData({rig.cell(2, 0)}), nullptr) << "the empty last row";
    EXPECT_EQ(rig.document->mimeData({}), nullptr);
    rig.document->setAllowedEdits(0x16);
    EXPECT_EQ(rig.document->mimeData({rig.cell(0, 1)}), nullptr);
    EXPECT_EQ(rig.document->supportedDragActions(), Qt::DropActions());
}

TEST(DragData, ACommentRowAndTheViewsFeedback)
{
    const StoreFixture store = twoRows();
    EditRig rig(&store, {{0x0100, QStringLiteral("between")}});
    ASSERT_EQ(rig.document->tableModel().rowKind(1), MidiPipelineTableModel::ROW_COMMENT);
    // Row 0 is pipeline 0 and row 1 the 0x0100 comment.
    std::unique_ptr<QMimeData> mime(rig.document->mimeData({rig.cell(1, 0)}));
    ASSERT_TRUE(mime);
    EXPECT_FALSE(mime->hasFormat(kPipesFormat));
    QString text;
    int row = -1;
    ASSERT_TRUE(rig.document->readCommentPayload(mime.get(), &text, &row));
    EXPECT_EQ(text, QStringLiteral("between"));
    EXPECT_EQ(row, 1);

    struct Case
    {
        const char *name;
        std::unique_ptr<QMimeData> mime;
        bool ok;
        int row;
        int column;
        int kind;
    };
    // Kinds seen below: 1 for pipes, 2 for a comment of this document, 0 for a comment of another,
    // and 3 for a patch-sharing preset. Source row and column are given only where the owner is
    // this document; otherwise they are set to -1.
    auto online = std::make_unique<LoomcrateFileMimeData>(QImage(), QPixmap());
    online->deliver({}, {}, 0);
    auto foreignComment = std::make_unique<QMimeData>();
    foreignComment->setData(kCommentFormat, dragpayload::encodeComment(3, QStringLiteral("x")));
    foreignComment->setData(kOwnerFormat, dragpayload::encodeOwner(rig.document->ownerId() + 1));
    Case cases[] = {
        {"own comment", std::move(mime), true, 1, 0, 2},
        {"own pipes", pipesPayload(2, 0, {transposeRecord(3)}, rig.document->ownerId()), true, 0, 2, 1},
        {"pipes of another owner", pipesPayload(2, 0, {transposeRecord(3)}, 42), true, -1, -1, 1},
        {"the palette's pipe", pipesPayload(-1, -1, {transposeRecord(3)}, 0), true, -1, -1, 1},
        {"a comment of another owner", std::move(foreignComment), true, -1, -1, 0},
        {"a patch-sharing preset", std::move(online), true, -1, -1, 3},
        {"nothing known", std::make_unique<QMimeData>(), false, -1, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int sourceRow = 7;
        int sourceColumn = 7;
        int kind = 7;
        pipe_t pipe;
        // Filled with 0xFF, so the expected record can only match if decodeDragData wrote it.
        std::memset(pipe.bytes, 0xFF, sizeof pipe.bytes);
        EXPECT_EQ(rig.document->decodeDragData(c.mime.get(), &sourceRow, &sourceColumn, &kind, &pipe), c.ok);
        EXPECT_EQ(sourceRow, c.row);
        EXPECT_EQ(sourceColumn, c.column);
        EXPECT_EQ(kind, c.kind);
        // The record is compared only for pipe payloads.
        if (kind == 1) {
            EXPECT_EQ(pipe, transposeRecord(3));
        }
    }
}

// ---- accepting drops ----------------------------------------------------------------------------

TEST(DropAcceptance, WhereDropsAreAccepted)
{
    // Row 0: Input 0 -> Transpose 2 -> Transpose 3; row 1: Input 1 -> Transpose 6 -> Output 7;
    // rows 2-8: Input on virtual port 9-15 -> Output on virtual port 8; row 9: Input on virtual
    // port 8 -> Transpose 30, which can end on no virtual port without a loop.
    StoreFixture store;
    store.addRow(0, 0, {1, 2, 3});
    store.setOutput(7, 3);
    store.addRow(1, 1, {5, 6, 7});
    for (pipe_id_t i = 0; i < 7; ++i) {
        store.setOutput(pipe_id_t(21 + i), 8);
        store.addRow(port_t(9 + i), uint8_t(2 + i), {pipe_id_t(11 + i), pipe_id_t(21 + i)});
    }
    store.addRow(8, 9, {29, 30});
    EditRig rig(&store);
    PipelineModel &doc = *rig.document;
    // Ten pipeline rows, so index(10, ...) below refers to the empty row after them.
    ASSERT_EQ(doc.tableModel().rowCount(), 10);
    ASSERT_EQ(doc.tableModel().rowPipeCount(9), 2);
    // Payloads carrying this owner count as drags from this document, so their source position
    // decides which drops are no-ops.
    const int64_t own = doc.ownerId();

    struct Case
    {
        const char *name;
        std::unique_ptr<QMimeData> mime;
        Qt::DropAction action;
        int row;
        int column;
        QModelIndex parent;
        bool accepted;
    };
    const QModelIndex none;
    // A move from column 1 onto column 2 would leave row 0 as it is, so it is refused, while a
    // copy there adds a pipe. Row drops between rows pass a row with column 0 and no parent. A row
    // dropped onto its own place, or the last row below itself, is refused. The same last row from
    // another owner is taken. Palette pipes need a cell past column 0 and may not follow an
    // Output, and an Output may only come last.
    Case cases[] = {
        {"a pipe right behind itself", pipesPayload(1, 0, {transposeRecord(2)}, own),
         Qt::MoveAction, -1, -1, doc.index(0, 2), false},
        {"a pipe two cells on", pipesPayload(1, 0, {transposeRecord(2)}, own),
         Qt::MoveAction, -1, -1, doc.index(0, 3), true},
        {"a pipe copied right behind itself", pipesPayload(1, 0, {transposeRecord(2)}, own), Qt::CopyAction, -1, -1,
         doc.index(0, 2), true},
        {"a pipe in front of the source", pipesPayload(1, 0, {transposeRecord(2)}, own), Qt::MoveAction, -1, -1,
         doc.index(0, 0), false},
        {"the last row below the last row", pipesPayload(0, 9, {inputRecord(8), transposeRecord(1)}, own),
         Qt::MoveAction, 10, 0, none, false},
        {"the last row onto the viewport", pipesPayload(0, 9, {inputRecord(8), transposeRecord(1)}, own),
         Qt::MoveAction, -1, -1, none, false},
        {"a row onto its own place", pipesPayload(0, 0, {inputRecord(0)}, own), Qt::MoveAction, 0, 0, none, false},
        {"a row below another", pipesPayload(0, 0, {inputRecord(0)}, own), Qt::MoveAction, 2, 0, none, true},
        {"another document's last row below the last row", pipesPayload(0, 9, {inputRecord(8)}, 42),
         Qt::MoveAction, 10, 0, none, true},
        {"a pipe onto the viewport", pipesPayload(-1, -1, {transposeRecord(2)}, 0), Qt::CopyAction, -1, -1, none, false},
        {"a pipe into column 0", pipesPayload(-1, -1, {transposeRecord(2)}, 0), Qt::CopyAction, -1, -1, doc.index(0, 0),
         false},
        {"a pipe behind an Output", pipesPayload(-1, -1, {transposeRecord(2)}, 0),
         Qt::CopyAction, -1, -1, doc.index(1, 3), false},
        {"a pipe in front of an Output", pipesPayload(-1, -1, {transposeRecord(2)}, 0), Qt::CopyAction, -1, -1,
         doc.index(1, 2), true},
        {"an Output into a row that ends in one", pipesPayload(-1, -1, {outputRecord(0)}, 0), Qt::CopyAction, -1, -1,
         doc.index(1, 3), false},
        {"an Output before the row's last pipe", pipesPayload(-1, -1, {outputRecord(0)}, 0), Qt::CopyAction, -1, -1,
         doc.index(0, 2), false},
        {"an Output after the row's last pipe", pipesPayload(-1, -1, {outputRecord(0)}, 0), Qt::CopyAction, -1, -1,
         doc.index(0, 3), true},
        {"a virtual Output where a loop-free virtual port exists", pipesPayload(-1, -1, {outputRecord(12)}, 0),
         Qt::CopyAction, -1, -1, doc.index(0, 3), true},
        {"a virtual Output where every virtual port loops", pipesPayload(-1, -1, {outputRecord(12)}, 0),
         Qt::CopyAction, -1, -1, doc.index(9, 2), false},
        {"a physical Output there", pipesPayload(-1, -1, {outputRecord(2)}, 0), Qt::CopyAction, -1, -1, doc.index(9, 2),
         true},
        {"a pipe into the empty last row", pipesPayload(-1, -1, {transposeRecord(2)}, 0), Qt::CopyAction, -1, -1,
         doc.index(10, 1), false},
        {"an empty record", pipesPayload(-1, -1, {pipe_t{}}, 0), Qt::CopyAction, -1, -1, doc.index(0, 1), false},
        {"no pipes", pipesPayload(-1, -1, {}, 0), Qt::CopyAction, -1, -1, doc.index(0, 1), false},
        {"a new Input row from the palette", pipesPayload(-1, -1, {inputRecord(4)}, 0),
         Qt::CopyAction, 3, 0, none, true},
        {"a generator into a row", pipesPayload(-1, -1, {[] {
                                                              // A record set up by lfo_init stands for a generator
                                                              // pipe; dropped inside a row it is accepted.
                                                              pipe_t lfo;
                                                              lfo_init(&lfo);
                                                              return lfo;
                                                          }()},
                                                0),
         Qt::CopyAction, -1, -1, doc.index(0, 2), true},
        {"a plain mime data of the patch-sharing format",
         [] {
             // A plain QMimeData that only carries the format is refused, while the
             // LoomcrateFileMimeData below is accepted once deliver has been called.
             auto mime = std::make_unique<QMimeData>();
             mime->setData(kOnlinePresetFormat, "VNKZ");
             return mime;
         }(),
         Qt::CopyAction, -1, -1, none, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(doc.canDropMimeData(c.mime.get(), c.action, c.row, c.column, c.parent), c.accepted);
    }

    auto online = std::make_unique<LoomcrateFileMimeData>(QImage(), QPixmap());
    online->deliver({}, {}, 0);
    EXPECT_TRUE(doc.canDropMimeData(online.get(), Qt::CopyAction, -1, -1, none));
    // A null payload is refused.
    EXPECT_FALSE(doc.canDropMimeData(nullptr, Qt::CopyAction, -1, -1, none));

    // Without room for pipes a copy is refused, a move is still fine; without moves nothing is.
    const std::unique_ptr<QMimeData> pipe = pipesPayload(1, 0, {transposeRecord(2)}, own);
    // A copy creates pipes, so it needs EDIT_ADD_PIPE; a move only relocates pipes that already
    // exist.
    doc.setAllowedEdits(PipelineModel::kAllEdits & ~PipelineModel::EDIT_ADD_PIPE);
    EXPECT_FALSE(doc.canDropMimeData(pipe.get(), Qt::CopyAction, -1, -1, doc.index(0, 3)));
    EXPECT_TRUE(doc.canDropMimeData(pipe.get(), Qt::MoveAction, -1, -1, doc.index(0, 3)));
    doc.setAllowedEdits(0x16);
    EXPECT_FALSE(doc.canDropMimeData(pipe.get(), Qt::MoveAction, -1, -1, doc.index(0, 3)));
}

TEST(DropAcceptance, CommentsNeedRoomUnlessTheyMove)
{
    const StoreFixture store = twoRows();
    EditRig rig(&store, {{0x0100, QStringLiteral("between")}});
    PipelineModel &doc = *rig.document;
    // Too long for a new comment to be accepted, whereas an existing comment that only moves needs
    // no new room.
    const QString longText(2000, QLatin1Char('x'));
    auto comment = [&](const QString &text, int row) {
        auto mime = std::make_unique<QMimeData>();
        mime->setData(kCommentFormat, dragpayload::encodeComment(row, text));
        mime->setData(kOwnerFormat, dragpayload::encodeOwner(doc.ownerId()));
        return mime;
    };
    // This document's own comment from row 1, moved to row 0, takes no new room. A short copy
    // fits; the 2000-character copy does not.
    EXPECT_TRUE(doc.canDropMimeData(comment(QStringLiteral("between"), 1).get(), Qt::MoveAction, 0, 0, {}));
    EXPECT_TRUE(doc.canDropMimeData(comment(QStringLiteral("short"), 1).get(), Qt::CopyAction, 0, 0, {}));
    EXPECT_FALSE(doc.canDropMimeData(comment(longText, 1).get(), Qt::CopyAction, 0, 0, {}));
    // A hub in sync without comment storage takes none.
    rig.sync.inSync = true;
    // Once in sync, the hub's capabilities decide: without CAPABILITY_ANNOTATIONS even a move is
    // refused.
    EXPECT_FALSE(doc.canDropMimeData(comment(QStringLiteral("between"), 1).get(), Qt::MoveAction, 0, 0, {}));
    rig.sync.capabilities = ISync::CAPABILITY_ANNOTATIONS;
    EXPECT_TRUE(doc.canDropMimeData(comment(QStringLiteral("between"), 1).get(), Qt::MoveAction, 0, 0, {}));
}

// ---- drops --------------------------------------------------------------------------------------

TEST(Drops, MovingAPipeWithinADocument)
{
    const StoreFixture store = twoRows();
    EditRig rig(&store);
    DocumentChecker checker(rig.document.get());
    // Records where the moved pipe landed and which pipe it was.
    QSignalSpy touched(rig.document.get(), &PipelineModel::pipeTouched);
    const StoreImage before = rig.image();
    // Transpose 2 at (0,1) is moved to column 2 of row 1, behind Transpose 6.
    const pipe_id_t moved = rig.idAt(0, 1);

    std::unique_ptr<QMimeData> mime(rig.document->mimeData({rig.cell(0, 1)}));
    ASSERT_TRUE(mime);
    ASSERT_TRUE(rig.document->canDropMimeData(mime.get(), Qt::MoveAction, -1, -1, rig.cell(1, 2)));
    EXPECT_TRUE(rig.document->dropWithModifiers(mime.get(), Qt::MoveAction, -1, -1, rig.cell(1, 2), Qt::NoModifier));

    // Row 0 loses the pipe and row 1 gains it at the end. Its two mappings, keys 10 and 11, stay
    // with its id.
    EXPECT_EQ(transposeValues(rig, 0), (std::vector<int>{-100, 3}));
    EXPECT_EQ(transposeValues(rig, 1), (std::vector<int>{-100, 6, 2}));
    EXPECT_EQ(mappingCount(rig, 1, 2), 2) << "the mappings go with the pipe";
    ASSERT_EQ(touched.count(), 1);
    // Argument 0 is the drop cell and argument 2 the moved pipe's id.
    EXPECT_EQ(touched.at(0).at(0).toModelIndex(), rig.cell(1, 2));
    EXPECT_EQ(touched.at(0).at(2).value<pipe_id_t>(), moved);
    // The whole move reaches the hub listener as one outermost batch, and expectExactUndoRedo
    // compares the stores against before.
    EXPECT_EQ(rig.listener.outermostBatches, 1);
    expectExactUndoRedo(rig, before);
}

TEST(Drops, CopyingWithinADocumentWithAndWithoutShift)
{
    // Shift decides whether the copied pipes get copies of their mappings.
    for (const bool shift : {false, true}) {
        SCOPED_TRACE(shift ? "with Shift" : "without Shift");
        const StoreFixture store = twoRows();
        EditRig rig(&store);
        DocumentChecker checker(rig.document.get());
        const StoreImage before = rig.image();

        std::unique_ptr<QMimeData> mime(rig.document->mimeData({rig.cell(0, 0)}));
        ASSERT_TRUE(mime);
        // The whole first pipeline, copied as a new row in front of the second.
        EXPECT_TRUE(rig.document->dropWithModifiers(mime.get(), Qt::CopyAction, 1, 0, {},
                                                    shift ? Qt::ShiftModifier : Qt::NoModifier));
        // The copy becomes row 1, pushing the old second pipeline down to row 2.
        ASSERT_EQ(rig.document->tableModel().rowCount(), 3);
        EXPECT_EQ(transposeValues(rig, 0), (std::vector<int>{-100, 2, 3}));
        EXPECT_EQ(transposeValues(rig, 1), (std::vector<int>{-100, 2, 3}));
        EXPECT_EQ(transposeValues(rig, 2), (std::vector<int>{-100, 6}));
        // With Shift the copies carry 2 and 1 mappings, matching the source; without Shift they
        // carry none.
        EXPECT_EQ(mappingCount(rig, 1, 1), shift ? 2 : 0);
        EXPECT_EQ(mappingCount(rig, 1, 2), shift ? 1 : 0);
        EXPECT_EQ(mappingCount(rig, 0, 1), 2) << "the source keeps its own";
        EXPECT_EQ(rig.listener.outermostBatches, 1) << "one change batch for the hub";
        // The version counts one for the drop's bracket plus one for each of the three copied
        // pipes, the Input included.
        EXPECT_EQ(rig.document->version(), 1u + 3u) << "the drop's bracket and one for each pipe";
        expectExactUndoRedo(rig, before);
    }
}

TEST(Drops, BetweenTwoDocumentsAndFromAnotherProcessTheyCopy)
{
    const StoreFixture store = twoRows();
    EditRig source(&store);
    EditRig target;
    DocumentChecker checker(target.document.get());
    const StoreImage sourceBefore = source.image();

    // The two Transposes of row 0, at columns 1 and 2.
    std::unique_ptr<QMimeData> mime(source.document->mimeData({source.cell(0, 1), source.cell(0, 2)}));
    ASSERT_TRUE(mime);
    int sourceRow = 0;
    int sourceColumn = 0;
    bool foreign = false;
    // The target has a different owner id, so the payload reads as foreign.
    EXPECT_EQ(target.document->decodePipesPayload(mime.get(), nullptr, &foreign, &sourceRow, &sourceColumn).size(), 2u);
    EXPECT_TRUE(foreign);

    // A move from another document still copies; the pipes need a row to go into.
    target.document->addPipe(inputRecord(5), {}, false);
    // The target starts empty; an Input row gives the dropped pipes somewhere to go.
    const StoreImage targetBefore = target.image();
    const int stepsBefore = target.stack.count();
    // A move action with Shift: pipes and mappings are copied into the target, and the source
    // keeps its pipes.
    EXPECT_TRUE(target.document->dropWithModifiers(mime.get(), Qt::MoveAction, -1, -1, target.cell(0, 1),
                                                   Qt::ShiftModifier));
    EXPECT_EQ(transposeValues(target, 0), (std::vector<int>{-100, 2, 3}));
    EXPECT_EQ(mappingCount(target, 0, 1), 2);
    EXPECT_EQ(mappingCount(target, 0, 2), 1);
    EXPECT_TRUE(sameStores(source.image(), sourceBefore)) << "the source is left alone";
    expectExactUndoRedo(target, targetBefore, stepsBefore);

    // The same payload as another process sends it: another owner id.
    EditRig other;
    other.document->addPipe(inputRecord(5), {}, false);
    dragpayload::Mappings mappings;
    mappings.emplace(0, dragpayload::Mapping{40, recordFor(1, 9)});
    // XOR with 0x5555 gives an owner id that differs from the target's own.
    const std::unique_ptr<QMimeData> remote =
        pipesPayload(1, 0, {transposeRecord(-4)}, other.document->ownerId() ^ 0x5555, mappings);
    EXPECT_TRUE(other.document->dropWithModifiers(remote.get(), Qt::MoveAction, -1, -1, other.cell(0, 1),
                                                  Qt::ShiftModifier));
    // The mapping at position 0, key 40, ends up on the one dropped pipe.
    EXPECT_EQ(transposeValues(other, 0), (std::vector<int>{-100, -4}));
    ASSERT_EQ(mappingCount(other, 0, 1), 1);
    EXPECT_EQ(other.document->mappings().paramInfos(other.idAt(0, 1)).front().key, 40);
}

TEST(Drops, AMappingPayloadWithAHugeCountIsRefusedAndThePipesStillCopy)
{
    EditRig rig;
    rig.document->addPipe(inputRecord(5), {}, false);
    // Owner 77 differs from the rig's own, so the payload is foreign.
    std::unique_ptr<QMimeData> mime = pipesPayload(-1, -1, {transposeRecord(1)}, 77);
    // One position with 2^31 elements and 18 bytes behind it.
    mime->setData(kMappingsFormat, bigEndian32(1) + bigEndian32(0) + bigEndian32(0x80000000u) + QByteArray(18, 1));
    // The element count claims far more than the 18 bytes behind it hold, so the mappings must
    // fail to decode and come back empty.
    dragpayload::Mappings decoded;
    int row = 0;
    int column = 0;
    rig.document->decodePipesPayload(mime.get(), &decoded, nullptr, &row, &column);
    EXPECT_TRUE(decoded.empty());
    // The refused mappings do not stop the drop: the pipe is copied with no mappings even though
    // Shift is held.
    EXPECT_TRUE(rig.document->dropWithModifiers(mime.get(), Qt::CopyAction, -1, -1, rig.cell(0, 1), Qt::ShiftModifier));
    EXPECT_EQ(transposeValues(rig, 0), (std::vector<int>{-100, 1}));
    EXPECT_EQ(mappingCount(rig, 0, 1), 0);
}

TEST(Drops, MappingsBeyondTheFreeRecordsAreReported)
{
    // 64 records, record 0 reserved: 60 filler mappings leave three free.
    StoreFixture store;
    store.addRow(0, 0, {1, 2});
    // Sixty mappings on pipe 2, keys 0-59. With 64 records and record 0 reserved, 3 remain free.
    for (int i = 0; i < 60; ++i)
        store.mappings.addMapping(nullptr, 2, uint8_t(i), recordFor(1));
    EditRig rig(&store);
    ASSERT_EQ(rig.document->mappings().freeCount(), 3);
    // A main window is set so the warning has a parent; ScriptedDialogs records the box for the
    // checks below.
    QMainWindow window;
    setMainWindow(&window);
    ScriptedDialogs dialogs;
    const StoreImage before = rig.image();

    dragpayload::Mappings five;
    for (uint8_t key = 100; key < 105; ++key)
        five.emplace(0, dragpayload::Mapping{key, recordFor(2)});
    const std::unique_ptr<QMimeData> mime = pipesPayload(-1, -1, {transposeRecord(7)}, 0, five);
    // Five mappings and three free records: three are set and the two left over are reported in
    // the warning.
    EXPECT_TRUE(rig.document->dropWithModifiers(mime.get(), Qt::CopyAction, -1, -1, rig.cell(0, 2), Qt::ShiftModifier));
    EXPECT_EQ(mappingCount(rig, 0, 2), 3);
    ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
    const MessageBoxRequest box = dialogs.last(ScriptedDialogs::Kind::MessageBox).message;
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.parent, &window);
    EXPECT_EQ(box.title, QStringLiteral("Warning!"));
    EXPECT_EQ(box.text, QStringLiteral("Out of mappings memory! 2 mappings couldn't be set."));
    expectExactUndoRedo(rig, before);
    // Clears the global main window so later tests never see this stack-local window.
    setMainWindow(nullptr);
}

TEST(Drops, AnOutputAmongTheDroppedPipesNeverLandsInFrontOfAPipe)
{
    // Row 0: Input 1 -> Transpose 2 -> Output 3.
    StoreFixture store;
    store.setOutput(3, 4);
    store.addRow(0, 0, {1, 2, 3});
    EditRig rig(&store);
    // Another editor's selection of a Transpose and its row's Output, dropped in front of the
    // Transpose here: the Transpose goes in, the Output has no place there.
    const std::unique_ptr<QMimeData> mime = pipesPayload(1, 0, {transposeRecord(5), outputRecord(6)}, 99);
    // Column 1 sits in front of Transpose 2. Owner 99 is foreign, so the drop copies.
    ASSERT_TRUE(rig.document->canDropMimeData(mime.get(), Qt::CopyAction, -1, -1, rig.cell(0, 1)));
    EXPECT_TRUE(rig.document->dropWithModifiers(mime.get(), Qt::CopyAction, -1, -1, rig.cell(0, 1), Qt::NoModifier));
    // The row reads Input, 5, the old Transpose, then its Output: the dropped Output was left out,
    // and verify confirms the row is still well formed.
    EXPECT_EQ(transposeValues(rig, 0), (std::vector<int>{-100, 5, 1, -100}));
    EXPECT_EQ(rig.document->tableModel().pipeline().verify(), MidiPipeline::Ok);
    EXPECT_EQ(rig.document->pipeCount(), 5);
}

TEST(Drops, ThePalettesPipeIsAlwaysACopy)
{
    const StoreFixture store = twoRows();
    EditRig rig(&store);
    // Owner 0 and source -1,-1 give the palette's payload.
    const std::unique_ptr<QMimeData> mime = pipesPayload(-1, -1, {transposeRecord(9)}, 0);
    // Even with MoveAction this inserts at column 1 of row 1 and leaves row 0 untouched.
    EXPECT_TRUE(rig.document->dropWithModifiers(mime.get(), Qt::MoveAction, -1, -1, rig.cell(1, 1), Qt::NoModifier));
    EXPECT_EQ(transposeValues(rig, 1), (std::vector<int>{-100, 9, 6}));
    EXPECT_EQ(transposeValues(rig, 0), (std::vector<int>{-100, 2, 3}));
    // A pipe that is no source needs a cell to go into.
    EXPECT_FALSE(rig.document->dropWithModifiers(mime.get(), Qt::CopyAction, 1, 1, {}, Qt::NoModifier));
}

TEST(Drops, ACopyIntoAFullPipeStoreIsRefused)
{
    // Four pipe slots: row 0 (Input 1 -> Transpose 2 -> Transpose 3) leaves none free.
    StoreFixture store(4);
    store.setTranspose(2, 1);
    store.setTranspose(3, 2);
    store.addRow(0, 0, {1, 2, 3});
    EditRig rig(&store);
    // Precondition: the store has no free pipe slot, so adding a pipe is disallowed.
    ASSERT_FALSE(rig.document->isEditAllowed(PipelineModel::EDIT_ADD_PIPE, true, {}));
    const StoreImage before = rig.image();
    const int steps = rig.stack.count();
    // A refused drop must not fire pipeTouched.
    QSignalSpy touched(rig.document.get(), &PipelineModel::pipeTouched);

    const std::unique_ptr<QMimeData> mime = pipesPayload(-1, -1, {transposeRecord(9)}, 0);
    EXPECT_FALSE(rig.document->canDropMimeData(mime.get(), Qt::CopyAction, -1, -1, rig.cell(0, 1)));
    // Qt's views drop without asking first: the drop itself must say it failed.
    EXPECT_FALSE(rig.document->dropWithModifiers(mime.get(), Qt::CopyAction, -1, -1, rig.cell(0, 1), Qt::NoModifier));
    EXPECT_TRUE(sameStores(rig.image(), before));
    EXPECT_EQ(rig.stack.count(), steps);
    EXPECT_EQ(touched.count(), 0);
}

TEST(Drops, CommentsMoveWithinADocumentAndAreAddedFromAnother)
{
    const StoreFixture store = twoRows();
    EditRig rig(&store, {{0x0100, QStringLiteral("between")}});
    DocumentChecker checker(rig.document.get());
    const StoreImage before = rig.image();

    // The 0x0100 comment at row 1.
    std::unique_ptr<QMimeData> own(rig.document->mimeData({rig.cell(1, 0)}));
    ASSERT_TRUE(own);
    // Dropped on cell (0,0), the comment moves in front of pipeline 0. The count stays 1 because
    // it moved rather than copied.
    EXPECT_TRUE(rig.document->dropWithModifiers(own.get(), Qt::MoveAction, -1, -1, rig.cell(0, 0), Qt::NoModifier));
    EXPECT_EQ(rig.document->tableModel().rowKind(0), MidiPipelineTableModel::ROW_COMMENT);
    EXPECT_EQ(rig.document->commentCount(), 1);
    EXPECT_EQ(rig.sync.hubAnnotations, rig.document->comments()) << "the hub follows";
    expectExactUndoRedo(rig, before);

    // Another editor's comment is added even with the move action; the original stays.
    rig.stack.undo();
    // An owner id one above this document's makes the comment foreign.
    auto foreign = std::make_unique<QMimeData>();
    foreign->setData(kCommentFormat, dragpayload::encodeComment(1, QStringLiteral("from afar")));
    foreign->setData(kOwnerFormat, dragpayload::encodeOwner(rig.document->ownerId() + 1));
    // MoveAction still adds here: the original stays and the new comment shows at row 0.
    EXPECT_TRUE(rig.document->dropWithModifiers(foreign.get(), Qt::MoveAction, -1, -1, rig.cell(0, 0), Qt::NoModifier));
    EXPECT_EQ(rig.document->commentCount(), 2);
    EXPECT_EQ(rig.document->tableModel().commentText(0), QStringLiteral("from afar"));

    // A comment with no text, or one the blob has no room for, adds nothing.
    auto empty = std::make_unique<QMimeData>();
    // This payload has no owner format; its empty text alone gets it refused.
    empty->setData(kCommentFormat, dragpayload::encodeComment(1, QString()));
    EXPECT_FALSE(rig.document->dropWithModifiers(empty.get(), Qt::CopyAction, -1, -1, rig.cell(0, 0), Qt::NoModifier));
    auto tooLong = std::make_unique<QMimeData>();
    // With 1100 characters no comment is added and no step is pushed.
    tooLong->setData(kCommentFormat, dragpayload::encodeComment(1, QString(1100, QLatin1Char('y'))));
    const int steps = rig.stack.count();
    EXPECT_FALSE(rig.document->dropWithModifiers(tooLong.get(), Qt::CopyAction, -1, -1, rig.cell(0, 0), Qt::NoModifier));
    EXPECT_EQ(rig.stack.count(), steps);
    EXPECT_EQ(rig.document->commentCount(), 2);
}

} // namespace
