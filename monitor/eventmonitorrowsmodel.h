#pragma once

// The event model's tree of groups as the flat list the monitor's view shows: every top-level row
// of the tree, each followed at once by its child rows, as rows of one table with the tree's
// columns. The monitor shows every group expanded and lets no one fold it, so the list reads as
// the expanded tree would; the flat form is for speed at the hub's full probe rate over a long
// session (hundreds of thousands of rows):
// - a tree view lays out all of its rows again each time rows are appended at the top level;
//   a table view appends and drops rows at a cost that hardly depends on the rows it holds;
// - a filtering proxy over a tree keeps a mapping per group with child rows, and removing the
//   oldest groups from under it costs time in the square of their number; over a flat list it
//   keeps two vectors.
//
// The tree is followed through its signals: rows appended to the top level or to a group are
// announced as inserted rows, rows removed from either as removed rows, a change of a group row's
// cells as a change of it and its child rows, and any other change of the tree's structure as a
// reset. Cells, flags and header texts are the tree's. Not owned: the tree. GUI thread only.

#include <QAbstractTableModel>
#include <QPointer>

#include <cstdint>
#include <vector>

class EventMonitorRowsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit EventMonitorRowsModel(QObject *parent = nullptr);

    // Follows `tree` (null: none) from now on.
    void setSourceModel(QAbstractItemModel *tree);
    QAbstractItemModel *sourceModel() const { return m_tree; }

    // The tree's index behind a flat row's cell; invalid for an invalid index.
    QModelIndex mapToSource(const QModelIndex &index) const;
    // The flat index of a tree cell (a top-level row or a child row of one); invalid otherwise.
    QModelIndex mapFromSource(const QModelIndex &treeIndex) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void rebuild();
    // The flat row of the top-level row `group` (the row count for group == groups).
    int groupStart(int group) const;
    // The tree's child rows under top-level row `group`.
    int childRowsOf(int group) const;
    void shiftStarts(size_t fromGroup, int delta);

    void onRowsInserted(const QModelIndex &parent, int first, int last);
    void onRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last);
    void onRowsRemoved(const QModelIndex &parent, int first, int last);
    void onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &roles);
    void beginReset();
    void endReset();

    QPointer<QAbstractItemModel> m_tree;
    QList<QMetaObject::Connection> m_connections;
    // m_starts[g]: the flat row of top-level row g; its child rows follow it up to the next start.
    std::vector<uint32_t> m_starts;
    int m_rows = 0;
    bool m_resetting = false;
    // A removal announced by the tree and not done yet: the flat rows to go, and the top-level
    // range (parent invalid) or the group whose child rows go.
    struct PendingRemoval
    {
        bool active = false;
        int group = -1; // -1: top-level rows
        int first = 0;
        int last = -1;
        int flatFirst = 0;
        int flatLast = -1;
    } m_removal;
};
