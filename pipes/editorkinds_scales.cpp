/*
 * Registers the scale kinds. Scale Remap and Micro Scale always get their own class, while the
 * Note to Degree type id picks its class from the record's lookup type.
 */
#include "pipes/editorkinds.h"

#include "pipecore/records_scale.h"
#include "pipes/degreetonotepipe.h"
#include "pipes/editorpipefactory.h"
#include "pipes/microscalepipe.h"
#include "pipes/notetodegreepipe.h"
#include "pipes/scaleremappipe.h"

namespace {

std::unique_ptr<BasePipe> makeScaleRemap(const pipe_t &)
{
    return std::make_unique<ScaleRemapPipe>();
}

std::unique_ptr<BasePipe> makeMicroScale(const pipe_t &)
{
    return std::make_unique<MicroScalePipe>();
}

// Kind 38 serves three tables by its lookup type; a type without a class declines the record.
std::unique_ptr<BasePipe> makeNoteLookup(const pipe_t &pipe)
{
    switch (note_lookup_get_type(&pipe)) {
    case NOTE_LOOKUP_SCALE_REMAP:
        // A scale-remap lookup record gets the same class as the Scale Remap kind 11.
        return std::make_unique<ScaleRemapPipe>();
    case NOTE_LOOKUP_NOTE_TO_DEGREE:
        return std::make_unique<NoteToDegreePipe>();
    case NOTE_LOOKUP_DEGREE_TO_NOTE:
        return std::make_unique<DegreeToNotePipe>();
    default:
        // The null return makes EditorPipeRegistry::make fall back to an UnknownPipe.
        return nullptr;
    }
}

} // namespace

void registerScaleEditorKinds(EditorPipeRegistry &registry)
{
    registry.add(PIPE_TYPE_SCALE_REMAP, makeScaleRemap);
    registry.add(PIPE_TYPE_MICRO_SCALE, makeMicroScale);
    registry.add(PIPE_TYPE_NOTE_TO_DEGREE, makeNoteLookup);
}
