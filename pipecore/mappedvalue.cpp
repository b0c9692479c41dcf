/*
 * Reads a mapping's trigger source to decide button presses and held switches, and writes a mapped
 * parameter through the editor only when its current value differs.
 */
#include "pipecore/mappedvalue.h"

#include "pipecore/midipipeseditor.h"

namespace midilib {

bool mappedPress(uint32_t mapping1, uint8_t value)
{
    switch (mappingTrigger(mapping1)) {
    case 0:
        return value == 127;
    case 1:
    case 2:
        return value != 0;
    default:
        return false;
    }
}

bool mappedHold(uint32_t mapping1, uint8_t value)
{
    switch (mappingTrigger(mapping1)) {
    case 0:
        return value >= 64;
    case 1:
    case 2:
        return value != 0;
    default:
        return false;
    }
}

bool mappedWrite(const IPipe &impl, const PipeContext &ctx, MidiPipesEditor &editor, int param, int value)
{
    // The comparison goes through getParam, so for a parameter index the kind lacks (read as 0) a
    // value of 0 is never written.
    if (!ctx.pipe || impl.getParam(ctx, param) == value)
        return false;
    editor.setParam(ctx, param, value);
    return true;
}

} // namespace midilib
