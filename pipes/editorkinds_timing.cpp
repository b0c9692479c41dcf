/*
 * Registers the six timing kinds through makeEditorKind, each default-constructed without reading
 * the record.
 */
#include "pipes/editorkinds.h"

#include "pipes/chancepipe.h"
#include "pipes/delaypipe.h"
#include "pipes/editorkindmaker.h"
#include "pipes/randomizerpipe.h"
#include "pipes/syncshiftmspipe.h"
#include "pipes/tempodelaypipe.h"
#include "pipes/tempodividerpipe.h"

void registerTimingEditorKinds(EditorPipeRegistry &registry)
{
    registry.add(PIPE_TYPE_TEMPO_DIVIDER, makeEditorKind<TempoDividerPipe>);
    // Sync Delay is served by TempoDelayPipe and Sync Delay Ms by SyncShiftMsPipe; the class names
    // differ from the kind names.
    registry.add(PIPE_TYPE_SYNC_DELAY, makeEditorKind<TempoDelayPipe>);
    registry.add(PIPE_TYPE_CHANCE, makeEditorKind<ChancePipe>);
    registry.add(PIPE_TYPE_RANDOMIZER, makeEditorKind<RandomizerPipe>);
    registry.add(PIPE_TYPE_DELAY, makeEditorKind<DelayPipe>);
    registry.add(PIPE_TYPE_SYNC_DELAY_MS, makeEditorKind<SyncShiftMsPipe>);
}
