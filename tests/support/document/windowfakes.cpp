/*
 * Implements the window fakes: each one records its arguments in its public lists and answers from
 * its public fields, with no dialogs or file access.
 */
#include "windowfakes.h"

#include "document/pipelinemodel.h"

bool ScriptedDuplicateHandler::askDuplicateCount(uint16_t freePipes, uint16_t neededPipes)
{
    asked.append({freePipes, neededPipes});
    return answer;
}

QByteArray MemoryPipeStateStore::state(pipe_id_t id)
{
    // Pipe id 0 never holds a state, so it always answers an empty blob.
    return id == 0 ? QByteArray() : states.value(id);
}

void MemoryPipeStateStore::setState(pipe_id_t id, const QByteArray &state)
{
    if (id == 0)
        return;
    // Storing an empty blob removes the entry, so state() then gives the same empty answer as for
    // an unknown id.
    if (state.isEmpty())
        states.remove(id);
    else
        states.insert(id, state);
}

void MemoryPipeStateStore::clearState(pipe_id_t id)
{
    states.remove(id);
}

QString RecordingModelDataProvider::chooseOpenFileName()
{
    return fileName;
}

QWidget *RecordingModelDataProvider::widget()
{
    return parent;
}

void RecordingModelDataProvider::loadPresetData(QSharedPointer<PipelineModel> *model, int source, bool append,
                                                QIODevice *, const QString &title, uint16_t freePipes,
                                                uint16_t freeMappings, const loomcrate::PatchExtended *patch,
                                                const QImage &)
{
    loads.append({source, append, title, freePipes, freeMappings, patch != nullptr});
    if (model)
        *model = nextModel;
    // nextModel is handed out once; a second load gets a null pointer unless the test sets it
    // again.
    nextModel.reset();
}

void RecordingModelDataProvider::openFileAt(const QModelIndex &index, const QString &path,
                                            Qt::KeyboardModifiers modifiers)
{
    opened.append({index, path, modifiers});
}

int RecordingModelDataProvider::reportInsertResult(int code)
{
    reported.append(code);
    // Answers the code less 3: code 3 gives 0 and code 5 gives 2.
    return code - 3;
}
