/*
 * Flattens a two-level tree into a table in which each group row is followed by its child rows.
 * m_starts holds the flat row of each group's own row and m_rows holds the total, so group g's
 * children fill m_starts[g] + 1 through groupStart(g + 1) - 1. Row insertions, removals and data
 * changes in the tree become the same changes on flat ranges, and m_starts is patched in place.
 * Layout changes, moves, column changes and resets become one reset that ends in rebuild. A
 * removal spans two tree signals, joined through m_removal.
 */
#include "monitor/eventmonitorrowsmodel.h"

#include <algorithm>

EventMonitorRowsModel::EventMonitorRowsModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void EventMonitorRowsModel::setSourceModel(QAbstractItemModel *tree)
{
    // The whole switch, old connections included, happens inside one reset, so views never see a
    // half-built mapping.
    beginResetModel();
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_tree = tree;
    if (tree) {
        using M = QAbstractItemModel;
        // Moves, layout changes and column changes are not tracked row by row; each begin and end
        // pair becomes a full reset that rebuild completes.
        m_connections << connect(tree, &M::rowsInserted, this, &EventMonitorRowsModel::onRowsInserted)
                      << connect(tree, &M::rowsAboutToBeRemoved, this, &EventMonitorRowsModel::onRowsAboutToBeRemoved)
                      << connect(tree, &M::rowsRemoved, this, &EventMonitorRowsModel::onRowsRemoved)
                      << connect(tree, &M::dataChanged, this, &EventMonitorRowsModel::onDataChanged)
                      << connect(tree, &M::headerDataChanged, this, &EventMonitorRowsModel::headerDataChanged)
                      << connect(tree, &M::layoutAboutToBeChanged, this, &EventMonitorRowsModel::beginReset)
                      << connect(tree, &M::layoutChanged, this, &EventMonitorRowsModel::endReset)
                      << connect(tree, &M::modelAboutToBeReset, this, &EventMonitorRowsModel::beginReset)
                      << connect(tree, &M::modelReset, this, &EventMonitorRowsModel::endReset)
                      << connect(tree, &M::rowsAboutToBeMoved, this, &EventMonitorRowsModel::beginReset)
                      << connect(tree, &M::rowsMoved, this, &EventMonitorRowsModel::endReset)
                      << connect(tree, &M::columnsAboutToBeInserted, this, &EventMonitorRowsModel::beginReset)
                      << connect(tree, &M::columnsInserted, this, &EventMonitorRowsModel::endReset)
                      << connect(tree, &M::columnsAboutToBeRemoved, this, &EventMonitorRowsModel::beginReset)
                      << connect(tree, &M::columnsRemoved, this, &EventMonitorRowsModel::endReset)
                      << connect(tree, &M::columnsAboutToBeMoved, this, &EventMonitorRowsModel::beginReset)
                      << connect(tree, &M::columnsMoved, this, &EventMonitorRowsModel::endReset)
                      << connect(tree, &QObject::destroyed, this, [this] {
                             // A destroyed tree leaves an empty table, and the null m_tree keeps
                             // mapToSource from touching it again.
                             beginResetModel();
                             m_tree = nullptr;
                             m_starts.clear();
                             m_rows = 0;
                             endResetModel();
                         });
    }
    rebuild();
    endResetModel();
}

void EventMonitorRowsModel::rebuild()
{
    m_starts.clear();
    m_rows = 0;
    if (!m_tree)
        return;
    // Example: groups with 2, 0 and 3 child rows give m_starts {0, 3, 4} and m_rows 8.
    const int groups = m_tree->rowCount();
    m_starts.reserve(size_t(groups));
    for (int g = 0; g < groups; ++g) {
        m_starts.push_back(uint32_t(m_rows));
        m_rows += 1 + childRowsOf(g);
    }
}

int EventMonitorRowsModel::groupStart(int group) const
{
    // One past the last group this returns m_rows, the end of the table, so groupStart(g + 1) - 1
    // ends the range of every group, the last one included.
    return size_t(group) < m_starts.size() ? int(m_starts[size_t(group)]) : m_rows;
}

