/*
 * Adds one row with no source row to an identity proxy, and every source row at or below it shows
 * one row lower in mapToSource, mapFromSource and the selection mappings. insertTemporaryRow opens
 * the row, setData keeps its text in m_text, and submit or revert close it; only submit with text
 * emits the committed signal. Guards connected in setSourceModel close the row before any source
 * row, layout or reset change reaches the identity proxy's own handlers.
 */
#include "views/tempannotationproxymodel.h"

#include "document/pipelinemodel.h"

#include <QItemSelection>

TempAnnotationProxyModel::TempAnnotationProxyModel(QObject *parent) : QIdentityProxyModel(parent)
{
    // The committed signal carries the document; queued connections and spies need its type.
    qRegisterMetaType<PipelineModel *>("PipelineModel*");
}

TempAnnotationProxyModel::~TempAnnotationProxyModel()
{
    // The guards capture this, so they are cut here while the object is still whole.
    for (const QMetaObject::Connection &connection : m_sourceGuards)
        disconnect(connection);
}

void TempAnnotationProxyModel::insertTemporaryRow(int row, PipelineModel *dst)
{
    // removeTemporaryRow leaves m_dst alone, so the new destination stands; a row already shown
    // loses its typed text without any signal.
    m_dst = dst;
    removeTemporaryRow();
    // The bound is the row count without the old row: with 5 source rows, 9 gives 5 (after the
    // last row) and -2 gives 0.
    row = qBound(0, row, rowCount());
    beginInsertRows(QModelIndex(), row, row);
    m_tempRow = row;
    m_text.clear();
    endInsertRows();
}

void TempAnnotationProxyModel::removeTemporaryRow()
{
    if (m_tempRow < 0)
        return;
    // m_tempRow is reset between begin and end so that, once endRemoveRows runs, rowCount already
    // reports one row fewer.
    beginRemoveRows(QModelIndex(), m_tempRow, m_tempRow);
    m_tempRow = -1;
    m_text.clear();
    endRemoveRows();
}

PipelineModel *TempAnnotationProxyModel::destination() const
{
    return m_dst;
}

QModelIndex TempAnnotationProxyModel::temporaryIndex() const
{
    return m_tempRow < 0 ? QModelIndex() : index(m_tempRow, 0);
}

void TempAnnotationProxyModel::setSourceModel(QAbstractItemModel *source)
{
    // For the same source nothing is reset, so a comment being typed survives a repeated call.
    if (source == sourceModel())
        return;
    removeTemporaryRow();
    m_dst = nullptr;
    for (const QMetaObject::Connection &connection : m_sourceGuards)
        disconnect(connection);
    m_sourceGuards.clear();
    // Connected before the identity proxy's own handlers, so they run first.
    if (source) {
        // One guard serves every kind of change, and it does nothing while there is no temporary
        // row.
        const auto guard = [this] { onSourceAboutToChange(); };
        m_sourceGuards << connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this, guard)
                       << connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, guard)
                       << connect(source, &QAbstractItemModel::rowsAboutToBeMoved, this, guard)
                       << connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this, guard)
                       << connect(source, &QAbstractItemModel::modelAboutToBeReset, this, guard);
    }
    // The base connects its own handlers here, after the guards, so the guards see each change
    // first.
    QIdentityProxyModel::setSourceModel(source);
}

void TempAnnotationProxyModel::onSourceAboutToChange()
{
    if (m_tempRow < 0)
        return;
    removeTemporaryRow();
    m_dst = nullptr;
    // Emitted after the row is gone, so receivers see only the source's rows.
    emit temporaryAnnotationDiscarded();
}

QModelIndex TempAnnotationProxyModel::index(int row, int column, const QModelIndex &parent) const
{
    // Indexes are made directly because the temporary row has no source index to wrap; hasIndex
    // bounds rows by rowCount, which counts the temporary row.
    return hasIndex(row, column, parent) ? createIndex(row, column) : QModelIndex();
}

int TempAnnotationProxyModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    const int rows = sourceModel() ? sourceModel()->rowCount() : 0;
    // With 5 source rows and a temporary row this gives 6; child rows are never reported, so the
    // model stays flat.
    return m_tempRow < 0 ? rows : rows + 1;
}

QVariant TempAnnotationProxyModel::data(const QModelIndex &index, int role) const
{
    // Every row except the temporary one goes through the identity proxy, which maps through
    // mapToSource and so sees the shift.
    if (m_tempRow < 0 || index.row() != m_tempRow || !index.isValid())
        return QIdentityProxyModel::data(index, role);
    if (index.column() != 0)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return QString();
    case PipelineModel::RowKindRole:
        return 1;
    case PipelineModel::AvailableCommentBytesRole:
        // A new comment has the free bytes of the whole store, which the source gives for no row.
        return sourceModel() ? sourceModel()->data(QModelIndex(), role) : QVariant();
    default:
        return {};
    }
}

