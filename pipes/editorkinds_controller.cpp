/*
 * Registers the Limiter, Transform, Equalizer, Rescale and CC Table editor classes. Each is made
 * by a capture-less lambda that ignores the record; only a capture-less lambda converts to the
 * plain function pointer that EditorPipeMaker requires.
 */
#include "pipes/editorkinds.h"

#include "pipes/ccbankpipe.h"
#include "pipes/editorpipefactory.h"
#include "pipes/equalizerpipe.h"
#include "pipes/limiterpipe.h"
#include "pipes/rescalepipe.h"
#include "pipes/transformpipe.h"

void registerControllerEditorKinds(EditorPipeRegistry &registry)
{
    registry.add(PIPE_TYPE_LIMITER, [](const pipe_t &) -> std::unique_ptr<BasePipe> {
        return std::make_unique<LimiterPipe>();
    });
    registry.add(PIPE_TYPE_TRANSFORM, [](const pipe_t &) -> std::unique_ptr<BasePipe> {
        return std::make_unique<TransformPipe>();
    });
    registry.add(PIPE_TYPE_EQUALIZER, [](const pipe_t &) -> std::unique_ptr<BasePipe> {
        return std::make_unique<EqualizerPipe>();
    });
    registry.add(PIPE_TYPE_RESCALE, [](const pipe_t &) -> std::unique_ptr<BasePipe> {
        return std::make_unique<RescalePipe>();
    });
    // The CC Table kind is served by CCBankPipe.
    registry.add(PIPE_TYPE_CC_TABLE, [](const pipe_t &) -> std::unique_ptr<BasePipe> {
        return std::make_unique<CCBankPipe>();
    });
}
