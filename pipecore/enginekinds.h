#pragma once

// Registration of the engine objects of the pipe kinds, one function per group file. Each group
// keeps its classes in an unnamed namespace of its own translation unit and writes the address
// of one static instance per type id into the table (PIPE_TYPE_COUNT entries, type id order).
// initPipeTypeTable fills every entry with the base object first, so a group only writes the
// entries of its own kinds. Internal to pipecore.

#include "pipecore/ipipe.h"

// Input, Output, Transpose, Velocity Amp, Sustain.
void registerBasicPipes(const midilib::IPipe **table);
// CC Table, Limiter, Rescale, Equalizer, Transform, CC, CC RPN, CC NRPN.
void registerControllerPipes(const midilib::IPipe **table);
// Note, channel and CC remaps, Harmonizer, Scale Remap and the note lookup modes
// (noteLookupModeTable of pipetypetable.h).
void registerNoteRoutingPipes(const midilib::IPipe **table);
// The five filters, Dispatcher, Micro Scale (which shares the Dispatcher's voice table).
void registerVoicePipes(const midilib::IPipe **table);
// Clock, CC LFO source and modifier, Note Length.
void registerClockedPipes(const midilib::IPipe **table);
// Note Repeater, Arpeggiator.
void registerSequencerPipes(const midilib::IPipe **table);
// Chance, Randomizer, Tempo Divider, Sync Delay, Sync Delay Ms, Delay.
void registerTimingPipes(const midilib::IPipe **table);
