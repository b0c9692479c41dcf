/*
 * Registers the remap kinds, the Harmonizer and the Dispatcher. Capture-less lambdas serve as
 * EditorPipeMaker pointers, and none of them reads the record.
 */
#include "pipes/editorkinds.h"

#include "pipes/dispatcherpipe.h"
#include "pipes/editorpipefactory.h"
#include "pipes/harmonizerpipe.h"
#include "pipes/remappipe.h"

void registerNoteRoutingEditorKinds(EditorPipeRegistry &registry)
{
    // The Note, Channel and CC Remap kinds share RemapPipe and are told apart only by the mode
    // passed to its constructor.
    registry.add(PIPE_TYPE_NOTE_REMAP, [](const pipe_t &) -> std::unique_ptr<BasePipe> {
        return std::make_unique<RemapPipe>(RemapPipe::Notes);
    });
    registry.add(PIPE_TYPE_CHANNEL_REMAP, [](const pipe_t &) -> std::unique_ptr<BasePipe> {
        return std::make_unique<RemapPipe>(RemapPipe::Channels);
    });
    registry.add(PIPE_TYPE_CC_REMAP, [](const pipe_t &) -> std::unique_ptr<BasePipe> {
        return std::make_unique<RemapPipe>(RemapPipe::Controllers);
    });
    registry.add(PIPE_TYPE_HARMONIZER, [](const pipe_t &) -> std::unique_ptr<BasePipe> {
        return std::make_unique<HarmonizerPipe>();
    });
    registry.add(PIPE_TYPE_DISPATCHER, [](const pipe_t &) -> std::unique_ptr<BasePipe> {
        return std::make_unique<DispatcherPipe>();
    });
}
