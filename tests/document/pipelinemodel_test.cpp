/*
 * Tests for PipelineModel, the Qt item model that shows pipelines and comments as rows and pipes
 * as cells, built over pipe and mapping stores. Each test builds a document in one of two ways:
 * from bare capacities, or by copying a StoreFixture through copyOf. It then checks what rows,
 * cells and roles report, the budgets for edits and comments, and how hub-side writes and
 * row-table notices reach the model. Structural changes go through TestDocument::reshape, which
 * brackets them in a model reset so that an attached DocumentChecker can re-check the whole model
 * afterwards. Every document points at the fixture's undo stack, sync and duplicate handler, and
 * those members outlive the documents made in the test bodies.
 */
#include "storefixture.h"

#include "support/document/recordingiconcache.h"
#include "support/document/recordingsync.h"
#include "support/document/windowfakes.h"
#include "support/document/documentchecker.h"

#include "document/dummysync.h"
#include "document/pipelinemodel.h"

#include "pipes/iparametercatalog.h"
#include "pipes/ipipenameprovider.h"
#include "pipes/pipemetatypes.h"

#include "uicommon/dragstate.h"

#include <QFont>
#include <QIcon>
#include <QSignalSpy>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <memory>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_pipelinemodel_test {

namespace {

// The document with its protected reset bracket and version setter opened for the tests.
class TestDocument : public PipelineModel
{
public:
    using PipelineModel::PipelineModel;
    using PipelineModel::setVersion;

    // Runs a structural change the way a command announces it, so attached checkers re-check.
    template <class Fn>
    void reshape(Fn fn)
    {
        beginResetModel();
        // fn runs between the two reset calls, so no index held from before the change is used
        // after it.
        fn();
        endResetModel();
    }
};

// Records the store listener's calls, to show that hub-side writes bypass it.
class CountingPipesListener : public MidiPipes::IListener
{
public:
    // Counts callbacks of every kind together; the tests only compare it with zero.
    int calls = 0;
    void pipeChanged(pipe_id_t, pipe_t, pipe_t) override { ++calls; }
    void paramChanged(pipe_id_t, int, int) override { ++calls; }
    void pipelineHeadChanged(uint8_t, pipe_id_t) override { ++calls; }
    void pipelineOrderChanged(pipe_id_t, uint8_t) override { ++calls; }
    void cleared() override { ++calls; }
    void beginChanges() override { ++calls; }
    void endChanges() override { ++calls; }
};

// Each test gets a fresh undo stack, dummy sync and scripted duplicate handler. Documents are
// locals of the test body, so they are destroyed before these members they point to.
class PipelineModelTest : public ::testing::Test
{
protected:
    // Builds a document from copies of the fixture's stores, with no parent and no preset or
    // default port names. A null sync falls back to the fixture's dummy one. The fixture's
    // duplicate handler is always passed.
    std::unique_ptr<TestDocument> copyOf(const StoreFixture &store, ISync *sync = nullptr)
    {
        return std::make_unique<TestDocument>(nullptr, &m_stack, store.pipes, store.mappings, nullptr, nullptr,
                                              sync ? sync : &m_dummy, &m_duplicates);
    }

