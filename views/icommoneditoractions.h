#pragma once

// The dialogs that the properties panel and the insert preview start through the main window:
// mapping a parameter, merging the port names of two presets and editing port names. The window
// implements it. GUI thread only.

#include "pipes/pipemodel.h"

#include "pipecore/pipe.h"

#include <QModelIndex>
#include <QString>

#include <cstdint>

class IPipeNameProvider;
class PipelineModel;
class QWidget;

class ICommonEditorActions
{
public:
    // Runs the mapping dialog for a parameter of the pipe shown in `model`.
    virtual void startMapping(PipeModel *model, pipe_id_t pipeId, QWidget *parent, const QModelIndex &index,
                              PipeModel::MappingOp op) = 0;
    // Lets the user merge the port names of `other` into those of `main`. `names` (64 entries: 32
    // preset names, then 32 default names) receives the merged result; `mask` (may be null) the
    // per-port choices when accepted. True when the user accepted.
    virtual bool mergePortNames(int kind, QWidget *parent, const QString &title, QString names[64],
                                PipelineModel *main, PipelineModel *other, int nameSets, bool onlyDiffering,
                                bool skipEmptyCheck, uint64_t *mask, bool merged, bool savesDefaultsInUndo) = 0;
    // Runs the port names dialog; `names` (32 entries) receives the names when accepted. Port 32
    // names no port. True when accepted.
    virtual bool editPortNames(int kind, QString names[32], QWidget *parent, IPipeNameProvider *provider,
                               bool defaultNames, bool deviceInSync, uint16_t port) = 0;

protected:
    ICommonEditorActions() = default;
    ~ICommonEditorActions() = default;
};
