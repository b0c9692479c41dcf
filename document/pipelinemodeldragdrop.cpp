// The document's drag-and-drop face: the payload of a drag, whether a drop is acceptable at a
// place, and the drop itself through the edit operations (a move within this document, a copy of
// anything else). Payloads may come from another process (dragpayloads.h decodes them by hand);
// a drop that canDropMimeData would refuse can still arrive, and then the edit operations apply
// their own limits.

#include "document/pipelinemodel.h"

#include "document/loomcratefilemimedata.h"
#include "document/mappingcommands.h"

#include "uicommon/dialogs.h"
#include "uicommon/mainwindow.h"

#include "pipecore/records_basic.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMap>
#include <QMimeData>

#include <algorithm>

// Combines this process's id with this object's address, so that a drag payload stamped with it
// can be matched to the document it came from. Every other document in this or another process
// gives a different value in practice.
int64_t PipelineModel::ownerId() const
{
    return int64_t(QCoreApplication::applicationPid()) ^ int64_t(reinterpret_cast<intptr_t>(this));
}

// Lists only the pipes and comment formats; the owner and mappings formats ride along in the same
// payload without being listed.
QStringList PipelineModel::mimeTypes() const
{
    return {kPipesFormat, kCommentFormat};
}

// ---- dragging -----------------------------------------------------------------------------------

QMimeData *PipelineModel::mimeData(const QModelIndexList &indexes) const
{
    // A null result means no drag starts. That happens when moving is not allowed or the view
    // passes no indexes.
    if (!isEditAllowed(EDIT_MOVE, true, {}) || indexes.isEmpty())
        return nullptr;
    const QModelIndex first = indexes.first();
    const int kind = data(first, RowKindRole).toInt();

    QModelIndexList cells = indexes;
    // The dragged cells become every cell of the row from column 0 up to rowPipeCount, stopping at
    // the first column whose pipe id is 0. For example, with pipes in columns 0 to 2 and a count
    // of 5, three cells are dragged.
    if (indexes.size() == 1 && first.column() == 0 && kind == MidiPipelineTableModel::ROW_PIPELINE) {
        // Dragging a source drags its whole pipeline.
        cells.clear();
        const int pipes = m_table.rowPipeCount(first.row());
        for (int column = 0; column < pipes && m_table.pipeIdAt(column, first.row()) != 0; ++column)
            cells.append(index(first.row(), column));
    }

    auto *mime = new QMimeData;
    const QByteArray owner = dragpayload::encodeOwner(ownerId());

    // A comment row carries only its row number and the DecorationRole text, plus the owner; any
    // other selected indexes are ignored.
    if (kind == MidiPipelineTableModel::ROW_COMMENT) {
        mime->setData(kCommentFormat, dragpayload::encodeComment(first.row(), data(first, Qt::DecorationRole).toString()));
        mime->setData(kOwnerFormat, owner);
        return mime;
    }

    std::vector<pipe_t> pipes;
    dragpayload::Mappings mappings;
    int column = -1;
    int row = -1;
    // Invalid cells are skipped. The first valid cell fixes the column and row recorded in the
    // payload. Mappings are keyed by the pipe's position in the vector, not by its column, so the
    // receiver pairs them with the pipes by order. If the first index is invalid, the second cell
    // becomes position 0.
    for (const QModelIndex &cell : cells) {
        if (!cell.isValid())
            continue;
        const pipe_id_t id = m_table.pipeIdAt(cell.column(), cell.row());
        const pipe_t &pipe = m_pipes.pipe(id);
        if (pipe_get_type(&pipe) == PIPE_TYPE_EMPTY) {
            delete mime; // an empty cell among the dragged ones: no drag at all
            return nullptr;
        }
        if (pipes.empty()) {
            column = cell.column();
            row = cell.row();
        }
        const int position = int(pipes.size());
        pipes.push_back(pipe);
        for (const MidiMappings::param_info_t &info : m_mappings.paramInfos(id))
            mappings.emplace(position, dragpayload::Mapping{info.key, info.mapping});
    }
    mime->setData(kPipesFormat, dragpayload::encodePipes(column, row, pipes));
    mime->setData(kMappingsFormat, dragpayload::encodeMappings(mappings));
    mime->setData(kOwnerFormat, owner);
    return mime;
}

// ---- decoding -----------------------------------------------------------------------------------

