// The temporary comment row of the pipeline view's proxy: row mapping around it, what it answers,
// committing and dropping it, and a source that changes its rows while it is shown; all under the
// item-model tester.

#include "pipelineviewrig.h"

#include "support/document/documentchecker.h"
#include "support/modelchecker.h"

#include <QSignalSpy>
#include <QStandardItemModel>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_tempannotationproxymodel_test {

using namespace viewrig;

namespace {

// A document with the fixture rows (and its comment), not shown in a view.
struct ProxyRig
{
    ProxyRig()
    {
        StoreFixture store;
        fixtureStore(store);
        document = std::make_unique<PipelineModel>(nullptr, &stack, store.pipes, store.mappings, nullptr, nullptr,
                                                   &sync, nullptr);
        document->setCommentCapacity(1024);
        document->setComments({{0x0000, QStringLiteral("First note")}});
        proxy.setSourceModel(document.get());
    }
    ~ProxyRig() { stack.clear(); }

    QUndoStack stack;
    RecordingSync sync;
    std::unique_ptr<PipelineModel> document;
    TempAnnotationProxyModel proxy;
};

} // namespace

TEST(TempAnnotationProxyModel, MapsRowsAroundTheTemporaryRow)
{
    ProxyRig rig;
    DocumentChecker checker(&rig.proxy);
    const int sourceRows = rig.document->rowCount();
    ASSERT_EQ(rig.proxy.rowCount(), sourceRows);

    rig.proxy.insertTemporaryRow(2, rig.document.get());
    EXPECT_EQ(rig.proxy.rowCount(), sourceRows + 1);
    EXPECT_EQ(rig.proxy.temporaryRow(), 2);
    EXPECT_EQ(rig.proxy.temporaryIndex(), rig.proxy.index(2, 0));

    struct Case
    {
        const char *name;
        int sourceRow;
        int viewRow;
    };
    const Case cases[] = {
        {"above the temporary row", 1, 1},
        {"at the temporary row", 2, 3},
        {"below it", 4, 5},
        {"the trailing row", sourceRows - 1, sourceRows},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QModelIndex source = rig.document->index(c.sourceRow, 1);
        const QModelIndex view = rig.proxy.mapFromSource(source);
        EXPECT_EQ(view.row(), c.viewRow);
        EXPECT_EQ(view.column(), 1);
        EXPECT_EQ(rig.proxy.mapToSource(view), source);
        EXPECT_EQ(view.data(IPipeDocument::PipeIdRole), source.data(IPipeDocument::PipeIdRole));
        // Siblings move along the view's rows, not the source's.
        EXPECT_EQ(rig.proxy.sibling(c.viewRow, 0, view), rig.proxy.index(c.viewRow, 0));
    }
    EXPECT_FALSE(rig.proxy.mapToSource(rig.proxy.index(2, 0)).isValid());
    EXPECT_FALSE(rig.proxy.mapToSource(rig.proxy.index(2, 3)).isValid());
    EXPECT_EQ(rig.proxy.sibling(2, 0, rig.proxy.index(3, 1)), rig.proxy.temporaryIndex());
    EXPECT_FALSE(rig.proxy.mapFromSource(QModelIndex()).isValid());
}

