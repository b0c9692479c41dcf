#pragma once

// A properties model that shows nothing: what the pipe JSON code, the parameter metadata and the
// mappable-parameter list make on the stack to own the editor pipes they ask. It holds the
// JSON value delegate (a delegate without a parent view) and a PipeModel without parent, tool-bar
// layout or splitter, given the pipe id, document, hub facts and port names of the caller. Cheap
// to build: two QObjects, no rows. GUI thread only.

#include "pipecore/pipe.h"
#include "pipes/imodelpipe.h"

#include <memory>

class EditorPipeRegistry;
class ILiveDeviceInfo;
class IPipeDocument;
class IPipeNameProvider;
class ParamDelegate;
class PipeModel;

class HeadlessPipeModel
{
public:
    // None of the pointers is owned; each may be null. A null registry is the one of every kind.
    HeadlessPipeModel(pipe_id_t pipeId, IPipeDocument *document, ILiveDeviceInfo *live, IPipeNameProvider *names,
                      const EditorPipeRegistry *registry = nullptr);
    ~HeadlessPipeModel();
    HeadlessPipeModel(const HeadlessPipeModel &) = delete;
    HeadlessPipeModel &operator=(const HeadlessPipeModel &) = delete;

    PipeModel &model() { return *m_model; }
    // The editor pipe of a record with the model as its owner. Never null.
    std::shared_ptr<IModelPipe> editorPipe(const pipe_t &record, const IModelPipe::Mappings &mappings = {});

private:
    std::unique_ptr<ParamDelegate> m_delegate;
    std::unique_ptr<PipeModel> m_model;
};
