/*
 * Drives a PipelineModel through random edits, drag and drops, preset inserts, undos and redos
 * chosen from an enginestress::Choices source, and checks after each step that the document still
 * holds together. World owns the document together with fakes for the hub, the dialogs, the state
 * store and the change listeners. step picks one operation, then checks the result against a
 * snapshot kept per undo stack index, the listeners' batch counts, the document version and the
 * table's structure. run calls step until the step limit is reached or the choices run out, and
 * returns the first failure as text, or empty when there is none.
 */
#include "editstress.h"

#include "document/dragpayloads.h"
#include "document/dummysync.h"
#include "document/editbracketcommands.h"
#include "document/ipipepropertiesstatestore.h"
#include "document/pipelinemodel.h"
#include "document/storedelta.h"

#include "pipes/parameterbinding.h"

#include "uicommon/dialogs.h"

#include "pipecore/records_basic.h"
#include "pipecore/records_cc.h"
#include "pipecore/records_clock.h"
#include "pipecore/records_lfo.h"

#include <QDataStream>
#include <QHash>
#include <QJsonObject>
#include <QMimeData>
#include <QUndoStack>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace editstress {

namespace {

// The hub as far as comments and update holds go: it keeps whatever comments it was last sent, and
// answers each hold with the change mask the run chose.
class CommentHub final : public DetachedSync
{
public:
    // Only the annotations capability is reported; step expects stored to equal the document's
    // comments after every step.
    bool hasCapability(uint32_t mask) const override { return (mask & CAPABILITY_ANNOTATIONS) != 0; }
    bool writeAnnotations(const Annotations &annotations) override
    {
        stored = annotations;
        ++writes;
        return true;
    }
    Annotations annotations() const override { return stored; }
    // Each hold is counted and answered with updateMask; step fails when holds and releases end up
    // unequal.
    uint32_t beginUpdate() override
    {
        ++holds;
        return updateMask;
    }
    void endUpdate() override { ++releases; }

    Annotations stored;
    int writes = 0;
    uint32_t updateMask = 0;
    int holds = 0;
    int releases = 0;
};

// Answers every message box as closed and counts them; no other dialog is expected.
class QuietDialogs final : public IDialogs
{
public:
    // Installs itself as the global dialog handler for its lifetime and restores the previous
    // handler when destroyed.
    QuietDialogs() : m_previous(setDialogs(this)) {}
    ~QuietDialogs() override { setDialogs(m_previous); }
    QuietDialogs(const QuietDialogs &) = delete;
    QuietDialogs &operator=(const QuietDialogs &) = delete;

    MessageBoxAnswer messageBox(const MessageBoxRequest &) override
    {
        ++boxes;
        // A default-constructed answer stands for a closed box; boxes feeds the warnings figure in
        // the stats.
        return {};
    }
    QString openFileName(QWidget *, const QString &, const QString &, const QString &, QString *,
                         QFileDialog::Options) override
    {
        // Any file dialog or exec counts in others, which makes the step fail.
        ++others;
        return {};
    }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &, QString *,
                         QFileDialog::Options) override
    {
        ++others;
        return {};
    }
    int exec(QDialog *) override
    {
        ++others;
        return QDialog::Rejected;
    }

    int boxes = 0;
    int others = 0;

private:
    IDialogs *m_previous;
};

// Two controller bindings as the parameter picker hands them over: a 7-bit CC and a 14-bit NRPN.
QJsonObject chooseBinding(enginestress::Choices &choices)
{
    // Half the picks give the CC binding with product 1; the rest give the NRPN binding with
    // product 2 on channel 10.
    if (choices.percent(50)) {
        return {{"product_id", 1}, {"type", "CC"}, {"msb", 74}, {"update_on", "any"}, {"zentrel_resolution", 0},
                {"zentrel_min", 0}, {"zentrel_max", 16256}};
    }
    return {{"product_id", 2}, {"type", "NRPN"}, {"msb", 2}, {"lsb", 3}, {"update_on", "lsb"},
            {"zentrel_resolution", 2}, {"zentrel_min", 0}, {"zentrel_max", 16383}, {"channel", 10}};
}