int EventMonitorRowsModel::childRowsOf(int group) const
{
    // hasChildren first: a filtering proxy asked for the row count of a row without children
    // would set up a mapping for it all the same.
    const QModelIndex row = m_tree->index(group, 0);
    return m_tree->hasChildren(row) ? m_tree->rowCount(row) : 0;
}

void EventMonitorRowsModel::shiftStarts(size_t fromGroup, int delta)
{
    for (size_t g = fromGroup; g < m_starts.size(); ++g)
        m_starts[g] = uint32_t(int64_t(m_starts[g]) + delta);
}

// ---- following the tree ----

void EventMonitorRowsModel::onRowsInserted(const QModelIndex &parent, int first, int last)
{
    // Ignored during a reset, because endReset rebuilds everything from the tree anyway.
    if (m_resetting || !m_tree || first < 0 || last < first)
        return;
    if (parent.isValid()) {
        if (parent.parent().isValid() || size_t(parent.row()) >= m_starts.size())
            return; // the tree has two levels
        const int group = parent.row();
        const int count = last - first + 1;
        // Example: with m_starts {0, 3, 4}, inserting two child rows at first 1 into group 0 adds
        // flat rows 2 and 3, and m_starts becomes {0, 5, 6}.
        const int at = groupStart(group) + 1 + first;
        beginInsertRows(QModelIndex(), at, at + count - 1);
        shiftStarts(size_t(group) + 1, count);
        m_rows += count;
        endInsertRows();
        return;
    }
    // Groups beyond the end of the known ones cannot be placed, so the whole table is rebuilt
    // instead.
    if (size_t(first) > m_starts.size()) {
        beginReset();
        endReset();
        return;
    }
    const int at = groupStart(first);
    std::vector<uint32_t> starts;
    starts.reserve(size_t(last - first + 1));
    int added = 0;
    // The tree already holds the new groups when rowsInserted arrives, so their child counts can
    // be read now.
    for (int g = first; g <= last; ++g) {
        starts.push_back(uint32_t(at + added));
        added += 1 + childRowsOf(g);
    }
    beginInsertRows(QModelIndex(), at, at + added - 1);
    // The shift comes before the new entries go in: the old groups from index first onward move
    // down by everything added, while the new entries are already absolute.
    shiftStarts(size_t(first), added);
    m_starts.insert(m_starts.begin() + first, starts.begin(), starts.end());
    m_rows += added;
    endInsertRows();
}

void EventMonitorRowsModel::onRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last)
{
    if (m_resetting || !m_tree || first < 0 || last < first)
        return;
    // The flat range has to be worked out now, while the tree still has the rows and m_starts
    // still describes them. onRowsRemoved finishes the removal with these numbers.
    PendingRemoval removal;
    removal.first = first;
    removal.last = last;
    if (parent.isValid()) {
        if (parent.parent().isValid() || size_t(parent.row()) >= m_starts.size())
            return;
        removal.group = parent.row();
        removal.flatFirst = groupStart(removal.group) + 1 + first;
        removal.flatLast = groupStart(removal.group) + 1 + last;
    } else {
        if (size_t(last) >= m_starts.size())
            return;
        removal.flatFirst = groupStart(first);
        // Removed groups take their child rows with them: with m_starts {0, 3, 4} and m_rows 8,
        // removing groups 1 to 2 removes flat rows 3 to 7.
        removal.flatLast = groupStart(last + 1) - 1;
    }
    removal.active = true;
    m_removal = removal;
    // Removal is announced only for a recorded range, and onRowsRemoved acts only while m_removal
    // is active.
    beginRemoveRows(QModelIndex(), removal.flatFirst, removal.flatLast);
}

void EventMonitorRowsModel::onRowsRemoved(const QModelIndex &, int, int)
{
    if (!m_removal.active)
        return;
    const PendingRemoval removal = m_removal;
    m_removal = {};
    const int count = removal.flatLast - removal.flatFirst + 1;
    if (removal.group >= 0) {
        shiftStarts(size_t(removal.group) + 1, -count);
    } else {
        // For a top-level removal the removed groups' entries go, and the groups that followed,
        // now starting at index first, move up by count.
        m_starts.erase(m_starts.begin() + removal.first, m_starts.begin() + removal.last + 1);
        shiftStarts(size_t(removal.first), -count);
    }
    m_rows -= count;
    endRemoveRows();
}

