/*
 * Holds the table from type id to maker and builds editor objects from records. make picks the
 * maker and falls back to UnknownPipe, then createEditorPipe sets the owner and builds the
 * parameters, in that order.
 */
#include "pipes/editorpipefactory.h"

#include "pipes/editorkinds.h"
#include "pipes/unknownpipe.h"

void EditorPipeRegistry::add(uint8_t typeId, EditorPipeMaker maker)
{
    // Ids of 64 or above are ignored, so the array index always stays in bounds.
    if (typeId < kTypeIds)
        m_makers[typeId] = maker;
}

EditorPipeMaker EditorPipeRegistry::maker(uint8_t typeId) const
{
    return typeId < kTypeIds ? m_makers[typeId] : nullptr;
}

std::unique_ptr<BasePipe> EditorPipeRegistry::make(const pipe_t &pipe) const
{
    std::unique_ptr<BasePipe> object;
    if (const EditorPipeMaker maker = this->maker(pipe_get_type(&pipe)))
        object = maker(pipe);
    if (!object)
        object = std::make_unique<UnknownPipe>();
    return object;
}

const EditorPipeRegistry &EditorPipeRegistry::editorKinds()
{
    // A function-local static is initialised once, on the first call, and C++11 makes that
    // initialisation thread-safe.
    static const EditorPipeRegistry registry = [] {
        EditorPipeRegistry r;
        registerEditorKinds(r);
        return r;
    }();
    return registry;
}

std::shared_ptr<IModelPipe> createEditorPipe(const pipe_t &pipe, IEditorPipeOwner *owner,
                                             const IModelPipe::Mappings &mappings)
{
    return createEditorPipe(EditorPipeRegistry::editorKinds(), pipe, owner, mappings);
}

std::shared_ptr<IModelPipe> createEditorPipe(const EditorPipeRegistry &registry, const pipe_t &pipe,
                                             IEditorPipeOwner *owner, const IModelPipe::Mappings &mappings)
{
    std::unique_ptr<BasePipe> object = registry.make(pipe);
    // make never returns null, so the object is used here without a check; the owner is set before
    // buildParams runs.
    object->setOwner(owner);
    object->buildParams(pipe, mappings);
    return std::shared_ptr<IModelPipe>(std::move(object));
}