class StateStore final : public IPipePropertiesStateStore
{
public:
    // Unknown ids answer an empty blob; id 0 is never stored.
    QByteArray state(pipe_id_t id) override { return states.value(id); }
    void setState(pipe_id_t id, const QByteArray &state) override
    {
        if (id != 0)
            states.insert(id, state);
    }
    void clearState(pipe_id_t id) override { states.remove(id); }

    QHash<pipe_id_t, QByteArray> states;
};

// Counts the change batches of the pipe store and catches a change outside any.
class BatchListener final : public MidiPipes::IListener
{
public:
    void pipeChanged(pipe_id_t, pipe_t, pipe_t) override { change(); }
    void paramChanged(pipe_id_t, int, int) override { change(); }
    void pipelineHeadChanged(uint8_t, pipe_id_t) override { change(); }
    void pipelineOrderChanged(pipe_id_t, uint8_t) override { change(); }
    void cleared() override { change(); }
    void beginChanges() override
    {
        // Only the step from depth 0 to depth 1 counts, so a batch nested inside another adds
        // nothing to outermost.
        if (depth++ == 0)
            ++outermost;
    }
    void endChanges() override
    {
        // A close without a matching open drives depth negative and marks the listener unbalanced
        // for the rest of the run.
        if (--depth < 0)
            unbalanced = true;
    }

    void change()
    {
        // Any store change at depth 0 or below is counted as outside a batch, and step fails on
        // it.
        if (depth <= 0)
            ++outside;
    }

    int depth = 0;
    int outermost = 0;
    int outside = 0;
    bool unbalanced = false;
};

class MappingListener final : public MidiMappings::IParamListener
{
public:
    void keyHeadChanged(uint8_t, uint16_t, uint16_t) override { change(); }
    void mappingChanged(uint16_t, uint32_t, uint32_t, uint32_t, uint32_t) override { change(); }
    void cleared() override { change(); }
    // Mapping batches are tracked only for balance, not counted.
    void beginChanges() override { ++depth; }
    void endChanges() override
    {
        if (--depth < 0)
            unbalanced = true;
    }

    void change()
    {
        if (depth <= 0)
            ++outside;
    }

    int depth = 0;
    int outside = 0;
    bool unbalanced = false;
};

// Returns the differing parts as text that starts with a space, such as " slot 3 head 0 comments",
// or an empty string when the images match. A different slot count short-circuits every other
// comparison.
std::string differences(const StoreImage &expected, const StoreImage &actual)
{
    std::string out;
    if (expected.pipes.size() != actual.pipes.size())
        return "slot count differs";
    for (size_t id = 0; id < expected.pipes.size(); ++id) {
        if (!(expected.pipes[id] == actual.pipes[id]))
            out += " slot " + std::to_string(id);
    }
    for (uint8_t list = 0; list < PIPE_LIST_COUNT; ++list) {
        if (expected.heads[list] != actual.heads[list])
            out += " head " + std::to_string(list);
    }
    for (size_t index = 0; index < expected.mappings.size() && index < actual.mappings.size(); ++index) {
        if (!(expected.mappings[index] == actual.mappings[index]))
            out += " mapping " + std::to_string(index);
    }
    for (uint8_t key = 0; key < MAPPING_KEY_COUNT; ++key) {
        if (expected.keyHeads[key] != actual.keyHeads[key])
            out += " key head " + std::to_string(key);
    }
    if (expected.comments != actual.comments)
        out += " comments";
    return out;
}

pipe_t choosePipe(enginestress::Choices &choices)
{
    pipe_t pipe = {};
    // Nine cases with Input weighted twice, so an Input comes up in about 2 of every 9 picks. Port
    // numbers run 0..15.
    switch (choices.below(9)) {
    case 0:
    case 1:
        input_init(&pipe, port_t(choices.below(16)));
        break;
    case 2:
        output_init(&pipe, port_t(choices.below(16)));
        break;
    case 3:
        lfo_init(&pipe); // a CC LFO: a source of its own, or an LFO Modifier inside a row
        break;
    case 4:
        bpm_init(&pipe, 0);
        break;
    case 5:
        cc_init(&pipe, int(choices.below(2)));
        break;
    case 6:
        // Amounts run from 128 to 383.
        velocity_amp_init(&pipe, uint16_t(128 + choices.below(256)));
        break;
    case 7:
        sustain_init(&pipe);
        break;
    default:
        // below(25) gives 0..24; subtracting 12 makes the transpose amount -12..12.
        transpose_init(&pipe, int8_t(int(choices.below(25)) - 12));
        break;
    }
    // One pipe in ten is added bypassed.
    if (choices.percent(10))
        pipe_set_bypass(&pipe, 1);
    return pipe;
}

} // namespace

