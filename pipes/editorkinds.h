#pragma once

// One registration function per group of pipe kinds: each registers the makers of its group's
// editor classes with EditorPipeRegistry::add. A group whose classes are not written yet registers
// nothing, and its type ids answer as UnknownPipe. Each function lives in editorkinds_<group>.cpp
// beside its group's classes; adding a kind changes only its group's file.

class EditorPipeRegistry;

// Input 1, Output 2, Transpose 5, Velocity Amp 6, Sustain 16.
void registerIoEditorKinds(EditorPipeRegistry &registry);
// Clock 13, CC LFO source 14 and modifier 15, Note Length 32.
void registerClockedEditorKinds(EditorPipeRegistry &registry);
// Note Repeater 29, Arpeggiator 30.
void registerSequencerEditorKinds(EditorPipeRegistry &registry);
// Tempo Divider 8, Sync Delay 9, Chance 22, Randomizer 23, Delay 31, Sync Delay Ms 33.
void registerTimingEditorKinds(EditorPipeRegistry &registry);
// Filter 4, Channel Filter 17, Note and CC Range Filters 26 and 27, Channel Range Filter 28.
void registerFilterEditorKinds(EditorPipeRegistry &registry);
// Limiter 19, Transform 20, Equalizer 24, Rescale 25, CC Table 34.
void registerControllerEditorKinds(EditorPipeRegistry &registry);
// Note, Channel and CC Remap 3, 7 and 18, Harmonizer 10, Dispatcher 21.
void registerNoteRoutingEditorKinds(EditorPipeRegistry &registry);
// CC 35, CC RPN 36, CC NRPN 37.
void registerParameterEditorKinds(EditorPipeRegistry &registry);
// Scale Remap 11, Micro Scale 12, Note to Degree 38 (by its lookup mode).
void registerScaleEditorKinds(EditorPipeRegistry &registry);

// Calls every group's function.
void registerEditorKinds(EditorPipeRegistry &registry);
