#pragma once

// The undo commands of comment rows. Each acts on the row named at construction and remembers the
// key it stored or removed, so undo takes back exactly that comment and puts a removed one back
// under its old key, beside the pipeline it stood by. Every change announces its row to views at
// the row where the comment shows and writes the whole comment map to the hub (ISync's
// writeAnnotations). Non-owning pointer to the document. GUI thread only.

#include <QModelIndex>
#include <QString>
#include <QUndoCommand>

#include <cstdint>

class PipelineModel;

class BaseCommentCommand : public QUndoCommand
{
public:
    ~BaseCommentCommand() override;

protected:
    BaseCommentCommand(PipelineModel *model, const QModelIndex &index, const QString &text);

    // The row primitives. Stores a new comment under a free key found from the index's row (see
    // MidiPipelineTableModel::freeCommentKey); false, announcing nothing, for an empty text or when
    // the gap has no free key.
    bool insertCommentAt(const QModelIndex &index, const QString &text, bool after, uint16_t *usedKey);
    // Stores a new comment under the key; false for an empty text or a key that holds one.
    bool insertCommentUnder(uint16_t key, const QString &text);
    // Erases the comment under the key; false when there is none.
    bool removeCommentRow(uint16_t key);
    // Replaces the text of the comment under the key and tells views its row changed (decoration
    // role, which the delegates read). An empty text removes the row.
    void setCommentAt(uint16_t key, const QString &text);

    // The key of a comment row; false for any other row.
    bool commentKeyAt(const QModelIndex &index, uint16_t *key) const;

    PipelineModel *m_model;
    QModelIndex m_index;
    QString m_text;

private:
    void writeToHub();
};

// Adds a comment at a row: after = true places it behind the comments that follow a comment row
// under consecutive keys (or last in the gap in front of a pipeline row), after = false in front.
class AddCommentCommand : public BaseCommentCommand
{
public:
    AddCommentCommand(PipelineModel *model, const QModelIndex &index, const QString &text, bool after);
    ~AddCommentCommand() override;

    void undo() override;
    void redo() override;

private:
    bool m_after;
    uint16_t m_key = 0;
    bool m_added = false;
};

// Replaces the text of a comment row (the command's text is the new one).
class SetCommentCommand : public BaseCommentCommand
{
public:
    SetCommentCommand(PipelineModel *model, const QModelIndex &index, const QString &text);
    ~SetCommentCommand() override;

    void undo() override;
    void redo() override;

private:
    QString m_oldText;
    uint16_t m_key = 0;
    bool m_applied = false;
};

// Removes a comment row; undo stores the text under the key it had.
class RemoveCommentCommand : public BaseCommentCommand
{
public:
    RemoveCommentCommand(PipelineModel *model, const QModelIndex &index);
    ~RemoveCommentCommand() override;

    void undo() override;
    void redo() override;

private:
    uint16_t m_key = 0;
    bool m_removed = false;
};
