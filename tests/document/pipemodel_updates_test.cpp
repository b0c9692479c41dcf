// How the properties panel follows the document and the hub after a pipe is shown: the deferred
// refresh of the controller kinds (one per event-loop turn, structural rebuilds that keep the
// view's state), undo, mappings added and removed elsewhere, the hub's own pipe changes and its
// live values.

#include "panelrig.h"

#include "pipes/pipemetatypes.h"
#include "pipes/valuetypes.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>

#include <gtest/gtest.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_pipemodel_updates_test {

namespace {

// Runs what the event loop has queued (the zero-delay refresh); never waits.
void turnEventLoop()
{
    // Posted events, among them the zero-delay refresh, are delivered first; processEvents then
    // handles whatever else is pending without blocking.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

bool update(PanelRig &rig, pipe_id_t id, int32_t param, int32_t value)
{
    // The change is applied against a copy of the current record and goes through the document as
    // a normal edit. The result tells whether the document accepted it.
    const pipe_t record = rig.document().pipeAt(id);
    return rig.document().applyParameterUpdate(id, &record, {{param, value}}, false, false, nullptr);
}

QVector<int32_t> rowParams(const PipeModel &model)
{
    // Collects the parameter index of each top-level row in order, so comparing two lists shows
    // whether rows were rebuilt.
    QVector<int32_t> params;
    for (int row = 0; row < model.rowCount(); ++row)
        params.append(model.index(row, 0).data(PipeModel::ParamIndexRole).toInt());
    return params;
}

TEST(PanelUpdates, TwoChangesInOneTurnMakeOneRefresh)
{
    PanelRig rig;
    rig.show(PanelIds::cc);
    const QVector<int32_t> msbRows = rowParams(*rig.model);
    // Each modelReset counts as one structural rebuild.
    QSignalSpy resets(rig.model, &QAbstractItemModel::modelReset);

    // MSB -> 14-bit -> LSB within one turn: each change schedules, one rebuild follows.
    ASSERT_TRUE(update(rig, PanelIds::cc, 16, CC_RES_14BIT));
    ASSERT_TRUE(update(rig, PanelIds::cc, 16, CC_RES_7BIT_LSB));
    // Both changes only schedule; until the loop turns, the rows are still those of the MSB
    // layout.
    EXPECT_TRUE(rig.model->isRefreshPending());
    EXPECT_EQ(resets.count(), 0) << "nothing before the event loop turns";
    EXPECT_EQ(rowParams(*rig.model), msbRows);
    turnEventLoop();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_FALSE(rig.model->isRefreshPending());
    EXPECT_NE(rowParams(*rig.model), msbRows);
    // After the single rebuild, parameter 18 has a row and 17 does not, matching the last
    // resolution set (7-bit LSB).
    EXPECT_TRUE(rig.model->indexForParam(18).isValid()) << "the LSB part is active now";
    EXPECT_FALSE(rig.model->indexForParam(17).isValid());
    turnEventLoop();
    EXPECT_EQ(resets.count(), 1) << "a refresh never schedules itself";

    // Changes that keep the list only update the values: no rebuild.
    QSignalSpy changes(rig.model, &QAbstractItemModel::dataChanged);
    const int channel = rig.stored(PanelIds::cc, 5);
    // Wrapping modulo 16 keeps the channel within 0..15; for example, 15 becomes 0 and then 1.
    ASSERT_TRUE(update(rig, PanelIds::cc, 5, (channel + 1) % 16));
    ASSERT_TRUE(update(rig, PanelIds::cc, 5, (channel + 2) % 16));
    turnEventLoop();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(rig.model->shownPipe(), rig.document().pipeAt(PanelIds::cc));
    // Only dataChanged signals spanning from (0,0) to the last row's column 2 are counted.
    int wholePanel = 0;
    for (const QList<QVariant> &change : changes) {
        const QModelIndex topLeft = change.at(0).value<QModelIndex>();
        const QModelIndex bottomRight = change.at(1).value<QModelIndex>();
        if (topLeft == rig.model->index(0, 0) && bottomRight == rig.model->index(rig.model->rowCount() - 1, 2))
            ++wholePanel;
    }
    EXPECT_EQ(wholePanel, 2) << "one light refresh: the values and the whole panel once each";
}

TEST(PanelUpdates, AStructuralRefreshKeepsTheViewsState)
{
    StoreFixture store = panelFixture();
    // The store is set to 14-bit resolution before the rig is built, so the first rows include
    // both controller parts.
    cc_set_resolution(&store.pipeRecords[PanelIds::cc], CC_RES_14BIT);
    PanelRig rig(store);
    ASSERT_NE(rig.addMapping(PanelIds::cc, 5, 5), 0);
    ASSERT_NE(rig.addMapping(PanelIds::cc, 9, 5), 0);
    // Parameter 5 gets two mappings and parameter 4 one, so two rows can be expanded but only one
    // will be.
    ASSERT_NE(rig.addMapping(PanelIds::cc, 11, 4), 0);
    rig.window.resize(400, 200);
    rig.show(PanelIds::cc);
    rig.showWindow();

    rig.view->expand(rig.cell(5, 0));
    const QModelIndex mapping = rig.model->index(1, 1, rig.cell(5, 0));
    // The record index is kept because a rebuild makes new model indexes; the current item is
    // matched again by the record it shows.
    const uint16_t recordIndex = mapping.data(PipeModel::MappingRecordRole).value<MidiMappings::param_info_t>().index;
    rig.view->setCurrentIndex(mapping);
    // Laying out the items first gives the scroll bar a range, so setting the value to 3 takes
    // effect.
    rig.view->doItemsLayout();
    rig.view->verticalScrollBar()->setValue(3);
    const int scroll = rig.view->verticalScrollBar()->value();
    ASSERT_GT(scroll, 0);

    QSignalSpy resets(rig.model, &QAbstractItemModel::modelReset);
    // Switching to 7-bit MSB changes the rows and so forces one structural rebuild.
    ASSERT_TRUE(update(rig, PanelIds::cc, 16, CC_RES_7BIT_MSB));
    turnEventLoop();
    ASSERT_EQ(resets.count(), 1);
    // Expansion, the current mapping cell and the scroll position all survive the reset.
    EXPECT_TRUE(rig.view->isExpanded(rig.cell(5, 0)));
    EXPECT_FALSE(rig.view->isExpanded(rig.cell(4, 0)));
    const QModelIndex current = rig.view->currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(current.column(), 1);
    EXPECT_EQ(current.data(PipeModel::MappingRecordRole).value<MidiMappings::param_info_t>().index, recordIndex);
    EXPECT_EQ(rig.view->verticalScrollBar()->value(), scroll);
}

TEST(PanelUpdates, TheResolutionRowBecomesCurrentWhenNothingElseWas)
{
    PanelRig rig;
    rig.show(PanelIds::cc);
    rig.showWindow();
    // With no current index, the rebuild below makes the row of the resolution parameter (16)
    // current.
    rig.view->selectionModel()->clearCurrentIndex();
    ASSERT_FALSE(rig.view->currentIndex().isValid());
    ASSERT_TRUE(update(rig, PanelIds::cc, 16, CC_RES_14BIT));
    turnEventLoop();
    const QModelIndex current = rig.view->currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(current.data(PipeModel::ParamIndexRole).toInt(), 16);
}

TEST(PanelUpdates, AnUndoUpdatesTheValueColumnAndReloadsOpenEditors)
{
    constexpr int32_t mode = 18;
    PanelRig rig;
    rig.show(PanelIds::ccTable);
    rig.showWindow();
    const QModelIndex value = rig.cell(mode, 1);
    const QString before = value.data().toString();
    const ComboValue choices = ComboValue::fromVariant(value.data(Qt::EditRole));
    ASSERT_GE(choices.labels.size(), 2);
    // With at least two labels, 1 - selected picks the other of the first two choices, and the
    // display follows at once.
    ASSERT_TRUE(update(rig, PanelIds::ccTable, mode, 1 - choices.selected));
    EXPECT_EQ(value.data().toString(), choices.labels.at(1 - choices.selected));

    rig.view->setCurrentIndex(value);
    // Opening the editor through the view puts a combo box on the cell, which shows the changed
    // choice.
    rig.view->edit(value);
    auto *comboBox = qobject_cast<QComboBox *>(rig.view->indexWidget(value));
    ASSERT_NE(comboBox, nullptr);
    EXPECT_EQ(comboBox->currentIndex(), 1 - choices.selected);
    // The undo updates the display and reloads the open editor. Loading the editor writes nothing
    // back, so the stored value stays the restored one.
    rig.edit.stack.undo();
    EXPECT_EQ(value.data().toString(), before);
    EXPECT_EQ(comboBox->currentIndex(), choices.selected) << "the open editor was reloaded";
    EXPECT_EQ(rig.stored(PanelIds::ccTable, mode), choices.selected) << "the reload wrote nothing";
}

TEST(PanelUpdates, MappingsAddedAndRemovedElsewhereFollowTheDocument)
{
    PanelRig rig;
    rig.show(PanelIds::transpose);
    const QModelIndex row = rig.cell(1, 0);
    const uint16_t late = rig.addMapping(PanelIds::transpose, 40, 1);
    // The later key (40) is added first, yet the child rows come out ordered by key: 4, then 40.
    const uint16_t early = rig.addMapping(PanelIds::transpose, 4, 1);
    ASSERT_NE(late, 0);
    ASSERT_NE(early, 0);
    ASSERT_EQ(rig.model->rowCount(row), 2);
    EXPECT_EQ(rig.model->index(0, 0, row).data(PipeModel::MappingRecordRole).value<MidiMappings::param_info_t>().key, 4);
    EXPECT_EQ(rig.model->index(1, 0, row).data(PipeModel::MappingRecordRole).value<MidiMappings::param_info_t>().key, 40);
    // A mapping on parameter 0 appears under row 0 and not under the row of parameter 1.
    ASSERT_NE(rig.addMapping(PanelIds::transpose, 9, 0), 0);
    EXPECT_EQ(rig.model->rowCount(rig.cell(0, 0)), 1) << "under its own parameter";

    // Removing the mapping through the document drops its child row from the panel.
    rig.document().unmap(40, late);
    ASSERT_EQ(rig.model->rowCount(row), 1);
    EXPECT_EQ(rig.model->index(0, 0, row).data(PipeModel::MappingRecordRole).value<MidiMappings::param_info_t>().key, 4);

    // A changed record is shown in place.
    MidiMappings::param_info_t old = rig.model->index(0, 0, row).data(PipeModel::MappingRecordRole).value<MidiMappings::param_info_t>();
    MidiMappings::param_info_t changed = old;
    // The record is changed and passed to remap; the updated range then shows in the same single
    // child row.
    mapping_set_range(&changed.mapping, 1, 99);
    EXPECT_EQ(rig.document().remap(old, changed), 2);
    ASSERT_EQ(rig.model->rowCount(row), 1);
    EXPECT_EQ(rig.model->index(0, 1, row).data().toString(), QStringLiteral("CC 4 [1 \u2194 99]"));
}

TEST(PanelUpdates, TheHubsOwnChangesAndLiveValuesReachThePanel)
{
    PanelRig rig;
    // A live value for parameter 9 is stored before show, and the value cell reads it.
    rig.live.values[qMakePair(int(PanelIds::ccTable), 9)] = 99;
    rig.show(PanelIds::ccTable);
    EXPECT_EQ(IntegerValue::fromVariant(rig.cell(9, 1).data(Qt::EditRole)).value, 99);

    // A controller moved on the hub: the mirror reports the record, the live value has changed.
    rig.live.values[qMakePair(int(PanelIds::ccTable), 9)] = 12;
    pipe_t record = rig.document().pipeAt(PanelIds::ccTable);
    const int oldChannel = rig.stored(PanelIds::ccTable, 17);
    // Reporting the unchanged record makes the panel read the new live value, while the stored
    // parameter 17 keeps its value.
    rig.hub.reportPipe(PanelIds::ccTable, record);
    EXPECT_EQ(IntegerValue::fromVariant(rig.cell(9, 1).data(Qt::EditRole)).value, 12);
    EXPECT_EQ(rig.stored(PanelIds::ccTable, 17), oldChannel);

    // Another pipe's report is ignored; the transpose shown changes by the hub's report.
    rig.show(PanelIds::transpose);
    pipe_t transpose = rig.document().pipeAt(PanelIds::transpose);
    transpose_init(&transpose, 9);
    pipe_set_next(&transpose, pipe_get_next(&rig.document().pipes().pipe(PanelIds::transpose)));
    // A report for a pipe that is not shown leaves the transpose text unchanged.
    rig.hub.reportPipe(PanelIds::ccTable, rig.document().pipeAt(PanelIds::ccTable));
    EXPECT_EQ(rig.cell(1, 1).data().toString(), QStringLiteral("+3"));
    // The report for the shown id is displayed and becomes the shown pipe.
    rig.hub.reportPipe(PanelIds::transpose, transpose);
    EXPECT_EQ(rig.cell(1, 1).data().toString(), QStringLiteral("+9"));
    EXPECT_EQ(rig.model->shownPipe(), transpose);
}

TEST(PanelUpdates, ALayoutChangingEditRebuildsAndDropsOrphanedMappings)
{
    // The probe's "Extra" row (6) exists while "Later" (5) is on; choosing Off removes it.
    StoreFixture store = panelFixture();
    filter_channel_init(&store.pipeRecords[PanelIds::channelFilter], 0x0010);
    PanelRig rig(store);
    // Mappings sit on the Extra row (6) and on the Later row (5); only the first should be
    // dropped.
    ASSERT_NE(rig.addMapping(PanelIds::channelFilter, 30, 6), 0);
    ASSERT_NE(rig.addMapping(PanelIds::channelFilter, 31, 5), 0);
    rig.show(PanelIds::channelFilter);
    ASSERT_TRUE(rig.model->indexForParam(6).isValid());
    QSignalSpy resets(rig.model, &QAbstractItemModel::modelReset);

    const QModelIndex choice = rig.cell(5, 1);
    ComboValue off = ComboValue::fromVariant(choice.data(Qt::EditRole));
    off.selected = 0;
    rig.model->setData(choice, choice.data(PipeModel::PipeRole), PipeModel::PipeRole);
    // The edit rebuilds at once (one reset, nothing pending) because it changes the row list. The
    // mapping of the vanished row is removed, and the other stays under row 5.
    EXPECT_TRUE(rig.model->setData(choice, QVariant::fromValue(off), Qt::EditRole));
    EXPECT_EQ(resets.count(), 1);
    EXPECT_FALSE(rig.model->indexForParam(6).isValid());
    EXPECT_FALSE(rig.model->isRefreshPending()) << "only the controller kinds defer";
    const auto left = rig.document().mappings().paramInfos(PanelIds::channelFilter);
    ASSERT_EQ(left.size(), 1u) << "the mapping of the vanished row is removed";
    EXPECT_EQ(left[0].key, 31);
    EXPECT_EQ(rig.model->rowCount(rig.cell(5, 0)), 1);
}

TEST(PanelUpdates, ACatalogChangeShowsTheRowsAgain)
{
    FakeCatalog catalog;
    PanelRig rig;
    rig.document().setParameterCatalog(&catalog);
    rig.show(PanelIds::cc);
    // The fake catalog's default name is shown in row 1 until the catalog changes.
    EXPECT_EQ(rig.model->index(1, 1).data().toString(), QStringLiteral("Cutoff"));
    catalog.name = QStringLiteral("Resonance");
    QSignalSpy resets(rig.model, &QAbstractItemModel::modelReset);
    // Changing the catalog's name is not noticed on its own; refreshParameterCatalog rebuilds once
    // and reads the new name.
    rig.model->refreshParameterCatalog();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(rig.model->index(1, 1).data().toString(), QStringLiteral("Resonance"));
}

} // namespace

} // namespace file_pipemodel_updates_test
