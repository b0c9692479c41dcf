// Engine objects of the Chance, Randomizer, clock divider and shift, and Delay kinds.

#include "pipecore/enginekinds.h"

namespace {

} // namespace

void registerTimingPipes(const midilib::IPipe **table)
{
    (void)table;
}
