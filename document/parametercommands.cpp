/*
 * Four undo commands for pipe parameters and port names. The three cell and pipe commands take a
 * StoreImage of the model before each write and keep the StoreDelta from that image to the model
 * after it, so undo reverts only the bytes the last redo changed. The port-name command keeps the
 * old and new 32-name sets and reapplies one or the other. The parameter and port commands emit
 * paramChanged after both undo and redo so views refresh. Each redo computes a fresh delta,
 * replacing the one from any earlier redo.
 */
#include "document/parametercommands.h"

#include "document/midipipelinetablemodel.h"

#include "pipecore/ipipe.h"
#include "pipecore/midipipeline.h"

// ---- SelectParameterCommand ---------------------------------------------------------------------

SelectParameterCommand::SelectParameterCommand(PipelineModel *model, pipe_id_t pipeId, const pipe_t &oldPipe,
                                               const pipe_t &newPipe)
    : m_model(model), m_pipeId(pipeId), m_oldPipe(oldPipe), m_newPipe(newPipe)
{
}

SelectParameterCommand::~SelectParameterCommand() = default;

void SelectParameterCommand::undo()
{
    // The delta covers every byte setPipe changed anywhere in the store, not only this pipe's
    // record.
    m_delta.revert(*m_model);
}

void SelectParameterCommand::redo()
{
    // The image must be taken before the write, because the delta is the difference between it and
    // the model after setPipe.
    const StoreImage before = StoreImage::capture(*m_model);
    m_model->tableModel().setPipe(m_pipeId, m_newPipe);
    m_delta = StoreDelta::between(before, *m_model);
}

// ---- SetPipeParameterCommand --------------------------------------------------------------------

SetPipeParameterCommand::SetPipeParameterCommand(PipelineModel *model, const QModelIndex &index, const pipe_t &pipe,
                                                 ParamIndex parameter, uint32_t value)
    : m_model(model),
      m_table(&model->tableModel()),
      m_index(index),
      m_parameter(parameter),
      m_newValue(value),
      m_oldValue(0)
{
    // The old value comes from the record the caller passed, not from the store, with the cell's
    // pipe id and the document's pipes and mappings as context for pipeParam.
    PipeContext context;
    context.pipes = &model->pipes();
    context.mappings = &model->mappings();
    context.id = model->pipeIdAt(index);
    m_oldValue = uint32_t(pipeParam(pipe, int(parameter), context));
}

SetPipeParameterCommand::~SetPipeParameterCommand() = default;

void SetPipeParameterCommand::undo()
{
    m_delta.revert(*m_model);
    emit m_model->paramChanged(m_index, m_parameter);
}

void SetPipeParameterCommand::redo()
{
    const StoreImage before = StoreImage::capture(*m_model);
    // The pipe id is looked up again from the saved cell on each redo, by column then row.
    const pipe_id_t id = m_table->pipeIdAt(m_index.column(), m_index.row());
    m_table->applyParam(id, int(m_parameter), int(m_newValue));
    m_delta = StoreDelta::between(before, *m_model);
    emit m_model->paramChanged(m_index, m_parameter);
}

// ---- SetInputPortCommand ------------------------------------------------------------------------

SetInputPortCommand::SetInputPortCommand(PipelineModel *model, const QModelIndex &index, ParamIndex parameter,
                                         port_t oldPort, port_t newPort)
    : m_model(model),
      m_table(&model->tableModel()),
      m_index(index),
      m_parameter(parameter),
      m_newIndex(index),
      m_newPort(newPort),
      m_oldPort(oldPort)
{
}

SetInputPortCommand::~SetInputPortCommand() = default;

void SetInputPortCommand::undo()
{
    // The delta puts the Input back on its old port at its old place in that port's list.
    m_delta.revert(*m_model);
    emit m_model->paramChanged(m_index, m_parameter);
}

void SetInputPortCommand::redo()
{
    const StoreImage before = StoreImage::capture(*m_model);
    const pipe_id_t id = m_table->pipeIdAt(m_index.column(), m_index.row());
    m_table->setInputPort(id, m_newPort);
    m_delta = StoreDelta::between(before, *m_model);
    emit m_model->paramChanged(m_index, m_parameter);
    // Looked up by id after the write, because moving an Input rebuilds the rows and the pipe may
    // now sit in another cell.
    m_newIndex = m_model->indexOfPipe(id);
}

// ---- SetPortNamesCommand ------------------------------------------------------------------------

SetPortNamesCommand::SetPortNamesCommand(PipelineModel *model, int set, const PortNameSet &names)
    : m_model(model), m_set(uint8_t(set)), m_newNames(names)
{
    // Entries 0-15 read with second argument 0 and 16-31 with 1; for example i = 20 reads (1, port
    // 4).
    for (int i = 0; i < 32; ++i)
        m_oldNames[size_t(i)] = model->portName(set, i / 16, port_t(i % 16));
}

SetPortNamesCommand::~SetPortNamesCommand() = default;

void SetPortNamesCommand::undo()
{
    // Writes back the names read at construction, not whatever was current when the redo ran.
    m_model->applyPortNames(m_set, m_oldNames);
}

void SetPortNamesCommand::redo()
{
    m_model->applyPortNames(m_set, m_newNames);
}