bool TempAnnotationProxyModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (m_tempRow >= 0 && index.isValid() && index.row() == m_tempRow) {
        // Only EditRole is accepted, and the text is kept here; nothing reaches the source.
        if (role != Qt::EditRole)
            return false;
        m_text = value.toString();
        return true;
    }
    return QIdentityProxyModel::setData(index, value, role);
}

Qt::ItemFlags TempAnnotationProxyModel::flags(const QModelIndex &index) const
{
    if (m_tempRow >= 0 && index.isValid() && index.row() == m_tempRow)
        return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
    return QIdentityProxyModel::flags(index);
}

QModelIndex TempAnnotationProxyModel::buddy(const QModelIndex &index) const
{
    // The identity proxy would map the buddy through the source, which the temporary row lacks, so
    // each index is its own buddy.
    return index;
}

bool TempAnnotationProxyModel::submit()
{
    if (m_tempRow >= 0 && !m_text.isEmpty()) {
        // Copied before removeTemporaryRow clears them; the proxy row the comment held is the
        // source row it goes before, e.g. temporary row 2 goes before source row 2.
        const QString text = m_text;
        const int row = m_tempRow;
        PipelineModel *dst = m_dst;
        removeTemporaryRow();
        m_dst = nullptr;
        emit temporaryAnnotationCommitted(row, text, dst);
        return true;
    }
    // An empty text commits nothing and answers false.
    removeTemporaryRow();
    m_dst = nullptr;
    return false;
}

void TempAnnotationProxyModel::revert()
{
    removeTemporaryRow();
    m_dst = nullptr;
}

QModelIndex TempAnnotationProxyModel::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!proxyIndex.isValid() || !sourceModel() || proxyIndex.model() != this)
        return {};
    int row = proxyIndex.row();
    // Rows above the temporary row map unchanged and rows below it move up one: with temporary row
    // 2, proxy row 4 is source row 3.
    if (m_tempRow >= 0) {
        if (row == m_tempRow)
            return {};
        if (row > m_tempRow)
            --row;
    }
    return sourceModel()->index(row, proxyIndex.column());
}

QModelIndex TempAnnotationProxyModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid())
        return {};
    // With temporary row 2, source row 2 shows at proxy row 3 and source row 1 stays at 1.
    const int row = m_tempRow >= 0 && sourceIndex.row() >= m_tempRow ? sourceIndex.row() + 1 : sourceIndex.row();
    return index(row, sourceIndex.column());
}

QModelIndex TempAnnotationProxyModel::sibling(int row, int column, const QModelIndex &index) const
{
    // this->index checks bounds against this model's rowCount, so a row past the end gives an
    // invalid index.
    return index.isValid() ? this->index(row, column) : QModelIndex();
}

QItemSelection TempAnnotationProxyModel::mapSelectionFromSource(const QItemSelection &selection) const
{
    QItemSelection mapped;
    for (const QItemSelectionRange &range : selection) {
        const QModelIndex topLeft = mapFromSource(range.topLeft());
        const QModelIndex bottomRight = mapFromSource(range.bottomRight());
        if (!topLeft.isValid() || !bottomRight.isValid())
            continue;
        // A mapped top row never equals the temporary row, so only a temporary row inside the
        // range splits it: source rows 1-4 with temporary row 3 map to proxy 1-5 and are split
        // into 1-2 and 4-5.
        if (m_tempRow > topLeft.row() && m_tempRow <= bottomRight.row()) {
            // The temporary row splits the range.
            mapped.append(QItemSelectionRange(topLeft, index(m_tempRow - 1, bottomRight.column())));
            mapped.append(QItemSelectionRange(index(m_tempRow + 1, topLeft.column()), bottomRight));
        } else {
            mapped.append(QItemSelectionRange(topLeft, bottomRight));
        }
    }
    return mapped;
}

QItemSelection TempAnnotationProxyModel::mapSelectionToSource(const QItemSelection &selection) const
{
    QItemSelection mapped;
    for (const QItemSelectionRange &range : selection) {
        if (range.model() != this)
            continue;
        int top = range.top();
        int bottom = range.bottom();
        // Rows of the temporary row's own have no source; the rest stay one range.
        if (m_tempRow == top)
            ++top;
        if (m_tempRow == bottom)
            --bottom;
        if (top > bottom)
            continue;
        const QModelIndex topLeft = mapToSource(index(top, range.left()));
        const QModelIndex bottomRight = mapToSource(index(bottom, range.right()));
        if (topLeft.isValid() && bottomRight.isValid())
            mapped.append(QItemSelectionRange(topLeft, bottomRight));
    }
    return mapped;
}

bool TempAnnotationProxyModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                            const QModelIndex &parent)
{
    // The abstract proxy's form maps a drop between rows through mapToSource.
    return QAbstractProxyModel::dropMimeData(data, action, row, column, parent);
}
