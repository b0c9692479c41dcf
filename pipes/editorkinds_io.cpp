/*
 * Registers the Input, Output, Transpose, Velocity Amp and Sustain editor classes, each through
 * makeEditorKind, which default-constructs the class and ignores the record.
 */
#include "pipes/editorkinds.h"

#include "pipes/editorkindmaker.h"
#include "pipes/iopipes.h"
#include "pipes/sustainpipe.h"
#include "pipes/transposepipe.h"
#include "pipes/velocityamppipe.h"

void registerIoEditorKinds(EditorPipeRegistry &registry)
{
    registry.add(PIPE_TYPE_INPUT, makeEditorKind<InputPipe>);
    registry.add(PIPE_TYPE_OUTPUT, makeEditorKind<OutputPipe>);
    registry.add(PIPE_TYPE_TRANSPOSE, makeEditorKind<TransposePipe>);
    registry.add(PIPE_TYPE_VELOCITY_AMP, makeEditorKind<VelocityAmpPipe>);
    registry.add(PIPE_TYPE_SUSTAIN, makeEditorKind<SustainPipe>);
}
