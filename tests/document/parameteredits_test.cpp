// Parameter updates and parameter bindings through the real document: the hold on the hub's
// monitoring, the strict check on a copy of the stores with its messages, direct writes, an
// Input's port, and a binding that drops the mappings its new configuration no longer offers.

#include "editrig.h"

#include "support/document/documentchecker.h"

#include "document/mappingcommands.h"
#include "document/parametercommands.h"
#include "document/syncpauseguard.h"

#include "pipes/mappinghelpers.h"
#include "pipes/parameterbinding.h"

#include "pipecore/midipipeline.h"
#include "pipecore/records_basic.h"
#include "pipecore/records_cc.h"

#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_parameteredits_test {

namespace {

// Row A: Input 1 on virtual port 8 -> Output 2 on 9. Row B: Input 3 on 9 -> Transpose 4 ->
// Output 5 on `lastPort`. With lastPort 8 the routing is a cycle nobody marked broken.
StoreFixture routingFixture(port_t lastPort = 10)
{
    StoreFixture store;
    // The second argument of setOutput is the Output's port: 9 for Output 2, lastPort for Output
    // 5.
    store.setOutput(2, 9);
    store.addRow(8, 0, {1, 2});
    store.setTranspose(4, 1);
    store.setOutput(5, lastPort);
    store.addRow(9, 1, {3, 4, 5});
    store.setTranspose(9, 2); // in no row
    return store;
}

// Counts the commands of one class in the undo step at `index`.
template <class Command>
int commandsIn(const QUndoStack &stack, int index)
{
    // command() gives null for an index outside the stack, which counts as no commands.
    const QUndoCommand *step = stack.command(index);
    int count = 0;
    // Only the step's direct children are counted, not the children of those.
    for (int i = 0; step && i < step->childCount(); ++i)
        count += dynamic_cast<const Command *>(step->child(i)) ? 1 : 0;
    return count;
}

TEST(ParameterUpdates, StrictAndLenientUpdatesUnderTheHold)
{
    const QString presetChanged = QStringLiteral("Zentrel preset changed while applying the update.");
    const QString broken = QStringLiteral("Requested parameter update would create a broken pipe state.");
    struct Case
    {
        const char *name;
        uint32_t mask;
        bool strict;
        pipe_id_t pipe;
        ParamEdit::Changes changes;
        bool applied;
        QString text;
        bool outputBroken; // Output 5 carries the broken flag afterwards
    };
    // Changing parameter 1 of Output 5 to 8 routes row B back to row A's port 8 and closes a loop:
    // strict refuses it, lenient pushes it and marks the Output broken. A preset switch on the hub
    // refuses even a lenient update, and pipe 9, in no row, is refused without a message.
    const Case cases[] = {
        {"strict: an Output that would close a loop", 0, true, 5, {{1, 8}}, false, broken, false},
        {"lenient: the same is pushed and the Output marked broken", 0, false, 5, {{1, 8}}, true, {}, true},
        {"lenient while the hub changed pipes", ISync::UPDATE_PIPES_CHANGED, false, 5, {{1, 8}}, true, {}, true},
        {"strict: a harmless update", 0, true, 4, {{1, 5}}, true, {}, false},
        {"strict: an Output onto a free port", 0, true, 5, {{1, 3}}, true, {}, false},
        {"the hub switched presets", ISync::UPDATE_PRESET_CHANGED, true, 4, {{1, 5}}, false, presetChanged, false},
        {"the hub switched presets, lenient",
         ISync::UPDATE_PRESET_CHANGED | ISync::UPDATE_PIPES_CHANGED, false, 4, {{1, 5}}, false, presetChanged, false},
        {"a pipe in no row", 0, false, 9, {{1, 5}}, false, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const StoreFixture store = routingFixture();
        EditRig rig(&store);
        DocumentChecker checker(rig.document.get());
        // The mask is what the hub reports when the hold begins.
        rig.sync.beginUpdateMask = c.mask;
        const StoreImage before = rig.image();
        const pipe_t record = rig.document->pipeAt(c.pipe);
        // A non-empty starting text shows that every path overwrites it, with an empty text on
        // success and on some refusals.
        QString error = QStringLiteral("stale");

        EXPECT_EQ(rig.document->applyParameterUpdate(c.pipe, &record, c.changes, false, c.strict, &error), c.applied);
        EXPECT_EQ(error, c.text);
        // Each case takes the hold once and releases it once, whether the update goes through or
        // not.
        EXPECT_EQ(rig.sync.count(QStringLiteral("beginUpdate")), 1);
        EXPECT_EQ(rig.sync.count(QStringLiteral("endUpdate")), 1) << "the hold is released exactly once";
        EXPECT_EQ(pipe_get_broken(&rig.document->pipes().pipe(5)), c.outputBroken);
        // A refused update leaves no step and the stores as they were.
        if (!c.applied) {
            EXPECT_EQ(rig.stack.count(), 0);
            EXPECT_TRUE(sameStores(rig.image(), before));
            continue;
        }
        EXPECT_EQ(rig.stack.count(), 1);
        // An accepted update is one step holding one parameter command.
        EXPECT_EQ(commandsIn<SetPipeParameterCommand>(rig.stack, 0), 1);
        EXPECT_EQ(pipeParam(rig.document->pipeAt(c.pipe), c.changes[0].paramIndex), c.changes[0].value);
        const StoreImage after = rig.image();
        // Undo and redo must give back exactly the stores before and after.
        rig.stack.undo();
        EXPECT_TRUE(sameStores(rig.image(), before));
        rig.stack.redo();
        EXPECT_TRUE(sameStores(rig.image(), after));
    }
}

TEST(ParameterUpdates, AStoreThatNoLongerVerifiesNamesTheReason)
{
    const StoreFixture store = routingFixture(8); // 8 -> 9 -> 8, neither end marked
    EditRig rig(&store);
    // The pipeline already reports the cycle before any update.
    ASSERT_EQ(rig.document->tableModel().pipeline().verify(), MidiPipeline::CyclicRouting);
    const pipe_t record = rig.document->pipeAt(4);
    QString error;

    // This overload takes one parameter and value instead of a list; the strict refusal names the
    // pipeline's reason in parentheses, although the update does not touch the routing.
    EXPECT_FALSE(rig.document->applyParameterUpdate(4, &record, 1, 5, true, &error));
    EXPECT_EQ(error, QStringLiteral("Requested parameter update would create a broken pipe state (cyclic routing "
                                    "detected)."));
    EXPECT_EQ(rig.stack.count(), 0);
    EXPECT_EQ(rig.sync.count(QStringLiteral("endUpdate")), 1);

    // Leniently it goes through; the check changed nothing of the document.
    EXPECT_TRUE(rig.document->applyParameterUpdate(4, &record, 1, 5, false, &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(rig.stack.count(), 1);
    EXPECT_EQ(rig.document->mappings().editor(), &rig.document->pipeHeap())
        << "the mapping store stays bound to the document's own editor";
}

TEST(ParameterUpdates, DirectWritesTakeNoHoldNoStepAndNoVersion)
{
    const StoreFixture store = routingFixture();
    EditRig rig(&store);
    DocumentChecker checker(rig.document.get());
    QSignalSpy data(rig.document.get(), &QAbstractItemModel::dataChanged);
    const pipe_t record = rig.document->pipeAt(4);
    QString error = QStringLiteral("stale");

    // The fourth argument asks for a direct write, as an open editor's previews use; parameter 0
    // is the bypass flag, so 1 there turns bypass on.
    EXPECT_TRUE(rig.document->applyParameterUpdate(4, &record, {{1, 7}, {-1, 3}, {0, 1}}, true, true, &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(pipeParam(rig.document->pipeAt(4), 1), 7);
    EXPECT_TRUE(pipe_get_bypass(&rig.document->pipes().pipe(4)));
    // A direct write makes no step, leaves the version at 0 and takes no hold, yet the listener
    // hears all three changes as one batch and the model emits a single dataChanged.
    EXPECT_EQ(rig.stack.count(), 0);
    EXPECT_EQ(rig.document->version(), 0u);
    EXPECT_EQ(rig.sync.count(QStringLiteral("beginUpdate")), 0);
    EXPECT_EQ(rig.listener.outermostBatches, 1) << "the hub hears one batch";
    EXPECT_EQ(rig.listener.changesOutsideBatches, 0);
    ASSERT_EQ(data.count(), 1);
    EXPECT_EQ(data.at(0).at(0).value<QModelIndex>(), rig.cell(1, 1));

    // An Input moved to another port: the rows follow the lists.
    const pipe_t input = rig.document->pipeAt(3);
    // Port 12 is free before Input 3 moves there.
    EXPECT_FALSE(rig.document->isPortInUse(12));
    // Moving Input 3 off port 9 puts its list at the head of port 12, and the table's row 1 now
    // reports port 12; no error text is needed.
    EXPECT_TRUE(rig.document->applyParameterUpdate(3, &input, {{1, 12}}, true, false, nullptr));
    EXPECT_EQ(rig.document->pipes().pipelineHead(12), 3);
    EXPECT_EQ(rig.document->tableModel().rows().at(1).port, 12);
    EXPECT_TRUE(rig.document->isPortInUse(12));
    EXPECT_EQ(rig.stack.count(), 0);
}

TEST(ParameterUpdates, AnInputsBypassAndPortAreOneStep)
{
    StoreFixture store;
    store.addRow(0, 0, {1, 2});
    store.addRow(0, 1, {3, 4}); // list 0 is 3, then 1
    EditRig rig(&store);
    DocumentChecker checker(rig.document.get());
    QSignalSpy params(rig.document.get(), &PipelineModel::paramChanged);
    const StoreImage before = rig.image();
    const pipe_t record = rig.document->pipeAt(1);

    // Bypass and port changed together give one step with two children, a parameter command and an
    // input port command, and two paramChanged signals.
    EXPECT_TRUE(rig.document->applyParameterUpdate(1, &record, {{0, 1}, {1, 5}}, false, true, nullptr));
    ASSERT_EQ(rig.stack.count(), 1);
    EXPECT_EQ(commandsIn<SetPipeParameterCommand>(rig.stack, 0), 1);
    EXPECT_EQ(commandsIn<SetInputPortCommand>(rig.stack, 0), 1);
    const pipe_t input = rig.document->pipeAt(1);
    EXPECT_TRUE(pipe_get_bypass(&input));
    EXPECT_EQ(io_get_port(&input), 5);
    // Input 1 leaves port 0, where it followed 3, and now heads port 5's list.
    EXPECT_EQ(rig.document->pipes().pipelineHead(5), 1);
    EXPECT_EQ(params.count(), 2);

    rig.stack.undo();
    EXPECT_TRUE(sameStores(rig.image(), before)) << "back behind pipe 3 on port 0";
}

TEST(ParameterUpdates, AStepAfterPreviewWritesLeadsFromTheRecordItWasBasedOn)
{
    // A value editor writes previews while it is open, then commits against the record it was
    // opened on: undo gives back that record's values, redo the final ones.
    struct Case
    {
        const char *name;
        pipe_id_t pipe;
        ParamEdit::Changes previews;
        ParamEdit::Changes commit;
    };
    const Case cases[] = {
        {"a transpose stepped twice", 4, {{1, 2}, {1, 3}}, {{1, 3}}},
        {"a bypass and a value, one of them previewed", 4, {{1, 9}}, {{0, 1}, {1, 9}}},
        {"an Input moved through two ports", 1, {{1, 11}, {1, 12}}, {{1, 12}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const StoreFixture store = routingFixture();
        EditRig rig(&store);
        DocumentChecker checker(rig.document.get());
        const StoreImage before = rig.image();
        // The record is captured before the previews; the commit is made against it, not against
        // the latest record.
        const pipe_t opened = rig.document->pipeAt(c.pipe);
        for (const ParamChange &preview : c.previews) {
            const pipe_t current = rig.document->pipeAt(c.pipe);
            // Each preview is a direct write based on the current record, so none makes a step.
            ASSERT_TRUE(rig.document->applyParameterUpdate(c.pipe, &current, {preview}, true, false, nullptr));
        }
        ASSERT_EQ(rig.stack.count(), 0);
        // The batch count is reset so that only the commit's batch is counted.
        rig.listener.outermostBatches = 0;

        ASSERT_TRUE(rig.document->applyParameterUpdate(c.pipe, &opened, c.commit, false, false, nullptr));
        EXPECT_EQ(rig.stack.count(), 1);
        EXPECT_EQ(rig.listener.outermostBatches, 1) << "the hub hears one batch";
        const StoreImage after = rig.image();
        // Every value of the commit is in place afterwards.
        for (const ParamChange &change : c.commit)
            EXPECT_EQ(pipeParam(rig.document->pipeAt(c.pipe), change.paramIndex), change.value);
        rig.stack.undo();
        EXPECT_TRUE(sameStores(rig.image(), before)) << "back to the record the editor was opened on";
        rig.stack.redo();
        EXPECT_TRUE(sameStores(rig.image(), after));
    }
}

TEST(ParameterUpdates, RefusedWithoutAHoldWhenParameterEditsAreNotAllowed)
{
    const StoreFixture store = routingFixture();
    EditRig rig(&store);
    // All edits except parameter edits stay allowed.
    rig.document->setAllowedEdits(PipelineModel::kAllEdits & ~PipelineModel::EDIT_PARAMETERS);
    const pipe_t record = rig.document->pipeAt(4);
    QString error = QStringLiteral("stale");
    // Both the single-value overload and a direct write are refused, with an empty error, without
    // a hold and without changing the value.
    EXPECT_FALSE(rig.document->applyParameterUpdate(4, &record, 1, 5, false, &error));
    EXPECT_FALSE(rig.document->applyParameterUpdate(4, &record, {{1, 5}}, true, false, &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(rig.sync.count(QStringLiteral("beginUpdate")), 0);
    EXPECT_EQ(pipeParam(rig.document->pipeAt(4), 1), pipeParam(record, 1));
}

TEST(SyncPauseGuard, ReleasesTheHoldOnceOnEveryPath)
{
    RecordingSync sync;
    // The mask the guard reads from beginUpdate.
    sync.beginUpdateMask = ISync::UPDATE_PIPES_CHANGED;
    try {
        // The guard begins the update when made and ends it when destroyed, so the throw still
        // ends it, exactly once.
        const SyncPauseGuard guard(&sync);
        EXPECT_TRUE(guard.pipesChanged());
        EXPECT_FALSE(guard.presetChanged());
        throw std::runtime_error("leaving early");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(sync.calls, (QStringList{QStringLiteral("beginUpdate"), QStringLiteral("endUpdate")}));
    // A guard without a sync starts nothing and reports an empty mask.
    const SyncPauseGuard none(nullptr);
    EXPECT_EQ(none.mask(), 0u);
}

// A 7-bit CC binding (controller 74) of catalog product 1.
QJsonObject cutoffCC()
{
    return {{"product_id", 1},     {"type", "CC"},     {"msb", 74},           {"lsb", QJsonValue::Null},
            {"update_on", "any"},  {"channel", QJsonValue::Null},              {"always_emit_select", 0},
            {"always_emit_both_values", 0}, {"always_emit_end", 0},            {"zentrel_resolution", 0},
            {"zentrel_min", 0},    {"zentrel_max", 16256}};
}

// Row: Input 1 -> CC modifier 2 (14-bit) -> Transpose 3.
StoreFixture bindingFixture()
{
    StoreFixture store;
    cc_init(&store.pipeRecords[2], 1);
    cc_set_resolution(&store.pipeRecords[2], CC_RES_14BIT);
    store.addRow(0, 0, {1, 2, 3});
    return store;
}

TEST(ParameterBindings, ABindingDropsTheMappingsItNoLongerOffersInOneStep)
{
    StoreFixture store = bindingFixture();
    // The store's record before any binding.
    const pipe_t cc = store.pipeRecords[2];
    pipe_t bound;
    // The binding is first applied to a copy, to learn which mappable parameters it still offers.
    ASSERT_TRUE(applyBindingToPipe(cc, cutoffCC(), &bound));
    const QSet<int32_t> offered = activeMappableParams(cc);
    const QSet<int32_t> stillOffered = activeMappableParams(bound);
    int32_t dropped = -1;
    int32_t kept = -1;
    // dropped takes the first parameter the binding no longer offers and kept the first nonzero
    // one it keeps, in the set's iteration order.
    for (int32_t param : offered) {
        if (!stillOffered.contains(param))
            dropped = dropped < 0 ? param : dropped;
        else if (param != 0)
            kept = kept < 0 ? param : kept;
    }
    ASSERT_GE(dropped, 0) << "a 14-bit CC offers a part a 7-bit one does not";
    ASSERT_GE(kept, 0);
    // Three mappings: the dropped and the kept parameter on pipe 2 under keys 10 and 11, and the
    // dropped parameter on pipe 3 under key 12, which must survive.
    mapping_t record = mapping_free();
    mapping_set_param(&record, uint8_t(dropped));
    store.mappings.addMapping(nullptr, 2, 10, record);
    mapping_set_param(&record, uint8_t(kept));
    store.mappings.addMapping(nullptr, 2, 11, record);
    mapping_set_param(&record, uint8_t(dropped));
    store.mappings.addMapping(nullptr, 3, 12, record); // another pipe's: stays

    EditRig rig(&store);
    DocumentChecker checker(rig.document.get());
    const StoreImage before = rig.image();
    QString error = QStringLiteral("stale");
    // The last argument is the record the caller expects pipe 2 to hold; it matches, so the
    // binding goes through.
    EXPECT_TRUE(rig.document->applyParameterBinding(2, cutoffCC(), &error, &cc));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(rig.document->pipeAt(2), bound);
    // Only the kept mapping, key 11, is left on pipe 2.
    const std::vector<MidiMappings::param_info_t> left = rig.document->mappings().paramInfos(2);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].key, 11);
    EXPECT_TRUE(rig.document->mappings().hasMappingsForPipe(3));
    ASSERT_EQ(rig.stack.count(), 1);
    // The one step holds both the removal and the parameter selection.
    EXPECT_EQ(commandsIn<UnmapCommand>(rig.stack, 0), 1);
    EXPECT_EQ(commandsIn<SelectParameterCommand>(rig.stack, 0), 1);
    EXPECT_EQ(rig.sync.count(QStringLiteral("endUpdate")), 1);

    // The same binding again changes nothing: true, and no step.
    EXPECT_TRUE(rig.document->applyParameterBinding(2, cutoffCC(), &error, nullptr));
    EXPECT_EQ(rig.stack.count(), 1);

    rig.stack.undo();
    // Undo brings back both the old record and the dropped mapping.
    EXPECT_TRUE(sameStores(rig.image(), before));
}

TEST(ParameterBindings, Refusals)
{
    const pipe_t cc = bindingFixture().pipeRecords[2];
    pipe_t changed = cc;
    // Flipping the lowest bit of the first byte gives a record that differs from the stored one.
    changed.bytes[0] ^= 1;
    struct Case
    {
        const char *name;
        uint32_t mask;
        pipe_id_t pipe;
        QJsonObject binding;
        const pipe_t *expected;
        bool allowed;
        const char *text;
        int holds;
    };
    // A preset switch, a missing pipe, a changed record and a bad binding each give their message
    // and take and release the hold once; disallowed parameter edits give an empty message and
    // take no hold.
    const Case cases[] = {
        {"the hub switched presets", ISync::UPDATE_PRESET_CHANGED, 2, cutoffCC(), &cc, true,
         "Zentrel preset changed while choosing the parameter.", 1},
        {"the pipe is in no row", 0, 9, cutoffCC(), nullptr, true, "The target pipe is no longer available.", 1},
        {"the pipe changed meanwhile", 0, 2, cutoffCC(), &changed, true,
         "The pipe changed while choosing the parameter. Please reopen the picker.", 1},
        {"an incomplete binding", 0, 2, QJsonObject{{"type", "CC"}}, &cc, true,
         "The selected parameter has an unsupported configuration.", 1},
        {"a pipe that is no controller", 0, 3, cutoffCC(), nullptr, true,
         "The selected parameter has an unsupported configuration.", 1},
        {"parameter edits not allowed", 0, 2, cutoffCC(), &cc, false, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture store = bindingFixture();
        // Pipe 9 is a Transpose in no row, for the missing-pipe case.
        store.setTranspose(9, 1);
        EditRig rig(&store);
        rig.sync.beginUpdateMask = c.mask;
        if (!c.allowed)
            rig.document->setAllowedEdits(PipelineModel::kAllEdits & ~PipelineModel::EDIT_PARAMETERS);
        const StoreImage before = rig.image();
        QString error = QStringLiteral("stale");

        EXPECT_FALSE(rig.document->applyParameterBinding(c.pipe, c.binding, &error, c.expected));
        EXPECT_EQ(error, QString::fromUtf8(c.text));
        EXPECT_EQ(rig.sync.count(QStringLiteral("beginUpdate")), c.holds);
        EXPECT_EQ(rig.sync.count(QStringLiteral("endUpdate")), c.holds);
        EXPECT_EQ(rig.stack.count(), 0);
        // Every refusal leaves no step and the stores unchanged.
        EXPECT_TRUE(sameStores(rig.image(), before));
    }
}

} // namespace

} // namespace file_parameteredits_test
