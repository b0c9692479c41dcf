/*
 * Fills one registry with the makers of every kind group, in this order; if two groups registered
 * the same type id, the later group's maker would replace the earlier one.
 */
#include "pipes/editorkinds.h"

void registerEditorKinds(EditorPipeRegistry &registry)
{
    registerIoEditorKinds(registry);
    registerClockedEditorKinds(registry);
    registerSequencerEditorKinds(registry);
    registerTimingEditorKinds(registry);
    registerFilterEditorKinds(registry);
    registerControllerEditorKinds(registry);
    registerNoteRoutingEditorKinds(registry);
    registerParameterEditorKinds(registry);
    registerScaleEditorKinds(registry);
}
