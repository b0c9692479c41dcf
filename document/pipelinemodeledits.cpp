// The document's edit bracket and the edit operations on pipes, rows, comments and port names.
// Each operation is one undo step; the commands it pushes are in editbracketcommands.h,
// structuralcommands.h, commentcommands.h and parametercommands.h.

#include "document/pipelinemodel.h"

#include "document/commentcommands.h"
#include "document/editbracketcommands.h"
#include "document/iduplicatecornercasehandler.h"
#include "document/mappingcommands.h"
#include "document/parametercommands.h"
#include "document/structuralcommands.h"

#include "uicommon/dialogs.h"
#include "uicommon/mainwindow.h"

#include "pipecore/records_basic.h"

#include <QMainWindow>
#include <QUndoStack>

#include <algorithm>
#include <vector>

void PipelineModel::pushCommand(QUndoCommand *command)
{
    if (m_undoStack) {
        m_undoStack->push(command);
        return;
    }
    command->redo();
    delete command;
}

// ---- the bracket --------------------------------------------------------------------------------

void PipelineModel::beginEdit(const QModelIndex &selection)
{
    if (m_undoStack)
        m_undoStack->beginMacro(QString());
    const int outer = m_editNesting++;
    if (outer == 0 && selection.isValid())
        pushCommand(new PipeSelectionChangingCommand(&m_table, selection, true));
    pushCommand(new VersionChangeCommand(this, false));
    pushCommand(new PipeChangingCommand(this, true, selection));
}

void PipelineModel::endEdit(const QModelIndex &selection)
{
    pushCommand(new PipeChangingCommand(this, false, selection));
    pushCommand(new VersionChangeCommand(this, true));
    const int outer = m_editNesting--;
    if (outer == 1 && selection.isValid())
        pushCommand(new PipeSelectionChangingCommand(&m_table, selection, false));
    if (m_undoStack)
        m_undoStack->endMacro();
}

// ---- pipes and rows -----------------------------------------------------------------------------

QModelIndex PipelineModel::addPipe(const pipe_t &pipe, const QModelIndex &at, bool fixPort)
{
    if (!isEditAllowed(EDIT_ADD_PIPE, true, at))
        return {};
    const QModelIndex target = at.isValid() ? at : index(rowCount() - 1, 0);
    beginEdit({});
    pushCommand(new AddNewPipeCommand(this, pipe, target, fixPort));
    endEdit(target);
    return target;
}

void PipelineModel::removePipe(const QModelIndex &index)
{
    if (!isEditAllowed(EDIT_CHANGE, true, index))
        return;
    beginEdit(index);
    if (index.column() != 0) {
        pushCommand(new RemovePipeCommand(this, index));
    } else {
        // The whole pipeline, from its last pipe to its head, so the row goes with the head.
        const int row = index.row();
        for (int column = m_table.rowPipeCount(row); column >= 1; --column) {
            if (m_table.pipeIdAt(column - 1, row) == 0)
                break;
            pushCommand(new RemovePipeCommand(this, this->index(row, column - 1)));
        }
    }
    endEdit({});
}

void PipelineModel::movePipe(const QModelIndex &from, const QModelIndex &to)
{
    if (!isEditAllowed(EDIT_MOVE, true, from))
        return;
    const int rows = m_table.rowCount();
    if (rows == 0 || !from.isValid() || from.row() >= rows)
        return; // nothing there to move
    if (!to.isValid() && from.row() == rows - 1)
        return;
    const bool pipeMove = from.column() != 0;
    if (pipeMove && m_table.pipeIdAt(from.column(), from.row()) == 0)
        return;

    int row = to.isValid() ? to.row() : rows - 1;
    int column = to.isValid() ? to.column() : from.column();
    // Within one row the target is counted after the pipe is taken out.
    if (from.row() == row && from.column() < column)
        --column;
    row = std::min(row, rows - 1);
    column = std::min<int>(column, m_table.rowPipeCount(row));
    const QModelIndex target = index(row, column);
    if (!target.isValid() || target == from)
        return;

    if (pipeMove) {
        // A pipe needs a place behind a pipe of a pipeline: taken out first and inserted nowhere,
        // it would be lost together with its mappings.
        if (m_table.rowKind(row) != MidiPipelineTableModel::ROW_PIPELINE || column == 0)
            return;
        std::vector<pipe_id_t> chain;
        for (int c = 0; c < m_table.rowPipeCount(row); ++c) {
            if (!(row == from.row() && c == from.column()))
                chain.push_back(m_table.pipeIdAt(c, row));
        }
        if (chain.empty())
            return;
        const pipe_t &behind = m_pipes.pipe(chain[std::min<size_t>(size_t(column - 1), chain.size() - 1)]);
        const uint8_t type = pipe_get_type(&behind);
        if (type == PIPE_TYPE_EMPTY || type == PIPE_TYPE_OUTPUT)
            return; // nothing may follow an Output
    }

    beginEdit(from);
    pushCommand(new MovePipeCommand(this, from, target));
    endEdit(target);
}

