/*
 * Implements the counting forwarder and the default engine behaviour every pipe kind inherits:
 * parameter 0 as the bypass bit, pass-through processing, bypass switching from a mapped value,
 * and an empty tick.
 */
#include "pipecore/ipipe.h"

#include "pipecore/midipipeseditor.h"

void CountedEventTransport::send(midi_event_t event)
{
    if (!m_target)
        return;
    // The count rises only after a forward, so with no target nothing is counted and count()
    // equals the events actually passed on.
    m_target->send(event);
    ++m_count;
}

namespace midilib {

void BasePipe::setParam(const PipeContext &ctx, int param, int value) const
{
    if (param == 0 && ctx.pipe)
        pipe_set_bypass(ctx.pipe, value);
}

int BasePipe::getParam(const PipeContext &ctx, int param) const
{
    if (param == 0 && ctx.pipe)
        return pipe_get_bypass(ctx.pipe) ? 1 : 0;
    return 0;
}

bool BasePipe::process(const PipeContext &ctx, midi_event_t event) const
{
    if (ctx.transport)
        ctx.transport->send(event);
    // Forwarding never changes the record, so this always reports no change.
    return false;
}

bool BasePipe::applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t, uint32_t,
                                uint32_t mapping1, uint8_t value) const
{
    if (mappingParam(mapping1) != 0 || !ctx.pipe)
        return false;
    const bool before = pipe_get_bypass(ctx.pipe);
    // 0-63 clears bypass and 64-127 sets it.
    const bool wanted = value > 63;
    if (before == wanted)
        return false;
    editor.setParam(ctx, 0, wanted ? 1 : 0);
    // The result compares the bit after the editor's write with the bit before, so a write that
    // leaves the bit as it was reports false.
    return pipe_get_bypass(ctx.pipe) != before;
}

void BasePipe::tick(const PipeContext &, uint8_t) const {}

} // namespace midilib
