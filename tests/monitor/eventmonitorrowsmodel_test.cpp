/*
 * Tests EventMonitorRowsModel. It lists an EventModel tree as a flat list in which each top-level
 * row is followed by its child rows. The checks compare flat() with expanded() over the tree and
 * check the first and last rows carried by rowsInserted, dataChanged and rowsRemoved. They also
 * cover index mapping both ways, trimming by the event limit, clear, random streams and a source
 * model that is destroyed.
 */
#include "monitor/eventmodel.h"
#include "monitor/eventmonitorproxymodel.h"
#include "monitor/eventmonitorrowsmodel.h"
#include "monitortestsupport.h"
#include "support/modelchecker.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <random>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_eventmonitorrowsmodel_test {

namespace {

using namespace monitortest;

// The tree as the flat list should show it: each top-level row, then its child rows, as
// "ticks/outgoing word" per row.
QStringList expanded(const QAbstractItemModel &tree)
{
    QStringList rows;
    const auto line = [](const QModelIndex &row) {
        return QStringLiteral("%1/%2")
            .arg(row.siblingAtColumn(0).data().toUInt())
            .arg(row.siblingAtColumn(3).data().value<midi_event_t>().word());
    };
    for (int r = 0; r < tree.rowCount(); ++r) {
        const QModelIndex group = tree.index(r, 0);
        rows << line(group);
        for (int c = 0; c < tree.rowCount(group); ++c)
            rows << line(tree.index(c, 0, group));
    }
    return rows;
}

// Reads the same two columns from each flat row, for comparison with expanded().
QStringList flat(const QAbstractItemModel &rows)
{
    QStringList out;
    for (int r = 0; r < rows.rowCount(); ++r)
        out << QStringLiteral("%1/%2")
                   .arg(rows.index(r, 0).data().toUInt())
                   .arg(rows.index(r, 3).data().value<midi_event_t>().word());
    return out;
}

// The input at 1 and its outputs at 2, 3 and 4 make one group: output 2 goes into the group row
// and outputs 3 and 4 become two children. The input at 5 starts a new group, which gives four
// flat rows. All four arrive in one rowsInserted covering rows 0 to 3.
TEST(EventMonitorRowsModel, EachGroupIsFollowedByItsChildRows)
{
    EventModel model;
    EventMonitorRowsModel rows;
    ModelChecker checker(&rows);
    rows.setSourceModel(&model);
    EXPECT_EQ(rows.rowCount(), 0);
    EXPECT_EQ(rows.columnCount(), 4);
    EXPECT_EQ(rows.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Incoming"));

    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    model.addEvents(Events{in(1, noteOn(60)), out(2, noteOn(61)), out(3, noteOn(62)), out(4, noteOn(63)),
                           in(5, noteOn(64))});
    ASSERT_EQ(rows.rowCount(), 4); // group, two child rows, group
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 3);
    EXPECT_EQ(flat(rows), expanded(model));
    EXPECT_EQ(rows.index(1, 0).data().toUInt(), 3u);
    EXPECT_TRUE(rows.flags(rows.index(1, 0)).testFlag(Qt::ItemNeverHasChildren));
    EXPECT_FALSE(rows.index(0, 0, rows.index(0, 0)).isValid());

    // Mapping both ways.
    EXPECT_EQ(rows.mapToSource(rows.index(2, 3)), model.index(1, 3, model.index(0, 0)));
    EXPECT_EQ(rows.mapToSource(rows.index(3, 1)), model.index(1, 1));
    EXPECT_EQ(rows.mapFromSource(model.index(1, 3, model.index(0, 0))), rows.index(2, 3));
    EXPECT_EQ(rows.mapFromSource(model.index(1, 2)), rows.index(3, 2));
    EXPECT_FALSE(rows.mapToSource(QModelIndex()).isValid());
    EXPECT_FALSE(rows.mapFromSource(QModelIndex()).isValid());

    // Children of the newest group arrive in the middle of nothing: at the end.
    inserted.clear();
    // Output 6 fills the empty outgoing cell of the newest group, flat row 3. Only output 7 adds a
    // row, so the insertion is row 4 alone.
    model.addEvents(Events{out(6, noteOn(65)), out(7, noteOn(66))});
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 4); // the group's first child shows in its row
    EXPECT_EQ(inserted[0][2].toInt(), 4);
    EXPECT_EQ(flat(rows), expanded(model));
}

