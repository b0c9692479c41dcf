#include "pipes/editorkinds.h"

#include "pipes/editorpipefactory.h"

// No editor class of this group is written yet: its type ids answer as UnknownPipe.
void registerTimingEditorKinds(EditorPipeRegistry &)
{
}
