/*
 * Implements the edit bracket's bookkeeping commands and BracketedCommand, which runs the same
 * steps itself as one command. Each command reaches the document's version setter through
 * EditCommandAccess. Each opens and closes change batches on the document's pipe store through
 * openEditBatch and closeEditBatch. Each selects cells through the row table's listener when the
 * table has one.
 */
#include "document/editbracketcommands.h"

#include "document/editcommandaccess.h"
#include "document/midipipelinetablemodel.h"
#include "document/pipelinemodel.h"

// ---- VersionChangeCommand -----------------------------------------------------------------------

VersionChangeCommand::VersionChangeCommand(PipelineModel *model, bool keep)
    : m_model(model), m_version(model->version()), m_keep(keep)
{
}

VersionChangeCommand::~VersionChangeCommand() = default;

void VersionChangeCommand::undo()
{
    EditCommandAccess::setVersion(m_model, m_version);
}

void VersionChangeCommand::redo()
{
    // Example: built at version 7, a non-keeping command redoes to 8 and undoes to 7; a keeping
    // one redoes and undoes to 7.
    EditCommandAccess::setVersion(m_model, m_keep ? m_version : m_version + 1);
}

// ---- PipeChangingCommand ------------------------------------------------------------------------

PipeChangingCommand::PipeChangingCommand(PipelineModel *model, bool before, const QModelIndex &index)
    : m_model(model), m_before(before), m_index(index)
{
}

PipeChangingCommand::~PipeChangingCommand() = default;

void PipeChangingCommand::undo()
{
    // A before command's undo closes the batch that the after command's undo opened, since the
    // stack undoes a macro last to first.
    if (m_before)
        closeBatch();
    else
        openBatch();
}

void PipeChangingCommand::redo()
{
    if (m_before)
        openBatch();
    else
        closeBatch();
}

void openEditBatch(PipelineModel *model)
{
    model->pipes().beginChanges();
}

void closeEditBatch(PipelineModel *model, const QModelIndex &index)
{
    model->pipes().endChanges();
    if (!index.isValid())
        return;
    const int row = index.row();
    const int column = index.column();
    // The listener hears of the cell by its old row and column, even if the edit took that row
    // away.
    if (MidiPipelineTableModel::IListener *listener = model->tableModel().listener())
        listener->onPipeChanged(uint16_t(row), uint16_t(column));
    // The cell as the document has it now; an edit may have taken its row away.
    const QModelIndex cell = model->index(row, column);
    if (cell.isValid())
        emit model->dataChanged(cell, cell, {});
}

void PipeChangingCommand::openBatch()
{
    openEditBatch(m_model);
}

void PipeChangingCommand::closeBatch()
{
    closeEditBatch(m_model, m_index);
}

// ---- PipeSelectionChangingCommand ---------------------------------------------------------------

PipeSelectionChangingCommand::PipeSelectionChangingCommand(MidiPipelineTableModel *table, const QModelIndex &index,
                                                           bool before)
    : m_table(table),
      m_row(uint16_t(index.row())),
      m_column(uint16_t(index.column())),
      m_valid(index.isValid()),
      m_before(before)
{
}

PipeSelectionChangingCommand::~PipeSelectionChangingCommand() = default;

void PipeSelectionChangingCommand::undo()
{
    if (m_before)
        select();
}

void PipeSelectionChangingCommand::redo()
{
    if (!m_before)
        select();
}

void PipeSelectionChangingCommand::select()
{
    // A command built from an invalid index, or a table with no listener, selects nothing.
    if (m_valid && m_table->listener())
        m_table->listener()->onPipeSelectionChanged(m_row, m_column);
}

// ---- BracketedCommand ---------------------------------------------------------------------------

BracketedCommand::BracketedCommand(PipelineModel *model, const QModelIndex &selection,
                                   std::unique_ptr<QUndoCommand> command)
    : m_model(model), m_index(selection), m_command(std::move(command)), m_version(model->version())
{
}

BracketedCommand::~BracketedCommand() = default;

// As the macro's commands undo: selection after (nothing), version kept, batch end, the command,
// batch start, version +1, selection before.
void BracketedCommand::undo()
{
    // Undo first restores the kept version, as the kept VersionChangeCommand's undo would. It then
    // re-runs the batch around the wrapped command's undo and ends at the version the bracket
    // opened with.
    EditCommandAccess::setVersion(m_model, m_keptVersion);
    openEditBatch(m_model);
    m_command->undo();
    closeEditBatch(m_model, m_index);
    EditCommandAccess::setVersion(m_model, m_version);
    select();
}

// As they redo: selection before (nothing), version +1, batch start, the command, batch end,
// version kept, selection after.
void BracketedCommand::redo()
{
    EditCommandAccess::setVersion(m_model, m_version + 1);
    openEditBatch(m_model);
    m_command->redo();
    closeEditBatch(m_model, m_index);
    // The version is captured only on the first redo, after the wrapped command and the batch
    // close have run; e.g. opened at 7 and left at 8, every later redo ends at 8 and every undo at
    // 7.
    if (!m_closed) {
        m_closed = true;
        m_keptVersion = m_model->version();
    }
    EditCommandAccess::setVersion(m_model, m_keptVersion);
    select();
}

void BracketedCommand::select()
{
    if (m_index.isValid() && m_model->tableModel().listener())
        m_model->tableModel().listener()->onPipeSelectionChanged(uint16_t(m_index.row()), uint16_t(m_index.column()));
}
