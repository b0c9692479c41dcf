// Engine objects of the remap, Harmonizer, Scale Remap and note lookup kinds.

#include "pipecore/enginekinds.h"

namespace {

} // namespace

void registerNoteRoutingPipes(const midilib::IPipe **table)
{
    (void)table;
}
