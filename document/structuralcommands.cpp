/*
 * Implements the three structural undo commands on the row table's primitives, with helpers for
 * notifying the table's listener, announcing cells, repointing persistent indexes, and carrying
 * mappings and properties-panel state across an id change. Every redo takes a StoreImage before it
 * edits and keeps StoreDelta::between that image and the result. Undo reverts that delta inside
 * the same kind of item-model announcement the redo made. Changes inside one row are wrapped in
 * layoutAboutToBeChanged/layoutChanged, and persistent indexes are read and repointed between the
 * two signals. Mappings and panel state are taken out before a pipe goes and given back under
 * whatever id it gets when it returns.
 */
#include "document/structuralcommands.h"

#include "document/editcommandaccess.h"
#include "document/ipipepropertiesstatestore.h"
#include "document/midipipelinetablemodel.h"
#include "document/pipelinemodel.h"

#include "pipecore/records_basic.h"

namespace {

// The listener may be null; both report helpers then skip the call.
MidiPipelineTableModel::IListener *listenerOf(PipelineModel *model)
{
    return model->tableModel().listener();
}

void reportChanged(PipelineModel *model, int row, int column)
{
    // Row and column are passed in the listener's 16-bit form.
    if (MidiPipelineTableModel::IListener *listener = listenerOf(model))
        listener->onPipeChanged(uint16_t(row), uint16_t(column));
}

void reportSelected(PipelineModel *model, int row, int column)
{
    if (MidiPipelineTableModel::IListener *listener = listenerOf(model))
        listener->onPipeSelectionChanged(uint16_t(row), uint16_t(column));
}

// dataChanged for the cell as the document has it now (an edit may have narrowed the table).
void announceCell(PipelineModel *model, int row, int column)
{
    // The index is taken after the edit, so a cell the table no longer has yields an invalid index
    // and no dataChanged is emitted.
    const QModelIndex cell = model->index(row, column);
    if (cell.isValid())
        emit model->dataChanged(cell, cell, {});
}

void writeCommentsToHub(PipelineModel *model)
{
    // Without a hub (null sync) the comment map is not written anywhere.
    if (ISync *sync = model->sync())
        sync->writeAnnotations(model->comments());
}

void changePersistent(PipelineModel *model, const QModelIndexList &from, const QModelIndexList &to)
{
    // An empty list means no persistent index was affected, so the model is not called at all.
    if (!from.isEmpty())
        EditCommandAccess::changePersistentIndexList(model, from, to);
}

// Persistent indexes after a change inside one row: in that row an index at `dropped` (-1: none)
// becomes invalid and one whose column lies in [from, to) moves by `shift`.
void repointInRow(PipelineModel *model, const QModelIndexList &saved, int row, int from, int to, int shift,
                  int dropped)
{
    // A zero shift moves nothing and to < from is an empty range. Example: removing column 2 from
    // a row of 5 gives from 3, to 5, shift -1, dropped 2, so an index at column 2 becomes invalid
    // and indexes at 3 and 4 move to 2 and 3.
    if (shift == 0 || to < from)
        return;
    QModelIndexList before;
    QModelIndexList after;
    for (const QModelIndex &index : saved) {
        if (index.row() != row)
            continue;
        if (index.column() == dropped) {
            before << index;
            after << QModelIndex();
        } else if (index.column() >= from && index.column() < to) {
            before << index;
            after << model->index(row, index.column() + shift);
        }
    }
    changePersistent(model, before, after);
}

// Persistent indexes after a pipe moved from cell p to cell q.
void repointAfterMove(PipelineModel *model, const QModelIndexList &saved, const QModelIndex &p, const QModelIndex &q)
{
    // If either cell is invalid, no index is repointed.
    if (!p.isValid() || !q.isValid())
        return;
    QModelIndexList before;
    QModelIndexList after;
    auto move = [&](const QModelIndex &index, int row, int column) {
        before << index;
        after << model->index(row, column);
    };
    for (const QModelIndex &r : saved) {
        // Within one row, q is counted after the pipe is taken out. For p=1, q=3, index 1 goes to
        // 3 and indexes 2 and 3 close up to 1 and 2. For p=3, q=1, index 3 goes to 1 and indexes 1
        // and 2 open up to 2 and 3.
        if (p.row() == q.row()) {
            if (r.row() != p.row())
                continue;
            if (r.column() == p.column())
                move(r, q.row(), q.column());
            else if (p.column() < q.column() && r.column() > p.column() && r.column() <= q.column())
                move(r, r.row(), r.column() - 1);
            else if (p.column() >= q.column() && r.column() >= q.column() && r.column() < p.column())
                move(r, r.row(), r.column() + 1);
            continue;
        }
        // Across rows, the cells after p close up by one in p's row, and the cells at or after q
        // open up by one in q's row.
        if (r.row() == p.row() && r.column() == p.column())
            move(r, q.row(), q.column());
        else if (r.row() == p.row() && r.column() > p.column())
            move(r, r.row(), r.column() - 1);
        else if (r.row() == q.row() && r.column() >= q.column())
            move(r, r.row(), r.column() + 1);
    }
    changePersistent(model, before, after);
}

// Each saved key and mapping is added again under the pipe's current id, so the mappings follow a
// pipe that came back with a new id.
void readdMappings(MidiMappings &mappings, pipe_id_t id, const QList<MidiMappings::param_info_t> &saved)
{
    for (const MidiMappings::param_info_t &info : saved)
        mappings.addMapping(nullptr, id, info.key, info.mapping);
}

// Each mapping is removed by its key and the index recorded in its info.
void removeMappings(MidiMappings &mappings, const std::vector<MidiMappings::param_info_t> &infos)
{
    for (const MidiMappings::param_info_t &info : infos)
        mappings.removeMapping(info.key, info.index);
}

// Keeps the properties panel's state of a pipe that leaves, and makes the store forget it.
void takeState(PipelineModel *model, pipe_id_t id, QByteArray *state, bool *hasState)
{
    // With id 0 or no store, *state and *hasState are left as they were.
    IPipePropertiesStateStore *store = model->pipeStateStore();
    if (id == 0 || !store)
        return;
    *state = store->state(id);
    *hasState = true;
    store->clearState(id);
}

// Gives a pipe that arrives the state kept for it, or a clean one.
void giveState(PipelineModel *model, pipe_id_t id, const QByteArray &state, bool hasState)
{
    IPipePropertiesStateStore *store = model->pipeStateStore();
    if (id == 0 || !store)
        return;
    // Without kept state, clearState makes sure the arriving id starts with nothing the store may
    // still hold for it.
    if (hasState)
        store->setState(id, state);
    else
        store->clearState(id);
}

} // namespace