struct EditStress::World
{
    // document is declared last, so it is constructed after, and destroyed before, the undo stack,
    // hub, state store and listeners it is given. QuietDialogs is already installed while it is
    // built.
    explicit World(enginestress::Choices &source)
        : choices(source), document(nullptr, &stack, 256, 64, nullptr, nullptr, &hub, nullptr)
    {
        document.setCommentCapacity(1024);
        document.setPipeStateStore(&states);
        document.setPipesListener(&batches);
        document.setMappingsListener(&mappingEvents);
    }

    ~World()
    {
        // The commands point into the document: they go first.
        stack.clear();
        // Detaches the listeners so that no change made while the document is torn down reaches
        // them.
        document.setPipesListener(nullptr);
        document.setMappingsListener(nullptr);
    }

    std::string step(uint32_t number, std::string *trace);
    std::string checkStructure();
    QModelIndex anyCell(bool allowInvalid);
    int anyCommentRow();
    // The pipes of the pipeline rows, row by row.
    std::vector<pipe_id_t> placedPipes() const;
    // Any mapping of a placed pipe (false when there is none).
    bool anyMapping(MidiMappings::param_info_t *out);
    mapping_t chooseMapping();
    // A drag of some cells dropped where the view would let it (or, as another editor's, anywhere).
    std::string dragAndDrop();
    // The document's own snapshot inserted into it at some row.
    std::string insertItself();

    enginestress::Choices &choices;
    QuietDialogs dialogs;
    QUndoStack stack;
    CommentHub hub;
    StateStore states;
    BatchListener batches;
    MappingListener mappingEvents;
    PipelineModel document;
    std::vector<StoreImage> images; // images[i]: the document at undo stack index i
    std::vector<size_t> versions;   // versions[i]: its version there
    std::vector<bool> manyBatches;  // manyBatches[i]: the step from index i to i + 1 brackets each edit
    EditStats stats;
    // Counter that makes every added or edited comment text distinct.
    uint32_t nextText = 0;
};

// images and versions start with the empty document at stack index 0, so step can check an undo
// all the way back to the start.
EditStress::EditStress(enginestress::Choices &choices) : m_world(std::make_unique<World>(choices))
{
    m_world->images.push_back(StoreImage::capture(m_world->document));
    m_world->versions.push_back(m_world->document.version());
}

EditStress::~EditStress() = default;

PipelineModel &EditStress::document()
{
    return m_world->document;
}

const EditStats &EditStress::stats() const
{
    return m_world->stats;
}

// Stops early, with no failure, once the choices run out.
std::string EditStress::run(uint32_t maxSteps, std::string *trace)
{
    for (uint32_t number = 0; number < maxSteps; ++number) {
        if (m_world->choices.exhausted())
            break;
        const std::string failure = m_world->step(number, trace);
        if (!failure.empty())
            return "step " + std::to_string(number) + ": " + failure;
    }
    return {};
}

QModelIndex EditStress::World::anyCell(bool allowInvalid)
{
    // When allowed, one pick in five gives an invalid index.
    if (allowInvalid && choices.percent(20))
        return {};
    const int row = int(choices.below(uint32_t(document.rowCount())));
    // Columns run up to two past the row's last pipe, so empty cells to the right of a chain are
    // picked too: a row with 3 pipes gives columns 0..4.
    const int column = int(choices.below(uint32_t(document.tableModel().rowPipeCount(row) + 2)));
    return document.index(row, column);
}

std::vector<pipe_id_t> EditStress::World::placedPipes() const
{
    std::vector<pipe_id_t> ids;
    const MidiPipelineTableModel &table = document.tableModel();
    for (int row = 0; row < table.rowCount(); ++row) {
        for (int column = 0; column < table.rowPipeCount(row); ++column) {
            // Empty cells (id 0) inside the counted columns are skipped.
            if (const pipe_id_t id = table.pipeIdAt(column, row))
                ids.push_back(id);
        }
    }
    return ids;
}