std::vector<pipe_t> PipelineModel::decodePipesPayload(const QMimeData *data, dragpayload::Mappings *mappings,
                                                      bool *foreign, int *sourceRow, int *sourceColumn) const
{
    *sourceRow = -1;
    *sourceColumn = -1;
    // The foreign flag is set before any early return, so callers get it even when the pipes fail
    // to decode. A payload with no owner, or an owner that fails to decode, counts as foreign.
    if (foreign) {
        int64_t owner = 0;
        *foreign = !(data && data->hasFormat(kOwnerFormat) && dragpayload::decodeOwner(data->data(kOwnerFormat), &owner) &&
                     owner == ownerId());
    }
    // The mappings are cleared up front, so a failed decode never leaves the previous call's
    // entries behind.
    if (mappings)
        mappings->clear();
    // On a failed decode the result is an empty vector and both source positions stay -1.
    if (!data || !data->hasFormat(kPipesFormat))
        return {};
    dragpayload::Pipes payload;
    if (!dragpayload::decodePipes(data->data(kPipesFormat), &payload))
        return {};
    *sourceColumn = payload.column;
    *sourceRow = payload.row;
    // Mappings are read only when the caller asks for them and the payload carries them.
    if (mappings && data->hasFormat(kMappingsFormat))
        dragpayload::decodeMappings(data->data(kMappingsFormat), mappings);
    return payload.pipes;
}

// Resets the outputs first, so on any failure callers see row -1 and empty text.
bool PipelineModel::readCommentPayload(const QMimeData *data, QString *text, int *row) const
{
    *row = -1;
    text->clear();
    if (!data || !data->hasFormat(kCommentFormat))
        return false;
    return dragpayload::decodeComment(data->data(kCommentFormat), row, text);
}

// Kind is 3 for an online preset, 1 for pipes, 2 for a comment, and 0 otherwise. The preset check
// runs first, so it wins over the other formats.
bool PipelineModel::decodeDragData(const QMimeData *data, int *sourceRow, int *sourceColumn, int *kind,
                                   pipe_t *pipe) const
{
    *kind = 0;
    *pipe = {};
    *sourceRow = -1;
    *sourceColumn = -1;
    if (!data)
        return false;
    if (data->hasFormat(kOnlinePresetFormat)) {
        *kind = 3;
        return true;
    }
    dragpayload::Pipes payload;
    const bool pipes = data->hasFormat(kPipesFormat) && dragpayload::decodePipes(data->data(kPipesFormat), &payload);
    if (pipes) {
        *kind = 1;
        if (!payload.pipes.empty())
            *pipe = payload.pipes.front();
    }
    // Unlike decodePipesPayload, a payload without an owner is treated as this document's here. A
    // payload stamped with another owner returns true, with kind left at 0 if it had no pipes.
    int64_t owner = 0;
    if (data->hasFormat(kOwnerFormat) && dragpayload::decodeOwner(data->data(kOwnerFormat), &owner) &&
        owner != ownerId())
        return true; // another document's: where it came from means nothing here
    if (pipes) {
        *sourceRow = payload.row;
        *sourceColumn = payload.column;
        return true;
    }
    // The comment format is only consulted when no pipes decoded; a comment's source column is
    // always 0.
    QString text;
    int row = -1;
    if (!readCommentPayload(data, &text, &row))
        return false;
    *kind = 2;
    *sourceRow = row;
    *sourceColumn = 0;
    return true;
}

// ---- accepting a drop ---------------------------------------------------------------------------

