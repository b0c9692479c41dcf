// The document's parameter edits: a list of parameter writes to one pipe (the properties panel, the
// bypass toggle, the port action of the context menu) and a parameter binding chosen in the picker.
// Both hold the hub's monitoring while they decide and push, so that what they change is still
// what the user saw; an update can first be tried on a throw-away copy of the stores.

#include "document/pipelinemodel.h"

#include "document/mappingcommands.h"
#include "document/parametercommands.h"
#include "document/syncpauseguard.h"

#include "pipes/mappinghelpers.h"
#include "pipes/parameterbinding.h"

#include "pipecore/midipipeline.h"
#include "pipecore/records_basic.h"

#include <QSet>

#include <cstring>
#include <memory>

namespace {

class SilentTableListener final : public MidiPipelineTableModel::IListener
{
public:
    void onPipeSelectionChanged(uint16_t, uint16_t) override {}
    void onPipeChanged(uint16_t, uint16_t) override {}
    void onPipeRemoved(uint16_t, uint16_t) override {}
};

// A copy of the document's pipe slots, list heads and mappings with a row table of its own. No
// listener of the document's stores is attached, so nothing done to it reaches the document, its
// views or the hub.
class TrialStores
{
public:
    explicit TrialStores(const PipelineModel &document)
    {
        const MidiPipes &pipes = document.pipes();
        const uint16_t count = std::min<uint16_t>(pipes.count(), PipelineModel::kPipeSlots);
        for (uint16_t id = 0; id < count; ++id)
            m_slots[id] = pipes.pipe(pipe_id_t(id));
        pipe_id_t heads[PIPE_LIST_COUNT];
        for (uint8_t list = 0; list < PIPE_LIST_COUNT; ++list)
            heads[list] = pipes.pipelineHead(list);
        m_pipes.setStorage(m_slots, count, heads, nullptr);

        const MidiMappings &mappings = document.mappings();
        m_records = std::make_unique<mapping_t[]>(mappings.capacity());
        m_mappings.init(&m_pipes, m_records.get(), mappings.capacity(), m_keyHeads, nullptr);
        m_mappings.copyFrom(mappings);
        m_table.init(&m_pipes, &m_mappings, &m_listener);
    }
    ~TrialStores()
    {
        m_mappings.init(nullptr, nullptr, 0, nullptr, nullptr);
        m_pipes.setStorage(nullptr, 0, nullptr, nullptr);
    }
    TrialStores(const TrialStores &) = delete;
    TrialStores &operator=(const TrialStores &) = delete;

