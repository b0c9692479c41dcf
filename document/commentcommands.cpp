/*
 * Carries out undoable adding, editing and removing of comment rows on the table model's comment
 * map. Each redo resolves its row to a key, or to a free key when adding, and keeps it, so undo
 * acts on that same key. Every change goes through the base primitives. These wrap the map change
 * in the model's row insert or remove notifications, or follow it with dataChanged. They also push
 * the whole map to the hub before views hear that the change is finished.
 */
#include "document/commentcommands.h"

#include "document/editcommandaccess.h"
#include "document/pipelinemodel.h"

// ---- BaseCommentCommand -------------------------------------------------------------------------

BaseCommentCommand::BaseCommentCommand(PipelineModel *model, const QModelIndex &index, const QString &text)
    : m_model(model), m_index(index), m_text(text)
{
}

BaseCommentCommand::~BaseCommentCommand() = default;

bool BaseCommentCommand::commentKeyAt(const QModelIndex &index, uint16_t *key) const
{
    const MidiPipelineTableModel &table = m_model->tableModel();
    // Any row that is not a comment returns false and leaves *key untouched.
    if (table.rowKind(index.row()) != MidiPipelineTableModel::ROW_COMMENT)
        return false;
    *key = table.rowKey(index.row());
    return true;
}

bool BaseCommentCommand::insertCommentAt(const QModelIndex &index, const QString &text, bool after,
                                         uint16_t *usedKey)
{
    uint16_t key = 0;
    // The empty-text test runs first, so no free key is looked up for a text that would be refused
    // anyway.
    if (text.isEmpty() || !m_model->tableModel().freeCommentKey(index.row(), after, &key))
        return false;
    *usedKey = key;
    return insertCommentUnder(key, text);
}

bool BaseCommentCommand::insertCommentUnder(uint16_t key, const QString &text)
{
    MidiPipelineTableModel &table = m_model->tableModel();
    if (text.isEmpty() || table.comments().contains(key))
        return false;
    // The row is read from the key before the comment exists, so it names where the new row will
    // appear. beginInsertRows has to come before the map change and endInsertRows after it, or
    // views would see rows out of step with the model.
    const int row = table.commentRowForKey(key);
    EditCommandAccess::beginInsertRows(m_model, row, row);
    table.setComment(key, text);
    writeToHub();
    EditCommandAccess::endInsertRows(m_model);
    return true;
}

bool BaseCommentCommand::removeCommentRow(uint16_t key)
{
    MidiPipelineTableModel &table = m_model->tableModel();
    if (!table.comments().contains(key))
        return false;
    // This is read while the comment still exists, so it is the row about to disappear.
    const int row = table.commentRowForKey(key);
    EditCommandAccess::beginRemoveRows(m_model, row, row);
    table.setComment(key, QString());
    writeToHub();
    EditCommandAccess::endRemoveRows(m_model);
    return true;
}

void BaseCommentCommand::setCommentAt(uint16_t key, const QString &text)
{
    if (text.isEmpty()) {
        removeCommentRow(key);
        return;
    }
    MidiPipelineTableModel &table = m_model->tableModel();
    // An existing key keeps its row, so only that row's cells are reported changed rather than a
    // row being inserted.
    table.setComment(key, text);
    writeToHub();
    const int row = table.commentRowForKey(key);
    const QModelIndex first = m_model->index(row, 0);
    const QModelIndex last = m_model->index(row, m_model->columnCount() - 1);
    if (first.isValid() && last.isValid())
        emit m_model->dataChanged(first, last, {Qt::DecorationRole});
}

void BaseCommentCommand::writeToHub()
{
    // Without a sync object the change stays local. The hub always gets the whole map, never just
    // the one entry.
    if (ISync *sync = m_model->sync())
        sync->writeAnnotations(m_model->comments());
}

// ---- AddCommentCommand --------------------------------------------------------------------------

AddCommentCommand::AddCommentCommand(PipelineModel *model, const QModelIndex &index, const QString &text, bool after)
    : BaseCommentCommand(model, index, text), m_after(after)
{
}

AddCommentCommand::~AddCommentCommand() = default;

void AddCommentCommand::undo()
{
    if (m_added)
        removeCommentRow(m_key);
    // Resetting the flag makes a repeated undo do nothing.
    m_added = false;
}

void AddCommentCommand::redo()
{
    // The key is chosen again on each redo and kept in m_key, so undo removes exactly the comment
    // this redo added. A failed insert leaves m_added false.
    m_added = insertCommentAt(m_index, m_text, m_after, &m_key);
}

// ---- SetCommentCommand --------------------------------------------------------------------------

SetCommentCommand::SetCommentCommand(PipelineModel *model, const QModelIndex &index, const QString &text)
    : BaseCommentCommand(model, index, text)
{
}

SetCommentCommand::~SetCommentCommand() = default;

void SetCommentCommand::undo()
{
    if (!m_applied)
        return;
    m_applied = false;
    // If the comment vanished through a change outside this command, the old text is inserted
    // again under the same key instead of being edited.
    if (m_model->tableModel().comments().contains(m_key))
        setCommentAt(m_key, m_oldText);
    else
        insertCommentUnder(m_key, m_oldText);
}

void SetCommentCommand::redo()
{
    // The key is resolved on every redo from the index given at construction, so a row that is no
    // longer a comment makes redo and its undo do nothing.
    m_applied = commentKeyAt(m_index, &m_key);
    if (!m_applied)
        return;
    // undo writes this text back. If the new text is empty, setCommentAt removes the row, and undo
    // then inserts it again through insertCommentUnder.
    m_oldText = m_model->data(m_index, Qt::EditRole).toString();
    setCommentAt(m_key, m_text);
}

// ---- RemoveCommentCommand -----------------------------------------------------------------------

RemoveCommentCommand::RemoveCommentCommand(PipelineModel *model, const QModelIndex &index)
    : BaseCommentCommand(model, index, QString())
{
}

RemoveCommentCommand::~RemoveCommentCommand() = default;

void RemoveCommentCommand::undo()
{
    if (!m_removed)
        return;
    m_removed = false;
    if (insertCommentUnder(m_key, m_text))
        return;
    // The old key is taken (only a change outside the undo history can do that): the nearest free
    // key of the same gap, so the comment still stands beside its pipeline.
    MidiPipelineTableModel &table = m_model->tableModel();
    uint16_t key = 0;
    // This searches the gap that holds the old key's row, placing the comment in front (after =
    // false).
    if (table.freeCommentKey(table.commentRowForKey(m_key), false, &key))
        insertCommentUnder(key, m_text);
}

void RemoveCommentCommand::redo()
{
    m_removed = false;
    if (!commentKeyAt(m_index, &m_key))
        return;
    // The text is captured before removal so undo can store it again.
    m_text = m_model->data(m_index, Qt::EditRole).toString();
    m_removed = removeCommentRow(m_key);
}