bool EditStress::World::anyMapping(MidiMappings::param_info_t *out)
{
    std::vector<MidiMappings::param_info_t> infos;
    for (pipe_id_t id : placedPipes()) {
        for (const MidiMappings::param_info_t &info : document.mappings().paramInfos(id))
            infos.push_back(info);
    }
    if (infos.empty())
        return false;
    *out = infos[choices.below(uint32_t(infos.size()))];
    return true;
}

mapping_t EditStress::World::chooseMapping()
{
    // A free record with a param of 0..3 and a channel of 0..15; one record in five also gets a
    // trigger of 0..2.
    mapping_t record = mapping_free();
    mapping_set_param(&record, uint8_t(choices.below(4)));
    mapping_set_channel(&record, uint8_t(choices.below(16)));
    if (choices.percent(20))
        mapping_set_trigger(&record, uint8_t(choices.below(3)));
    return record;
}

int EditStress::World::anyCommentRow()
{
    const MidiPipelineTableModel &table = document.tableModel();
    const int rows = table.rowCount();
    // Returns -1 when there are no rows or none of them is a comment. Callers pass that on, so the
    // document gets an invalid index.
    if (rows == 0)
        return -1;
    // The scan starts at a random row and wraps around, so any comment row can be found, not only
    // the first one.
    const int start = int(choices.below(uint32_t(rows)));
    for (int i = 0; i < rows; ++i) {
        const int row = (start + i) % rows;
        if (table.rowKind(row) == MidiPipelineTableModel::ROW_COMMENT)
            return row;
    }
    return -1;
}