bool PipelineModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                    const QModelIndex &parent) const
{
    if (!data)
        return false;
    // A copy also needs room for a new pipe; every drop, copy or move, needs the move permission.
    if (action == Qt::CopyAction && !isEditAllowed(EDIT_ADD_PIPE, true, {}))
        return false;
    if (!isEditAllowed(EDIT_MOVE, true, {}))
        return false;

    // An online preset is accepted only when the mime object is a LoomcrateFileMimeData instance.
    if (data->hasFormat(kOnlinePresetFormat))
        return qobject_cast<const LoomcrateFileMimeData *>(data) != nullptr;

    if (data->hasFormat(kCommentFormat)) {
        QString text;
        int sourceRow = -1;
        // The return value is ignored. On a failed read, sourceRow stays -1, so the permission
        // check below gets an invalid index. A copy is checked by its UTF-8 byte length against
        // the comment bytes left.
        readCommentPayload(data, &text, &sourceRow);
        if (action == Qt::CopyAction && text.toUtf8().size() > commentBytesLeft())
            return false;
        // A moved comment's own bytes count as free at its row.
        return isEditAllowed(EDIT_ADD_COMMENT, true, index(sourceRow, 0));
    }

    bool foreign = true;
    int sourceRow = -1;
    int sourceColumn = -1;
    const std::vector<pipe_t> pipes = decodePipesPayload(data, nullptr, &foreign, &sourceRow, &sourceColumn);
    if (pipes.empty())
        return false;
    // A foreign payload's positions are cleared, so none of the same-row move checks below can
    // match it.
    if (foreign) {
        sourceRow = -1;
        sourceColumn = -1;
    }
    const int rows = m_table.rowCount();
    const int r = row != -1 ? row : parent.row();
    // The column passes through uint16_t, so a -1 from both the column argument and the parent
    // becomes 65535.
    const int c = uint16_t(column != -1 ? column : parent.column());
    const pipe_t &p = pipes.front();
    const bool move = action == Qt::MoveAction;

    // A generator dropped at column 0 or below the last row, or any non-generator source, starts a
    // new row.
    if ((p.isGeneratorType() && (c == 0 || r >= rows)) || (!p.isGeneratorType() && p.isSource())) {
        // A new row.
        if (move && sourceRow >= 0 && sourceRow == rows - 1 && (r >= rows || r < 0))
            return false;
        if (sourceRow >= 0 && sourceRow == r)
            return false;
        return true;
    }

    // Into a row.
    if (pipe_get_type(&p) == PIPE_TYPE_EMPTY || (row == -1 && column == -1 && !parent.isValid()))
        return false;
    const bool moveInRow = move && sourceRow >= 0 && sourceRow == r;
    uint16_t output = 0;
    // In a row that has an output, a drop may land from column 1 up to the output's column. A
    // second output is refused. Dropping just after the pipe's own column is a no-op move: from
    // column 2, c = 3 is refused.
    if (m_table.findPipeOfType(r, PIPE_TYPE_OUTPUT, &output)) {
        if (pipe_get_type(&p) == PIPE_TYPE_OUTPUT)
            return false;
        if (moveInRow && c - sourceColumn == 1)
            return false;
        return c != 0 && c <= output;
    }
    // Without an output, a row past the end cannot take an inserted pipe.
    if (r >= rows)
        return false;
    const int pipeCount = m_table.rowPipeCount(r);
    // An output pipe only goes at or past the row's last pipe, and only if chooseOutputPort finds
    // a port for it.
    if (pipe_get_type(&p) == PIPE_TYPE_OUTPUT) {
        if (c < pipeCount)
            return false;
        port_t chosen = 0;
        return m_table.chooseOutputPort(io_get_port(&p), r, &chosen);
    }
    // Within its own row, a move is refused at column 0, past the end, or just after itself.
    if (moveInRow)
        return !(c == 0 || c > pipeCount || c - 1 == sourceColumn);
    return c != 0;
}

// ---- dropping -----------------------------------------------------------------------------------

bool PipelineModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                 const QModelIndex &parent)
{
    // The modifiers are read from the application at the moment of the drop.
    return dropWithModifiers(data, action, row, column, parent, QGuiApplication::keyboardModifiers());
}

