#pragma once

// The one-line English summary of a pipe that the pipeline view shows while the pointer rests on
// it: the kind and its essential settings in a sentence, then the warnings (a loop, bypass, a
// virtual bus the main preset shares). Reads the record through the field accessors and a few
// outside facts (the hub's microtuning names, the user's port names, the controller catalog);
// changes nothing. Record bytes come from files and the hub: every field is read within the
// record, and a value outside a field's table gives an empty phrase part rather than a lookup past
// it. GUI thread only (the note texts and the tool-tip switch are the window's).

#include "pipecore/pipe.h"

#include <QString>

#include <cstdint>

class ILiveDeviceInfo;
class IParameterCatalog;
class IPipeNameProvider;

// The summary of `pipe`, or an empty text while tool tips are switched off and for an empty slot.
// `live` may be null (Micro Scale then names no slot); `names` may be null (ports then show their
// plain names); `sharedVirtualBus` adds the warning that the main preset uses the bus too; a null
// `catalog` means the current catalog. Plain text, except CC, RPN and NRPN pipes: their text is
// HTML-escaped rich text ("<qt>...</qt>", line feeds as "<br>") because a catalog name may hold
// markup characters.
QString describePipe(const pipe_t &pipe, const ILiveDeviceInfo *live, const IPipeNameProvider *names,
                     bool sharedVirtualBus, const IParameterCatalog *catalog = nullptr);

// The phrases of single kinds, also usable on their own.

// Chance: "Velocity" when the chance follows the velocity, else "50%".
QString chanceText(const pipe_t &pipe);
// Chance: the division of the period when synced, else its milliseconds ("1000 ms").
QString chancePeriodText(const pipe_t &pipe);
// "Nothing", or "Ch. 1, Ch. 3" for the set bits, lowest first.
QString channelMaskText(uint16_t mask);
// "Nothing", or the message kind names of the set bits 0-17 ("Note On, Clock"); higher bits add
// nothing.
QString messageKindMaskText(uint32_t mask);
// Limiter and Rescale: what the pipe watches ("any Note", "of Note C4", "of CC 7", "on Ch. 2").
QString limiterTargetText(const pipe_t &pipe);
// CC LFO source and modifier: "1 Hz Sine with phase 90.0° LFO." and the like.
QString lfoText(const pipe_t &pipe);
// "+0 octave", "+2 octaves", "-1 octave".
QString octaveRangeText(int32_t octaves);
// Transform: the output message with the sources of its data bytes ("Control Change [CC Number=Arg
// 1, Value=Velocity]"); empty for an output type above 16.
QString transformOutputText(uint8_t inputType, uint8_t outputType, const pipe_t &pipe);
// Equalizer: what the curve works on ("CC Value"); 0 and unknown kinds "Note Velocity, based on
// Note Number".
QString equalizerKindText(uint8_t kind);
// Scale Remap and note lookup: the name of the catalogue scale the record's table equals, "Custom"
// when none does, empty for a lookup mode other than 0-2.
QString noteLookupScaleName(const pipe_t &pipe);
