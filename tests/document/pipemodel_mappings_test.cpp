// Controller mappings in the properties panel over a real document: MIDI learn from a hand-built
// hub event, duplicates, editing a mapping into a copy of another, removal, when learning is
// offered and the button hints, and the parameter picker's two uses.

#include "panelrig.h"

#include "support/scripteddialogs.h"

#include "pipes/mappinghelpers.h"
#include "pipes/pipemetatypes.h"
#include "pipes/pipetypenames.h"
#include "pipes/valuetypes.h"
#include "uicommon/displayflags.h"

#include <QCursor>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_pipemodel_mappings_test {

namespace {

MidiMappings::param_info_t infoOf(const QModelIndex &mappingRow)
{
    return mappingRow.data(PipeModel::MappingRecordRole).value<MidiMappings::param_info_t>();
}

// A 7-bit CC binding (controller 74) of catalog product 1.
QJsonObject cutoffCC()
{
    return {{"product_id", 1},     {"type", "CC"},     {"msb", 74},           {"lsb", QJsonValue::Null},
            {"update_on", "any"},  {"channel", QJsonValue::Null},              {"always_emit_select", 0},
            {"always_emit_both_values", 0}, {"always_emit_end", 0},            {"zentrel_resolution", 0},
            {"zentrel_min", 0},    {"zentrel_max", 16256}};
}

TEST(PanelMappings, MidiLearnFromAHubEventFillsTheMappingRow)
{
    struct Case
    {
        const char *name;
        midi_event_t event;
        uint8_t port;
        uint8_t channel;
        uint8_t key;
        uint8_t source;
        QString keyText;
    };
    const Case cases[] = {
        {"controller 74 on channel 3 of the second USB port", {{0x5B, 0xB2, 74, 0x40}}, 5, 2, 74, MAPPING_TRIGGER_CC,
         QStringLiteral("74")},
        {"a note-on of note 60", {{0x09, 0x90, 60, 100}}, 0, 0, 60, MAPPING_TRIGGER_NOTE_ON,
         NoteValue(60, 0, 127, NoteValue::NoteWithOctave).toString()},
    };
    for (const Case &c : cases) {
        // SCOPED_TRACE labels any failure with the case name, and each case builds a fresh rig so
        // that the mapping learned in one case cannot turn the next case's learn into a duplicate.
        SCOPED_TRACE(c.name);
        PanelRig rig;
        // The hub is put in sync before the panel is shown, because learning is offered only with
        // a connected hub; the later test on hub states checks which statuses allow it.
        rig.hub.setStatus(HubLinkStatus::STATUS_IN_SYNC);
        rig.show(PanelIds::transpose);
        PipeModel &model = *rig.model;
        EXPECT_TRUE(model.learnAvailable());
        QSignalSpy started(&model, &PipeModel::mappingStarted);
        QSignalSpy finished(&model, &PipeModel::mappingFinished);

        // Column 2 of a parameter row holds its buttons. Row 1 is the parameter whose number the
        // learned mapping carries (1, checked below), and its mappings appear as children of
        // column 0 of the same row.
        const QModelIndex button = rig.cell(1, 2);
        // beginMapping records the button index and the operation, then emits mappingStarted with
        // the pipe id, that index and the operation, in that order.
        model.beginMapping(button, PipeModel::MappingLearn);
        ASSERT_EQ(started.count(), 1);
        EXPECT_EQ(started.at(0).at(0).value<pipe_id_t>(), PanelIds::transpose);
        EXPECT_EQ(started.at(0).at(1).value<QModelIndex>(), button);
        EXPECT_EQ(started.at(0).at(2).value<PipeModel::MappingOp>(), PipeModel::MappingLearn);
        EXPECT_EQ(model.mappingIndex(), button);
        EXPECT_TRUE(button.data(PipeModel::MappingRowRole).toBool());
        // While the operation runs, MappingOpRole on the chosen button gives the operation as an
        // int (0 for this learn). Any other cell, such as the same row's column 0, gives -1.
        EXPECT_EQ(button.data(PipeModel::MappingOpRole).toInt(), 0);
        EXPECT_EQ(rig.cell(0, 2).data(PipeModel::MappingOpRole).toInt(), -1);

        // Learn passes the hub event and no record. Add and Edit do the reverse: they pass a
        // record and no event.
        model.completeMapping(PipeModel::MappingLearn, &c.event, nullptr);
        EXPECT_EQ(finished.count(), 1);
        // Completing clears the mapping index and sets the operation back to -1, so the model ends
        // in the same state as before beginMapping.
        EXPECT_FALSE(model.mappingIndex().isValid());
        EXPECT_EQ(model.mappingOp(), -1);
        // rig.addMapping leaves the undo stack empty, which the later tests rely on. Only edits
        // made through the model are counted, one step each.
        EXPECT_EQ(rig.edit.stack.count(), 1) << "one undoable edit";

        const QModelIndex row = rig.cell(1, 0);
        ASSERT_EQ(model.rowCount(row), 1);
        const QModelIndex mapping = model.index(0, 0, row);
        const MidiMappings::param_info_t info = infoOf(mapping);
        EXPECT_EQ(info.key, c.key);
        // The document gives each stored mapping a nonzero index. The same nonzero check guards
        // every rig.addMapping call.
        EXPECT_NE(info.index, 0);
        // The event's first byte carries the expected port in its high nibble: 0x5B gives 5 and
        // 0x09 gives 0. The status byte's low nibble is the channel, so 0xB2 gives 2 and 0x90
        // gives 0.
        EXPECT_EQ(mapping_get_port(&info.mapping), c.port);
        EXPECT_EQ(mapping_get_channel(&info.mapping), c.channel);
        EXPECT_EQ(mapping_get_param(&info.mapping), 1);
        EXPECT_EQ(mapping_get_pipe(&info.mapping), PanelIds::transpose);
        // A learned mapping always gets the full 0 to 127 range and value mode 0, whatever the
        // event's value byte was (0x40 or 100).
        EXPECT_EQ(mapping_get_range_low(&info.mapping), 0);
        EXPECT_EQ(mapping_get_range_high(&info.mapping), 127);
        EXPECT_EQ(mapping_get_value_mode(&info.mapping), 0);
        EXPECT_EQ(mapping_get_trigger(&info.mapping), c.source);
        // The channel is shown one-based, so channel 2 reads as Ch3. The port name is taken from
        // the rig's names, with a flag set for ports below 8.
        EXPECT_EQ(mapping.data().toString(), QStringLiteral("%1 Ch%2 Scale")
                                                 .arg(portDisplayName(rig.names, c.port, c.port < 8),
                                                      QString::number(c.channel + 1)));
        // The detail column shows the trigger's source name, the key (a number for a CC, a note
        // name with octave for a note), and the range joined by a left-right arrow.
        EXPECT_EQ(mapping.sibling(0, 1).data().toString(),
                  QStringLiteral("%1 %2 [0 \u2194 127]").arg(mappingSourceName(c.source), c.keyText));
        EXPECT_EQ(rig.document().mappings().paramInfos(PanelIds::transpose).size(), 1u);
    }
}

TEST(PanelMappings, ADataBytePast127AddsNothing)
{
    PanelRig rig;
    rig.show(PanelIds::transpose);
    QSignalSpy finished(rig.model, &PipeModel::mappingFinished);
    // 0xC1 does not fit in a 7-bit MIDI data byte. The learn is dropped, yet mappingFinished still
    // fires, so the panel leaves mapping mode.
    const midi_event_t event{{0x0B, 0xB0, 0xC1, 0x00}};
    rig.model->beginMapping(rig.cell(1, 2), PipeModel::MappingLearn);
    rig.model->completeMapping(PipeModel::MappingLearn, &event, nullptr);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(rig.model->rowCount(rig.cell(1, 0)), 0);
    EXPECT_EQ(rig.edit.stack.count(), 0) << "not even an empty step";
    EXPECT_TRUE(rig.document().mappings().paramInfos(PanelIds::transpose).empty());
}

TEST(PanelMappings, LearningTheSameControllerTwiceAddsNoRow)
{
    PanelRig rig;
    rig.show(PanelIds::transpose);
    // Both passes use the same CC 7 on channel 0. The second learn is refused by the document, yet
    // it still ends mapping mode.
    const midi_event_t event{{0x0B, 0xB0, 7, 0x40}};
    for (int i = 0; i < 2; ++i) {
        rig.model->beginMapping(rig.cell(1, 2), PipeModel::MappingLearn);
        rig.model->completeMapping(PipeModel::MappingLearn, &event, nullptr);
    }
    EXPECT_EQ(rig.model->rowCount(rig.cell(1, 0)), 1);
    EXPECT_EQ(rig.edit.stack.count(), 1) << "the document refused the duplicate";
    EXPECT_FALSE(rig.model->mappingIndex().isValid());
}

TEST(PanelMappings, AddingByHandPutsTheRowInKeyOrder)
{
    PanelRig rig;
    // Keys 9 and 30 are stored first, so a manual add with key 20 should land between them as row
    // 1.
    ASSERT_NE(rig.addMapping(PanelIds::transpose, 9, 1), 0);
    ASSERT_NE(rig.addMapping(PanelIds::transpose, 30, 1), 0);
    rig.show(PanelIds::transpose);
    MidiMappings::param_info_t record;
    // The range 10 to 100 and value mode 2 show up in the stored record. The parameter packed into
    // this record is replaced by the row's own parameter when it is stored.
    record.mapping = packMapping(2, 4, 0, 10, 100, 77, 2, MAPPING_TRIGGER_NOTE_ON_OFF, false, 0);
    record.key = 20;
    // MappingAdd begins on the parameter row's button cell. The record handed to completeMapping
    // takes the place of a hub event.
    rig.model->beginMapping(rig.cell(1, 2), PipeModel::MappingAdd);
    rig.model->completeMapping(PipeModel::MappingAdd, nullptr, &record);

    const QModelIndex row = rig.cell(1, 0);
    ASSERT_EQ(rig.model->rowCount(row), 3);
    EXPECT_EQ(infoOf(rig.model->index(0, 0, row)).key, 9);
    EXPECT_EQ(infoOf(rig.model->index(1, 0, row)).key, 20);
    EXPECT_EQ(infoOf(rig.model->index(2, 0, row)).key, 30);
    const MidiMappings::param_info_t added = infoOf(rig.model->index(1, 0, row));
    EXPECT_EQ(mapping_get_param(&added.mapping), 1) << "the parameter is the row's, not the dialog's";
    EXPECT_EQ(mapping_get_value_mode(&added.mapping), 2);
    // The note text is built with the same NoteValue formatting the model uses, so the check does
    // not depend on how note names are spelled.
    EXPECT_EQ(rig.model->index(1, 1, row).data().toString(),
              QStringLiteral("Note On & Off %1 [10 \u2194 100]").arg(NoteValue(20, 0, 127, 1).toString()));
}

TEST(PanelMappings, EditingAMappingIntoACopyOfAnotherRemovesTheEditedRow)
{
    PanelRig rig;
    ASSERT_NE(rig.addMapping(PanelIds::transpose, 7, 1), 0);
    ASSERT_NE(rig.addMapping(PanelIds::transpose, 8, 1), 0);
    rig.show(PanelIds::transpose);
    const QModelIndex row = rig.cell(1, 0);
    ASSERT_EQ(rig.model->rowCount(row), 2);
    // Column 2 of mapping child row 1 holds that mapping's buttons and reads the same record as
    // column 0.
    const QModelIndex edited = rig.model->index(1, 2, row);
    MidiMappings::param_info_t record = infoOf(edited);
    ASSERT_EQ(record.key, 8);
    // Changing key 8 into 7 makes the edited mapping equal to the one already at key 7. The
    // document then keeps a single mapping and drops the edited row rather than holding a
    // duplicate.
    record.key = 7;

    rig.model->beginMapping(edited, PipeModel::MappingEdit);
    EXPECT_EQ(rig.model->mappingIndex(), edited);
    // For an edit, the mapping row's own button cell reports MappingEdit until completeMapping
    // runs.
    EXPECT_EQ(edited.data(PipeModel::MappingOpRole).toInt(), PipeModel::MappingEdit);
    rig.model->completeMapping(PipeModel::MappingEdit, nullptr, &record);
    ASSERT_EQ(rig.model->rowCount(row), 1);
    EXPECT_EQ(infoOf(rig.model->index(0, 0, row)).key, 7);
    EXPECT_EQ(rig.document().mappings().paramInfos(PanelIds::transpose).size(), 1u);
    EXPECT_FALSE(rig.model->mappingIndex().isValid());
}

TEST(PanelMappings, EditingAMappingShowsTheNewRecord)
{
    PanelRig rig;
    ASSERT_NE(rig.addMapping(PanelIds::transpose, 7, 1), 0);
    rig.show(PanelIds::transpose);
    const QModelIndex row = rig.cell(1, 0);
    MidiMappings::param_info_t record = infoOf(rig.model->index(0, 2, row));
    // Both the range and the key change in a single MappingEdit, and together they make one undo
    // step.
    mapping_set_range(&record.mapping, 5, 50);
    record.key = 12;
    rig.model->beginMapping(rig.model->index(0, 2, row), PipeModel::MappingEdit);
    rig.model->completeMapping(PipeModel::MappingEdit, nullptr, &record);
    ASSERT_EQ(rig.model->rowCount(row), 1);
    // A CC key shows as a plain number, so key 12 with range 5 to 50 reads as "CC 12 [5 ↔ 50]".
    EXPECT_EQ(rig.model->index(0, 1, row).data().toString(), QStringLiteral("CC 12 [5 \u2194 50]"));
    const auto stored = rig.document().mappings().paramInfos(PanelIds::transpose);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].key, 12);
    EXPECT_EQ(rig.edit.stack.count(), 1);
}