    MidiPipelineTableModel &table() { return m_table; }
    const pipe_t &pipe(pipe_id_t id) const { return m_pipes.pipe(id); }
    // The verifier's answer for the stores as they are now (0: the hub would run them).
    int verify() { return MidiPipeline::reset(m_table.pipeline(), &m_pipes, &m_mappings); }

private:
    pipe_t m_slots[PipelineModel::kPipeSlots] = {};
    std::unique_ptr<mapping_t[]> m_records;
    uint16_t m_keyHeads[MAPPING_KEY_COUNT] = {};
    MidiPipes m_pipes;
    MidiMappings m_mappings;
    SilentTableListener m_listener;
    MidiPipelineTableModel m_table;
};

// An Input's parameters other than bypass (0) all name its port, which moves it to another list.
bool isPortWrite(bool input, int32_t parameter)
{
    return input && parameter != 0;
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

bool PipelineModel::applyParameterUpdate(pipe_id_t id, const pipe_t *pipe, uint32_t parameter, uint32_t value,
                                         bool strict, QString *error)
{
    const ParamEdit::Changes changes{{int32_t(parameter), int32_t(value)}};
    return applyParameterUpdate(id, pipe, changes, false, strict, error);
}

bool PipelineModel::applyParameterUpdate(pipe_id_t id, const pipe_t *pipe, const ParamEdit::Changes &changes,
                                         bool direct, bool strict, QString *error)
{
    if (error)
        error->clear();
    if (!isEditAllowed(EDIT_PARAMETERS, true, {}))
        return false;

    if (direct) {
        // Values that need no undo step (a live preview): written at once, the hub hears them as
        // one batch.
        const QModelIndex cell = indexOfPipe(id);
        const bool input = pipe_get_type(&m_pipes.pipe(id)) == PIPE_TYPE_INPUT;
        bool portWritten = false;
        m_pipes.beginChanges();
        for (const ParamChange &change : changes) {
            if (change.paramIndex < 0)
                continue;
            m_table.pipeHeap().applyParam(id, change.paramIndex, change.value);
            portWritten = portWritten || isPortWrite(input, change.paramIndex);
        }
        m_pipes.endChanges();
        // An Input on another port sits on another list: the rows are derived from the lists.
        if (portWritten)
            m_table.rebuildRows();
        if (cell.isValid())
            emit dataChanged(cell, cell, {});
        return true;
    }

    // The record the caller based its values on; the values to compare with come from it.
    pipe_t based = pipe ? *pipe : pipeAt(id);
    pipe_set_broken(&based, 0);
    const bool input = pipe_get_type(&m_pipes.pipe(id)) == PIPE_TYPE_INPUT;

    const SyncPauseGuard syncPauseGuard(m_sync);
    if (syncPauseGuard.presetChanged()) {
        setError(error, QStringLiteral("Zentrel preset changed while applying the update."));
        return false;
    }

    if (strict || syncPauseGuard.pipesChanged()) {
        // Tried on a copy first: the pipe must not come out broken and the store must still verify.
        const auto trial = std::make_unique<TrialStores>(*this);
        for (const ParamChange &change : changes) {
            if (change.paramIndex < 0)
                continue;
            if (isPortWrite(input, change.paramIndex))
                trial->table().setInputPort(id, port_t(change.value));
            else
                trial->table().applyParam(id, change.paramIndex, change.value);
        }
        const bool broken = pipe_get_broken(&trial->pipe(id));
        const int result = trial->verify();
        if (broken || result != MidiPipeline::Ok) {
            if (strict) {
                if (result == MidiPipeline::Ok) {
                    setError(error, QStringLiteral("Requested parameter update would create a broken pipe state."));
                } else {
                    setError(error, QStringLiteral("Requested parameter update would create a broken pipe state (%1).")
                                        .arg(QLatin1String(MidiPipeline::verifyResultText(result))));
                }
                return false;
            }
            pipe_set_broken(&based, 1);
        }
    }

    const QModelIndex cell = indexOfPipe(id);
    if (!cell.isValid())
        return false;

    beginEdit(cell);
    // Preview writes made while a value editor was open already hold newer values in the store.
    // The step must lead from the record the caller based the edit on (so that its undo gives
    // back the value from before editing): the parameters it changes go back to their values in
    // that record first, inside the same change batch and without a step of their own.
    PipeContext context;
    context.pipes = &m_pipes;
    context.mappings = &m_mappings;
    context.id = id;
    QSet<int32_t> restored;
    for (const ParamChange &change : changes) {
        if (change.paramIndex < 0 || restored.contains(change.paramIndex))
            continue;
        restored.insert(change.paramIndex);
        if (isPortWrite(input, change.paramIndex)) {
            if (io_get_port(&m_pipes.pipe(id)) != io_get_port(&based))
                m_table.setInputPort(id, io_get_port(&based));
            continue;
        }
        const int value = pipeParam(based, change.paramIndex, context);
        if (pipeParam(m_pipes.pipe(id), change.paramIndex, context) != value)
            m_table.applyParam(id, change.paramIndex, value);
    }
    for (const ParamChange &change : changes) {
        if (change.paramIndex < 0)
            continue;
        if (isPortWrite(input, change.paramIndex)) {
            pushCommand(new SetInputPortCommand(this, cell, ParamIndex(change.paramIndex), io_get_port(&based),
                                                port_t(change.value)));
        } else {
            pushCommand(new SetPipeParameterCommand(this, cell, based, ParamIndex(change.paramIndex),
                                                    uint32_t(change.value)));
        }
    }
    endEdit(cell);
    return true;
}

bool PipelineModel::toggleBypass(int row, int column)
{
    if (!isEditAllowed(EDIT_PARAMETERS, true, {}))
        return false;
    const pipe_id_t id = m_table.pipeIdAt(column, row);
    if (id == 0)
        return false;
    const pipe_t record = pipeAt(id);
    return applyParameterUpdate(id, &record, 0, pipe_get_bypass(&record) ? 0 : 1, false, nullptr);
}

bool PipelineModel::applyParameterBinding(pipe_id_t id, const QJsonObject &binding, QString *error,
                                          const pipe_t *expected)
{
    if (error)
        error->clear();
    if (!isEditAllowed(EDIT_PARAMETERS, true, {}))
        return false;

    const SyncPauseGuard syncPauseGuard(m_sync);
    if (syncPauseGuard.presetChanged()) {
        setError(error, QStringLiteral("Zentrel preset changed while choosing the parameter."));
        return false;
    }
    const QModelIndex cell = indexOfPipe(id);
    if (!cell.isValid()) {
        setError(error, QStringLiteral("The target pipe is no longer available."));
        return false;
    }
    const pipe_t current = pipeAt(id);
    if (expected && std::memcmp(expected->bytes, current.bytes, sizeof current.bytes) != 0) {
        setError(error, QStringLiteral("The pipe changed while choosing the parameter. Please reopen the picker."));
        return false;
    }
    pipe_t bound = {};
    if (!applyBindingToPipe(current, binding, &bound)) {
        setError(error, QStringLiteral("The selected parameter has an unsupported configuration."));
        return false;
    }
    if (bound == current)
        return true;

    // Mappings may only target what the new configuration offers.
    const QSet<int32_t> active = activeMappableParams(bound);
    const std::vector<MidiMappings::param_info_t> infos = m_mappings.paramInfos(id);
    beginEdit(cell);
    for (const MidiMappings::param_info_t &info : infos) {
        if (!active.contains(int32_t(mapping_get_param(&info.mapping))))
            pushCommand(new UnmapCommand(&m_table, cell, info.key, info.mapping, info.index));
    }
    pushCommand(new SelectParameterCommand(this, id, current, bound));
    endEdit(cell);
    return true;
}