void EventMonitorRowsModel::onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                          const QVector<int> &roles)
{
    if (m_resetting || !topLeft.isValid() || !bottomRight.isValid())
        return;
    int first;
    int last;
    const QModelIndex parent = topLeft.parent();
    if (parent.isValid()) {
        if (size_t(parent.row()) >= m_starts.size())
            return;
        first = groupStart(parent.row()) + 1 + topLeft.row();
        last = groupStart(parent.row()) + 1 + bottomRight.row();
    } else {
        if (size_t(bottomRight.row()) >= m_starts.size())
            return;
        // The groups' child rows lie between them and change with them as far as a view cares.
        first = groupStart(topLeft.row());
        last = groupStart(bottomRight.row() + 1) - 1;
    }
    // The range is clamped to the table; when nothing is left, no signal is sent.
    first = std::max(first, 0);
    last = std::min(last, m_rows - 1);
    if (first > last)
        return;
    emit dataChanged(index(first, topLeft.column()), index(last, bottomRight.column()), roles);
}

void EventMonitorRowsModel::beginReset()
{
    if (m_resetting)
        return;
    // A second begin while already resetting is ignored, so overlapping begin and end pairs make
    // one model reset. A pending removal is dropped because rebuild replaces it.
    m_resetting = true;
    m_removal = {};
    beginResetModel();
}

void EventMonitorRowsModel::endReset()
{
    if (!m_resetting)
        return;
    // The mapping is rebuilt before the flag clears and before views are told, so they read the
    // new mapping.
    rebuild();
    m_resetting = false;
    endResetModel();
}

// ---- the flat table ----

QModelIndex EventMonitorRowsModel::mapToSource(const QModelIndex &index) const
{
    if (!m_tree || !index.isValid() || index.model() != this || index.row() >= m_rows || m_starts.empty())
        return {};
    const uint32_t row = uint32_t(index.row());
    // upper_bound finds the first group that starts after the row, so the group before it holds
    // the row. With {0, 3, 4}, row 3 is group 1's own row and row 5 is child 0 of group 2.
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), row);
    const int group = int(after - m_starts.begin()) - 1;
    if (group < 0)
        return {};
    const int offset = int(row - m_starts[size_t(group)]);
    if (offset == 0)
        return m_tree->index(group, index.column());
    return m_tree->index(offset - 1, index.column(), m_tree->index(group, 0));
}

QModelIndex EventMonitorRowsModel::mapFromSource(const QModelIndex &treeIndex) const
{
    if (!m_tree || !treeIndex.isValid() || treeIndex.model() != m_tree)
        return {};
    const QModelIndex parent = treeIndex.parent();
    if (!parent.isValid()) {
        if (size_t(treeIndex.row()) >= m_starts.size())
            return {};
        return index(groupStart(treeIndex.row()), treeIndex.column());
    }
    if (parent.parent().isValid() || size_t(parent.row()) >= m_starts.size())
        return {};
    const int row = groupStart(parent.row()) + 1 + treeIndex.row();
    // A child index beyond the group's recorded range maps to nothing.
    if (row >= groupStart(parent.row() + 1))
        return {};
    return index(row, treeIndex.column());
}

int EventMonitorRowsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows; }

int EventMonitorRowsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_tree ? 0 : m_tree->columnCount();
}

QVariant EventMonitorRowsModel::data(const QModelIndex &index, int role) const
{
    const QModelIndex source = mapToSource(index);
    return source.isValid() ? m_tree->data(source, role) : QVariant();
}

Qt::ItemFlags EventMonitorRowsModel::flags(const QModelIndex &index) const
{
    const QModelIndex source = mapToSource(index);
    if (!source.isValid())
        return Qt::NoItemFlags;
    // ItemNeverHasChildren tells views that every flat row is a leaf, so they never ask it for
    // children.
    return m_tree->flags(source) | Qt::ItemNeverHasChildren;
}

QVariant EventMonitorRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && m_tree)
        return m_tree->headerData(section, orientation, role);
    // Vertical headers are the table's own row headers, not the tree's.
    return QAbstractTableModel::headerData(section, orientation, role);
}
