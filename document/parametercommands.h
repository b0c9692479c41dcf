#pragma once

// The undo commands of pipe parameters and port names. Parameter writes go through the row
// table's store editor, so the hub hears them through the pipe store's listener; their undo
// writes back exactly the bytes the last redo changed (StoreDelta: an Input returns to its place
// in its port's list, a pipe the routing marked broken loses the mark again). Port names go
// through the document's applyPortNames, which writes what differs to the hub. Non-owning pointers
// to the document and its row table. GUI thread only.

#include "document/pipelinemodel.h"
#include "document/storedelta.h"

#include "pipes/paramedit.h"

#include "pipecore/pipe.h"

#include <QModelIndex>
#include <QUndoCommand>

#include <cstdint>

class MidiPipelineTableModel;

// Replaces the whole record of a pipe (a parameter binding chosen in the picker).
class SelectParameterCommand : public QUndoCommand
{
public:
    SelectParameterCommand(PipelineModel *model, pipe_id_t pipeId, const pipe_t &oldPipe, const pipe_t &newPipe);
    ~SelectParameterCommand() override;

    void undo() override;
    void redo() override;

private:
    PipelineModel *m_model;
    pipe_id_t m_pipeId;
    pipe_t m_oldPipe;
    pipe_t m_newPipe;
    StoreDelta m_delta;
};

// Sets one parameter of the pipe at a cell. The old value, as the caller saw it, is read at
// construction from the record handed in, with the cell's pipe id as context; undo restores the
// stored bytes the redo changed.
class SetPipeParameterCommand : public QUndoCommand
{
public:
    SetPipeParameterCommand(PipelineModel *model, const QModelIndex &index, const pipe_t &pipe, ParamIndex parameter,
                            uint32_t value);
    ~SetPipeParameterCommand() override;

    void undo() override;
    void redo() override;

    uint32_t oldValue() const { return m_oldValue; }
    uint32_t newValue() const { return m_newValue; }

private:
    PipelineModel *m_model;
    MidiPipelineTableModel *m_table;
    QModelIndex m_index;
    uint32_t m_parameter;
    uint32_t m_newValue;
    uint32_t m_oldValue;
    StoreDelta m_delta;
};

// Moves an Input pipe to another port (its row is rebuilt onto the port's list). `parameter` is
// what paramChanged reports.
class SetInputPortCommand : public QUndoCommand
{
public:
    SetInputPortCommand(PipelineModel *model, const QModelIndex &index, ParamIndex parameter, port_t oldPort,
                        port_t newPort);
    ~SetInputPortCommand() override;

    void undo() override;
    void redo() override;

private:
    PipelineModel *m_model;
    MidiPipelineTableModel *m_table;
    QModelIndex m_index;
    uint32_t m_parameter;
    QModelIndex m_newIndex; // the pipe's cell after the last redo
    port_t m_newPort;
    port_t m_oldPort;
    StoreDelta m_delta;
};

// Applies 32 names to one port-name set (0 the preset's, 1 the hub's defaults); the old names are
// read at construction.
class SetPortNamesCommand : public QUndoCommand
{
public:
    SetPortNamesCommand(PipelineModel *model, int set, const PortNameSet &names);
    ~SetPortNamesCommand() override;

    void undo() override;
    void redo() override;

private:
    PipelineModel *m_model;
    uint8_t m_set;
    PortNameSet m_newNames;
    PortNameSet m_oldNames;
};