// ---- AddNewPipeCommand --------------------------------------------------------------------------

bool AddNewPipeCommand::isNewPipelineRow(const pipe_t &pipe, const QModelIndex &index, int rows)
{
    // A non-source never starts a row, and a non-generator source always does. A generator source
    // joins a row only when the index is valid, past column 0 and inside the table. With rows=3,
    // index (1,2) gives false and index (5,2) gives true.
    if (!pipe.isSource())
        return false;
    return !(pipe.isGeneratorType() && index.isValid() && index.column() != 0 && index.row() < rows);
}

pipe_t AddNewPipeCommand::adaptPipeForPosition(const pipe_t &pipe)
{
    // Only generator sources are changed, on a copy; any other pipe is returned as given.
    pipe_t adapted = pipe;
    if (adapted.isGeneratorType() && adapted.isSource())
        pipe_set_modifier_flag(&adapted, 1); // a CC LFO becomes an LFO Modifier, flags kept
    return adapted;
}

AddNewPipeCommand::AddNewPipeCommand(PipelineModel *model, const pipe_t &pipe, const QModelIndex &index, bool fixPort)
    : m_model(model), m_pipe(pipe), m_index(index), m_fixPort(fixPort)
{
    // The row count is read once, here. A new pipeline is aimed at column 0 of the index's row
    // whatever column was given.
    m_newRow = isNewPipelineRow(pipe, index, model->tableModel().rowCount());
    if (m_newRow)
        m_index = model->index(index.row(), 0);
    else
        m_pipe = adaptPipeForPosition(pipe);
}

AddNewPipeCommand::~AddNewPipeCommand() = default;

