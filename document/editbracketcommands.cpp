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

void PipeChangingCommand::openBatch()
{
    m_model->pipes().beginChanges();
}

void PipeChangingCommand::closeBatch()
{
    m_model->pipes().endChanges();
    if (!m_index.isValid())
        return;
    const int row = m_index.row();
    const int column = m_index.column();
    if (MidiPipelineTableModel::IListener *listener = m_model->tableModel().listener())
        listener->onPipeChanged(uint16_t(row), uint16_t(column));
    // The cell as the document has it now; an edit may have taken its row away.
    const QModelIndex cell = m_model->index(row, column);
    if (cell.isValid())
        emit m_model->dataChanged(cell, cell, {});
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
    if (m_valid && m_table->listener())
        m_table->listener()->onPipeSelectionChanged(m_row, m_column);
}
