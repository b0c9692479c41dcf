#pragma once

// The undo step of a whole-preset replacement (PipelineModel::replaceFromJson): two binary preset
// snapshots (presetstream.h) of the document, before and after, between which undo and redo swap
// the whole content: rows, pipes, mappings, comments, description and both port-name sets. It
// lives inside the edit bracket that counts the version; it carries no text and never merges, and
// holds a non-owning pointer to the document (the stack is cleared before the document goes).
// GUI thread only.

#include <QByteArray>
#include <QUndoCommand>

class PipelineModel;

// Loads a snapshot into the document (PipelineModel::loadFromStream), then passes both port-name
// sets back through applyPortNames (preset set, then default set) so that a connected hub's names
// follow, and emits descriptionChanged. False, with nothing after the load done, when the bytes do
// not load.
bool applyPresetSnapshot(PipelineModel *document, const QByteArray &snapshot);

class ReplacePresetCommand : public QUndoCommand
{
public:
    ReplacePresetCommand(PipelineModel *model, const QByteArray &before, const QByteArray &after);
    ~ReplacePresetCommand() override;

    void undo() override;
    void redo() override;

private:
    PipelineModel *m_model;
    QByteArray m_before;
    QByteArray m_after;
};
