/*
 * Registers the Clock, CC LFO source and modifier and Note Length editor classes. The Clock and
 * the LFO source need constructor arguments, so each gets a maker of its own instead of
 * makeEditorKind.
 */
#include "pipes/editorkinds.h"

#include "pipes/bpmpipe.h"
#include "pipes/editorkindmaker.h"
#include "pipes/lfomodifierpipe.h"
#include "pipes/notelengthpipe.h"

namespace {

// The Clock's class carries the record's modifier bit.
std::unique_ptr<BasePipe> makeClock(const pipe_t &pipe)
{
    // The bit is read from the record when the object is made, so each Clock record gets a class
    // built with its own bit.
    return std::make_unique<BPMPipe>(pipe_get_bit8_1(&pipe));
}

std::unique_ptr<BasePipe> makeLfoSource(const pipe_t &)
{
    return std::make_unique<LFOSourcePipe>(true);
}

} // namespace

void registerClockedEditorKinds(EditorPipeRegistry &registry)
{
    registry.add(PIPE_TYPE_CLOCK, makeClock);
    registry.add(PIPE_TYPE_LFO_SOURCE, makeLfoSource);
    registry.add(PIPE_TYPE_LFO_MODIFIER, makeEditorKind<LFOModifierPipe>);
    registry.add(PIPE_TYPE_NOTE_LENGTH, makeEditorKind<NoteLengthPipe>);
}