std::string EditStress::World::step(uint32_t number, std::string *trace)
{
    // The stack index, the batch count and the comments are captured before the operation so that
    // its effect can be judged afterwards.
    const int before = stack.index();
    const int batchesBefore = batches.outermost;
    const Annotations commentsBefore = document.comments();
    // Redo is possible only right after undos; it gets its own chance there.
    const uint32_t op = stack.canRedo() && choices.percent(40) ? 99 : choices.below(100);
    std::string name;
    bool multipleBatches = false; // an inserted preset brackets each of its edits

    if (op < 18) {
        const pipe_t pipe = choosePipe(choices);
        const QModelIndex at = anyCell(true);
        name = "add type " + std::to_string(pipe_get_type(&pipe)) + " at " + std::to_string(at.row()) + "," +
               std::to_string(at.column());
        // An Output ends its row: the views drop one only behind the last pipe of a row without one.
        uint16_t outputColumn = 0;
        const bool output = pipe_get_type(&pipe) == PIPE_TYPE_OUTPUT;
        if (!output || (at.isValid() && at.column() >= document.tableModel().rowPipeCount(at.row()) &&
                        document.tableModel().rowKind(at.row()) == MidiPipelineTableModel::ROW_PIPELINE &&
                        !document.tableModel().findPipeOfType(at.row(), PIPE_TYPE_OUTPUT, &outputColumn))) {
            document.addPipe(pipe, at, choices.percent(50));
            ++stats.pipesAdded;
        }
    } else if (op < 28) {
        const QModelIndex at = anyCell(false);
        name = "remove " + std::to_string(at.row()) + "," + std::to_string(at.column());
        // The remove is counted even when the document refuses it; refusals are counted separately
        // in stats.refused.
        document.removePipe(at);
        ++stats.pipesRemoved;
    } else if (op < 39) {
        const QModelIndex from = anyCell(false);
        const QModelIndex to = anyCell(true);
        name = "move " + std::to_string(from.row()) + "," + std::to_string(from.column()) + " to " +
               std::to_string(to.row()) + "," + std::to_string(to.column());
        // The views keep an Output at the end of its row; moving it elsewhere is theirs to refuse.
        const pipe_t moving = document.pipeAt(document.pipeIdAt(from));
        // An Output at column 0 may still move; only an Output further along its row is held back.
        if (from.column() == 0 || pipe_get_type(&moving) != PIPE_TYPE_OUTPUT) {
            document.movePipe(from, to);
            ++stats.moves;
        }
    } else if (op < 46) {
        const QModelIndex at = document.index(int(choices.below(uint32_t(document.rowCount()))), 0);
        const bool after = choices.percent(70);
        name = "comment at " + std::to_string(at.row()) + (after ? " after" : " before");
        // The views ask first, as the context menu does.
        if (document.isEditAllowed(PipelineModel::EDIT_ADD_COMMENT, true, at))
            document.addComment(at, QStringLiteral("note %1").arg(nextText++), after);
        // Counted whether or not the edit was allowed.
        ++stats.commentsAdded;
    } else if (op < 51) {
        const int row = anyCommentRow();
        name = "remove comment " + std::to_string(row);
        // row may be -1, which gives an invalid index for the document to refuse.
        document.removeComment(document.index(row, 0));
        ++stats.commentsRemoved;
    } else if (op < 54) {
        const int row = anyCommentRow();
        // Three edits in ten set an empty string.
        const bool clear = choices.percent(30);
        name = "edit comment " + std::to_string(row) + (clear ? " empty" : "");
        document.setData(document.index(row, 0), clear ? QString() : QStringLiteral("edit %1").arg(nextText++),
                         Qt::EditRole);
        ++stats.commentsEdited;
    } else if (op < 60) {
        const QModelIndex cell = anyCell(false);
        const pipe_id_t id = document.pipeIdAt(cell);
        const uint8_t key = uint8_t(choices.below(128));
        const mapping_t record = chooseMapping();
        name = "map " + std::to_string(cell.row()) + "," + std::to_string(cell.column()) + " key " +
               std::to_string(key);
        // A non-zero answer counts as a mapping added. id is 0 when the chosen cell is empty.
        if (document.map(id, key, mapping_word0(&record), mapping_word1(&record)) != 0)
            ++stats.mappingsAdded;
    } else if (op < 63) {
        MidiMappings::param_info_t info;
        if (anyMapping(&info)) {
            // Now and then a key the record is not chained under, or a record that is free.
            const uint8_t key = choices.percent(10) ? uint8_t(choices.below(128)) : info.key;
            const uint16_t index = choices.percent(5) ? uint16_t(choices.below(70)) : info.index;
            name = "unmap key " + std::to_string(key) + " record " + std::to_string(index);
            document.unmap(key, index);
            ++stats.mappingsRemoved;
        } else {
            name = "unmap nothing";
        }
    } else if (op < 66) {
        MidiMappings::param_info_t oldMapping;
        if (anyMapping(&oldMapping)) {
            MidiMappings::param_info_t newMapping;
            newMapping.key = choices.percent(30) ? oldMapping.key : uint8_t(choices.below(128));
            newMapping.mapping = chooseMapping();
            mapping_set_pipe(&newMapping.mapping,
                             choices.percent(90) ? mapping_get_pipe(&oldMapping.mapping) : pipe_id_t(choices.below(8)));
            name = "remap record " + std::to_string(oldMapping.index) + " to key " + std::to_string(newMapping.key);
            document.remap(oldMapping, newMapping);
            ++stats.remaps;
        } else {
            name = "remap nothing";
        }
    } else if (op < 67) {
        name = "clear all mappings";
        document.clearAllMappings();
        ++stats.mappingsCleared;
    } else if (op < 74) {
        const QModelIndex cell = anyCell(false);
        const pipe_id_t id = document.pipeIdAt(cell);
        ParamEdit::Changes changes;
        // One or two (param, value) pairs: param 0 gets a value of 0 or 1, and params 1..3 get
        // 0..15.
        const uint32_t pairs = 1 + choices.below(2);
        for (uint32_t i = 0; i < pairs; ++i) {
            const int32_t param = int32_t(choices.below(4));
            changes.push_back({param, param == 0 ? int32_t(choices.below(2)) : int32_t(choices.below(16))});
        }
        const bool strict = choices.percent(50);
        // updateMask is what the hub's hold answers during this one update. It is reset
        // afterwards, so other steps see 0.
        hub.updateMask = choices.percent(5) ? uint32_t(ISync::UPDATE_PRESET_CHANGED) : 0u;
        if (choices.percent(20))
            hub.updateMask |= ISync::UPDATE_PIPES_CHANGED;
        name = "update " + std::to_string(cell.row()) + "," + std::to_string(cell.column()) +
               (strict ? " strict" : " lenient") + " mask " + std::to_string(hub.updateMask);
        const pipe_t record = document.pipeAt(id);
        QString error;
        // The return value and error are ignored; the checks after the step judge the outcome.
        document.applyParameterUpdate(id, &record, changes, false, strict, &error);
        hub.updateMask = 0;
        ++stats.parameterUpdates;
    } else if (op < 77) {
        const QModelIndex cell = anyCell(false);
        name = "toggle bypass " + std::to_string(cell.row()) + "," + std::to_string(cell.column());
        document.toggleBypass(cell.row(), cell.column());
        ++stats.bypassToggles;
    } else if (op < 80) {
        const int row = int(choices.below(uint32_t(document.rowCount())));
        const bool withMappings = choices.percent(60);
        name = "duplicate row " + std::to_string(row) + (withMappings ? " with mappings" : "");
        document.duplicatePipeline(row, withMappings);
        ++stats.duplicates;
    } else if (op < 82) {
        // Mostly a controller pipe, else any cell.
        std::vector<pipe_id_t> controllers;
        for (pipe_id_t placed : placedPipes()) {
            if (isCCPipe(document.pipeAt(placed)))
                controllers.push_back(placed);
        }
        // Four picks in five take a placed CC pipe when there is one.
        const pipe_id_t id = !controllers.empty() && choices.percent(80)
                                 ? controllers[choices.below(uint32_t(controllers.size()))]
                                 : document.pipeIdAt(anyCell(false));
        name = "binding on pipe " + std::to_string(id);
        QString error;
        const pipe_t expected = document.pipeAt(id);
        // Four calls in five pass the current record as the expected one.
        if (document.applyParameterBinding(id, chooseBinding(choices), &error, choices.percent(80) ? &expected : nullptr))
            ++stats.bindings;
    } else if (op < 83) {
        name = "delete all comments";
        document.deleteAllAnnotations();
    } else if (op < 86) {
        name = dragAndDrop();
    } else if (op < 87) {
        name = insertItself();
        // Such a step may open more than one outermost batch, which the batch check then allows;
        // the flag is stored per index so that undoing or redoing the step gets the same
        // allowance.
        multipleBatches = true;
    } else if (op < 94) {
        name = "undo";
        if (stack.canUndo()) {
            stack.undo();
            ++stats.undos;
        }
    } else {
        name = "redo";
        if (stack.canRedo()) {
            stack.redo();
            ++stats.redos;
        }
    }
    if (trace)
        *trace += std::to_string(number) + " " + name + "\n";
    // Holds the message boxes shown so far, counted over the whole run.
    stats.warnings = uint32_t(dialogs.boxes);

    const int after = stack.index();
    const StoreImage now = StoreImage::capture(document);
    // An undo or redo is recognised only when the stack moved one entry in the named direction. An
    // undo or redo that moved nothing falls through to the unchanged case.
    const bool undone = after == before - 1 && name == "undo";
    const bool redone = after == before + 1 && name == "redo";
    std::string failure;

    if (undone) {
        // Undoing reverses the step from index after to after + 1, so its batch flag is stored at
        // index after.
        multipleBatches = manyBatches[size_t(after)];
        const std::string diff = differences(images[size_t(after)], now);
        if (!diff.empty())
            failure = "undo left" + diff + " different";
        if (commentsBefore != document.comments())
            ++stats.undoneWithComments;
    } else if (redone) {
        // A redo replays the step from index before to before + 1.
        multipleBatches = manyBatches[size_t(before)];
        const std::string diff = differences(images[size_t(after)], now);
        if (!diff.empty())
            failure = "redo left" + diff + " different";
    } else if (after == before + 1) {
        // A new step must raise the version above the one at the old index. Anything recorded past
        // that index by an earlier branch of redos is dropped before the new entry is stored. For
        // example, with before 2 and after 3, images is cut to 3 entries and gets index 3, and
        // manyBatches is cut to 2 entries and gets index 2.
        if (document.version() <= versions[size_t(before)])
            failure = "a new step left the version at " + std::to_string(document.version());
        images.resize(size_t(after));
        images.push_back(now);
        versions.resize(size_t(after));
        versions.push_back(document.version());
        manyBatches.resize(size_t(before));
        manyBatches.push_back(multipleBatches);
    } else if (after == before) {
        if (name != "undo" && name != "redo")
            ++stats.refused;
        // A step the stack did not record must leave the document exactly as the image at that
        // index shows it.
        const std::string diff = differences(images[size_t(after)], now);
        if (!diff.empty())
            failure = "a refused step changed" + diff;
    } else {
        // Any other stack move, such as two entries at once, is a failure.
        failure = "the undo stack moved from " + std::to_string(before) + " to " + std::to_string(after);
    }

    const int batchesRun = batches.outermost - batchesBefore;
    // A step that moved the stack must run exactly one outermost batch, and one that did not must
    // run none. Inserting, undoing or redoing a preset insert may run one or more.
    if (failure.empty() && batchesRun != (after != before ? 1 : 0) && !(multipleBatches && batchesRun >= 1))
        failure = std::to_string(batchesRun) + " outermost change batches";
    if (failure.empty() && (batches.depth != 0 || batches.unbalanced || mappingEvents.depth != 0 ||
                            mappingEvents.unbalanced))
        failure = "change batches left open or closed twice";
    if (failure.empty() && (batches.outside != 0 || mappingEvents.outside != 0))
        failure = "a store change outside a batch";
    // The version must match the one recorded for the current index, so an undo must bring back
    // exactly the version the document had there.
    if (failure.empty() && document.version() != versions[size_t(after)])
        failure = "version " + std::to_string(document.version()) + " at stack index " + std::to_string(after) +
                  ", was " + std::to_string(versions[size_t(after)]);
    if (failure.empty() && hub.holds != hub.releases)
        failure = "a hold on the hub's monitoring left open";
    if (failure.empty() && dialogs.others != 0)
        failure = "a dialog other than a message box";
    if (failure.empty() && document.editNesting() != 0)
        failure = "edit bracket left open";
    // The hub's stored comments must equal the document's after every step, undos and redos
    // included.
    if (failure.empty() && hub.stored != document.comments())
        failure = "the hub's comments differ from the document's";
    // The structural check runs last, and only when every other check has passed.
    if (failure.empty())
        failure = checkStructure();
    // The failure text is prefixed with the step's name; run adds the step number in front of
    // that.
    if (!failure.empty())
        failure = name + ": " + failure;
    return failure;
}

