/*
 * Loads a binary preset snapshot into the document and wraps two snapshots as one undo step. Undo
 * reloads the before bytes and redo the after bytes, each through applyPresetSnapshot, which also
 * passes the port names back out and signals the description.
 */
#include "document/replacepresetcommand.h"

#include "document/pipelinemodel.h"

#include <QBuffer>
#include <QDataStream>

bool applyPresetSnapshot(PipelineModel *document, const QByteArray &snapshot)
{
    QBuffer buffer;
    buffer.setData(snapshot);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QDataStream stream(&buffer);
    // A failed load returns before the names and description are passed on, so nothing is
    // announced for bytes that did not load.
    if (!document->loadFromStream(stream))
        return false;
    // The load wrote the names without telling the hub; the hub's copies follow here.
    document->applyPortNames(PipelineModel::PRESET_NAMES, document->portNames(PipelineModel::PRESET_NAMES));
    document->applyPortNames(PipelineModel::DEFAULT_NAMES, document->portNames(PipelineModel::DEFAULT_NAMES));
    emit document->descriptionChanged();
    return true;
}

ReplacePresetCommand::ReplacePresetCommand(PipelineModel *model, const QByteArray &before, const QByteArray &after)
    : m_model(model), m_before(before), m_after(after)
{
}

ReplacePresetCommand::~ReplacePresetCommand() = default;

void ReplacePresetCommand::undo()
{
    // The result is ignored; a snapshot that fails leaves the document as loadFromStream left it.
    applyPresetSnapshot(m_model, m_before);
}

void ReplacePresetCommand::redo()
{
    applyPresetSnapshot(m_model, m_after);
}
