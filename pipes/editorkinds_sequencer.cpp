/*
 * Registers the Note Repeater and the Arpeggiator, both default-constructed through
 * makeEditorKind.
 */
#include "pipes/editorkinds.h"

#include "pipes/arpeggiatorpipe.h"
#include "pipes/editorkindmaker.h"

void registerSequencerEditorKinds(EditorPipeRegistry &registry)
{
    registry.add(PIPE_TYPE_NOTE_REPEATER, makeEditorKind<NoteRepeaterPipe>);
    registry.add(PIPE_TYPE_ARPEGGIATOR, makeEditorKind<ArpeggiatorPipe>);
}