std::string EditStress::World::dragAndDrop()
{
    // Mostly cells that hold something, as a user drags them.
    auto dragged = [this] {
        const MidiPipelineTableModel &table = document.tableModel();
        // One drag in ten, and any drag in an empty document, starts from an arbitrary cell.
        if (table.rowCount() == 0 || choices.percent(10))
            return anyCell(false);
        const int row = int(choices.below(uint32_t(table.rowCount())));
        // A row with no pipes still offers column 0.
        return document.index(row, int(choices.below(std::max<uint32_t>(table.rowPipeCount(row), 1))));
    };
    QModelIndexList cells{dragged()};
    if (choices.percent(30))
        cells.append(dragged());
    std::unique_ptr<QMimeData> mime(document.mimeData(cells));
    // A null payload ends the step without a drop. The stack stays where it was, so the step
    // counts as refused.
    if (!mime)
        return "drag of an empty cell";
    const bool foreign = choices.percent(25);
    if (foreign) // another editor's drag: always a copy here
        mime->setData(kOwnerFormat, dragpayload::encodeOwner(document.ownerId() ^ 0x10));
    const Qt::DropAction action = choices.percent(50) ? Qt::MoveAction : Qt::CopyAction;
    const bool onCell = choices.percent(60);
    const QModelIndex target = anyCell(true);
    // A drop on a cell passes row and column -1 with the cell as parent. A drop between cells
    // passes the target's row and column with no parent, as Qt's item views do.
    const int row = onCell ? -1 : target.row();
    const int column = onCell ? -1 : target.column();
    const QModelIndex parent = onCell ? target : QModelIndex();
    const bool shift = choices.percent(40);
    std::string name = std::string(foreign ? "foreign " : "") + (action == Qt::MoveAction ? "move" : "copy") +
                       " drag of " + std::to_string(cells.first().row()) + "," + std::to_string(cells.first().column()) +
                       (cells.size() > 1 ? " and more" : "") + " to " + std::to_string(target.row()) + "," +
                       std::to_string(target.column()) + (onCell ? " on the cell" : " between") +
                       (shift ? " with Shift" : "");
    // A drop is made only when the model accepts it, as a view checks before dropping.
    if (!document.canDropMimeData(mime.get(), action, row, column, parent))
        return name + " refused";
    document.dropWithModifiers(mime.get(), action, row, column, parent, shift ? Qt::ShiftModifier : Qt::NoModifier);
    ++stats.drops;
    return name;
}