    QUndoStack m_stack;
    DummySync m_dummy;
    ScriptedDuplicateHandler m_duplicates;
};

TEST_F(PipelineModelTest, ANewDocumentHasTheExtraRowOnly)
{
    // The capacity form: 256 pipe slots and 512 mapping records, with no name tables and no
    // duplicate handler.
    TestDocument document(nullptr, &m_stack, 256, 512, nullptr, nullptr, &m_dummy, nullptr);
    DocumentChecker checker(&document);
    EXPECT_EQ(document.rowCount(), 1);
    // With no pipelines there are 33 columns. The row test below shows the count growing by the
    // longest row's pipe count (3 + 33).
    EXPECT_EQ(document.columnCount(), 33);
    EXPECT_TRUE(document.isEmpty());
    EXPECT_FALSE(document.hasPipelines());
    EXPECT_EQ(document.version(), 0u);
    EXPECT_EQ(document.pipeCapacity(), 256);
    EXPECT_EQ(document.pipeCount(), 1) << "slot 0 counts";
    EXPECT_EQ(document.mappings().capacity(), 512);
    // Comment capacity starts at zero, so no comment can be added until it is set.
    EXPECT_EQ(document.commentCapacity(), 0u);
    EXPECT_EQ(document.undoStack(), &m_stack);

    const QModelIndex extra = document.index(0, 0);
    // Kind -1 marks the extra row that always follows the last pipeline or comment.
    EXPECT_EQ(document.data(extra, PipelineModel::RowKindRole).toInt(), -1);
    EXPECT_EQ(document.data(extra, PipelineModel::RowPipeCountRole).toInt(), 0);
    EXPECT_FALSE(document.data(extra, Qt::DisplayRole).isValid());
    // The extra row accepts drags and drops but is not selectable, unlike cells that hold a pipe.
    EXPECT_EQ(document.flags(extra), Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
    // The model is a flat table, so no index has children and every parent is invalid.
    EXPECT_FALSE(document.index(0, 0, extra).isValid());
    EXPECT_EQ(document.rowCount(extra), 0);
    EXPECT_EQ(document.columnCount(extra), 0);
    EXPECT_FALSE(document.parent(extra).isValid());
    EXPECT_FALSE(document.headerData(0, Qt::Horizontal).isValid());

    // The palette drag switch is process-wide, so it is turned off again before the test ends.
    // While it is on, the column count here is 257 and index 256 is valid.
    setPaletteDragActive(true);
    EXPECT_EQ(document.columnCount(), 257);
    EXPECT_TRUE(document.index(0, 256).isValid());
    setPaletteDragActive(false);
    EXPECT_FALSE(document.index(0, 33).isValid());
}

TEST_F(PipelineModelTest, TheCopyFormCopiesTheStoresAndNames)
{
    // A fixture with 100 pipe slots. addRow(3, 0, {1, 2}) puts pipes 1 and 2 in pipeline 3, so
    // that pipeline's head is 1.
    StoreFixture store(100);
    store.addRow(3, 0, {1, 2});
    mapping_t record = mapping_free();
    mapping_set_param(&record, 1);
    // One mapping for pipe 2 under key 7, with its parameter set to 1. The copy must carry both
    // the per-pipe link and the key head.
    store.mappings.addMapping(nullptr, 2, 7, record);
    QString preset[32];
    QString defaults[32];
    for (int i = 0; i < 32; ++i) {
        preset[i] = QStringLiteral("P%1").arg(i);
        defaults[i] = QStringLiteral("D%1").arg(i);
    }
    TestDocument document(nullptr, &m_stack, store.pipes, store.mappings, preset, defaults, &m_dummy, &m_duplicates);
    DocumentChecker checker(&document);

    EXPECT_EQ(document.pipes().count(), 100);
    EXPECT_EQ(document.pipes().pipelineHead(3), 1);
    EXPECT_EQ(document.pipeAt(2), store.pipeRecords[2]);
    EXPECT_EQ(document.mappings().capacity(), StoreFixture::kMappings);
    EXPECT_TRUE(document.mappings().hasMappingsForPipe(2));
    mapping_t copied;
    uint16_t head = 0;
    ASSERT_TRUE(document.mappings().keyHead(7, &head));
    ASSERT_TRUE(document.mappingAt(head, &copied));
    EXPECT_EQ(mapping_get_param(&copied), 1);
    // An index equal to the capacity is past the last record, so the lookup fails.
    EXPECT_FALSE(document.mappingAt(StoreFixture::kMappings, &copied));
    EXPECT_EQ(document.duplicateHandler(), &m_duplicates);
    // portName(table, direction, port) reads index direction * 16 + port in the chosen table: (0,
    // 1, 2) gives preset[18] and (1, 0, 15) gives defaults[15].
    EXPECT_EQ(document.portName(0, 1, 2), QStringLiteral("P18"));
    EXPECT_EQ(document.portName(1, 0, 15), QStringLiteral("D15"));

    // The copy is the document's own.
    store.pipeRecords[2].bytes[0] = 99;
    // Changing the fixture after construction leaves the document's record as it was, which shows
    // the document holds its own copy.
    EXPECT_NE(document.pipeAt(2), store.pipeRecords[2]);
    // One pipeline row plus the extra row.
    EXPECT_EQ(document.rowCount(), 2);
    // Column 0 holds the head pipe 1, so column 1 holds the next pipe, 2.
    EXPECT_EQ(document.pipeIdAt(document.index(0, 1)), 2);
    EXPECT_EQ(document.indexOfPipe(2), document.index(0, 1));
    EXPECT_FALSE(document.indexOfPipe(50).isValid());
}

TEST_F(PipelineModelTest, TheEmptyFormKeepsAtMost256SlotsAndFreeMappings)
{
    // Asking for 300 slots yields 256. Every one of the 8 mapping records starts out as the free
    // record.
    TestDocument document(nullptr, &m_stack, 300, 8, nullptr, nullptr, &m_dummy, nullptr);
    EXPECT_EQ(document.pipes().count(), 256);
    for (uint16_t i = 0; i < 8; ++i) {
        mapping_t record;
        ASSERT_TRUE(document.mappingAt(i, &record));
        EXPECT_EQ(record, mapping_free());
        EXPECT_EQ(mapping_word0(&record), 0x7F000000u);
        EXPECT_EQ(mapping_word1(&record), 0u);
    }
    // Without name tables every port name is empty.
    EXPECT_TRUE(document.portNames(0)[5].isEmpty());
}

TEST_F(PipelineModelTest, RowsAndTheirData)
{
    StoreFixture store;
    // Pipeline 0 with order 1 holds pipes 1 to 3, and pipeline 5 with order 0 holds pipe 4, so
    // pipe 4's row comes first.
    store.addRow(0, 1, {1, 2, 3});
    store.addRow(5, 0, {4});
    pipe_set_bypass(&store.pipeRecords[2], 1);
    pipe_set_broken(&store.pipeRecords[3], 1);
    mapping_t record = mapping_free();
    store.mappings.addMapping(nullptr, 3, 20, record);
    auto document = copyOf(store);
    // The capacity is set first; with the default of zero the comment could not be stored.
    document->setCommentCapacity(1024);
    DocumentChecker checker(document.get());
    // Adding a comment adds a row, so it runs inside the reset bracket for the checker.
    document->reshape([&] { document->setComments({{0x0100, QStringLiteral("between")}}); });

    ASSERT_EQ(document->rowCount(), 4);
    EXPECT_EQ(document->columnCount(), 3 + 33);
    struct RowCase { int kind; int count; };
    // Rows come out as: pipeline order 0 (one pipe), the comment at key 0x0100, pipeline order 1
    // (three pipes), and the extra row. A comment row reports a pipe count of 1.
    const RowCase rows[] = {{0, 1}, {1, 1}, {0, 3}, {-1, 0}};
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(document->data(document->index(row, 0), PipelineModel::RowKindRole).toInt(), rows[row].kind);
        EXPECT_EQ(document->data(document->index(row, 0), PipelineModel::RowPipeCountRole).toInt(), rows[row].count);
        // Row kind and pipe count are answered only on column 0.
        EXPECT_FALSE(document->data(document->index(row, 1), PipelineModel::RowPipeCountRole).isValid());
    }

    struct CellCase { const char *name; int column; pipe_id_t id; uint flags; };
    // Cells of row 2. Pipe 2 is bypassed (flag 1). Pipe 3 is broken (2) and has a mapping (4),
    // giving 6. Column 3 lies past the row's three pipes and reports pipe 0 with no flags.
    const CellCase cells[] = {
        {"source", 0, 1, 0},
        {"bypassed", 1, 2, 1},
        {"broken and mapped", 2, 3, 2 | 4},
        {"empty cell", 3, 0, 0},
    };
    for (const CellCase &c : cells) {
        SCOPED_TRACE(c.name);
        const QModelIndex cell = document->index(2, c.column);
        EXPECT_EQ(document->data(cell, PipelineModel::PipeIdRole).toInt(), c.id);
        EXPECT_EQ(document->data(cell, PipelineModel::FlagsRole).toUInt(), c.flags);
        const pipe_t expected = document->pipeAt(c.id);
        const QByteArray bytes = document->data(cell, PipelineModel::RecordBytesRole).toByteArray();
        // RecordBytesRole gives the record's 12 raw bytes, and PipeRecordRole gives the same
        // record as a typed pipe_t variant.
        EXPECT_EQ(bytes, QByteArray(reinterpret_cast<const char *>(expected.bytes), 12));
        const QVariant record = document->data(cell, PipelineModel::PipeRecordRole);
        EXPECT_EQ(record.userType(), qMetaTypeId<pipe_t>());
        EXPECT_EQ(record.value<pipe_t>(), expected);
        EXPECT_EQ(document->data(cell, PipelineModel::DeletableRole).toBool(), c.id != 0);
        const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
        // Only a cell that holds a pipe is selectable.
        EXPECT_EQ(document->flags(cell), c.id != 0 ? flags | Qt::ItemIsSelectable : flags);
        EXPECT_FALSE(document->data(cell, Qt::DisplayRole).isValid());
    }

    const QModelIndex comment = document->index(1, 0);
    // A comment's text is served under DecorationRole and EditRole but never DisplayRole.
    EXPECT_EQ(document->data(comment, Qt::DecorationRole).toString(), QStringLiteral("between"));
    EXPECT_EQ(document->data(comment, Qt::EditRole).toString(), QStringLiteral("between"));
    EXPECT_FALSE(document->data(comment, Qt::DisplayRole).isValid());
    EXPECT_FALSE(document->data(comment, PipelineModel::PipeIdRole).isValid());
    const QFont font = document->data(comment, Qt::FontRole).value<QFont>();
    // The font family and style name are the same string, in light weight at 8 pixels.
    EXPECT_EQ(font.family(), QStringLiteral("CircularXX TT Book"));
    EXPECT_EQ(font.weight(), QFont::Light);
    EXPECT_EQ(font.pixelSize(), 8);
    EXPECT_EQ(font.styleName(), QStringLiteral("CircularXX TT Book"));
    EXPECT_TRUE(document->data(comment, PipelineModel::DeletableRole).toBool());
    EXPECT_EQ(document->flags(comment), Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                                            | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
    EXPECT_EQ(document->flags(document->index(1, 5)), document->flags(comment)) << "every cell of a comment row";

    // With no right to change pipes, nothing may be deleted.
    document->setAllowedEdits(PipelineModel::EDIT_MOVE);
    // With EDIT_MOVE as the only allowed kind, neither a pipe cell nor the comment row is
    // deletable.
    EXPECT_FALSE(document->data(document->index(2, 0), PipelineModel::DeletableRole).toBool());
    EXPECT_FALSE(document->data(comment, PipelineModel::DeletableRole).toBool());
}

TEST_F(PipelineModelTest, IconsComeFromTheCacheWithTheDocumentsNameProvider)
{
    StoreFixture store;
    store.addRow(0, 0, {1, 2});
    auto document = copyOf(store);
    // icons is never passed to the document. The requests it records show the document reaching it
    // as the process-wide icon cache while it exists.
    RecordingIconCache icons;
    class NoNames : public IPipeNameProvider
    {
    public:
        // Both methods return empty strings. The test only checks that this provider is passed on
        // to the cache.
        QString portLabel(int *, int, uint8_t, int) const override { return {}; }
        QString pipeShortName(const pipe_t &, bool) const override { return {}; }
    } names;
    document->setPipeNameProvider(&names);

    const QVariant icon = document->data(document->index(0, 1), Qt::DecorationRole);
    EXPECT_EQ(icon.userType(), qMetaTypeId<QIcon>());
    ASSERT_EQ(icons.requests.size(), 1);
    EXPECT_EQ(icons.requests[0].pipe, store.pipeRecords[2]);
    // The request carries the pipe's record, the document's name provider, and hybrid set to
    // false.
    EXPECT_FALSE(icons.requests[0].hybrid);
    EXPECT_EQ(icons.requests[0].provider, &names);
    // Column 2 lies past the row's two pipes.
    EXPECT_FALSE(document->data(document->index(0, 2), Qt::DecorationRole).isValid()) << "a null icon";
}

TEST_F(PipelineModelTest, WithoutAnIconCacheThereIsNoDecoration)
{
    StoreFixture store;
    store.addRow(0, 0, {1});
    auto document = copyOf(store);
    // Guards against an icon cache left behind by another test, which would make the missing
    // decoration meaningless.
    ASSERT_EQ(pipeIconCache(), nullptr);
    EXPECT_FALSE(document->data(document->index(0, 0), Qt::DecorationRole).isValid());
}

TEST_F(PipelineModelTest, PortNameRoleNamesInputsAndOutputsOnly)
{
    StoreFixture store;
    // Pipe 3, the last pipe of the row below, gets output port 9. Its name lives at index 16 + 9
    // of the defaults table.
    store.setOutput(3, 9);
    store.addRow(2, 0, {1, 2, 3});
    QString preset[32];
    preset[2] = QStringLiteral("KEYS");
    QString defaults[32];
    defaults[16 + 9] = QStringLiteral("BUS A");
    TestDocument document(nullptr, &m_stack, store.pipes, store.mappings, preset, defaults, &m_dummy, nullptr);
    // The input cell at column 0 is named from preset[2], the only entry set in that table.
    EXPECT_EQ(document.data(document.index(0, 0), PipelineModel::PortNameRole).toString(), QStringLiteral("KEYS"));
    EXPECT_EQ(document.data(document.index(0, 2), PipelineModel::PortNameRole).toString(), QStringLiteral("BUS A"));
    // The middle pipe is neither an input nor an output, so it has no port name.
    EXPECT_FALSE(document.data(document.index(0, 1), PipelineModel::PortNameRole).isValid());
}

TEST_F(PipelineModelTest, AllowedEdits)
{
    RecordingSync hub;
    StoreFixture store(4);
    store.addRow(0, 0, {1, 2});
    auto document = copyOf(store, &hub);
    document->setCommentCapacity(1024);
    const QModelIndex none;

    // mask is the allowed-edit set, kinds the edits asked for, limits whether capacities and the
    // hub are consulted, and inSync and caps the hub state. The cases "comments on a hub that
    // keeps none" and "comments on a hub that keeps them" differ only in caps.
    struct Case { const char *name; uint32_t mask; uint32_t kinds; bool limits; bool inSync; uint32_t caps; bool allowed; };
    const Case cases[] = {
        {"everything allowed, no limits", PipelineModel::kAllEdits, 0x1F, false, false, 0, true},
        {"a kind outside the mask", 0x16, PipelineModel::EDIT_MOVE, false, false, 0, false},
        {"all kinds must be in the mask", 0x16, PipelineModel::EDIT_CHANGE | PipelineModel::EDIT_ADD_PIPE, false, false, 0, false},
        {"kinds inside the mask", 0x16, PipelineModel::EDIT_CHANGE | PipelineModel::EDIT_PARAMETERS, true, false, 0, true},
        {"a free slot is left", PipelineModel::kAllEdits, PipelineModel::EDIT_ADD_PIPE, true, false, 0, true},
        {"comments without a hub", PipelineModel::kAllEdits, PipelineModel::EDIT_ADD_COMMENT, true, false, 0, true},
        {"comments on a hub that keeps none", PipelineModel::kAllEdits, PipelineModel::EDIT_ADD_COMMENT, true, true, 0x07, false},
        {"comments on a hub that keeps them", PipelineModel::kAllEdits, PipelineModel::EDIT_ADD_COMMENT, true, true, 0x08, true},
        {"the hub's lack does not matter without limits", PipelineModel::kAllEdits, PipelineModel::EDIT_ADD_COMMENT, false, true, 0, true},
    };
    // Each case sets the mask and hub state anew, so their order does not matter.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        document->setAllowedEdits(c.mask);
        hub.inSync = c.inSync;
        hub.capabilities = c.caps;
        EXPECT_EQ(document->isEditAllowed(c.kinds, c.limits, none), c.allowed);
    }

    // The store has 4 pipeRecords: slot 0 and two pipes leave one.
    document->setAllowedEdits(PipelineModel::kAllEdits);
    hub.inSync = false;
    EXPECT_EQ(document->pipeCount(), 3);
    EXPECT_TRUE(document->isEditAllowed(PipelineModel::EDIT_ADD_PIPE, true, none));
    // A capacity of 3 leaves no free slot. Adding is refused only when limits are checked, and
    // dragging then offers move but not copy.
    document->setPipeCapacity(3);
    EXPECT_FALSE(document->isEditAllowed(PipelineModel::EDIT_ADD_PIPE, true, none));
    EXPECT_TRUE(document->isEditAllowed(PipelineModel::EDIT_ADD_PIPE, false, none));
    EXPECT_EQ(document->supportedDragActions(), Qt::MoveAction);

    document->setPipeCapacity(256);
    // With room again, copying is offered as well, and drops accept the same actions as drags.
    EXPECT_EQ(document->supportedDragActions(), Qt::MoveAction | Qt::CopyAction);
    EXPECT_EQ(document->supportedDropActions(), document->supportedDragActions());
    document->setAllowedEdits(0x16);
    // Under mask 0x16 no drag action is offered at all.
    EXPECT_EQ(document->supportedDragActions(), Qt::DropActions());

    // A comment needs room: with capacity 0 adding one is refused.
    document->setAllowedEdits(PipelineModel::kAllEdits);
    document->setCommentCapacity(0);
    // Even with every edit kind allowed, capacity 0 refuses a new comment.
    EXPECT_FALSE(document->isEditAllowed(PipelineModel::EDIT_ADD_COMMENT, true, none));
}

TEST_F(PipelineModelTest, PipeCapacityNeverLetsTheStoreGrowPastItsSlots)
{
    TestDocument document(nullptr, &m_stack, 256, 8, nullptr, nullptr, &m_dummy, nullptr);
    // The reported capacity may exceed the store, but the store stays at its 256 slots.
    document.setPipeCapacity(1000);
    EXPECT_EQ(document.pipeCapacity(), 1000);
    EXPECT_EQ(document.pipes().count(), 256);
    document.setPipeCapacity(64);
    // Lowering the capacity shrinks both the store and the pipe heap to 64.
    EXPECT_EQ(document.pipes().count(), 64);
    EXPECT_EQ(document.pipeHeap().capacity(), 64);
}

TEST_F(PipelineModelTest, CommentBudgets)
{
    StoreFixture store;
    store.addRow(0, 1, {1});
    auto document = copyOf(store);
    DocumentChecker checker(document.get());
    const auto &table = document->tableModel();

    // Capacity 0: nothing may be added anywhere.
    EXPECT_EQ(table.availableCommentBytes(-1), 0u);
    // commentBytesLeft is a signed value and reads 0 here.
    EXPECT_EQ(document->commentBytesLeft(), 0);

    document->setCommentCapacity(1024);
    // An empty comment storage takes 1 byte, leaving 1023 of 1024. A new comment may use 1020,
    // which is 3 bytes less.
    EXPECT_EQ(document->commentStorageSize(), 1);
    EXPECT_EQ(document->commentBytesLeft(), 1023);
    EXPECT_EQ(table.availableCommentBytes(-1), 1020u);
    EXPECT_EQ(table.availableCommentBytes(0), 1020u) << "a pipeline row offers room for a new comment";
    // Row 0 is a pipeline and row 50 does not exist; both offer the same room as -1, the "new
    // comment" case.
    EXPECT_EQ(table.availableCommentBytes(50), 1020u);

    // The comment's key 0x0100 sorts before the pipeline of order index 1 (key 0x01FF).
    document->reshape([&] { document->setComments({{0x0100, QStringLiteral("0123456789")}}); });
    ASSERT_EQ(document->rowCount(), 3);
    ASSERT_EQ(table.rowKind(0), MidiPipelineTableModel::ROW_COMMENT);
    EXPECT_EQ(document->commentCount(), 1);
    // The storage grows to 14 = 1 + 10 text bytes + 3, leaving 1024 - 14 = 1010, and a further
    // comment may use 1010 - 3 = 1007.
    EXPECT_EQ(document->commentStorageSize(), 14);
    EXPECT_EQ(document->commentBytesLeft(), 1010);
    EXPECT_EQ(table.availableCommentBytes(1), 1007u);
    EXPECT_EQ(table.availableCommentBytes(0), 1007u + 10) << "its own text counts as room";
    // The role shows per-row room: the comment row 1017 (1007 plus its own 10 bytes), the pipeline
    // row and the extra row 1007.
    EXPECT_EQ(document->data(document->index(0, 0), PipelineModel::AvailableCommentBytesRole).toUInt(), 1017u);
    EXPECT_EQ(document->data(document->index(1, 0), PipelineModel::AvailableCommentBytesRole).toUInt(), 1007u);
    EXPECT_EQ(document->data(document->index(2, 0), PipelineModel::AvailableCommentBytesRole).toUInt(), 1007u)
        << "the extra row";
    EXPECT_EQ(table.commentByKey(0x0100), QStringLiteral("0123456789"));
    // Lookup is by exact key, so the neighbouring key finds nothing.
    EXPECT_TRUE(table.commentByKey(0x0101).isEmpty());

    // An empty text erases the comment and its row.
    document->reshape([&] { document->tableModel().setComment(0x0100, QString()); });
    // Erasing the comment removes its row, leaving the pipeline row and the extra row.
    EXPECT_EQ(document->commentCount(), 0);
    EXPECT_EQ(document->rowCount(), 2);
}

TEST_F(PipelineModelTest, AfterTheLastCountableCommentNoneMayBeAdded)
{
    auto document = std::make_unique<TestDocument>(nullptr, &m_stack, 256, 8, nullptr, nullptr, &m_dummy, nullptr);
    document->setCommentCapacity(4096);
    Annotations full;
    for (int i = 0; i < kMaxAnnotationEntries; ++i)
        full.insert(uint16_t(i), QStringLiteral("x"));
    document->setComments(full);
    ASSERT_GT(document->commentBytesLeft(), 1000);
    // Room for a new comment is zero once the entry count is used up, whatever bytes are left.
    EXPECT_EQ(document->tableModel().availableCommentBytes(-1), 0u);
    EXPECT_FALSE(document->isEditAllowed(PipelineModel::EDIT_ADD_COMMENT, true, {}));
    EXPECT_GT(document->tableModel().availableCommentBytes(0), 1000u) << "an existing comment may still change";
}

TEST_F(PipelineModelTest, DocumentCommentsGoToTheHubWhole)
{
    RecordingSync hub;
    auto document = std::make_unique<TestDocument>(nullptr, &m_stack, 256, 8, nullptr, nullptr, &hub, nullptr);
    const Annotations comments{{0x0000, QStringLiteral("a")}, {0x0300, QStringLiteral("b")}};
    document->setComments(comments);
    // The whole set goes to the hub in one writeAnnotations call, and the document keeps the same
    // set.
    EXPECT_EQ(hub.count(QStringLiteral("writeAnnotations")), 1);
    EXPECT_EQ(hub.hubAnnotations, comments);
    EXPECT_EQ(document->comments(), comments);

    // The row table's own setComment writes nothing.
    hub.clearCalls();
    // Writes straight to the row table, past the document's own setter.
    document->tableModel().setComment(0x0400, QStringLiteral("c"));
    EXPECT_TRUE(hub.writes().isEmpty());
}

TEST_F(PipelineModelTest, DescriptionAndVersion)
{
    TestDocument document(nullptr, &m_stack, 256, 8, nullptr, nullptr, &m_dummy, nullptr);
    QSignalSpy described(&document, &PipelineModel::descriptionChanged);
    QSignalSpy versions(&document, &PipelineModel::versionChanged);
    document.setDescription(QString());
    // Setting the empty text is no change, since that is the starting description.
    EXPECT_EQ(described.count(), 0) << "the current text";
    document.setDescription(QStringLiteral("Live set"));
    document.setDescription(QStringLiteral("Live set"));
    // A repeated equal text emits nothing more.
    EXPECT_EQ(described.count(), 1);
    EXPECT_EQ(document.description(), QStringLiteral("Live set"));

    document.setVersion(4);
    document.setVersion(4);
    ASSERT_EQ(versions.count(), 2) << "also when unchanged";
    // The signal carries the new version as size_t.
    EXPECT_EQ(versions.at(1).at(0).value<size_t>(), 4u);
    EXPECT_EQ(document.version(), 4u);
}

TEST_F(PipelineModelTest, RowTableNotificationsBecomeSignals)
{
    StoreFixture store;
    store.addRow(0, 0, {1, 2});
    auto document = copyOf(store);
    QSignalSpy changed(document.get(), &PipelineModel::pipeChanged);
    QSignalSpy removed(document.get(), &PipelineModel::pipeRemoved);
    QSignalSpy selected(document.get(), &PipelineModel::pipeSelectionChanged);
    MidiPipelineTableModel::IListener *listener = document->tableModel().listener();
    // The row table's listener is the document itself, which turns each notice into a signal with
    // a model index.
    ASSERT_EQ(listener, document.get());
    listener->onPipeChanged(uint16_t(0), uint16_t(1));
    listener->onPipeRemoved(0, 0);
    listener->onPipeSelectionChanged(1, 0);
    ASSERT_EQ(changed.count(), 1);
    // The notices take (row, column): (0, 1) maps to index(0, 1), and (1, 0) to the extra row.
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), document->index(0, 1));
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).toModelIndex(), document->index(0, 0));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toModelIndex(), document->index(1, 0));
}

