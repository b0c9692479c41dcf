#pragma once

// The three bookkeeping commands of the edit bracket (PipelineModel::beginEdit / endEdit), which
// surround an edit's own commands inside one undo macro:
//
//   [selection before]  version +1  batch start  ...edit...  batch end  version kept  [selection after]
//
// None carries a text, none merges; each holds a non-owning pointer to the document or its row
// table, so the undo stack must be cleared before the document goes. GUI thread only.

#include "pipecore/pipe.h"

#include <QModelIndex>
#include <QUndoCommand>

#include <cstddef>
#include <cstdint>
#include <memory>

class MidiPipelineTableModel;
class PipelineModel;

// The document version: the version at construction + 1 on redo (keep = false), the version at
// construction itself on redo with keep = true, and the version at construction on undo. So one
// bracket level counts 1 and undo goes back to where the edit started.
class VersionChangeCommand : public QUndoCommand
{
public:
    VersionChangeCommand(PipelineModel *model, bool keep);
    ~VersionChangeCommand() override;

    void undo() override;
    void redo() override;

private:
    PipelineModel *m_model;
    size_t m_version;
    bool m_keep;
};

// The batch's two ends: the change batch of the pipe store opened, and closed with the pipe at a
// valid index reported changed (to the row table's listener and as dataChanged).
void openEditBatch(PipelineModel *model);
void closeEditBatch(PipelineModel *model, const QModelIndex &index);

// One change batch of the document's pipe store around an edit: the "before" command opens it on
// redo and closes it on undo, the "after" command the other way round, so batches pair up and nest
// whoever runs the macro (the hub synchroniser sends its queue when the outermost batch closes).
// Whenever it closes a batch and its index is valid, the pipe at that cell is reported changed.
class PipeChangingCommand : public QUndoCommand
{
public:
    PipeChangingCommand(PipelineModel *model, bool before, const QModelIndex &index);
    ~PipeChangingCommand() override;

    void undo() override;
    void redo() override;

private:
    void openBatch();
    void closeBatch();

    PipelineModel *m_model;
    bool m_before;
    QModelIndex m_index;
};

// The selection around an outermost edit: redo of the "after" command selects the cell that
// endEdit named, undo of the "before" command the cell that beginEdit named.
class PipeSelectionChangingCommand : public QUndoCommand
{
public:
    PipeSelectionChangingCommand(MidiPipelineTableModel *table, const QModelIndex &index, bool before);
    ~PipeSelectionChangingCommand() override;

    void undo() override;
    void redo() override;

private:
    void select();

    MidiPipelineTableModel *m_table;
    uint16_t m_row;
    uint16_t m_column;
    bool m_valid;
    bool m_before;
};

// One outermost edit bracket with a valid selection around one command, as one command: what the
// bracket's macro would hold (selection before, version +1, batch start, the command, batch end,
// version kept, selection after) run in that order on redo and backwards on undo, the way the undo
// stack runs the macro, without seven commands and a macro per step (an imported preset makes one
// such step per mapping). The first redo is the push.
class BracketedCommand : public QUndoCommand
{
public:
    BracketedCommand(PipelineModel *model, const QModelIndex &selection, std::unique_ptr<QUndoCommand> command);
    ~BracketedCommand() override;

    void undo() override;
    void redo() override;

private:
    void select();

    PipelineModel *m_model;
    QModelIndex m_index;
    std::unique_ptr<QUndoCommand> m_command;
    size_t m_version;          // when the bracket opened
    size_t m_keptVersion = 0;  // when it closed (the first redo)
    bool m_closed = false;
};