TEST(TempAnnotationProxyModel, TheTemporaryRowIsAnEmptyEditableCommentWithTheFreeBytes)
{
    ProxyRig rig;
    DocumentChecker checker(&rig.proxy);
    rig.proxy.insertTemporaryRow(1, rig.document.get());
    const QModelIndex temporary = rig.proxy.temporaryIndex();

    EXPECT_EQ(temporary.data(Qt::DisplayRole), QVariant(QString()));
    EXPECT_EQ(temporary.data(Qt::EditRole), QVariant(QString()));
    EXPECT_FALSE(temporary.data(Qt::DecorationRole).isValid());
    EXPECT_EQ(temporary.data(PipelineModel::RowKindRole).toInt(), 1);
    EXPECT_EQ(temporary.data(PipelineModel::AvailableCommentBytesRole).toUInt(),
              rig.document->tableModel().availableCommentBytes(-1));
    EXPECT_FALSE(rig.proxy.index(1, 1).data(PipelineModel::RowKindRole).isValid());
    EXPECT_EQ(rig.proxy.flags(temporary), Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
    EXPECT_EQ(rig.proxy.buddy(temporary), temporary);
    // The comment row below keeps its own budget, which counts its own text.
    const QModelIndex comment = rig.proxy.index(0, 0);
    EXPECT_EQ(comment.data(PipelineModel::AvailableCommentBytesRole).toUInt(),
              rig.document->tableModel().availableCommentBytes(-1) + uint32_t(QByteArray("First note").size()));
}

TEST(TempAnnotationProxyModel, SubmitCommitsTypedTextAndDropsAnEmptyOne)
{
    ProxyRig rig;
    DocumentChecker checker(&rig.proxy);
    QSignalSpy committed(&rig.proxy, &TempAnnotationProxyModel::temporaryAnnotationCommitted);
    const int rows = rig.proxy.rowCount();

    rig.proxy.insertTemporaryRow(3, rig.document.get());
    EXPECT_TRUE(rig.proxy.setData(rig.proxy.temporaryIndex(), QStringLiteral("Bass split"), Qt::EditRole));
    EXPECT_FALSE(rig.proxy.setData(rig.proxy.temporaryIndex(), QStringLiteral("x"), Qt::DisplayRole));
    EXPECT_EQ(rig.proxy.temporaryText(), QStringLiteral("Bass split"));
    EXPECT_TRUE(rig.proxy.submit());
    ASSERT_EQ(committed.count(), 1);
    EXPECT_EQ(committed.at(0).at(0).toInt(), 3);
    EXPECT_EQ(committed.at(0).at(1).toString(), QStringLiteral("Bass split"));
    EXPECT_EQ(committed.at(0).at(2).value<PipelineModel *>(), rig.document.get());
    EXPECT_EQ(rig.proxy.temporaryRow(), -1);
    EXPECT_EQ(rig.proxy.destination(), nullptr);
    EXPECT_EQ(rig.proxy.rowCount(), rows);

    rig.proxy.insertTemporaryRow(3, rig.document.get());
    EXPECT_FALSE(rig.proxy.submit());
    EXPECT_EQ(committed.count(), 1);
    EXPECT_EQ(rig.proxy.rowCount(), rows);

    rig.proxy.insertTemporaryRow(2, rig.document.get());
    rig.proxy.setData(rig.proxy.temporaryIndex(), QStringLiteral("dropped"));
    rig.proxy.revert();
    EXPECT_EQ(rig.proxy.temporaryRow(), -1);
    EXPECT_FALSE(rig.proxy.submit());
    EXPECT_EQ(committed.count(), 1);

    // Without a temporary row submit commits nothing.
    EXPECT_FALSE(rig.proxy.submit());
}

TEST(TempAnnotationProxyModel, ASecondTemporaryRowReplacesTheFirst)
{
    ProxyRig rig;
    DocumentChecker checker(&rig.proxy);
    const int rows = rig.proxy.rowCount();
    rig.proxy.insertTemporaryRow(1, rig.document.get());
    rig.proxy.setData(rig.proxy.temporaryIndex(), QStringLiteral("first"));
    rig.proxy.insertTemporaryRow(4, rig.document.get());
    EXPECT_EQ(rig.proxy.rowCount(), rows + 1);
    EXPECT_EQ(rig.proxy.temporaryRow(), 4);
    EXPECT_TRUE(rig.proxy.temporaryText().isEmpty());
    rig.proxy.removeTemporaryRow();
    EXPECT_EQ(rig.proxy.rowCount(), rows);
    EXPECT_FALSE(rig.proxy.temporaryIndex().isValid());
}

TEST(TempAnnotationProxyModel, SourceRowChangesTakeTheTemporaryRowAwayFirst)
{
    ProxyRig rig;
    DocumentChecker checker(&rig.proxy);
    QSignalSpy discarded(&rig.proxy, &TempAnnotationProxyModel::temporaryAnnotationDiscarded);
    QSignalSpy inserted(&rig.proxy, &QAbstractItemModel::rowsInserted);

    rig.proxy.insertTemporaryRow(2, rig.document.get());
    inserted.clear();
    // A comment added to the document in front of pipeline 2 (row 3 of the document).
    rig.document->addComment(rig.document->index(kRowShort, 0), QStringLiteral("From the hub"), true);
    EXPECT_EQ(discarded.count(), 1);
    EXPECT_EQ(rig.proxy.temporaryRow(), -1);
    ASSERT_EQ(inserted.count(), 1);
    // Announced at the document's own row number, not one below.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), kRowShort);
    EXPECT_EQ(rig.proxy.rowCount(), rig.document->rowCount());
    EXPECT_EQ(rig.proxy.index(kRowShort, 0).data(Qt::EditRole).toString(), QStringLiteral("From the hub"));

    // Undoing it removes the row again; nothing to drop any more.
    rig.stack.undo();
    EXPECT_EQ(discarded.count(), 1);
    EXPECT_EQ(rig.proxy.rowCount(), rig.document->rowCount());
}

TEST(TempAnnotationProxyModel, DataChangesOfTheSourceArriveAtTheShiftedRows)
{
    ProxyRig rig;
    DocumentChecker checker(&rig.proxy);
    rig.proxy.insertTemporaryRow(1, rig.document.get());
    QSignalSpy changed(&rig.proxy, &QAbstractItemModel::dataChanged);
    rig.document->toggleBypass(kRowVirtual, 1);
    ASSERT_GE(changed.count(), 1);
    const QModelIndex topLeft = changed.last().at(0).value<QModelIndex>();
    EXPECT_EQ(topLeft.row(), kRowVirtual + 1);
    EXPECT_EQ(rig.proxy.temporaryRow(), 1); // a data change keeps the temporary row
}

TEST(TempAnnotationProxyModel, SelectionsMapAroundTheTemporaryRow)
{
    ProxyRig rig;
    rig.proxy.insertTemporaryRow(2, rig.document.get());
    const QItemSelection source(rig.document->index(1, 0), rig.document->index(3, 2));
    const QItemSelection view = rig.proxy.mapSelectionFromSource(source);
    // Source rows 1-3 are view rows 1 and 3-4: the temporary row splits the range.
    ASSERT_EQ(view.size(), 2);
    EXPECT_EQ(view.at(0).top(), 1);
    EXPECT_EQ(view.at(0).bottom(), 1);
    EXPECT_EQ(view.at(1).top(), 3);
    EXPECT_EQ(view.at(1).bottom(), 4);
    const QItemSelection back = rig.proxy.mapSelectionToSource(view);
    int rows = 0;
    for (const QItemSelectionRange &range : back)
        rows += range.height();
    EXPECT_EQ(rows, 3);
    EXPECT_TRUE(back.contains(rig.document->index(2, 1)));
    // The temporary row alone maps to nothing.
    EXPECT_TRUE(rig.proxy.mapSelectionToSource(QItemSelection(rig.proxy.index(2, 0), rig.proxy.index(2, 0))).isEmpty());
}

TEST(TempAnnotationProxyModel, WithoutASourceOnlyTheTemporaryRowCounts)
{
    TempAnnotationProxyModel proxy;
    EXPECT_EQ(proxy.rowCount(), 0);
    proxy.insertTemporaryRow(0, nullptr);
    EXPECT_EQ(proxy.rowCount(), 1);
    EXPECT_FALSE(proxy.mapToSource(proxy.index(0, 0)).isValid());
    EXPECT_FALSE(proxy.submit());
    EXPECT_EQ(proxy.rowCount(), 0);

    // A plain source model works as well as a document.
    QStandardItemModel plain(3, 2);
    proxy.setSourceModel(&plain);
    ModelChecker checker(&proxy);
    proxy.insertTemporaryRow(3, nullptr);
    EXPECT_EQ(proxy.rowCount(), 4);
    EXPECT_EQ(proxy.mapToSource(proxy.index(2, 1)), plain.index(2, 1));
    plain.removeRow(0);
    EXPECT_EQ(proxy.rowCount(), 2);
}

} // namespace file_tempannotationproxymodel_test