TEST_F(PipelineModelTest, HubWrittenPipesBypassTheListenerAndTheVersion)
{
    StoreFixture store;
    store.addRow(0, 0, {1, 2});
    // Pipe 9 is stored in the fixture but placed in no row.
    store.setTranspose(9, 3); // in the store, in no row
    auto document = copyOf(store);
    CountingPipesListener listener;
    document->setPipesListener(&listener);
    DocumentChecker checker(document.get());
    QSignalSpy dataChanged(document.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy versions(document.get(), &PipelineModel::versionChanged);

    pipe_t changed;
    transpose_init(&changed, -5);
    // A hub write stores the record and emits dataChanged for that one cell, with an empty role
    // list.
    document->onPipeChanged(pipe_id_t(2), changed);
    EXPECT_EQ(document->pipeAt(2), changed);
    ASSERT_EQ(dataChanged.count(), 1);
    EXPECT_EQ(dataChanged.at(0).at(0).toModelIndex(), document->index(0, 1));
    EXPECT_EQ(dataChanged.at(0).at(1).toModelIndex(), document->index(0, 1));
    EXPECT_TRUE(dataChanged.at(0).at(2).value<QVector<int>>().isEmpty());

    // A pipe in no row is stored without a notice; ids outside the store are ignored.
    transpose_init(&changed, 2);
    // Pipe 9 is in no row, so it is stored with no signal.
    document->onPipeChanged(pipe_id_t(9), changed);
    EXPECT_EQ(document->pipeAt(9), changed);
    const pipe_t emptySlot = document->pipeAt(0);
    // Slot 0 is never overwritten.
    document->onPipeChanged(pipe_id_t(0), changed);
    EXPECT_EQ(document->pipeAt(0), emptySlot);
    document->setPipeCapacity(32);
    // After shrinking to 32 slots, id 40 lies outside the store and is ignored. The count still
    // stands at the one signal from pipe 2.
    document->onPipeChanged(pipe_id_t(40), changed);
    EXPECT_EQ(dataChanged.count(), 1);

    // Hub-side pipeline heads are stored directly. Neither the store listener nor the version is
    // touched by any write in this test.
    document->onPipelineChanged(4, 9);
    EXPECT_EQ(document->pipes().pipelineHead(4), 9);
    EXPECT_EQ(listener.calls, 0);
    EXPECT_EQ(versions.count(), 0);
    EXPECT_EQ(document->version(), 0u);
}

// The hub may write a record that closes a loop; the document's walks still end.
TEST_F(PipelineModelTest, AHubWrittenLoopLeavesRebuildingToFinish)
{
    // Pipeline 0 holds 1, 2, 3 and pipeline 1 holds 4, 5, in a store of 64 slots.
    StoreFixture store(64);
    store.addRow(0, 0, {1, 2, 3});
    store.addRow(1, 1, {4, 5});
    auto document = copyOf(store);
    DocumentChecker checker(document.get());

    pipe_t loop = document->pipeAt(3);
    pipe_set_next(&loop, 2);
    // Pointing pipe 3 back at 2 makes the chain 1, 2, 3, 2, 3 and so on.
    document->onPipeChanged(pipe_id_t(3), loop);
    pipe_t sources = document->pipeAt(4);
    sources.bytes[2] = 4; // the source list links back to itself
    document->onPipeChanged(pipe_id_t(4), sources);
    // Pipeline 1's head is set to pipe 4, whose source list now links to itself.
    document->onPipelineChanged(1, 4);

    // Rebuilding runs under the reset bracket, so the checker walks the looped rows too.
    document->reshape([&] { document->tableModel().rebuildRows(); });
    const MidiPipelineTableModel &table = document->tableModel();
    EXPECT_GE(table.pipelineCount(), 2);
    // The walk is bounded by the store size, so the row count stays finite even with the
    // self-linking source list.
    EXPECT_LE(table.pipelineCount(), 64 + 1) << "a looped list repeats its source until the walk's bound";
    EXPECT_EQ(table.rows()[0].source, 1);
    const uint16_t looped = table.rowPipeCount(0);
    // The looped row holds more than its three real pipes but at most the 64 slots.
    EXPECT_GT(looped, 3);
    EXPECT_LE(looped, 64);
    EXPECT_EQ(document->columnCount(), looped + 33);
    EXPECT_EQ(table.pipeIdAt(3, 0), 2) << "the loop repeats until the walk's bound";
    // The lookup returns the first cell that holds pipe 3, at column 2.
    EXPECT_EQ(document->indexOfPipe(3), document->index(0, 2));
    EXPECT_FALSE(document->indexOfPipe(60).isValid());
    // Port 9 is used by no pipe here, and the check still ends on looped rows.
    EXPECT_FALSE(document->isPortInUse(9));

    // A loop of one pipe onto itself, and names applied over the looped rows.
    pipe_t self = document->pipeAt(5);
    // Pipe 5 now names itself as its next pipe.
    pipe_set_next(&self, 5);
    document->onPipeChanged(pipe_id_t(5), self);
    document->reshape([&] { document->tableModel().rebuildRows(); });
    PortNameSet names;
    names[0] = QStringLiteral("IN");
    // Applying names must still finish over rows that hold loops. The name lands in table 0 at
    // direction 0, port 0.
    document->applyPortNames(0, names);
    EXPECT_EQ(document->portName(0, 0, 0), QStringLiteral("IN"));
}

TEST_F(PipelineModelTest, TheCatalogIsTheDocumentsOwnOrTheProcessWideOne)
{
    TestDocument document(nullptr, &m_stack, 256, 8, nullptr, nullptr, &m_dummy, nullptr);
    // With no catalog of its own, the document reports the process-wide one.
    EXPECT_EQ(document.parameterCatalog(), parameterCatalog());
    class Own : public IParameterCatalog
    {
    public:
        bool productName(uint16_t, CatalogProduct *) const override { return false; }
        bool findProduct(const CatalogProduct &, uint16_t *) const override { return false; }
        QString errorString() const override { return {}; }
    } own;
    document.setParameterCatalog(&own);
    EXPECT_EQ(document.parameterCatalog(), &own);
    // Setting null restores the fallback to the process-wide catalog.
    document.setParameterCatalog(nullptr);
    EXPECT_EQ(document.parameterCatalog(), parameterCatalog());
}

TEST_F(PipelineModelTest, ConnectedMeansTheHubIsInSync)
{
    RecordingSync hub;
    TestDocument document(nullptr, &m_stack, 256, 8, nullptr, nullptr, &hub, nullptr);
    // The connection state follows the hub's inSync flag on every call.
    EXPECT_FALSE(document.isDeviceConnected());
    hub.inSync = true;
    EXPECT_TRUE(document.isDeviceConnected());
}

TEST_F(PipelineModelTest, HooksAreKeptAsGiven)
{
    class NoMappingsListener : public MidiMappings::IParamListener
    {
    public:
        void keyHeadChanged(uint8_t, uint16_t, uint16_t) override {}
        void mappingChanged(uint16_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
        void cleared() override {}
        void beginChanges() override {}
        void endChanges() override {}
    } mappingsListener;
    CountingPipesListener pipesListener;
    MemoryPipeStateStore states;
    TestDocument document(nullptr, &m_stack, 256, 8, nullptr, nullptr, &m_dummy, &m_duplicates);
    // Defaults: no state store, no name provider, every edit allowed, and the sync given to the
    // constructor.
    EXPECT_EQ(document.pipeStateStore(), nullptr);
    EXPECT_EQ(document.pipeNameProvider(), nullptr);
    EXPECT_EQ(document.allowedEdits(), PipelineModel::kAllEdits);
    EXPECT_EQ(document.sync(), &m_dummy);

    document.setPipeStateStore(&states);
    document.setPipesListener(&pipesListener);
    document.setMappingsListener(&mappingsListener);
    EXPECT_EQ(document.pipeStateStore(), &states);
    // The listeners are installed on the stores themselves, not kept by the document.
    EXPECT_EQ(document.pipes().listener(), &pipesListener);
    EXPECT_EQ(document.mappings().paramListener(), &mappingsListener);
    EXPECT_EQ(document.duplicateHandler(), &m_duplicates);
    EXPECT_TRUE(document.lastWarnings().isEmpty());

    // The store listener hears the document's own edits (here a new pipeline).
    uint8_t bytes[10] = {};
    // insertPipeline returns nonzero on success. Unlike the hub writes above, this edit goes
    // through the store, so its listener is called.
    ASSERT_NE(document.tableModel().insertPipeline(0, PIPE_TYPE_INPUT, false, bytes), 0);
    EXPECT_GT(pipesListener.calls, 0);
}

TEST(SplitPortId, SplitsIntoDirectionAndPort)
{
    struct Case { int id; bool ok; int direction; port_t port; };
    // Ids 0 to 15 give direction 0 with the same port, and 16 to 31 give direction 1 with port id
    // - 16. For example, 31 gives direction 1, port 15.
    const Case cases[] = {{0, true, 0, 0}, {15, true, 0, 15}, {16, true, 1, 0}, {31, true, 1, 15},
                          {32, false, 9, 9}, {-1, false, 9, 9}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        int direction = 9;
        port_t port = 9;
        // On failure the outputs keep the 9 they were set to, which shows they are left untouched.
        EXPECT_EQ(splitPortId(c.id, &direction, &port), c.ok);
        EXPECT_EQ(direction, c.direction);
        EXPECT_EQ(port, c.port);
    }
}

} // namespace

} // namespace file_pipelinemodel_test