void AddNewPipeCommand::redo()
{
    // Reset first, so that undo can tell a redo that inserted nothing.
    m_insertedId = 0;
    m_delta = StoreDelta();
    if (!m_index.isValid())
        return;
    const StoreImage before = StoreImage::capture(*m_model);
    MidiPipelineTableModel &table = m_model->tableModel();
    const int row = m_index.row();
    const int column = m_index.column();

    if (m_newRow) {
        // A row is announced only when it can come: a free slot (a row index is always free while
        // a slot is).
        if (table.pipeHeap().firstFreeSlot() == 0 || table.pipeHeap().freeCount() == 0)
            return;
        EditCommandAccess::beginInsertRows(m_model, row, row);
        // The table places the new pipeline itself. findPipe then locates its row and moveRow
        // brings it to the requested row, all inside one insert-rows announcement.
        m_insertedId = table.insertPipeline(0, pipe_get_type(&m_pipe), pipe_get_bypass(&m_pipe), m_pipe.bytes);
        uint16_t at = 0;
        uint16_t ignored = 0;
        if (m_insertedId != 0 && table.findPipe(m_insertedId, &at, &ignored))
            m_model->moveRow(at, row);
        EditCommandAccess::endInsertRows(m_model);
    } else {
        insertIntoRow();
    }

    // The insertion is reported after the structural signals. Only an in-row insert also gets
    // dataChanged, because a new row was already announced as inserted.
    reportChanged(m_model, row, column);
    if (!m_newRow)
        announceCell(m_model, row, column);
    // This delta is exactly what undo reverts.
    m_delta = StoreDelta::between(before, *m_model);
}

void AddNewPipeCommand::insertIntoRow()
{
    MidiPipelineTableModel &table = m_model->tableModel();
    const int row = m_index.row();
    const int column = m_index.column();
    pipe_t record = m_pipe;
    // Output ports are settled before insertion. With fixPort and an allowed port, the port
    // becomes `found`. Otherwise the pipe is marked broken when the port is not allowed or `found`
    // differs. Example: requested 2, found 3, allowed, fixPort false gives a broken pipe on port
    // 2.
    if (pipe_get_type(&record) == PIPE_TYPE_OUTPUT) {
        const port_t requested = io_get_port(&record);
        port_t found = PIPE_NO_PORT;
        const bool allowed = table.chooseOutputPort(requested, row, &found);
        if (m_fixPort && allowed)
            io_set_port(&record, found);
        else if (!allowed || found != requested)
            pipe_set_broken(&record, 1); // the hub does not run a pipe that would close a loop
    }
    // The insertion is announced as a column even when it is refused (column 0, no pipeline row):
    // views re-read the row either way.
    EditCommandAccess::beginInsertColumns(m_model, column, column);
    m_insertedId = table.insertPipeAt(row, column, record, false);
    EditCommandAccess::endInsertColumns(m_model);
    // Id 0 means the table refused the pipe, so there is no id to give mappings or state to.
    if (m_insertedId == 0)
        return;
    // On the first redo the list is empty and m_hasSavedState is false, so this only clears any
    // stored state. After an undo it restores what that undo took.
    readdMappings(m_model->mappings(), m_insertedId, m_savedMappings);
    giveState(m_model, m_insertedId, m_savedState, m_hasSavedState);
}

void AddNewPipeCommand::undo()
{
    // An invalid index never changed anything. A new-row redo that got no id has no row to remove,
    // while an in-row redo is always answered with a column removal, matching its column
    // announcement.
    if (!m_index.isValid() || (m_newRow && m_insertedId == 0))
        return;
    const int row = m_index.row();
    const int column = m_index.column();
    if (m_newRow)
        EditCommandAccess::beginRemoveRows(m_model, row, row);
    else
        EditCommandAccess::beginRemoveColumns(m_model, column, column);

    if (m_insertedId != 0) {
        // State and mappings are taken before the revert, while the pipe still exists under
        // m_insertedId.
        takeState(m_model, m_insertedId, &m_savedState, &m_hasSavedState);
        // Mappings that target the new pipe go with it and come back with the next redo.
        const std::vector<MidiMappings::param_info_t> infos = m_model->mappings().paramInfos(m_insertedId);
        m_savedMappings = QList<MidiMappings::param_info_t>(infos.begin(), infos.end());
        removeMappings(m_model->mappings(), infos);
        // The revert writes back the bytes the last redo changed.
        m_delta.revert(*m_model);
    }

    if (m_newRow)
        EditCommandAccess::endRemoveRows(m_model);
    else
        EditCommandAccess::endRemoveColumns(m_model);
}

// ---- RemovePipeCommand --------------------------------------------------------------------------

