// Engine objects of the remap, harmonizer, micro scale, scale and note lookup, filter and dispatcher kinds.

#include "pipecore/enginekinds.h"

namespace {

} // namespace

void registerNoteRoutingPipes(const midilib::IPipe **table)
{
    (void)table;
}