TEST(PanelMappings, RemovingAMappingSignalsAroundTheDocumentsRemoval)
{
    PanelRig rig;
    ASSERT_NE(rig.addMapping(PanelIds::transpose, 7, 1), 0);
    rig.show(PanelIds::transpose);
    QSignalSpy started(rig.model, &PipeModel::mappingStarted);
    QSignalSpy finished(rig.model, &PipeModel::mappingFinished);
    const QModelIndex row = rig.cell(1, 0);
    // unmapRow emits mappingStarted with MappingRemove and mappingFinished without any
    // beginMapping call by the test. The row leaves the model through the document's change
    // notice, not through a direct edit of the model.
    rig.model->unmapRow(rig.model->index(0, 2, row));
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started.at(0).at(2).value<PipeModel::MappingOp>(), PipeModel::MappingRemove);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(rig.model->mappingOp(), -1);
    EXPECT_EQ(rig.model->rowCount(row), 0) << "gone with the document's change notice";
    EXPECT_TRUE(rig.document().mappings().paramInfos(PanelIds::transpose).empty());
    EXPECT_EQ(rig.edit.stack.count(), 1);
}

TEST(PanelMappings, MappingModeEndsWhenTheRowTurnsInactive)
{
    StoreFixture store = panelFixture();
    // With 14-bit resolution the controller pipe shows an LSB row at row 18, and that row can
    // start a learn.
    cc_set_resolution(&store.pipeRecords[PanelIds::cc], CC_RES_14BIT);
    PanelRig rig(store);
    rig.show(PanelIds::cc);
    const QModelIndex lsb = rig.cell(18, 2);
    ASSERT_TRUE(lsb.isValid());
    rig.model->beginMapping(lsb, PipeModel::MappingLearn);
    ASSERT_TRUE(rig.model->mappingIndex().isValid());
    // While the window waits for the hub, the resolution goes back to 7-bit MSB.
    const pipe_t record = rig.document().pipeAt(PanelIds::cc);
    // Parameter 16 is set back to 7-bit MSB through the document, which hides the LSB row while
    // the learn is still pending.
    ASSERT_TRUE(rig.document().applyParameterUpdate(PanelIds::cc, &record, {{16, CC_RES_7BIT_MSB}}, false, false, nullptr));
    QSignalSpy finished(rig.model, &PipeModel::mappingFinished);
    const midi_event_t event{{0x0B, 0xB0, 7, 0x40}};
    // The event arrives after its row has gone inactive, so no mapping is stored, yet
    // mappingFinished still fires and the mapping index is cleared.
    rig.model->completeMapping(PipeModel::MappingLearn, &event, nullptr);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(rig.document().mappings().paramInfos(PanelIds::cc).empty());
    EXPECT_FALSE(rig.model->mappingIndex().isValid());
}