RemovePipeCommand::RemovePipeCommand(PipelineModel *model, const QModelIndex &index) : m_model(model), m_index(index)
{
}

RemovePipeCommand::~RemovePipeCommand() = default;

void RemovePipeCommand::redo()
{
    MidiPipelineTableModel &table = m_model->tableModel();
    const int row = m_index.row();
    const int column = m_index.column();
    m_delta = StoreDelta();
    // pipeIdAt takes (column, row), while removePipeAt takes (row, column).
    m_pipeId = table.pipeIdAt(column, row);
    if (m_pipeId == 0)
        return; // no pipe at the cell: nothing to remove, nothing to announce
    // The copy's source flag later picks undo's path: a row insert or an in-row restore.
    m_pipe = *table.pipe(m_pipeId);
    m_savedMappings = table.mappingsOfPipe(m_pipeId);
    takeState(m_model, m_pipeId, &m_savedState, &m_hasSavedState);
    const StoreImage before = StoreImage::capture(*m_model);

    // A source is its row's head, so removing it removes the whole row.
    if (m_pipe.isSource()) {
        EditCommandAccess::beginRemoveRows(m_model, row, row);
        table.removePipeAt(row, column);
        EditCommandAccess::endRemoveRows(m_model);
    } else {
        emit m_model->layoutAboutToBeChanged();
        // The count before removal is the end of the range of indexes that shift left.
        m_rowPipeCount = table.rowPipeCount(row);
        // Persistent indexes are read between the two layout signals, where
        // changePersistentIndexList may be used.
        m_persistentIndexes = EditCommandAccess::persistentIndexList(m_model);
        table.removePipeAt(row, column);
        repointInRow(m_model, m_persistentIndexes, row, column + 1, m_rowPipeCount, -1, column);
        m_persistentIndexes.clear();
        m_rowPipeCount = 0;
        emit m_model->layoutChanged();
        // If a following pipe slid into the emptied cell, it becomes the selection.
        if (table.pipeIdAt(column, row) != 0)
            reportSelected(m_model, row, column);
    }

    m_delta = StoreDelta::between(before, *m_model);
    // A head's removal re-keys the comments that stood behind its row.
    if (m_delta.commentsChanged())
        writeCommentsToHub(m_model);
}

void RemovePipeCommand::undo()
{
    // The last redo removed nothing, so there is nothing to restore.
    if (m_pipeId == 0)
        return;
    MidiPipelineTableModel &table = m_model->tableModel();
    const int row = m_index.row();
    const int column = m_index.column();

    // For a head, the row is restored inside insert-rows so views read the restored row at
    // endInsertRows; the selection is reported only after that.
    if (m_pipe.isSource()) {
        EditCommandAccess::beginInsertRows(m_model, row, row);
        m_delta.revert(*m_model);
        giveState(m_model, m_pipeId, m_savedState, m_hasSavedState);
        reportChanged(m_model, row, column);
        EditCommandAccess::endInsertRows(m_model);
        reportSelected(m_model, row, column);
        return;
    }

    // The count before the revert is the row's size without the pipe, which is the end of the
    // range that shifts right.
    m_rowPipeCount = table.rowPipeCount(row);
    emit m_model->layoutAboutToBeChanged();
    m_persistentIndexes = EditCommandAccess::persistentIndexList(m_model);
    m_delta.revert(*m_model);
    giveState(m_model, m_pipeId, m_savedState, m_hasSavedState);
    reportChanged(m_model, row, column);
    // Indexes from the restored column onward move right by one and none is invalidated.
    repointInRow(m_model, m_persistentIndexes, row, column, m_rowPipeCount, +1, -1);
    m_persistentIndexes.clear();
    m_rowPipeCount = 0;
    emit m_model->layoutChanged();
}

// ---- MovePipeCommand ----------------------------------------------------------------------------

MovePipeCommand::MovePipeCommand(PipelineModel *model, const QModelIndex &from, const QModelIndex &to)
    : m_model(model), m_table(&model->tableModel()), m_from(from), m_to(to)
{
}

MovePipeCommand::~MovePipeCommand() = default;

bool MovePipeCommand::movesRow() const
{
    // Only a pipe in column 0 moves a whole row, and only to a different row with both rows inside
    // the table.
    const int rows = m_table->rowCount();
    return m_from.column() == 0 && m_from.row() != m_to.row() && m_from.row() >= 0 && m_from.row() < rows &&
           m_to.row() >= 0 && m_to.row() < rows;
}

