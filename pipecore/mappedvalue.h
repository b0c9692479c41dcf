#pragma once

// Helpers for the kinds' applyMappedValue: reading the mapping's trigger kind for buttons and
// held switches, and writing a mapped parameter only when its value changes.

#include "pipecore/ipipe.h"

#include <cstdint>

class MidiPipesEditor;

namespace midilib {

// Trigger source of a mapping's second word (mapping byte 4 bits 0-1): 0 control change,
// 1 note on, 2 note on and off, 3 never.
inline uint8_t mappingTrigger(uint32_t mapping1) { return uint8_t(mapping1 & 0x03); }

// A button press: a controller presses only at 127, a note at any nonzero value; trigger 3 never.
bool mappedPress(uint32_t mapping1, uint8_t value);
// A held switch: a controller holds while the value is 64 or more, a note while nonzero.
bool mappedHold(uint32_t mapping1, uint8_t value);

// Writes `value` into parameter `param` of ctx.pipe through the editor's parameter write when
// impl.getParam differs from it; true when written (the write itself may still clamp or ignore).
bool mappedWrite(const IPipe &impl, const PipeContext &ctx, MidiPipesEditor &editor, int param, int value);

} // namespace midilib