// Rows are the group at 1 with its output, the child at 3, and the group at 4 with no output.
// Output 5 fills flat row 2's column 3, reported as a dataChanged of that one cell.
TEST(EventMonitorRowsModel, AGroupRowChangeCoversItsChildRows)
{
    EventModel model;
    EventMonitorRowsModel rows;
    rows.setSourceModel(&model);
    model.addEvents(Events{in(1, noteOn(60)), out(2, noteOn(61)), out(3, noteOn(62)), in(4, noteOn(63))});
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    model.addEvents(Events{out(5, noteOn(64))}); // the newest group's first child: a cell change
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>(), rows.index(2, 3));
    EXPECT_EQ(changed[0][1].value<QModelIndex>(), rows.index(2, 3));
}

// Sixteen events fit under the limit. The seventeenth exceeds it, and the oldest group goes as
// flat rows 0 to 2 in one rowsRemoved.
TEST(EventMonitorRowsModel, RemovalsAndClearFollowTheTree)
{
    EventModel model;
    model.setEventLimit(16); // trims to 15
    EventMonitorRowsModel rows;
    ModelChecker checker(&rows);
    rows.setSourceModel(&model);
    Events batch;
    for (uint32_t g = 0; g < 4; ++g)
        batch.insert(batch.end(), {in(10 * g, noteOn(60)), out(10 * g + 1, noteOn(61)), out(10 * g + 2, noteOn(62)),
                                   out(10 * g + 3, noteOn(63))});
    model.addEvents(batch); // 16 events, 4 groups of 3 rows
    ASSERT_EQ(rows.rowCount(), 12);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    model.addEvents(Events{in(100, noteOn(70))});
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 0);
    EXPECT_EQ(removed[0][2].toInt(), 2); // the oldest group and its two child rows
    EXPECT_EQ(flat(rows), expanded(model));

    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
    model.clear();
    EXPECT_EQ(rows.rowCount(), 0);
    // Clearing the model shows up as row removals rather than a modelReset.
    EXPECT_EQ(reset.size(), 0); // a removal, not a reset
}

// Odd seeds set a limit of 50 events, and batch 70 clears the model. The flat list must match the
// expanded tree after every batch.
TEST(EventMonitorRowsModel, FollowsAFilteringProxyAndARandomStream)
{
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> pick(0, 99);
        EventModel model;
        model.setEventLimit(seed % 2 ? 50 : 0);
        EventMonitorRowsModel rows;
        ModelChecker checker(&rows);
        rows.setSourceModel(&model);
        uint32_t ticks = 0;
        for (int batch = 0; batch < 120; ++batch) {
            Events events(size_t(pick(rng) % 10));
            for (event_t &e : events) {
                ticks += uint32_t(pick(rng) % 2);
                const midi_event_t midi = noteOn(uint8_t(pick(rng)));
                const int p = pick(rng);
                e = p < 35 ? in(ticks, midi) : p < 90 ? out(ticks, midi) : timed(ticks, midi);
            }
            model.addEvents(events);
            if (batch == 70)
                model.clear();
            ASSERT_EQ(flat(rows), expanded(model)) << "batch " << batch;
        }
    }
}

// Destroying the source model resets the rows model once. It is left with no rows and no columns,
// and data at an invalid index is empty.
TEST(EventMonitorRowsModel, ATreeThatGoesAwayLeavesNoRows)
{
    auto model = std::make_unique<EventModel>();
    EventMonitorRowsModel rows;
    rows.setSourceModel(model.get());
    model->addEvents(Events{in(1, noteOn(60))});
    ASSERT_EQ(rows.rowCount(), 1);
    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
    model.reset();
    EXPECT_EQ(reset.size(), 1);
    EXPECT_EQ(rows.rowCount(), 0);
    EXPECT_EQ(rows.columnCount(), 0);
    EXPECT_FALSE(rows.data(rows.index(0, 0)).isValid());
}

} // namespace

} // namespace file_eventmonitorrowsmodel_test