void MovePipeCommand::redo()
{
    m_moved = false;
    const StoreImage before = StoreImage::capture(*m_model);
    // Qt's beginMoveRows counts the destination before the move, so moving down names the row past
    // the target. Moving 1 to 3 gives 4, and 3 to 1 gives 1. A false result leaves m_rowMoved
    // false and nothing is moved.
    const int destination = m_from.row() < m_to.row() ? m_to.row() + 1 : m_to.row();
    m_rowMoved = movesRow() && EditCommandAccess::beginMoveRows(m_model, m_from.row(), destination);

    // This path never moves a row, because movesRow needs column 0.
    if (m_from.column() != 0) {
        emit m_model->layoutAboutToBeChanged();
        const QModelIndexList saved = EditCommandAccess::persistentIndexList(m_model);
        // With no pipe at `from`, nothing moves, but the cells are still announced and the layout
        // signals still pair up.
        const pipe_id_t id = m_table->pipeIdAt(m_from.column(), m_from.row());
        if (id != 0) {
            MidiMappings &mappings = m_model->mappings();
            const std::vector<MidiMappings::param_info_t> infos = mappings.paramInfos(id);
            // The mappings are copied before removal, because the reinserted pipe gets a new id.
            const QList<MidiMappings::param_info_t> carried(infos.begin(), infos.end());
            // The record is copied before removePipeAt takes it out of the table.
            const pipe_t copy = *m_table->pipe(id);
            m_table->removePipeAt(m_from.row(), m_from.column());
            pipe_id_t newId = m_table->insertPipeAt(m_to.row(), m_to.column(), copy, false);
            if (newId != 0) {
                readdMappings(mappings, newId, carried);
                reportChanged(m_model, m_to.row(), m_to.column());
                m_moved = true;
            } else {
                // The target refused the pipe: it goes back where it was, mappings and all, rather
                // than being lost.
                newId = m_table->insertPipeAt(m_from.row(), m_from.column(), copy, false);
                if (newId != 0)
                    readdMappings(mappings, newId, carried);
            }
        }
        // Both cells are announced whether or not the move succeeded.
        announceCell(m_model, m_from.row(), m_from.column());
        announceCell(m_model, m_to.row(), m_to.column());
        // After the fallback the pipe sits in its old cell, so the indexes stay where they are.
        if (m_moved)
            repointAfterMove(m_model, saved, m_from, m_to);
        emit m_model->layoutChanged();
    } else if (m_rowMoved) {
        // The row move happens between beginMoveRows and the endMoveRows below.
        m_model->moveRow(m_from.row(), m_to.row());
    }

    if (m_rowMoved)
        EditCommandAccess::endMoveRows(m_model);
    m_delta = StoreDelta::between(before, *m_model);
}

void MovePipeCommand::undo()
{
    // This is the inverse of redo's destination: undoing 1→3 moves row 3 to 1 (destination 1), and
    // undoing 3→1 moves row 1 to 3 (destination 4).
    const int destination = m_to.row() < m_from.row() ? m_from.row() + 1 : m_from.row();
    // Undo announces a row move only when the redo moved one.
    const bool announced = m_rowMoved && EditCommandAccess::beginMoveRows(m_model, m_to.row(), destination);

    if (m_from.column() != 0) {
        emit m_model->layoutAboutToBeChanged();
        const QModelIndexList saved = EditCommandAccess::persistentIndexList(m_model);
        // The revert restores the bytes the redo changed, including the mappings' records.
        m_delta.revert(*m_model);
        if (m_moved)
            reportChanged(m_model, m_from.row(), m_from.column());
        announceCell(m_model, m_from.row(), m_from.column());
        announceCell(m_model, m_to.row(), m_to.column());
        // The move is repointed in reverse, from `to` back to `from`.
        if (m_moved)
            repointAfterMove(m_model, saved, m_to, m_from);
        emit m_model->layoutChanged();
    } else if (announced) {
        // The row order is restored inside the move announcement.
        m_delta.revert(*m_model);
        EditCommandAccess::endMoveRows(m_model);
    }
    // Both flags are cleared, so they describe only the next redo.
    m_moved = false;
    m_rowMoved = false;
}