void PipelineModel::duplicatePipeline(int row, bool withMappings)
{
    if (!isEditAllowed(EDIT_ADD_PIPE, true, {}))
        return;
    const uint16_t needed = m_table.rowPipeCount(row);
    const uint16_t capacity = pipeHeap().capacity();
    if (needed + pipeCount() > capacity) {
        // Once the free slots are used up each further addPipe is refused, so a yes copies only
        // the first free-count pipes.
        if (!m_duplicateHandler || !m_duplicateHandler->askDuplicateCount(pipeHeap().freeCount(), needed))
            return;
    }
    if (m_table.rowKind(row) != MidiPipelineTableModel::ROW_PIPELINE || m_table.pipeIdAt(0, row) == 0)
        return;

    // The source row stays where it is (the copy goes below it), but its pipes are taken first.
    struct Source
    {
        pipe_t record;
        std::vector<MidiPipelineTableModel::PipeMapping> mappings;
    };
    std::vector<Source> sources;
    for (int column = 0; column < needed; ++column) {
        const pipe_id_t id = m_table.pipeIdAt(column, row);
        if (id == 0)
            break;
        sources.push_back({m_pipes.pipe(id), {}});
        if (withMappings)
            sources.back().mappings = m_table.mappingsOfPipe(id);
    }

    beginEdit({});
    int free = m_mappings.freeCount();
    int skipped = 0;
    QModelIndex first;
    for (size_t column = 0; column < sources.size(); ++column) {
        const QModelIndex cell = addPipe(sources[column].record, index(row + 1, int(column)), true);
        if (!cell.isValid())
            break; // no slot left: every later pipe would be refused too
        if (!first.isValid())
            first = cell;
        for (const MidiPipelineTableModel::PipeMapping &mapping : sources[column].mappings) {
            if (free == 0) {
                ++skipped;
                continue;
            }
            pushCommand(new MapCommand(&m_table, cell, mapping.key, mapping.mapping, 0));
            --free;
        }
    }
    if (first.isValid())
        emit pipeChanged(first);
    endEdit({});

    if (withMappings && skipped > 0) {
        showWarning(mainWindow(), QStringLiteral("Warning!"),
                    QStringLiteral("Out of mappings memory! %1 mapping%2 couldn't be set.")
                        .arg(skipped)
                        .arg(skipped >= 2 ? QStringLiteral("s") : QString()));
    }
}

bool PipelineModel::moveRow(int from, int to)
{
    const bool rekeyed = m_table.moveRow(from, to);
    if (rekeyed && m_sync)
        m_sync->writeAnnotations(m_table.comments());
    return rekeyed;
}

// ---- comments -----------------------------------------------------------------------------------

void PipelineModel::addComment(const QModelIndex &at, const QString &text, bool after)
{
    uint16_t key = 0;
    if (text.isEmpty() || !m_table.freeCommentKey(at.row(), after, &key))
        return;
    beginEdit({});
    pushCommand(new AddCommentCommand(this, at, text, after));
    endEdit({});
}

void PipelineModel::removeComment(const QModelIndex &index)
{
    if (m_table.rowKind(index.row()) != MidiPipelineTableModel::ROW_COMMENT)
        return;
    beginEdit({});
    pushCommand(new RemoveCommentCommand(this, index));
    endEdit({});
}

bool PipelineModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || m_table.rowKind(index.row()) != MidiPipelineTableModel::ROW_COMMENT)
        return false;
    const QString text = value.toString();
    if (text == m_table.commentText(index.row()))
        return false;
    beginEdit({});
    if (text.isEmpty())
        pushCommand(new RemoveCommentCommand(this, index));
    else
        pushCommand(new SetCommentCommand(this, index, text));
    endEdit({});
    return true;
}

void PipelineModel::deleteAllAnnotations()
{
    if (!isEditAllowed(EDIT_CHANGE, true, {}))
        return;
    beginEdit({});
    // Each removal takes its row away at once, so the same row number is looked at again.
    for (int row = 0; row < rowCount();) {
        const int comments = commentCount();
        if (m_table.rowKind(row) == MidiPipelineTableModel::ROW_COMMENT)
            pushCommand(new RemoveCommentCommand(this, index(row, 0)));
        if (commentCount() == comments)
            ++row;
    }
    endEdit({});
}

// ---- port names ---------------------------------------------------------------------------------

void PipelineModel::setPortNames(int set, const PortNameSet &names, bool undoable)
{
    if (set != PRESET_NAMES && set != DEFAULT_NAMES)
        return;
    if (!undoable) {
        applyPortNames(set, names);
        return;
    }
    beginEdit({});
    pushCommand(new SetPortNamesCommand(this, set, names));
    endEdit({});
}