std::string EditStress::World::insertItself()
{
    QByteArray bytes;
    // Round-trips the document through a snapshot into a separate model with a do-nothing sync,
    // then inserts that model back into the document.
    if (!PipelineModel::snapshot(document, bytes))
        return "snapshot failed";
    DummySync none;
    PipelineModel staging(nullptr, nullptr, 256, 64, nullptr, nullptr, &none, nullptr);
    staging.setCommentCapacity(1024);
    QDataStream stream(bytes);
    if (!staging.loadFromStream(stream))
        return "snapshot did not load";
    // row runs from -1 to rowCount - 1; -1 gives an invalid index.
    const int row = int(choices.below(uint32_t(document.rowCount() + 1))) - 1;
    // The result code is only reported in the step name, not checked.
    const int result = document.insertPreset(256, document.index(row, 0), &staging);
    ++stats.presetsInserted;
    return "insert itself at " + std::to_string(row) + " gave " + std::to_string(result);
}

std::string EditStress::World::checkStructure()
{
    const MidiPipelineTableModel &table = document.tableModel();
    const MidiPipes &pipes = document.pipes();

    int sources = 0;
    // Every source pipe must show as exactly one pipeline row, and every other row must be a
    // comment.
    pipes.forEachSource([&](pipe_id_t, const pipe_t &) { ++sources; });
    if (table.pipelineCount() != sources)
        return "rows show " + std::to_string(table.pipelineCount()) + " pipelines of " + std::to_string(sources);
    if (table.rowCount() != sources + document.commentCount())
        return "row count";

    uint16_t widest = 0;
    int previousKey = -1;
    for (int row = 0; row < table.rowCount(); ++row) {
        const int key = table.rowKey(row);
        // Row keys must strictly increase down the table.
        if (key <= previousKey)
            return "row keys out of order at row " + std::to_string(row);
        previousKey = key;
        if (table.rowKind(row) == MidiPipelineTableModel::ROW_COMMENT) {
            // A comment's key may not have all eight low bits set; for example, 0x1FF fails.
            if ((key & 0xFF) == 0xFF)
                return "a comment under a pipeline's key";
            continue;
        }
        const uint16_t count = table.rowPipeCount(row);
        // A row's count must match its chain: every counted column holds a pipe, and the column
        // right after the last one is empty.
        for (uint16_t column = 0; column < count; ++column) {
            if (table.pipeIdAt(column, row) == 0)
                return "row " + std::to_string(row) + " counts more pipes than its chain has";
        }
        if (table.pipeIdAt(count, row) != 0)
            return "row " + std::to_string(row) + " counts fewer pipes than its chain has";
        widest = std::max(widest, count);
    }
    // widestRow must equal the largest pipe count of any pipeline row, or 0 when there is none.
    if (table.widestRow() != widest)
        return "widest row";
    // The heap editor's used count must agree with the pipe store's count of used slots.
    if (document.pipeHeap().usedCount() != pipes.usedSlotCount())
        return "the store editor counts " + std::to_string(document.pipeHeap().usedCount()) + " used slots of " +
               std::to_string(pipes.usedSlotCount());

    const MidiMappings &mappings = document.mappings();
    // Record 0 is skipped. Every other record that names a pipe must name a slot that is in use.
    for (uint16_t index = 1; index < mappings.capacity(); ++index) {
        mapping_t record = {};
        mappings.mapping(index, &record);
        const pipe_id_t target = mapping_get_pipe(&record);
        if (target != 0 && pipe_get_type(&pipes.pipe(target)) == PIPE_TYPE_EMPTY)
            return "mapping " + std::to_string(index) + " points at free slot " + std::to_string(target);
    }

    // Last, the store's own verify must return Ok; its result text is passed on otherwise.
    const int verified = document.tableModel().pipeline().verify();
    if (verified != MidiPipeline::Ok)
        return std::string("the store does not verify: ") + MidiPipeline::verifyResultText(verified);
    return {};
}

} // namespace editstress