bool PipelineModel::dropWithModifiers(const QMimeData *data, Qt::DropAction action, int row, int column,
                                      const QModelIndex &parent, Qt::KeyboardModifiers modifiers)
{
    if (!data)
        return false;
    if (data->hasFormat(kOnlinePresetFormat))
        return handleOnlinePresetDrop(data, action, row, column, parent);
    if (data->hasFormat(kCommentFormat))
        return dropComment(data, action, row, column, parent);
    if (!data->hasFormat(kPipesFormat))
        return false;

    // Holding Shift carries the mappings; without it they are never decoded and the map stays
    // empty.
    const bool withMappings = modifiers.testFlag(Qt::ShiftModifier);
    dragpayload::Mappings mappings;
    bool foreign = true;
    int sourceRow = -1;
    int sourceColumn = -1;
    const std::vector<pipe_t> pipes =
        decodePipesPayload(data, withMappings ? &mappings : nullptr, &foreign, &sourceRow, &sourceColumn);
    if (pipes.empty())
        return false;
    // A pipe that is not a source needs a target cell.
    if (!pipes.front().isSource() && !parent.isValid())
        return false;

    const int r = parent.isValid() ? parent.row() : row;
    // The column is clamped to the row's pipe count. With the uint16_t cast, -1 becomes 65535 and
    // clamps to the row's end: with 4 pipes it becomes 4.
    const int c = std::min<int>(uint16_t(parent.isValid() ? parent.column() : column), m_table.rowPipeCount(r));
    // A foreign payload gets an invalid source, which forces the copy path even for a move action.
    const QModelIndex source = foreign ? QModelIndex() : index(sourceRow, sourceColumn);
    QModelIndex target = index(r, c);

    if (action == Qt::MoveAction && source.isValid()) {
        const pipe_id_t id = pipeIdAt(source);
        // The record is copied before movePipe, so the signal carries the pipe as it was read at
        // the source.
        const pipe_t record = m_pipes.pipe(id);
        movePipe(source, target);
        emit pipeTouched(target, record, id);
        return true;
    }

    // A copy. When the first pipe has no room nothing goes in: the drop is refused, so the view
    // reports no new pipe and no empty step lands on the undo stack.
    target = target.sibling(target.row(), std::max(target.column(), 0));
    if (!isEditAllowed(EDIT_ADD_PIPE, true, target))
        return false;
    // Each pipe and mapping command below is issued between beginEdit and endEdit on the target.
    const int targetColumn = std::max(target.column(), 0);
    beginEdit(target);
    int lastRow = target.row();
    for (size_t k = 0; k < pipes.size(); ++k) {
        // Later pipes follow the row that addPipe actually returned, at successive columns. With
        // target column 2, the pipe at k = 1 goes to column 3 of that row.
        const QModelIndex at = k == 0 ? target : index(lastRow, targetColumn + int(k));
        const QModelIndex cell = addPipe(pipes[k], at, true);
        // A pipe that could not be added loses its mappings, but the later pipes still keep their
        // own offsets.
        if (!cell.isValid())
            continue;
        lastRow = cell.row();
        if (mappings.empty())
            continue;
        // The free count is read once per pipe and then counted down locally. With 1 free slot and
        // 3 mappings, one is pushed and the warning reports 2 mappings.
        int free = m_mappings.freeCount();
        int failures = 0;
        const auto [begin, end] = mappings.equal_range(int(k));
        for (auto it = begin; it != end; ++it) {
            if (free == 0) {
                ++failures;
                continue;
            }
            pushCommand(new MapCommand(&m_table, cell, it->second.key, it->second.record, 0));
            --free;
        }
        if (failures > 0) {
            showWarning(mainWindow(), QStringLiteral("Warning!"),
                        QStringLiteral("Out of mappings memory! %1 mapping%2 couldn't be set.")
                            .arg(failures)
                            .arg(failures <= 1 ? QString() : QStringLiteral("s")));
        }
    }
    endEdit(target);
    // The signal names the first pipe's record and the id now at the target cell.
    emit pipeTouched(target, pipes.front(), pipeIdAt(target));
    return true;
}

// The column is ignored, because a comment always sits in column 0.
bool PipelineModel::dropComment(const QMimeData *data, Qt::DropAction action, int row, int, const QModelIndex &parent)
{
    QString text;
    int sourceRow = -1;
    if (!readCommentPayload(data, &text, &sourceRow))
        return false;
    int64_t owner = 0;
    const bool own = data->hasFormat(kOwnerFormat) && dragpayload::decodeOwner(data->data(kOwnerFormat), &owner) &&
                     owner == ownerId();
    // Empty text is refused even when it decodes.
    if (text.isEmpty())
        return false;
    const int targetRow = parent.isValid() ? parent.row() : row;
    // Only a comment from this document is moved; anything else is copied in as a new comment.
    const QModelIndex source = own ? index(sourceRow, 0) : QModelIndex();
    const QModelIndex target = index(targetRow, 0);
    if (action == Qt::MoveAction && source.isValid()) {
        movePipe(source, target);
        return true;
    }
    // A comment the blob has no room for would be cut off when the preset is saved or sent.
    if (uint32_t(text.toUtf8().size()) > m_table.availableCommentBytes(-1))
        return false;
    // The copy is added at column 0 of the target row.
    addComment(target, text, true);
    return true;
}
