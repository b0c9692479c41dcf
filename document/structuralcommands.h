#pragma once

// The undo commands that change the shape of the pipelines: adding a pipe (as a new pipeline or
// into a row), removing one pipe, and moving a pipe or a whole row. Besides the stores they keep
// the document's item-model face consistent (rows and columns announced, persistent indexes kept
// on their cells), carry a moved pipe's mappings along, keep the properties panel's state of a
// removed pipe for its undo, and hand the comment map to the hub whenever a row change re-keyed
// the comments.
//
// Redo runs the edit through the row table's primitives; undo writes back exactly the bytes the
// last redo changed (StoreDelta), so a pipe comes back in its old slot, list position and order
// with its mappings in their old records, and comments under their old keys. Each command holds a
// non-owning pointer to the document. GUI thread only.

#include "document/midipipelinetablemodel.h"
#include "document/storedelta.h"

#include "pipecore/midimappings.h"
#include "pipecore/pipe.h"

#include <QByteArray>
#include <QList>
#include <QModelIndex>
#include <QModelIndexList>
#include <QUndoCommand>

#include <cstdint>
#include <vector>

class PipelineModel;

class AddNewPipeCommand : public QUndoCommand
{
public:
    // A source pipe makes a new pipeline at the index's row, except a generator dropped into an
    // existing row (valid index, column above 0, an existing row), which becomes its modifier form
    // there. Any other pipe goes into the row at the index's cell. fixPort lets an Output take the
    // first allowed virtual port instead of being marked broken.
    AddNewPipeCommand(PipelineModel *model, const pipe_t &pipe, const QModelIndex &index, bool fixPort);
    ~AddNewPipeCommand() override;

    void undo() override;
    void redo() override;

    // Whether the pipe starts a new pipeline row when added at the index of a table of `rows` rows.
    static bool isNewPipelineRow(const pipe_t &pipe, const QModelIndex &index, int rows);
    // A generator source turned into its modifier form for a place inside a row.
    static pipe_t adaptPipeForPosition(const pipe_t &pipe);

    bool isNewRow() const { return m_newRow; }
    QModelIndex targetIndex() const { return m_index; }

private:
    void insertIntoRow();

    PipelineModel *m_model;
    pipe_t m_pipe;
    QModelIndex m_index;
    QList<MidiMappings::param_info_t> m_savedMappings;
    bool m_newRow;
    bool m_fixPort;
    QByteArray m_savedState;
    bool m_hasSavedState = false;
    // What the last redo did, so that undo takes back exactly that.
    pipe_id_t m_insertedId = 0;
    StoreDelta m_delta;
};

class RemovePipeCommand : public QUndoCommand
{
public:
    // The pipe at the index; a head goes with its row.
    RemovePipeCommand(PipelineModel *model, const QModelIndex &index);
    ~RemovePipeCommand() override;

    void undo() override;
    void redo() override;

private:
    PipelineModel *m_model;
    pipe_t m_pipe = {};
    std::vector<MidiPipelineTableModel::PipeMapping> m_savedMappings;
    QModelIndex m_index;
    QModelIndexList m_persistentIndexes; // only inside one redo or undo
    uint16_t m_rowPipeCount = 0;         // only inside one redo or undo
    pipe_id_t m_pipeId = 0;              // 0: the last redo found no pipe and changed nothing
    QByteArray m_savedState;
    bool m_hasSavedState = false;
    StoreDelta m_delta;
};

// Moves the pipe at `from` to the cell `to` (counted in the row after the pipe is taken out), or,
// when `from` is in column 0, the whole row to row `to`. A moved pipe gets a new id; its mappings
// go with it.
class MovePipeCommand : public QUndoCommand
{
public:
    MovePipeCommand(PipelineModel *model, const QModelIndex &from, const QModelIndex &to);
    ~MovePipeCommand() override;

    void undo() override;
    void redo() override;

private:
    bool movesRow() const;

    PipelineModel *m_model;
    MidiPipelineTableModel *m_table;
    QModelIndex m_from;
    QModelIndex m_to;
    bool m_moved = false;    // the last redo moved a pipe to `to`
    bool m_rowMoved = false; // the last redo moved the row (and announced it)
    StoreDelta m_delta;
};
