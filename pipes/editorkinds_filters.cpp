/*
 * Registers the filter kinds' editor classes through capture-less lambdas, which convert to
 * EditorPipeMaker function pointers; none of them reads the record.
 */
#include "pipes/editorkinds.h"

#include "pipes/editorpipefactory.h"
#include "pipes/filterchannelpipe.h"
#include "pipes/filterrangechannelpipe.h"
#include "pipes/filterrangepipe.h"
#include "pipes/filtertypepipe.h"

void registerFilterEditorKinds(EditorPipeRegistry &registry)
{
    registry.add(PIPE_TYPE_FILTER, [](const pipe_t &) -> std::unique_ptr<BasePipe> {
        return std::make_unique<FilterTypePipe>();
    });
    registry.add(PIPE_TYPE_CHANNEL_FILTER, [](const pipe_t &) -> std::unique_ptr<BasePipe> {
        return std::make_unique<FilterChannelPipe>();
    });
    // The Note and CC Range Filters share FilterRangePipe and differ only by its constructor flag:
    // true for the note kind 26, false for the CC kind 27.
    registry.add(PIPE_TYPE_NOTE_RANGE_FILTER, [](const pipe_t &) -> std::unique_ptr<BasePipe> {
        return std::make_unique<FilterRangePipe>(true);
    });
    registry.add(PIPE_TYPE_CC_RANGE_FILTER, [](const pipe_t &) -> std::unique_ptr<BasePipe> {
        return std::make_unique<FilterRangePipe>(false);
    });
    registry.add(PIPE_TYPE_CHANNEL_RANGE_FILTER, [](const pipe_t &) -> std::unique_ptr<BasePipe> {
        return std::make_unique<FilterRangeChannelPipe>();
    });
}
