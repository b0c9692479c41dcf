#include "pipes/headlesspipemodel.h"

#include "pipes/paramdelegate.h"
#include "pipes/pipemodel.h"

namespace {

// The value delegate of a headless model: no parent view, so it never paints or edits, and its
// buttons are never measured (shaping their captions would cost more than the rest of the model).
class JsonParamDelegate : public ParamDelegate
{
public:
    JsonParamDelegate() : ParamDelegate(nullptr, false) {}
};

} // namespace

HeadlessPipeModel::HeadlessPipeModel(pipe_id_t pipeId, IPipeDocument *document, ILiveDeviceInfo *live,
                                     IPipeNameProvider *names, const EditorPipeRegistry *registry)
    : m_delegate(std::make_unique<JsonParamDelegate>()),
      m_model(std::make_unique<PipeModel>(nullptr, nullptr, nullptr, m_delegate.get(), names))
{
    m_model->setEditorRegistry(registry);
    m_model->setHeadlessContext(pipeId, document, live);
}

HeadlessPipeModel::~HeadlessPipeModel() = default;

std::shared_ptr<IModelPipe> HeadlessPipeModel::editorPipe(const pipe_t &record, const IModelPipe::Mappings &mappings)
{
    return m_model->makeEditorPipe(record, mappings);
}