TEST(PanelMappings, LearningIsOfferedWithAConnectedHubAndRoomInTheTable)
{
    struct Case
    {
        const char *name;
        HubLinkStatus::Status status;
        // room tells whether the mapping table has space left. learn is whether the M button
        // should be offered for that status and room.
        bool room;
        bool learn;
    };
    const Case cases[] = {
        {"no hub", HubLinkStatus::STATUS_DISCONNECTED, true, false},
        {"connected", HubLinkStatus::STATUS_CONNECTED, true, true},
        {"syncing", HubLinkStatus::STATUS_SYNCING, true, true},
        {"in sync", HubLinkStatus::STATUS_IN_SYNC, true, true},
        {"firmware upgrade", HubLinkStatus::STATUS_FIRMWARE_UPGRADE, true, false},
        {"mapping table full", HubLinkStatus::STATUS_IN_SYNC, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PanelRig rig;
        // One mapping is stored before the panel is shown. With 1 passed as show's second
        // argument, that mapping leaves the table without room; with 0 there is room.
        ASSERT_NE(rig.addMapping(PanelIds::transpose, 7, 1), 0);
        rig.show(PanelIds::transpose, c.room ? 0 : 1);
        EXPECT_EQ(rig.model->canAddMapping(), c.room);
        int layouts = 0;
        // The layout count is connected only after show, so it counts changes caused by the status
        // update alone.
        QObject::connect(rig.model, &QAbstractItemModel::layoutChanged, [&layouts] { ++layouts; });
        rig.hub.setStatus(c.status);
        EXPECT_EQ(rig.model->syncStatus(), c.status);
        EXPECT_EQ(rig.model->learnAvailable(), c.learn);
        EXPECT_EQ(rig.cell(1, 2).data(PipeModel::LearnAvailableRole).toBool(), c.learn);
        // layoutChanged fires only when learnAvailable flips. The rig starts without a hub, so the
        // disconnected, firmware-upgrade and table-full cases change nothing and give 0.
        EXPECT_EQ(layouts, c.learn ? 1 : 0) << "the M buttons repaint when the state changes";
    }
}

TEST(PanelMappings, TheMappingFullStateFollowsTheDocumentAtOnce)
{
    PanelRig rig;
    rig.hub.setStatus(HubLinkStatus::STATUS_IN_SYNC);
    // With 1 passed to show and no mapping yet stored, there is still room. Adding the first
    // mapping removes it.
    rig.show(PanelIds::transpose, 1);
    EXPECT_TRUE(rig.model->learnAvailable());
    ASSERT_NE(rig.addMapping(PanelIds::transpose, 7, 1), 0);
    // The model reads the table's fullness from the document immediately after rig.addMapping,
    // with no re-show, and learning stops being offered at the same moment.
    EXPECT_FALSE(rig.model->canAddMapping());
    EXPECT_FALSE(rig.model->learnAvailable());
    EXPECT_EQ(rig.model->rowCount(rig.cell(1, 0)), 1);
}

TEST(PanelMappings, ButtonHintsFollowTheButtonUnderTheMouse)
{
    PanelRig rig;
    ASSERT_NE(rig.addMapping(PanelIds::transpose, 7, 1), 0);
    rig.show(PanelIds::transpose);
    rig.view->expandAll();
    rig.showWindow();
    const QModelIndex parameter = rig.cell(1, 2);
    const QModelIndex mapping = rig.model->index(0, 2, rig.cell(1, 0));
    // The cursor is moved to the centre of the given button's rectangle, as the delegate computes
    // it for the cell. Hints are looked up from the global cursor position, not from the index
    // alone.
    const auto pointAt = [&rig](const QModelIndex &index, int button) {
        const QRect cell = rig.view->visualRect(index);
        const QPoint centre = rig.delegate->buttonRects(cell)[size_t(button)].center().toPoint();
        QCursor::setPos(rig.view->viewport()->mapToGlobal(centre));
    };
    struct Case
    {
        const char *name;
        bool mappingRow;
        // button is the position in the cell: 0 is M on a parameter row and U on a mapping row; 1
        // is + and ... on those rows.
        int button;
        HubLinkStatus::Status status;
        QString hint;
    };
    const Case cases[] = {
        {"M without a hub", false, 0, HubLinkStatus::STATUS_DISCONNECTED,
         QStringLiteral("Connect to Zentrel for MIDI Learn-based mapping.")},
        {"M with a hub", false, 0, HubLinkStatus::STATUS_IN_SYNC, QStringLiteral("MIDI Learn.")},
        {"+", false, 1, HubLinkStatus::STATUS_IN_SYNC, QStringLiteral("Add mapping manually.")},
        {"U", true, 0, HubLinkStatus::STATUS_IN_SYNC, QStringLiteral("Unmap.")},
        {"...", true, 1, HubLinkStatus::STATUS_IN_SYNC, QStringLiteral("Edit.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rig.hub.setStatus(c.status);
        const QModelIndex index = c.mappingRow ? mapping : parameter;
        pointAt(index, c.button);
        // This check makes sure the cursor really landed on the intended button before the hint is
        // compared. Without it, a layout change would show up as a wrong hint instead.
        ASSERT_EQ(rig.delegate->buttonAt(rig.view->visualRect(index)), c.button);
        EXPECT_EQ(index.data(Qt::ToolTipRole).toString(), c.hint);
    }
    // Beside the buttons there is no hint; with tool tips off there are none.
    const QRect cell = rig.view->visualRect(parameter);
    // A point just inside the cell's right edge lies past both buttons, so it gives no tool tip at
    // all rather than an empty string.
    QCursor::setPos(rig.view->viewport()->mapToGlobal(QPoint(cell.right() - 1, cell.center().y())));
    EXPECT_FALSE(parameter.data(Qt::ToolTipRole).isValid());
    pointAt(parameter, 0);
    setTooltipsEnabled(false);
    EXPECT_FALSE(parameter.data(Qt::ToolTipRole).isValid());
    // Tool tips are a global setting. Turning them back on keeps later tests that read hints
    // unaffected.
    setTooltipsEnabled(true);
}

TEST(PanelMappings, PickingAControllerNumber)
{
    struct Case
    {
        const char *name;
        bool accept;
        QJsonObject binding;
        // When changeMeanwhile is set, a mapping is added to the document while the picker is
        // open. The model then discards the picker's answer and returns -1.
        bool changeMeanwhile;
        int expected;
    };
    // A zentrel_resolution of 1 selects the LSB controller (38 here). A resolution of 0, or none
    // at all, selects the MSB (6).
    const Case cases[] = {
        {"an LSB controller", true, {{"zentrel_resolution", 1}, {"msb", 6}, {"lsb", 38}}, false, 38},
        {"an MSB controller", true, {{"zentrel_resolution", 0}, {"msb", 6}, {"lsb", 38}}, false, 6},
        {"no resolution reads as MSB", true, {{"msb", 6}, {"lsb", 38}}, false, 6},
        {"cancelled", false, {{"msb", 6}}, false, -1},
        {"the preset changed meanwhile", true, {{"msb", 6}}, true, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PanelRig rig;
        rig.show(PanelIds::transpose);
        // The scripted picker records each request the model makes and answers with its scripted
        // accept flag and binding.
        ScriptedPicker picker;
        picker.accept = c.accept;
        picker.binding = c.binding;
        if (c.changeMeanwhile)
            picker.during = [&rig] { rig.addMapping(PanelIds::transpose, 3, 1); };
        EXPECT_EQ(rig.model->pickControllerNumber(rig.view), c.expected);
        ASSERT_EQ(picker.calls.size(), 1);
        // Controller picking always opens in ChooseController mode, with no current parameter (id
        // 0) and with rpn off.
        EXPECT_EQ(picker.calls[0].mode, IParameterPicker::ChooseController);
        EXPECT_EQ(picker.calls[0].currentParameterId, 0);
        EXPECT_FALSE(picker.calls[0].rpn);
    }
    // Without a document the model returns -1 before any picker is opened.
    PipeModel empty(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(empty.pickControllerNumber(nullptr), -1) << "no document";
}

TEST(PanelMappings, ChoosingAParameterBindsTheControllerPipe)
{
    struct Case
    {
        const char *name;
        QJsonObject binding;
        bool changeMeanwhile;
        QString warning;
        bool bound;
    };
    const Case cases[] = {
        {"a binding", cutoffCC(), false, QString(), true},
        {"the preset changed meanwhile", cutoffCC(), true,
         QStringLiteral("The preset changed while choosing the parameter. Please reopen the picker."), false},
        {"a binding that does not fit", QJsonObject{{"type", "CC"}}, false,
         QStringLiteral("The selected parameter has an unsupported configuration."), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture store = panelFixture();
        // A 14-bit controller pipe is used, so that a successful binding has a placed controller
        // pipe to change.
        cc_set_resolution(&store.pipeRecords[PanelIds::cc], CC_RES_14BIT);
        PanelRig rig(store);
        rig.show(PanelIds::cc);
        ScriptedDialogs dialogs;
        ScriptedPicker picker;
        picker.binding = c.binding;
        if (c.changeMeanwhile)
            picker.during = [&rig] { rig.addMapping(PanelIds::transpose, 3, 1); };
        const pipe_t before = rig.document().pipeAt(PanelIds::cc);
        rig.model->chooseParameter();
        ASSERT_EQ(picker.calls.size(), 1);
        EXPECT_EQ(picker.calls[0].mode, IParameterPicker::ChooseBinding);
        // The picker opens on the catalog id the controller pipe holds before the call. The pipe
        // record is then compared to that earlier copy to see whether anything was bound.
        EXPECT_EQ(picker.calls[0].currentParameterId, cc_get_catalog_id(&before));
        EXPECT_FALSE(picker.calls[0].rpn);
        EXPECT_EQ(rig.document().pipeAt(PanelIds::cc) != before, c.bound);
        if (c.warning.isEmpty()) {
            EXPECT_EQ(dialogs.count(ScriptedDialogs::Kind::MessageBox), 0);
            continue;
        }
        // Each refused binding shows exactly one warning box titled "Choose Parameter", and the
        // pipe is left unchanged.
        ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
        const MessageBoxRequest box = dialogs.last(ScriptedDialogs::Kind::MessageBox).message;
        EXPECT_EQ(box.title, QStringLiteral("Choose Parameter"));
        EXPECT_EQ(box.text, c.warning);
        EXPECT_EQ(box.icon, QMessageBox::Warning);
    }

    // Only a placed controller pipe opens the picker.
    PanelRig rig;
    // Transpose is not a controller pipe, so chooseParameter returns without asking the picker.
    rig.show(PanelIds::transpose);
    ScriptedPicker picker;
    rig.model->chooseParameter();
    EXPECT_TRUE(picker.calls.isEmpty());
}

} // namespace

} // namespace file_pipemodel_mappings_test
